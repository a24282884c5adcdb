/*
 * Checks and reads packet manifests. validate holds the icon and sticker file names to
 * isPlainName. readPacketFolder reads a folder's manifest and validates it, and
 * readUnpackedPacketFolder also requires each sticker file to be a regular, readable file in that
 * folder. builtInManifests loads the bundle's packet list, keeps only the valid entries and points
 * each one at the bundle.
 */
#include "content/StickerPacketManifest.h"

#include "kit/foundation/FileUtil.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NSBundle.h"
#include "kit/foundation/PropertyList.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kDomain = "manifest";

Error manifestError(const std::string& message) {
    logWarning(kDomain, message);
    return makeError(kDomain, message);
}

/// A missing or empty optional name is allowed; a present one must be plain.
bool optionalNameIsPlain(const Value& value) {
    // For example, a manifest without "ImageLock" passes, while a value there that is not text
    // fails.
    if (value.isNull()) return true;
    auto text = value.toText();
    if (!text) return false;
    return text->empty() || StickerPacketManifest::isPlainName(*text);
}

} // namespace

bool StickerPacketManifest::isPlainName(std::string_view name) {
    if (name.empty()) return false;
    if (name.find("..") != std::string_view::npos) return false;
    // The length 3 puts the NUL byte in the set, since a plain literal would end the set at the
    // backslash. "a..b" is refused as well as "../a".
    return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

Result<void> StickerPacketManifest::validate(const Value& manifest) {
    if (!manifest.isDict()) return manifestError("manifest is not a dictionary");
    for (const char* key : {"ImageA", "ImageB", "ImageLock"})
        if (!optionalNameIsPlain(manifest[key])) return manifestError(std::string("bad file name in ") + key);
    const Value& stickers = manifest["Stickers"];
    // A manifest without stickers is valid.
    if (stickers.isNull()) return {};
    if (!stickers.isArray()) return manifestError("\"Stickers\" is not a list");
    for (const Value& entry : stickers.asArray()) {
        if (!entry.isDict()) return manifestError("a sticker entry is not a dictionary");
        auto file = entry["File"].toText();
        if (!file || !isPlainName(*file)) return manifestError("bad sticker file name");
    }
    return {};
}

Result<Value> StickerPacketManifest::readPacketFolder(const fs::path& folder) {
    auto manifest = PropertyList::readFile(folder / kFileName);
    if (!manifest) return manifest.error();
    auto valid = validate(*manifest);
    if (!valid) return valid.error();
    return manifest;
}

Result<Value> StickerPacketManifest::readUnpackedPacketFolder(const fs::path& folder) {
    auto manifest = readPacketFolder(folder);
    if (!manifest) return manifest;
    const Value& stickers = (*manifest)["Stickers"];
    if (!stickers.isArray()) return manifest;
    for (const Value& entry : stickers.asArray()) {
        std::string file = entry["File"].toText().value_or(std::string());
        std::error_code error;
        // A link could name a file outside the packet; only plain files count.
        if (!fs::is_regular_file(fs::symlink_status(folder / file, error)))
            return manifestError("sticker template " + file + " is missing");
        // The file must also pass FileUtil::hasKeptFile, and the first entry that fails ends the
        // check.
        if (!FileUtil::hasKeptFile(folder / file))
            return manifestError("sticker template " + file + " cannot be read");
    }
    return manifest;
}

Value::Array StickerPacketManifest::builtInManifests() {
    auto bundle = NSBundle::mainBundle();
    auto path = bundle->pathForResource("StickerPacket", "plist");
    // A bundle without the list gives no manifests and logs nothing, unlike a list that cannot be
    // read.
    if (!path) return {};
    auto list = PropertyList::readFile(*path);
    if (!list || !list->isArray()) {
        logWarning(kDomain, "the bundle's packet list cannot be read");
        return {};
    }
    Value::Array manifests;
    for (const Value& entry : list->asArray()) {
        // Invalid entries are dropped one at a time, and validate logs the reason for each.
        if (!validate(entry)) continue;
        Value manifest = entry;
        // Every built-in packet points at the bundle's resource folder, which packetWithManifest
        // hands on to each of its stickers.
        manifest["Path"] = bundle->resourcePath().string();
        manifests.push_back(std::move(manifest));
    }
    return manifests;
}
