/*
 * Lists the report hosts in a grid and passes each add, change and delete on to the property
 * dialog or the host store. Column 0 of every row carries the host id, and the grid is rebuilt
 * from the database after an accepted edit or a confirmed deletion rather than patched. A non-null
 * `hostId_` switches to pick mode: the chosen id is written through that pointer, so the caller's
 * int must live as long as the dialog.
 */
#include "desktop/chartsreports/hosts/report_hosts_dlg.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "desktop/chartsreports/hosts/host_prop_dlg.h"
#include "desktop/chartsreports/hosts/report_host_store.h"
#include "desktop/mainwindow/shell/user_prompt.h"
#include "desktop/tagconfig/common/dialog_widgets.h"

TReportHostsDlg::TReportHostsDlg(QWidget* owner, TVardelDatabase* connection, int* hostId)
    : QDialog(owner), connection_(connection), hostId_(hostId) {
    setWindowTitle(QStringLiteral("Report Hosts"));
    hostGrid = new QTreeWidget(this);
    hostGrid->setObjectName(QStringLiteral("hostGrid"));
    hostGrid->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Address")});
    hostGrid->setRootIsDecorated(false);
    hostGrid->setSortingEnabled(false);
    hostGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    hostGrid->header()->resizeSection(0, 180);
    AddBtn = NewNamedButton(this, "AddBtn", QStringLiteral("Add"));
    DelBtn = NewNamedButton(this, "DelBtn", QStringLiteral("Delete"));
    ChangeBtn = NewNamedButton(this, "ChangeBtn", QStringLiteral("Change"));
    CloseBtn = NewNamedButton(this, "CloseBtn", QStringLiteral("&Close"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(AddBtn);
    buttons->addWidget(ChangeBtn);
    buttons->addWidget(DelBtn);
    buttons->addStretch();
    buttons->addWidget(CloseBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(hostGrid, 1);
    layout->addLayout(buttons);
    resize(520, 320);

    connect(hostGrid, &QTreeWidget::itemClicked, this, &TReportHostsDlg::hostGridClick);
    connect(hostGrid, &QTreeWidget::currentItemChanged, this, &TReportHostsDlg::hostGridClick);
    connect(hostGrid, &QTreeWidget::itemDoubleClicked, this, &TReportHostsDlg::hostGridDblClick);
    connect(AddBtn, &QPushButton::clicked, this, &TReportHostsDlg::AddBtnClick);
    connect(ChangeBtn, &QPushButton::clicked, this, &TReportHostsDlg::ChangeBtnClick);
    connect(DelBtn, &QPushButton::clicked, this, &TReportHostsDlg::DelBtnClick);
    connect(CloseBtn, &QPushButton::clicked, this, &TReportHostsDlg::CloseBtnClick);

    // The fill leaves no row focused, so the caller's host can only be focused after it. An id of
    // 0 means nothing was chosen before, and the dialog opens without a focus.
    FillGrid();
    if (hostId_ && *hostId_ != 0) {
        FocusRowWithId(hostGrid, *hostId_);
    }
    hostGridClick();
}

void TReportHostsDlg::FillGrid() {
    hostGrid->clear();
    for (const TReportHostRow& host : ListReportHosts(connection_)) {
        auto* item = new QTreeWidgetItem(hostGrid, {host.Name, host.Address});
        item->setData(0, Qt::UserRole, host.Id);
    }
    // A new fill focuses no row.
    hostGrid->setCurrentItem(nullptr);
    // currentItemChanged is emitted only when the focus really changes. The direct call sets the
    // buttons also when no row was focused before.
    hostGridClick();
}

int TReportHostsDlg::FocusedId() const {
    return FocusedRowId(hostGrid);
}

void TReportHostsDlg::hostGridClick() {
    const bool focused = FocusedId() > 0;
    ChangeBtn->setEnabled(focused);
    DelBtn->setEnabled(focused);
}

// Id 0 opens the dialog for a new host. A cancelled dialog leaves the grid and its focus alone; an
// accepted one rebuilds the grid and drops the focus.
void TReportHostsDlg::EditHost(int id) {
    THostPropDlg properties(this, connection_, id);
    if (DialogRunner().Exec(properties) == QDialog::Accepted) {
        FillGrid();
    }
}

void TReportHostsDlg::AddBtnClick() {
    EditHost(0);
}

void TReportHostsDlg::ChangeBtnClick() {
    if (hostGrid->currentItem()) {
        EditHost(FocusedId());
    }
}

void TReportHostsDlg::hostGridDblClick() {
    if (!hostGrid->currentItem()) {
        return;
    }
    if (hostId_) {
        *hostId_ = FocusedId();
        accept();
    } else {
        ChangeBtnClick();
    }
}

void TReportHostsDlg::DelBtnClick() {
    const int id = FocusedId();
    if (id <= 0) {
        return;
    }
    const QString name = hostGrid->currentItem()->text(0);
    if (!Prompt().Confirm(this,
                          QStringLiteral("Do you really want to delete: ") + name + QStringLiteral(" ?"))) {
        return;
    }
    QString error;
    if (!DeleteReportHost(connection_, id, &error)) {
        Prompt().ShowError(this, error);
    }
    // The grid is also refilled after a failed deletion, so it shows what the database holds now.
    FillGrid();
}

void TReportHostsDlg::CloseBtnClick() {
    // Without a focused row the caller's id keeps its old value, although the dialog still ends as
    // accepted.
    if (hostId_ && hostGrid->currentItem()) {
        *hostId_ = FocusedId();
    }
    accept();
}
