/*
 * Shows one grid row per tag parameter, lets the user type or pick its link, and writes the links
 * back when OK passes the check. Row numbers tie the parts together: `links_`, `linkEdits_` and
 * the grid's top-level items share one index, and AddRow extends all three. Typed text lives only
 * in the line edits until EditedLinks merges it into a copy of `links_`. The parameters are
 * borrowed and must stay alive until the dialog closes.
 */
#include "desktop/chartsreports/dialogs/report_tag_selector_dlg.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <algorithm>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "datastore/common/report_parameter.h"
#include "desktop/mainwindow/shell/user_prompt.h"
#include "desktop/tagconfig/common/dialog_widgets.h"
#include "desktop/tagconfig/pickers/tag_selector_dlg.h"

namespace {

// In the order of the header labels set in the constructor; the two must change together.
enum TTagLinkColumn { kLinkParameterColumn, kLinkTagColumn, kLinkNameColumn, kLinkDescriptionColumn };

}  // namespace

TReportTagSelectorDlg::TReportTagSelectorDlg(QWidget* owner, TVardelDatabase* connection, int* locationId,
                                             const QString& filter, QTreeWidget* locationTree,
                                             QList<TReportParameter*>* parameters, bool fixedLocation)
    : QDialog(owner),
      connection_(connection),
      locationId_(locationId),
      filter_(filter),
      locationTree_(locationTree),
      fixedLocation_(fixedLocation) {
    setWindowTitle(QStringLiteral("Link parameters to tags"));
    tagsGrid = new QTreeWidget(this);
    tagsGrid->setObjectName(QStringLiteral("tagsGrid"));
    tagsGrid->setRootIsDecorated(false);
    tagsGrid->setHeaderLabels({QStringLiteral("Parameter"), QStringLiteral("Linked to tag with code/id"),
                               QStringLiteral("Tag name"), QStringLiteral("Description")});
    tagsGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tagsGrid->header()->resizeSection(kLinkTagColumn, 180);
    OkBtn = NewNamedButton(this, "OkBtn", QStringLiteral("&OK"));
    OkBtn->setDefault(true);
    CancelBtn = NewNamedButton(this, "CancelBtn", QStringLiteral("&Cancel"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tagsGrid, 1);
    layout->addLayout(ClosingButtonRow({OkBtn, CancelBtn}));
    resize(620, 320);

    connect(OkBtn, &QPushButton::clicked, this, &TReportTagSelectorDlg::OkBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

    // The list itself is read only here; a null one leaves the grid empty.
    if (parameters) {
        for (const TReportTagLink& link : ReportTagLinksOf(*parameters)) {
            AddRow(link);
        }
    }
    // Parameter names whole ("Tag to copy from"), the tag names as loaded.
    for (const int column : {kLinkParameterColumn, kLinkNameColumn}) {
        // resizeColumnToContents can also narrow a column, so the old width serves as a floor:
        // with 100 before, contents of 60 leave 100, while contents of 140 widen it to 140.
        const int before = tagsGrid->header()->sectionSize(column);
        tagsGrid->resizeColumnToContents(column);
        tagsGrid->header()->resizeSection(column, std::max(before, tagsGrid->header()->sectionSize(column)));
    }
}

void TReportTagSelectorDlg::AddRow(const TReportTagLink& link) {
    // Taken before the appends below, so it is the index the new entry gets in both lists. Rows
    // must not be sorted or removed later, because the button's lambda keeps this number.
    const int row = static_cast<int>(links_.size());
    auto* item = new QTreeWidgetItem(tagsGrid);
    item->setText(kLinkParameterColumn, link.parameter->Name);
    item->setText(kLinkNameColumn, link.tagName);
    item->setText(kLinkDescriptionColumn, link.parameter->Description);
    // The link's editor is always shown: the text and the picker's "..." button.
    auto* cell = new QWidget;
    auto* edit = new QLineEdit(link.link, cell);
    edit->setObjectName(QStringLiteral("linkEdit"));
    edit->setFrame(false);
    auto* button = new QToolButton(cell);
    button->setObjectName(QStringLiteral("tagColButton"));
    button->setText(QStringLiteral("..."));
    auto* cellLayout = new QHBoxLayout(cell);
    cellLayout->setContentsMargins(0, 0, 0, 0);
    cellLayout->setSpacing(0);
    cellLayout->addWidget(edit, 1);
    cellLayout->addWidget(button);
    // The tree takes ownership of the cell, and with it of the edit and the button.
    tagsGrid->setItemWidget(item, kLinkTagColumn, cell);
    connect(button, &QToolButton::clicked, this, [this, row] { tagColPropertiesButtonClick(row); });
    links_.append(link);
    linkEdits_.append(edit);
}

QLineEdit* TReportTagSelectorDlg::LinkEdit(int row) const {
    // value() gives null for a row out of range.
    return linkEdits_.value(row);
}

void TReportTagSelectorDlg::tagColPropertiesButtonClick(int row) {
    if (row < 0 || row >= links_.size()) {
        return;
    }
    tagsGrid->setCurrentItem(tagsGrid->topLevelItem(row));
    const TReportParameter* parameter = links_[row].parameter;
    int tagId = 0;
    TTagSelectorDlg picker(this, connection_, locationId_, &tagId, filter_, locationTree_, nullptr, fixedLocation_,
                           !parameter->LinkRequired);
    if (DialogRunner().Exec(picker) != QDialog::Accepted) {
        return;
    }
    QString link;
    QString tagName;
    // When `tagId` is still 0 after an accepted picker, the link and the name stay empty and the
    // row is cleared. A tag without a row in TAGS clears it as well.
    if (tagId > 0) {
        ResolveLinkedTag(connection_, tagId, parameter->Type, &link, &tagName);
    }
    linkEdits_[row]->setText(link);
    tagsGrid->topLevelItem(row)->setText(kLinkNameColumn, tagName);
}

QList<TReportTagLink> TReportTagSelectorDlg::EditedLinks() const {
    // The copy detaches on its first write, so `links_` keeps the links the dialog opened with.
    QList<TReportTagLink> links = links_;
    for (int row = 0; row < links.size(); ++row) {
        links[row].link = linkEdits_[row]->text();
    }
    return links;
}

void TReportTagSelectorDlg::OkBtnClick() {
    const QList<TReportTagLink> links = EditedLinks();
    const QString refusal = CheckReportTagLinks(links);
    if (!refusal.isEmpty()) {
        Prompt().ShowMessage(this, refusal);
        return;
    }
    // Runs only after the check has passed for the whole list, so a refusal leaves no parameter
    // half changed. Just `Value` is written, with the text as typed.
    for (const TReportTagLink& link : links) {
        link.parameter->Value = link.link;
    }
    accept();
}
