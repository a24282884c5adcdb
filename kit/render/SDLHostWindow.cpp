#include "kit/render/SDLHostWindow.h"

#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/Log.h"
#include "kit/render/ViewRenderer.h"
#include "kit/uikit/CALayer.h"
#include "kit/uikit/UIApplication.h"
#include "kit/uikit/UIScreen.h"

#include <SDL2/SDL.h>
#include <cmath>

namespace {

const int kAnimationFrameMilliseconds = 16;
const int kIdleWaitMilliseconds = 100;

} // namespace

Result<std::unique_ptr<SDLHostWindow>> SDLHostWindow::open(const Options& options) {
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        const std::string message = std::string("cannot start the display: ") + SDL_GetError();
        logError("window", message);
        return makeError("window", message);
    }
    std::unique_ptr<SDLHostWindow> host(new SDLHostWindow());
    host->m_zoom = options.zoom > 0 ? options.zoom : 1;
    const CGSize size = UIScreen::mainScreen().bounds().size;
    const int width = int(std::lround(size.width * host->m_zoom));
    const int height = int(std::lround(size.height * host->m_zoom));
    host->m_window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
        width, height, SDL_WINDOW_SHOWN);
    if (!host->m_window) {
        const std::string message = std::string("cannot open a window: ") + SDL_GetError();
        logError("window", message);
        return makeError("window", message);
    }
    host->m_renderer = SDL_CreateRenderer(host->m_window, -1, 0);
    if (!host->m_renderer) host->m_renderer = SDL_CreateRenderer(host->m_window, -1, SDL_RENDERER_SOFTWARE);
    if (!host->m_renderer) {
        const std::string message = std::string("cannot draw in the window: ") + SDL_GetError();
        logError("window", message);
        return makeError("window", message);
    }
    host->m_texture = SDL_CreateTexture(
        host->m_renderer, SDL_PIXELFORMAT_ARGB32, SDL_TEXTUREACCESS_STREAMING, width, height);
    host->m_context = CGContext::createImageContext(size, true, host->m_zoom);
    if (!host->m_texture || !host->m_context) {
        const std::string message = std::string("cannot make the window's picture: ") + SDL_GetError();
        logError("window", message);
        return makeError("window", message);
    }
    // Tasks posted from other threads wake the event wait.
    host->m_wakeEvent = SDL_RegisterEvents(1);
    const uint32_t wakeEvent = host->m_wakeEvent;
    RunLoop::main().setWakeUpHandler([wakeEvent] {
        SDL_Event event {};
        event.type = wakeEvent;
        SDL_PushEvent(&event);
    });
    SDL_StartTextInput();
    return host;
}

SDLHostWindow::~SDLHostWindow() {
    RunLoop::main().setWakeUpHandler(nullptr);
    if (m_texture) SDL_DestroyTexture(m_texture);
    if (m_renderer) SDL_DestroyRenderer(m_renderer);
    if (m_window) SDL_DestroyWindow(m_window);
    SDL_Quit();
}

int SDLHostWindow::run(int maxFrames) {
    m_quit = false;
    while (!m_quit && (maxFrames < 0 || m_frames < maxFrames)) {
        const bool animating = CALayer::runningAnimationCount() > 0;
        step(animating || maxFrames >= 0 ? kAnimationFrameMilliseconds : kIdleWaitMilliseconds);
        // A bounded run (a smoke test) shows a frame every turn.
        if (maxFrames >= 0 && m_drawnGeneration == CALayer::displayGeneration()) redraw();
    }
    return m_frames;
}

void SDLHostWindow::step(int waitMilliseconds) {
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, waitMilliseconds)) {
        handle(event);
        while (SDL_PollEvent(&event))
            handle(event);
    }
    RunLoop::main().runUntilIdle();
    if (m_drawnGeneration != CALayer::displayGeneration() || CALayer::runningAnimationCount() > 0) redraw();
}

void SDLHostWindow::handle(const SDL_Event& event) {
    auto& application = UIApplication::sharedApplication();
    const auto point = [this](int x, int y) { return CGPointMake(x / m_zoom, y / m_zoom); };
    switch (event.type) {
    case SDL_QUIT:
        m_quit = true;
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
    case SDL_TEXTINPUT:
        application.insertText(event.text.text);
        break;
    case SDL_TEXTEDITING:
        application.setMarkedText(event.edit.text);
        break;
    case SDL_KEYDOWN:
        if (event.key.keysym.sym == SDLK_BACKSPACE) application.deleteBackward();
        if (event.key.keysym.sym == SDLK_RETURN || event.key.keysym.sym == SDLK_KP_ENTER)
            application.insertText("\n");
        break;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED) m_drawnGeneration = ~uint64_t(0);
        break;
    default:
        break;
    }
}

void SDLHostWindow::redraw() {
    m_drawnGeneration = CALayer::displayGeneration();
    ViewRenderer::drawScreen(*m_context);
    SDL_UpdateTexture(m_texture, nullptr, m_context->data(), int(m_context->bytesPerRow()));
    SDL_RenderClear(m_renderer);
    SDL_RenderCopy(m_renderer, m_texture, nullptr, nullptr);
    SDL_RenderPresent(m_renderer);
    ++m_frames;
}
