#pragma once

#include <QString>
#include <functional>

class QPrinter;
class QWidget;

// The print preview and the print dialog of the window's Print command. The program
// uses the real ones; tests put one in place that prints into a file without asking.
class TPrintRunner {
public:
    virtual ~TPrintRunner() = default;
    // The print preview titled `title`; `paint` draws the document on the printer.
    virtual void Preview(QWidget* owner, const QString& title, const std::function<void(QPrinter&)>& paint) = 0;
    // The print dialog; true when the user chose to print with `printer`.
    virtual bool Ask(QWidget* owner, QPrinter& printer) = 0;
};

TPrintRunner& PrintRunner();
// Replaces the current one; null puts the real one back. The caller keeps ownership.
void SetPrintRunner(TPrintRunner* runner);
