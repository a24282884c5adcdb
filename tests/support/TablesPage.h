#pragma once

// A big page of tables with a few small pictures of their own size, as pages of prices and
// timetables are: what the web view builds on a worker and keeps while it is shown.

#include "kit/imagecodec/tests/GeneratedPng.h"
#include "tests/support/FixtureServer.h"

#include <cstdint>
#include <string>

/// About `bytes` of tables, with `pictures` pictures /table-picture<N>.png spread among them.
inline std::string tablesPage(size_t bytes, int pictures) {
    std::string page = "<!DOCTYPE html><html><head><title>Tables</title></head><body>";
    const size_t rowsPerTable = 20;
    int row = 0, shown = 0;
    while (page.size() < bytes) {
        if (shown < pictures && page.size() >= bytes * size_t(shown) / size_t(pictures))
            page += "<p><img src=\"table-picture" + std::to_string(++shown) + ".png\"></p>";
        page += "<table border=1>";
        for (size_t r = 0; r < rowsPerTable; ++r, ++row)
            page += "<tr><td>" + std::to_string(row) + "</td><td>价格 " + std::to_string(row * 7 % 1000)
                + "</td><td>Some words in a cell</td><td><a href=\"#r" + std::to_string(row)
                + "\">more</a></td></tr>";
        page += "</table>";
    }
    return page + "</body></html>";
}

/// Serves tablesPage() at `path` and its pictures, each a file of its own.
inline void serveTablesPage(FixtureServer& server, const std::string& path, size_t bytes, int pictures) {
    server.addRoute(
        path, FixtureResponse::text(tablesPage(bytes, pictures), 200, "text/html; charset=utf-8"));
    for (int i = 1; i <= pictures; ++i)
        server.addRoute("/table-picture" + std::to_string(i) + ".png",
            FixtureResponse::text(plainPng(120 + i, 80, uint8_t(30 * i), 90, 160), 200, "image/png"));
}
