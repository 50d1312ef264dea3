#pragma once

#include <gtest/gtest.h>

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

// Passes when promtool accepts the page without a word; else says what it said, and the page.
inline testing::AssertionResult promtool_accepts(const std::string& page) {
    const auto checked = promtool_check_metrics(page);
    if (checked.status == 0 && checked.out.empty()) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "promtool: status " << checked.status << "\n"
                                       << checked.out << page;
}
