/*
 * Makes two pages about the program itself: one names its build, the other gives the processor
 * time, memory, start time and descriptors of the process. Each call builds its text afresh and
 * keeps nothing between calls. The process figures come from one reading, so the values on a page
 * belong together.
 */
#include "metrics/self_metrics.h"

#include "common/diagnostic_log.h"
#include "common/platform.h"
#include "common/process_usage.h"
#include "core/constants.h"
#include "metrics/exposition.h"

std::string build_info_text() {
    Exposition page;
    page.family("norvane_build_info", "gauge",
                "The Norvane build serving this page, as labels; the value is always 1.");
    // The facts are in the labels and the value is a constant 1, so a query can join them to other
    // series by multiplying.
    page.sample(
        "norvane_build_info",
        {{"version", APP_VERSION}, {"platform", platform::is_windows ? "windows" : "linux"}}, 1);
    return page.take();
}

std::string process_metrics_text() {
    const auto usage = read_process_usage();
    // Without a reading the result is an empty text, not a page of zeros, which would look like a
    // restarted or idle process. Every call that fails logs the reason again.
    if (!usage) {
        diag_log().error("metrics: this process's figures could not be read", usage.error());
        return {};
    }
    Exposition page;
    page.family("process_cpu_seconds_total", "counter",
                "Processor time this process used, user and system, in seconds.");
    page.sample("process_cpu_seconds_total", usage->cpu_seconds);
    page.family("process_resident_memory_bytes", "gauge", "Physical memory in use, in bytes.");
    page.sample("process_resident_memory_bytes", usage->resident_bytes);
    page.family("process_virtual_memory_bytes", "gauge", "Address space in use, in bytes.");
    page.sample("process_virtual_memory_bytes", usage->virtual_bytes);
    page.family("process_start_time_seconds", "gauge",
                "When the process started, in seconds since 1970 (UTC).");
    page.sample("process_start_time_seconds", usage->start_time_seconds);
    // The descriptor figures are optional. Heading and sample are left out together, so no family
    // stands on the page without a value.
    if (usage->open_fds) {
        page.family("process_open_fds", "gauge", "Open file descriptors (handles on Windows).");
        page.sample("process_open_fds", *usage->open_fds);
    }
    if (usage->max_fds) {
        page.family("process_max_fds", "gauge", "The most file descriptors the process may open.");
        page.sample("process_max_fds", *usage->max_fds);
    }
    return page.take();
}
