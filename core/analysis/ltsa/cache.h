// Members' averages kept between drawings: each member's entry is a few blobs in a store (the
// catalogue's table of per-member results, or memory), found by the member's identity and a name
// made of the settings and the piece's number. An entry is used only when its dependency text is
// the current one and all its pieces belong together; anything else counts as missing and is
// computed again.
#pragma once

#include "analysis/ltsa/averages.h"
#include "analysis/ltsa/blob.h"
#include "analysis/ltsa/entry_key.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace haru {

enum class StoreLookup { Found, Absent, Failed };

// Blobs by member and name. Implementations are safe to call from several threads at once.
class LtsaStore {
  public:
    virtual ~LtsaStore() = default;
    // Fills *blob; Failed with a text in *error when the store cannot be read.
    virtual StoreLookup get(const FileIdentity& member, const std::string& name,
                            std::vector<unsigned char>* blob, std::string* error) = 0;
    // Stores a blob, replacing one of the same member and name. False with a text in *error.
    virtual bool put(const FileIdentity& member, const std::string& name,
                     std::span<const unsigned char> blob, std::string* error) = 0;
};

// A store in memory, for tests and for work that is not kept.
class MemoryLtsaStore final : public LtsaStore {
  public:
    StoreLookup get(const FileIdentity& member, const std::string& name,
                    std::vector<unsigned char>* blob, std::string* error) override;
    bool put(const FileIdentity& member, const std::string& name,
             std::span<const unsigned char> blob, std::string* error) override;
    // Every blob, by a text of member and name, for comparing two stores.
    std::map<std::string, std::vector<unsigned char>> contents() const;

  private:
    mutable std::mutex mutex_;
    std::map<std::string, std::vector<unsigned char>> blobs_;
};

// The name a piece of an entry is stored under.
std::string ltsaPieceName(const std::string& settings, uint32_t piece);

// Writes an entry of a known number of averages as they come, piece by piece; piece 0, which
// names the dependency, goes last, so that an entry is found only once it is whole.
class LtsaEntryWriter {
  public:
    LtsaEntryWriter(LtsaStore& store, const LtsaEntryKey& key, const LtsaGeometry& geometry,
                    uint64_t averages);
    bool add(const LtsaAverage& average, std::string* error);
    // Stores what is left; false with a text when the averages were not as many as announced
    // or the store fails.
    bool finish(std::string* error);

  private:
    bool flush(std::string* error);
    void begin(uint32_t piece);

    LtsaStore& store_;
    LtsaEntryKey key_;
    LtsaPieceHeader header_;
    uint64_t expected_, added_ = 0;
    std::size_t perPiece_;
    LtsaPieceEncoder current_, first_;
};

enum class EntryLoad {
    Loaded,  // every average went to the sink
    Missing, // absent, stale or damaged; nothing went to the sink
    Broken,  // a later piece is missing or damaged after some averages went to the sink
    Failed,  // the store or the sink failed (text in *error)
};

// Reads a member's entry, checking it against the key, the geometry and the number of averages
// the member holds, and hands its averages to sink in order. With an empty sink only piece 0 is
// read, to tell whether the entry is current. *problem, when given, says why an entry is Missing
// or Broken.
EntryLoad loadLtsaEntry(LtsaStore& store, const LtsaEntryKey& key, const LtsaGeometry& geometry,
                        uint64_t averages, const AverageSink& sink, std::string* error,
                        std::string* problem = nullptr);

} // namespace haru
