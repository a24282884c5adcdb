// Feeds arbitrary bytes to the wallet-app exchange: as a keyed archive read with the request and
// the response classes, and as the payload text of an incoming URL. A read either refuses or
// gives an object of the expected classes that archives again and reads back the same.
#include "kit/foundation/NSKeyedArchiver.h"
#include "kit/sdk/AWApi.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

namespace {

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "wallet_archive: %s\n", what);
    std::abort();
}

struct Listener : AWApiDelegate { };

void archive(std::span<const uint8_t> bytes, const NSKeyedUnarchiver::ClassTable& classes) {
    auto object = NSKeyedUnarchiver::unarchiveObjectWithData(bytes, classes);
    if (!object || !*object) return;
    auto again = NSKeyedArchiver::archivedDataWithRootObject(object->get());
    check(bool(again), "a read object does not archive");
    auto back = NSKeyedUnarchiver::unarchiveObjectWithData(*again, classes);
    check(back && *back, "our own archive does not read back");
    check((*back)->classHierarchy() == (*object)->classHierarchy(), "the class changes on the way");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    archive(bytes, AWApi::requestClasses());
    archive(bytes, AWApi::responseClasses());
    Listener listener;
    const std::string text(reinterpret_cast<const char*>(data), size);
    (void)AWApi::handleOpenURL("zepa.alipay://aw/req?" + text, listener);
    (void)AWApi::handleOpenURL("zepa.alipay://aw/resp?" + text, listener);
    return 0;
}
