#pragma once

#include "kit/foundation/StoreLink.h"

#include <string>

/// The app store as this desktop build meets it, which has no store: the store links its
/// settings make (the store's host is the setting kAppStoreHostSetting, this app's id there
/// kAppStoreAppIdSetting), and the web page a store link (isStoreLink) opens instead. Another
/// app's product link opens the store's own web page: the same host and path over https. This
/// app's own product link opens the page of the setting "AppUpdatePageURL", where the desktop
/// build is offered. Any queue.
namespace DesktopStore {

inline constexpr const char* kOwnStorePageSetting = "AppUpdatePageURL";

/// The store id a product link names ("id123" as its last path part, or "id=123" in its
/// query), "" without one.
std::string appIdOf(const std::string& url);
/// The web page a store link opens: this app's update page for its own id, the store's https
/// page for any other link with a host, "" when there is none (an install manifest, no host,
/// or this app's page not set). A link that is not a store link comes back as it is.
std::string webPageFor(const std::string& url);
/// The store link to `page` of the app `id` on the store whose host the settings name; "" when
/// either is not fit for a link (see storePageLink).
std::string pageLink(StorePage page, const std::string& id);
/// pageLink() of this app, whose id the settings name.
std::string ownPageLink(StorePage page);

} // namespace DesktopStore
