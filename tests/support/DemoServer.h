#pragma once

#include "kit/foundation/Result.h"
#include "kit/foundation/Value.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/SocialNetworkFixture.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

/// The demo back end on a loopback FixtureServer: every server the app talks to, in the answer
/// shapes the app expects. Files come from a content folder (".json", ".html" and ".php" texts
/// have "{{BASE}}" replaced by the server's address), "archives/<name>" from the built shop and
/// campaign archives and "bundle/<name>" from the built bundle; feedback and device registration
/// are accepted; an uploaded GIF is kept in memory and served at the link the answer gives; the
/// social networks are the tests' SocialNetworkFixture. Nothing outside those folders is served.
class DemoServer {
public:
    struct Folders {
        std::filesystem::path content;
        std::filesystem::path archives;
        std::filesystem::path bundle;
    };
    static constexpr size_t kMaxUploads = 64;
    static constexpr size_t kMaxUploadBytes = 16 * 1024 * 1024;
    /// The official account the follow endpoints answer for.
    static constexpr const char* kOfficialAccountId = "1111111111";

    explicit DemoServer(Folders folders);
    ~DemoServer();
    DemoServer(const DemoServer&) = delete;
    DemoServer& operator=(const DemoServer&) = delete;

    /// Binds the loopback port (0: a free one) and serves; false when no socket could be opened.
    bool start(uint16_t port = 0);
    void stop();
    std::string baseUrl() const { return m_server.baseUrl(); }
    FixtureServer& server() { return m_server; }
    SocialNetworkFixture& networks() { return *m_networks; }
    /// Prints each request's method, target and answer status to stderr; set before start().
    void setLogging(bool on) { m_logging = on; }

    /// Every setting that points the app at this server (addresses, app keys, accounts, the
    /// "installed" switches), for the home's Settings.plist.
    Value settings() const;
    /// Adds settings() to the home's Library/Preferences/Settings.plist, keeping its other keys.
    /// A file that is there but unreadable is left alone and the write refused. Folders made
    /// here are the owner's only, as the app makes them, and so is the file: it holds app keys.
    [[nodiscard]] Result<std::filesystem::path> writeSettings(const std::filesystem::path& home) const;
    /// The uploaded GIFs, oldest first.
    std::vector<std::string> uploads() const;

private:
    FixtureResponse answerFile(const FixtureRequest& request) const;
    FixtureResponse answerUpload(const FixtureRequest& request);
    FixtureResponse answerUploaded(const FixtureRequest& request) const;

    Folders m_folders;
    FixtureServer m_server;
    std::unique_ptr<SocialNetworkFixture> m_networks;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_uploads;
    bool m_logging {false};
};
