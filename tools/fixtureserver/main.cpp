// Serves the demo content on a free loopback port until interrupted:
//   zepa_fixture_server [content-dir]
// Files come from the content folder (".json", ".html" and ".php" texts have "{{BASE}}" replaced
// by the server's address), "archives/<name>" from the built shop and campaign archives, and
// "bundle/<name>" from the built bundle's pictures. Nothing outside those folders is served.
#include "tests/support/FixtureServer.h"
#include "tests/support/SocialNetworkFixture.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

volatile std::sig_atomic_t s_stop = 0;

/// The file under `root` that `relative` names, or empty when it is missing or outside root.
fs::path fileUnder(const fs::path& root, const std::string& relative) {
    std::error_code error;
    const fs::path base = fs::weakly_canonical(root, error);
    if (error) return {};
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

std::string typeOf(const fs::path& file) {
    const std::string extension = file.extension().string();
    if (extension == ".json" || extension == ".php") return "application/json; charset=utf-8";
    if (extension == ".html") return "text/html; charset=utf-8";
    if (extension == ".png") return "image/png";
    if (extension == ".zip") return "application/zip";
    return "application/octet-stream";
}

FixtureResponse answer(const FixtureRequest& request, const fs::path& content, const std::string& base) {
    std::fprintf(stderr, "%s %s\n", request.method.c_str(), request.target.c_str());
    std::string path = request.path.starts_with('/') ? request.path.substr(1) : request.path;
    // The network's page: agreeing comes back with a demo code and the app's state.
    if (path == "oauth2/authorize") return SocialNetworkFixture::sinaAuthorizePage(request, "demo");
    fs::path file;
    if (path.starts_with("archives/"))
        file = fileUnder(ZEPA_DEMO_ARCHIVES_DIR, path.substr(9));
    else if (path.starts_with("bundle/"))
        file = fileUnder(ZEPA_DEMO_BUNDLE_DIR, path.substr(7));
    else
        file = fileUnder(content, path);
    if (file.empty()) return FixtureResponse::text("not found", 404);
    const std::string type = typeOf(file);
    if (type.starts_with("application/zip")) return FixtureResponse::ranged(request, contents(file), type);
    std::string body = contents(file);
    if (type.find("charset") != std::string::npos)
        for (size_t at = body.find("{{BASE}}"); at != std::string::npos; at = body.find("{{BASE}}", at))
            body.replace(at, 8, base);
    return FixtureResponse::text(std::move(body), 200, type);
}

} // namespace

int main(int argc, char** argv) {
    const fs::path content = argc > 1 ? fs::path(argv[1]) : fs::path(ZEPA_DEMO_CONTENT_DIR);
    FixtureServer server;
    if (!server.start()) {
        std::fprintf(stderr, "zepa_fixture_server: no loopback port could be opened\n");
        return 1;
    }
    const std::string base = server.baseUrl();
    server.addPrefixHandler(
        "/", [content, base](const FixtureRequest& request) { return answer(request, content, base); });
    std::signal(SIGINT, [](int) { s_stop = 1; });
    std::signal(SIGTERM, [](int) { s_stop = 1; });
    std::printf("Serving %s on %s\n", content.c_str(), base.c_str());
    std::printf(
        "Put this address in <home>/Library/Preferences/Settings.plist under ContentServerBaseURL,\n"
        "AdServerBaseURL, AdStatisticsServerBaseURL, LegacyAdServerBaseURL and KouDaiServerBaseURL;\n"
        "for the demo Sina Weibo account also under SinaWeiboAPIBaseURL, with SinaWeiboAppKey \"demo\"\n"
        "and SinaWeiboRedirectURI set to this address followed by /sina/back.\n");
    std::fflush(stdout);
    while (!s_stop)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    server.stop();
    return 0;
}
