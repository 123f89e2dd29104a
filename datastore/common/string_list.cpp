/*
 * Keeps an ordered list of texts and treats an entry holding "=" as a name and a value, split at
 * the first such sign. Values and SetValue find their entry through IndexOfName, which takes the
 * first match under the list's case setting. Checked and Insert throw on a bad index before the
 * list is touched.
 */
#include "datastore/common/string_list.h"

#include <stdexcept>
#include <string>

namespace {

[[noreturn]] void ThrowOutOfBounds(int index) {
    throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
}

}  // namespace

int TStringList::Checked(int index) const {
    if (index < 0 || index >= Count()) {
        ThrowOutOfBounds(index);
    }
    return index;
}

void TStringList::Insert(int index, const QString& item) {
    if (index < 0 || index > Count()) {
        ThrowOutOfBounds(index);
    }
    items_.insert(index, item);
}

int TStringList::Add(const QString& item) {
    items_.append(item);
    return Count() - 1;
}

int TStringList::IndexOf(const QString& item) const {
    for (int i = 0; i < Count(); ++i) {
        if (items_[i].compare(item, Sensitivity()) == 0) {
            return i;
        }
    }
    return -1;
}

QString TStringList::Names(int index) const {
    const QString& item = items_[Checked(index)];
    const int equals = item.indexOf(QLatin1Char('='));
    return equals < 0 ? QString() : item.left(equals);
}

// Later equals signs belong to the value: "a=b=c" gives "b=c".
QString TStringList::ValueFromIndex(int index) const {
    const QString& item = items_[Checked(index)];
    const int equals = item.indexOf(QLatin1Char('='));
    return equals < 0 ? QString() : item.mid(equals + 1);
}

int TStringList::IndexOfName(const QString& name) const {
    for (int i = 0; i < Count(); ++i) {
        const int equals = items_[i].indexOf(QLatin1Char('='));
        if (equals >= 0 && QStringView(items_[i]).left(equals).compare(name, Sensitivity()) == 0) {
            return i;
        }
    }
    return -1;
}

QString TStringList::Values(const QString& name) const {
    const int index = IndexOfName(name);
    return index < 0 ? QString() : ValueFromIndex(index);
}

// Works on the first entry of that name; after a removal, a later duplicate becomes the one that
// Values finds.
void TStringList::SetValue(const QString& name, const QString& value) {
    const int index = IndexOfName(name);
    if (value.isEmpty()) {
        if (index >= 0) {
            Delete(index);
        }
        return;
    }
    const QString entry = name + QLatin1Char('=') + value;
    if (index >= 0) {
        items_[index] = entry;
    } else {
        Add(entry);
    }
}

QString TStringList::Text() const {
    QString text;
    for (const QString& item : items_) {
        text += item;
        text += QLatin1String("\r\n");
    }
    return text;
}

void TStringList::SetText(const QString& text) {
    items_.clear();
    QString normalised = text;
    // The pairs must go first: replacing single carriage returns before them would turn one line
    // break into two.
    normalised.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    normalised.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    items_ = normalised.split(QLatin1Char('\n'));
    // The break after the last entry leaves one empty piece, which is dropped so that Text and
    // SetText mirror each other. "a\n\n" still gives two entries, "a" and an empty one, and an
    // empty text gives none.
    if (!items_.isEmpty() && items_.last().isEmpty()) {
        items_.removeLast();
    }
}

QString TStringList::DelimitedText(QChar separator) const {
    return items_.join(separator);
}
