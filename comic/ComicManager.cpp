/*
 * Builds the comic mode's data from the bundle list on each call to loadComicPacketPlist, which
 * create runs once. Texture names become images, hair and feature entries become image and icon
 * arrays kept index for index, and each portrait packet becomes portrait objects that share the
 * first texture. Each load clears every array and resets both choices. The setters and lookups
 * check every index, so a bad index leaves the choice unchanged or yields nullptr.
 */
#include "comic/ComicManager.h"

#include "kit/foundation/Log.h"
#include "kit/foundation/NSBundle.h"
#include "kit/foundation/PropertyList.h"
#include "kit/uikit/UIImage.h"

#include <random>

namespace {

constexpr const char* kDomain = "comic";
constexpr const char* kListName = "ComicPacket";

// A function-local static, so the source exists before its first use; while it is empty,
// nextRandom falls back to its own engine.
ComicManager::RandomSource& randomSource() {
    static ComicManager::RandomSource source;
    return source;
}

// A source installed by a test wins; otherwise the numbers come from a Mersenne Twister seeded
// once from std::random_device.
uint32_t nextRandom() {
    if (randomSource()) return randomSource()();
    static std::mt19937 engine {std::random_device {}()};
    return static_cast<uint32_t>(engine());
}

// A missing key or a value that is not a string reads as empty text, which later lookups treat as
// no name.
std::string textOf(const Value& value) {
    return value.isString() ? value.asString() : std::string();
}

// An empty name gives nullptr quietly; only a name that is given but not found in the bundle is
// logged.
std::shared_ptr<UIImage> namedImage(const Value& name) {
    std::string text = textOf(name);
    if (text.empty()) return nullptr;
    auto image = UIImage::imageNamed(text);
    if (!image) logWarning(kDomain, "no comic image named " + text);
    return image;
}

// The artwork file of a portrait, looked up in the bundle with the extension in its name. A
// name that would leave the bundle's folder is not a resource name.
std::optional<std::string> artworkPath(const Value& name) {
    std::string text = textOf(name);
    if (text.empty() || text.find('/') != std::string::npos || text.find('\\') != std::string::npos
        || text == "." || text == "..")
        return std::nullopt;
    // The empty extension makes the name be looked up exactly as written, extension included.
    auto path = NSBundle::mainBundle()->pathForResource(text, "");
    if (!path) logWarning(kDomain, "no comic artwork " + text);
    return path;
}

// Full images and icons in step: an entry with either missing is left out.
void loadPairs(const Value& list, std::vector<std::shared_ptr<UIImage>>& images,
    std::vector<std::shared_ptr<UIImage>>& thumbnails) {
    images.clear();
    thumbnails.clear();
    if (!list.isArray()) return;
    for (const Value& entry : list.asArray()) {
        auto image = namedImage(entry["Image"]);
        auto thumbnail = namedImage(entry["Thumbnail"]);
        // Dropping both halves keeps the two arrays aligned: entries A, B (no icon) and C give two
        // images and two icons, both in the order A, C.
        if (!image || !thumbnail) continue;
        images.push_back(std::move(image));
        thumbnails.push_back(std::move(thumbnail));
    }
}

ComicPortraitPtr makePortrait(const Value& entry, const std::shared_ptr<UIImage>& texture) {
    auto portrait = std::make_shared<ComicPortrait>();
    // An artwork that is not found leaves the path empty, and the portrait view then shows no
    // artwork.
    portrait->setPortraitImagePath(artworkPath(entry["Portrait"]));
    portrait->setTextureImage(texture);
    portrait->setComicHairAsset(ComicAsset(entry["Hair"]));
    portrait->setComicFaceAsset(ComicFaceAsset(entry["Face"]));
    return portrait;
}

ComicPortraitPacketPtr makePacket(const Value& entry, const std::shared_ptr<UIImage>& texture) {
    auto packet = std::make_shared<ComicPortraitPacket>();
    packet->setComicPortraitName(textOf(entry["Name"]));
    packet->setComicPacketImageName(textOf(entry["Image"]));
    const Value& portraits = entry["Portraits"];
    // A Portraits value that is not an array gives an empty packet; entries that are not
    // dictionaries are skipped.
    if (portraits.isArray())
        for (const Value& portrait : portraits.asArray())
            if (portrait.isDict()) packet->comicPortraitArray().push_back(makePortrait(portrait, texture));
    return packet;
}

} // namespace

std::shared_ptr<ComicManager> ComicManager::create() {
    auto manager = std::make_shared<ComicManager>();
    manager->loadComicPacketPlist();
    return manager;
}

void ComicManager::setRandomSourceForTesting(RandomSource source) {
    randomSource() = std::move(source);
}

void ComicManager::loadComicPacketPlist() {
    Value list;
    // A missing or unreadable file leaves the list an empty value, so every lookup below finds
    // nothing and all arrays end empty.
    if (auto path = NSBundle::mainBundle()->pathForResource(kListName, "plist")) {
        if (auto read = PropertyList::readFile(*path)) list = std::move(*read);
    }
    if (!list.isDict()) logError(kDomain, "the comic packet list is missing or not a dictionary");

    m_textureImageArray.clear();
    if (const Value& textures = list["Texture"]; textures.isArray())
        for (const Value& name : textures.asArray())
            if (auto image = namedImage(name)) m_textureImageArray.push_back(std::move(image));

    loadPairs(list["Hair"], m_hairImageArray, m_hairThumbnailArray);
    loadPairs(list["Feature"], m_featureImageArray, m_featureThumbnailArray);

    // Each maker screen starts with a random hair style and the first feature.
    m_hairSelectedIndex = m_hairImageArray.empty() ? 0 : int(nextRandom() % m_hairImageArray.size());
    // The hair index is drawn modulo the count: five styles and a draw of 12 give index 2. With no
    // styles it stays 0, which selectedHairImage reports as nullptr.
    m_featureSelectedIndex = 0;

    m_comicPortraitPacketArray.clear();
    // The packets are cleared first, so this early return leaves the maker with none.
    if (m_hairImageArray.empty() || m_featureImageArray.empty()) {
        logError(kDomain, "the comic packet list has no usable hair style or feature");
        return;
    }
    // Every portrait gets the same first texture, or none when the list names no usable texture.
    auto texture = m_textureImageArray.empty() ? nullptr : m_textureImageArray.front();
    if (const Value& packets = list["PortraitPacket"]; packets.isArray())
        for (const Value& entry : packets.asArray())
            if (entry.isDict()) m_comicPortraitPacketArray.push_back(makePacket(entry, texture));
}

void ComicManager::setHairSelectedIndex(int index) {
    if (index >= 0 && size_t(index) < m_hairImageArray.size()) m_hairSelectedIndex = index;
}

void ComicManager::setFeatureSelectedIndex(int index) {
    if (index >= 0 && size_t(index) < m_featureImageArray.size()) m_featureSelectedIndex = index;
}

std::shared_ptr<UIImage> ComicManager::selectedHairImage() const {
    // Needed because the index is 0 even when the array is empty.
    if (m_hairSelectedIndex < 0 || size_t(m_hairSelectedIndex) >= m_hairImageArray.size()) return nullptr;
    return m_hairImageArray[size_t(m_hairSelectedIndex)];
}

std::shared_ptr<UIImage> ComicManager::selectedFeatureImage() const {
    if (m_featureSelectedIndex < 0 || size_t(m_featureSelectedIndex) >= m_featureImageArray.size())
        return nullptr;
    return m_featureImageArray[size_t(m_featureSelectedIndex)];
}

ComicPortraitPacketPtr ComicManager::packetAtIndex(int index) const {
    if (index < 0 || size_t(index) >= m_comicPortraitPacketArray.size()) return nullptr;
    return m_comicPortraitPacketArray[size_t(index)];
}

ComicPortraitPtr ComicManager::portraitAt(int packet, int item) const {
    auto found = packetAtIndex(packet);
    // Both the packet index and the item index are checked, so any pair outside the data gives
    // nullptr.
    if (!found || item < 0 || size_t(item) >= found->comicPortraitArray().size()) return nullptr;
    return found->comicPortraitArray()[size_t(item)];
}
