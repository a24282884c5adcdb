// Serves the demo back end on a free loopback port until interrupted:
//   zepa_fixture_server [--settings HOME] [--port PORT] [content-dir]
// With --settings, HOME's Library/Preferences/Settings.plist gets every address of this run
// (its other keys stay), so the app started with --home HOME talks to this server only. The
// app reads its settings when it starts: --port keeps the address of an earlier run, so a
// restarted server still answers a running app.
#include "tests/support/DemoServer.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

namespace {

volatile std::sig_atomic_t s_stop = 0;

int usage() {
    std::fprintf(stderr, "usage: zepa_fixture_server [--settings HOME] [--port PORT] [content-dir]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::filesystem::path content = ZEPA_DEMO_CONTENT_DIR;
    std::optional<std::filesystem::path> home;
    unsigned long port = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--settings") == 0) {
            if (i + 1 >= argc || !*argv[i + 1]) return usage();
            home = argv[++i];
        } else if (std::strcmp(argv[i], "--port") == 0) {
            if (i + 1 >= argc) return usage();
            char* end = nullptr;
            errno = 0;
            port = std::strtoul(argv[++i], &end, 10);
            if (errno || end == argv[i] || *end || port == 0 || port > 65535) return usage();
        } else if (argv[i][0] == '-') {
            return usage();
        } else {
            content = argv[i];
        }
    }
    DemoServer server({content, ZEPA_DEMO_ARCHIVES_DIR, ZEPA_DEMO_BUNDLE_DIR});
    server.setLogging(true);
    if (!server.start(uint16_t(port))) {
        if (port)
            std::fprintf(
                stderr, "zepa_fixture_server: loopback port %lu could not be opened (in use?)\n", port);
        else
            std::fprintf(stderr, "zepa_fixture_server: no loopback port could be opened\n");
        return 1;
    }
    const std::string base = server.baseUrl();
    std::signal(SIGINT, [](int) { s_stop = 1; });
    std::signal(SIGTERM, [](int) { s_stop = 1; });
    std::printf("Serving %s on %s\n", content.c_str(), base.c_str());
    if (home) {
        auto written = server.writeSettings(*home);
        if (!written) {
            std::fprintf(stderr, "zepa_fixture_server: %s\n", written.error().message.c_str());
            return 1;
        }
        std::printf("Wrote this server's settings to %s; start the app with --home %s\n"
                    "(an app already running keeps the address it started with: restart it, or give\n"
                    "this server the same --port %u next time)\n",
            written->c_str(), home->c_str(), unsigned(server.server().port()));
    } else {
        std::printf("Give --settings HOME to write every address of this run into HOME's Settings.plist.\n");
    }
    std::fflush(stdout);
    while (!s_stop)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    server.stop();
    return 0;
}
