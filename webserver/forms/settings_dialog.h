/*
 * Declares the dialog that edits the web server's settings through a model it owns. The
 * constructor creates the widgets and loads the fields, so the dialog is ready to be shown
 * afterwards.
 */
#pragma once

#include <QDialog>

#include "webserver/forms/settings_model.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

// "Start Web Server": the settings dialog shown with "/CONFIGURE". The fields and the
// rules live in TWebServerPropModel; this form shows them.
class TWebServerPropDlg : public QDialog {
    Q_OBJECT
public:
    TWebServerPropDlg(QString iniFile, QString programFolder, QWidget* owner = nullptr);

    // Edits reach the model only when a handler calls TakeModel, so until then its fields may lag
    // behind the widgets.
    TWebServerPropModel& Model() { return model_; }
    QSpinBox* portSpin = nullptr;
    QLineEdit* RealmEdit = nullptr;
    QCheckBox* secureBox = nullptr;
    QLineEdit* KeyEdit = nullptr;
    QLineEdit* CertEdit = nullptr;
    QLineEdit* RootEdit = nullptr;
    QPushButton* OkBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

    // Already called by the constructor; calling it again reloads the stored settings and drops
    // unsaved edits.
    void FormCreate();
    void secureBoxClick();
    void OkBtnClick();
    void KeyBtnClick();
    void CertBtnClick();
    void RootBtnClick();

private:
    void ShowModel();
    void TakeModel();
    void PickFile(QLineEdit* edit, QLabel* label, const QString& extension, const QString& filter);

    TWebServerPropModel model_;
    QLabel* KeyLab = nullptr;
    QLabel* CertLab = nullptr;
    QLabel* RootLab = nullptr;
    QPushButton* KeyBtn = nullptr;
    QPushButton* CertBtn = nullptr;
    QPushButton* RootBtn = nullptr;
};
