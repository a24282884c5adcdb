/*
 * Keeps one Core Data registration per downloaded sticker packet (id, name, image URL, folder
 * path, date) and turns registrations into manifest dictionaries read from the packet folders.
 * Every fetch goes through registrationsRequest, newest first, and every write ends in save, which
 * logs a failed save. Without a store context, each method does nothing or answers empty.
 */
#include "content/LocalStickerPacketManager.h"

#include "content/StickerPacketManifest.h"
#include "kit/coredata/CoreDataStack.h"
#include "kit/dispatch/Clock.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Sandbox.h"

namespace {

constexpr const char* kDomain = "packets";

// Without an id the request matches every registration; sorting on date descending puts the most
// recent download first.
NSFetchRequest registrationsRequest(std::optional<std::string> packetId = std::nullopt) {
    NSFetchRequest request;
    request.entityName = LocalStickerPacketModel::kEntityName;
    if (packetId) request.equalTo.emplace_back("packerId", Value(*packetId));
    request.sortDescriptors.push_back({"date", false});
    return request;
}

} // namespace

LocalStickerPacketManager::LocalStickerPacketManager() {
    LocalStickerPacketModel::registerEntity();
    // The context is the constructing thread's own, and the methods below use it on whatever
    // thread calls them.
    m_context = CoreDataStack::contextForCurrentThread();
}

void LocalStickerPacketManager::saveStickerPacketWithId(const std::string& packetId, const std::string& name,
    const std::string& imageUrl, const std::string& packerPath) {
    if (!m_context) return;
    // One registration per packet: a download of a packet that was registered before replaces it.
    if (auto earlier = m_context->executeFetchRequest(registrationsRequest(packetId)))
        for (const auto& object : *earlier)
            m_context->deleteObject(object);
    auto object = m_context->insertNewObjectForEntityForName(LocalStickerPacketModel::kEntityName);
    if (!object) return;
    object->setValue(Value(packetId), "packerId");
    object->setValue(Value(name), "packerName");
    object->setValue(Value(imageUrl), "packerImageUrl");
    object->setValue(Value(packerPath), "packerPath");
    object->setValue(Value(Value::Date {Clock::current().wallNow()}), "date");
    save();
}

std::optional<LocalStickerPacketModel> LocalStickerPacketManager::findLocalStickerPacketModelByPacketId(
    const std::string& packetId) {
    if (!m_context) return std::nullopt;
    auto request = registrationsRequest(packetId);
    // Because the sort is newest first, a limit of one returns the packet's latest registration.
    request.fetchLimit = 1;
    auto found = m_context->executeFetchRequest(request);
    if (!found || found->empty()) return std::nullopt;
    return LocalStickerPacketModel(found->front());
}

std::vector<LocalStickerPacketModel> LocalStickerPacketManager::findAllLocalStickerPacketModel() {
    // A store error, already logged, becomes an empty list here; a caller that must tell failure
    // from having no packets uses fetchAllLocalStickerPacketModels.
    return fetchAllLocalStickerPacketModels().valueOr({});
}

Result<std::vector<LocalStickerPacketModel>> LocalStickerPacketManager::fetchAllLocalStickerPacketModels() {
    if (!m_context) return makeError(kDomain, "no store");
    auto found = m_context->executeFetchRequest(registrationsRequest());
    if (!found) {
        logError(kDomain, "packet registrations unreadable: " + found.error().description());
        return found.error();
    }
    std::vector<LocalStickerPacketModel> models;
    for (const auto& object : *found)
        models.emplace_back(object);
    return models;
}

std::optional<Value> LocalStickerPacketManager::manifestFor(const LocalStickerPacketModel& model) const {
    // The stored path is joined onto the current sandbox home; if that folder's manifest cannot be
    // read, the result is nothing.
    std::filesystem::path folder = Sandbox::home() / model.packerPath();
    auto manifest = StickerPacketManifest::readPacketFolder(folder);
    if (!manifest) return std::nullopt;
    (*manifest)["Path"] = folder.string();
    // The name it was downloaded by, which the packet list shows too: the maker's strip names
    // the packet the same way, whatever the archive's own manifest says.
    if (const std::string name = model.packerName(); !name.empty()) (*manifest)["Name"] = name;
    return std::move(*manifest);
}

Value::Array LocalStickerPacketManager::findAllLocalStickerPacketDict() {
    Value::Array manifests;
    for (const auto& model : findAllLocalStickerPacketModel()) {
        auto manifest = manifestFor(model);
        // A registration whose folder no longer yields a manifest is left out instead of failing
        // the whole list; only this list adds the "ID" key.
        if (!manifest) continue;
        (*manifest)["ID"] = model.packerId();
        manifests.push_back(std::move(*manifest));
    }
    return manifests;
}

std::optional<Value> LocalStickerPacketManager::findLocalStickerPacketDictByPackerId(
    const std::string& packetId) {
    auto model = findLocalStickerPacketModelByPacketId(packetId);
    if (!model) return std::nullopt;
    return manifestFor(*model);
}

// True only when a registration exists and its folder's manifest still reads, not merely when the
// packet was registered.
bool LocalStickerPacketManager::checkLocalStickerPacketByPackerId(const std::string& packetId) {
    return findLocalStickerPacketDictByPackerId(packetId).has_value();
}

void LocalStickerPacketManager::deleteLocalStickerPacketModel(const LocalStickerPacketModel& model) {
    if (!m_context) return;
    m_context->deleteObject(model.object());
    save();
}

void LocalStickerPacketManager::save() {
    // Callers check m_context before reaching here; a failed save is only logged and not reported
    // to them.
    auto saved = m_context->save();
    if (!saved) logWarning(kDomain, "cannot save the packet store: " + saved.error().message);
}
