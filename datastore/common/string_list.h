#pragma once

#include <QString>
#include <QStringList>

// A list of texts with "name=value" access, as the class library's string list offers
// it: the programs keep command lines, settings texts and key lists in one.
class TStringList {
public:
    TStringList() = default;
    explicit TStringList(bool caseSensitive) : caseSensitive_(caseSensitive) {}

    bool CaseSensitive() const { return caseSensitive_; }
    void SetCaseSensitive(bool value) { caseSensitive_ = value; }

    int Count() const { return static_cast<int>(items_.size()); }
    // An index outside the list throws std::out_of_range ("List index out of bounds"):
    // a reader of outside text that miscounts its fields gets an error, never a read of
    // memory that is not the list's.
    const QString& operator[](int index) const { return items_[Checked(index)]; }
    const QString& Strings(int index) const { return items_[Checked(index)]; }
    void SetStrings(int index, const QString& value) { items_[Checked(index)] = value; }
    int Add(const QString& item);
    // At 0 to Count().
    void Insert(int index, const QString& item);
    void Delete(int index) { items_.removeAt(Checked(index)); }
    void Clear() { items_.clear(); }
    int IndexOf(const QString& item) const;

    // The part before the first "=" of an entry; the part after it.
    QString Names(int index) const;
    QString ValueFromIndex(int index) const;
    // Index of the first entry with that name, -1 when none.
    int IndexOfName(const QString& name) const;
    // The value of the first entry with that name; empty when none.
    QString Values(const QString& name) const;
    // Sets the value of the entry (adding it when missing); an empty value removes it.
    void SetValue(const QString& name, const QString& value);

    // The entries, each followed by a line break; and the reverse.
    QString Text() const;
    void SetText(const QString& text);
    // The entries joined by `separator` (no trailing one).
    QString DelimitedText(QChar separator) const;

    const QStringList& Items() const { return items_; }
    QStringList& Items() { return items_; }

private:
    // The index when it is one of the list's; throws otherwise.
    int Checked(int index) const;

    Qt::CaseSensitivity Sensitivity() const {
        return caseSensitive_ ? Qt::CaseSensitive : Qt::CaseInsensitive;
    }

    QStringList items_;
    bool caseSensitive_ = false;
};
