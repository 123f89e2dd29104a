/*
 * Reads and writes chart templates as JSON. LoadChartTemplate checks size, first character and
 * format name before TemplateFromJson builds the chart from small typed readers; these throw
 * TBadTemplate, which is caught there and turned into an error text. SaveChartTemplate writes the
 * same keys through AxisToJson and SeriesToJson, so a key added or renamed on one side must change
 * on the other. The axis and kind tables serve both directions.
 */
#include "reportengine/charts/chart_template.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <limits>
#include <stdexcept>

namespace {

// Written by SaveChartTemplate and required by LoadChartTemplate; with another value, templates
// already saved would be refused.
const QLatin1String kFormatName("qorv-chart-template");

// The order must match the pointer array in AxisByName, which pairs the two by index. The names
// are also the keys under "axes" and must stay lower case, as they are compared with lowered text.
const char* const kAxisNames[] = {"left", "right", "top", "bottom", "custom0", "custom1", "custom2", "custom3"};

struct TKindName {
    TSeriesKind kind;
    const char* name;
};
// Used for reading and writing. A kind without an entry here would be saved without a name, and
// the template would then be refused on loading.
const TKindName kKinds[] = {{TSeriesKind::Line, "line"},
                            {TSeriesKind::Points, "points"},
                            {TSeriesKind::Area, "area"},
                            {TSeriesKind::Bar, "bar"}};

// A template whose content does not fit the format.
struct TBadTemplate : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The alpha is written only when the colour is not opaque: pure red gives "#ff0000", at alpha 128
// it gives "#80ff0000". ColorOf reads both forms.
QString ColorText(const QColor& color) {
    return color.name(color.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb);
}

// Only a missing key takes the fallback. A value that is present but no colour, a JSON number for
// instance, throws.
QColor ColorOf(const QJsonObject& object, const char* key, const QColor& fallback) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined()) {
        return fallback;
    }
    const QColor color = QColor::fromString(value.toString());
    if (!color.isValid()) {
        throw TBadTemplate(std::string("invalid colour in \"") + key + "\"");
    }
    return color;
}

// As with colours, only a missing key takes the fallback; text or a JSON null under the key
// throws.
double NumberOf(const QJsonObject& object, const char* key, double fallback) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined()) {
        return fallback;
    }
    if (!value.isDouble()) {
        throw TBadTemplate(std::string("\"") + key + "\" is no number");
    }
    return value.toDouble();
}

// A whole number; one beyond the range of int reads as its nearest end (a cast of it
// would be undefined).
int WholeNumberOf(const QJsonObject& object, const char* key, int fallback) {
    const double number = NumberOf(object, key, fallback);
    // Clamped first, then cut towards zero by the cast: 2.9 reads as 2, -2.9 as -2 and 1e12 as
    // 2147483647.
    return static_cast<int>(std::clamp(number, double(std::numeric_limits<int>::min()),
                                       double(std::numeric_limits<int>::max())));
}

// More lenient than NumberOf and ColorOf: a value of the wrong type, such as 1 or "true", quietly
// takes the fallback.
bool BoolOf(const QJsonObject& object, const char* key, bool fallback) {
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isBool() ? value.toBool() : fallback;
}

// A value that is no string takes the fallback without an error, as in BoolOf.
QString TextOf(const QJsonObject& object, const char* key, const QString& fallback = QString()) {
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : fallback;
}

// Each key here has its counterpart in AxisFromJson; a field added to only one of them is lost on
// the way through a file.
QJsonObject AxisToJson(const TChartAxis& axis) {
    QJsonObject object{{"visible", axis.Visible},
                       {"title", axis.Title},
                       {"titleColor", ColorText(axis.TitleColor)},
                       {"color", ColorText(axis.Color)},
                       {"grid", axis.Grid},
                       {"dateTime", axis.DateTime},
                       {"labelFormat", axis.LabelFormat},
                       {"multiLineLabels", axis.MultiLineLabels},
                       {"automatic", axis.Automatic},
                       {"minimum", axis.Minimum},
                       {"maximum", axis.Maximum},
                       {"rightSide", axis.RightSide},
                       {"startPosition", axis.StartPosition},
                       {"endPosition", axis.EndPosition},
                       {"titleSize", axis.TitleSize},
                       {"titleBold", axis.TitleBold}};
    return object;
}

// Starts from a default TChartAxis and passes its current values as fallbacks, so keys missing
// from a template keep the defaults of the type.
TChartAxis AxisFromJson(const QJsonObject& object) {
    TChartAxis axis;
    axis.Visible = BoolOf(object, "visible", axis.Visible);
    axis.Title = TextOf(object, "title");
    axis.TitleColor = ColorOf(object, "titleColor", axis.TitleColor);
    axis.Color = ColorOf(object, "color", axis.Color);
    axis.Grid = BoolOf(object, "grid", axis.Grid);
    axis.DateTime = BoolOf(object, "dateTime", axis.DateTime);
    axis.LabelFormat = TextOf(object, "labelFormat");
    axis.MultiLineLabels = BoolOf(object, "multiLineLabels", axis.MultiLineLabels);
    axis.Automatic = BoolOf(object, "automatic", axis.Automatic);
    axis.Minimum = NumberOf(object, "minimum", axis.Minimum);
    axis.Maximum = NumberOf(object, "maximum", axis.Maximum);
    axis.RightSide = BoolOf(object, "rightSide", axis.RightSide);
    axis.StartPosition = NumberOf(object, "startPosition", axis.StartPosition);
    axis.EndPosition = NumberOf(object, "endPosition", axis.EndPosition);
    // Held within 0 .. kMaxChartTitleSize whatever the template says; a missing size reads as 0.
    axis.TitleSize = std::clamp(WholeNumberOf(object, "titleSize", 0), 0, kMaxChartTitleSize);
    axis.TitleBold = BoolOf(object, "titleBold", axis.TitleBold);
    return axis;
}

// Returns the name in lower case, or throws when it does not suit the direction. "Top" passes as
// "top" for a horizontal axis but throws for a vertical one, where left, right and custom0 to
// custom3 are accepted.
QString CheckedAxisName(const QString& name, bool horizontal) {
    const QString lower = name.toLower();
    const bool valid = horizontal ? (lower == QLatin1String("bottom") || lower == QLatin1String("top"))
                                  : (lower != QLatin1String("bottom") && lower != QLatin1String("top") &&
                                     std::find(std::begin(kAxisNames), std::end(kAxisNames), lower) !=
                                         std::end(kAxisNames));
    if (!valid) {
        throw TBadTemplate("unknown axis \"" + name.toStdString() + "\"");
    }
    return lower;
}

TChartSeries SeriesFromJson(const QJsonObject& object) {
    TChartSeries series;
    series.Name = TextOf(object, "name");
    series.Title = TextOf(object, "title");
    // A missing kind means a line, but an unknown one throws. The comparison minds case, so "Line"
    // is refused although axis names may be written in any case.
    const QString kind = TextOf(object, "kind", QStringLiteral("line"));
    bool known = false;
    for (const TKindName& k : kKinds) {
        if (kind == QLatin1String(k.name)) {
            series.Kind = k.kind;
            known = true;
        }
    }
    if (!known) {
        throw TBadTemplate("unknown series kind \"" + kind.toStdString() + "\"");
    }
    series.Stairs = BoolOf(object, "stairs", false);
    series.Marks = BoolOf(object, "marks", false);
    series.Color = ColorOf(object, "color", series.Color);
    series.LineWidth = WholeNumberOf(object, "lineWidth", series.LineWidth);
    // The default axis names of TChartSeries pass through the same check, so they too must be
    // names valid for their direction.
    series.HorizontalAxis = CheckedAxisName(TextOf(object, "horizontalAxis", series.HorizontalAxis), true);
    series.VerticalAxis = CheckedAxisName(TextOf(object, "verticalAxis", series.VerticalAxis), false);
    series.XField = TextOf(object, "xField");
    series.YField = TextOf(object, "yField");
    // A missing "points" gives an empty array and a series without points. One bad entry, such as
    // [1] or [1, null], refuses the whole template instead of dropping the point.
    for (const QJsonValue& point : object.value(QLatin1String("points")).toArray()) {
        const QJsonArray pair = point.toArray();
        if (pair.size() != 2 || !pair[0].isDouble() || !pair[1].isDouble()) {
            throw TBadTemplate("a point is not a pair of numbers");
        }
        series.Points.append({pair[0].toDouble(), pair[1].toDouble()});
    }
    return series;
}

// The inverse of SeriesFromJson. The points are written along with the settings, so a chart saved
// after its queries have run carries their data.
QJsonObject SeriesToJson(const TChartSeries& series) {
    QJsonArray points;
    for (const TChartPoint& point : series.Points) {
        points.append(QJsonArray{point.X, point.Y});
    }
    QString kind;
    for (const TKindName& k : kKinds) {
        if (k.kind == series.Kind) {
            kind = QLatin1String(k.name);
        }
    }
    return QJsonObject{{"name", series.Name},
                       {"title", series.Title},
                       {"kind", kind},
                       {"stairs", series.Stairs},
                       {"marks", series.Marks},
                       {"color", ColorText(series.Color)},
                       {"lineWidth", series.LineWidth},
                       {"horizontalAxis", series.HorizontalAxis},
                       {"verticalAxis", series.VerticalAxis},
                       {"xField", series.XField},
                       {"yField", series.YField},
                       {"points", points}};
}

// Builds a chart of its own and returns it only when everything was read, so a throw halfway
// leaves the caller's chart alone. A missing section reads as an empty object, whose keys then all
// take their defaults.
TChartTemplate TemplateFromJson(const QJsonObject& root) {
    TChartTemplate chart;
    // A missing version reads as 0 and is refused; a version above kChartTemplateVersion is
    // refused too, rather than read in part.
    const int version = WholeNumberOf(root, "version", 0);
    if (version < 1 || version > kChartTemplateVersion) {
        throw TBadTemplate("unsupported version " + std::to_string(version));
    }
    const QJsonObject title = root.value(QLatin1String("title")).toObject();
    chart.Title = TextOf(title, "text");
    chart.SubTitle = TextOf(title, "subText");
    chart.Foot = TextOf(title, "foot");
    chart.TitleColor = ColorOf(title, "color", chart.TitleColor);
    chart.BackgroundColor = ColorOf(root, "backgroundColor", chart.BackgroundColor);
    chart.PlotColor = ColorOf(root, "plotColor", chart.PlotColor);
    const QJsonObject margins = root.value(QLatin1String("margins")).toObject();
    chart.MarginLeft = WholeNumberOf(margins, "left", chart.MarginLeft);
    chart.MarginTop = WholeNumberOf(margins, "top", chart.MarginTop);
    chart.MarginRight = WholeNumberOf(margins, "right", chart.MarginRight);
    chart.MarginBottom = WholeNumberOf(margins, "bottom", chart.MarginBottom);
    const QJsonObject legend = root.value(QLatin1String("legend")).toObject();
    chart.LegendVisible = BoolOf(legend, "visible", chart.LegendVisible);
    chart.LegendAlignment = TextOf(legend, "alignment", chart.LegendAlignment);
    chart.LegendColor = ColorOf(legend, "color", chart.LegendColor);
    chart.LegendCheckBoxes = BoolOf(legend, "checkBoxes", chart.LegendCheckBoxes);
    // A negative count becomes 0.
    chart.PointsPerPage = std::max(0, WholeNumberOf(root, "pointsPerPage", 0));
    const QJsonObject axes = root.value(QLatin1String("axes")).toObject();
    // Goes by the known names, not by the keys found: an axis the template leaves out keeps its
    // defaults, and an unknown key under "axes" is ignored. AxisByName knows each of these names,
    // so its result can be dereferenced.
    for (const char* name : kAxisNames) {
        if (axes.contains(QLatin1String(name))) {
            *chart.AxisByName(QLatin1String(name)) = AxisFromJson(axes.value(QLatin1String(name)).toObject());
        }
    }
    for (const QJsonValue& series : root.value(QLatin1String("series")).toArray()) {
        chart.Series.append(SeriesFromJson(series.toObject()));
    }
    for (const QJsonValue& value : root.value(QLatin1String("lines")).toArray()) {
        const QJsonObject object = value.toObject();
        TChartLine line;
        line.Name = TextOf(object, "name");
        // `false` asks for a vertical axis: a line stands at a value of such an axis, and "bottom"
        // or "top" throws.
        line.Axis = CheckedAxisName(TextOf(object, "axis", line.Axis), false);
        line.Value = NumberOf(object, "value", 0);
        line.Color = ColorOf(object, "color", line.Color);
        line.Width = WholeNumberOf(object, "width", line.Width);
        line.Active = BoolOf(object, "active", line.Active);
        chart.Lines.append(line);
    }
    return chart;
}

}  // namespace

// Shares the lookup of the const overload. Casting const away is sound because this overload is
// only called on a chart that is not const.
TChartAxis* TChartTemplate::AxisByName(const QString& name) {
    return const_cast<TChartAxis*>(static_cast<const TChartTemplate*>(this)->AxisByName(name));
}

const TChartAxis* TChartTemplate::AxisByName(const QString& name) const {
    const QString lower = name.toLower();
    // In the order of kAxisNames; entry i there names the axis at i here. A new axis needs an
    // entry in both and a higher loop bound. Any other name gives null, which callers with names
    // from outside must check.
    const TChartAxis* axes[] = {&Left, &Right, &Top, &Bottom, &Custom[0], &Custom[1], &Custom[2], &Custom[3]};
    for (int i = 0; i < 8; ++i) {
        if (lower == QLatin1String(kAxisNames[i])) {
            return axes[i];
        }
    }
    return nullptr;
}

bool LoadChartTemplate(const QByteArray& bytes, TChartTemplate& chart, QString* error) {
    const auto fail = [error](const QString& text) {
        if (error) {
            *error = text;
        }
        return false;
    };
    // No bytes count as a template without settings: the chart is reset to its defaults and the
    // call succeeds. On each failure below, the chart keeps what it held.
    if (bytes.isEmpty()) {
        chart = TChartTemplate();
        return true;
    }
    // Checked before parsing, so that an oversized template costs no parsing work.
    if (bytes.size() > kMaxChartTemplateBytes) {
        return fail(QStringLiteral("The chart template is too large"));
    }
    // Looks for the opening brace after leading white space, within the first 64 bytes only; a
    // JSON text indented further than that is taken for the other format.
    const QByteArray start = bytes.left(64).trimmed();
    if (!start.startsWith('{')) {
        // Not this format: a binary chart stream, which is not read.
        return fail(QLatin1String(kOldChartTemplateMessage));
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    // True for broken JSON and also for valid JSON whose top level is an array.
    if (!document.isObject()) {
        return fail(QStringLiteral("The chart template is not readable: ") + parseError.errorString());
    }
    const QJsonObject root = document.object();
    if (root.value(QLatin1String("format")).toString() != kFormatName) {
        return fail(QStringLiteral("The chart template is not readable: it is no chart template"));
    }
    // Only TBadTemplate is turned into an error text; other exceptions pass on to the caller.
    try {
        chart = TemplateFromJson(root);
    } catch (const TBadTemplate& bad) {
        return fail(QStringLiteral("The chart template is not readable: ") + QString::fromStdString(bad.what()));
    }
    return true;
}

QByteArray SaveChartTemplate(const TChartTemplate& chart) {
    QJsonObject axes;
    // All axes are written, hidden and unchanged ones too, so a saved template does not depend on
    // the defaults of TChartAxis when it is read again.
    for (const char* name : kAxisNames) {
        axes.insert(QLatin1String(name), AxisToJson(*chart.AxisByName(QLatin1String(name))));
    }
    QJsonArray series;
    for (const TChartSeries& one : chart.Series) {
        series.append(SeriesToJson(one));
    }
    QJsonArray lines;
    for (const TChartLine& line : chart.Lines) {
        lines.append(QJsonObject{{"name", line.Name},
                                 {"axis", line.Axis},
                                 {"value", line.Value},
                                 {"color", ColorText(line.Color)},
                                 {"width", line.Width},
                                 {"active", line.Active}});
    }
    // The nesting must mirror TemplateFromJson: a key moved to another section would read as
    // missing and quietly take its default.
    const QJsonObject root{
        {"format", kFormatName},
        {"version", kChartTemplateVersion},
        {"title",
         QJsonObject{{"text", chart.Title},
                     {"subText", chart.SubTitle},
                     {"foot", chart.Foot},
                     {"color", ColorText(chart.TitleColor)}}},
        {"backgroundColor", ColorText(chart.BackgroundColor)},
        {"plotColor", ColorText(chart.PlotColor)},
        {"margins", QJsonObject{{"left", chart.MarginLeft},
                                {"top", chart.MarginTop},
                                {"right", chart.MarginRight},
                                {"bottom", chart.MarginBottom}}},
        {"legend", QJsonObject{{"visible", chart.LegendVisible},
                               {"alignment", chart.LegendAlignment},
                               {"color", ColorText(chart.LegendColor)},
                               {"checkBoxes", chart.LegendCheckBoxes}}},
        {"pointsPerPage", chart.PointsPerPage},
        {"axes", axes},
        {"series", series},
        {"lines", lines},
    };
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}
