/*
 * Turns one shop item into a container by reading each known key as text and keeping the whole
 * item, and reduces the item's id to a canonical packet id.
 */
#include "content/MateriaContainer.h"

#include "kit/foundation/CheckedCast.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

std::string textOf(const Value& value) {
    return value.toText().value_or(std::string());
}

} // namespace

MateriaContainer::MateriaContainer(const Value& materiaJson)
    : m_materiaId(packetIdFromValue(materiaJson["id"]))
    , m_imageUrl(textOf(materiaJson["store_thumbnail"]))
    , m_url(textOf(materiaJson["material_package"]))
    , m_name(textOf(materiaJson["name"]))
    , m_productId(textOf(materiaJson["product_id"]))
    , m_storePoster(textOf(materiaJson["store_poster"]))
    , m_minimumVersion(textOf(materiaJson["minimum_version"]))
    , m_timeLimited(materiaJson["time_limited"].toBool())
    , m_materiaJson(materiaJson) { }

// Example: 42, 42.0 and "0042" all give "42", while 1.5, "-5", 0 and "2147483648" give empty.
std::string MateriaContainer::packetIdFromValue(const Value& id) {
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    int64_t number = 0;
    if (id.isInt()) {
        number = id.toInteger();
    } else if (id.isReal()) {
        const double real = id.toDouble();
        const auto whole = checkedCast<int64_t>(real);
        if (!whole || real != std::floor(real)) return {}; // a fraction names no packet
        number = *whole;
    } else if (id.isString()) {
        const std::string& text = id.asString();
        // Ten digits at most keep std::stoll within int64 range; values that are still too large
        // are caught by the range check below.
        if (text.empty() || text.size() > 10) return {};
        for (char c : text)
            if (c < '0' || c > '9') return {};
        number = std::stoll(text);
    } else {
        return {};
    }
    // Zero, negatives and anything past int32 max name no packet.
    if (number < 1 || number > kMax) return {};
    return std::to_string(number);
}
