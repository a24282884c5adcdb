#pragma once

#include "kit/foundation/Value.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

/// The share that unlocks a sticker.
enum class StickerShareType : int32_t { None = 0, WeChat = 1, Timeline = 2, Weibo = 3, Qzone = 4, QQ = 5 };

/// One sticker of a packet: its template file and folder, its share lock, and the rendering
/// state that the sticker making workers fill in (frame keys, GIF key, flags). Built on the
/// packet loader's queue; one worker fills in the rendering fields, and its flags are atomic so
/// the main queue can read them meanwhile; hasShareLock is asked on the main queue.
class Sticker {
public:
    Sticker() = default;
    /// From a manifest sticker entry that carries "Path": "File", "Path" and "UnlockID".
    explicit Sticker(const Value& stickerDict);

    static StickerShareType typeForString(std::string_view text);

    /// Locked while the unlock id is set and no share has unlocked it yet.
    bool hasShareLock() const;
    StickerShareType shareType() const { return m_shareType; }

    const std::string& Id() const { return m_id; }
    void setId(std::string id) { m_id = std::move(id); }
    const std::string& packetId() const { return m_packetId; }
    void setPacketId(std::string id) { m_packetId = std::move(id); }
    const std::string& shareUnlockId() const { return m_shareUnlockId; }
    void setShareUnlockId(std::string id) { m_shareUnlockId = std::move(id); }
    const std::string& firstStickerImageKey() const { return m_firstStickerImageKey; }
    void setFirstStickerImageKey(std::string key) { m_firstStickerImageKey = std::move(key); }
    std::vector<std::string>& stickerImageKeyArray() { return m_stickerImageKeyArray; }
    const std::vector<std::string>& stickerImageKeyArray() const { return m_stickerImageKeyArray; }
    void setStickerImageKeyArray(std::vector<std::string> keys) { m_stickerImageKeyArray = std::move(keys); }
    const std::string& stickerGifKey() const { return m_stickerGifKey; }
    void setStickerGifKey(std::string key) { m_stickerGifKey = std::move(key); }
    const std::string& gifHtmlUrl() const { return m_gifHtmlUrl; }
    void setGifHtmlUrl(std::string url) { m_gifHtmlUrl = std::move(url); }
    const std::string& stickerFile() const { return m_stickerFile; }
    void setStickerFile(std::string file) { m_stickerFile = std::move(file); }
    const std::string& stickerFilePath() const { return m_stickerFilePath; }
    void setStickerFilePath(std::string path) { m_stickerFilePath = std::move(path); }
    int32_t duration() const { return m_duration; }
    void setDuration(int32_t duration) { m_duration = duration; }
    /// Set by a worker after the frame keys and duration are complete (release), so a reader
    /// that sees it set (acquire) sees them whole.
    bool isStickerMakeFinish() const { return m_isStickerMakeFinish.load(std::memory_order_acquire); }
    void setIsStickerMakeFinish(bool finished) {
        m_isStickerMakeFinish.store(finished, std::memory_order_release);
    }
    /// Set before isStickerMakeFinish when the rendering gave no frames: finished, and failed.
    bool isStickerMakeFailed() const { return m_isStickerMakeFailed.load(std::memory_order_acquire); }
    void setIsStickerMakeFailed(bool failed) {
        m_isStickerMakeFailed.store(failed, std::memory_order_release);
    }
    bool isStickerMaking() const { return m_isStickerMaking.load(std::memory_order_acquire); }
    void setIsStickerMaking(bool making) { m_isStickerMaking.store(making, std::memory_order_release); }
    bool isSaved() const { return m_isSaved; }
    void setIsSaved(bool saved) { m_isSaved = saved; }

private:
    std::string m_id;
    std::string m_packetId;
    std::string m_shareUnlockId;
    std::string m_firstStickerImageKey;
    std::vector<std::string> m_stickerImageKeyArray;
    std::string m_stickerGifKey;
    std::string m_gifHtmlUrl;
    std::string m_stickerFile;
    std::string m_stickerFilePath;
    int32_t m_duration {0};
    std::atomic<bool> m_isStickerMakeFinish {false};
    std::atomic<bool> m_isStickerMakeFailed {false};
    std::atomic<bool> m_isStickerMaking {false};
    StickerShareType m_shareType {StickerShareType::None};
    bool m_isSaved {false};
};
