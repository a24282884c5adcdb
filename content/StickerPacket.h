#pragma once

#include "content/Sticker.h"
#include "kit/foundation/Value.h"

#include <memory>
#include <string>
#include <vector>

/// One sticker packet: its names and icons (file names inside its folder), the attachment-bar
/// lock and its stickers in manifest order. Built by the packet loader; plain data, used on
/// one queue at a time.
class StickerPacket {
public:
    StickerPacket() = default;
    /// Names, icons and the attachment-bar lock from a manifest; neither "Stickers" nor "Path".
    explicit StickerPacket(const Value& manifest);

    /// The loader's contract: a packet from a manifest that carries "Path", with one sticker
    /// per entry of "Stickers", numbered from 0, each knowing the packet's id and folder.
    static std::shared_ptr<StickerPacket> packetWithManifest(const Value& manifest);

    const std::string& Id() const { return m_id; }
    void setId(std::string id) { m_id = std::move(id); }
    const std::string& name() const { return m_name; }
    void setName(std::string name) { m_name = std::move(name); }
    const std::string& nameLock() const { return m_nameLock; }
    void setNameLock(std::string name) { m_nameLock = std::move(name); }
    const std::string& imageA() const { return m_imageA; }
    void setImageA(std::string file) { m_imageA = std::move(file); }
    const std::string& imageB() const { return m_imageB; }
    void setImageB(std::string file) { m_imageB = std::move(file); }
    const std::string& imageLock() const { return m_imageLock; }
    void setImageLock(std::string file) { m_imageLock = std::move(file); }
    bool hasAttachBarLock() const { return m_hasAttachBarLock; }
    void setHasAttachBarLock(bool locked) { m_hasAttachBarLock = locked; }
    std::vector<std::shared_ptr<Sticker>>& stickerArray() { return m_stickerArray; }
    const std::vector<std::shared_ptr<Sticker>>& stickerArray() const { return m_stickerArray; }
    const std::string& sticketPacketPath() const { return m_sticketPacketPath; }
    void setSticketPacketPath(std::string path) { m_sticketPacketPath = std::move(path); }

private:
    std::string m_id;
    std::string m_name;
    std::string m_nameLock;
    std::string m_imageA;
    std::string m_imageB;
    std::string m_imageLock;
    bool m_hasAttachBarLock {false};
    std::vector<std::shared_ptr<Sticker>> m_stickerArray;
    std::string m_sticketPacketPath;
};
