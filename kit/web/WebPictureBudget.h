#pragma once

#include "kit/coregraphics/CGGeometry.h"
#include "kit/coregraphics/CGImage.h"
#include "kit/imagecodec/ImageCodec.h"

#include <cstdint>
#include <optional>

/// What a page's pictures may cost once decoded. Any queue: pure functions.
namespace WebPictureBudget {

/// The decoded pictures of a page together hold at most this many bytes; a picture that would
/// pass it shows as a grey placeholder box, so that memory stays bounded whatever the page holds.
constexpr int64_t kMaxPageImageBytes = 32 * 1024 * 1024;
/// The pictures a page decodes together read at most this many pixels of their files, four of
/// the largest a picture may be: decoding reads every pixel however small the picture is shown,
/// so a page of big pictures costs a fraction of a second of work for each. Pictures past it
/// show as grey boxes too.
constexpr int64_t kMaxPageDecodePixels = 4 * CGImage::kMaxPixels;
/// One picture decodes to at most this many pixels, as a screen's still tile does; a picture
/// laid out smaller decodes at about twice the size it is laid out at.
constexpr int64_t kMaxImagePixels = 2'000'000;

/// How many pixels a page picture decodes to: no more than it has, than the cap, or than about
/// twice the box it is laid out in; a side of the box left to the picture does not count, and a
/// box unknown until the picture comes gets the cap.
int64_t pictureTarget(std::optional<ImageCodec::PixelSize> whole, CGSize box);

} // namespace WebPictureBudget
