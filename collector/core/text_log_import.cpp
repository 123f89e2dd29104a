/*
 * Turns the lines of a logger's text log into point records. A reader object goes through the file
 * once: the header line fills the column lists, and the data lines after it look up tag, unit,
 * name and bounds there. Counter, block time, last time and memory size are carried from line to
 * line, so the lines must come in file order. Finished records collect in one batch, which is
 * offered to the sink after each line, and the rest is returned with the outcome. The memory
 * record is added last because it takes the last time read.
 */
#include "collector/core/text_log_import.h"

#include <exception>
#include <stdexcept>

#include "collector/core/import_values.h"
#include "datastore/common/string_list.h"
#include "datastore/common/utilities.h"

namespace {

// Times of the records: seconds, no fraction, as the logger wrote them.
const QString kRecordTimeFormat = QStringLiteral("yy/mm/dd hh:nn:ss");
// Must stay in upper case, as ReadMemoryLine looks for it in the upper-cased line.
const QString kCounterWord = QStringLiteral("ULMMC_CURRENTBLOCK");

bool Is(const TStringList& fields, const char* kind) {
    return fields.Count() > 0 && fields[0].compare(QLatin1String(kind), Qt::CaseInsensitive) == 0;
}

// A missing column reads as empty, so unit, name, code and bound lines may be shorter than the
// channel line.
QString FieldAt(const TStringList& fields, int index) {
    return index >= 0 && index < fields.Count() ? fields[index] : QString();
}

QString RecordTimeText(TDateTime time) {
    return FormatDateTime(kRecordTimeFormat, time);
}

// Holds the state of one file. Use a new reader for each file, since Read moves the batch out and
// the header is taken only once.
class TTextLogReader {
public:
    TTextLogReader(const QString& serialNumber, const QString& stationName, TDateTime now)
        : serialNumber_(serialNumber), stationName_(stationName), now_(now) {}

    TImportOutcome Read(TImportLines& lines, const TSliceSink& sink, size_t sliceRecords);

private:
    // A record made as from the text "serial;tag;unit;time;value;name".
    std::unique_ptr<TPointRecord> Make(const QString& tag, const QString& unit, const QString& timeText,
                                       const QString& value, const QString& name) const;
    TPointRecord& Add(const QString& tag, const QString& unit, const QString& timeText, const QString& value,
                      const QString& name);
    static TStringList Split(const QString& line);
    void ReadHeader(const TStringList& fields, TImportLines& lines);
    void ReadDataLine(const TStringList& fields);
    void ReadMemoryLine(const QString& line);
    void ReadNmeaLine(const TStringList& fields);
    // The bound of a column from the MIN or MAX line; false when it has none.
    bool Bound(const TStringList& list, int column, const char* what, double& value) const;

    QString serialNumber_;
    QString stationName_;
    TDateTime now_;
    QString line_;  // the line being read, for the failure report

    // Parallel lists: column k of each belongs to channel k. Columns count from 1, because field 0
    // of the channel line is the "T".
    TStringList channels_, names_, units_, codes_, minimums_, maximums_;
    // 0 means that the log has no block counter.
    int counterChannel_ = 0;
    // Starts high so that a first counter up to 32767 opens a block.
    int lastCounter_ = 32767;
    TDateTime blockTime_ = 0;
    TDateTime lastTime_ = 0;
    double memoryUsed_ = 0;
    TPointBatch batch_;
};

// The time goes through text and back, which cuts it to whole seconds. A record without a name
// gets its tag as name.
std::unique_ptr<TPointRecord> TTextLogReader::Make(const QString& tag, const QString& unit,
                                                   const QString& timeText, const QString& value,
                                                   const QString& name) const {
    auto record = std::make_unique<TPointRecord>();
    record->SerialNumber = serialNumber_;
    record->Tag = tag;
    record->Unit = unit;
    record->Time = ParseLogTime(timeText);
    record->Value = LeadingReal(value);
    record->Name = name.isEmpty() ? tag : name;
    record->Parameter = tag;
    record->StationName = stationName_;
    return record;
}

// The reference is good only until the batch is next handed to the sink or moved out.
TPointRecord& TTextLogReader::Add(const QString& tag, const QString& unit, const QString& timeText,
                                  const QString& value, const QString& name) {
    batch_.push_back(Make(tag, unit, timeText, value, name));
    return *batch_.back();
}

TStringList TTextLogReader::Split(const QString& line) {
    TStringList fields;
    SplitDelimitedText(line, QStringLiteral(";"), QStringLiteral("\""), fields);
    return fields;
}

TImportOutcome TTextLogReader::Read(TImportLines& lines, const TSliceSink& sink, size_t sliceRecords) {
    TImportOutcome outcome;
    try {
        while (lines.Next(line_)) {
            const TStringList fields = Split(line_);
            // Until a "T" line has come, data and memory lines are passed over. Later "T" lines do
            // not replace the header.
            if (channels_.Count() == 0) {
                if (Is(fields, "T")) {
                    ReadHeader(fields, lines);
                }
            } else if (Is(fields, "D") && fields.Count() >= 5) {
                ReadDataLine(fields);
            } else if (fields.Count() <= 2) {
                ReadMemoryLine(line_);
            }
            // Outside the chain above, so NMEA lines are read even before the header.
            if (Is(fields, "X") && fields.Count() >= 3) {
                ReadNmeaLine(fields);
            }
            FlushWhenFull(batch_, sink, sliceRecords);
        }
        // The size must reach 0.001 MB: 2 blocks (0.00098) give no record, 3 blocks (0.00146) do.
        // Without a valid last time there is nothing to stamp it with.
        if (memoryUsed_ >= 0.001 && lastTime_ > 1) {
            TPointRecord& memory =
                Add(QStringLiteral("MemU"), QStringLiteral("MB"), RecordTimeText(lastTime_),
                    QString::number(memoryUsed_, 'f', 6), QStringLiteral("Memory Used"));
            memory.Parameter = QStringLiteral("Memory");
            memory.RangeMinimum = 0;
            memory.LowLimit = 0;
            memory.HighLimit = 2000;
            memory.RangeMaximum = 2048;
        }
    } catch (const std::exception& error) {
        // line_ is also the target of the reads in ReadHeader, so it names the right line for
        // header failures too.
        outcome.Failure = QStringLiteral("line %1: %2")
                              .arg(QuotedLine(line_), QString::fromUtf8(error.what()));
    }
    outcome.HasBatch = true;
    outcome.Batch = std::move(batch_);
    return outcome;
}

void TTextLogReader::ReadHeader(const TStringList& fields, TImportLines& lines) {
    channels_ = fields;
    // The record without a tag is the station marker. It needs at least one channel after the "T".
    if (channels_.Count() >= 2) {
        Add(QString(), QString(), RecordTimeText(now_), QString(), QString());
    }
    // The order is fixed: names, units, codes. At the end of the file the remaining lists stay
    // empty.
    TStringList* const labelLines[] = {&names_, &units_, &codes_};
    for (TStringList* list : labelLines) {
        if (lines.Next(line_)) {
            *list = Split(line_);
        }
    }
    for (int k = 1; k < channels_.Count() && k < codes_.Count(); ++k) {
        // The first column with this code names the counter channel. Its channel entry must be a
        // number above 0 to take effect.
        if (codes_[k].compare(QLatin1String("CENR"), Qt::CaseInsensitive) == 0) {
            counterChannel_ = IntegerOrZero(channels_[k]);
            break;
        }
    }
    // Only peeks, so that a line that is not MIN or MAX is left for the main loop. MIN is expected
    // before MAX.
    const auto nextHas = [&lines](const char* word) {
        const QString* next = lines.Peek();
        return next && next->contains(QLatin1String(word), Qt::CaseInsensitive);
    };
    if (nextHas("MIN;") && lines.Next(line_)) {
        minimums_ = Split(line_);
    }
    if (nextHas("MAX;") && lines.Next(line_)) {
        maximums_ = Split(line_);
    }
}

// An empty or missing entry means no bound. Other text that is not a number throws, which ends the
// whole reading in Read.
bool TTextLogReader::Bound(const TStringList& list, int column, const char* what, double& value) const {
    const QString entry = FieldAt(list, column);
    if (entry.isEmpty()) {
        return false;
    }
    if (!ReadWholeReal(entry, value)) {
        throw std::runtime_error(QStringLiteral("the %1 entry \"%2\" of channel %3 is no number")
                                     .arg(QLatin1String(what), entry, channels_[column])
                                     .toStdString());
    }
    return true;
}

// Goes over the triples twice: first for the block counter, which may stand anywhere in the line,
// then for the values whose tag and time depend on it.
void TTextLogReader::ReadDataLine(const TStringList& fields) {
    const TDateTime time = ParseLogTime(fields[1]);
    lastTime_ = time;
    if (time <= 1) {
        return;
    }
    QString timeText = RecordTimeText(time);

    bool inBlock = false;
    if (counterChannel_ > 0) {
        // An incomplete triple at the end is ignored: 5 fields hold one triple, and 7 fields still
        // only one.
        for (int j = 2; j + 2 < fields.Count(); j += 3) {
            if (IntegerOrZero(fields[j]) == counterChannel_) {
                // A counter that does not rise opens a new block. For 1, 2, 3, 1 the first 1 opens
                // one (32767 >= 1), 2 and 3 stay in it, and the last 1 opens the next.
                const int previous = lastCounter_;
                lastCounter_ = IntegerOrZero(fields[j + 1]);
                // A first counter above the start value still opens a block rather
                // than borrow the empty block time.
                if (previous >= lastCounter_ || blockTime_ <= 1) {
                    blockTime_ = time;
                }
                inBlock = true;
                // All records of a block carry the time of its first line.
                timeText = RecordTimeText(blockTime_);
                break;
            }
        }
    }

    for (int j = 2; j + 2 < fields.Count(); j += 3) {
        const QString channel = fields[j].trimmed();
        int column = -1;
        for (int k = 1; k < channels_.Count(); ++k) {
            if (channels_[k].trimmed().compare(channel, Qt::CaseInsensitive) == 0) {
                column = k;
                break;
            }
        }
        // Channels missing from the header are dropped. The counter gets no record of its own, as
        // its value goes into the tags.
        if (column < 0 || IntegerOrZero(channel) == counterChannel_) {
            continue;
        }
        QString tag = channel;
        QString unit;
        QString name = channel;
        const QString code = FieldAt(codes_, column);
        if (!code.isEmpty()) {
            // Only the first column with a code uses it as tag, so that two channels do not share
            // one. With channels 1 and 2 both coded "TEMP", the tags are "TEMP" and "2".
            bool repeated = false;
            for (int k = 1; k < column && !repeated; ++k) {
                repeated = codes_[k].compare(code, Qt::CaseInsensitive) == 0;
            }
            if (!repeated) {
                tag = code;
            }
        }
        if (!FieldAt(units_, column).isEmpty()) {
            unit = units_[column];
        }
        if (!FieldAt(names_, column).isEmpty()) {
            name = names_[column];
        }
        // The counter keeps the values of a block apart although they share one time: with counter
        // 7, "TEMP" becomes "TEMP.7" and its name ends in "(07)".
        if (inBlock) {
            tag = QStringLiteral("%1.%2").arg(tag).arg(lastCounter_);
            name = QStringLiteral("%1 (%2)").arg(name).arg(lastCounter_, 2, 10, QLatin1Char('0'));
        }
        // Not made with Add: Bound may throw, and a record with half its limits must not be in the
        // batch by then.
        auto record = Make(tag, unit, timeText, fields[j + 1], name);
        double bound = 0;
        if (Bound(minimums_, column, "MIN", bound)) {
            record->RangeMinimum = bound;
            record->LowLimit = bound;
        }
        if (Bound(maximums_, column, "MAX", bound)) {
            record->HighLimit = bound;
            record->RangeMaximum = bound;
        }
        record->Status = IntegerOrZero(fields[j + 2]);
        batch_.push_back(std::move(record));
    }
}

// A count of 4096 gives 4096 / 2048 = 2 MB. A later memory line replaces the value of an earlier
// one.
void TTextLogReader::ReadMemoryLine(const QString& line) {
    const int position = line.toUpper().indexOf(kCounterWord);
    if (position < 0) {
        return;
    }
    // One separator character after the word, then the block count (512-byte blocks).
    const QString count = line.mid(position + kCounterWord.size() + 1, 12);
    memoryUsed_ = IntegerOrZero(count) / 2048.0;
}

void TTextLogReader::ReadNmeaLine(const TStringList& fields) {
    QString sentence = fields[2];
    if (!sentence.startsWith(QLatin1Char('$'))) {
        return;
    }
    const int length = static_cast<int>(sentence.size());
    // The checksum is a "*" and two hex digits at the end. A sentence without it is accepted
    // unchecked.
    const bool hasChecksum = length >= 3 && sentence[length - 3] == QLatin1Char('*');
    if (hasChecksum && length > 4) {
        int sum = 0;
        // XOR of the characters between "$" and "*". For "$A*41" that is just "A", 0x41, which
        // matches.
        for (int i = 1; i < length - 3; ++i) {
            sum ^= sentence[i].unicode() & 0xFF;
        }
        if (QString::asprintf("%02X", sum).compare(sentence.right(2), Qt::CaseInsensitive) != 0) {
            return;
        }
    }
    if (hasChecksum) {
        // Otherwise the checksum would stick to the last field, which is a transducer name.
        sentence.chop(3);
    }
    TStringList parts;
    SplitDelimitedText(sentence, QStringLiteral(","), QStringLiteral("\""), parts);
    if (parts.Count() <= 1) {
        return;
    }
    // Skips the "$" and two characters: "$WIXDR" gives "XDR". A first field of another length
    // gives no kind.
    const QString kind = parts[0].size() == 6 ? parts[0].mid(3, 3) : QString();
    const TDateTime time = ParseLogTime(fields[1]);
    // Set for other sentence kinds too, so they also count for the time of the memory record.
    lastTime_ = time;
    if (time <= 1 || kind.compare(QLatin1String("XDR"), Qt::CaseInsensitive) != 0) {
        return;
    }
    const QString timeText = RecordTimeText(time);
    // Four fields per transducer: type, value, unit, name. "$WIXDR,C,19.5,C,AIR" has 5 parts, so
    // (5 - 1) / 4 = 1 record, tag "NMEA.XDR.C" with value 19.5. An incomplete group is dropped.
    for (int k = 0; k < (parts.Count() - 1) / 4; ++k) {
        QString type = parts[4 * k + 1];
        if (type.isEmpty()) {
            continue;
        }
        // "c" and "C" must stay two tags in a store that compares codes without case.
        if (type[0] >= QLatin1Char('a') && type[0] <= QLatin1Char('z')) {
            type.prepend(QLatin1Char('_'));
        }
        Add(QStringLiteral("NMEA.XDR.") + type, parts[4 * k + 3], timeText, parts[4 * k + 2],
            parts[4 * k + 4]);
    }
}

}  // namespace

TImportOutcome ParseTextLog(TImportLines& lines, const QString& serialNumber, const QString& stationName,
                            TDateTime now, const TSliceSink& sink, size_t sliceRecords) {
    // Set before the Peek, which has to look for the first line that is long enough.
    lines.SkipShortLines = true;
    if (!lines.Peek()) {
        return {};
    }
    return TTextLogReader(serialNumber, stationName, now).Read(lines, sink, sliceRecords);
}

TImportOutcome ParseTextLog(QStringList lines, const QString& serialNumber, const QString& stationName,
                            TDateTime now) {
    // Passes no sink and takes over the list, so the caller's lines are not changed.
    TListImportLines list(std::move(lines));
    return ParseTextLog(list, serialNumber, stationName, now);
}
