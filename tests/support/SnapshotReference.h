#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

class UIImage;
class UIView;

/// Checked-in reference pictures (tests/snapshots/<name>).
std::filesystem::path snapshotReferenceDir();

/// Compares a picture with its reference. The picture is always left in snapshotDir() for a
/// person; on a mismatch "<stem>.diff.png" (the differing pixels in red over the reference) and
/// "<stem>.expected.png" are left beside it. With ZEPA_UPDATE_SNAPSHOTS set in the environment
/// the picture becomes the reference instead.
///
/// A pixel differs when a channel is off by more than 8 of 255 (antialiasing and blending
/// noise stay below that); a picture matches when at most one pixel in 50 000 differs, so a
/// view moved by a single device pixel fails.
::testing::AssertionResult matchesReference(const UIImage& picture, const std::string& name);
/// The screen as it shows now, every visible window.
::testing::AssertionResult screenMatchesReference(const std::string& name);
/// One view (a window renders whole) at the screen's scale.
::testing::AssertionResult viewMatchesReference(UIView& view, const std::string& name);

/// The contrast ratio of two opaque colours (0xRRGGBB, alpha ignored) as the web's accessibility
/// guidelines define it: 1 (same) to 21 (black on white).
double contrastRatio(uint32_t first, uint32_t second);

/// Pixels of the picture's rows [top, bottom) whose colour is not `flat` (0xRRGGBB): a patterned
/// background has some, a flat one none.
int pixelsOtherThan(const UIImage& picture, uint32_t flat, int top, int bottom);
