#pragma once

#include <filesystem>
#include <memory>
#include <vector>

class UIImage;

/// The photo album of this machine: the user's pictures folder (the desktop's Pictures folder,
/// unless the pictures setting names another). The album's own pictures go into its "ZEPA"
/// folder. Any queue.
class PhotoAlbum {
public:
    static constexpr const char* kAlbumFolderName = "ZEPA";
    static constexpr size_t kMaxListedPictures = 500;

    /// The folder set by setPicturesFolder, else XDG_PICTURES_DIR of the desktop's user folders,
    /// else ~/Pictures.
    static std::filesystem::path picturesFolder();
    /// Overrides the folder for this process; an empty path restores the desktop's.
    static void setPicturesFolder(std::filesystem::path folder);
    /// The image files of the pictures folder and its album folder, newest first.
    static std::vector<std::filesystem::path> pictures();
    /// Writes the picture as a JPEG into the album folder now; the file written or an empty path.
    static std::filesystem::path writeImage(const UIImage& image);
    /// The same into the album folder of the pictures folder given.
    static std::filesystem::path writeImage(
        const UIImage& image, const std::filesystem::path& picturesFolder);
};

/// The platform's album write: the picture goes into the album folder of the pictures folder of
/// the moment of the call, on a global queue, with no answer; a refused write is only logged.
void UIImageWriteToSavedPhotosAlbum(std::shared_ptr<UIImage> image);
