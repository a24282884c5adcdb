/*
 * Keeps the credentials dictionary in one of two places, chosen once and cached until
 * setSecretServiceAllowed resets the choice: one secret-service item per sandbox home (as XML
 * text), or an owner-only binary property-list file. Every read or write of values holds m_mutex.
 * It loads the whole dictionary, changes it in memory and saves it back whole, so a change to
 * several keys goes out in one save. Data that cannot be read is copied or moved aside, and the
 * store starts empty. Transient and service failures come back as errors, so no save can replace
 * logins that may still be there.
 */
#include "kit/sdk/SecureStore.h"

#include "kit/foundation/FileUtil.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/PropertyList.h"
#include "kit/foundation/Sandbox.h"
#include "kit/sdk/SecretServiceClient.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr const char* kDomain = "secure-store";

Error storeError(const char* what, int code) {
    // The path alone: never a value.
    return makeError(kDomain, std::string(what) + ": " + std::strerror(code));
}

/// Writes the bytes to a new owner-only file and renames it over the store, so the tokens are
/// never readable by others, not even for a moment.
Result<void> writeOwnerOnly(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    // The temporary file sits beside the store (for example credentials.plist.new), so the final
    // rename stays inside one directory and replaces the store in one step.
    std::filesystem::path temporary = path;
    temporary += ".new";
    ::unlink(temporary.c_str());
    // O_EXCL with O_NOFOLLOW makes open fail on any file or link left at that name rather than
    // writing through it; the unlink just before clears one left by an earlier interrupted write.
    // Mode 0600 is set when the file is created.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return storeError("cannot create the store", errno);
    size_t written = 0;
    // write may take fewer bytes than asked, so this loops until all are written and retries calls
    // cut short by a signal.
    while (written < bytes.size()) {
        ssize_t put = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) {
            // errno is saved first because close and unlink can overwrite it.
            int code = errno;
            ::close(fd);
            ::unlink(temporary.c_str());
            return storeError("cannot write the store", code);
        }
        written += static_cast<size_t>(put);
    }
    // fsync runs before the rename so the new contents are on disk when they replace the store.
    // The chain stops at the first failing call, so errno belongs to that step. On any failure the
    // old store is left as it was.
    if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temporary.c_str(), path.c_str()) != 0) {
        int code = errno;
        ::unlink(temporary.c_str());
        return storeError("cannot replace the store", code);
    }
    return {};
}

} // namespace

SecureStore& SecureStore::shared() {
    // A function-local static is built once, on first use, and its initialisation is thread-safe.
    static SecureStore store;
    return store;
}

std::filesystem::path SecureStore::filePath() {
    return Sandbox::library() / kFolderName / kFileName;
}

void SecureStore::setSecretServiceAllowed(bool allowed) {
    std::lock_guard lock(m_mutex);
    m_secretServiceAllowed = allowed;
    // Dropping the cached choice makes the next call choose the backend again.
    m_backend.reset();
}

SecureStore::Backend SecureStore::backend() const {
    std::lock_guard lock(m_mutex);
    return chosenBackend();
}

// The caller holds m_mutex; m_backend is mutable so const readers can cache the choice. File is
// set first, so the result stays File when the service is not allowed or the probe reports any
// other state. The choice is logged once per choice.
SecureStore::Backend SecureStore::chosenBackend() const {
    if (m_backend) return *m_backend;
    m_backend = Backend::File;
    if (m_secretServiceAllowed && SecretServiceClient::probe() == SecretServiceClient::State::Available)
        m_backend = Backend::SecretService;
    logInfo(kDomain,
        *m_backend == Backend::SecretService ? "logins kept by the secret service"
                                             : "logins kept in the owner-only file");
    return *m_backend;
}

Result<Value> SecureStore::load() const {
    if (chosenBackend() == Backend::File) return loadFile();
    const std::string account = Sandbox::home().string();
    auto secret = SecretServiceClient::lookup(account);
    // A failed lookup is returned, not read as an empty store, so setObject stops before saving.
    if (!secret) {
        // Not known to be empty: a save now would replace logins that are there.
        logWarning(kDomain, secret.error().message);
        return secret.error();
    }
    if (!*secret) return Value::dict();
    const auto& text = **secret;
    // The secret is parsed as property-list bytes; anything that is not a dictionary counts as
    // unreadable.
    auto values = PropertyList::read(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    if (!values || !values->isDict()) {
        // Kept under a name of its own, as an unreadable file is kept beside the store.
        if (auto kept = SecretServiceClient::store(account + kUnreadableSuffix, text); !kept) {
            logWarning(
                kDomain, "the stored logins are unreadable and cannot be kept aside; not saving over them");
            return kept.error();
        }
        logWarning(kDomain, "the stored logins are unreadable; kept aside, starting empty");
        return Value::dict();
    }
    return *values;
}

Result<void> SecureStore::save(const Value& values) const {
    if (chosenBackend() == Backend::File) return saveFile(values);
    // One item per sandbox, named by its home, so two homes never see each other's logins.
    const std::string account = Sandbox::home().string();
    // An empty dictionary removes the item; load then finds no item and returns an empty
    // dictionary, the same result.
    if (values.asDict().empty()) return SecretServiceClient::clear(account);
    auto bytes = PropertyList::write(values, PropertyList::Format::XML);
    if (!bytes) return bytes.error();
    return SecretServiceClient::store(account, std::string(bytes->begin(), bytes->end()));
}

Result<Value> SecureStore::loadFile() const {
    const auto path = filePath();
    // A missing file reads as an empty store.
    if (!FileUtil::fileExists(path)) return Value::dict();
    auto values = PropertyList::readFile(path);
    if (values && values->isDict()) return *values;
    // Transient read errors are returned, leaving the file for a later try. Any other failure, or
    // content that is not a dictionary, leads to moving the file aside.
    if (!values && FileUtil::isTransientError(values.error())) return values.error();
    // Kept, never written over: the other logins in it may still be recovered.
    auto aside = FileUtil::moveAside(path);
    if (!aside) {
        logWarning(kDomain, "the store is unreadable and cannot be moved aside; not saving over it");
        return makeError(kDomain, "the store is unreadable");
    }
    logWarning(
        kDomain, "the store is unreadable; kept as " + aside->filename().string() + ", starting empty");
    return Value::dict();
}

Result<void> SecureStore::saveFile(const Value& values) const {
    const auto folder = filePath().parent_path();
    // A folder made here is owner-only (the umask can only narrow it); one that was there
    // already, or a link to one, keeps its mode: the file itself is owner-only.
    auto made = FileUtil::createDirectories(folder, 0700);
    // A failure to create the folder is passed on as is, and no file is written.
    if (!made) return made;
    auto bytes = PropertyList::write(values, PropertyList::Format::Binary);
    if (!bytes) return bytes.error();
    return writeOwnerOnly(filePath(), *bytes);
}

Value SecureStore::objectForKey(std::string_view key) const {
    std::lock_guard lock(m_mutex);
    auto values = load();
    // A failed load gives a null Value, the same as a missing key.
    return values ? values->get(key) : Value();
}

std::optional<std::string> SecureStore::stringForKey(std::string_view key) const {
    Value value = objectForKey(key);
    // A key that holds a non-string value reads as absent.
    if (!value.isString()) return std::nullopt;
    return value.asString();
}

Result<void> SecureStore::setObject(const Value& value, std::string_view key) {
    std::lock_guard lock(m_mutex);
    auto loaded = load();
    // If the store cannot be loaded, nothing is saved, so what is there is not replaced.
    if (!loaded) return loaded.error();
    Value values = std::move(*loaded);
    if (value.isNull())
        values.mutableDict().erase(std::string(key));
    else
        values[key] = value;
    auto saved = save(values);
    if (!saved) logWarning(kDomain, saved.error().message);
    return saved;
}

Result<void> SecureStore::removeObjectForKey(std::string_view key) {
    // A null Value tells setObject to erase the key.
    return setObject(Value(), key);
}

Result<void> SecureStore::setObjects(const Value::Dict& changes) {
    std::lock_guard lock(m_mutex);
    auto loaded = load();
    if (!loaded) return loaded.error();
    Value values = std::move(*loaded);
    // Every change goes into one copy that is saved once, so either all changes take effect or, if
    // the save fails, none do.
    for (const auto& [key, value] : changes) {
        if (value.isNull())
            values.mutableDict().erase(key);
        else
            values[key] = value;
    }
    auto saved = save(values);
    if (!saved) logWarning(kDomain, saved.error().message);
    return saved;
}
