#pragma once

#include "comic/ComicAsset.h"
#include "comic/ComicFaceAsset.h"
#include "kit/coregraphics/CGGeometry.h"

#include <memory>
#include <optional>
#include <string>

class UIImage;

/// One comic portrait: its artwork file on the 640 x 853 canvas, the paper texture under it,
/// the box of the hair (which the feature shares) and of the face with the user's adjustments,
/// and whether its current look has been saved (and as which record). The gallery and the
/// editor show the same object. Main queue only.
class ComicPortrait {
public:
    static constexpr CGSize kComicSize {640, 853};

    CGSize comicSize() const { return kComicSize; }

    /// Nothing when the bundle has no such artwork file.
    const std::optional<std::string>& portraitImagePath() const { return m_portraitImagePath; }
    void setPortraitImagePath(std::optional<std::string> path) { m_portraitImagePath = std::move(path); }
    const std::shared_ptr<UIImage>& textureImage() const { return m_textureImage; }
    void setTextureImage(std::shared_ptr<UIImage> image) { m_textureImage = std::move(image); }
    ComicAsset& comicHairAsset() { return m_comicHairAsset; }
    const ComicAsset& comicHairAsset() const { return m_comicHairAsset; }
    void setComicHairAsset(ComicAsset asset) { m_comicHairAsset = asset; }
    ComicFaceAsset& comicFaceAsset() { return m_comicFaceAsset; }
    const ComicFaceAsset& comicFaceAsset() const { return m_comicFaceAsset; }
    void setComicFaceAsset(ComicFaceAsset asset) { m_comicFaceAsset = asset; }

    bool isSaved() const { return m_isSaved; }
    void setIsSaved(bool saved) { m_isSaved = saved; }
    /// The record key of the last save; nothing before the first.
    const std::optional<std::string>& key() const { return m_key; }
    void setKey(std::optional<std::string> key) { m_key = std::move(key); }

private:
    std::optional<std::string> m_portraitImagePath;
    std::shared_ptr<UIImage> m_textureImage;
    ComicAsset m_comicHairAsset;
    ComicFaceAsset m_comicFaceAsset;
    bool m_isSaved {false};
    std::optional<std::string> m_key;
};

using ComicPortraitPtr = std::shared_ptr<ComicPortrait>;
