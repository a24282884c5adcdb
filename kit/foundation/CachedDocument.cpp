#include "kit/foundation/CachedDocument.h"

#include "kit/foundation/FileUtil.h"
#include "kit/foundation/JSON.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NSUserDefaults.h"
#include "kit/foundation/Sandbox.h"

#include <algorithm>
#include <cerrno>

namespace fs = std::filesystem;

namespace {

constexpr const char* kCachedDocumentDomain = "documents";

// A stored copy is compact, often much shorter than the text it was accepted as: its memory
// budget is that of the longest document of its kind, not of its own length.
Result<Value> parseStored(std::string_view text, uint64_t maxBytes) {
    return JSON::parse(text, size_t(std::min<uint64_t>(maxBytes, JSON::kMaxTextSize)));
}

} // namespace

namespace CachedDocument {

fs::path pathFor(std::string_view name) {
    return Sandbox::caches() / "Documents" / std::string(name);
}

Result<Value> read(const fs::path& path, uint64_t maxBytes) {
    if (!FileUtil::fileExists(path)) return Value();
    auto bytes = FileUtil::readKeptFile(path, maxBytes);
    if (!bytes) {
        logWarning(kCachedDocumentDomain, bytes.error().message);
        return bytes.error();
    }
    auto value = parseStored(
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), maxBytes);
    if (!value)
        logWarning(kCachedDocumentDomain,
            path.filename().string()
                + (value.error().message == JSON::kTooMuchMemoryMessage ? " would take too much memory"
                                                                        : " is not JSON"));
    return value;
}

Result<void> write(const fs::path& path, const Value& value, uint64_t maxBytes) {
    if (value.isNull()) return FileUtil::removeItem(path);
    auto text = JSON::write(value);
    if (!text) {
        logWarning(
            kCachedDocumentDomain, path.filename().string() + " has no JSON form; kept the stored one");
        return text.error();
    }
    if (text->size() > maxBytes) {
        logWarning(kCachedDocumentDomain,
            path.filename().string() + " refused: " + std::to_string(text->size()) + " bytes, over "
                + std::to_string(maxBytes));
        return makeError(kCachedDocumentDomain, "document too large", EFBIG);
    }
    // Only what read() takes back is stored, so a stored document never turns into a missing one.
    if (auto back = parseStored(*text, maxBytes); !back) {
        logWarning(kCachedDocumentDomain,
            path.filename().string() + " refused: " + back.error().message + "; kept the stored one");
        return back.error();
    }
    auto written = FileUtil::writeFileAtomically(path, *text);
    if (!written) logWarning(kCachedDocumentDomain, written.error().message);
    return written;
}

void adoptPreference(std::string_view key, const fs::path& path, uint64_t maxBytes) {
    auto defaults = NSUserDefaults::standardUserDefaults();
    const Value old = defaults->objectForKey(key);
    if (old.isNull()) return;
    auto written = write(path, old, maxBytes);
    // A file that could not be written may be next time: the key stays until then. A value the
    // file refuses never fits and leaves.
    if (!written && written.error().domain == "file") return;
    defaults->removeObjectForKey(key);
    defaults->synchronize();
}

} // namespace CachedDocument
