#include "drives/gvfs_shares.h"

#include <gio/gio.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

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

struct GErrorFree {
    void operator()(GError* e) const {
        if (e) g_error_free(e);
    }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GFree {
    void operator()(void* p) const { g_free(p); }
};
using GText = std::unique_ptr<char, GFree>;

std::string text_of(char* owned) {
    GText held(owned);
    return held ? held.get() : "";
}

// Runs one asynchronous GIO call on a main context of this thread's own until its callback says
// it is done, or cancels it after `limit`.
class PrivateLoop {
  public:
    PrivateLoop() : context_(g_main_context_new()) { g_main_context_push_thread_default(context_); }
    ~PrivateLoop() {
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }
    PrivateLoop(const PrivateLoop&) = delete;
    PrivateLoop& operator=(const PrivateLoop&) = delete;

    // False when `limit` passed first (the call is cancelled and then waited for).
    bool run(GCancellable* cancellable, std::chrono::milliseconds limit) {
        struct Timer {
            GCancellable* cancellable;
            bool fired = false;
        } timer{cancellable};
        GSource* timeout = g_timeout_source_new(static_cast<guint>(limit.count()));
        g_source_set_callback(
            timeout,
            [](gpointer data) -> gboolean {
                auto* t = static_cast<Timer*>(data);
                t->fired = true;
                g_cancellable_cancel(t->cancellable);
                return G_SOURCE_REMOVE;
            },
            &timer, nullptr);
        g_source_attach(timeout, context_);
        while (!done_) g_main_context_iteration(context_, TRUE);
        g_source_destroy(timeout);
        g_source_unref(timeout);
        return !timer.fired;
    }
    void finish() { done_ = true; }

  private:
    GMainContext* context_;
    bool done_ = false;
};

constexpr auto MOUNT_LIST_LIMIT = std::chrono::seconds(10);

std::string seconds(std::chrono::milliseconds limit) {
    return std::to_string((limit.count() + 999) / 1000);
}

// Escapes what a URI's server or path part must not hold as it is.
std::string escaped(const std::string& part) {
    return text_of(g_uri_escape_string(part.c_str(), nullptr, FALSE));
}

// The process's volume monitor, made once on a thread of its own that runs its main context for
// good: GVfs tells the monitor of mounts and unmounts by signals on the context it was made on,
// so the list stays current; and made once, the monitor leaks nothing (gvfs's remote volume
// monitors leak a little each time a volume monitor is dropped and made again).
class MountWatcher {
  public:
    static MountWatcher& shared() {
        static MountWatcher& watcher = *new MountWatcher;  // lives as long as the process
        return watcher;
    }

    Result<std::vector<MountedShare>> smb_shares(std::chrono::milliseconds limit) {
        struct Request {
            GVolumeMonitor* monitor;
            std::mutex mutex;
            std::condition_variable done_cv;
            bool done = false;
            std::vector<MountedShare> shares;
        };
        auto request = std::make_shared<Request>();
        request->monitor = monitor_;
        auto* held = new std::shared_ptr<Request>(request);
        g_main_context_invoke_full(
            context_, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                auto& r = **static_cast<std::shared_ptr<Request>*>(data);
                std::vector<MountedShare> shares;
                GList* mounts = g_volume_monitor_get_mounts(r.monitor);
                for (GList* m = mounts; m; m = m->next) {
                    GMount* mount = G_MOUNT(m->data);
                    GObjectPtr<GFile> root(g_mount_get_root(mount));
                    const std::string uri = text_of(g_file_get_uri(root.get()));
                    if (uri.rfind("smb://", 0) == 0)
                        shares.push_back({uri, text_of(g_mount_get_name(mount)),
                                          text_of(g_file_get_path(root.get()))});
                }
                g_list_free_full(mounts, g_object_unref);
                {
                    std::lock_guard lock(r.mutex);
                    r.shares = std::move(shares);
                    r.done = true;
                }
                r.done_cv.notify_all();
                return G_SOURCE_REMOVE;
            },
            held, [](gpointer data) { delete static_cast<std::shared_ptr<Request>*>(data); });
        std::unique_lock lock(request->mutex);
        if (!request->done_cv.wait_for(lock, limit, [&] { return request->done; }))
            return Failure{"GIO did not list the mounts within " + seconds(limit) + " s"};
        return std::move(request->shares);
    }

  private:
    MountWatcher() : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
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
    std::string uri = "smb://" + escaped(parts[0]);
    for (std::size_t i = 1; i < parts.size(); ++i) uri += "/" + escaped(parts[i]);
    return uri;
}

Status available() {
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
    PrivateLoop loop;
    GObjectPtr<GFile> location(g_file_new_for_uri(uri.c_str()));
    GObjectPtr<GMountOperation> operation(g_mount_operation_new());
    GObjectPtr<GCancellable> cancellable(g_cancellable_new());

    // The password is given once; a second request means the server refused it.
    struct Answer {
        std::string user, password;
        int asked = 0;
    } answer{user, password};
    g_signal_connect(operation.get(), "ask-password",
                     G_CALLBACK(+[](GMountOperation* op, const char*, const char*, const char*,
                                    GAskPasswordFlags, gpointer data) {
                         auto* a = static_cast<Answer*>(data);
                         if (++a->asked > 1) {
                             g_mount_operation_reply(op, G_MOUNT_OPERATION_ABORTED);
                             return;
                         }
                         g_mount_operation_set_username(op, a->user.c_str());
                         g_mount_operation_set_password(op, a->password.c_str());
                         g_mount_operation_set_password_save(op, G_PASSWORD_SAVE_NEVER);
                         g_mount_operation_reply(op, G_MOUNT_OPERATION_HANDLED);
                     }),
                     &answer);
    g_signal_connect(operation.get(), "ask-question",
                     G_CALLBACK(+[](GMountOperation* op, const char*, const char**, gpointer) {
                         g_mount_operation_reply(op, G_MOUNT_OPERATION_ABORTED);
                     }),
                     nullptr);

    struct Outcome {
        PrivateLoop* loop;
        GError* error = nullptr;
    } outcome{&loop};
    g_file_mount_enclosing_volume(
        location.get(), G_MOUNT_MOUNT_NONE, operation.get(), cancellable.get(),
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* o = static_cast<Outcome*>(data);
            g_file_mount_enclosing_volume_finish(G_FILE(source), result, &o->error);
            o->loop->finish();
        },
        &outcome);
    const bool in_time = loop.run(cancellable.get(), limit);
    ErrorPtr error(outcome.error);
    if (!error) return {};
    if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_ALREADY_MOUNTED)) return {};
    if (!in_time) return Failure{"no answer from the server within " + seconds(limit) + " s"};
    if (answer.asked > 1 || g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_FAILED_HANDLED))
        return Failure{"the server refused the user name or the password"};
    return Failure{error->message};
}

Result<std::vector<MountedShare>> mounted_shares() {
    return MountWatcher::shared().smb_shares(MOUNT_LIST_LIMIT);
}

Status unmount(const std::string& uri, std::chrono::milliseconds limit) {
    PrivateLoop loop;
    GObjectPtr<GFile> location(g_file_new_for_uri(uri.c_str()));
    GError* find_error = nullptr;
    GObjectPtr<GMount> mount(g_file_find_enclosing_mount(location.get(), nullptr, &find_error));
    if (!mount) {
        ErrorPtr error(find_error);
        return Failure{error ? error->message : "no mount holds " + uri};
    }
    GObjectPtr<GCancellable> cancellable(g_cancellable_new());
    struct Outcome {
        PrivateLoop* loop;
        GError* error = nullptr;
    } outcome{&loop};
    g_mount_unmount_with_operation(
        mount.get(), G_MOUNT_UNMOUNT_NONE, nullptr, cancellable.get(),
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* o = static_cast<Outcome*>(data);
            g_mount_unmount_with_operation_finish(G_MOUNT(source), result, &o->error);
            o->loop->finish();
        },
        &outcome);
    const bool in_time = loop.run(cancellable.get(), limit);
    ErrorPtr error(outcome.error);
    if (!error) return {};
    if (!in_time) return Failure{"no answer from GVfs within " + seconds(limit) + " s"};
    return Failure{error->message};
}

}  // namespace gvfs_shares
