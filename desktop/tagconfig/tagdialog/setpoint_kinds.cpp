/*
 * Translates stored setpoint kinds into captions and back, and supplies the delegate that edits
 * them in place with a drop-down list. Captions and stored numbers are parallel lists matched by
 * position. The delegate writes the caption into the model, not the number, so the cell's text has
 * to pass through SetpointKindOf to become a stored kind.
 */
#include "desktop/tagconfig/tagdialog/setpoint_kinds.h"

#include <QComboBox>
#include <QStyledItemDelegate>

namespace {

// Must keep the length and order of SetpointKindCaptions(): both lookups index this array with a
// caption's position, and an extra caption would read past its end.
constexpr int kSetpointKindStoredValues[] = {2, 4, 8, 16, 32, 64, 128};

class TSetpointKindDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
        auto* list = new QComboBox(parent);
        list->addItems(SetpointKindCaptions());
        return list;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        auto* list = static_cast<QComboBox*>(editor);
        // findText gives -1 for a text that is not in the list; the maximum turns that into the
        // first item.
        list->setCurrentIndex(std::max(0, static_cast<int>(list->findText(index.data().toString()))));
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        model->setData(index, static_cast<QComboBox*>(editor)->currentText());
    }
};

}  // namespace

QStringList SetpointKindCaptions() {
    return {QStringLiteral("Target"),     QStringLiteral("Min range"),       QStringLiteral("Low-low limit"),
            QStringLiteral("Low limit"),  QStringLiteral("High limit"),      QStringLiteral("High-high limit"),
            QStringLiteral("Max range")};
}

QString SetpointKindText(int setpointType) {
    const QStringList captions = SetpointKindCaptions();
    for (int index = 0; index < captions.size(); ++index) {
        // For example, 16 is found at index 3 and shows "Low limit".
        if (kSetpointKindStoredValues[index] == setpointType) {
            return captions[index];
        }
    }
    return captions.first();
}

int SetpointKindOf(const QString& text) {
    // The comparison is exact, including case, so "low limit" is unknown and gives 2.
    const int index = static_cast<int>(SetpointKindCaptions().indexOf(text));
    return index < 0 ? kSetpointKindStoredValues[0] : kSetpointKindStoredValues[index];
}

QAbstractItemDelegate* NewSetpointKindDelegate(QObject* parent) {
    return new TSetpointKindDelegate(parent);
}
