#include "common/input_file.h"

#include <cerrno>
#include <cstdio>

#include "common/os_error.h"
#include "common/output_file.h"
#include "common/text.h"

Result<std::string> read_whole_file(const std::string& path) {
    std::FILE* file = open_for_reading(utf8_path(path));
    if (!file) return Failure{os_error("cannot open '" + path + "'"), errno};
    std::string content;
    char buffer[16384];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) content.append(buffer, n);
    const int err = std::ferror(file) ? errno : 0;
    std::fclose(file);
    if (err) return Failure{"cannot read '" + path + "': " + errno_text(err), err};
    return content;
}
