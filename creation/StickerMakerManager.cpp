/*
 * Turns one face photo into the frames of every sticker of the loaded packets. initWithFaceImage
 * checks the photo and head-mask type on the calling thread, replaces the worker lists and hands
 * prepare() to a queue. prepare finds the face, cuts the face images, loads the packets, dealing
 * their stickers round-robin onto the lists, and posts the init notification on the main queue.
 * startMakeSticker runs one worker per list. Each worker takes stickers under
 * m_stickerMakerQueueLock, renders outside it, marks them finished (or failed) and posts per
 * sticker. clearManager drops the lists, and that ends every worker.
 */
#include "creation/StickerMakerManager.h"

#include "Utilities/PXAppState.h"
#include "Utilities/PXFileManager.h"
#include "content/ActivityAdManager.h"
#include "content/LocalStickerPacketManager.h"
#include "content/StickerPacketManifest.h"
#include "creation/CreationStore.h"
#include "creation/FaceDetector.h"
#include "creation/RecordKey.h"
#include "creation/StickerMaker.h"
#include "creation/UserStickerModel.h"
#include "engine/PXGIF.h"
#include "engine/PixelBuffer.h"
#include "engine/UIImage+ImageProccess.h"
#include "kit/coredata/CoreDataStack.h"
#include "kit/dispatch/Clock.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/dispatch/HeapTrim.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NSBundle.h"
#include "kit/foundation/NSNotificationCenter.h"
#include "kit/foundation/PropertyList.h"
#include "kit/media/SystemInfo.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <filesystem>

namespace {

constexpr const char* kDomain = "maker";

// The launch-time deletion of the frame folder and the managers that write there take turns:
// once a manager of this run has claimed the folder, the deletion leaves it alone.
std::mutex s_frameFolderMutex;
// Once set, it stays set for the rest of the process: only claimFrameFolder writes it.
bool s_frameFolderInUse = false;

// Called from create before the manager exists, so any later clearDiskCachePath keeps the folder.
void claimFrameFolder() {
    std::lock_guard lock(s_frameFolderMutex);
    s_frameFolderInUse = true;
}

// The whole text must parse. "12" gives 12 and "-3" gives -3, while "12a" and " 12" give nothing,
// because from_chars neither skips spaces nor accepts trailing text here.
std::optional<int> integerOf(const std::string& text) {
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

} // namespace

// 2 until create sets it from the device model.
std::atomic<int> StickerMakerManager::s_workerCount {2};

// Rows are checked in order and the first prefix that starts the model wins. Any model that no row
// matches gets 2.
int StickerMakerManager::workerCountForModel(std::string_view model) {
    struct Row {
        std::string_view prefix;
        int workers;
    };
    static constexpr std::array<Row, 9> kRows {{{"iPhone2", 1}, {"iPhone3", 1}, {"iPhone4", 2},
        {"iPhone5", 2}, {"iPod1", 2}, {"iPod2", 2}, {"iPod3", 1}, {"iPod4", 1}, {"iPad1", 1}}};
    for (const auto& row : kRows)
        if (model.starts_with(row.prefix)) return row.workers;
    return 2;
}

StickerMakerManager::StickerMakerManager()
    : m_imageCache(std::make_shared<PXImageCache>(PXImageCacheSavePathTmp, kFrameNameSpace)) { }

std::shared_ptr<StickerMakerManager> StickerMakerManager::create() {
    // Process-wide: each create overwrites it for every manager.
    s_workerCount = workerCountForModel(SystemInfo::valueForName("hw.machine"));
    claimFrameFolder();
    auto manager = std::shared_ptr<StickerMakerManager>(new StickerMakerManager());
    // Lists exist from the start, so packets added before initWithFaceImage have somewhere to go.
    // initWithFaceImage replaces them.
    manager->m_stickerMakerQueueArray = std::make_shared<Queues>();
    for (int k = 0; k < s_workerCount; ++k)
        manager->m_stickerMakerQueueArray->push_back(std::make_shared<StickerList>());
    return manager;
}

// Only the memory cache is emptied; frame files stay on disk.
StickerMakerManager::~StickerMakerManager() {
    m_imageCache->clearMemory();
}

// Read from the bundle on every call. A missing file returns nothing without a log; an unreadable
// file or a non-array logs an error.
std::optional<Value::Array> StickerMakerManager::headMaskArray() {
    auto path = NSBundle::mainBundle()->pathForResource("HeadMask", "plist");
    if (!path) return std::nullopt;
    auto list = PropertyList::readFile(*path);
    if (!list || !list->isArray()) {
        logError(kDomain, "the head-mask list cannot be read");
        return std::nullopt;
    }
    return list->asArray();
}

// With a list of 5 entries, types 0 to 4 pass, and -1 or 5 are refused.
bool StickerMakerManager::isHeadMaskType(int headMaskType) {
    auto list = headMaskArray();
    return list && headMaskType >= 0 && static_cast<size_t>(headMaskType) < list->size();
}

// Type 0 names "img_headMask_01"; type 9 names "img_headMask_010".
std::optional<std::filesystem::path> StickerMakerManager::headMaskPath(int headMaskType) {
    auto path
        = NSBundle::mainBundle()->pathForResource("img_headMask_0" + std::to_string(headMaskType + 1), "png");
    if (!path) return std::nullopt;
    return std::filesystem::path(*path);
}

void StickerMakerManager::clearDiskCachePath() {
    // Takes the same mutex as claimFrameFolder, so the check and the deletion cannot interleave
    // with a manager claiming the folder.
    std::lock_guard lock(s_frameFolderMutex);
    if (s_frameFolderInUse) {
        logInfo(kDomain, "frame folder already in use; left for the next launch");
        return;
    }
    // A temporary cache with the managers' namespace, used only to learn the folder path.
    PXImageCache cache(PXImageCacheSavePathTmp, kFrameNameSpace);
    if (cache.diskCachePath()) PXFileManager::sharedFileManager()->deleteDiretory(*cache.diskCachePath());
}

std::string StickerMakerManager::createKeyStr(double secondsSince1970) {
    return RecordKey::createKeyStr(secondsSince1970);
}

bool StickerMakerManager::initWithFaceImage(std::shared_ptr<UIImage> faceImage, int headMaskType) {
    // The type indexes a list and names a file: anything outside the list is refused.
    const bool known = isHeadMaskType(headMaskType);
    auto maskPath = known ? headMaskPath(headMaskType) : std::nullopt;
    // The photo is checked first, so a null photo with an unknown type reports kUnreadablePhoto.
    // maskPath is looked up only for a known type.
    const char* failure = !faceImage || !faceImage->cgImage() ? kUnreadablePhoto
        : !known                                              ? kUnknownHeadMask
        : !maskPath                                           ? kMissingHeadMaskImage
                                                              : nullptr;
    if (failure) {
        logError(kDomain,
            "face photo with head-mask type " + std::to_string(headMaskType) + " refused: " + failure);
        // Stored under the lock because preparationFailure() may be read from other threads.
        std::lock_guard lock(m_stickerMakerQueueLock);
        m_preparationFailure = failure;
        return false;
    }
    {
        std::lock_guard lock(m_stickerMakerQueueLock);
        m_preparationFailure.reset();
        // Fresh lists drop every sticker dealt so far. Workers already running hold their old list
        // through a shared_ptr and keep draining it, since takeSticker checks only that some lists
        // exist.
        m_stickerMakerQueueArray = std::make_shared<Queues>();
        for (int k = 0; k < s_workerCount; ++k)
            m_stickerMakerQueueArray->push_back(std::make_shared<StickerList>());
        m_faceImage = faceImage;
        // A null failure implies maskPath holds a value.
        m_maskPath = *maskPath;
    }
    m_headMaskType = headMaskType;
    // The activity state is read from the screens, which live on this (main) thread.
    std::optional<Value> activity;
    if (PXAppState::isActivityState()) activity = activityStickerPacketDict();
    // The capture keeps the manager alive until the preparation ends.
    auto self = shared_from_this();
    auto queue = m_preparationQueue ? m_preparationQueue : DispatchQueue::global();
    queue->async([self, faceImage, activity = std::move(activity)]() mutable {
        self->prepare(std::move(faceImage), std::move(activity));
    });
    return true;
}

void StickerMakerManager::prepare(std::shared_ptr<UIImage> faceImage, std::optional<Value> activity) {
    CGRect faceRect = FaceDetector::getFaceRect(*faceImage, faceImage->size(), kFaceCropFactor);
    auto faces
        = std::make_shared<const ImageList>(UIImageImageProccess::imageListExpress(faceImage, faceRect));
    {
        std::lock_guard lock(m_stickerMakerQueueLock);
        // After clearManager the face results are not kept. The failure, the packets and the
        // notification still follow.
        if (!m_cancelled) {
            m_faceRect = faceRect;
            // An empty cut is stored as null, so workers then take null faces.
            m_userfaceImageArray = faces->empty() ? nullptr : faces;
        }
        // Without face images no sticker can be made: the screen says so instead of waiting.
        if (faces->empty()) {
            logError(kDomain, "the face photo gave no face images");
            // Set under the lock before the notification is queued, so a listener reading
            // preparationFailure sees it.
            m_preparationFailure = kUnreadablePhoto;
        }
    }
    HeapTrim::request(); // the face search's pictures stay in this worker's arena
    // The packet list is rebuilt here without the lock. Readers on the main queue wait for the
    // init notification.
    m_stickerPacketArray.clear();
    if (activity)
        addStickerPacketDict(*activity);
    else
        loadBuildInAndDownloadedStickerPacketPlist();
    // Sent by this manager, so that a screen can listen to its own manager only.
    auto self = shared_from_this();
    // self is both the notification's object, letting a screen filter by manager, and the capture
    // that keeps the manager alive until posting.
    DispatchQueue::main()->async([self] {
        NSNotificationCenter::defaultCenter().postNotificationName(
            StickerMakerManagerInitCompleteNotification, self.get());
    });
}

// Downloaded packets are appended first, then the built-in ones.
void StickerMakerManager::loadBuildInAndDownloadedStickerPacketPlist() {
    // A store of this thread's own: the main thread's context is not ours to use here.
    LocalStickerPacketManager localPackets;
    for (const auto& manifest : localPackets.findAllLocalStickerPacketDict())
        addStickerPacketDict(manifest);
    for (const auto& manifest : StickerPacketManifest::builtInManifests())
        addStickerPacketDict(manifest);
}

// Title and id are copied only when they read as text. Files beyond kMaxActivityStickers are
// dropped, so 25 files give 20 entries.
Value StickerMakerManager::activityStickerPacketDict() {
    auto& activity = ActivityAdManager::sharedActivityAdManager();
    Value manifest = Value::dict();
    if (auto record = activity.activityJson()) {
        if (auto title = (*record)["title"].toText()) manifest["Name"] = *title;
        if (auto id = (*record)["id"].toText()) manifest["ID"] = *id;
    }
    Value stickers = Value::array();
    auto files = activity.efcFile();
    for (size_t i = 0; i < files.size() && i < kMaxActivityStickers; ++i) {
        Value entry = Value::dict();
        entry["File"] = files[i];
        stickers.append(std::move(entry));
    }
    manifest["Stickers"] = std::move(stickers);
    manifest["Path"] = activity.efcPath();
    return manifest;
}

// The packet is added even when no lists exist, for example after clearManager. Its stickers are
// then dealt to no worker.
void StickerMakerManager::addStickerPacketDict(const Value& manifest, bool atFirst) {
    auto packet = StickerPacket::packetWithManifest(manifest);
    {
        std::lock_guard lock(m_stickerMakerQueueLock);
        // Every packet deals from list 0 again, so its stickers spread evenly over the workers.
        if (m_stickerMakerQueueArray && !m_stickerMakerQueueArray->empty()) {
            const auto& queues = *m_stickerMakerQueueArray;
            for (size_t i = 0; i < packet->stickerArray().size(); ++i)
                queues[i % queues.size()]->push_back(packet->stickerArray()[i]);
        }
    }
    // atFirst changes only the packet order. Its stickers still go to the back of the lists.
    if (atFirst)
        m_stickerPacketArray.insert(m_stickerPacketArray.begin(), std::move(packet));
    else
        m_stickerPacketArray.push_back(std::move(packet));
}

bool StickerMakerManager::loadDownloadedStickerPacketPlistByPackerId(const std::string& packetId) {
    LocalStickerPacketManager localPackets;
    auto manifest = localPackets.findLocalStickerPacketDictByPackerId(packetId);
    if (!manifest) {
        logError(kDomain, "downloaded packet " + packetId + " has no readable manifest");
        return false;
    }
    (*manifest)["ID"] = packetId;
    addStickerPacketDict(*manifest, true);
    return true;
}

void StickerMakerManager::startMakeSticker() {
    std::shared_ptr<Queues> queues;
    {
        std::lock_guard lock(m_stickerMakerQueueLock);
        // The list pointers are copied under the lock. Each worker keeps its list object even if
        // initWithFaceImage replaces the lists later.
        queues = m_stickerMakerQueueArray;
    }
    if (!queues) return;
    auto self = shared_from_this();
    for (size_t k = 0; k < queues->size(); ++k) {
        auto list = (*queues)[k];
        // Calling this twice starts two workers per list. Each sticker is still taken only once,
        // under the lock.
        DispatchQueue::global()->async([self, k, list] { self->runWorker(k, list); });
    }
}

void StickerMakerManager::runWorker(size_t index, std::shared_ptr<StickerList> list) {
    // Ends when takeSticker returns nothing: the list is empty, or clearManager dropped the lists.
    while (auto input = takeSticker(list)) {
        // Stickers finished earlier are taken off the list but not made again.
        if (!input->sticker->isStickerMakeFinish()) makeSticker(*input);
    }
    // The pool thread goes on to other work: the engine's spare buffers are not kept for it, nor
    // what the stickers' making freed into its heap arena.
    engine::pixelBuffers::releaseSpares();
    HeapTrim::request();
    logInfo(kDomain, "========队列[" + std::to_string(index) + "]表情全部制作完成========");
}

std::optional<StickerMakerManager::WorkerInput> StickerMakerManager::takeSticker(
    const std::shared_ptr<StickerList>& list) {
    std::lock_guard lock(m_stickerMakerQueueLock);
    if (!m_stickerMakerQueueArray || list->empty()) return std::nullopt;
    // The faces and mask path are copied with the sticker under the lock. A worker thus renders
    // with a pair that initWithFaceImage cannot change halfway.
    WorkerInput input {list->front(), m_userfaceImageArray, m_maskPath};
    list->pop_front();
    return input;
}

void StickerMakerManager::makeSticker(const WorkerInput& input) {
    const auto& sticker = input.sticker;
    sticker->setIsStickerMaking(true);
    StickerMaker maker(sticker, m_imageCache, m_rendererFactory());
    bool loaded = maker.loadExpressFile(input.faces.get(), input.maskPath);
    // Rendering is tried only when the template loaded.
    bool made = loaded && maker.makeStickerImage();
    // A sticker raced by clearManager is not counted as finished without frames.
    if (!made && m_cancelled) {
        sticker->setIsStickerMaking(false);
        return;
    }
    // Without frames it is finished all the same, as failed, so that its cell stops waiting.
    if (!made) {
        logWarning(kDomain,
            "sticker " + sticker->packetId() + "/" + sticker->Id()
                + (loaded ? " made no frames" : " failed: its template was refused or could not be opened"));
        sticker->setIsStickerMakeFailed(true);
    }
    // Set before the post, so a cell reacting to it reads the sticker as finished.
    sticker->setIsStickerMakeFinish(true);
    sticker->setIsStickerMaking(false);
    // Observers touch views: the announcement is made on the main queue, which keeps the
    // sticker alive until every observer has heard it.
    DispatchQueue::main()->async([sticker] {
        NSNotificationCenter::defaultCenter().postNotificationName(
            StickerMakeFinishNotification, sticker.get());
    });
}

// Skips stickers that are null, finished or already being made. The lock is held for the whole
// search and move.
void StickerMakerManager::setStickerMakeFirst(const std::shared_ptr<Sticker>& sticker) {
    if (!sticker || sticker->isStickerMakeFinish() || sticker->isStickerMaking()) return;
    auto target = integerOf(sticker->Id());
    std::lock_guard lock(m_stickerMakerQueueLock);
    if (!m_stickerMakerQueueArray) return;
    for (const auto& list : *m_stickerMakerQueueArray) {
        auto found = std::find(list->begin(), list->end(), sticker);
        if (found == list->end()) continue;
        // One page of the grid spread over the workers: put it before the siblings of its
        // page already moved forward, behind none of them.
        size_t window = std::min<size_t>(kPageSize / std::max(1, s_workerCount.load()), list->size());
        size_t h = 0;
        // h becomes the last index, within the window, of a sibling from the same packet and page
        // with a smaller id. With 1 worker, list [4, 5, 10, 7] and target 7 (page 7 / 4 = 1), ids
        // 4 and 5 match and 10 (page 2) does not, so h = 1. The list becomes [4, 7, 5, 10]. A
        // non-numeric id skips the scan and goes to the front.
        for (size_t i = 0; target && i + 1 < window; ++i) {
            const auto& entry = (*list)[i];
            auto id = integerOf(entry->Id());
            if (id && *id / kPageSize == *target / kPageSize && entry->packetId() == sticker->packetId()
                && *id < *target)
                h = i;
        }
        list->erase(found);
        list->insert(list->begin() + static_cast<std::ptrdiff_t>(std::min(h, list->size())), sticker);
        return;
    }
}

PXImageCache::DataPtr StickerMakerManager::firstStickerImageDataWithSticker(const Sticker& sticker) {
    // Only finished stickers with a frame-0 key have a still.
    if (!sticker.isStickerMakeFinish() || sticker.firstStickerImageKey().empty()) return nullptr;
    return m_imageCache->dataFromDiskCacheForKey(sticker.firstStickerImageKey());
}

std::shared_ptr<UIImage> StickerMakerManager::firstStickerImageWithSticker(const Sticker& sticker) {
    auto data = firstStickerImageDataWithSticker(sticker);
    // Empty data counts as missing.
    if (!data || data->empty()) return nullptr;
    return UIImage::imageWithData(*data);
}

StickerMakerManager::ImageList StickerMakerManager::stickerImageArrayWithSticker(const Sticker& sticker) {
    ImageList frames;
    if (!sticker.isStickerMakeFinish()) return frames;
    const auto& keys = sticker.stickerImageKeyArray();
    for (size_t i = 0; i < keys.size(); ++i) {
        // Only frame 0 stays in memory; the rest are read from their files each time.
        auto data
            = i == 0 ? m_imageCache->dataFromDiskCacheForKey(keys[i]) : m_imageCache->diskDataForKey(keys[i]);
        // Unreadable or undecodable frames are skipped. The list can therefore be shorter than the
        // keys, and the cell's loop length scales with what is returned.
        if (!data || data->empty()) continue;
        if (auto image = UIImage::imageWithData(*data)) frames.push_back(std::move(image));
    }
    return frames;
}

bool StickerMakerManager::makeStickerGif(Sticker& sticker) {
    auto gifKey = writeStickerGif(sticker);
    if (!gifKey) return false;
    // The key is stored in the sticker only after the GIF was written.
    sticker.setStickerGifKey(*gifKey);
    return true;
}

std::optional<std::string> StickerMakerManager::writeStickerGif(const Sticker& sticker) {
    auto frames = stickerImageArrayWithSticker(sticker);
    if (frames.empty()) return std::nullopt;
    PXImageCache savedStickers(PXImageCacheSavePathDocuments, kFrameNameSpace);
    UserStickerModel::registerEntity();
    auto context = CoreDataStack::contextForCurrentThread();
    // The key keeps its form but never lands on another saved sticker's file or record.
    std::string key = RecordKey::createFreeKeyStr(Clock::current().wallNow(), [&](const std::string& k) {
        std::string gifKey = kGifKeyPrefix + k;
        return CreationStore::hasFile(savedStickers, gifKey)
            || (context
                && CreationStore::hasRecord(*context, UserStickerModel::kEntityName, "gifKey", gifKey));
    });
    if (key.empty()) return std::nullopt;
    std::string gifKey = kGifKeyPrefix + key;
    Value::Dict place = savedStickers.fileNameAndDirectoryPathForKey(gifKey);
    std::string directory = Value(place["DirectoryPath"]).toText().value_or(std::string());
    std::string fileName = Value(place["FileName"]).toText().value_or(std::string());
    if (directory.empty() || fileName.empty()) return std::nullopt;
    std::error_code error;
    // Reports through error instead of throwing. An existing folder is not an error, and any other
    // problem is left for the write below to meet.
    std::filesystem::create_directories(directory, error);
    PXGIF writer;
    // Frame 0's size is used for the whole GIF, along with the sticker's per-frame duration.
    if (!writer.GifSaveUIImage(
            frames, directory + "/" + fileName, sticker.duration(), frames.front()->size()))
        return std::nullopt;
    return gifKey;
}

void StickerMakerManager::clearManager() {
    // Set before the lists go, so a worker whose render fails from now on returns without marking
    // the sticker finished. Nothing in this manager sets it back.
    m_cancelled = true;
    {
        std::lock_guard lock(m_stickerMakerQueueLock);
        m_faceRect = CGRect {};
        m_faceImage.reset();
        m_userfaceImageArray.reset();
        // Without lists, takeSticker returns nothing, so each worker stops after the sticker in
        // hand.
        m_stickerMakerQueueArray.reset();
    }
    // Only memory is emptied; rendered frame files stay on disk.
    m_imageCache->clearMemory();
    // The frames were made on workers: their arenas keep the memory unless it is given back.
    HeapTrim::request();
}

std::shared_ptr<UIImage> StickerMakerManager::faceImage() const {
    std::lock_guard lock(m_stickerMakerQueueLock);
    return m_faceImage;
}

std::shared_ptr<const StickerMakerManager::ImageList> StickerMakerManager::userfaceImageArray() const {
    std::lock_guard lock(m_stickerMakerQueueLock);
    return m_userfaceImageArray;
}

std::optional<std::string> StickerMakerManager::preparationFailure() const {
    std::lock_guard lock(m_stickerMakerQueueLock);
    return m_preparationFailure;
}

CGRect StickerMakerManager::faceRect() const {
    std::lock_guard lock(m_stickerMakerQueueLock);
    return m_faceRect;
}

// The deques are copied under the lock so the caller can inspect them freely. The stickers inside
// are shared, not copied.
std::vector<StickerMakerManager::StickerList> StickerMakerManager::stickerMakerQueueArray() const {
    std::lock_guard lock(m_stickerMakerQueueLock);
    std::vector<StickerList> lists;
    if (m_stickerMakerQueueArray)
        for (const auto& list : *m_stickerMakerQueueArray)
            lists.push_back(*list);
    return lists;
}
