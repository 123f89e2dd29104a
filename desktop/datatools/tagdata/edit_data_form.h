#pragma once

#include <QDialog>
#include <QList>
#include <QPair>

#include "datastore/common/date_time.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// Table conversions offered by the Edit Data form: name and CNVTABLEID, in name order.
using TConversionTableList = QList<QPair<QString, int>>;

// "Edit Data": picks an edit operation and its numbers and whether it applies to the
// selected record or to the whole range between the markers. The results go back
// through the pointers; the caller reads them only after OK. Numbers are read in the
// user's locale.
class TEditDataForm : public QDialog {
    Q_OBJECT
public:
    TEditDataForm(QWidget* owner, TDateTime recordTime, TDateTime rangeStart, TDateTime rangeEnd, double* value,
                  double* endValue, int* operation, bool* applyToAll, const QString& unitText,
                  const TConversionTableList* conversionTables, int* conversionTableId);

    QGroupBox* grpEditBox;
    QLabel *TimestampLab, *Label3, *xValueLabel, *yValueLabel, *UnitLab;
    QRadioButton *valueRadio, *factorRadio, *offsetRadio, *slopeRadio, *tableRadio, *delRadio, *restoreRadio;
    QLineEdit *valueEdit, *factorEdit, *offsetEdit, *startEdit, *endEdit;
    QGroupBox* GroupBox1;
    QLabel *startLab, *endLab;
    QComboBox* ConversionBox;
    QPushButton *btnApply, *btnApplyAll, *btnCancel;
    QLabel* RangeLab;

    void valueRadioClick();
    void btnApplyClick();
    void btnApplyAllClick();

private:
    void FormCreate();
    void Apply(bool all);
    // The edit's number in the user's locale; false (with a message) when it is none.
    bool ReadNumber(QLineEdit* edit, double& number);

    TDateTime recordTime_, rangeStart_, rangeEnd_;
    double* value_;
    double* endValue_;
    int* operation_;
    bool* applyToAll_;
    QString unitText_;
    const TConversionTableList* conversionTables_;
    int* conversionTableId_;
};
