// The long-term averages' store over the catalogue's analysis results: each blob of a member's
// entry is a result of the member's file, under the entry's name, and goes when the file changes.
#pragma once

#include "analysis/ltsa/cache.h"
#include "deployment/catalog.h"

#include <atomic>

namespace haru {

class CatalogLtsaStore final : public LtsaStore {
  public:
    // The catalogue must outlive the store and hold the deployment's files (as a scan with it
    // leaves them).
    explicit CatalogLtsaStore(Catalog& catalog) : catalog_(catalog) {}

    StoreLookup get(const std::string& path, const FileIdentity& member, const std::string& name,
                    std::vector<unsigned char>* blob, std::string* error) override;
    bool put(const std::string& path, const FileIdentity& member, const std::string& name,
             std::span<const unsigned char> blob, std::string* error) override;
    // Whether the catalogue failed a read or a write.
    bool failed() const { return failed_; }

  private:
    Catalog& catalog_;
    std::atomic<bool> failed_{false};
};

} // namespace haru
