/*
 * Takes each shop packet from download to installation on the main queue. A record in
 * m_downloadProgressBlocks, keyed by packet id, lives from the start of a download until it
 * succeeds, fails or is cancelled, and its presence is what "downloading" means. The download's
 * answer leads to unpacking into a staging path off the main queue. The outcome comes back through
 * the zip delegate methods, which find the id again by staging path, so an attempt cancelled
 * meanwhile finds none and only cleans up. A packet that passes its checks is swapped into its
 * folder and registered, then the finished notification, the failure mark and the all-complete
 * notification follow.
 */
#include "content/PXMateriaManager.h"

#include "Utilities/PXNetWorking.h"
#include "content/ContentServer.h"
#include "content/LocalStickerPacketManager.h"
#include "content/StagedFolder.h"
#include "content/StickerPacketFolder.h"
#include "content/StickerPacketManifest.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/FileUtil.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NSNotificationCenter.h"
#include "kit/foundation/NSUserDefaults.h"
#include "kit/foundation/Sandbox.h"
#include "kit/net/HttpOperation.h"

#include <algorithm>

namespace fs = std::filesystem;

namespace {

constexpr const char* kDomain = "materia";
constexpr double kCountTimeout = 60;

// The one error that unpack and install failures report: code kPacketFileErrorCode with an empty
// domain.
Error packetFileError() {
    return makeError("", "Packet file error", PXMateriaManager::kPacketFileErrorCode);
}

} // namespace

std::shared_ptr<PXMateriaManager> PXMateriaManager::sharedMateriaManager() {
    // Built on the first call; the static bool below rides on the same one-time initialization, so
    // the dropped-tasks handler is registered exactly once.
    static std::shared_ptr<PXMateriaManager> s_manager = create();
    // A download or unpacking whose answer was dropped unrun would leave its packet
    // "downloading" for good. No UnderWay token: a record owns its packet's transfer (which holds
    // the answer), to pause, resume and cancel it, so it cannot live with that answer.
    static const bool resetWhenDropped = (RunLoop::main().onTasksDropped([] {
        // Emptying both maps makes checkDownloadingForMateria false for every packet, so a new
        // download can start. Nothing is posted for the dropped attempts.
        s_manager->m_downloadProgressBlocks.clear();
        s_manager->m_downloadProgressCacheValues.clear();
    }),
        true);
    (void)resetWhenDropped;
    return s_manager;
}

std::shared_ptr<PXMateriaManager> PXMateriaManager::create() {
    // Plain new because the constructor is private, where make_shared cannot reach it.
    return std::shared_ptr<PXMateriaManager>(new PXMateriaManager());
}

// For example, an error with domain "materia", code -999 and message "x" becomes {"domain":
// "materia", "code": -999, "localizedDescription": "x"}.
Value PXMateriaManager::errorValue(const Error& error) {
    Value value = Value::dict();
    value["domain"] = error.domain;
    value["code"] = error.code;
    value["localizedDescription"] = error.message;
    return value;
}

void PXMateriaManager::downloadMateriaForMateria(const MateriaContainer& materia) {
    const std::string& id = materia.materiaId();
    auto folder = StickerPacketFolder::path(id);
    // A refused item gets a failed finished notification but no failure mark.
    if (!materia.isValid() || !folder) {
        postFinished(id, false, makeError(kDomain, "shop item has no usable packet id"));
        return;
    }
    // A duplicate request is only logged; no notification is posted for it.
    if (m_downloadProgressBlocks.count(id)) {
        logInfo(kDomain, "packet " + id + " is already downloading");
        return;
    }
    downMateriaForUrl(materia.url(), folder->string(), id);
    // The item is kept so that saveMateriaFoMateriaId can register it by id with its name and
    // image URL once it is installed.
    saveMateria(materia);
}

void PXMateriaManager::downMateriaForUrl(
    const std::string& url, const std::string& unpackPath, const std::string& materiaId) {
    auto networking = PXNetWorking::create();
    // The record goes in before the download starts, so setDownloadProgressBlock and cancel find
    // it at once; its stagingPath stays empty until unpacking.
    m_downloadProgressBlocks[materiaId] = MateriaDownloadRecord {networking, unpackPath, url, {}};
    std::weak_ptr<PXMateriaManager> weakSelf = weak_from_this();
    networking->downloadFile(url, true,
        [weakSelf, materiaId](bool success, const Value& result, const std::optional<Error>& error) {
            // The manager is held weakly; a result that is not text gives an empty archive path.
            if (auto self = weakSelf.lock())
                self->downloadFinished(materiaId, success, result.toText().value_or(""), error);
        });
}

void PXMateriaManager::downloadFinished(const std::string& materiaId, bool success,
    const std::string& archivePath, const std::optional<Error>& error) {
    auto record = m_downloadProgressBlocks.find(materiaId);
    if (record == m_downloadProgressBlocks.end()) return; // cancelled meanwhile
    // Success needs both the flag and the absence of an error. Any other answer posts the error,
    // sets the persistent failure mark, drops the record and may post all-complete.
    if (success && !error) {
        unpack(archivePath, record->second);
        return;
    }
    postFinished(materiaId, false, error);
    setFailureMark(materiaId, true);
    destructionObjectForMateriaId(materiaId);
    postAllCompleteIfIdle();
}

void PXMateriaManager::unpack(const std::string& archivePath, MateriaDownloadRecord& record) {
    // The archive goes into a fresh staging folder, so an installed packet stays whole until
    // the new one has passed its checks; each attempt's staging path also tells a cancelled
    // attempt from a later download of the same packet.
    std::string staging = StagedFolder::stagingPathFor(record.path).string();
    // The path is stored in the map's own record, which is passed by reference, so later lookups
    // by staging path find it.
    record.stagingPath = staging;
    // Unpacking may take a while, so it leaves the main queue; the outcome comes back to it.
    auto self = shared_from_this();
    // The worker copies the hook, so a hook set later does not touch this unpacking. The outcome
    // lambda keeps the manager alive until it runs.
    DispatchQueue::global()->runThenOnMain(
        [archivePath, staging, hook = m_unpackHook] {
            auto unpacked = ZipArchiveReader::unzipFileAtPath(archivePath, staging);
            if (hook) hook();
            return unpacked;
        },
        [self, archivePath, staging](const auto& unpacked) {
            if (unpacked)
                self->zipArchiveDidUnzipArchiveAtPath(archivePath, *unpacked, staging);
            else
                self->zipArchiveDidFailToUnzipArchiveAtPath(archivePath, staging, unpacked.error());
        });
}

void PXMateriaManager::zipArchiveDidUnzipArchiveAtPath(
    const std::string& path, const ZipInfo&, const std::string& unzippedPath) {
    std::string id = materiaIdForStagingPath(unzippedPath);
    removeArchiveUnlessReused(path, unzippedPath);
    if (id.empty()) {
        // Cancelled while unpacking: the cancel was reported; its files must not stay behind.
        FileUtil::removeLeftover(unzippedPath, kDomain);
        return;
    }
    // The count is requested before the manifest check, so a packet that fails to install is still
    // counted. A failed unzip also requests it.
    requestDownloadCountByPacketId(id, kCountAttempts);
    installPacket(id, unzippedPath);
}

void PXMateriaManager::installPacket(const std::string& materiaId, const std::string& stagingPath) {
    // The id came from an existing record, so operator[] finds it and inserts nothing.
    std::string folder = m_downloadProgressBlocks[materiaId].path;
    auto checked = StickerPacketManifest::readUnpackedPacketFolder(stagingPath);
    // A failed manifest read is turned into the same failure path as a failed swap.
    auto installed = checked ? StagedFolder::install(stagingPath, folder) : Result<void>(checked.error());
    if (!installed) {
        logWarning(kDomain, "packet " + materiaId + " was not installed: " + installed.error().message);
        // Whatever was installed before stays as it was.
        FileUtil::removeLeftover(stagingPath, kDomain);
        destructionObjectForMateriaId(materiaId);
        postFinished(materiaId, false, packetFileError());
        return;
    }
    // In this order, observers of the finished notification see the packet already registered and
    // no longer downloading.
    saveMateriaFoMateriaId(materiaId);
    destructionObjectForMateriaId(materiaId);
    postFinished(materiaId, true, std::nullopt);
    setFailureMark(materiaId, false);
    postAllCompleteIfIdle();
}

void PXMateriaManager::zipArchiveDidFailToUnzipArchiveAtPath(
    const std::string& path, const std::string& unzippedPath, const Error& error) {
    std::string id = materiaIdForStagingPath(unzippedPath);
    removeArchiveUnlessReused(path, unzippedPath);
    FileUtil::removeLeftover(unzippedPath, kDomain);
    // A cancelled attempt only cleans up; its cancel notification was already posted.
    if (id.empty()) return;
    logWarning(kDomain, "packet " + id + " did not unpack: " + error.message);
    requestDownloadCountByPacketId(id, kCountAttempts);
    destructionObjectForMateriaId(id);
    postFinished(id, false, packetFileError());
}

void PXMateriaManager::removeArchiveUnlessReused(
    const std::string& archivePath, const std::string& unzippedPath) const {
    // A download started after a cancel writes its archive to the same path; the cancelled
    // attempt's late unpacking must leave that one alone, whether still coming, arrived or
    // being unpacked itself.
    for (const auto& [id, record] : m_downloadProgressBlocks)
        if (record.stagingPath != unzippedPath
            && (Sandbox::tmp() / PXNetWorking::cachedFileNameForKey(record.url)).string() == archivePath)
            return;
    FileUtil::removeLeftover(archivePath, kDomain);
}

std::string PXMateriaManager::materiaIdForStagingPath(const std::string& stagingPath) const {
    // Without this, an empty path would match every record still downloading, since their
    // stagingPath is empty.
    if (stagingPath.empty()) return {};
    for (const auto& [id, record] : m_downloadProgressBlocks)
        if (record.stagingPath == stagingPath) return id;
    return {};
}

void PXMateriaManager::saveMateriaFoMateriaId(const std::string& materiaId) {
    const MateriaContainer* materia = materiaForMateriaId(materiaId);
    if (!materia) return;
    // The relative folder path stored here is what deleteMateriaForModel later compares before
    // removing anything.
    LocalStickerPacketManager().saveStickerPacketWithId(materiaId, materia->name(), materia->imageUrl(),
        StickerPacketFolder::relativePath(materia->materiaId()));
}

const MateriaContainer* PXMateriaManager::materiaForMateriaId(const std::string& materiaId) const {
    auto found = m_materias.find(materiaId);
    return found == m_materias.end() ? nullptr : &found->second;
}

void PXMateriaManager::destructionObjectForMateriaId(const std::string& materiaId) {
    m_downloadProgressBlocks.erase(materiaId);
    // After this, downloadProgressCacheForMateria returns 0 for the id.
    m_downloadProgressCacheValues.erase(materiaId);
}

void PXMateriaManager::requestDownloadCountByPacketId(
    const std::string& materiaId, int numberOfTimesToRetry) {
    // With kCountAttempts = 3 there are up to three requests: 3 fails, then 2, then 1, and 0
    // stops.
    if (numberOfTimesToRetry <= 0) return;
    std::string url = ContentServer::urlForPath("statistics.php?id=" + materiaId + "&os=iPhone&count=1");
    HttpRequest request = HttpRequest::get(url);
    request.timeoutSeconds = kCountTimeout;
    std::weak_ptr<PXMateriaManager> weakSelf = weak_from_this();
    auto operation = HttpOperation::create(
        std::move(request), [weakSelf, materiaId, numberOfTimesToRetry](Result<HttpResponse> answer) {
            if (answer) {
                logInfo(kDomain, "素材包[" + materiaId + "]完成下载统计");
                return;
            }
            // A retry needs the manager to still exist; a successful request only logs.
            if (auto self = weakSelf.lock())
                self->requestDownloadCountByPacketId(materiaId, numberOfTimesToRetry - 1);
        });
    operation->start();
}

bool PXMateriaManager::setDownloadProgressBlock(ProgressBlock block, const std::string& materiaId) {
    auto record = m_downloadProgressBlocks.find(materiaId);
    if (record == m_downloadProgressBlocks.end()) return false;
    std::weak_ptr<PXMateriaManager> weakSelf = weak_from_this();
    record->second.networking->setDownloadProgress(
        [weakSelf, block, materiaId](
            int64_t, int64_t, int64_t, int64_t readForFile, int64_t expectedForFile) {
            auto self = weakSelf.lock();
            // An unknown length gives no fraction; the last one stays.
            if (!self || expectedForFile <= 0) return;
            // Only the per-file counts are used: 512 of 1024 gives 0.5, and more read than
            // expected clamps to 1.
            float progress = std::clamp(
                static_cast<float>(readForFile) / static_cast<float>(expectedForFile), 0.0f, 1.0f);
            self->m_downloadProgressCacheValues[materiaId] = progress;
            if (block) block(progress);
        },
        record->second.url);
    return true;
}

void PXMateriaManager::cancelMateriaDownloadForMateria(const MateriaContainer& materia) {
    const std::string& id = materia.materiaId();
    auto record = m_downloadProgressBlocks.find(id);
    if (record == m_downloadProgressBlocks.end()) return;
    // The record is erased at once, so a download answer or unpack outcome arriving later finds no
    // id. The failure mark is cleared, and no all-complete notification follows.
    record->second.networking->cancelDownloadForFileUrl(record->second.url, true);
    destructionObjectForMateriaId(id);
    setFailureMark(id, false);
    Value userInfo = Value::dict();
    userInfo[PXMateriaManagerCancelUserInfoKey]["materia"] = materia.materiaJson();
    NSNotificationCenter::defaultCenter().postNotificationName(
        PXMateriaManagerDidDownloadCancelNotification, nullptr, std::move(userInfo));
}

void PXMateriaManager::deleteMateriaForModel(const LocalStickerPacketModel& model) {
    // The stored path is only trusted when it names a packet folder of ours.
    auto folder = StickerPacketFolder::path(model.packerId());
    // A mismatched stored path keeps the folder on disk, but the item and the registration are
    // still removed.
    if (folder && model.packerPath() == StickerPacketFolder::relativePath(model.packerId()))
        FileUtil::removeLeftover(*folder, kDomain);
    else
        logWarning(
            kDomain, "registration of packet " + model.packerId() + " names a foreign folder; kept it");
    m_materias.erase(model.packerId());
    LocalStickerPacketManager().deleteLocalStickerPacketModel(model);
}

bool PXMateriaManager::checkDownloadingForMateria(const MateriaContainer& materia) const {
    return m_downloadProgressBlocks.count(materia.materiaId()) > 0;
}

bool PXMateriaManager::checkDownloadedForMateria(const MateriaContainer& materia) const {
    // Downloaded means registered in the local packet store, not that the folder exists.
    return LocalStickerPacketManager().checkLocalStickerPacketByPackerId(materia.materiaId());
}

float PXMateriaManager::downloadProgressCacheForMateria(const MateriaContainer& materia) const {
    auto found = m_downloadProgressCacheValues.find(materia.materiaId());
    return found == m_downloadProgressCacheValues.end() ? 0.0f : found->second;
}

bool PXMateriaManager::checkMateriaDownloadIsFaild(const MateriaContainer& materia) const {
    // The mark lives in user defaults under the prefix plus the id, so it lasts across launches
    // until a success or a cancel clears it.
    return NSUserDefaults::standardUserDefaults()->boolForKey(kFailureMarkPrefix + materia.materiaId());
}

void PXMateriaManager::suspendedAllTask() {
    // Only downloads that still have a record are paused or resumed.
    for (auto& [id, record] : m_downloadProgressBlocks)
        record.networking->suspendedOperationForUrl(record.url);
}

void PXMateriaManager::continueAllTask() {
    for (auto& [id, record] : m_downloadProgressBlocks)
        record.networking->resumeOperationForUrl(record.url);
}

void PXMateriaManager::postFinished(
    const std::string& materiaId, bool success, const std::optional<Error>& error) {
    Value result = Value::dict();
    result["success"] = success;
    result["id"] = materiaId;
    // On success the notification has no "error" key.
    if (error) result["error"] = errorValue(*error);
    Value userInfo = Value::dict();
    userInfo[PXMateriaManagerCompleteUserInfoKey] = std::move(result);
    // Keeps the manager alive while the notification's observers run.
    auto keepAlive = shared_from_this();
    NSNotificationCenter::defaultCenter().postNotificationName(
        PXMateriaManagerDidDownloadFinishedNotification, nullptr, std::move(userInfo));
}

void PXMateriaManager::postAllCompleteIfIdle() {
    // Posted only when no record remains; a cancel or a refused item never posts it.
    if (!m_downloadProgressBlocks.empty()) return;
    NSNotificationCenter::defaultCenter().postNotificationName(
        PXMateriaManagerAllDownloadCompleteNotification);
}

void PXMateriaManager::setFailureMark(const std::string& materiaId, bool failed) {
    auto defaults = NSUserDefaults::standardUserDefaults();
    std::string key = kFailureMarkPrefix + materiaId;
    if (failed)
        defaults->setBool(true, key);
    else
        defaults->removeObjectForKey(key);
    // Synchronized after each change, so the mark is written at once.
    defaults->synchronize();
}
