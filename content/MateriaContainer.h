#pragma once

#include "kit/foundation/Value.h"

#include <string>

/// One item of the shop document as the shop, the download popup and the download manager
/// see it. A missing key gives an empty text. The packet id comes from the item's "id",
/// which must be a positive integer: an item with any other id has an empty `materiaId` and
/// cannot be downloaded (isValid() is false). Plain data; main queue.
class MateriaContainer {
public:
    MateriaContainer() = default;
    explicit MateriaContainer(const Value& materiaJson);

    /// The item has a usable packet id.
    bool isValid() const { return !m_materiaId.empty(); }

    const std::string& materiaId() const { return m_materiaId; }
    void setMateriaId(std::string id) { m_materiaId = std::move(id); }
    const std::string& imageUrl() const { return m_imageUrl; }
    void setImageUrl(std::string url) { m_imageUrl = std::move(url); }
    const std::string& url() const { return m_url; }
    void setUrl(std::string url) { m_url = std::move(url); }
    const std::string& name() const { return m_name; }
    void setName(std::string name) { m_name = std::move(name); }
    const std::string& productId() const { return m_productId; }
    void setProductId(std::string id) { m_productId = std::move(id); }
    const std::string& storePoster() const { return m_storePoster; }
    void setStorePoster(std::string url) { m_storePoster = std::move(url); }
    const std::string& minimumVersion() const { return m_minimumVersion; }
    void setMinimumVersion(std::string version) { m_minimumVersion = std::move(version); }
    bool timeLimited() const { return m_timeLimited; }
    /// The shop item the container was made from.
    const Value& materiaJson() const { return m_materiaJson; }

    /// The packet id of a shop item's "id": its decimal text when it is an integer from 1 to
    /// 2^31-1 (a number, or a text of digits only), else empty.
    static std::string packetIdFromValue(const Value& id);

private:
    std::string m_materiaId;
    std::string m_imageUrl;
    std::string m_url;
    std::string m_name;
    std::string m_productId;
    std::string m_storePoster;
    std::string m_minimumVersion;
    bool m_timeLimited {false};
    Value m_materiaJson;
};
