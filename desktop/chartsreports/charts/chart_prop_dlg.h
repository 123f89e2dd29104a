#pragma once

#include <QDialog>
#include <functional>
#include <memory>

#include "datastore/common/date_time.h"
#include "desktop/chartsreports/charts/chart_definition_draft.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTreeWidget;
class QWidget;
class TVardelDatabase;

// "Chart properties": edits one chart definition of a location (0 new, above 0 that
// chart, below 0 a copy of it). The form shows and edits a TChartDefinitionDraft; the
// loader, the list rules, the preview and the saver do the work. On OK the chart id
// variable receives the saved id.
class TChartPropDlg : public QDialog {
    Q_OBJECT
public:
    TChartPropDlg(QWidget* owner, TVardelDatabase* connection, QTreeWidget* locationTree, int* chartId,
                  int locationId, TDateTime periodStart, TDateTime periodEnd, bool notAdministrator);
    ~TChartPropDlg() override;

    const TChartDefinitionDraft& Draft() const { return draft_; }
    TChartDefinitionDraft& Draft() { return draft_; }

    QLineEdit* nameEdit = nullptr;
    QPlainTextEdit* descEdit = nullptr;
    QListWidget* DispBox = nullptr;
    QCheckBox* InstrumentBox = nullptr;
    QSpinBox* widthSpin = nullptr;
    QSpinBox* heightSpin = nullptr;
    QSpinBox* refreshSpin = nullptr;
    QCheckBox* FixedPeriodCB = nullptr;
    QSpinBox* FixedPeriodSpin = nullptr;
    QLineEdit* FixedPeriodEdit = nullptr;
    QTabWidget* ChartControl = nullptr;
    QTreeWidget* prmGrid = nullptr;
    QPushButton* ParAddBtn = nullptr;
    QPushButton* ParDelBtn = nullptr;
    QPushButton* ParChangeBtn = nullptr;
    QListWidget* qryBox = nullptr;
    QPushButton* qryAddBtn = nullptr;
    QPushButton* qryDelBtn = nullptr;
    QPushButton* qryCloneBtn = nullptr;
    QPushButton* qryChangeBtn = nullptr;
    QWidget* PreviewSheet = nullptr;
    QPushButton* chartBtn = nullptr;
    QPushButton* ImportBtn = nullptr;
    QPushButton* ExportBtn = nullptr;
    QGroupBox* LinkGroup = nullptr;
    QLabel* LinkLab = nullptr;
    QPushButton* UnlinkBtn = nullptr;
    QPushButton* OkBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

    void UnlinkBtnClick();
    void DispBoxClickCheck();
    void InstrumentBoxClick();
    void FixedPeriodCBClick();
    void qryAddBtnClick();
    void qryChangeBtnClick();
    void qryCloneBtnClick();
    void qryDelBtnClick();
    void ParAddBtnClick();
    void ParChangeBtnClick();
    void ParDelBtnClick();
    void chartBtnClick();
    void OkBtnClick();
    void ImportBtnClick();
    void ExportBtnClick();

    void UpdateQueryButtons();
    void UpdateParameterButtons();
    void FillParameterGrid();
    void RefreshPreview();
    void EditParameter(int index);

    // The folders of the chart archive's file dialogs (SETTINGS chartimportpath and
    // chartexportpath of the desktop INI file).
    QString importFolder;
    QString exportFolder;

private:
    void BuildForm();
    void ShowDraft();
    void ReadControls();
    void FillQueryBox();
    // Opens the query just added for an empty period, so that a query that does not
    // run says so at once.
    void ProbeNewQuery();

    TVardelDatabase* connection_;
    QTreeWidget* locationTree_;
    int* chartId_;
    TDateTime periodStart_;
    TDateTime periodEnd_;
    TChartDefinitionDraft draft_;
    QWidget* preview_ = nullptr;
    bool showingDraft_ = false;
};

// The clock of fixed-period previews (empty restores Now). For tests only.
void SetChartPreviewClock(std::function<TDateTime()> now);
