#pragma once

#include <memory>
#include <string_view>

class UIImage;

/// Screen images by name: the bundle's picture when it has one, else a generated placeholder
/// of the size and palette the screens expect (panels, buttons, bars, close buttons), so that
/// screens work and look plausible before their artwork exists. Main queue only.
namespace PlaceholderImages {

/// UIImage::imageNamed, falling back to a placeholder; never nullptr.
std::shared_ptr<UIImage> imageNamed(std::string_view name);
/// The generated placeholder alone (scale 2).
std::shared_ptr<UIImage> placeholderNamed(std::string_view name);

} // namespace PlaceholderImages
