#include "drives/gvfs_shares.h"

#include <gio/gio.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "common/diagnostic_log.h"
#include "common/session_bus.h"

namespace gvfs_shares {

namespace {

template <class T>
struct GObjectUnref {
    void operator()(T* object) const {
        if (object) g_object_unref(object);
    }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref<T>>;

struct GFree {
    void operator()(void* p) const { g_free(p); }
};
using GText = std::unique_ptr<char, GFree>;

std::string text_of(char* owned) {
    GText held(owned);
    return held ? held.get() : "";
}

constexpr auto MOUNT_LIST_LIMIT = std::chrono::seconds(10);
// After its time limit a call is cancelled; GVfs then answers within this time.
constexpr auto CANCEL_WAIT = std::chrono::seconds(2);

std::string seconds(std::chrono::milliseconds limit) {
    return std::to_string((limit.count() + 999) / 1000);
}

// Escapes what a URI's server or path part must not hold as it is.
std::string escaped(const std::string& part) {
    return text_of(g_uri_escape_string(part.c_str(), nullptr, FALSE));
}

// One thread of the process's own runs a GIO main context for good, and every GIO call here
// runs on it. GVfs keeps D-Bus proxies on the context a call was made on: calls on contexts made
// and dropped for each call leak those proxies (found by LeakSanitizer), and the volume monitor
// made there once stays current through GVfs's signals of mounts and unmounts.
class GioThread {
  public:
    static GioThread& shared() {
        static GioThread& thread = *new GioThread;  // lives as long as the process
        return thread;
    }
    GVolumeMonitor* monitor() const { return monitor_; }  // on the GIO thread only

    // Runs `work` on the GIO thread; returns at once.
    void post(std::function<void()> work) {
        g_main_context_invoke_full(
            context_, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            new std::function<void()>(std::move(work)),
            [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    }

  private:
    GioThread() : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
        std::mutex mutex;
        std::condition_variable made;
        bool ready = false;
        std::thread([this, &mutex, &made, &ready] {
            g_main_context_push_thread_default(context_);
            GVolumeMonitor* monitor = g_volume_monitor_get();
            {
                // Told under the lock: once it is released the maker may return, and the
                // lock, the flag and the condition are gone.
                std::lock_guard lock(mutex);
                monitor_ = monitor;
                ready = true;
                made.notify_all();
            }
            g_main_loop_run(loop_);
        }).detach();
        std::unique_lock lock(mutex);
        made.wait(lock, [&] { return ready; });
    }

    GMainContext* context_;
    GMainLoop* loop_;
    GVolumeMonitor* monitor_ = nullptr;
};

// An asynchronous call on the GIO thread and the caller waiting for it. The call's callback
// holds it until it ends, also after the caller has given up.
struct AsyncCall {
    GCancellable* cancellable = g_cancellable_new();
    std::mutex mutex;
    std::condition_variable ended_cv;
    bool ended = false;
    GError* error = nullptr;
    ~AsyncCall() {
        g_object_unref(cancellable);
        if (error) g_error_free(error);
    }
    void end(GError* e) {
        std::lock_guard lock(mutex);
        error = e;
        ended = true;
        ended_cv.notify_all();
    }
    // False when `limit` passed first: the call is cancelled and given a little more time.
    bool wait(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        if (ended_cv.wait_for(lock, limit, [this] { return ended; })) return true;
        g_cancellable_cancel(cancellable);
        ended_cv.wait_for(lock, CANCEL_WAIT, [this] { return ended; });
        return false;
    }
};

// The user data of a GIO callback that keeps its call alive until end_call lets go of it.
std::shared_ptr<AsyncCall>* hold(std::shared_ptr<AsyncCall> call) {
    return new std::shared_ptr<AsyncCall>(std::move(call));
}

// The GIO callback of an asynchronous call made with hold(call): ends the call with what
// `finish` says.
template <class Source, gboolean (*finish)(Source*, GAsyncResult*, GError**)>
void end_call(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::shared_ptr<AsyncCall>> held(
        static_cast<std::shared_ptr<AsyncCall>*>(data));
    GError* error = nullptr;
    finish(reinterpret_cast<Source*>(source), result, &error);
    (*held)->end(error);
}

// "DOMAIN\user" as its domain and user; a name without a backslash has no domain.
std::pair<std::string, std::string> split_domain(const std::string& name) {
    const auto slash = name.find('\\');
    if (slash == std::string::npos) return {{}, name};
    return {name.substr(0, slash), name.substr(slash + 1)};
}

struct MountCall : AsyncCall {
    std::string uri, user, password;
    int asked = 0;  // password requests (on the GIO thread)
};

// GVfs answers an unmount before this process's volume monitor hears of it (the answer and
// the notice come from two daemons), so the call also waits for the mount to leave the
// monitor: a listing made right after it no longer shows the share.
struct UnmountCall : AsyncCall {
    std::string uri;
    std::string root;   // the mount's root URI (on the GIO thread)
    gulong watch = 0;   // the monitor's "mount-removed" handler (on the GIO thread)
    bool gone = false;  // under the mutex
    void mark_gone() {
        std::lock_guard lock(mutex);
        gone = true;
        ended_cv.notify_all();
    }
    bool wait_gone(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(mutex);
        return ended_cv.wait_until(lock, deadline, [this] { return gone; });
    }
};

std::string root_uri(GMount* mount) {
    GObjectPtr<GFile> root(g_mount_get_root(mount));
    return text_of(g_file_get_uri(root.get()));
}

// The SMB shares the volume monitor holds (on the GIO thread).
std::vector<MountedShare> smb_mounts() {
    std::vector<MountedShare> shares;
    GList* mounts = g_volume_monitor_get_mounts(GioThread::shared().monitor());
    for (GList* m = mounts; m; m = m->next) {
        GMount* mount = G_MOUNT(m->data);
        GObjectPtr<GFile> root(g_mount_get_root(mount));
        const std::string uri = text_of(g_file_get_uri(root.get()));
        if (uri.rfind("smb://", 0) == 0)
            shares.push_back(
                {uri, text_of(g_mount_get_name(mount)), text_of(g_file_get_path(root.get()))});
    }
    g_list_free_full(mounts, g_object_unref);
    return shares;
}

bool monitor_lists(const std::string& root) {
    return std::ranges::any_of(smb_mounts(),
                               [&](const MountedShare& share) { return share.uri == root; });
}

UnmountCall& unmount_call(gpointer held) {
    return static_cast<UnmountCall&>(**static_cast<std::shared_ptr<AsyncCall>*>(held));
}

// Watches the monitor for `call`'s mount leaving it (on the GIO thread).
void watch_removal(const std::shared_ptr<UnmountCall>& call) {
    call->watch = g_signal_connect_data(
        GioThread::shared().monitor(), "mount-removed",
        G_CALLBACK(+[](GVolumeMonitor* monitor, GMount* mount, gpointer held) {
            UnmountCall& c = unmount_call(held);
            if (root_uri(mount) != c.root) return;
            c.mark_gone();
            g_signal_handler_disconnect(monitor, std::exchange(c.watch, 0));
        }),
        hold(call),
        +[](gpointer held, GClosure*) { delete static_cast<std::shared_ptr<AsyncCall>*>(held); },
        GConnectFlags{});
}

// The GIO callback of the unmount: ends the call, and notes a mount that has already left the
// monitor. Both the monitor's notice and this answer arrive on the GIO thread, so a mount
// still listed here is one whose notice is yet to come.
void end_unmount(GObject* source, GAsyncResult* result, gpointer held) {
    std::unique_ptr<std::shared_ptr<AsyncCall>> call(
        static_cast<std::shared_ptr<AsyncCall>*>(held));
    GError* error = nullptr;
    UnmountCall& c = unmount_call(held);
    if (g_mount_unmount_with_operation_finish(G_MOUNT(source), result, &error) &&
        !monitor_lists(c.root))
        c.mark_gone();
    c.end(error);
}

void unwatch_removal(const std::shared_ptr<UnmountCall>& call) {
    if (call->watch)
        g_signal_handler_disconnect(GioThread::shared().monitor(), std::exchange(call->watch, 0));
}

}  // namespace

std::optional<std::string> smb_uri(const std::string& unc) {
    if (unc.size() < 5 || unc[0] != '\\' || unc[1] != '\\') return std::nullopt;
    std::vector<std::string> parts;
    std::string part;
    for (std::size_t i = 2; i <= unc.size(); ++i) {
        if (i == unc.size() || unc[i] == '\\' || unc[i] == '/') {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += unc[i];
        }
    }
    if (parts.size() < 2) return std::nullopt;
    std::string uri = "smb://";
    uri += escaped(parts[0]);
    for (std::size_t i = 1; i < parts.size(); ++i) {
        uri += '/';
        uri += escaped(parts[i]);
    }
    return uri;
}

std::string unc_path(const std::string& uri) {
    std::string rest = uri.rfind("smb://", 0) == 0 ? uri.substr(6) : uri;
    const auto path_start = rest.find('/');
    if (const auto at = rest.rfind('@', path_start); at != std::string::npos) rest.erase(0, at + 1);
    while (!rest.empty() && rest.back() == '/') rest.pop_back();
    std::string unc = "\\\\";
    char* plain = g_uri_unescape_string(rest.c_str(), nullptr);
    for (char c : plain ? text_of(plain) : rest) unc += c == '/' ? '\\' : c;
    return unc;
}

Status available() {
    if (!session_bus_present())
        return Failure{
            "there is no D-Bus session bus here, so GVfs cannot run (start Norvane "
            "from a desktop session)"};
    GVfs* vfs = g_vfs_get_default();
    if (!vfs || !g_vfs_is_active(vfs) || std::string(G_OBJECT_TYPE_NAME(vfs)) != "GDaemonVfs")
        return Failure{"GVfs is not running in this session (no gvfsd on the session bus)"};
    for (const gchar* const* scheme = g_vfs_get_supported_uri_schemes(vfs); scheme && *scheme;
         ++scheme)
        if (std::string(*scheme) == "smb") return {};
    return Failure{"GVfs here cannot mount SMB shares (the package gvfs-backends is missing)"};
}

Status mount(const std::string& uri, const std::string& user, const std::string& password,
             std::chrono::milliseconds limit) {
    auto call = std::make_shared<MountCall>();
    call->uri = uri;
    call->user = user;
    call->password = password;
    GioThread::shared().post([call] {
        GObjectPtr<GFile> location(g_file_new_for_uri(call->uri.c_str()));
        GObjectPtr<GMountOperation> operation(g_mount_operation_new());
        // The password is given once; a second request means the server refused it.
        g_signal_connect(operation.get(), "ask-password",
                         G_CALLBACK(+[](GMountOperation* op, const char*, const char*, const char*,
                                        GAskPasswordFlags flags, gpointer data) {
                             auto* c = static_cast<MountCall*>(data);
                             if (++c->asked > 1) {
                                 g_mount_operation_reply(op, G_MOUNT_OPERATION_ABORTED);
                                 return;
                             }
                             if (c->user.empty() && c->password.empty() &&
                                 (flags & G_ASK_PASSWORD_ANONYMOUS_SUPPORTED)) {
                                 g_mount_operation_set_anonymous(op, TRUE);
                                 g_mount_operation_reply(op, G_MOUNT_OPERATION_HANDLED);
                                 return;
                             }
                             const auto name = split_domain(c->user);  // domain, user
                             if (!name.first.empty())
                                 g_mount_operation_set_domain(op, name.first.c_str());
                             if (!name.second.empty())
                                 g_mount_operation_set_username(op, name.second.c_str());
                             g_mount_operation_set_password(op, c->password.c_str());
                             g_mount_operation_set_password_save(op, G_PASSWORD_SAVE_NEVER);
                             g_mount_operation_reply(op, G_MOUNT_OPERATION_HANDLED);
                         }),
                         call.get());
        g_signal_connect(operation.get(), "ask-question",
                         G_CALLBACK(+[](GMountOperation* op, const char*, const char**, gpointer) {
                             g_mount_operation_reply(op, G_MOUNT_OPERATION_ABORTED);
                         }),
                         nullptr);
        g_file_mount_enclosing_volume(
            location.get(), G_MOUNT_MOUNT_NONE, operation.get(), call->cancellable,
            end_call<GFile, g_file_mount_enclosing_volume_finish>, hold(call));
    });
    const bool in_time = call->wait(limit);
    std::lock_guard lock(call->mutex);
    if (!call->ended) return Failure{"no answer from the server within " + seconds(limit) + " s"};
    if (!call->error) return {};
    if (g_error_matches(call->error, G_IO_ERROR, G_IO_ERROR_ALREADY_MOUNTED)) return {};
    if (!in_time) return Failure{"no answer from the server within " + seconds(limit) + " s"};
    if (call->asked > 1 || g_error_matches(call->error, G_IO_ERROR, G_IO_ERROR_FAILED_HANDLED))
        return Failure{"the server refused the user name or the password"};
    return Failure{call->error->message};
}

Result<std::vector<MountedShare>> mounted_shares() {
    struct ListCall : AsyncCall {
        std::vector<MountedShare> shares;
    };
    auto call = std::make_shared<ListCall>();
    GioThread::shared().post([call] {
        std::vector<MountedShare> shares = smb_mounts();
        {
            std::lock_guard lock(call->mutex);
            call->shares = std::move(shares);
        }
        call->end(nullptr);
    });
    if (!call->wait(MOUNT_LIST_LIMIT))
        return Failure{"GIO did not list the mounts within " + seconds(MOUNT_LIST_LIMIT) + " s"};
    std::lock_guard lock(call->mutex);
    return std::move(call->shares);
}

Status unmount(const std::string& uri, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto call = std::make_shared<UnmountCall>();
    call->uri = uri;
    GioThread::shared().post([call] {
        GObjectPtr<GFile> location(g_file_new_for_uri(call->uri.c_str()));
        GError* error = nullptr;
        GObjectPtr<GMount> mount(g_file_find_enclosing_mount(location.get(), nullptr, &error));
        if (!mount)
            return call->end(error ? error
                                   : g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND,
                                                 "no mount holds %s", call->uri.c_str()));
        call->root = root_uri(mount.get());
        watch_removal(call);
        g_mount_unmount_with_operation(mount.get(), G_MOUNT_UNMOUNT_NONE, nullptr,
                                       call->cancellable, end_unmount, hold(call));
    });
    const bool in_time = call->wait(limit);
    const bool answered = [&] {
        std::lock_guard lock(call->mutex);
        return call->ended && !call->error;
    }();
    const bool gone = answered && call->wait_gone(deadline);
    GioThread::shared().post([call] { unwatch_removal(call); });
    std::lock_guard lock(call->mutex);
    if (!call->ended || (!in_time && call->error))
        return Failure{"no answer from GVfs within " + seconds(limit) + " s"};
    if (call->error) return Failure{call->error->message};
    if (!gone)
        diag_log().warning("GVfs unmounted " + call->uri +
                           " but this process's list of mounts still held it after " +
                           seconds(limit) + " s");
    return {};
}

}  // namespace gvfs_shares
