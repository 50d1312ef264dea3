/*
 * Walks the top-level windows and returns the first that belongs to the given process and has the
 * session-end window class, or null when none matches.
 */
#pragma once

#include <windows.h>

#include <cwchar>

#include "common/session_end.h"

// The hidden window process `pid` keeps for the session's end (SessionEndWatch), if any.
inline HWND session_end_window_of(DWORD pid) {
    struct Search {
        DWORD pid;
        HWND found;
    } search{pid, nullptr};
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            wchar_t name[64] = {};
            GetClassNameW(window, name, 64);
            if (owner != s->pid || std::wcscmp(name, SESSION_END_WINDOW_CLASS) != 0) return TRUE;
            s->found = window;
            // Stopping here makes EnumWindows itself return FALSE, so success is read from
            // `found`, not from its result.
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}
