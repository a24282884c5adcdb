/*
 * Maps text keys to fixed Chinese texts through one lazily built table; text() returns the
 * matching text, or the key itself when the key is unknown.
 */
#include "Utilities/LocalizedStrings.h"

#include <map>

namespace {

const std::map<std::string_view, std::string_view>& table() {
    // Allocated once with new and never deleted, so the table stays usable during static
    // destruction at exit. The function-local static is initialized once even across threads. Its
    // string_view keys and values point at string literals, so they never dangle.
    static const auto* texts = new std::map<std::string_view, std::string_view> {
        {"GUI_TEXT_TIP_TITLE", "提示"},
        {"GUI_TEXT_SHARE_TO_SINA_NOT_OPEN_NETWORK", "网络连接不可用，请检查网络设置"},
        {"GUI_TEXT_OK", "确定"},
        {"GUI_TEXT_SHARE_TITLE_TIMELINE", "我用泽帕做了一张表情，快来看看！"},
        {"GUI_TEXT_SHARE_TO_SINA_SUCCESS", "分享成功"},
        {"GUI_TEXT_SHARE_TO_REN_SUCCESS", "分享成功"},
        {"GUI_TEXT_SHARE_TO_REN_PHOTO_INVALID1", "相册暂时无法读取，请稍后再试"},
        {"GUI_TEXT_ACCOUNT_VERIFY_FAIL", "帐号或密码错误，请重新登录"},
        {"GUI_TEXT_SHARE_TO_QQ_SUCCESS", "分享成功"},
        {"GUI_TEXT_SHARE_TO_QQ_FAIL", "分享失败，请稍后再试"},
        // The start of every post, a sticker's or a comic's.
        {"GUI_TEXT_SHARE_TO_SINA_TEXT", "我用#泽帕#把自己画进了图里，快来看看！"},
        {"GUI_TEXT_SHARE_TO_SINA_ERROR", "字数超出"},
        {"GUI_TEXT_SHARE_TO_SINA_140", "微博内容不能超过140字，请删减后再发送"},
        {"GUI_TEXT_ALL_PROCESS", "处理中..."},
        {"GUI_TEXT_SAVE_SAVE_PROCESS", "正在保存…"},
        {"GUI_TEXT_SHARE_TO_REN_READALBUM_SUCCESS", "相册读取成功"},
        {"GUI_TEXT_SHARE_TO_REN_READALBUM_FAIL", "相册读取失败，请稍后再试"},
        {"GUI_TEXT_SHARE_UNLOCK_LOADING", "正在准备分享…"},
        {"GUI_TEXT_SHARE_UNLOCK_TIMELINE", "我在泽帕解锁了一个新表情，快来一起玩！"},
        {"GUI_TEXT_SHARE_UNLOCK_IMAGE_TIMELINE", "img_shareunlock_timeline.png"},
        {"GUI_TEXT_SHARE_UNLOCK_FAILD", "分享失败，请稍后再试"},
        {"GUI_TEXT_SHARE_LOGIN_FAILD", "登录失败，请稍后再试"},
        {"GUI_TEXT_SHARE_LOGIN_READING", "正在读取帐号信息…"},
        {"GUI_TEXT_SHARE_LOGIN_READFAILD", "读取帐号信息失败，请稍后再试"},
        // Settings, feedback and account login.
        {"GUI_TEXT_CANCEL", "取消"},
        {"GUI_TEXT_SETTING_UPDATE", "正在检查更新..."},
        {"GUI_TEXT_SHARE_LOGIN_SUCCESS", "登录成功"},
        {"GUI_TEXT_SHARE_LOGIN_READSUCCESS", "帐号信息读取成功"},
        {"GUI_TEXT_FEEDBACK_PLACEHOLDER", "说说你的想法和建议吧"},
        {"GUI_TEXT_FEEDBACK_NULL", "反馈内容不能为空哦"},
        {"GUI_TEXT_FEEDBACK_SENDING", "正在发送..."},
        {"GUI_TEXT_FEEDBACK_NOTNETWORK", "网络不可用，是否保存反馈，等联网后自动发送？"},
        {"GUI_TEXT_FEEDBACK_SUCCES", "发送成功，谢谢你的反馈！"},
        {"GUI_TEXT_FEEDBACK_FAILD", "发送失败，请稍后再试"},
        {"GUI_TEXT_FEEDBACK_REFUSED", "服务器没有接受这条反馈"},
        {"GUI_TEXT_FEEDBACK_NOTSEND", "反馈还没有发送，确定离开吗？"},
        {"GUI_TEXT_SHARE_HIGHPRAISE_TITLE", "喜欢泽帕表情吗？"},
        {"GUI_TEXT_SHARE_HIGHPRAISE_MESSAGE", "给我们一个好评，让更多朋友一起玩表情吧！"},
        {"GUI_TEXT_SHARE_HIGHPRAISE_CANCEL", "下次再说"},
        {"GUI_TEXT_SHARE_HIGHPRAISE_OK", "去评价"},
        {"GUI_TEXT_SHARE_TRICK_MESSAGE", "小技巧：把表情添加到微信表情收藏，聊天时随手就能发！"},
        {"GUI_TEXT_SHARE_TRICK_OK", "看看怎么做"},
    };
    // Not every value is display text: the unlock-image key maps to a file name.
    return *texts;
}

} // namespace

std::string LocalizedStrings::text(std::string_view key) {
    auto found = table().find(key);
    // The result is always a fresh std::string; an unknown key such as "GUI_TEXT_X" comes back as
    // "GUI_TEXT_X".
    return std::string(found == table().end() ? key : found->second);
}
