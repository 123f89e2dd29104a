#include "desktop/tagconfig/common/check_marks.h"

#include <QComboBox>
#include <QPushButton>
#include <QTabWidget>
#include <QToolTip>
#include <QWidget>

namespace {

const char* const kCheckMarkProperty = "qorvCheckMarked";
// The tip a control had before a reason replaced it.
const char* const kCheckMarkTipProperty = "qorvCheckMarkTip";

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

// A button shows the mark in its caption, any other control in its background; a
// drop-down list paints a background of its own only together with a border.
QString CheckMarkStyle(const QWidget* control) {
    if (qobject_cast<const QPushButton*>(control)) {
        return QStringLiteral("color: red;");
    }
    if (qobject_cast<const QComboBox*>(control)) {
        return QStringLiteral("QComboBox { background-color: red; border: 1px solid darkred; padding: 1px 4px; }");
    }
    return QStringLiteral("background-color: red;");
}

}  // namespace

void ShowFailedCheck(QWidget* dialog, const TFailedCheck& failure) {
    for (QWidget* marked : dialog->findChildren<QWidget*>()) {
        if (marked->property(kCheckMarkProperty).toBool()) {
            marked->setStyleSheet(QString());
            marked->setProperty(kCheckMarkProperty, false);
            const QVariant tip = marked->property(kCheckMarkTipProperty);
            if (tip.isValid()) {
                marked->setToolTip(tip.toString());
                marked->setProperty(kCheckMarkTipProperty, QVariant());
            }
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
    control->setStyleSheet(CheckMarkStyle(control));
    BringCheckedPageToFront(control);
    control->setFocus();
    if (!failure.reason.isEmpty()) {
        control->setProperty(kCheckMarkTipProperty, control->toolTip());
        control->setToolTip(failure.reason);
        QToolTip::showText(control->mapToGlobal(QPoint(0, control->height())), failure.reason, control);
    }
}

bool IsCheckMarked(const QWidget* control) {
    return control->property(kCheckMarkProperty).toBool();
}
