#pragma once

#include <functional>
#include <memory>
#include <string>

class UIImageView;

/// Thumbnails of the shop's lists through the shared image downloader. Main queue only.
namespace ShopImageLoader {
inline constexpr const char* kPlaceholderName = "img_stickerShop_defaultPacketIcon.png";
/// Shows the placeholder, then the picture of `url` once it arrives, unless `stillWanted` says
/// the view shows something else by then (a reused cell).
void load(
    const std::shared_ptr<UIImageView>& imageView, const std::string& url, std::function<bool()> stillWanted);
} // namespace ShopImageLoader
