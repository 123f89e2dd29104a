#pragma once

#include <QWidget>

class QPlainTextEdit;
class TWebServerCore;

// "WebServer": the status list of the running server, newest line on top.
class TServerMainForm : public QWidget {
    Q_OBJECT
public:
    // Headless (a service, or no display), the form is never shown: its list stays
    // empty, for laying out every request's line would cost processor time under load
    // that nobody sees; the lines are kept by the server's status list all the same.
    enum class TMode { Windowed, Headless };
    explicit TServerMainForm(TWebServerCore& core, TMode mode = TMode::Windowed, QWidget* owner = nullptr);
    QPlainTextEdit* LogMemo = nullptr;

private:
    void InsertLine(const QString& line);
    void Reload();
    TWebServerCore& core_;
};
