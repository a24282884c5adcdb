/*
 * Stands in for the app's servers in a demo: it serves files from the content, archive and bundle
 * folders, with "{{BASE}}" in text files replaced by its own base URL, and keeps uploaded GIFs in
 * memory to serve back under /uploads/. The constructor registers every handler on m_server, and
 * the social network fixture adds its own routes to that same server. The upload list is shared by
 * answerUpload, answerUploaded and uploads, and m_mutex guards it. writeSettings merges
 * settings(), which points every server URL at this server, into the home's Settings.plist.
 */
#include "tests/support/DemoServer.h"

#include "kit/foundation/PropertyList.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr const char* kUploadsPrefix = "/uploads/";

/// The file under `root` that `relative` names, or empty when it is missing or outside root.
fs::path fileUnder(const fs::path& root, const std::string& relative) {
    // weakly_canonical resolves ".." and symlinks, so a request such as "../secret", or a link
    // that leads out of root, ends up outside base and is refused by the lexically_relative check
    // below.
    std::error_code error;
    const fs::path base = fs::weakly_canonical(root, error);
    // An empty relative would name the root folder itself, which is refused here.
    if (error || relative.empty()) return {};
    const fs::path file = fs::weakly_canonical(base / relative, error);
    if (error || !fs::is_regular_file(file, error)) return {};
    const fs::path inside = file.lexically_relative(base);
    if (inside.empty() || *inside.begin() == "..") return {};
    return file;
}

std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The types that carry a charset are the ones answerFile rewrites "{{BASE}}" in, so .php files are
// served as JSON text.
std::string typeOf(const fs::path& file) {
    const std::string extension = file.extension().string();
    if (extension == ".json" || extension == ".php") return "application/json; charset=utf-8";
    if (extension == ".html") return "text/html; charset=utf-8";
    if (extension == ".png") return "image/png";
    if (extension == ".gif") return "image/gif";
    if (extension == ".zip") return "application/zip";
    return "application/octet-stream";
}

Error systemError(const std::string& what, int code) {
    return makeError("demo", what + ": " + std::strerror(code));
}

/// Makes the folder and its missing parents owner-only, as the app makes the folders of its
/// homes; folders that are there already are left as they are.
Result<void> makeOwnerOnlyFolders(const fs::path& folder) {
    // Walks up from the deepest folder until it reaches one that exists. symlink_status counts a
    // dangling link as present, so no folder is made through it.
    std::vector<fs::path> missing;
    std::error_code error;
    for (fs::path at = folder; !at.empty() && !fs::exists(fs::symlink_status(at, error));
         at = at.parent_path()) {
        missing.push_back(at);
        // At the root, parent_path returns the same path, and the walk stops there.
        if (at == at.parent_path()) break;
    }
    // Makes the folders top-down. For /h/Library/Preferences with only /h present, missing holds
    // Preferences and then Library, so Library is made first.
    for (auto at = missing.rbegin(); at != missing.rend(); ++at) {
        // EEXIST is tolerated, in case something else made the folder between the check and this
        // call.
        if (::mkdir(at->c_str(), 0700) != 0 && errno != EEXIST)
            return systemError("cannot make " + at->string(), errno);
        ::chmod(at->c_str(), 0700); // the umask may have narrowed it
    }
    return {};
}

/// Replaces the file with the bytes through a new owner-only file, so the app keys in it are
/// never readable by others, not even for a moment.
Result<void> writeOwnerOnly(const fs::path& file, const std::vector<uint8_t>& bytes) {
    fs::path temporary = file;
    temporary += ".new";
    ::unlink(temporary.c_str());
    // The leftover ".new" is unlinked first, so O_EXCL succeeds. O_NOFOLLOW refuses a symlink at
    // that path, and the mode 0600 is set when the file is created.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return systemError("cannot write " + temporary.string(), errno);
    size_t written = 0;
    // Loops over short writes and retries after EINTR.
    while (written < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) {
            const int code = errno;
            ::close(fd);
            ::unlink(temporary.c_str());
            return systemError("cannot write " + temporary.string(), code);
        }
        written += size_t(put);
    }
    const bool synced = ::fsync(fd) == 0;
    // errno is kept right after fsync, because close or rename below may overwrite it.
    const int syncCode = errno;
    if (::close(fd) != 0 || !synced || ::rename(temporary.c_str(), file.c_str()) != 0) {
        // A failed fsync reports its own code; otherwise errno comes from the close or rename that
        // failed.
        const int code = synced ? errno : syncCode;
        ::unlink(temporary.c_str());
        return systemError("cannot replace " + file.string(), code);
    }
    return {};
}

} // namespace

// m_networks is built on m_server, so its endpoints share this server's port and base URL.
DemoServer::DemoServer(Folders folders)
    : m_folders(std::move(folders)) {
    m_networks = std::make_unique<SocialNetworkFixture>(m_server);
    m_server.addHandler(
        "/feedback_iphone.php", [](const FixtureRequest&) { return FixtureResponse::text("ok"); });
    m_server.addHandler("/iphonevb_device.php", [](const FixtureRequest& request) {
        // The device registration answers result 1 only when the form carries a non-empty token.
        const bool complete = !request.formFields()["token"].empty();
        return FixtureResponse::json(complete ? R"({"result":1})" : R"({"result":0})");
    });
    // The click statistics: the app clears what it sent once the answer is "ok".
    m_server.addHandler("/action.php", [](const FixtureRequest&) { return FixtureResponse::text("ok"); });
    m_server.addHandler(
        "/upload.php", [this](const FixtureRequest& request) { return answerUpload(request); });
    m_server.addPrefixHandler(
        kUploadsPrefix, [this](const FixtureRequest& request) { return answerUploaded(request); });
    // The "/" prefix is the catch-all that serves files from the demo folders.
    m_server.addPrefixHandler("/", [this](const FixtureRequest& request) { return answerFile(request); });
}

// Stops the server before the members go, since the handlers capture this.
DemoServer::~DemoServer() {
    stop();
}

bool DemoServer::start(uint16_t port) {
    // With logging on, each request is printed to stderr as "METHOD target status".
    if (m_logging)
        m_server.setLog([](const FixtureRequest& request, const FixtureResponse& response) {
            std::fprintf(
                stderr, "%s %s %d\n", request.method.c_str(), request.target.c_str(), response.status);
        });
    return m_server.start(port);
}

void DemoServer::stop() {
    if (m_server.isRunning()) m_server.stop();
}

FixtureResponse DemoServer::answerFile(const FixtureRequest& request) const {
    const std::string path = request.path.starts_with('/') ? request.path.substr(1) : request.path;
    fs::path file;
    // "archives/" is 9 characters and "bundle/" is 7, so "/archives/a.zip" looks up "a.zip" in the
    // archives folder.
    if (path.starts_with("archives/"))
        file = fileUnder(m_folders.archives, path.substr(9));
    else if (path.starts_with("bundle/"))
        file = fileUnder(m_folders.bundle, path.substr(7));
    else
        file = fileUnder(m_folders.content, path);
    if (file.empty()) return FixtureResponse::text("not found", 404);
    const std::string type = typeOf(file);
    // Archives are served with range support and their bytes are never rewritten.
    if (type.starts_with("application/zip")) return FixtureResponse::ranged(request, contents(file), type);
    std::string body = contents(file);
    if (type.find("charset") != std::string::npos) {
        const std::string base = baseUrl();
        // The next search starts after the inserted base URL, so a base that contained the marker
        // could not loop forever.
        for (size_t at = body.find("{{BASE}}"); at != std::string::npos;
             at = body.find("{{BASE}}", at + base.size()))
            body.replace(at, 8, base);
    }
    return FixtureResponse::text(std::move(body), 200, type);
}

// An upload that is missing, empty or over kMaxUploadBytes gets error_code 1, and one past
// kMaxUploads gets 2. Otherwise uploads are numbered from 1, so the third stored GIF is linked as
// /uploads/3.gif.
FixtureResponse DemoServer::answerUpload(const FixtureRequest& request) {
    auto gif = request.multipartField("uploadfile");
    // The upload answer's own error shape: a code other than 0 and no link.
    if (!gif || gif->empty() || gif->size() > kMaxUploadBytes)
        return FixtureResponse::json(R"({"error_code":1,"url":""})");
    size_t number = 0;
    {
        std::lock_guard lock(m_mutex);
        if (m_uploads.size() >= kMaxUploads) return FixtureResponse::json(R"({"error_code":2,"url":""})");
        m_uploads.push_back(std::move(*gif));
        number = m_uploads.size();
    }
    return FixtureResponse::json(R"({"error_code":0,"url":")"
        + m_server.url(std::string(kUploadsPrefix) + std::to_string(number) + ".gif") + "\"}");
}

FixtureResponse DemoServer::answerUploaded(const FixtureRequest& request) const {
    const std::string name = request.path.substr(std::string(kUploadsPrefix).size());
    size_t number = 0;
    // Parses the digits before the first dot. The number > kMaxUploads check stops the parse
    // before a long digit run could overflow.
    for (char c : name.substr(0, name.find('.'))) {
        if (c < '0' || c > '9' || number > kMaxUploads) return FixtureResponse::text("not found", 404);
        number = number * 10 + size_t(c - '0');
    }
    std::lock_guard lock(m_mutex);
    // The name must match exactly, so "03.gif" or "3.png" gets 404 even though 3 was parsed. An
    // empty name parses to 0 and is refused.
    if (number == 0 || number > m_uploads.size() || name != std::to_string(number) + ".gif")
        return FixtureResponse::text("not found", 404);
    return FixtureResponse::text(m_uploads[number - 1], 200, "image/gif");
}

// Copies the list while holding the lock, so the caller never sees it change.
std::vector<std::string> DemoServer::uploads() const {
    std::lock_guard lock(m_mutex);
    return m_uploads;
}

// Every service base URL below points at this server. Fixed keys, secrets and authorize endpoints
// come from the social network fixture.
Value DemoServer::settings() const {
    using Endpoint = SocialNetworkFixture::Endpoint;
    using N = SocialNetworkFixture;
    const std::string base = baseUrl();
    Value settings = Value::dict();
    for (const char* key : {"ContentServerBaseURL", "AdServerBaseURL", "AdStatisticsServerBaseURL",
             "LegacyAdServerBaseURL", "LegacyAdStatisticsServerBaseURL", "KouDaiServerBaseURL",
             "PushServerBaseURL", "FeedbackServerBaseURL", "StatisticsServerBaseURL"})
        settings[key] = Value(base);
    // Store links open the update page; the host only has to make a well-formed link.
    settings["AppStoreHost"] = Value("localhost");
    settings["AppStoreAppID"] = Value("1000000001");
    settings["AppUpdatePageURL"] = Value(base + "update.html");
    // The maker's other apps, offered on the home screen: their store pages are demo pages.
    settings["PromotedPhotoEditorStoreURL"] = Value(base + "store/photo-editor.html");
    settings["PromotedBeautyCameraStoreURL"] = Value(base + "store/beauty-camera.html");
    // The install pages of the apps the shares go to: demo store pages too.
    settings["WeChatInstallURL"] = Value(base + "store/wechat.html");
    settings["QQInstallURL"] = Value(base + "store/qq.html");
    settings["ShareUnlockPageURL"] = Value(base + "ads/page.html");
    settings["SinaWeiboAPIBaseURL"] = Value(base);
    settings["SinaWeiboAppKey"] = Value(N::kSinaAppKey);
    settings["SinaWeiboAppSecret"] = Value(N::kSinaAppSecret);
    settings["SinaWeiboRedirectURI"] = Value(base + "sina/back");
    settings["SinaWeiboOfficialAccountId"] = Value(kOfficialAccountId);
    settings["TencentAppId"] = Value(N::kQQAppId);
    settings["QQOpenAPIBaseURL"] = Value(base);
    settings["QQAuthorizeURL"] = Value(m_networks->url(Endpoint::QQAuthorize));
    settings["QQWebRedirectURI"] = Value(base + "qq/back");
    settings["IPServiceURL"] = Value(m_networks->url(Endpoint::IPService));
    settings["RenRenAppKey"] = Value(N::kRenRenAppKey);
    settings["RenRenAppSecret"] = Value(N::kRenRenAppSecret);
    settings["RenRenAppId"] = Value(N::kRenRenAppId);
    settings["RenRenRedirectURI"] = Value(base + "renren/back");
    settings["RenRenAuthorizeURL"] = Value(m_networks->url(Endpoint::RenRenAuthorize));
    settings["RenRenSessionKeyURL"] = Value(m_networks->url(Endpoint::RenRenSessionKey));
    settings["RenRenRESTURL"] = Value(m_networks->url(Endpoint::RenRenUserInfo));
    // A place for posts that carry one (the compose screen's location button).
    settings["FixedLocationLatitude"] = Value("39.9");
    settings["FixedLocationLongitude"] = Value("116.4");
    for (const char* key : {"WeChatInstalled", "QQInstalled", "WalletAppInstalled"})
        settings[key] = Value(true);
    return settings;
}

// Keys already in the file are kept unless settings() sets them too. A file that exists but is not
// a readable dictionary is left untouched, and an error is returned.
Result<fs::path> DemoServer::writeSettings(const fs::path& home) const {
    const fs::path file = home / "Library" / "Preferences" / "Settings.plist";
    Value merged = Value::dict();
    std::error_code error;
    if (fs::exists(file, error)) {
        auto read = PropertyList::readFile(file);
        if (!read || !read->isDict())
            return makeError("demo", file.string() + " is not a settings file; it was left as it is");
        merged = *read;
    }
    const Value ours = settings();
    for (const auto& [key, value] : ours.asDict())
        merged[key] = value;
    // The folder path is made absolute before makeOwnerOnlyFolders walks up its parents.
    auto made = makeOwnerOnlyFolders(fs::absolute(file.parent_path(), error));
    if (!made) return made.error();
    auto bytes = PropertyList::write(merged);
    if (!bytes) return bytes.error();
    auto written = writeOwnerOnly(file, *bytes);
    if (!written) return written.error();
    return file;
}
