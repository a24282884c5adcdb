#pragma once

#include "kit/foundation/Value.h"
#include "kit/uikit/UIViewController.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class PXShareBaseClient;
class ShareViewControllerDelegate;

/// What the share façade sets on the compose screen before it pushes it: the network, the
/// image bytes to post, the topic text and whether that text is kept for later posts. The
/// compose screen derives from it. Main queue only.
class ShareComposeScreen : public UIViewController {
public:
    using UIViewController::UIViewController;

    /// A ShareClientType; the screen takes its account client from the factory.
    virtual void setShareClientType(int type) = 0;
    virtual int shareClientType() const = 0;
    virtual void setIsNeedToSaveTopicText(bool save) = 0;
    virtual void setTopicText(const std::string& text) = 0;
    /// GIF or still-image bytes.
    virtual void setGifImage(std::vector<uint8_t> data) = 0;
    /// Held weakly.
    virtual void setDelegate(std::weak_ptr<ShareViewControllerDelegate> delegate) = 0;
};

/// Told how a post from the compose screen ended. All optional.
class ShareViewControllerDelegate {
public:
    virtual ~ShareViewControllerDelegate() = default;
    virtual void didFinishShareWithShareViewController(ShareComposeScreen& screen, bool success) { }
    virtual void shareSuccessWithUserIdPostIdAndShareType(
        const std::string& userId, const std::string& postId, int shareType) { }
    /// The user closed the progress panel and the screen goes back.
    virtual void shareViewControllerWillBack(ShareComposeScreen& screen, bool shareSuccess) { }
};

/// Told when the web login screen has signed in and read the account. All optional.
class ShareLoginViewControllerDelegate {
public:
    virtual ~ShareLoginViewControllerDelegate() = default;
    virtual void shareLoginSuccessWithClient(PXShareBaseClient& client, const Value& userInfo) { }
    virtual void loginTencentFinish(UIViewController& loginScreen, bool loginSucceeded) { }
};
