#include "content/StickerShopManager.h"

#include "content/ContentServer.h"
#include "kit/coredata/CoreDataStack.h"
#include "kit/dispatch/DispatchQueue.h"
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
    return std::all_of(body.begin(), body.end(), [](char c) { return static_cast<unsigned char>(c) < 128; });
}

std::optional<Value> parsedDocument(const std::string& text) {
    if (text.empty() || !isSevenBitText(text)) return std::nullopt;
    auto parsed = JSON::parse(text);
    if (!parsed || !parsed->isDict()) return std::nullopt;
    return std::move(*parsed);
}

Value readMarks() {
    auto marks = PropertyList::readFile(StickerShopManager::dictPath(StickerShopManager::kMarksFileName));
    if (!marks || !marks->isDict()) return Value::dict();
    return std::move(*marks);
}

} // namespace

bool StickerShopManager::checkNeedRequest() {
    Value date = objectForKey(kJsonDateKey);
    if (!date.isDate()) return true;
    return Clock::current().wallNow() - date.asDate().secondsSince1970 > kMaxAge;
}

void StickerShopManager::requestWithSuccess(
    std::function<void(const Value&)> success, std::function<void()> failure) {
    auto fail = [failure]() {
        if (failure) failure();
    };
    auto request = ContentServer::documentRequest(kDocumentPath, kRequestTimeout, kMaxDocumentBytes);
    if (!request) {
        // No content server set: the shop stays quietly offline, and fails as callers expect.
        DispatchQueue::main()->async(fail);
        return;
    }
    auto operation = HttpOperation::create(std::move(*request), [success, fail](Result<HttpResponse> answer) {
        if (!answer || answer->statusCode != 200) {
            logWarning(kDomain, "shop document fetch failed");
            fail();
            return;
        }
        // Parsed on a worker, so a long document never holds the main queue.
        DispatchQueue::global()->async([success, fail, body = std::move(answer->body)]() mutable {
            auto document = std::make_shared<std::optional<Value>>(parsedDocument(body));
            auto text = std::make_shared<std::string>(std::move(body));
            DispatchQueue::main()->async([success, fail, document, text] {
                if (!*document) {
                    logWarning(kDomain, "shop document is not 7-bit JSON with an object at its root");
                    fail();
                    return;
                }
                setObject(Value(std::move(*text)), kJsonKey);
                setObject(Value(Value::Date {Clock::current().wallNow()}), kJsonDateKey);
                if (success) success(**document);
            });
        });
    });
    operation->start();
}

std::optional<Value> StickerShopManager::lastResultDict() {
    auto text = objectForKey(kJsonKey).toText();
    if (!text || text->empty()) return std::nullopt;
    auto parsed = JSON::parse(*text);
    if (!parsed) return std::nullopt;
    return std::move(*parsed);
}

std::array<Value::Array, 2> StickerShopManager::stickerPacket() {
    std::array<Value::Array, 2> shelves;
    auto document = lastResultDict();
    if (!document) return shelves;
    const Value& materials = (*document)["materials"];
    if (!materials.isArray()) return shelves;
    for (const Value& item : materials.asArray()) {
        auto productId = item["product_id"].toText();
        bool firstShelf = !productId || productId->empty();
        shelves[firstShelf ? 0 : 1].push_back(item);
    }
    return shelves;
}

std::optional<Value> StickerShopManager::recommendedStickerPacket() {
    auto document = lastResultDict();
    if (!document) return std::nullopt;
    const Value& materials = (*document)["materials"];
    if (!materials.isArray()) return std::nullopt;
    for (const Value& item : materials.asArray())
        if (item["recommended"].toInteger() != 0) return item;
    return std::nullopt;
}

bool StickerShopManager::isRecommendedWithId(const std::string& recommendationId) {
    return readMarks()[recommendationId].toBool();
}

void StickerShopManager::setIsRecommended(bool shown, const std::string& recommendationId) {
    Value marks = readMarks();
    marks[recommendationId] = Value(shown);
    fs::path path = dictPath(kMarksFileName);
    (void)FileUtil::createDirectories(path.parent_path());
    auto written = PropertyList::writeFile(path, marks);
    if (!written) logWarning(kDomain, "cannot write the recommendation marks");
}

Value StickerShopManager::objectForKey(std::string_view key) {
    return NSUserDefaults::standardUserDefaults()->objectForKey(key);
}

void StickerShopManager::setObject(Value value, std::string_view key) {
    auto defaults = NSUserDefaults::standardUserDefaults();
    defaults->setObject(std::move(value), key);
    defaults->synchronize();
}

fs::path StickerShopManager::dictPath(const std::string& fileName) {
    return CoreDataStack::storeDirectory() / fileName;
}
