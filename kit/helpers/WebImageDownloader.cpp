#include "kit/helpers/WebImageDownloader.h"

#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/Digest.h"
#include "kit/foundation/FileUtil.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Sandbox.h"
#include "kit/imagecodec/ImageCodec.h"
#include "kit/net/HttpOperation.h"
#include "kit/net/HttpRequest.h"
#include "kit/uikit/UIImageView.h"

#include <cerrno>

namespace {

constexpr double kDefaultFrameDelay = 0.1;

bool isWebURL(const std::string& url) {
    const std::string scheme = urlScheme(url);
    return scheme == "http" || scheme == "https";
}

// Pictures decoded as stills and as animations are kept apart.
std::string keyFor(const std::string& url, bool stillOnly) {
    return (stillOnly ? "still " : "frames ") + url;
}

// No answer larger than this is taken (the HTTP client's default), so none was ever stored.
constexpr uint64_t kMaxStoredBytes = HttpRequest::kMaxDocumentBytes;

// One line for a picture refused: which, and why.
void logRefused(const std::string& what, const std::string& url, const Error& error) {
    logWarning("webimage", what + " refused: " + escapedForLog(url) + " (" + error.description() + ")");
}

int64_t pixelsOf(const UIImage& picture) {
    const auto& bitmap = picture.cgImage();
    return bitmap ? int64_t(bitmap->width()) * bitmap->height() : 0;
}

} // namespace

Result<std::shared_ptr<const WebImage>> WebImage::decode(
    std::span<const uint8_t> data, const WebImageLimits& limits) {
    // Either decode applies the decoders' header rule with the pixels of what shows the picture.
    auto image = std::make_shared<WebImage>();
    if (!limits.stillOnly && ImageCodec::sniff(data) == ImageCodec::Format::GIF) {
        // Each frame is shrunk towards the box as it is decoded, as a still is, and all of them
        // together keep no more than a few stills would; a single frame is the still itself.
        const ImageCodec::KeptFrames kept {
            limits.keptPixels, limits.keptPixels * WebImageLimits::kAnimationKeptStills};
        auto frames = ImageCodec::decodeGifFrames(data, limits.maxPixels, kept);
        if (!frames) return frames.error();
        for (auto& frame : *frames) {
            image->frames.push_back(UIImage::imageWithCGImage(frame.bitmap, frame.scale));
            // Browsers show a frame with no delay for a tenth of a second; so do we.
            image->duration += frame.delay > 0.01 ? frame.delay : kDefaultFrameDelay;
        }
        image->image = image->frames.front();
        if (image->frames.size() == 1) {
            image->frames.clear();
            image->duration = 0;
        }
        return std::shared_ptr<const WebImage>(std::move(image));
    }
    if (limits.keptPixels > 0) {
        // Refused quietly: the caller logs the refusal with the picture's URL.
        auto still = ShownPicture {limits.keptPixels, limits.maxPixels}.decodeQuietly(data);
        if (!still) return still.error();
        image->image = std::move(*still);
    } else {
        auto still = ImageCodec::decode(data, {.maxPixels = limits.maxPixels});
        if (!still) return still.error();
        image->image = UIImage::imageWithCGImage(still->bitmap, 1, still->orientation);
    }
    image->frames.clear();
    image->duration = 0;
    return std::shared_ptr<const WebImage>(std::move(image));
}

size_t WebImage::decodedBytes() const {
    auto bytesOf = [](const std::shared_ptr<UIImage>& picture) {
        const auto* bitmap = picture ? picture->cgImage().get() : nullptr;
        return bitmap ? size_t(bitmap->width()) * size_t(bitmap->height()) * 4 : 0;
    };
    size_t total = 0;
    for (const auto& frame : frames)
        total += bytesOf(frame);
    return frames.empty() ? bytesOf(image) : total;
}

void WebImage::showIn(UIImageView& imageView) const {
    imageView.stopAnimating();
    imageView.setImage(image);
    if (!isAnimated()) {
        imageView.setAnimationImages({});
        return;
    }
    imageView.setAnimationImages(frames);
    imageView.setAnimationDuration(duration);
    imageView.setAnimationRepeatCount(0);
    imageView.startAnimating();
}

namespace {

std::unique_ptr<WebImageDownloader>& sharedSlot() {
    static std::unique_ptr<WebImageDownloader> s_downloader;
    return s_downloader;
}

} // namespace

WebImageDownloader& WebImageDownloader::shared() {
    auto& shared = sharedSlot();
    // A read or download whose answer was dropped unrun would keep its picture waiting for good:
    // every later ask for it would join the wait. No UnderWay token: the waiting completions hold
    // views, which go on the main thread only, while a transfer's answer may be let go on the
    // network thread; and the downloads are kept to be cancelled.
    static const bool resetWhenDropped = (RunLoop::main().onTasksDropped([] {
        if (auto& downloader = sharedSlot()) downloader->forgetUnanswered();
    }),
        true);
    (void)resetWhenDropped;
    const auto folder = Sandbox::caches() / kSharedFolderName;
    // Another home's pictures are not this one's, nor is its folder the place for new ones.
    if (!shared || shared->m_diskFolder != folder) shared = std::make_unique<WebImageDownloader>(folder);
    return *shared;
}

void WebImageDownloader::resetShared() {
    sharedSlot().reset();
}

WebImageDownloader::WebImageDownloader(std::filesystem::path diskFolder, size_t memoryBudgetMiB)
    : m_diskFolder(std::move(diskFolder))
    , m_memory(memoryBudgetMiB << 20) { }

WebImageDownloader::~WebImageDownloader() {
    *m_alive = false;
    for (auto& [key, operation] : m_operations)
        operation->cancel();
}

std::filesystem::path WebImageDownloader::diskPathForURL(const std::string& url) const {
    return m_diskFolder / Digest::md5Hex(std::span(reinterpret_cast<const uint8_t*>(url.data()), url.size()));
}

void WebImageDownloader::remember(const std::string& key, std::shared_ptr<const WebImage> image) {
    const size_t cost = image->decodedBytes();
    m_memory.setObject(std::move(image), key, cost);
}

std::shared_ptr<const WebImage> WebImageDownloader::memoryImage(
    const std::string& url, const WebImageLimits& limits) {
    std::shared_ptr<const WebImage> found = m_memory.objectForKey(keyFor(url, limits.stillOnly));
    // A still may be the first frame of an animation already at hand.
    if (!found && limits.stillOnly) {
        if (auto animated = m_memory.objectForKey(keyFor(url, false))) {
            auto still = std::make_shared<WebImage>();
            still->image = animated->image;
            found = std::move(still);
        }
    }
    if (!found || found->decodedBytes() > size_t(limits.maxPixels) * 4) return nullptr;
    if (limits.keptPixels > 0 && found->frames.empty() && found->image
        && pixelsOf(*found->image) > limits.keptPixels)
        return nullptr;
    return found;
}

std::shared_ptr<const WebImage> WebImageDownloader::cachedImageForURL(
    const std::string& url, const WebImageLimits& limits) {
    return memoryImage(url, limits);
}

void WebImageDownloader::readStored(
    const std::string& url, const WebImageLimits& limits, StoredCompletion then) {
    // One read for everybody who asks for the same file with the same limits meanwhile.
    const std::string key = keyFor(url, limits.stillOnly);
    const std::string readKey
        = key + '\n' + std::to_string(limits.maxPixels) + '\n' + std::to_string(limits.keptPixels);
    auto& readers = m_reading[readKey];
    readers.push_back(std::move(then));
    if (readers.size() > 1) return;
    struct Stored {
        Result<std::shared_ptr<const WebImage>> image {nullptr}; // nullptr: nothing stored
        bool removed {false};
    };
    std::weak_ptr<bool> alive = m_alive;
    const std::filesystem::path path = diskPathForURL(url);
    // A file damaged again after it was fetched anew stays refused: the server is asked once.
    const bool mayRemove = !m_removedDamaged.contains(path);
    // A stored picture came from a server: it may be large or hostile, so it is checked from its
    // header and decoded off the main thread. The completions wait on the main queue.
    DispatchQueue::global()->runThenOnMain(
        [path, limits, url, mayRemove] {
            Stored stored;
            const FileUtil::FileStamp stamp = FileUtil::stampOf(path);
            // Only a regular file no larger than any answer taken: a link, a FIFO, a socket, a
            // folder or a file too large is a damaged entry, refused without blocking.
            auto bytes = FileUtil::readKeptFile(path, kMaxStoredBytes);
            if (!bytes && !FileUtil::isDamagedEntry(bytes.error())) {
                // Nothing stored; or the file is not to blame, and the next read may pass.
                if (bytes.error().code != ENOENT) stored.image = bytes.error();
                return stored;
            }
            if (bytes)
                stored.image = WebImage::decode(*bytes, limits);
            else
                stored.image = bytes.error();
            if (stored.image) return stored;
            logRefused("stored picture", url, stored.image.error());
            // A picture too costly for this use is so wherever it comes from, and another use may
            // take it: it stays. Anything else was cut short or damaged after it was stored (it
            // decoded when it came): it goes, unless it was replaced meanwhile, so it is fetched again.
            if (ImageCodec::isRefusedForCost(stored.image.error()) || !mayRemove) return stored;
            if (FileUtil::stampOf(path) != stamp) return stored;
            if (!FileUtil::removeItem(path)) return stored;
            logInfo("webimage", "damaged stored picture removed: " + escapedForLog(url));
            stored.image = std::shared_ptr<const WebImage>();
            stored.removed = true;
            return stored;
        },
        [this, alive, key, readKey, path](Stored stored) {
            if (!alive.lock()) return;
            if (stored.removed) m_removedDamaged.insert(path);
            if (stored.image && *stored.image) remember(key, *stored.image);
            auto node = m_reading.extract(readKey);
            if (node.empty()) return;
            for (auto& reader : node.mapped())
                reader(stored.image);
        });
}

void WebImageDownloader::loadCachedImageWithURL(
    const std::string& url, const WebImageLimits& limits, Completion completion) {
    if (auto cached = memoryImage(url, limits)) {
        DispatchQueue::main()->async([completion = std::move(completion), cached] {
            if (completion) completion(cached);
        });
        return;
    }
    readStored(
        url, limits, [completion = std::move(completion)](Result<std::shared_ptr<const WebImage>> stored) {
            if (!completion) return;
            if (stored && !*stored)
                completion(makeError("webimage", "no stored picture"));
            else
                completion(std::move(stored));
        });
}

void WebImageDownloader::downloadImageWithURL(
    const std::string& url, const WebImageLimits& limits, Completion completion) {
    if (!isWebURL(url)) {
        // No address at all is a picture the record does not have, not a fault to log.
        if (!url.empty()) logWarning("webimage", "not a web address: " + escapedForLog(url));
        DispatchQueue::main()->async([completion = std::move(completion)] {
            if (completion) completion(makeError("webimage", "not a web address"));
        });
        return;
    }
    if (auto cached = memoryImage(url, limits)) {
        DispatchQueue::main()->async([completion = std::move(completion), cached] {
            if (completion) completion(cached);
        });
        return;
    }
    const std::string key = keyFor(url, limits.stillOnly);
    auto& waiting = m_waiting[key];
    waiting.push_back(std::move(completion));
    if (waiting.size() > 1) return;
    readStored(url, limits, [this, url, key, limits](Result<std::shared_ptr<const WebImage>> stored) {
        if (stored && !*stored)
            fetch(url, key, limits);
        else
            finish(key, std::move(stored));
    });
}

void WebImageDownloader::fetch(const std::string& url, const std::string& key, const WebImageLimits& limits) {
    std::weak_ptr<bool> alive = m_alive;
    auto operation = HttpOperation::create(
        HttpRequest::get(url), [this, alive, url, key, limits](Result<HttpResponse> response) {
            if (!alive.lock()) return;
            m_operations.erase(key);
            if (!response) {
                finish(key, response.error());
                return;
            }
            // The picture is checked and decoded on a worker; only what decoded is stored.
            DispatchQueue::global()->runThenOnMain(
                [url, limits, body = std::move(response->body), path = diskPathForURL(url)] {
                    const std::span bytes(reinterpret_cast<const uint8_t*>(body.data()), body.size());
                    auto image = WebImage::decode(bytes, limits);
                    if (!image) {
                        logRefused("picture", url, image.error());
                        return image;
                    }
                    // Whole or not at all: a kill, a crash or a full disk during the write
                    // leaves the file as it was, never a picture cut short.
                    if (auto stored = FileUtil::writeFileAtomically(path, bytes); !stored)
                        logWarning("webimage",
                            "could not store " + escapedForLog(url) + ": " + stored.error().description());
                    return image;
                },
                [this, alive, key](Result<std::shared_ptr<const WebImage>> image) {
                    if (!alive.lock()) return;
                    if (image) remember(key, *image);
                    finish(key, std::move(image));
                });
        });
    m_operations[key] = operation;
    operation->start();
}

void WebImageDownloader::finish(const std::string& key, Result<std::shared_ptr<const WebImage>> result) {
    auto node = m_waiting.extract(key);
    if (node.empty()) return;
    for (auto& completion : node.mapped())
        if (completion) completion(result);
}

void WebImageDownloader::cancel(const std::string& url) {
    for (bool still : {false, true}) {
        auto it = m_operations.find(keyFor(url, still));
        if (it == m_operations.end()) continue;
        auto operation = it->second;
        operation->cancel();
    }
}

void WebImageDownloader::forgetUnanswered() {
    m_reading.clear();
    m_waiting.clear();
    m_operations.clear();
}

void WebImageDownloader::clearMemory() {
    m_memory.removeAllObjects();
}

void WebImageDownloader::clearDisk() {
    std::error_code error;
    std::filesystem::remove_all(m_diskFolder, error);
}
