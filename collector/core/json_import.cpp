/*
 * Turns a logger's JSON text into point records without building a tree. The lines are joined into
 * one UTF-8 buffer, and TSpan values point into it while the scanner finds the device object, the
 * channel list and the samples. The channels are collected first, because each sample is then
 * searched for every channel's code. The nesting check only fills in Failure; records are made
 * from whatever can still be found.
 */
#include "collector/core/json_import.h"

#include <QByteArray>
#include <vector>

#include "collector/core/import_values.h"
#include "collector/core/json_scanner.h"

namespace {

// A span of the document's buffer.
struct TSpan {
    const char* Text = nullptr;
    int Length = 0;

    bool Found() const { return Text != nullptr; }
    QString ToText() const { return Text ? QString::fromUtf8(Text, Length) : QString(); }
};

// A span that was not found gives another that is not found, so lookups can be chained without a
// test between them.
TSpan ValueOf(const TSpan& object, const char* key) {
    TSpan value;
    value.Text = JsonValueOf(object.Text, object.Length, key, value.Length);
    return value;
}

// The next element of the array; `position` starts at 1 and moves on with each call.
TSpan NextElementOf(const TSpan& array, int& position) {
    TSpan element;
    element.Text = JsonNextElement(array.Text, array.Length, position, element.Length);
    return element;
}

// Builds the text from the keys that have a value, in the order of the table: "v" of "2" and "sn"
// of "77" give "V2, 77, ".
QString DeviceText(const TSpan& device) {
    static const struct {
        const char* Key;
        const char* Format;
    } parts[] = {{"v", "V%1, "}, {"name", "%1 "}, {"sn", "%1, "}, {"imei", "IMEI %1, "}, {"sim", "SIM %1 "}};
    QString text;
    for (const auto& part : parts) {
        const TSpan value = ValueOf(device, part.Key);
        if (value.Found() && value.Length > 0) {
            text += QString::fromLatin1(part.Format).arg(value.ToText());
        }
    }
    return text;
}

// Why the document cannot be read whole; empty when its top-level object closes.
QString DocumentFault(const TSpan& document) {
    int start = 0;
    while (start < document.Length && static_cast<unsigned char>(document.Text[start]) < '!') {
        ++start;
    }
    if (start >= document.Length || document.Text[start] != '{') {
        return QStringLiteral("not a JSON object");
    }
    int end = 0;
    // Text after the closing brace is not looked at.
    if (!JsonFindEnd(document.Text + start, document.Length - start, end)) {
        return QStringLiteral("the JSON document ends before its braces and brackets close");
    }
    return QString();
}

struct TChannel {
    QByteArray Code;  // the key of its values in the samples
    QString Name;
    QString Unit;
};

}  // namespace

TImportOutcome ParseJsonDocument(const QStringList& lines, const QString& serialNumber,
                                 const QString& stationName, int rootLocation, TDateTime now) {
    if (lines.isEmpty()) {
        return {};
    }
    // Must live until the end of the function, since every span points into it. The line breaks
    // put back count as blanks for the scanner.
    const QByteArray buffer = lines.join(QStringLiteral("\r\n")).toUtf8();
    const TSpan document{buffer.constData(), static_cast<int>(buffer.size())};

    TImportOutcome outcome;
    outcome.HasBatch = true;
    outcome.Failure = DocumentFault(document);
    // Puts the record into the batch at once; the reference stays good as the batch grows because
    // the record itself is on the heap.
    const auto newRecord = [&]() -> TPointRecord& {
        auto record = std::make_unique<TPointRecord>();
        record->SerialNumber = serialNumber;
        record->StationName = stationName;
        record->RootLocation = rootLocation;
        outcome.Batch.push_back(std::move(record));
        return *outcome.Batch.back();
    };

    const TSpan device = ValueOf(document, "device");
    if (device.Found() && device.Length > 0) {
        TPointRecord& info = newRecord();
        info.Tag = QStringLiteral("RTUINFO");
        info.Name = DeviceText(device);
        info.Time = now;
    }

    std::vector<TChannel> channels;
    const TSpan channelArray = ValueOf(document, "channels");
    for (int position = 1;;) {
        const TSpan element = NextElementOf(channelArray, position);
        if (!element.Found()) {
            break;
        }
        // Kept as a QByteArray, the code ends in a zero byte, which the scanner's strlen needs and
        // a bare span lacks.
        channels.push_back({ValueOf(element, "code").ToText().toUtf8(), ValueOf(element, "name").ToText(),
                            ValueOf(element, "unit").ToText()});
    }

    const TSpan samples = ValueOf(document, "data");
    for (int position = 1;;) {
        const TSpan sample = NextElementOf(samples, position);
        if (!sample.Found()) {
            break;
        }
        const TDateTime time = ParseCompactTime(ValueOf(sample, "$ts").ToText());
        // A sample without a usable time makes no records.
        if (time <= 0) {
            continue;
        }
        // Records follow the order of the channel list; a key of the sample that no channel names
        // is passed over.
        for (const TChannel& channel : channels) {
            const TSpan value = ValueOf(sample, channel.Code.constData());
            if (!value.Found()) {
                continue;
            }
            const QString valueText = value.ToText();
            TPointRecord& record = newRecord();
            record.Tag = QString::fromUtf8(channel.Code);
            record.Name = channel.Name;
            record.Unit = channel.Unit;
            record.Parameter = channel.Unit;
            record.Time = time;
            // A string "12.5*T" gives the value 12.5 here and the status 0x10 below, as both read
            // the same text.
            record.Value = LeadingReal(valueText);
            record.Status = ValueMarkStatus(valueText);
        }
    }
    return outcome;
}

// The time digits stand unquoted and are read back as a decimal number. Giving both parts to one
// arg call keeps a "%1" inside a part from being replaced.
QStringList ForwardedFileDocument(const QString& datePart, const QString& timePart) {
    return {QStringLiteral("{\"channels\":[{\"code\":\"FWDMSG\",\"name\":\"Forwarded message\"}],"),
            QStringLiteral("\"data\":[{\"$ts\":%1%2,\"FWDMSG\":1}]}").arg(datePart, timePart)};
}
