#include "desktop/tagconfig/common/check_marks.h"

#include <QTabWidget>
#include <QWidget>

namespace {

const char* const kCheckMarkProperty = "qorvCheckMarked";

void BringCheckedPageToFront(QWidget* control) {
    for (QWidget* child = control; child && child->parentWidget(); child = child->parentWidget()) {
        // A tab page's parent is the tab widget's stack, whose parent is the tab widget.
        if (auto* tabs = qobject_cast<QTabWidget*>(child->parentWidget()->parentWidget())) {
            const int index = tabs->indexOf(child);
            if (index >= 0) {
                tabs->setCurrentIndex(index);
            }
        }
    }
}

}  // namespace

void ShowFailedCheck(QWidget* dialog, const TFailedCheck& failure) {
    for (QWidget* marked : dialog->findChildren<QWidget*>()) {
        if (marked->property(kCheckMarkProperty).toBool()) {
            marked->setStyleSheet(QString());
            marked->setProperty(kCheckMarkProperty, false);
        }
    }
    if (!failure.Failed()) {
        return;
    }
    QWidget* control = dialog->findChild<QWidget*>(failure.control);
    if (!control) {
        return;
    }
    control->setProperty(kCheckMarkProperty, true);
    control->setStyleSheet(QStringLiteral("background-color: red;"));
    BringCheckedPageToFront(control);
    control->setFocus();
}
