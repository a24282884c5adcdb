#pragma once

#include <string>

/// The crash reporter: started with an API key. Here it only notes that it started; a crash
/// leaves the system's own core handling alone. Class operations only. Any queue.
class CrashReporter {
public:
    static void startWithAPIKey(const std::string& apiKey);
    static bool isStarted();
};
