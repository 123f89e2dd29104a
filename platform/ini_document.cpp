/*
 * Keeps a profile text as a list of sections made of raw lines, and answers look-ups and edits on
 * those lines. SetText cuts the text up and builds the indexes, and Text joins the lines again, so
 * comments and unknown lines pass through untouched. A look-up folds the name, finds the section
 * through sectionIndex_ and then the key, by a scan in a short section or by hash in a long one.
 * Both indexes hold positions, so an edit that shifts key lines or sections has to bring them up
 * to date before the next look-up.
 */
#include "platform/ini_document.h"

#include <algorithm>

namespace qorv::platform {

void IniDocument::SetText(const QString& text) {
    QString normalised = text;
    normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines = normalised.split(QLatin1Char('\n'));
    // Text that ends in a newline splits into one empty piece too many: "a=1\n" gives "a=1" and
    // "". Without dropping it, every load and save would add a blank line.
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    // The headerless section at index 0 is always there, so lines before the first header have a
    // place and last() is valid from the start.
    sections_ = {Section()};
    for (QString& line : lines) {
        if (const auto name = SectionNameOf(line)) {
            Section section;
            section.header = std::move(line);
            section.name = *name;
            sections_.append(std::move(section));
            continue;
        }
        sections_.last().lines.append(std::move(line));
    }
    for (Section& section : sections_) {
        IndexKeys(section);
    }
    IndexSectionNames();
}

QString IniDocument::Text() const {
    // Used only to reserve memory; it comes out one too high for the headerless part.
    qsizetype size = 0;
    for (const Section& section : sections_) {
        size += section.header.size() + 1;
        for (const QString& line : section.lines) {
            size += line.size() + 1;
        }
    }
    QString text;
    text.reserve(size);
    for (const Section& section : sections_) {
        if (!section.header.isEmpty()) {
            text += section.header;
            text += QLatin1Char('\n');
        }
        for (const QString& line : section.lines) {
            text += line;
            text += QLatin1Char('\n');
        }
    }
    return text;
}

// Text after the first "]" is ignored, so " [Main] x" is named "Main". A line with "[" but no "]"
// is no header and stays an ordinary line of the section before it.
std::optional<QString> IniDocument::SectionNameOf(const QString& line) {
    const QString trimmed = line.trimmed();
    if (!trimmed.startsWith(QLatin1Char('['))) {
        return std::nullopt;
    }
    const int close = trimmed.indexOf(QLatin1Char(']'));
    if (close < 0) {
        return std::nullopt;
    }
    return trimmed.mid(1, close - 1).trimmed();
}

// The first "=" splits the line, so "path=a=b" gives the key "path" and the value "a=b". FindKey
// and KeyCount repeat this test on views, so a change here must be made there too.
std::optional<IniDocument::KeyLine> IniDocument::KeyLineOf(const QString& line) {
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char(';'))) {
        return std::nullopt;
    }
    const int equals = line.indexOf(QLatin1Char('='));
    if (equals < 0) {
        return std::nullopt;
    }
    return KeyLine{line.left(equals).trimmed(), line.mid(equals + 1).trimmed()};
}

QString IniDocument::Folded(const QString& name) {
    QString trimmed = name.trimmed();
    // Names are almost always ASCII, where folding is lowering and much cheaper.
    const bool ascii = std::all_of(trimmed.cbegin(), trimmed.cend(), [](QChar c) { return c.unicode() < 0x80; });
    return ascii ? std::move(trimmed).toLower() : std::move(trimmed).toCaseFolded();
}

// Rebuilds from scratch and also drops the hash when a section has shrunk to kScannedLines or
// fewer: at 17 lines it is indexed, at 16 it is scanned.
void IniDocument::IndexKeys(Section& section) {
    section.keys.clear();
    section.indexed = section.lines.size() > kScannedLines;
    if (!section.indexed) {
        return;
    }
    for (int i = 0; i < section.lines.size(); ++i) {
        if (const auto entry = KeyLineOf(section.lines[i])) {
            const QString folded = Folded(entry->key);
            if (!section.keys.contains(folded)) {  // the first line of a key counts
                section.keys.insert(folded, i);
            }
        }
    }
}

// Starts at 1 because the headerless part cannot be looked up by name. Of several sections with
// the same name only the first is entered; the others still appear in Text and Sections.
void IniDocument::IndexSectionNames() {
    sectionIndex_.clear();
    for (qsizetype i = 1; i < sections_.size(); ++i) {
        const QString folded = Folded(sections_[i].name);
        if (!sectionIndex_.contains(folded)) {
            sectionIndex_.insert(folded, i);
        }
    }
}

// Expects a key that has already gone through Folded, as the hash holds folded keys only. Both
// ways return the first of several lines with the same key.
int IniDocument::FindKey(const Section& section, const QString& foldedKey) {
    if (section.indexed) {
        return section.keys.value(foldedKey, -1);
    }
    // As KeyLineOf reads a line, without copying it.
    for (int i = 0; i < section.lines.size(); ++i) {
        const QStringView line(section.lines[i]);
        const QStringView trimmed = line.trimmed();
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals >= 0 && !trimmed.isEmpty() && !trimmed.startsWith(QLatin1Char(';')) &&
            line.left(equals).trimmed().compare(foldedKey, Qt::CaseInsensitive) == 0) {
            return i;
        }
    }
    return -1;
}

// The pointer leads into sections_, so it must not be used after a section has been added or
// removed.
IniDocument::Section* IniDocument::FindSection(const QString& section) {
    const auto found = sectionIndex_.constFind(Folded(section));
    return found == sectionIndex_.cend() ? nullptr : &sections_[found.value()];
}

const IniDocument::Section* IniDocument::FindSection(const QString& section) const {
    const auto found = sectionIndex_.constFind(Folded(section));
    return found == sectionIndex_.cend() ? nullptr : &sections_[found.value()];
}

std::optional<QString> IniDocument::Value(const QString& section, const QString& key) const {
    const Section* found = FindSection(section);
    if (!found) {
        return std::nullopt;
    }
    const int line = FindKey(*found, Folded(key));
    if (line < 0) {
        return std::nullopt;
    }
    const QStringView text(found->lines[line]);
    // FindKey returns only lines that contain "=", so the search cannot fail here.
    return text.mid(text.indexOf(QLatin1Char('=')) + 1).trimmed().toString();
}

void IniDocument::SetValue(const QString& section, const QString& key, const QString& value) {
    const QString entry = key.trimmed() + QLatin1Char('=') + value;
    Section* found = FindSection(section);
    if (!found) {
        AddSection(section);
        // AddSection surely appended, since the look-up had just failed, so the new section is the
        // last one. The old pointer was null and has to be set again.
        found = &sections_.last();
    }
    const int line = FindKey(*found, Folded(key));
    if (line >= 0) {
        // The whole line is replaced, with the caller's spelling of the key: "Port = 80" set
        // through "port" to 81 becomes "port=81".
        found->lines[line] = entry;
        return;
    }
    // Append after the last non-blank line of the section, keeping the blank line
    // that separates it from the next section. Only blank lines move, so the key
    // index stays right.
    int insertAt = static_cast<int>(found->lines.size());
    while (insertAt > 0 && found->lines[insertAt - 1].trimmed().isEmpty()) {
        --insertAt;
    }
    found->lines.insert(insertAt, entry);
    // The key was not found above, so this entry cannot displace an earlier line of the same key.
    // A section that grows from 16 to 17 lines gets its hash here.
    if (found->indexed) {
        found->keys.insert(Folded(key), insertAt);
    } else if (found->lines.size() > kScannedLines) {
        IndexKeys(*found);
    }
}

bool IniDocument::DeleteKey(const QString& section, const QString& key) {
    Section* found = FindSection(section);
    if (!found) {
        return false;
    }
    const int line = FindKey(*found, Folded(key));
    if (line < 0) {
        return false;
    }
    found->lines.removeAt(line);
    // Later lines have moved up by one, and a repeated key now has a new first line: after
    // deleting from "a=1", "a=2", Value returns "2".
    IndexKeys(*found);
    return true;
}

bool IniDocument::EraseSection(const QString& section) {
    const auto found = sectionIndex_.constFind(Folded(section));
    if (found == sectionIndex_.cend()) {
        return false;
    }
    sections_.removeAt(found.value());
    // Positions after the removed section have shifted, and a later section of the same name, if
    // there is one, now becomes the one found.
    IndexSectionNames();
    return true;
}

void IniDocument::AddSection(const QString& section) {
    // Also keeps the insert at the end from pointing an existing name at a second section.
    if (FindSection(section)) {
        return;
    }
    // A blank line before the new header, unless the document ends with one.
    for (qsizetype i = sections_.size() - 1; i >= 0; --i) {
        Section& last = sections_[i];
        if (last.lines.isEmpty() && last.header.isEmpty()) {
            continue;  // the empty part before the first header
        }
        if (last.lines.isEmpty() || !last.lines.last().trimmed().isEmpty()) {
            // A blank line holds no key, so the hash needs no update. A section pushed past
            // kScannedLines by it goes on being scanned, because FindKey goes by the indexed flag
            // and not by the length.
            last.lines.append(QString());
        }
        break;
    }
    Section added;
    added.name = section.trimmed();
    added.header = QLatin1Char('[') + added.name + QLatin1Char(']');
    sections_.append(std::move(added));
    sectionIndex_.insert(Folded(section), sections_.size() - 1);
}

bool IniDocument::SectionExists(const QString& section) const {
    return FindSection(section) != nullptr;
}

QStringList IniDocument::Sections() const {
    QStringList names;
    for (qsizetype i = 1; i < sections_.size(); ++i) {
        names.append(sections_[i].name);
    }
    return names;
}

int IniDocument::KeyCount(const QString& section) const {
    int count = 0;
    if (const Section* found = FindSection(section)) {
        for (const QString& text : found->lines) {
            const QStringView line(text);
            const QStringView trimmed = line.trimmed();
            // The test is a bool and adds 0 or 1.
            count += !trimmed.isEmpty() && !trimmed.startsWith(QLatin1Char(';')) && line.contains(QLatin1Char('='));
        }
    }
    return count;
}

// A key written twice is listed twice, although Value reads only its first line.
QStringList IniDocument::Keys(const QString& section) const {
    QStringList keys;
    if (const Section* found = FindSection(section)) {
        for (const QString& line : found->lines) {
            if (const auto entry = KeyLineOf(line)) {
                keys.append(entry->key);
            }
        }
    }
    return keys;
}

QStringList IniDocument::SectionValues(const QString& section) const {
    QStringList values;
    if (const Section* found = FindSection(section)) {
        for (const QString& line : found->lines) {
            if (const auto entry = KeyLineOf(line)) {
                values.append(entry->key + QLatin1Char('=') + entry->value);
            }
        }
    }
    return values;
}

// Going through sectionIndex_ leaves out the headerless part and repeated sections. Repeated keys
// count but keep one value: "a=1" and "A=2" give a keyCount of 2 and the single value "1".
QHash<QString, IniDocument::SectionIndex> IniDocument::IndexSections() const {
    QHash<QString, SectionIndex> sections;
    for (auto it = sectionIndex_.cbegin(); it != sectionIndex_.cend(); ++it) {
        SectionIndex& index = sections[it.key()];
        for (const QString& line : sections_[it.value()].lines) {
            if (const auto entry = KeyLineOf(line)) {
                ++index.keyCount;
                const QString key = Folded(entry->key);
                if (!index.values.contains(key)) {  // the first line of a key counts
                    index.values.insert(key, entry->value);
                }
            }
        }
    }
    return sections;
}

}  // namespace qorv::platform
