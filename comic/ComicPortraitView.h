#pragma once

#include "comic/ComicLook.h"
#include "comic/ComicPortrait.h"
#include "kit/uikit/UIControl.h"
#include "kit/uikit/UIGestureRecognizer.h"

#include <memory>

class PXImageCache;
class UIActivityIndicatorView;
class UIImage;
class UIImageView;
class UIPanGestureRecognizer;
class UIPinchGestureRecognizer;
class UIRotationGestureRecognizer;
class UILongPressGestureRecognizer;

/// Shows one comic portrait wearing the user's cartoon face, a hair style and a feature, in
/// five layers (texture, artwork, feature, face, hair) scaled from the 640 x 853 canvas into
/// its top-left corner, and lets the user move (half speed, within a small square), turn (up to
/// 45 degrees either way), resize (0.8 to 1.2) and mirror (long press, then the menu) the face.
/// The adjustments live in the portrait model, so every view of that portrait shows them.
/// Artwork is decoded on a global queue; gallery views use thumbnails and the maker's memory
/// cache and take no gestures. Main queue only.
class ComicPortraitView : public UIControl, public UIGestureRecognizerDelegate {
public:
    static constexpr double kPanFollow = 0.5;
    static constexpr double kOperationalHalfSide = 15;
    static constexpr double kMaxOffsetRotate = 45;
    static constexpr double kMinOffsetScale = 0.8;
    static constexpr double kMaxOffsetScale = 1.2;
    static constexpr const char* kFlipAction = "flip";
    static constexpr const char* kFlipTitle = "左右翻转";

    explicit ComicPortraitView(CGRect frame = CGRect {})
        : UIControl(frame) { }
    static std::shared_ptr<ComicPortraitView> create(CGRect frame);

    const ComicPortraitPtr& comicPortrait() const { return m_comicPortrait; }
    void setComicPortrait(ComicPortraitPtr portrait);
    const std::shared_ptr<UIImage>& comicFaceImage() const { return m_comicFaceImage; }
    void setComicFaceImage(std::shared_ptr<UIImage> image);
    const std::shared_ptr<UIImage>& comicHairImage() const { return m_comicHairImage; }
    void setComicHairImage(std::shared_ptr<UIImage> image);
    const std::shared_ptr<UIImage>& comicFeatureImage() const { return m_comicFeatureImage; }
    void setComicFeatureImage(std::shared_ptr<UIImage> image);

    /// Re-places the face layer after its adjustments changed.
    void updateComicFace();
    /// View points per canvas unit: the canvas fits the view, anchored at its top-left corner.
    double scale() const;
    CGRect operationalRect() const { return m_operationalRect; }

    // Gestures (each marks the portrait unsaved) and the menu.
    void pan(UIGestureRecognizer& recognizer);
    void rotation(UIGestureRecognizer& recognizer);
    void pinch(UIGestureRecognizer& recognizer);
    void longPress(UIGestureRecognizer& recognizer);
    void flip();
    void hideMenu();

    /// What the view shows now, as a value another thread can draw (the artwork file is read
    /// there when it has not been loaded yet).
    ComicLook look() const;
    /// The portrait drawn from its model at 640 x 853; marks it saved.
    std::shared_ptr<UIImage> render();

    const std::shared_ptr<UIImageView>& textureImageView() const { return m_textureImageView; }
    const std::shared_ptr<UIImageView>& portraitImageView() const { return m_portraitImageView; }
    const std::shared_ptr<UIImageView>& comicFeatureImageView() const { return m_comicFeatureImageView; }
    const std::shared_ptr<UIImageView>& comicFaceImageView() const { return m_comicFaceImageView; }
    const std::shared_ptr<UIImageView>& comicHairImageView() const { return m_comicHairImageView; }
    const std::shared_ptr<UIActivityIndicatorView>& loadingActivityView() const {
        return m_loadingActivityView;
    }
    const std::shared_ptr<PXImageCache>& imageCache() const { return m_imageCache; }
    void setImageCache(std::shared_ptr<PXImageCache> cache) { m_imageCache = std::move(cache); }
    bool useThumbnail() const { return m_useThumbnail; }
    /// Thumbnail views (gallery cells) take no touches: a tap selects their cell, a drag pages.
    void setUseThumbnail(bool use);
    /// The full artwork of the portrait shown, once loaded (not in thumbnail views).
    const std::shared_ptr<UIImage>& portraitImage() const { return m_portraitImage; }

    bool gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(
        UIGestureRecognizer& recognizer, UIGestureRecognizer& other) override {
        return true;
    }
    bool canBecomeFirstResponder() const override { return true; }
    bool canPerformAction(const std::string& action, const void* sender) const override;
    void performAction(const std::string& action, const void* sender) override;

private:
    void initMethod();
    void placeHairAndFeature();
    void placeFace();
    void loadArtwork();
    void loadThumbnail(const std::string& path);
    void showArtwork(std::shared_ptr<UIImage> image, const std::string& path, bool thumbnail);
    void lookChanged();

    ComicPortraitPtr m_comicPortrait;
    std::shared_ptr<UIImage> m_comicFaceImage;
    std::shared_ptr<UIImage> m_comicHairImage;
    std::shared_ptr<UIImage> m_comicFeatureImage;
    std::shared_ptr<UIImage> m_portraitImage;
    std::shared_ptr<UIImageView> m_textureImageView;
    std::shared_ptr<UIImageView> m_portraitImageView;
    std::shared_ptr<UIImageView> m_comicFeatureImageView;
    std::shared_ptr<UIImageView> m_comicFaceImageView;
    std::shared_ptr<UIImageView> m_comicHairImageView;
    std::shared_ptr<UIActivityIndicatorView> m_loadingActivityView;
    std::shared_ptr<PXImageCache> m_imageCache;
    bool m_useThumbnail {false};
    double m_scaleTotal {1};
    CGRect m_operationalRect {};
    uint64_t m_loadGeneration {0};
};

using ComicPortraitViewPtr = std::shared_ptr<ComicPortraitView>;
