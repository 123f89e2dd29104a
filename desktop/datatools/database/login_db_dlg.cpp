/*
 * Shows the stored database settings, lets the user change them and stores them once a connection
 * opens with them. The constructor builds the widgets and starts CheckTimer, whose timeout fills
 * in the string and user. A change of the string runs connectionEditChange, which decides whether
 * the compact button shows and clears the last result. OK moves a login out of the string, then
 * tests and stores; the compact button hands the file to compaction_, which reports back through
 * ShowLine into RepairLab. Closing goes through done, which starts stopped services again.
 */
#include "desktop/datatools/database/login_db_dlg.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "datastore/sql/connection.h"
#include "desktop/datatools/database/connection_edit_dlg.h"
#include "desktop/datatools/database/data_source_settings.h"
#include "desktop/mainwindow/shell/user_prompt.h"

TloginDbDlg::TloginDbDlg(QWidget* owner) : QDialog(owner), compaction_(this) {
    setObjectName(QStringLiteral("loginDbDlg"));
    setWindowTitle(QStringLiteral("Database Properties"));

    databaseBox = new QGroupBox(QStringLiteral("  Database (SQLite file or PostgreSQL server) "), this);
    connectionEdit = new QPlainTextEdit(databaseBox);
    connectionEdit->setObjectName(QStringLiteral("connectionEdit"));
    connectionEdit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    connectionEdit->setFixedHeight(64);
    ConStrBtn = new QPushButton(QStringLiteral("Edit..."), databaseBox);
    ConStrBtn->setObjectName(QStringLiteral("ConStrBtn"));
    NewBtn = new QPushButton(QStringLiteral("New"), databaseBox);
    NewBtn->setObjectName(QStringLiteral("NewBtn"));
    auto* databaseLayout = new QGridLayout(databaseBox);
    databaseLayout->addWidget(new QLabel(QStringLiteral("Connection String:"), databaseBox), 0, 0, 1, 2);
    databaseLayout->addWidget(connectionEdit, 1, 0, 2, 1);
    databaseLayout->addWidget(ConStrBtn, 1, 1);
    databaseLayout->addWidget(NewBtn, 2, 1);

    loginBox = new QGroupBox(QStringLiteral(" Database Login Authentication "), this);
    userEdit = new QLineEdit(loginBox);
    userEdit->setObjectName(QStringLiteral("userEdit"));
    passwordEdit = new QLineEdit(loginBox);
    passwordEdit->setObjectName(QStringLiteral("passwordEdit"));
    passwordEdit->setEchoMode(QLineEdit::Password);
    auto* loginLayout = new QGridLayout(loginBox);
    loginLayout->addWidget(new QLabel(QStringLiteral("User ID:"), loginBox), 0, 0);
    loginLayout->addWidget(userEdit, 0, 1);
    loginLayout->addWidget(new QLabel(QStringLiteral("Password :"), loginBox), 1, 0);
    loginLayout->addWidget(passwordEdit, 1, 1);

    RepairLab = new QLabel(this);
    RepairLab->setTextFormat(Qt::PlainText);  // paths and the database's messages
    RepairLab->setObjectName(QStringLiteral("RepairLab"));
    RepairLab->setAlignment(Qt::AlignCenter);
    RepairLab->setWordWrap(true);
    QFont bold = RepairLab->font();
    bold.setBold(true);
    RepairLab->setFont(bold);
    RepairBtn = new QPushButton(QStringLiteral("Compact/Repair SQLite database"), this);
    RepairBtn->setObjectName(QStringLiteral("RepairBtn"));
    RepairBtn->setVisible(false);
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));

    auto* footer = new QHBoxLayout;
    footer->addWidget(RepairBtn);
    footer->addStretch();
    footer->addWidget(OKBtn);
    footer->addWidget(CancelBtn);
    // The boxes keep their height; a long compaction text makes the dialog taller.
    databaseBox->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    loginBox->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(databaseBox);
    layout->addWidget(loginBox);
    layout->addWidget(RepairLab);
    layout->addLayout(footer);
    resize(520, sizeHint().height());

    compaction_.ShowLine = [this](const QString& text, const QColor& colour) {
        RepairLab->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
        RepairLab->setText(text);
        // The wrapped text sets the height: at the present width, a layout needing 340 in a dialog
        // 300 high makes it 340. A shorter text later does not shrink it.
        const int needed = this->layout()->totalHeightForWidth(width());
        if (needed > height())
            resize(width(), needed);
        // Setting the text only schedules a paint, and the compaction keeps the event loop
        // waiting, so the line is painted at once here.
        RepairLab->repaint();
    };
    connect(connectionEdit, &QPlainTextEdit::textChanged, this, &TloginDbDlg::connectionEditChange);
    connect(ConStrBtn, &QPushButton::clicked, this, &TloginDbDlg::ConStrBtnClick);
    connect(NewBtn, &QPushButton::clicked, this, &TloginDbDlg::NewBtnClick);
    connect(OKBtn, &QPushButton::clicked, this, &TloginDbDlg::OKBtnClick);
    connect(RepairBtn, &QPushButton::clicked, this, &TloginDbDlg::RepairBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    CheckTimer.setSingleShot(true);
    CheckTimer.setInterval(10);
    connect(&CheckTimer, &QTimer::timeout, this, &TloginDbDlg::CheckTimerTimer);
    FormCreate();
}

TloginDbDlg::~TloginDbDlg() = default;

void TloginDbDlg::FormCreate() {
    // The timeout can only arrive once the event loop runs, so the constructor has returned before
    // the registry is read or a read error is shown.
    CheckTimer.start();
}

void TloginDbDlg::CheckTimerTimer() {
    CheckTimer.stop();
    try {
        const TDataSourceSettings settings = ReadDataSourceSettings();
        connectionEdit->setPlainText(settings.ConnectionString);
        userEdit->setText(settings.User);
    } catch (const std::exception& error) {
        Prompt().ShowMessage(this, QString::fromLocal8Bit(error.what()));
    }
    // When reading throws, the text is not set and no change signal comes, so the button and the
    // line are brought up to date here in either case.
    connectionEditChange();
}

void TloginDbDlg::connectionEditChange() {
    RepairBtn->setVisible(!SqliteFileOf(connectionEdit->toPlainText()).isEmpty());
    // A compaction's result was about the database named before.
    RepairLab->clear();
}

void TloginDbDlg::ConStrBtnClick() {
    EditConnection(false);
}

void TloginDbDlg::NewBtnClick() {
    // With an empty string the editor starts from its defaults: SQLite, no file, host "localhost"
    // and port 5432.
    EditConnection(true);
}

void TloginDbDlg::EditConnection(bool fresh) {
    TConnectionEditDlg editor(this, fresh ? QString() : connectionEdit->toPlainText());
    // An accepted editor with an empty string is ignored too, so the present text is not replaced
    // by nothing.
    if (DialogRunner().Exec(editor) != QDialog::Accepted || editor.ConnectionString().isEmpty()) {
        return;
    }
    connectionEdit->setPlainText(editor.ConnectionString());
}

void TloginDbDlg::OKBtnClick() {
    TDataSourceSettings settings;
    settings.ConnectionString = connectionEdit->toPlainText().trimmed();
    settings.User = userEdit->text();
    // Loading fills in only the string and the user, so this field starts empty; what it holds now
    // is what gets tested and stored, unless the string carries a password.
    settings.Password = passwordEdit->text();
    settings = WithCredentialsMoved(settings);
    // The result goes back into the fields before any question, so after a failure or a "no" the
    // user sees what was tried. For "Provider=SQLite;Data Source=a.db;UID=app" the string loses
    // its last clause and User ID shows "app".
    connectionEdit->setPlainText(settings.ConnectionString);
    userEdit->setText(settings.User);
    passwordEdit->setText(settings.Password);
    if (NamesMissingSqliteFile(settings.ConnectionString) &&
        !Prompt().Confirm(this, QStringLiteral("The database file %1 does not exist.\nCreate a new, empty database "
                                               "there?")
                                    .arg(SqliteFileOf(settings.ConnectionString)))) {
        return;
    }
    const QString error = TestAndStoreDataSource(settings);
    if (!error.isEmpty()) {
        Prompt().ShowMessage(this, error);
        // The dialog stays open with its fields, so the user can correct them and press OK again.
        return;
    }
    Prompt().ShowMessage(this, QStringLiteral("The one time database login is succesfully completed\r\nNow you have "
                                              "to login into application it self as an application user!"));
    accept();
}

void TloginDbDlg::RepairBtnClick() {
    const QString file = SqliteFileOf(connectionEdit->toPlainText());
    if (!file.isEmpty()) {
        // The file comes from the text in the box, stored or not, so it can be compacted before
        // OK.
        compaction_.Run(file);
    }
}

// accept and reject both end in done, and closing the window rejects, so one override covers these
// ways out. Should the dialog be destroyed without it, the destructor of compaction_ starts the
// services.
void TloginDbDlg::done(int result) {
    // Services a failed compaction stopped run again however the dialog closes.
    compaction_.Finish();
    QDialog::done(result);
}
