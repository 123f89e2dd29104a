/*
 * Keeps the status lines newest first and tells listeners of changes through a queue. InsertLine
 * and TrimWhenLong edit the list and queue the matching change under one lock, so both have the
 * same order. EmitQueuedChanges then sends the signals with the lock released.
 */
#include "unattended/status_display.h"

#include <QMutexLocker>
#include <cstdio>

#include "datastore/common/date_time.h"

void TStatusDisplay::SetEchoToStandardOutput(bool echo) {
    QMutexLocker lock(&mutex_);
    echo_ = echo;
}

void TStatusDisplay::InsertLine(const QString& text) {
    const QString line = PrintableText(text);
    {
        QMutexLocker lock(&mutex_);
        lines_.prepend(line);
        if (echo_) {
            std::fputs((line + QLatin1Char('\n')).toLocal8Bit().constData(), stdout);
            std::fflush(stdout);
        }
        changes_.push_back({false, line});
    }
    EmitQueuedChanges();
}

void TStatusDisplay::TrimWhenLong() {
    {
        QMutexLocker lock(&mutex_);
        if (lines_.size() <= kTrimAbove) return;
        // New lines are prepended, so cutting the tail drops the oldest.
        lines_.resize(kTrimTo);
        changes_.push_back({true, QString()});
    }
    EmitQueuedChanges();
}

void TStatusDisplay::EmitQueuedChanges() {
    QMutexLocker lock(&mutex_);
    // A slot that inserts a line comes back here while emitting_ is set and returns at once; the
    // outer loop picks its change up, which avoids nested signals out of order.
    if (emitting_) return;
    emitting_ = true;
    while (!changes_.empty()) {
        const TChange change = std::move(changes_.front());
        changes_.pop_front();
        lock.unlock();
        if (change.Trim) {
            emit Trimmed(kTrimTo);
        } else {
            emit LineInserted(change.Line);
        }
        lock.relock();
    }
    emitting_ = false;
}

void TStatusDisplay::InsertLineAndTrim(const QString& line) {
    InsertLine(line);
    TrimWhenLong();
}

QStringList TStatusDisplay::Lines() const {
    QMutexLocker lock(&mutex_);
    return lines_;
}

int TStatusDisplay::Count() const {
    QMutexLocker lock(&mutex_);
    return static_cast<int>(lines_.size());
}

QString StatusLine(const QString& text) {
    return FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), Now()) + QLatin1Char(' ') + text;
}

QString PrintableText(const QString& text) {
    QString printable = text;
    for (QChar& c : printable) {
        const char16_t code = c.unicode();
        // Covers the C0 and C1 controls, DEL and the Unicode line and paragraph separators.
        if (code < 0x20 || code == 0x7F || (code >= 0x80 && code < 0xA0) || code == 0x2028 ||
            code == 0x2029) {
            c = QLatin1Char(' ');
        }
    }
    return printable;
}
