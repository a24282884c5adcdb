#pragma once

#include "content/MateriaContainer.h"
#include "kit/foundation/Value.h"
#include "kit/helpers/ZipArchiveReader.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

class LocalStickerPacketModel;
class PXNetWorking;

inline constexpr std::string_view PXMateriaManagerDidDownloadFinishedNotification
    = "PXMateriaManagerDidDownloadFinishedNotification";
inline constexpr std::string_view PXMateriaManagerDidDownloadCancelNotification
    = "PXMateriaManagerDidDownloadCancelNotification";
inline constexpr std::string_view PXMateriaManagerAllDownloadCompleteNotification
    = "PXMateriaManagerAllDownloadCompleteNotification";
/// Posted by the packet management screen after it deleted a packet; user info {"id": packet id text}.
inline constexpr std::string_view StickerPacketDidDeleteNotification = "StickerPacketDidDeleteNotification";
inline constexpr std::string_view PXMateriaManagerCompleteUserInfoKey = "PXMateriaManagerCompleteUserInfoKey";
inline constexpr std::string_view PXMateriaManagerCancelUserInfoKey = "PXMateriaManagerCancelUserInfoKey";

/// Downloads shop packets: the zip archive with resume and progress, unpacking into a staging
/// folder beside Documents/StickerPacket/<id> (on a global queue, through the safe zip reader),
/// the check of manifest and templates there, the swap of the whole folder (an installed packet
/// stays as it was unless the new one passed), registration in the local packet store, the
/// download count, and the finished, cancelled and all-complete notifications. Also cancels,
/// deletes and remembers failed downloads. One shared instance; main queue only (each download
/// runs on its own PXNetWorking).
class PXMateriaManager : public ZipArchiveDelegate, public std::enable_shared_from_this<PXMateriaManager> {
public:
    using ProgressBlock = std::function<void(float progress)>;

    static constexpr int kPacketFileErrorCode = -999;
    static constexpr const char* kFailureMarkPrefix = "download_fiald_";
    static constexpr int kCountAttempts = 3;

    static std::shared_ptr<PXMateriaManager> sharedMateriaManager();
    /// A manager of its own (tests); the app uses the shared one.
    static std::shared_ptr<PXMateriaManager> create();

    /// Starts the download of the item; nothing happens while one of the same id runs. An item
    /// without a usable id is refused with a failed finished notification.
    void downloadMateriaForMateria(const MateriaContainer& materia);
    /// Observes the running download of the id (replacing an earlier block; nil keeps only the
    /// cached progress current). False when no download of the id runs.
    bool setDownloadProgressBlock(ProgressBlock block, const std::string& materiaId);
    void cancelMateriaDownloadForMateria(const MateriaContainer& materia);
    /// Removes the packet's folder, its item and its registration.
    void deleteMateriaForModel(const LocalStickerPacketModel& model);

    bool checkDownloadingForMateria(const MateriaContainer& materia) const;
    bool checkDownloadedForMateria(const MateriaContainer& materia) const;
    float downloadProgressCacheForMateria(const MateriaContainer& materia) const;
    bool checkMateriaDownloadIsFaild(const MateriaContainer& materia) const;

    bool needShowFaildTips() const { return m_needShowFaildTips; }
    void setNeedShowFaildTips(bool show) { m_needShowFaildTips = show; }

    void suspendedAllTask();
    void continueAllTask();

    /// Runs on the unpacking thread after each unpacking, before its outcome goes back to the
    /// main queue; tests hold the worker there to cancel meanwhile.
    void setUnpackHook(std::function<void()> hook) { m_unpackHook = std::move(hook); }

    /// The end of an unpacking into a staging folder, called on the main queue.
    void zipArchiveDidUnzipArchiveAtPath(
        const std::string& path, const ZipInfo& zipInfo, const std::string& unzippedPath) override;
    void zipArchiveDidFailToUnzipArchiveAtPath(
        const std::string& path, const std::string& unzippedPath, const Error& error) override;

    /// The error object of a finished notification: {"domain", "code", "localizedDescription"}.
    static Value errorValue(const Error& error);

private:
    struct MateriaDownloadRecord {
        std::shared_ptr<PXNetWorking> networking;
        std::string path;
        std::string url;
        std::string stagingPath; // set while the archive is being unpacked
    };

    PXMateriaManager() = default;

    void downMateriaForUrl(
        const std::string& url, const std::string& unpackPath, const std::string& materiaId);
    void downloadFinished(const std::string& materiaId, bool success, const std::string& archivePath,
        const std::optional<Error>& error);
    void unpack(const std::string& archivePath, MateriaDownloadRecord& record);
    void installPacket(const std::string& materiaId, const std::string& stagingPath);
    void requestDownloadCountByPacketId(const std::string& materiaId, int numberOfTimesToRetry);
    void saveMateria(const MateriaContainer& materia) { m_materias[materia.materiaId()] = materia; }
    const MateriaContainer* materiaForMateriaId(const std::string& materiaId) const;
    void saveMateriaFoMateriaId(const std::string& materiaId);
    void destructionObjectForMateriaId(const std::string& materiaId);
    std::string materiaIdForStagingPath(const std::string& stagingPath) const;
    void removeArchiveUnlessReused(const std::string& archivePath, const std::string& unzippedPath) const;
    void postFinished(const std::string& materiaId, bool success, const std::optional<Error>& error);
    void postAllCompleteIfIdle();
    void setFailureMark(const std::string& materiaId, bool failed);

    bool m_needShowFaildTips {false};
    std::map<std::string, MateriaContainer> m_materias;
    std::map<std::string, MateriaDownloadRecord> m_downloadProgressBlocks;
    std::map<std::string, float> m_downloadProgressCacheValues;
    std::function<void()> m_unpackHook;
};
