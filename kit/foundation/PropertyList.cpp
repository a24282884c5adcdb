/*
 * Converts between Value and the plist library's node trees, and between those trees and binary or
 * XML bytes, and prices values against the reader's limits. read checks a list's shape with
 * PropertyListShape before the library parses it, then fromPlist turns the nodes into a Value.
 * write goes the other way through toPlist. footprint counts values, depth and bytes the way the
 * reader counts them on the written list, so readable can tell beforehand whether a Value would
 * read back once written. Node trees sit in a PlistHandle so they are freed on every return path.
 */
#include "kit/foundation/PropertyList.h"

#include "kit/foundation/FileUtil.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/PercentEncoding.h"
#include "kit/foundation/PropertyListShape.h"
#include "kit/foundation/Sandbox.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <plist/plist.h>
#include <vector>

namespace {

// Seconds between 1970-01-01 and 2001-01-01, the property lists' own epoch.
constexpr double kReferenceDateOffset = 978307200.0;
constexpr int kMaxDepth = PropertyListShape::kMaxDepth;
using PropertyList::kMaxBytes;
// A one-entry dictionary holding an integer under this key stands for a UID node, so UIDs survive
// a read and a write.
constexpr const char* kUidKey = "CF$UID";

// Frees a whole node tree. toPlist releases a handle only when it hands the tree to its caller.
struct PlistDeleter {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistHandle = std::unique_ptr<void, PlistDeleter>;

// Fills out and returns true. It returns false for a node too deep or of a type with no Value
// form, and a failure anywhere inside a container fails the whole conversion.
bool fromPlist(plist_t node, int depth, Value& out) {
    if (depth > kMaxDepth) return false;
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t flag = 0;
        plist_get_bool_val(node, &flag);
        out = flag != 0;
        return true;
    }
    case PLIST_UINT: {
        uint64_t number = 0;
        plist_get_uint_val(node, &number);
        // Unsigned numbers keep their 64 bits in a signed integer, and toPlist casts them back to
        // unsigned.
        out = static_cast<int64_t>(number);
        return true;
    }
    case PLIST_REAL: {
        double real = 0;
        plist_get_real_val(node, &real);
        out = real;
        return true;
    }
    case PLIST_STRING:
    case PLIST_KEY: {
        uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        // A string with no pointer reads as empty. The length is used, so NUL bytes inside the
        // text are kept.
        out = std::string(text ? text : "", text ? length : 0);
        return true;
    }
    case PLIST_DATA: {
        uint64_t length = 0;
        const char* bytes = plist_get_data_ptr(node, &length);
        out = Value::Data(
            reinterpret_cast<const uint8_t*>(bytes), reinterpret_cast<const uint8_t*>(bytes) + length);
        return true;
    }
    case PLIST_DATE: {
        int32_t seconds = 0;
        int32_t micros = 0;
        // Whole seconds toward zero and the size of the fraction: before 2001 the fraction
        // counts backwards (less than a second before 2001 cannot be told from after).
        plist_get_date_val(node, &seconds, &micros);
        // Example: seconds -1 and micros 500000 give -1.5 seconds from 2001, which the offset then
        // moves to the 1970 epoch.
        double fraction = micros / 1e6;
        out = Value::Date {(seconds < 0 ? seconds - fraction : seconds + fraction) + kReferenceDateOffset};
        return true;
    }
    case PLIST_UID: {
        uint64_t uid = 0;
        plist_get_uid_val(node, &uid);
        Value::Dict dict;
        // Becomes the one-entry form that toPlist writes back as a UID.
        dict.emplace(kUidKey, static_cast<int64_t>(uid));
        out = std::move(dict);
        return true;
    }
    case PLIST_ARRAY: {
        Value::Array array;
        array.reserve(plist_array_get_size(node));
        // Walked with an iterator: looking items up by index is linear in a list the library
        // read, which made reading a long array quadratic.
        plist_array_iter iter = nullptr;
        plist_array_new_iter(node, &iter);
        bool ok = true;
        // The library leaves item null after the last element, and ok stops the loop at the first
        // item that cannot be converted.
        for (plist_t item = nullptr; ok;) {
            plist_array_next_item(node, iter, &item);
            if (!item) break;
            Value converted;
            ok = fromPlist(item, depth + 1, converted);
            if (ok) array.push_back(std::move(converted));
        }
        // The iterator is freed with free on the failing path as well, before returning.
        std::free(iter);
        if (!ok) return false;
        out = std::move(array);
        return true;
    }
    case PLIST_DICT: {
        // Gathered first and sorted once: adding keys one by one to a sorted block is quadratic.
        Value::Dict::Entries entries;
        entries.reserve(plist_dict_get_size(node));
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        bool ok = true;
        while (ok) {
            char* key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, iter, &key, &item);
            if (!item) {
                // The key is freed on every pass, including the last, where it may be null.
                std::free(key);
                break;
            }
            Value converted;
            ok = fromPlist(item, depth + 1, converted);
            // A missing key name is stored as an empty key.
            if (ok) entries.emplace_back(std::string(key ? key : ""), std::move(converted));
            std::free(key);
        }
        std::free(iter);
        if (!ok) return false;
        // fromEntries builds the dictionary from the gathered entries in one step.
        out = Value::Dict::fromEntries(std::move(entries));
        return true;
    }
    default:
        return false;
    }
}

// Texts are written as UTF-8, as the JSON writer does: bytes that are not UTF-8 become U+FFFD,
// else the XML list would not read back and the binary writer would garble them.
std::string utf8Text(const std::string& text) {
    if (PercentEncoding::isValidUTF8(text)) return text;
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte gives the sequence length, or 0 for a byte that cannot start one. Each
        // candidate is checked whole: a valid sequence is copied, and otherwise one U+FFFD is
        // written and the scan moves on a single byte. A three-byte sequence cut after its second
        // byte therefore gives two replacement characters.
        size_t length = lead < 0x80 ? 1
            : lead < 0xC2           ? 0
            : lead < 0xE0           ? 2
            : lead < 0xF0           ? 3
            : lead < 0xF5           ? 4
                                    : 0;
        if (length > 0 && i + length <= text.size()
            && PercentEncoding::isValidUTF8(std::string_view(text).substr(i, length))) {
            out.append(text, i, length);
            i += length;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

// The plist library takes whole seconds as 32 bits: later or earlier dates (and NaN) have no
// form here.
bool dateHasForm(const Value::Date& date) {
    // Truncation matches how toPlist splits the date. NaN fails both comparisons, so it has no
    // form, and infinities fall outside the range.
    const double seconds = std::trunc(date.secondsSince1970 - kReferenceDateOffset);
    return seconds >= INT32_MIN && seconds <= INT32_MAX;
}

plist_t toPlist(const Value& value, int depth) {
    if (depth > kMaxDepth) return nullptr;
    switch (value.type()) {
    case Value::Type::Null:
        return nullptr;
    case Value::Type::Bool:
        return plist_new_bool(value.toBool() ? 1 : 0);
    case Value::Type::Int:
        // Negative integers are passed as the same 64 bits cast to unsigned.
        return plist_new_uint(static_cast<uint64_t>(value.toInteger()));
    case Value::Type::Real:
        return plist_new_real(value.toDouble());
    case Value::Type::String:
        // Text is repaired to UTF-8 first, so invalid bytes become replacement characters rather
        // than failing the write.
        return plist_new_string(utf8Text(value.asString()).c_str());
    case Value::Type::Data: {
        const auto& data = value.asData();
        return plist_new_data(reinterpret_cast<const char*>(data.data()), data.size());
    }
    case Value::Type::Date: {
        // Both parts carry the sign, so the earliest second still fits.
        if (!dateHasForm(value.asDate())) return nullptr;
        double since = value.asDate().secondsSince1970 - kReferenceDateOffset;
        double seconds = std::trunc(since);
        // Example: -1.25 seconds from 2001 gives seconds -1 and micros -250000.
        return plist_new_date(static_cast<int32_t>(seconds), static_cast<int32_t>((since - seconds) * 1e6));
    }
    case Value::Type::Array: {
        // The handle frees the partly built array if an item fails. An appended item belongs to
        // the array from then on.
        PlistHandle array(plist_new_array());
        for (const auto& item : value.asArray()) {
            plist_t converted = toPlist(item, depth + 1);
            // A null from any child, a null Value included, fails this array and so every
            // container above it.
            if (!converted) return nullptr;
            plist_array_append_item(array.get(), converted);
        }
        return array.release();
    }
    case Value::Type::Dict: {
        const auto& dict = value.asDict();
        // Only a dictionary with exactly one entry, under the UID key and holding an integer, is
        // written as a UID. Any other dictionary holding that key is written as a plain
        // dictionary.
        if (dict.size() == 1 && dict.begin()->first == kUidKey && dict.begin()->second.isInt())
            return plist_new_uid(static_cast<uint64_t>(dict.begin()->second.toInteger()));
        PlistHandle out(plist_new_dict());
        for (const auto& [key, item] : dict) {
            plist_t converted = toPlist(item, depth + 1);
            if (!converted) return nullptr;
            // Keys are repaired to UTF-8 the same way texts are.
            plist_dict_set_item(out.get(), utf8Text(key).c_str(), converted);
        }
        return out.release();
    }
    }
    return nullptr;
}

uint64_t saturatingAdd(uint64_t a, uint64_t b) {
    // Clamps at UINT64_MAX instead of wrapping, so a huge count never looks small to readable.
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// Counts as PropertyListShape does on the written list: keys are values of their own, and text
// counts three bytes a unit, as the reader counts UTF-16.
void footprintOf(const Value& value, int depth, PropertyList::Footprint& out) {
    // out starts as a single value of height 0 with no bytes, and stays writable unless a case
    // below says otherwise.
    out = {};
    out.values = 1;
    // Past the reader's depth, the value is refused without looking inside it.
    if (depth > kMaxDepth) {
        out.writable = false;
        return;
    }
    // Merges a child: writable only if both are, values and bytes added with saturation, height
    // one more than the tallest child.
    auto addChild = [&](const PropertyList::Footprint& child) {
        out.writable = out.writable && child.writable;
        out.values = saturatingAdd(out.values, child.values);
        out.height = std::max(out.height, child.height + 1);
        out.bytes = saturatingAdd(out.bytes, child.bytes);
    };
    switch (value.type()) {
    case Value::Type::Null:
        // A null has no property-list form, matching toPlist returning nullptr for it.
        out.writable = false;
        return;
    case Value::Type::Bool:
    case Value::Type::Int:
    case Value::Type::Real:
        return;
    case Value::Type::Date:
        out.writable = dateHasForm(value.asDate());
        return;
    case Value::Type::String:
        // Example: "abc" costs 3 + 6 = 9 bytes.
        out.bytes = saturatingAdd(value.asString().size(), value.asString().size() * 2);
        return;
    case Value::Type::Data:
        out.bytes = value.asData().size();
        return;
    case Value::Type::Array:
        for (const auto& item : value.asArray()) {
            PropertyList::Footprint child;
            footprintOf(item, depth + 1, child);
            addChild(child);
            // Once anything inside is unwritable, the rest is not counted, since the value is
            // refused either way.
            if (!out.writable) return;
        }
        return;
    case Value::Type::Dict:
        for (const auto& [key, item] : value.asDict()) {
            PropertyList::Footprint child;
            footprintOf(item, depth + 1, child);
            addChild(child);
            // The key counts as a value of its own at height 0. So the dictionary {"ab": "xyz"}
            // costs 3 values, 6 + 9 = 15 bytes and height 1.
            addChild({.writable = true, .values = 1, .height = 0, .bytes = key.size() * 3});
            if (!out.writable) return;
        }
        return;
    }
}

} // namespace

namespace PropertyList {

Result<Value> read(std::span<const uint8_t> bytes) {
    // Empty input and input over kMaxBytes are refused before anything is parsed.
    if (bytes.empty() || bytes.size() > kMaxBytes)
        return makeError("plist", "empty or oversized property list");
    plist_t root = nullptr;
    const char* data = reinterpret_cast<const char*>(bytes.data());
    // The library recurses through the list when it reads and frees it, so the shape is checked
    // first.
    if (plist_is_binary(data, static_cast<uint32_t>(bytes.size()))) {
        if (PropertyListShape::binaryExceedsLimits(bytes))
            return makeError("plist", "property list nested too deeply or too large");
        if (PropertyListShape::binaryKeysHoldNul(bytes))
            return makeError("plist", "property list has a key with a NUL character");
        plist_from_bin(data, static_cast<uint32_t>(bytes.size()), &root);
    } else {
        if (PropertyListShape::xmlExceedsLimits(bytes))
            return makeError("plist", "property list nested too deeply or too large");
        plist_from_xml(data, static_cast<uint32_t>(bytes.size()), &root);
    }
    // The library leaves root null when it cannot parse the bytes.
    if (!root) return makeError("plist", "malformed property list");
    // Owned from here on, so the tree is freed whether or not the conversion succeeds.
    PlistHandle handle(root);
    // Starts holding a null Value, which fromPlist fills in place.
    Result<Value> value {Value {}};
    if (!fromPlist(root, 0, *value))
        return makeError("plist", "property list holds an unsupported or too deep value");
    return value;
}

Result<Value> readFile(const std::filesystem::path& path) {
    // What the app keeps in its home is never read through a link; the bundle's lists may be.
    const auto relative = path.lexically_normal().lexically_relative(Sandbox::home().lexically_normal());
    const bool kept = !relative.empty() && *relative.begin() != "..";
    auto bytes = kept ? FileUtil::readKeptFile(path, kMaxBytes) : FileUtil::readRegularFile(path, kMaxBytes);
    if (!bytes) return bytes.error();
    return read(*bytes);
}

Footprint footprint(const Value& value) {
    Footprint out;
    footprintOf(value, 0, out);
    return out;
}

bool readable(const Footprint& footprint) {
    // Text may be written as UTF-16, which the file holds in two bytes a unit: half the
    // reader's allowance keeps the file itself under its cap.
    return footprint.writable && footprint.values <= PropertyListShape::kMaxValues
        && footprint.height <= uint64_t(kMaxDepth) && footprint.bytes <= kMaxBytes / 2;
}

Result<std::vector<uint8_t>> write(const Value& value, Format format) {
    // toPlist returns null for a null anywhere, a date with no form or excess depth, and the write
    // then fails before any bytes exist.
    PlistHandle root(toPlist(value, 0));
    if (!root) return makeError("plist", "value has no property-list form");
    char* out = nullptr;
    uint32_t length = 0;
    if (format == Format::Binary)
        plist_to_bin(root.get(), &out, &length);
    else
        plist_to_xml(root.get(), &out, &length);
    if (!out) return makeError("plist", "property list could not be written");
    // The library's buffer is copied out, then freed by the free call of the format that made it.
    std::vector<uint8_t> bytes(reinterpret_cast<uint8_t*>(out), reinterpret_cast<uint8_t*>(out) + length);
    if (format == Format::Binary)
        plist_to_bin_free(out);
    else
        plist_to_xml_free(out);
    return bytes;
}

Result<void> writeFile(const std::filesystem::path& path, const Value& value, Format format) {
    auto bytes = write(value, format);
    if (!bytes) return bytes.error();
    // Only a successfully built buffer reaches the file, so a failed conversion leaves the
    // existing file untouched.
    return FileUtil::writeFileAtomically(path, *bytes);
}

} // namespace PropertyList
