// Entries written piece by piece and read back with every piece checked against the key.
#include "analysis/ltsa/cache.h"

#include <algorithm>

namespace haru {

namespace {

// Keeps the averages of a member as an index blob and numbered piece blobs, and reads them back.
// LtsaEntryWriter passes what add receives to its block maker, which calls record with the records
// of each level; record gathers them into a piece and stores it when full. finish flushes the
// short blocks, then writes the index. loadLtsaEntry goes the other way: it checks the index
// against the key, then decodes one level's pieces in order into the sink. The writer needs
// exactly as many adds as announced, then one finish. MemoryLtsaStore keeps blobs in a map under a
// mutex.
std::string storeKey(const std::string& path, const FileIdentity& m, const std::string& name) {
    return path + " " + std::to_string(m.device) + ":" + std::to_string(m.inode) + ":" +
           std::to_string(m.size) + ":" + std::to_string(m.mtimeNs) + " " + name;
}

// Rounds up, so a partly filled last piece counts: 17 records at 8 per piece give (17 + 7) / 8 =
// 3. No records give no pieces.
uint64_t piecesOf(uint64_t records, std::size_t perPiece) {
    return (records + perPiece - 1) / perPiece;
}

} // namespace

// Copies the blob out while the lock is held, so a later put cannot change what the caller has.
// When Absent, *blob stays as it was.
StoreLookup MemoryLtsaStore::get(const std::string& path, const FileIdentity& member,
                                 const std::string& name, std::vector<unsigned char>* blob,
                                 std::string*) {
    const std::lock_guard lock(mutex_);
    const auto found = blobs_.find(storeKey(path, member, name));
    if (found == blobs_.end()) return StoreLookup::Absent;
    *blob = found->second;
    return StoreLookup::Found;
}

bool MemoryLtsaStore::put(const std::string& path, const FileIdentity& member,
                          const std::string& name, std::span<const unsigned char> blob,
                          std::string*) {
    const std::lock_guard lock(mutex_);
    blobs_[storeKey(path, member, name)].assign(blob.begin(), blob.end());
    return true;
}

// Returns a copy taken under the lock, so it can be examined while other threads go on storing.
std::map<std::string, std::vector<unsigned char>> MemoryLtsaStore::contents() const {
    const std::lock_guard lock(mutex_);
    return blobs_;
}

std::string ltsaIndexName(const std::string& settings) {
    return settings + " index";
}

std::string ltsaPieceName(const std::string& settings, int level, uint32_t piece) {
    return settings + " level=" + std::to_string(level) + " piece=" + std::to_string(piece);
}

// The store is held by reference and must outlive the writer. The block maker's sink captures
// this, so a copy of a writer would still record into the one it was copied from; keep a writer
// where it was made.
LtsaEntryWriter::LtsaEntryWriter(LtsaStore& store, const LtsaEntryKey& key,
                                 const LtsaGeometry& geometry, uint64_t averages)
    : store_(store), key_(key), index_{dependencyDigest(key.dependency),
                                       geometry.sampleRate,
                                       geometry.fft,
                                       uint32_t(averages),
                                       kLtsaLevels,
                                       key.dependency},
      perPiece_(recordsPerPiece(geometry.bins())), levels_(kLtsaLevels),
      blocks_(0, kLtsaLevels - 1, [this](int level, const LtsaAverage& r, std::string* error) {
          return record(level, r, error);
      }) {}

// Closes a piece when it is full or when its level has had its last record. With 100 records per
// piece and 250 averages, level 0 stores pieces of 100, 100 and 50, while level 1 stores its 32
// blocks as a single piece at the 32nd.
bool LtsaEntryWriter::record(int level, const LtsaAverage& r, std::string* error) {
    Level& l = levels_[std::size_t(level)];
    if (!l.open) {
        l.encoder.begin({index_.digest, level, l.piece, index_.sampleRate, index_.fft, 0});
        l.open = true;
    }
    l.encoder.add(r);
    ++l.records;
    if (l.encoder.records() < perPiece_ && l.records < ltsaBlocks(index_.averages, level))
        return true;
    l.open = false;
    // The piece is stored under its current number and the number then moves on, so the next
    // record of this level, finding open false, begins the following piece.
    return store_.put(key_.path, key_.member, ltsaPieceName(key_.settings, level, l.piece++),
                      l.encoder.finish(), error);
}

bool LtsaEntryWriter::add(const LtsaAverage& average, std::string* error) {
    // Checked before anything is passed on: a surplus average would go past the counts that record
    // closes the last pieces by. A count other than 1 is a block, and blocks are made here from
    // single averages.
    if (added_ == index_.averages || average.fft != index_.fft || average.count != 1) {
        *error = "The averages do not match the entry being written.";
        return false;
    }
    ++added_;
    return blocks_.add(average, error);
}

bool LtsaEntryWriter::finish(std::string* error) {
    // With too few averages the last pieces would still be open in their encoders and never
    // stored, so no index may be written for them.
    if (added_ != index_.averages) {
        *error = "The entry was announced with " + std::to_string(index_.averages) +
                 " averages but got " + std::to_string(added_) + ".";
        return false;
    }
    if (index_.dependency.size() > kMaxDependencyBytes) {
        *error = "The entry's dependency text is longer than an index holds.";
        return false;
    }
    // Sends the short last blocks through record, which completes the last pieces of the coarser
    // levels. With 10 averages, the level 1 block of the last 2 comes only from here. It must
    // precede the index, which vouches for those pieces.
    if (!blocks_.finish(error)) return false;
    return store_.put(key_.path, key_.member, ltsaIndexName(key_.settings), encodeIndex(index_),
                      error);
}

EntryLoad loadLtsaEntry(LtsaStore& store, const LtsaEntryKey& key, const LtsaGeometry& geometry,
                        uint64_t averages, int level, const AverageSink& sink, std::string* error,
                        std::string* problem) {
    std::string text;
    uint64_t delivered = 0;
    // The outcome depends on whether the sink has accepted a record: with none the caller can
    // start afresh, with some it has to deal with a partial delivery. These outcomes leave *error
    // alone and give their reason through problem.
    const auto fault = [&](const std::string& why) {
        if (problem != nullptr) *problem = why;
        return delivered == 0 ? EntryLoad::Missing : EntryLoad::Broken;
    };
    std::vector<unsigned char> blob;
    switch (store.get(key.path, key.member, ltsaIndexName(key.settings), &blob, error)) {
    case StoreLookup::Failed:
        return EntryLoad::Failed;
    case StoreLookup::Absent:
        return fault("it is not stored");
    case StoreLookup::Found:
        break;
    }
    LtsaIndex index;
    if (!decodeIndex(blob, &index, &text)) return fault(text);
    // Comparing the text itself rules out two dependencies that share a digest. The digest is
    // checked too because the pieces carry only that, and are compared with it below.
    if (index.dependency != key.dependency || index.digest != dependencyDigest(key.dependency))
        return fault("it was computed for other files or another place in the run");
    if (index.sampleRate != geometry.sampleRate || index.fft != geometry.fft ||
        index.averages != averages || index.levels != uint32_t(kLtsaLevels))
        return fault("it holds other averages");
    if (!sink) return EntryLoad::Loaded;

    // Record j of the level stands for the averages j × size .. (j + 1) × size - 1.
    const uint64_t size = ltsaBlockSize(level), blocks = ltsaBlocks(averages, level);
    const std::size_t perPiece = recordsPerPiece(geometry.bins());
    bool sinkFailed = false;
    const AverageSink counting = [&](const LtsaAverage& record, std::string* sinkError) {
        LtsaAverage counted = record;
        // delivered is also the number of the current record within the level, so the last one
        // gets what remains: 20 averages at level 1 give counts 8, 8 and min(8, 20 - 16) = 4.
        counted.count = uint32_t(std::min(size, averages - delivered * size));
        // Notes that the refusal came from the sink, since decodePiece returns false for a damaged
        // blob as well.
        if (!sink(counted, sinkError)) return sinkFailed = true, false;
        ++delivered;
        return true;
    };
    for (uint32_t piece = 0; piece < piecesOf(blocks, perPiece); ++piece) {
        const std::string name =
            "piece " + std::to_string(piece) + " of level " + std::to_string(level);
        switch (store.get(key.path, key.member, ltsaPieceName(key.settings, level, piece), &blob,
                          error)) {
        case StoreLookup::Failed:
            return EntryLoad::Failed;
        case StoreLookup::Absent:
            return fault(name + " is not stored");
        case StoreLookup::Found:
            break;
        }
        LtsaPieceHeader header;
        if (!decodePieceHeader(blob, &header, &text)) return fault(text);
        // Done before decoding, so that no record of a stale or misplaced piece reaches the sink.
        // The expected number of records is a full piece except for the last: 250 blocks at 100
        // per piece must come as 100, 100 and 50.
        if (header.digest != index.digest || header.level != level || header.piece != piece ||
            header.sampleRate != index.sampleRate || header.fft != index.fft ||
            header.records != std::min<uint64_t>(perPiece, blocks - uint64_t(piece) * perPiece))
            return fault(name + " does not belong to it");
        // Records of this piece may already have gone to the sink when decoding fails, so even a
        // fault in the first piece can end as Broken. A refusal by the sink is Failed instead, as
        // computing the entry again would not help.
        if (!decodePiece(blob, &header, counting, &text)) {
            if (sinkFailed) return *error = text, EntryLoad::Failed;
            return fault(text);
        }
    }
    return EntryLoad::Loaded;
}

} // namespace haru
