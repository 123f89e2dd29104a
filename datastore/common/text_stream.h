#pragma once

#include <QByteArray>
#include <QString>

// The in-memory buffer that generated pages, report XML and HTML are written into
// before they are saved to a file or sent: a growable byte buffer with a position.
class TTextStream {
public:
    enum SeekOrigin { soBeginning, soCurrent, soEnd };

    TTextStream() = default;
    virtual ~TTextStream() = default;

    // Writes at the position, growing the buffer as needed; returns the bytes written.
    qint64 Write(const char* data, qint64 count);
    qint64 Write(const QByteArray& data) { return Write(data.constData(), data.size()); }
    // Reads up to `count` bytes from the position.
    qint64 Read(char* data, qint64 count);
    virtual qint64 Seek(qint64 offset, SeekOrigin origin);
    virtual void SetSize(qint64 size);
    void Clear();

    qint64 Size() const { return buffer_.size(); }
    qint64 Position() const { return position_; }
    void SetPosition(qint64 position) { Seek(position, soBeginning); }
    const QByteArray& Memory() const { return buffer_; }

    bool SaveToFile(const QString& fileName) const;
    bool LoadFromFile(const QString& fileName);

private:
    QByteArray buffer_;
    qint64 position_ = 0;
};
