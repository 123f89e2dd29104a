/*
 * Lets the user choose an SQLite file or a PostgreSQL host, port and database and turns the fields
 * into a connection string. The constructor splits the given string into parts to fill the fields;
 * from then on a change runs UpdateControls, which enables the fields of the chosen provider and
 * allows OK only while a string can be built. The caller reads the result from ConnectionString
 * after the dialog is accepted.
 */
#include "desktop/datatools/database/connection_edit_dlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "desktop/mainwindow/shell/user_prompt.h"

TConnectionEditDlg::TConnectionEditDlg(QWidget* owner, const QString& connectionString) : QDialog(owner) {
    setObjectName(QStringLiteral("ConnectionEditDlg"));
    setWindowTitle(QStringLiteral("Database Connection"));
    const TConnectionParts parts = ConnectionPartsOf(connectionString);

    SqliteRadio = new QRadioButton(QStringLiteral("SQLite database file"), this);
    SqliteRadio->setObjectName(QStringLiteral("SqliteRadio"));
    ServerRadio = new QRadioButton(QStringLiteral("PostgreSQL server"), this);
    ServerRadio->setObjectName(QStringLiteral("ServerRadio"));
    FileEdit = new QLineEdit(parts.File, this);
    FileEdit->setObjectName(QStringLiteral("FileEdit"));
    auto* browse = new QPushButton(QStringLiteral("..."), this);
    HostEdit = new QLineEdit(parts.Host, this);
    HostEdit->setObjectName(QStringLiteral("HostEdit"));
    PortEdit = new QSpinBox(this);
    PortEdit->setObjectName(QStringLiteral("PortEdit"));
    // The range has to come before the value: a new QSpinBox ends at 99, so 5432 set first would
    // be cut to 99. A port out of range, such as 70000, becomes 65535 here.
    PortEdit->setRange(1, 65535);
    PortEdit->setValue(parts.Port);
    DatabaseEdit = new QLineEdit(parts.Database, this);
    DatabaseEdit->setObjectName(QStringLiteral("DatabaseEdit"));
    Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(SqliteRadio);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(FileEdit, 1);
    fileRow->addWidget(browse);
    layout->addLayout(fileRow);
    layout->addWidget(ServerRadio);
    auto* server = new QFormLayout;
    server->addRow(QStringLiteral("Host:"), HostEdit);
    server->addRow(QStringLiteral("Port:"), PortEdit);
    server->addRow(QStringLiteral("Database:"), DatabaseEdit);
    layout->addLayout(server);
    layout->addWidget(Buttons);

    (parts.Server ? ServerRadio : SqliteRadio)->setChecked(true);
    for (QLineEdit* edit : {FileEdit, HostEdit, DatabaseEdit}) {
        connect(edit, &QLineEdit::textChanged, this, &TConnectionEditDlg::UpdateControls);
    }
    connect(PortEdit, &QSpinBox::valueChanged, this, &TConnectionEditDlg::UpdateControls);
    // One radio's signal is enough: the two share a parent and exclude each other, so choosing
    // either one toggles this one.
    connect(SqliteRadio, &QRadioButton::toggled, this, &TConnectionEditDlg::UpdateControls);
    connect(browse, &QPushButton::clicked, this, &TConnectionEditDlg::BrowseClick);
    connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The radio was checked before the signals were connected, so the first enabling has to be
    // done by hand.
    UpdateControls();
}

// Reads the fields of both providers; ConnectionStringOf uses only those the Server flag selects,
// so text left in a disabled field does not block OK.
QString TConnectionEditDlg::ConnectionString() const {
    TConnectionParts parts;
    parts.Server = ServerRadio->isChecked();
    parts.File = FileEdit->text();
    parts.Host = HostEdit->text();
    parts.Port = PortEdit->value();
    parts.Database = DatabaseEdit->text();
    return ConnectionStringOf(parts);
}

void TConnectionEditDlg::UpdateControls() {
    const bool server = ServerRadio->isChecked();
    FileEdit->setEnabled(!server);
    HostEdit->setEnabled(server);
    PortEdit->setEnabled(server);
    DatabaseEdit->setEnabled(server);
    Buttons->button(QDialogButtonBox::Ok)->setEnabled(!ConnectionString().isEmpty());
}

void TConnectionEditDlg::BrowseClick() {
    const QString file = Prompt().SaveFileName(this, QStringLiteral("Database file"),
                                               QStringLiteral("SQLite databases (*.db);;Any files (*)"),
                                               FileEdit->text());
    // An empty name leaves the field as it was; a new one reaches UpdateControls through
    // textChanged.
    if (!file.isEmpty()) {
        FileEdit->setText(file);
    }
}
