/*
 * Keeps one most-recent-first list of names in a property-list file under the documents folder.
 * Every access goes through path(), which refuses a file name with any folder part, so write and
 * readContacts never touch a file outside that folder.
 */
#include "sharing/PlistManager.h"

#include "kit/foundation/Log.h"
#include "kit/foundation/PropertyList.h"
#include "kit/foundation/Sandbox.h"

#include <algorithm>

namespace {

constexpr const char* kDomain = "contacts";

} // namespace

PlistManager::PlistManager(std::string fileName)
    : m_fileName(std::move(fileName)) { }

bool PlistManager::isPlainFileName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    // The separator set is built with length 3 so the NUL byte is part of it; a plain literal
    // would end at the NUL.
    return name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

std::optional<std::filesystem::path> PlistManager::path() const {
    // The name carries a server's account id: refuse anything that could name another folder.
    if (!isPlainFileName(m_fileName)) {
        logWarning(kDomain, "contact list name refused: not a plain file name");
        return std::nullopt;
    }
    const auto folder = Sandbox::documents() / kFolderName;
    std::error_code ignored;
    // An error here is ignored: an existing folder is the usual case, and a failed one shows up
    // when the file is read or written.
    std::filesystem::create_directory(folder, ignored);
    return folder / m_fileName;
}

Result<void> PlistManager::write(const std::string& name) {
    auto file = path();
    if (!file) return Error {kDomain, "contact list name is not a plain file name"};
    Value::Array names;
    std::error_code missing;
    if (std::filesystem::exists(*file, missing)) {
        auto list = PropertyList::readFile(*file);
        if (!list || !list->isArray()) return Error {kDomain, "contact list is not a list"};
        names = list->asArray();
        auto same = std::find_if(names.begin(), names.end(),
            [&](const Value& entry) { return entry.isString() && entry.asString() == name; });
        // Only the first matching text entry is dropped, and entries that are not text stay. With
        // ["b", "a"], writing "a" leaves ["a", "b"].
        if (same != names.end()) names.erase(same);
    }
    names.insert(names.begin(), Value(name));
    return PropertyList::writeFile(*file, Value(std::move(names)));
}

std::optional<std::vector<std::string>> PlistManager::readContacts() const {
    auto file = path();
    std::error_code missing;
    if (!file || !std::filesystem::exists(*file, missing)) return std::nullopt;
    auto list = PropertyList::readFile(*file);
    if (!list || !list->isArray()) return std::nullopt;
    std::vector<std::string> names;
    for (const auto& entry : list->asArray())
        if (entry.isString()) names.push_back(entry.asString());
    return names;
}
