#pragma once

/// Comic mode's links to the screens around it, set at launch because the camera screen lives
/// below the comic library: the camera hands its cartoon face to a new comic maker, and the
/// maker's back button finds the camera screen on the navigation stack. Main queue only.
namespace ComicRoutes {

void install();

} // namespace ComicRoutes
