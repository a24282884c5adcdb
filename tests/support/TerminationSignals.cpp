/*
 * Sets SDL's hint that keeps SDL from installing signal handlers.
 */
#include "tests/support/TerminationSignals.h"

#include <SDL.h>

void leaveTerminationSignalsAlone() {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
}
