#pragma once

#include <string>
#include <string_view>

/// Whether `url` is a store link: its scheme, in any letter case, opens the platform's app store
/// ("itms-apps", "itms-appss", "itms") or installs from it ("itms-services"). The system opener,
/// the update notices and the ad pages all ask here, so that they agree on which links go to the
/// store. Any queue: pure function.
bool isStoreLink(std::string_view url);

/// The settings that name the store's host and this app's id there.
inline constexpr const char* kAppStoreHostSetting = "AppStoreHost";
inline constexpr const char* kAppStoreAppIdSetting = "AppStoreAppID";

/// The store pages the app links to.
enum class StorePage {
    Review, // where the person rates the app: "itms-apps://HOST/app/idID"
    Product, // the app's page, to install or update it: "itms-apps://HOST/us/app/idID?mt=8"
};

/// The store link to `page` of the app `id` on the store `host`; "" unless the host is a plain
/// host name and the id a number, since both go into the link as they are. Any queue.
std::string storePageLink(StorePage page, std::string_view host, std::string_view id);
