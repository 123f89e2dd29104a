#pragma once

#include <QDialog>
#include <QList>
#include <QString>

#include "desktop/chartsreports/dialogs/report_tag_links.h"

class QLineEdit;
class QPushButton;
class QTreeWidget;
class TReportParameter;
class TVardelDatabase;

// "Link parameters to tags": binds the tag parameters of a chart, report or calculation
// script to tags of this database, one row per parameter whose name holds "TAG" and
// whose type is not floating point. A row's link is typed or picked with "..." (the
// tag picker, with "None" unless the parameter must be linked). OK writes every row's
// link into its parameter's value; a cancel changes nothing. Callers set their own
// caption. `filter` is a condition on TAGS built by the calling code.
class TReportTagSelectorDlg : public QDialog {
    Q_OBJECT
public:
    TReportTagSelectorDlg(QWidget* owner, TVardelDatabase* connection, int* locationId, const QString& filter,
                          QTreeWidget* locationTree, QList<TReportParameter*>* parameters, bool fixedLocation);

    QTreeWidget* tagsGrid = nullptr;
    QPushButton* OkBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

    // The link editor of a row (the "Linked to tag with code/id" cell).
    QLineEdit* LinkEdit(int row) const;
    // Picks the tag of the row with the tag picker.
    void tagColPropertiesButtonClick(int row);
    void OkBtnClick();

private:
    void AddRow(const TReportTagLink& link);
    // The rows with the links as edited.
    QList<TReportTagLink> EditedLinks() const;

    TVardelDatabase* connection_;
    int* locationId_;
    QString filter_;
    QTreeWidget* locationTree_;
    bool fixedLocation_;
    QList<TReportTagLink> links_;
    QList<QLineEdit*> linkEdits_;
};
