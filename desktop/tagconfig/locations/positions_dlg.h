#pragma once

#include <QDialog>

class QTableWidget;
class TLocationMapEditor;

// "Map Item Positions": the items of the location map editor in a grid, where the user
// types exact positions and, for the picture, reports, charts and assets, exact sizes.
// Every accepted edit moves the item and its control at once; nothing is stored here.
class TPositionsDlg : public QDialog {
    Q_OBJECT
public:
    enum Columns { kNameColumn, kXColumn, kYColumn, kWidthColumn, kHeightColumn };

    TPositionsDlg(QWidget* owner, TLocationMapEditor& editor);

    QTableWidget* posGrid = nullptr;

    // Applies the row's texts to its item: X and Y, then (for sized kinds) width and
    // height, then moves the control. A cell whose text is no number shows the item's
    // value again, and a message says which entry was refused.
    void posGridEdited(int row);

    // The kinds whose size may be typed: the picture, reports, charts and assets.
    static bool SizeEditable(int kind);

private:
    void FormCreate();
    TLocationMapEditor& editor_;
};
