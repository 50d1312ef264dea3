#include "drives/gvfs_shares.h"
#include "startup/capability_probes.h"

// The Windows networking, drive and registry interfaces do not exist here.
bool probe_windows_api() {
    return false;
}
// Shares are mounted through GVfs, as the desktop's file manager does.
Status probe_share_mapping() {
    return gvfs_shares::available();
}

// An autostart entry is a file in the user's own folder: always possible.
bool probe_startup_registration() {
    return true;
}
