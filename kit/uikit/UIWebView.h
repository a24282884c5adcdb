#pragma once

#include "kit/dispatch/UnderWay.h"
#include "kit/foundation/Result.h"
#include "kit/uikit/UIView.h"
#include "kit/web/WebPagePictures.h"
#include "kit/web/WebPictureBudget.h"
#include "kit/web/WholeDecodeTurn.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class DispatchTimer;
class HttpOperation;
class UIImage;
class UIScrollView;
class UIWebView;
class WebDocument;
struct WebPicture;

enum class UIWebViewNavigationType {
    LinkClicked,
    FormSubmitted,
    BackForward,
    Reload,
    FormResubmitted,
    Other
};

/// What the web view loads or shows: the URL text (empty when nothing is displayed yet).
struct NSURLRequest {
    std::string url;
};

/// Told of every navigation of a web view. All methods have defaults, so a delegate overrides
/// only what it answers. Main queue only.
class UIWebViewDelegate {
public:
    virtual ~UIWebViewDelegate() = default;
    virtual bool webViewShouldStartLoad(
        UIWebView& webView, const NSURLRequest& request, UIWebViewNavigationType type) {
        return true;
    }
    virtual void webViewDidStartLoad(UIWebView& webView) { }
    virtual void webViewDidFinishLoad(UIWebView& webView) { }
    virtual void webViewDidFailLoad(UIWebView& webView, const Error& error) { }
};

/// A view that shows web pages without scripts: it loads http and https pages over the kit's
/// HTTP client and file pages inside the main bundle, lays them out and draws them into a
/// vertically scrolling page, keeps a back and forward list, and follows tapped links. Every
/// navigation asks the delegate first; URLs of other schemes go to the application's
/// registered handlers. The delegate is held weakly. Main queue only; pages are parsed and laid
/// out, and their pictures decoded, on a global queue and installed back on the main queue; so
/// is every later layout of the page shown (its pictures came, the view's width changed), made
/// from the page's text again while the page shown stays as it was.
class UIWebView : public UIView {
public:
    /// Error codes of the "webview" domain (besides the HTTP client's, which pass through).
    enum ErrorCode : int {
        kErrorCancelled = -999,
        kErrorUnsupportedURL = -1002,
        kErrorFileDoesNotExist = -1100,
        kErrorPageTooLarge = -1103,
        kErrorCannotParse = -1017,
    };
    /// Larger pages are refused: a page is held in memory whole while a worker parses and lays
    /// it out.
    static constexpr int64_t kMaxPageBytes = 1024 * 1024;
    /// Larger pictures are refused, like larger pages.
    static constexpr int64_t kMaxImageBytes = 4 * 1024 * 1024;
    /// Pictures a page may load; the rest stay blank rather than flooding the network.
    static constexpr size_t kMaxImagesPerPage = 256;
    /// The page picture budget (kit/web/WebPictureBudget.h).
    static constexpr int64_t kMaxPageImageBytes = WebPictureBudget::kMaxPageImageBytes;
    static constexpr int64_t kMaxImagePixels = WebPictureBudget::kMaxImagePixels;
    static constexpr size_t kMaxStyleSheetsPerPage = 16;
    /// A page whose parse and layout have taken this long is abandoned as one that cannot be
    /// parsed.
    static constexpr double kMaxPageBuildSeconds = 1.0;
    /// Pictures show as they come; those that change the page's shape are laid out together, no
    /// sooner than this time (the kit's clock) after the page's last layout, and on a page slow to
    /// lay out no sooner than kPictureLayoutCostFactor times what that layout took its worker, so
    /// that a page's pictures keep a worker busy half the time at most.
    static constexpr double kPictureLayoutInterval = 0.25;
    static constexpr double kPictureLayoutCostFactor = 1;
    /// The grey box of a refused picture whose size is not known (points), where the page leaves
    /// the picture's size to the picture.
    static constexpr CGSize kMissingPictureSize {24, 24};

    explicit UIWebView(CGRect frame = {});
    ~UIWebView() override;

    /// Held weakly, like every kit delegate; virtual so a subclass can stay its own delegate.
    virtual void setDelegate(std::weak_ptr<UIWebViewDelegate> delegate);
    std::shared_ptr<UIWebViewDelegate> delegate() const;

    void loadRequest(const NSURLRequest& request);
    void loadHTMLString(const std::string& html, const std::string& baseURL);
    void reload();
    void stopLoading();
    void goBack();
    void goForward();
    bool canGoBack() const;
    bool canGoForward() const;
    bool isLoading() const;
    /// The page displayed (or being loaded when nothing is displayed yet); url empty before any load.
    const NSURLRequest& request() const;
    /// The <title> of the displayed page.
    std::string pageTitle() const;

    /// The scroll view the page is drawn in; its content height is the page's height.
    std::shared_ptr<UIScrollView> scrollView();

    // Test and input helpers.
    /// Follows the link at a point of the view (as a tap does): returns false when no link is there.
    bool activateLinkAt(CGPoint point);
    /// Follows a link to this URL as if it was tapped on the page (navigation type LinkClicked).
    void followLink(const std::string& url);
    /// The decodes the page shown has started for its pictures, and what they cost.
    const WebPagePictures::Work& pictureWork() const { return m_pictureWork; }
    /// The pictures of the page shown that have arrived so far (drawn, or waiting for a layout).
    int picturesArrived() const { return m_picturesArrived; }

    void layoutSubviews() override;

private:
    enum class HistoryMove { Push, Replace, Jump };
    enum class PageStage { First, WithStyleSheets };

    /// What the page shown is made from, to make it again.
    struct PageSource {
        std::shared_ptr<const std::string> body;
        std::string pageURL;
        std::map<std::string, std::string> styleSheets;
    };

    /// The page shown, made again and laid out by a worker.
    struct LaidOutPage {
        Result<std::unique_ptr<WebDocument>> document;
        double width {0};
        double seconds {0}; // what making and laying it out took
    };

    struct Entry {
        NSURLRequest request;
        std::optional<std::string> html; // pages given as text are kept to show them again
    };

    struct Load {
        uint64_t id {0};
        Entry entry;
        HistoryMove move {HistoryMove::Push};
        size_t targetIndex {0};
        std::vector<std::shared_ptr<HttpOperation>> operations;
        std::shared_ptr<const std::string> body; // kept until the page's style sheets are in
        std::string pageURL; // where the page's references point from
        std::map<std::string, std::string> styleSheets;
        int pendingStyleSheets {0};
        int pendingImages {0};
        bool shown {false}; // its page is the one shown, its pictures coming
        WebPagePictures pictures; // the decodes the page's pictures start, and their budget
        uint64_t turnOwner {0}; // whose whole decodes wait in the program's turn (WholeDecodeTurn)
        std::map<std::string, CGSize> imageBoxes; // where the page lays its pictures out
        std::shared_ptr<DispatchTimer> buildDeadline;
    };

    void navigate(Entry entry, UIWebViewNavigationType type, HistoryMove move, size_t targetIndex = 0);
    bool linkIsAllowed(const std::string& url) const;
    bool scrollToFragment(
        const Entry& entry, UIWebViewNavigationType type, HistoryMove move, size_t targetIndex);
    void startLoad(Load load);
    void pageArrived(uint64_t id, Result<std::string> body);
    void buildPage(uint64_t id, PageStage stage);
    void armBuildDeadline(uint64_t id, std::chrono::steady_clock::time_point started);
    /// `width`: what the page was laid out at.
    void pageBuilt(uint64_t id, PageStage stage, double width, Result<std::unique_ptr<WebDocument>> document);
    void styleSheetArrived(uint64_t id, const std::string& url, Result<std::string> text);
    void showPage(uint64_t id, double width, std::unique_ptr<WebDocument> document);
    void fetchImages(uint64_t id);
    /// `head`: the first bytes of a file refused for its size.
    void imageArrived(
        uint64_t id, const std::string& url, Result<std::string> bytes, const std::string& head);
    void admitPicture(uint64_t id, const std::string& url, std::shared_ptr<const std::string> body,
        const ImageCodec::DecodeCost& cost, int64_t maxPixels);
    /// `turn`: the program's turn for decodes holding their whole picture, held by this one; null
    /// for any other decode.
    void decodePicture(uint64_t id, WebPagePictures::Start start, WholeDecodeTurn::Turn turn);
    void pictureDecoded(uint64_t id, size_t decode, const ImageCodec::PixelSize& size,
        Result<std::shared_ptr<const WebPicture>> picture);
    /// A picture that does not show stands as the grey box, at its size when its header gave one.
    void showAsMissing(const std::string& url, std::optional<ImageCodec::PixelSize> size);
    /// One line for a picture not shown: which, and why.
    static void logPictureRefused(const std::string& url, const Error& error);
    void imageDecoded(uint64_t id, const std::string& url, std::shared_ptr<const WebPicture> image);
    void layOutPicturesSoon();
    void finishLoad(uint64_t id);
    void failLoad(uint64_t id, const Error& error);
    void cancelCurrentLoad();
    /// Lays the page shown out again at the view's size, on a worker; one under way looks again
    /// at the view and the pictures when it comes.
    void layOutPage();
    void pageLaidOut(LaidOutPage page);
    /// Whether the page shown, which can be made again, is laid out for another size or lacks
    /// pictures that came.
    bool shownPageNeedsLayout() const;
    /// Sizes the page and its scroll view to the page's layout.
    void showLayout();
    void ensureScrollView();
    void tapOnPage(CGPoint contentPoint);
    bool isRemotePage() const;

    std::weak_ptr<UIWebViewDelegate> m_delegate;
    std::shared_ptr<UIScrollView> m_scrollView;
    std::shared_ptr<UIView> m_pageView;
    std::unique_ptr<WebDocument> m_document;
    std::shared_ptr<const PageSource> m_source; // null: the page cannot be made again
    UnderWay<> m_relayout; // the page made again and laid out on a worker
    std::vector<Entry> m_history;
    size_t m_historyIndex {0};
    NSURLRequest m_request;
    std::string m_pageURL;
    std::optional<Load> m_load;
    uint64_t m_nextLoadId {1};
    double m_laidOutWidth {-1}; // of the page's layout shown, or under way
    WebPagePictures::Work m_pictureWork;
    int m_picturesArrived {0};
    std::shared_ptr<DispatchTimer> m_pictureLayout; // the next layout for pictures that arrived
    double m_lastLayoutAt {0}; // the kit's clock
    double m_lastLayoutSeconds {0}; // what it took its worker
    std::shared_ptr<int> m_lifetime {std::make_shared<int>(0)};
};

using UIWebViewPtr = std::shared_ptr<UIWebView>;
