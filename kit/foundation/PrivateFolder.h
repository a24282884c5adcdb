#pragma once

#include "kit/foundation/Result.h"

#include <filesystem>

/// Whether a folder is out of other users' reach, and where it really is. The path is walked one
/// component at a time from the root without following anything unseen (lstat): a link must be
/// this user's or root's and is followed to its target, which is walked the same way; every
/// folder on the way must be this user's or root's and must not let another user rename or
/// replace what is in it (writable by another user, through its mode bits, its group when
/// another user is in it or an ACL entry, without the sticky bit). The folder itself, when it
/// exists, must be this user's and writable by nobody else, and must not give what is made in
/// it to others through a default ACL. Creates nothing. Any queue.
class PrivateFolder {
public:
    /// The real path of `folder` (a folder not made yet: the real path of the nearest one above
    /// it with the rest of the path), or why another user could change what is in it. Keep the
    /// real path: a link on the way that is re-pointed later then moves nothing.
    [[nodiscard]] static Result<std::filesystem::path> resolve(const std::filesystem::path& folder);
};
