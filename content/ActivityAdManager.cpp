/*
 * Keeps downloaded activity packs on disk under Documents/Ad_Activity/<id> and their bookkeeping
 * in the standard user defaults. The defaults hold a list of ids under kArrayKey and, for each id,
 * a last-use date, a content record and a follow flag. Almost every method works on the current id
 * set through setActivityId, and returns empty or does nothing when there is none.
 * UnpackActivityFile unzips on a global queue into a staging folder and swaps the checked pack in,
 * reporting on the main queue. checkNeedDeleteLocalActivity walks the listed ids and deletes packs
 * unused for longer than kMaxUnusedSeconds.
 */
#include "content/ActivityAdManager.h"

#include "content/StagedFolder.h"
#include "kit/dispatch/Clock.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/FileUtil.h"
#include "kit/foundation/JSON.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NSUserDefaults.h"
#include "kit/foundation/Sandbox.h"
#include "kit/helpers/ZipArchiveReader.h"
#include "kit/uikit/ShownPicture.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIScreen.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace fs = std::filesystem;

namespace {

constexpr const char* kDomain = "activity";
// Each per-activity preference key is one of these prefixes followed by the id.
constexpr const char* kLastUsePrefix = "Activity_";
constexpr const char* kContentPrefix = "Activity_Content_";
constexpr const char* kFollowPrefix = "Activity_Follow_";
constexpr const char* kMaterialFolder = "activity/material";
// Cap on the share.config read: 64 * 1024 = 65536 bytes.
constexpr uint64_t kMaxShareConfigBytes = 64 * 1024;

std::shared_ptr<NSUserDefaults> defaults() {
    return NSUserDefaults::standardUserDefaults();
}

// Each write is synchronized at once, so it is stored before the caller goes on.
void storeDefault(Value value, const std::string& key) {
    auto store = defaults();
    store->setObject(std::move(value), key);
    store->synchronize();
}

Value::Array activityArray() {
    // A missing key reads as an empty list.
    return defaults()->arrayForKey(ActivityAdManager::kArrayKey).value_or(Value::Array {});
}

// The value with every null member and element left out, at any depth.
Value withoutNulls(const Value& value) {
    // Example: {"a": null, "b": [1, null, {"c": null}]} becomes {"b": [1, {}]}; containers left
    // empty are kept, and scalars are returned unchanged.
    if (value.isDict()) {
        Value::Dict kept;
        for (const auto& [key, member] : value.asDict())
            if (!member.isNull()) kept.emplace(key, withoutNulls(member));
        return Value(std::move(kept));
    }
    if (value.isArray()) {
        Value::Array kept;
        for (const auto& element : value.asArray())
            if (!element.isNull()) kept.push_back(withoutNulls(element));
        return Value(std::move(kept));
    }
    return value;
}

fs::path activityRoot() {
    return Sandbox::documents() / "Ad_Activity";
}

/// A pack is of use only with at least one template that can be read.
Result<void> checkPack(const fs::path& folder) {
    std::error_code error;
    // With the error_code overload, a missing material folder ends the loop at once instead of
    // throwing, and the pack is refused.
    for (const auto& item : fs::directory_iterator(folder / kMaterialFolder, error)) {
        std::string extension = item.path().extension().string();
        if ((extension != ".efc" && extension != ".EFC") || !item.is_regular_file(error)) continue;
        // The first template that hasKeptFile accepts is enough to pass the check.
        if (FileUtil::hasKeptFile(item.path())) return {};
    }
    logWarning(kDomain, "pack holds no readable template");
    return makeError(kDomain, "pack holds no readable template");
}

/// Unpacks into a staging folder and swaps it in whole once checked, so the pack in use stays
/// as it was when the new one is broken.
Result<void> installPack(const std::string& archivePath, const fs::path& folder) {
    // Each failing step's error becomes the result and later steps are skipped: an archive that
    // will not unzip is never checked, and a pack that fails the check is never installed.
    fs::path staging = StagedFolder::stagingPathFor(folder);
    auto unpacked = ZipArchiveReader::unzipFileAtPath(archivePath, staging.string());
    Result<void> result;
    if (!unpacked)
        result = unpacked.error();
    else if (auto checked = checkPack(staging); !checked)
        result = checked.error();
    else
        result = StagedFolder::install(staging, folder);
    // Runs on every path, clearing whatever is left in staging after a failure or after the
    // install.
    FileUtil::removeLeftover(staging, kDomain);
    return result;
}

} // namespace

ActivityAdManager& ActivityAdManager::sharedActivityAdManager() {
    // Created once and never deleted, so the manager lives until the process ends.
    static ActivityAdManager* s_manager = new ActivityAdManager();
    return *s_manager;
}

bool ActivityAdManager::isValidActivityId(const std::string& id) {
    // Accepts only 1 to kMaxIdLength ASCII letters, digits, '_' and '-'. Ids cannot contain '/' or
    // '.', so "../x" is refused and activityRoot() / id stays a direct child of the root.
    if (id.empty() || id.size() > kMaxIdLength) return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'
            || c == '-';
    });
}

void ActivityAdManager::setActivityId(const std::string& id) {
    if (!isValidActivityId(id)) {
        logWarning(kDomain, "refused activity id \"" + id + "\"");
        // A refused id clears the current one instead of keeping the previous id, so the methods
        // that act on the current id see it empty and do nothing.
        m_activityId.clear();
        return;
    }
    m_activityId = id;
}

fs::path ActivityAdManager::packFolder(const std::string& id) const {
    if (!isValidActivityId(id)) return {};
    return activityRoot() / id;
}

void ActivityAdManager::checkNeedDeleteLocalActivity() {
    // Staging folders left by interrupted unpacks are removed before the listed ids are checked.
    StagedFolder::cleanUpLeftovers(activityRoot());
    auto ids = defaults()->arrayForKey(kArrayKey);
    if (!ids) return;
    for (const Value& entry : *ids) {
        std::string id = entry.toText().value_or(std::string());
        if (!isValidActivityId(id)) {
            logWarning(kDomain, "skipping a listed activity with a bad id");
            continue;
        }
        // Each listed id becomes current in turn, so the last valid listed id is still current
        // after the loop.
        setActivityId(id);
        auto lastUse = activityDeleteLastUseTime();
        // With no stored date, elapsed is 0, so an id that was never stamped is never deleted.
        // With a last use at 1000 and now at 1000 + kMaxUnusedSeconds + 1, elapsed exceeds the
        // limit and the pack goes.
        double elapsed = lastUse ? Clock::current().wallNow() - lastUse->secondsSince1970 : 0;
        if (elapsed > kMaxUnusedSeconds) {
            deleteLocalActivityForActivityId(id);
            // The follow flag is removed here, because deleteLocalActivityForActivityId leaves it
            // in place.
            defaults()->removeObjectForKey(kFollowPrefix + id);
            defaults()->synchronize();
            logInfo(kDomain, "素材" + id + "距离上一次使用超过指定的7天，该删除了");
        } else {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%f", elapsed);
            logInfo(kDomain, "素材" + id + "距离上一次使用才" + seconds + "秒无需删除");
        }
    }
}

std::string ActivityAdManager::activityFilePath() const {
    fs::path folder = packFolder(m_activityId);
    if (folder.empty()) return {};
    // The trailing '/' lets callers append a file name directly; the path is empty when there is
    // no valid current id.
    return folder.string() + "/";
}

bool ActivityAdManager::checkActivityId() const {
    fs::path folder = packFolder(m_activityId);
    return !folder.empty() && FileUtil::isDirectory(folder);
}

bool ActivityAdManager::checkActivityPack(const std::string& url) const {
    auto record = activityJson();
    if (!record) return false;
    // A member with no text form reads as no match.
    auto stored = (*record)["material_package"].toText();
    return stored && *stored == url;
}

void ActivityAdManager::saveActivityJson(const Value& record) {
    if (m_activityId.empty()) return;
    // A null the server sent has no place in the preferences, which would refuse the record.
    storeDefault(withoutNulls(record), kContentPrefix + m_activityId);
}

std::optional<Value> ActivityAdManager::activityJson() const {
    if (m_activityId.empty()) return std::nullopt;
    Value record = defaults()->objectForKey(kContentPrefix + m_activityId);
    // Anything but a dictionary under the key, including nothing at all, gives no record.
    if (!record.isDict()) return std::nullopt;
    return record;
}

void ActivityAdManager::UnpackActivityFile(
    const std::string& archivePath, std::function<void(Result<void>)> completion) {
    // Wraps the completion so that an empty function can be passed.
    auto finish = [completion](Result<void> result) {
        if (completion) completion(std::move(result));
    };
    fs::path folder = packFolder(m_activityId);
    if (folder.empty()) {
        logWarning(kDomain, "no current activity to unpack a pack for");
        // This failure reaches the completion before UnpackActivityFile returns, not on a later
        // turn of the main queue.
        finish(makeError(kDomain, "no current activity"));
        return;
    }
    // The id is stamped as used before unpacking starts, whatever the outcome.
    updateActivityIdLastUseTime();
    DispatchQueue::global()->runThenOnMain(
        [archivePath, folder] {
            Result<void> result = installPack(archivePath, folder);
            // A broken archive is no use to a later attempt either.
            FileUtil::removeLeftover(archivePath, kDomain);
            return result;
        },
        finish);
}

void ActivityAdManager::updateActivityIdLastUseTime() {
    if (m_activityId.empty()) return;
    Value::Array ids = activityArray();
    bool listed
        = std::any_of(ids.begin(), ids.end(), [&](const Value& v) { return v.toText() == m_activityId; });
    if (!listed) ids.push_back(Value(m_activityId));
    auto store = defaults();
    store->setObject(Value(std::move(ids)), kArrayKey);
    store->setObject(Value(Value::Date {Clock::current().wallNow()}), kLastUsePrefix + m_activityId);
    store->synchronize();
}

std::optional<Value::Date> ActivityAdManager::activityDeleteLastUseTime() const {
    if (m_activityId.empty()) return std::nullopt;
    Value date = defaults()->objectForKey(kLastUsePrefix + m_activityId);
    if (!date.isDate()) return std::nullopt;
    return date.asDate();
}

std::vector<std::string> ActivityAdManager::efcFile() {
    // Listing templates counts as use, refreshing the date that checkNeedDeleteLocalActivity
    // compares.
    updateActivityIdLastUseTime();
    std::vector<std::string> names;
    if (m_activityId.empty()) return names;
    auto listing = FileUtil::contentsOfDirectory(efcPath());
    if (!listing) return names;
    for (const std::string& name : *listing) {
        fs::path file = fs::path(efcPath()) / name;
        std::string extension = file.extension().string();
        // Only regular files ending in .efc or .EFC are returned, as bare names; sorting gives a
        // stable order.
        if ((extension == ".efc" || extension == ".EFC") && fs::is_regular_file(file)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string ActivityAdManager::efcPath() const {
    fs::path folder = packFolder(m_activityId);
    if (folder.empty()) return {};
    return (folder / kMaterialFolder).string();
}

std::string ActivityAdManager::activityBackgroundImagePath() const {
    fs::path folder = packFolder(m_activityId);
    if (folder.empty()) return {};
    fs::path picture = folder / "activity/bg_activity.jpg";
    // Empty when the pack has no such regular file, which backgroundPicture treats as no picture.
    return fs::is_regular_file(picture) ? picture.string() : std::string();
}

namespace {

// The festival screen shows the pack's background over the whole screen for its life.
ShownPicture backgroundRule() {
    return ShownPicture::inBox(UIScreen::mainScreen().bounds().size);
}

std::shared_ptr<UIImage> backgroundPicture(const std::string& path, const ShownPicture& rule) {
    if (path.empty()) return nullptr;
    auto picture = rule.decodeFile(path);
    // An empty decode result becomes null.
    return picture ? *picture : nullptr;
}

} // namespace

std::shared_ptr<UIImage> ActivityAdManager::activityBackgroundImage() const {
    return backgroundPicture(activityBackgroundImagePath(), backgroundRule());
}

void ActivityAdManager::loadActivityBackgroundImage(
    std::function<void(std::shared_ptr<UIImage>)> completion) const {
    DispatchQueue::global()->runThenOnMain(
        [path = activityBackgroundImagePath(), rule = backgroundRule()]() -> std::shared_ptr<UIImage> {
            if (path.empty()) return nullptr;
            // A refused picture is logged once, with its path and reason; the screen shows none.
            return backgroundPicture(path, rule);
        },
        [completion = std::move(completion)](std::shared_ptr<UIImage> picture) {
            // The completion runs on the main queue and may receive null.
            if (completion) completion(std::move(picture));
        });
}

std::optional<Value> ActivityAdManager::shareText() const {
    fs::path folder = packFolder(m_activityId);
    if (folder.empty()) return std::nullopt;
    // Reads at most kMaxShareConfigBytes; a file that cannot be read gives no text.
    auto bytes = FileUtil::readKeptFile(folder / "activity/share.config", kMaxShareConfigBytes);
    if (!bytes) return std::nullopt;
    auto config = JSON::parse(std::string(bytes->begin(), bytes->end()));
    if (!config) {
        logWarning(kDomain, "share.config of activity " + m_activityId + " is not JSON");
        return std::nullopt;
    }
    const Value& shareText = (*config)["shareText"];
    // Only a dictionary under "shareText" counts; shareTextMember reads its members.
    if (!shareText.isDict()) return std::nullopt;
    return shareText;
}

std::optional<std::string> ActivityAdManager::shareTextMember(const char* member) const {
    auto texts = shareText();
    if (!texts) return std::nullopt;
    const Value& value = (*texts)[member];
    // A member that is not a string reads as absent.
    if (!value.isString()) return std::nullopt;
    return value.asString();
}

std::optional<std::string> ActivityAdManager::activityShareContentForShareType(int sharePlatform) const {
    // Each supported platform maps to its own member of shareText; any other platform gets no
    // text.
    switch (sharePlatform) {
    case kSharePlatformQzone:
        return shareTextMember("qzone");
    case kSharePlatformMoments:
        return shareTextMember("timeLineText");
    case kSharePlatformSinaWeibo:
        return shareTextMember("sina");
    default:
        return std::nullopt;
    }
}

std::optional<std::string> ActivityAdManager::weiboUserId() const {
    return shareTextMember("sinaUserId");
}

std::optional<std::string> ActivityAdManager::followWeiboContent() const {
    return shareTextMember("sinaFocusText");
}

bool ActivityAdManager::needFollowWeibo() const {
    // Following is needed by default: with no current id, or no stored flag, the answer is true.
    if (m_activityId.empty()) return true;
    Value flag = defaults()->objectForKey(kFollowPrefix + m_activityId);
    return flag.isNull() ? true : flag.toBool();
}

void ActivityAdManager::setNeedFollowWeibo(bool need) {
    if (m_activityId.empty()) return;
    storeDefault(Value(need), kFollowPrefix + m_activityId);
}

void ActivityAdManager::deleteLocalActivityForActivityId(const std::string& id) {
    if (!isValidActivityId(id)) {
        logWarning(kDomain, "refused to delete activity \"" + id + "\"");
        return;
    }
    Value::Array ids = activityArray();
    auto found = std::find_if(ids.begin(), ids.end(), [&](const Value& v) { return v.toText() == id; });
    // Only the first matching entry is erased.
    if (found != ids.end()) ids.erase(found);
    auto store = defaults();
    store->setObject(Value(std::move(ids)), kArrayKey);
    // The content record goes with the list entry, while the last-use date and follow flag stay.
    store->removeObjectForKey(kContentPrefix + id);
    store->synchronize();
    // A leftover for this id in the temporary folder is removed as well, and then the pack folder
    // itself.
    fs::path leftover = Sandbox::tmp() / id;
    if (FileUtil::fileExists(leftover)) FileUtil::removeLeftover(leftover, kDomain);
    FileUtil::removeLeftover(packFolder(id), kDomain);
}
