/*
 * Finds the chart pictures in a stylesheet's "img" elements and checks their number and size
 * against limits. ChartPicturesOf only collects, accepting odd or missing numbers as 0; refusing
 * is left to ChartPicturesWithinBounds, which works on the collected list.
 */
#include "reportengine/stylesheet/chart_pictures.h"

#include <memory>

#include "datastore/common/string_list.h"
#include "datastore/common/utilities.h"
#include "reportengine/stylesheet/xsl_document.h"

namespace {

int NumberOf(const QString& text, bool& ok) {
    // The whole trimmed text must be a number: " 120 " gives 120, while "50%" and "120px" give 0
    // with `ok` false.
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : 0;
}

}  // namespace

QList<TChartPicture> ChartPicturesOf(const TXslDocument& stylesheet) {
    static const QString marker = QStringLiteral("chart.jpg?");
    QList<TChartPicture> pictures;
    int position = 0;
    for (const QHash<QString, QString>& img : stylesheet.ElementsByTagName(QStringLiteral("img"))) {
        // Counted before the filter, so images that are no charts take up positions too.
        ++position;
        const QString src = img.value(QStringLiteral("src"));
        const qsizetype at = src.indexOf(marker);
        if (at < 0) {
            continue;
        }
        TChartPicture picture;
        picture.Position = position;
        picture.Source = src;
        // In "img/chart.jpg?chartid=4" the marker is found at 4 and is 10 long, so the pairs start
        // at 14 with "chartid=4".
        const std::unique_ptr<TStringList> pairs = ParseNameValueList(src.mid(at + marker.size()), QLatin1Char('&'));
        bool ok = false;
        picture.ChartId = NumberOf(pairs->Values(QStringLiteral("chartid")), ok);
        picture.Width = NumberOf(img.value(QStringLiteral("width")), picture.HasWidth);
        picture.Height = NumberOf(img.value(QStringLiteral("height")), picture.HasHeight);
        pictures.append(picture);
    }
    return pictures;
}

bool ChartPicturesWithinBounds(const QList<TChartPicture>& pictures, QString& error, const TXmlBudgetLimits& limits) {
    // A count equal to the limit is still accepted.
    if (pictures.size() > limits.ChartPictures) {
        error = QStringLiteral("The report asks for %1 chart pictures, more than %2 (ReportChartPictureLimit)")
                    .arg(pictures.size())
                    .arg(limits.ChartPictures);
        return false;
    }
    for (const TChartPicture& picture : pictures) {
        // A missing width or height is 0 here and so does not exceed a limit of 0 or more. The
        // first picture that is too large ends the check and is the one named in `error`.
        if (picture.Width > limits.ChartPictureSide || picture.Height > limits.ChartPictureSide) {
            error = QStringLiteral("The report's chart picture %1 of %2 x %3 pixels exceeds %4 pixels per side "
                                   "(ReportChartPictureMaxSize)")
                        .arg(picture.Position)
                        .arg(picture.Width)
                        .arg(picture.Height)
                        .arg(limits.ChartPictureSide);
            return false;
        }
    }
    return true;
}
