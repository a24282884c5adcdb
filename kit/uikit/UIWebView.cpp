#include "kit/uikit/UIWebView.h"

#include "kit/dispatch/Clock.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NSBundle.h"
#include "kit/foundation/PercentEncoding.h"
#include "kit/foundation/Sandbox.h"
#include "kit/imagecodec/ImageCodec.h"
#include "kit/net/HttpOperation.h"
#include "kit/uikit/UIApplication.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIImageGraphics.h"
#include "kit/uikit/UIScrollView.h"
#include "kit/web/WebDocument.h"
#include "kit/web/WebPictureBudget.h"
#include "kit/web/WebURL.h"
#include "kit/web/WholeDecodeTurn.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace {

constexpr const char* kDomain = "webview";

/// The page's scroll view: a tap that did not scroll goes to the web view.
class WebScrollView final : public UIScrollView {
public:
    using UIScrollView::UIScrollView;
    std::function<void(CGPoint)> onTap;

protected:
    void tapEnded(CGPoint point) override {
        if (onTap) onTap(point);
    }
};

/// The whole page at its laid-out size, drawing the part the scroll view shows.
class WebPageView final : public UIView {
public:
    using UIView::UIView;
    std::function<void(cairo_t*, CGRect)> onDraw;

    bool hasCustomDrawing() const override { return true; }
    void drawRect(CGRect rect) override {
        auto context = UIGraphicsGetCurrentContext();
        if (!context || !onDraw) return;
        cairo_t* cr = context->cairo();
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
        const CGRect visible = CGRectIntersection(rect, CGRectMake(x1, y1, x2 - x1, y2 - y1));
        if (CGRectIsEmpty(visible)) return;
        onDraw(cr, visible);
    }
};

bool isWebScheme(const std::string& scheme) {
    return scheme == "http" || scheme == "https";
}

// What a page may load beside itself: web resources, and bundle files unless the page is remote.
bool subresourceAllowed(const std::string& pageURL, const std::string& url) {
    const std::string scheme = WebURL::scheme(url);
    if (isWebScheme(scheme)) return true;
    if (scheme != "file") return false;
    if (isWebScheme(WebURL::scheme(pageURL))) {
        logWarning(kDomain, "remote page reference to a local file refused");
        return false;
    }
    return true;
}

Error cancelledError() {
    return makeError(kDomain, "load cancelled", UIWebView::kErrorCancelled);
}

Error tooLargeError(int64_t maxBytes) {
    return makeError(
        kDomain, "larger than " + std::to_string(maxBytes) + " bytes", UIWebView::kErrorPageTooLarge);
}

// What of a file past the cap is kept: a JPEG's frame header may follow 64 KiB segments of camera
// data, and a picture's size is read from its header.
constexpr size_t kHeadBytes = 256 * 1024;

std::string readHead(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string head(kHeadBytes, '\0');
    in.read(head.data(), std::streamsize(head.size()));
    head.resize(size_t(std::max<std::streamsize>(in.gcount(), 0)));
    return head;
}

// A big page takes a while to free: a worker lets go of it rather than the main queue.
void letGoOffMain(std::unique_ptr<WebDocument> document) {
    if (!document) return;
    DispatchQueue::global()->async([document = std::shared_ptr<WebDocument>(std::move(document))] {});
}

void letGoOffMain(Result<std::unique_ptr<WebDocument>> document) {
    if (document) letGoOffMain(std::move(*document));
}

// A file page or picture: only regular files inside the main bundle, read whole up to the cap.
// `head` hears the first bytes of a file past the cap.
Result<std::string> readBundleFile(const std::string& url, int64_t maxBytes, std::string* head = nullptr) {
    const auto path = WebURL::filePath(url);
    if (!path) return makeError(kDomain, "unsupported file url", UIWebView::kErrorUnsupportedURL);
    std::error_code error;
    const auto bundle = std::filesystem::weakly_canonical(NSBundle::mainBundle()->bundlePath(), error);
    const auto file = std::filesystem::weakly_canonical(*path, error);
    if (error || bundle.empty())
        return makeError(kDomain, "file not found", UIWebView::kErrorFileDoesNotExist);
    const auto relative = file.lexically_relative(bundle);
    if (relative.empty() || *relative.begin() == "..") {
        logWarning(kDomain, "file outside the bundle refused: " + file.string());
        return makeError(kDomain, "file outside the app bundle", UIWebView::kErrorUnsupportedURL);
    }
    if (!std::filesystem::is_regular_file(file, error))
        return makeError(kDomain, "file not found", UIWebView::kErrorFileDoesNotExist);
    const auto size = std::filesystem::file_size(file, error);
    if (error) return makeError(kDomain, "file not found", UIWebView::kErrorFileDoesNotExist);
    if (size > uint64_t(maxBytes)) {
        if (head) *head = readHead(file);
        return tooLargeError(maxBytes);
    }
    std::ifstream in(file, std::ios::binary);
    std::string body(size, '\0');
    if (!in.read(body.data(), std::streamsize(size)))
        return makeError(kDomain, "file could not be read", UIWebView::kErrorFileDoesNotExist);
    return body;
}

std::filesystem::path temporaryDownloadPath() {
    static std::atomic<uint64_t> counter {0};
    return NSTemporaryDirectory()
        / ("webview-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".body");
}

// Fetches an http or https body into a temporary file so that an oversized answer is dropped
// as soon as it passes the cap instead of growing in memory; `done` hears the body, or the
// error and, for an answer past the cap, its first bytes. Logs nothing: the caller names what
// it fetched. `arrivedFrom` hears the address the answer came from after redirects, before
// `done` runs.
using FetchDone = std::function<void(Result<std::string>, std::string head)>;
std::shared_ptr<HttpOperation> fetchWebBody(const std::string& url, int64_t maxBytes, FetchDone done,
    std::function<void(const std::string&)> arrivedFrom = {}) {
    const auto target = temporaryDownloadPath();
    DownloadDestination destination {target, std::filesystem::path(target) += ".part", false};
    auto finished = std::make_shared<bool>(false);
    auto operation = HttpOperation::createDownload(HttpRequest::get(url), destination,
        [done, destination, finished, maxBytes, arrivedFrom](Result<HttpResponse> response) {
            std::error_code ignored;
            std::string body;
            if (response) {
                std::ifstream in(destination.targetPath, std::ios::binary);
                body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }
            std::filesystem::remove(destination.targetPath, ignored);
            std::filesystem::remove(destination.partialPath, ignored);
            if (*finished) return;
            *finished = true;
            if (!response) return done(response.error(), {});
            if (arrivedFrom && !response->url.empty()) arrivedFrom(response->url);
            if (int64_t(body.size()) > maxBytes) {
                body.resize(std::min(body.size(), kHeadBytes));
                return done(tooLargeError(maxBytes), std::move(body));
            }
            done(std::move(body), {});
        });
    std::weak_ptr<HttpOperation> weakOperation = operation;
    operation->setDownloadProgress(
        [done, finished, weakOperation, maxBytes, destination](const DownloadProgress& progress) {
            if (*finished || progress.totalBytesRead <= maxBytes) return;
            *finished = true;
            // Every byte reported is in the partial file until the cancel below, or in the target
            // when the answer ended before its progress came here.
            std::string head = readHead(destination.partialPath);
            if (head.empty()) head = readHead(destination.targetPath);
            if (auto operation = weakOperation.lock()) operation->cancel();
            done(tooLargeError(maxBytes), std::move(head));
        });
    operation->start();
    return operation;
}

} // namespace

UIWebView::UIWebView(CGRect frame)
    : UIView(frame) { }

UIWebView::~UIWebView() {
    m_lifetime.reset(); // late completions of what is cancelled below find the view gone
    if (m_pictureLayout) m_pictureLayout->cancel();
    if (m_load) {
        WholeDecodeTurn::shared().letGo(m_load->turnOwner);
        for (const auto& operation : m_load->operations)
            operation->cancel();
    }
}

void UIWebView::setDelegate(std::weak_ptr<UIWebViewDelegate> delegate) {
    m_delegate = std::move(delegate);
}

std::shared_ptr<UIWebViewDelegate> UIWebView::delegate() const {
    return m_delegate.lock();
}

void UIWebView::loadRequest(const NSURLRequest& request) {
    navigate(Entry {request, std::nullopt}, UIWebViewNavigationType::Other, HistoryMove::Push);
}

void UIWebView::loadHTMLString(const std::string& html, const std::string& baseURL) {
    navigate(Entry {NSURLRequest {baseURL.empty() ? "about:blank" : baseURL}, html},
        UIWebViewNavigationType::Other, HistoryMove::Push);
}

void UIWebView::reload() {
    if (m_history.empty()) return;
    navigate(
        m_history[m_historyIndex], UIWebViewNavigationType::Reload, HistoryMove::Replace, m_historyIndex);
}

void UIWebView::stopLoading() {
    if (m_load) failLoad(m_load->id, cancelledError());
}

void UIWebView::goBack() {
    if (!canGoBack()) return;
    navigate(m_history[m_historyIndex - 1], UIWebViewNavigationType::BackForward, HistoryMove::Jump,
        m_historyIndex - 1);
}

void UIWebView::goForward() {
    if (!canGoForward()) return;
    navigate(m_history[m_historyIndex + 1], UIWebViewNavigationType::BackForward, HistoryMove::Jump,
        m_historyIndex + 1);
}

bool UIWebView::canGoBack() const {
    return !m_history.empty() && m_historyIndex > 0;
}

bool UIWebView::canGoForward() const {
    return !m_history.empty() && m_historyIndex + 1 < m_history.size();
}

bool UIWebView::isLoading() const {
    return m_load.has_value();
}

const NSURLRequest& UIWebView::request() const {
    if (m_request.url.empty() && m_load) return m_load->entry.request;
    return m_request;
}

std::string UIWebView::pageTitle() const {
    return m_document ? m_document->title() : std::string();
}

std::shared_ptr<UIScrollView> UIWebView::scrollView() {
    ensureScrollView();
    return m_scrollView;
}

bool UIWebView::activateLinkAt(CGPoint point) {
    ensureScrollView();
    if (!m_document) return false;
    const CGPoint contentPoint = m_scrollView->convertPointFromView(point, this);
    auto url = m_document->linkAt(contentPoint);
    if (!url) return false;
    followLink(*url);
    return true;
}

void UIWebView::followLink(const std::string& url) {
    std::string target = url;
    if (WebURL::scheme(url).empty()) {
        auto resolved = WebURL::resolve(m_document ? m_document->baseURL() : m_pageURL, url);
        if (!resolved) {
            logInfo(kDomain, "link does not resolve: " + url);
            return;
        }
        target = *resolved;
    }
    if (!linkIsAllowed(target)) return;
    navigate(
        Entry {NSURLRequest {target}, std::nullopt}, UIWebViewNavigationType::LinkClicked, HistoryMove::Push);
}

void UIWebView::layoutSubviews() {
    ensureScrollView();
    m_scrollView->setFrame(bounds());
    if (m_document && bounds().size.width != m_laidOutWidth) layOutPage();
}

bool UIWebView::linkIsAllowed(const std::string& url) const {
    // A remote page must never reach into local files.
    if (isRemotePage() && WebURL::scheme(url) == "file") {
        logWarning(kDomain, "remote page link to a local file refused");
        return false;
    }
    return true;
}

bool UIWebView::isRemotePage() const {
    return isWebScheme(WebURL::scheme(m_pageURL));
}

void UIWebView::navigate(Entry entry, UIWebViewNavigationType type, HistoryMove move, size_t targetIndex) {
    auto keepAlive = weak_from_this().lock(); // a delegate may let go of the view
    if (auto delegate = this->delegate();
        delegate && !delegate->webViewShouldStartLoad(*this, entry.request, type))
        return;
    if (scrollToFragment(entry, type, move, targetIndex)) return;
    const std::string scheme = WebURL::scheme(entry.request.url);
    if (!entry.html && entry.request.url == "about:blank") entry.html = std::string();
    if (!entry.html && !isWebScheme(scheme) && scheme != "file") {
        auto& application = UIApplication::sharedApplication();
        if (!scheme.empty() && application.canOpenURL(entry.request.url)) {
            application.openURL(entry.request.url);
            return;
        }
        logInfo(kDomain, "unsupported url: " + entry.request.url);
        std::weak_ptr<int> alive = m_lifetime;
        DispatchQueue::main()->async([this, alive] {
            if (alive.expired()) return;
            if (auto delegate = this->delegate())
                delegate->webViewDidFailLoad(
                    *this, makeError(kDomain, "unsupported url", kErrorUnsupportedURL));
        });
        return;
    }
    Load load;
    load.id = m_nextLoadId++;
    load.turnOwner = WholeDecodeTurn::newOwner();
    load.entry = std::move(entry);
    load.move = move;
    load.targetIndex = targetIndex;
    startLoad(std::move(load));
}

bool UIWebView::scrollToFragment(
    const Entry& entry, UIWebViewNavigationType type, HistoryMove move, size_t targetIndex) {
    // A link to a place on the page shown moves there without loading the page again.
    const std::string& url = entry.request.url;
    const size_t hash = url.find('#');
    const bool sameDocument
        = !m_request.url.empty() && WebURL::withoutFragment(m_request.url) == url.substr(0, hash);
    // Back from a place on the page to the page itself stays on it too.
    const bool byFragment = hash != std::string::npos
        || (type == UIWebViewNavigationType::BackForward && m_request.url.find('#') != std::string::npos);
    if (entry.html || type == UIWebViewNavigationType::Reload || !m_document || !sameDocument || !byFragment)
        return false;
    if (m_load) cancelCurrentLoad();
    const std::string fragment = hash == std::string::npos ? std::string() : url.substr(hash + 1);
    double y = 0;
    if (auto place = m_document->anchorPosition(PercentEncoding::decode(fragment).value_or(fragment)))
        y = place->y;
    ensureScrollView();
    const CGPoint highest = m_scrollView->maximumContentOffset();
    m_scrollView->setContentOffset(CGPointMake(0, std::max(0.0, std::min(y, highest.y))));
    m_request = entry.request;
    if (move == HistoryMove::Push) {
        Entry place = entry;
        if (m_historyIndex < m_history.size())
            place.html = m_history[m_historyIndex].html; // a page given as text
        m_history.resize(m_historyIndex + 1);
        m_history.push_back(std::move(place));
        m_historyIndex = m_history.size() - 1;
    } else if (targetIndex < m_history.size()) {
        m_historyIndex = targetIndex;
    }
    return true;
}

void UIWebView::startLoad(Load load) {
    auto keepAlive = weak_from_this().lock(); // a delegate may let go of the view
    cancelCurrentLoad();
    const uint64_t id = load.id;
    m_load = std::move(load);
    if (auto delegate = this->delegate()) delegate->webViewDidStartLoad(*this);
    if (!m_load || m_load->id != id) return; // the delegate started another load meanwhile

    std::weak_ptr<int> alive = m_lifetime;
    if (m_load->entry.html) {
        DispatchQueue::main()->async([this, alive, id, html = *m_load->entry.html] {
            if (!alive.expired()) pageArrived(id, html);
        });
        return;
    }
    const std::string url = WebURL::withoutFragment(m_load->entry.request.url);
    if (WebURL::scheme(url) == "file") {
        DispatchQueue::main()->async([this, alive, id, url] {
            if (!alive.expired()) pageArrived(id, readBundleFile(url, kMaxPageBytes));
        });
        return;
    }
    auto arrived = [this, alive, id](Result<std::string> body, const std::string&) {
        if (!alive.expired()) pageArrived(id, std::move(body));
    };
    // Relative references of a redirected page point from where it came from.
    auto arrivedFrom = [this, alive, id](const std::string& finalURL) {
        if (alive.expired() || !m_load || m_load->id != id) return;
        auto& requested = m_load->entry.request.url;
        if (WebURL::withoutFragment(requested) == finalURL) return;
        const size_t hash = requested.find('#');
        requested = finalURL + (hash == std::string::npos ? std::string() : requested.substr(hash));
    };
    m_load->operations.push_back(fetchWebBody(url, kMaxPageBytes, arrived, arrivedFrom));
}

void UIWebView::pageArrived(uint64_t id, Result<std::string> body) {
    if (!m_load || m_load->id != id) return;
    if (!body) return failLoad(id, body.error());
    m_load->body = std::make_shared<const std::string>(std::move(body.value()));
    m_load->pageURL
        = m_load->entry.html ? m_load->entry.request.url : WebURL::withoutFragment(m_load->entry.request.url);
    buildPage(id, PageStage::First);
}

void UIWebView::buildPage(uint64_t id, PageStage stage) {
    // Parsing and layout take long for a big page: a worker does both while the main queue goes
    // on; the finished page is handed back and installed there, unless the load is gone.
    ensureScrollView();
    const CGSize viewport = bounds().size;
    std::weak_ptr<int> alive = m_lifetime;
    armBuildDeadline(id, std::chrono::steady_clock::now());
    DispatchQueue::global()->runThenOnMain(
        [viewport, body = m_load->body, pageURL = m_load->pageURL, sheets = m_load->styleSheets] {
            auto document = WebDocument::create(*body, pageURL, sheets);
            if (document) document.value()->layout(viewport.width, viewport.height);
            return document;
        },
        [this, alive, id, stage, viewport](Result<std::unique_ptr<WebDocument>> document) {
            if (!alive.expired()) pageBuilt(id, stage, viewport.width, std::move(document));
        });
}

// The layout engine cannot be stopped halfway: once the worker has spent the allowed time on
// the page, the load fails and the page, when it comes, is dropped. The time is the worker's
// own, so that a clock moved by hand does not end a build that has hardly begun.
void UIWebView::armBuildDeadline(uint64_t id, std::chrono::steady_clock::time_point started) {
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - started;
    std::weak_ptr<int> alive = m_lifetime;
    m_load->buildDeadline = DispatchQueue::main()->after(
        std::max(kMaxPageBuildSeconds - spent.count(), 0.01), [this, alive, id, started] {
            if (alive.expired() || !m_load || m_load->id != id) return;
            const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - started;
            if (spent.count() < kMaxPageBuildSeconds) return armBuildDeadline(id, started);
            logWarning(kDomain, "page took too long to lay out; abandoned");
            failLoad(id, makeError(kDomain, "page too costly to lay out", kErrorCannotParse));
        });
}

void UIWebView::pageBuilt(
    uint64_t id, PageStage stage, double width, Result<std::unique_ptr<WebDocument>> document) {
    if (!m_load || m_load->id != id) return letGoOffMain(std::move(document));
    if (m_load->buildDeadline) m_load->buildDeadline->cancel();
    if (!document) return failLoad(id, document.error());
    if (stage == PageStage::WithStyleSheets) return showPage(id, width, std::move(document.value()));

    // Style sheets the page links come first: the page is made again with them.
    std::vector<std::string> sheets;
    for (const std::string& url : document.value()->styleSheetURLs())
        if (subresourceAllowed(m_load->pageURL, url) && sheets.size() < kMaxStyleSheetsPerPage)
            sheets.push_back(url);
    if (sheets.empty()) return showPage(id, width, std::move(document.value()));
    letGoOffMain(std::move(document.value()));
    std::weak_ptr<int> alive = m_lifetime;
    m_load->pendingStyleSheets = int(sheets.size());
    for (const std::string& url : sheets) {
        auto arrived = [this, alive, id, url](Result<std::string> text, const std::string&) {
            if (!alive.expired()) styleSheetArrived(id, url, std::move(text));
        };
        if (WebURL::scheme(url) == "file")
            DispatchQueue::main()->async([arrived, url] { arrived(readBundleFile(url, kMaxPageBytes), {}); });
        else
            m_load->operations.push_back(fetchWebBody(url, kMaxPageBytes, arrived));
    }
}

void UIWebView::styleSheetArrived(uint64_t id, const std::string& url, Result<std::string> text) {
    if (!m_load || m_load->id != id) return;
    if (text)
        m_load->styleSheets[url] = std::move(text.value());
    else
        logInfo(kDomain, "style sheet not loaded: " + url + " (" + text.error().description() + ")");
    if (--m_load->pendingStyleSheets > 0) return;
    buildPage(id, PageStage::WithStyleSheets);
}

void UIWebView::showPage(uint64_t id, double width, std::unique_ptr<WebDocument> document) {
    const std::string pageURL = m_load->pageURL;
    // Kept to make the page again with its pictures.
    m_source = std::make_shared<const PageSource>(
        PageSource {std::move(m_load->body), pageURL, std::move(m_load->styleSheets)});
    m_load->styleSheets.clear();
    // The page is shown from here on; its pictures follow. A layout of the page before is
    // dropped when it comes.
    m_relayout.forget();
    letGoOffMain(std::exchange(m_document, std::move(document)));
    m_laidOutWidth = width;
    m_load->shown = true;
    // Pictures that move the page are laid out no sooner than the interval after it shows.
    m_lastLayoutAt = Clock::current().now();
    m_lastLayoutSeconds = 0;
    m_request = m_load->entry.request;
    m_pageURL = pageURL;
    m_pictureWork = {};
    m_picturesArrived = 0;
    switch (m_load->move) {
    case HistoryMove::Push:
        if (!m_history.empty()) m_history.resize(m_historyIndex + 1);
        m_history.push_back(m_load->entry);
        m_historyIndex = m_history.size() - 1;
        break;
    case HistoryMove::Replace:
    case HistoryMove::Jump:
        if (m_load->targetIndex < m_history.size()) {
            m_history[m_load->targetIndex] = m_load->entry;
            m_historyIndex = m_load->targetIndex;
        }
        break;
    }
    const bool keepOffset = m_load->move == HistoryMove::Replace;
    const CGPoint offset = m_scrollView ? m_scrollView->contentOffset() : CGPointZero;
    showLayout();
    CGPoint target = keepOffset ? offset : CGPointZero;
    const std::string& url = m_request.url;
    if (const size_t hash = url.find('#'); !keepOffset && hash != std::string::npos) {
        const std::string fragment = url.substr(hash + 1);
        if (auto place = m_document->anchorPosition(PercentEncoding::decode(fragment).value_or(fragment)))
            target.y = place->y;
    }
    const CGPoint highest = m_scrollView->maximumContentOffset();
    m_scrollView->setContentOffset(CGPointMake(0, std::max(0.0, std::min(target.y, highest.y))));
    // The view changed its size while the worker made the page.
    if (shownPageNeedsLayout()) layOutPage();
    fetchImages(id);
}

void UIWebView::fetchImages(uint64_t id) {
    std::weak_ptr<int> alive = m_lifetime;
    m_load->imageBoxes = m_document->imageBoxes();
    std::vector<std::string> urls = m_document->imageURLs();
    if (urls.size() > kMaxImagesPerPage) {
        logWarning(kDomain,
            "page names " + std::to_string(urls.size()) + " pictures; the first "
                + std::to_string(kMaxImagesPerPage) + " load");
        urls.resize(kMaxImagesPerPage);
    }
    for (const std::string& url : urls) {
        if (!subresourceAllowed(m_pageURL, url)) continue;
        ++m_load->pendingImages;
        auto arrived = [this, alive, id, url](Result<std::string> bytes, const std::string& head) {
            if (!alive.expired()) imageArrived(id, url, std::move(bytes), head);
        };
        if (WebURL::scheme(url) == "file")
            DispatchQueue::main()->async([arrived, url] {
                std::string head;
                auto bytes = readBundleFile(url, kMaxImageBytes, &head);
                arrived(std::move(bytes), head);
            });
        else
            m_load->operations.push_back(fetchWebBody(url, kMaxImageBytes, arrived));
    }
    if (m_load->pendingImages == 0) finishLoad(id);
}

void UIWebView::imageArrived(
    uint64_t id, const std::string& url, Result<std::string> bytes, const std::string& head) {
    if (!m_load || m_load->id != id || !m_document) return;
    if (!bytes) {
        // A file past what a page's picture may hold is refused, at the size its first bytes
        // give; one that never came is no picture and leaves its box empty.
        if (bytes.error().domain == kDomain && bytes.error().code == kErrorPageTooLarge) {
            logPictureRefused(url, bytes.error());
            showAsMissing(
                url, ImageCodec::pixelSize({reinterpret_cast<const uint8_t*>(head.data()), head.size()}));
        } else {
            logInfo(kDomain,
                "image not loaded: " + escapedForLog(url) + " (" + bytes.error().description() + ")");
        }
        return imageDecoded(id, url, nullptr);
    }
    // The page's pictures share one budget of decoded bytes and one of decoding work; each is
    // decoded no larger than it is shown, a body met before is not decoded again, and what the
    // budgets cannot hold shows as a placeholder.
    const std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size());
    // The decoders' header rule, where what one decode holds besides its result is held to the
    // budget of all the page's pictures.
    const auto cost = ImageCodec::admit(data, {.maxCoefficientBytes = kMaxPageImageBytes});
    if (!cost) {
        logPictureRefused(url, cost.error());
        showAsMissing(url, ImageCodec::pixelSize(data));
        return imageDecoded(id, url, nullptr);
    }
    const ImageCodec::PixelSize whole = cost->size;
    if (!CGImage::sizeIsAcceptable(whole.width, whole.height)) {
        logPictureRefused(url, makeError(kDomain, "too large to decode"));
        showAsMissing(url, std::nullopt);
        return imageDecoded(id, url, nullptr);
    }
    const auto box = m_load->imageBoxes.find(url);
    const int64_t maxPixels
        = WebPictureBudget::pictureTarget(whole, box == m_load->imageBoxes.end() ? CGSizeZero : box->second);
    admitPicture(id, url, std::make_shared<const std::string>(std::move(bytes.value())), *cost, maxPixels);
}

void UIWebView::admitPicture(uint64_t id, const std::string& url, std::shared_ptr<const std::string> body,
    const ImageCodec::DecodeCost& cost, int64_t maxPixels) {
    const auto admission = m_load->pictures.admit(url, body, cost, maxPixels);
    m_pictureWork = m_load->pictures.work();
    switch (admission.verdict) {
    case WebPagePictures::Verdict::Decode:
        return decodePicture(id, {admission.decode, std::move(body), cost, maxPixels}, nullptr);
    case WebPagePictures::Verdict::Queued: {
        // One such decode runs at a time in the whole program; this load's waiting ones are let
        // go with it.
        std::weak_ptr<int> alive = m_lifetime;
        WholeDecodeTurn::shared().take(m_load->turnOwner,
            [this, alive, id,
                start = WebPagePictures::Start {admission.decode, std::move(body), cost, maxPixels}](
                WholeDecodeTurn::Turn turn) {
                if (alive.expired() || !m_load || m_load->id != id)
                    return WholeDecodeTurn::shared().done(std::move(turn));
                decodePicture(id, start, std::move(turn));
            });
        return;
    }
    case WebPagePictures::Verdict::Wait:
        return;
    case WebPagePictures::Verdict::Ready:
        return imageDecoded(id, url, admission.picture);
    case WebPagePictures::Verdict::OverBudget:
        showAsMissing(url, cost.size);
        return imageDecoded(id, url, nullptr);
    }
}

void UIWebView::decodePicture(uint64_t id, WebPagePictures::Start start, WholeDecodeTurn::Turn turn) {
    // Decoding a big picture takes long: a worker does it and hands the picture back.
    std::weak_ptr<int> alive = m_lifetime;
    DispatchQueue::global()->runThenOnMain(
        [body = std::move(start.body), cost = start.cost, maxPixels = start.maxPixels] {
            const std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(body->data()), body->size());
            return WebDocument::pagePicture(data, cost, maxPixels);
        },
        [this, alive, id, decode = start.decode, size = start.cost.size, turn = std::move(turn)](
            Result<std::shared_ptr<const WebPicture>> picture) mutable {
            // The turn passes on even when the view or its load is gone.
            if (turn) WholeDecodeTurn::shared().done(std::move(turn));
            if (!alive.expired()) pictureDecoded(id, decode, size, std::move(picture));
        });
}

void UIWebView::pictureDecoded(uint64_t id, size_t decode, const ImageCodec::PixelSize& size,
    Result<std::shared_ptr<const WebPicture>> picture) {
    if (!m_load || m_load->id != id || !m_document) return;
    const std::shared_ptr<const WebPicture> image = picture ? *picture : nullptr;
    auto finished = m_load->pictures.decoded(decode, image);
    if (!picture && !finished.urls.empty()) logPictureRefused(finished.urls.front(), picture.error());
    for (const std::string& url : finished.urls) {
        if (!picture) showAsMissing(url, size);
        imageDecoded(id, url, image);
    }
}

void UIWebView::showAsMissing(const std::string& url, std::optional<ImageCodec::PixelSize> size) {
    // A size no bitmap may have is not laid out either: the box is then the one the page gives,
    // or a small one where the page leaves it to the picture.
    CGSize box = kMissingPictureSize;
    if (size && CGImage::sizeIsAcceptable(size->width, size->height))
        box = CGSizeMake(double(size->width), double(size->height));
    m_document->setImagePlaceholder(url, box);
    layOutPicturesSoon();
}

void UIWebView::logPictureRefused(const std::string& url, const Error& error) {
    logWarning(kDomain, "picture refused: " + escapedForLog(url) + " (" + error.description() + ")");
}

void UIWebView::imageDecoded(uint64_t id, const std::string& url, std::shared_ptr<const WebPicture> image) {
    if (!m_load || m_load->id != id || !m_document) return;
    // Each picture shows as it comes, however long the others take.
    if (image) {
        ++m_picturesArrived;
        if (m_document->setImage(url, std::move(image)))
            layOutPicturesSoon();
        else
            m_pageView->setNeedsDisplay();
    }
    if (--m_load->pendingImages <= 0) finishLoad(id);
}

void UIWebView::layOutPicturesSoon() {
    // The one waiting, or the layout under way, takes this picture too: that one's answer looks
    // again at what came meanwhile.
    if (m_pictureLayout || m_relayout.isUnderWay()) return;
    // A page slow to lay out is laid out less often, so that its pictures keep a worker busy
    // for only part of the time.
    const double wait = std::max(kPictureLayoutInterval, kPictureLayoutCostFactor * m_lastLayoutSeconds);
    const double delay = std::max(0.0, m_lastLayoutAt + wait - Clock::current().now());
    std::weak_ptr<int> alive = m_lifetime;
    m_pictureLayout = DispatchQueue::main()->after(delay, [this, alive] {
        if (!alive.expired()) layOutPage();
    });
}

void UIWebView::finishLoad(uint64_t id) {
    if (!m_load || m_load->id != id) return;
    // The load ends with its page laid out with every picture: a layout under way, or one the
    // last pictures call for, comes back here when it is shown.
    if (m_relayout.isUnderWay()) return;
    if (shownPageNeedsLayout()) return layOutPage();
    auto keepAlive = weak_from_this().lock(); // a delegate may let go of the view
    m_load.reset();
    if (m_pictureLayout) std::exchange(m_pictureLayout, nullptr)->cancel();
    if (auto delegate = this->delegate()) delegate->webViewDidFinishLoad(*this);
}

void UIWebView::failLoad(uint64_t id, const Error& error) {
    if (!m_load || m_load->id != id) return;
    auto keepAlive = weak_from_this().lock(); // a delegate may let go of the view
    auto operations = std::move(m_load->operations);
    if (m_load->buildDeadline) m_load->buildDeadline->cancel();
    WholeDecodeTurn::shared().letGo(m_load->turnOwner);
    m_load.reset();
    for (const auto& operation : operations)
        operation->cancel();
    if (error.code != kErrorCancelled) logInfo(kDomain, "load failed: " + error.description());
    if (auto delegate = this->delegate()) delegate->webViewDidFailLoad(*this, error);
}

void UIWebView::cancelCurrentLoad() {
    if (m_load) failLoad(m_load->id, cancelledError());
}

void UIWebView::layOutPage() {
    if (m_pictureLayout) std::exchange(m_pictureLayout, nullptr)->cancel();
    // The one under way looks again when it comes.
    if (!m_document || !m_source || m_relayout.isUnderWay()) return;
    // The layout engine lays a page out in place, and the page shown is drawn meanwhile: a
    // worker makes the page again, with the pictures it has, and lays it out; the main queue
    // shows it in place of the one it had.
    const CGSize size = bounds().size;
    m_laidOutWidth = size.width;
    std::weak_ptr<int> alive = m_lifetime;
    DispatchQueue::global()->runThenOnMain(
        [source = m_source, pictures = m_document->pictures(), size] {
            const auto started = std::chrono::steady_clock::now();
            auto document = WebDocument::create(*source->body, source->pageURL, source->styleSheets);
            if (document) {
                (*document)->takePictures(pictures);
                (*document)->layout(size.width, size.height);
            }
            return LaidOutPage {std::move(document), size.width,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count()};
        },
        [this, alive, token = m_relayout.start()](LaidOutPage page) {
            if (alive.expired() || !m_relayout.isCurrent(token))
                return letGoOffMain(std::move(page.document));
            m_relayout.forget();
            pageLaidOut(std::move(page));
        });
}

void UIWebView::pageLaidOut(LaidOutPage page) {
    m_lastLayoutSeconds = page.seconds;
    m_lastLayoutAt = Clock::current().now();
    if (!page.document) {
        // The page was made once from the same text; it keeps the layout it has.
        logWarning(kDomain, "page could not be laid out again: " + page.document.error().description());
        m_source.reset();
    } else {
        // Pictures that came while the worker laid the page out go to the page shown from now on.
        std::unique_ptr<WebDocument> document = std::move(*page.document);
        document->takePictures(m_document->pictures());
        letGoOffMain(std::exchange(m_document, std::move(document)));
        m_laidOutWidth = page.width;
        showLayout();
    }
    // A load whose page is not shown yet is not this page's.
    if (m_load && m_load->shown && m_load->pendingImages <= 0) return finishLoad(m_load->id);
    if (m_document && bounds().size.width != m_laidOutWidth) return layOutPage();
    if (shownPageNeedsLayout()) layOutPicturesSoon();
}

bool UIWebView::shownPageNeedsLayout() const {
    return m_document && m_source && m_document->needsLayout(bounds().size.width, bounds().size.height);
}

void UIWebView::showLayout() {
    ensureScrollView();
    m_scrollView->setFrame(bounds());
    const double width = m_document ? m_laidOutWidth : bounds().size.width;
    const double height = m_document ? std::ceil(m_document->size().height) : 0;
    // A short page's background still fills the view.
    m_pageView->setFrame(CGRectMake(0, 0, width, std::max(height, bounds().size.height)));
    m_scrollView->setContentSize(CGSizeMake(width, height));
    m_pageView->setNeedsDisplay();
}

void UIWebView::ensureScrollView() {
    if (m_scrollView) return;
    auto scrollView = std::make_shared<WebScrollView>(bounds());
    scrollView->setClipsToBounds(true);
    scrollView->setBackgroundColor(UIColor::whiteColor());
    scrollView->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    std::weak_ptr<int> alive = m_lifetime;
    scrollView->onTap = [this, alive](CGPoint point) {
        if (!alive.expired()) tapOnPage(point);
    };
    auto pageView = std::make_shared<WebPageView>(CGRectMake(0, 0, bounds().size.width, 0));
    pageView->setUserInteractionEnabled(false); // taps reach the scroll view
    pageView->setBackgroundColor(UIColor::clearColor());
    pageView->onDraw = [this, alive](cairo_t* cr, CGRect visible) {
        if (!alive.expired() && m_document) m_document->draw(cr, visible);
    };
    scrollView->addSubview(pageView);
    // Behind anything a subclass adds (placeholders, overlays).
    insertSubview(scrollView, 0);
    m_scrollView = std::move(scrollView);
    m_pageView = std::move(pageView);
}

void UIWebView::tapOnPage(CGPoint contentPoint) {
    if (!m_document) return;
    if (auto url = m_document->linkAt(contentPoint)) followLink(*url);
}
