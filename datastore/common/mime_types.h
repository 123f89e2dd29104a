#pragma once

#include <QString>

class TStringList;
class TVardelDatabase;

// Fills the two maps ("type=.ext" and ".ext=type") from the system's MIME database,
// then appends the built-in pairs for .csv .xlsx .docx .kml .exe .zip .pdf; a lookup
// takes the first entry of a name, so the system's entries win.
void FillMimeMaps(TStringList& mimeToExt, TStringList& extToMime);

// The content type of an extension given with its dot (".pdf", any case); empty when
// the connection's map has none.
QString MimeTypeOfExtension(TVardelDatabase* connection, const QString& extension);
