#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// An SQL text split at its named parameters (":name"). Literals, quoted names and
// PostgreSQL's "::" casts are not searched; comments are left out.
struct TSqlPiece {
    QString text;        // SQL text, or empty for a parameter
    int parameter = -1;  // index into TParsedSql::names, or -1 for text
};

struct TParsedSql {
    QList<TSqlPiece> pieces;
    // Parameter names without case duplicates, first spelling kept, in order of appearance.
    QStringList names;
};

TParsedSql ParseNamedParameters(const QString& sql);
