#pragma once

#include <string>

/// The second usage-analytics client: started with an API key; counts page views (one before
/// every screen's view is loaded). Class operations only. Any queue.
class PageAnalytics {
public:
    static constexpr const char* kClient = "pages";

    static void startSession(const std::string& apiKey);
    static void logPageView();
    /// Page views counted in this run.
    static int pageViewCount();
};
