// Entries written piece by piece and read back with every piece checked against the key.
#include "analysis/ltsa/cache.h"

#include <algorithm>

namespace haru {

namespace {

std::string storeKey(const FileIdentity& m, const std::string& name) {
    return std::to_string(m.device) + ":" + std::to_string(m.inode) + ":" + std::to_string(m.size) +
           ":" + std::to_string(m.mtimeNs) + " " + name;
}

uint32_t pieceCount(uint64_t averages, std::size_t perPiece) {
    return uint32_t(std::max<uint64_t>(1, (averages + perPiece - 1) / perPiece));
}

// The averages piece p of an entry holds.
uint64_t averagesInPiece(uint32_t piece, uint64_t averages, std::size_t perPiece) {
    const uint64_t before = uint64_t(piece) * perPiece;
    return std::min<uint64_t>(perPiece, averages - std::min(averages, before));
}

} // namespace

StoreLookup MemoryLtsaStore::get(const FileIdentity& member, const std::string& name,
                                 std::vector<unsigned char>* blob, std::string*) {
    const std::lock_guard lock(mutex_);
    const auto found = blobs_.find(storeKey(member, name));
    if (found == blobs_.end()) return StoreLookup::Absent;
    *blob = found->second;
    return StoreLookup::Found;
}

bool MemoryLtsaStore::put(const FileIdentity& member, const std::string& name,
                          std::span<const unsigned char> blob, std::string*) {
    const std::lock_guard lock(mutex_);
    blobs_[storeKey(member, name)].assign(blob.begin(), blob.end());
    return true;
}

std::map<std::string, std::vector<unsigned char>> MemoryLtsaStore::contents() const {
    const std::lock_guard lock(mutex_);
    return blobs_;
}

std::string ltsaPieceName(const std::string& settings, uint32_t piece) {
    return settings + " piece=" + std::to_string(piece);
}

LtsaEntryWriter::LtsaEntryWriter(LtsaStore& store, const LtsaEntryKey& key,
                                 const LtsaGeometry& geometry, uint64_t averages)
    : store_(store), key_(key), expected_(averages), perPiece_(averagesPerPiece(geometry.bins())) {
    header_.digest = dependencyDigest(key.dependency);
    header_.pieces = pieceCount(averages, perPiece_);
    header_.sampleRate = geometry.sampleRate;
    header_.fft = geometry.fft;
    header_.dependency = key.dependency;
    first_.begin(header_);
}

void LtsaEntryWriter::begin(uint32_t piece) {
    header_.piece = piece;
    current_.begin(header_);
}

bool LtsaEntryWriter::flush(std::string* error) {
    return store_.put(key_.member, ltsaPieceName(key_.settings, header_.piece), current_.finish(),
                      error);
}

bool LtsaEntryWriter::add(const LtsaAverage& average, std::string* error) {
    if (added_ == expected_ || average.fft != header_.fft) {
        *error = "The averages do not match the entry being written.";
        return false;
    }
    const auto piece = uint32_t(added_ / perPiece_);
    const bool startsPiece = added_ % perPiece_ == 0;
    ++added_;
    if (piece == 0) {
        first_.add(average);
        return true;
    }
    if (startsPiece) begin(piece);
    current_.add(average);
    const bool full = current_.averages() == perPiece_ || added_ == expected_;
    return !full || flush(error);
}

bool LtsaEntryWriter::finish(std::string* error) {
    if (added_ != expected_) {
        *error = "The entry was announced with " + std::to_string(expected_) +
                 " averages but got " + std::to_string(added_) + ".";
        return false;
    }
    return store_.put(key_.member, ltsaPieceName(key_.settings, 0), first_.finish(), error);
}

EntryLoad loadLtsaEntry(LtsaStore& store, const LtsaEntryKey& key, const LtsaGeometry& geometry,
                        uint64_t averages, const AverageSink& sink, std::string* error,
                        std::string* problem) {
    std::string text;
    const auto fault = [&](EntryLoad kind, const std::string& why) {
        if (problem != nullptr) *problem = why;
        return kind;
    };
    const std::size_t perPiece = averagesPerPiece(geometry.bins());
    const uint32_t pieces = pieceCount(averages, perPiece);
    uint64_t delivered = 0;
    bool sinkFailed = false;
    const AverageSink counting = [&](const LtsaAverage& average, std::string* sinkError) {
        if (!sink(average, sinkError)) return sinkFailed = true, false;
        ++delivered;
        return true;
    };

    std::vector<unsigned char> blob;
    for (uint32_t piece = 0; piece < pieces; ++piece) {
        const EntryLoad missing = piece == 0 ? EntryLoad::Missing : EntryLoad::Broken;
        switch (store.get(key.member, ltsaPieceName(key.settings, piece), &blob, error)) {
        case StoreLookup::Failed:
            return EntryLoad::Failed;
        case StoreLookup::Absent:
            return fault(missing, "piece " + std::to_string(piece) + " is not stored");
        case StoreLookup::Found:
            break;
        }
        LtsaPieceHeader header;
        if (!decodePieceHeader(blob, &header, &text)) return fault(missing, text);
        if (piece == 0 && header.dependency != key.dependency)
            return fault(missing, "it was computed for other files or another place in the run");
        if (header.digest != dependencyDigest(key.dependency) || header.piece != piece ||
            header.pieces != pieces || header.sampleRate != geometry.sampleRate ||
            header.fft != geometry.fft ||
            header.averages != averagesInPiece(piece, averages, perPiece))
            return fault(missing, "piece " + std::to_string(piece) + " does not belong to it");
        if (!sink) return EntryLoad::Loaded;
        if (!decodePiece(blob, &header, counting, &text)) {
            if (sinkFailed) return *error = text, EntryLoad::Failed;
            return fault(delivered == 0 ? EntryLoad::Missing : EntryLoad::Broken, text);
        }
    }
    return EntryLoad::Loaded;
}

} // namespace haru
