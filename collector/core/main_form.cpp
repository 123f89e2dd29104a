/*
 * Shows the collector's status and error lines in two lists and governs how the window closes.
 * Follow copies each display model into its list and keeps it in step through queued signals. A
 * close request passes through FormCloseQuery, which may turn it into hiding in the tray;
 * otherwise closeEvent keeps trying until the core's threads have ended or the stop time has run
 * out, and then quits.
 */
#include "collector/core/main_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QListWidget>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

#include "collector/core/collector_core.h"
#include "unattended/status_display.h"
#include "collector/core/status_icon.h"

namespace {

// Yes is the default button; Cancel leaves the window as it is.
QMessageBox::StandardButton AskTheOperator(QWidget* parent) {
    return QMessageBox::question(
        parent, parent->windowTitle(),
        QStringLiteral("Choose 'Yes' if you really want to close the Data Collector !\n"
                       "Choose 'No' to iconize the Collector!"),
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
}

QListWidget* MakeList(QWidget* parent, const QColor& color) {
    auto* list = new QListWidget(parent);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QPalette palette = list->palette();
    palette.setColor(QPalette::Text, color);
    list->setPalette(palette);
    return list;
}

}  // namespace

TMainForm::TMainForm(TCollectorCore& core, QWidget* parent)
    : QWidget(parent),
      AskClose(AskTheOperator),
      UseTray(QSystemTrayIcon::isSystemTrayAvailable()),
      core_(core) {
    setWindowTitle(QLatin1String(kApplicationTitle));
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(11);
    setFont(font);
    resize(684, 454);

    label1_ = new QLabel(QStringLiteral("Status & Progress"), this);
    statusDisplay_ = MakeList(this, Qt::blue);
    label2_ = new QLabel(QStringLiteral("Errors"), this);
    errorDisplay_ = MakeList(this, Qt::red);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label1_);
    layout->addWidget(statusDisplay_, 3);
    layout->addWidget(label2_);
    layout->addWidget(errorDisplay_, 1);

    Follow(core_.StatusDisplay(), statusDisplay_);
    Follow(core_.ErrorDisplay(), errorDisplay_);
}

TMainForm::~TMainForm() = default;

void TMainForm::Follow(TStatusDisplay& model, QListWidget* view) {
    view->addItems(model.Lines());
    // Newest lines go on top. The queued connection lets the model signal from any thread while
    // the list is touched only in its own, and naming the view as context ends the connection with
    // it.
    connect(
        &model, &TStatusDisplay::LineInserted, view,
        [view](const QString& line) { view->insertItem(0, line); }, Qt::QueuedConnection);
    connect(
        &model, &TStatusDisplay::Trimmed, view,
        [view](int keep) {
            // Lines are cut from the bottom, where the oldest are. takeItem gives up ownership, so
            // the item must be deleted here.
            while (view->count() > keep) {
                delete view->takeItem(view->count() - 1);
            }
        },
        Qt::QueuedConnection);
}

bool TMainForm::FormCloseQuery() {
    // Once the core is closing, the question is not put again, as closeEvent calls close
    // repeatedly while it waits.
    if (core_.Closing()) {
        return true;
    }
    switch (AskClose(this)) {
        case QMessageBox::Yes:
            return true;
        case QMessageBox::No:
            Iconise();
            return false;
        default:
            return false;
    }
}

void TMainForm::Iconise() {
    if (!UseTray) {
        showMinimized();
        return;
    }
    // The tray icon is made on first use and kept for later.
    if (!trayIcon_) {
        trayIcon_ = new TStatusIcon(this);
        trayIcon_->SetIcon(windowIcon());
        trayIcon_->OnLClick = [this](QObject*) { RestoreFromTray(); };
        trayIcon_->OnLDblClick = [this](QObject*) { RestoreFromTray(); };
        trayIcon_->SetHint(QStringLiteral("Click to show ") + windowTitle());
        trayIcon_->ShowIcon(true);
    }
    iconised_ = true;
    hide();
}

void TMainForm::RestoreFromTray() {
    show();
    if (iconised_) {
        // Clears just the minimised flag, so a maximised window comes back maximised.
        setWindowState(windowState() & ~Qt::WindowMinimized);
    }
    raise();
    activateWindow();
    iconised_ = false;
}

void TMainForm::closeEvent(QCloseEvent* event) {
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    // The window stays until every worker thread has ended (or the stop time is out);
    // the main thread keeps serving their calls meanwhile.
    if (!core_.StopThreads() && !core_.StopTimedOut()) {
        event->ignore();
        // Going back to the event loop before the next try lets queued calls run; waiting here
        // would block them.
        QTimer::singleShot(1, this, &QWidget::close);
        return;
    }
    event->accept();
    core_.Quit(0);
}
