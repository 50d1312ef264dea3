#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"

// `text` in the gzip format (RFC 1952), as an HTTP answer with "Content-Encoding: gzip" carries
// it; or zlib's reason.
Result<std::string> gzip_text(std::string_view text);

// The text inside gzip `bytes`; or why it cannot be read.
Result<std::string> gunzip_text(std::string_view bytes);

// A text compressed in gzip with its end left open: `start()` is the compressed text so far,
// and each `finish` gives the bytes that complete it with a further tail of its own, so a page
// kept compressed can end with a few lines made at each request without compressing it again.
// One member, as every gzip reader takes. `finish` may be called from several threads at once.
class OpenGzip {
  public:
    static Result<std::shared_ptr<const OpenGzip>> compress(std::string_view text);
    ~OpenGzip();
    OpenGzip(const OpenGzip&) = delete;
    OpenGzip& operator=(const OpenGzip&) = delete;

    const std::string& start() const { return start_; }
    // The bytes that follow start(): `tail` compressed and the gzip trailer; or zlib's reason.
    Result<std::string> finish(std::string_view tail) const;

  private:
    OpenGzip();
    std::string start_;
    std::unique_ptr<struct z_stream_s> stream_;  // the compressor, after the text
};
