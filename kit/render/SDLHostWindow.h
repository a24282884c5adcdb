#pragma once

#include "kit/coregraphics/CGGeometry.h"
#include "kit/foundation/Result.h"
#include "kit/render/ScreenCompositor.h"

#include <cstdint>
#include <memory>
#include <string>

class CGContext;
class UIImage;
struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;

/// The desktop window that shows the app: the screen's point size times a zoom. Only the parts
/// of the screen that changed are redrawn and uploaded, and while nothing animates in view the
/// loop sleeps until an event or a main-queue task arrives. The mouse acts as one finger and its
/// wheel scrolls, turns pages or pinches what lies under it (see WheelGestures); typed
/// text, the input method's composition and the editing keys (Backspace, Delete, Return, the
/// arrows, Home, End, with Shift to select, and Ctrl+A, C, X and V) go to the first responder;
/// the pasteboard is the desktop's clipboard. The window's own changes are the application's:
/// minimised or hidden it goes to the background (and nothing is drawn until it shows again),
/// shown again it comes to the foreground, and losing or gaining the focus resigns or becomes
/// active. The click that gives the window the focus acts as well.
/// Needs a display (X11 or Wayland); tests use ViewRenderer instead. Main thread only.
class SDLHostWindow {
public:
    struct Options {
        double zoom {1.0};
        std::string title {"ZEPA"};
        /// Whether a window nobody sees will do: SDL's offscreen or dummy driver, which SDL
        /// falls back to when the display does not answer. Otherwise that is an error.
        bool allowOffscreen {false};
    };

    /// Opens the window; a zoom whose window would not fit the display's usable area is
    /// lowered until it does (see zoom()).
    [[nodiscard]] static Result<std::unique_ptr<SDLHostWindow>> open(const Options& options);
    /// The largest zoom not above `zoom` whose window (`screen` points, plus room for the title
    /// bar) fits a usable area of `usableWidth` x `usableHeight` pixels, in steps of 0.05 and
    /// at least 0.25; `zoom` itself when it fits or the area is not known (0).
    static double fittedZoom(double zoom, CGSize screen, int usableWidth, int usableHeight);
    /// The zoom the window has.
    double zoom() const { return m_zoom; }
    ~SDLHostWindow();
    SDLHostWindow(const SDLHostWindow&) = delete;
    SDLHostWindow& operator=(const SDLHostWindow&) = delete;

    /// Runs until the window is closed, quit() is called, or `maxFrames` frames were shown
    /// (negative: no limit). Returns the frames shown.
    int run(int maxFrames = -1);
    void quit() { m_quit = true; }
    /// Whether the window was closed or the process asked to end (SIGTERM, SIGINT) since the
    /// window opened or the last run() began.
    bool quitRequested() const { return m_quit; }
    /// Takes the window off the screen (closing it does so at once, before the app ends).
    void hide();
    /// Restores the window when minimised, raises it and asks for the focus, as a phone brings
    /// an app forward when another app opens it; nothing once hidden for good.
    void bringForward();

    /// Shows the picture over the whole window at once, before the app has drawn anything (the
    /// launch image, as the platform shows it while an app launches); the next frame draws the
    /// screen in full.
    void showPicture(const UIImage& picture);
    /// The same with the picture drawWindowPicture made for this window's zoom; a picture of
    /// another size is not shown.
    void showPicture(CGContext& drawn);
    /// The picture scaled over a whole window of this zoom, in the window's own pixel format.
    /// Any thread: the launch image is drawn while the display starts.
    static std::shared_ptr<CGContext> drawWindowPicture(const UIImage& picture, double zoom);
    /// One turn: waits up to `waitMilliseconds` for an event (negative: until one comes), runs
    /// the events and due main-queue tasks, and redraws what changed.
    void step(int waitMilliseconds);
    int framesShown() const { return m_frames; }

    /// Hands a keyboard or text event to the first responder as the window does; answers
    /// whether it was one. Needs no window, so tests feed it made-up events.
    static bool deliverKeyboardEvent(const SDL_Event& event);

private:
    SDLHostWindow() = default;
    /// Starts SDL's video, refusing a driver whose window nobody sees unless the options allow
    /// it; the driver's name.
    [[nodiscard]] static Result<std::string> startVideo(const Options& options);
    /// The window at m_zoom, its renderer and the texture its picture is uploaded to.
    [[nodiscard]] Result<void> createWindow(const std::string& title);
    /// Main-queue tasks wake the window's loop, and the pasteboard is the desktop's clipboard.
    void joinDesktop();
    void handle(const SDL_Event& event);
    void handleWindowEvent(uint8_t change);
    void redraw(bool present);
    void placeInputMethod();
    /// The wait before the next frame: a frame's time at the rate the animations in view want.
    int frameWait() const;

    SDL_Window* m_window {nullptr};
    SDL_Renderer* m_renderer {nullptr};
    SDL_Texture* m_texture {nullptr};
    std::unique_ptr<ScreenCompositor> m_compositor;
    double m_zoom {1};
    // What the window frame and title bar take beside the picture, in pixels.
    static constexpr int kWindowFrameAllowance = 48;
    uint64_t m_drawnGeneration {~uint64_t(0)};
    uint32_t m_wakeEvent {0};
    bool m_keepsWindowPicture {false};
    bool m_mouseDown {false};
    bool m_quit {false};
    bool m_hidden {false};
    bool m_closed {false};
    int m_frames {0};
    uint64_t m_lastFrameTicks {0};
    struct {
        int x {-1}, y {-1}, h {-1};
    } m_inputArea;
};
