#pragma once

#include "engine/ExpressTemplate.h"
#include "engine/PixelBuffer.h"
#include "kit/uikit/UIImage.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

/// One image slot of the interpreter: ARGB bytes (either alpha convention, as the op that wrote
/// them left them), width and height. An empty slot holds no buffer; a slot can also hold a
/// picture of 0 x 0 pixels, which is not empty.
struct tagStructPXData {
    engine::PixelBuffer pixels;
    int width {0};
    int height {0};
    bool filled {false};
};

/// The express template interpreter: reads a template whole, checks it, then runs its ops over
/// the face image list, the head mask and the pictures it carries; the sticker's frames are
/// left in its result slots. A template that breaks its own rules, or asks for more pixel
/// memory than the budget, makes no frames. Owned by one PXExpressInterface; runs on its
/// caller's queue, one load at a time.
class PXZepaForge {
public:
    enum LoadResult { Refused = -1, NotOpened = 0, Read = 1 };

    explicit PXZepaForge(engine::ExpressLimits limits = {})
        : m_limits(limits) { }
    ~PXZepaForge();
    PXZepaForge(PXZepaForge&&) = default;
    PXZepaForge& operator=(PXZepaForge&&) = default;

    /// faceImages must outlive the call. Answers Read, NotOpened or Refused (too-high version or
    /// broken template).
    int load(const std::vector<std::shared_ptr<UIImage>>& faceImages,
        const std::filesystem::path& templatePath, const std::filesystem::path& headMaskPath);
    /// The same over template bytes already in memory and a head mask image (may be null).
    int loadBytes(const std::vector<std::shared_ptr<UIImage>>& faceImages, std::span<const uint8_t> bytes,
        const std::shared_ptr<UIImage>& headMask);

    int resultCount() const { return m_pResultCount; }
    int delayTime() const { return m_nDelayTime; }
    int slotCount() const { return m_pStructCount; }
    /// Slot number 1..slot count as it stands, or nullptr.
    const tagStructPXData* slot(int number) const;

private:
    void reset();
    void refuse();
    tagStructPXData& read(int number);
    bool store(int number, engine::PixelBuffer pixels, int width, int height);
    void empty(int number);
    bool fits(int64_t width, int64_t height, int replacing);

    void copy(const engine::ExpressOp& op);
    void embed(const engine::ExpressOp& op, std::span<const uint8_t> file);
    void mask(const engine::ExpressOp& op);
    void composite(const engine::ExpressOp& op);
    void scale(const engine::ExpressOp& op);
    void rotate(const engine::ExpressOp& op);
    void face(const engine::ExpressOp& op);

    engine::ExpressLimits m_limits;
    std::vector<tagStructPXData> m_pStructPXData;
    int m_pResultCount {0};
    int m_pStructCount {0};
    int m_pVersion {0};
    int m_nDelayTime {10};
    bool m_isFaceInTop {false};
    const std::vector<std::shared_ptr<UIImage>>* m_imageArray {nullptr};
    int m_nHeadIndex {1};
    int m_nClearColor {255};
    int m_nLeftMargin {0};
    int64_t m_pixelBytes {0};
    bool m_refused {false};
};
