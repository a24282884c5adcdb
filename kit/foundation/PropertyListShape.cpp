#include "kit/foundation/PropertyListShape.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

namespace PropertyListShape {

namespace {

// An XML list opens its root value inside <plist>, after a declaration and a document type.
constexpr uint64_t kMaxXmlDepth = kMaxDepth + 4;

// Big-endian unsigned integer of `size` bytes at `at`; false when it runs past the end.
bool readBigEndian(std::span<const uint8_t> bytes, uint64_t at, uint64_t size, uint64_t& out) {
    if (size == 0 || size > 8 || at > bytes.size() || bytes.size() - at < size) return false;
    out = 0;
    for (uint64_t i = 0; i < size; ++i)
        out = (out << 8) | bytes[at + i];
    return true;
}

// Length of the object whose marker is at `at` and where its content starts: a low nibble of 0xF
// means an integer object with the length follows.
bool readObjectLength(std::span<const uint8_t> bytes, uint64_t at, uint64_t& length, uint64_t& content) {
    length = bytes[at] & 0x0F;
    content = at + 1;
    if (length != 0x0F) return true;
    if (content >= bytes.size() || (bytes[content] & 0xF0) != 0x10) return false;
    uint64_t size = uint64_t {1} << (bytes[content] & 0x0F);
    if (!readBigEndian(bytes, content + 1, size, length)) return false;
    content += 1 + size;
    return true;
}

uint64_t saturatingAdd(uint64_t a, uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// Where a binary list keeps its objects, from its 32-byte trailer.
struct BinaryLayout {
    const uint8_t* data {nullptr};
    uint64_t size {0};
    uint64_t offsetSize {0};
    uint64_t refSize {0};
    uint64_t count {0};
    uint64_t top {0};
    uint64_t table {0};
    uint64_t trailer {0};

    std::span<const uint8_t> bytes() const { return {data, size}; }
    bool objectOffset(uint64_t index, uint64_t& offset) const {
        return index < count && readBigEndian(bytes(), table + index * offsetSize, offsetSize, offset)
            && offset < trailer;
    }
    // The `i`th of the object references that start at `at`.
    bool reference(uint64_t at, uint64_t i, uint64_t& index) const {
        return at <= size && i < (size - at) / refSize
            && readBigEndian(bytes(), at + i * refSize, refSize, index);
    }
};

std::optional<BinaryLayout> binaryLayout(std::span<const uint8_t> bytes) {
    constexpr uint64_t kHeader = 8;
    constexpr uint64_t kTrailer = 32;
    if (bytes.size() < kHeader + kTrailer) return std::nullopt;
    BinaryLayout layout {.data = bytes.data(), .size = bytes.size(), .trailer = bytes.size() - kTrailer};
    layout.offsetSize = bytes[layout.trailer + 6];
    layout.refSize = bytes[layout.trailer + 7];
    if (!readBigEndian(bytes, layout.trailer + 8, 8, layout.count)
        || !readBigEndian(bytes, layout.trailer + 16, 8, layout.top)
        || !readBigEndian(bytes, layout.trailer + 24, 8, layout.table))
        return std::nullopt;
    if (layout.offsetSize == 0 || layout.offsetSize > 8 || layout.refSize == 0 || layout.refSize > 8
        || layout.table > layout.trailer
        || layout.count > (layout.trailer - layout.table) / layout.offsetSize)
        return std::nullopt;
    return layout;
}

// What one value costs once read: how far it reaches below itself, how many values it holds
// (itself included) and how many bytes of text and data.
struct Shape {
    uint64_t height {0};
    uint64_t values {1};
    uint64_t bytes {0};
};

// Adds a child's shape to its container's; true once the container is past a limit.
bool addChild(Shape& parent, const Shape& child) {
    parent.height = std::max(parent.height, child.height + 1);
    parent.values = saturatingAdd(parent.values, child.values);
    parent.bytes = saturatingAdd(parent.bytes, child.bytes);
    return parent.height > uint64_t(kMaxDepth) || parent.values > kMaxValues
        || parent.bytes > kMaxExpandedBytes;
}

// Walks a binary list's object graph depth first with a stack of its own, each object once:
// a shared object's shape is kept and added again for every further reference, as the library
// copies it.
class BinaryGraphWalk {
public:
    explicit BinaryGraphWalk(const BinaryLayout& layout)
        : m_layout(layout)
        , m_state(layout.count, State::Unseen)
        , m_shapes(layout.count) { }

    bool exceedsLimits() {
        Shape root;
        if (m_layout.top >= m_layout.count || enter(m_layout.top, root)) return false;
        while (!m_path.empty()) {
            Frame& frame = m_path.back();
            if (frame.next == frame.refCount) {
                if (leave()) return true;
                continue;
            }
            uint64_t child = 0;
            if (!m_layout.reference(frame.refs, frame.next++, child) || child >= m_layout.count) {
                frame.next = frame.refCount; // the library refuses the list
                continue;
            }
            if (m_state[child] == State::Open) return true; // the list refers to itself
            Shape shape;
            if (m_state[child] == State::Done)
                shape = m_shapes[child];
            else if (!enter(child, shape)) { // a container: it is on the path now
                if (m_path.size() > size_t(kMaxDepth) + 1) return true;
                continue;
            }
            if (addChild(frame.shape, shape)) return true;
        }
        return false;
    }

private:
    enum class State : uint8_t { Unseen, Open, Done };
    struct Frame {
        uint64_t index {0};
        uint64_t refs {0}; // where its references start
        uint64_t refCount {0};
        uint64_t next {0};
        Shape shape;
    };

    // Starts on an object: a container goes on the path and answers false; anything else is done
    // at once and answers true with its shape.
    bool enter(uint64_t index, Shape& shape) {
        m_state[index] = State::Done;
        uint64_t offset = 0;
        uint64_t length = 0;
        uint64_t content = 0;
        if (!m_layout.objectOffset(index, offset)
            || !readObjectLength(m_layout.bytes(), offset, length, content))
            return true; // unreadable: the library refuses it
        switch (m_layout.bytes()[offset] >> 4) {
        case 0x4: // data
        case 0x5: // ASCII text
        case 0x7: // UTF-8 text
            shape.bytes = length;
            break;
        case 0x6: // UTF-16 text, up to three bytes a unit once it is UTF-8
            shape.bytes = length > UINT64_MAX / 3 ? UINT64_MAX : length * 3;
            break;
        case 0xA: // array
        case 0xB: // ordered set
        case 0xC: // set
            return open(index, content, length);
        case 0xD: // dictionary: its keys, then its values
            return open(index, content, length > UINT64_MAX / 2 ? UINT64_MAX : length * 2);
        default:
            break;
        }
        m_shapes[index] = shape;
        return true;
    }

    bool open(uint64_t index, uint64_t refs, uint64_t refCount) {
        m_state[index] = State::Open;
        m_path.push_back({.index = index, .refs = refs, .refCount = refCount, .next = 0, .shape = {}});
        return false;
    }

    // Finishes the container on top of the path; true once its parent is past a limit.
    bool leave() {
        const Frame done = m_path.back();
        m_path.pop_back();
        m_state[done.index] = State::Done;
        m_shapes[done.index] = done.shape;
        return !m_path.empty() && addChild(m_path.back().shape, done.shape);
    }

    const BinaryLayout& m_layout;
    std::vector<State> m_state;
    std::vector<Shape> m_shapes;
    std::vector<Frame> m_path;
};

// Comments, character data and processing instructions hold no elements. Their end tags are not
// counted, but their start tags are, in case the library reads them otherwise.
constexpr std::pair<std::string_view, std::string_view> kUnparsed[]
    = {{"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<?", "?>"}};

// The first of some characters at or after a place, for places that only move forward: each
// search starts where the last one ended, so a scan stays linear.
class NextOf {
public:
    NextOf(std::string_view text, std::string_view characters)
        : m_text(text)
        , m_characters(characters) { }

    size_t after(size_t at) {
        if (!m_searched || (m_found != std::string_view::npos && m_found < at)) {
            m_found = m_text.find_first_of(m_characters, at);
            m_searched = true;
        }
        return m_found;
    }

private:
    std::string_view m_text;
    std::string_view m_characters;
    size_t m_found {std::string_view::npos};
    bool m_searched {false};
};

} // namespace

bool xmlExceedsLimits(std::span<const uint8_t> bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    uint64_t depth = 0;
    uint64_t elements = 0;
    auto open = [&] {
        ++elements;
        ++depth;
        return depth > kMaxXmlDepth || elements > kMaxValues;
    };
    // The next '>' and the next quote at or after a place, each found once for all tags.
    NextOf tagEnd(text, ">");
    NextOf quote(text, "\"'");
    size_t at = 0;
    while ((at = text.find('<', at)) != std::string_view::npos) {
        const auto unparsed = std::find_if(std::begin(kUnparsed), std::end(kUnparsed),
            [&](const auto& region) { return text.substr(at).starts_with(region.first); });
        if (unparsed != std::end(kUnparsed)) {
            const size_t end
                = std::min(text.find(unparsed->second, at + unparsed->first.size()), text.size());
            for (size_t inner = text.find('<', at + 1); inner < end; inner = text.find('<', inner + 1))
                if ((inner + 1 >= text.size() || text[inner + 1] != '/') && open()) return true;
            at = end;
            continue;
        }
        if (at + 1 < text.size() && text[at + 1] == '/') {
            depth = depth > 0 ? depth - 1 : 0;
            at += 2;
            continue;
        }
        // An empty element ("<true/>") closes itself; a quote before its end could hide a '>',
        // so such a tag counts as open.
        const size_t end = tagEnd.after(at);
        const bool empty = end != std::string_view::npos && text[end - 1] == '/' && quote.after(at) > end;
        if (empty) {
            if (++elements > kMaxValues) return true;
        } else if (open())
            return true;
        ++at;
    }
    return false;
}

bool binaryExceedsLimits(std::span<const uint8_t> bytes) {
    auto layout = binaryLayout(bytes);
    if (!layout) return false;
    if (layout->count > kMaxValues) return true;
    return BinaryGraphWalk(*layout).exceedsLimits();
}

bool binaryKeysHoldNul(std::span<const uint8_t> bytes) {
    auto layout = binaryLayout(bytes);
    if (!layout) return false;
    const uint64_t trailer = layout->trailer;
    auto holdsNul = [&](uint64_t offset) {
        uint8_t kind = bytes[offset] >> 4;
        if (kind != 0x5 && kind != 0x6) return false; // not a text
        uint64_t length = 0;
        uint64_t content = 0;
        if (!readObjectLength(bytes, offset, length, content)) return false;
        uint64_t unit = kind == 0x5 ? 1 : 2;
        if (content > trailer || length > (trailer - content) / unit) return false;
        for (uint64_t i = 0; i < length; ++i) {
            bool zero = bytes[content + i * unit] == 0 && (unit == 1 || bytes[content + i * unit + 1] == 0);
            if (zero) return true;
        }
        return false;
    };
    // Each dictionary and key is looked at once, however many references share it.
    std::vector<bool> seenDict(trailer, false);
    std::vector<bool> seenKey(trailer, false);
    for (uint64_t index = 0; index < layout->count; ++index) {
        uint64_t offset = 0;
        if (!layout->objectOffset(index, offset) || seenDict[offset] || bytes[offset] >> 4 != 0xD) continue;
        seenDict[offset] = true;
        uint64_t entries = 0;
        uint64_t keys = 0;
        if (!readObjectLength(bytes, offset, entries, keys)) continue;
        for (uint64_t i = 0; i < entries; ++i) {
            uint64_t ref = 0;
            uint64_t keyOffset = 0;
            if (keys > trailer || i >= (trailer - keys) / layout->refSize) break;
            if (!readBigEndian(bytes, keys + i * layout->refSize, layout->refSize, ref)) break;
            if (!layout->objectOffset(ref, keyOffset) || seenKey[keyOffset]) continue;
            seenKey[keyOffset] = true;
            if (holdsNul(keyOffset)) return true;
        }
    }
    return false;
}

} // namespace PropertyListShape
