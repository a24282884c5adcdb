#include "kit/sdk/SecretServiceClient.h"

#include <libsecret/secret.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

constexpr const char* kDomain = "secure-store";
constexpr const char* kServiceName = "org.freedesktop.secrets";
constexpr const char* kLabel = "ZEPA logins";

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
struct GVariantUnref {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
struct GObjectUnref {
    void operator()(void* object) const { g_object_unref(object); }
};
struct GFree {
    void operator()(char* text) const { g_free(text); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;
using VariantPtr = std::unique_ptr<GVariant, GVariantUnref>;
using ConnectionPtr = std::unique_ptr<GDBusConnection, GObjectUnref>;

const SecretSchema* schema() {
    static const SecretSchema value = [] {
        SecretSchema made {};
        made.name = "org.zepa.SecureStore";
        made.flags = SECRET_SCHEMA_NONE;
        made.attributes[0] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return made;
    }();
    return &value;
}

Error serviceError(GError* raw) {
    ErrorPtr error(raw);
    // libsecret's messages name the call and the bus, never the secret.
    return makeError(kDomain, std::string("secret service: ") + (error ? error->message : "unknown failure"));
}

/// The session bus as the desktop announces it, or its per-user socket; never a bus started
/// on demand (GLib would otherwise launch one for an X11 display).
std::optional<std::string> sessionBusAddress() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return address;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return std::nullopt;
    const std::filesystem::path socket = std::filesystem::path(runtime) / "bus";
    std::error_code error;
    if (!std::filesystem::exists(socket, error)) return std::nullopt;
    std::unique_ptr<char, GFree> escaped(g_dbus_address_escape_value(socket.c_str()));
    return std::string("unix:path=") + escaped.get();
}

VariantPtr call(GDBusConnection* bus, const char* destination, const char* path, const char* interface,
    const char* method, GVariant* parameters, const char* replyType, int timeoutMs) {
    GError* error = nullptr;
    VariantPtr reply(g_dbus_connection_call_sync(bus, destination, path, interface, method, parameters,
        G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NO_AUTO_START, timeoutMs, nullptr, &error));
    ErrorPtr dropped(error);
    return reply;
}

/// The session bus libsecret talks over, held for one call. GLib's shared session bus ends
/// the whole process when the bus goes away; losing the keyring must only fail the call.
ConnectionPtr sharedBusThatNeverQuits() {
    GError* error = nullptr;
    ConnectionPtr bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    ErrorPtr dropped(error);
    if (bus) g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
    return bus;
}

} // namespace

SecretServiceClient::State SecretServiceClient::probe(int timeoutMs) {
    const auto address = sessionBusAddress();
    if (!address) return State::NoSessionBus;
    GError* error = nullptr;
    ConnectionPtr bus(g_dbus_connection_new_for_address_sync(address->c_str(),
        static_cast<GDBusConnectionFlags>(
            G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error));
    ErrorPtr dropped(error);
    if (!bus) return State::NoSessionBus;

    const auto owned = call(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", kServiceName), "(b)", timeoutMs);
    gboolean hasOwner = FALSE;
    if (owned) g_variant_get(owned.get(), "(b)", &hasOwner);
    if (!hasOwner) return State::NoService;

    const auto alias = call(bus.get(), kServiceName, "/org/freedesktop/secrets",
        "org.freedesktop.Secret.Service", "ReadAlias", g_variant_new("(s)", "default"), "(o)", timeoutMs);
    if (!alias) return State::NoService;
    const char* collection = nullptr;
    g_variant_get(alias.get(), "(&o)", &collection);
    if (std::string(collection) == "/") return State::NoDefaultCollection;

    const auto locked = call(bus.get(), kServiceName, collection, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"), "(v)", timeoutMs);
    if (!locked) return State::NoService;
    GVariant* value = nullptr;
    g_variant_get(locked.get(), "(v)", &value);
    VariantPtr held(value);
    const bool isLocked
        = !g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) || g_variant_get_boolean(value);
    return isLocked ? State::Locked : State::Available;
}

Result<std::optional<std::string>> SecretServiceClient::lookup(const std::string& account) {
    const auto bus = sharedBusThatNeverQuits();
    if (!bus) return makeError(kDomain, "secret service: no session bus");
    GError* error = nullptr;
    char* secret
        = secret_password_lookup_sync(schema(), nullptr, &error, "account", account.c_str(), nullptr);
    if (error) return serviceError(error);
    if (!secret) return std::optional<std::string>();
    std::string value(secret);
    secret_password_free(secret); // wipes the copy libsecret held
    return std::optional<std::string>(std::move(value));
}

Result<void> SecretServiceClient::store(const std::string& account, const std::string& secret) {
    const auto bus = sharedBusThatNeverQuits();
    if (!bus) return makeError(kDomain, "secret service: no session bus");
    GError* error = nullptr;
    const gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, kLabel,
        secret.c_str(), nullptr, &error, "account", account.c_str(), nullptr);
    if (!stored || error) return serviceError(error);
    return {};
}

Result<void> SecretServiceClient::clear(const std::string& account) {
    const auto bus = sharedBusThatNeverQuits();
    if (!bus) return makeError(kDomain, "secret service: no session bus");
    GError* error = nullptr;
    secret_password_clear_sync(schema(), nullptr, &error, "account", account.c_str(), nullptr);
    if (error) return serviceError(error);
    return {};
}
