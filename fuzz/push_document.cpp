// Feeds arbitrary replies to the push server's document reader: the line-break marking inside
// texts, the JSON object check, the typed field reads of every push message and update notice,
// the numbered message text and the link checks.
#include "kit/foundation/StoreLink.h"
#include "services/PushDocumentFields.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace F = PushDocumentFields;

namespace {

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "push_document: %s\n", what);
    std::abort();
}

void readNotice(const Value& info) {
    (void)F::integerField(info, "id");
    (void)F::integerField(info, "vertype");
    (void)F::integerField(info, "open_type");
    (void)F::intField(info, "open_type");
    (void)F::intField(info, "id");
    (void)F::textsField(info, "button");
    (void)F::textsField(info, "device");
    const std::string text = F::numberedMessage(F::textField(info, "content").value_or(""));
    const std::string content = F::textField(info, "content").value_or("");
    check(
        text.starts_with("1. ") || text == content, "a list starts with its first number, a line is as sent");
    if (auto url = F::textField(info, "url"))
        check(!(F::isWebLink(*url) && isStoreLink(*url)), "a link is one kind");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view reply(reinterpret_cast<const char*>(data), size);
    const std::string marked = F::markLineBreaksInStrings(reply);
    check(marked.size() >= reply.size(), "marking never shortens the reply");
    auto document = F::parseDocument(reply);
    if (!document) return 0;
    check(document->isDict(), "a document is an object");
    if (const Value* push = document->find("pushdata"); push && push->isArray())
        for (const Value& info : push->asArray())
            readNotice(info);
    readNotice((*document)["updatedata"]);
    return 0;
}
