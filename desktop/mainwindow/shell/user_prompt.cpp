/*
 * Puts questions to the user through Qt's message boxes and its file and colour dialogs, and runs
 * modal dialogs. Callers reach both services through Prompt() and DialogRunner(), which follow two
 * pointers that start at the built-in objects. SetPrompt and SetDialogRunner redirect them, so
 * another implementation can answer without a window appearing. The pointers have no lock.
 */
#include "desktop/mainwindow/shell/user_prompt.h"

#include <QApplication>
#include <QColorDialog>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>

namespace {

class TWidgetPrompt : public TUserPrompt {
public:
    void ShowMessage(QWidget* parent, const QString& text) override {
        Ask(parent, QMessageBox::Information, text, QMessageBox::Ok);
    }
    void ShowError(QWidget* parent, const QString& text) override {
        Ask(parent, QMessageBox::Warning, text, QMessageBox::Ok);
    }
    bool Confirm(QWidget* parent, const QString& text) override {
        // Anything but Yes counts as a refusal, closing the box included.
        return Ask(parent, QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    }
    Answer ConfirmOrCancel(QWidget* parent, const QString& text) override {
        switch (Ask(parent, QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel)) {
            case QMessageBox::Yes:
                return kYes;
            case QMessageBox::No:
                return kNo;
            // Covers Cancel and also closing the box or pressing Escape, which Qt reports as
            // Cancel when that button is present.
            default:
                return kCancel;
        }
    }
    QString OpenFileName(QWidget* parent, const QString& title, const QString& filter,
                         const QString& startFolder) override {
        // Qt expects the start folder before the filter, the reverse of this method's own order.
        // Cancelling gives an empty string, as in the two methods below.
        return QFileDialog::getOpenFileName(parent, title, startFolder, filter);
    }
    QString SaveFileName(QWidget* parent, const QString& title, const QString& filter,
                         const QString& suggested) override {
        // Qt's directory argument may also name a file, which is then preselected; this is how the
        // suggestion reaches the dialog.
        return QFileDialog::getSaveFileName(parent, title, suggested, filter);
    }
    QString ExistingFolder(QWidget* parent, const QString& title, const QString& startFolder) override {
        return QFileDialog::getExistingDirectory(parent, title, startFolder, QFileDialog::ShowDirsOnly);
    }
    std::optional<QColor> ChooseColor(QWidget* parent, const QColor& start) override {
        const QColor chosen = QColorDialog::getColor(start, parent);
        // Qt reports a cancelled colour dialog as an invalid colour. Turning it into nullopt keeps
        // a cancel from being taken for a choice.
        return chosen.isValid() ? std::optional<QColor>(chosen) : std::nullopt;
    }

private:
    // Shared by the four message methods. exec() blocks until the box is closed and returns the
    // button pressed, but events are still handled meanwhile, so timers and other slots can run
    // before the caller goes on.
    static int Ask(QWidget* parent, QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons buttons) {
        QMessageBox box(icon, QApplication::applicationDisplayName(), text, buttons, parent);
        // Shown as typed: names from the database or a file may hold a "<" or "&", from
        // which Qt would guess rich text.
        box.setTextFormat(Qt::PlainText);
        return box.exec();
    }
};

class TModalRunner : public TDialogRunner {
public:
    int Exec(QDialog& dialog) override { return dialog.exec(); }
};

// The built-in objects are permanent, so the pointers below have something to fall back to.
TWidgetPrompt widgetPrompt;
TModalRunner modalRunner;
TUserPrompt* currentPrompt = &widgetPrompt;
TDialogRunner* currentRunner = &modalRunner;

}  // namespace

TUserPrompt& Prompt() {
    return *currentPrompt;
}

TDialogRunner& DialogRunner() {
    return *currentRunner;
}

// Stores the bare pointer without taking ownership: the object has to outlive its use here, or be
// replaced first. Null brings back the built-in prompt.
void SetPrompt(TUserPrompt* prompt) {
    currentPrompt = prompt ? prompt : &widgetPrompt;
}

// The same ownership rule as SetPrompt; null brings back the runner that calls exec().
void SetDialogRunner(TDialogRunner* runner) {
    currentRunner = runner ? runner : &modalRunner;
}
