#pragma once

#include <QWidget>

class QPlainTextEdit;
class TWebServerCore;

// "WebServer": the status list of the running server, newest line on top.
class TServerMainForm : public QWidget {
    Q_OBJECT
public:
    explicit TServerMainForm(TWebServerCore& core, QWidget* owner = nullptr);
    QPlainTextEdit* LogMemo = nullptr;

private:
    void InsertLine(const QString& line);
    void Reload();
    TWebServerCore& core_;
};
