#include "kit/foundation/CachedDocument.h"

#include "kit/foundation/FileUtil.h"
#include "kit/foundation/JSON.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NSUserDefaults.h"
#include "kit/foundation/Sandbox.h"

#include <cerrno>

namespace fs = std::filesystem;

namespace {

constexpr const char* kCachedDocumentDomain = "documents";

} // namespace

namespace CachedDocument {

fs::path pathFor(std::string_view name) {
    return Sandbox::caches() / "Documents" / std::string(name);
}

Result<Value> read(const fs::path& path, uint64_t maxBytes) {
    if (!FileUtil::fileExists(path)) return Value();
    auto bytes = FileUtil::readRegularFile(path, maxBytes);
    if (!bytes) {
        logWarning(kCachedDocumentDomain, bytes.error().message);
        return bytes.error();
    }
    auto value = JSON::parse(std::span<const uint8_t>(*bytes));
    if (!value) logWarning(kCachedDocumentDomain, path.filename().string() + " is not JSON");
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
