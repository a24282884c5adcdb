#pragma once

#include <filesystem>
#include <string>

/// Counts user actions by click event id in Library/Preferences/CountData.plist and uploads
/// the counts to the statistics server's "action.php", clearing what was sent once the server
/// answers "ok". Every count reads and writes the file, so counts survive restarts. Class
/// operations only. Main queue only (the upload's answer arrives there).
class ClickCount {
public:
    /// Adds 1 to the id's counter. An empty id is ignored, and so is an id holding "!" or "|",
    /// which would break the uploaded "id!n|id!n|" text.
    static void increaseCountForStringIndex(const std::string& clickId);
    static void increaseCountForIndex(int clickId);

    /// Sends every stored count; at most one such upload runs at a time.
    static void uploadClickCount();
    /// Sends one click at once, storing nothing.
    static void uploadClickCountRealTimeWithStringId(const std::string& clickId);
    static void uploadClickCountRealTimeWithId(int clickId);

    /// NO for an empty key; YES when the defaults key holds no date, or more than `days` days
    /// passed since the date it holds.
    static bool isNeedInvokeForKey(const std::string& key, int days);

    static std::filesystem::path countDataPath();
    static bool isUploading();

    /// Setting (and user default, which wins) of the statistics server's base URL; empty: nothing
    /// is sent.
    static constexpr const char* kServerBaseUrlKey = "StatisticsServerBaseURL";
    static constexpr const char* kUploadDateKey = "UploadCountDate";
};
