// The reports of a scheduled scanner: one file per run from a name with {ts}, the oldest pruned.
#include <gmock/gmock.h>

#include <filesystem>

#include "scheduler/report_series.h"
#include "support/temp_dir.h"

namespace {

const auto T0 = std::chrono::system_clock::from_time_t(1797565000);  // 2026-12-18 03:36:40 UTC

}  // namespace

TEST(ReportSeries, EachRunHasItsFileAndOnlyTheNewestAreKept) {
    TempDir dir;
    const ReportSeries series((dir / "site-a_{ts}.csv").string(), 2);
    ASSERT_TRUE(series.per_run());
    write_file(dir / "site-a_notes.csv", "mine");             // not a run's
    write_file(dir / "site-b_20261218_033000.csv", "other");  // another series
    std::vector<std::string> made;
    // The second T0 lands in the same second as the first, so its name gains _2 instead of
    // replacing that file. 61 seconds after 03:36:40 gives the stamp 033741.
    for (const auto when : {T0, T0, T0 + std::chrono::seconds(61)}) {
        const std::string name = series.name_for(when);
        write_file(name, "run");
        made.push_back(std::filesystem::path(name).filename().string());
        // The third call deletes a file and still returns an empty list, so the result does not
        // name what was removed.
        EXPECT_THAT(series.prune(name), testing::IsEmpty());
    }
    EXPECT_THAT(made,
                testing::ElementsAre("site-a_20261218_033640.csv", "site-a_20261218_033640_2.csv",
                                     "site-a_20261218_033741.csv"));
    // Of three runs the two newest stay, and _2 counts as newer than the plain name with the same
    // stamp. The site-b file has the oldest stamp of all but is outside this series.
    EXPECT_THAT(names_in(dir.path()),
                testing::ElementsAre("site-a_20261218_033640_2.csv", "site-a_20261218_033741.csv",
                                     "site-a_notes.csv", "site-b_20261218_033000.csv"));
}

TEST(ReportSeries, ANameWithoutTheStampIsOneFileReplacedAndNeverPruned) {
    TempDir dir;
    const ReportSeries series((dir / "latest.csv").string(), 1);
    EXPECT_FALSE(series.per_run());
    EXPECT_EQ(series.name_for(T0), (dir / "latest.csv").string());
    write_file(dir / "latest.csv", "run");
    // The file now exists, yet no _2 is added: without a stamp the same name is handed out again.
    EXPECT_EQ(series.name_for(T0), (dir / "latest.csv").string());
    EXPECT_THAT(series.prune((dir / "latest.csv").string()), testing::IsEmpty());
    EXPECT_THAT(names_in(dir.path()), testing::ElementsAre("latest.csv"));
}
