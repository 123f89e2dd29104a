/*
 * Turns import settings into one line of text and back. The outer level is a list of key=value
 * pairs joined by "&"; the tag columns sit in one of them as entries joined by ";", whose
 * comma-separated fields are told apart by position alone. Both reading constructors start from
 * the member defaults in the header and overwrite what the text supplies, so short texts still
 * give complete objects. Each key and field position is written by one method and read by another,
 * so the two must change together.
 */
#include "desktop/datatools/import/file_properties.h"

#include <QByteArray>

#include "datastore/common/string_list.h"
#include "datastore/common/utilities.h"

namespace {

// An integer value of the text form; the default when it is missing or no number.
int ImportIntValue(const QString& text, int fallback) {
    // Blanks around the number are dropped, so " 12 " gives 12. An empty text, "12.5" or a number
    // too large for an int gives the fallback.
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : fallback;
}

// Doubles are written with six decimals and a point in any locale.
QString ImportDoubleText(double value) {
    // Fixed notation rounds to the sixth decimal: 1.23456789 becomes "1.234568" and 2 becomes
    // "2.000000".
    return QString::fromLatin1(QByteArray::number(value, 'f', 6));
}

// A decimal number with a point; 0.0 when the text is none.
double ImportDoubleValue(const QString& text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok ? value : 0.0;
}

QString ImportQuoted(const QString& text) {
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// A text of a tag entry as the stored form can hold it: that form has no escaping, and a
// double quote would end the field and a ";" the entry. Names come from data files, so
// such a text is kept with an apostrophe and a comma in their places.
QString ImportEntryQuoted(QString text) {
    // For example, Level "A"; top becomes Level 'A', top. The change is made on the by-value copy,
    // so the tag in memory keeps its own text.
    text.replace(QLatin1Char('"'), QLatin1Char('\''));
    text.replace(QLatin1Char(';'), QLatin1Char(','));
    return ImportQuoted(text);
}

}  // namespace

// Fields are taken by position and each is set only if the text reaches that far. The text
// 7,Level,3 sets TagId 7, TagText "Level" and FieldPosition 3, while the length stays 8 and the
// factor 1.0.
TagProperties::TagProperties(const QString& text) {
    TStringList fields;
    const int count = SplitDelimitedText(text, QStringLiteral(","), QStringLiteral("\""), fields);
    const auto field = [&fields, count](int index) { return index < count ? fields[index] : QString(); };
    if (count > 0)
        TagId = ImportIntValue(field(0), 0);
    if (count > 1)
        TagText = field(1);
    // The fallbacks 1 and 8 for position and length repeat the member defaults in the header, so a
    // damaged number ends up the same as a missing one. Change them in both places.
    if (count > 2)
        FieldPosition = ImportIntValue(field(2), 1);
    if (count > 3)
        FieldLength = ImportIntValue(field(3), 8);
    if (count > 4)
        TagName = field(4);
    if (count > 5)
        TagCode = field(5);
    if (count > 6)
        TagUnit = field(6);
    if (count > 7)
        ValueFactor = ImportDoubleValue(field(7));
    if (count > 8)
        ValueOffset = ImportDoubleValue(field(8));
    if (count > 9)
        FactorMode = ImportIntValue(field(9), 0);
    if (count > 10)
        ConversionTableId = ImportIntValue(field(10), 0);
}

// The arguments follow the field order of the text form, factor before offset, while the
// initialisers follow the declaration order, offset before factor. Both are doubles, so the
// compiler would not notice a swap. HasDependants is no argument and starts as false.
TagProperties::TagProperties(int tagId, const QString& tagText, int fieldPosition, int fieldLength,
                             const QString& name, const QString& code, const QString& unit, double factor,
                             double offset, int factorMode, int conversionTableId)
    : TagId(tagId),
      FieldPosition(fieldPosition),
      FieldLength(fieldLength),
      TagText(tagText),
      TagName(name),
      TagCode(code),
      TagUnit(unit),
      ValueOffset(offset),
      ValueFactor(factor),
      FactorMode(factorMode),
      ConversionTableId(conversionTableId) {}

// The order here must match the indexes 0 to 10 in the reading constructor. A tag may give
// 5,"Level",2,8,"Level","LEVEL","m",1.000000,0.000000,0,0.
QString TagProperties::ToText() const {
    const QChar comma = QLatin1Char(',');
    return QString::number(TagId) + comma + ImportEntryQuoted(TagText) + comma + QString::number(FieldPosition) + comma +
           QString::number(FieldLength) + comma + ImportEntryQuoted(TagName) + comma + ImportEntryQuoted(TagCode) + comma +
           ImportEntryQuoted(TagUnit) + comma + ImportDoubleText(ValueFactor) + comma + ImportDoubleText(ValueOffset) + comma +
           QString::number(FactorMode) + comma + QString::number(ConversionTableId);
}

// The members already hold their defaults when this body runs, so passing a member as its own
// fallback leaves it unchanged when the key is missing or not numeric. A new default therefore
// needs changing only in the header.
FileProperties::FileProperties(const QString& text) {
    const std::unique_ptr<TStringList> pairs = ParseNameValueList(text, QLatin1Char('&'));
    const auto value = [&pairs](const char* key) { return pairs->Values(QString::fromLatin1(key)); };
    const auto integer = [&value](const char* key, int fallback) { return ImportIntValue(value(key), fallback); };

    FieldSeparator = integer("FLDSEP", FieldSeparator);
    DecimalSeparator = integer("DECSEP", DecimalSeparator);
    TextMarker = integer("TXTMRK", TextMarker);
    const QString format = value("DTF");
    if (!format.isEmpty())
        DateTimeFormat = format;
    // Seconds in the text; the fraction of an hour is cut towards zero.
    TimeZoneHours = qBound(-kMaxTimeZoneHours, integer("TZ", 0) / 3600, kMaxTimeZoneHours);
    NamesRow = integer("TNR", NamesRow);
    CodesRow = integer("TCR", CodesRow);
    UnitsRow = integer("TUR", UnitsRow);
    FirstRecordRow = integer("FRR", FirstRecordRow);
    LastRecordRow = integer("LRR", LastRecordRow);
    IncludeFilter = value("RIF");
    ExcludeFilter = value("REF");
    DatePosition = integer("DATEP", DatePosition);
    TimePosition = integer("TIMEP", TimePosition);
    // Any number above 0 switches the script on; a missing key counts as 0 and leaves it off.
    UsePreprocess = integer("PPS", 0) > 0;

    // Each entry begins with its tag id, so entries are cut at every ";".
    TStringList entries;
    SplitDelimitedText(value("TAGS"), QStringLiteral(";"), QStringLiteral("\""), entries);
    // Blank entries, as after a closing ";", become empty when trimmed, and AddTagFromText then
    // adds no column for them.
    for (int index = 0; index < entries.Count(); ++index)
        AddTagFromText(entries[index].trimmed());
}

// Writes the pairs in a fixed order, but reading looks them up by key and does not depend on it.
QString FileProperties::ToText() const {
    QStringList pairs;
    const auto add = [&pairs](const char* key, const QString& text) {
        pairs << QString::fromLatin1(key) + QLatin1Char('=') + text;
    };
    add("FLDSEP", QString::number(FieldSeparator));
    add("DECSEP", QString::number(DecimalSeparator));
    add("TXTMRK", QString::number(TextMarker));
    add("DTF", ImportQuoted(DateTimeFormat));
    // Stored as seconds: 2 hours become 7200, and reading divides by 3600 to get 2 again. Whole
    // hours within the limit of 23 thus survive the round trip.
    add("TZ", QString::number(TimeZoneHours * 3600));
    add("TNR", QString::number(NamesRow));
    add("TCR", QString::number(CodesRow));
    add("TUR", QString::number(UnitsRow));
    add("FRR", QString::number(FirstRecordRow));
    add("LRR", QString::number(LastRecordRow));
    // The phrases go through ImportQuoted and not ImportEntryQuoted, because replacing characters
    // in them would change which lines they match.
    add("RIF", ImportQuoted(IncludeFilter));
    add("REF", ImportQuoted(ExcludeFilter));
    add("DATEP", QString::number(DatePosition));
    add("TIMEP", QString::number(TimePosition));
    add("PPS", UsePreprocess ? QStringLiteral("1") : QStringLiteral("0"));
    if (!TagColumns.empty()) {
        QStringList entries;
        for (const auto& tag : TagColumns)
            entries << tag->ToText();
        add("TAGS", entries.join(QLatin1Char(';')));
    }
    return pairs.join(QLatin1Char('&'));
}

// The column belongs to TagColumns and the caller only borrows the pointer. It stays valid while
// further columns are added, since the vector moves the owning pointers and not the objects, but
// ClearTags ends its life.
TagProperties* FileProperties::AddTagFromText(const QString& text) {
    if (text.isEmpty())
        return nullptr;
    TagColumns.push_back(std::make_unique<TagProperties>(text));
    return TagColumns.back().get();
}

TagProperties* FileProperties::AddTag(int tagId, const QString& tagText, int fieldPosition, int fieldLength,
                                      const QString& name, const QString& code, const QString& unit, double factor,
                                      double offset, int factorMode, int conversionTableId) {
    TagColumns.push_back(std::make_unique<TagProperties>(tagId, tagText, fieldPosition, fieldLength, name, code,
                                                         unit, factor, offset, factorMode, conversionTableId));
    return TagColumns.back().get();
}

TagProperties* FileProperties::GetTag(int index) const {
    // The negative check must come before the cast, which would turn -1 into a huge index.
    if (index < 0 || index >= TagCount())
        return nullptr;
    return TagColumns[static_cast<std::size_t>(index)].get();
}
