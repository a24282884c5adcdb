#pragma once

#include <string_view>

/// Whether `url` is a store link: its scheme, in any letter case, opens the platform's app store
/// ("itms-apps", "itms-appss", "itms") or installs from it ("itms-services"). The system opener,
/// the update notices and the ad pages all ask here, so that they agree on which links go to the
/// store. Any queue: pure function.
bool isStoreLink(std::string_view url);
