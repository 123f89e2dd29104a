/*
 * Builds a form whose fields write straight into variables of the caller. Each Add method creates
 * a field, loads the current value, connects the change signal to a lambda holding the variable's
 * pointer, and passes the field to AddRow, which names it after its label so that Field can find
 * it. The value is loaded before the signal is connected, so filling the form changes no variable
 * and calls no callback.
 */
#include "desktop/chartsreports/charts/chart_property_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <limits>

#include "desktop/mainwindow/shell/user_prompt.h"

namespace {

// The name has the form #rrggbb, such as #7570b3, which serves both as caption and as style sheet
// colour; alpha is not shown.
void ShowChartColor(QPushButton* button, const QColor& color) {
    button->setText(color.name());
    button->setStyleSheet(QStringLiteral("background-color: %1;").arg(color.name()));
}

}  // namespace

TChartPropertyForm::TChartPropertyForm(QWidget* parent) : QWidget(parent), layout_(new QFormLayout(this)) {}

// removeRow also deletes the row's label and field, which ends the connections, so no lambda can
// write through an old pointer afterwards.
void TChartPropertyForm::Clear() {
    while (layout_->rowCount() > 0) {
        layout_->removeRow(0);
    }
}

// Fields are created without a parent; addRow makes the form their parent, which gives them an
// owner and lets findChild reach them. Labels must differ within one form, or Field cannot tell
// the fields apart.
void TChartPropertyForm::AddRow(const QString& label, QWidget* field) {
    field->setObjectName(label);
    layout_->addRow(label, field);
}

void TChartPropertyForm::AddText(const QString& label, QString* value) {
    auto* edit = new QLineEdit(*value);
    // Longer text is cut in the field only; the variable keeps its full text until the first edit.
    edit->setMaxLength(254);
    connect(edit, &QLineEdit::textChanged, this, [value](const QString& text) { *value = text; });
    AddRow(label, edit);
}

void TChartPropertyForm::AddBool(const QString& label, bool* value) {
    auto* box = new QCheckBox;
    box->setChecked(*value);
    connect(box, &QCheckBox::toggled, this, [value](bool checked) { *value = checked; });
    AddRow(label, box);
}

void TChartPropertyForm::AddInteger(const QString& label, int* value, int minimum, int maximum) {
    auto* spin = new QSpinBox;
    // The range comes before the value because a spin box starts at 0 to 99: 500 would otherwise
    // be cut to 99.
    spin->setRange(minimum, maximum);
    spin->setValue(*value);
    connect(spin, &QSpinBox::valueChanged, this, [value](int number) { *value = number; });
    AddRow(label, spin);
}

void TChartPropertyForm::AddNumber(const QString& label, double* value) {
    auto* spin = new QDoubleSpinBox;
    // Decimals come first, since setValue rounds to them; with the default of two, 0.125 would
    // lose its last digit.
    spin->setDecimals(6);
    spin->setRange(-std::numeric_limits<double>::max(), std::numeric_limits<double>::max());
    spin->setValue(*value);
    connect(spin, &QDoubleSpinBox::valueChanged, this, [value](double number) { *value = number; });
    AddRow(label, spin);
}

void TChartPropertyForm::AddColor(const QString& label, QColor* value) {
    auto* button = new QPushButton;
    ShowChartColor(button, *value);
    connect(button, &QPushButton::clicked, this, [this, button, value] {
        // Without a chosen colour both the variable and the button stay as they are.
        if (const std::optional<QColor> chosen = Prompt().ChooseColor(this, *value)) {
            *value = *chosen;
            ShowChartColor(button, *value);
        }
    });
    AddRow(label, button);
}

void TChartPropertyForm::AddChoice(const QString& label, QString* value, const QStringList& choices) {
    auto* box = new QComboBox;
    box->addItems(choices);
    // A value that is not in the list gives -1, raised to 0, so the first choice is shown while
    // the variable keeps its text until the user picks another.
    box->setCurrentIndex(std::max(0, static_cast<int>(choices.indexOf(*value))));
    connect(box, &QComboBox::currentTextChanged, this, [value](const QString& text) { *value = text; });
    AddRow(label, box);
}

void TChartPropertyForm::AddOpenChoice(const QString& label, QString* value, const QStringList& choices) {
    auto* box = new QComboBox;
    // Must precede setCurrentText, which on a box that is not editable can only select a listed
    // entry.
    box->setEditable(true);
    box->addItems(choices);
    box->setCurrentText(*value);
    connect(box, &QComboBox::currentTextChanged, this, [value](const QString& text) { *value = text; });
    AddRow(label, box);
}

void TChartPropertyForm::AddChoiceIndex(const QString& label, int start, const QStringList& choices,
                                        std::function<void(int)> chosen) {
    auto* box = new QComboBox;
    box->addItems(choices);
    box->setCurrentIndex(start);
    connect(box, &QComboBox::currentIndexChanged, this, std::move(chosen));
    AddRow(label, box);
}

QWidget* TChartPropertyForm::Field(const QString& label) const {
    return findChild<QWidget*>(label);
}
