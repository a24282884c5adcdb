#pragma once

#include "kit/foundation/Value.h"

/// Stand-in for the ad system until the content subsystem builds it: no ad document, so the
/// mini web app record stays empty unless one is set. Main queue only.
class PXAdSystem {
public:
    static PXAdSystem& sharedAdSystem();
    const Value& miniWebApp() const { return m_miniWebApp; }
    void setMiniWebApp(Value record) { m_miniWebApp = std::move(record); }

private:
    Value m_miniWebApp = Value::dict();
};
