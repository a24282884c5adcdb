#pragma once

#include "kit/foundation/NSKeyedArchiver.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

/// The wallet-app exchange objects: the wallet app's requests and this app's answers. They are
/// archived with the keyed archiver under these class names and keys, which the wallet app
/// reads. Values; main queue.
class AWBaseReq : public NSCoding {
public:
    std::vector<std::string> classHierarchy() const override { return {"AWBaseReq", "NSObject"}; }
    void encodeWithCoder(NSKeyedArchiver& coder) const override;
    /// Restores the fields; false when the archive's fields are wrong.
    bool initWithCoder(NSKeyedUnarchiver& coder);
    virtual std::string description() const;

    int32_t type {0};
};

/// Type 1 "CreateEmotion": make a new sticker; 2 "ChooseEmotion": pick a saved one.
class GetEmotionFromAWReq : public AWBaseReq {
public:
    static constexpr int kCreateEmotion = 1;
    static constexpr int kChooseEmotion = 2;

    std::vector<std::string> classHierarchy() const override {
        return {"GetEmotionFromAWReq", "AWBaseReq", "NSObject"};
    }
    /// "CreateEmotion", "ChooseEmotion" or "Undefined".
    static const char* typeName(int type);
    std::string description() const override;
};

class AWImageObject : public NSCoding {
public:
    std::vector<std::string> classHierarchy() const override { return {"AWImageObject", "NSObject"}; }
    void encodeWithCoder(NSKeyedArchiver& coder) const override;
    bool initWithCoder(NSKeyedUnarchiver& coder);
    std::string description() const;

    std::optional<std::string> mimeType;
    std::optional<std::string> imageUrl;
    std::optional<std::vector<uint8_t>> imageData;
};

class AWBaseResp : public NSCoding {
public:
    std::vector<std::string> classHierarchy() const override { return {"AWBaseResp", "NSObject"}; }
    void encodeWithCoder(NSKeyedArchiver& coder) const override;
    bool initWithCoder(NSKeyedUnarchiver& coder);
    virtual std::string description() const;

    int32_t errCode {0};
    std::optional<std::string> errStr;
    int32_t type {0};
};

/// This app's answer: a text and the emoticon's image.
class GetEmotionFromAWResp : public AWBaseResp {
public:
    std::vector<std::string> classHierarchy() const override {
        return {"GetEmotionFromAWResp", "AWBaseResp", "NSObject"};
    }
    void encodeWithCoder(NSKeyedArchiver& coder) const override;
    bool initWithCoder(NSKeyedUnarchiver& coder);
    std::string description() const override;

    std::optional<std::string> text;
    std::shared_ptr<AWImageObject> imageObject;
};

class AWApiDelegate {
public:
    virtual ~AWApiDelegate() = default;
    virtual void onReq(const AWBaseReq& request) { }
    virtual void onResp(const AWBaseResp& response) { }
};
