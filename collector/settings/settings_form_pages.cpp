// The pages of the settings dialog and their controls.
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "collector/settings/settings_form.h"

namespace {

// Hands the widget back with its own type, so it can be created, named and stored in one
// expression. The names must match those in the settings checks and connection tests, as Mark
// finds the control to colour by them.
template <typename T>
T* Named(T* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// Masking changes just what is displayed; text() still returns the real password.
QLineEdit* Edit(QWidget* parent, const char* name, bool masked = false) {
    auto* edit = Named(new QLineEdit(parent), name);
    if (masked) {
        edit->setEchoMode(QLineEdit::Password);
    }
    return edit;
}

QPushButton* PickerButton(QWidget* parent, const char* name) {
    auto* button = Named(new QPushButton(QStringLiteral("..."), parent), name);
    // As wide as the three dots plus 16 pixels, in place of a button's much wider default.
    button->setFixedWidth(button->fontMetrics().horizontalAdvance(QStringLiteral("...")) + 16);
    return button;
}

QSpinBox* Spin(QWidget* parent, const char* name, int low, int high) {
    auto* spin = Named(new QSpinBox(parent), name);
    // A new spin box stands at 0; setting the range moves it to the lowest allowed value, such as
    // 1 for the port.
    spin->setRange(low, high);
    return spin;
}

QLabel* Note(QWidget* parent, const QString& text) {
    auto* label = new QLabel(text, parent);
    // Without wrapping, the longest note would set the width of the whole dialog.
    label->setWordWrap(true);
    return label;
}

// Rows of a caption and a control; returns the caption labels, which follow their
// control's enabled state.
QList<QWidget*> AddRows(QGridLayout* grid, QWidget* parent,
                        std::initializer_list<std::pair<const char*, QWidget*>> rows) {
    QList<QWidget*> labels;
    // A new QGridLayout already reports one row, so the first pair lands in row 1. Later calls
    // carry on below whatever the grid holds by then.
    int row = grid->rowCount();
    for (const auto& [caption, control] : rows) {
        auto* label = new QLabel(QLatin1String(caption), parent);
        label->setBuddy(control);
        grid->addWidget(label, row, 0);
        // The control spans columns 1 and 2, because an interval row needs the third column for
        // its "minute(s)". The row moves on after both widgets are placed.
        grid->addWidget(control, row++, 1, 1, 2);
        // The list holds the caption and the control, so one switch greys both together.
        labels << label << control;
    }
    return labels;
}

// A row "<caption> [spin] minute(s)"; returns its widgets.
QList<QWidget*> AddIntervalRow(QGridLayout* grid, QWidget* parent, const char* caption, QSpinBox* spin) {
    auto* every = new QLabel(QLatin1String(caption), parent);
    auto* minutes = new QLabel(QStringLiteral("minute(s)"), parent);
    // Read once before anything is added: the first addWidget raises the row count, and the three
    // widgets would end up on different rows.
    const int row = grid->rowCount();
    grid->addWidget(every, row, 0);
    grid->addWidget(spin, row, 1);
    grid->addWidget(minutes, row, 2);
    return {every, spin, minutes};
}

}  // namespace

// Like the other builders, it returns a page without a parent; addTab in the constructor hands it
// to the tab widget, which then owns it.
QWidget* TSettingsForm::BuildGeneralPage() {
    auto* page = new QWidget;
    auto* importGroup = new QGroupBox(QStringLiteral(" Import directory "), page);
    ImportDirEdit = Edit(importGroup, "ImportDirEdit");
    // The folder is changed through the picker button alone, which works whether or not the box is
    // enabled. No switch lists this box, so it stays disabled; setText and the red mark still work
    // on it.
    ImportDirEdit->setReadOnly(true);
    ImportDirEdit->setEnabled(false);
    ImportDirBtn = PickerButton(importGroup, "ImportDirBtn");
    auto* importLayout = new QHBoxLayout(importGroup);
    importLayout->addWidget(ImportDirEdit);
    importLayout->addWidget(ImportDirBtn);

    auto* filterGroup = new QGroupBox(QStringLiteral(" Module Identification "), page);
    FiltersEdit = Edit(filterGroup, "FiltersEdit");
    auto* filterLayout = new QVBoxLayout(filterGroup);
    filterLayout->addWidget(
        Note(filterGroup, QStringLiteral("Only collect data from stations with names starting with "
                                         "one of the following prefixes.")));
    filterLayout->addWidget(FiltersEdit);
    filterLayout->addWidget(
        Note(filterGroup, QStringLiteral("A prefix must be at least 3 characters. Multiple "
                                         "prefixes should be separated with a ;")));

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(importGroup);
    layout->addWidget(filterGroup);
    // The stretch takes up spare height, so the groups stay at the top of the page.
    layout->addStretch();
    return page;
}

QWidget* TSettingsForm::BuildTcpPage() {
    auto* page = new QWidget;
    // The switch is left out of the list it governs; once off, it could otherwise not be switched
    // on again. The switches of the other pages are kept out of their lists in the same way.
    TCPRB = Named(new QCheckBox(QStringLiteral("Collect by TCP/IP"), page), "TCPRB");
    TCPSpin = Spin(page, "TCPSpin", 1, 65535);
    TCPUserEdit = Edit(page, "TCPUserEdit");
    TCPPswEdit = Edit(page, "TCPPswEdit", true);
    // Created without a parent; addLayout below passes it to the page's layout, which then owns
    // it.
    auto* grid = new QGridLayout;
    tcpControls_ = AddRows(grid, page, {{"TCP port", TCPSpin}});
    auto* portNote = Note(page, QStringLiteral("The TCP port the collector is listening at."));
    // Placed before the next AddRows call so that it sits directly under the port: port in row 1,
    // note in row 2, user in row 3, password in row 4.
    grid->addWidget(portNote, grid->rowCount(), 1, 1, 2);
    tcpControls_ << portNote << AddRows(grid, page, {{"User", TCPUserEdit}, {"Password", TCPPswEdit}});

    auto* cfgLabel = new QLabel(
        QStringLiteral("Configuration Transfer Directory (for automated update of logger configurations)"),
        page);
    cfgLabel->setWordWrap(true);
    CfgXfrEdit = Edit(page, "CfgXfrEdit");
    CfgXfrBtn = PickerButton(page, "CfgXfrBtn");
    auto* cfgNote = Note(page, QStringLiteral("The file name syntax of an individual configuration file is: "
                                              "<prefix>_<logger SN#>.cfg"));
    // Otherwise Qt could take "<prefix>" and "<logger SN#>" for markup and leave them out of the
    // text.
    cfgNote->setTextFormat(Qt::PlainText);
    auto* cfgRow = new QHBoxLayout;
    cfgRow->addWidget(CfgXfrEdit);
    cfgRow->addWidget(CfgXfrBtn);

    TunnelBox = Named(new QGroupBox(page), "TunnelBox");
    TunnelCB = Named(new QCheckBox(QStringLiteral("Tunnel Server "), TunnelBox), "TunnelCB");
    TokenEdit = Edit(TunnelBox, "TokenEdit");
    // The limit for typing; ShowToken raises it for a longer generated token.
    TokenEdit->setMaxLength(kTypedTokenLength);
    auto* tunnelGrid = new QGridLayout(TunnelBox);
    // Takes row 0, so the token follows in row 1 and the three notes in rows 2 to 4. The check box
    // belongs to TunnelBox and is thus disabled with it when TCP/IP is off.
    tunnelGrid->addWidget(TunnelCB, 0, 0, 1, 3);
    tunnelControls_ = AddRows(tunnelGrid, TunnelBox, {{"Access Token", TokenEdit}});
    auto* tunnelNote =
        Note(TunnelBox, QStringLiteral("A tunnel server asks this collector to open tunnels to "
                                       "loggers on their next call."));
    auto* serverNote = Note(TunnelBox, QStringLiteral("It must present the access token."));
    auto* tokenNote = Note(
        TunnelBox, QStringLiteral("A new token is made when the tunnel server is switched on without one."));
    for (QLabel* note : {tunnelNote, serverNote, tokenNote}) {
        tunnelGrid->addWidget(note, tunnelGrid->rowCount(), 0, 1, 3);
        tunnelControls_ << note;
    }
    // The group box stands for everything inside it, as Qt disables children along with their
    // parent. The directory's box and picker are listed one by one because they sit directly on
    // the page.
    tcpControls_ << cfgLabel << CfgXfrEdit << CfgXfrBtn << cfgNote << TunnelBox;

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(TCPRB);
    layout->addLayout(grid);
    layout->addWidget(cfgLabel);
    layout->addLayout(cfgRow);
    layout->addWidget(cfgNote);
    layout->addWidget(TunnelBox);
    layout->addStretch();
    return page;
}

QWidget* TSettingsForm::BuildFtpPage() {
    auto* page = new QWidget;
    FTPBox = Named(new QCheckBox(QStringLiteral("Collect from FTP-server "), page), "FTPBox");
    FTPLocEdit = Edit(page, "FTPLocEdit");
    FTPUserEdit = Edit(page, "FTPUserEdit");
    FTPPswEdit = Edit(page, "FTPPswEdit", true);
    PassiveBox = Named(new QCheckBox(QStringLiteral("Passive FTP mode"), page), "PassiveBox");
    // The interval is in whole minutes, from 1 to 60, so a stored value outside that is shown as
    // the nearest limit.
    FTPIntSpin = Spin(page, "FTPIntSpin", 1, 60);
    auto* grid = new QGridLayout;
    ftpControls_ = AddRows(
        grid, page, {{"FTP location(url)", FTPLocEdit}, {"User", FTPUserEdit}, {"Password", FTPPswEdit}});
    // Rows 1 to 3 hold the location, user and password, so this goes to row 4 and the interval to
    // row 5.
    grid->addWidget(PassiveBox, grid->rowCount(), 1, 1, 2);
    ftpControls_ << PassiveBox << AddIntervalRow(grid, page, "Check for files every:", FTPIntSpin);

    // Used when uploads are forwarded to FTP servers over TLS.
    FTPCaFileEdit = Edit(page, "FTPCaFileEdit");
    auto* caGrid = new QGridLayout;
    // The returned list is dropped on purpose: the certificate file also serves forwarding, so it
    // stays editable while FTP collection is off.
    AddRows(caGrid, page, {{"CA certificates for FTP over TLS (PEM file)", FTPCaFileEdit}});
    caGrid->addWidget(Note(page, QStringLiteral("Empty: the system's trusted root certificates.")),
                      caGrid->rowCount(), 1, 1, 2);

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(FTPBox);
    layout->addLayout(grid);
    layout->addLayout(caGrid);
    layout->addStretch();
    return page;
}

QWidget* TSettingsForm::BuildEmailPage() {
    auto* page = new QWidget;
    // Has to be a direct child of the page: the constructor takes its parent as the page when it
    // hides the tab, and a group box in between would not be found among the tabs.
    EmailBox = Named(new QCheckBox(QStringLiteral("Collect by E-mail "), page), "EmailBox");
    PopHostEdit = Edit(page, "PopHostEdit");
    PopUserEdit = Edit(page, "PopUserEdit");
    PopPswEdit = Edit(page, "PopPswEdit", true);
    SSLBox = Named(new QCheckBox(QStringLiteral("This server requires a secure connection (SSL/TLS)"), page),
                   "SSLBox");
    PopIntSpin = Spin(page, "PopIntSpin", 1, 60);
    sharedPopBox = Named(
        new QCheckBox(QStringLiteral(
                          "This is a shared e-mail account (Non recognized/invalid e-mails are not deleted)"),
                      page),
        "sharedPopBox");
    auto* grid = new QGridLayout;
    popControls_ =
        AddRows(grid, page, {{"POP Server", PopHostEdit}, {"User", PopUserEdit}, {"Password", PopPswEdit}});
    grid->addWidget(SSLBox, grid->rowCount(), 1, 1, 2);
    // The interval row is added to the grid while this statement runs, so the shared account box
    // placed next goes below it, in row 6 after SSL in row 4 and the interval in row 5.
    popControls_ << AddIntervalRow(grid, page, "Check for E-mails every:", PopIntSpin) << sharedPopBox;
    grid->addWidget(sharedPopBox, grid->rowCount(), 0, 1, 3);

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(EmailBox);
    layout->addLayout(grid);
    layout->addStretch();
    return page;
}

QWidget* TSettingsForm::BuildRadioPage() {
    auto* page = new QWidget;
    RadioBox = Named(new QCheckBox(QStringLiteral("Collect by Radio "), page), "RadioBox");
    RadioPortList = Named(new QComboBox(page), "RadioPortList");
    // Editable so that a stored port that is not present at the moment can still be shown, and one
    // that is not listed can be typed.
    RadioPortList->setEditable(true);
    RadioRateList = Named(new QComboBox(page), "RadioRateList");
    // The items must keep the order of RadioRates(), because ShowControls and TakeControls
    // translate between rate and choice by position.
    for (const int rate : RadioRates()) {
        RadioRateList->addItem(QString::number(rate));
    }
    auto* grid = new QGridLayout;
    radioControls_ = AddRows(grid, page, {{"Com.  port", RadioPortList}, {"Baudrate", RadioRateList}});

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(RadioBox);
    layout->addWidget(new QLabel(QStringLiteral("Radio MODEM Settings:"), page));
    layout->addLayout(grid);
    layout->addWidget(new QLabel(QStringLiteral("Note: CRC support enabled"), page));
    layout->addStretch();
    return page;
}

QWidget* TSettingsForm::BuildArchivePage() {
    auto* page = new QWidget;
    // The three choices share the page as their parent, which is how Qt groups exclusive radio
    // buttons. Moving one into a group box of its own would let two be checked at once.
    NoArcRB = Named(
        new QRadioButton(QStringLiteral("Don't archive log files, delete log files after processing."), page),
        "NoArcRB");
    ArcDiskBox = Named(new QRadioButton(QStringLiteral("Archive log files to disk "), page), "ArcDiskBox");
    ArcBox = Named(new QRadioButton(QStringLiteral("Archive log files to FTP-server "), page), "ArcBox");
    ArcDirEdit = Edit(page, "ArcDirEdit");
    // Filled by the picker button, as the import directory is. No switch lists the box or its
    // button, so the button stays usable whichever archive choice is made.
    ArcDirEdit->setReadOnly(true);
    ArcDirEdit->setEnabled(false);
    ArcDirBtn = PickerButton(page, "ArcDirBtn");
    // EmailBoxClick shows it just while archiving to disk is chosen, so it belongs to no list.
    ArcZipBox =
        Named(new QCheckBox(QStringLiteral("Archive log files per station to monthly zip files."), page),
              "ArcZipBox");
    ArcLocEdit = Edit(page, "ArcLocEdit");
    ArcUserEdit = Edit(page, "ArcUserEdit");
    ArcPswEdit = Edit(page, "ArcPswEdit", true);
    ArcPassiveBox = Named(new QCheckBox(QStringLiteral("Passive FTP mode"), page), "ArcPassiveBox");

    auto* dirRow = new QHBoxLayout;
    dirRow->addWidget(new QLabel(QStringLiteral("Archive directory"), page));
    dirRow->addWidget(ArcDirEdit);
    dirRow->addWidget(ArcDirBtn);
    auto* grid = new QGridLayout;
    // These follow ArcBox alone, so the FTP details are greyed for the other two choices but keep
    // their text.
    archiveFtpControls_ = AddRows(
        grid, page, {{"FTP location (url)", ArcLocEdit}, {"User", ArcUserEdit}, {"Password", ArcPswEdit}});
    grid->addWidget(ArcPassiveBox, grid->rowCount(), 1, 1, 2);
    archiveFtpControls_ << ArcPassiveBox;

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(NoArcRB);
    layout->addWidget(ArcDiskBox);
    layout->addWidget(ArcBox);
    layout->addLayout(dirRow);
    layout->addWidget(ArcZipBox);
    layout->addLayout(grid);
    layout->addStretch();
    return page;
}
