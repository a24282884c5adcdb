/*
 * Creates a uniquely named file with mkstemp, keeps its descriptor open for writing, and deletes
 * the file when the object is destroyed.
 */
#include "engine/TemporaryFile.h"

#include "kit/foundation/FileUtil.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <unistd.h>

namespace engine {

TemporaryFile::TemporaryFile(const std::filesystem::path& folder, const std::string& prefix) {
    // mkstemp rewrites the trailing XXXXXX of this buffer in place, so the path is stored from the
    // buffer only after the call.
    std::string pattern = (folder / (prefix + "-XXXXXX")).string();
    m_fd = ::mkstemp(pattern.data());
    if (m_fd >= 0) {
        m_made = true;
        m_path = pattern;
    }
}

TemporaryFile::~TemporaryFile() {
    close();
    // Only a file that this object created is removed.
    if (m_made) {
        std::error_code ignored;
        std::filesystem::remove(m_path, ignored);
    }
}

bool TemporaryFile::write(std::span<const uint8_t> bytes) {
    size_t done = 0;
    while (m_fd >= 0 && done < bytes.size()) {
        ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes counts as a failure, so the loop cannot spin forever.
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return m_fd >= 0;
}

void TemporaryFile::close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

std::optional<std::vector<uint8_t>> TemporaryFile::readAll() const {
    if (!m_made) return std::nullopt;
    auto bytes = FileUtil::readKeptFile(m_path, kMaxReadBytes);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

} // namespace engine
