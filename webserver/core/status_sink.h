#pragma once

#include <QString>

// Where request threads hand their status lines: the window's status list, reached on
// the main thread. Any thread may call it.
class TStatusSink {
public:
    virtual ~TStatusSink() = default;
    virtual void ShowStatusLine(const QString& line) = 0;
};
