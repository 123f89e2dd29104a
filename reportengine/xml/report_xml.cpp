/*
 * Builds the report document as a stream. Markup collects in a buffer that goes to the device in
 * pieces, while a dataset's CSV text collects in a spool, because it must follow the rows it is
 * made with. WriteReportXml does the work, and the other two builders only hand it a memory buffer
 * or a file. WriteRows runs one query and signals trouble by throwing; WriteReportXml turns that
 * into the connection's LastError, starts no further query and still writes the closing tags.
 */
#include "reportengine/xml/report_xml.h"

#include <QBuffer>
#include <QSaveFile>
#include <atomic>
#include <charconv>
#include <ctime>
#include <cmath>
#include <optional>
#include <vector>

#include "datastore/sql/connection.h"
#include "datastore/sql/direct_row.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "datastore/sql/read_only_run.h"
#include "datastore/sql/stored_run_bounds.h"
#include "reportengine/xml/column_spelling.h"
#include "reportengine/xml/csv_spool.h"
#include "reportengine/xml/xml_text.h"

namespace {

// Returned by reference so that SetReportXmlClock can assign it. As a local static it exists
// before its first use, whatever the order of static initialisation.
std::function<qint64()>& ClockOverride() {
    static std::function<qint64()> clock;
    return clock;
}

// Only the difference of two readings has a meaning. The system clock's 5 s and 250,000,000 ns
// give 5250.
qint64 ClockMs() {
    if (const auto& clock = ClockOverride()) {
        return clock();
    }
    // Looked at for every row: the coarse clock is read without asking the kernel,
    // and its few milliseconds of resolution are plenty for limits of seconds.
    timespec now{};
    // Monotonic, so setting the system time neither shortens nor lengthens a query's limit.
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<qint64>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// How a column's values are written.
enum class TValueForm { Integer, Number, DateTime, Text };

// Asked once per column, before the rows are read. Types without a case of their own are written
// as escaped text.
TValueForm FormOf(TFieldType type) {
    switch (type) {
        case ftInteger:
            return TValueForm::Integer;
        case ftFloat:
            return TValueForm::Number;
        case ftDateTime:
            return TValueForm::DateTime;
        default:
            return TValueForm::Text;
    }
}

// Lets exceptions of the field accessors through; WriteRows catches them and cuts the output back
// to where the value began.
void AppendValue(QByteArray& out, const TADOQuery& query, const TField& field, TValueForm form) {
    switch (form) {
        case TValueForm::Integer: {
            // A 64-bit integer needs at most 20 characters, sign included, so to_chars has room
            // and its error code needs no check.
            char digits[24];
            const auto written = std::to_chars(digits, digits + sizeof digits, field.AsLargeInt());
            out.append(digits, written.ptr - digits);
            break;
        }
        case TValueForm::Number:
            AppendXmlNumber(out, field.AsFloat());
            break;
        case TValueForm::DateTime: {
            // The stored text is nearly the report's form already.
            const char* bytes = nullptr;
            qsizetype length = 0;
            // Three ways are tried in turn: the bytes of the direct row, the field's stored
            // string, and last the decoded date. AppendStoredXmlDate adds nothing when it returns
            // false, so the next way never follows half a date.
            if (const TDirectRow* row = query.DirectRow();
                row && row->Text(field.Index(), bytes, length) && AppendStoredXmlDate(out, bytes, length)) {
                break;
            }
            const QVariant stored = field.Value();
            if (stored.typeId() != QMetaType::QString || !AppendStoredXmlDate(out, stored.toString())) {
                AppendXmlDate(out, field.AsDateTime());
            }
            break;
        }
        case TValueForm::Text:
            AppendEscapedXml(out, field.AsString());
            break;
    }
}

// A number with a point as decimal separator; 0 when the text is none.
double PointNumber(const QString& text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok ? value : 0;
}

// Collects the document in a buffer that is handed to the device in large pieces.
class TDocumentWriter {
public:
    // The reserve exceeds the flush limit by 4096 bytes, so a row that crosses the limit by less
    // than that does not make the buffer grow.
    explicit TDocumentWriter(QIODevice& out) : out_(out) { buffer_.reserve(kFlushSize + 4096); }

    // Appending here does not watch the size; a caller that writes many pieces has to call
    // FlushIfFull in between.
    QByteArray& Buffer() { return buffer_; }
    void Append(const char* text) { buffer_.append(text); }
    void AppendEscaped(QStringView text) { AppendEscapedXml(buffer_, text); }
    void Element(const char* name, QStringView escapedText) {
        buffer_.append('<').append(name).append('>');
        AppendEscapedXml(buffer_, escapedText);
        buffer_.append("</").append(name).append('>');
    }
    // Writes `text` unescaped, so it is only for content without markup characters, such as
    // formatted numbers.
    void RawElement(const char* name, const QByteArray& text) {
        buffer_.append('<').append(name).append('>').append(text).append("</").append(name).append('>');
    }
    void FlushIfFull() {
        if (buffer_.size() >= kFlushSize) {
            Flush();
        }
    }
    // A failure is permanent: later calls write nothing, but still empty the buffer, so memory
    // does not grow, and the first error text is kept.
    bool Flush() {
        if (ok_ && !buffer_.isEmpty() && out_.write(buffer_) != buffer_.size()) {
            ok_ = false;
            error_ = out_.errorString();
        }
        // resize(0) keeps the reserved memory for the next piece, which clear() would release.
        buffer_.resize(0);
        return ok_;
    }
    // The buffered markup has to reach the device first, or the CSV text would land in front of
    // its own opening tag.
    bool CopyFrom(TCsvSpool& spool) {
        if (!Flush()) {
            return false;
        }
        if (!spool.CopyTo(out_)) {
            ok_ = false;
            error_ = spool.ErrorString();
        }
        return ok_;
    }
    bool Ok() const { return ok_; }
    const QString& Error() const { return error_; }

private:
    static constexpr qsizetype kFlushSize = 256 * 1024;
    QIODevice& out_;
    QByteArray buffer_;
    bool ok_ = true;
    QString error_;
};

// Carries a message that is already complete. It is not derived from std::exception, so
// WriteReportXml catches it separately and stores the text unchanged.
struct TQueryFailure {
    QString message;
};

void WriteHeader(TDocumentWriter& doc, TVardelDatabase* connection, TDateTime periodStart, TDateTime periodEnd,
                 int groupBy, int viewMode, const QString& reportName, const QString& locationName,
                 const QString& locationPath, const QString& description, const TReportParameterList& parameters,
                 int width, int height, int displayMode, int locationRight) {
    // The helpers of `doc` append to this same buffer, so direct and helper writes can be mixed
    // and keep their order.
    QByteArray& out = doc.Buffer();
    out.append("<report name=\"");
    AppendEscapedXml(out, reportName);
    out.append("\" width=\"").append(QByteArray::number(width));
    out.append("\" height=\"").append(QByteArray::number(height));
    out.append("\" displaymode=\"").append(QByteArray::number(displayMode));
    out.append("\" locationright=\"").append(QByteArray::number(locationRight)).append("\">");
    out.append("<startofperiod>");
    AppendXmlDate(out, periodStart);
    out.append("</startofperiod><endofperiod>");
    AppendXmlDate(out, periodEnd);
    out.append("</endofperiod>");
    doc.RawElement("groupby", QByteArray::number(groupBy));
    doc.RawElement("viewmode", QByteArray::number(viewMode));
    doc.Element("location", locationName);
    doc.Element("locationpath", locationPath);
    doc.Element("description", description);
    doc.Element("rooturl", connection->RootUrl);
    out.append("<params>");
    for (const TReportParameter* parameter : parameters) {
        out.append("<param name=\"");
        AppendEscapedXml(out, parameter->Name);
        out.append("\">");
        // An empty float parameter stays empty; only text that is present but no number becomes 0.
        if (!parameter->Value.isEmpty()) {
            if (parameter->Type == TReportParameter::ptFloat) {
                AppendXmlNumber(out, PointNumber(parameter->Value));
            } else {
                AppendEscapedXml(out, parameter->Value);
            }
        }
        out.append("</param>");
    }
    out.append("</params>");
}

// Runs one query and writes its dataset's columns and rows (the CSV goes to `csv`).
// Throws TQueryFailure or the data store's EDatabaseError.
void WriteRows(TDocumentWriter& doc, TCsvSpool& csv, TVardelDatabase* connection, const TNamedQuery& named,
               int locationId, TDateTime queryStart, TDateTime queryEnd, double periodDays,
               const TReportParameterList& parameters, const QString& reportName) {
    TVardelQuery* query = named.Query;
    query->Close();
    query->SetSQL(query->SQLText());
    const bool csvOnly = (query->Flags & kQueryCsvOnly) != 0;
    const bool prohibitEmpty = (query->Flags & kQueryProhibitEmpty) != 0;
    // Taken before the parameters are applied and the query is opened, so the time for opening
    // counts towards the limit as well.
    const qint64 startMs = ClockMs();
    const qint64 limitMs =
        static_cast<qint64>(StoredRunSeconds(query->BaseTimeout, query->DayTimeout, periodDays)) * 1000;

    ApplyParameters(query, connection->Dialect, parameters);
    // Stored or typed, the text is a user's: it only ever reads.
    const TReadOnlyRun readOnly(connection, *query);
    // `readOnly` is made before the query opens and lives until the function ends, so the fetching
    // of the rows happens under it too.
    OpenForPeriod(query, locationId, queryStart, queryEnd);

    const int count = query->FieldCount();
    std::vector<QByteArray> elementNames(count);
    std::vector<TValueForm> forms(count);
    QByteArray& out = doc.Buffer();
    // Names and forms are settled once per column, not per row. The `col` element shows the name
    // itself, while the row elements need a valid one: the name COUNT(*) stays as it is in `col`
    // and becomes COUNT___ in the rows.
    for (int i = 0; i < count; ++i) {
        const TField* field = query->Fields(i);
        const QString name = ReportColumnName(connection->Dialect, query->SQLText(), field->FieldName());
        elementNames[i] = XmlElementName(name).toUtf8();
        forms[i] = FormOf(field->DataType());
        if (!csvOnly) {
            out.append("<col name=\"");
            AppendEscapedXml(out, name);
            out.append("\"/>");
        }
    }
    // The dataset's start tag and `col` elements are already written at this point; WriteReportXml
    // closes the dataset after the throw.
    if (query->Eof() && prohibitEmpty) {
        throw TQueryFailure{QStringLiteral("%1 %2, Failed to create XML data because dataset %3 is empty!")
                                .arg(NowText(), reportName, named.Name)};
    }
    QByteArray& csvText = csv.Buffer();
    while (!query->Eof()) {
        if (!csvOnly) {
            out.append("<row>");
        }
        for (int i = 0; i < count; ++i) {
            // The separator does not depend on the value, so a value that is left out keeps its
            // place: 7, an unreadable value and 9 give 7;;9.
            if (i > 0) {
                csvText.append(';');
            }
            // The value goes straight into the CSV; the row's element copies it from there.
            const qsizetype valueStart = csvText.size();
            try {
                AppendValue(csvText, *query, *query->Fields(i), forms[i]);
            } catch (...) {
                csvText.resize(valueStart);  // the value is left out, the report goes on
            }
            if (!csvOnly) {
                out.append('<').append(elementNames[i]).append('>');
                // The position is kept as an offset and turned into a pointer only now, because
                // appending the value may have moved the buffer.
                out.append(csvText.constData() + valueStart, csvText.size() - valueStart);
                out.append("</").append(elementNames[i]).append('>');
            }
        }
        csvText.append(csv.RowEnd());
        if (!csvOnly) {
            out.append("</row>");
        }
        // A failed write does not stop the loop here. The writer remembers it, and the last Flush
        // in WriteReportXml reports it.
        doc.FlushIfFull();
        // Called only between rows: within a row, `valueStart` still points into the CSV buffer.
        if (!csv.Spill()) {
            throw TQueryFailure{QStringLiteral("%1 %2, Failed to create XML Data! Exception: %3")
                                    .arg(NowText(), reportName, csv.ErrorString())};
        }
        query->Next();
        // Checked after Next, so the time for fetching counts, even when Next has just reached the
        // end. With a limit of 60 s, 60,000 ms still pass and 60,001 fail.
        if (ClockMs() - startMs > limitMs) {
            throw TQueryFailure{QStringLiteral("%1 %2, Failed to create XML data for dataset %3 due to a query timeout!")
                                    .arg(NowText(), reportName, named.Name)};
        }
    }
    query->Close();
}

}  // namespace

bool WriteReportXml(TVardelDatabase* connection, QIODevice& out, int locationId, TDateTime periodStart,
                    TDateTime periodEnd, int groupBy, int viewMode, const TReportQueryList& queries,
                    const QString& reportName, const QString& locationName, const QString& locationPath,
                    const QString& description, const TReportParameterList& parameters, int width, int height,
                    int displayMode, int locationRight, const QList<TLocationRight*>* locationRights,
                    TCsvSections* sections) {
    TDateTime queryStart = periodStart;
    TDateTime queryEnd = periodEnd;
    if (groupBy > 0 && (viewMode & (4 | 8)) == 0) {
        // TDateTime counts in days, so the seconds are divided by those of a day. A groupBy of 60
        // gives 60 x 30 = 1800 s: a period from 10:00 to 12:00 is queried from 09:30 to 12:30.
        const double widening = groupBy * 30.0 / kSecondsPerDay;
        queryStart -= widening;
        queryEnd += widening;
    }
    // Uses the given period, not the widened one. 1.9 days count as 1, and a period whose end lies
    // before its start counts by its length.
    const double periodDays = std::fabs(std::trunc(periodEnd - periodStart));

    TDocumentWriter doc(out);
    WriteHeader(doc, connection, periodStart, periodEnd, groupBy, viewMode, reportName, locationName, locationPath,
                description, parameters, width, height, displayMode, locationRight);
    doc.Append("<datasets>");
    bool built = true;
    // One spool serves all datasets in turn; each dataset's text is taken or copied out before the
    // next query runs.
    TCsvSpool csv(sections ? TCsvSpool::TTarget::Block : TCsvSpool::TTarget::File);
    for (const TNamedQuery& named : queries) {
        if (!built) {
            break;
        }
        doc.Append("<dataset name=\"");
        doc.AppendEscaped(named.Name);
        doc.Append("\">");
        try {
            WriteRows(doc, csv, connection, named, locationId, queryStart, queryEnd, periodDays, parameters,
                      reportName);
        } catch (const TQueryFailure& failure) {
            connection->LastError = failure.message;
            built = false;
        } catch (const std::exception& error) {
            // The data store's error carries its text in Message(); any other exception has only
            // what(), which is read as UTF-8.
            const QString message = dynamic_cast<const EDatabaseError*>(&error)
                                        ? static_cast<const EDatabaseError&>(error).Message()
                                        : QString::fromUtf8(error.what());
            connection->LastError =
                QStringLiteral("%1 %2, Failed to create XML Data! Exception: %3").arg(NowText(), reportName, message);
            built = false;
        }
        if (!built) {
            // The exception skipped the Close at the end of WriteRows. An error from closing is
            // swallowed, since it must neither replace the reason in LastError nor keep the open
            // tags from being closed.
            try {
                named.Query->Close();
            } catch (...) {
            }
        }
        // A text value cannot end the CDATA section early, because AppendEscapedXml has written
        // its greater-than signs as references. References are not resolved inside CDATA, so a
        // reader of the CSV gets them as literal text.
        doc.Append("<csv><![CDATA[");
        if (sections) {
            char* text = nullptr;
            qsizetype length = 0;
            // The block is taken even after a failed query, but its own error counts only while
            // `built` holds, so LastError keeps the first reason.
            if (!csv.TakeBlock(text, length) && built) {
                connection->LastError = QStringLiteral("%1 %2, Failed to create XML Data! Exception: %3")
                                            .arg(NowText(), reportName, csv.ErrorString());
                built = false;
            }
            // Runs for every dataset element written, the failed one included, so the sections
            // stay in step with the datasets of the document.
            sections->Add(text);
        } else {
            // The result is not needed: the writer keeps a failure, and the last Flush returns it.
            doc.CopyFrom(csv);
        }
        doc.Append("]]></csv></dataset>");
    }
    doc.Append("</datasets><locations>");
    if (locationRights) {
        QByteArray& text = doc.Buffer();
        for (const TLocationRight* right : *locationRights) {
            text.append("<location id=\"").append(QByteArray::number(right->LocId));
            text.append("\" right=\"").append(QByteArray::number(right->AccessRight)).append("\"/>");
        }
    }
    doc.Append("</locations></report>\r\n");
    // False here also stands for an earlier failed write or CSV copy. `built` is tested so that
    // the reason of a failed query is not overwritten.
    if (!doc.Flush() && built) {
        connection->LastError = NowText() + QStringLiteral(" Failed to create XML file! Exception: ") + doc.Error();
        built = false;
    }
    return built;
}

bool BuildReportXml(TVardelDatabase* connection, QByteArray& xml, int locationId, TDateTime periodStart,
                    TDateTime periodEnd, int groupBy, int viewMode, const TReportQueryList& queries,
                    const QString& reportName, const QString& locationName, const QString& locationPath,
                    const QString& description, const TReportParameterList& parameters, int width, int height,
                    int displayMode, int locationRight, const QList<TLocationRight*>* locationRights) {
    // Opening a QBuffer for writing alone does not remove what the array holds, so a longer old
    // document would leave its tail behind the new one.
    xml.clear();
    QBuffer buffer(&xml);
    buffer.open(QIODevice::WriteOnly);
    return WriteReportXml(connection, buffer, locationId, periodStart, periodEnd, groupBy, viewMode, queries,
                          reportName, locationName, locationPath, description, parameters, width, height,
                          displayMode, locationRight, locationRights);
}

bool WriteReportXmlFile(TVardelDatabase* connection, const QString& fileName, int locationId,
                        TDateTime periodStart, TDateTime periodEnd, int groupBy, int viewMode,
                        const TReportQueryList& queries, const QString& reportName, const QString& locationName,
                        const QString& locationPath, const QString& description,
                        const TReportParameterList& parameters, int width, int height, int displayMode,
                        int locationRight, const QList<TLocationRight*>* locationRights) {
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        connection->LastError =
            NowText() + QStringLiteral(" Failed to create XML file! Exception: ") + file.errorString();
        return false;
    }
    if (!WriteReportXml(connection, file, locationId, periodStart, periodEnd, groupBy, viewMode, queries, reportName,
                        locationName, locationPath, description, parameters, width, height, displayMode,
                        locationRight, locationRights)) {
        // LastError already holds the reason from WriteReportXml. Cancelling makes sure that the
        // temporary file never replaces the existing one.
        file.cancelWriting();
        return false;
    }
    // The target file changes only here. QSaveFile also fails the commit when an earlier write
    // went wrong.
    if (!file.commit()) {
        connection->LastError =
            NowText() + QStringLiteral(" Failed to create XML file! Exception: ") + file.errorString();
        return false;
    }
    return true;
}

void SetReportXmlClock(std::function<qint64()> clock) {
    // ClockMs looks at the stored function on every call, so the change takes effect with the next
    // reading.
    ClockOverride() = std::move(clock);
}
