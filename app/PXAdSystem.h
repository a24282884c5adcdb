#pragma once

#include "kit/foundation/Value.h"

/// Stand-in for the ad system until the content subsystem builds it: no ad document, so the
/// mini web app record is empty. Main queue only.
class PXAdSystem {
public:
    static PXAdSystem& sharedAdSystem();
    Value miniWebApp() const { return Value::dict(); }
};
