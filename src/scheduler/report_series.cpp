/*
 * Names the report file of each run from a pattern and removes the oldest files of the series. The
 * constructor cuts the pattern at the mark once; name_for puts a UTC stamp between the two halves,
 * and prune looks for the same halves around a stamp, so a change to the form of the names has to
 * be made on both sides. No list of files is kept between calls: the folder itself is the state.
 */
#include "scheduler/report_series.h"

#include <algorithm>
#include <filesystem>

#include "common/platform.h"
#include "common/text.h"
#include "common/time_format.h"

namespace {

constexpr std::string_view STAMP_MARK = "{ts}";
constexpr std::size_t STAMP_LENGTH = 15;  // 20261218_041500
constexpr int MOST_NUMBERED = 999;

bool all_digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "20261218_041500" or "20261218_041500_2": what a run's name holds in place of "{ts}".
bool is_run_stamp(std::string_view middle) {
    // The size comes first: the fixed positions read below exist only in a text of at least 15
    // characters.
    if (middle.size() < STAMP_LENGTH || middle[8] != '_') return false;
    if (!all_digits(middle.substr(0, 8)) || !all_digits(middle.substr(9, 6))) return false;
    const auto rest = middle.substr(STAMP_LENGTH);
    return rest.empty() || (rest[0] == '_' && all_digits(rest.substr(1)));
}

// Newer runs sort later: by stamp, then by the number after it.
std::pair<std::string, int> run_order(std::string_view middle) {
    // The number is compared as a number, so "_10" comes after "_2"; a bare stamp counts as 1,
    // because name_for numbers only from the second file on.
    const auto rest = middle.substr(STAMP_LENGTH);
    return {std::string(middle.substr(0, STAMP_LENGTH)),
            rest.empty() ? 1 : std::stoi(std::string(rest.substr(1)))};
}

}  // namespace

ReportSeries::ReportSeries(std::string pattern, std::optional<int> keep) : keep_(keep) {
    const auto at = pattern.find(STAMP_MARK);
    stamped_ = at != std::string::npos;
    prefix_ = pattern.substr(0, at);
    if (stamped_) suffix_ = pattern.substr(at + STAMP_MARK.size());
    if (!stamped_) keep_.reset();
}

std::string ReportSeries::name_for(std::chrono::system_clock::time_point when) const {
    if (!stamped_) return prefix_;
    const std::string stamp = format_time(when, "%Y%m%d_%H%M%S", true);
    // The number goes before the extension: "discovery_20261218_041500_2.csv".
    const std::string path = prefix_ + stamp + suffix_;
    for (int n = 1; n <= MOST_NUMBERED; ++n) {
        const std::string name =
            n == 1 ? path : prefix_ + stamp + "_" + std::to_string(n) + suffix_;
        std::error_code ec;
        if (!std::filesystem::exists(utf8_path(name), ec)) return name;
    }
    return path;
}

std::vector<std::string> ReportSeries::prune(const std::string& spare) const {
    std::vector<std::string> failures;
    if (!stamped_ || !keep_) return failures;
    const auto cut = prefix_.find_last_of(platform::is_windows ? "/\\" : "/");
    const std::string folder = cut == std::string::npos ? "." : prefix_.substr(0, cut + 1);
    const std::string start = cut == std::string::npos ? prefix_ : prefix_.substr(cut + 1);
    std::vector<std::pair<std::pair<std::string, int>, std::filesystem::path>> runs;
    std::error_code ec;
    // A listing that breaks off sets ec and ends the loop. The runs found by then are still
    // pruned: each one removed has `keep` newer ones in the part that was read.
    for (std::filesystem::directory_iterator it(utf8_path(folder), ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = path_utf8(it->path().filename());
        // The length test keeps start and suffix from overlapping in a short name, which would
        // make the length given to substr wrap around.
        if (name.size() < start.size() + suffix_.size() + STAMP_LENGTH ||
            name.compare(0, start.size(), start) != 0 ||
            name.compare(name.size() - suffix_.size(), suffix_.size(), suffix_) != 0)
            continue;
        const std::string_view middle = std::string_view(name).substr(
            start.size(), name.size() - start.size() - suffix_.size());
        if (is_run_stamp(middle)) runs.push_back({run_order(middle), it->path()});
    }
    if (ec) failures.push_back("cannot list '" + folder + "': " + ec.message());
    std::sort(runs.begin(), runs.end());
    const std::size_t keep = static_cast<std::size_t>(*keep_);
    std::error_code spare_ec;
    const auto spared = std::filesystem::weakly_canonical(utf8_path(spare), spare_ec);
    // Oldest first: 5 runs with a keep of 3 remove i = 0 and 1. The sum avoids the wrap of size()
    // - keep when fewer runs exist than may stay.
    for (std::size_t i = 0; i + keep < runs.size(); ++i) {
        std::error_code same_ec;
        if (!spare_ec && std::filesystem::weakly_canonical(runs[i].second, same_ec) == spared)
            continue;
        std::error_code removed_ec;
        // remove gives false without an error when the file is already gone, which is no failure.
        if (!std::filesystem::remove(runs[i].second, removed_ec) && removed_ec)
            failures.push_back("cannot remove '" + path_utf8(runs[i].second) +
                               "': " + removed_ec.message());
    }
    return failures;
}
