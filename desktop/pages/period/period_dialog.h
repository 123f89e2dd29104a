#pragma once

#include <QDialog>

#include "datastore/common/date_time.h"
#include "desktop/pages/period/period_model.h"

class QButtonGroup;
class QCalendarWidget;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class TVardelDatabase;

// "Period selector": the period with calendars and time edits, quick buttons, the
// history grouping and the auto-refresh interval. It writes the caller's variables only
// when OK closes it with a valid period.
//
// "Tune graphical" opens the dialog registered as "TPeriodTunerDlg" in DesktopDialogs():
// it gets the connection, the location id and the period read from the controls
// (periodStart, periodEnd) and, closing with Accepted, hands the tuned period back in
// the same two fields.
class TPeriodDlg : public QDialog {
    Q_OBJECT
public:
    TPeriodDlg(QWidget* owner, TVardelDatabase* connection, int locationId, TDateTime* start, TDateTime* end,
               int* groupBy, int* viewmode, int* autoRefresh);

    void ShowStart(TDateTime value);
    void ShowEnd(TDateTime value);
    // Reads both ends back; an impossible time or an empty period marks its edit red and
    // gives false, a reversed period comes back swapped.
    bool ReadPeriod(TDateTime& start, TDateTime& end);

    void TodayBtnClick();
    void dayBtnClick();
    void YesterdayBtnClick();
    void weekBtnClick();
    void monthBtnClick();
    void TuneBtnClick();
    void GroupByBoxChange();
    void RefreshCBClick();
    void okBtnClick();
    void cancelBtnClick();
    // Marks the edit red while its text is not a possible time.
    void StartTimeEditChange();
    void EndTimeEditChange();

    // Whether an edit is marked as holding a wrong time.
    static bool IsMarked(const QLineEdit* edit);

    // The clock of the quick buttons (tests fix it).
    TDateTime (*clock)() = &Now;

    QCalendarWidget *StartDateBox, *EndDateBox;
    QLineEdit *StartTimeEdit, *EndTimeEdit;
    QPushButton *TodayBtn, *dayBtn, *YesterdayBtn, *weekBtn, *monthBtn, *TuneBtn;
    QComboBox* GroupByBox;
    QGroupBox* AlignBox;
    QRadioButton *AlignLeft, *AlignCenter, *AlignRight;
    QCheckBox* GapBox;
    QCheckBox* RefreshCB;
    QSpinBox* RefreshSpin;
    QPushButton *okBtn, *cancelBtn;

private:
    void BuildControls();
    void FormCreate();
    void ApplyQuick(TQuickPeriod kind);
    void SetAlignment(TGroupAlignment alignment);
    TGroupAlignment Alignment() const;
    static void Mark(QLineEdit* edit, bool wrong);

    TVardelDatabase* connection_;
    int locationId_;
    TDateTime* start_;
    TDateTime* end_;
    int* groupBy_;
    int* viewmode_;
    int* autoRefresh_;
};
