#pragma once

#include <QString>
#include <functional>

class QDialog;
class QWidget;

// The questions and messages a settings dialog puts to its user, in one place so that
// a test answers them instead of a person. The defaults are message boxes.
struct TDialogQuestions {
    enum class Answer { Yes, No, Cancel };
    // Yes, No and Cancel, with the dialog's caption as title.
    std::function<Answer(QWidget* owner, const QString& title, const QString& text)> AskYesNoCancel;
    // Yes and No: true for Yes.
    std::function<bool(QWidget* owner, const QString& text)> Confirm;
    std::function<void(QWidget* owner, const QString& text)> ShowMessage;
    // A folder chosen by the user, empty when none.
    std::function<QString(QWidget* owner, const QString& title, const QString& start)> PickFolder;

    static TDialogQuestions MessageBoxes();

    // Asks whether to save the dialog's changes (its caption as title). No closes the
    // dialog unsaved, Cancel leaves it open; true only for Yes.
    bool AskToSave(QDialog& dialog) const;
};

// What a settings dialog asks before it writes its changes.
inline constexpr const char* kSaveQuestion = "Do you want to save your changes?";
