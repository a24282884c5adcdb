/*
 * Walks both texts in step. A digit run on both sides is compared by numeric value, and any other
 * pair is compared as unsigned bytes. When one text runs out first, length decides.
 */
#include "kit/foundation/NumericCompare.h"

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The digit run starting at `at`, without leading zeros (a run of zeros keeps one).
std::string_view digitRun(std::string_view text, size_t& at) {
    size_t start = at;
    while (at < text.size() && isDigit(text[at]))
        ++at;
    std::string_view run = text.substr(start, at - start);
    // Stripping leading zeros makes "010" and "10" equal runs, so the comparison goes on past
    // them.
    while (run.size() > 1 && run[0] == '0')
        run.remove_prefix(1);
    return run;
}

} // namespace

NSComparisonResult compareNumeric(std::string_view left, std::string_view right) {
    size_t i = 0;
    size_t j = 0;
    while (i < left.size() && j < right.size()) {
        if (isDigit(left[i]) && isDigit(right[j])) {
            std::string_view a = digitRun(left, i);
            std::string_view b = digitRun(right, j);
            // With the zeros gone, a longer run is the larger number, and equal-length runs
            // compare as text. Digit runs of any length therefore compare without overflow: "10"
            // beats "9" on length alone.
            if (a.size() != b.size()) return a.size() < b.size() ? NSOrderedAscending : NSOrderedDescending;
            if (int order = a.compare(b); order != 0)
                return order < 0 ? NSOrderedAscending : NSOrderedDescending;
            continue;
        }
        auto a = static_cast<unsigned char>(left[i++]);
        auto b = static_cast<unsigned char>(right[j++]);
        if (a != b) return a < b ? NSOrderedAscending : NSOrderedDescending;
    }
    bool leftDone = i >= left.size();
    bool rightDone = j >= right.size();
    if (leftDone && rightDone) return NSOrderedSame;
    // Whichever text still has characters left is the greater.
    return leftDone ? NSOrderedAscending : NSOrderedDescending;
}
