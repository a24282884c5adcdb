#pragma once

/// Gives the heap's free memory back to the system once big work is over. Work done on worker
/// threads (a page built, stickers made, a photo's face found) leaves what it freed in those
/// threads' allocator arenas, where the process keeps it for good; a trim hands every arena's
/// free pages back. One trim at a time runs on a background worker and serves every request made
/// before it starts, so work that ends in many pieces costs one. Call it where big work's memory
/// has just been let go, never on every free: a trim walks every arena. Any thread.
class HeapTrim {
public:
    /// Asks for a trim of what the caller has let go so far.
    static void request();
    /// Trims done since the program started; for tests and benchmarks.
    static int trimsDone();
};
