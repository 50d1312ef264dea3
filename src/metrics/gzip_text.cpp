/*
 * Compresses and decompresses gzip in memory with zlib. `gzip_text` and `gunzip_text` each run a
 * stream of their own from start to end, while OpenGzip keeps a compressor stopped after its text
 * and completes a copy of it for each tail. Where a stream is to be completed, an outcome other
 * than Z_STREAM_END becomes a Failure, never partial output.
 */
#include "metrics/gzip_text.h"

#include <zlib.h>

namespace {

// zlib's window of 32 KiB with the gzip header and trailer instead of zlib's own.
constexpr int GZIP_WINDOW_BITS = 15 + 16;
constexpr std::size_t PIECE = 256 * 1024;

std::string zlib_reason(const z_stream& z, int code) {
    return z.msg ? z.msg : "zlib error " + std::to_string(code);
}

}  // namespace

Result<std::string> gzip_text(std::string_view text) {
    z_stream z{};
    if (const int code = deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, GZIP_WINDOW_BITS, 8,
                                      Z_DEFAULT_STRATEGY);
        code != Z_OK)
        return Failure{"cannot compress: " + zlib_reason(z, code)};
    // Asked for after deflateInit2, as the bound depends on the settings. With this much room one
    // Z_FINISH call can complete the stream, so there is no loop.
    std::string out(deflateBound(&z, static_cast<uLong>(text.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int code = deflate(&z, Z_FINISH);
    const std::string reason = zlib_reason(z, code);
    out.resize(z.total_out);
    out.shrink_to_fit();  // the room zlib was given is the whole text's size
    deflateEnd(&z);
    if (code != Z_STREAM_END) return Failure{"cannot compress: " + reason};
    return out;
}

Result<std::string> gunzip_text(std::string_view bytes) {
    z_stream z{};
    if (const int code = inflateInit2(&z, GZIP_WINDOW_BITS); code != Z_OK)
        return Failure{"cannot decompress: " + zlib_reason(z, code)};
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    std::string out;
    int code = Z_OK;
    // Z_OK means there may be more: 600 KiB of text takes rounds of 256, 256 and 88 KiB. Input cut
    // short ends in a round without progress, whose Z_BUF_ERROR leaves the loop as a failure.
    while (code == Z_OK) {
        const std::size_t had = out.size();
        out.resize(had + PIECE);
        // Set again in each round, since the resize may have moved the buffer.
        z.next_out = reinterpret_cast<Bytef*>(out.data() + had);
        z.avail_out = static_cast<uInt>(PIECE);
        code = inflate(&z, Z_NO_FLUSH);
        out.resize(had + PIECE - z.avail_out);
    }
    const std::string reason = zlib_reason(z, code);
    inflateEnd(&z);
    if (code != Z_STREAM_END) return Failure{"cannot decompress: " + reason};
    return out;
}

OpenGzip::OpenGzip() : stream_(std::make_unique<z_stream>()) {}

OpenGzip::~OpenGzip() {
    // Also runs after a failed deflateInit2: the stream began zeroed and has no state then, so
    // deflateEnd merely returns an error.
    deflateEnd(stream_.get());
}

Result<std::shared_ptr<const OpenGzip>> OpenGzip::compress(std::string_view text) {
    // The stream's state points back at it: it stays where it was made.
    std::shared_ptr<OpenGzip> open(new OpenGzip());
    z_stream& z = *open->stream_;
    if (const int code = deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, GZIP_WINDOW_BITS, 8,
                                      Z_DEFAULT_STRATEGY);
        code != Z_OK) {
        return Failure{"cannot compress: " + zlib_reason(z, code)};
    }
    std::string& out = open->start_;
    out.resize(deflateBound(&z, static_cast<uLong>(text.size())));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    // All input taken; what zlib still holds back comes out with each finish.
    const int code = deflate(&z, Z_NO_FLUSH);
    out.resize(z.total_out);
    out.shrink_to_fit();
    if (code != Z_OK || z.avail_in != 0) return Failure{"cannot compress: " + zlib_reason(z, code)};
    // The kept stream must not point into `start_`, which is finished now; `finish` gives each
    // copy an output of its own.
    z.next_out = nullptr;
    z.avail_out = 0;
    return std::shared_ptr<const OpenGzip>(std::move(open));
}

Result<std::string> OpenGzip::finish(std::string_view tail) const {
    z_stream copy{};
    // The copy takes over the window, the pending output and the running checksum, so the trailer
    // covers text and tail together, and the kept stream is unchanged for the next call.
    if (const int code = deflateCopy(&copy, stream_.get()); code != Z_OK)
        return Failure{"cannot compress: " + zlib_reason(copy, code)};
    copy.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(tail.data()));
    copy.avail_in = static_cast<uInt>(tail.size());
    std::string out;
    int code = Z_OK;
    while (code == Z_OK || code == Z_BUF_ERROR) {
        const std::size_t had = out.size();
        // The bound covers the tail but not what the stream still holds back from the text, so a
        // round may fill up and return Z_OK; the next one adds room again.
        const std::size_t room = deflateBound(&copy, static_cast<uLong>(tail.size())) + 1024;
        out.resize(had + room);
        copy.next_out = reinterpret_cast<Bytef*>(out.data() + had);
        copy.avail_out = static_cast<uInt>(room);
        code = deflate(&copy, Z_FINISH);
        out.resize(had + room - copy.avail_out);
        if (code == Z_BUF_ERROR && copy.avail_out != 0) break;  // no progress possible
    }
    const std::string reason = zlib_reason(copy, code);
    deflateEnd(&copy);
    if (code != Z_STREAM_END) return Failure{"cannot compress: " + reason};
    return out;
}
