// The catalogue: what the headers of files said, and analysis results about them, in an SQLite
// database kept apart from the data. It is a cache: an entry holds while its file's identity
// (device, inode, size, modification and change times) stays the same. Only haru's own catalogue
// is ever written (deployment/catalog_file.h): when damaged or of an older schema it is rebuilt,
// one from a newer haru is refused, and any other file at its path is left as it is. A catalogue
// on a file system mounted read-only is read and never written. Several processes may use
// one catalogue at once (WAL, a busy timeout, one transaction per batch). Every path and value
// reaches SQLite as a bound parameter.
#pragma once

#include "base/progress.h"
#include "deployment/member.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace haru {

// The schema this haru writes, kept in PRAGMA user_version. Schema 2 kept the long-term averages
// inside the catalogue; a catalogue of it is migrated: its files' entries kept, its averages
// dropped (they live in the store's own files since). Schema 3 had no change time in the
// identities; a catalogue of it gains the column in place, and its entries are read again.
// Schemas 3 and 4 kept the files that only libsndfile reads as no recordings, and no recording
// without a start time; their rows of no recordings are dropped in place. Schema 5 keeps a
// recording whose file gives no start time with a NULL start_time.
inline constexpr int kCatalogSchemaVersion = 5;

enum class EntryKind {
    Recording = 0,  // a recording the host reads: its facts
    Unreadable = 1, // it looks like a recording but cannot be read: the reason
    Other = 2,      // not a recording
};

// A file of the LTSA store (store/ltsa_store.h) that holds a member's averages for some settings.
struct StoreFileRow {
    std::string path;     // the member's catalogue path
    FileIdentity member;  // its identity when the averages were computed
    std::string settings; // the averages' settings key
    std::string file;     // the store's file, below its directory
};

struct CatalogEntry {
    FileIdentity identity;
    EntryKind kind = EntryKind::Recording;
    RecordingFacts facts; // of a recording
    std::string error;    // why it cannot be read as a recording
};

class Catalog {
  public:
    // Opens the catalogue at `path`, creating it and its directory when missing. A damaged
    // catalogue (or one of an older schema) is replaced by an empty catalogue, which `report` is
    // told about. Null with the reason in *error when the catalogue cannot be used: a file there
    // that is not a haru catalogue (a recording, a text, another program's database, a named pipe,
    // a device: left as it is), a newer schema, a directory that cannot be written, ...
    static std::unique_ptr<Catalog> open(const std::string& path, const Reporter& report,
                                         std::string* error);
    ~Catalog();
    Catalog(const Catalog&) = delete;
    Catalog& operator=(const Catalog&) = delete;

    const std::string& path() const { return path_; }

    // Calls `each` for every entry whose path lies below `directory` (an absolute path), at any
    // depth, in the byte order of the paths. The path and the entry are valid during the call.
    bool
    entriesBelow(const std::string& directory,
                 const std::function<void(std::string_view path, const CatalogEntry& entry)>& each,
                 std::string* error);
    // The entry of one path (absolute), or nothing.
    bool find(const std::string& path, std::optional<CatalogEntry>* entry, std::string* error);
    // Stores the entries in one transaction, replacing those of the same paths. A file whose
    // identity changed loses its analysis results.
    bool store(const std::vector<std::pair<std::string, CatalogEntry>>& entries,
               std::string* error);
    // Forgets the paths (files that vanished) with their analysis results, in one transaction.
    bool forget(const std::vector<std::string>& paths, std::string* error);

    // Analysis results: a blob for a file and a settings key, kept while the file keeps the
    // identity the catalogue holds for it. Nothing when there is none for this identity.
    bool result(const std::string& path, const FileIdentity& identity, const std::string& key,
                std::optional<std::vector<unsigned char>>* value, std::string* error);
    // Stores a result for a file the catalogue holds with this identity; false with a reason
    // (and nothing stored) when it holds the file with another identity or not at all.
    bool putResult(const std::string& path, const FileIdentity& identity, const std::string& key,
                   std::span<const unsigned char> value, std::string* error);

    // The index of the LTSA store: the store's files for members and settings, one a pair.
    // Stores the rows in one transaction, replacing those of the same member and settings; the
    // files that no row names any more go to *unreferenced.
    bool indexStoreFiles(const std::vector<StoreFileRow>& rows,
                         std::vector<std::string>* unreferenced, std::string* error);
    // Forgets the rows of members whose file the catalogue no longer holds with the identity the
    // averages were computed from (changed or vanished), handing their files to *stale.
    bool dropStaleStoreFiles(std::vector<std::string>* stale, std::string* error);
    // Every row, in the order of members and settings.
    bool storeFiles(std::vector<StoreFileRow>* rows, std::string* error);

    // Writes through this connection no longer wait for the disk, for results written in bulk
    // that can be computed again: SQLite keeps the catalogue whole when the program stops at any
    // point, but a crash of the system may lose them (or damage the catalogue, which is then
    // rebuilt). False with a reason.
    bool skipSyncs(std::string* error);

    // Whether SQLite has found the database damaged since it was opened; rebuild() then replaces
    // it with an empty catalogue and tells `report`.
    bool damaged() const { return !damage_.empty(); }
    bool rebuild(const Reporter& report, std::string* error);

  private:
    explicit Catalog(std::string path);
    bool connect(const char* failure, std::string* error);
    bool openDatabase(const Reporter& report, std::string* error);
    bool check(std::string* problem, bool* refuse);
    void noteDamage(int code);
    bool createSchema(std::string* error);
    bool configure(std::string* error);
    bool replaceWithEmpty(std::string* error);
    bool migrate(const Reporter& report, std::string* error);
    bool upgrade(std::string* error);
    void close();
    bool fail(std::string* error, const std::string& what);
    sqlite3_stmt* statement(int which, std::string* error);
    bool exec(const char* sql, std::string* error);

    std::string path_;
    sqlite3* db_ = nullptr;
    std::vector<sqlite3_stmt*> statements_;
    std::string damage_;    // what SQLite said of the damage it found
    int upgradeFrom_ = 0;   // the older schema check() found, for upgrade()
    bool readOnly_ = false; // on a file system mounted read-only
    std::mutex mutex_;      // one caller at a time on the connection
};

} // namespace haru
