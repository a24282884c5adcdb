#pragma once

#include "kit/uikit/UIViewController.h"

/// Stand-in for the settings screen until the settings subsystem exists. Main queue only.
class SettingViewController : public UIViewController {
public:
    SettingViewController()
        : UIViewController("SettingViewController") { }
    void viewDidLoad() override;
};
