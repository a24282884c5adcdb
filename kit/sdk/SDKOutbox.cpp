#include "kit/sdk/SDKOutbox.h"

#include "kit/foundation/FileUtil.h"
#include "kit/foundation/JSON.h"
#include "kit/foundation/Sandbox.h"

#include <mutex>
#include <string>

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
    int next = 1;
    if (auto names = FileUtil::contentsOfDirectory(dir))
        for (const auto& name : *names)
            next = std::max(next, std::atoi(name.c_str()) + 1);
    const std::string stem = std::to_string(next) + "-" + std::string(app);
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
