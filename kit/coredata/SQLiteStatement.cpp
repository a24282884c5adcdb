/*
 * Wraps SQLite's prepared statements so callers bind values and read columns in terms of entity
 * attribute types instead of raw SQLite calls. It also supplies the identifier check, quoting and
 * error shaping used when SQL is put together. A statement is made by prepare(), gets values bound
 * by 1-based index, and is stepped until it reports no more rows. Its destructor finalises it, and
 * a move leaves the source empty so only one owner finalises. Every failure goes through
 * sqliteError, which logs it and turns it into an Error.
 */
#include "kit/coredata/SQLiteStatement.h"

#include "kit/foundation/Log.h"

#include <sqlite3.h>

Result<SQLiteStatement> SQLiteStatement::prepare(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr) != SQLITE_OK) {
        // On failure the handle may be null or partly made; finalising it releases whatever SQLite
        // allocated, and finalising null does nothing.
        sqlite3_finalize(statement);
        return sqliteError(db, "cannot prepare statement");
    }
    return SQLiteStatement(db, statement);
}

SQLiteStatement::SQLiteStatement(SQLiteStatement&& other) noexcept
    : m_db(other.m_db)
    , m_statement(std::exchange(other.m_statement, nullptr)) { }

SQLiteStatement::~SQLiteStatement() {
    sqlite3_finalize(m_statement);
}

void SQLiteStatement::bind(int index, const Value& value, NSAttributeType type) {
    // A null value binds SQL NULL whatever the attribute type, so the type cases below only see
    // non-null values.
    if (value.isNull()) {
        sqlite3_bind_null(m_statement, index);
        return;
    }
    switch (type) {
    case NSAttributeType::String:
        // A value with no text form binds NULL. Text is bound with SQLITE_TRANSIENT so SQLite
        // keeps its own copy and the temporary from toText() may go away after the call.
        if (auto text = value.toText())
            sqlite3_bind_text(
                m_statement, index, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
        else
            sqlite3_bind_null(m_statement, index);
        return;
    case NSAttributeType::Integer:
        sqlite3_bind_int64(m_statement, index, value.toInteger());
        return;
    case NSAttributeType::Boolean:
        // Booleans are stored as the integers 1 and 0, which column() turns back with != 0.
        sqlite3_bind_int64(m_statement, index, value.toBool() ? 1 : 0);
        return;
    case NSAttributeType::Double:
        sqlite3_bind_double(m_statement, index, value.toDouble());
        return;
    case NSAttributeType::Date:
        // Dates are stored as a double of seconds since 1970; a value that is not a date is taken
        // as that number already, so 300 binds 300.0.
        sqlite3_bind_double(
            m_statement, index, value.isDate() ? value.asDate().secondsSince1970 : value.toDouble());
        return;
    case NSAttributeType::Binary: {
        // Binary takes either data bytes or the bytes of a string; any other kind of value binds
        // NULL.
        std::string_view bytes;
        if (value.isData())
            bytes = std::string_view(
                reinterpret_cast<const char*>(value.asData().data()), value.asData().size());
        else if (value.isString())
            bytes = value.asString();
        else {
            sqlite3_bind_null(m_statement, index);
            return;
        }
        // An empty blob needs its own call: a null pointer would bind NULL.
        if (bytes.empty())
            sqlite3_bind_zeroblob(m_statement, index, 0);
        else
            sqlite3_bind_blob(
                m_statement, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
        return;
    }
    }
}

void SQLiteStatement::bindInteger(int index, int64_t value) {
    sqlite3_bind_int64(m_statement, index, value);
}

Result<bool> SQLiteStatement::step() {
    int code = sqlite3_step(m_statement);
    if (code == SQLITE_ROW) return true;
    if (code == SQLITE_DONE) return false;
    return sqliteError(m_db, "statement failed");
}

Value SQLiteStatement::column(int index, NSAttributeType type) const {
    if (sqlite3_column_type(m_statement, index) == SQLITE_NULL) return {};
    switch (type) {
    case NSAttributeType::String: {
        auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, index));
        // The text pointer is fetched before the byte count, and a null pointer reads as empty.
        // The length comes from the byte count, not a terminator, so text with zero bytes inside
        // keeps them.
        return std::string(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(m_statement, index)));
    }
    case NSAttributeType::Integer:
        return static_cast<int64_t>(sqlite3_column_int64(m_statement, index));
    case NSAttributeType::Boolean:
        return sqlite3_column_int64(m_statement, index) != 0;
    case NSAttributeType::Double:
        return sqlite3_column_double(m_statement, index);
    case NSAttributeType::Date:
        // The stored double becomes a date again, the reverse of what bind() does.
        return Value::Date {sqlite3_column_double(m_statement, index)};
    case NSAttributeType::Binary: {
        auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(m_statement, index));
        int length = sqlite3_column_bytes(m_statement, index);
        // A zero-length blob reads back as an empty byte vector; a NULL column has already
        // returned a null value above.
        return Value::Data(bytes, bytes + length);
    }
    }
    // Reached only for a type value outside the listed cases.
    return {};
}

int64_t SQLiteStatement::columnInteger(int index) const {
    return sqlite3_column_int64(m_statement, index);
}

bool isPlainIdentifier(std::string_view name) {
    // Accepts 1 to 64 characters: a letter or underscore first, then letters, underscores or
    // digits. "packerId" and "_a1" pass; "1a", "a-b" and "a b" fail.
    if (name.empty() || name.size() > 64) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
    }
    return true;
}

std::string quoteIdentifier(std::string_view name) {
    std::string quoted = "\"";
    for (char c : name) {
        // Each double quote is doubled, so a"b becomes "a""b" and cannot end the quoted name
        // early.
        if (c == '"') quoted.push_back('"');
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return quoted;
}

Error sqliteError(sqlite3* db, std::string_view what) {
    // Uses the connection's extended result code when there is a connection. Without one it uses
    // SQLITE_ERROR with "no connection" as the message. The error is logged before it is returned
    // under the "sqlite" domain.
    int code = db ? sqlite3_extended_errcode(db) : SQLITE_ERROR;
    std::string message = std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "no connection");
    logError("sqlite", message);
    return makeError("sqlite", message, code);
}
