// Members' averages kept between drawings: each member's entry is a few blobs in a store (the
// catalogue's table of per-member results, or memory), found by the member's identity and a name
// made of the settings and the blob's place in the entry. An entry is used only when its index
// names the current dependency and its pieces belong to it; anything else counts as missing and
// is computed again.
#pragma once

#include "analysis/ltsa/averages.h"
#include "analysis/ltsa/blob.h"
#include "analysis/ltsa/blocks.h"
#include "analysis/ltsa/entry_key.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace haru {

enum class StoreLookup { Found, Absent, Failed };

// Blobs by member (its catalogue path and identity) and name. Implementations are safe to call
// from several threads at once.
class LtsaStore {
  public:
    virtual ~LtsaStore() = default;
    // Fills *blob; Failed with a text in *error when the store cannot be read.
    virtual StoreLookup get(const std::string& path, const FileIdentity& member,
                            const std::string& name, std::vector<unsigned char>* blob,
                            std::string* error) = 0;
    // Stores a blob, replacing one of the same member and name. False with a text in *error.
    virtual bool put(const std::string& path, const FileIdentity& member, const std::string& name,
                     std::span<const unsigned char> blob, std::string* error) = 0;
};

// A store in memory, for tests and for work that is not kept.
class MemoryLtsaStore final : public LtsaStore {
  public:
    StoreLookup get(const std::string& path, const FileIdentity& member, const std::string& name,
                    std::vector<unsigned char>* blob, std::string* error) override;
    bool put(const std::string& path, const FileIdentity& member, const std::string& name,
             std::span<const unsigned char> blob, std::string* error) override;
    // Every blob, by a text of member and name, for comparing two stores.
    std::map<std::string, std::vector<unsigned char>> contents() const;

  private:
    mutable std::mutex mutex_;
    std::map<std::string, std::vector<unsigned char>> blobs_;
};

// The names an entry's index and pieces are stored under.
std::string ltsaIndexName(const std::string& settings);
std::string ltsaPieceName(const std::string& settings, int level, uint32_t piece);

// Writes an entry of a known number of averages as they come: the pieces of every level as they
// fill, then the index, so that an entry is found only once it is whole.
class LtsaEntryWriter {
  public:
    LtsaEntryWriter(LtsaStore& store, const LtsaEntryKey& key, const LtsaGeometry& geometry,
                    uint64_t averages);
    bool add(const LtsaAverage& average, std::string* error);
    // Stores what is left and the index; false with a text when the averages were not as many
    // as announced or the store fails.
    bool finish(std::string* error);

  private:
    struct Level {
        LtsaPieceEncoder encoder;
        bool open = false;
        uint32_t piece = 0;
        uint64_t records = 0;
    };
    bool record(int level, const LtsaAverage& record, std::string* error);

    LtsaStore& store_;
    LtsaEntryKey key_;
    LtsaIndex index_;
    uint64_t added_ = 0;
    std::size_t perPiece_;
    std::vector<Level> levels_;
    LtsaBlockMaker blocks_;
};

enum class EntryLoad {
    Loaded,  // every record went to the sink
    Missing, // absent, stale or damaged; nothing went to the sink
    Broken,  // a piece is missing or damaged after some records went to the sink
    Failed,  // the store or the sink failed (text in *error)
};

// Reads a member's entry, checking it against the key, the geometry and the number of averages
// the member holds, and hands the records of one level to sink in order (each with the count of
// averages it stands for). With an empty sink only the index is read, to tell whether the entry
// is current. *problem, when given, says why an entry is Missing or Broken.
EntryLoad loadLtsaEntry(LtsaStore& store, const LtsaEntryKey& key, const LtsaGeometry& geometry,
                        uint64_t averages, int level, const AverageSink& sink, std::string* error,
                        std::string* problem = nullptr);

} // namespace haru
