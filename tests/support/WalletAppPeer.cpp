/*
 * Records each URL opened on the "aw" scheme, builds Base64 binary keyed archives holding one
 * object with integer fields, and reads such archives back by resolving CF$UID references through
 * the "$objects" array. lastObject and lastPath both parse the most recent received URL: the query
 * is decoded from Base64 and read, and the path is returned as it stands. The reader gives nothing
 * at the first layout mismatch, never a partial object.
 */
#include "tests/support/WalletAppPeer.h"

#include "kit/foundation/Base64.h"
#include "kit/foundation/NSURL.h"
#include "kit/foundation/PropertyList.h"
#include "kit/uikit/UIApplication.h"

namespace {

// Every reference in the archive takes this form: a dictionary whose only key is "CF$UID".
Value uid(int64_t index) {
    return Value(Value::Dict {{"CF$UID", Value(index)}});
}

// A reference resolves only when its CF$UID is an integer in [0, count); with three objects, UID 3
// or -1 yields nothing, so later indexing into the array stays in range.
std::optional<size_t> indexOf(const Value& reference, size_t count) {
    const Value* id = reference.find("CF$UID");
    if (!id || !id->isInt() || id->toInteger() < 0 || size_t(id->toInteger()) >= count) return std::nullopt;
    return size_t(id->toInteger());
}

// The index must already be in range, as indexOf guarantees. Past depth 8 the read fails, so a
// reference cycle ends instead of recursing without bound.
std::optional<WalletAppPeer::Object> objectAt(const Value::Array& objects, size_t index, int depth) {
    if (depth > 8 || !objects[index].isDict()) return std::nullopt;
    const auto& dict = objects[index].asDict();
    auto classRef = dict.find("$class");
    if (classRef == dict.end()) return std::nullopt;
    auto classIndex = indexOf(classRef->second, objects.size());
    if (!classIndex) return std::nullopt;
    WalletAppPeer::Object object;
    // The class record's "$classes" is the class chain, and its first entry must match
    // "$classname".
    for (const auto& name : objects[*classIndex]["$classes"].asArray())
        object.classes.push_back(name.asString());
    if (object.classes.empty() || objects[*classIndex]["$classname"].asString() != object.classes[0])
        return std::nullopt;
    object.fields = Value::dict();
    for (const auto& [key, value] : dict) {
        if (key == "$class") continue;
        // Integers are stored inline, and any other value must be a reference.
        if (value.isInt()) {
            object.fields[key] = value;
            continue;
        }
        auto target = indexOf(value, objects.size());
        if (!target) return std::nullopt;
        const Value& pointed = objects[*target];
        // A reference to index 0 comes out as the text "$null", since read requires that
        // placeholder there.
        if (pointed.isString() || pointed.isData()) {
            object.fields[key] = pointed;
        } else if (auto nested = objectAt(objects, *target, depth + 1)) {
            Value inner = nested->fields;
            inner["$class"] = nested->classes[0];
            object.fields[key] = inner;
        } else {
            return std::nullopt;
        }
    }
    return object;
}

} // namespace

WalletAppPeer::WalletAppPeer() {
    // The handler captures this, and the destructor removes it so it never outlives the peer.
    UIApplication::sharedApplication().registerURLHandler("aw", [this](const std::string& url) {
        m_received.push_back(url);
        return true;
    });
}

WalletAppPeer::~WalletAppPeer() {
    UIApplication::sharedApplication().unregisterURLHandler("aw");
}

std::string WalletAppPeer::archive(const std::string& className, const std::vector<std::string>& superclasses,
    const Value::Dict& intFields) {
    // The layout is fixed: 0 is "$null", 1 is the root (these fields with "$class" → UID 2,
    // overwriting any field of that name), 2 is the class record, and "$top"/"root" points at UID
    // 1. An empty string is returned when writing fails.
    Value::Dict root = intFields;
    root["$class"] = uid(2);
    Value::Array classes {Value(className)};
    for (const auto& name : superclasses)
        classes.emplace_back(name);
    Value::Array objects {Value("$null"), Value(root),
        Value(Value::Dict {{"$classname", Value(className)}, {"$classes", Value(classes)}})};
    Value plist = Value::dict();
    plist["$archiver"] = "NSKeyedArchiver";
    plist["$version"] = 100000;
    plist["$top"] = Value(Value::Dict {{"root", uid(1)}});
    plist["$objects"] = Value(objects);
    auto bytes = PropertyList::write(plist, PropertyList::Format::Binary);
    return bytes ? Base64::encode(*bytes) : std::string();
}

std::string WalletAppPeer::requestURL(int type, const std::string& className) {
    return "zepa.alipay://aw/req?" + archive(className, {"AWBaseReq", "NSObject"}, {{"type", Value(type)}});
}

std::optional<WalletAppPeer::Object> WalletAppPeer::read(const std::vector<uint8_t>& archive) {
    auto plist = PropertyList::read(archive);
    // Archiver name and version must match what archive writes.
    if (!plist || (*plist)["$archiver"].asString() != "NSKeyedArchiver") return std::nullopt;
    if ((*plist)["$version"].toInteger() != 100000) return std::nullopt;
    const Value& objects = (*plist)["$objects"];
    if (!objects.isArray() || objects.at(0).asString() != "$null") return std::nullopt;
    const Value* root = (*plist)["$top"].find("root");
    auto index = root ? indexOf(*root, objects.size()) : std::nullopt;
    // Index 0 is the null placeholder, so a root pointing there is rejected.
    if (!index || *index == 0) return std::nullopt;
    return objectAt(objects.asArray(), *index, 0);
}

std::optional<WalletAppPeer::Object> WalletAppPeer::lastObject() const {
    if (m_received.empty()) return std::nullopt;
    auto url = NSURL::URLWithString(m_received.back());
    if (!url || !url->query()) return std::nullopt;
    // The whole query is decoded as Base64, and a decoding failure gives nothing.
    auto bytes = Base64::decode(*url->query());
    return bytes ? read(*bytes) : std::nullopt;
}

std::string WalletAppPeer::lastPath() const {
    if (m_received.empty()) return {};
    auto url = NSURL::URLWithString(m_received.back());
    return url ? url->path() : std::string();
}
