/*
 * Shows the search criteria, runs the search and lets the user jump to a found location in the
 * tree. The constructor builds the widgets and calls FormCreate, which fills them from the
 * caller's SEARCHINFO. SearchBtnClick writes the criteria back to that same object before it
 * searches, so the next dialog opens with them. Each result row carries its location id, from
 * which SelectBtnClick finds the tree node, makes it current and accepts. A change of search kind
 * or alarm condition empties the grid, as its rows no longer fit the criteria.
 */
#include "desktop/search/search_dialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "datastore/common/number_input.h"
#include "datastore/sql/query.h"
#include "desktop/mainwindow/shell/user_prompt.h"

namespace {

// The order must follow TSearchKind, because the position becomes the button id and that id is
// stored as the search type.
const char* const kKinds[] = {"Location code/name", "Tag alarm", "Tag value", "Tag code/name", "Chart name",
                              "Report name"};
// The order must match the alarm conditions in TLocationSearch::Search, which uses the button id
// as an index.
const char* const kAlarms[] = {"Low-low limit exceeded", "Low limit exceeded", "High limit exceeded",
                               "High-High limit exceeded", "Not recorded in time"};

// Button ids are the caption indexes, so checkedId() can be used directly as a kind or condition.
// The box is the parent of the group, the layout and the buttons, and deletes them with itself.
QButtonGroup* RadioGroup(QGroupBox* box, const char* const* captions, int count) {
    auto* group = new QButtonGroup(box);
    auto* layout = new QVBoxLayout(box);
    for (int i = 0; i < count; ++i) {
        auto* button = new QRadioButton(QLatin1String(captions[i]), box);
        group->addButton(button, i);
        layout->addWidget(button);
    }
    return group;
}

// Checks the button with this id, or clears the selection if there is none, as for -1.
void Check(QButtonGroup* group, int index) {
    if (QAbstractButton* button = group->button(index)) {
        button->setChecked(true);
    } else if (QAbstractButton* checked = group->checkedButton()) {
        // An exclusive group does not let its checked button be unchecked, so exclusivity is
        // lifted for a moment.
        group->setExclusive(false);
        checked->setChecked(false);
        group->setExclusive(true);
    }
}

}  // namespace

// The info object, the tree and the rights list belong to the caller and must outlive the dialog;
// the search helper is owned here.
TSearchDlg::TSearchDlg(QWidget* owner, TVardelDatabase* database, QTreeWidget* locationTree,
                       const QList<TLocationRight*>& locationRights, SEARCHINFO* info,
                       TLocationSearch::TTagVisible tagVisible)
    : QDialog(owner),
      database_(database),
      locationTree_(locationTree),
      info_(info),
      search_(std::make_unique<TLocationSearch>(database, locationTree, locationRights, std::move(tagVisible))) {
    setObjectName(QStringLiteral("SearchDlg"));
    setWindowTitle(QStringLiteral("Search for locations"));
    setMinimumWidth(579);
    auto* layout = new QVBoxLayout(this);

    auto* top = new QHBoxLayout();
    auto* kinds = new QGroupBox(QStringLiteral(" Search for locations by "), this);
    kinds->setObjectName(QStringLiteral("SearchForGroup"));
    SearchForGroup = RadioGroup(kinds, kKinds, 6);
    top->addWidget(kinds);

    auto* conditions = new QVBoxLayout();
    NameGroup = new QGroupBox(QStringLiteral(" Search condition "), this);
    NameGroup->setObjectName(QStringLiteral("NameGroup"));
    auto* nameLayout = new QHBoxLayout(NameGroup);
    nameLayout->addWidget(new QLabel(QStringLiteral("Code/Name"), NameGroup));
    nameEdit = new QLineEdit(NameGroup);
    nameEdit->setObjectName(QStringLiteral("nameEdit"));
    nameEdit->setMaxLength(64);
    nameLayout->addWidget(nameEdit, 1);
    conditions->addWidget(NameGroup);

    AlarmGroupBox = new QGroupBox(QStringLiteral(" Search condition "), this);
    AlarmGroupBox->setObjectName(QStringLiteral("AlarmGroup"));
    AlarmGroup = RadioGroup(AlarmGroupBox, kAlarms, 5);
    conditions->addWidget(AlarmGroupBox);

    ValueGroup = new QGroupBox(QStringLiteral(" Search condition "), this);
    ValueGroup->setObjectName(QStringLiteral("ValueGroup"));
    auto* valueLayout = new QGridLayout(ValueGroup);
    valueLayout->addWidget(new QLabel(QStringLiteral("Parameter"), ValueGroup), 0, 0);
    parBox = new QComboBox(ValueGroup);
    parBox->setObjectName(QStringLiteral("parBox"));
    valueLayout->addWidget(parBox, 0, 1, 1, 3);
    // The sentence on a line of its own, the bounds below it: nothing is cut at any font.
    valueLayout->addWidget(new QLabel(QStringLiteral("Most recent value is within"), ValueGroup), 1, 0, 1, 4);
    minEdit = new QLineEdit(QStringLiteral("0"), ValueGroup);
    minEdit->setObjectName(QStringLiteral("minEdit"));
    valueLayout->addWidget(minEdit, 2, 0, 1, 2);
    valueLayout->addWidget(new QLabel(QStringLiteral("and "), ValueGroup), 2, 2);
    maxEdit = new QLineEdit(ValueGroup);
    maxEdit->setObjectName(QStringLiteral("maxEdit"));
    valueLayout->addWidget(maxEdit, 2, 3);
    conditions->addWidget(ValueGroup);
    conditions->addStretch(1);
    top->addLayout(conditions, 1);

    auto* buttons = new QVBoxLayout();
    SearchBtn = new QPushButton(QStringLiteral("&Search"), this);
    SearchBtn->setObjectName(QStringLiteral("SearchBtn"));
    // Enter in an edit field starts the search.
    SearchBtn->setDefault(true);
    SelectBtn = new QPushButton(QStringLiteral("&Select Location"), this);
    SelectBtn->setObjectName(QStringLiteral("SelectBtn"));
    // Stays off until a result row is current, and every new search or change of criteria turns it
    // off again.
    SelectBtn->setEnabled(false);
    CancelBtn = new QPushButton(QStringLiteral("&Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    for (QPushButton* button : {SearchBtn, SelectBtn, CancelBtn}) {
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    top->addLayout(buttons);
    layout->addLayout(top);

    layout->addWidget(new QLabel(QStringLiteral("Search result"), this));
    resultGrid = new QTreeWidget(this);
    resultGrid->setObjectName(QStringLiteral("resultGrid"));
    resultGrid->setRootIsDecorated(false);
    resultGrid->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Value"), QStringLiteral("Unit"),
                                 QStringLiteral("Location")});
    resultGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    resultGrid->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    resultGrid->header()->setStretchLastSection(true);
    // Moving through the rows with the keyboard sends no itemClicked, so key releases are watched
    // as well.
    resultGrid->installEventFilter(this);
    layout->addWidget(resultGrid, 1);

    // idClicked comes only from a user's click, not from setChecked, which is why FormCreate calls
    // SearchForGroupClick itself.
    connect(SearchForGroup, &QButtonGroup::idClicked, this, [this] { SearchForGroupClick(); });
    connect(AlarmGroup, &QButtonGroup::idClicked, this, [this] { AlarmGroupClick(); });
    connect(SearchBtn, &QPushButton::clicked, this, [this] { SearchBtnClick(); });
    connect(SelectBtn, &QPushButton::clicked, this, [this] { SelectBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });
    connect(resultGrid, &QTreeWidget::itemClicked, this, [this] { resultGridClick(); });
    connect(resultGrid, &QTreeWidget::itemDoubleClicked, this, [this] { SelectBtnClick(); });
    // Comes last because it fills and shows or hides widgets created above.
    FormCreate();
}

TSearchDlg::~TSearchDlg() = default;

// Loads the parameter list and puts the stored criteria into the controls. A database error is
// shown, and the dialog still opens with the parameters read so far.
void TSearchDlg::FormCreate() {
    int firstParameter = 0;
    bool keyFound = false;
    try {
        TADOQuery parQry(database_);
        parQry.SetSQL(QStringLiteral("SELECT PARID, PARNAME FROM PARAMS"));
        parQry.Open();
        for (; !parQry.Eof(); parQry.Next()) {
            const int id = parQry.Fields(0)->AsInteger();
            // An empty box means this is the first row, whose id becomes the fallback selection.
            if (parBox->count() == 0) {
                firstParameter = id;
            }
            keyFound = keyFound || id == info_->parameter;
            parBox->addItem(parQry.Fields(1)->AsString(), id);
        }
    } catch (const EDatabaseError& error) {
        Prompt().ShowMessage(this, error.Message());
    }
    nameEdit->setText(info_->name);
    Check(AlarmGroup, info_->alarmCondition);
    minEdit->setText(QString::number(info_->minimum, 'g', 15));
    maxEdit->setText(QString::number(info_->maximum, 'g', 15));
    // A stored parameter that is 0 or no longer in the table gives way to the first one listed.
    // With an empty list findData returns -1 and nothing is selected.
    const int parameter = info_->parameter == 0 || !keyFound ? firstParameter : info_->parameter;
    parBox->setCurrentIndex(parBox->findData(parameter));
    Check(SearchForGroup, info_->type);
    SearchForGroupClick();
}

// Shows the one condition box that fits the kind; the name box serves the four name searches and
// also the case of no checked button. Marks in the tree stay until the next search.
void TSearchDlg::SearchForGroupClick() {
    const int kind = SearchForGroup->checkedId();
    AlarmGroupBox->setVisible(kind == kSearchTagAlarm);
    ValueGroup->setVisible(kind == kSearchTagValue);
    NameGroup->setVisible(kind != kSearchTagAlarm && kind != kSearchTagValue);
    SelectBtn->setEnabled(false);
    resultGrid->clear();
}

void TSearchDlg::AlarmGroupClick() {
    SelectBtn->setEnabled(false);
    resultGrid->clear();
}

void TSearchDlg::resultGridClick() {
    // Also covers a click or key release in an empty grid, where no item is current.
    SelectBtn->setEnabled(resultGrid->currentItem() != nullptr);
}

bool TSearchDlg::eventFilter(QObject* watched, QEvent* event) {
    // The release arrives after the key press has moved the current row, so the button follows the
    // new row. The event is passed on, not consumed.
    if (watched == resultGrid && event->type() == QEvent::KeyRelease) {
        resultGridClick();
    }
    return QDialog::eventFilter(watched, event);
}

// On failure the value is 0 and the error holds a message quoting the text as typed; on success
// the error is left alone.
bool TSearchDlg::ReadNumber(const QLineEdit* edit, double& value, QString& error) {
    value = 0;
    const bool ok = ReadUserNumber(edit->text(), &value);
    if (!ok) {
        value = 0;
        error = QStringLiteral("'%1' is not a valid floating point value").arg(edit->text());
    }
    return ok;
}

void TSearchDlg::SearchBtnClick() {
    SelectBtn->setEnabled(false);
    info_->type = SearchForGroup->checkedId();
    resultGrid->clear();
    // Must come before Search, which marks the nodes of the new hits while it runs.
    search_->ResetTreeImages();
    const int kind = info_->type;
    if (kind == kSearchTagAlarm) {
        info_->alarmCondition = AlarmGroup->checkedId();
    } else if (kind == kSearchTagValue) {
        info_->parameter = parBox->currentData().toInt();
        // The second number is not read when the first fails, so both start at 0: "abc" and "5"
        // leave 0 and 0, not an old maximum.
        info_->minimum = info_->maximum = 0;
        QString error;
        if (!ReadNumber(minEdit, info_->minimum, error) || !ReadNumber(maxEdit, info_->maximum, error)) {
            Prompt().ShowMessage(this, error);
            Prompt().ShowMessage(this, QStringLiteral("Search is complete. There are no results to display!"));
            return;
        }
    } else {
        // Ends without a message and keeps the earlier stored name, though the grid and the tree
        // marks are already cleared.
        if (nameEdit->text().isEmpty()) {
            return;
        }
        info_->name = nameEdit->text();
    }
    // Override cursors are stacked, so this needs its matching restore, which comes before any
    // message is shown.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString error;
    const QList<TSearchHit> hits = search_->Search(*info_, error);
    for (const TSearchHit& hit : hits) {
        // Passing the grid as parent appends the row and gives the grid ownership.
        auto* row = new QTreeWidgetItem(resultGrid, {hit.name, hit.value, hit.unit, hit.path});
        row->setData(0, Qt::UserRole, hit.locationId);
    }
    QApplication::restoreOverrideCursor();
    // Hits found before an error remain listed. If there were none, the user sees the error first
    // and then the message about no results.
    if (!error.isEmpty()) {
        Prompt().ShowMessage(this, error);
    }
    if (resultGrid->topLevelItemCount() == 0) {
        Prompt().ShowMessage(this, QStringLiteral("Search is complete. There are no results to display!"));
    }
}

void TSearchDlg::SelectBtnClick() {
    QTreeWidgetItem* row = resultGrid->currentItem();
    // The node is looked up again by location id instead of being kept with the row. Without a row
    // or a node the dialog is rejected, so the caller does not change the page.
    QTreeWidgetItem* node = row ? search_->FindLocationNode(row->data(0, Qt::UserRole).toInt()) : nullptr;
    if (!node) {
        reject();
        return;
    }
    locationTree_->setCurrentItem(node);
    if (node->parent()) {
        node->parent()->setExpanded(true);
    }
    // Accepting comes after the tree selection, because the caller triggers its page change once
    // the dialog returns.
    accept();
}

void TSearchDlg::CancelBtnClick() {
    reject();
}
