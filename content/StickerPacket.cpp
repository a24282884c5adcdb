/*
 * Turns a packet manifest into a StickerPacket: the constructor takes the names, icons and
 * optional lock fields, and packetWithManifest adds the folder path and one Sticker for each
 * dictionary entry of "Stickers".
 */
#include "content/StickerPacket.h"

namespace {

// A value that toText cannot give as text becomes the empty string.
std::string textOf(const Value& value) {
    return value.toText().value_or(std::string());
}

} // namespace

StickerPacket::StickerPacket(const Value& manifest)
    : m_id(textOf(manifest["ID"]))
    , m_name(textOf(manifest["Name"]))
    , m_imageA(textOf(manifest["ImageA"]))
    , m_imageB(textOf(manifest["ImageB"])) {
    if (!manifest["AttachBarLock"].toBool()) return;
    m_hasAttachBarLock = true;
    m_imageLock = textOf(manifest["ImageLock"]);
    m_nameLock = textOf(manifest["NameLock"]);
}

std::shared_ptr<StickerPacket> StickerPacket::packetWithManifest(const Value& manifest) {
    auto packet = std::make_shared<StickerPacket>(manifest);
    const Value& path = manifest["Path"];
    packet->setSticketPacketPath(textOf(path));
    const Value& stickers = manifest["Stickers"];
    for (size_t i = 0; i < stickers.size() && stickers.isArray(); ++i) {
        Value entry = stickers.at(i);
        // Skipped entries still use up an index, so for entries [dict, text, dict] the stickers
        // get ids "0" and "2".
        if (!entry.isDict()) continue;
        entry["Path"] = path;
        auto sticker = std::make_shared<Sticker>(entry);
        sticker->setId(std::to_string(i));
        sticker->setPacketId(packet->Id());
        packet->stickerArray().push_back(std::move(sticker));
    }
    return packet;
}
