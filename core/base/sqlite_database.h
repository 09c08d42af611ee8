// What haru's SQLite databases (a deployment's catalogue, the selections' file) share: prepared
// statements that finalise themselves, bindings and text columns, write transactions that roll
// back unless committed, and the stamp that says whose database a file is.
#pragma once

#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace haru::sqlite {

// How long a writer waits for another process's transaction to end.
constexpr int kBusyTimeoutMs = 60 * 1000;

// A statement prepared for one use and finalised with it; false when it could not be prepared
// (the connection's error says why).
struct Statement {
    sqlite3_stmt* s = nullptr;
    Statement(sqlite3* db, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    explicit operator bool() const { return s != nullptr; }
};

// Resets a kept statement and its bindings when the caller is done with it.
struct Resetting {
    sqlite3_stmt* statement;
    ~Resetting();
};

// BEGIN IMMEDIATE takes the write lock at once (waiting for another process's transaction), so
// that a transaction never fails half-way for want of it. Rolled back unless committed.
class Transaction {
  public:
    explicit Transaction(sqlite3* db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    bool begun() const { return begun_; }
    bool commit();

  private:
    sqlite3* db_;
    bool begun_;
};

// Bound as copies: the bytes may go before the statement is stepped.
void bindText(sqlite3_stmt* s, int index, std::string_view text);
void bindBytes(sqlite3_stmt* s, int index, std::string_view bytes);

// A column's text (empty for NULL) into *text, reusing its storage, or as a new string.
void assignText(sqlite3_stmt* s, int column, std::string* text);
std::string columnText(sqlite3_stmt* s, int column);

// PRAGMA application_id, PRAGMA user_version and the number of objects in the schema: all three
// 0 for a new, empty database.
struct Stamp {
    int application = 0;
    int version = 0;
    int objects = 0;
};

// False when the database cannot be read (the connection's error says why).
bool readStamp(sqlite3* db, Stamp* stamp);

} // namespace haru::sqlite
