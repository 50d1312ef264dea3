#include <windows.h>

#include "common/os_error.h"
#include "common/text.h"

std::string windows_error_text(unsigned long code) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    std::string out;
    if (n > 0 && text) out = rstrip(narrow_utf16(std::wstring(text, n)));
    if (text) LocalFree(text);
    return out.empty() ? "error " + std::to_string(code) : out;
}
