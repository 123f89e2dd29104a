/*
 * Answers the desktop program's prompts and child dialogs from queues that a test fills
 * beforehand. The constructor installs the object as both prompt and dialog runner and the
 * destructor takes it out again, so calls reach the script only while it lives. A call first
 * records what was asked, then takes the front entry of its queue; an empty queue gives the
 * declining answer. The two free functions pump the event loop for a bounded time in place of a
 * modal loop.
 */
#include "tests/desktop/support/scripted_ui.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWidget>

namespace qorv::testing {

TScriptedUi::TScriptedUi() {
    SetPrompt(this);
    SetDialogRunner(this);
}

TScriptedUi::~TScriptedUi() {
    SetPrompt(nullptr);
    SetDialogRunner(nullptr);
}

void TScriptedUi::ShowMessage(QWidget*, const QString& text) {
    messages << text;
}

bool TScriptedUi::Confirm(QWidget*, const QString& text) {
    questions << text;
    if (answers.empty()) {
        return false;
    }
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
}

TUserPrompt::Answer TScriptedUi::ConfirmOrCancel(QWidget* parent, const QString& text) {
    // A cancelled question takes nothing from the answers, so a queued Yes or No is still there
    // for the next question.
    if (cancelNext) {
        cancelNext = false;
        questions << text;
        return kCancel;
    }
    return Confirm(parent, text) ? kYes : kNo;
}

QString TScriptedUi::OpenFileName(QWidget*, const QString& title, const QString& filter,
                                  const QString& startFolder) {
    fileDialogs.push_back({title, filter, startFolder});
    if (fileNames.empty()) {
        return QString();
    }
    QString name = fileNames.front();
    fileNames.pop_front();
    return name;
}

QString TScriptedUi::SaveFileName(QWidget* parent, const QString& title, const QString& filter,
                                  const QString& suggested) {
    // Open, save and folder dialogs draw on one queue, so names must be queued in the order the
    // dialogs appear.
    return OpenFileName(parent, title, filter, suggested);
}

QString TScriptedUi::ExistingFolder(QWidget* parent, const QString& title, const QString& startFolder) {
    return OpenFileName(parent, title, QString(), startFolder);
}

std::optional<QColor> TScriptedUi::ChooseColor(QWidget*, const QColor& start) {
    colorStarts << start;
    if (colors.empty()) {
        return std::nullopt;
    }
    const std::optional<QColor> chosen = colors.front();
    colors.pop_front();
    return chosen;
}

int TScriptedUi::Exec(QDialog& dialog) {
    const QString className = QString::fromLatin1(dialog.metaObject()->className());
    dialogsRun << className;
    // The check and re-index dialogs ask nothing and close themselves: they run to their
    // end and leave the scripted handlers to the dialogs a test means them for.
    if (className == QLatin1String("TCheckDbDlg") || className == QLatin1String("TReindexDbDlg")) {
        return RunUntilClosed(120000)(dialog);
    }
    if (dialogs.empty()) {
        return QDialog::Rejected;
    }
    // The handler leaves the queue before it runs, so a dialog opened from inside it gets the next
    // handler and not this one again.
    auto handler = std::move(dialogs.front());
    dialogs.pop_front();
    return handler(dialog);
}

void ShowAndSettle(QWidget& widget, int milliseconds) {
    widget.show();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

std::function<int(QDialog&)> RunUntilClosed(int timeoutMs) {
    return [timeoutMs](QDialog& dialog) {
        dialog.show();
        QElapsedTimer clock;
        clock.start();
        // At the timeout a visible dialog is left open and whatever result it holds so far is
        // returned.
        while (dialog.isVisible() && clock.elapsed() < timeoutMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return dialog.result();
    };
}

}  // namespace qorv::testing
