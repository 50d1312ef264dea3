#include <windows.h>

#include <io.h>

#include <cerrno>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>

#include "common/console_text.h"
#include "common/text.h"

namespace {

HANDLE console_of(std::FILE* stream) {
    const int fd = _fileno(stream);
    if (fd < 0) return nullptr;
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) ? handle : nullptr;
}

bool write_console(HANDLE console, std::string_view utf8) {
    const std::wstring wide = widen_utf8(std::string(utf8));
    for (std::size_t done = 0; done < wide.size();) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 8192));
        if (!WriteConsoleW(console, wide.data() + done, chunk, &written, nullptr) || written == 0) {
            errno = EIO;
            return false;
        }
        done += written;
    }
    return true;
}

// How many bytes at the end of `text` start a UTF-8 sequence that has not ended yet.
std::size_t unfinished_tail(std::string_view text) {
    for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
        const auto byte = static_cast<unsigned char>(text[text.size() - back]);
        if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? back : 0;
    }
    return 0;
}

// A C++ stream buffer that hands everything to write_stream_text at once, holding back only a
// character whose bytes have not all arrived.
class TextStreamBuffer : public std::streambuf {
  public:
    explicit TextStreamBuffer(std::FILE* stream) : stream_(stream) {}

  protected:
    std::streamsize xsputn(const char* data, std::streamsize n) override {
        std::lock_guard lock(mutex_);
        pending_.append(data, static_cast<std::size_t>(n));
        return flush_locked() ? n : 0;
    }
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return sync() == 0 ? 0 : c;
        const char byte = traits_type::to_char_type(c);
        return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
    }
    int sync() override {
        std::lock_guard lock(mutex_);
        return flush_locked() ? 0 : -1;
    }

  private:
    bool flush_locked() {
        const std::size_t ready = pending_.size() - unfinished_tail(pending_);
        if (ready == 0) return true;
        const bool ok = write_stream_text(stream_, std::string_view(pending_).substr(0, ready));
        pending_.erase(0, ready);
        return ok;
    }

    std::FILE* stream_;
    std::mutex mutex_;
    std::string pending_;
};

}  // namespace

std::optional<bool> write_to_console(std::FILE* stream, std::string_view utf8) {
    HANDLE console = console_of(stream);
    if (!console) return std::nullopt;
    std::fflush(stream);  // what the C stream still holds goes first
    return write_console(console, utf8);
}

void route_standard_streams_as_text() {
    // Kept for the life of the process: the standard streams are flushed after every static
    // object has been destroyed.
    std::cout.rdbuf(new TextStreamBuffer(stdout));
    std::cerr.rdbuf(new TextStreamBuffer(stderr));
}
