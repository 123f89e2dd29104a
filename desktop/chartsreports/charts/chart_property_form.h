#pragma once

#include <QColor>
#include <QStringList>
#include <QWidget>
#include <functional>

class QFormLayout;

// A form of labelled fields, each bound to a variable that it changes as the user
// edits. The chart editor rebuilds it whenever the edited object changes, so the
// variables only need to live until the next Clear.
class TChartPropertyForm : public QWidget {
public:
    explicit TChartPropertyForm(QWidget* parent = nullptr);

    void Clear();
    void AddText(const QString& label, QString* value);
    void AddBool(const QString& label, bool* value);
    void AddInteger(const QString& label, int* value, int minimum, int maximum);
    void AddNumber(const QString& label, double* value);
    // A button showing the colour; a click asks Prompt().ChooseColor.
    void AddColor(const QString& label, QColor* value);
    void AddChoice(const QString& label, QString* value, const QStringList& choices);
    // A text that the choices offer but do not limit.
    void AddOpenChoice(const QString& label, QString* value, const QStringList& choices);
    // A list of choices starting at `start`; `chosen` gets each new index.
    void AddChoiceIndex(const QString& label, int start, const QStringList& choices,
                        std::function<void(int)> chosen);

    // The field of that label (its object name), for tests; null when missing.
    QWidget* Field(const QString& label) const;

private:
    void AddRow(const QString& label, QWidget* field);
    QFormLayout* layout_;
};
