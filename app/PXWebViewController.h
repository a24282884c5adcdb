#pragma once

#include "kit/uikit/UIViewController.h"

#include <string>

/// Stand-in for the in-app browser until the kit's web view exists: it keeps the address it
/// was opened with and shows it. Main queue only.
class PXWebViewController : public UIViewController {
public:
    explicit PXWebViewController(std::string url)
        : UIViewController("PXWebViewController")
        , m_url(std::move(url)) { }
    const std::string& url() const { return m_url; }
    void viewDidLoad() override;

private:
    std::string m_url;
};
