#pragma once

#include <QDialog>

#include "desktop/tagconfig/tables/conversion_editor.h"

class QChartView;
class QGroupBox;
class QLabel;
class QLineEdit;
class QLineSeries;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTableWidget;
class QWidget;
class TVardelDatabase;

// "Conversion table/script": edits one conversion, either as a grid of points with the
// curve drawn beside it or as the body of ConvertValue with a test. OK checks and saves
// in one transaction and closes only after the commit; a new conversion (id 0 or less)
// keeps the id it was given from then on.
class TCnvTablePropDlg : public QDialog {
    Q_OBJECT
public:
    TCnvTablePropDlg(QWidget* owner, TVardelDatabase* connection, int conversionId);

    QLineEdit* nameEdit = nullptr;
    QGroupBox* ModeBox = nullptr;
    QRadioButton* TableRB = nullptr;
    QRadioButton* ScriptRB = nullptr;
    QStackedWidget* ConversionControl = nullptr;
    QWidget* TableSheet = nullptr;
    QWidget* ScriptSheet = nullptr;
    QTableWidget* CnvList = nullptr;
    QChartView* theChart = nullptr;
    QLineSeries* chartSeries = nullptr;
    QLabel* ScriptHintLab = nullptr;
    QPlainTextEdit* ScriptMemo = nullptr;
    QGroupBox* TestBox = nullptr;
    QLineEdit* ValueEdit = nullptr;
    QLineEdit* FactorEdit = nullptr;
    QLineEdit* OffsetEdit = nullptr;
    QPushButton* ScriptBtn = nullptr;
    QLineEdit* resultEdit = nullptr;
    QPushButton* SwapBtn = nullptr;
    QPushButton* ImportBtn = nullptr;
    QPushButton* ExportBtn = nullptr;
    QPushButton* OkBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

    // The conversion's id: 0 until a new conversion is saved.
    int ConversionId() const { return target_.id; }

    void OkBtnClick();
    void TableRBClick();
    void ScriptRBClick();
    void SwapBtnClick();
    void ImportBtnClick();
    void ExportBtnClick();
    void ScriptBtnClick();
    void CnvListEdited();
    void UpdateChart();

    // Grid rows appended after the points for new entries.
    static constexpr int kEmptyRows = 50;

private:
    void BuildTableSheet();
    void BuildScriptSheet();
    void ShowMode(int mode);
    QList<TConversionCells> GridRows() const;
    // Fills the grid with the points and the empty rows after them.
    void SetGridPoints(const QList<QPointF>& points);
    // Marks the script red unless it is usable (not empty and runs); no message.
    bool CheckScript();

    TConversionEditor editor_;
    TTableSaveTarget target_;
};
