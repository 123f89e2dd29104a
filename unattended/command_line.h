#pragma once

#include <QStringList>

// The switches every unattended program understands.
struct TUnattendedCommandLine {
    // "/CONFIGURE" anywhere in the arguments, in any case: only the settings dialog
    // runs (or, for a program without one, nothing).
    bool Configure = false;
    // "RUNASSERVICE" in the first argument, in any case: started by the service
    // wrapper, which restarts the program itself and has no desktop to show it on.
    bool RunAsService = false;

    // The arguments without the program's own path: a folder named "configure" must
    // not read as the switch.
    static TUnattendedCommandLine Parse(const QStringList& arguments);
    static TUnattendedCommandLine Parse(int argc, char** argv);
};

// Call before the application object exists. Under the service wrapper or without a
// display the program runs on Qt's offscreen platform: its window exists but is not
// shown. True when it runs so (its status lines should then also go to standard output).
bool PrepareUnattendedPlatform(const TUnattendedCommandLine& commandLine);
