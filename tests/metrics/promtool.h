#pragma once

#include <string>

#include "support/command_output.h"
#include "support/temp_dir.h"

// What `promtool check metrics` says of a page: status 0 and no complaint when the page is
// well-formed and follows the naming conventions.
inline CommandOutput promtool_check_metrics(const std::string& page) {
    TempDir dir;
    write_file(dir / "page.prom", page);
    return command_output("promtool check metrics < '" + (dir / "page.prom").string() + "' 2>&1");
}
