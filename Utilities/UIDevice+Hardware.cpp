/*
 * Reads or creates the per-install id kept in the app's Library folder. A stored file is reused
 * when, after trailing whitespace is trimmed, it is exactly twelve upper-case hexadecimal digits.
 * Otherwise six fresh random bytes are hex-encoded and written in its place. Every call runs under
 * one mutex.
 */
#include "Utilities/UIDevice+Hardware.h"

#include "kit/foundation/Digest.h"
#include "kit/foundation/FileUtil.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Sandbox.h"

#include <array>
#include <cctype>
#include <mutex>
#include <openssl/rand.h>
#include <sys/stat.h>

namespace {

constexpr const char* kIdFile = "DeviceIdentifier";
constexpr size_t kIdLength = 12;

// Serialises callers so that two threads on a first run cannot each write a different id.
std::mutex s_mutex;

bool isWellFormed(const std::string& id) {
    if (id.size() != kIdLength) return false;
    for (char c : id)
        if (!std::isxdigit(static_cast<unsigned char>(c)) || std::islower(static_cast<unsigned char>(c)))
            return false;
    return true;
}

} // namespace

namespace UIDeviceHardware {

std::optional<std::string> minimacaddress() {
    std::lock_guard lock(s_mutex);
    auto path = Sandbox::library() / kIdFile;
    // A few dozen bytes; anything else standing there (a link, a FIFO, a large file) is replaced.
    if (auto stored = FileUtil::readKeptFile(path, 1024)) {
        std::string id(stored->begin(), stored->end());
        // A trailing newline or spaces in the file do not make the stored id malformed.
        while (!id.empty() && std::isspace(static_cast<unsigned char>(id.back())))
            id.pop_back();
        if (isWellFormed(id)) return id;
        logWarning("device", "replacing a malformed device id");
    }
    // Six bytes give twelve hex digits, matching kIdLength.
    std::array<uint8_t, kIdLength / 2> bytes {};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        logError("device", "no random bytes for a device id");
        return std::nullopt;
    }
    std::string id = Digest::hex(bytes, Digest::HexCase::Upper);
    // On a write failure nothing is returned, so the caller never gets an id that a later run
    // would not read back.
    auto written = FileUtil::writeFileAtomically(path, id);
    if (!written) {
        logError("device", written.error().message);
        return std::nullopt;
    }
    ::chmod(path.c_str(), 0600);
    return id;
}

} // namespace UIDeviceHardware
