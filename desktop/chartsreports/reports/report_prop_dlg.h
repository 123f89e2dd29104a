#pragma once

#include <QDialog>
#include <QList>
#include <QPair>
#include <QString>
#include <memory>

#include "datastore/common/date_time.h"
#include "desktop/chartsreports/reports/report_definition_draft.h"
#include "desktop/content/reports/report_render.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTreeWidget;
class TPageView;
class TReportPreview;
class TVardelDatabase;

// "Report properties": edits one report definition of a location. The form only shows
// and reads a TReportDefinitionDraft; loading, OK's checks and the save are the draft's
// loader, checks and saver. OK writes the saved id to `*reportId`.
class TReportPropDlg : public QDialog {
    Q_OBJECT
public:
    TReportPropDlg(QWidget* owner, TVardelDatabase* connection, QTreeWidget* locationTree, int* reportId,
                   int locationId, TDateTime periodStart, TDateTime periodEnd, int groupBy, int viewMode,
                   const QString& locationPath, bool showSchedule);
    ~TReportPropDlg() override;

    void OkBtnClick();
    void CancelBtnClick();
    void UnlinkBtnClick();
    void ScheduleCBClick();
    void HostBoxClick();
    void includeBoxClick();
    void hostBtnClick();
    void InstrumentBoxClick();
    void PackageBoxClick();
    void DispBoxClickCheck();
    void ScheduleDatePickerChange();
    void qryAddBtnClick();
    void qryCloneBtnClick();
    void qryChangeBtnClick();
    void qryDelBtnClick();
    void ParAddBtnClick();
    void ParChangeBtnClick();
    void ParDelBtnClick();
    // Clone, Change and Delete of the SQL page only with a query selected; Change and
    // Delete of the Parameters page only with a row focused.
    void UpdateQueryButtons();
    void UpdateParameterButtons();
    void FillParameterGrid();
    // The previews (report_preview_form.cpp): the report XML of the definition as shown,
    // the report made from it on the "Report Preview" page.
    void RefreshBtnClick();
    void ReportControlChange();
    // The preview file written last (a page, or a package the browser only names).
    const QString& LastPreviewFile() const { return lastPreviewFile_; }
    // False when the report XML could not be written (the reason was shown).
    bool BuildReportXml();
    void BuildReportPreview();
    void ShowXmlPreview();
    // Report definition archives (report_archive_form.cpp).
    void ImportBtnClick();
    void ExportBtnClick();
    // Reads an archive, or takes another zip file as the package template; false (the
    // message shown, nothing changed) when the file is refused.
    bool ImportDefinition(const QString& fileName);
    void LinkParametersToTags(bool numbered);

    QTabWidget* ReportControl = nullptr;
    QLineEdit* nameEdit = nullptr;
    QPlainTextEdit* descEdit = nullptr;
    QComboBox* ContentTypeBox = nullptr;
    QListWidget* DispBox = nullptr;
    QCheckBox* InstrumentBox = nullptr;
    QSpinBox* widthSpin = nullptr;
    QSpinBox* heightSpin = nullptr;
    QSpinBox* refreshSpin = nullptr;
    QCheckBox* PackageBox = nullptr;
    QLineEdit* PackageEdit = nullptr;
    QTreeWidget* prmGrid = nullptr;
    QListWidget* qryBox = nullptr;
    QPushButton* qryDelBtn = nullptr;
    QPushButton* qryCloneBtn = nullptr;
    QPushButton* qryChangeBtn = nullptr;
    QPushButton* ParAddBtn = nullptr;
    QPushButton* ParDelBtn = nullptr;
    QPushButton* ParChangeBtn = nullptr;
    QPlainTextEdit* XslMemo = nullptr;
    QCheckBox* ScheduleCB = nullptr;
    QGroupBox* TimingGroup = nullptr;
    QDateEdit* StartDatePicker = nullptr;
    QLineEdit* StartTimeEdit = nullptr;
    QSpinBox* DurationSpin = nullptr;
    QComboBox* PeriodBox = nullptr;
    QDateEdit* ScheduleDatePicker = nullptr;
    QLineEdit* ScheduleTimeEdit = nullptr;
    QGroupBox* FormatGroup = nullptr;
    QLineEdit* PrefixEdit = nullptr;
    QLineEdit* TrailEdit = nullptr;
    QComboBox* DateFormatBox = nullptr;
    QComboBox* FormatModeBox = nullptr;
    QLineEdit* ExampleEdit = nullptr;
    QGroupBox* DeliveryGroup = nullptr;
    QComboBox* HostBox = nullptr;
    QPushButton* hostBtn = nullptr;
    QRadioButton* replaceRB = nullptr;
    QRadioButton* appendRB = nullptr;
    QCheckBox* includeBox = nullptr;
    QCheckBox* prioCB = nullptr;
    QLabel* AddresseeLabel = nullptr;
    QLineEdit* AddresseeEdit = nullptr;
    QGroupBox* LinkGroup = nullptr;
    QLabel* LinkLab = nullptr;
    QPushButton* UnlinkBtn = nullptr;
    TPageView* XmlBrowser = nullptr;
    TPageView* HtmlBrowser = nullptr;

private:
    void BuildForm(bool showSchedule);
    void ShowDraft();
    void ReadDraft();
    void ReloadHosts(int selectId);
    int SelectedHostType() const;
    // The host offers the mail-body choice (an SMTP host), whichever page is shown.
    bool MailBodyOffered() const;
    void ShowQueries(int current);
    QPushButton* AddButton(QHBoxLayout* row, const char* caption, const char* name, void (TReportPropDlg::*handler)());
    void EditQuery(int index);
    void EditParameter(int index);
    void MarkFaulty(QWidget* control, bool faulty);
    // A new report starts from a template archive the user picks (the standard one).
    void StartFromTemplate();
    TReportRenderContext PreviewContext() const;

    TVardelDatabase* connection_;
    QTreeWidget* locationTree_;
    int* reportId_;
    TDateTime periodStart_;
    TDateTime periodEnd_;
    TReportDefinitionDraft draft_;
    QList<QPair<int, int>> hosts_;  // HOSTID, HOSTTYPE in the order of HostBox
    bool showing_ = false;  // the controls are being filled: no change handler reads them
    int groupBy_ = 0;
    int viewMode_ = 0;
    QString locationPath_;
    QString lastPreviewFile_;
    std::unique_ptr<TReportPreview> preview_;
    QWidget* xmlPage_ = nullptr;
    QWidget* htmlPage_ = nullptr;
    // Start folders of the template import and export, kept in the settings file.
    QString importFolder_;
    QString exportFolder_;
};
