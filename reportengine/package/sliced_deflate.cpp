/*
 * Deflates a text in slices on several threads and joins the pieces and their checksums.
 * DeflateInSlices lists the slices first, then each thread runs the same loop with its own
 * TSlicePacker, taking the next index from a shared atomic counter. An index is handed out once
 * and the vector does not change size meanwhile, so the slots need no lock. The results are read
 * only after the helpers have been joined.
 */
#include "reportengine/package/sliced_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Deflate matches reach back no further than this, so a longer primer would gain nothing.
constexpr qsizetype kDeflateWindow = 32 * 1024;

struct TDeflateSlice {
    qsizetype from = 0;
    qsizetype size = 0;
    QByteArray packed;
    uLong crc = 0;
    bool ok = false;
};

// One packing thread's deflate state and output room, reused from slice to slice: a
// reset state packs exactly as a new one, without fresh memory for every slice.
class TSlicePacker {
public:
    TSlicePacker(int level, qsizetype sliceBytes) {
        // Negative window bits select raw deflate, without a zlib header or trailer.
        ready_ = deflateInit2(&stream_, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
        if (ready_) {
            // Room for a whole slice in one deflate call; the extra bytes leave space for the
            // marker that Z_SYNC_FLUSH appends.
            room_.resize(static_cast<qsizetype>(deflateBound(&stream_, static_cast<uLong>(sliceBytes))) + 16);
        }
    }
    ~TSlicePacker() {
        if (ready_) {
            deflateEnd(&stream_);
        }
    }
    TSlicePacker(const TSlicePacker&) = delete;
    TSlicePacker& operator=(const TSlicePacker&) = delete;

    void Pack(const QByteArray& text, TDeflateSlice& slice, bool last) {
        // Leaving early keeps slice.ok false, which makes the whole result fail.
        if (!ready_ || deflateReset(&stream_) != Z_OK) {
            return;
        }
        const auto* data = reinterpret_cast<const Bytef*>(text.constData());
        if (slice.from > 0) {
            // The primer comes from the original text, so no slice waits for another. A slice from
            // 1048576 is primed with the 32768 bytes from 1015808.
            const qsizetype primed = std::min(kDeflateWindow, slice.from);
            deflateSetDictionary(&stream_, data + slice.from - primed, static_cast<uInt>(primed));
        }
        stream_.next_in = const_cast<Bytef*>(data + slice.from);
        stream_.avail_in = static_cast<uInt>(slice.size);
        stream_.next_out = reinterpret_cast<Bytef*>(room_.data());
        stream_.avail_out = static_cast<uInt>(room_.size());
        // The last slice ends the stream; the others end on a byte boundary without ending it.
        const int result = deflate(&stream_, last ? Z_FINISH : Z_SYNC_FLUSH);
        slice.ok = last ? result == Z_STREAM_END : (result == Z_OK && stream_.avail_in == 0);
        // Copies the bytes out, since room_ is overwritten by the next slice.
        slice.packed = room_.first(static_cast<qsizetype>(stream_.total_out));
        slice.crc = crc32(0L, data + slice.from, static_cast<uInt>(slice.size));
    }

private:
    z_stream stream_{};
    bool ready_ = false;
    QByteArray room_;
};

}  // namespace

TDeflatedMember DeflateInSlices(const QByteArray& text, int level, int threads, qsizetype sliceBytes) {
    TDeflatedMember member;
    // The lower bound also keeps the loop's step positive, so the loop ends for a zero or negative
    // sliceBytes.
    sliceBytes = std::max<qsizetype>(sliceBytes, kDeflateWindow);
    std::vector<TDeflateSlice> slices;
    // An empty text still gets one empty slice, so the stream is properly ended. A text of 2.5 MiB
    // in 1 MiB slices gives 1, 1 and 0.5 MiB.
    for (qsizetype from = 0; from < text.size() || slices.empty(); from += sliceBytes) {
        slices.push_back({from, std::min(sliceBytes, text.size() - from), {}, 0, false});
    }
    std::atomic<size_t> next{0};
    const auto work = [&] {
        TSlicePacker packer(level, sliceBytes);
        for (size_t i = next++; i < slices.size(); i = next++) {
            packer.Pack(text, slices[i], i + 1 == slices.size());
        }
    };
    std::vector<std::thread> helpers;
    // The calling thread packs too: 4 threads and 3 slices give 2 helpers.
    const int helperCount = std::clamp<int>(std::min<int>(threads, static_cast<int>(slices.size())) - 1, 0, 15);
    for (int i = 0; i < helperCount; ++i) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // no further thread to be had: the slices left are packed here
        }
    }
    work();
    for (std::thread& helper : helpers) {
        helper.join();
    }
    uLong crc = crc32(0L, Z_NULL, 0);
    qsizetype packed = 0;
    for (const TDeflateSlice& slice : slices) {
        // `member` is still unfilled here, so one failed slice returns no data and Ok false.
        if (!slice.ok) {
            return member;
        }
        // Combining needs the slices in text order and the unpacked length of each.
        crc = crc32_combine(crc, slice.crc, static_cast<z_off_t>(slice.size));
        packed += slice.packed.size();
    }
    member.Data.reserve(packed);
    for (const TDeflateSlice& slice : slices) {
        member.Data.append(slice.packed);
    }
    member.Crc = static_cast<quint32>(crc);
    member.Ok = true;
    return member;
}
