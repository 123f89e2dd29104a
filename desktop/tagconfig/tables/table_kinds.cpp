#include "desktop/tagconfig/tables/table_kinds.h"

const TTableKind& ConversionTableKind() {
    // A name table item may convert its value too, so it uses the conversion as a tag does.
    static const TTableKind kind{
        QStringLiteral("conversiontables"), QStringLiteral("conversiontableitems"),
        QStringLiteral("CNVTABLEID"), QStringLiteral("CNVTABLENAME"),
        QStringLiteral("SELECT DISTINCT CNVTABLEID FROM tags WHERE CNVTABLEID=%1 UNION "
                       "SELECT DISTINCT CNVTABLEID FROM NAMETABLEITEMS WHERE CNVTABLEID=%1")};
    return kind;
}

const TTableKind& NameTableKind() {
    static const TTableKind kind{
        QStringLiteral("nametables"), QStringLiteral("nametableitems"), QStringLiteral("NAMETABLEID"),
        QStringLiteral("NAMETABLENAME"),
        QStringLiteral("SELECT DISTINCT NAMETABLEID FROM tags WHERE NAMETABLEID=%1")};
    return kind;
}
