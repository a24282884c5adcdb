#include "kit/foundation/JSON.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::json;

// Deeper documents are refused: the conversion and the value's destructor recurse.
constexpr int kMaxDepth = 512;

Value fromJson(const Json& json, int depth, bool& tooDeep) {
    if (depth > kMaxDepth) {
        tooDeep = true;
        return {};
    }
    switch (json.type()) {
    case Json::value_t::boolean:
        return json.get<bool>();
    case Json::value_t::number_integer:
        return json.get<int64_t>();
    case Json::value_t::number_unsigned: {
        uint64_t number = json.get<uint64_t>();
        if (number <= static_cast<uint64_t>(INT64_MAX)) return static_cast<int64_t>(number);
        return static_cast<double>(number);
    }
    case Json::value_t::number_float:
        return json.get<double>();
    case Json::value_t::string:
        return json.get<std::string>();
    case Json::value_t::array: {
        Value::Array array;
        array.reserve(json.size());
        for (const auto& item : json)
            array.push_back(fromJson(item, depth + 1, tooDeep));
        return array;
    }
    case Json::value_t::object: {
        Value::Dict dict;
        for (const auto& [key, item] : json.items())
            dict.insert_or_assign(key, fromJson(item, depth + 1, tooDeep));
        return dict;
    }
    default:
        return {};
    }
}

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
    Json json = Json::parse(text.begin(), text.end(), nullptr, false);
    if (json.is_discarded()) return makeError("json", "malformed json text");
    bool tooDeep = false;
    Value value = fromJson(json, 0, tooDeep);
    if (tooDeep) return makeError("json", "json text nested too deeply");
    return value;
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
