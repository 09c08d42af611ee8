// The selections of a deployment in an SQLite file of their own, kept apart from the data (a
// read-only archive stays untouched): every change is written at once, in a transaction that
// waits for the disk, so that a change acknowledged is never lost. Any number of threads (and
// processes) may use one file; every value reaches SQLite as a bound parameter.
#pragma once

#include "selections/selection.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct sqlite3;

namespace haru {

// The schema this haru writes, kept in PRAGMA user_version.
inline constexpr int kSelectionsSchemaVersion = 1;

// Where the selections of the deployment of `paths` go when no file is named:
// ${XDG_DATA_HOME:-~/.local/share}/haru/selections/NAME-DIGEST.sqlite, NAME the first path's last
// part and DIGEST a fingerprint of the paths made absolute, so that deployments with the same name
// elsewhere keep their own. Empty when there is no home directory.
std::string defaultSelectionsPath(const std::vector<std::string>& paths);

class SelectionStore {
  public:
    // Opens the file, creating it and its directory when missing. Null with the reason in *error
    // when it cannot be used: another program's database, a newer haru's schema (both left as
    // they are), a directory that cannot be written.
    static std::unique_ptr<SelectionStore> open(const std::string& path, std::string* error);
    ~SelectionStore();
    SelectionStore(const SelectionStore&) = delete;
    SelectionStore& operator=(const SelectionStore&) = delete;

    const std::string& path() const { return path_; }

    // Every selection, in order of their beginnings (then ids).
    bool list(std::vector<Selection>* selections, std::string* error);
    // Stores new selections (validated; their ids are set) in one transaction: all or none.
    bool add(std::vector<Selection>& selections, std::string* error);
    // Replaces the fields of the selection with s.id, and its extra columns when replaceExtra (a
    // change of the box or the label alone keeps the columns a table brought, which are then read
    // into s.extra); *found says whether there was one.
    bool update(Selection& s, bool replaceExtra, bool* found, std::string* error);
    bool remove(int64_t id, bool* found, std::string* error);

  private:
    explicit SelectionStore(std::string path) : path_(std::move(path)) {}
    bool fail(std::string* error, const std::string& what);
    bool exec(const char* sql, std::string* error);
    bool writeExtra(const Selection& s, std::string* error);
    bool readExtra(Selection* s, std::string* error);

    std::string path_;
    sqlite3* db_ = nullptr;
    std::mutex mutex_; // one caller at a time on the connection
};

// Stores those of the selections the store does not hold yet (none with the same times,
// frequencies, channel and label), in one transaction, so that importing a table twice adds its
// selections once; *added counts those stored.
bool addMissing(SelectionStore& store, std::vector<Selection> selections, std::size_t* added,
                std::string* error);

} // namespace haru
