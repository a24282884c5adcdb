// walletpeer request <type>     prints the URL with which the wallet app asks for an emoticon
//                               (1 make a new one, 2 pick a saved one)
// walletpeer read <file>        reads an answer the app left in its outbox (<home>/Outbox/*-wallet.json)
//                               and prints its object; with -o the emoticon is written out too
//   zepa --home H "$(walletpeer request 1)"   opens the app as the wallet app would.

#include "kit/foundation/FileUtil.h"
#include "kit/foundation/JSON.h"
#include "kit/foundation/NSURL.h"
#include "kit/sdk/AWApi.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int usage() {
    std::fprintf(stderr, "usage: walletpeer request <type> | walletpeer read <outbox file> [-o image]\n");
    return 2;
}

int request(const char* typeText) {
    GetEmotionFromAWReq request;
    request.type = std::atoi(typeText);
    std::printf("zepa.alipay://aw/req?%s\n", AWApi::encode(&request).c_str());
    return 0;
}

int read(const char* path, const char* imagePath) {
    auto text = FileUtil::readTextFile(path);
    auto json = text ? JSON::parse(*text) : Result<Value>(makeError("walletpeer", "unreadable file"));
    auto url = json ? NSURL::URLWithString((*json)["url"].asString()) : std::nullopt;
    if (!url || !url->query()) {
        std::fprintf(stderr, "walletpeer: %s holds no wallet URL\n", path);
        return 1;
    }
    const bool response = url->path() == AWApi::kResponsePath;
    // The app's answers carry a whole GIF: a larger cap than for what the app takes in.
    NSKeyedUnarchiver::Limits limits;
    limits.maxBytes = 64u << 20;
    auto object
        = AWApi::decode(*url->query(), response ? AWApi::responseClasses() : AWApi::requestClasses(), limits);
    if (auto* answer = dynamic_cast<GetEmotionFromAWResp*>(object.get())) {
        std::printf("%s\n", answer->description().c_str());
        if (imagePath && answer->imageObject && answer->imageObject->imageData)
            if (!FileUtil::writeFileAtomically(imagePath, *answer->imageObject->imageData)) return 1;
    } else if (auto* base = dynamic_cast<AWBaseResp*>(object.get())) {
        std::printf("%s\n", base->description().c_str());
    } else if (auto* asked = dynamic_cast<AWBaseReq*>(object.get())) {
        std::printf("%s\n", asked->description().c_str());
    } else {
        std::printf("%s with no object\n", url->path().c_str());
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "request") return request(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "read") return read(argv[2], nullptr);
    if (argc == 5 && std::string(argv[1]) == "read" && std::string(argv[3]) == "-o")
        return read(argv[2], argv[4]);
    return usage();
}
