/*
 * Wraps the SQLite C interface so that statements and transactions end with their scope. Text and
 * bytes are bound through views and columns are read back into strings. Failures show as a false
 * result or a null statement, and the reason stays with the connection.
 */
#include "base/sqlite_database.h"

#include <sqlite3.h>

namespace haru::sqlite {

Statement::Statement(sqlite3* db, const char* sql) {
    // A failed prepare leaves s null, which operator bool reports and sqlite3_finalize accepts.
    sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
}

Statement::~Statement() {
    sqlite3_finalize(s);
}

Resetting::~Resetting() {
    // A reset alone keeps the old bindings, which the next use would inherit wherever it binds
    // nothing.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
}

Transaction::Transaction(sqlite3* db) : db_(db) {
    // begun_ means a transaction is open and still owed a rollback; if BEGIN fails, the destructor
    // leaves the connection alone.
    begun_ = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
}

Transaction::~Transaction() {
    if (begun_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

bool Transaction::commit() {
    // When COMMIT fails, begun_ stays true, so the caller may try again or let the destructor roll
    // back.
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
    begun_ = false;
    return true;
}

void bindText(sqlite3_stmt* s, int index, std::string_view text) {
    // An empty view may point nowhere, which SQLite would bind as NULL.
    sqlite3_bind_text64(s, index, text.data() ? text.data() : "", text.size(), SQLITE_TRANSIENT,
                        SQLITE_UTF8);
}

void bindBytes(sqlite3_stmt* s, int index, std::string_view bytes) {
    sqlite3_bind_blob64(s, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
}

void assignText(sqlite3_stmt* s, int column, std::string* text) {
    // The text is fetched before its length, because this call may convert the value and
    // sqlite3_column_bytes then counts the converted bytes.
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
    text->assign(bytes ? bytes : "",
                 bytes ? static_cast<size_t>(sqlite3_column_bytes(s, column)) : 0);
}

std::string columnText(sqlite3_stmt* s, int column) {
    std::string text;
    assignText(s, column, &text);
    return text;
}

bool readStamp(sqlite3* db, Stamp* stamp) {
    int* values[] = {&stamp->application, &stamp->version, &stamp->objects};
    const char* queries[] = {"PRAGMA application_id", "PRAGMA user_version",
                             "SELECT count(*) FROM sqlite_schema"};
    for (int i = 0; i < 3; ++i) {
        const Statement q(db, queries[i]);
        if (!q || sqlite3_step(q.s) != SQLITE_ROW) return false;
        *values[i] = sqlite3_column_int(q.s, 0);
    }
    return true;
}

} // namespace haru::sqlite
