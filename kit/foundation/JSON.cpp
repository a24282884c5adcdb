#include "kit/foundation/JSON.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <vector>

namespace {

using Json = nlohmann::json;

// Deeper documents are refused: the value's destructor recurses.
constexpr size_t kMaxDepth = 512;

// Builds the Value while the parser reads, one container per open bracket, and stops the
// parser at the first bracket past the depth limit, so a hostile text never becomes a tree.
class ValueBuilder final : public nlohmann::json_sax<Json> {
public:
    bool tooDeep() const { return m_tooDeep; }
    Value take() { return std::move(m_root); }

    bool null() override { return add(Value {}); }
    bool boolean(bool flag) override { return add(flag); }
    bool number_integer(number_integer_t number) override { return add(int64_t(number)); }
    bool number_unsigned(number_unsigned_t number) override {
        if (number <= static_cast<uint64_t>(INT64_MAX)) return add(static_cast<int64_t>(number));
        return add(static_cast<double>(number));
    }
    bool number_float(number_float_t number, const string_t&) override { return add(number); }
    bool string(string_t& text) override { return add(std::move(text)); }
    bool binary(binary_t&) override { return false; } // not in JSON text
    bool start_object(size_t) override { return open(Value::Dict {}); }
    bool key(string_t& key) override {
        m_keys.back() = std::move(key);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(size_t) override { return open(Value::Array {}); }
    bool end_array() override { return close(); }
    bool parse_error(size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    // A finished value goes into the open container, or becomes the document.
    bool add(Value value) {
        if (m_open.empty()) {
            m_root = std::move(value);
            return true;
        }
        Value& parent = m_open.back();
        if (parent.isArray())
            parent.mutableArray().push_back(std::move(value));
        else
            parent.mutableDict().insert_or_assign(std::move(m_keys.back()), std::move(value));
        return true;
    }
    bool open(Value container) {
        if (m_open.size() > kMaxDepth) {
            m_tooDeep = true;
            return false;
        }
        m_open.push_back(std::move(container));
        m_keys.emplace_back();
        return true;
    }
    bool close() {
        Value done = std::move(m_open.back());
        m_open.pop_back();
        m_keys.pop_back();
        return add(std::move(done));
    }

    std::vector<Value> m_open;
    std::vector<std::string> m_keys; // the key waiting for its value, per open container
    Value m_root;
    bool m_tooDeep {false};
};

bool toJson(const Value& value, Json& out) {
    switch (value.type()) {
    case Value::Type::Null:
        out = nullptr;
        return true;
    case Value::Type::Bool:
        out = value.toBool();
        return true;
    case Value::Type::Int:
        out = value.toInteger();
        return true;
    case Value::Type::Real:
        if (!std::isfinite(value.toDouble())) return false;
        out = value.toDouble();
        return true;
    case Value::Type::String:
        out = value.asString();
        return true;
    case Value::Type::Array:
        out = Json::array();
        for (const auto& item : value.asArray()) {
            Json element;
            if (!toJson(item, element)) return false;
            out.push_back(std::move(element));
        }
        return true;
    case Value::Type::Dict:
        out = Json::object();
        for (const auto& [key, item] : value.asDict()) {
            Json element;
            if (!toJson(item, element)) return false;
            out[key] = std::move(element);
        }
        return true;
    case Value::Type::Data:
    case Value::Type::Date:
        return false;
    }
    return false;
}

} // namespace

namespace JSON {

Result<Value> parse(std::string_view text) {
    if (text.size() > kMaxTextSize) return makeError("json", "json text too large");
    ValueBuilder builder;
    const bool parsed = Json::sax_parse(text.begin(), text.end(), &builder);
    if (builder.tooDeep()) return makeError("json", "json text nested too deeply");
    if (!parsed) return makeError("json", "malformed json text");
    return builder.take();
}

Result<Value> parse(std::span<const uint8_t> bytes) {
    return parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

Result<std::string> write(const Value& value, Style style) {
    Json json;
    if (!toJson(value, json)) return makeError("json", "value has no json form");
    // Invalid UTF-8 in a text is replaced rather than aborting the write.
    return json.dump(style == Style::Pretty ? 2 : -1, ' ', false, Json::error_handler_t::replace);
}

bool isValidJSONObject(const Value& value) {
    Json json;
    return toJson(value, json);
}

} // namespace JSON
