#pragma once

#include "kit/foundation/Result.h"
#include "kit/foundation/Value.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class UIImage;

/// The activity packs: campaign template packs unpacked under Documents/Ad_Activity/<id>/,
/// with the ad record that offered each, their last use (a pack unused for more than seven
/// days is swept at launch), their templates, background picture and share texts. Activity
/// ids come from the server and name folders, so only [A-Za-z0-9_-]{1,64} is accepted; with
/// any other id there is no current pack and nothing is read or deleted. One shared instance;
/// main queue (unpacking itself runs on a global queue).
class ActivityAdManager {
public:
    static constexpr double kMaxUnusedSeconds = 604800;
    static constexpr size_t kMaxIdLength = 64;
    static constexpr const char* kArrayKey = "Activity_Array";

    static ActivityAdManager& sharedActivityAdManager();

    static bool isValidActivityId(const std::string& id);

    const std::string& activityId() const { return m_activityId; }
    /// Makes the id current; an id that is not valid leaves no current activity.
    void setActivityId(const std::string& id);

    /// The launch sweep: removes what an interrupted unpacking left, then deletes every pack
    /// whose last use is more than 604800 s ago.
    void checkNeedDeleteLocalActivity();

    /// Documents/Ad_Activity/<id>/ (with the trailing "/"); empty without a current activity.
    std::string activityFilePath() const;
    bool checkActivityId() const;
    /// The stored record's "material_package" is this URL: the pack on disk is the one offered.
    bool checkActivityPack(const std::string& url) const;
    /// Stores the record, null members left out.
    void saveActivityJson(const Value& record);
    std::optional<Value> activityJson() const;

    /// Stamps the use, then unpacks the archive on a global queue into a staging folder and,
    /// when it holds a readable template, puts it in the place of the current pack folder
    /// whole; a broken archive leaves the pack there as it was. The archive is deleted once
    /// the unpacking ended either way. The completion runs on the main queue.
    void UnpackActivityFile(
        const std::string& archivePath, std::function<void(Result<void>)> completion = nullptr);
    void updateActivityIdLastUseTime();
    std::optional<Value::Date> activityDeleteLastUseTime() const;

    /// Stamps the use, then names the pack's templates (extension exactly "efc" or "EFC") in
    /// name order.
    std::vector<std::string> efcFile();
    /// The folder of those templates (no trailing "/").
    std::string efcPath() const;
    /// The pack's background picture file; empty when it is missing.
    std::string activityBackgroundImagePath() const;
    /// The background picture, or nullptr when it is missing or unreadable. Any queue: it reads
    /// and decodes on the calling thread.
    std::shared_ptr<UIImage> activityBackgroundImage() const;
    /// The background picture came with the pack from the server: it is read, checked from its
    /// header and decoded on a worker, and handed to `completion` on the main queue (nullptr when
    /// it is missing or refused, the reason in the log), never before this returns.
    void loadActivityBackgroundImage(std::function<void(std::shared_ptr<UIImage>)> completion) const;

    /// The pack's "shareText" object.
    std::optional<Value> shareText() const;
    static constexpr int kSharePlatformQzone = 2;
    static constexpr int kSharePlatformMoments = 4;
    static constexpr int kSharePlatformSinaWeibo = 5;
    /// Qzone, Moments and Sina Weibo give the pack's text; other platforms none.
    std::optional<std::string> activityShareContentForShareType(int sharePlatform) const;
    std::optional<std::string> weiboUserId() const;
    std::optional<std::string> followWeiboContent() const;
    bool needFollowWeibo() const;
    void setNeedFollowWeibo(bool need);

    /// Deletes the pack of the id: its listing, record, leftover archive in tmp and folder.
    void deleteLocalActivityForActivityId(const std::string& id);

private:
    ActivityAdManager() = default;
    std::filesystem::path packFolder(const std::string& id) const;
    std::optional<std::string> shareTextMember(const char* member) const;

    std::string m_activityId;
};
