#include "core/secret_service.h"

#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "common/diagnostic_log.h"
#include "common/session_bus.h"
#include "core/credential_store.h"

namespace {

const SecretSchema* schema() {
    // Matching on attributes only lets `secret-tool lookup service S username U` find our items.
    static const SecretSchema s = {"org.norvane.Password",
                                   SECRET_SCHEMA_DONT_MATCH_NAME,
                                   {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                   0,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr};
    return &s;
}

// Cancels a GCancellable when the deadline passes before the call returns.
class Deadline {
  public:
    explicit Deadline(int timeout_ms) : cancellable_(g_cancellable_new()) {
        watcher_ = std::thread([this, timeout_ms] {
            std::unique_lock lock(mutex_);
            if (!cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                              [this] { return done_; }))
                g_cancellable_cancel(cancellable_);
        });
    }
    ~Deadline() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        cv_.notify_all();
        watcher_.join();
        g_object_unref(cancellable_);
    }
    GCancellable* get() const { return cancellable_; }

  private:
    GCancellable* cancellable_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread watcher_;
};

std::string take_message(GError* error) {
    std::string message = error && error->message ? error->message : "unknown Secret Service error";
    if (error) g_error_free(error);
    return message;
}

}  // namespace

namespace secret_service {

void store(const std::string& service, const std::string& username, const std::string& password,
           int timeout_ms) {
    Deadline deadline(timeout_ms);
    GError* error = nullptr;
    const std::string label = service + ": " + username;
    const gboolean ok = secret_password_store_sync(
        schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), password.c_str(), deadline.get(),
        &error, "service", service.c_str(), "username", username.c_str(), nullptr);
    if (!ok) throw NorvaneError("Secret Service refused the password: " + take_message(error));
}

std::optional<std::string> lookup(const std::string& service, const std::string& username,
                                  int timeout_ms) {
    Deadline deadline(timeout_ms);
    GError* error = nullptr;
    gchar* value =
        secret_password_lookup_sync(schema(), deadline.get(), &error, "service", service.c_str(),
                                    "username", username.c_str(), nullptr);
    if (error) throw NorvaneError("Secret Service lookup failed: " + take_message(error));
    if (!value) return std::nullopt;
    std::string out(value);
    secret_password_free(value);
    return out;
}

bool remove(const std::string& service, const std::string& username, int timeout_ms) {
    Deadline deadline(timeout_ms);
    GError* error = nullptr;
    const gboolean removed =
        secret_password_clear_sync(schema(), deadline.get(), &error, "service", service.c_str(),
                                   "username", username.c_str(), nullptr);
    if (error) throw NorvaneError("Secret Service removal failed: " + take_message(error));
    return removed;
}

}  // namespace secret_service

namespace {
// One call on the session bus; the reply, or nullptr when the call failed or timed out.
GVariant* bus_call(GDBusConnection* bus, const char* destination, const char* path,
                   const char* interface, const char* method, GVariant* args,
                   const char* reply_type, int timeout_ms) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, destination, path, interface, method, args, G_VARIANT_TYPE(reply_type),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, timeout_ms, nullptr, &error);
    g_clear_error(&error);
    return reply;
}

constexpr const char* SECRETS_NAME = "org.freedesktop.secrets";

// Whether a program holds the Secret Service's name on the bus; nullopt when the bus
// does not answer.
std::optional<bool> service_running(GDBusConnection* bus, int timeout_ms) {
    GVariant* owned =
        bus_call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                 "NameHasOwner", g_variant_new("(s)", SECRETS_NAME), "(b)", timeout_ms);
    if (!owned) return std::nullopt;
    gboolean has_owner = FALSE;
    g_variant_get(owned, "(b)", &has_owner);
    g_variant_unref(owned);
    return has_owner != FALSE;
}

// A working Secret Service names its default collection ("/" while it has none, which it
// creates on the first store). Reading an alias needs no unlocking, so nothing is prompted.
bool service_answers(GDBusConnection* bus, int timeout_ms) {
    GVariant* alias =
        bus_call(bus, SECRETS_NAME, "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
                 "ReadAlias", g_variant_new("(s)", "default"), "(o)", timeout_ms);
    if (!alias) return false;
    g_variant_unref(alias);
    return true;
}

// The bus would start a Secret Service on the first call that needs one.
bool service_activatable(GDBusConnection* bus, int timeout_ms) {
    GVariant* names =
        bus_call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                 "ListActivatableNames", nullptr, "(as)", timeout_ms);
    if (!names) return false;
    GVariantIter* iter = nullptr;
    g_variant_get(names, "(as)", &iter);
    bool found = false;
    const gchar* name = nullptr;
    while (!found && g_variant_iter_loop(iter, "&s", &name))
        found = std::string_view(name) == SECRETS_NAME;
    g_variant_iter_free(iter);
    g_variant_unref(names);
    return found;
}
}  // namespace

bool probe_fallback_store() {
    // Only asks the bus: the probe stores nothing, so a locked or not yet created keyring shows
    // no prompt before the window; that prompt comes when a password is first stored or read.
    if (!session_bus_present()) return false;
    constexpr int PROBE_TIMEOUT_MS = 1500;
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    g_clear_error(&error);
    if (!bus) return false;
    const std::optional<bool> running = service_running(bus, PROBE_TIMEOUT_MS);
    const bool usable = running && (*running ? service_answers(bus, PROBE_TIMEOUT_MS)
                                             : service_activatable(bus, PROBE_TIMEOUT_MS));
    g_object_unref(bus);
    return usable;
}
