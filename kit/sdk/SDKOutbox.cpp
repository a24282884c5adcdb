#include "kit/sdk/SDKOutbox.h"

#include "kit/foundation/FileUtil.h"
#include "kit/foundation/JSON.h"
#include "kit/foundation/Sandbox.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <mutex>
#include <string>

namespace {

// The number a message file's name starts with; a number too large for 64 bits counts as the
// largest, so nothing is numbered below it.
int64_t leadingNumber(const std::string& name) {
    int64_t number = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), number);
    if (error == std::errc::result_out_of_range) return INT64_MAX;
    return error == std::errc() && end != name.data() ? number : 0;
}

} // namespace

std::filesystem::path SDKOutbox::folder() {
    return Sandbox::home() / "Outbox";
}

Result<std::filesystem::path> SDKOutbox::write(std::string_view app, Value message,
    std::span<const uint8_t> attachment, std::string_view attachmentExtension) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    const auto dir = folder();
    if (auto made = FileUtil::createDirectories(dir, 0700); !made) return made.error();
    // Number after what is there, so files sort in the order they were sent.
    int64_t last = 0;
    if (auto names = FileUtil::contentsOfDirectory(dir))
        for (const auto& name : *names)
            last = std::max(last, leadingNumber(name));
    if (last == INT64_MAX) return makeError("outbox", "no message number left");
    const std::string stem = std::to_string(last + 1) + "-" + std::string(app);
    message["app"] = std::string(app);
    if (!attachment.empty()) {
        const std::string file
            = stem + "." + std::string(attachmentExtension.empty() ? "bin" : attachmentExtension);
        if (auto written = FileUtil::writeFileAtomically(dir / file, attachment); !written)
            return written.error();
        message["attachment"] = file;
    }
    auto text = JSON::write(message, JSON::Style::Pretty);
    if (!text) return text.error();
    const auto path = dir / (stem + ".json");
    if (auto written = FileUtil::writeFileAtomically(path, *text); !written) return written.error();
    return path;
}
