/*
 * Parses argument lists and an argc/argv pair into two flags and compares each flag with what is
 * expected. A table covers letter case, position and leading characters; a second test parses a
 * lone program path.
 */
#include "unattended/command_line.h"

#include <gtest/gtest.h>

TEST(UnattendedCommandLine, SwitchesInAnyCase) {
    struct Case {
        QStringList arguments;
        bool configure;
        bool runAsService;
    };
    // Configure is found inside any argument, as in "a/CoNfIgUrEz", but a bare "configure" without
    // the slash leaves it off.
    const Case cases[] = {
        {{}, false, false},
        {{"/configure"}, true, false},
        {{"x", "a/CoNfIgUrEz"}, true, false},
        {{"/RUNASSERVICE"}, false, true},
        {{"-runasservice"}, false, true},
        {{"x", "/RUNASSERVICE"}, false, false},  // only the first argument counts
        {{"/RunAsService", "/configure"}, true, true},
        {{"configure"}, false, false},
    };
    for (const Case& c : cases) {
        const auto parsed = TUnattendedCommandLine::Parse(c.arguments);
        EXPECT_EQ(parsed.Configure, c.configure) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(parsed.RunAsService, c.runAsService) << c.arguments.join(' ').toStdString();
    }
}

TEST(UnattendedCommandLine, TheProgramsOwnPathIsNoSwitch) {
    // The path contains both switches, slash included, so reading argv[0] as an argument would
    // turn Configure on.
    char program[] = "/opt/configure/RUNASSERVICE/qorvLumetraxAlarm";
    char* argv[] = {program};
    const auto parsed = TUnattendedCommandLine::Parse(1, argv);
    EXPECT_FALSE(parsed.Configure);
    EXPECT_FALSE(parsed.RunAsService);
}
