#pragma once

#include "kit/foundation/LRUCache.h"
#include "kit/foundation/Result.h"
#include "kit/uikit/ShownPicture.h"
#include "kit/uikit/UIImage.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class HttpOperation;
class UIImageView;

/// How large a picture from the web may decode, by what shows it: a canvas larger than
/// `maxPixels` is refused before decoding, and an animation keeps only the frames that fit in
/// it. Where a still is shown, only the first frame of a GIF is decoded. A still of more than
/// `keptPixels` is decoded towards that many (ShownPicture), and so is each frame of an
/// animation: the presets are the boxes their screens show them in at the window's largest zoom.
struct WebImageLimits {
    /// An animation's frames are each decoded towards `keptPixels` too, and together keep at most
    /// this many times that: a long one keeps its frames smaller.
    static constexpr int64_t kAnimationKeptStills = 2;

    int64_t maxPixels {ImageCodec::kMaxAnimationPixels};
    bool stillOnly {false};
    int64_t keptPixels {0}; // 0: as many as the picture has

    /// A list thumbnail of 80 points, which may animate.
    static WebImageLimits thumbnail() {
        return {.maxPixels = 4'000'000, .keptPixels = ShownPicture::inBox({80, 80}).keptPixels};
    }
    /// A still tile of a screen (the home screen's ad tile).
    static WebImageLimits tile() {
        return {.maxPixels = 2'000'000, .stillOnly = true, .keptPixels = ShownPicture::kMaxKeptPixels};
    }
    /// A packet's poster.
    static WebImageLimits poster() {
        return {.maxPixels = 2'000'000, .stillOnly = true, .keptPixels = ShownPicture::kMaxKeptPixels};
    }
    /// The full-screen launch cover.
    static WebImageLimits launchCover() {
        return {.maxPixels = 4'000'000, .stillOnly = true, .keptPixels = ShownPicture::kMaxKeptPixels};
    }
};

/// A picture from the web: a still image, or the frames of an animated GIF that loop for
/// `duration` seconds a round. Any queue: immutable once made.
struct WebImage {
    std::shared_ptr<UIImage> image; // the first frame of an animation
    std::vector<std::shared_ptr<UIImage>> frames;
    double duration {0};

    bool isAnimated() const { return frames.size() > 1; }
    /// Decodes still or animated image data, reading its header once; the codec's error, not
    /// logged, for data that is no image or is larger than the limits allow.
    static Result<std::shared_ptr<const WebImage>> decode(
        std::span<const uint8_t> data, const WebImageLimits& limits = {});
    /// Bytes of its decoded pixels.
    size_t decodedBytes() const;
    /// Shows it in the image view, looping an animation forever.
    void showIn(UIImageView& imageView) const;
};

/// Loads remote pictures for lists: from a memory cache (decoded pictures up to a budget of
/// `memoryBudgetMiB`, least recently used out), else from a disk cache folder (one file per URL,
/// named by the URL's MD5), else over the kit HTTP client, storing what arrives in both. Files
/// are read, checked, decoded and written on a worker, never on the main thread; a file is written
/// whole or not at all. A stored file that no longer decodes (cut short or damaged) is removed and
/// fetched again, once in the downloader's life; one refused only for what it would cost in this
/// use stays, and is not fetched again. Requests for a
/// URL already on its way share one download. Only http and https URLs load. Completions run on
/// the main queue. A refused picture is logged once with its URL and reason, and every waiting
/// completion gets that error. Main queue only.
class WebImageDownloader {
public:
    using Completion = std::function<void(Result<std::shared_ptr<const WebImage>>)>;

    /// The downloader of the sandbox's home, caching under its Library/Caches/WebImages; made
    /// again when the home moves, so the reference is for the call at hand, not to keep.
    static WebImageDownloader& shared();
    /// Drops the shared downloader (tests): its memory, and the downloads it waits for.
    static void resetShared();
    static constexpr const char* kSharedFolderName = "WebImages";

    static constexpr size_t kDefaultMemoryBudgetMiB = 64;

    explicit WebImageDownloader(
        std::filesystem::path diskFolder, size_t memoryBudgetMiB = kDefaultMemoryBudgetMiB);
    ~WebImageDownloader();

    /// Answers from memory at once (still through the main queue), else from disk or the network.
    void downloadImageWithURL(const std::string& url, Completion completion) {
        downloadImageWithURL(url, WebImageLimits {}, std::move(completion));
    }
    void downloadImageWithURL(const std::string& url, const WebImageLimits& limits, Completion completion);
    /// The picture when the memory cache holds it, else nullptr; reads no file and never downloads.
    std::shared_ptr<const WebImage> cachedImageForURL(
        const std::string& url, const WebImageLimits& limits = {});
    /// The picture from memory, else from the disk cache (read and decoded on a worker); never
    /// downloads. A URL with no stored file, or whose file is refused, gets an error (a damaged
    /// file is removed, so that the next download fetches it again). Answers
    /// through the main queue, never before this returns.
    void loadCachedImageWithURL(const std::string& url, const WebImageLimits& limits, Completion completion);
    /// Bytes of the decoded pictures held in memory.
    size_t memoryBytes() const { return m_memory.totalCost(); }
    /// Stops the URL's download; its waiting completions get a cancellation error.
    void cancel(const std::string& url);
    void clearMemory();
    void clearDisk();

    std::filesystem::path diskPathForURL(const std::string& url) const;

private:
    std::shared_ptr<const WebImage> memoryImage(const std::string& url, const WebImageLimits& limits);
    void remember(const std::string& key, std::shared_ptr<const WebImage> image);
    /// Reads and decodes the stored file of `url` on a worker, then keeps what decoded and hands
    /// it to `then` on the main queue: nullptr when no file is stored, an error when it is refused.
    /// Asked again for the same file and limits meanwhile, it reads it once.
    using StoredCompletion = std::function<void(Result<std::shared_ptr<const WebImage>>)>;
    void readStored(const std::string& url, const WebImageLimits& limits, StoredCompletion then);
    void fetch(const std::string& url, const std::string& key, const WebImageLimits& limits);
    void finish(const std::string& key, Result<std::shared_ptr<const WebImage>> result);
    /// Forgets the reads and downloads under way, their completions unanswered: for answers
    /// dropped unrun (RunLoop::dropPendingTasks()), which would leave their pictures waiting.
    void forgetUnanswered();

    std::filesystem::path m_diskFolder;
    LRUCache<std::shared_ptr<const WebImage>> m_memory; // by decoding key
    std::map<std::string, std::vector<Completion>> m_waiting; // by decoding key
    std::map<std::string, std::vector<StoredCompletion>> m_reading; // by decoding key and limit
    std::map<std::string, std::shared_ptr<HttpOperation>> m_operations;
    std::set<std::filesystem::path> m_removedDamaged; // stored files removed as damaged
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
