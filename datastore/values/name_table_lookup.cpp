/*
 * Turns a stored number into the text a display shows for it. The plain number text is made first
 * and stays the answer unless a name table yields something better. One query reads the table's
 * type, and that type picks the second: set bits matched against FROMVALUE, or a range that holds
 * the value. Both run on the same query object, which is released after the try block whether or
 * not an exception ended it.
 */
#include "datastore/values/name_table_lookup.h"

#include <QStringList>
#include <cmath>
#include <exception>

#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "datastore/values/value_format.h"

namespace {

constexpr int kFlagsTable = 3;

// The values of the set bits among the low 32 bits of the value's whole part, joined
// by ","; "0" below 1; empty when no bit is set.
QString FlagValueList(double value) {
    if (value < 1)
        return QStringLiteral("0");
    // The remainder keeps the low 32 bits of a larger number: 4294967301 leaves 5, so the list
    // becomes "1,4". Exactly 4294967296 leaves 0 and an empty list.
    const auto bits = static_cast<quint32>(std::fmod(std::trunc(value), 4294967296.0));
    QStringList list;
    for (int bit = 0; bit < 32; ++bit) {
        if (bits & (quint32(1) << bit))
            list << QString::number(quint32(1) << bit);
    }
    return list.join(QLatin1Char(','));
}

// The item name with each "%s" replaced by the number text and each "%%" by "%"; a
// name is shown as text, never used as a format.
QString FillNameTemplate(const QString& itemName, const QString& numberText) {
    QString text;
    text.reserve(itemName.size() + numberText.size());
    for (qsizetype i = 0; i < itemName.size(); ++i) {
        const QChar c = itemName[i];
        // Both characters of a pair are consumed at once, so "%%s" gives a literal "%s" and not
        // the number text. A "%" at the end or before another character is copied as it stands.
        if (c == QLatin1Char('%') && i + 1 < itemName.size()) {
            if (itemName[i + 1] == QLatin1Char('s')) {
                text += numberText;
                ++i;
                continue;
            }
            if (itemName[i + 1] == QLatin1Char('%')) {
                text += QLatin1Char('%');
                ++i;
                continue;
            }
        }
        text += c;
    }
    return text;
}

}  // namespace

QString LookupNameTableItem(TVardelDatabase* database, double value, int nameTableId, int tagType,
                            int decimals, bool pointDecimals, bool fraction) {
    const QString numberText = FormatValue(value, tagType, decimals, pointDecimals, fraction);
    QString text = numberText;
    if (nameTableId <= 0 || std::isnan(value))
        return text;

    TADOQuery* query = nullptr;
    try {
        query = NewQuery(database, true);
        query->MaxRecords = 2;
        query->SetSQL(
            QStringLiteral("SELECT TABLETYPE FROM nametables WHERE NAMETABLEID=%1").arg(nameTableId));
        query->Open();
        // A table without a row counts as type 0 and so takes the range look-up below.
        const int tableType = query->Eof() ? 0 : query->FieldByName(QStringLiteral("TABLETYPE"))->AsInteger();
        query->Close();

        if (tableType == kFlagsTable) {
            // Without this test a negative value would get the list "0" and show the item meant
            // for zero; with an empty list it keeps its number text.
            const QString list = value < 0 ? QString() : FlagValueList(value);
            if (!list.isEmpty()) {
                // One item for each of the 32 bits may match, more than the limit set for the
                // first query lets through.
                query->MaxRecords = 32;
                query->SetSQL(QStringLiteral("SELECT ITEMNAME FROM nametableitems WHERE NAMETABLEID=%1 AND "
                                             "FROMVALUE IN (%2) ORDER BY FROMVALUE")
                                  .arg(nameTableId)
                                  .arg(list));
                query->Open();
                QStringList names;
                for (; !query->Eof(); query->Next())
                    names << query->FieldByName(QStringLiteral("ITEMNAME"))->AsString();
                if (!names.isEmpty())
                    text = names.join(QStringLiteral("; "));
            }
        } else {
            // Both ends are inclusive and only the first row is used: with ranges 0..10 and 5..20,
            // the value 7 takes the name of 5..20.
            query->SetSQL(
                QStringLiteral("SELECT ITEMNAME FROM nametableitems WHERE NAMETABLEID=%1 AND "
                               "FROMVALUE<=:fromValue AND TOVALUE>=:toValue ORDER BY TOVALUE DESC, FROMVALUE")
                    .arg(nameTableId));
            SetQueryParam(query->Parameters, QStringLiteral("fromValue"), value, false, 0);
            SetQueryParam(query->Parameters, QStringLiteral("toValue"), value, false, 0);
            query->Open();
            if (!query->Eof())
                text =
                    FillNameTemplate(query->FieldByName(QStringLiteral("ITEMNAME"))->AsString(), numberText);
        }
    } catch (const std::exception&) {
        // A display falls back to the number text.
    }
    FreeQuery(database, query);
    return text;
}
