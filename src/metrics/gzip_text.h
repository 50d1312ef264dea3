#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

// `text` in the gzip format (RFC 1952), as an HTTP answer with "Content-Encoding: gzip" carries
// it; or zlib's reason.
Result<std::string> gzip_text(std::string_view text);

// The text inside gzip `bytes`; or why it cannot be read.
Result<std::string> gunzip_text(std::string_view bytes);
