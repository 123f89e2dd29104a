#pragma once

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>

class QTreeWidget;
class QTreeWidgetItem;
class TADOQuery;
class TVardelDatabase;
class TVardelMainForm;

// What the charts, reports and assets lists differ in.
struct TContentKind {
    QString idCaption;         // "Chart ID"
    QString table;             // "charts"
    QString keyColumn;         // "CHARTID"
    QString deleteCommand;     // the command of the Delete key: "ChartDelMenu"
    QStringList dependents;    // tables deleted with a row for good, in order, by the key
};

// The result of deleting a row for good or moving it.
enum class TDeleteOutcome { Moved, Deleted, StillLinked, Failed };

// Moves row `id` of the kind's table to location `target`, or for `target` 0 or less
// deletes it for good with its dependent rows, unless another row shows its definition
// or data through LINKID (StillLinked: nothing changes). Failed with the reason in
// `error`.
TDeleteOutcome DeleteOrMoveContentRow(TVardelDatabase* database, const TContentKind& kind, int target, int id,
                                      QString& error);

// One of the lists (charts, reports, assets) of the selected location: three columns
// (id, name, description), the row's id in column 0's Qt::UserRole. Handles the keys
// (Delete runs the kind's delete command; Ctrl+Up and Ctrl+Down move the focused row
// one place and store the list's order in ORDERNR), refuses drops onto itself
// (rows are dropped on the location tree) and runs `onFocusChanged` when the focus
// moves to another row.
class TContentGrid : public QObject {
    Q_OBJECT
public:
    TContentGrid(TVardelMainForm& form, QTreeWidget* grid, TContentKind kind, QObject* owner);

    QTreeWidget* Grid() const { return grid_; }
    const TContentKind& Kind() const { return kind_; }
    void Clear();
    QTreeWidgetItem* AddRow(int id, const QString& name, const QString& description);
    static int IdOf(const QTreeWidgetItem* row);
    // The focused row's id; 0 without one.
    int FocusedId() const;
    QString FocusedName() const;
    QString FocusedDescription() const;
    // Without a focused row, focuses the first row (whose focus change shows it) and
    // gives 0; otherwise the focused id.
    int FocusedOrFirst();
    // The selected location is the bin or lies below it.
    bool SelectedInBin() const;
    // Ctrl+Up (up) or Ctrl+Down: the focused row changes places with its neighbour.
    void MoveFocused(bool up);

    // Refills the list for the selected location, unless none is selected or the user is
    // denied it: `prepare` sets the query's SQL and parameters; each row that `listed`
    // accepts becomes a row of the columns named (the description's lines joined). A
    // failure shows "Exception : " and the reason; the rows read so far stay.
    void Load(const std::function<void(TADOQuery& query, int locationId)>& prepare, const QString& nameColumn,
              const QString& descriptionColumn, const std::function<bool(TADOQuery& row)>& listed);
    // Whether a chart or report row is listed: every row for an administrator, for
    // others those of DISPLAYMODE 0 whose DISPLAYRIGHT has the user's role.
    bool DefinitionListed(TADOQuery& row) const;

    // Copies the focused row (CloneRecord, a new largest-plus-one key, leaving out the
    // columns named "A;B;"), then runs `copied`(source, copy) and adds the row "Clone
    // of: " + name with the description and focuses it. A copy that fails adds no row
    // and shows the reason. Returns the new id or 0.
    int CloneFocused(const QString& excludedColumns, const std::function<void(int source, int copy)>& copied);

    // Focuses the row of that id, if listed, without showing it.
    void FocusQuietly(int id);
    // Runs a definition's properties dialog (TChartPropDlg, TReportPropDlg) for `id` (0:
    // a new one) in the location; true on OK, with the saved id in `id`.
    bool RunPropertiesDialog(const QString& dialogName, const QString& title, int& id, int locationId, bool flag);

    // The delete command's flow: stops without a focused row; for `target` 0 asks
    // `question` + the row's name first; an id of 0 or less takes the focused row's.
    // False when it stopped, else true with what happened in `outcome` (a failure is
    // shown as "Exception : " and the reason).
    bool DeleteRow(int target, int id, const QString& question, TDeleteOutcome& outcome);

    std::function<void()> onFocusChanged;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TVardelMainForm& form_;
    QTreeWidget* grid_;
    TContentKind kind_;
};

// Sets the window's command handlers to members of a page.
void SetPageCommand(TVardelMainForm& form, const char* name, std::function<void()> handler);
template <typename Page>
void SetPageCommands(TVardelMainForm& form, Page* page, const QList<QPair<const char*, void (Page::*)()>>& commands) {
    for (const auto& [name, handler] : commands) {
        SetPageCommand(form, name, [page, handler = handler] { (page->*handler)(); });
    }
}
