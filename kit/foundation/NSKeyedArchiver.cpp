/*
 * Writes an NSCoding object graph into a keyed archive and reads one back. Writing appends every
 * object, text, data value and class record to one flat list whose slot 0 is "$null". Each object
 * is encoded into a local dictionary that m_current points at during its encodeWithCoder call, and
 * fields refer to other entries by {"CF$UID": index}. Reading checks the archive's outer layout,
 * then objectAt follows references recursively: for each object it swaps in that object's fields
 * and class name and calls the factory registered for the class. The first error is kept, and it
 * fails the whole read.
 */
#include "kit/foundation/NSKeyedArchiver.h"

#include "kit/foundation/Log.h"
#include "kit/foundation/PropertyList.h"

#include <cassert>
#include <limits>

namespace {

constexpr const char* kDomain = "keyed-archive";
// A reference is a one-key dictionary holding a list index. Index 0 always points at the "$null"
// entry, which stands for nil.
constexpr const char* kUIDKey = "CF$UID";
constexpr const char* kNull = "$null";

/// The index of a reference dictionary {"CF$UID": n}.
std::optional<uint64_t> uidOf(const Value& value) {
    // Exactly one key is required: {"CF$UID": 3} gives 3, while {"CF$UID": 3, "x": 1}, a negative
    // index or a non-integer is not a reference.
    if (!value.isDict() || value.size() != 1) return std::nullopt;
    const Value* uid = value.find(kUIDKey);
    if (!uid || !uid->isInt() || uid->toInteger() < 0) return std::nullopt;
    return uint64_t(uid->toInteger());
}

} // namespace

// Writing.

NSKeyedArchiver::NSKeyedArchiver() {
    // Slot 0 is reserved so that reference 0 can mean nil; readers treat it as "nothing" rather
    // than as an object.
    m_objects.emplace_back(kNull);
}

Value NSKeyedArchiver::reference(uint64_t index) const {
    return Value(Value::Dict {{kUIDKey, Value(index)}});
}

uint64_t NSKeyedArchiver::add(Value object) {
    m_objects.push_back(std::move(object));
    // The new entry's index, for example 1 for the first add after the constructor.
    return m_objects.size() - 1;
}

// Class records are shared by own class name, which is the first entry of the hierarchy. The first
// use appends a record listing the whole chain, and later objects of that class reuse its index.
uint64_t NSKeyedArchiver::classReference(const std::vector<std::string>& hierarchy) {
    const std::string& name = hierarchy.front();
    if (auto known = m_classes.find(name); known != m_classes.end()) return known->second;
    Value::Array classes;
    for (const auto& className : hierarchy)
        classes.emplace_back(className);
    const uint64_t index
        = add(Value(Value::Dict {{"$classname", Value(name)}, {"$classes", Value(classes)}}));
    m_classes[name] = index;
    return index;
}

uint64_t NSKeyedArchiver::archive(const NSCoding& object) {
    // The slot is reserved before the fields are encoded, so an object always precedes its own
    // values. For a root with one text field the list becomes ["$null", object at 1, text at 2,
    // class record at 3].
    const uint64_t index = add(Value::dict());
    Value::Dict fields;
    // Encode calls write through m_current. Saving it and pointing it at this object's local
    // fields keeps a nested object's fields out of its parent, and restoring it afterwards lets
    // the parent carry on.
    Value::Dict* outer = m_current;
    m_current = &fields;
    object.encodeWithCoder(*this);
    m_current = outer;
    const auto hierarchy = object.classHierarchy();
    assert(!hierarchy.empty() && "an archived class names itself");
    fields["$class"] = reference(classReference(hierarchy));
    // Replaces the empty placeholder now that the fields and "$class" are complete.
    m_objects[index] = Value(std::move(fields));
    return index;
}

Result<std::vector<uint8_t>> NSKeyedArchiver::archivedDataWithRootObject(const NSCoding* root) {
    NSKeyedArchiver archiver;
    // A null root makes "$top" point at reference 0, the "$null" entry.
    const uint64_t top = root ? archiver.archive(*root) : 0;
    Value archive = Value::dict();
    archive["$archiver"] = "NSKeyedArchiver";
    archive["$version"] = kVersion;
    archive["$top"] = Value(Value::Dict {{"root", archiver.reference(top)}});
    // The list is moved out; the archiver is discarded right after.
    archive["$objects"] = Value(std::move(archiver.m_objects));
    return PropertyList::write(archive, PropertyList::Format::Binary);
}

// Valid only inside an encodeWithCoder call, when m_current points at the fields being filled.
// Integers are stored in place, not by reference.
void NSKeyedArchiver::encodeInt32(int32_t value, std::string_view key) {
    (*m_current)[std::string(key)] = Value(value);
}

void NSKeyedArchiver::encodeString(const std::optional<std::string>& value, std::string_view key) {
    // A missing text leaves the key absent, and decodeString reads an absent key as nothing.
    if (!value) return;
    (*m_current)[std::string(key)] = reference(add(Value(*value)));
}

void NSKeyedArchiver::encodeData(const std::optional<std::vector<uint8_t>>& value, std::string_view key) {
    if (!value) return;
    (*m_current)[std::string(key)] = reference(add(Value(*value)));
}

void NSKeyedArchiver::encodeObject(const NSCoding* object, std::string_view key) {
    // A null object leaves the key absent, so it decodes as null.
    if (!object) return;
    // The nested object's fields must not land in the outer dictionary slot being filled.
    const Value ref = reference(archive(*object));
    (*m_current)[std::string(key)] = ref;
}

// Reading.

NSKeyedUnarchiver::NSKeyedUnarchiver(const Value::Array& objects, const ClassTable& classes, Limits limits)
    : m_objects(objects)
    , m_classes(classes)
    , m_limits(limits) { }

// Only the first message is kept, so the reported error names the earliest problem.
void NSKeyedUnarchiver::failWithError(std::string message) {
    if (!m_error) m_error = std::move(message);
}

const Value* NSKeyedUnarchiver::resolve(const Value& reference) {
    auto index = uidOf(reference);
    if (!index) {
        failWithError("a field that should be a reference is not one");
        return nullptr;
    }
    if (*index >= m_objects.size()) {
        failWithError("a reference points past the object list");
        return nullptr;
    }
    return &m_objects[*index];
}

const Value* NSKeyedUnarchiver::field(std::string_view key) {
    // Once failed, every field reads as absent. Decoders then return their defaults without
    // recording new errors, and objectAt discards whatever the factory builds.
    if (failed() || !m_current) return nullptr;
    auto found = m_current->find(key);
    return found == m_current->end() ? nullptr : &found->second;
}

int32_t NSKeyedUnarchiver::decodeInt32(std::string_view key) {
    const Value* value = field(key);
    if (!value) return 0;
    // The stored integer must fit 32 bits; for example, 3000000000 fails the read rather than
    // wrapping.
    if (!value->isInt() || value->toInteger() < std::numeric_limits<int32_t>::min()
        || value->toInteger() > std::numeric_limits<int32_t>::max()) {
        failWithError("field " + std::string(key) + " is not a 32-bit integer");
        return 0;
    }
    return int32_t(value->toInteger());
}

std::optional<std::string> NSKeyedUnarchiver::decodeString(std::string_view key) {
    const Value* value = field(key);
    if (!value) return std::nullopt;
    const Value* object = resolve(*value);
    // The reference is resolved first so that a malformed one fails. A valid reference 0 ("$null")
    // gives nothing without an error.
    if (!object || uidOf(*value) == 0u) return std::nullopt;
    if (!object->isString()) {
        failWithError("field " + std::string(key) + " is not a text");
        return std::nullopt;
    }
    return object->asString();
}

std::optional<std::vector<uint8_t>> NSKeyedUnarchiver::decodeData(std::string_view key) {
    const Value* value = field(key);
    if (!value) return std::nullopt;
    const Value* object = resolve(*value);
    if (!object || uidOf(*value) == 0u) return std::nullopt;
    if (!object->isData()) {
        failWithError("field " + std::string(key) + " is not data");
        return std::nullopt;
    }
    return object->asData();
}

std::shared_ptr<NSCoding> NSKeyedUnarchiver::decodeObject(std::string_view key) {
    const Value* value = field(key);
    // A missing key gives null without failing.
    return value ? objectAt(*value) : nullptr;
}

std::shared_ptr<NSCoding> NSKeyedUnarchiver::objectAt(const Value& reference) {
    const Value* object = resolve(reference);
    if (!object) return nullptr;
    // resolve succeeded, so the value is a well-formed reference.
    const uint64_t index = *uidOf(reference);
    if (index == 0) return nullptr; // "$null"
    // The root is read at depth 0. With maxDepth 4, objects at depths 0 to 3 are accepted, and a
    // fifth nested level fails.
    if (m_depth >= m_limits.maxDepth) {
        failWithError("objects nest too deeply");
        return nullptr;
    }
    // m_inProgress holds the indices on the current chain of calls, so a repeat means a cycle.
    // Indices are erased when done, so an object referenced from two sibling fields is decoded
    // twice, giving separate instances.
    if (!m_inProgress.insert(index).second) {
        failWithError("an object refers back to itself");
        return nullptr;
    }
    // Any broken link from object to "$class" to its record to "$classname" fails with the same
    // message.
    const Value* classRef = object->isDict() ? object->find("$class") : nullptr;
    const Value* classRecord = classRef ? resolve(*classRef) : nullptr;
    const Value* name = classRecord && classRecord->isDict() ? classRecord->find("$classname") : nullptr;
    if (!name || !name->isString()) {
        failWithError("an object has no class record");
        return nullptr;
    }
    auto factory = m_classes.find(name->asString());
    if (factory == m_classes.end()) {
        failWithError("class " + name->asString() + " is not expected here");
        return nullptr;
    }
    // Read the object's own fields, then come back to the outer object's.
    const Value::Dict* outer = m_current;
    // The outer state is restored even when the factory fails, so the caller's frame sees its own
    // fields and class name again.
    std::string outerClass = std::move(m_className);
    m_current = &object->asDict();
    m_className = name->asString();
    ++m_depth;
    auto made = factory->second(*this);
    --m_depth;
    m_current = outer;
    m_className = std::move(outerClass);
    m_inProgress.erase(index);
    // An error recorded inside the factory or a nested read wins over any object the factory
    // returned.
    if (failed()) return nullptr;
    // A factory that returns null without calling failWithError still fails the read.
    if (!made) failWithError("class " + name->asString() + " refused its fields");
    return made;
}

Result<std::shared_ptr<NSCoding>> NSKeyedUnarchiver::unarchiveObjectWithData(
    std::span<const uint8_t> bytes, const ClassTable& classes, Limits limits) {
    auto refuse = [](std::string why) -> Result<std::shared_ptr<NSCoding>> {
        logWarning(kDomain, why);
        return makeError(kDomain, std::move(why));
    };
    // The size cap is checked before parsing, so an oversized input is never handed to the
    // property-list reader.
    if (bytes.empty()) return refuse("empty archive");
    if (bytes.size() > limits.maxBytes) return refuse("archive larger than its cap");
    auto plist = PropertyList::read(bytes);
    if (!plist) return refuse("not a property list: " + plist.error().message);
    const Value& archive = *plist;
    if (archive["$archiver"].asString() != "NSKeyedArchiver") return refuse("not a keyed archive");
    if (!archive["$version"].isInt() || archive["$version"].toInteger() != NSKeyedArchiver::kVersion)
        return refuse("unknown keyed archive version");
    const Value& objects = archive["$objects"];
    if (!objects.isArray() || objects.size() == 0 || objects.size() > limits.maxObjects)
        return refuse("object list missing or too long");
    // The list must start with the "$null" entry, because reference 0 is read as nil and never as
    // an object.
    if (objects.at(0).asString() != kNull) return refuse("object list does not start with $null");
    const Value* root = archive["$top"].find("root");
    if (!root) return refuse("archive has no root");
    // The reader keeps references to the object list and the class table, both of which outlive it
    // within this call.
    NSKeyedUnarchiver reader(objects.asArray(), classes, limits);
    auto object = reader.objectAt(*root);
    // Every refusal is both logged and returned as the error.
    if (reader.failed()) return refuse(*reader.m_error);
    return object;
}
