// The catalogue's entries for a scan: those below the directories named, read in one query each
// (on a thread of their own while the files are found), kept compact, then matched with the files
// found by name and identity.
#pragma once

#include "deployment/catalog.h"
#include "deployment/found_files.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace haru {

class CachedEntries {
  public:
    // Reads the entries below each directory (absolute paths; those that are not directories
    // have none).
    bool read(Catalog& catalog, const std::vector<std::string>& directories, std::string* error);

    // Hands each found file whose entry holds its identity to `take`; the named files are looked
    // up one by one. Entries of files that vanished from the roots go to *vanished.
    using Take = std::function<void(size_t file, CatalogEntry&& entry)>;
    bool match(Catalog& catalog, const FoundFiles& found, const Take& take,
               std::vector<std::string>* vanished, std::string* error);

  private:
    struct Entry {
        std::string name; // the path below the directory
        FileIdentity identity;
        double startTime = 0, sampleRate = 0;
        uint64_t frames = 0;
        unsigned channels = 0;
        unsigned short sampleSize = 0;
        unsigned short type = 0; // in types_
        EntryKind kind = EntryKind::Recording;
        uint32_t error = 0; // in errors_, counted from 1; 0 for none
    };
    struct Below {
        std::string prefix; // the directory's absolute path, ending in '/'
        std::vector<Entry> entries;
    };
    CatalogEntry expand(const Entry& e) const;

    std::vector<Below> below_;
    std::vector<std::string> types_, errors_;
};

} // namespace haru
