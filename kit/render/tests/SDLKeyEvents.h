#pragma once

#include "kit/render/SDLHostWindow.h"

#include <SDL2/SDL.h>
#include <algorithm>
#include <cstring>
#include <string>

/// Keyboard events as the desktop's SDL window receives them, handed to the first responder
/// the way the window hands them on.
namespace SDLKeyEvents {

inline void press(SDL_Keycode key, Uint16 modifiers = KMOD_NONE) {
    SDL_Event event {};
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.keysym.sym = key;
    event.key.keysym.mod = modifiers;
    SDLHostWindow::deliverKeyboardEvent(event);
}

/// One text event for each character, as typing sends them.
inline void type(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        size_t next = i + 1;
        while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80)
            ++next;
        SDL_Event event {};
        event.type = SDL_TEXTINPUT;
        std::memcpy(event.text.text, text.data() + i, std::min(next - i, sizeof(event.text.text) - 1));
        SDLHostWindow::deliverKeyboardEvent(event);
        i = next;
    }
}

/// The input method's composition so far.
inline void compose(const std::string& text) {
    SDL_Event event {};
    event.type = SDL_TEXTEDITING;
    std::memcpy(event.edit.text, text.data(), std::min(text.size(), sizeof(event.edit.text) - 1));
    SDLHostWindow::deliverKeyboardEvent(event);
}

} // namespace SDLKeyEvents
