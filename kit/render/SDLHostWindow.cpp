#include "kit/render/SDLHostWindow.h"

#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/Log.h"
#include "kit/render/WheelGestures.h"
#include "kit/uikit/CALayer.h"
#include "kit/uikit/UIApplication.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIPasteboard.h"
#include "kit/uikit/UIScreen.h"

#include <SDL2/SDL.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

const int kAnimationFrameMilliseconds = 16;
// Cairo's ARGB32 word is SDL's ARGB8888, and with the unused alpha SDL's RGB888 too: use the
// one the window has, so that showing the texture is a plain copy as well.
uint32_t textureFormatFor(SDL_Window* window) {
    const uint32_t format = SDL_GetWindowPixelFormat(window);
    return format == SDL_PIXELFORMAT_RGB888 ? SDL_PIXELFORMAT_RGB888 : SDL_PIXELFORMAT_ARGB8888;
}

// A window that cannot be had: logged here, where the reason is known.
Error windowError(const std::string& message) {
    logError("window", message);
    return makeError("window", message);
}

} // namespace

Result<std::unique_ptr<SDLHostWindow>> SDLHostWindow::open(const Options& options) {
    auto driver = startVideo(options);
    if (!driver) return driver.error();
    std::unique_ptr<SDLHostWindow> host(new SDLHostWindow());
    host->m_zoom = options.zoom > 0 ? options.zoom : 1;
    // Only a display somebody sees has a size to keep to.
    const bool seen = *driver != "offscreen" && *driver != "dummy" && !driver->empty();
    if (SDL_Rect usable {}; seen && SDL_GetDisplayUsableBounds(0, &usable) == 0) {
        host->m_zoom = fittedZoom(host->m_zoom, UIScreen::mainScreen().bounds().size, usable.w, usable.h);
    }
    if (auto made = host->createWindow(options.title); !made) return made.error();
    host->joinDesktop();
    return host;
}

Result<std::string> SDLHostWindow::startVideo(const Options& options) {
    // SDL drops the click that gives the window the focus (under a window manager, the click
    // back into it from another app): as on a phone, it is a tap.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
        return windowError(std::string("cannot start the display: ") + SDL_GetError());
    const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    if (!options.allowOffscreen && (driver == "offscreen" || driver == "dummy" || driver.empty())) {
        SDL_Quit();
        const char* x11 = std::getenv("DISPLAY");
        return windowError(std::string("the display does not answer (DISPLAY=") + (x11 ? x11 : "")
            + "); only SDL's " + (driver.empty() ? "no" : driver)
            + " video driver started, whose window nobody sees");
    }
    return driver;
}

Result<void> SDLHostWindow::createWindow(const std::string& title) {
    m_compositor = ScreenCompositor::create(m_zoom);
    if (!m_compositor) return windowError("the window would be too large at this zoom");
    const int width = m_compositor->width();
    const int height = m_compositor->height();
    m_window = SDL_CreateWindow(
        title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, SDL_WINDOW_SHOWN);
    if (!m_window) return windowError(std::string("cannot open a window: ") + SDL_GetError());
    // The picture is drawn on the CPU and only its changed rectangles are uploaded, which SDL's
    // software renderer puts straight into the window. A GPU renderer would add only a copy,
    // and probing for one loads the GL driver, which alone can take a second at start-up (on a
    // display without a GPU it rasterizes on the CPU as well).
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    m_renderer = SDL_CreateRenderer(m_window, -1, SDL_RENDERER_SOFTWARE);
    if (!m_renderer) return windowError(std::string("cannot draw in the window: ") + SDL_GetError());
    m_texture = SDL_CreateTexture(
        m_renderer, textureFormatFor(m_window), SDL_TEXTUREACCESS_STREAMING, width, height);
    if (!m_texture) return windowError(std::string("cannot make the window's picture: ") + SDL_GetError());
    SDL_SetTextureBlendMode(m_texture, SDL_BLENDMODE_NONE);
    // SDL's software renderer draws into the window's own picture, which outlives a frame; a
    // GPU's back buffer does not, so there the whole texture is shown each time.
    SDL_RendererInfo info {};
    m_keepsWindowPicture
        = SDL_GetRendererInfo(m_renderer, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE);
    return {};
}

void SDLHostWindow::joinDesktop() {
    // Tasks posted from other threads wake the event wait.
    m_wakeEvent = SDL_RegisterEvents(1);
    const uint32_t wakeEvent = m_wakeEvent;
    RunLoop::main().setWakeUpHandler([wakeEvent] {
        SDL_Event event {};
        event.type = wakeEvent;
        SDL_PushEvent(&event);
    });
    // Copying and pasting reach the desktop's clipboard, so text moves to and from other programs.
    UIPasteboard::generalPasteboard().setSystemClipboard({
        []() -> std::optional<std::string> {
            if (!SDL_HasClipboardText()) return std::nullopt;
            char* text = SDL_GetClipboardText();
            if (!text) return std::nullopt;
            std::string copied(text);
            SDL_free(text);
            return copied;
        },
        [](const std::string& text) { SDL_SetClipboardText(text.c_str()); },
    });
    SDL_StartTextInput();
}

double SDLHostWindow::fittedZoom(double zoom, CGSize screen, int usableWidth, int usableHeight) {
    if (usableWidth <= 0 || usableHeight <= 0 || screen.width <= 0 || screen.height <= 0) return zoom;
    const double room = std::min(double(usableWidth - kWindowFrameAllowance) / screen.width,
        double(usableHeight - kWindowFrameAllowance) / screen.height);
    if (zoom <= room) return zoom;
    return std::max(0.25, std::floor(room * 20) / 20);
}

SDLHostWindow::~SDLHostWindow() {
    RunLoop::main().setWakeUpHandler(nullptr);
    UIPasteboard::generalPasteboard().setSystemClipboard({});
    if (m_texture) SDL_DestroyTexture(m_texture);
    if (m_renderer) SDL_DestroyRenderer(m_renderer);
    if (m_window) SDL_DestroyWindow(m_window);
    SDL_Quit();
}

void SDLHostWindow::hide() {
    if (!m_window) return;
    m_closed = true;
    SDL_HideWindow(m_window);
    // Tell the display server now, not at the next event wait.
    SDL_PumpEvents();
}

void SDLHostWindow::bringForward() {
    if (!m_window || m_closed) return;
    const uint32_t flags = SDL_GetWindowFlags(m_window);
    if (flags & SDL_WINDOW_MINIMIZED) SDL_RestoreWindow(m_window);
    SDL_RaiseWindow(m_window);
}

int SDLHostWindow::run(int maxFrames) {
    m_quit = false;
    while (!m_quit && (maxFrames < 0 || m_frames < maxFrames)) {
        const int shown = m_frames;
        step(maxFrames >= 0 ? kAnimationFrameMilliseconds : frameWait());
        // A bounded run (a smoke test) shows a frame every turn.
        if (maxFrames >= 0 && m_frames == shown && !m_hidden) redraw(true);
    }
    return m_frames;
}

int SDLHostWindow::frameWait() const {
    if (m_hidden) return -1;
    const int rate = m_compositor->framesPerSecondWanted();
    if (rate <= 0) return -1;
    if (rate >= ScreenCompositor::kFullRate) return kAnimationFrameMilliseconds;
    // At a slower pace the next frame is due a whole interval after the last one, whatever
    // woke the window in between.
    const uint64_t since = SDL_GetTicks64() - m_lastFrameTicks;
    const uint64_t interval = uint64_t(1000 / rate);
    return since >= interval ? 0 : int(interval - since);
}

void SDLHostWindow::step(int waitMilliseconds) {
    SDL_Event event;
    const int got
        = waitMilliseconds < 0 ? SDL_WaitEvent(&event) : SDL_WaitEventTimeout(&event, waitMilliseconds);
    if (got) {
        handle(event);
        while (SDL_PollEvent(&event))
            handle(event);
    }
    RunLoop::main().runUntilIdle();
    placeInputMethod();
    if (m_hidden) return;
    const int rate = m_compositor->framesPerSecondWanted();
    const bool animationDue = rate >= ScreenCompositor::kFullRate || (rate > 0 && frameWait() == 0);
    if (m_drawnGeneration != CALayer::displayGeneration() || animationDue) redraw(false);
}

std::shared_ptr<CGContext> SDLHostWindow::drawWindowPicture(const UIImage& picture, double zoom) {
    const auto& bitmap = picture.cgImage();
    if (!bitmap || bitmap->width() <= 0 || bitmap->height() <= 0) return nullptr;
    const CGSize screen = UIScreen::mainScreen().bounds().size;
    auto drawn = CGContext::createNativeImageContext(screen, zoom > 0 ? zoom : 1);
    if (!drawn) return nullptr;
    cairo_t* cr = drawn->cairo();
    cairo_surface_t* surface = bitmap->createCairoSurface();
    cairo_save(cr);
    cairo_scale(cr, screen.width / bitmap->width(), screen.height / bitmap->height());
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(surface);
    cairo_surface_flush(cairo_get_target(cr));
    return drawn;
}

void SDLHostWindow::showPicture(const UIImage& picture) {
    if (auto drawn = drawWindowPicture(picture, m_zoom)) showPicture(*drawn);
}

void SDLHostWindow::showPicture(CGContext& drawn) {
    if (int(drawn.width()) != m_compositor->width() || int(drawn.height()) != m_compositor->height()) return;
    SDL_UpdateTexture(m_texture, nullptr, drawn.data(), int(drawn.bytesPerRow()));
    SDL_RenderCopy(m_renderer, m_texture, nullptr, nullptr);
    SDL_RenderPresent(m_renderer);
    m_compositor->invalidateAll();
}

void SDLHostWindow::handle(const SDL_Event& event) {
    auto& application = UIApplication::sharedApplication();
    const auto point = [this](int x, int y) { return CGPointMake(x / m_zoom, y / m_zoom); };
    switch (event.type) {
    case SDL_QUIT:
        m_quit = true;
        // The app takes a moment to end; the window the person closed goes now.
        hide();
        break;
    case SDL_MOUSEBUTTONDOWN:
        if (event.button.button != SDL_BUTTON_LEFT) break;
        m_mouseDown = true;
        application.touchDown(point(event.button.x, event.button.y));
        break;
    case SDL_MOUSEMOTION:
        if (m_mouseDown) application.touchMove(point(event.motion.x, event.motion.y));
        break;
    case SDL_MOUSEBUTTONUP:
        if (event.button.button != SDL_BUTTON_LEFT || !m_mouseDown) break;
        m_mouseDown = false;
        application.touchUp(point(event.button.x, event.button.y));
        break;
    case SDL_MOUSEWHEEL: {
        // One finger is the mouse: the wheel goes to the view under the pointer that takes it.
        if (m_mouseDown || event.wheel.y == 0) break;
        int x = 0, y = 0;
        SDL_GetMouseState(&x, &y);
        const int notches = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
        WheelGestures::wheel(point(x, y), notches,
            (SDL_GetModState() & KMOD_SHIFT) ? WheelGestures::Modifier::Shift
                                             : WheelGestures::Modifier::None);
        break;
    }
    case SDL_TEXTINPUT:
    case SDL_TEXTEDITING:
    case SDL_KEYDOWN:
        deliverKeyboardEvent(event);
        break;
    case SDL_WINDOWEVENT:
        handleWindowEvent(event.window.event);
        break;
    default:
        break;
    }
}

void SDLHostWindow::handleWindowEvent(uint8_t change) {
    auto& application = UIApplication::sharedApplication();
    switch (change) {
    case SDL_WINDOWEVENT_EXPOSED:
        m_compositor->invalidateAll();
        m_drawnGeneration = ~uint64_t(0);
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
    case SDL_WINDOWEVENT_HIDDEN:
        // Out of sight, as a phone's app behind another: nothing is drawn for nobody.
        m_hidden = true;
        application.enterBackground();
        break;
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED:
        if (!m_hidden) break;
        m_hidden = false;
        m_compositor->invalidateAll();
        m_drawnGeneration = ~uint64_t(0);
        application.enterForeground();
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        application.resignActive();
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        // A window still minimised comes forward through its showing, not its focus.
        if (!m_hidden) application.becomeActive();
        break;
    default:
        break;
    }
}

namespace {

std::optional<UIKeyCommand> commandFor(const SDL_Keysym& key) {
    const bool control = key.mod & KMOD_CTRL;
    if (control) {
        switch (key.sym) {
        case SDLK_a:
            return UIKeyCommand::SelectAll;
        case SDLK_c:
            return UIKeyCommand::Copy;
        case SDLK_x:
            return UIKeyCommand::Cut;
        case SDLK_v:
            return UIKeyCommand::Paste;
        default:
            break;
        }
    }
    switch (key.sym) {
    case SDLK_LEFT:
        return UIKeyCommand::LeftArrow;
    case SDLK_RIGHT:
        return UIKeyCommand::RightArrow;
    case SDLK_UP:
        return UIKeyCommand::UpArrow;
    case SDLK_DOWN:
        return UIKeyCommand::DownArrow;
    case SDLK_HOME:
        return UIKeyCommand::Home;
    case SDLK_END:
        return UIKeyCommand::End;
    case SDLK_DELETE:
        return UIKeyCommand::DeleteForward;
    default:
        return std::nullopt;
    }
}

} // namespace

void SDLHostWindow::placeInputMethod() {
    // The input method shows its choices beside the caret of the text being edited.
    auto input = UIApplication::sharedApplication().keyInputResponder();
    const auto caret = input ? input->caretRectOnScreen() : std::nullopt;
    if (!caret) return;
    SDL_Rect area {int(std::lround(caret->origin.x * m_zoom)), int(std::lround(caret->origin.y * m_zoom)),
        std::max(1, int(std::lround(caret->size.width * m_zoom))),
        std::max(1, int(std::lround(caret->size.height * m_zoom)))};
    if (area.x == m_inputArea.x && area.y == m_inputArea.y && area.h == m_inputArea.h) return;
    m_inputArea = {area.x, area.y, area.h};
    SDL_SetTextInputRect(&area);
}

bool SDLHostWindow::deliverKeyboardEvent(const SDL_Event& event) {
    auto& application = UIApplication::sharedApplication();
    switch (event.type) {
    case SDL_TEXTINPUT:
        // Control characters are keys, handled as such below; they are never typed text.
        if (static_cast<unsigned char>(event.text.text[0]) < 0x20 || event.text.text[0] == 0x7F) return true;
        application.insertText(event.text.text);
        return true;
    case SDL_TEXTEDITING:
        application.setMarkedText(event.edit.text);
        return true;
    case SDL_KEYDOWN: {
        const SDL_Keysym& key = event.key.keysym;
        if (key.sym == SDLK_BACKSPACE) {
            application.deleteBackward();
        } else if (key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER) {
            application.insertText("\n");
        } else if (auto command = commandFor(key)) {
            application.performKeyCommand(*command, key.mod & KMOD_SHIFT);
        }
        return true;
    }
    default:
        return false;
    }
}

void SDLHostWindow::redraw(bool present) {
    m_lastFrameTicks = SDL_GetTicks64();
    const auto& drawn = m_compositor->renderFrame();
    // Drawing lays views out, which counts as a change; what is drawn now is current.
    m_drawnGeneration = CALayer::displayGeneration();
    if (drawn.empty() && !present) return;
    const uint8_t* pixels = m_compositor->context().data();
    const size_t stride = m_compositor->context().bytesPerRow();
    for (const auto& rect : drawn) {
        const SDL_Rect area {rect.x, rect.y, rect.width, rect.height};
        SDL_UpdateTexture(
            m_texture, &area, pixels + size_t(rect.y) * stride + size_t(rect.x) * 4, int(stride));
    }
    if (m_keepsWindowPicture) {
        for (const auto& rect : drawn) {
            const SDL_Rect area {rect.x, rect.y, rect.width, rect.height};
            SDL_RenderCopy(m_renderer, m_texture, &area, &area);
        }
    } else {
        SDL_RenderCopy(m_renderer, m_texture, nullptr, nullptr);
    }
    SDL_RenderPresent(m_renderer);
    ++m_frames;
}
