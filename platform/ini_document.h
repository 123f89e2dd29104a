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
    // Key names of the section in file order.
    QStringList Keys(const QString& section) const;
    // "key=value" lines of the section in file order.
    QStringList SectionValues(const QString& section) const;

    // The keys of one section for many look-ups: Value and Keys search the text on every
    // call, which reading a long section key by key would repeat for each of its lines.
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
    static std::optional<QString> SectionNameOf(const QString& line);
    static std::optional<KeyLine> KeyLineOf(const QString& line);
    // Index of the section header line, or -1.
    int FindSection(const QString& section) const;
    // One past the last line of the section that starts at `header`.
    int SectionEnd(int header) const;
    int FindKey(int header, const QString& key) const;

    QStringList lines_;
};

}  // namespace qorv::platform
