/*
 * Keeps the screen's picture across frames: renderFrame asks the tracker which rectangles changed,
 * has ViewRenderer draw just those into the kept context, and adds them to the pixel and frame
 * counts.
 */
#include "kit/render/ScreenCompositor.h"

#include "kit/render/ViewRenderer.h"
#include "kit/uikit/CAAnimation.h"
#include "kit/uikit/UIScreen.h"

std::unique_ptr<ScreenCompositor> ScreenCompositor::create(double zoom) {
    std::unique_ptr<ScreenCompositor> compositor(new ScreenCompositor());
    compositor->m_context
        = CGContext::createNativeImageContext(UIScreen::mainScreen().bounds().size, zoom > 0 ? zoom : 1);
    if (!compositor->m_context) return nullptr;
    return compositor;
}

const std::vector<DamageRect>& ScreenCompositor::renderFrame() {
    // What changed and what is drawn are both of one moment.
    const CAFrameTime frame;
    m_drawn = m_tracker.collect(width(), height(), m_context->scale());
    // With nothing changed it returns before drawing, so neither count moves and the window
    // uploads nothing.
    if (m_drawn.empty()) return m_drawn;
    ViewRenderer::drawScreen(*m_context, m_drawn);
    for (const auto& rect : m_drawn)
        m_pixelsDrawn += uint64_t(rect.area());
    ++m_framesDrawn;
    return m_drawn;
}
