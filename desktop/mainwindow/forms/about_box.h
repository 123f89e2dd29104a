#pragma once

#include <QDialog>

class QLabel;
class QWidget;

// The about box: the logo, the application title and the program's version.
class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* owner);

    QWidget* AboutPanel;
    QLabel* LogoImage;
    QLabel* TitleLabel;
    QLabel* VersionLabel;

    // "V<major>.<minor>" of this build.
    static QString VersionText();
};
