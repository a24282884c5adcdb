#pragma once

#include "engine/PXZepaForge.h"
#include "kit/uikit/UIImage.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

/// Renders one sticker: loads its express template over the six face images and the head mask,
/// then hands out the frames, their count and their delay. One instance per sticker, used on
/// one sticker-making worker's queue; the face image list may be shared read-only.
class PXExpressInterface {
public:
    /// Runs the whole template; a template that cannot be opened or is refused leaves no frames
    /// and the delay 10.
    void LoadExpressFile(const std::vector<std::shared_ptr<UIImage>>& images,
        const std::filesystem::path& templatePath, const std::filesystem::path& headMaskPath);
    /// What the last LoadExpressFile made of the template: read, not opened or refused.
    PXZepaForge::LoadResult loadResult() const { return _loadResult; }
    int getResultCount() const { return _factory.resultCount(); }
    /// Hundredths of a second per frame.
    int getDeltaTime() const { return _factory.delayTime(); }
    /// Frame index (from 0) as an image; nullptr outside 0..count-1 or for a frame no op wrote.
    std::shared_ptr<UIImage> getResultData(int index) const;

    /// The picture re-encoded as PNG from its 8-bit RGBA pixels with the encoder's own choice of
    /// colour type, through a working file of the app's tmp folder that no other call shares;
    /// nullopt when it does not decode or encode.
    static std::optional<std::vector<uint8_t>> processWithColorConverTo256(std::span<const uint8_t> data);
    static std::optional<std::vector<uint8_t>> processWithColorConverTo256(
        std::span<const uint8_t> data, const std::filesystem::path& tmpDir);

private:
    PXZepaForge _factory;
    PXZepaForge::LoadResult _loadResult {PXZepaForge::NotOpened};
};
