// An entry read back: its header checked against the key, then the pieces of one level that
// reach into the span, each decompressed and checked before its records go to the sink.
#include "store/entry_file.h"
#include "store/ltsa_store.h"
#include "store/piece_codec.h"

#include "analysis/ltsa/blocks.h"
#include "analysis/ltsa/power_code.h"
#include "base/system_text.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace haru {

namespace {

// Reads exactly `size` bytes at `at`; false at the end of the file or on an error.
bool readAll(int fd, unsigned char* bytes, std::size_t size, uint64_t at) {
    // pread may deliver less than asked, so the loop goes on from where it stopped; a signal only
    // repeats the call. The offset is passed explicitly, so the descriptor's own position plays no
    // part.
    while (size > 0) {
        const ssize_t n = ::pread(fd, bytes, size, off_t(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= std::size_t(n);
        at += uint64_t(n);
    }
    return true;
}

// Closes the descriptor on every way out of a function. It must not be copied, since both copies
// would close the same descriptor.
struct File {
    int fd = -1;
    ~File() {
        if (fd >= 0) ::close(fd);
    }
};

// Whether every value is a number of 0 or more (in a loop the compiler can vectorise).
bool nonNegativeNumbers(std::span<const float> values) {
    // A NaN fails both comparisons and infinity the second. The & evaluates both sides, so the
    // loop has no early exit.
    bool all = true;
    for (const float value : values)
        all &= (value >= 0) & (value <= std::numeric_limits<float>::max());
    return all;
}

} // namespace

// Reads and checks the header alone, then lists in *entry the pieces of the level that overlap the
// span; their contents are left to decodeLtsaPiece(). Every fault, damage included, comes back as
// Missing with the reason in *problem. *entry may be partly filled by then, so it is usable only
// after Loaded.
EntryLoad openLtsaEntry(LtsaStore& store, const LtsaEntryKey& key, const LtsaGeometry& geometry,
                        uint64_t averages, int level, double from, double to, OpenEntry* entry,
                        std::string* problem) {
    const auto fault = [&](const std::string& why) {
        if (problem != nullptr) *problem = why;
        return EntryLoad::Missing;
    };
    entry->path = store.pathOf(key);
    File file;
    file.fd = ::open(entry->path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file.fd < 0)
        return fault(errno == ENOENT ? "it is not stored" : systemText("it cannot be opened"));
    std::vector<unsigned char> bytes(kEntryFixedBytes);
    std::size_t headerBytes = 0;
    std::string text;
    // The fixed part comes first because only it tells how long the key and the piece table are.
    if (!readAll(file.fd, bytes.data(), kEntryFixedBytes, 0))
        return fault("the file ends inside its header");
    if (!entryHeaderBytes(bytes, &headerBytes, &text)) return fault(text);
    bytes.resize(headerBytes);
    if (!readAll(file.fd, bytes.data() + kEntryFixedBytes, headerBytes - kEntryFixedBytes,
                 kEntryFixedBytes))
        return fault("the file ends inside its header");
    EntryHeader header;
    if (!decodeEntryHeader(bytes, &header, &text)) return fault(text);
    // The key text inside the file decides whether the entry is the one asked for, not the path it
    // was found at.
    if (header.key != ltsaEntryText(key))
        return fault("it was computed for other files or another place in the run");
    if (header.sampleRate != geometry.sampleRate || header.fft != geometry.fft ||
        header.averages != averages || header.levels != uint32_t(kLtsaLevels))
        return fault("it holds other averages");
    // The table holds each level's pieces in order, as many as its records need.
    const std::size_t perPiece = recordsPerPiece(geometry.bins());
    std::size_t first = 0, count = 0, total = 0;
    for (int l = 0; l < kLtsaLevels; ++l) {
        // Rounds up: 1000 blocks at 252 to a piece need (1000 + 251) / 252 = 4 pieces, the last
        // with 244 records. The pieces of lower levels come first in the table, so their sum is
        // where this level starts.
        const auto pieces = std::size_t((ltsaBlocks(averages, l) + perPiece - 1) / perPiece);
        if (l < level) first += pieces;
        if (l == level) count = pieces;
        total += pieces;
    }
    // With the total confirmed, first + p below stays inside the table.
    if (total != header.pieces.size()) return fault("the header's table of pieces is damaged");
    const uint64_t blocks = ltsaBlocks(averages, level);
    entry->geometry = geometry;
    entry->averages = averages;
    entry->level = level;
    entry->pieces.clear();
    for (std::size_t p = 0; p < count; ++p) {
        const PieceEntry& piece = header.pieces[first + p];
        const uint64_t firstRecord = uint64_t(p) * perPiece;
        // Each piece but the last must be full, because a record's place is computed from its
        // piece's number and not stored.
        if (piece.level != level ||
            piece.records != std::min<uint64_t>(perPiece, blocks - firstRecord))
            return fault("piece " + std::to_string(p) + " of level " + std::to_string(level) +
                         " does not belong to it");
        // A piece that only touches the span is left out: one from 100 to 200 does not serve a
        // span starting at 200. The first record and the number are kept, as the position in
        // entry->pieces no longer gives them.
        if (piece.to > from && piece.from < to) entry->pieces.push_back({piece, firstRecord, p});
    }
    // Marked as used only after every check, so an entry that was refused does not count as used.
    store.noteUsed(key);
    return EntryLoad::Loaded;
}

// Opens the file anew on each call, so it needs only the entry and the caller's buffers. `which`
// counts within entry.pieces, the chosen ones, while messages give the piece's number in its
// level.
bool decodeLtsaPiece(const OpenEntry& entry, std::size_t which, ReadBuffers& b,
                     std::string* problem) {
    const auto fault = [&](const std::string& why) {
        if (problem != nullptr) *problem = why;
        return false;
    };
    const OpenEntry::Piece& piece = entry.pieces[which];
    const std::string name =
        "piece " + std::to_string(piece.number) + " of level " + std::to_string(entry.level);
    File file;
    file.fd = ::open(entry.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file.fd < 0) return fault(name + ": " + systemText("the file cannot be opened"));
    b.bytes.resize(piece.entry.bytes);
    if (!readAll(file.fd, b.bytes.data(), piece.entry.bytes, piece.entry.offset))
        return fault(name + " is cut short");
    std::string text;
    if (!b.codec.decompress(b.bytes, piece.entry.records, std::size_t(entry.geometry.bins()),
                            &b.records, &text))
        return fault(text);
    // One maximum over all codes allows a single comparison with kMaxPowerCode, which bounds what
    // powerOfCode() is given later.
    uint16_t largest = 0;
    for (const uint16_t code : b.records.codes)
        largest = std::max(largest, code);
    bool numbers = largest <= kMaxPowerCode && nonNegativeNumbers(b.records.efforts);
    for (const double start : b.records.startTimes)
        numbers &= std::isfinite(start);
    return numbers || fault("a record holds a negative value or one that is not a number");
}

// The whole piece is decoded and checked before its first record goes out, so a damaged piece
// delivers nothing. Damage is told in *problem, a refusal by the sink in *error. *sinkFailed is
// only ever set to true, so the caller has to clear it first.
bool readLtsaPiece(const OpenEntry& entry, std::size_t which, ReadBuffers& b,
                   const AverageSink& sink, std::string* error, std::string* problem,
                   bool* sinkFailed) {
    if (!decodeLtsaPiece(entry, which, b, problem)) return false;
    const OpenEntry::Piece& piece = entry.pieces[which];
    const auto bins = std::size_t(entry.geometry.bins());
    // Record j of the level stands for the averages j × size .. (j + 1) × size - 1.
    const uint64_t size = ltsaBlockSize(entry.level);
    b.power.resize(bins);
    for (uint32_t r = 0; r < piece.entry.records; ++r) {
        const uint16_t* codes = b.records.codes.data() + std::size_t(r) * bins;
        for (std::size_t k = 0; k < bins; ++k)
            b.power[k] = powerOfCode(codes[k]);
        const uint64_t j = piece.firstRecord + r;
        // The last field is how many averages the record covers, fewer for the last block: with
        // 1003 averages in blocks of 8, record 125 covers min(8, 1003 - 1000) = 3.
        const LtsaAverage record{b.records.startTimes[r],
                                 b.records.efforts[r],
                                 entry.geometry.sampleRate,
                                 entry.geometry.fft,
                                 b.power,
                                 uint32_t(std::min(size, entry.averages - j * size))};
        if (!sink(record, error)) {
            *sinkFailed = true;
            return false;
        }
    }
    return true;
}

// One set of buffers for each thread, reused from piece to piece. A sink that loads another entry
// on the same thread would overwrite the records still being delivered.
ReadBuffers& threadReadBuffers() {
    thread_local ReadBuffers b;
    return b;
}

EntryLoad loadLtsaEntry(LtsaStore& store, const LtsaEntryKey& key, const LtsaGeometry& geometry,
                        uint64_t averages, int level, const AverageSink& sink, std::string* error,
                        std::string* problem, double from, double to) {
    OpenEntry entry;
    const EntryLoad opened =
        openLtsaEntry(store, key, geometry, averages, level, from, to, &entry, problem);
    // Without a sink the call only tells whether a matching entry is stored.
    if (opened != EntryLoad::Loaded || !sink) return opened;
    ReadBuffers& b = threadReadBuffers();
    for (std::size_t p = 0; p < entry.pieces.size(); ++p) {
        bool sinkFailed = false;
        // Failed means the sink refused a record. Damage in the first chosen piece counts as
        // Missing, since no record has gone out and the caller can proceed as if nothing were
        // stored; in a later piece it is Broken, because the sink already has the records before
        // it.
        if (!readLtsaPiece(entry, p, b, sink, error, problem, &sinkFailed))
            return sinkFailed ? EntryLoad::Failed : p == 0 ? EntryLoad::Missing : EntryLoad::Broken;
    }
    return EntryLoad::Loaded;
}

} // namespace haru
