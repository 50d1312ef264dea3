#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

// SMB shares through GIO and GVfs, as the desktop's file manager mounts them: no root, no
// mount.cifs. Every call talks to the session's GVfs daemon (gvfsd) over D-Bus and waits for
// its answer on a main context of its own, so any thread may call.
namespace gvfs_shares {

// "smb://server/share" for "\\server\share" (a deeper path too: "\\server\share\dir" gives
// "smb://server/share/dir"); nullopt for anything that is no UNC path of a share. Server and
// path parts are escaped as a URI needs them.
std::optional<std::string> smb_uri(const std::string& unc);

// "\\server\share" for "smb://server/share/" (a user name in the URI left out, escapes undone):
// the form a share's profile names it by.
std::string unc_path(const std::string& uri);

// Whether this session's GIO reaches a GVfs daemon that mounts smb:// locations; otherwise the
// reason ("GVfs is not running in this session (no gvfsd on the session bus)").
Status available();

// Mounts `uri` as `user` ("DOMAIN\user" names the domain too; empty leaves GVfs's default, the
// login name, or with no password either logs in anonymously) with `password`, answering GVfs's
// password request itself and never asking anyone; a second request (a refused password) ends the
// attempt. A mount already there counts as done. The failure says why in GVfs's words ("Failed to
// mount Windows share: Permission denied"), or "no answer from the server within N s" after
// `limit`.
Status mount(const std::string& uri, const std::string& user, const std::string& password,
             std::chrono::milliseconds limit);

// One SMB share mounted in this session.
struct MountedShare {
    std::string uri;         // "smb://server/share/"
    std::string name;        // as GVfs names it: "share on server"
    std::string local_path;  // where programs see it (GVfs's FUSE folder); empty without FUSE
};

// Every SMB share mounted in this session, in GVfs's order.
Result<std::vector<MountedShare>> mounted_shares();

// Unmounts the mount that holds `uri`.
Status unmount(const std::string& uri, std::chrono::milliseconds limit);

}  // namespace gvfs_shares
