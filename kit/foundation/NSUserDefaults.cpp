/*
 * Keeps one property-list dictionary in memory, loaded from its file by the constructor and
 * written back whole by synchronize. m_mutex guards the values and the counters, and m_writeMutex
 * puts whole saves in order. setObject keeps a running count of the values and bytes the file
 * would hold (m_fileValues, m_fileBytes), priced with PropertyList::footprint, and refuses any
 * value that would make the whole file fail PropertyList::readable. The typed getters all go
 * through objectForKey and convert what it returns. standardUserDefaults hands out one shared
 * instance per preferences path.
 */
#include "kit/foundation/NSUserDefaults.h"

#include "kit/foundation/AsciiText.h"
#include "kit/foundation/FileUtil.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NSBundle.h"
#include "kit/foundation/PropertyList.h"
#include "kit/foundation/Sandbox.h"

#include <cctype>

namespace fs = std::filesystem;

namespace {

std::mutex s_sharedMutex;
std::shared_ptr<NSUserDefaults> s_shared;

// The bundle identifier names the file. An empty identifier, or one holding '/', which would turn
// the name into a path through further folders, falls back to a fixed name.
fs::path standardFile() {
    std::string identifier = NSBundle::mainBundle()->bundleIdentifier();
    if (identifier.empty() || identifier.find('/') != std::string::npos) identifier = "zepa";
    return Sandbox::preferences() / (identifier + ".plist");
}

// What one entry adds to the file: its key and its value.
PropertyList::Footprint entryFootprint(std::string_view key, const Value& value) {
    PropertyList::Footprint cost = PropertyList::footprint(value);
    cost.values += 1;
    cost.bytes += key.size() * 3;
    return cost;
}

} // namespace

NSUserDefaults::NSUserDefaults(fs::path file)
    : m_file(std::move(file)) {
    // A missing file is not an error: the defaults start empty, and writing stays allowed.
    if (!FileUtil::fileExists(m_file)) return;
    auto read = PropertyList::readFile(m_file);
    // The counters start at 1 value for the root dictionary and 0 bytes; each loaded entry is
    // added so later setObject calls are priced against the real file.
    if (read && read->isDict()) {
        m_values = std::move(*read);
        for (const auto& [key, value] : m_values.asDict()) {
            const auto cost = entryFootprint(key, value);
            m_fileValues += cost.values;
            m_fileBytes += cost.bytes;
        }
        return;
    }
    logError("defaults",
        "unreadable preferences file " + m_file.string() + " ("
            + (read ? std::string("not a dictionary") : read.error().message) + "), starting empty");
    // Kept for whoever can mend it; never written over. A read that failed for want of file
    // handles or memory says nothing of the file: it stays, unwritten, for the next run.
    const bool transient = !read && FileUtil::isTransientError(read.error());
    // After a failed read, writing is allowed only if the file was moved aside; a transient
    // failure or a failed move leaves m_mayWrite false.
    m_mayWrite = !transient && FileUtil::moveAside(m_file);
}

std::shared_ptr<NSUserDefaults> NSUserDefaults::standardUserDefaults() {
    fs::path file = standardFile();
    std::lock_guard lock(s_sharedMutex);
    // The path is worked out before the lock is taken. A different path replaces the shared
    // instance, and callers still holding the old one keep it alive.
    if (!s_shared || s_shared->filePath() != file) s_shared = std::make_shared<NSUserDefaults>(file);
    return s_shared;
}

void NSUserDefaults::resetStandardUserDefaults() {
    std::lock_guard lock(s_sharedMutex);
    s_shared.reset();
}

Value NSUserDefaults::objectForKey(std::string_view key) const {
    std::lock_guard lock(m_mutex);
    // Returned by value, so the caller keeps its copy after the lock is released.
    return m_values[key];
}

bool NSUserDefaults::setObject(Value value, std::string_view key) {
    std::lock_guard lock(m_mutex);
    auto& dict = m_values.mutableDict();
    auto found = dict.find(key);
    // With no existing entry the old cost stays zero, so a new key is priced against the totals
    // alone.
    PropertyList::Footprint old {.writable = true, .values = 0, .height = 0, .bytes = 0};
    if (found != dict.end()) old = entryFootprint(key, found->second);
    if (value.isNull()) {
        // Removing a key that is not there changes nothing and still reports success.
        if (found == dict.end()) return true;
        dict.erase(found);
        m_fileValues -= old.values;
        m_fileBytes -= old.bytes;
        return true;
    }
    const auto cost = entryFootprint(key, value);
    // The file is priced by swapping the old entry's cost for the new one; height is the value's
    // plus one for the root. Example: totals of 10 values and 100 bytes, replacing an entry of 2
    // values and 12 bytes with one of 3 and 18, give 11 values and 106 bytes.
    const PropertyList::Footprint file {.writable = cost.writable,
        .values = m_fileValues - old.values + cost.values,
        .height = cost.height + 1,
        .bytes = m_fileBytes - old.bytes + cost.bytes};
    // When refused, neither the dictionary nor the counters change, so the key keeps its old
    // value.
    if (!PropertyList::readable(file)) {
        logError("defaults",
            "refused the value of \"" + std::string(key) + "\": "
                + (cost.writable ? "the preferences file would grow too large to read back"
                                 : "it has no property-list form"));
        return false;
    }
    if (found != dict.end())
        found->second = std::move(value);
    else
        dict.emplace(std::string(key), std::move(value));
    // The totals advance only after the dictionary has changed, keeping the two in step.
    m_fileValues = file.values;
    m_fileBytes = file.bytes;
    return true;
}

void NSUserDefaults::removeObjectForKey(std::string_view key) {
    // A null Value takes setObject's removal branch, which never refuses.
    setObject(Value {}, key);
}

std::optional<std::string> NSUserDefaults::stringForKey(std::string_view key) const {
    return objectForKey(key).toText();
}

int64_t NSUserDefaults::integerForKey(std::string_view key) const {
    return objectForKey(key).toInteger();
}

double NSUserDefaults::doubleForKey(std::string_view key) const {
    return objectForKey(key).toDouble();
}

bool NSUserDefaults::boolForKey(std::string_view key) const {
    Value value = objectForKey(key);
    // Text is matched without regard to case, so "Yes" and "TRUE" also read as true.
    if (!value.isString()) return value.toBool();
    // The defaults read "YES" and "true" as true, "NO" and "false" as false, else the number.
    const std::string text = asciiLowercase(value.asString());
    if (text == "yes" || text == "true") return true;
    if (text == "no" || text == "false") return false;
    return integerValueOfText(text) != 0;
}

std::optional<Value::Array> NSUserDefaults::arrayForKey(std::string_view key) const {
    Value value = objectForKey(key);
    // A value of another type gives nothing rather than a conversion, unlike the number getters.
    if (!value.isArray()) return std::nullopt;
    return value.asArray();
}

std::optional<Value::Dict> NSUserDefaults::dictionaryForKey(std::string_view key) const {
    Value value = objectForKey(key);
    if (!value.isDict()) return std::nullopt;
    return value.asDict();
}

std::optional<Value::Data> NSUserDefaults::dataForKey(std::string_view key) const {
    Value value = objectForKey(key);
    if (!value.isData()) return std::nullopt;
    return value.asData();
}

Value::Dict NSUserDefaults::dictionaryRepresentation() const {
    std::lock_guard lock(m_mutex);
    return m_values.asDict();
}

bool NSUserDefaults::synchronize() {
    // m_mutex is taken only to copy the values, so setters are not held up while the file is
    // written.
    std::lock_guard writeLock(m_writeMutex);
    Value snapshot;
    {
        std::lock_guard lock(m_mutex);
        // Nothing in the shown code sets m_mayWrite back to true, so this instance never saves; a
        // new instance reads the file again.
        if (!m_mayWrite) {
            logError("defaults", "not saving over the unreadable " + m_file.string());
            return false;
        }
        snapshot = m_values;
    }
    // The snapshot holds only values that passed setObject's footprint check, and it is written as
    // a binary list.
    auto written = PropertyList::writeFile(m_file, snapshot, PropertyList::Format::Binary);
    if (!written) {
        logError("defaults", written.error().message);
        return false;
    }
    return true;
}
