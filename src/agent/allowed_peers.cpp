#include "agent/allowed_peers.h"

#include <algorithm>
#include <cerrno>
#include <mutex>

#include "common/diagnostic_log.h"
#include "common/input_file.h"
#include "common/text.h"
#include "discovery/range_parser.h"

namespace {

constexpr Ipv4Network LOOPBACK{0x7F000000u, 8};

}  // namespace

struct AllowedPeers::State {
    std::vector<Ipv4Network> fixed;
    NetworkReader read;  // empty: `fixed` alone
    std::mutex mutex;
    std::vector<Ipv4Network> last_read{LOOPBACK};
    std::string last_failure;

    std::vector<Ipv4Network> local_now() {
        try {
            std::vector<Ipv4Network> now = read();
            std::lock_guard lock(mutex);
            last_read = now;
            last_failure.clear();
            return now;
        } catch (const std::exception& e) {
            std::lock_guard lock(mutex);
            // Said once per failure, not once per peer.
            if (last_failure != e.what())
                diag_log().warning(std::string("this machine's networks cannot be read; the "
                                               "last ones read stand: ") +
                                   e.what());
            last_failure = e.what();
            return last_read;
        }
    }
};

std::vector<Ipv4Network> local_agent_networks() {
    std::vector<Ipv4Network> networks{LOOPBACK};
    for (const Ipv4Network& n : local_ipv4_networks())
        if (n.prefix >= 8) networks.push_back(n);
    return networks;
}

AllowedPeers::AllowedPeers(std::vector<Ipv4Network> networks) : state_(std::make_shared<State>()) {
    state_->fixed = std::move(networks);
}

AllowedPeers AllowedPeers::local_and(std::vector<Ipv4Network> extra, NetworkReader read) {
    AllowedPeers peers(std::move(extra));
    peers.state_->read = std::move(read);
    return peers;
}

bool AllowedPeers::everyone() const {
    return !state_->read && state_->fixed.empty();
}

bool AllowedPeers::allows(std::uint32_t peer) const {
    if (everyone()) return true;
    const auto in = [peer](const Ipv4Network& n) { return n.contains(peer); };
    if (std::any_of(state_->fixed.begin(), state_->fixed.end(), in)) return true;
    if (!state_->read) return false;
    const std::vector<Ipv4Network> local = state_->local_now();
    return std::any_of(local.begin(), local.end(), in);
}

std::string AllowedPeers::describe_now() const {
    if (everyone()) return "every peer";
    // Each network once, by its own address (an interface's 127.0.0.1/8 is 127.0.0.0/8).
    const auto list = [](const std::vector<Ipv4Network>& networks) {
        std::vector<std::string> seen;
        for (const Ipv4Network& n : networks) {
            const std::uint32_t mask = n.prefix <= 0 ? 0 : 0xFFFFFFFFu << (32 - n.prefix);
            std::string one = network_text({n.address & mask, n.prefix});
            if (std::find(seen.begin(), seen.end(), one) == seen.end())
                seen.push_back(std::move(one));
        }
        std::string text;
        for (const std::string& one : seen) text += (text.empty() ? "" : ", ") + one;
        return text;
    };
    if (!state_->read) return list(state_->fixed);
    std::string text = "this machine's networks (now " + list(state_->local_now()) + ")";
    if (!state_->fixed.empty()) text += " and " + list(state_->fixed);
    return text;
}

std::string network_text(const Ipv4Network& n) {
    return ipv4_text(n.address) + "/" + std::to_string(n.prefix);
}

std::optional<Ipv4Network> parse_network(const std::string& text) {
    const auto slash = text.find('/');
    unsigned address = 0;
    if (!parse_ipv4(text.substr(0, slash), address)) return std::nullopt;
    int prefix = 32;
    if (slash != std::string::npos) {
        const std::string digits = text.substr(slash + 1);
        const std::optional<int> p = whole_number(digits);
        if (!p || *p < 0 || *p > 32 || digits.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        prefix = *p;
    }
    return Ipv4Network{address, prefix};
}

NetworkList read_network_list(const std::string& path) {
    NetworkList list;
    const auto text = read_whole_file(path);
    if (!text) {
        if (text.error_code() != ENOENT) list.problems.push_back(text.error());
        return list;
    }
    std::size_t number = 0, from = 0;
    while (from < text->size()) {
        const std::size_t lf = std::min(text->find('\n', from), text->size());
        const std::string line = strip(std::string_view(*text).substr(from, lf - from));
        from = lf + 1;
        ++number;
        if (line.empty() || line[0] == '#') continue;
        if (const auto network = parse_network(line))
            list.networks.push_back(*network);
        else
            list.problems.push_back(path + " line " + std::to_string(number) + ": " +
                                    quoted_text(line) + " is not a network such as 10.8.0.0/24");
    }
    return list;
}
