#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

/// A dynamic value of the kind property lists and JSON documents hold: null, boolean, integer,
/// real, text, data, date, array or dictionary. A plain value type: copies are deep. The
/// conversions (toInteger, toBool, toDouble, toText) follow the platform's reading of a
/// mistyped value: a text "42abc" reads as 42, "yes" as true. Any queue; not shared.
///
/// A value takes 16 bytes: scalars are held inline, texts, data and containers on the heap, so
/// that a document's many small values cost little more than their text.
class Value {
public:
    enum class Type { Null, Bool, Int, Real, String, Data, Date, Array, Dict };

    using Array = std::vector<Value>;
    class Dict;
    using Data = std::vector<uint8_t>;
    /// A point in time: seconds since 1970-01-01 UTC.
    struct Date {
        double secondsSince1970 {0};
        bool operator==(const Date&) const = default;
    };

    Value() noexcept { }
    Value(std::nullptr_t) noexcept { }
    Value(bool value) noexcept
        : m_type(Type::Bool) {
        m_payload.flag = value;
    }
    template <typename T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
    Value(T value) noexcept
        : m_type(Type::Int) {
        m_payload.integer = static_cast<int64_t>(value);
    }
    Value(double value) noexcept
        : m_type(Type::Real) {
        m_payload.real = value;
    }
    Value(float value) noexcept
        : Value(static_cast<double>(value)) { }
    Value(const char* text)
        : Value(std::string(text)) { }
    Value(std::string text);
    Value(std::string_view text)
        : Value(std::string(text)) { }
    Value(Data data);
    Value(Date date) noexcept
        : m_type(Type::Date) {
        m_payload.real = date.secondsSince1970;
    }
    Value(Array array);
    Value(Dict dict);

    Value(const Value& other);
    Value(Value&& other) noexcept
        : m_type(other.m_type)
        , m_payload(other.m_payload) {
        other.m_type = Type::Null;
    }
    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept;
    ~Value() { release(); }

    static Value array();
    static Value dict();

    Type type() const { return m_type; }
    bool isNull() const { return type() == Type::Null; }
    bool isBool() const { return type() == Type::Bool; }
    bool isInt() const { return type() == Type::Int; }
    bool isReal() const { return type() == Type::Real; }
    /// A number in the platform's sense: boolean, integer or real.
    bool isNumber() const { return isBool() || isInt() || isReal(); }
    bool isString() const { return type() == Type::String; }
    bool isData() const { return type() == Type::Data; }
    bool isDate() const { return type() == Type::Date; }
    bool isArray() const { return type() == Type::Array; }
    bool isDict() const { return type() == Type::Dict; }

    /// Exact accessors: the stored value when the type matches, else an empty one.
    const std::string& asString() const;
    const Data& asData() const;
    const Array& asArray() const;
    const Dict& asDict() const;
    Date asDate() const;
    /// Mutable access; turns a null value into an empty array or dictionary first.
    Array& mutableArray();
    Dict& mutableDict();

    /// Platform conversions of numbers and texts; other types read as 0 / false / nothing.
    int64_t toInteger() const;
    double toDouble() const;
    bool toBool() const;
    /// A text as it stands, or a number's description ("1", "2.5"); nothing for other types.
    std::optional<std::string> toText() const;

    /// Dictionary lookup; nullptr when this is not a dictionary or has no such key.
    const Value* find(std::string_view key) const;
    /// Dictionary value of key, or a null value.
    const Value& operator[](std::string_view key) const;
    /// The same lookup on any value: never adds the key, which operator[] on a value that is
    /// not const does. Reads of outside records go through it, so that reading leaves them as
    /// they came.
    const Value& get(std::string_view key) const { return std::as_const(*this)[key]; }
    /// Dictionary slot of key, created when missing (a null value becomes a dictionary). Like
    /// any reference into a dictionary, it holds until the next key is added or removed.
    Value& operator[](std::string_view key);
    /// Array element, or a null value past the end.
    const Value& at(size_t index) const;
    /// Element count of an array or dictionary; 0 otherwise.
    size_t size() const;
    void append(Value value) { mutableArray().push_back(std::move(value)); }

    bool operator==(const Value& other) const;

private:
    void release() noexcept;

    Type m_type {Type::Null};
    union Payload {
        bool flag;
        int64_t integer;
        double real; // reals and dates
        std::string* text;
        Data* data;
        Array* array;
        Dict* dict;
    } m_payload {.integer = 0};
};

/// A dictionary's entries kept in one block sorted by key, as the platform's dictionaries are
/// read here: in key order. Lookups are logarithmic; adding or removing a key moves the entries
/// after it, and like a vector's, references into it hold only until the next such change.
class Value::Dict {
public:
    using key_type = std::string;
    using mapped_type = Value;
    using value_type = std::pair<std::string, Value>;
    using Entries = std::vector<value_type>;
    using iterator = Entries::iterator;
    using const_iterator = Entries::const_iterator;
    using size_type = size_t;

    Dict() = default;
    /// As a map built from the list: of equal keys the first stays.
    Dict(std::initializer_list<value_type> entries);
    /// Entries in any order; of equal keys the last stays, as when each was assigned in turn.
    /// The entries' block is kept (exactly as large as it comes).
    static Dict fromEntries(Entries entries);

    iterator begin() { return m_entries.begin(); }
    iterator end() { return m_entries.end(); }
    const_iterator begin() const { return m_entries.begin(); }
    const_iterator end() const { return m_entries.end(); }
    const_iterator cbegin() const { return m_entries.cbegin(); }
    const_iterator cend() const { return m_entries.cend(); }
    bool empty() const { return m_entries.empty(); }
    size_t size() const { return m_entries.size(); }
    void clear() { m_entries.clear(); }
    void reserve(size_t count) { m_entries.reserve(count); }

    iterator find(std::string_view key);
    const_iterator find(std::string_view key) const;
    size_t count(std::string_view key) const { return find(key) == end() ? 0 : 1; }
    bool contains(std::string_view key) const { return count(key) != 0; }
    /// The value of key; throws std::out_of_range when there is none.
    Value& at(std::string_view key);
    const Value& at(std::string_view key) const;
    /// The slot of key, added as null when missing.
    Value& operator[](std::string_view key);

    /// Adds the entry unless its key is there: the existing one stays.
    std::pair<iterator, bool> insert(value_type entry);
    template <typename... Args> std::pair<iterator, bool> emplace(Args&&... args) {
        return insert(value_type(std::forward<Args>(args)...));
    }
    template <typename... Args> std::pair<iterator, bool> try_emplace(std::string_view key, Args&&... args) {
        auto at = lowerBound(key);
        if (at != m_entries.end() && at->first == key) return {at, false};
        return {m_entries.emplace(at, std::string(key), Value(std::forward<Args>(args)...)), true};
    }
    std::pair<iterator, bool> insert_or_assign(std::string_view key, Value value);
    size_t erase(std::string_view key);
    iterator erase(const_iterator position) { return m_entries.erase(position); }

    bool operator==(const Dict& other) const = default;

private:
    iterator lowerBound(std::string_view key);
    const_iterator lowerBound(std::string_view key) const;

    Entries m_entries;
};

inline Value Value::array() {
    return Value(Array {});
}

inline Value Value::dict() {
    return Value(Dict {});
}

/// The platform's reading of a text as a number: leading white space, an optional sign and
/// decimal digits; what follows is ignored, and a text without digits reads 0.
int64_t integerValueOfText(std::string_view text);
double doubleValueOfText(std::string_view text);
/// YES for a text that starts (after white space, a sign and zeros) with Y, y, T, t or 1-9.
bool boolValueOfText(std::string_view text);
