/*
 * Delivers position fixes to a delegate: a static coordinate shared by every manager is posted to
 * the main queue on start. A generation counter voids a posted fix once updating stops or
 * restarts.
 */
#include "kit/media/CLLocationManager.h"

#include "kit/dispatch/DispatchQueue.h"

namespace {

std::optional<CLLocationCoordinate2D> s_fixed;

} // namespace

std::shared_ptr<CLLocationManager> CLLocationManager::create() {
    return std::shared_ptr<CLLocationManager>(new CLLocationManager());
}

void CLLocationManager::setFixedCoordinate(std::optional<CLLocationCoordinate2D> coordinate) {
    s_fixed = coordinate;
}

std::optional<CLLocationCoordinate2D> CLLocationManager::fixedCoordinate() {
    return s_fixed;
}

void CLLocationManager::startUpdatingLocation() {
    if (m_updating) return;
    m_updating = true;
    // Stopping bumps the generation, so a queued fix sees a mismatch: start makes it 1, stop makes
    // it 2, and the block holding 1 returns.
    const unsigned generation = ++m_generation;
    // With no fixed coordinate, updating still runs; fixes then come only from injectLocation.
    if (!s_fixed) return;
    const CLLocationCoordinate2D coordinate = *s_fixed;
    std::weak_ptr<CLLocationManager> weakSelf = weak_from_this();
    // Later, as a real source would: the caller finishes starting before the first fix.
    DispatchQueue::main()->async([weakSelf, generation, coordinate] {
        auto self = weakSelf.lock();
        if (!self || self->m_generation != generation) return; // stopped meanwhile
        self->injectLocation({coordinate, kFixedAccuracy, Clock::current().now()});
    });
}

void CLLocationManager::stopUpdatingLocation() {
    m_updating = false;
    ++m_generation;
}

void CLLocationManager::injectLocation(const CLLocation& location) {
    if (!m_updating) return;
    // Holds the manager alive while the delegate runs, in case the delegate releases it.
    auto keepAlive = shared_from_this();
    // The previous fix is passed as oldLocation; it is empty on the first fix.
    const std::optional<CLLocation> old = m_last;
    m_last = location;
    if (auto delegate = m_delegate.lock()) delegate->locationManagerDidUpdateToLocation(*this, location, old);
}

void CLLocationManager::injectFailure(const Error& error) {
    if (!m_updating) return;
    auto keepAlive = shared_from_this();
    if (auto delegate = m_delegate.lock()) delegate->locationManagerDidFailWithError(*this, error);
}
