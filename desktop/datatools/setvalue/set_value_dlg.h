#pragma once

#include <QDialog>
#include <QList>

#include "desktop/datatools/setvalue/set_value_tag.h"

class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class TVardelDatabase;

// "Set value": stores one value of a tag at a chosen time: a number in the tag's display
// units, or a state of its name table (for a product tag with the density it implies).
// OK closes only after everything was stored; a failure is shown and nothing is kept.
class TSetValueDlg : public QDialog {
    Q_OBJECT
public:
    TSetValueDlg(QWidget* owner, TVardelDatabase* connection, int locationId, int tagId);

    QLineEdit* nameEdit = nullptr;
    QLabel* valueLabel = nullptr;
    QLineEdit* valueEdit = nullptr;
    QLabel* unitLabel = nullptr;
    QLabel* minRangeLabel = nullptr;
    QLineEdit* minRangeEdit = nullptr;
    QLabel* maxRangeLabel = nullptr;
    QLineEdit* maxRangeEdit = nullptr;
    QListWidget* stateBox = nullptr;
    QGroupBox* densityGroup = nullptr;
    QLineEdit* DensityEdit = nullptr;
    QLabel* atLabel = nullptr;
    QLineEdit* TempEdit = nullptr;
    QLabel* degreeLabel = nullptr;
    QLabel* corrLabel = nullptr;
    QLineEdit* CorrEdit = nullptr;
    QLabel* perDegreeLabel = nullptr;
    QDateEdit* datePicker = nullptr;
    QLineEdit* timeEdit = nullptr;
    QGroupBox* commentGroup = nullptr;
    QLineEdit* commentEdit = nullptr;
    QPushButton* OkBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

    const TSetValueTag& Tag() const { return tag_; }
    const QList<TNameTableState>& States() const { return states_; }

    void OkBtnClick();
    void stateBoxClick();
    void stateBoxDblClick();
    void valueEditChange();
    void DensityEditChange();
    void EditLatLong();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void FormCreate();
    void MarkFailedEdits(const QStringList& failed);

    TVardelDatabase* connection_;
    TSetValueTag tag_;
    QList<TNameTableState> states_;
};
