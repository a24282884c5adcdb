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
///
/// The source:
///   {"version": 2, "delay": 8, "frames": 6, "faceOnTop": false, "slots": ["face", "bg"],
///    "ops": [{"op": "picture", "dst": "bg", "file": "bg.png"},
///            {"repeat": 6, "with": {"angle": [0, 8]}, "ops": [
///                {"op": "face", "dst": "face", "image": 1},
///                {"op": "mask", "dst": "face", "src": "face", "mask": "mask"},
///                {"op": "scale", "dst": "head", "src": "face", "size": 200},
///                {"op": "rotate", "slot": "head", "angle": "$angle"},
///                {"op": "composite", "dst": "$frame", "over": "head", "base": "bg", "x": 25, "y": 12}]}]}
/// Slots are numbered frame1..frameN, then "head", then the named slots, then "mask" (the head
/// mask, last); a plain number names a slot too, "none" (or 0) is copy's empty source, and
/// "slotCount" may ask for more slots. Ops: copy (dst, src), free (slot), picture (dst, file),
/// mask (dst, src, mask), composite (dst, over, base, x, y), scale (dst, src, size), rotate
/// (slot, angle in degrees), face (dst, image 0-5), nop. Inside a repeat, "$frame" is the pass's
/// frame (first + pass, "first" defaulting to 1), "$i" the pass from 0, and "$name" the pass's
/// entry of a "with" list (lists repeat when shorter). "comment" is allowed anywhere.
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

/// The depfile line "output: prerequisite..." with the characters that would split or end a
/// name escaped.
std::string dependencyRule(
    const std::filesystem::path& output, const std::vector<std::filesystem::path>& prerequisites);

} // namespace templatec
