/*
 * Builds stretchable images by handing the image's cap call either half of its own size or a given
 * size, each side truncated to int.
 */
#include "Utilities/UIImage+Tensile.h"

namespace UIImageTensile {

std::shared_ptr<UIImage> tensileImage(const UIImage& image) {
    CGSize size = image.size();
    return image.stretchableImageWithLeftCapWidth(int(size.width / 2), int(size.height / 2));
}

std::shared_ptr<UIImage> tensileImageWithCapSize(const UIImage& image, CGSize capSize) {
    return image.stretchableImageWithLeftCapWidth(int(capSize.width), int(capSize.height));
}

} // namespace UIImageTensile
