#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

/// A dynamic value of the kind property lists and JSON documents hold: null, boolean, integer,
/// real, text, data, date, array or dictionary. A plain value type: copies are deep. The
/// conversions (toInteger, toBool, toDouble, toText) follow the platform's reading of a
/// mistyped value: a text "42abc" reads as 42, "yes" as true. Any queue; not shared.
class Value {
public:
    enum class Type { Null, Bool, Int, Real, String, Data, Date, Array, Dict };

    using Array = std::vector<Value>;
    using Dict = std::map<std::string, Value, std::less<>>;
    using Data = std::vector<uint8_t>;
    /// A point in time: seconds since 1970-01-01 UTC.
    struct Date {
        double secondsSince1970 {0};
        bool operator==(const Date&) const = default;
    };

    Value() = default;
    Value(std::nullptr_t) { }
    Value(bool value)
        : m_storage(value) { }
    template <typename T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
    Value(T value)
        : m_storage(static_cast<int64_t>(value)) { }
    Value(double value)
        : m_storage(value) { }
    Value(float value)
        : m_storage(static_cast<double>(value)) { }
    Value(const char* text)
        : m_storage(std::string(text)) { }
    Value(std::string text)
        : m_storage(std::move(text)) { }
    Value(std::string_view text)
        : m_storage(std::string(text)) { }
    Value(Data data)
        : m_storage(std::move(data)) { }
    Value(Date date)
        : m_storage(date) { }
    Value(Array array)
        : m_storage(std::move(array)) { }
    Value(Dict dict)
        : m_storage(std::move(dict)) { }

    static Value array() { return Value(Array {}); }
    static Value dict() { return Value(Dict {}); }

    Type type() const { return static_cast<Type>(m_storage.index()); }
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
    /// Dictionary slot of key, created when missing (a null value becomes a dictionary).
    Value& operator[](std::string_view key);
    /// Array element, or a null value past the end.
    const Value& at(size_t index) const;
    /// Element count of an array or dictionary; 0 otherwise.
    size_t size() const;
    void append(Value value) { mutableArray().push_back(std::move(value)); }

    bool operator==(const Value& other) const { return m_storage == other.m_storage; }

private:
    std::variant<std::monostate, bool, int64_t, double, std::string, Data, Date, Array, Dict> m_storage;
};

/// The platform's reading of a text as a number: leading white space, an optional sign and
/// decimal digits; what follows is ignored, and a text without digits reads 0.
int64_t integerValueOfText(std::string_view text);
double doubleValueOfText(std::string_view text);
/// YES for a text that starts (after white space, a sign and zeros) with Y, y, T, t or 1-9.
bool boolValueOfText(std::string_view text);
