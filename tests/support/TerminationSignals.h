#pragma once

/// Leaves SIGTERM and SIGINT their default action in a test program: SDL, once started for a
/// window or sound, would turn them into a quit event that no test reads, and the program would
/// run on after `timeout` or a person told it to end. Call before anything starts SDL.
void leaveTerminationSignalsAlone();
