// An entry written piece by piece into a temporary file beside its name: the header's room kept
// at the start (the pieces of every level are known from the number of averages), each piece
// written as it fills, the header last, then the rename.
#include "store/entry_file.h"
#include "store/ltsa_store.h"
#include "store/piece_codec.h"

#include "analysis/ltsa/blocks.h"
#include "analysis/ltsa/power_code.h"
#include "base/system_text.h"
#include "recordings/output_file.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>
#include <utility>

namespace haru {

namespace {

// Turns a stream of averages into one stored entry. Each add passes its average to the block
// maker, which calls State::record with the records it makes for the levels; record gathers them
// as codes, and flush compresses a gathered piece, writes it at `end` and notes it in the header's
// table. finish drains the block maker, encodes the completed table and commits the file. The
// table is sized from the announced number of averages, so the calls must be the constructor,
// exactly that many adds, then finish.
bool writeAll(int fd, const unsigned char* bytes, std::size_t size, uint64_t at,
              std::string* error) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, bytes, size, off_t(at));
        // A signal interrupted the call before any byte was written, so nothing has moved and the
        // same write is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // pwrite sets no errno when it returns 0, so the message would otherwise rest on a
            // stale value; going round again could loop for ever.
            if (n == 0) errno = EIO;
            *error = systemText("Cannot write the long-term averages");
            return false;
        }
        // A short write is no failure: with 100 bytes asked for and 60 written, the loop goes on
        // with 40 bytes at `at` + 60.
        bytes += n;
        size -= std::size_t(n);
        at += uint64_t(n);
    }
    return true;
}

} // namespace

// The callback given to `blocks` captures `this`, so a State must stay at the address where it was
// made; the writer's unique_ptr keeps it there.
struct LtsaEntryWriter::State {
    struct Level {
        PieceRecords pending;
        uint64_t records = 0;      // of the level so far
        uint32_t piece = 0;        // the next piece's number within the level
        std::size_t firstSlot = 0; // the level's first piece in the table
        uint64_t blocks = 0;       // records the level will hold
    };

    LtsaStore& store;
    LtsaEntryKey key;
    EntryHeader header;
    std::size_t perPiece;
    int bins;
    uint64_t added = 0;
    std::vector<Level> levels;
    LtsaBlockMaker blocks;
    PieceCodec codec;
    std::unique_ptr<OutputFile> output;
    int fd = -1;
    uint64_t end = 0; // where the next piece goes
    std::vector<double> levelEnds = std::vector<double>(kLtsaLevels, 0.0); // of pending records
    double pieceEnd = 0; // of the piece being flushed
    std::string error;   // of a failure while opening, said by the first add or finish

    State(LtsaStore& s, const LtsaEntryKey& k, const LtsaGeometry& g, uint64_t averages)
        : store(s), key(k), perPiece(recordsPerPiece(g.bins())), bins(g.bins()),
          levels(kLtsaLevels),
          blocks(0, kLtsaLevels - 1, [this](int level, const LtsaAverage& r, std::string* e) {
              return record(level, r, e);
          }) {
        header.sampleRate = g.sampleRate;
        header.fft = g.fft;
        header.levels = kLtsaLevels;
        header.averages = averages;
        header.key = ltsaEntryText(key);
        std::size_t slots = 0;
        for (int l = 0; l < kLtsaLevels; ++l) {
            Level& level = levels[std::size_t(l)];
            level.blocks = ltsaBlocks(averages, l);
            level.firstSlot = slots;
            // Rounded up so that a short last piece has a slot too: 10 blocks at 4 a piece take
            // (10 + 3) / 4 = 3 slots, and the next level's first slot lies 3 further on.
            slots += std::size_t((level.blocks + perPiece - 1) / perPiece);
        }
        header.pieces.resize(slots);
        // Asked for only once the key's text and the table have their final sizes, as the first
        // piece goes right behind this room.
        end = header.bytes();
    }

    bool open(std::string* e) {
        const std::string path = store.pathOf(key);
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
        output = OutputFile::prepare("", path, true, e);
        if (!output) return false;
        // Without O_CREAT the file must already exist, so prepare has to come first.
        fd = ::open(output->temporaryPath().c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) {
            *e = systemText("Cannot write the long-term averages");
            return false;
        }
        return true;
    }

    bool flush(Level& level, int l, std::string* e) {
        const auto packed = codec.compress(level.pending);
        // Slots are grouped by level while pieces lie in the file in the order they fill, so each
        // one's offset is noted.
        PieceEntry& piece = header.pieces[level.firstSlot + level.piece++];
        piece.level = l;
        piece.records = uint32_t(level.pending.startTimes.size());
        piece.bytes = uint32_t(packed.size());
        piece.offset = end;
        // Needs at least one pending record; record pushes one before it flushes.
        piece.from = level.pending.startTimes.front();
        piece.to = pieceEnd;
        level.pending.clear();
        pieceEnd = 0;
        if (!writeAll(fd, packed.data(), packed.size(), end, e)) return false;
        end += packed.size();
        return true;
    }

    bool record(int l, const LtsaAverage& r, std::string* e) {
        Level& level = levels[std::size_t(l)];
        PieceRecords& p = level.pending;
        if (p.startTimes.empty()) p.codes.reserve(perPiece * std::size_t(bins));
        p.startTimes.push_back(r.startTime);
        p.efforts.push_back(r.effort);
        const std::size_t at = p.codes.size();
        p.codes.resize(at + r.power.size());
        uint16_t* codes = p.codes.data() + at;
        for (std::size_t k = 0; k < r.power.size(); ++k)
            codes[k] = powerCode(r.power[k]);
        levelEnds[std::size_t(l)] = std::max(levelEnds[std::size_t(l)], r.startTime + r.effort);
        ++level.records;
        // A piece goes out when it is full or when the level has all its records: 10 blocks at 4 a
        // piece are flushed after records 4, 8 and 10, the last piece holding 2.
        if (p.startTimes.size() < perPiece && level.records < level.blocks) return true;
        pieceEnd = levelEnds[std::size_t(l)];
        levelEnds[std::size_t(l)] = 0;
        return flush(level, l, e);
    }
};

LtsaEntryWriter::LtsaEntryWriter(LtsaStore& store, const LtsaEntryKey& key,
                                 const LtsaGeometry& geometry, uint64_t averages)
    : state_(std::make_unique<State>(store, key, geometry, averages)) {
    // The text must not stay empty after a failed open, since add and finish tell such a failure
    // by it alone.
    if (!state_->open(&state_->error) && state_->error.empty())
        state_->error = "Cannot write the long-term averages.";
}

LtsaEntryWriter::~LtsaEntryWriter() {
    if (state_->fd >= 0) ::close(state_->fd);
}

bool LtsaEntryWriter::add(const LtsaAverage& average, std::string* error) {
    State& s = *state_;
    if (!s.error.empty()) {
        *error = s.store.directory() + ": " + s.error;
        s.store.setFailed();
        return false;
    }
    // A mismatch is the caller's mistake, so the store is not marked as failed. Refusing surplus
    // averages also keeps the levels within the slots counted for them.
    if (s.added == s.header.averages || average.fft != s.header.fft || average.count != 1) {
        *error = "The averages do not match the entry being written.";
        return false;
    }
    ++s.added;
    if (s.blocks.add(average, error)) return true;
    s.store.setFailed();
    *error = s.store.directory() + ": " + *error;
    return false;
}

bool LtsaEntryWriter::finish(std::string* error) {
    State& s = *state_;
    const auto failed = [&](std::string text) {
        s.store.setFailed();
        *error = s.store.directory() + ": " + std::move(text);
        return false;
    };
    if (!s.error.empty()) return failed(s.error);
    // Returning here leaves the file without its header and uncommitted, so too few averages never
    // become an entry.
    if (s.added != s.header.averages) {
        *error = "The entry was announced with " + std::to_string(s.header.averages) +
                 " averages but got " + std::to_string(s.added) + ".";
        return false;
    }
    std::string text;
    // This can still call record, and flush with it, which fills table entries and moves `end`;
    // the header may be encoded only afterwards.
    if (!s.blocks.finish(&text)) return failed(text);
    const std::vector<unsigned char> header = encodeEntryHeader(s.header);
    if (!writeAll(s.fd, header.data(), header.size(), 0, &text)) return failed(text);
    // Given up before the close, whatever its result, so that the destructor cannot close the same
    // number again when it may belong to another file.
    const int fd = std::exchange(s.fd, -1);
    // Some file systems report a failed write only at close, so this is checked before the commit.
    if (::close(fd) != 0) return failed(systemText("Cannot write the long-term averages"));
    if (!s.output->commit(&text)) return failed(text);
    s.store.noteUsed(s.key);
    return true;
}

} // namespace haru
