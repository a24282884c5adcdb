// Unpacks arbitrary bytes as a zip archive into a scratch folder; nothing may land outside it.
#include "kit/helpers/ZipArchiveReader.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

const fs::path& scratch() {
    static const fs::path path = [] {
        std::string pattern = (fs::temp_directory_path() / "zepa-fuzz-zip-XXXXXX").string();
        char* made = ::mkdtemp(pattern.data());
        return fs::path(made ? made : pattern);
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path& root = scratch();
    fs::path archive = root / "in.zip";
    fs::path box = root / "box";
    {
        std::ofstream out(archive, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    auto result = ZipArchiveReader::unzipFileAtPath(
        archive.string(), (box / "out").string(), nullptr, {.maxEntries = 64, .maxTotalBytes = 1 << 20});
    // Only the archive and the destination folder may exist under the scratch folder.
    for (const auto& item : fs::directory_iterator(root)) {
        auto name = item.path().filename();
        if (name != "in.zip" && name != "box") std::abort();
    }
    if (fs::exists(box))
        for (const auto& item : fs::directory_iterator(box))
            if (item.path().filename() != "out") std::abort();
    std::error_code ignored;
    fs::remove_all(box, ignored);
    (void)result;
    return 0;
}
