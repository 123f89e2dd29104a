/*
 * Printing dialogs are reached through one replaceable object, so callers use PrintRunner() and
 * need not know which one is in place.
 */
#include "desktop/output/print_runner.h"

#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>

namespace {

class TDialogPrintRunner : public TPrintRunner {
public:
    void Preview(QWidget* owner, const QString& title, const std::function<void(QPrinter&)>& paint) override {
        QPrintPreviewDialog preview(owner);
        preview.setWindowTitle(title);
        // The preview asks for painting whenever it needs the pages, so `paint` can run several
        // times. Holding it by reference works because exec() returns only after the dialog has
        // closed.
        QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                         [&paint](QPrinter* printer) { paint(*printer); });
        preview.exec();
    }
    bool Ask(QWidget* owner, QPrinter& printer) override {
        QPrintDialog dialog(&printer, owner);
        return dialog.exec() == QDialog::Accepted;
    }
};

TDialogPrintRunner realRunner;
// Null selects the real runner.
TPrintRunner* currentRunner = nullptr;

}  // namespace

TPrintRunner& PrintRunner() {
    return currentRunner ? *currentRunner : realRunner;
}

void SetPrintRunner(TPrintRunner* runner) {
    currentRunner = runner;
}
