#pragma once

#include <QByteArray>
#include <QtGlobal>

// A raw deflate stream (no zlib or gzip wrapper), as a zip member holds it, made on
// several threads at once: the text is cut into slices that are packed side by side,
// each primed with the 32 KiB before it (so matches reach back over the cut as in one
// stream) and ended on a byte boundary, so that the slices joined are one valid stream.
struct TDeflatedMember {
    QByteArray Data;
    quint32 Crc = 0;  // CRC-32 of the unpacked text
    bool Ok = false;
};

// Packs `text` at `level` with at most `threads` threads (slices of `sliceBytes`).
TDeflatedMember DeflateInSlices(const QByteArray& text, int level, int threads, qsizetype sliceBytes = 1 << 20);
