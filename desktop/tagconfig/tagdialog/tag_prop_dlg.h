#pragma once

#include <QByteArray>
#include <QDialog>
#include <QStringList>
#include <memory>

#include "desktop/tagconfig/driver/daq_dll.h"
#include "desktop/tagconfig/tagdialog/tag_field_texts.h"

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTreeWidget;
class QWidget;
class TVardelDatabase;
struct TScriptArchive;
struct TScriptTemplate;

// "Tag properties": creates, edits or clones one tag of a location with its input
// tags, setpoint links and product link. `*tagIdOut` is 0 for a new tag, the tag's id,
// or the negated id of the tag to clone. Nothing is written before OK.
class TTagPropDlg : public QDialog {
    Q_OBJECT
public:
    TTagPropDlg(QWidget* owner, TVardelDatabase* connection, QTreeWidget* locationTree, int* tagIdOut,
                int locationId, double periodStart, double periodEnd);
    ~TTagPropDlg() override;

    // The dialog's data, besides its controls.
    TVardelDatabase* connection;
    QTreeWidget* locationTree;
    int* tagIdOut;
    int tagId;
    int locationId;
    double periodStart, periodEnd;
    int jpgX = 0, jpgY = 0;
    double mapX = 0, mapY = 0;
    int modificationFlags = 0;
    unsigned int commandMask = 0;
    int daqId = 0;
    // The location's collector driver and its settings, read when the dialog opens.
    QString driverName;
    QByteArray driverProperties;
    // The collector driver, loaded by the first Edit of the collector page and kept while
    // it works; the edit the pop-up menu acts on and the code its Edit passes.
    std::unique_ptr<TDAQDLL> driver;
    QLineEdit* daqMenuEdit = nullptr;
    int daqMenuCode = 0;
    int productTagId = 0;
    int inputPickLocationId;
    QStringList loadedInputIds;
    bool setpointsChanged = false;
    int setpointPickLocationId;
    // Start folders of the script's load and export dialogs.
    QString scriptImportFolder, scriptExportFolder;
    // Loaded values that their control cannot show exactly (see TKeptValue).
    TKeptValue loadedAlarmWindow, loadedTimeLimit, loadedCalcWindow, loadedMaxAge;

    QTabWidget* PageControl = nullptr;
    QWidget *BaseSheet = nullptr, *AdditionalSheet = nullptr, *DAQSheet = nullptr, *CalcSheet = nullptr,
            *ConvSheet = nullptr;
    // Base properties.
    QLineEdit *codeEdit = nullptr, *idEdit = nullptr, *nameEdit = nullptr, *descEdit = nullptr;
    QComboBox* parBox = nullptr;
    QPushButton* parBtn = nullptr;
    QLabel* unit1Lab = nullptr;
    QComboBox* typeBox = nullptr;
    QSpinBox* decSpin = nullptr;
    QLineEdit *targetEdit = nullptr, *minEdit = nullptr, *maxEdit = nullptr, *loLoEdit = nullptr,
              *loEdit = nullptr, *hiEdit = nullptr, *hiHiEdit = nullptr;
    QList<QLabel*> limitLabels;
    QPlainTextEdit* remarkEdit = nullptr;
    // Additional properties.
    QCheckBox* CalcTagBox = nullptr;
    QListWidget *DispMapBox = nullptr, *DispRecentBox = nullptr, *DispHisBox = nullptr;
    QCheckBox *LoLoCB = nullptr, *LoCB = nullptr, *HiCB = nullptr, *HiHiCB = nullptr;
    QLineEdit* hysEdit = nullptr;
    QLabel* hysLab = nullptr;
    QRadioButton *AlarmRecentBox = nullptr, *AlarmAvgBox = nullptr;
    QLabel *AlarmWindowLab = nullptr, *AlarmWindowUnitLab = nullptr;
    QLineEdit* AlarmWindowEdit = nullptr;
    QCheckBox* AlarmTimeBox = nullptr;
    QLineEdit* AlarmTimeEdit = nullptr;
    QLabel* AlarmTimeUnitLab = nullptr;
    QComboBox* nameTableBox = nullptr;
    QPushButton* nameTableBtn = nullptr;
    QGroupBox* productBox = nullptr;
    QCheckBox* productCB = nullptr;
    QLineEdit* productEdit = nullptr;
    QPushButton* productBtn = nullptr;
    // Collector properties.
    QLabel* daqNameLab = nullptr;
    QLineEdit* daqTagEdit = nullptr;
    QPushButton* daqTagBtn = nullptr;
    QGroupBox* cmdGrp = nullptr;
    QLineEdit *TargetCmdEdit = nullptr, *HysCmdEdit = nullptr, *LoLoCmdEdit = nullptr, *LoCmdEdit = nullptr,
              *HiCmdEdit = nullptr, *HiHiCmdEdit = nullptr;
    QPushButton *TargetCmdBtn = nullptr, *HysCmdBtn = nullptr, *LoLoCmdBtn = nullptr, *LoCmdBtn = nullptr,
                *HiCmdBtn = nullptr, *HiHiCmdBtn = nullptr;
    QMenu* daqMenu = nullptr;
    QAction *daqEditMenu = nullptr, *daqClearMenu = nullptr;
    QPushButton* ColCnvBtn = nullptr;
    // Calculation properties.
    QTabWidget* CalcControl = nullptr;
    QWidget *InputSheet = nullptr, *ScriptSheet = nullptr;
    QTreeWidget* inputGrid = nullptr;
    QPushButton *AddInputBtn = nullptr, *ChangeInputBtn = nullptr, *DelInputBtn = nullptr, *upBtn = nullptr,
                *downBtn = nullptr;
    QRadioButton *CalcRecentBox = nullptr, *CalcWindowBox = nullptr;
    QGroupBox* AggBox = nullptr;
    QLineEdit* CalcWindowEdit = nullptr;
    QRadioButton *AggRollingRB = nullptr, *AggLeftRB = nullptr, *AggCenterRB = nullptr, *AggRightRB = nullptr;
    QSpinBox* MedianSpanSpin = nullptr;
    QLabel *WindowShiftLab = nullptr, *WindowShiftUnitLab = nullptr;
    QLineEdit* WindowShiftEdit = nullptr;
    QComboBox* WindowShiftBox = nullptr;
    QPushButton* CalcCnvBtn = nullptr;
    QPlainTextEdit* ScriptMemo = nullptr;
    // The input data text of the last build, which the test runs the script on.
    QPlainTextEdit* ArrayMemo = nullptr;
    QLineEdit* resultEdit = nullptr;
    QPushButton *ScriptBtn = nullptr, *LoadScriptBtn = nullptr, *ExportScriptBtn = nullptr;
    // Logging + conversion properties.
    QLineEdit *FactorEdit = nullptr, *OffsetEdit = nullptr;
    QComboBox* ConversionBox = nullptr;
    QPushButton* ConversionBtn = nullptr;
    QCheckBox *ReciprokeBox = nullptr, *RecentOnlyCB = nullptr, *ClipCB = nullptr, *SkipCB = nullptr,
              *MaxAgeCB = nullptr;
    QSpinBox* MaxAgeSpin = nullptr;
    QComboBox* MaxAgeBox = nullptr;
    QTreeWidget* spGrid = nullptr;
    QPushButton *SpAddBtn = nullptr, *SpChangeBtn = nullptr, *SpDelBtn = nullptr, *SpUpBtn = nullptr,
                *SpDnBtn = nullptr;
    QPushButton *OkBtn = nullptr, *CancelBtn = nullptr;

    // OK: checks what was entered, then saves the tag and its links in one transaction.
    void OkBtnClick();
    void CancelBtnClick();
    static bool IsAtLeast(const QLineEdit* edit, const QLineEdit* lowerEdit = nullptr);
    static QString TextAssignment(const QString& column, const QString& value);
    static QString BlobAssignment(const QString& column, const QString& value);

    // Calculation script: the input data of the input rows over the aggregation period
    // up to now, and a test run of the script on it.
    bool BuildInputData();
    void ScriptBtnClick();
    void CalcControlChange();
    // Offers the ready-made scripts and script archives; the chosen one replaces the
    // script.
    void LoadScriptBtnClick();
    // The script of the template at `position`, after its inputs were linked to tags
    // (which rebuilds the input rows). The last position reads a script archive chosen
    // in a file dialog; when it is cancelled or the archive holds no script, `loaded`
    // (may be null) turns false and the current script should stay.
    QString LoadCalculationScript(int position, bool* loaded = nullptr);
    // Writes the script, its settings and its inputs' names into an archive.
    void ExportScriptBtnClick();

    // Control rules.
    void typeBoxChange();
    void alarmBoxClick();
    void AlarmRecentBoxClick();
    void AlarmTimeBoxClick();
    void DispMapBoxClickCheck(QListWidget* list);
    void RecentOnlyCBClick();
    void MaxAgeCBClick();
    void MaxAgeBoxChange();
    void SkipCBClick();
    void ClipCBClick();
    void AggLeftRBClick();
    void CalcRecentBoxClick();
    void productCBClick();
    void CalcTagBoxClick();
    void parBoxClick();

    // Input tags, setpoint links, product link and the list buttons.
    void inputGridChange();
    void AddInputBtnClick();
    void ChangeInputBtnClick();
    void DelInputBtnClick();
    void upBtnClick();
    void downBtnClick();
    void inputGridKeyUp(int key, Qt::KeyboardModifiers modifiers);
    void spGridChange();
    void SpAddBtnClick();
    void SpChangeBtnClick();
    void SpDelBtnClick();
    void SpUpBtnClick();
    void SpDnBtnClick();
    void spGridKeyUp(int key, Qt::KeyboardModifiers modifiers);
    void spTypeColPropertiesChange();
    void productBtnClick();
    void parBtnClick();
    void ConversionBtnClick();
    void nameTableBtnClick();

    // Collector page: a "..." button opens the pop-up menu for its edit; Edit runs the
    // driver's editor on it (or writes "SYNC=1" without a DAQ unit), Clear empties it.
    void daqTagBtnClick(QPushButton* button);
    void daqEditMenuClick();
    void daqClearMenuClick();
    // A click into a value edit of a latitude or longitude tag opens the coordinate editor.
    void EditLatLong(QLineEdit* edit);

    // Picker filters (conditions on TAGID) for a new input, a changed input, a new or
    // changed setpoint link and the product.
    QString InputFilter(bool exceptFocused) const;
    QString SetpointFilter(bool exceptFocused) const;
    QString ProductFilter() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What the checks read from the controls for the save.
    struct TSaveValues {
        double minimum = 0, loLo = 0, lo = 0, target = 0, hi = 0, hiHi = 0, maximum = 0;
        double hysteresis = 0, alarmWindow = 0, timeLimit = 0, maxAge = 0;
        double calcWindow = 0, windowShift = 0, factor = 0, offset = 0;
        int alarmFlags = 0, calcMode = 0;
    };
    // Steps of OK: false when a control was marked.
    bool CheckEntries(TSaveValues* values);
    bool CheckLimits(TSaveValues* values);
    bool CheckAlarms(TSaveValues* values);
    bool CheckCalculation(TSaveValues* values);
    bool CheckConversion(TSaveValues* values);
    void ClearMarks();
    // Marks the control red and brings its page to the front; a reason is shown beside it.
    void Mark(QWidget* control, const QString& reason = QString());
    // Writes the tag; throws on a database failure.
    void StoreTag(const TSaveValues& values);
    void StoreTagRow(const TSaveValues& values, int refCount);
    void StoreLinks();
    QWidget* NewBasePage();
    QWidget* NewAdditionalPage();
    QWidget* NewDaqPage();
    QWidget* NewCalcPage();
    QWidget* NewConvPage();
    void ConnectRules();
    void ConnectCollectorHandlers();
    void ConnectCoordinateEditor();
    void FormCreate();
    void FormDestroy();
    void ReadDaqUnit();
    void ShowCommandButtons();
    void FillParameters();
    void FillNameTables();
    void FillConversions();
    void LoadTag();
    void LoadInputs(int id);
    void LoadSetpoints(int id);
    void LoadProductLink(int id);
    // Shows aggregation settings read from a tag or an archive (window and shift in
    // days).
    void ShowCalculationSettings(int mode, double window, double shift);
    // The age limit as its spin and unit show it ("365 Day(s)").
    QString MaxAgeShownText() const;
    // The checked aggregation button's mode (1 to 4).
    int AggregationMode() const;
    // Reads the archive chosen in the file dialog into `read` and shows its settings;
    // false when nothing was read.
    bool ImportScriptArchive(TScriptTemplate* read);
    TScriptArchive ScriptArchiveOfControls() const;
    void SetDisplayChecks(QListWidget* list, const QList<bool>& states);
    // Opens the tag picker; true when it ended with OK (the chosen id may still be 0).
    bool PickTag(int* pickLocationId, int* chosenId, const QString& filter);
    // The picked tag's row texts (id, code, name, unit, location) and TAGTYPE; false
    // when it was not found.
    bool ReadPickedTag(int pickedId, QStringList* texts, int* tagType);
    // Both: true when a tag was chosen and found; `confirmed` (may be null) tells whether
    // the picker ended with OK.
    bool PickTagRow(int* pickLocationId, const QString& filter, QStringList* texts, int* tagType,
                    bool* confirmed = nullptr);
};
