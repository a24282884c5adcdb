#pragma once

#include "comic/ComicPortrait.h"

#include <memory>
#include <string>
#include <vector>

/// A named group of comic portraits with the image name of its tab icon, in gallery order.
/// Main queue only.
class ComicPortraitPacket {
public:
    const std::string& comicPortraitName() const { return m_comicPortraitName; }
    void setComicPortraitName(std::string name) { m_comicPortraitName = std::move(name); }
    const std::string& comicPacketImageName() const { return m_comicPacketImageName; }
    void setComicPacketImageName(std::string name) { m_comicPacketImageName = std::move(name); }
    std::vector<ComicPortraitPtr>& comicPortraitArray() { return m_comicPortraitArray; }
    const std::vector<ComicPortraitPtr>& comicPortraitArray() const { return m_comicPortraitArray; }

private:
    std::string m_comicPortraitName;
    std::string m_comicPacketImageName;
    std::vector<ComicPortraitPtr> m_comicPortraitArray;
};

using ComicPortraitPacketPtr = std::shared_ptr<ComicPortraitPacket>;
