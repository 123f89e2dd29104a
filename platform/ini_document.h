#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

namespace qorv::platform {

// The text of a Windows-style profile file held in memory. Section and key names
// compare without case; a value is kept exactly as written (commas, "=", quotes), only
// the blanks around it are dropped on reading, as the Windows profile functions do.
// Comment and blank lines survive every change.
class IniDocument {
public:
    IniDocument() = default;
    explicit IniDocument(const QString& text) { SetText(text); }

    void SetText(const QString& text);
    QString Text() const;

    std::optional<QString> Value(const QString& section, const QString& key) const;
    void SetValue(const QString& section, const QString& key, const QString& value);
    bool DeleteKey(const QString& section, const QString& key);
    bool EraseSection(const QString& section);

    // Adds an empty section when there is none of that name.
    void AddSection(const QString& section);
    bool SectionExists(const QString& section) const;
    QStringList Sections() const;
    // The number of key lines of the section (Keys().size() without the list).
    int KeyCount(const QString& section) const;
    // Key names of the section in file order.
    QStringList Keys(const QString& section) const;
    // "key=value" lines of the section in file order.
    QStringList SectionValues(const QString& section) const;

    // The keys of one section for many look-ups, as a plain copy.
    struct SectionIndex {
        QHash<QString, QString> values;  // case-folded key -> the value of its first line
        int keyCount = 0;                // key lines, as Keys() counts them
    };
    // Every section read in one pass, by case-folded name (the first section of a name,
    // the one Value reads).
    QHash<QString, SectionIndex> IndexSections() const;

private:
    struct KeyLine {
        QString key;
        QString value;
    };
    // A section header with the lines up to the next header. The first section holds
    // the lines before any header and has none itself.
    struct Section {
        QString header;  // the header line as written; empty for the first
        QString name;    // the section's name as written
        QStringList lines;
        // Case-folded key -> index in `lines` of its first line; kept only for sections
        // longer than kScannedLines (a hash for each of many small sections would cost
        // more than scanning them).
        QHash<QString, int> keys;
        bool indexed = false;
    };
    static constexpr int kScannedLines = 16;
    // The index in the section's lines of the key's first line, or -1.
    static int FindKey(const Section& section, const QString& foldedKey);
    static std::optional<QString> SectionNameOf(const QString& line);
    static std::optional<KeyLine> KeyLineOf(const QString& line);
    // The name as the look-ups compare it (trimmed, case-folded).
    static QString Folded(const QString& name);
    static void IndexKeys(Section& section);
    void IndexSectionNames();
    // The first section of that name, or null.
    Section* FindSection(const QString& section);
    const Section* FindSection(const QString& section) const;

    // Every look-up goes through the two hashes, so reading or writing a document key by
    // key takes time in proportion to its size, however long one section grows.
    QList<Section> sections_{Section()};
    QHash<QString, qsizetype> sectionIndex_;  // case-folded name -> first section of that name
};

}  // namespace qorv::platform
