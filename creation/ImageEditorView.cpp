/*
 * Holds one photo in a clipped view and lets gestures move it: a pan shifts the image view's
 * centre, while rotation and pinch compose onto its transform. At Began, each gesture first moves
 * the layer's anchor under the fingers, so the photo turns and grows about the touch. On release,
 * a pan snaps the centre so the photo leaves little of the editor uncovered, and a pinch pulls the
 * scale back into 1 to 4. Placement expects setImage, then setImageCenter for the fill scale, then
 * setImageCenterByFaceRect. clipImage renders what the editor shows into a white 480 x 640 bitmap.
 */
#include "creation/ImageEditorView.h"

#include "creation/FaceDetector.h"
#include "kit/coregraphics/CGContext.h"
#include "kit/render/ViewRenderer.h"
#include "kit/uikit/CALayer.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIImageGraphics.h"
#include "kit/uikit/UIImageView.h"
#include "kit/uikit/UIPanGestureRecognizer.h"
#include "kit/uikit/UIPinchGestureRecognizer.h"
#include "kit/uikit/UIRotationGestureRecognizer.h"

#include <algorithm>

namespace {

bool isRunning(UIGestureRecognizerState state) {
    return state == UIGestureRecognizerState::Began || state == UIGestureRecognizerState::Changed;
}

// Failed is not counted, so a failed gesture does not snap or clamp.
bool isOver(UIGestureRecognizerState state) {
    return state == UIGestureRecognizerState::Ended || state == UIGestureRecognizerState::Cancelled;
}

} // namespace

// initMethod takes weak references to the view, which need its shared pointer, so it runs after
// construction rather than in the constructor.
std::shared_ptr<ImageEditorView> ImageEditorView::initWithFrame(CGRect frame) {
    auto view = std::make_shared<ImageEditorView>(frame);
    view->initMethod();
    return view;
}

ImageEditorView::ImageEditorView(CGRect frame)
    : UIView(frame) {
    setClipsToBounds(true);
}

void ImageEditorView::initMethod() {
    // The actions hold the view weakly, so a gesture arriving after the view is gone does nothing.
    std::weak_ptr<ImageEditorView> weak = sharedFrom(this);
    std::weak_ptr<UIGestureRecognizerDelegate> delegate = sharedFrom(this);
    auto pan = std::make_shared<UIPanGestureRecognizer>([weak](UIGestureRecognizer& r) {
        if (auto self = weak.lock()) self->pan(static_cast<UIPanGestureRecognizer&>(r));
    });
    auto rotation = std::make_shared<UIRotationGestureRecognizer>([weak](UIGestureRecognizer& r) {
        if (auto self = weak.lock()) self->rotate(static_cast<UIRotationGestureRecognizer&>(r));
    });
    auto pinch = std::make_shared<UIPinchGestureRecognizer>([weak](UIGestureRecognizer& r) {
        if (auto self = weak.lock()) self->scale(static_cast<UIPinchGestureRecognizer&>(r));
    });
    // With the view as delegate, its override lets pan, rotation and pinch run at the same time.
    for (const std::shared_ptr<UIGestureRecognizer>& recognizer :
        std::initializer_list<std::shared_ptr<UIGestureRecognizer>> {pan, rotation, pinch}) {
        recognizer->setDelegate(delegate);
        addGestureRecognizer(recognizer);
    }
}

// The new image view has a fresh transform, so the scale and turn counters restart at 1 and 0.
// m_imageViewScale is therefore measured against the untouched photo until setImageCenter runs.
void ImageEditorView::setImage(std::shared_ptr<UIImage> image) {
    if (m_imageView) m_imageView->removeFromSuperview();
    m_imageView = nullptr;
    m_image = std::move(image);
    if (!m_image) return;
    m_imageView = UIImageView::create(CGRectMake(0, 0, m_image->size().width, m_image->size().height));
    m_imageView->setImage(m_image);
    addSubview(m_imageView);
    m_imageViewScale = 1;
    m_imageViewRotate = 0;
}

double ImageEditorView::adjustScale() const {
    const CGSize editor = frame().size;
    if (!m_image) return 1;
    const CGSize photo = m_image->size();
    // A photo or editor without height has no fill scale.
    if (photo.width <= 0 || photo.height <= 0 || editor.height <= 0) return 1;
    // The wider ratio picks the side that fills. For an editor of 300 x 400 (0.75) and a photo of
    // 600 x 600 (1.0), the scale is 400 / 600, about 0.67, giving 400 x 400: full height, with the
    // width overflowing.
    return editor.width / editor.height > photo.width / photo.height ? editor.width / photo.width
                                                                     : editor.height / photo.height;
}

// The fill scale is multiplied onto the current transform, so a second call compounds it.
// m_imageViewScale stays 1, which makes kMinScale mean "no smaller than fill".
void ImageEditorView::setImageCenter() {
    if (!m_imageView) return;
    const double s = adjustScale();
    m_imageView->setTransform(CGAffineTransformScale(m_imageView->transform(), s, s));
    m_imageView->setCenter(CGPointMake(frame().size.width / 2, frame().size.height / 2));
}

CGRect ImageEditorView::analyseFaceRect() const {
    return m_image ? analyseFaceRect(*m_image, frame().size) : CGRect {};
}

CGRect ImageEditorView::analyseFaceRect(const UIImage& image, CGSize editorSize) {
    return FaceDetector::getFaceRect(image, editorSize);
}

// The photo has to scale by k = editor width / rect width, and the transform already holds the
// fill scale, so only k / adjustScale is added. For an editor 300 wide, a rect 150 wide and a fill
// of 0.5, k is 2 and step is 4. The scale counter is set to step, not multiplied, so it assumes a
// fresh fill.
void ImageEditorView::setImageCenterByFaceRect(CGRect rect, bool animated) {
    if (!m_imageView || rect.size.width <= 0 || rect.size.height <= 0) return;
    const CGSize editor = frame().size;
    const CGSize photo = m_image->size();
    const double k = editor.width / rect.size.width;
    const double step = k / adjustScale();
    m_imageViewScale = step;
    auto view = m_imageView;
    const CGAffineTransform transform = CGAffineTransformScale(view->transform(), step, step);
    // The rect's centre lands on the editor's centre. For a photo of 600 x 800, a rect at (200,
    // 300) of size 150 x 200, and k 2, x is 2 * (300 - 275) + 150 = 200.
    const CGPoint center {k * (photo.width / 2 - rect.origin.x - rect.size.width / 2) + editor.width / 2,
        k * (photo.height / 2 - rect.origin.y - rect.size.height / 2) + editor.height / 2};
    auto apply = [view, transform, center] {
        view->setTransform(transform);
        view->setCenter(center);
    };
    if (!animated) return apply();
    // BeginFromCurrentState starts from wherever a running animation has got to, rather than
    // jumping to its end.
    UIView::animateWithDuration(kSnapDuration, 0,
        UIViewAnimationOptionCurveEaseOut | UIViewAnimationOptionBeginFromCurrentState, apply);
}

std::shared_ptr<UIImage> ImageEditorView::clipImage() {
    const CGSize editor = frame().size;
    // c is the number of editor points per output pixel on the tighter side. An editor of 240 x
    // 320 gives 0.5, so everything is drawn at double size. An editor of 300 x 300 gives about
    // 0.47: the height fills 640, and the width past 480 is cut on the right.
    const double c = std::min(editor.width / kClipWidth, editor.height / kClipHeight);
    auto background = backgroundColor();
    // With the background cleared during drawing, the white fill shows wherever there is no photo.
    // The colour is restored afterwards.
    setBackgroundColor(UIColor::clearColor());
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(kClipWidth, kClipHeight), false, 1);
    auto context = UIGraphicsGetCurrentContext();
    context->setFillColor(1, 1, 1, 1);
    context->fillRect(CGRectMake(0, 0, kClipWidth, kClipHeight));
    // A zero-size editor would divide by zero, so it yields the plain white image.
    if (c > 0) {
        context->scaleCTM(1 / c, 1 / c);
        // drawView works in the superview's space: move the editor's origin to the corner.
        context->translateCTM(-frame().origin.x, -frame().origin.y);
        ViewRenderer::drawView(*context, *this);
    }
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    setBackgroundColor(background);
    return image;
}

// The photo frame is in editor coordinates. A later vertical or horizontal check overrides an
// earlier one.
CGPoint ImageEditorView::snappedCenter(CGRect photo, CGPoint center, CGSize editor) {
    const double third = editor.width * kUncoveredShare, thirdHigh = editor.height * kUncoveredShare;
    // A photo narrower than the allowed strip gets a margin that centres it. In an editor 300
    // wide, a photo 60 wide at x 0 has a margin of 120, so its right edge at 60 < 180 moves it by
    // 120, to 120..180.
    const double mx = photo.size.width < third ? (editor.width - photo.size.width) / 2 : third;
    const double my = photo.size.height < thirdHigh ? (editor.height - photo.size.height) / 2 : thirdHigh;
    CGPoint snapped = center;
    if (photo.origin.x > third) snapped.x = center.x + (mx - photo.origin.x);
    if (photo.origin.x + photo.size.width < editor.width - mx)
        snapped.x = center.x + (editor.width - mx - (photo.origin.x + photo.size.width));
    if (photo.origin.y > my) snapped.y = center.y + (my - photo.origin.y);
    if (photo.origin.y + photo.size.height < editor.height - my)
        snapped.y = center.y + (editor.height - my - (photo.origin.y + photo.size.height));
    return snapped;
}

// pan zeroes the translation after every call, so each Changed adds only the movement since the
// last call.
void ImageEditorView::panWithTranslation(UIGestureRecognizerState state, CGPoint translation) {
    if (!m_imageView) return;
    if (isRunning(state)) {
        const CGPoint c = m_imageView->center();
        m_imageView->setCenter(CGPointMake(c.x + translation.x, c.y + translation.y));
        return;
    }
    if (!isOver(state)) return;
    auto view = m_imageView;
    const CGPoint target = snappedCenter(view->frame(), view->center(), frame().size);
    UIView::animateWithDuration(
        kSnapDuration, 0, UIViewAnimationOptionCurveEaseOut, [view, target] { view->setCenter(target); });
}

// The recognizer's rotation is zeroed after every call, so each value is an increment, in radians,
// and m_imageViewRotate keeps the running total.
void ImageEditorView::rotateBy(UIGestureRecognizerState state, double rotation) {
    if (!m_imageView || !isRunning(state)) return;
    m_imageView->setTransform(CGAffineTransformRotate(m_imageView->transform(), rotation));
    m_imageViewRotate += rotation;
}

// The pinch scale is never reset, so it runs from Began. Each step is its ratio to the previous
// value: 1.0, 1.2 and 1.5 give steps of 1.2 and 1.25, which make 1.5 overall. At Began the ratio
// is 1 and nothing is applied.
void ImageEditorView::scaleTo(UIGestureRecognizerState state, double recognizerScale) {
    if (!m_imageView) return;
    if (state == UIGestureRecognizerState::Began) m_lastScale = recognizerScale;
    double step = m_lastScale > 0 ? recognizerScale / m_lastScale : 1;
    m_lastScale = recognizerScale;
    if (state == UIGestureRecognizerState::Changed) {
        m_imageView->setTransform(CGAffineTransformScale(m_imageView->transform(), step, step));
        m_imageViewScale *= step;
        return;
    }
    if (!isOver(state)) return;
    // The clamp is against the scale relative to fill: 5 gives a step of 0.8, which brings it to
    // 4.
    if (m_imageViewScale > kMaxScale) {
        step = kMaxScale / m_imageViewScale;
        m_imageViewScale = kMaxScale;
    } else if (m_imageViewScale < kMinScale) {
        step = kMinScale / m_imageViewScale;
        m_imageViewScale = kMinScale;
    }
    auto view = m_imageView;
    const CGAffineTransform target = CGAffineTransformScale(view->transform(), step, step);
    UIView::animateWithDuration(
        kSnapDuration, 0, UIViewAnimationOptionCurveEaseOut, [view, target] { view->setTransform(target); });
}

// The anchor is a unit point of the untransformed bounds: a touch at (150, 200) on 600 x 800 gives
// (0.25, 0.25). Moving the anchor would shift the view, so the centre, which is where the anchor
// sits, is put at the touch in the editor.
void ImageEditorView::adjustAnchorPoint(CGPoint inImageView, CGPoint inEditor) {
    if (!m_imageView) return;
    const CGSize size = m_imageView->bounds().size;
    if (size.width <= 0 || size.height <= 0) return;
    m_imageView->layer()->setAnchorPoint(
        CGPointMake(inImageView.x / size.width, inImageView.y / size.height));
    m_imageView->setCenter(inEditor);
}

// Only at Began, so the pivot stays fixed for the whole gesture.
void ImageEditorView::adjustAnchorPointForGestureRecognizer(UIGestureRecognizer& recognizer) {
    if (recognizer.state() != UIGestureRecognizerState::Began || !m_imageView) return;
    adjustAnchorPoint(recognizer.locationInView(m_imageView.get()), recognizer.locationInView(this));
}

void ImageEditorView::pan(UIPanGestureRecognizer& recognizer) {
    adjustAnchorPointForGestureRecognizer(recognizer);
    panWithTranslation(recognizer.state(), recognizer.translationInView(this));
    recognizer.setTranslation(CGPointZero, this);
}

// The rotation is zeroed after each call, which keeps rotateBy's values incremental.
void ImageEditorView::rotate(UIRotationGestureRecognizer& recognizer) {
    adjustAnchorPointForGestureRecognizer(recognizer);
    rotateBy(recognizer.state(), recognizer.rotation());
    recognizer.setRotation(0);
}

// The scale is left unreset, because scaleTo works on ratios between successive values.
void ImageEditorView::scale(UIPinchGestureRecognizer& recognizer) {
    adjustAnchorPointForGestureRecognizer(recognizer);
    scaleTo(recognizer.state(), recognizer.scale());
}
