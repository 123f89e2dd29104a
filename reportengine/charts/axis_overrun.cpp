/*
 * Moves the high end of the visible x axes outward, by a share of their range or by a fixed time
 * taken from a chart parameter. The parameter is turned into either a fraction or a number of
 * days, the other being 0; then each axis gets its range settled and fixed. Without a usable
 * parameter the chart is not touched.
 */
#include "reportengine/charts/axis_overrun.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// The number at the start of the text (C locale); 0 when there is none.
double LeadingNumber(const QString& text) {
    const QByteArray bytes = text.trimmed().toLatin1();
    return std::strtod(bytes.constData(), nullptr);
}

// The range of the x values drawn against the axis; false when it has none.
bool DataRange(const TChartTemplate& chart, const QString& axisName, double& minimum, double& maximum) {
    // Starts reversed, so the first point sets both ends; with no points the minimum stays above
    // the maximum and the result is false.
    minimum = std::numeric_limits<double>::max();
    maximum = std::numeric_limits<double>::lowest();
    for (const TChartSeries& series : chart.Series) {
        if (series.HorizontalAxis.compare(axisName, Qt::CaseInsensitive) != 0) {
            continue;
        }
        for (const TChartPoint& point : series.Points) {
            minimum = std::min(minimum, point.X);
            maximum = std::max(maximum, point.X);
        }
    }
    return minimum <= maximum;
}

}  // namespace

void ApplyXAxisOverrun(TChartTemplate& chart, const TReportParameterList& parameters) {
    const TReportParameter* overrun = nullptr;
    for (const TReportParameter* parameter : parameters) {
        if (parameter && parameter->Name.compare(QLatin1String("XAXISOVERRUN"), Qt::CaseInsensitive) == 0) {
            overrun = parameter;
            break;
        }
    }
    if (!overrun) {
        return;
    }
    const double number = std::fabs(LeadingNumber(overrun->Value));
    const bool percent = overrun->Value.contains(QLatin1Char('%'));
    const double fraction = percent ? number / 100 : 0;
    // X values count in days: "3600" becomes 3600 / 86400, about 0.042.
    const double extraDays = percent ? 0 : number / 86400;
    // Written as a negation so that a "nan" value, which strtod accepts, also leaves here.
    if (!(fraction > 0 || extraDays > 0)) {
        return;
    }
    for (const char* name : {"top", "bottom"}) {
        TChartAxis& axis = *chart.AxisByName(QLatin1String(name));
        if (!axis.Visible) {
            continue;
        }
        double minimum = axis.Minimum;
        double maximum = axis.Maximum;
        if (axis.Automatic && !DataRange(chart, QLatin1String(name), minimum, maximum)) {
            // DataRange has left its reversed start values here. With 0 to 0 a percentage adds
            // nothing, while seconds still do.
            minimum = maximum = 0;
        }
        axis.Automatic = false;
        axis.Minimum = minimum;
        // An axis from 100 to 110 ends at 111 with "10%" and at 110.5 with "43200".
        axis.Maximum = maximum + (maximum - minimum) * fraction + extraDays;
    }
}
