#include "kit/helpers/WebImageDownloader.h"

#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/Digest.h"
#include "kit/foundation/FileUtil.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Sandbox.h"
#include "kit/net/HttpOperation.h"
#include "kit/uikit/UIImageCodec.h"
#include "kit/uikit/UIImageView.h"

#include <fstream>
#include <iterator>

namespace {

constexpr double kDefaultFrameDelay = 0.1;

bool isWebURL(const std::string& url) {
    const std::string scheme = urlScheme(url);
    return scheme == "http" || scheme == "https";
}

std::vector<uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

} // namespace

std::shared_ptr<const WebImage> WebImage::decode(std::span<const uint8_t> data) {
    // Only a GIF can be an animation; asking the GIF decoder about a PNG would log a refusal.
    auto frames = UIImageCodec::sniff(data) == UIImageCodec::Format::GIF
        ? UIImage::animatedFramesWithGIFData(data)
        : std::vector<UIImage::AnimationFrame> {};
    if (frames.size() > 1) {
        auto image = std::make_shared<WebImage>();
        for (const auto& frame : frames) {
            image->frames.push_back(frame.image);
            // Browsers show a frame with no delay for a tenth of a second; so do we.
            image->duration += frame.delay > 0.01 ? frame.delay : kDefaultFrameDelay;
        }
        image->image = image->frames.front();
        return image;
    }
    auto still = UIImage::imageWithData(data);
    if (!still) return nullptr;
    auto image = std::make_shared<WebImage>();
    image->image = std::move(still);
    return image;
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

WebImageDownloader& WebImageDownloader::shared() {
    static WebImageDownloader downloader(Sandbox::caches() / "WebImages");
    return downloader;
}

WebImageDownloader::WebImageDownloader(std::filesystem::path diskFolder, size_t memoryLimit)
    : m_diskFolder(std::move(diskFolder))
    , m_memoryLimit(std::max<size_t>(1, memoryLimit)) { }

WebImageDownloader::~WebImageDownloader() {
    *m_alive = false;
    for (auto& [url, operation] : m_operations)
        operation->cancel();
}

std::filesystem::path WebImageDownloader::diskPathForURL(const std::string& url) const {
    return m_diskFolder / Digest::md5Hex(std::span(reinterpret_cast<const uint8_t*>(url.data()), url.size()));
}

void WebImageDownloader::remember(const std::string& url, std::shared_ptr<const WebImage> image) {
    std::erase_if(m_memory, [&](const auto& entry) { return entry.first == url; });
    m_memory.emplace_front(url, std::move(image));
    while (m_memory.size() > m_memoryLimit)
        m_memory.pop_back();
}

std::shared_ptr<const WebImage> WebImageDownloader::cachedImageForURL(const std::string& url) {
    for (auto it = m_memory.begin(); it != m_memory.end(); ++it) {
        if (it->first != url) continue;
        m_memory.splice(m_memory.begin(), m_memory, it);
        return m_memory.front().second;
    }
    const auto bytes = readFile(diskPathForURL(url));
    if (bytes.empty()) return nullptr;
    auto image = WebImage::decode(bytes);
    if (!image) return nullptr;
    remember(url, image);
    return image;
}

void WebImageDownloader::downloadImageWithURL(const std::string& url, Completion completion) {
    if (!isWebURL(url)) {
        logWarning("webimage", "not a web address: " + url);
        DispatchQueue::main()->async([completion = std::move(completion)] {
            if (completion) completion(makeError("webimage", "not a web address"));
        });
        return;
    }
    if (auto cached = cachedImageForURL(url)) {
        DispatchQueue::main()->async([completion = std::move(completion), cached] {
            if (completion) completion(cached);
        });
        return;
    }
    auto& waiting = m_waiting[url];
    waiting.push_back(std::move(completion));
    if (waiting.size() > 1) return;
    std::weak_ptr<bool> alive = m_alive;
    auto operation
        = HttpOperation::create(HttpRequest::get(url), [this, alive, url](Result<HttpResponse> response) {
              if (!alive.lock()) return;
              m_operations.erase(url);
              if (!response) {
                  finish(url, response.error());
                  return;
              }
              const std::string& body = response->body;
              const std::span bytes(reinterpret_cast<const uint8_t*>(body.data()), body.size());
              auto image = WebImage::decode(bytes);
              if (!image) {
                  logWarning("webimage", "not an image: " + url);
                  finish(url, makeError("webimage", "not an image"));
                  return;
              }
              std::error_code error;
              std::filesystem::create_directories(m_diskFolder, error);
              std::ofstream out(diskPathForURL(url), std::ios::binary | std::ios::trunc);
              out.write(body.data(), std::streamsize(body.size()));
              if (!out) logWarning("webimage", "could not store " + diskPathForURL(url).string());
              remember(url, image);
              finish(url, std::shared_ptr<const WebImage>(image));
          });
    m_operations[url] = operation;
    operation->start();
}

void WebImageDownloader::finish(const std::string& url, Result<std::shared_ptr<const WebImage>> result) {
    auto node = m_waiting.extract(url);
    if (node.empty()) return;
    for (auto& completion : node.mapped())
        if (completion) completion(result);
}

void WebImageDownloader::cancel(const std::string& url) {
    auto it = m_operations.find(url);
    if (it == m_operations.end()) return;
    auto operation = it->second;
    operation->cancel();
}

void WebImageDownloader::clearMemory() {
    m_memory.clear();
}

void WebImageDownloader::clearDisk() {
    std::error_code error;
    std::filesystem::remove_all(m_diskFolder, error);
}
