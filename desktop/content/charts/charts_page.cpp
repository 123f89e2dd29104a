/*
 * Draws the chart focused in the list on a canvas and runs the window's chart commands. Focus
 * changes, window hooks and edits lead to ShowChart, which throws away the old canvas, loads the
 * focused definition for the window's period and builds canvas and paging anew. The template,
 * canvas, paging and page number belong together, and ClearShownChart resets them as one.
 * LoadCharts leaves the list without a focused row and does not touch the canvas, so ShowChart has
 * to follow it.
 */
#include "desktop/content/charts/charts_page.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QTreeWidget>
#include <QtCharts/QChart>
#include <QtCharts/QLegend>

#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_error.h"
#include "datastore/sql/query_params.h"
#include "datastore/sql/record_clone.h"
#include "desktop/content/charts/chart_paging.h"
#include "desktop/content/charts/chart_views.h"
#include "desktop/content/common/content_grid.h"
#include "desktop/mainwindow/forms/main_form.h"
#include "desktop/mainwindow/tree/location_repository.h"
#include "reportengine/charts/stored_chart.h"

TChartsPage::TChartsPage(TVardelMainForm& form)
    : QObject(&form),
      form_(form),
      grid_(new TContentGrid(form, form.chartsGrid,
                             {QStringLiteral("Chart ID"), QStringLiteral("charts"), QStringLiteral("CHARTID"),
                              QStringLiteral("ChartDelMenu"),
                              {QStringLiteral("chartseries"), QStringLiteral("chartqueries"),
                               QStringLiteral("chartparams")}},
                             this)) {
    grid_->onFocusChanged = [this] { ShowChart(); };
    // A double click goes through the menu handler, so the same rights decide whether the dialog
    // opens.
    connect(form.chartsGrid, &QTreeWidget::itemDoubleClicked, this, [this] { ChartPropMenuClick(); });
    connect(form.LegendBox, &QCheckBox::clicked, this, [this] { LegendBoxClick(); });
    BuildNavigator();
    form.LegendBox->setEnabled(false);
}

// Defined here because deleting paging_ needs the complete TChartPaging, which the header only
// declares.
TChartsPage::~TChartsPage() = default;

// The form is the QObject parent of the page and deletes it, so the hooks and commands hold a
// plain pointer.
void TChartsPage::Attach(TVardelMainForm& form) {
    auto* page = new TChartsPage(form);
    form.hooks.LoadCharts = [page] { page->LoadCharts(); };
    form.hooks.ShowChart = [page] { page->ShowChart(); };
    form.hooks.ChartShown = [page] { return page->ChartShown(); };
    SetPageCommands<TChartsPage>(form, page,
                                 {{"ChartNewMenu", &TChartsPage::ChartNewMenuClick},
                                  {"ChartCloneMenu", &TChartsPage::ChartCloneMenuClick},
                                  {"ChartDelMenu", &TChartsPage::ChartDelMenuClick},
                                  {"ChartPropMenu", &TChartsPage::ChartPropMenuClick}});
}

void TChartsPage::BuildNavigator() {
    QWidget* holder = form_.UserChartPageNavigator;
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    if (holder->layout()) {
        // The cast holds only while the navigator's own layout, if it has one, is a box layout.
        static_cast<QBoxLayout*>(holder->layout())->addLayout(layout);
    } else {
        holder->setLayout(layout);
    }
    // `target` turns the page shown at the time of the click into the page wanted. It needs no
    // range check, because ShowChartPage clamps: "<" on page 0 asks for -1 and stays on 0.
    const auto button = [&](const QString& text, const QString& name, auto target) {
        auto* made = new QToolButton(holder);
        made->setText(text);
        made->setObjectName(name);
        connect(made, &QToolButton::clicked, this, [this, target] { ShowChartPage(target(page_)); });
        layout->addWidget(made);
    };
    button(QStringLiteral("|<"), QStringLiteral("FirstPageBtn"), [](int) { return 0; });
    button(QStringLiteral("<"), QStringLiteral("PriorPageBtn"), [](int page) { return page - 1; });
    pageLabel_ = new QLabel(holder);
    layout->addWidget(pageLabel_);
    button(QStringLiteral(">"), QStringLiteral("NextPageBtn"), [](int page) { return page + 1; });
    // Counts the pages at the click, since the navigator is built before a chart is loaded.
    button(QStringLiteral(">|"), QStringLiteral("LastPageBtn"), [this](int) { return PageCount() - 1; });
    layout->addStretch(1);
    holder->hide();
}

void TChartsPage::LoadCharts() {
    grid_->Load(
        [](TADOQuery& query, int location) {
            // Charts with the same ORDERNR follow each other by name.
            query.SetSQL(QStringLiteral("SELECT * FROM charts WHERE locID=%1\nORDER BY ordernr, chartName").arg(location));
        },
        QStringLiteral("CHARTNAME"), QStringLiteral("CHARTDESCRIPTION"),
        [this](TADOQuery& row) { return grid_->DefinitionListed(row); });
    form_.UpdateCommandStates();
}

void TChartsPage::ClearShownChart() {
    form_.ChartPanel->hide();
    // Goes before paging_ is reset, because the canvas's after-layout callback uses paging_.
    delete shownChart_;
    shownChart_ = nullptr;
    shown_ = TChartTemplate();
    paging_.reset();
    page_ = 0;
    form_.LegendBox->setEnabled(false);
    form_.UserChartPageNavigator->hide();
}

QList<QChart*> TChartsPage::Charts() const {
    return shownChart_ ? shownChart_->Charts() : QList<QChart*>();
}

void TChartsPage::ShowChart() {
    // Override cursors stack, so a nested run (see FocusedOrFirst below) sets and restores its
    // own.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ClearShownChart();
    // Without a focused row this focuses the first one, whose focus change runs ShowChart inside
    // this call. The 0 it then returns keeps the outer run from building a second canvas.
    // ClearShownChart has to come before it, or the outer run would delete the canvas the inner
    // one made.
    const int chartId = grid_->FocusedOrFirst();
    if (chartId <= 0) {
        // No chart at all (focusing the first one has shown it already).
        if (grid_->FocusedId() <= 0) {
            errorNotice_.Clear(form_);
        }
    } else {
        form_.ChartPanel->show();
        TStoredChart stored;
        QString error;
        // A chart that fails part-way shows what was loaded.
        if (LoadStoredChart(form_.database.get(), chartId, form_.currentLocationId, form_.startOfPeriod,
                            form_.endOfPeriod, 0, 0, stored, error)) {
            errorNotice_.Clear(form_);
        } else {
            errorNotice_.Show(form_, chartId, error);
        }
        // Canvas and paging are both built from shown_, so the loaded chart is moved there first.
        shown_ = std::move(stored.Chart);
        shownChart_ = MakeChartViews(shown_, form_.ChartPanel);
        form_.ChartPanel->layout()->addWidget(shownChart_);
        // A new canvas takes its legend state from the check box, which may have been changed for
        // an earlier chart.
        LegendBoxClick();
        form_.LegendBox->setEnabled(true);
        paging_ = std::make_unique<TChartPaging>(shown_);
        if (paging_->PageCount() > 0) {
            form_.UserChartPageNavigator->show();
            ShowChartPage(0);
            // A layout at a new size draws the whole chart again: the page stays.
            shownChart_->SetAfterLayout([this](const QList<QChart*>& charts) { paging_->ShowPage(charts, page_); });
        }
    }
    QApplication::restoreOverrideCursor();
    form_.UpdateCommandStates();
}

int TChartsPage::PageCount() const {
    return paging_ ? paging_->PageCount() : 0;
}

void TChartsPage::ShowChartPage(int page) {
    // Without pages the upper bound below would be -1, under the lower one, which std::clamp does
    // not allow, and paging_ may be null.
    if (PageCount() < 1) {
        return;
    }
    page_ = std::clamp(page, 0, PageCount() - 1);
    paging_->ShowPage(Charts(), page_);
    // page_ counts from 0 and the label from 1: page_ 2 with 5 pages reads "Page 3 of 5".
    pageLabel_->setText(QStringLiteral("Page %1 of %2").arg(page_ + 1).arg(PageCount()));
}

void TChartsPage::LegendBoxClick() {
    if (shownChart_) {
        shownChart_->SetLegendsShown(form_.LegendBox->isChecked());
    }
}

void TChartsPage::EditChart(int chartId, int locationId) {
    // The dialog gets chartId by reference, so for a new chart it holds the saved id afterwards.
    if (grid_->RunPropertiesDialog(QStringLiteral("TChartPropDlg"), QStringLiteral("Chart properties"), chartId,
                                   locationId, !form_.canEdit)) {
        LoadCharts();
        // Focused without a signal, so that the chart is drawn once, by the next line. If the
        // chart is not listed, ShowChart falls back to the first row.
        grid_->FocusQuietly(chartId);
        ShowChart();
    }
}

void TChartsPage::DeleteChart(int target, int chartId) {
    TDeleteOutcome outcome;
    // False means that no row was focused or the question was refused, so there is nothing to read
    // again.
    if (!grid_->DeleteRow(target, chartId, QStringLiteral("Do you really want to delete chart: "), outcome)) {
        return;
    }
    if (form_.hooks.LocationSelected) {
        form_.hooks.LocationSelected();
    }
}

void TChartsPage::ChartNewMenuClick() {
    form_.SetActivePage(TContentPage::Charts);
    EditChart(0, form_.SelectedLocationId());
}

void TChartsPage::ChartCloneMenuClick() {
    if (!(form_.canEdit || form_.supervisorRight) || grid_->SelectedInBin()) {
        return;
    }
    // Stays empty when the copy or its name could not be stored, and then no row is renamed.
    QString storedName;
    // Runs before the copy's row is added and focused, so its parameters and name are stored by
    // the time the focus change draws it.
    grid_->CloneFocused(QStringLiteral("CHARTFILE;"), [this, &storedName](int source, int copy) {
        CloneRecord(form_.database.get(), QStringLiteral("chartparams"), QStringLiteral("ChartID"), source, copy,
                    QString(), 0, QString());
        storedName = NameCloneOfChart(source, copy);
    });
    // The list shows the name the copy was stored under, so it reads the same after a reload.
    if (!storedName.isEmpty() && form_.chartsGrid->currentItem()) {
        form_.chartsGrid->currentItem()->setText(1, storedName);
    }
}

QString TChartsPage::NameCloneOfChart(int source, int copy) {
    TVardelDatabase* database = form_.database.get();
    TADOQuery* query = NewQuery(database, false);
    QString name;
    try {
        query->SetSQL(QStringLiteral("SELECT CHARTNAME FROM charts WHERE CHARTID=%1").arg(source));
        query->Open();
        // The prefix takes 10 of the 64 characters, leaving 54 for the source's name: a name of 60
        // loses its last 6.
        name = (QStringLiteral("Clone of: ") + query->FieldByName(QStringLiteral("CHARTNAME"))->AsString())
                   .left(kChartNameLength);
        query->Close();
        query->SetSQL(QStringLiteral("UPDATE charts SET CHARTNAME=:name WHERE CHARTID=%1").arg(copy));
        // Bound as a parameter, so that quotes in a name do not end the SQL string.
        SetQueryParam(query->Parameters, QStringLiteral("name"), name, false, 0);
        query->ExecSQL();
    } catch (const EDatabaseError& error) {
        form_.ShowStatus(QStringLiteral("Exception : ") + error.Message());
        // The name may be built already when the update fails; the caller reads an empty one as
        // not stored.
        name.clear();
    }
    // Stands after the handler, so the query is freed after a database error too.
    FreeQuery(database, query);
    return name;
}

void TChartsPage::ChartDelMenuClick() {
    if (!form_.canEdit || !form_.NavTree->currentItem()) {
        return;
    }
    // Target 0 deletes for good and is used only in the bin location itself; from any other
    // location, even one below the bin, the chart moves to the bin. Id 0 takes the focused chart.
    DeleteChart(form_.SelectedLocationId() == kDeletedItems ? 0 : kDeletedItems, 0);
}

void TChartsPage::ChartPropMenuClick() {
    if (!(form_.canEdit || form_.supervisorRight) || grid_->SelectedInBin()) {
        return;
    }
    const int chartId = grid_->FocusedId();
    // An id of 0 would make EditChart open the dialog for a new chart.
    if (chartId > 0) {
        EditChart(chartId, form_.SelectedLocationId());
    }
}
