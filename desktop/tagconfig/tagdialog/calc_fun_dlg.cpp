/*
 * Lets the user pick a script template by its position in ScriptTemplateCaptions(). The caller's
 * int gives the starting row and receives the choice, so it must not be null and must outlive the
 * dialog.
 */
#include "desktop/tagconfig/tagdialog/calc_fun_dlg.h"

#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "desktop/tagconfig/tagdialog/script_templates.h"

TCalcFunDlg::TCalcFunDlg(QWidget* owner, int* position) : QDialog(owner), position_(position) {
    setWindowTitle(QStringLiteral("Type of calculation script"));
    TypeBox = new QListWidget(this);
    TypeBox->setObjectName(QStringLiteral("TypeBox"));
    TypeBox->addItems(ScriptTemplateCaptions());
    OkBtn = new QPushButton(QStringLiteral("Close"), this);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(TypeBox);
    layout->addWidget(OkBtn, 0, Qt::AlignRight);
    setFixedSize(260, 200);
    // Has to follow addItems(), as a row can be selected only once it exists; -1 selects none.
    TypeBox->setCurrentRow(*position_);
    connect(OkBtn, &QPushButton::clicked, this, &TCalcFunDlg::OkBtnClick);
    connect(TypeBox, &QListWidget::itemDoubleClicked, this, &TCalcFunDlg::TypeBoxClick);
}

// Writes -1 when no row is current. Closing the window by its close box skips this, so the
// caller's position stays unchanged.
void TCalcFunDlg::OkBtnClick() {
    *position_ = TypeBox->currentItem() != nullptr ? TypeBox->currentRow() : -1;
    accept();
}

void TCalcFunDlg::TypeBoxClick() {
    OkBtnClick();
}
