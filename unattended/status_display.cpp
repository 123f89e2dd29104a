#include "unattended/status_display.h"

#include <QMutexLocker>
#include <cstdio>

#include "datastore/common/date_time.h"

void TStatusDisplay::SetEchoToStandardOutput(bool echo) {
    QMutexLocker lock(&mutex_);
    echo_ = echo;
}

void TStatusDisplay::InsertLine(const QString& line) {
    QMutexLocker lock(&mutex_);
    lines_.prepend(line);
    if (echo_) {
        std::fputs((line + QLatin1Char('\n')).toLocal8Bit().constData(), stdout);
        std::fflush(stdout);
    }
    emit LineInserted(line);
}

void TStatusDisplay::TrimWhenLong() {
    QMutexLocker lock(&mutex_);
    if (lines_.size() > kTrimAbove) {
        lines_.resize(kTrimTo);
        emit Trimmed(kTrimTo);
    }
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
