#include "platform/ini_document.h"

namespace qorv::platform {

void IniDocument::SetText(const QString& text) {
    QString normalised = text;
    normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines_ = normalised.split(QLatin1Char('\n'));
    if (!lines_.isEmpty() && lines_.last().isEmpty()) {
        lines_.removeLast();
    }
}

QString IniDocument::Text() const {
    if (lines_.isEmpty()) {
        return {};
    }
    return lines_.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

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

int IniDocument::FindSection(const QString& section) const {
    const QString wanted = section.trimmed();
    for (int i = 0; i < lines_.size(); ++i) {
        const auto name = SectionNameOf(lines_[i]);
        if (name && name->compare(wanted, Qt::CaseInsensitive) == 0) {
            return i;
        }
    }
    return -1;
}

int IniDocument::SectionEnd(int header) const {
    int i = header + 1;
    while (i < lines_.size() && !SectionNameOf(lines_[i])) {
        ++i;
    }
    return i;
}

int IniDocument::FindKey(int header, const QString& key) const {
    const QString wanted = key.trimmed();
    const int end = SectionEnd(header);
    for (int i = header + 1; i < end; ++i) {
        const auto entry = KeyLineOf(lines_[i]);
        if (entry && entry->key.compare(wanted, Qt::CaseInsensitive) == 0) {
            return i;
        }
    }
    return -1;
}

std::optional<QString> IniDocument::Value(const QString& section, const QString& key) const {
    const int header = FindSection(section);
    if (header < 0) {
        return std::nullopt;
    }
    const int line = FindKey(header, key);
    if (line < 0) {
        return std::nullopt;
    }
    return KeyLineOf(lines_[line])->value;
}

void IniDocument::SetValue(const QString& section, const QString& key, const QString& value) {
    const QString entry = key.trimmed() + QLatin1Char('=') + value;
    const int header = FindSection(section);
    if (header < 0) {
        AddSection(section);
        lines_.append(entry);
        return;
    }
    const int line = FindKey(header, key);
    if (line >= 0) {
        lines_[line] = entry;
        return;
    }
    // Append after the last non-blank line of the section, keeping the blank line
    // that separates it from the next section.
    int insertAt = SectionEnd(header);
    while (insertAt > header + 1 && lines_[insertAt - 1].trimmed().isEmpty()) {
        --insertAt;
    }
    lines_.insert(insertAt, entry);
}

bool IniDocument::DeleteKey(const QString& section, const QString& key) {
    const int header = FindSection(section);
    const int line = header < 0 ? -1 : FindKey(header, key);
    if (line < 0) {
        return false;
    }
    lines_.removeAt(line);
    return true;
}

bool IniDocument::EraseSection(const QString& section) {
    const int header = FindSection(section);
    if (header < 0) {
        return false;
    }
    lines_.remove(header, SectionEnd(header) - header);
    return true;
}

void IniDocument::AddSection(const QString& section) {
    if (FindSection(section) >= 0) {
        return;
    }
    if (!lines_.isEmpty() && !lines_.last().trimmed().isEmpty()) {
        lines_.append(QString());
    }
    lines_.append(QLatin1Char('[') + section.trimmed() + QLatin1Char(']'));
}

bool IniDocument::SectionExists(const QString& section) const {
    return FindSection(section) >= 0;
}

QStringList IniDocument::Sections() const {
    QStringList names;
    for (const QString& line : lines_) {
        if (const auto name = SectionNameOf(line)) {
            names.append(*name);
        }
    }
    return names;
}

QStringList IniDocument::Keys(const QString& section) const {
    QStringList keys;
    const int header = FindSection(section);
    if (header < 0) {
        return keys;
    }
    const int end = SectionEnd(header);
    for (int i = header + 1; i < end; ++i) {
        if (const auto entry = KeyLineOf(lines_[i])) {
            keys.append(entry->key);
        }
    }
    return keys;
}

QStringList IniDocument::SectionValues(const QString& section) const {
    QStringList values;
    const int header = FindSection(section);
    if (header < 0) {
        return values;
    }
    const int end = SectionEnd(header);
    for (int i = header + 1; i < end; ++i) {
        if (const auto entry = KeyLineOf(lines_[i])) {
            values.append(entry->key + QLatin1Char('=') + entry->value);
        }
    }
    return values;
}

QHash<QString, IniDocument::SectionIndex> IniDocument::IndexSections() const {
    QHash<QString, SectionIndex> sections;
    QString current;
    // False before the first section and in a section whose name came before.
    bool reading = false;
    for (const QString& line : lines_) {
        if (const auto name = SectionNameOf(line)) {
            current = name->toCaseFolded();
            reading = !sections.contains(current);
            if (reading) {
                sections.insert(current, SectionIndex());
            }
            continue;
        }
        const auto entry = reading ? KeyLineOf(line) : std::nullopt;
        if (!entry) {
            continue;
        }
        SectionIndex& index = sections[current];
        ++index.keyCount;
        const QString key = entry->key.toCaseFolded();
        if (!index.values.contains(key)) {
            index.values.insert(key, entry->value);
        }
    }
    return sections;
}

}  // namespace qorv::platform
