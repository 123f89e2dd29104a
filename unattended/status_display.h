#pragma once

#include <QMutex>
#include <QObject>
#include <QStringList>
#include <deque>

// A program's status list: lines go on top, any thread may insert. A window shows it
// through the signals; without a window (service mode, no display) the lines can also
// go to standard output.
class TStatusDisplay : public QObject {
    Q_OBJECT
public:
    // The list is cut back to its first 257 lines once it holds more than 512.
    static constexpr int kTrimAbove = 512;
    static constexpr int kTrimTo = 257;

    explicit TStatusDisplay(QObject* parent = nullptr) : QObject(parent) {}

    void SetEchoToStandardOutput(bool echo);

    // Inserts the line at the top. Control characters are replaced by blanks: a peer's
    // text cannot forge a second line.
    void InsertLine(const QString& line);
    // Cuts the list back to its newest kTrimTo lines when it holds more than kTrimAbove.
    void TrimWhenLong();
    // InsertLine followed by TrimWhenLong.
    void InsertLineAndTrim(const QString& line);

    QStringList Lines() const;
    int Count() const;

signals:
    // Emitted in the order of the changes, never under the list's lock, so a slot may
    // read the list (or insert a line) at once. With several inserting threads the
    // signal may come on another inserter's thread: connect queued to reach a window.
    void LineInserted(const QString& line);
    // Only the first `keep` lines remain.
    void Trimmed(int keep);

private:
    struct TChange {
        bool Trim = false;
        QString Line;
    };
    // Emits the queued changes in order, unless another call is emitting them already
    // (that one takes the new changes as well).
    void EmitQueuedChanges();

    mutable QMutex mutex_;
    QStringList lines_;
    bool echo_ = false;
    std::deque<TChange> changes_;
    bool emitting_ = false;
};

// "yyyy-mm-dd hh:nn:ss" of the current time, a blank and the text.
QString StatusLine(const QString& text);

// The text with every control character (line breaks, escapes, zero bytes) replaced by
// a blank: what a status line or log line may show of text that came from outside.
QString PrintableText(const QString& text);
