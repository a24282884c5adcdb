/*
 * Maps a plain file name to a path in the sandbox tmp folder.
 */
#include "engine/EngineTemporaryFile.h"

#include "kit/foundation/Sandbox.h"

namespace engine {

std::filesystem::path temporaryFilePath(std::string_view name) {
    while (!name.empty() && name.front() == '/')
        name.remove_prefix(1);
    std::filesystem::path file(name);
    // "/a" becomes "a"; "a/b" is refused.
    if (name.empty() || file.has_parent_path() || name == "." || name == "..") return {};
    return Sandbox::tmp() / file;
}

} // namespace engine
