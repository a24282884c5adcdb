#pragma once

/// Posted (object: the window) once a hidden window has shown.
extern const char* const UIWindowDidBecomeVisibleNotification;
