#include "kit/sdk/SecretServiceClient.h"

#include <libsecret/secret.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>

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
struct GHashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct SecretValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using ConnectionPtr = std::unique_ptr<GDBusConnection, GObjectUnref>;
using ServicePtr = std::unique_ptr<SecretService, GObjectUnref>;
using AttributesPtr = std::unique_ptr<GHashTable, GHashTableUnref>;
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;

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

/// libsecret's shared service talks over GLib's shared session bus, and both stay on the bus
/// they first met: after the desktop's bus restarted, or with another bus named in the
/// environment, they would reach a closed connection or the wrong keyring. So each call first
/// lets them go when the bus named now is another one or theirs has closed; GLib makes its
/// shared bus again, for the address named now, once nothing holds the old one. (libsecret's
/// password calls keep a service of their own that nothing lets go, so they are not used.)
/// GLib's shared bus also ends the whole process when its bus goes away: losing the keyring
/// must only fail the call.
class SharedBus {
public:
    /// The service on the bus the environment names now.
    Result<ServicePtr> service() {
        const auto address = sessionBusAddress();
        if (!address) return makeError(kDomain, "secret service: no session bus");
        std::lock_guard lock(m_mutex);
        if (!m_bus || *address != m_address || g_dbus_connection_is_closed(m_bus.get())) {
            if (auto followed = follow(*address); !followed) return followed.error();
        }
        GError* error = nullptr;
        ServicePtr service(secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error));
        if (!service) return serviceError(error);
        return service;
    }

private:
    Result<void> follow(const std::string& address) {
        if (!letTheOldBusGo()) return makeError(kDomain, "secret service: the old session bus is still held");
        GError* error = nullptr;
        ConnectionPtr bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
        ErrorPtr dropped(error);
        if (!bus || g_dbus_connection_is_closed(bus.get()))
            return makeError(kDomain, "secret service: no session bus");
        g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
        m_bus = std::move(bus);
        m_address = address;
        return {};
    }

    /// Drops libsecret's service and this hold on the bus; false when something else still
    /// holds the bus, so that GLib would hand out the old one again.
    bool letTheOldBusGo() {
        secret_service_disconnect();
        if (!m_bus) return true;
        GWeakRef old;
        g_weak_ref_init(&old, m_bus.get());
        m_bus.reset();
        // What the service's watch and the closed bus leave to GLib's default loop lets go of
        // the bus there.
        while (g_main_context_iteration(nullptr, FALSE)) { }
        ConnectionPtr held(static_cast<GDBusConnection*>(g_weak_ref_get(&old)));
        g_weak_ref_clear(&old);
        return !held;
    }

    std::mutex m_mutex;
    ConnectionPtr m_bus; // GLib's shared bus, held to see when it closes
    std::string m_address;
};

SharedBus& sharedBus() {
    static SharedBus bus;
    return bus;
}

AttributesPtr attributesFor(const std::string& account) {
    return AttributesPtr(secret_attributes_build(schema(), "account", account.c_str(), nullptr));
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
    auto service = sharedBus().service();
    if (!service) return service.error();
    GError* error = nullptr;
    SecretValuePtr secret(
        secret_service_lookup_sync(service->get(), schema(), attributesFor(account).get(), nullptr, &error));
    if (error) return serviceError(error);
    if (!secret) return std::optional<std::string>();
    // libsecret wipes its copy when the value goes.
    const char* text = secret_value_get_text(secret.get());
    if (!text) return makeError(kDomain, "secret service: the stored secret is not text");
    return std::optional<std::string>(text);
}

Result<void> SecretServiceClient::store(const std::string& account, const std::string& secret) {
    auto service = sharedBus().service();
    if (!service) return service.error();
    SecretValuePtr value(secret_value_new(secret.data(), gssize(secret.size()), "text/plain"));
    GError* error = nullptr;
    const gboolean stored = secret_service_store_sync(service->get(), schema(), attributesFor(account).get(),
        SECRET_COLLECTION_DEFAULT, kLabel, value.get(), nullptr, &error);
    if (!stored || error) return serviceError(error);
    return {};
}

Result<void> SecretServiceClient::clear(const std::string& account) {
    auto service = sharedBus().service();
    if (!service) return service.error();
    GError* error = nullptr;
    secret_service_clear_sync(service->get(), schema(), attributesFor(account).get(), nullptr, &error);
    if (error) return serviceError(error);
    return {};
}
