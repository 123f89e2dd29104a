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
        QMessageBox::information(parent, QApplication::applicationDisplayName(), text);
    }
    void ShowError(QWidget* parent, const QString& text) override {
        QMessageBox::warning(parent, QApplication::applicationDisplayName(), text);
    }
    bool Confirm(QWidget* parent, const QString& text) override {
        return QMessageBox::question(parent, QApplication::applicationDisplayName(), text,
                                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    }
    Answer ConfirmOrCancel(QWidget* parent, const QString& text) override {
        switch (QMessageBox::question(parent, QApplication::applicationDisplayName(), text,
                                      QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel)) {
            case QMessageBox::Yes:
                return kYes;
            case QMessageBox::No:
                return kNo;
            default:
                return kCancel;
        }
    }
    QString OpenFileName(QWidget* parent, const QString& title, const QString& filter,
                         const QString& startFolder) override {
        return QFileDialog::getOpenFileName(parent, title, startFolder, filter);
    }
    QString SaveFileName(QWidget* parent, const QString& title, const QString& filter,
                         const QString& suggested) override {
        return QFileDialog::getSaveFileName(parent, title, suggested, filter);
    }
    QString ExistingFolder(QWidget* parent, const QString& title, const QString& startFolder) override {
        return QFileDialog::getExistingDirectory(parent, title, startFolder, QFileDialog::ShowDirsOnly);
    }
    std::optional<QColor> ChooseColor(QWidget* parent, const QColor& start) override {
        const QColor chosen = QColorDialog::getColor(start, parent);
        return chosen.isValid() ? std::optional<QColor>(chosen) : std::nullopt;
    }
};

class TModalRunner : public TDialogRunner {
public:
    int Exec(QDialog& dialog) override { return dialog.exec(); }
};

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

void SetPrompt(TUserPrompt* prompt) {
    currentPrompt = prompt ? prompt : &widgetPrompt;
}

void SetDialogRunner(TDialogRunner* runner) {
    currentRunner = runner ? runner : &modalRunner;
}
