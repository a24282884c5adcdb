#pragma once

#include "comic/ComicPortraitPacket.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class UIImage;

/// The comic mode's packets and choices, read from the bundle list "ComicPacket": the paper
/// textures, the hair styles and features (full images and picker icons, in step), the portrait
/// packets, and the hair and feature every portrait wears. One manager belongs to one maker
/// screen and is lent to the editors it opens, so a choice or a moved face shows everywhere
/// while that screen lives. Main queue only.
class ComicManager {
public:
    /// The 32-bit random numbers the first hair is drawn with (tests fix them).
    using RandomSource = std::function<uint32_t()>;

    /// Reads the bundle list at once.
    static std::shared_ptr<ComicManager> create();
    static void setRandomSourceForTesting(RandomSource source);

    /// (Re)builds every array and both choices from the bundle list. A hair style or feature
    /// whose image or icon is missing is left out; a list left without hair styles or
    /// features has nothing to dress a face with, so it yields no packets (an empty maker).
    void loadComicPacketPlist();

    const std::shared_ptr<UIImage>& faceImage() const { return m_faceImage; }
    void setFaceImage(std::shared_ptr<UIImage> image) { m_faceImage = std::move(image); }
    std::vector<ComicPortraitPacketPtr>& comicPortraitPacketArray() { return m_comicPortraitPacketArray; }
    const std::vector<ComicPortraitPacketPtr>& comicPortraitPacketArray() const {
        return m_comicPortraitPacketArray;
    }
    const std::vector<std::shared_ptr<UIImage>>& textureImageArray() const { return m_textureImageArray; }
    const std::vector<std::shared_ptr<UIImage>>& hairImageArray() const { return m_hairImageArray; }
    const std::vector<std::shared_ptr<UIImage>>& hairThumbnailArray() const { return m_hairThumbnailArray; }
    const std::vector<std::shared_ptr<UIImage>>& featureImageArray() const { return m_featureImageArray; }
    const std::vector<std::shared_ptr<UIImage>>& featureThumbnailArray() const {
        return m_featureThumbnailArray;
    }
    int hairSelectedIndex() const { return m_hairSelectedIndex; }
    /// An index outside the hair styles is refused (the choice stays).
    void setHairSelectedIndex(int index);
    int featureSelectedIndex() const { return m_featureSelectedIndex; }
    void setFeatureSelectedIndex(int index);

    /// The chosen images; nullptr when the list has none.
    std::shared_ptr<UIImage> selectedHairImage() const;
    std::shared_ptr<UIImage> selectedFeatureImage() const;
    /// The packet at the index, or nullptr; the portrait at (packet, item), or nullptr.
    ComicPortraitPacketPtr packetAtIndex(int index) const;
    ComicPortraitPtr portraitAt(int packet, int item) const;

private:
    std::shared_ptr<UIImage> m_faceImage;
    std::vector<ComicPortraitPacketPtr> m_comicPortraitPacketArray;
    std::vector<std::shared_ptr<UIImage>> m_textureImageArray;
    std::vector<std::shared_ptr<UIImage>> m_hairImageArray;
    std::vector<std::shared_ptr<UIImage>> m_hairThumbnailArray;
    std::vector<std::shared_ptr<UIImage>> m_featureImageArray;
    std::vector<std::shared_ptr<UIImage>> m_featureThumbnailArray;
    int m_hairSelectedIndex {0};
    int m_featureSelectedIndex {0};
};

using ComicManagerPtr = std::shared_ptr<ComicManager>;
