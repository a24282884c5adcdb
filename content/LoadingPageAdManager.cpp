#include "content/LoadingPageAdManager.h"

#include "Utilities/PXImageCache.h"
#include "content/ContentServer.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/JSON.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Sandbox.h"
#include "kit/imagecodec/ImageCodec.h"
#include "kit/net/HttpOperation.h"
#include "kit/uikit/ShownPicture.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIScreen.h"

#include <algorithm>
#include <random>

namespace {

constexpr const char* kDomain = "loading-ad";
constexpr double kListTimeout = 60;
constexpr double kPictureTimeout = 300;

std::shared_ptr<LoadingPageAdManager>& sharedSlot() {
    static std::shared_ptr<LoadingPageAdManager> s_manager;
    return s_manager;
}

} // namespace

std::shared_ptr<LoadingPageAdManager> LoadingPageAdManager::sharedManager() {
    auto& shared = sharedSlot();
    // A picture whose answer was dropped unrun would keep its completion (and the screen it holds).
    // No UnderWay token: the completions are kept here so that the decoding worker never holds
    // them, nor the screen they hold.
    static const bool resetWhenDropped = (RunLoop::main().onTasksDropped([] {
        if (sharedSlot()) sharedSlot()->m_waiting.clear();
    }),
        true);
    (void)resetWhenDropped;
    // Another home's pictures and list are not this one's.
    if (!shared || shared->m_imageCache->diskCachePath() != cacheFolderOfHome()) shared = create();
    return shared;
}

void LoadingPageAdManager::resetSharedManager() {
    sharedSlot().reset();
}

std::string LoadingPageAdManager::cacheFolderOfHome() {
    return (Sandbox::library() / kNamespace).string();
}

std::shared_ptr<LoadingPageAdManager> LoadingPageAdManager::create() {
    return std::shared_ptr<LoadingPageAdManager>(new LoadingPageAdManager());
}

LoadingPageAdManager::LoadingPageAdManager()
    : m_imageCache(std::make_shared<PXImageCache>(PXImageCacheSavePathLibrary, kNamespace)) {
    auto generator = std::make_shared<std::mt19937>(std::random_device {}());
    m_randomSource = [generator]() { return static_cast<uint32_t>((*generator)()); };
}

void LoadingPageAdManager::requestLoadingPageAd() {
    if (m_isRequestFinish) return;
    const std::string url = ContentServer::urlForPath(kDocumentPath);
    // No content server set: the feature stays quietly offline.
    if (url.empty()) return;
    for (const auto& operation : m_operationQueue)
        operation->cancel();
    m_operationQueue.clear();

    HttpRequest request = HttpRequest::get(url);
    request.timeoutSeconds = kListTimeout;
    request.setHeader("Cache-Control", "no-cache");
    std::weak_ptr<LoadingPageAdManager> weakSelf = weak_from_this();
    auto operation = HttpOperation::create(std::move(request), [weakSelf](Result<HttpResponse> answer) {
        auto self = weakSelf.lock();
        if (!self) return;
        if (!answer) {
            logWarning(kDomain, "loading-page list fetch failed: " + answer.error().message);
            return;
        }
        self->listFetched(answer->body);
    });
    operation->start();
}

void LoadingPageAdManager::listFetched(const std::string& body) {
    auto list = JSON::parse(body);
    if (!list || !list->isArray()) {
        logWarning(kDomain, "loading-page list is not a JSON array");
        return;
    }
    m_urlStrArray.clear();
    for (const Value& entry : list->asArray()) {
        auto url = entry["original_pic"].toText();
        if (url && !url->empty()) downloadAdImage(*url);
    }
    m_isRequestFinish = true;
}

void LoadingPageAdManager::downloadAdImage(const std::string& url) {
    // Whatever stands at the stored copy's path is looked at on the cache's queue, never on the
    // main thread; the answers come back in the order of the list.
    std::weak_ptr<LoadingPageAdManager> weakSelf = weak_from_this();
    m_imageCache->ioQueue()->runThenOnMain(
        [cache = m_imageCache, url] { return cache->diskDataForKey(url) != nullptr; },
        [weakSelf, url](bool stored) {
            auto self = weakSelf.lock();
            if (!self) return;
            if (stored)
                self->m_urlStrArray.push_back(url);
            else
                self->fetchAdImage(url);
        });
}

void LoadingPageAdManager::fetchAdImage(const std::string& url) {
    HttpRequest request = HttpRequest::get(url);
    request.timeoutSeconds = kPictureTimeout;
    request.setHeader("Cache-Control", "no-cache");
    std::weak_ptr<LoadingPageAdManager> weakSelf = weak_from_this();
    auto operation = std::make_shared<std::shared_ptr<HttpOperation>>();
    *operation
        = HttpOperation::create(std::move(request), [weakSelf, url, operation](Result<HttpResponse> answer) {
              auto self = weakSelf.lock();
              if (!self) return;
              auto& queue = self->m_operationQueue;
              queue.erase(std::remove(queue.begin(), queue.end(), *operation), queue.end());
              operation->reset();
              if (!answer) {
                  logWarning(kDomain, "loading-page picture download failed: " + answer.error().message);
                  return;
              }
              self->m_imageCache->storeData(
                  std::vector<uint8_t>(answer->body.begin(), answer->body.end()), url, true);
              self->m_urlStrArray.push_back(url);
          });
    m_operationQueue.push_back(*operation);
    (*operation)->start();
}

void LoadingPageAdManager::loadingPageAdImageRandom(ImageCompletion completion) {
    const uint64_t ticket = ++m_lastTicket;
    m_waiting[ticket] = std::move(completion);
    std::weak_ptr<LoadingPageAdManager> weakSelf = weak_from_this();
    if (m_urlStrArray.empty()) {
        DispatchQueue::main()->async([weakSelf, ticket] {
            if (auto self = weakSelf.lock()) self->answer(ticket, nullptr);
        });
        return;
    }
    const std::string url = m_urlStrArray[m_randomSource() % m_urlStrArray.size()];
    // A server's picture may be large or hostile: it is read, checked from its header and decoded
    // on a worker, so the loading screen opens and animates meanwhile. The worker holds neither
    // the manager nor the completion (nor the screen it may hold): only the picture comes back.
    // It shows below the loading picture, never wider than the screen.
    const ShownPicture rule = ShownPicture::inBox(UIScreen::mainScreen().bounds().size);
    struct Picked {
        std::shared_ptr<UIImage> image;
        bool damaged {false}; // stored, but cut short or damaged since
    };
    DispatchQueue::global()->runThenOnMain(
        [cache = m_imageCache, url, rule]() -> Picked {
            // A refused picture is logged once, with its URL and reason, where it is decoded.
            // Gone since it was listed, or removed as damaged (no regular file, too large): the
            // tip shows, and it is fetched again.
            const auto data = cache->diskDataForKey(url);
            if (!data) {
                logWarning(kDomain,
                    "cached loading-page picture cannot be read: " + escapedForLog(url) + "; the tip shows");
                return {nullptr, true};
            }
            auto image = rule.decode(*data, "loading-page picture " + escapedForLog(url));
            if (image) return {*image};
            return {nullptr, !ImageCodec::isRefusedForCost(image.error())};
        },
        [weakSelf, ticket, url](Picked picked) {
            auto self = weakSelf.lock();
            if (!self) return;
            if (picked.damaged) self->fetchDamagedAgain(url);
            self->answer(ticket, std::move(picked.image));
        });
}

void LoadingPageAdManager::fetchDamagedAgain(const std::string& url) {
    // The server's copy may be whole; one that comes damaged again stays until the next run.
    if (!m_fetchedAgain.insert(url).second) return;
    logInfo(kDomain, "damaged loading-page picture fetched again: " + escapedForLog(url));
    std::erase(m_urlStrArray, url);
    // The file goes before the new copy is written: both run in turn on the cache's queue.
    m_imageCache->removeDataForKey(url);
    fetchAdImage(url);
}

void LoadingPageAdManager::answer(uint64_t ticket, std::shared_ptr<UIImage> image) {
    auto waiting = m_waiting.extract(ticket);
    if (waiting.empty() || !waiting.mapped()) return;
    waiting.mapped()(image ? std::move(image) : UIImage::imageNamed(kTipImageName));
}

void LoadingPageAdManager::clearMemory() {
    m_imageCache->clearMemory();
}
