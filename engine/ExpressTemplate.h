#pragma once

#include "engine/ExpressFormat.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace engine {

/// One op of an express template with its arguments as read from the file.
struct ExpressOp {
    int32_t code {static_cast<int32_t>(express::OpCode::Nop)};
    std::array<int32_t, 5> args {};
    float angle {0}; // Rotate
    size_t dataOffset {0}; // Picture: where its bytes start in the file
    size_t dataLength {0};
};

/// How far a reader trusts a template: anything above these refuses it whole.
struct ExpressLimits {
    int32_t maxSlots {express::kMaxSlots};
    int32_t maxOps {express::kMaxOps};
    size_t maxFileBytes {express::kMaxFileBytes};
    size_t maxPictureBytes {express::kMaxPictureBytes};
    size_t maxPixelBytes {express::kMaxPixelBytes}; // all slot buffers together, while it runs
};

/// An express template checked as a whole before any op runs: the header, then every op with
/// its arguments, each slot number inside the slot table and every embedded picture inside the
/// file. A template that reads as Refused or Malformed makes no frames. Any queue: plain value.
class ExpressTemplate {
public:
    enum class Status { Read, VersionRefused, Malformed };

    /// Reads bytes (the whole file); the template keeps no reference to them.
    static ExpressTemplate read(std::span<const uint8_t> bytes, const ExpressLimits& limits = {});

    Status status() const { return m_status; }
    int32_t version() const { return m_version; }
    int32_t slotCount() const { return m_slotCount; }
    int32_t resultCount() const { return m_resultCount; }
    /// Hundredths of a second, clamped to what a GIF can carry.
    int32_t delay() const { return m_delay; }
    bool isFaceOnTop() const { return m_faceOnTop; }
    /// The ops that do something, in file order (Nop and unknown codes are left out).
    const std::vector<ExpressOp>& ops() const { return m_ops; }

private:
    Status m_status {Status::Malformed};
    int32_t m_version {0};
    int32_t m_slotCount {0};
    int32_t m_resultCount {0};
    int32_t m_delay {10};
    bool m_faceOnTop {false};
    std::vector<ExpressOp> m_ops;
};

} // namespace engine
