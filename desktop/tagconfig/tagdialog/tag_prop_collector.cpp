/*
 * Fills the collector address and command fields through one popup menu shared by seven buttons. A
 * click stores the button's edit and code in daqMenuEdit and daqMenuCode, and the menu's two
 * actions then work on whatever was stored last. Editing goes through the unit's driver, which is
 * loaded on first use and kept for later edits; clearing needs no driver.
 */
#include <QAction>
#include <QCursor>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include "desktop/mainwindow/shell/user_prompt.h"
#include "desktop/tagconfig/tagdialog/tag_prop_dlg.h"

namespace {

constexpr int kCollectorAddressCode = 0;
constexpr int kCollectorReadCode = 1;

}  // namespace

void TTagPropDlg::ConnectCollectorHandlers() {
    for (QPushButton* button : {daqTagBtn, TargetCmdBtn, LoLoCmdBtn, LoCmdBtn, HiCmdBtn, HiHiCmdBtn, HysCmdBtn}) {
        // `button` is captured by value, since the loop variable is gone by the time a click
        // arrives.
        connect(button, &QPushButton::clicked, this, [this, button] { daqTagBtnClick(button); });
    }
    connect(daqEditMenu, &QAction::triggered, this, &TTagPropDlg::daqEditMenuClick);
    connect(daqClearMenu, &QAction::triggered, this, &TTagPropDlg::daqClearMenuClick);
}

void TTagPropDlg::daqTagBtnClick(QPushButton* button) {
    // Ties each button to the edit it fills and the code the driver gets. The codes 2, 8, 16, 32
    // and 64 are the numbers setpoint_kinds.cpp uses for the same limits.
    const struct {
        QPushButton* button;
        QLineEdit* edit;
        int code;
    } targets[] = {
        {daqTagBtn, daqTagEdit, kCollectorAddressCode}, {TargetCmdBtn, TargetCmdEdit, 2},
        {LoLoCmdBtn, LoLoCmdEdit, 8},                   {LoCmdBtn, LoCmdEdit, 16},
        {HiCmdBtn, HiCmdEdit, 32},                      {HiHiCmdBtn, HiHiCmdEdit, 64},
        {HysCmdBtn, HysCmdEdit, 256},
    };
    for (const auto& target : targets) {
        if (target.button == button) {
            daqMenuEdit = target.edit;
            daqMenuCode = target.code;
        }
    }
    // popup() returns at once, so the target has to be in the members before the menu opens.
    daqMenu->popup(QCursor::pos());
}

void TTagPropDlg::daqClearMenuClick() {
    if (daqMenuEdit) {
        daqMenuEdit->clear();
    }
}

void TTagPropDlg::daqEditMenuClick() {
    // With a daqId of 0 no driver is loaded, and the field gets a fixed text instead.
    if (daqId == 0) {
        if (daqMenuEdit) {
            daqMenuEdit->setText(QStringLiteral("SYNC=1"));
        }
        return;
    }
    try {
        bool succeeded = true;
        if (!driver) {
            // The name comes from the database: only a plain file name in the program's
            // folder is loaded. The unit's own driver is tried again after a failure.
            driver = std::make_unique<TDAQDLL>(DriverFileName(driverName.isEmpty() ? QStringLiteral("UNKNOWN")
                                                                                    : driverName));
            // Initialization is tried only on a driver that loaded.
            succeeded = driver->Loaded() && driver->InitializeDriver(QString::fromUtf8(driverProperties));
        }
        if (succeeded && daqMenuEdit) {
            // The driver edits a copy, so a failed call leaves the field unchanged.
            QString text = daqMenuEdit->text();
            if (daqMenuCode == kCollectorAddressCode) {
                succeeded = driver->EditTagProperties(text);
            } else if (daqMenuCode == kCollectorReadCode) {
                succeeded = driver->EditReadCommand(text, daqMenuCode);
            } else {
                succeeded = driver->EditWriteCommand(text, daqMenuCode);
            }
            if (succeeded) {
                daqMenuEdit->setText(text);
            }
        }
        if (!succeeded) {
            // The error text comes from the driver, so it must be fetched before the reset.
            // Dropping the driver makes the next edit load and initialize it again.
            Prompt().ShowError(this, driver->GetLastErrorText());
            driver.reset();
        }
    } catch (const std::exception& failure) {
        Prompt().ShowError(this, QString::fromUtf8(failure.what()));
    }
}
