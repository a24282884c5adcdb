#pragma once

#include <cstdint>
#include <span>
#include <vector>

/// Copies a GIF block by block into an opaque copy: every graphic control extension loses its
/// transparency flag, and in every local colour table the entry at the transparent index turns
/// white. Every read is checked against the input's end. Holds nothing between calls; any queue.
class CPXGIFTransparentConversion {
public:
    /// Converts the file at inputPath into outputPath: the number of images copied, 0 on
    /// failure. After a failure the output holds what was copied before the stop.
    int convert(const char* inputPath, const char* outputPath);

    /// The same walk over bytes in memory, appending the copy to out.
    static int convertBytes(std::span<const uint8_t> input, std::vector<uint8_t>& out);
};
