/*
 * Implements the dynamic Value. Scalars live in the union; texts, data, arrays and dictionaries
 * are heap objects the value owns and frees in release. Copies duplicate the heap object, while
 * moves hand over the pointer and leave the source Null, so no two values share one. Read
 * accessors return shared static empties or a shared null for a wrong type or missing key and
 * never add anything, while mutable access and the non-const subscript first turn the value into
 * the needed container. Dict keeps its entries sorted in a vector, so every lookup is a binary
 * search through lowerBound.
 */
#include "kit/foundation/Value.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <stdexcept>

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
    // Handled first, since NaN never compares equal and the read-back test below could not succeed
    // for it.
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    char buffer[32];
    // Shortest text that reads back as the same value, as the platform prints numbers.
    for (int precision = 1; precision <= 17; ++precision) {
        // Precision grows from 1 until the text reads back equal: 2.5 gives "2" at 1 and "2.5" at
        // 2; 17 significant digits always round-trip a double.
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
        // Tested before multiplying, since result * 10 + digit would pass INT64_MAX exactly when
        // result > (INT64_MAX - digit) / 10; later digits are still skipped but not added.
        if (result > (INT64_MAX - digit) / 10) overflow = true;
        if (!overflow) result = result * 10 + digit;
    }
    // Clamps by sign: "-9223372036854775808" overflows the positive total at its last digit yet
    // returns INT64_MIN, its exact value.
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
    // Digits on both sides of the point count, so ".5" and "5." read as numbers while "." or "-"
    // alone read 0.
    if (digits == 0) return 0;
    // An exponent is taken only when digits follow it: in "2e" or "2e+" the e is left out and the
    // text reads 2.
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
    // from_chars does not accept a leading plus sign, so it is dropped; a minus it parses itself.
    if (number[0] == '+') number.erase(0, 1);
    double result = 0;
    // On out-of-range input from_chars leaves result as it is, so text such as "1e999" reads 0.
    std::from_chars(number.data(), number.data() + number.size(), result);
    return result;
}

bool boolValueOfText(std::string_view text) {
    size_t at = skipSpace(text, 0);
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    // Zeros are skipped so "007" reads true and "000" false; after them only one character
    // decides, so "0x" is false and "yes" true.
    while (at < text.size() && text[at] == '0')
        ++at;
    if (at >= text.size()) return false;
    char c = text[at];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

Value::Value(std::string text)
    : m_type(Type::String) {
    m_payload.text = new std::string(std::move(text));
}

Value::Value(Data data)
    : m_type(Type::Data) {
    m_payload.data = new Data(std::move(data));
}

Value::Value(Array array)
    : m_type(Type::Array) {
    m_payload.array = new Array(std::move(array));
}

Value::Value(Dict dict)
    : m_type(Type::Dict) {
    m_payload.dict = new Dict(std::move(dict));
}

// The payload is copied whole, which finishes scalars; for heap types the pointer is then replaced
// by a deep copy.
Value::Value(const Value& other)
    : m_type(other.m_type)
    , m_payload(other.m_payload) {
    switch (m_type) {
    case Type::String:
        m_payload.text = new std::string(*other.m_payload.text);
        break;
    case Type::Data:
        m_payload.data = new Data(*other.m_payload.data);
        break;
    case Type::Array:
        m_payload.array = new Array(*other.m_payload.array);
        break;
    case Type::Dict:
        m_payload.dict = new Dict(*other.m_payload.dict);
        break;
    default:
        break;
    }
}

Value& Value::operator=(const Value& other) {
    // The copy is made into a temporary before this value is touched, so a throwing copy leaves it
    // unchanged.
    if (this != &other) *this = Value(other);
    return *this;
}

Value& Value::operator=(Value&& other) noexcept {
    if (this == &other) return *this;
    // The old contents go last: the new value may live inside them (v = v["key"]).
    Value old(std::move(*this));
    m_type = other.m_type;
    m_payload = other.m_payload;
    // The source is left Null so its destructor frees nothing now owned here.
    other.m_type = Type::Null;
    return *this;
}

void Value::release() noexcept {
    switch (m_type) {
    case Type::String:
        delete m_payload.text;
        break;
    case Type::Data:
        delete m_payload.data;
        break;
    case Type::Array:
        delete m_payload.array;
        break;
    case Type::Dict:
        delete m_payload.dict;
        break;
    default:
        break;
    }
    // Reset to Null so a later release or destruction does not free the pointer again.
    m_type = Type::Null;
}

bool Value::operator==(const Value& other) const {
    if (m_type != other.m_type) return false;
    switch (m_type) {
    case Type::Null:
        return true;
    case Type::Bool:
        return m_payload.flag == other.m_payload.flag;
    case Type::Int:
        return m_payload.integer == other.m_payload.integer;
    case Type::Real:
    case Type::Date:
        // Dates compare by their seconds as reals do, so a NaN payload makes a value unequal to
        // itself.
        return m_payload.real == other.m_payload.real;
    case Type::String:
        return *m_payload.text == *other.m_payload.text;
    case Type::Data:
        return *m_payload.data == *other.m_payload.data;
    case Type::Array:
        return *m_payload.array == *other.m_payload.array;
    case Type::Dict:
        return *m_payload.dict == *other.m_payload.dict;
    }
    return false;
}

const std::string& Value::asString() const {
    static const std::string s_empty;
    // A shared empty stands in for any other type; a reference to the held text lasts only until
    // this value changes.
    return isString() ? *m_payload.text : s_empty;
}

const Value::Data& Value::asData() const {
    static const Data s_empty;
    return isData() ? *m_payload.data : s_empty;
}

const Value::Array& Value::asArray() const {
    static const Array s_empty;
    return isArray() ? *m_payload.array : s_empty;
}

const Value::Dict& Value::asDict() const {
    static const Dict s_empty;
    return isDict() ? *m_payload.dict : s_empty;
}

Value::Date Value::asDate() const {
    return isDate() ? Date {m_payload.real} : Date {};
}

Value::Array& Value::mutableArray() {
    // Any other type, not just null, is replaced and its contents lost: an integer 5 becomes an
    // empty array.
    if (!isArray()) *this = Value(Array {});
    return *m_payload.array;
}

Value::Dict& Value::mutableDict() {
    if (!isDict()) *this = Value(Dict {});
    return *m_payload.dict;
}

int64_t Value::toInteger() const {
    switch (type()) {
    case Type::Bool:
        return m_payload.flag ? 1 : 0;
    case Type::Int:
        return m_payload.integer;
    case Type::Real: {
        double real = m_payload.real;
        if (std::isnan(real)) return 0;
        // 9.2233720368547758e18 is 2^63, the first double past INT64_MAX; the cast is defined only
        // below it. Fractions truncate toward zero: -2.7 gives -2.
        if (real >= 9.2233720368547758e18) return INT64_MAX;
        if (real <= -9.2233720368547758e18) return INT64_MIN;
        return static_cast<int64_t>(real);
    }
    case Type::String:
        return integerValueOfText(*m_payload.text);
    default:
        return 0;
    }
}

double Value::toDouble() const {
    switch (type()) {
    case Type::Bool:
        return m_payload.flag ? 1 : 0;
    case Type::Int:
        return static_cast<double>(m_payload.integer);
    case Type::Real:
        return m_payload.real;
    case Type::String:
        return doubleValueOfText(*m_payload.text);
    default:
        return 0;
    }
}

bool Value::toBool() const {
    switch (type()) {
    case Type::Bool:
        return m_payload.flag;
    case Type::Int:
        return m_payload.integer != 0;
    case Type::Real:
        return m_payload.real != 0;
    case Type::String:
        return boolValueOfText(*m_payload.text);
    default:
        return false;
    }
}

std::optional<std::string> Value::toText() const {
    switch (type()) {
    case Type::Bool:
        return std::string(m_payload.flag ? "1" : "0");
    case Type::Int:
        return std::to_string(m_payload.integer);
    case Type::Real:
        return describeReal(m_payload.real);
    case Type::String:
        return *m_payload.text;
    default:
        return std::nullopt;
    }
}

const Value* Value::find(std::string_view key) const {
    if (!isDict()) return nullptr;
    auto found = m_payload.dict->find(key);
    return found == m_payload.dict->end() ? nullptr : &found->second;
}

const Value& Value::operator[](std::string_view key) const {
    const Value* found = find(key);
    return found ? *found : nullValue();
}

Value& Value::operator[](std::string_view key) {
    // Through mutableDict, so on an array or number this discards the contents before adding the
    // key as null.
    return mutableDict()[key];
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

// Each entry goes through insert, which refuses a key already present, so the first of equal keys
// stays.
Value::Dict::Dict(std::initializer_list<value_type> entries) {
    m_entries.reserve(entries.size());
    for (const auto& entry : entries)
        insert(entry);
}

Value::Dict Value::Dict::fromEntries(Entries entries) {
    // The stable sort keeps equal keys in their given order: [(b,1),(a,2),(b,3)] sorts to
    // [(a,2),(b,1),(b,3)] and keeps a:2 and b:3.
    std::stable_sort(entries.begin(), entries.end(),
        [](const value_type& a, const value_type& b) { return std::string_view(a.first) < b.first; });
    // Of a run of equal keys the last one stays.
    auto kept = entries.begin();
    for (auto at = entries.begin(); at != entries.end(); ++at) {
        auto next = std::next(at);
        // An entry followed by the same key is skipped; survivors are moved forward in place.
        if (next != entries.end() && next->first == at->first) continue;
        if (kept != at) *kept = std::move(*at);
        ++kept;
    }
    // erase keeps the vector's capacity, so the block stays as large as it came.
    entries.erase(kept, entries.end());
    Dict dict;
    dict.m_entries = std::move(entries);
    return dict;
}

Value::Dict::iterator Value::Dict::lowerBound(std::string_view key) {
    return std::lower_bound(
        m_entries.begin(), m_entries.end(), key, [](const value_type& entry, std::string_view wanted) {
            // Compared as string_view, so the searched key is never copied into a std::string.
            return std::string_view(entry.first) < wanted;
        });
}

Value::Dict::const_iterator Value::Dict::lowerBound(std::string_view key) const {
    return std::lower_bound(
        m_entries.begin(), m_entries.end(), key, [](const value_type& entry, std::string_view wanted) {
            return std::string_view(entry.first) < wanted;
        });
}

Value::Dict::iterator Value::Dict::find(std::string_view key) {
    auto at = lowerBound(key);
    // lowerBound gives the first key not less than the one sought; it is a match only when equal.
    return at != m_entries.end() && at->first == key ? at : m_entries.end();
}

Value::Dict::const_iterator Value::Dict::find(std::string_view key) const {
    auto at = lowerBound(key);
    return at != m_entries.end() && at->first == key ? at : m_entries.end();
}

Value& Value::Dict::at(std::string_view key) {
    auto found = find(key);
    if (found == end()) throw std::out_of_range("no such key");
    return found->second;
}

const Value& Value::Dict::at(std::string_view key) const {
    auto found = find(key);
    if (found == end()) throw std::out_of_range("no such key");
    return found->second;
}

Value& Value::Dict::operator[](std::string_view key) {
    return try_emplace(key).first->second;
}

std::pair<Value::Dict::iterator, bool> Value::Dict::insert(value_type entry) {
    auto at = lowerBound(entry.first);
    if (at != m_entries.end() && at->first == entry.first) return {at, false};
    // Inserting at the lower bound keeps the order; entries after it shift, and iterators past it
    // go stale.
    return {m_entries.insert(at, std::move(entry)), true};
}

std::pair<Value::Dict::iterator, bool> Value::Dict::insert_or_assign(std::string_view key, Value value) {
    auto at = lowerBound(key);
    if (at != m_entries.end() && at->first == key) {
        // An existing key keeps its place and only its value changes, reported with false.
        at->second = std::move(value);
        return {at, false};
    }
    return {m_entries.emplace(at, std::string(key), std::move(value)), true};
}

size_t Value::Dict::erase(std::string_view key) {
    auto found = find(key);
    if (found == end()) return 0;
    m_entries.erase(found);
    return 1;
}
