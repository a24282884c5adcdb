#pragma once

#include <atomic>
#include <memory>

/// How the app was entered this run.
enum class AppLoadType { Normal = 0, WeChat = 1, WalletApp = 2 };

/// The app's run state: how it was entered (not stored; Normal at every start). The shared
/// instance may be fetched from any thread; the entry type is written on the main queue.
class PXAppState {
public:
    static std::shared_ptr<PXAppState> sharedAppState();
    PXAppState() = default;

    AppLoadType appLoadType() const { return m_appLoadType; }
    void setAppLoadType(AppLoadType type) { m_appLoadType = type; }

private:
    std::atomic<AppLoadType> m_appLoadType {AppLoadType::Normal};
};
