#pragma once

// Scripted stand-ins for the desktop program's message boxes, questions, file dialogs
// and child dialogs. While a TScriptedUi lives, every prompt is recorded and answered
// from its script, and every child dialog is handed to the next scripted handler (or
// rejected), so no test sits in a modal loop.

#include <QDialog>
#include <QStringList>
#include <deque>
#include <functional>
#include <vector>

#include "desktop/mainwindow/shell/user_prompt.h"

namespace qorv::testing {

class TScriptedUi : public TUserPrompt, public TDialogRunner {
public:
    TScriptedUi();
    ~TScriptedUi() override;

    // Every message box's text, in order.
    QStringList messages;
    // Every question asked, in order.
    QStringList questions;
    // Answers to the next questions (true: Yes); No when none is left.
    std::deque<bool> answers;
    // File names the next file dialogs give; cancelled when none is left.
    std::deque<QString> fileNames;
    // Handlers of the next child dialogs: each gets the dialog (not shown modally) and
    // returns its result. Rejected when none is left.
    std::deque<std::function<int(QDialog&)>> dialogs;
    // Class names of every dialog run.
    QStringList dialogsRun;

    void ShowMessage(QWidget* parent, const QString& text) override;
    bool Confirm(QWidget* parent, const QString& text) override;
    // Takes the next of `answers` as Yes or No; `cancelNext` answers Cancel once.
    Answer ConfirmOrCancel(QWidget* parent, const QString& text) override;
    bool cancelNext = false;
    // Title, filter and start folder of every file dialog, in order.
    struct TFileDialogCall {
        QString title, filter, folder;
    };
    std::vector<TFileDialogCall> fileDialogs;
    QString OpenFileName(QWidget* parent, const QString& title, const QString& filter,
                         const QString& startFolder = QString()) override;
    QString SaveFileName(QWidget* parent, const QString& title, const QString& filter,
                         const QString& suggested) override;
    // Takes the next of `fileNames` too (filter empty in `fileDialogs`).
    QString ExistingFolder(QWidget* parent, const QString& title, const QString& startFolder) override;
    int Exec(QDialog& dialog) override;
    // Colours the next colour dialogs give (none: cancelled); cancelled when none is
    // left. The start colour of every colour dialog, in order.
    std::deque<std::optional<QColor>> colors;
    QList<QColor> colorStarts;
    std::optional<QColor> ChooseColor(QWidget* parent, const QColor& start) override;
};

// Shows the dialog without a modal loop and lets its start-up timers run.
void ShowAndSettle(QWidget& widget, int milliseconds = 250);

// A dialog handler that shows the dialog and lets it run until it closes itself (the
// login dialog's automatic login) or the time is up; returns its result.
std::function<int(QDialog&)> RunUntilClosed(int timeoutMs = 5000);

}  // namespace qorv::testing
