/*
 * Builds the about box in its constructor: a logo at the left, the title and version at the right,
 * on a white panel. Both the logo and the title can be replaced per installation, by a file in the
 * program's folder and by a registry value, and each has a built-in fallback.
 */
#include "desktop/mainwindow/forms/about_box.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

#include "datastore/common/program_names.h"
#include "platform/paths.h"
#include "platform/registry.h"

namespace {

// The picture shown when the program's folder has no logo.jpg.
QPixmap StoredLogo() {
    QPixmap logo(120, 120);
    logo.fill(Qt::white);
    QPainter painter(&logo);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0, 0, 128), 6));
    // The circle spans 14 to 106; with half of the 6 pixel pen outside it reaches 11 to 109 and
    // stays within the 120 pixel picture.
    painter.drawEllipse(QRectF(14, 14, 92, 92));
    painter.drawPolyline(QPolygonF({{24, 70}, {44, 70}, {54, 40}, {66, 86}, {76, 58}, {96, 58}}));
    return logo;
}

}  // namespace

TAboutBox::TAboutBox(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About"));
    AboutPanel = new QWidget(this);
    AboutPanel->setObjectName(QStringLiteral("AboutPanel"));
    LogoImage = new QLabel(AboutPanel);
    LogoImage->setObjectName(QStringLiteral("LogoImage"));
    TitleLabel = new QLabel(AboutPanel);
    TitleLabel->setObjectName(QStringLiteral("TitleLabel"));
    VersionLabel = new QLabel(QStringLiteral("V1.0"), AboutPanel);
    VersionLabel->setObjectName(QStringLiteral("VersionLabel"));
    TitleLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    VersionLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont titleFont = TitleLabel->font();
    titleFont.setBold(true);
    titleFont.setPixelSize(19);
    TitleLabel->setFont(titleFont);

    QPixmap logo;
    // load() also fails for a file that is there but can't be decoded, so the drawn logo covers
    // that case too.
    if (!logo.load(QDir(qorv::platform::ProgramFolder()).filePath(QStringLiteral("logo.jpg")))) {
        logo = StoredLogo();
    }
    // Shrinks but never enlarges: a logo 600 pixels high becomes 150, the drawn one stays at 120.
    // The width follows in proportion.
    LogoImage->setPixmap(logo.scaledToHeight(std::min(logo.height(), 150), Qt::SmoothTransformation));

    QString title;
    qorv::platform::TRegistry registry(qorv::platform::HKEY_LOCAL_MACHINE);
    if (registry.OpenKeyReadOnly(RegistryRootKey)) {
        title = registry.ReadString(QStringLiteral("title"));
    }
    // A key that can't be opened and an empty value both end in the product name.
    TitleLabel->setText(title.isEmpty() ? ProductDisplayName : title);
    VersionLabel->setText(VersionText());

    auto* texts = new QVBoxLayout;
    texts->addStretch();
    texts->addWidget(TitleLabel);
    texts->addWidget(VersionLabel);
    texts->addStretch();
    auto* panelLayout = new QHBoxLayout(AboutPanel);
    panelLayout->addWidget(LogoImage);
    panelLayout->addLayout(texts, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(AboutPanel);
    // A plain child widget does not paint its background by itself; without this the white set
    // below would not show.
    AboutPanel->setAutoFillBackground(true);
    QPalette palette = AboutPanel->palette();
    palette.setColor(QPalette::Window, Qt::white);
    AboutPanel->setPalette(palette);
    resize(360, 181);
}

QString TAboutBox::VersionText() {
    return QStringLiteral("V%1.%2").arg(QORV_VERSION_MAJOR).arg(QORV_VERSION_MINOR);
}
