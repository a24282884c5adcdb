#pragma once

#include "kit/coregraphics/CGContext.h"
#include "kit/uikit/UIImage.h"

#include <filesystem>
#include <memory>
#include <string_view>

/// Drawing helpers of the line-art filter: its textures from the "PXZEPA.bundle" folder of
/// the application's resources, bitmap contexts, stretching and centring an image on a black
/// canvas. Class operations only. Any queue: no state between calls.
class CorePublicClass {
public:
    CorePublicClass() = delete;

    /// The file of that name (with its extension) in "PXZEPA.bundle"; nullptr when missing.
    static std::shared_ptr<UIImage> GetFilterTexture(std::string_view fileName);
    /// Premultiplied ARGB bitmap context (bottom-left origin) of the size truncated to whole
    /// pixels, owning its memory; nullptr when it cannot be made.
    static std::shared_ptr<CGContext> CreateContext(CGSize size);
    /// The image stretched over a cleared context of that size, high quality, antialiased.
    static std::shared_ptr<UIImage> ResizeImage(const UIImage& image, CGSize size);
    /// An opaque black canvas with the image stretched into the rectangle inset by the offsets
    /// (offsetX, offsetY, width - 2 offsetX, height - 2 offsetY), bottom-left coordinates.
    static std::shared_ptr<UIImage> DrawImage(const UIImage& image, CGSize size, int offsetX, int offsetY);

    /// Where textures are looked up: the resource folder's "PXZEPA.bundle".
    static std::filesystem::path textureFolder();
};
