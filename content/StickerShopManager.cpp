/*
 * Fetches the shop document from the content server, checks that it is 7-bit text holding a JSON
 * object, and keeps it in a cache file with the fetch time in a second file. Every read of those
 * files first runs adoptPreferences, which moves a document kept in the user defaults into the
 * files. cacheDocument also runs it before writing, so a document left in the defaults cannot
 * later replace a newer one. The readers parse the cached file again on each call, splitting its
 * "materials" into two shelves or picking the recommended item. The recommendation marks live
 * apart, in a property list.
 */
#include "content/StickerShopManager.h"

#include "content/ContentServer.h"
#include "content/MateriaContainer.h"
#include "kit/coredata/CoreDataStack.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/CachedDocument.h"
#include "kit/foundation/FileUtil.h"
#include "kit/foundation/JSON.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NSUserDefaults.h"
#include "kit/foundation/PropertyList.h"
#include "kit/foundation/Sandbox.h"
#include "kit/net/HttpOperation.h"

#include <algorithm>

namespace fs = std::filesystem;

namespace {

constexpr const char* kDomain = "shop";
constexpr double kRequestTimeout = 60;

bool isSevenBitText(const std::string& body) {
    // Any byte of 128 or more refuses the whole text, so a document containing non-ASCII UTF-8 is
    // refused.
    return std::all_of(body.begin(), body.end(), [](char c) { return static_cast<unsigned char>(c) < 128; });
}

std::optional<Value> parsedDocument(const std::string& text) {
    // Empty text, text with such a byte, text that does not parse and a root that is not an object
    // all give nothing.
    if (text.empty() || !isSevenBitText(text)) return std::nullopt;
    auto parsed = JSON::parse(text);
    if (!parsed || !parsed->isDict()) return std::nullopt;
    return std::move(*parsed);
}

// The fetch time is a number of seconds since 1970: a date has no JSON form.
constexpr uint64_t kMaxDateBytes = 64;

// Moves the document and its date out of the user defaults of an earlier version. The text is
// read once more, as it was whenever the shelves were shown; one that never fits the file (or
// was never a document) leaves with its date. Only a file that could not be written keeps them
// there, for the next time.
void adoptPreferences() {
    auto defaults = NSUserDefaults::standardUserDefaults();
    const Value text = defaults->objectForKey(StickerShopManager::kJsonKey);
    const Value date = defaults->objectForKey(StickerShopManager::kJsonDateKey);
    // With nothing under either key the defaults are left untouched, so every later call ends here
    // at once.
    if (text.isNull() && date.isNull()) return;
    // A stored value that is not text becomes empty, which parsedDocument refuses, so both keys
    // are just removed below.
    const std::string document = text.toText().value_or(std::string());
    if (document.size() > StickerShopManager::kMaxDocumentBytes) {
        logWarning(
            kDomain, "a kept shop document of " + std::to_string(document.size()) + " bytes is dropped");
    } else if (auto parsed = parsedDocument(document)) {
        auto written = CachedDocument::write(
            StickerShopManager::documentPath(), *parsed, StickerShopManager::kMaxDocumentBytes);
        // Only an error in the "file" domain keeps the keys for another try; any other refusal
        // falls through, and the keys are removed.
        if (!written && written.error().domain == "file") return;
        // The date moves only together with its document, and only when it was stored as a date;
        // it is written as seconds since 1970.
        if (written && date.isDate()) {
            auto dated = CachedDocument::write(
                StickerShopManager::datePath(), Value(date.asDate().secondsSince1970), kMaxDateBytes);
            if (!dated && dated.error().domain == "file") return;
        }
    }
    defaults->removeObjectForKey(StickerShopManager::kJsonKey);
    defaults->removeObjectForKey(StickerShopManager::kJsonDateKey);
    defaults->synchronize();
}

Value readFile(const fs::path& path, uint64_t maxBytes) {
    // Runs before each read, so the first read after an upgrade already sees the moved document; a
    // missing or unreadable file reads as a null value.
    adoptPreferences();
    return CachedDocument::read(path, maxBytes).valueOr(Value());
}

Value readMarks() {
    auto marks = PropertyList::readFile(StickerShopManager::dictPath(StickerShopManager::kMarksFileName));
    // A missing file or one that is not a dictionary reads as an empty dictionary, so no id has a
    // mark.
    if (!marks || !marks->isDict()) return Value::dict();
    return std::move(*marks);
}

} // namespace

bool StickerShopManager::checkNeedRequest() {
    const Value date = readFile(datePath(), kMaxDateBytes);
    // A missing or non-numeric date asks for a fetch. For a fetch at 1000 s, the age at 8200 s is
    // exactly 7200 and no fetch is asked; at 8201 s one is.
    if (!date.isNumber()) return true;
    return Clock::current().wallNow() - date.toDouble() > kMaxAge;
}

void StickerShopManager::requestWithSuccess(
    std::function<void(const Value&)> success, std::function<void()> failure) {
    // Wraps failure so that a missing failure block is skipped.
    auto fail = [failure]() {
        if (failure) failure();
    };
    auto request = ContentServer::documentRequest(kDocumentPath, kRequestTimeout, kMaxDocumentBytes);
    // The failure is posted to the main queue, so it never runs inside this call.
    if (!request) {
        // No content server set: the shop stays quietly offline, and fails as callers expect.
        DispatchQueue::main()->async(fail);
        return;
    }
    auto operation = HttpOperation::create(std::move(*request), [success, fail](Result<HttpResponse> answer) {
        // A transport error fails, and so does any status other than 200.
        if (!answer || answer->statusCode != 200) {
            const std::string why
                = answer ? "status " + std::to_string(answer->statusCode) : answer.error().message;
            logWarning(kDomain, "shop document fetch failed: " + why);
            fail();
            return;
        }
        // Parsed on a worker, so a long document never holds the main queue.
        DispatchQueue::global()->runThenOnMain(
            [body = std::move(answer->body)] { return parsedDocument(body); },
            [success, fail](const std::optional<Value>& document) {
                if (!document) {
                    logWarning(kDomain, "shop document is not 7-bit JSON with an object at its root");
                    fail();
                    return;
                }
                // A document its file refuses is never passed to success, so success always
                // matches what is cached.
                if (!cacheDocument(*document)) return fail();
                if (success) success(*document);
            });
    });
    operation->start();
}

std::optional<Value> StickerShopManager::lastResultDict() {
    Value document = readFile(documentPath(), kMaxDocumentBytes);
    if (!document.isDict()) return std::nullopt;
    return document;
}

bool StickerShopManager::cacheDocument(const Value& document) {
    adoptPreferences(); // an older document must not later replace this one
    if (!CachedDocument::write(documentPath(), document, kMaxDocumentBytes)) return false;
    // Written after the document: when the document is refused, the old date stays with the old
    // document.
    CachedDocument::write(datePath(), Value(Clock::current().wallNow()), kMaxDateBytes)
        .ignore("logged when refused; the older date only brings the next fetch sooner");
    return true;
}

fs::path StickerShopManager::documentPath() {
    // The file names come from the old user-defaults keys.
    return CachedDocument::pathFor(std::string(kJsonKey) + ".json");
}

fs::path StickerShopManager::datePath() {
    return CachedDocument::pathFor(std::string(kJsonDateKey) + ".json");
}

std::array<Value::Array, 2> StickerShopManager::stickerPacket() {
    std::array<Value::Array, 2> shelves;
    auto document = lastResultDict();
    if (!document) return shelves;
    const Value& materials = (*document)["materials"];
    if (!materials.isArray()) return shelves;
    size_t withoutId = 0;
    for (const Value& item : materials.asArray()) {
        auto productId = item["product_id"].toText();
        // A missing, non-text or empty product_id puts the item on the first shelf.
        bool firstShelf = !productId || productId->empty();
        shelves[firstShelf ? 0 : 1].push_back(item);
        if (MateriaContainer::packetIdFromValue(item["id"]).empty()) ++withoutId;
    }
    // Said once for each document, not at every showing of the shelves.
    static Value reported;
    if (withoutId > 0 && materials != reported) {
        reported = materials;
        logWarning(kDomain,
            std::to_string(withoutId) + (withoutId == 1 ? " shop item" : " shop items")
                + " without a usable id in the shop document");
    }
    return shelves;
}

std::optional<Value> StickerShopManager::recommendedStickerPacket() {
    auto document = lastResultDict();
    if (!document) return std::nullopt;
    const Value& materials = (*document)["materials"];
    if (!materials.isArray()) return std::nullopt;
    // Items whose "recommended" reads as 0 are skipped, so the first non-zero one in document
    // order wins.
    for (const Value& item : materials.asArray())
        if (item["recommended"].toInteger() != 0) return item;
    return std::nullopt;
}

bool StickerShopManager::isRecommendedWithId(const std::string& recommendationId) {
    return readMarks()[recommendationId].toBool();
}

void StickerShopManager::setIsRecommended(bool shown, const std::string& recommendationId) {
    // Read, changed and written whole, so the marks of other ids are kept.
    Value marks = readMarks();
    marks[recommendationId] = Value(shown);
    fs::path path = dictPath(kMarksFileName);
    FileUtil::createDirectories(path.parent_path()).ignore("without it the write below fails and says so");
    auto written = PropertyList::writeFile(path, marks);
    if (!written) logWarning(kDomain, "cannot write the recommendation marks");
}

fs::path StickerShopManager::dictPath(const std::string& fileName) {
    return CoreDataStack::storeDirectory() / fileName;
}
