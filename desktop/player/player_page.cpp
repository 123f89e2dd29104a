/*
 * Replays stored tag values in two chart windows. Choosing a tag reloads all four axes; the axes
 * that end up visible decide the layout, and the layout decides which windows are in use. Buttons,
 * timers and scroll bars change the state kept in viewport_, and StepPlayer copies that state to
 * the controls and the chart's time axis. Period, tags, database, settings and timers belong to
 * the main form, which calls the page through the hooks set in Attach.
 */
#include "desktop/player/player_page.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "datastore/sql/query_error.h"
#include "desktop/mainwindow/forms/main_form.h"
#include "desktop/mainwindow/tags/tags_grid.h"
#include "desktop/player/player_chart.h"
#include "desktop/player/player_values.h"

namespace {

// The History page's right group: the tag lists offer what the user may see there.
constexpr int kHistoryRightMask = 3840;

// Both lists are indexed by the chart's axis number, so their order must match it.
const char* const kAxisBoxNames[4] = {"PlayerLeftTop", "PlayerRightTop", "PlayerLeftBottom", "PlayerRightBottom"};
const char* const kAxisLabels[4] = {"Left-top", "Right-top", "Left-bottom", "Right-bottom"};

}  // namespace

// The form is the parent and deletes the page. The controls are built before the timers are
// connected, because a tick uses them and the chart.
TPlayerPage::TPlayerPage(TVardelMainForm& form) : QObject(&form), form_(form) {
    setObjectName(QStringLiteral("PlayerPage"));
    BuildControls();
    connect(&form_.PlayerTopTimer, &QTimer::timeout, this, [this] { PlayerTimerTimer(TPlayerWindow::Top); });
    connect(&form_.PlayerBottomTimer, &QTimer::timeout, this, [this] { PlayerTimerTimer(TPlayerWindow::Bottom); });
    // The width is restored from the settings, which are read once the user logged in.
    connect(&form_, &TVardelMainForm::UserRightsApplied, this, [this] {
        // The flag limits this to the first time the signal arrives, so a later one does not
        // replace what was chosen since.
        if (!settingsApplied_) {
            settingsApplied_ = true;
            periodSpin_->setValue(form_.settings.playerPeriodFactor);
            periodBox_->setCurrentIndex(form_.settings.playerPeriod);
        }
    });
}

void TPlayerPage::Attach(TVardelMainForm& form) {
    auto* page = new TPlayerPage(form);
    form.hooks.ClearPlayer = [page] { page->ClearPlayer(); };
    form.hooks.FillPlayerAxisBoxes = [page] { page->FillPlayerAxisBoxes(); };
    form.hooks.BuildPlayer = [page] { page->BuildPlayer(); };
}

// Builds one window's row of buttons, speed label and scroll bar, and records them in controls_.
// The buttons and the scroll bar start disabled; StepPlayer enables them as the window's state
// allows.
QWidget* TPlayerPage::WindowBar(TPlayerWindow window) {
    const bool top = window == TPlayerWindow::Top;
    const QString prefix = top ? QStringLiteral("PlayerTop") : QStringLiteral("PlayerBottom");
    auto* bar = new QWidget(form_.PlayerSheet);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(2, 0, 2, 0);
    TWindowControls& c = controls_[static_cast<int>(window)];
    const auto button = [&](const char* name, const char* hint, QStyle::StandardPixmap icon,
                            void (TPlayerViewport::*action)(TPlayerWindow)) {
        auto* b = new QToolButton(bar);
        b->setObjectName(prefix + QLatin1String(name));
        b->setToolTip(QLatin1String(hint));
        b->setIcon(bar->style()->standardIcon(icon));
        b->setEnabled(false);
        // The buttons differ only in the viewport method they pass to Play, so starting timers and
        // refreshing controls stay in one place.
        connect(b, &QToolButton::clicked, this, [this, window, action] { Play(window, action); });
        layout->addWidget(b);
        return b;
    };
    c.fastBack = button("FB", "Fast play backwards", QStyle::SP_MediaSeekBackward, &TPlayerViewport::FastBackward);
    c.back = button("Back", "Play backwards", QStyle::SP_ArrowLeft, &TPlayerViewport::Backward);
    c.stop = button("Stop", "Stop playing", QStyle::SP_MediaStop, &TPlayerViewport::Stop);
    c.forward = button("Forward", "Play forwards", QStyle::SP_MediaPlay, &TPlayerViewport::Forward);
    c.fastForward = button("FF", "Fast play forwards", QStyle::SP_MediaSeekForward, &TPlayerViewport::FastForward);
    c.speed = new QLabel(QStringLiteral("Paused"), bar);
    c.speed->setObjectName(prefix + QStringLiteral("Speed"));
    c.speed->setMinimumWidth(90);
    layout->addWidget(c.speed);
    c.scroll = new QScrollBar(Qt::Horizontal, bar);
    c.scroll->setObjectName(prefix + QStringLiteral("Scroll"));
    c.scroll->setRange(0, TPlayerViewport::kScrollMax);
    c.scroll->setEnabled(false);
    connect(c.scroll, &QScrollBar::sliderMoved, this, [this, window](int position) {
        viewport_.Scroll(window, position);
        StepPlayer(window);
    });
    // The lambda holds a copy of the controls as they are now, so c.scroll must be assigned before
    // this connection is made.
    connect(c.scroll, &QScrollBar::actionTriggered, this, [this, window, c](int action) {
        // Clicks on the bar's arrows and track; a drag is followed by sliderMoved.
        if (action != QAbstractSlider::SliderMove && action != QAbstractSlider::SliderNoAction) {
            // When actionTriggered arrives, the slider position has moved but the bar's value has
            // not, so the position is the one to read.
            viewport_.Scroll(window, c.scroll->sliderPosition());
            StepPlayer(window);
        }
    });
    layout->addWidget(c.scroll, 1);
    return bar;
}

void TPlayerPage::BuildControls() {
    QWidget* sheet = form_.PlayerSheet;
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    // The sheet must already have a QVBoxLayout; the cast gives null for any other kind.
    qobject_cast<QVBoxLayout*>(sheet->layout())->addLayout(row);

    auto* side = new QVBoxLayout();
    auto* axes = new QGroupBox(QStringLiteral(" Player Y-Axes "), sheet);
    auto* grid = new QGridLayout(axes);
    for (int n = 0; n < 4; ++n) {
        grid->addWidget(new QLabel(QLatin1String(kAxisLabels[n]), axes), 2 * n, 0);
        axisBoxes_[n] = new QComboBox(axes);
        axisBoxes_[n]->setObjectName(QLatin1String(kAxisBoxNames[n]));
        axisBoxes_[n]->setMinimumWidth(140);
        // Labels take the even rows and boxes the odd ones: axis 1 uses rows 2 and 3.
        grid->addWidget(axisBoxes_[n], 2 * n + 1, 0);
        // The activated signal comes only from a choice by the user, so refilling the lists in
        // code does not reload the chart.
        connect(axisBoxes_[n], &QComboBox::activated, this, [this] { BuildPlayer(); });
    }
    side->addWidget(axes);
    auto* width = new QHBoxLayout();
    periodSpin_ = new QSpinBox(sheet);
    periodSpin_->setObjectName(QStringLiteral("PlayerPeriodSpin"));
    periodSpin_->setRange(1, 366);
    periodSpin_->setValue(1);
    periodBox_ = new QComboBox(sheet);
    periodBox_->setObjectName(QStringLiteral("PlayerPeriodBox"));
    periodBox_->addItems({QStringLiteral("min."), QStringLiteral("hour"), QStringLiteral("day")});
    periodBox_->setCurrentIndex(2);
    width->addWidget(periodSpin_);
    width->addWidget(periodBox_);
    side->addLayout(width);
    side->addStretch(1);
    const auto widthChanged = [this] {
        form_.settings.playerPeriodFactor = periodSpin_->value();
        form_.settings.playerPeriod = periodBox_->currentIndex();
        SetPlayerViewport();
    };
    // Connected after the starting values are set. Earlier, those would be written over the form's
    // settings and would step the windows while chart_ is still null.
    connect(periodSpin_, &QSpinBox::valueChanged, this, widthChanged);
    connect(periodBox_, &QComboBox::currentIndexChanged, this, widthChanged);
    row->addLayout(side);

    auto* main = new QVBoxLayout();
    main->addWidget(WindowBar(TPlayerWindow::Top));
    chart_ = new TPlayerChart(sheet);
    main->addWidget(chart_, 1);
    main->addWidget(WindowBar(TPlayerWindow::Bottom));
    row->addLayout(main, 1);
}

// The blank entry carries id 0, and a box without a selection also reads as 0; both give null
// here.
TAG* TPlayerPage::TagById(int tagId) const {
    auto* grid = form_.findChild<TTagsGrid*>();
    if (!grid || tagId <= 0) {
        return nullptr;
    }
    for (TAG* tag : grid->Tags()) {
        if (tag->TagID == tagId) {
            return tag;
        }
    }
    return nullptr;
}

void TPlayerPage::FillPlayerAxisBoxes() {
    int remembered[4];
    for (int n = 0; n < 4; ++n) {
        // The position must be read before clear(), which resets it.
        remembered[n] = axisBoxes_[n]->currentIndex();
        axisBoxes_[n]->clear();
        axisBoxes_[n]->addItem(QStringLiteral(" "), 0);
    }
    if (auto* grid = form_.findChild<TTagsGrid*>()) {
        for (const TAG* tag : grid->Tags()) {
            // The same tags go into all four boxes, so a position means the same tag in each.
            if (form_.HasDisplayRight(tag->DISPLAYRIGHT, kHistoryRightMask)) {
                for (QComboBox* box : axisBoxes_) {
                    box->addItem(tag->TagName, tag->TagID);
                }
            }
        }
    }
    // By position: after a change of location the same places name other tags, or
    // nothing when the list became shorter.
    for (int n = 0; n < 4; ++n) {
        // With 4 entries a remembered 5 becomes -1, no selection. A remembered -1 passes the test
        // and stays -1.
        axisBoxes_[n]->setCurrentIndex(remembered[n] < axisBoxes_[n]->count() ? remembered[n] : -1);
    }
}

// Without a chosen tag the axis stays as it was. A database error goes to the status line and is
// not passed on, so BuildPlayer still loads the other axes.
void TPlayerPage::LoadPlayerSeries(int n) {
    if (n < 0 || n > 3) {
        return;
    }
    try {
        TAG* tag = TagById(axisBoxes_[n]->currentData().toInt());
        if (!tag) {
            return;
        }
        const QList<QPointF> values =
            LoadPlayerValues(form_.database.get(), *tag, form_.startOfPeriod, form_.endOfPeriod);
        const QString title = tag->DispUnit.isEmpty() ? tag->TagName : tag->TagName + QLatin1Char(' ') + tag->DispUnit;
        // Only tag type 3 asks for an axis scaled to its values; the others hand over the tag's
        // own range.
        chart_->ShowSeries(n, PlayerSeriesKind(tag->TagType), values, title, tag->TagType == 3, tag->MinRange,
                           tag->MaxRange);
    } catch (const EDatabaseError& error) {
        form_.ShowStatus(QStringLiteral("Exception : ") + error.Message());
    }
}

// The order matters: ClearPlayer hides all axes, so those visible after loading are the ones that
// received a series, and PlayerLayout works from them.
void TPlayerPage::BuildPlayer() {
    ClearPlayer();
    for (int n = 0; n < 4; ++n) {
        LoadPlayerSeries(n);
    }
    bool visible[4];
    for (int n = 0; n < 4; ++n) {
        visible[n] = chart_->AxisVisible(n);
    }
    const TPlayerLayout layout = PlayerLayout(visible);
    chart_->ApplyLayout(layout);
    // ClearPlayer has reset both flags, so they are set again before SetPlayerViewport steps the
    // windows.
    viewport_.State(TPlayerWindow::Top).inUse = layout.topTimeAxis;
    viewport_.State(TPlayerWindow::Bottom).inUse = layout.bottomTimeAxis;
    SetPlayerViewport();
}

void TPlayerPage::ClearPlayer() {
    form_.PlayerTopTimer.stop();
    form_.PlayerBottomTimer.stop();
    chart_->Clear();
    for (TPlayerWindow window : {TPlayerWindow::Top, TPlayerWindow::Bottom}) {
        TPlayerWindowState& state = viewport_.State(window);
        // The state is reset along with the timers, since Play starts a timer again whenever
        // timerOn is set. The buttons and labels change only at the next StepPlayer.
        state.speed = 0;
        state.timerOn = false;
        state.inUse = false;
    }
}

// Applies the form's current period and the chosen width to both windows without reading values
// from the database again.
void TPlayerPage::SetPlayerViewport() {
    viewport_.SetPeriod(form_.startOfPeriod, form_.endOfPeriod);
    viewport_.SetViewport(periodSpin_->value(), periodBox_->currentIndex());
    StepPlayer(TPlayerWindow::Top);
    StepPlayer(TPlayerWindow::Bottom);
}

void TPlayerPage::Play(TPlayerWindow window, void (TPlayerViewport::*action)(TPlayerWindow)) {
    viewport_.SetPeriod(form_.startOfPeriod, form_.endOfPeriod);
    (viewport_.*action)(window);
    const TPlayerWindowState& state = viewport_.State(window);
    QTimer& timer = window == TPlayerWindow::Top ? form_.PlayerTopTimer : form_.PlayerBottomTimer;
    // A running timer is left alone, so pressing a play button again does not restart its
    // interval. Stopping it is left to StepPlayer.
    if (state.timerOn && !timer.isActive()) {
        timer.start();
    }
    // Ticks and Stop show their effect at once; after the other actions the controls and the chart
    // wait for the next tick.
    if (action == &TPlayerViewport::Tick || action == &TPlayerViewport::Stop) {
        StepPlayer(window);
    }
}

void TPlayerPage::StepPlayer(TPlayerWindow window) {
    viewport_.Step(window);
    const TPlayerWindowState& state = viewport_.State(window);
    const TWindowControls& c = Controls(window);
    QTimer& timer = window == TPlayerWindow::Top ? form_.PlayerTopTimer : form_.PlayerBottomTimer;
    if (!state.timerOn) {
        timer.stop();
    }
    c.speed->setText(state.speedText);
    c.scroll->setEnabled(state.scrollEnabled);
    c.fastBack->setEnabled(state.backEnabled);
    c.back->setEnabled(state.backEnabled);
    c.stop->setEnabled(state.stopEnabled);
    c.forward->setEnabled(state.forwardEnabled);
    c.fastForward->setEnabled(state.forwardEnabled);
    // An empty period leaves the scroll bar and the time axis as they were.
    if (viewport_.PeriodEnd() > viewport_.PeriodStart()) {
        // While the slider is held down, setValue can itself emit sliderMoved, which would scroll
        // and step the window again from here.
        const QSignalBlocker quiet(c.scroll);
        c.scroll->setValue(state.scrollPosition);
        const QString format = window == TPlayerWindow::Top ? viewport_.TopFormat() : viewport_.BottomFormat();
        chart_->SetTimeAxis(window, state.axisMin, state.axisMax, TPlayerViewport::QtDateFormat(format));
    }
}
