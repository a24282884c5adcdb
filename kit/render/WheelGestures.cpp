#include "kit/render/WheelGestures.h"

#include "kit/uikit/UITouchSimulator.h"
#include "kit/uikit/UIWindow.h"

#include <cmath>
#include <numbers>

namespace {

constexpr double kFingerSpread = 30; // each finger's distance from the pointer
constexpr int kSteps = 4;

// Fingers on either side of `at`, `spread` away, turned by `degrees`.
void fingers(const std::shared_ptr<UIWindow>& window, CGPoint at, double endSpread, double endDegrees) {
    if (!window) return;
    UITouchSimulator simulator(window);
    auto place = [at](double spread, double degrees, int side) {
        const double radians = degrees * std::numbers::pi / 180;
        return CGPoint {at.x + side * spread * std::cos(radians), at.y + side * spread * std::sin(radians)};
    };
    const int first = simulator.down(place(kFingerSpread, 0, -1));
    const int second = simulator.down(place(kFingerSpread, 0, 1));
    for (int i = 1; i <= kSteps; ++i) {
        const double spread = kFingerSpread + (endSpread - kFingerSpread) * i / kSteps;
        const double degrees = endDegrees * i / kSteps;
        simulator.move(first, place(spread, degrees, -1));
        simulator.move(second, place(spread, degrees, 1));
    }
    simulator.up(first);
    simulator.up(second);
}

} // namespace

namespace WheelGestures {

void pinch(const std::shared_ptr<UIWindow>& window, CGPoint at, double factor) {
    if (!(factor > 0) || !std::isfinite(factor)) return;
    fingers(window, at, kFingerSpread * factor, 0);
}

void turn(const std::shared_ptr<UIWindow>& window, CGPoint at, double degrees) {
    if (!std::isfinite(degrees)) return;
    fingers(window, at, kFingerSpread, degrees);
}

} // namespace WheelGestures
