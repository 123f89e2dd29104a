/*
 * Mirrors the core's status list in a read-only text box: InsertLine adds single new lines, and
 * Reload rebuilds the text after a trim.
 */
#include "webserver/forms/main_form.h"

#include <QPlainTextEdit>
#include <QTextCursor>
#include <QVBoxLayout>

#include "webserver/core/web_server_core.h"

TServerMainForm::TServerMainForm(TWebServerCore& core, TMode mode, QWidget* owner) : QWidget(owner), core_(core) {
    setWindowTitle(QStringLiteral("WebServer"));
    setFont(QFont(QStringLiteral("Arial"), 8));
    resize(624, 442);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    LogMemo = new QPlainTextEdit;
    LogMemo->setReadOnly(true);
    LogMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(LogMemo);
    if (mode == TMode::Headless) return;
    connect(&core_, &TWebServerCore::LineInserted, this, &TServerMainForm::InsertLine);
    connect(&core_, &TWebServerCore::Trimmed, this, &TServerMainForm::Reload);
    // Fetches the lines that were inserted before this form existed and so sent it no signal.
    Reload();
}

void TServerMainForm::InsertLine(const QString& line) {
    // Inserting through a separate cursor at the start avoids setting the whole text again for one
    // line.
    QTextCursor cursor(LogMemo->document());
    cursor.movePosition(QTextCursor::Start);
    cursor.insertText(line + QLatin1Char('\n'));
}

void TServerMainForm::Reload() { LogMemo->setPlainText(core_.StatusLines().join(QLatin1Char('\n'))); }
