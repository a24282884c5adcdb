#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace engine {

/// A working file of its own, made in a given folder under a name that starts with a prefix and
/// ends with a unique part, so two calls at once never share one; removed when the object goes
/// away. One owner.
class TemporaryFile {
public:
    TemporaryFile(const std::filesystem::path& folder, const std::string& prefix);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    const std::filesystem::path& path() const { return m_path; }
    bool write(std::span<const uint8_t> bytes);
    void close();
    static constexpr uint64_t kMaxReadBytes = 256ull << 20;
    /// The file's contents as they are now; nullopt when it cannot be read (no longer a regular
    /// file, or larger than kMaxReadBytes).
    std::optional<std::vector<uint8_t>> readAll() const;

private:
    std::filesystem::path m_path;
    int m_fd {-1};
    bool m_made {false};
};

} // namespace engine
