/*
 * Lets the user narrow a period by dragging two markers over a tag's measurements. The caller's
 * period is copied into markers_ at the start, and the chart shows it with a margin on both sides.
 * A drag changes just a label; the drop corrects the marker, stores it in markers_ and redraws
 * line and shading. The caller's variables are written when OK is clicked, so Cancel leaves them
 * as they were, and both must outlive the dialog.
 */
#include "desktop/datatools/tagdata/period_tuner_dlg.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QValueAxis>
#include <QVBoxLayout>
#include <exception>

#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "desktop/datatools/charting/tool_chart.h"
#include "desktop/mainwindow/shell/user_prompt.h"
#include "desktop/mainwindow/startup/desktop_files.h"
#include "platform/ini_file.h"

namespace {

const QString kTunerAxisFormat = QStringLiteral("hh:nn:ss d-mmm");
const QColor kTunerMarkerColour(0x80, 0x00, 0x00);
// Tested as a mask against DISPLAYRIGHT: a tag with 0x103 is listed, one with 0x003 is left out.
constexpr int kShowsHistoryBit = 0x100;

}  // namespace

TPeriodTunerDlg::TPeriodTunerDlg(QWidget* owner, TVardelDatabase* connection_, int locationId_,
                                 TDateTime* periodStart_, TDateTime* periodEnd_)
    : QDialog(owner),
      connection(connection_),
      locationId(locationId_),
      periodStart(periodStart_),
      periodEnd(periodEnd_) {
    // The shown range is derived from this copy and stays fixed while the markers move. A period
    // from 10 to 20 has a margin of 2 and is shown from 8 to 22.
    markers_ = TTunerMarkers::ForPeriod(*periodStart, *periodEnd);
    margin = markers_.Margin();
    shownStart = markers_.ShownStart();
    shownEnd = markers_.ShownEnd();

    setObjectName(QStringLiteral("PeriodTunerDlg"));
    setWindowTitle(QStringLiteral("Graphical Period Tuner"));
    setFont(QFont(QStringLiteral("Arial"), 8));
    resize(624, 442);
    Label2 = new QLabel(QStringLiteral("Tag to be used for period tuning"), this);
    TagBox = new QComboBox(this);
    TagBox->setObjectName(QStringLiteral("TagBox"));
    cancelBtn = new QPushButton(QStringLiteral("&Cancel"), this);
    okBtn = new QPushButton(QStringLiteral("&OK"), this);
    connect(cancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(okBtn, &QPushButton::clicked, this, &TPeriodTunerDlg::okBtnClick);
    dataChart = new TToolChart(this);
    dataChart->setObjectName(QStringLiteral("dataChart"));
    LeftMarkerLab = new QLabel(this);
    RightMarkerLab = new QLabel(this);
    RightMarkerLab->setAlignment(Qt::AlignRight);
    for (QLabel* label : {LeftMarkerLab, RightMarkerLab}) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, kTunerMarkerColour);
        label->setPalette(palette);
    }
    Label1 = new QLabel(QStringLiteral("Drag left or right marker to select a period"), this);
    Label1->setAlignment(Qt::AlignCenter);

    auto* top = new QHBoxLayout;
    top->addWidget(Label2);
    top->addWidget(TagBox, 1);
    top->addWidget(cancelBtn);
    top->addWidget(okBtn);
    auto* labels = new QHBoxLayout;
    labels->addWidget(LeftMarkerLab, 1);
    labels->addWidget(Label1, 2);
    labels->addWidget(RightMarkerLab, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(dataChart, 1);
    layout->addLayout(labels);

    // Runs before the combo box is connected, because adding the first item already changes the
    // current index and would start a query. FormCreate calls TagBoxChange itself once the
    // remembered tag is chosen.
    FormCreate();
    connect(TagBox, &QComboBox::currentIndexChanged, this, [this] { TagBoxChange(); });
}

// Reading and writing the remembered tag share this name, so they meet in the same section;
// location 7 gives LOCATION7.
QString TPeriodTunerDlg::Section() const {
    return QStringLiteral("LOCATION%1").arg(locationId);
}

void TPeriodTunerDlg::FormCreate() {
    const int remembered = qorv::platform::TIniFile(DesktopIniFileName()).ReadInteger(Section(), QStringLiteral("periodtag"), 0);
    dataChart->SetTimeRange(shownStart, shownEnd);
    dataChart->SetTimeFormat(kTunerAxisFormat);
    TADOQuery* query = nullptr;
    try {
        query = NewQuery(connection, true);
        query->SetSQL(QStringLiteral("SELECT * FROM tags WHERE locID=:locID ORDER BY TAGNAME"));
        SetQueryParam(query->Parameters, QStringLiteral("locID"), locationId, false, 0);
        query->Open();
        for (; !query->Eof(); query->Next()) {
            if (query->FieldByName(QStringLiteral("DISPLAYRIGHT"))->AsInteger() & kShowsHistoryBit) {
                TagBox->addItem(query->FieldByName(QStringLiteral("TAGNAME"))->AsString(),
                                query->FieldByName(QStringLiteral("TAGID"))->AsInteger());
            }
        }
    } catch (const std::exception&) {
        // The dialog opens with what it could read.
    }
    FreeQuery(connection, query);
    // findData gives -1 when the remembered tag is not in the list. That clears the choice the box
    // made on its first item, and the chart stays without points until the user picks a tag.
    TagBox->setCurrentIndex(TagBox->findData(remembered));

    // The two grey bands cover the margins outside the period, so the part left clear between them
    // is the current selection.
    dataAreaLeft = dataChart->AddBand(QStringLiteral("dataAreaLeft"), Qt::Horizontal, Qt::gray, 25, shownStart,
                                      markers_.PeriodStart, true);
    dataAreaRight = dataChart->AddBand(QStringLiteral("dataAreaRight"), Qt::Horizontal, Qt::gray, 25,
                                       markers_.PeriodEnd, shownEnd, true);
    dataMarkerLeft =
        dataChart->AddLine(QStringLiteral("dataMarkerLeft"), kTunerMarkerColour, markers_.PeriodStart, true);
    dataMarkerRight =
        dataChart->AddLine(QStringLiteral("dataMarkerRight"), kTunerMarkerColour, markers_.PeriodEnd, true);
    // The handlers tell the markers apart by comparing pointers, so they are set after both lines
    // exist.
    dataChart->OnLineDrag = [this](TChartLineTool* line) { OnColorLineToolDrag(line); };
    dataChart->OnLineDragEnd = [this](TChartLineTool* line) { OnColorLineToolDragEnd(line); };
    WriteLabels();
    TagBoxChange();
}

void TPeriodTunerDlg::WriteLabels() {
    LeftMarkerLab->setText(MarkerTimeText(markers_.Left));
    RightMarkerLab->setText(MarkerTimeText(markers_.Right));
}

void TPeriodTunerDlg::TagBoxChange() {
    // Without a chosen tag there is no id to query, and the chart is left as it is.
    if (TagBox->currentIndex() < 0) {
        return;
    }
    TADOQuery* query = nullptr;
    QList<QPointF> points;
    try {
        query = NewQuery(connection, true);
        query->SetSQL(QStringLiteral(
            "SELECT TIMEOFMEASUREMENT,MEASUREDVALUE, MINRANGE, MAXRANGE FROM TAGS,MEASUREMENTS WHERE "
            "TAGS.TAGID=:TAGID AND MEASUREMENTS.TAGID=TAGS.TAGID AND TIMEOFMEASUREMENT>=:startOfPeriod AND "
            "TIMEOFMEASUREMENT<:endOfPeriod ORDER BY TIMEOFMEASUREMENT"));
        SetQueryParam(query->Parameters, QStringLiteral("TAGID"), TagBox->currentData().toInt(), false, 0);
        // The query spans the widened range, not the marked one, so the user can see data beyond
        // the period while dragging. Moving a marker therefore needs no new query.
        SetQueryParam(query->Parameters, QStringLiteral("startOfPeriod"), shownStart, true, 0);
        SetQueryParam(query->Parameters, QStringLiteral("endOfPeriod"), shownEnd, true, 0);
        query->Open();
        for (; !query->Eof(); query->Next()) {
            points << QPointF(query->Fields(0)->AsDateTime(), query->Fields(1)->AsFloat());
        }
    } catch (const std::exception& error) {
        // After the message the code goes on with the points read before the failure, so the chart
        // may show part of the data, or none, but no longer the previous tag's.
        Prompt().ShowMessage(this, QString::fromUtf8(error.what()));
    }
    FreeQuery(connection, query);
    dataChart->SetPoints(points);
    // The value axis is fitted again because another tag may have quite different values.
    dataChart->FitValueAxis();
}

// Shows the line's raw position during the drag. markers_ is not touched until the drop, so a
// label may briefly show a time that the drop then rejects.
void TPeriodTunerDlg::OnColorLineToolDrag(TChartLineTool* line) {
    (line == dataMarkerLeft ? LeftMarkerLab : RightMarkerLab)
        ->setText(MarkerTimeText(line->Value));
}

void TPeriodTunerDlg::OnColorLineToolDragEnd(TChartLineTool* line) {
    if (line == dataMarkerLeft) {
        markers_.Left = line->Value;
        // With markers at 10 and 15 and a period handed in as 10 to 20, a left marker dropped at
        // 16 returns to 10, not to 15. Line and band are set afterwards so that both take the
        // corrected time.
        markers_.LeftDropped();
        dataChart->SetLine(dataMarkerLeft, markers_.Left);
        dataChart->SetBand(dataAreaLeft, shownStart, markers_.Left);
    } else if (line == dataMarkerRight) {
        markers_.Right = line->Value;
        markers_.RightDropped();
        dataChart->SetLine(dataMarkerRight, markers_.Right);
        dataChart->SetBand(dataAreaRight, markers_.Right, shownEnd);
    }
    // Replaces the raw time written during the drag, which matters when the marker sprang back.
    WriteLabels();
}

void TPeriodTunerDlg::okBtnClick() {
    *periodStart = markers_.Left;
    *periodEnd = markers_.Right;
    // With no tag chosen the INI entry is left alone, so an earlier remembered tag is kept.
    if (TagBox->currentIndex() >= 0) {
        qorv::platform::TIniFile(DesktopIniFileName())
            .WriteInteger(Section(), QStringLiteral("periodtag"), TagBox->currentData().toInt());
    }
    accept();
}
