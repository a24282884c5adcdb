#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class HttpOperation;
class PXImageCache;
class UIImage;

/// The loading-page ad pictures: the list "json/loading.json" is fetched once per run (until a
/// fetch succeeds), every listed picture is kept in the "LoadingPageAd" data cache under
/// Library, and the loading screen gets one of them at random, or the built-in tip picture
/// when none is at hand. One shared instance per sandbox home; main queue (picture downloads
/// run on the HTTP client's thread, the chosen picture is decoded on a worker, and both
/// complete on the main queue).
class LoadingPageAdManager : public std::enable_shared_from_this<LoadingPageAdManager> {
public:
    using RandomSource = std::function<uint32_t()>;

    static constexpr const char* kDocumentPath = "json/loading.json";
    static constexpr const char* kNamespace = "LoadingPageAd";
    static constexpr const char* kTipImageName = "img_stickerLoadingTip.png";

    /// The shared manager of the sandbox's home; made again when the home moves.
    static std::shared_ptr<LoadingPageAdManager> sharedManager();
    /// Drops the shared manager (tests); answers still on their way to it are then ignored.
    static void resetSharedManager();
    /// A manager of its own (tests); the app uses the shared one.
    static std::shared_ptr<LoadingPageAdManager> create();

    void requestLoadingPageAd();
    /// Offers the picture once its stored copy was found readable (looked at on the cache's
    /// queue), else once it has downloaded.
    void downloadAdImage(const std::string& url);
    using ImageCompletion = std::function<void(std::shared_ptr<UIImage>)>;
    /// A picture of the pool picked with the random source, or the tip picture when the pool is
    /// empty or the picked one is refused; handed to `completion` on the main queue, never
    /// before this returns. The server's picture is read and decoded on a worker. A stored
    /// picture that no longer decodes (cut short or damaged; not one refused for its cost) leaves
    /// the pool and is fetched again, once a run.
    void loadingPageAdImageRandom(ImageCompletion completion);
    /// Drops the memory copies; the files stay.
    void clearMemory();

    /// Replaces the random source (tests); the default is a seeded 32-bit generator.
    void setRandomSource(RandomSource source) { m_randomSource = std::move(source); }
    const std::vector<std::string>& urlStrArray() const { return m_urlStrArray; }
    bool isRequestFinish() const { return m_isRequestFinish; }
    /// Pictures asked for and not yet handed back.
    size_t picturesBeingDecoded() const { return m_waiting.size(); }
    const std::shared_ptr<PXImageCache>& imageCache() const { return m_imageCache; }

private:
    LoadingPageAdManager();
    /// The folder the pictures of the sandbox's current home are kept in.
    static std::string cacheFolderOfHome();
    void listFetched(const std::string& body);
    void fetchAdImage(const std::string& url);
    /// Drops a stored picture that no longer decodes and fetches it again, once a run.
    void fetchDamagedAgain(const std::string& url);
    void answer(uint64_t ticket, std::shared_ptr<UIImage> image);

    std::shared_ptr<PXImageCache> m_imageCache;
    std::vector<std::string> m_urlStrArray;
    std::vector<std::shared_ptr<HttpOperation>> m_operationQueue;
    bool m_isRequestFinish {false};
    RandomSource m_randomSource;
    std::map<uint64_t, ImageCompletion> m_waiting; // pictures being decoded, by ticket
    uint64_t m_lastTicket {0};
    std::set<std::string> m_fetchedAgain; // damaged pictures fetched again in this run
};
