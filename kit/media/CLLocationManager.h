#pragma once

#include "kit/dispatch/Clock.h"
#include "kit/foundation/Result.h"

#include <memory>
#include <optional>

struct CLLocationCoordinate2D {
    double latitude {0};
    double longitude {0};
};

/// One position fix: where, how sure (metres; negative means invalid) and when, on the kit's
/// clock. A plain value; any queue.
struct CLLocation {
    CLLocationCoordinate2D coordinate;
    double horizontalAccuracy {0};
    TimeInterval timestamp {0};

    /// Seconds from now back to the fix: negative for a fix in the past.
    TimeInterval timeIntervalSinceNow() const { return timestamp - Clock::current().now(); }
};

class CLLocationManager;

/// Receives fixes and failures; held weakly by the manager.
class CLLocationManagerDelegate {
public:
    virtual ~CLLocationManagerDelegate() = default;
    virtual void locationManagerDidUpdateToLocation(CLLocationManager& manager, const CLLocation& newLocation,
        const std::optional<CLLocation>& oldLocation)
        = 0;
    virtual void locationManagerDidFailWithError(CLLocationManager& manager, const Error& error) = 0;
};

/// The location source. This machine has no positioning hardware: a fix comes from the fixed
/// coordinate the app configured (from its settings) or from a test's injected fix; with
/// neither, updating yields nothing at all. Fixes reach the delegate on the main queue while
/// updating runs. Main queue only.
class CLLocationManager : public std::enable_shared_from_this<CLLocationManager> {
public:
    static constexpr double kCLLocationAccuracyBest = -1;
    /// How sure a fix from the fixed coordinate claims to be.
    static constexpr double kFixedAccuracy = 10;

    static std::shared_ptr<CLLocationManager> create();

    /// The position every manager reports when it starts updating; nothing for none.
    static void setFixedCoordinate(std::optional<CLLocationCoordinate2D> coordinate);
    static std::optional<CLLocationCoordinate2D> fixedCoordinate();

    void setDelegate(std::weak_ptr<CLLocationManagerDelegate> delegate) { m_delegate = std::move(delegate); }
    std::shared_ptr<CLLocationManagerDelegate> delegate() const { return m_delegate.lock(); }
    void setDesiredAccuracy(double accuracy) { m_desiredAccuracy = accuracy; }
    double desiredAccuracy() const { return m_desiredAccuracy; }

    void startUpdatingLocation();
    void stopUpdatingLocation();
    bool isUpdating() const { return m_updating; }
    std::optional<CLLocation> location() const { return m_last; }

    /// Hands a fix to the delegate now, when updating runs (tests, the fixed source).
    void injectLocation(const CLLocation& location);
    /// Reports a failure to the delegate now, when updating runs (tests).
    void injectFailure(const Error& error);

private:
    CLLocationManager() = default;

    std::weak_ptr<CLLocationManagerDelegate> m_delegate;
    std::optional<CLLocation> m_last;
    double m_desiredAccuracy {kCLLocationAccuracyBest};
    bool m_updating {false};
    unsigned m_generation {0};
};
