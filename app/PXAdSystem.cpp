/*
 * Holds one process-wide ad system, made on first use.
 */
#include "app/PXAdSystem.h"

PXAdSystem& PXAdSystem::sharedAdSystem() {
    static PXAdSystem system;
    return system;
}
