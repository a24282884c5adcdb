#include "comic/ComicAsset.h"

#include "kit/uikit/UIGeometryStrings.h"

#include <cmath>

namespace {

std::string textOf(const Value& value) {
    return value.isString() ? value.asString() : std::string();
}

} // namespace

void ComicAsset::initWithDict(const Value& dict) {
    m_center = CGPointFromString(textOf(dict["Center"]));
    m_size = CGSizeFromString(textOf(dict["Size"]));
    // A numeric text reads as its number; anything else (or a non-finite number) as 0.
    const Value& rotate = dict["Rotate"];
    double degrees = rotate.isString() ? std::strtod(rotate.asString().c_str(), nullptr) : rotate.toDouble();
    m_rotate = std::isfinite(degrees) ? degrees : 0;
}
