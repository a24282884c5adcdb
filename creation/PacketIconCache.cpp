#include "creation/PacketIconCache.h"

#include "creation/StickerMakerPackageCollectionViewCell.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/uikit/ShownPicture.h"
#include "kit/uikit/UIImage.h"

#include <sys/stat.h>

namespace {

// The path with the file's size and time: a packet downloaded again over the same folder
// brings new pictures under the same names.
std::string keyFor(const std::string& path) {
    struct stat info { };
    if (::stat(path.c_str(), &info) != 0) return path;
    return path + '\n' + std::to_string(info.st_size) + ':' + std::to_string(info.st_mtim.tv_sec) + '.'
        + std::to_string(info.st_mtim.tv_nsec);
}

} // namespace

void PacketIconCache::load(const std::string& path, Ready ready) {
    const std::string key = keyFor(path);
    if (auto known = m_images.find(key); known != m_images.end()) {
        if (ready) ready(known->second);
        return;
    }
    auto [waiting, first] = m_waiting.try_emplace(key);
    if (ready) waiting->second.push_back(std::move(ready));
    if (!first) return;
    std::weak_ptr<PacketIconCache> weakSelf = shared_from_this();
    // Decoded towards the selected icon's box; one far larger is refused from its header.
    const ShownPicture rule
        = ShownPicture::inBox(StickerMakerPackageCollectionViewCell::kSelectedIconFrame.size);
    DispatchQueue::global()->runThenOnMain(
        [path, rule]() -> std::shared_ptr<UIImage> {
            auto image = rule.decodeFile(path);
            return image ? *image : nullptr;
        },
        [weakSelf, key](std::shared_ptr<UIImage> image) {
            auto self = weakSelf.lock();
            if (!self) return;
            self->m_images[key] = image;
            auto found = self->m_waiting.find(key);
            if (found == self->m_waiting.end()) return;
            auto callbacks = std::move(found->second);
            self->m_waiting.erase(found);
            for (auto& callback : callbacks)
                callback(image);
        });
}

void PacketIconCache::prefetch(const std::string& path) {
    if (!path.empty()) load(path, nullptr);
}
