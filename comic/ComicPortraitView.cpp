/*
 * Shows one comic portrait as stacked layers, drawn from bottom to top as texture, artwork,
 * feature, face and hair, with a spinner over them. Positions come from the 640 x 853 canvas
 * scaled into the view's frame. setComicPortrait decodes the artwork off the main queue and places
 * the hair, feature and face from the portrait's assets. The pan, rotation and pinch gestures
 * change the face asset in place and redraw through updateComicFace, and every gesture marks the
 * portrait unsaved. In thumbnail mode the gestures are off and decoded artwork is cached in memory
 * under its path. render composes the look and marks the portrait saved.
 */
#include "comic/ComicPortraitView.h"

#include "Utilities/PXImageCache.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/FileUtil.h"
#include "kit/uikit/UIActivityIndicatorView.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIImageGraphics.h"
#include "kit/uikit/UIImageView.h"
#include "kit/uikit/UILongPressGestureRecognizer.h"
#include "kit/uikit/UIMenuController.h"
#include "kit/uikit/UIPanGestureRecognizer.h"
#include "kit/uikit/UIPinchGestureRecognizer.h"
#include "kit/uikit/UIRotationGestureRecognizer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Only one pan runs at a time, so every portrait view shares the finger's last place.
CGPoint s_lastPanLocation {};

// The layers take no touches, so every gesture reaches the portrait view itself.
std::shared_ptr<UIImageView> layerView(CGRect frame) {
    auto view = UIImageView::create(frame);
    view->setContentMode(UIViewContentMode::ScaleAspectFill);
    view->setUserInteractionEnabled(false);
    return view;
}

// Reads at most UIImage::kMaxFileBytes; a file that cannot be read, or data that cannot be
// decoded, gives nullptr.
std::shared_ptr<UIImage> decodeFile(const std::string& path) {
    auto data = FileUtil::readKeptFile(path, UIImage::kMaxFileBytes);
    if (!data) return nullptr;
    return UIImage::imageWithData(*data);
}

// Stretched to exactly that many pixels for display, keeping the image's scale.
std::shared_ptr<UIImage> stretched(const UIImage& image, CGSize pixels) {
    // For example, 300 x 400 pixels at scale 2 draws into a 150 x 200 point context at scale 2,
    // which again gives 300 x 400 pixels.
    if (pixels.width < 1 || pixels.height < 1) return nullptr;
    CGSize points {pixels.width / image.scale(), pixels.height / image.scale()};
    UIGraphicsBeginImageContextWithOptions(points, false, image.scale());
    image.drawInRect(CGRectMake(0, 0, points.width, points.height));
    auto result = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return result;
}

} // namespace

std::shared_ptr<ComicPortraitView> ComicPortraitView::create(CGRect frame) {
    auto view = std::make_shared<ComicPortraitView>(frame);
    view->initMethod();
    return view;
}

void ComicPortraitView::initMethod() {
    // Texture and artwork fill the bounds as they were at creation and then follow resizes. The
    // other three layers start empty and are sized by placeHairAndFeature and placeFace.
    const CGRect whole = CGRectMake(0, 0, bounds().size.width, bounds().size.height);
    m_textureImageView = layerView(whole);
    m_portraitImageView = layerView(whole);
    for (const auto& view : {m_textureImageView, m_portraitImageView})
        view->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    m_comicFeatureImageView = layerView(CGRectZero);
    m_comicFaceImageView = layerView(CGRectZero);
    m_comicHairImageView = layerView(CGRectZero);
    m_loadingActivityView = UIActivityIndicatorView::create(UIActivityIndicatorViewStyle::Gray);
    m_loadingActivityView->setCenter(m_portraitImageView->center());
    m_loadingActivityView->setHidesWhenStopped(true);
    m_loadingActivityView->setUserInteractionEnabled(false);
    for (const auto& view :
        std::initializer_list<std::shared_ptr<UIView>> {m_textureImageView, m_portraitImageView,
            m_comicFeatureImageView, m_comicFaceImageView, m_comicHairImageView, m_loadingActivityView})
        addSubview(view);

    // The actions hold the view weakly, so the recognizers the view keeps do not keep it alive; an
    // action that fires after the view is gone does nothing.
    std::weak_ptr<ComicPortraitView> weakSelf = sharedFrom(this);
    auto action = [weakSelf](void (ComicPortraitView::*member)(UIGestureRecognizer&)) {
        return [weakSelf, member](UIGestureRecognizer& recognizer) {
            if (auto self = weakSelf.lock()) (self.get()->*member)(recognizer);
        };
    };
    // Only the rotation and long-press recognizers get the view as their delegate.
    std::weak_ptr<UIGestureRecognizerDelegate> delegate
        = std::static_pointer_cast<ComicPortraitView>(sharedFrom(this));
    addGestureRecognizer(std::make_shared<UIPanGestureRecognizer>(action(&ComicPortraitView::pan)));
    auto rotation = std::make_shared<UIRotationGestureRecognizer>(action(&ComicPortraitView::rotation));
    rotation->setDelegate(delegate);
    addGestureRecognizer(rotation);
    addGestureRecognizer(std::make_shared<UIPinchGestureRecognizer>(action(&ComicPortraitView::pinch)));
    auto longPress = std::make_shared<UILongPressGestureRecognizer>(action(&ComicPortraitView::longPress));
    longPress->setDelegate(delegate);
    addGestureRecognizer(longPress);

    // A touch down anywhere on the view closes the flip menu.
    addTarget(
        this,
        [weakSelf](UIControl&, UIEvent*) {
            if (auto self = weakSelf.lock()) self->hideMenu();
        },
        UIControlEventTouchDown);
    // The shared menu is set to the single flip item each time a view is built.
    UIMenuController::sharedMenuController().setMenuItems({UIMenuItem {kFlipTitle, kFlipAction}});
}

void ComicPortraitView::setUseThumbnail(bool use) {
    m_useThumbnail = use;
    // Thumbnail mode turns off touches and every gesture recognizer; leaving it turns them back
    // on.
    setUserInteractionEnabled(!use);
    for (const auto& recognizer : gestureRecognizers())
        recognizer->setEnabled(!use);
}

double ComicPortraitView::scale() const {
    const CGSize canvas = ComicPortrait::kComicSize;
    double byWidth = frame().size.width / canvas.width;
    double byHeight = frame().size.height / canvas.height;
    return std::max(0.0, std::min(byWidth, byHeight));
}

void ComicPortraitView::setComicPortrait(ComicPortraitPtr portrait) {
    m_comicPortrait = std::move(portrait);
    // Raising the generation makes any decode still running drop its result. Clearing the artwork
    // keeps a reused cell from showing the old picture while the new one loads.
    ++m_loadGeneration;
    m_portraitImage.reset();
    m_portraitImageView->setImage(nullptr);
    if (!m_comicPortrait) {
        m_textureImageView->setImage(nullptr);
        m_loadingActivityView->stopAnimating();
        return;
    }
    // The face bounds are built at this scale; later pinches become a transform factor relative to
    // it.
    m_scaleTotal = m_comicPortrait->comicFaceAsset().offsetScale();
    m_textureImageView->setImage(m_comicPortrait->textureImage());
    loadArtwork();
    placeHairAndFeature();
    placeFace();
}

void ComicPortraitView::placeHairAndFeature() {
    const double H = scale();
    const ComicAsset& hair = m_comicPortrait->comicHairAsset();
    for (const auto& view : {m_comicHairImageView, m_comicFeatureImageView}) {
        // The transform is reset first, so the bounds and center apply unrotated; the rotation is
        // then put back on top.
        view->setTransform(CGAffineTransformIdentity);
        view->setBounds(CGRectMake(0, 0, H * hair.size().width, H * hair.size().height));
        view->setCenter(CGPoint {H * hair.center().x, H * hair.center().y});
        view->setTransform(CGAffineTransformMakeRotation(comicRadians(hair.rotate())));
    }
}

void ComicPortraitView::placeFace() {
    const double H = scale();
    const ComicFaceAsset& face = m_comicPortrait->comicFaceAsset();
    // The face is not clipped to the head: the cartoon face is already cut to its own outline,
    // so moved (at most 15 points) or enlarged (at most 1.2 times) it still lies over the head
    // and neck of the artwork.
    m_comicFaceImageView->setTransform(CGAffineTransformIdentity);
    m_comicFaceImageView->setBounds(CGRectMake(
        0, 0, H * face.size().width * face.offsetScale(), H * face.size().height * face.offsetScale()));
    m_comicFaceImageView->setCenter(CGPoint {
        H * (face.center().x + face.offsetCenter().x), H * (face.center().y + face.offsetCenter().y)});
    m_comicFaceImageView->setTransform(comicFaceTransform(face, 1));
    // A square around the face's base center, without the user's offset; pan drops any step that
    // would take the face center out of it.
    m_operationalRect = CGRectMake(H * face.center().x - kOperationalHalfSide,
        H * face.center().y - kOperationalHalfSide, 2 * kOperationalHalfSide, 2 * kOperationalHalfSide);
}

void ComicPortraitView::updateComicFace() {
    if (!m_comicPortrait) return;
    const double H = scale();
    const ComicFaceAsset& face = m_comicPortrait->comicFaceAsset();
    m_comicFaceImageView->setCenter(CGPoint {
        H * (face.center().x + face.offsetCenter().x), H * (face.center().y + face.offsetCenter().y)});
    // With bounds built at scale 1.0 and a pinch to 1.1, the factor is 1.1. A stored scale of 0
    // gives factor 1.
    double factor = m_scaleTotal > 0 ? face.offsetScale() / m_scaleTotal : 1;
    m_comicFaceImageView->setTransform(comicFaceTransform(face, factor));
}

void ComicPortraitView::setComicFaceImage(std::shared_ptr<UIImage> image) {
    // Setting the same pointer again does nothing.
    if (image == m_comicFaceImage) return;
    m_comicFaceImage = std::move(image);
    m_comicFaceImageView->setImage(m_comicFaceImage);
}

void ComicPortraitView::setComicHairImage(std::shared_ptr<UIImage> image) {
    if (image == m_comicHairImage) return;
    m_comicHairImage = std::move(image);
    m_comicHairImageView->setImage(m_comicHairImage);
}

void ComicPortraitView::setComicFeatureImage(std::shared_ptr<UIImage> image) {
    if (image == m_comicFeatureImage) return;
    m_comicFeatureImage = std::move(image);
    m_comicFeatureImageView->setImage(m_comicFeatureImage);
}

void ComicPortraitView::loadArtwork() {
    const auto& path = m_comicPortrait->portraitImagePath();
    if (!path) {
        m_loadingActivityView->stopAnimating();
        return;
    }
    // A thumbnail found in the memory cache is shown at once, without the spinner or a decode.
    if (m_useThumbnail && m_imageCache) {
        if (auto data = m_imageCache->dataFromMemoryCacheForKey(*path)) {
            if (auto image = UIImage::imageWithData(*data)) {
                m_loadingActivityView->stopAnimating();
                m_portraitImageView->setImage(image);
                return;
            }
        }
    }
    m_loadingActivityView->startAnimating();
    // The artwork is decoded off the main queue; a view that shows another portrait by the
    // time it is ready (a reused gallery cell) drops the late result.
    // Held weakly: a view that went meanwhile has no use for the picture.
    std::weak_ptr<ComicPortraitView> weak = std::static_pointer_cast<ComicPortraitView>(sharedFrom(this));
    // The generation, the mode and the layer size are captured by value, so the background block
    // never reads the view.
    const uint64_t generation = m_loadGeneration;
    const bool thumbnail = m_useThumbnail;
    const CGSize layer = m_portraitImageView->frame().size;
    auto cache = m_imageCache;
    struct Decoded {
        std::shared_ptr<UIImage> image;
        std::shared_ptr<UIImage> shown;
    };
    DispatchQueue::global(QueuePriority::High)
        ->runThenOnMain(
            [thumbnail, layer, cache, path = *path] {
                Decoded decoded {decodeFile(path), nullptr};
                const auto& image = decoded.image;
                decoded.shown = image;
                // A thumbnail is redrawn at twice the layer size in pixels: a 150 x 200 layer with
                // an image at scale 2 gives 600 x 800. If that fails, the full image is shown. The
                // cache stores the decoded image's PNG under the artwork path.
                if (image && thumbnail) {
                    decoded.shown = stretched(
                        *image, CGSize {2 * layer.width * image->scale(), 2 * layer.height * image->scale()});
                    if (!decoded.shown) decoded.shown = image;
                    if (cache)
                        cache->storeMemoryData(
                            std::make_shared<const std::vector<uint8_t>>(UIImagePNGRepresentation(*image)),
                            path);
                }
                return decoded;
            },
            [weak, generation, thumbnail](const Decoded& decoded) {
                auto self = weak.lock();
                if (!self || generation != self->m_loadGeneration) return;
                self->m_loadingActivityView->stopAnimating();
                self->m_portraitImageView->setImage(decoded.shown);
                // Only full-size mode keeps the decoded artwork, which look passes on for
                // rendering.
                if (!thumbnail) self->m_portraitImage = decoded.image;
            });
}

void ComicPortraitView::lookChanged() {
    if (m_comicPortrait) m_comicPortrait->setIsSaved(false);
}

void ComicPortraitView::pan(UIGestureRecognizer& recognizer) {
    // Every callback marks the portrait unsaved, whatever its state and even when nothing moves.
    lookChanged();
    if (!m_comicPortrait) return;
    CGPoint location = recognizer.locationInView(this);
    // Began only records where the finger is; the moves are measured from it.
    if (recognizer.state() == UIGestureRecognizerState::Began) {
        s_lastPanLocation = location;
        return;
    }
    if (recognizer.state() != UIGestureRecognizerState::Changed) return;
    CGPoint step {
        (location.x - s_lastPanLocation.x) * kPanFollow, (location.y - s_lastPanLocation.y) * kPanFollow};
    s_lastPanLocation = location;
    const double H = scale();
    if (H <= 0) return;
    CGPoint center = m_comicFaceImageView->center();
    CGPoint candidate {center.x + step.x, center.y + step.y};
    const CGRect area = m_operationalRect;
    // A step that would leave the operational square is dropped whole. The last location has
    // already moved on, so that movement is not added to the next step.
    if (candidate.x > CGRectGetMaxX(area) || candidate.x < CGRectGetMinX(area)
        || candidate.y > CGRectGetMaxY(area) || candidate.y < CGRectGetMinY(area))
        return;
    ComicFaceAsset& face = m_comicPortrait->comicFaceAsset();
    // The offset is stored in canvas units: a 10-point step at scale 0.5 adds 20.
    face.setOffsetCenter(CGPoint {face.offsetCenter().x + step.x / H, face.offsetCenter().y + step.y / H});
    updateComicFace();
}

void ComicPortraitView::rotation(UIGestureRecognizer& recognizer) {
    lookChanged();
    auto& rotor = static_cast<UIRotationGestureRecognizer&>(recognizer);
    if (!m_comicPortrait) return;
    ComicFaceAsset& face = m_comicPortrait->comicFaceAsset();
    // The rotation is converted to degrees. Resetting the recognizer to 0 makes each callback
    // report only the turn since the last one.
    double turned = face.offsetRotate() + rotor.rotation() * 180.0 / std::numbers::pi;
    face.setOffsetRotate(std::clamp(turned, -kMaxOffsetRotate, kMaxOffsetRotate));
    rotor.setRotation(0);
    updateComicFace();
}

void ComicPortraitView::pinch(UIGestureRecognizer& recognizer) {
    lookChanged();
    auto& pincher = static_cast<UIPinchGestureRecognizer&>(recognizer);
    if (!m_comicPortrait) return;
    ComicFaceAsset& face = m_comicPortrait->comicFaceAsset();
    // The scale is multiplied in, and resetting the recognizer to 1 makes each callback report
    // only the change since the last one. The result is kept between kMinOffsetScale and
    // kMaxOffsetScale.
    face.setOffsetScale(std::clamp(face.offsetScale() * pincher.scale(), kMinOffsetScale, kMaxOffsetScale));
    pincher.setScale(1);
    updateComicFace();
}

void ComicPortraitView::longPress(UIGestureRecognizer&) {
    lookChanged();
    auto& menu = UIMenuController::sharedMenuController();
    // While the menu shows, further long-press callbacks do nothing.
    if (menu.isMenuVisible()) return;
    becomeFirstResponder();
    auto self = std::static_pointer_cast<UIView>(sharedFrom(this));
    // The menu points at the face layer's box, converted into this view's coordinates.
    menu.setTargetRect(m_comicFaceImageView->convertRectToView(m_comicFaceImageView->bounds(), this), self);
    menu.setMenuVisible(true, true);
}

void ComicPortraitView::flip() {
    lookChanged();
    if (!m_comicPortrait) return;
    ComicFaceAsset& face = m_comicPortrait->comicFaceAsset();
    face.setFlip(!face.flip());
    // The current transform is mirrored in place, so the rotation and scale already on it stay.
    m_comicFaceImageView->setTransform(CGAffineTransformScale(m_comicFaceImageView->transform(), -1, 1));
}

void ComicPortraitView::hideMenu() {
    UIMenuController::sharedMenuController().setMenuVisible(false, true);
}

// Flip is the only action the view offers.
bool ComicPortraitView::canPerformAction(const std::string& action, const void*) const {
    return action == kFlipAction;
}

void ComicPortraitView::performAction(const std::string& action, const void*) {
    if (action == kFlipAction) flip();
}

ComicLook ComicPortraitView::look() const {
    // With no portrait, an empty look is returned.
    if (!m_comicPortrait) return ComicLook {};
    return ComicLook::of(
        *m_comicPortrait, m_portraitImage, m_comicFaceImage, m_comicHairImage, m_comicFeatureImage);
}

std::shared_ptr<UIImage> ComicPortraitView::render() {
    auto image = look().render();
    // Rendering counts as saving the current look.
    if (m_comicPortrait) m_comicPortrait->setIsSaved(true);
    return image;
}
