#pragma once

#include <QColor>
#include <QString>
#include <memory>
#include <optional>

class QDialog;
class QWidget;

// Every message box, question and file dialog of the desktop program goes through the
// current prompt, and every child dialog is run by the current dialog runner. The
// program uses the real ones; tests put scripted ones in their place, so no test ever
// sits in a modal loop waiting for a person.
class TUserPrompt {
public:
    virtual ~TUserPrompt() = default;
    // A message box with an OK button.
    virtual void ShowMessage(QWidget* parent, const QString& text) = 0;
    // A message box with an OK button that tells of a failure (the warning icon).
    virtual void ShowError(QWidget* parent, const QString& text) { ShowMessage(parent, text); }
    // A question with the buttons Yes and No; true for Yes.
    virtual bool Confirm(QWidget* parent, const QString& text) = 0;
    // A question with the buttons Yes, No and Cancel.
    enum Answer { kCancel = -1, kNo = 0, kYes = 1 };
    virtual Answer ConfirmOrCancel(QWidget* parent, const QString& text) = 0;
    // A file to open or to save; empty when cancelled. `filter` in Qt's form
    // ("Text files (*.txt);;Any files (*)"); `startFolder` empty: the dialog's own choice.
    virtual QString OpenFileName(QWidget* parent, const QString& title, const QString& filter,
                                 const QString& startFolder = QString()) = 0;
    virtual QString SaveFileName(QWidget* parent, const QString& title, const QString& filter,
                                 const QString& suggested) = 0;
    // An existing folder (folders only), starting at `startFolder`; empty when cancelled.
    virtual QString ExistingFolder(QWidget* parent, const QString& title, const QString& startFolder) = 0;
    // A colour, starting from `start`; none when cancelled.
    virtual std::optional<QColor> ChooseColor(QWidget* parent, const QColor& start) = 0;
};

class TDialogRunner {
public:
    virtual ~TDialogRunner() = default;
    // Shows the dialog modally and returns its result (QDialog::Accepted for OK).
    virtual int Exec(QDialog& dialog) = 0;
};

TUserPrompt& Prompt();
TDialogRunner& DialogRunner();
// Replace the current ones; null puts the real ones back. The caller keeps ownership.
void SetPrompt(TUserPrompt* prompt);
void SetDialogRunner(TDialogRunner* runner);
