// The LTSA store: each member's long-term averages (and their coarser block levels) in a file of
// its own in a directory, named after what the averages depend on, written through a temporary
// file and a rename by any number of threads and processes at once. A file is found from its key
// alone, so a directory filled elsewhere (another machine, the workers of a cluster over a shared
// file system) is used as it is; the catalogue only indexes it (deployment/catalog.h). Nothing
// half-written is ever read: a file appears under its name only once whole, and every header and
// piece carries a checksum that a torn file fails.
#pragma once

#include "analysis/ltsa/averages.h"
#include "analysis/ltsa/entry_key.h"
#include "analysis/ltsa/geometry.h"
#include "store/entry_file.h"
#include "store/piece_codec.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace haru {

// The file's suffix in the store.
inline constexpr const char* kEntryFileSuffix = ".ltsa";

// An entry used (found current, or written) through a store: what the catalogue indexes.
struct StoredEntry {
    std::string path;     // the member's catalogue path
    FileIdentity member;  // its identity
    std::string settings; // ltsaSettingsKey()
    std::string file;     // below the store's directory
    bool operator==(const StoredEntry&) const = default;
};

class LtsaStore {
  public:
    // The store in `directory`, made when missing. Null with a text a person can act on.
    static std::unique_ptr<LtsaStore> open(const std::string& directory, std::string* error);

    const std::string& directory() const { return directory_; }
    // The entry's file below the directory ("3f/3f09a1c2b4d5e6f7.ltsa") and its whole path.
    static std::string fileOf(const LtsaEntryKey& key);
    std::string pathOf(const LtsaEntryKey& key) const { return directory_ + "/" + fileOf(key); }

    // Whether a write into the store failed since it was opened.
    bool failed() const { return failed_; }
    void setFailed() { failed_ = true; }

    // The entries found current or written since the store was opened (or last taken), once each.
    void noteUsed(const LtsaEntryKey& key);
    std::vector<StoredEntry> takeUsed();

  private:
    explicit LtsaStore(std::string directory) : directory_(std::move(directory)) {}
    std::string directory_;
    std::atomic<bool> failed_{false};
    std::mutex mutex_;
    std::vector<StoredEntry> used_;
};

// The store's directory beside a catalogue: "ltsa" in the catalogue's directory.
std::string ltsaStoreBeside(const std::string& catalog);

// Held by whoever checks and writes an entry, so that threads and processes filling the same
// member's averages compute them once: a lock on a byte of the store's lock file named by the
// entry's digest (an open file description's lock, released when it closes or its process ends).
// Where the file system keeps no locks the work goes on without one.
class EntryLock {
  public:
    EntryLock(const LtsaStore& store, const LtsaEntryKey& key);
    ~EntryLock();
    EntryLock(const EntryLock&) = delete;
    EntryLock& operator=(const EntryLock&) = delete;

  private:
    int fd_ = -1;
};

enum class EntryLoad {
    Loaded,  // every record asked for went to the sink
    Missing, // absent, stale or damaged; nothing went to the sink
    Broken,  // a piece is missing or damaged after some records went to the sink
    Failed,  // the sink failed (its text in *error)
};

// Reads a member's entry, checking it against the key, the geometry and the number of averages
// the member holds, and hands the records of one level that reach into [from, to) to sink in
// order (each with the count of averages it stands for; records of a piece that reaches into the
// span may lie outside it). With an empty sink only the header is read, to tell whether the entry
// is current. *problem, when given, says why an entry is Missing or Broken. A current entry is
// noted as used.
EntryLoad loadLtsaEntry(LtsaStore& store, const LtsaEntryKey& key, const LtsaGeometry& geometry,
                        uint64_t averages, int level, const AverageSink& sink, std::string* error,
                        std::string* problem = nullptr,
                        double from = -std::numeric_limits<double>::infinity(),
                        double to = std::numeric_limits<double>::infinity());

// An entry opened for reading: its file and the pieces of one level that reach into a span.
struct OpenEntry {
    struct Piece {
        PieceEntry entry;
        uint64_t firstRecord = 0; // its first record's place in the level
        std::size_t number = 0;   // its place among the level's pieces
    };
    std::string path;
    LtsaGeometry geometry;
    uint64_t averages = 0;
    int level = 0;
    std::vector<Piece> pieces;
};

// Reads and checks an entry's header as loadLtsaEntry does (Loaded or Missing, with *problem)
// and lists the pieces of `level` that reach into [from, to).
EntryLoad openLtsaEntry(LtsaStore& store, const LtsaEntryKey& key, const LtsaGeometry& geometry,
                        uint64_t averages, int level, double from, double to, OpenEntry* entry,
                        std::string* problem);

// What a thread keeps from one piece to the next.
struct ReadBuffers {
    PieceCodec codec;
    PieceRecords records;
    std::vector<unsigned char> bytes;
    std::vector<float> power;
};
ReadBuffers& threadReadBuffers();

// Reads one of the entry's pieces (its number in entry.pieces) into buffers.records, checked
// (codes of numbers, finite times, efforts of 0 or more). False with *problem when the piece is
// damaged.
bool decodeLtsaPiece(const OpenEntry& entry, std::size_t which, ReadBuffers& buffers,
                     std::string* problem);

// Reads one of the entry's pieces (its number in entry.pieces) and hands its records to sink in
// order. False with *problem when the piece is damaged, or with *sinkFailed set when the sink
// failed (its text in *error). Safe to call for different pieces from several threads at once,
// each with its own buffers.
bool readLtsaPiece(const OpenEntry& entry, std::size_t which, ReadBuffers& buffers,
                   const AverageSink& sink, std::string* error, std::string* problem,
                   bool* sinkFailed);

class OutputFile; // recordings/output_file.h

// Writes an entry of a known number of averages as they come: the pieces of every level as they
// fill, into a temporary file that takes the entry's name once it is whole.
class LtsaEntryWriter {
  public:
    LtsaEntryWriter(LtsaStore& store, const LtsaEntryKey& key, const LtsaGeometry& geometry,
                    uint64_t averages);
    ~LtsaEntryWriter();
    LtsaEntryWriter(const LtsaEntryWriter&) = delete;
    LtsaEntryWriter& operator=(const LtsaEntryWriter&) = delete;

    bool add(const LtsaAverage& average, std::string* error);
    // Writes what is left and the header, and moves the file into place; false with a text when
    // the averages were not as many as announced or the file cannot be written.
    bool finish(std::string* error);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace haru

namespace haru {

// The text an entry's file holds and is named after: the settings, the member's catalogue path
// and identity (without the device, which differs between the machines that mount one shared
// file system) and the dependency.
std::string ltsaEntryText(const LtsaEntryKey& key);

} // namespace haru
