#pragma once

#include "kit/coredata/NSEntityDescription.h"
#include "kit/foundation/Result.h"
#include "kit/foundation/Value.h"

#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

/// A prepared SQLite statement with bound parameters, finalised when it goes away. Text from
/// outside never becomes SQL: values are bound, and identifiers come from entity declarations,
/// checked and quoted. Used on its connection's thread.
class SQLiteStatement {
public:
    static Result<SQLiteStatement> prepare(sqlite3* db, const std::string& sql);
    SQLiteStatement(SQLiteStatement&& other) noexcept;
    SQLiteStatement& operator=(SQLiteStatement&&) = delete;
    ~SQLiteStatement();

    /// Binds a value at a 1-based index, stored in the column form of the attribute type.
    void bind(int index, const Value& value, NSAttributeType type);
    void bindInteger(int index, int64_t value);
    /// SQLITE_ROW: true; SQLITE_DONE: false; anything else an error.
    Result<bool> step();
    /// The column read back as a value of the attribute type (null for SQL NULL).
    Value column(int index, NSAttributeType type) const;
    int64_t columnInteger(int index) const;

private:
    SQLiteStatement(sqlite3* db, sqlite3_stmt* statement)
        : m_db(db)
        , m_statement(statement) { }

    sqlite3* m_db {nullptr};
    sqlite3_stmt* m_statement {nullptr};
};

/// "name" with inner quotes doubled; names are checked to be plain identifiers first.
std::string quoteIdentifier(std::string_view name);
bool isPlainIdentifier(std::string_view name);
Error sqliteError(sqlite3* db, std::string_view what);
