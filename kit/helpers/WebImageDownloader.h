#pragma once

#include "kit/foundation/Result.h"
#include "kit/uikit/UIImage.h"

#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

class HttpOperation;
class UIImageView;

/// A picture from the web: a still image, or the frames of an animated GIF that loop for
/// `duration` seconds a round. Any queue: immutable once made.
struct WebImage {
    std::shared_ptr<UIImage> image; // the first frame of an animation
    std::vector<std::shared_ptr<UIImage>> frames;
    double duration {0};

    bool isAnimated() const { return frames.size() > 1; }
    /// Decodes still or animated image data; nullptr for data that is no image.
    static std::shared_ptr<const WebImage> decode(std::span<const uint8_t> data);
    /// Shows it in the image view, looping an animation forever.
    void showIn(UIImageView& imageView) const;
};

/// Loads remote pictures for lists: from a memory cache (the most recently used `memoryLimit`
/// pictures), else from a disk cache folder (one file per URL, named by the URL's MD5), else
/// over the kit HTTP client, storing what arrives in both. Requests for a URL already on its way
/// share one download. Only http and https URLs load. Completions run on the main queue.
/// Main queue only.
class WebImageDownloader {
public:
    using Completion = std::function<void(Result<std::shared_ptr<const WebImage>>)>;

    /// The app's downloader, caching under Library/Caches/WebImages.
    static WebImageDownloader& shared();

    explicit WebImageDownloader(std::filesystem::path diskFolder, size_t memoryLimit = 100);
    ~WebImageDownloader();

    /// Answers from a cache at once (still through the main queue) or downloads.
    void downloadImageWithURL(const std::string& url, Completion completion);
    /// The picture when a cache holds it, else nullptr; never downloads.
    std::shared_ptr<const WebImage> cachedImageForURL(const std::string& url);
    /// Stops the URL's download; its waiting completions get a cancellation error.
    void cancel(const std::string& url);
    void clearMemory();
    void clearDisk();

    std::filesystem::path diskPathForURL(const std::string& url) const;

private:
    void remember(const std::string& url, std::shared_ptr<const WebImage> image);
    void finish(const std::string& url, Result<std::shared_ptr<const WebImage>> result);

    std::filesystem::path m_diskFolder;
    size_t m_memoryLimit;
    std::list<std::pair<std::string, std::shared_ptr<const WebImage>>> m_memory; // most recent first
    std::map<std::string, std::vector<Completion>> m_waiting;
    std::map<std::string, std::shared_ptr<HttpOperation>> m_operations;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
