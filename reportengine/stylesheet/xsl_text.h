#pragma once

#include <QByteArray>
#include <QString>

#include "reportengine/parameters/report_parameters.h"

class QIODevice;
class TVardelDatabase;

// The stylesheet of a report without one: copies the report XML unchanged, without an
// XML declaration, with the media type "text/xml".
extern const char* const kIdentityStylesheet;

// The stylesheet text with the parameters put in, as UTF-8 bytes ready for
// TXslDocument::Load. The parameters are taken from the last to the first (so, in
// ascending name order, DATEFROM is replaced before DATE); each one with a name and a
// value replaces every ":NAME" (found without case; inserted text is not searched
// again), whatever its type. An empty text gives kIdentityStylesheet, with nothing put
// in. The connection is not used. Values may hold markers of the parameters still to
// come; where the text would grow beyond kMaxStylesheetBytes characters (or an eighth
// of the stylesheet memory budget, xml_budget.h), take more than
// kMaxParameterSubstitutions replacements or more than the budget's time, the result
// is RefusalStylesheet saying so, so that every caller reports it when transforming.
QByteArray XslToByteArray(TVardelDatabase* connection, const QString& text, const TReportParameterList& parameters);

inline constexpr qint64 kMaxParameterSubstitutions = 100000;

// A stylesheet whose every transformation fails with `reason` as its error.
QByteArray RefusalStylesheet(const QString& reason);

// Reads a stylesheet (a report's REPORTFILE) as UTF-8 text, ends every line with CR LF
// and gives XslToByteArray of it. Unreadable, empty or oversized input (above
// kMaxStylesheetBytes) gives the identity stylesheet.
QByteArray LoadXslFromStream(TVardelDatabase* connection, QIODevice& stream, const TReportParameterList& parameters);
QByteArray LoadXslFromStream(TVardelDatabase* connection, const QByteArray& stream,
                             const TReportParameterList& parameters);

inline constexpr qint64 kMaxStylesheetBytes = 16 * 1024 * 1024;
