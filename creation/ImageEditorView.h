#pragma once

#include "kit/uikit/UIGestureRecognizer.h"
#include "kit/uikit/UIView.h"

#include <memory>

class UIImage;
class UIImageView;
class UIPanGestureRecognizer;
class UIPinchGestureRecognizer;
class UIRotationGestureRecognizer;

/// The face editor: shows one photo, puts it in place by itself (filling the view, then centred
/// on the face), lets the user drag, turn and pinch it, and cuts the visible picture into a
/// 480 x 640 image. The photo's view is its only content, moved by its centre and scaled and
/// turned by its transform. Main queue only; analyseFaceRect may run on any queue.
class ImageEditorView : public UIView, public UIGestureRecognizerDelegate {
public:
    static constexpr double kClipWidth = 480;
    static constexpr double kClipHeight = 640;
    static constexpr double kMinScale = 1;
    static constexpr double kMaxScale = 4;
    static constexpr double kSnapDuration = 0.3;
    /// Share of the editor a dragged photo may leave uncovered on each side.
    static constexpr double kUncoveredShare = 1.0 / 3;

    static std::shared_ptr<ImageEditorView> initWithFrame(CGRect frame);
    explicit ImageEditorView(CGRect frame);

    /// A new photo, filling nothing yet (its size at the origin); null empties the editor.
    void setImage(std::shared_ptr<UIImage> image);
    const std::shared_ptr<UIImage>& image() const { return m_image; }
    const std::shared_ptr<UIImageView>& imageView() const { return m_imageView; }
    double imageViewScale() const { return m_imageViewScale; }
    double imageViewRotate() const { return m_imageViewRotate; }

    /// The scale at which the photo fills the editor (aspect fill); 1 without a photo.
    double adjustScale() const;
    void setImageCenter();
    /// The face crop of the kept photo at the editor's shape (photo pixels, top-left origin),
    /// zero without a face.
    CGRect analyseFaceRect() const;
    static CGRect analyseFaceRect(const UIImage& image, CGSize editorSize);
    /// Zooms and moves the photo so the rectangle fills the editor's width, centred. A
    /// rectangle without width changes nothing.
    void setImageCenterByFaceRect(CGRect rect, bool animated);
    /// The visible picture as 480 x 640 pixels at scale 1; white where no photo lies.
    std::shared_ptr<UIImage> clipImage();

    // The gestures, by state and the recognizer's running value.
    void panWithTranslation(UIGestureRecognizerState state, CGPoint translation);
    void rotateBy(UIGestureRecognizerState state, double rotation);
    void scaleTo(UIGestureRecognizerState state, double recognizerScale);
    /// Puts the photo's anchor under the fingers without moving it on screen.
    void adjustAnchorPoint(CGPoint inImageView, CGPoint inEditor);
    /// Where a drag that ends leaves the photo's centre: at most a third of the editor
    /// uncovered on each side, a photo narrower than a third centred.
    static CGPoint snappedCenter(CGRect photoFrame, CGPoint center, CGSize editorSize);

    bool gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(
        UIGestureRecognizer&, UIGestureRecognizer&) override {
        return true;
    }

private:
    void initMethod();
    void pan(UIPanGestureRecognizer& recognizer);
    void rotate(UIRotationGestureRecognizer& recognizer);
    void scale(UIPinchGestureRecognizer& recognizer);
    void adjustAnchorPointForGestureRecognizer(UIGestureRecognizer& recognizer);

    std::shared_ptr<UIImage> m_image;
    std::shared_ptr<UIImageView> m_imageView;
    double m_imageViewScale {1};
    double m_imageViewRotate {0};
    double m_lastScale {1};
};
