#pragma once

#include <QDialog>
#include <QStringList>
#include <memory>

#include "desktop/datatools/import/file_properties.h"
#include "desktop/datatools/import/import_lines.h"
#include "desktop/datatools/import/import_reader.h"
#include "desktop/datatools/import/numbered_entries.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTabBar;
class QTableView;
class QTableWidget;
class TImportLinesModel;
class TImportPreviewModel;
class TVardelDatabase;

// "Import Data Wizard": imports a text data file into the measurements of one location
// in six pages (raw data, preprocess script, interim data, file format, column
// properties, preview). The settings are read from and stored with the location and
// can be loaded from and saved to ".iwp" files. Results: kDialogYes after an import
// run, kImportDialogNo after saving only or declining, Rejected for "&Cancel".
class TImportDlg : public QDialog {
    Q_OBJECT
public:
    enum TPage { RawDataPage, ScriptPage, InterimPage, FormatPage, ColumnsPage, PreviewPage, PageCount };
    static constexpr int kImportDialogNo = 7;

    TImportDlg(QWidget* owner, const QString& fileName, int locationId, TVardelDatabase* connection);
    ~TImportDlg() override;

    // The import file could not be read: the wizard was told so and is not to be shown.
    bool OpenFailed() const { return openFailed_; }

    // Event handlers.
    void NextBtnClick();
    void PrevBtnClick();
    // The user picks a page: false (and the page stays) when leaving the script page
    // fails.
    bool WizardControlChanging(int page);
    void WizardControlChange();
    void ScriptCBClick();
    void NamesRowSpinChange();
    void TagTagColPropertiesEditValueChanged(int row);
    void TagListChange();
    void AddInputBtnClick();
    void DelInputBtnClick();
    void upBtnClick();
    void downBtnClick();
    void SaveBtnClick();
    void LoadBtnClick();

    void ShowProperties();
    bool CollectProperties();
    void RefreshTagRow(int row);
    void ShowTimestampExamples();
    bool RunPreprocessScript();

    int CurrentPage() const;
    void SetPage(int page);
    bool PageTabVisible(int page) const;

    TImportLines RawLines;
    TImportLines InterimLines;
    QString FirstRecordText;
    TImportReader Reader;
    std::unique_ptr<FileProperties> ImportProperties;

    // Controls a test looks at.
    QLineEdit* FileNameEdit = nullptr;
    QPushButton* PrevBtn = nullptr;
    QPushButton* NextBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
    QTabBar* PageTabs = nullptr;
    QStackedWidget* WizardControl = nullptr;
    QCheckBox* ScriptCB = nullptr;
    QPlainTextEdit* ScriptEdit = nullptr;
    QTableView* RawGrid = nullptr;
    QTableView* InterimGrid = nullptr;
    QComboBox* FieldSepList = nullptr;
    QComboBox* DecimalSepList = nullptr;
    QComboBox* TextMarkerList = nullptr;
    QComboBox* FormatList = nullptr;
    QSpinBox* TimeZoneSpin = nullptr;
    QSpinBox* NamesRowSpin = nullptr;
    QSpinBox* CodesRowSpin = nullptr;
    QSpinBox* UnitsRowSpin = nullptr;
    QSpinBox* FirstRowSpin = nullptr;
    QSpinBox* LastRowSpin = nullptr;
    QLineEdit* IncludeEdit = nullptr;
    QLineEdit* ExcludeEdit = nullptr;
    QTableWidget* TimestampGrid = nullptr;
    QTableWidget* TagGrid = nullptr;
    QLabel* ColumnTip = nullptr;
    QPushButton* UpBtn = nullptr;
    QPushButton* DownBtn = nullptr;
    QPushButton* AddInputBtn = nullptr;
    QPushButton* DelInputBtn = nullptr;
    QTableView* PreviewGrid = nullptr;
    QProgressBar* Progress = nullptr;

    // The columns of the tag grid.
    enum TTagColumn {
        TagColumn, PositionColumn, LengthColumn, ExampleColumn, NameColumn, CodeColumn, UnitColumn,
        FactorColumn, OffsetColumn, ReciprokeColumn, ConversionColumn, TagColumnCount
    };

private:
    void BuildForm();
    QWidget* BuildRawDataPage();
    QWidget* BuildScriptPage();
    QWidget* BuildInterimPage();
    QWidget* BuildFormatPage();
    QWidget* BuildColumnsPage();
    QWidget* BuildPreviewPage();
    void FormCreate(const QString& fileName);
    void LoadLists();
    // Prev and Next as the page shown asks.
    void ShowPageButtons();
    void CollectTagColumns();
    void SetTagRow(int row, const TagProperties& tag);
    void ApplyTagRowEditing(int row);
    void RunPreview();
    void RunImportCommand();
    void ShowPreviewProgress(int row);
    QString RowField(int lineRow, int position, int length) const;
    void MoveTagRow(int from, int to);
    int FocusedTagRow() const;

    TVardelDatabase* connection_;
    int locationId_;
    bool openFailed_ = false;
    bool filling_ = false;
    QString propertiesFolder_;
    TNumberedList tagEntries_;
    TNumberedList conversionEntries_;
    QStringList unitCodes_;
    TImportLinesModel* rawModel_ = nullptr;
    TImportLinesModel* interimModel_ = nullptr;
    TImportPreviewModel* previewModel_ = nullptr;
};
