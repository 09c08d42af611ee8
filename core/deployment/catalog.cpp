// The catalogue in SQLite: two tables, prepared statements kept on the connection, one
// transaction per batch of writes, and the checks that decide whether a file at the catalogue's
// path can be used, must be rebuilt or must be left alone.
#include "deployment/catalog.h"

#include "base/sqlite_database.h"
#include "deployment/catalog_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace haru {

namespace {

using sqlite::assignText;
using sqlite::bindBytes;
using sqlite::bindText;
using sqlite::Resetting;
using sqlite::Transaction;

// A file's row holds its identity, what kind of file it is and, for a recording, its header's
// facts; analysis results hang off the row and go with it. An identity's change time was added
// by an ALTER TABLE in catalogues of schema 3, whose rows it gives -1 until their files are read
// again. The LTSA store's index names the
// store's file of each member and settings with the identity it was computed from; it does not
// hang off the file's row, so that the files of changed and vanished members can be found and
// removed. Rows are kept in the order of their
// paths, so that the files below a directory are one stretch of the table. Results, blobs of up
// to a few hundred KiB, live in a table with row ids, which SQLite writes faster for rows that
// large.
constexpr const char* kSchema = R"(
CREATE TABLE file (
    path BLOB PRIMARY KEY,
    device INTEGER NOT NULL,
    inode INTEGER NOT NULL,
    size INTEGER NOT NULL,
    mtime_ns INTEGER NOT NULL,
    ctime_ns INTEGER NOT NULL DEFAULT -1,
    kind INTEGER NOT NULL,
    type TEXT,
    start_time REAL,
    sample_rate REAL,
    channels INTEGER,
    frames INTEGER,
    sample_size INTEGER,
    error TEXT
) WITHOUT ROWID;
CREATE TABLE result (
    path BLOB NOT NULL REFERENCES file (path) ON DELETE CASCADE,
    settings BLOB NOT NULL,
    value BLOB NOT NULL,
    PRIMARY KEY (path, settings)
);
CREATE TABLE store_file (
    path BLOB NOT NULL,
    settings BLOB NOT NULL,
    inode INTEGER NOT NULL,
    size INTEGER NOT NULL,
    mtime_ns INTEGER NOT NULL,
    ctime_ns INTEGER NOT NULL DEFAULT -1,
    file TEXT NOT NULL,
    PRIMARY KEY (path, settings)
) WITHOUT ROWID;
CREATE INDEX store_file_by_file ON store_file (file);
)";

#define HARU_FILE_COLUMNS                                                                          \
    "path, device, inode, size, mtime_ns, ctime_ns, kind, type, start_time, sample_rate, "         \
    "channels, frames, sample_size, error"
#define HARU_SAME_IDENTITY                                                                         \
    "device = ?2 AND inode = ?3 AND size = ?4 AND mtime_ns = ?5 AND ctime_ns = ?6"

enum Statement {
    kBelow,
    kFind,
    kDropChanged,
    kUpsert,
    kForget,
    kResult,
    kPutResult,
    kStoreFileOf,
    kPutStoreFile,
    kFileReferenced,
    kStaleStoreFiles,
    kDropStoreFile,
    kAllStoreFiles,
    kCount
};

constexpr const char* kStatements[kCount] = {
    "SELECT " HARU_FILE_COLUMNS " FROM file WHERE path >= ?1 AND path < ?2 ORDER BY path",
    "SELECT " HARU_FILE_COLUMNS " FROM file WHERE path = ?1",
    "DELETE FROM file WHERE path = ?1 AND NOT (" HARU_SAME_IDENTITY ")",
    "INSERT INTO file (" HARU_FILE_COLUMNS ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, "
    "?11, ?12, ?13, ?14) ON CONFLICT (path) DO UPDATE SET kind = excluded.kind, type = "
    "excluded.type, "
    "start_time = excluded.start_time, sample_rate = excluded.sample_rate, "
    "channels = excluded.channels, frames = excluded.frames, sample_size = excluded.sample_size, "
    "error = excluded.error",
    "DELETE FROM file WHERE path = ?1",
    "SELECT value FROM result JOIN file USING (path) WHERE path = ?1 AND " HARU_SAME_IDENTITY
    " AND settings = ?7",
    "INSERT INTO result (path, settings, value) SELECT path, ?7, ?8 FROM file WHERE path = ?1 AND "
    "" HARU_SAME_IDENTITY " ON CONFLICT (path, settings) DO UPDATE SET value = excluded.value",
    "SELECT file FROM store_file WHERE path = ?1 AND settings = ?2",
    ("INSERT INTO store_file (path, settings, inode, size, mtime_ns, ctime_ns, file) VALUES (?1, "
     "?2, ?3, ?4, ?5, ?7, ?6) ON CONFLICT (path, settings) DO UPDATE SET inode = excluded.inode, "
     "size = excluded.size, mtime_ns = excluded.mtime_ns, ctime_ns = excluded.ctime_ns, "
     "file = excluded.file"),
    "SELECT 1 FROM store_file WHERE file = ?1 LIMIT 1",
    ("SELECT s.path, s.settings, s.file FROM store_file s LEFT JOIN file f ON f.path = s.path "
     "WHERE f.path IS NULL OR f.inode != s.inode OR f.size != s.size OR f.mtime_ns != s.mtime_ns "
     "OR f.ctime_ns != s.ctime_ns"),
    "DELETE FROM store_file WHERE path = ?1 AND settings = ?2",
    ("SELECT path, settings, inode, size, mtime_ns, file, ctime_ns FROM store_file ORDER BY path, "
     "settings"),
};

// The schemas whose catalogues are not simply rebuilt, and the problems that say so: schema 2 is
// rebuilt after saying which averages it held, schemas 3 and 4 are brought up to date in place.
constexpr int kMigratedSchemaVersion = 2;
constexpr const char* kMigrate = "migrate";
constexpr int kUpgradedSchemaVersion = 3;
constexpr int kNoOtherFormatsSchemaVersion = 4;
constexpr const char* kUpgrade = "upgrade";

// A damaged file, or another file in the database's place.
bool isDamage(int code) {
    code &= 0xff;
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

std::string damageText(const std::string& what) {
    return "The catalogue is damaged (" + what + "); it was rebuilt as an empty catalogue.";
}

void bindIdentity(sqlite3_stmt* s, const std::string& path, const FileIdentity& id) {
    bindBytes(s, 1, path);
    sqlite3_bind_int64(s, 2, static_cast<sqlite3_int64>(id.device));
    sqlite3_bind_int64(s, 3, static_cast<sqlite3_int64>(id.inode));
    sqlite3_bind_int64(s, 4, static_cast<sqlite3_int64>(id.size));
    sqlite3_bind_int64(s, 5, id.mtimeNs);
    sqlite3_bind_int64(s, 6, id.ctimeNs);
}

// Reads a row of HARU_FILE_COLUMNS into *e (reusing its strings); false when it makes no sense
// (then the file is read again).
bool readEntry(sqlite3_stmt* s, CatalogEntry* e) {
    e->identity = {static_cast<uint64_t>(sqlite3_column_int64(s, 1)),
                   static_cast<uint64_t>(sqlite3_column_int64(s, 2)),
                   static_cast<uint64_t>(sqlite3_column_int64(s, 3)), sqlite3_column_int64(s, 4),
                   sqlite3_column_int64(s, 5)};
    const int kind = sqlite3_column_int(s, 6);
    if (kind < 0 || kind > static_cast<int>(EntryKind::Other)) return false;
    e->kind = static_cast<EntryKind>(kind);
    assignText(s, 7, &e->facts.type);
    e->facts.fileStart.reset();
    if (sqlite3_column_type(s, 8) != SQLITE_NULL) e->facts.fileStart = sqlite3_column_double(s, 8);
    e->facts.startTime = e->facts.fileStart.value_or(0);
    e->facts.sampleRate = sqlite3_column_double(s, 9);
    e->facts.channels = static_cast<unsigned>(sqlite3_column_int64(s, 10));
    e->facts.frames = static_cast<uint64_t>(sqlite3_column_int64(s, 11));
    e->facts.sampleSize = static_cast<unsigned>(sqlite3_column_int64(s, 12));
    assignText(s, 13, &e->error);
    return e->kind != EntryKind::Recording || (e->facts.sampleRate > 0 && e->facts.channels > 0);
}

// An advisory lock on a file beside the catalogue, held while it is checked, created or rebuilt,
// so that two processes never rebuild it at once. Where no lock file can be made the checks go
// on without one.
class CheckLock {
  public:
    explicit CheckLock(const std::string& catalog)
        : fd_(::open((catalog + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
        if (fd_ >= 0)
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~CheckLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    CheckLock(const CheckLock&) = delete;
    CheckLock& operator=(const CheckLock&) = delete;

  private:
    int fd_;
};

} // namespace

Catalog::Catalog(std::string path) : path_(std::move(path)), statements_(kCount, nullptr) {}

Catalog::~Catalog() {
    close();
}

void Catalog::close() {
    for (sqlite3_stmt*& s : statements_) {
        sqlite3_finalize(s);
        s = nullptr;
    }
    sqlite3_close_v2(db_);
    db_ = nullptr;
}

bool Catalog::fail(std::string* error, const std::string& what) {
    const int code = db_ ? sqlite3_extended_errcode(db_) : SQLITE_CANTOPEN;
    if (isDamage(code)) damage_ = sqlite3_errmsg(db_);
    *error = what + ": " + (db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code)) + ".";
    return false;
}

bool Catalog::exec(const char* sql, std::string* error) {
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK ||
           fail(error, "The catalogue cannot be used");
}

sqlite3_stmt* Catalog::statement(int which, std::string* error) {
    sqlite3_stmt*& s = statements_[static_cast<size_t>(which)];
    if (!s && sqlite3_prepare_v3(db_, kStatements[which], -1, SQLITE_PREPARE_PERSISTENT, &s,
                                 nullptr) != SQLITE_OK) {
        fail(error, "The catalogue cannot be read");
        s = nullptr;
    }
    return s;
}

std::unique_ptr<Catalog> Catalog::open(const std::string& path, const Reporter& report,
                                       std::string* error) {
    // Nothing is created, locked or opened before the file is known to be a catalogue (or
    // nothing yet).
    const std::optional<CatalogFileCheck> file = checkCatalogFile(path, error);
    if (!file) return nullptr;
    if (file->kind == CatalogFile::Other) {
        *error = catalogRefusalText(*file);
        return nullptr;
    }
    std::unique_ptr<Catalog> catalog(new Catalog(path));
    if (file->readOnly) {
        if (file->kind != CatalogFile::Haru) {
            *error = "The catalogue's file system is mounted read-only and holds no catalogue.";
            return nullptr;
        }
        catalog->readOnly_ = true;
        return catalog->openDatabase(report, error) ? std::move(catalog) : nullptr;
    }
    std::error_code ec;
    const std::filesystem::path directory = std::filesystem::path(path).parent_path();
    if (!directory.empty() && !std::filesystem::is_directory(directory, ec) &&
        !std::filesystem::create_directories(directory, ec) && ec) {
        *error = "Cannot create the catalogue's directory: " + ec.message() + ".";
        return nullptr;
    }
    const CheckLock lock(path);
    if (!catalog->openDatabase(report, error)) {
        // A catalogue that could not be made (a full disk) leaves no empty file behind.
        struct stat made {};
        if (file->kind == CatalogFile::Missing && ::stat(path.c_str(), &made) == 0 &&
            S_ISREG(made.st_mode) && made.st_size == 0)
            ::unlink(path.c_str());
        return nullptr;
    }
    return catalog;
}

namespace {

// An SQLite URI for a path: "file:" and the path, with the characters URIs give a meaning
// escaped.
std::string uriOf(const std::string& path) {
    std::string uri = "file:";
    for (const char c : path) {
        if (c == '%' || c == '?' || c == '#') {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02x", static_cast<unsigned char>(c));
            uri += escaped;
        } else {
            uri += c;
        }
    }
    return uri;
}

} // namespace

// The connection: our own locking (NOMUTEX, as calls are serialised), extended result codes and a
// busy timeout, so that a writer waits for another process's transaction. On a file system
// mounted read-only nothing can change the file, and SQLite reads it as immutable: it needs no
// shared-memory file beside it then, which it could not create there.
bool Catalog::connect(const char* failure, std::string* error) {
    const int opened =
        readOnly_
            ? sqlite3_open_v2((uriOf(path_) + "?immutable=1").c_str(), &db_,
                              SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr)
            : sqlite3_open_v2(path_.c_str(), &db_,
                              SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                              nullptr);
    if (opened != SQLITE_OK) return fail(error, failure);
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, sqlite::kBusyTimeoutMs);
    return true;
}

bool Catalog::openDatabase(const Reporter& report, std::string* error) {
    if (!connect("Cannot open the catalogue", error)) return false;
    std::string problem;
    bool refuse = false;
    if (!check(&problem, &refuse)) {
        if (readOnly_ && !refuse)
            problem = "The catalogue is damaged or of an older haru, and its file system is "
                      "mounted read-only, so it cannot be rebuilt.";
        if (refuse || readOnly_) {
            *error = problem;
            close();
            return false;
        }
        if (problem == kMigrate) {
            if (!migrate(report, error)) return false;
            return configure(error);
        }
        if (problem == kUpgrade) return upgrade(error) && configure(error);
        report(path_, problem);
        if (!replaceWithEmpty(error)) return false;
    }
    return configure(error);
}

// True when the database can be used as it is (an empty one gets the schema). Otherwise
// *problem says why, and *refuse whether it must be left alone rather than rebuilt.
bool Catalog::check(std::string* problem, bool* refuse) {
    sqlite::Stamp found;
    if (!sqlite::readStamp(db_, &found)) {
        *refuse = !isDamage(sqlite3_extended_errcode(db_));
        *problem = *refuse ? std::string("Cannot read the catalogue: ") + sqlite3_errmsg(db_) + "."
                           : damageText(sqlite3_errmsg(db_));
        return false;
    }
    const auto [application, version, objects] = found;
    if (application == 0 && version == 0 && objects == 0) {
        std::string error;
        if (createSchema(&error)) return true;
        *refuse = true;
        *problem = error;
        return false;
    }
    if (application != kCatalogApplicationId) {
        // Told apart before it was opened; another process put it there since.
        *refuse = true;
        *problem = "Not a haru catalogue (another program's SQLite database): nothing was changed.";
        return false;
    }
    if (version > kCatalogSchemaVersion) {
        *refuse = true;
        *problem = "The catalogue was written by a newer haru (schema " + std::to_string(version) +
                   "; this one knows schema " + std::to_string(kCatalogSchemaVersion) +
                   "), so it is left as it is; use another catalogue or none.";
        return false;
    }
    if (version == kMigratedSchemaVersion) {
        *problem = kMigrate;
        return false;
    }
    if (version == kUpgradedSchemaVersion || version == kNoOtherFormatsSchemaVersion) {
        *problem = kUpgrade;
        upgradeFrom_ = version;
        return false;
    }
    if (version < kCatalogSchemaVersion) {
        *problem = "The catalogue has an older schema (" + std::to_string(version) +
                   "); it was rebuilt as an empty catalogue.";
        return false;
    }
    return true;
}

bool Catalog::createSchema(std::string* error) {
    const std::string stamp = "PRAGMA application_id = " + std::to_string(kCatalogApplicationId) +
                              "; PRAGMA user_version = " + std::to_string(kCatalogSchemaVersion);
    // Pages large enough that analysis results of a few hundred KiB go in a few of them.
    if (!exec("PRAGMA page_size = 65536", error) || !exec("BEGIN IMMEDIATE", error)) return false;
    if (exec(kSchema, error) && exec(stamp.c_str(), error) && exec("COMMIT", error)) return true;
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
}

// Schema 3 gains the change time of identities, -1 in the rows it has: they no longer match the
// files they name and are read again, and the LTSA store's files indexed under them are removed
// as stale once their files' rows are new. Schemas 3 and 4 read recordings through the modules
// alone and kept every WAV or FLAC file as no recording: those rows go, so that the files are
// read again; the recordings' rows, and their averages, stay.
bool Catalog::upgrade(std::string* error) {
    std::string steps = "BEGIN IMMEDIATE; ";
    if (upgradeFrom_ == kUpgradedSchemaVersion)
        steps += "ALTER TABLE file ADD COLUMN ctime_ns INTEGER NOT NULL DEFAULT -1; "
                 "ALTER TABLE store_file ADD COLUMN ctime_ns INTEGER NOT NULL DEFAULT -1; ";
    steps += "DELETE FROM file WHERE kind <> " +
             std::to_string(static_cast<int>(EntryKind::Recording)) +
             "; PRAGMA user_version = " + std::to_string(kCatalogSchemaVersion) + "; COMMIT";
    if (exec(steps.c_str(), error)) return true;
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
}

bool Catalog::configure(std::string* error) {
    if (readOnly_) return exec("PRAGMA foreign_keys = ON", error);
    return exec("PRAGMA journal_mode = WAL", error) && exec("PRAGMA synchronous = NORMAL", error) &&
           exec("PRAGMA foreign_keys = ON", error);
}

// Without syncs nothing holds the log back, and a log of a few pages stays in the page cache:
// checkpoints after every MiB or so write results in bulk fastest.
bool Catalog::skipSyncs(std::string* error) {
    std::lock_guard guard(mutex_);
    return exec("PRAGMA synchronous = OFF", error) && exec("PRAGMA wal_autocheckpoint = 16", error);
}

bool Catalog::replaceWithEmpty(std::string* error) {
    close();
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        if (::unlink((path_ + suffix).c_str()) != 0 && errno != ENOENT) {
            *error =
                std::string("Cannot remove the damaged catalogue: ") + std::strerror(errno) + ".";
            return false;
        }
    if (!connect("Cannot create the catalogue", error)) return false;
    damage_.clear();
    return createSchema(error);
}

// A catalogue of schema 2 kept the long-term averages inside it (most of its size), and its
// identities knew no change time: it is rebuilt as an empty catalogue, and the averages it held,
// if it held any, are said to be dropped.
bool Catalog::migrate(const Reporter& report, std::string* error) {
    int dropped = 0;
    {
        const sqlite::Statement q(db_, "SELECT count(DISTINCT path) FROM result");
        if (q && sqlite3_step(q.s) == SQLITE_ROW) dropped = sqlite3_column_int(q.s, 0);
    }
    if (!replaceWithEmpty(error)) return false;
    if (dropped == 0)
        report(path_, "The catalogue was made by an older haru; it was rebuilt as an empty "
                      "catalogue.");
    else
        report(path_,
               "The catalogue was made by an older haru, which kept the long-term averages of " +
                   std::to_string(dropped) + (dropped == 1 ? " file" : " files") +
                   " inside it; they were dropped and the catalogue was rebuilt as an empty "
                   "catalogue (haru ltsa computes the averages again into the store beside it).");
    return true;
}

bool Catalog::rebuild(const Reporter& report, std::string* error) {
    std::lock_guard guard(mutex_);
    const CheckLock lock(path_);
    const std::string what = damage_;
    if (!replaceWithEmpty(error) || !configure(error)) return false;
    report(path_, damageText(what));
    return true;
}

bool Catalog::entriesBelow(const std::string& directory,
                           const std::function<void(std::string_view, const CatalogEntry&)>& each,
                           std::string* error) {
    std::lock_guard guard(mutex_);
    sqlite3_stmt* s = statement(kBelow, error);
    if (!s) return false;
    const Resetting resetting{s};
    // Every path that begins with "directory/": from that prefix up to the one whose last byte
    // follows '/'.
    std::string first = directory.ends_with('/') ? directory : directory + '/';
    std::string last = first;
    last.back() = static_cast<char>(last.back() + 1);
    bindBytes(s, 1, first);
    bindBytes(s, 2, last);
    int rc;
    CatalogEntry entry;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        const std::string_view path(static_cast<const char*>(sqlite3_column_blob(s, 0)),
                                    static_cast<size_t>(sqlite3_column_bytes(s, 0)));
        if (readEntry(s, &entry)) each(path, entry);
    }
    return rc == SQLITE_DONE || fail(error, "The catalogue cannot be read");
}

bool Catalog::find(const std::string& path, std::optional<CatalogEntry>* entry,
                   std::string* error) {
    std::lock_guard guard(mutex_);
    sqlite3_stmt* s = statement(kFind, error);
    if (!s) return false;
    const Resetting resetting{s};
    bindBytes(s, 1, path);
    const int rc = sqlite3_step(s);
    entry->reset();
    if (CatalogEntry e; rc == SQLITE_ROW && readEntry(s, &e)) *entry = std::move(e);
    return rc == SQLITE_ROW || rc == SQLITE_DONE || fail(error, "The catalogue cannot be read");
}

namespace {

bool stepDone(sqlite3_stmt* s) {
    const Resetting resetting{s};
    return sqlite3_step(s) == SQLITE_DONE;
}

} // namespace

bool Catalog::store(const std::vector<std::pair<std::string, CatalogEntry>>& entries,
                    std::string* error) {
    if (entries.empty()) return true;
    std::lock_guard guard(mutex_);
    sqlite3_stmt* drop = statement(kDropChanged, error);
    sqlite3_stmt* upsert = drop ? statement(kUpsert, error) : nullptr;
    if (!upsert) return false;
    Transaction transaction(db_);
    if (!transaction.begun()) return fail(error, "Cannot write to the catalogue");
    for (const auto& [path, e] : entries) {
        bindIdentity(drop, path, e.identity);
        if (!stepDone(drop)) return fail(error, "Cannot write to the catalogue");
        bindIdentity(upsert, path, e.identity);
        sqlite3_bind_int(upsert, 7, static_cast<int>(e.kind));
        if (e.kind == EntryKind::Recording) {
            const RecordingFacts& f = e.facts;
            bindText(upsert, 8, f.type);
            if (f.fileStart) sqlite3_bind_double(upsert, 9, *f.fileStart);
            sqlite3_bind_double(upsert, 10, f.sampleRate);
            sqlite3_bind_int64(upsert, 11, f.channels);
            sqlite3_bind_int64(upsert, 12, static_cast<sqlite3_int64>(f.frames));
            sqlite3_bind_int64(upsert, 13, f.sampleSize);
        }
        if (!e.error.empty()) bindText(upsert, 14, e.error);
        if (!stepDone(upsert)) return fail(error, "Cannot write to the catalogue");
    }
    return transaction.commit() || fail(error, "Cannot write to the catalogue");
}

bool Catalog::forget(const std::vector<std::string>& paths, std::string* error) {
    if (paths.empty()) return true;
    std::lock_guard guard(mutex_);
    sqlite3_stmt* s = statement(kForget, error);
    if (!s) return false;
    Transaction transaction(db_);
    if (!transaction.begun()) return fail(error, "Cannot write to the catalogue");
    for (const std::string& path : paths) {
        bindBytes(s, 1, path);
        if (!stepDone(s)) return fail(error, "Cannot write to the catalogue");
    }
    return transaction.commit() || fail(error, "Cannot write to the catalogue");
}

bool Catalog::result(const std::string& path, const FileIdentity& identity, const std::string& key,
                     std::optional<std::vector<unsigned char>>* value, std::string* error) {
    std::lock_guard guard(mutex_);
    sqlite3_stmt* s = statement(kResult, error);
    if (!s) return false;
    const Resetting resetting{s};
    bindIdentity(s, path, identity);
    bindBytes(s, 7, key);
    const int rc = sqlite3_step(s);
    value->reset();
    if (rc == SQLITE_ROW) {
        const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(s, 0));
        *value = std::vector<unsigned char>(bytes, bytes + sqlite3_column_bytes(s, 0));
    }
    return rc == SQLITE_ROW || rc == SQLITE_DONE || fail(error, "The catalogue cannot be read");
}

bool Catalog::putResult(const std::string& path, const FileIdentity& identity,
                        const std::string& key, std::span<const unsigned char> value,
                        std::string* error) {
    std::lock_guard guard(mutex_);
    sqlite3_stmt* s = statement(kPutResult, error);
    if (!s) return false;
    bindIdentity(s, path, identity);
    bindBytes(s, 7, key);
    sqlite3_bind_blob64(s, 8, value.data(), value.size(), SQLITE_STATIC);
    if (!stepDone(s)) return fail(error, "Cannot write to the catalogue");
    if (sqlite3_changes(db_) == 0) {
        *error = "The catalogue holds no entry for the file as it is now; read the deployment "
                 "again first.";
        return false;
    }
    return true;
}

bool Catalog::indexStoreFiles(const std::vector<StoreFileRow>& rows,
                              std::vector<std::string>* unreferenced, std::string* error) {
    if (rows.empty()) return true;
    std::lock_guard guard(mutex_);
    sqlite3_stmt* of = statement(kStoreFileOf, error);
    sqlite3_stmt* put = of ? statement(kPutStoreFile, error) : nullptr;
    sqlite3_stmt* referenced = put ? statement(kFileReferenced, error) : nullptr;
    if (!referenced) return false;
    Transaction transaction(db_);
    if (!transaction.begun()) return fail(error, "Cannot write to the catalogue");
    std::vector<std::string> replaced;
    for (const StoreFileRow& row : rows) {
        {
            const Resetting resetting{of};
            bindBytes(of, 1, row.path);
            bindBytes(of, 2, row.settings);
            const int rc = sqlite3_step(of);
            if (rc == SQLITE_ROW) {
                std::string before;
                assignText(of, 0, &before);
                if (before != row.file) replaced.push_back(std::move(before));
            } else if (rc != SQLITE_DONE) {
                return fail(error, "Cannot write to the catalogue");
            }
        }
        bindBytes(put, 1, row.path);
        bindBytes(put, 2, row.settings);
        sqlite3_bind_int64(put, 3, static_cast<sqlite3_int64>(row.member.inode));
        sqlite3_bind_int64(put, 4, static_cast<sqlite3_int64>(row.member.size));
        sqlite3_bind_int64(put, 5, row.member.mtimeNs);
        sqlite3_bind_int64(put, 7, row.member.ctimeNs);
        bindText(put, 6, row.file);
        if (!stepDone(put)) return fail(error, "Cannot write to the catalogue");
    }
    for (std::string& file : replaced) {
        const Resetting resetting{referenced};
        bindText(referenced, 1, file);
        const int rc = sqlite3_step(referenced);
        if (rc == SQLITE_DONE)
            unreferenced->push_back(std::move(file));
        else if (rc != SQLITE_ROW)
            return fail(error, "Cannot write to the catalogue");
    }
    return transaction.commit() || fail(error, "Cannot write to the catalogue");
}

bool Catalog::dropStaleStoreFiles(std::vector<std::string>* stale, std::string* error) {
    std::lock_guard guard(mutex_);
    sqlite3_stmt* find = statement(kStaleStoreFiles, error);
    sqlite3_stmt* drop = find ? statement(kDropStoreFile, error) : nullptr;
    if (!drop) return false;
    Transaction transaction(db_);
    if (!transaction.begun()) return fail(error, "Cannot write to the catalogue");
    std::vector<std::pair<std::string, std::string>> keys;
    {
        const Resetting resetting{find};
        int rc;
        while ((rc = sqlite3_step(find)) == SQLITE_ROW) {
            std::string path, settings, file;
            assignText(find, 0, &path);
            assignText(find, 1, &settings);
            assignText(find, 2, &file);
            keys.emplace_back(std::move(path), std::move(settings));
            stale->push_back(std::move(file));
        }
        if (rc != SQLITE_DONE) return fail(error, "The catalogue cannot be read");
    }
    for (const auto& [path, settings] : keys) {
        bindBytes(drop, 1, path);
        bindBytes(drop, 2, settings);
        if (!stepDone(drop)) return fail(error, "Cannot write to the catalogue");
    }
    return transaction.commit() || fail(error, "Cannot write to the catalogue");
}

bool Catalog::storeFiles(std::vector<StoreFileRow>* rows, std::string* error) {
    std::lock_guard guard(mutex_);
    sqlite3_stmt* s = statement(kAllStoreFiles, error);
    if (!s) return false;
    const Resetting resetting{s};
    rows->clear();
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        StoreFileRow row;
        assignText(s, 0, &row.path);
        assignText(s, 1, &row.settings);
        row.member.inode = static_cast<uint64_t>(sqlite3_column_int64(s, 2));
        row.member.size = static_cast<uint64_t>(sqlite3_column_int64(s, 3));
        row.member.mtimeNs = sqlite3_column_int64(s, 4);
        assignText(s, 5, &row.file);
        row.member.ctimeNs = sqlite3_column_int64(s, 6);
        rows->push_back(std::move(row));
    }
    return rc == SQLITE_DONE || fail(error, "The catalogue cannot be read");
}

} // namespace haru
