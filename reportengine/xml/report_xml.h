#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

#include "datastore/common/date_time.h"
#include "datastore/common/location_right.h"
#include "reportengine/parameters/report_parameters.h"
#include "reportengine/xml/report_queries.h"

class QIODevice;
class TCsvSections;
class TVardelDatabase;

// The report XML document: the report's settings, its parameters and the rows of every
// query (as elements and as CSV text). Every report stylesheet is written against it:
//
//   <report name="N" width="W" height="H" displaymode="D" locationright="R">
//   <startofperiod>2024-03-05T10:00:00.000</startofperiod><endofperiod>...</endofperiod>
//   <groupby>G</groupby><viewmode>V</viewmode><location>..</location>
//   <locationpath>..</locationpath><description>..</description><rooturl>..</rooturl>
//   <params><param name="P">value</param>...</params>
//   <datasets><dataset name="Q"><col name="F"/>...<row><F>value</F>...</row>...
//     <csv><![CDATA[v1;v2\r\n...]]></csv></dataset>...</datasets>
//   <locations><location id="101" right="3"/>...</locations></report>\r\n
//
// No white space between elements and no XML declaration; the only line breaks are the
// CR LF ending each CSV row and the document. Texts are escaped with EscapeXmlText, so
// the document is ASCII apart from non-ASCII letters in element names (UTF-8).
// Field values by column type: integers in decimal (NULL "0"); floating point with
// FormatXmlNumber (NULL "0"); date-times with FormatXmlDate (NULL 1899-12-30T00:00:00.000);
// any other type its text, escaped (NULL nothing). A field whose name is no XML name
// ("COUNT(*)") gets a valid element name (XmlElementName); its `col` keeps the name.
// Names that PostgreSQL folded to lower case get their spelling back
// (ReportColumnName), so a report reads the same on every database.
// Parameters: type 6 with FormatXmlNumber (text that is no number counts as 0), others
// escaped, an empty value as an empty element.
//
// Query flags (TVardelQuery::Flags): kQueryCsvOnly leaves out `col` and `row`;
// kQueryProhibitEmpty fails the report when the query has no row.
//
// With `groupBy` above 0 and neither bit 4 nor 8 in `viewMode`, the queries run over
// the period widened by groupBy x 30 s on both sides (the document still shows the
// given period). Each query gets its parameters (ApplyParameters) and is opened for
// the location and period (OpenForPeriod); its rows are read within BaseTimeout +
// whole days of the period x DayTimeout seconds. A failing, timed-out or forbidden-
// empty query fails the report with the reason in the connection's LastError; later
// queries are skipped, the document is still closed. A value that cannot be read is
// left out. The queries are left closed with their (substituted) SQL text.
//
// `locationRights` null (an administrator) gives an empty `locations` element.
//
// Runs on the connection's thread; memory stays flat with WriteReportXml and
// WriteReportXmlFile (large CSV parts are spooled to a temporary file).

// Writes the document to `out` (open for writing). True when every query ran.
// With `sections`, each dataset's CSV text goes there instead (see TCsvSections) and its
// CDATA section in `out` stays empty: for building the document's tree
// (report_xml_tree.h).
bool WriteReportXml(TVardelDatabase* connection, QIODevice& out, int locationId, TDateTime periodStart,
                    TDateTime periodEnd, int groupBy, int viewMode, const TReportQueryList& queries,
                    const QString& reportName, const QString& locationName, const QString& locationPath,
                    const QString& description, const TReportParameterList& parameters, int width, int height,
                    int displayMode, int locationRight, const QList<TLocationRight*>* locationRights,
                    TCsvSections* sections = nullptr);

// The document as UTF-8 text; on false it may be incomplete (not to be used).
bool BuildReportXml(TVardelDatabase* connection, QByteArray& xml, int locationId, TDateTime periodStart,
                    TDateTime periodEnd, int groupBy, int viewMode, const TReportQueryList& queries,
                    const QString& reportName, const QString& locationName, const QString& locationPath,
                    const QString& description, const TReportParameterList& parameters, int width, int height,
                    int displayMode, int locationRight, const QList<TLocationRight*>* locationRights);

// Builds the document into the file (written under a temporary name and renamed into
// place). A failed build leaves the file as it was; a failed save sets LastError to the
// date and time, " Failed to create XML file! Exception: " and the reason.
bool WriteReportXmlFile(TVardelDatabase* connection, const QString& fileName, int locationId,
                        TDateTime periodStart, TDateTime periodEnd, int groupBy, int viewMode,
                        const TReportQueryList& queries, const QString& reportName, const QString& locationName,
                        const QString& locationPath, const QString& description,
                        const TReportParameterList& parameters, int width, int height, int displayMode,
                        int locationRight, const QList<TLocationRight*>* locationRights);

// The clock of the per-query time limit in milliseconds (a steady clock; empty restores
// it). For tests only: not to be changed while reports are built.
void SetReportXmlClock(std::function<qint64()> clock);
