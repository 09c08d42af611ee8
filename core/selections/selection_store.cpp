// The selections' SQLite file: a table of selections and one of the columns they carry from
// imported tables, in WAL mode with full syncs at each commit.
#include "selections/selection_store.h"

#include "base/digest.h"
#include "base/fail_with.h"
#include "base/sqlite_database.h"
#include "deployment/found_files.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <sqlite3.h>
#include <tuple>
#include <unistd.h>

namespace haru {

namespace {

using sqlite::bindText;
using sqlite::columnText;
using sqlite::Statement;
using sqlite::Transaction;

// PRAGMA application_id of a haru selections file: "HaSe" in ASCII.
constexpr int kApplicationId = 0x48615365;

// The extra columns of a selection are keyed by their position, which keeps them in the imported
// table's order. AUTOINCREMENT keeps the id of a removed selection from being given out again. The
// index matches the order in which list() reads. The cascade works only on a connection with
// foreign_keys on, which open() sets; remove() relies on it to clear the extra rows.
constexpr const char* kSchema = R"(
CREATE TABLE selection (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    begin_time REAL NOT NULL,
    end_time REAL NOT NULL,
    low_freq REAL NOT NULL,
    high_freq REAL NOT NULL,
    channel INTEGER NOT NULL,
    annotation TEXT NOT NULL
);
CREATE INDEX selection_begin ON selection (begin_time, id);
CREATE TABLE extra (
    selection INTEGER NOT NULL REFERENCES selection (id) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    name TEXT NOT NULL,
    value TEXT NOT NULL,
    PRIMARY KEY (selection, position)
);
)";

// Parameters 1 to 6 must mean the same fields in add()'s INSERT and update()'s UPDATE, which share
// this. update() binds the id as 7 itself.
void bindFields(sqlite3_stmt* s, const Selection& x) {
    sqlite3_bind_double(s, 1, x.begin);
    sqlite3_bind_double(s, 2, x.end);
    sqlite3_bind_double(s, 3, x.lowFreq);
    sqlite3_bind_double(s, 4, x.highFreq);
    sqlite3_bind_int64(s, 5, x.channel);
    bindText(s, 6, x.annotation);
}

} // namespace

// The same paths in the same order lead to the same file; another order or one path more leads to
// another. Nothing is created here. The result is empty when no home directory can be found.
std::string defaultSelectionsPath(const std::vector<std::string>& paths) {
    const auto variable = [](const char* name) {
        const char* value = std::getenv(name);
        return std::string(value ? value : "");
    };
    std::string data = variable("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is passed over like an unset one; with it the file would depend on
    // the working directory.
    if (data.empty() || data.front() != '/') {
        std::string home = variable("HOME");
        if (home.empty())
            if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir)
                home = user->pw_dir;
        if (home.empty()) return {};
        data = home + "/.local/share";
    }
    // The line break after each path keeps the list's divisions in the digest: without it "/a" and
    // "/b" would join to the same text as "/a/b" alone.
    std::string joined;
    for (const std::string& p : paths)
        joined += absolutePath(p) + '\n';
    std::string name = paths.empty()
                           ? "deployment"
                           : std::filesystem::path(absolutePath(paths.front())).filename().string();
    // The path "/" has no file name, for one, and the dots name no directory of their own.
    if (name.empty() || name == "." || name == "..") name = "deployment";
    // The name is there for people to recognise; the digest tells apart deployments whose first
    // paths end in the same name.
    return data + "/haru/selections/" + name + "-" + digestText(joined).substr(0, 8) + ".sqlite";
}

// Accepts a null handle, so a store whose opening failed is destroyed the same way; the early
// returns of open() rely on this to close the connection.
SelectionStore::~SelectionStore() {
    sqlite3_close_v2(db_);
}

// SQLite's message is that of the latest call on the connection, so this must come right after the
// call that failed. The handle is null when SQLite could not allocate one.
bool SelectionStore::fail(std::string* error, const std::string& what) {
    return failWith(error, what + ": " + (db_ ? sqlite3_errmsg(db_) : "out of memory") + ".");
}

// Runs several statements parted by semicolons, as the schema and the stamp need, and stops at the
// first that fails.
bool SelectionStore::exec(const char* sql, std::string* error) {
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK ||
           fail(error, "The selections' file cannot be used");
}

std::unique_ptr<SelectionStore> SelectionStore::open(const std::string& path, std::string* error) {
    std::error_code ec;
    const std::filesystem::path directory = std::filesystem::path(path).parent_path();
    // create_directories also returns false, without an error, when the directory is already
    // there, for instance made by another process since the test before it; so `ec` decides. A
    // bare file name has no directory to make.
    if (!directory.empty() && !std::filesystem::is_directory(directory, ec) &&
        !std::filesystem::create_directories(directory, ec) && ec) {
        *error = "Cannot create the selections' directory: " + ec.message() + ".";
        return nullptr;
    }
    std::unique_ptr<SelectionStore> store(new SelectionStore(path));
    // NOMUTEX leaves out SQLite's own lock on the connection, so list(), add(), update() and
    // remove() hold mutex_ while they use it.
    if (sqlite3_open_v2(path.c_str(), &store->db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        store->fail(error, "Cannot open the selections' file");
        return nullptr;
    }
    sqlite3_extended_result_codes(store->db_, 1);
    // While another connection holds the file's lock, calls wait up to this long before they fail
    // as busy.
    sqlite3_busy_timeout(store->db_, sqlite::kBusyTimeoutMs);
    sqlite::Stamp found;
    if (!sqlite::readStamp(store->db_, &found)) {
        store->fail(error, "Cannot read the selections' file");
        return nullptr;
    }
    const auto [application, version, objects] = found;
    // The file is set up only when all three are zero. One without a stamp that already has
    // objects goes to the next branch, since 0 is not kApplicationId, and is not written to.
    if (application == 0 && version == 0 && objects == 0) {
        const std::string stamp =
            "PRAGMA application_id = " + std::to_string(kApplicationId) +
            "; PRAGMA user_version = " + std::to_string(kSelectionsSchemaVersion);
        // Schema and stamp are committed together: tables left without the stamp would be taken
        // for another program's at the next opening.
        if (!store->exec("BEGIN IMMEDIATE", error)) return nullptr;
        if (!store->exec(kSchema, error) || !store->exec(stamp.c_str(), error) ||
            !store->exec("COMMIT", error)) {
            // The reason is already in *error, so the result of the rollback does not matter.
            sqlite3_exec(store->db_, "ROLLBACK", nullptr, nullptr, nullptr);
            return nullptr;
        }
    } else if (application != kApplicationId) {
        *error = "The file is another program's database, not haru's selections; it is left as it "
                 "is: name another with --selections.";
        return nullptr;
    } else if (version > kSelectionsSchemaVersion) {
        *error = "The selections were written by a newer haru (schema " + std::to_string(version) +
                 "; this one knows schema " + std::to_string(kSelectionsSchemaVersion) +
                 "), so they are left as they are.";
        return nullptr;
    }
    // Each commit waits for the disk: what was acknowledged survives a crash of the system.
    if (!store->exec("PRAGMA journal_mode = WAL", error) ||
        !store->exec("PRAGMA synchronous = FULL", error) ||
        !store->exec("PRAGMA foreign_keys = ON", error))
        return nullptr;
    return store;
}

// Reads the selections first, then all their extra columns in a second pass, rather than with one
// query per selection. The output is cleared at the start, so after a failure it may be partly
// filled.
bool SelectionStore::list(std::vector<Selection>* selections, std::string* error) {
    std::lock_guard lock(mutex_);
    selections->clear();
    Statement q(db_, "SELECT id, begin_time, end_time, low_freq, high_freq, channel, annotation "
                     "FROM selection ORDER BY begin_time, id");
    Statement extra(db_, "SELECT selection, name, value FROM extra ORDER BY selection, position");
    if (!q || !extra) return fail(error, "Cannot read the selections");
    int rc;
    while ((rc = sqlite3_step(q.s)) == SQLITE_ROW) {
        Selection s;
        s.id = sqlite3_column_int64(q.s, 0);
        s.begin = sqlite3_column_double(q.s, 1);
        s.end = sqlite3_column_double(q.s, 2);
        s.lowFreq = sqlite3_column_double(q.s, 3);
        s.highFreq = sqlite3_column_double(q.s, 4);
        s.channel = unsigned(sqlite3_column_int64(q.s, 5));
        s.annotation = columnText(q.s, 6);
        selections->push_back(std::move(s));
    }
    // The loop ends at anything but a row; SQLITE_DONE alone means that all of them were read.
    if (rc != SQLITE_DONE) return fail(error, "Cannot read the selections");
    // The selections stand in order of their beginnings, so finding one by id needs this index of
    // its own.
    std::vector<std::pair<int64_t, size_t>> where; // id -> index, sorted by id
    for (size_t i = 0; i < selections->size(); ++i)
        where.emplace_back((*selections)[i].id, i);
    std::sort(where.begin(), where.end());
    while ((rc = sqlite3_step(extra.s)) == SQLITE_ROW) {
        const int64_t id = sqlite3_column_int64(extra.s, 0);
        // Index 0 makes the smallest pair an id can have, so the search lands on the id's entry
        // whatever its index: among (3, 1) and (7, 0), the pair (3, 0) finds (3, 1).
        const auto at = std::lower_bound(where.begin(), where.end(), std::pair{id, size_t(0)});
        // The two queries are separate reads, so a row here may belong to a selection that another
        // process added in between; it is passed over.
        if (at != where.end() && at->first == id)
            (*selections)[at->second].extra.emplace_back(columnText(extra.s, 1),
                                                         columnText(extra.s, 2));
    }
    return rc == SQLITE_DONE || fail(error, "Cannot read the selections");
}

// Replaces the whole set: old rows are deleted, then the new ones numbered from 0. The caller must
// hold mutex_ and an open transaction, or a failure midway would leave the selection without some
// of its columns.
bool SelectionStore::writeExtra(const Selection& s, std::string* error) {
    Statement drop(db_, "DELETE FROM extra WHERE selection = ?1");
    Statement put(db_,
                  "INSERT INTO extra (selection, position, name, value) VALUES (?1, ?2, ?3, ?4)");
    if (!drop || !put) return fail(error, "Cannot write the selections");
    sqlite3_bind_int64(drop.s, 1, s.id);
    if (sqlite3_step(drop.s) != SQLITE_DONE) return fail(error, "Cannot write the selections");
    for (size_t k = 0; k < s.extra.size(); ++k) {
        // A statement that has been stepped must be reset before it can be bound again; on the
        // first round this does nothing.
        sqlite3_reset(put.s);
        sqlite3_bind_int64(put.s, 1, s.id);
        sqlite3_bind_int64(put.s, 2, int64_t(k));
        bindText(put.s, 3, s.extra[k].first);
        bindText(put.s, 4, s.extra[k].second);
        if (sqlite3_step(put.s) != SQLITE_DONE) return fail(error, "Cannot write the selections");
    }
    return true;
}

// Replaces s->extra with the stored columns, in their order. The caller holds mutex_.
bool SelectionStore::readExtra(Selection* s, std::string* error) {
    Statement q(db_, "SELECT name, value FROM extra WHERE selection = ?1 ORDER BY position");
    if (!q) return fail(error, "Cannot read the selections");
    sqlite3_bind_int64(q.s, 1, s->id);
    s->extra.clear();
    int rc;
    while ((rc = sqlite3_step(q.s)) == SQLITE_ROW)
        s->extra.emplace_back(columnText(q.s, 0), columnText(q.s, 1));
    return rc == SQLITE_DONE || fail(error, "Cannot read the selections");
}

// Stores all the selections or none: they are checked before the file is touched, and written in
// one transaction.
bool SelectionStore::add(std::vector<Selection>& selections, std::string* error) {
    for (const Selection& s : selections)
        if (!validateSelection(s, error)) return false;
    std::lock_guard lock(mutex_);
    Transaction transaction(db_);
    if (!transaction.begun()) return fail(error, "Cannot write the selections");
    Statement insert(db_, "INSERT INTO selection (begin_time, end_time, low_freq, high_freq, "
                          "channel, annotation) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    if (!insert) return fail(error, "Cannot write the selections");
    std::vector<int64_t> ids;
    for (const Selection& s : selections) {
        sqlite3_reset(insert.s);
        bindFields(insert.s, s);
        if (sqlite3_step(insert.s) != SQLITE_DONE)
            return fail(error, "Cannot write the selections");
        Selection stored = s;
        // Read before writeExtra, whose inserts into the other table would change the last row id.
        stored.id = sqlite3_last_insert_rowid(db_);
        if (!writeExtra(stored, error)) return false;
        ids.push_back(stored.id);
    }
    if (!transaction.commit()) return fail(error, "Cannot write the selections");
    // The ids reach the caller only after the commit, so a failed call leaves the vector as it
    // was.
    for (size_t i = 0; i < selections.size(); ++i)
        selections[i].id = ids[i];
    return true;
}

// With replaceExtra the stored extra columns become those of `s`; without it they stay, and `s` is
// given them, so that it ends up as the file has it. An id that is not stored is no error: the
// result is true with *found false.
bool SelectionStore::update(Selection& s, bool replaceExtra, bool* found, std::string* error) {
    if (!validateSelection(s, error)) return false;
    std::lock_guard lock(mutex_);
    Transaction transaction(db_);
    if (!transaction.begun()) return fail(error, "Cannot write the selections");
    Statement change(db_, "UPDATE selection SET begin_time = ?1, end_time = ?2, low_freq = ?3, "
                          "high_freq = ?4, channel = ?5, annotation = ?6 WHERE id = ?7");
    if (!change) return fail(error, "Cannot write the selections");
    bindFields(change.s, s);
    sqlite3_bind_int64(change.s, 7, s.id);
    if (sqlite3_step(change.s) != SQLITE_DONE) return fail(error, "Cannot write the selections");
    *found = sqlite3_changes(db_) > 0;
    // SQLite counts the rows matched, so saving unchanged values still counts as found. The count
    // is taken before writeExtra, whose statements would replace it.
    if (*found && !(replaceExtra ? writeExtra(s, error) : readExtra(&s, error))) return false;
    return transaction.commit() || fail(error, "Cannot write the selections");
}

// One statement is its own transaction, so the selection and its cascaded extra rows go together.
// Cascaded deletions are not in sqlite3_changes, so *found speaks of the selection itself.
bool SelectionStore::remove(int64_t id, bool* found, std::string* error) {
    std::lock_guard lock(mutex_);
    Statement drop(db_, "DELETE FROM selection WHERE id = ?1");
    if (!drop) return fail(error, "Cannot write the selections");
    sqlite3_bind_int64(drop.s, 1, id);
    if (sqlite3_step(drop.s) != SQLITE_DONE) return fail(error, "Cannot write the selections");
    *found = sqlite3_changes(db_) > 0;
    return true;
}

// Adds those selections that the store does not hold yet, and of equal ones in the input just the
// first. *added is set on success alone.
bool addMissing(SelectionStore& store, std::vector<Selection> selections, std::size_t* added,
                std::string* error) {
    std::vector<Selection> held;
    if (!store.list(&held, error)) return false;
    // What makes two selections the same: neither the id nor the extra columns count, so one that
    // differs only in those is left out. Numbers must be exactly equal.
    const auto key = [](const Selection& s) {
        return std::tuple(s.begin, s.end, s.lowFreq, s.highFreq, s.channel, s.annotation);
    };
    // decltype does not evaluate its operand, so an empty `held` is no problem here.
    std::vector<decltype(key(held.front()))> keys;
    for (const Selection& s : held)
        keys.push_back(key(s));
    std::sort(keys.begin(), keys.end());
    std::vector<Selection> fresh;
    for (Selection& s : selections) {
        const auto k = key(s);
        if (std::binary_search(keys.begin(), keys.end(), k)) continue;
        // Inserting at the upper bound keeps the keys sorted for the next search, and lets a
        // repeat later in the input be found.
        keys.insert(std::upper_bound(keys.begin(), keys.end(), k), k);
        fresh.push_back(std::move(s));
    }
    if (!store.add(fresh, error)) return false;
    *added = fresh.size();
    return true;
}

} // namespace haru
