/*
 * Runs one search against the database and ties its rows to the nodes of the location tree. Search
 * builds the SQL for the chosen kind, then drops rows whose location has no node within the user's
 * rights and tags the visibility callback refuses. For the rows that remain, LocationPath builds
 * the path text and marks the nodes on the way, so a search changes the tree as well as returning
 * hits. Marks stay until ResetTreeImages runs, which the caller does before a new search.
 */
#include "desktop/search/location_search.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <algorithm>

#include "datastore/common/location_right.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"

namespace {

// Value in a node's user data that gets the trash picture; the same data field holds the location
// id that FindLocationNode compares.
constexpr int kDeletedItems = 3;

// The tree's folder picture with a dot in the hit's colour.
QIcon MarkedFolder(const QColor& colour) {
    QPixmap picture = QApplication::style()->standardIcon(QStyle::SP_DirIcon).pixmap(16, 16);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    // The dot fills the lower right quarter of the 16 by 16 picture.
    painter.drawEllipse(QRectF(8, 8, 8, 8));
    // Painting has to end before the pixmap is copied into the icon.
    painter.end();
    return QIcon(picture);
}

// Fifteen significant digits hide binary rounding noise, so 0.1 reads "0.1", and the 'g' format
// drops trailing zeros.
QString NumberText(double value) {
    return QString::number(value, 'g', 15);
}

// Name searches: the column and the text are compared without case on every database,
// and the text matches anywhere ("%" and "_" typed by the user stay wildcards).
QString NameSql(const QString& table, const QString& first, const QString& second, const QString& third) {
    // There are three placeholders whatever the table, because Search binds all three; a table
    // with a single name column passes it three times. Table and column names are joined into the
    // text and must come from constants, while the user's text goes in as a parameter. Search
    // relies on the order by LOCID to build each path once.
    return QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" WHERE UPPER(") + first +
           QStringLiteral(") like :searchName OR UPPER(") + second + QStringLiteral(") like :searchCode OR UPPER(") +
           third + QStringLiteral(") like :searchDAQ ORDER BY LOCID");
}

}  // namespace

// The rights list is kept by reference, so it must outlive this object, and later changes to it
// take effect in the next lookup.
TLocationSearch::TLocationSearch(TVardelDatabase* database, QTreeWidget* navTree, const QList<TLocationRight*>& rights,
                                 TTagVisible tagVisible)
    : database_(database), navTree_(navTree), rights_(rights), tagVisible_(std::move(tagVisible)) {}

void TLocationSearch::SetNodeImage(QTreeWidgetItem* node, int imageIndex) {
    node->setData(0, kTreeImageRole, imageIndex);
    if (imageIndex == kImageHit) {
        // Built at the first use and then shared by all nodes; it needs a running QApplication for
        // the style.
        static const QIcon hit = MarkedFolder(QColor(0, 90, 200));
        node->setIcon(0, hit);
    } else if (imageIndex == kImageAlarmHit) {
        static const QIcon alarm = MarkedFolder(QColor(220, 0, 0));
        node->setIcon(0, alarm);
    } else {
        // Going back to the ordinary picture has to choose again between trash and folder, since a
        // hit mark replaces either one.
        const bool bin = node->data(0, Qt::UserRole).toInt() == kDeletedItems;
        node->setIcon(0, QApplication::style()->standardIcon(bin ? QStyle::SP_TrashIcon : QStyle::SP_DirIcon));
    }
}

QTreeWidgetItem* TLocationSearch::FindLocationNode(int locationId) const {
    // The rights are checked before the tree, so a node that is present but not granted counts as
    // not found.
    const bool granted = std::any_of(rights_.cbegin(), rights_.cend(),
                                     [locationId](const TLocationRight* r) { return r->LocId == locationId; });
    if (!granted || !navTree_) {
        return nullptr;
    }
    for (QTreeWidgetItemIterator it(navTree_); *it; ++it) {
        if ((*it)->data(0, Qt::UserRole).toInt() == locationId) {
            return *it;
        }
    }
    return nullptr;
}

// Climbs from the location's node to the root and puts each text in front: a node "Hall 2" below
// "Plant" gives "Plant\Hall 2".
QString TLocationSearch::LocationPath(int locationId, bool alarm) const {
    QStringList path;
    for (QTreeWidgetItem* node = FindLocationNode(locationId); node; node = node->parent()) {
        path.prepend(node->text(0));
        SetNodeImage(node, alarm ? kImageAlarmHit : kImageHit);
    }
    return path.join(QLatin1Char('\\'));
}

void TLocationSearch::ResetTreeImages() const {
    if (!navTree_) {
        return;
    }
    for (QTreeWidgetItemIterator it(navTree_); *it; ++it) {
        SetNodeImage(*it, kImageOrdinary);
    }
}

QList<TSearchHit> TLocationSearch::Search(const SEARCHINFO& info, QString& error) const {
    QList<TSearchHit> hits;
    const int kind = info.type;
    const bool tagRows = kind == kSearchTagAlarm || kind == kSearchTagValue || kind == kSearchTag;
    TADOQuery* query = NewQuery(database_, true);
    try {
        QString unit;
        QString nameColumn;
        if (kind == kSearchTagAlarm) {
            // The position in this array is the alarm condition's number, in the same order as the
            // dialog's alarm buttons. Entry 4 only picks tags that have a time limit; whether the
            // limit has passed is tested row by row below.
            static const char* const conditions[] = {"AND MeasuredValue < lololim", "AND MeasuredValue < lolim",
                                                     "AND MeasuredValue > hilim", "AND MeasuredValue > hihilim",
                                                     "AND timelim>0"};
            QString sql = QStringLiteral(
                "SELECT M1.MEASUREDVALUE, M1.TIMEOFMEASUREMENT, Tags.LOCID, Tags.TAGNAME, Tags.TIMELIM, "
                "Tags.DISPLAYRIGHT, Params.UNIT FROM RecentValues M1, Tags, Params "
                "WHERE M1.TagID=Tags.TagID AND Tags.ParID=Params.ParID ");
            // Keeps the index inside the array; another value, such as -1 for no checked button,
            // adds no condition.
            if (info.alarmCondition >= 0 && info.alarmCondition <= 4) {
                sql += QLatin1String(conditions[info.alarmCondition]);
            }
            query->SetSQL(sql + QStringLiteral(" ORDER BY Tags.LOCID, Tags.TAGNAME"));
        } else if (kind == kSearchTagValue) {
            // All hits of a value search share one parameter, so its unit is read once beforehand.
            // The same query object then takes the main statement.
            query->SetSQL(QStringLiteral("SELECT UNIT FROM PARAMS WHERE PARID=:parID"));
            SetQueryParam(query->Parameters, QStringLiteral("parID"), info.parameter, false, 0);
            query->Open();
            unit = query->Eof() ? QString() : query->Fields(0)->AsString();
            query->SetSQL(QStringLiteral(
                "SELECT M1.MEASUREDVALUE, Tags.LOCID, Tags.TAGNAME, Tags.DISPLAYRIGHT FROM RecentValues M1, Tags "
                "WHERE M1.TagID=Tags.TagID AND TAGS.PARID=:parID AND MeasuredValue >=:minValue "
                "AND MeasuredValue <=:maxValue ORDER BY Tags.LOCID, Tags.TAGNAME"));
            SetQueryParam(query->Parameters, QStringLiteral("parID"), info.parameter, false, 0);
            // Bounds typed in reverse still work: 20 and 5 search from 5 to 20, both ends
            // included.
            SetQueryParam(query->Parameters, QStringLiteral("minValue"), std::min(info.minimum, info.maximum), false,
                          0);
            SetQueryParam(query->Parameters, QStringLiteral("maxValue"), std::max(info.minimum, info.maximum), false,
                          0);
        } else {
            // An empty name would become the pattern "%%", which matches every name that is not
            // null. This exit skips the shared FreeQuery at the end, so it frees the query itself.
            if (info.name.isEmpty()) {
                FreeQuery(database_, query);
                return hits;
            }
            switch (kind) {
                case kSearchTag:
                    // No nameColumn is needed here, because tag rows take their name from TAGNAME
                    // in the loop.
                    query->SetSQL(NameSql(QStringLiteral("Tags"), QStringLiteral("TagName"), QStringLiteral("TagCode"),
                                          QStringLiteral("daqTag")));
                    break;
                case kSearchChart:
                    nameColumn = QStringLiteral("ChartName");
                    query->SetSQL(NameSql(QStringLiteral("Charts"), QStringLiteral("ChartName"),
                                          QStringLiteral("ChartName"), QStringLiteral("ChartName")));
                    break;
                case kSearchReport:
                    nameColumn = QStringLiteral("ReportName");
                    query->SetSQL(NameSql(QStringLiteral("Reports"), QStringLiteral("ReportName"),
                                          QStringLiteral("ReportName"), QStringLiteral("ReportName")));
                    break;
                // Covers the location search and also any type outside the list, such as -1.
                default:
                    nameColumn = QStringLiteral("LocName");
                    query->SetSQL(NameSql(QStringLiteral("Locations"), QStringLiteral("LocName"),
                                          QStringLiteral("LocCode"), QStringLiteral("DaqCode")));
                    break;
            }
            // Upper case matches the UPPER() around the columns: "pump" is searched as "%PUMP%".
            const QString pattern = QLatin1Char('%') + info.name.toUpper() + QLatin1Char('%');
            for (const char* name : {"searchName", "searchCode", "searchDAQ"}) {
                SetQueryParam(query->Parameters, QLatin1String(name), pattern, false, 0);
            }
        }
        query->Open();
        // Read once, so that all rows are judged against the same moment.
        const TDateTime now = Clock();
        int previousLocation = -1;
        QString path;
        for (; !query->Eof(); query->Next()) {
            const int locationId = query->FieldByName(QStringLiteral("LOCID"))->AsInteger();
            if (!FindLocationNode(locationId)) {
                continue;  // a location the user does not see
            }
            TSearchHit hit;
            hit.locationId = locationId;
            if (tagRows) {
                // DISPLAYRIGHT holds three groups of four bits, and the shifts fold them into the
                // lowest four. For 0x120 the groups 0, 2 and 1 combine to 3 there. The sign is
                // dropped first so that the shifts bring in no sign bits. Without a callback no
                // tag is filtered out.
                const int right = std::abs(query->FieldByName(QStringLiteral("DISPLAYRIGHT"))->AsInteger());
                if (tagVisible_ && !tagVisible_(locationId, right | (right >> 4) | (right >> 8))) {
                    continue;  // a tag the user sees on no page
                }
                hit.name = query->FieldByName(QStringLiteral("TAGNAME"))->AsString();
            }
            if (kind == kSearchTagAlarm) {
                const TDateTime time = query->FieldByName(QStringLiteral("TIMEOFMEASUREMENT"))->AsDateTime();
                if (info.alarmCondition == 4) {
                    // Both sides are in days. With a limit of 0.5, a value 18 hours old (0.75) is
                    // a hit, and one exactly at the limit is not.
                    if (now - time <= query->FieldByName(QStringLiteral("TIMELIM"))->AsFloat()) {
                        continue;
                    }
                    hit.value = FormatDateTime(QStringLiteral("d-mmm hh:nn"), time);
                    // The value column shows a time here, so the unit column says what it means.
                    hit.unit = QStringLiteral("Last time");
                } else {
                    hit.value = NumberText(query->FieldByName(QStringLiteral("MEASUREDVALUE"))->AsFloat());
                    hit.unit = query->FieldByName(QStringLiteral("UNIT"))->AsString();
                }
            } else if (kind == kSearchTagValue) {
                hit.value = NumberText(query->FieldByName(QStringLiteral("MEASUREDVALUE"))->AsFloat());
                hit.unit = unit;
            } else if (!tagRows) {
                hit.name = query->FieldByName(nameColumn)->AsString();
            }
            // Rows come ordered by location: each hit location's path is marked once.
            if (locationId != previousLocation) {
                path = LocationPath(locationId, kind == kSearchTagAlarm);
                previousLocation = locationId;
            }
            hit.path = path;
            hits << hit;
        }
    } catch (const EDatabaseError& failure) {
        error = failure.Message();
    }
    // Reached after a full run and after a database error alike, so the query is released in both
    // cases.
    FreeQuery(database_, query);
    return hits;
}
