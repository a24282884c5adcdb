#include "Utilities/LocalizedStrings.h"

#include <map>

namespace {

const std::map<std::string_view, std::string_view>& table() {
    static const auto* texts = new std::map<std::string_view, std::string_view> {
        {"GUI_TEXT_TIP_TITLE", "提示"},
        {"GUI_TEXT_SHARE_TO_SINA_NOT_OPEN_NETWORK", "网络连接不可用，请检查网络设置"},
        {"GUI_TEXT_OK", "确定"},
        {"GUI_TEXT_SHARE_TITLE_TIMELINE", "我用佩希沃贝做了一张表情，快来看看！"},
        {"GUI_TEXT_SHARE_TO_SINA_SUCCESS", "分享到新浪微博成功！"},
        {"GUI_TEXT_SHARE_TO_REN_SUCCESS", "分享到人人网成功！"},
        {"GUI_TEXT_SHARE_TO_REN_PHOTO_INVALID1", "相册暂时无法读取，请稍后再试"},
        {"GUI_TEXT_ACCOUNT_VERIFY_FAIL", "帐号或密码错误，请重新登录"},
        {"GUI_TEXT_SHARE_TO_QQ_SUCCESS", "分享成功！"},
        {"GUI_TEXT_SHARE_TO_QQ_FAIL", "分享失败，请稍后再试"},
        {"GUI_TEXT_SHARE_TO_SINA_TEXT", "我用#佩希沃贝#做了一张表情，快来看看！"},
        {"GUI_TEXT_SHARE_UNLOCK_LOADING", "正在准备分享…"},
        {"GUI_TEXT_SHARE_UNLOCK_TIMELINE", "我在佩希沃贝解锁了一个新表情，快来一起玩！"},
        {"GUI_TEXT_SHARE_UNLOCK_IMAGE_TIMELINE", "img_shareunlock_timeline.png"},
        {"GUI_TEXT_SHARE_UNLOCK_FAILD", "分享失败，请稍后再试"},
        {"GUI_TEXT_SHARE_LOGIN_FAILD", "登录失败，请稍后再试"},
        {"GUI_TEXT_SHARE_LOGIN_READING", "正在读取帐号信息…"},
        {"GUI_TEXT_SHARE_LOGIN_READFAILD", "读取帐号信息失败，请稍后再试"},
    };
    return *texts;
}

} // namespace

std::string LocalizedStrings::text(std::string_view key) {
    auto found = table().find(key);
    return std::string(found == table().end() ? key : found->second);
}
