/*
 * Finds and fills the user's pictures folder. A process-wide override, guarded by one mutex, wins;
 * otherwise the folder is read from the desktop's user-dirs.dirs file on every call. pictures()
 * gathers the image files of that folder and of its album subfolder, sorts them newest first and
 * caps the list. writeImage encodes a UIImage as JPEG and writes it under a name built from the
 * time and a serial number. The free album function takes the folder on the caller's thread and
 * hands the write to a global queue.
 */
#include "kit/media/PhotoAlbum.h"

#include "kit/dispatch/Clock.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/FileUtil.h"
#include "kit/foundation/Log.h"
#include "kit/uikit/UIImage.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <regex>
#include <string>

namespace {

constexpr double kJpegQuality = 0.92;

std::mutex& folderMutex() {
    static std::mutex mutex;
    return mutex;
}

std::filesystem::path& overrideFolder() {
    static std::filesystem::path folder;
    return folder;
}

// An unset or empty HOME falls back to the system temporary folder, so a path is always returned.
std::filesystem::path homeFolder() {
    const char* home = std::getenv("HOME");
    return home && *home ? std::filesystem::path(home) : std::filesystem::temp_directory_path();
}

// XDG_PICTURES_DIR="$HOME/Pictures" in the desktop's user folders file.
std::filesystem::path desktopPicturesFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const auto configDir = config && *config ? std::filesystem::path(config) : homeFolder() / ".config";
    std::ifstream file(configDir / "user-dirs.dirs");
    const std::regex line(R"re(^\s*XDG_PICTURES_DIR\s*=\s*"([^"]*)")re");
    for (std::string text; std::getline(file, text);) {
        std::smatch match;
        if (!std::regex_search(text, match, line)) continue;
        std::string value = match[1];
        // A value that starts with $HOME is taken relative to home: "$HOME/Pictures" drops its
        // first six characters ("$HOME/") to give home/Pictures, and a bare "$HOME" (five
        // characters) gives the home folder itself.
        if (value.rfind("$HOME", 0) == 0)
            return homeFolder() / value.substr(std::min<size_t>(value.size(), 6));
        // Relative values that do not start with $HOME are skipped and later lines are still read;
        // if no line matches, the result is ~/Pictures.
        if (!value.empty() && value.front() == '/') return value;
    }
    return homeFolder() / "Pictures";
}

bool isPicture(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    std::transform(
        ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".gif" || ext == ".bmp";
}

void listPictures(const std::filesystem::path& folder,
    std::vector<std::pair<std::filesystem::file_time_type, std::filesystem::path>>& out) {
    std::error_code ec;
    // With an error code, a missing or unreadable folder lists nothing instead of throwing, so an
    // album folder that does not exist yet adds no entries.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (!entry.is_regular_file(ec) || !isPicture(entry.path())) continue;
        out.emplace_back(entry.last_write_time(ec), entry.path());
    }
}

} // namespace

std::filesystem::path PhotoAlbum::picturesFolder() {
    {
        std::lock_guard lock(folderMutex());
        if (!overrideFolder().empty()) return overrideFolder();
    }
    // The lock is released before the desktop file is read, so only the override check is
    // serialised.
    return desktopPicturesFolder();
}

void PhotoAlbum::setPicturesFolder(std::filesystem::path folder) {
    std::lock_guard lock(folderMutex());
    overrideFolder() = std::move(folder);
}

std::vector<std::filesystem::path> PhotoAlbum::pictures() {
    std::vector<std::pair<std::filesystem::file_time_type, std::filesystem::path>> found;
    const auto folder = picturesFolder();
    listPictures(folder, found);
    listPictures(folder / kAlbumFolderName, found);
    // Newest write time comes first; equal times fall back to path order, so repeated calls list
    // ties the same way.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    std::vector<std::filesystem::path> paths;
    for (size_t i = 0; i < found.size() && i < kMaxListedPictures; ++i)
        paths.push_back(found[i].second);
    return paths;
}

std::filesystem::path PhotoAlbum::writeImage(const UIImage& image) {
    return writeImage(image, picturesFolder());
}

std::filesystem::path PhotoAlbum::writeImage(
    const UIImage& image, const std::filesystem::path& picturesFolder) {
    auto data = UIImageJPEGRepresentation(image, kJpegQuality);
    if (data.empty()) {
        logWarning("album", "picture could not be encoded");
        return {};
    }
    // Two writes in the same millisecond share the stamp, and this counter keeps their names
    // apart, as in ZEPA_<ms>_0.jpg and ZEPA_<ms>_1.jpg.
    static std::atomic<unsigned> s_serial {0};
    const auto folder = picturesFolder / kAlbumFolderName;
    const auto stamp = static_cast<long long>(Clock::current().wallNow() * 1000);
    const auto path = folder / ("ZEPA_" + std::to_string(stamp) + "_" + std::to_string(s_serial++) + ".jpg");
    if (auto written = FileUtil::writeFileAtomically(path, data); !written) {
        logWarning("album", "picture not written: " + written.error().description());
        return {};
    }
    return path;
}

void UIImageWriteToSavedPhotosAlbum(std::shared_ptr<UIImage> image) {
    if (!image) return;
    // The folder of now: the setting may change (a test ends) before the worker writes.
    // writeImage logs a picture it could not write; nobody waits for the answer.
    DispatchQueue::global()->async(
        [image, folder = PhotoAlbum::picturesFolder()] { (void)PhotoAlbum::writeImage(*image, folder); });
}
