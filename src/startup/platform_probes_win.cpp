#include <windows.h>

#include <initializer_list>

#include "startup/capability_probes.h"

namespace {
bool has_exports(const wchar_t* dll, std::initializer_list<const char*> names) {
    HMODULE module = LoadLibraryW(dll);
    if (!module) return false;
    bool ok = true;
    for (const char* name : names) ok = ok && GetProcAddress(module, name) != nullptr;
    return ok;
}
}  // namespace

bool probe_windows_api() {
    // Network connections, their constants' home, logical drives and the registry: all or none.
    return has_exports(L"mpr.dll", {"WNetAddConnection2W", "WNetGetConnectionW"}) &&
           has_exports(L"netapi32.dll", {"NetApiBufferFree"}) &&
           has_exports(L"kernel32.dll", {"GetLogicalDriveStringsW"}) &&
           has_exports(L"advapi32.dll", {"RegOpenKeyExW", "RegSetValueExW"});
}

Status probe_share_mapping() {
    if (probe_windows_api()) return {};
    return Failure{"the Windows networking extension is missing on this system"};
}

bool probe_startup_registration() {
    return probe_windows_api();
}
