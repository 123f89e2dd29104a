#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

// The desktop program's command line: name=value pairs such as USER=ann, PASSWORD=x,
// KIOSK=L001, FULLSCREEN=L003, LOCATION=L002, BACKGROUND=FF0000. The program's
// arguments are joined with "&", so "USER=ann&PASSWORD=x" as one argument and the two
// arguments USER=ann PASSWORD=x read alike. Names are matched without case.
class TCommandLineArguments {
public:
    TCommandLineArguments() = default;
    explicit TCommandLineArguments(const QString& text);

    // The arguments after the program's own path joined by "&".
    static QString JoinArguments(const QStringList& argumentsWithoutProgram);

    QString user;
    QString password;
    // KIOSK, else FULLSCREEN, replaced by LOCATION when that is given.
    QString startLocation;
    bool kiosk = false;
    bool fullScreen = false;
    // BACKGROUND as RRGGBB; invalid when not given (the window's button-face colour).
    QColor background;
};

// Overwrites the value of every PASSWORD=... pair in the process's own argument
// memory, so that the password does not show in process lists. Call after the
// arguments were copied and before anything else reads them.
void BlankPasswordArguments(int argc, char** argv);
