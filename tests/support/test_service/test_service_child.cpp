// A stand-in service program for the service tests. It appends one line per start to
// $QORV_TEST_CHILD_LOG ("start|<pid>|<arguments>|<working folder>"), then follows
// $QORV_TEST_CHILD_PLAN, a comma list with one entry per start: "exit:CODE:MS" ends
// with CODE after MS milliseconds, "run" (the default) runs until SIGTERM, which it
// answers like every program of the system: "term" in the log and exit code 0;
// "linger:MS" goes on for MS milliseconds after SIGTERM (a program slow to stop).
// Started with "/configure" it ends at once, as the programs do once their settings
// dialog is closed ("configure" in the log).
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

volatile sig_atomic_t terminated = 0;

void OnTerminate(int) { terminated = 1; }

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

int StartsSoFar(const std::string& log) {
    std::ifstream in(log);
    int starts = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("start|", 0) == 0) ++starts;
    }
    return starts;
}

void Append(const std::string& log, const std::string& line) {
    if (log.empty()) return;
    std::ofstream out(log, std::ios::app);
    out << line << '\n';
}

}  // namespace

int main(int argc, char** argv) {
    struct sigaction action {};
    action.sa_handler = OnTerminate;
    sigaction(SIGTERM, &action, nullptr);

    const std::string log = Environment("QORV_TEST_CHILD_LOG");
    const int index = log.empty() ? 0 : StartsSoFar(log);
    std::string arguments;
    for (int i = 1; i < argc; ++i) arguments += (i > 1 ? " " : "") + std::string(argv[i]);
    char folder[4096] = {};
    if (!getcwd(folder, sizeof folder)) folder[0] = 0;
    if (argc > 1 && std::strcmp(argv[1], "/configure") == 0) {
        Append(log, "configure|" + std::to_string(getpid()));
        return 0;
    }
    Append(log, "start|" + std::to_string(getpid()) + "|" + arguments + "|" + folder);

    std::vector<std::string> plan;
    std::stringstream entries(Environment("QORV_TEST_CHILD_PLAN"));
    for (std::string entry; std::getline(entries, entry, ',');) plan.push_back(entry);
    const std::string step = index < int(plan.size()) ? plan[size_t(index)] : "run";

    int exitCode = -1;
    long remainingMs = -1;
    if (step.rfind("exit:", 0) == 0) {
        exitCode = std::atoi(step.c_str() + 5);
        const char* ms = std::strchr(step.c_str() + 5, ':');
        remainingMs = ms ? std::atol(ms + 1) : 0;
    }
    while (!terminated) {
        if (remainingMs == 0) return exitCode;
        usleep(10 * 1000);
        if (remainingMs > 0) remainingMs = remainingMs > 10 ? remainingMs - 10 : 0;
    }
    if (step.rfind("linger:", 0) == 0) {
        for (long lingerMs = std::atol(step.c_str() + 7); lingerMs > 0; lingerMs -= 10) usleep(10 * 1000);
    }
    Append(log, "term");
    return 0;
}
