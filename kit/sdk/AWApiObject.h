#pragma once

#include <string>

/// The wallet-app exchange objects: the wallet app's requests and this app's answers.
/// Values; main queue.
class AWBaseReq {
public:
    virtual ~AWBaseReq() = default;
    int type {0};
};

/// Type 1 "CreateEmotion": make a new sticker; 2 "ChooseEmotion": pick a saved one.
class GetEmotionFromAWReq : public AWBaseReq {
public:
    static constexpr int kCreateEmotion = 1;
    static constexpr int kChooseEmotion = 2;
};

class AWBaseResp {
public:
    virtual ~AWBaseResp() = default;
    int errCode {0};
    std::string errStr;
    int type {0};
};

class GetEmotionFromAWResp : public AWBaseResp { };

class AWApiDelegate {
public:
    virtual ~AWApiDelegate() = default;
    virtual void onReq(const AWBaseReq& request) { }
    virtual void onResp(const AWBaseResp& response) { }
};
