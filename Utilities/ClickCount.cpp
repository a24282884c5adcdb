/*
 * Keeps per-id click counts in a property-list file and uploads them to a statistics server. Each
 * increase reads the whole dictionary, adds one to an entry and writes it back. uploadClickCount
 * posts the "id!n|" text of a snapshot; on a 200 "ok" answer it subtracts exactly that snapshot
 * from what is stored by then and records the time under kUploadDateKey. The s_upload token marks
 * one batch upload under way, while the real-time path posts a single "id!1|" and touches neither
 * the file nor the token.
 */
#include "Utilities/ClickCount.h"

#include "kit/dispatch/Clock.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/dispatch/UnderWay.h"
#include "kit/foundation/FileUtil.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NSUserDefaults.h"
#include "kit/foundation/PropertyList.h"
#include "kit/foundation/Sandbox.h"
#include "kit/net/HttpOperation.h"
#include "kit/sdk/AppSettings.h"

#include <cassert>

namespace {

// Seconds, set on every request this file posts.
constexpr double kUploadTimeout = 30;
// Sent as the "software" form field of every post.
constexpr const char* kSoftware = "REDIV";
constexpr const char* kLogDomain = "ClickCount";

// Lives with the upload's answer, so that an answer dropped unrun leaves no upload under way.
UnderWay<> s_upload;

// Nothing when the file is missing, unreadable or its top value is not a dictionary; the counting
// paths then start from an empty dictionary.
std::optional<Value::Dict> readCounts() {
    auto stored = PropertyList::readFile(ClickCount::countDataPath());
    if (!stored || !stored->isDict()) return std::nullopt;
    return stored->asDict();
}

void writeCounts(const Value::Dict& counts) {
    // An empty dictionary removes the file instead of writing it, so readCounts then gives
    // nothing; the removal's result is ignored.
    if (counts.empty()) {
        static_cast<void>(FileUtil::removeItem(ClickCount::countDataPath()));
        return;
    }
    if (auto written = PropertyList::writeFile(ClickCount::countDataPath(), Value(counts)); !written)
        logError(kLogDomain, "cannot write the counts: " + written.error().message);
}

// Example: {"3": 2, "7": 1} gives "3!2|7!1|", in the dictionary's iteration order.
std::string contentText(const Value::Dict& counts) {
    std::string content;
    for (const auto& [clickId, count] : counts)
        content += clickId + "!" + std::to_string(count.toInteger()) + "|";
    return content;
}

// The base is joined without a separator, so only a base ending in "/" gives a path of its own;
// empty makes both upload paths return without posting.
std::string actionUrl() {
    const std::string base = AppSettings::serverBaseUrl(ClickCount::kServerBaseUrlKey);
    return base.empty() ? std::string() : base + "action.php";
}

// The "content" field is left out when empty. The operation is started before it is returned, and
// both callers here drop the returned pointer.
std::shared_ptr<HttpOperation> post(const std::string& content, HttpOperation::Completion completion) {
    FormParameters fields;
    if (!content.empty()) fields.emplace_back("content", content);
    fields.emplace_back("software", kSoftware);
    auto request = HttpRequest::postForm(actionUrl(), fields);
    request.timeoutSeconds = kUploadTimeout;
    auto operation = HttpOperation::create(std::move(request), std::move(completion));
    operation->start();
    return operation;
}

// Takes what the server accepted off the stored counts; counts made meanwhile stay.
void subtractSent(const Value::Dict& sent) {
    // Example: stored 5 for "3" and sent 2 leaves 3; stored 2 and sent 2 leaves 0, so the entry is
    // erased. Ids sent but no longer stored are skipped.
    Value::Dict counts = readCounts().value_or(Value::Dict {});
    for (const auto& [clickId, count] : sent) {
        const auto found = counts.find(clickId);
        if (found == counts.end()) continue;
        const int64_t left = found->second.toInteger() - count.toInteger();
        if (left > 0)
            found->second = Value(left);
        else
            counts.erase(found);
    }
    writeCounts(counts);
}

} // namespace

std::filesystem::path ClickCount::countDataPath() {
    return Sandbox::preferences() / "CountData.plist";
}

bool ClickCount::isUploading() {
    return s_upload.isUnderWay();
}

void ClickCount::increaseCountForStringIndex(const std::string& clickId) {
    if (clickId.empty()) return;
    if (clickId.find_first_of("!|") != std::string::npos) {
        logWarning(kLogDomain, "click id refused: " + clickId);
        return;
    }
    Value::Dict counts = readCounts().value_or(Value::Dict {});
    const auto found = counts.find(clickId);
    // An id not yet stored starts from 0, so its first click stores 1.
    const int64_t current = found == counts.end() ? 0 : found->second.toInteger();
    counts[clickId] = Value(current + 1);
    writeCounts(counts);
}

void ClickCount::increaseCountForIndex(int clickId) {
    increaseCountForStringIndex(std::to_string(clickId));
}

void ClickCount::uploadClickCount() {
    assert(DispatchQueue::isMainThread() && "clicks are uploaded from the main queue");
    // With no file there is nothing to send and nothing is logged.
    const auto counts = readCounts();
    if (!counts) return;
    const std::string content = contentText(*counts);
    logInfo(kLogDomain, "统计结果:" + content);
    // The counts are logged even when an upload is under way; this call then sends nothing, and
    // the clicks wait for a later call.
    if (s_upload.isUnderWay()) return;
    if (actionUrl().empty()) {
        logInfo(kLogDomain, "no statistics server is set");
        return;
    }
    // The callback holds its own copy of the counts sent, which is what gets subtracted later, and
    // the token from s_upload.start(); resetting the token first ends the under-way state whatever
    // the answer.
    post(content, [sent = *counts, upload = s_upload.start()](Result<HttpResponse> result) mutable {
        upload.reset();
        if (!result) {
            logInfo(kLogDomain, "按钮统计发送结果: 网络异常，下次发送");
            return;
        }
        logInfo(kLogDomain, "按钮统计发送结果: " + result->body);
        // Only status 200 with the body exactly "ok" clears anything; any other answer keeps every
        // count for the next upload.
        if (result->statusCode != 200 || result->body != "ok") {
            logInfo(kLogDomain,
                "按钮统计发送结果: 网络异常，statusCode == " + std::to_string(result->statusCode));
            return;
        }
        // The sent counts are taken off before the date is recorded, so a date is stored only
        // after a successful upload.
        subtractSent(sent);
        auto defaults = NSUserDefaults::standardUserDefaults();
        defaults->setObject(Value(Value::Date {Clock::current().wallNow()}), kUploadDateKey);
        defaults->synchronize();
    });
}

void ClickCount::uploadClickCountRealTimeWithStringId(const std::string& clickId) {
    // The same id refusals as counting, with no retry: a failed answer is only logged.
    if (clickId.empty() || clickId.find_first_of("!|") != std::string::npos || actionUrl().empty()) return;
    post(clickId + "!1|", [](Result<HttpResponse> result) {
        if (!result)
            logInfo(kLogDomain, "按钮统计发送结果: 网络异常");
        else if (result->statusCode == 200)
            logInfo(kLogDomain, "按钮统计发送结果: " + result->body);
        else
            logInfo(kLogDomain,
                "按钮统计发送结果: 网络异常，statusCode == " + std::to_string(result->statusCode));
    });
}

void ClickCount::uploadClickCountRealTimeWithId(int clickId) {
    uploadClickCountRealTimeWithStringId(std::to_string(clickId));
}

bool ClickCount::isNeedInvokeForKey(const std::string& key, int days) {
    if (key.empty()) return false;
    const Value stored = NSUserDefaults::standardUserDefaults()->objectForKey(key);
    if (!stored.isDate()) return true;
    // A missing or non-date value has already returned true. Example: days 7 means 604800 seconds,
    // so a date 8 days old gives true and one exactly 7 days old gives false.
    return Clock::current().wallNow() - stored.asDate().secondsSince1970 > days * 86400.0;
}
