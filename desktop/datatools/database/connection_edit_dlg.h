#pragma once

#include <QDialog>

#include "desktop/datatools/database/connection_string_parts.h"

class QDialogButtonBox;
class QLineEdit;
class QRadioButton;
class QSpinBox;

// Builds or edits a connection string: an SQLite file, or a PostgreSQL host, port and
// database. Cancel changes nothing.
class TConnectionEditDlg : public QDialog {
    Q_OBJECT
public:
    TConnectionEditDlg(QWidget* owner, const QString& connectionString);

    // The string built from the fields; empty while one is missing.
    QString ConnectionString() const;

    QRadioButton* SqliteRadio;
    QRadioButton* ServerRadio;
    QLineEdit* FileEdit;
    QLineEdit* HostEdit;
    QSpinBox* PortEdit;
    QLineEdit* DatabaseEdit;
    QDialogButtonBox* Buttons;

private:
    void UpdateControls();
    void BrowseClick();
};
