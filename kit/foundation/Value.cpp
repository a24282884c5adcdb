#include "kit/foundation/Value.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>

namespace {

const Value& nullValue() {
    static const Value s_null;
    return s_null;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

size_t skipSpace(std::string_view text, size_t at) {
    while (at < text.size() && isSpace(text[at]))
        ++at;
    return at;
}

std::string describeReal(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    char buffer[32];
    // Shortest text that reads back as the same value, as the platform prints numbers.
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(buffer, sizeof buffer, "%.*g", precision, value);
        if (std::strtod(buffer, nullptr) == value) break;
    }
    return buffer;
}

} // namespace

int64_t integerValueOfText(std::string_view text) {
    size_t at = skipSpace(text, 0);
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    int64_t result = 0;
    bool overflow = false;
    for (; at < text.size() && isDigit(text[at]); ++at) {
        int digit = text[at] - '0';
        if (result > (INT64_MAX - digit) / 10) overflow = true;
        if (!overflow) result = result * 10 + digit;
    }
    if (overflow) return negative ? INT64_MIN : INT64_MAX;
    return negative ? -result : result;
}

double doubleValueOfText(std::string_view text) {
    size_t start = skipSpace(text, 0);
    size_t at = start;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    size_t digits = 0;
    while (at < text.size() && isDigit(text[at]))
        ++at, ++digits;
    if (at < text.size() && text[at] == '.') {
        ++at;
        while (at < text.size() && isDigit(text[at]))
            ++at, ++digits;
    }
    if (digits == 0) return 0;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        size_t exponent = at + 1;
        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) ++exponent;
        if (exponent < text.size() && isDigit(text[exponent])) {
            at = exponent;
            while (at < text.size() && isDigit(text[at]))
                ++at;
        }
    }
    std::string number(text.substr(start, at - start));
    if (number[0] == '+') number.erase(0, 1);
    double result = 0;
    std::from_chars(number.data(), number.data() + number.size(), result);
    return result;
}

bool boolValueOfText(std::string_view text) {
    size_t at = skipSpace(text, 0);
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    while (at < text.size() && text[at] == '0')
        ++at;
    if (at >= text.size()) return false;
    char c = text[at];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

const std::string& Value::asString() const {
    static const std::string s_empty;
    auto* text = std::get_if<std::string>(&m_storage);
    return text ? *text : s_empty;
}

const Value::Data& Value::asData() const {
    static const Data s_empty;
    auto* data = std::get_if<Data>(&m_storage);
    return data ? *data : s_empty;
}

const Value::Array& Value::asArray() const {
    static const Array s_empty;
    auto* array = std::get_if<Array>(&m_storage);
    return array ? *array : s_empty;
}

const Value::Dict& Value::asDict() const {
    static const Dict s_empty;
    auto* dict = std::get_if<Dict>(&m_storage);
    return dict ? *dict : s_empty;
}

Value::Date Value::asDate() const {
    auto* date = std::get_if<Date>(&m_storage);
    return date ? *date : Date {};
}

Value::Array& Value::mutableArray() {
    if (!isArray()) m_storage = Array {};
    return std::get<Array>(m_storage);
}

Value::Dict& Value::mutableDict() {
    if (!isDict()) m_storage = Dict {};
    return std::get<Dict>(m_storage);
}

int64_t Value::toInteger() const {
    switch (type()) {
    case Type::Bool:
        return std::get<bool>(m_storage) ? 1 : 0;
    case Type::Int:
        return std::get<int64_t>(m_storage);
    case Type::Real: {
        double real = std::get<double>(m_storage);
        if (std::isnan(real)) return 0;
        if (real >= 9.2233720368547758e18) return INT64_MAX;
        if (real <= -9.2233720368547758e18) return INT64_MIN;
        return static_cast<int64_t>(real);
    }
    case Type::String:
        return integerValueOfText(std::get<std::string>(m_storage));
    default:
        return 0;
    }
}

double Value::toDouble() const {
    switch (type()) {
    case Type::Bool:
        return std::get<bool>(m_storage) ? 1 : 0;
    case Type::Int:
        return static_cast<double>(std::get<int64_t>(m_storage));
    case Type::Real:
        return std::get<double>(m_storage);
    case Type::String:
        return doubleValueOfText(std::get<std::string>(m_storage));
    default:
        return 0;
    }
}

bool Value::toBool() const {
    switch (type()) {
    case Type::Bool:
        return std::get<bool>(m_storage);
    case Type::Int:
        return std::get<int64_t>(m_storage) != 0;
    case Type::Real:
        return std::get<double>(m_storage) != 0;
    case Type::String:
        return boolValueOfText(std::get<std::string>(m_storage));
    default:
        return false;
    }
}

std::optional<std::string> Value::toText() const {
    switch (type()) {
    case Type::Bool:
        return std::string(std::get<bool>(m_storage) ? "1" : "0");
    case Type::Int:
        return std::to_string(std::get<int64_t>(m_storage));
    case Type::Real:
        return describeReal(std::get<double>(m_storage));
    case Type::String:
        return std::get<std::string>(m_storage);
    default:
        return std::nullopt;
    }
}

const Value* Value::find(std::string_view key) const {
    auto* dict = std::get_if<Dict>(&m_storage);
    if (!dict) return nullptr;
    auto found = dict->find(key);
    return found == dict->end() ? nullptr : &found->second;
}

const Value& Value::operator[](std::string_view key) const {
    const Value* found = find(key);
    return found ? *found : nullValue();
}

Value& Value::operator[](std::string_view key) {
    Dict& dict = mutableDict();
    auto found = dict.find(key);
    if (found != dict.end()) return found->second;
    return dict.emplace(std::string(key), Value {}).first->second;
}

const Value& Value::at(size_t index) const {
    const Array& array = asArray();
    return index < array.size() ? array[index] : nullValue();
}

size_t Value::size() const {
    if (isArray()) return asArray().size();
    if (isDict()) return asDict().size();
    return 0;
}
