#pragma once

#include "kit/foundation/Result.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace templatec {

/// A compiled sticker: the template bytes and what went into them.
struct CompiledTemplate {
    std::vector<uint8_t> bytes;
    std::vector<std::filesystem::path> pictures; // every picture file read, for build dependencies
    int resultCount {0};
    int frameWidth {0};
    int frameHeight {0};
    int delay {0};
};

/// Compiles the readable source of one sticker (JSON: header fields, named slots, ops by name,
/// pictures by file, repeat blocks with per-frame values) into an express template. It checks
/// every rule the interpreter's validation checks, follows slot sizes through the ops and
/// refuses what would give an empty or odd sticker; an error names the file, the op number and
/// what is wrong. Any queue: no shared state.
class TemplateCompiler {
public:
    /// pictureDirs are searched for picture files after the source's own folder.
    explicit TemplateCompiler(std::vector<std::filesystem::path> pictureDirs = {});

    [[nodiscard]] Result<CompiledTemplate> compileFile(const std::filesystem::path& source) const;
    /// name labels errors; relative picture paths resolve against baseDir, then pictureDirs.
    [[nodiscard]] Result<CompiledTemplate> compileText(
        std::string_view text, const std::string& name, const std::filesystem::path& baseDir) const;

private:
    std::vector<std::filesystem::path> m_pictureDirs;
};

} // namespace templatec
