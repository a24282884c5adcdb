#pragma once

#include <filesystem>
#include <string_view>

namespace engine {

/// The path of one of the engine's fixed working files ("temp_src_gif", "temp_background_gif",
/// "wechat_thumbnail_temp.png", given with or without a leading "/") inside the application's
/// own tmp folder, never the system's shared one, where another user could plant or read it.
/// Empty for a name that is not a plain file name. Any queue.
std::filesystem::path temporaryFilePath(std::string_view name);

} // namespace engine
