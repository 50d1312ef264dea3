#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "discovery/completed_scan.h"

// A host a site's scans have found: what the last run that found it learnt, when that was, and
// whether the last completed run found it too.
struct KnownHost {
    HostRecord host;
    std::chrono::system_clock::time_point last_seen;
    bool up = false;
};

// What the metrics of a site tell: its last completed run and every host found up within the
// retention, the ones the last run did not find with up false. Kept in the working folder, so a
// scanner started again tells the same until its own first run ends.
struct SiteState {
    std::string site;
    std::string range;  // as the last run was given it
    std::size_t addresses = 0;
    std::chrono::system_clock::time_point started, ended;
    // The hosts the last run found, in the order they answered, then the others by address.
    std::vector<KnownHost> hosts;
};

// Folds a completed run into the state: the hosts it found are up and seen at its end; a host
// it did not find stays, down, until `retention` after it was last seen, unless the range no
// longer holds it (a host left out of the range is no longer watched).
void fold_run(SiteState& state, const CompletedScan& run,
              const std::vector<std::string>& range_addresses,
              std::chrono::system_clock::duration retention);

// The state as its file holds it (JSON) and back. Reading fails with the reason when the
// text is not such a state or belongs to another site.
std::string site_state_json(const SiteState& state);
Result<SiteState> parse_site_state(const std::string& text, const std::string& site);

// The site's state from `path`: nullopt when there is no file yet. A file that cannot be
// read as the site's state is moved aside to "{path}.bad-{ts}" (nothing is lost), with the
// reason in the diagnostic log, and the state starts empty; the failure comes back only when
// it cannot even be moved.
Result<std::optional<SiteState>> load_site_state(const std::string& path, const std::string& site);
