#include "kit/foundation/JSON.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <nlohmann/json.hpp>
#include <vector>

namespace {

using Json = nlohmann::json;

// Deeper documents are refused: the value's destructor recurses.
constexpr size_t kMaxDepth = 512;

// What a heap block of `bytes` holds once the allocator has rounded it up and added its header:
// the figure the memory budget counts, close to what the allocator reports for it.
size_t heapBytes(size_t bytes) {
    if (bytes == 0) return 0;
    return std::max<size_t>(24, ((bytes + 8 + 15) & ~size_t(15)) - 8);
}

// The heap bytes a text takes beyond its box: short texts live inside the std::string.
size_t textBytes(size_t length) {
    return length < sizeof(std::string) / 2 ? 0 : heapBytes(length + 1);
}

// Counts the elements of every array and the entries of every object, in the order their
// brackets open, so that each container is built in a block of exactly its size and no
// container holds the spare room of a growing vector. Only a hint: the parser still judges the
// text, and a container that receives more grows. Stops (false) when the counts alone would
// pass the budget.
bool countElements(std::string_view text, size_t budget, std::vector<uint32_t>& counts) {
    struct Open {
        size_t index;
        bool hasValue;
    };
    std::vector<Open> open;
    bool inString = false;
    for (size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (inString) {
            if (c == '\\')
                ++at;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
        if (c == ']' || c == '}') {
            if (open.empty()) return true; // malformed: the parser says so
            if (open.back().hasValue) ++counts[open.back().index];
            open.pop_back();
            continue;
        }
        if (!open.empty()) {
            if (c == ',')
                ++counts[open.back().index];
            else
                open.back().hasValue = true;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (open.size() > kMaxDepth) return true; // the parser stops there
            if (counts.size() == counts.capacity()
                && heapBytes(std::max<size_t>(64, counts.capacity() * 2) * sizeof(uint32_t)) * 2 > budget)
                return false;
            open.push_back({counts.size(), false});
            counts.push_back(0);
        }
    }
    return true;
}

// Builds the Value while the parser reads: each open container in a block of the size counted
// beforehand. The parser stops at the first bracket past the depth limit, and as soon as the
// bytes the result holds (with the blocks of the open containers and the counts) pass the
// budget, so a hostile text never becomes a tree.
class ValueBuilder final : public nlohmann::json_sax<Json> {
public:
    ValueBuilder(size_t budget, std::vector<uint32_t> counts)
        : m_budget(budget)
        , m_counts(std::move(counts)) {
        m_held = heapBytes(m_counts.capacity() * sizeof(uint32_t));
    }

    bool tooDeep() const { return m_tooDeep; }
    bool overBudget() const { return m_overBudget; }
    Value take() { return std::move(m_root); }

    bool null() override { return add(Value {}); }
    bool boolean(bool flag) override { return add(flag); }
    bool number_integer(number_integer_t number) override { return add(int64_t(number)); }
    bool number_unsigned(number_unsigned_t number) override {
        if (number <= static_cast<uint64_t>(INT64_MAX)) return add(static_cast<int64_t>(number));
        return add(static_cast<double>(number));
    }
    bool number_float(number_float_t number, const string_t&) override { return add(number); }
    bool string(string_t& text) override {
        // Copied rather than moved: the copy is exactly as long as the text, while the parser's
        // buffer keeps its room for the next one.
        if (!charge(heapBytes(sizeof(std::string)) + textBytes(text.size()))) return false;
        return add(Value(std::string(text)));
    }
    bool binary(binary_t&) override { return false; } // not in JSON text
    bool start_object(size_t) override { return open(true); }
    bool key(string_t& key) override {
        Frame& frame = m_frames.back();
        if (!charge(textBytes(key.size())) || !roomForOneMore(frame.entries)) return false;
        frame.entries.emplace_back(std::string(key), Value());
        return true;
    }
    bool end_object() override {
        Frame& frame = m_frames.back();
        // Sorting borrows room for half the entries.
        const size_t sorting = heapBytes((frame.entries.size() + 1) / 2 * sizeof(Value::Dict::value_type));
        if (!charge(heapBytes(sizeof(Value::Dict))) || !withinBudget(sorting)) return false;
        Value dict(Value::Dict::fromEntries(std::move(frame.entries)));
        m_frames.pop_back();
        return add(std::move(dict));
    }
    bool start_array(size_t) override { return open(false); }
    bool end_array() override {
        if (!charge(heapBytes(sizeof(Value::Array)))) return false;
        Value array(std::move(m_frames.back().items));
        m_frames.pop_back();
        return add(std::move(array));
    }
    bool parse_error(size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    struct Frame {
        Value::Array items;
        Value::Dict::Entries entries; // a key waits here, with a null value, for its value
        bool isDict;
    };

    // A finished value goes into the open container, or becomes the document.
    bool add(Value value) {
        if (m_frames.empty()) {
            m_root = std::move(value);
            return charge(sizeof(Value));
        }
        Frame& frame = m_frames.back();
        if (frame.isDict) {
            if (frame.entries.empty()) return false; // no key: the parser refuses it too
            frame.entries.back().second = std::move(value);
            return true;
        }
        if (!roomForOneMore(frame.items)) return false;
        frame.items.push_back(std::move(value));
        return true;
    }
    bool open(bool isDict) {
        if (m_frames.size() > kMaxDepth) {
            m_tooDeep = true;
            return false;
        }
        const size_t count = m_opened < m_counts.size() ? m_counts[m_opened] : 0;
        ++m_opened;
        Frame frame {{}, {}, isDict};
        const size_t block = heapBytes(count * (isDict ? sizeof(Value::Dict::value_type) : sizeof(Value)));
        if (!charge(block)) return false;
        if (isDict)
            frame.entries.reserve(count);
        else
            frame.items.reserve(count);
        m_frames.push_back(std::move(frame));
        return true;
    }
    bool charge(size_t bytes) {
        m_held += bytes;
        return withinBudget();
    }
    bool withinBudget(size_t moreBytes = 0) {
        if (m_held + moreBytes <= m_budget) return true;
        m_overBudget = true;
        return false;
    }
    // Grows a container that receives more than was counted only within the budget: while it
    // grows, its old block and its new one are both held.
    template <typename Block> bool roomForOneMore(Block& block) {
        if (block.size() < block.capacity()) return true;
        const size_t grown = std::max<size_t>(4, block.capacity() * 2);
        if (!charge(heapBytes(grown * sizeof(typename Block::value_type)))) return false;
        block.reserve(grown);
        return true;
    }

    std::vector<Frame> m_frames;
    Value m_root;
    size_t m_budget;
    std::vector<uint32_t> m_counts;
    size_t m_opened {0};
    size_t m_held {0};
    bool m_tooDeep {false};
    bool m_overBudget {false};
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
    return parse(text, text.size());
}

Result<Value> parse(std::string_view text, size_t budgetTextBytes) {
    if (text.size() > kMaxTextSize) return makeError("json", "json text too large");
    const size_t budget = memoryBudgetFor(std::min(std::max(text.size(), budgetTextBytes), kMaxTextSize));
    std::vector<uint32_t> counts;
    if (!countElements(text, budget, counts)) return makeError("json", kTooMuchMemoryMessage);
    ValueBuilder builder(budget, std::move(counts));
    const bool parsed = Json::sax_parse(text.begin(), text.end(), &builder);
    if (builder.tooDeep()) return makeError("json", "json text nested too deeply");
    if (builder.overBudget()) return makeError("json", kTooMuchMemoryMessage);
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
