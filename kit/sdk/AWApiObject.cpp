/*
 * Archives and restores the wallet-app exchange objects under fixed keys, and turns them into text
 * for logs. Each initWithCoder reads its fields and succeeds only while the unarchiver reports no
 * failure. The response subclass reads the base fields first and the nested AWImageObject through
 * decodeObject. The base description methods print the first name of classHierarchy(), so a
 * subclass that overrides classHierarchy gets its own name in the base text.
 */
#include "kit/sdk/AWApiObject.h"

namespace {

// An absent value prints as "(null)", so a missing field reads differently from an empty string.
std::string orNull(const std::optional<std::string>& text) {
    return text.value_or("(null)");
}

} // namespace

void AWBaseReq::encodeWithCoder(NSKeyedArchiver& coder) const {
    coder.encodeInt32(type, "type");
}

bool AWBaseReq::initWithCoder(NSKeyedUnarchiver& coder) {
    type = coder.decodeInt32("type");
    return !coder.failed();
}

std::string AWBaseReq::description() const {
    // front() is the most derived name. A GetEmotionFromAWReq with type 2 prints
    // "<GetEmotionFromAWReq>, type = 2" here, and its override then adds "(ChooseEmotion)".
    return "<" + classHierarchy().front() + ">, type = " + std::to_string(type);
}

const char* GetEmotionFromAWReq::typeName(int type) {
    switch (type) {
    case kCreateEmotion:
        return "CreateEmotion";
    case kChooseEmotion:
        return "ChooseEmotion";
    // Any other type, the default 0 included, is "Undefined".
    default:
        return "Undefined";
    }
}

std::string GetEmotionFromAWReq::description() const {
    return AWBaseReq::description() + "(" + typeName(type) + ")";
}

void AWImageObject::encodeWithCoder(NSKeyedArchiver& coder) const {
    coder.encodeString(mimeType, "mimeType");
    coder.encodeString(imageUrl, "imageUrl");
    coder.encodeData(imageData, "imageData");
}

bool AWImageObject::initWithCoder(NSKeyedUnarchiver& coder) {
    mimeType = coder.decodeString("mimeType");
    imageUrl = coder.decodeString("imageUrl");
    imageData = coder.decodeData("imageData");
    return !coder.failed();
}

std::string AWImageObject::description() const {
    // Absent image data and empty image data both print length 0.
    return "<AWImageObject>, mimeType = " + orNull(mimeType) + ", imageUrl = " + orNull(imageUrl)
        + ", imageData.length = " + std::to_string(imageData ? imageData->size() : 0);
}

void AWBaseResp::encodeWithCoder(NSKeyedArchiver& coder) const {
    coder.encodeInt32(errCode, "errCode");
    coder.encodeString(errStr, "errStr");
    coder.encodeInt32(type, "type");
}

bool AWBaseResp::initWithCoder(NSKeyedUnarchiver& coder) {
    errCode = coder.decodeInt32("errCode");
    errStr = coder.decodeString("errStr");
    type = coder.decodeInt32("type");
    return !coder.failed();
}

std::string AWBaseResp::description() const {
    return "<" + classHierarchy().front() + ">, errCode = " + std::to_string(errCode)
        + ", errStr = " + orNull(errStr) + ", type = " + std::to_string(type);
}

void GetEmotionFromAWResp::encodeWithCoder(NSKeyedArchiver& coder) const {
    AWBaseResp::encodeWithCoder(coder);
    coder.encodeString(text, "text");
    coder.encodeObject(imageObject.get(), "imageObject");
}

bool GetEmotionFromAWResp::initWithCoder(NSKeyedUnarchiver& coder) {
    // Stops before reading the subclass keys once the base fields failed.
    if (!AWBaseResp::initWithCoder(coder)) return false;
    text = coder.decodeString("text");
    auto image = coder.decodeObject("imageObject");
    if (coder.failed()) return false;
    // An absent image is accepted. Any other class under "imageObject" leaves the cast null while
    // image is not, so the read fails.
    imageObject = std::dynamic_pointer_cast<AWImageObject>(image);
    return !image || imageObject;
}

std::string GetEmotionFromAWResp::description() const {
    return AWBaseResp::description() + ", text = " + orNull(text)
        + ", imageObject = " + (imageObject ? imageObject->description() : "(null)");
}
