// Feeds arbitrary bytes to the property-list reader (XML and binary), then writes whatever parsed
// in both formats and checks it reads back as the same value.
#include "kit/foundation/PercentEncoding.h"
#include "kit/foundation/PropertyList.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>

namespace {

// Equal, except that XML dates keep only whole seconds, a NaN equals itself and a text ends at
// its first NUL (the plist library writes texts as C strings). Bytes that are not UTF-8 are no
// text: the binary writer garbles them, so such texts and dictionaries with such keys are only
// asked to come back as the same type.
bool sameValue(const Value& left, const Value& right) {
    if (left.type() != right.type()) return false;
    switch (left.type()) {
    case Value::Type::String: {
        std::string_view text = left.asString();
        text = text.substr(0, text.find('\0'));
        return !PercentEncoding::isValidUTF8(text) || text == right.asString();
    }
    case Value::Type::Real: {
        double a = left.toDouble();
        double b = right.toDouble();
        return a == b || (std::isnan(a) && std::isnan(b));
    }
    case Value::Type::Date:
        return std::fabs(left.asDate().secondsSince1970 - right.asDate().secondsSince1970) < 1.0;
    case Value::Type::Array: {
        const auto& a = left.asArray();
        const auto& b = right.asArray();
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (!sameValue(a[i], b[i])) return false;
        return true;
    }
    case Value::Type::Dict: {
        const auto& a = left.asDict();
        const auto& b = right.asDict();
        for (const auto& entry : a)
            if (!PercentEncoding::isValidUTF8(entry.first)) return true;
        if (a.size() != b.size()) return false;
        for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib)
            if (ia->first != ib->first || !sameValue(ia->second, ib->second)) return false;
        return true;
    }
    default:
        return left == right;
    }
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "plist round trip: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto value = PropertyList::read(std::span<const uint8_t>(data, size));
    if (!value) return 0;
    for (auto format : {PropertyList::Format::XML, PropertyList::Format::Binary}) {
        auto bytes = PropertyList::write(*value, format);
        if (!bytes) fail("a value that was read could not be written");
        auto again = PropertyList::read(*bytes);
        if (!again) fail("a written property list could not be read");
        if (!sameValue(*value, *again)) fail("the value changed");
    }
    return 0;
}
