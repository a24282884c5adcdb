#pragma once

#include "kit/imagecodec/ImageCodec.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct WebPicture;

/// The decodes one page starts for its pictures. A body with the same bytes as one before,
/// asked at the same size, is not decoded again: it waits for that decode and shares its picture,
/// however many URLs name it. The decodes a page starts stay within the page's budgets
/// (WebPictureBudget): the source pixels they read (a GIF's largest frame where it passes the
/// screen), and the bytes their pictures hold; a picture past either shows as a placeholder.
/// Decodes that hold their whole picture before shrinking it (ImageCodec::decodesWhole) are
/// named as such: the caller starts them in the program's one turn for them (WholeDecodeTurn).
/// The caller decodes; this only decides and keeps the account. Made for one page load and used
/// on one queue (the web view's main queue).
class WebPagePictures {
public:
    enum class Verdict {
        Decode, // start decode number `decode` and report its picture through decoded()
        Queued, // decode number `decode` holds its whole picture: start it in the program's turn
        Wait, // the same picture is being decoded: decoded() names this URL too
        Ready, // the same picture was decoded before: `picture`, nullptr when it did not decode
        OverBudget, // past the page's budget: show a placeholder
    };
    struct Admission {
        Verdict verdict {Verdict::OverBudget};
        size_t decode {0};
        std::shared_ptr<const WebPicture> picture;
    };
    /// A decode to start now: number `decode`, of `body` admitted at `cost`, towards `maxPixels`.
    struct Start {
        size_t decode {0};
        std::shared_ptr<const std::string> body;
        ImageCodec::DecodeCost cost;
        int64_t maxPixels {0};
    };
    /// What a finished decode leaves: the URLs its picture is for, the first asker's first.
    struct Finished {
        std::vector<std::string> urls;
    };
    /// What the page's decodes have cost so far.
    struct Work {
        int decodes {0};
        int64_t sourcePixels {0}; // pixels the decodes read (ImageCodec::DecodeCost::sourcePixels)
        int64_t pictureBytes {0}; // what their pictures may hold
        int wholeDecodes {0}; // of the decodes, those that hold their whole picture
    };
    /// Bodies kept to recognise later copies by, in all; bodies past it are decoded unshared.
    static constexpr int64_t kMaxKeptBodyBytes = 16 * 1024 * 1024;

    /// What becomes of the body that arrived for `url`: `cost` is what ImageCodec::admit read
    /// from its header and `maxPixels` the size it decodes to.
    Admission admit(const std::string& url, std::shared_ptr<const std::string> body,
        const ImageCodec::DecodeCost& cost, int64_t maxPixels);
    /// Decode number `decode` has finished with its picture (nullptr when it did not decode).
    Finished decoded(size_t decode, std::shared_ptr<const WebPicture> picture);
    const Work& work() const { return m_work; }

private:
    struct Decode {
        size_t hash {0};
        size_t size {0};
        int64_t maxPixels {0};
        std::shared_ptr<const std::string> body; // nullptr past the kept bytes: never shared
        std::vector<std::string> urls; // waiting for the picture
        std::shared_ptr<const WebPicture> picture;
        bool done {false};
    };

    std::optional<size_t> sameAs(size_t hash, const std::string& body, int64_t maxPixels) const;
    bool fitsBudget(const std::string& url, int64_t sourcePixels, int64_t maxPixels) const;

    std::vector<Decode> m_decodes;
    Work m_work;
    int64_t m_keptBytes {0};
};
