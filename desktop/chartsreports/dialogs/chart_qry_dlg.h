#pragma once

#include <QDialog>
#include <QList>
#include <QString>

#include "datastore/common/date_time.h"
#include "desktop/chartsreports/dialogs/query_test_run.h"

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QStandardItemModel;
class QTableView;
class QTreeWidget;
class TReportParameter;
class TVardelDatabase;

// "Query properties": edits one named query of a chart or report (name, SQL, time-outs
// and, for report queries, the flags) and tries it on the spot with the caller's
// location, period and parameters. The caller's variables are written only on OK, and
// OK is taken only when the query runs. `flags` null hides the flag boxes.
class TChartQryDlg : public QDialog {
    Q_OBJECT
public:
    TChartQryDlg(QWidget* owner, TVardelDatabase* connection, QTreeWidget* locationTree, QString* name, QString* sql,
                 int* baseTimeout, int* dayTimeout, int locationId, TDateTime periodStart, TDateTime periodEnd,
                 const QList<TReportParameter*>* parameters, int* flags);

    QLineEdit* nameEdit = nullptr;
    QPlainTextEdit* qryEdit = nullptr;
    QTableView* resultGrid = nullptr;
    QPushButton* TestBtn = nullptr;
    QSpinBox* baseTimeoutSpin = nullptr;
    QSpinBox* dayTimeoutSpin = nullptr;
    QPushButton* TagBtn = nullptr;
    QCheckBox* CSVonlyCB = nullptr;
    QCheckBox* ProhibitCB = nullptr;
    QPushButton* OkBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

    // Runs the text of qryEdit and shows its rows; a failure shows its message. False
    // when the text is empty or the query fails.
    bool ExecuteQuery();
    void TestBtnClick() { ExecuteQuery(); }
    void OkBtnClick();
    void TagBtnClick();

    // The command time-out of the last successful run.
    int LastCommandTimeout() const { return lastCommandTimeout_; }

private:
    void ShowRows(const TQueryTestResult& result);

    TVardelDatabase* connection_;
    QTreeWidget* locationTree_;
    QString* name_;
    QString* sql_;
    int* baseTimeout_;
    int* dayTimeout_;
    int* flags_;
    TQueryTestInput input_;
    // The tag picker's location; the picker may change it for the next insert.
    int pickerLocationId_;
    QStandardItemModel* rows_ = nullptr;
    int lastCommandTimeout_ = 0;
};
