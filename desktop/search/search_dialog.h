#pragma once

#include <QDialog>
#include <memory>

#include "desktop/search/location_search.h"

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;

// "Search for locations": finds locations of the main window's tree by one of six
// criteria, marks the hits' paths in the tree and selects one of them. The criteria
// are read from and written back into the caller's SEARCHINFO.
class TSearchDlg : public QDialog {
    Q_OBJECT
public:
    TSearchDlg(QWidget* owner, TVardelDatabase* database, QTreeWidget* locationTree,
               const QList<TLocationRight*>& locationRights, SEARCHINFO* info,
               TLocationSearch::TTagVisible tagVisible);
    ~TSearchDlg() override;

    void SearchForGroupClick();
    void AlarmGroupClick();
    void SearchBtnClick();
    void SelectBtnClick();
    void CancelBtnClick();
    void resultGridClick();

    TLocationSearch& Search() { return *search_; }

    QButtonGroup* SearchForGroup;
    QGroupBox *NameGroup, *AlarmGroupBox, *ValueGroup;
    QButtonGroup* AlarmGroup;
    QLineEdit *nameEdit, *minEdit, *maxEdit;
    QComboBox* parBox;
    QPushButton *SearchBtn, *SelectBtn, *CancelBtn;
    QTreeWidget* resultGrid;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    // The number in an edit; false with the conversion error's text.
    static bool ReadNumber(const QLineEdit* edit, double& value, QString& error);

    TVardelDatabase* database_;
    QTreeWidget* locationTree_;
    SEARCHINFO* info_;
    std::unique_ptr<TLocationSearch> search_;
};
