// An LTSA store in a temporary directory of its own, and what it holds, for comparing two stores.
#pragma once

#include "store/ltsa_store.h"
#include "support/fixtures.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace fixtures {

class StoreDir {
  public:
    StoreDir() {
        std::string error;
        store_ = haru::LtsaStore::open(dir_.file("ltsa"), &error);
    }
    haru::LtsaStore& store() { return *store_; }
    haru::LtsaStore* operator->() { return store_.get(); }
    const std::string& path() const { return store_->directory(); }
    // Every entry file by its name below the directory (the lock file left out).
    std::map<std::string, Bytes> contents() const {
        std::map<std::string, Bytes> files;
        for (const auto& e : std::filesystem::recursive_directory_iterator(path()))
            if (e.is_regular_file() && e.path().extension() == haru::kEntryFileSuffix)
                files[std::filesystem::relative(e.path(), path()).string()] =
                    readFile(e.path().string());
        return files;
    }

  private:
    TempDir dir_;
    std::unique_ptr<haru::LtsaStore> store_;
};

} // namespace fixtures
