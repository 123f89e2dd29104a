/*
 * Fills the set of question functions with Qt's own dialogs and builds the save question on top of
 * them, so that replacing a function changes the asking but not what follows from the answer.
 */
#include "unattended/dialog_questions.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>

TDialogQuestions TDialogQuestions::MessageBoxes() {
    TDialogQuestions questions;
    questions.AskYesNoCancel = [](QWidget* owner, const QString& title, const QString& text) {
        switch (QMessageBox::question(
            owner, title, text, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes)) {
            case QMessageBox::Yes:
                return Answer::Yes;
            case QMessageBox::No:
                return Answer::No;
            // Escape or closing the box also counts as Cancel, so nothing is discarded by
            // accident.
            default:
                return Answer::Cancel;
        }
    };
    questions.Confirm = [](QWidget* owner, const QString& text) {
        // No is the default button: Enter alone confirms nothing.
        return QMessageBox::question(owner, QApplication::applicationName(), text,
                                     QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
    };
    questions.ShowMessage = [](QWidget* owner, const QString& text) {
        QMessageBox::information(owner, QApplication::applicationName(), text);
    };
    questions.PickFolder = [](QWidget* owner, const QString& title, const QString& start) {
        return QFileDialog::getExistingDirectory(owner, title, start, QFileDialog::ShowDirsOnly);
    };
    return questions;
}

// AskYesNoCancel must be set, since calling an empty std::function throws.
bool TDialogQuestions::AskToSave(QDialog& dialog) const {
    switch (AskYesNoCancel(&dialog, dialog.windowTitle(), QLatin1String(kSaveQuestion))) {
        case Answer::Yes:
            return true;
        case Answer::No:
            // Closes the dialog here; the caller gets the same false as for Cancel and only has to
            // skip saving.
            dialog.reject();
            return false;
        case Answer::Cancel:
            break;
    }
    return false;
}
