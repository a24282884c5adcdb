#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class UIImage;

/// The pictures of the packets' strip icons, each file read and decoded once on a worker and
/// kept while its owner (the maker screen, shared with its strip cells) lives: a downloaded
/// packet's pictures come from the shop, and one whose header claims a huge picture must not
/// hold the window while it decodes, nor the memory while it is kept. Each is decoded towards the
/// selected icon's size at the largest zoom and one far larger is refused from its header, as a
/// missing picture. A file changed in place (a packet downloaded again) is read anew. Main queue
/// only.
class PacketIconCache : public std::enable_shared_from_this<PacketIconCache> {
public:
    using Ready = std::function<void(const std::shared_ptr<UIImage>&)>;

    /// Calls `ready` with the picture of `path` (nullptr for a file that is not a readable
    /// picture or is refused): at once when it is known, else on the main queue once a worker decoded it.
    void load(const std::string& path, Ready ready);
    /// Starts the decode of `path` if it is not known yet.
    void prefetch(const std::string& path);
    /// Files being read and decoded now.
    size_t pendingCount() const { return m_waiting.size(); }

private:
    std::map<std::string, std::shared_ptr<UIImage>> m_images;
    std::map<std::string, std::vector<Ready>> m_waiting;
};
