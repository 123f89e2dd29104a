#pragma once

#include <QString>
#include <memory>
#include <vector>

// One tag column of an import: where its field stands in a record, which tag it goes
// to and how its values are converted. Its text form is one entry of the "TAGS" list:
//   %d,"%s",%d,%d,"%s","%s","%s",%lf,%lf,%d,%d
// TagId, TagText, FieldPosition, FieldLength, TagName, TagCode, TagUnit, ValueFactor,
// ValueOffset, FactorMode, ConversionTableId (doubles with six decimals and a point).
class TagProperties {
public:
    TagProperties() = default;
    // Reading never fails: a missing or damaged field keeps its default.
    explicit TagProperties(const QString& text);
    TagProperties(int tagId, const QString& tagText, int fieldPosition, int fieldLength, const QString& name,
                  const QString& code, const QString& unit, double factor, double offset, int factorMode,
                  int conversionTableId);
    virtual ~TagProperties() = default;

    QString ToText() const;

    int TagId = 0;
    int FieldPosition = 1;
    int FieldLength = 8;
    QString TagText;
    QString TagName;
    QString TagCode;
    QString TagUnit;
    double ValueOffset = 0.0;
    double ValueFactor = 1.0;
    int FactorMode = 0;
    int ConversionTableId = 0;
    // The tag is an input of calculated tags (set by the import run; never stored).
    bool HasDependants = false;
};

// How a data file of one kind is read: separators, date/time format and zone, header
// and record rows, phrases, date and time positions, and the tag columns. Its text form
// is one line of key=value pairs joined by "&"; the format, the phrases and the tag
// entries' texts are written as they are, so a double quote in them (or a ";" in a tag
// entry's text) would not read back the same: the wizard refuses such texts.
class FileProperties {
public:
    static constexpr const char* kDefaultDateTimeFormat = "yyyy/dd/mm hh:nn:ss";
    static constexpr int kMaxTimeZoneHours = 23;

    // Reading never fails: anything missing or not numeric keeps its default; an empty
    // text gives all defaults.
    explicit FileProperties(const QString& text = QString());
    virtual ~FileProperties() = default;
    FileProperties(const FileProperties&) = delete;
    FileProperties& operator=(const FileProperties&) = delete;

    QString ToText() const;

    void ClearTags() { TagColumns.clear(); }
    // Null for an empty text.
    TagProperties* AddTagFromText(const QString& text);
    TagProperties* AddTag(int tagId, const QString& tagText, int fieldPosition, int fieldLength, const QString& name,
                          const QString& code, const QString& unit, double factor, double offset, int factorMode,
                          int conversionTableId);
    // Null outside 0..count-1.
    TagProperties* GetTag(int index) const;
    int TagCount() const { return static_cast<int>(TagColumns.size()); }

    bool UsePreprocess = false;
    // Character codes; a field separator below 0 means fields at fixed positions.
    int FieldSeparator = 59;
    int DecimalSeparator = 46;
    int TextMarker = 34;
    QString DateTimeFormat = QString::fromLatin1(kDefaultDateTimeFormat);
    int TimeZoneHours = 0;
    int NamesRow = 0;
    int CodesRow = 0;
    int UnitsRow = 0;
    int FirstRecordRow = 1;
    int LastRecordRow = 1;
    QString IncludeFilter;
    QString ExcludeFilter;
    int DatePosition = 1;
    int TimePosition = 1;
    std::vector<std::unique_ptr<TagProperties>> TagColumns;

    bool FixedPositions() const { return FieldSeparator < 0; }
};
