#include "agent/allowed_peers.h"

#include <algorithm>
#include <cerrno>
#include <mutex>

#include "common/diagnostic_log.h"
#include "common/input_file.h"
#include "common/ip_address.h"
#include "common/text.h"

namespace {

constexpr Ipv4Network LOOPBACK{0x7F000000u, 8};
constexpr Ipv6Network LOOPBACK6{{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 128};

// The last good read of this machine's networks, kept for when a read fails.
template <class Network>
struct LocalNetworks {
    std::function<std::vector<Network>()> read;  // empty: none
    std::mutex mutex;
    std::vector<Network> last_read;
    std::string last_failure;

    std::vector<Network> now() {
        try {
            std::vector<Network> networks = read();
            std::lock_guard lock(mutex);
            last_read = networks;
            last_failure.clear();
            return networks;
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

}  // namespace

struct AllowedPeers::State {
    std::vector<Ipv4Network> fixed;
    std::vector<Ipv6Network> fixed6;
    LocalNetworks<Ipv4Network> local{{}, {}, {LOOPBACK}, {}};
    LocalNetworks<Ipv6Network> local6{{}, {}, {LOOPBACK6}, {}};
};

std::vector<Ipv4Network> local_agent_networks() {
    std::vector<Ipv4Network> networks{LOOPBACK};
    for (const Ipv4Network& n : local_ipv4_networks())
        if (n.prefix >= 8) networks.push_back(n);
    return networks;
}

std::vector<Ipv6Network> local_agent_ipv6_networks() {
    std::vector<Ipv6Network> networks{LOOPBACK6};
    for (const Ipv6Network& n : local_ipv6_networks())
        if (n.prefix >= 48) networks.push_back(n);
    return networks;
}

AllowedPeers::AllowedPeers(std::vector<Ipv4Network> networks, std::vector<Ipv6Network> networks6)
    : state_(std::make_shared<State>()) {
    state_->fixed = std::move(networks);
    state_->fixed6 = std::move(networks6);
}

AllowedPeers AllowedPeers::local_and(std::vector<Ipv4Network> extra, NetworkReader read,
                                     std::vector<Ipv6Network> extra6, Ipv6NetworkReader read6) {
    AllowedPeers peers(std::move(extra), std::move(extra6));
    peers.state_->local.read = std::move(read);
    peers.state_->local6.read = std::move(read6);
    return peers;
}

bool AllowedPeers::everyone() const {
    return !state_->local.read && !state_->local6.read && state_->fixed.empty() &&
           state_->fixed6.empty();
}

namespace {

template <class Network, class Address>
bool any_holds(const std::vector<Network>& fixed, LocalNetworks<Network>& local,
               const Address& peer) {
    const auto in = [&peer](const Network& n) { return n.contains(peer); };
    if (std::any_of(fixed.begin(), fixed.end(), in)) return true;
    if (!local.read) return false;
    const std::vector<Network> now = local.now();
    return std::any_of(now.begin(), now.end(), in);
}

}  // namespace

bool AllowedPeers::allows(const PeerAddress& peer) const {
    if (everyone()) return true;
    return peer.is_ipv6 ? any_holds(state_->fixed6, state_->local6, peer.ipv6)
                        : any_holds(state_->fixed, state_->local, peer.ipv4);
}

namespace {

Ipv4Network masked(const Ipv4Network& n) {
    const std::uint32_t mask = n.prefix <= 0 ? 0 : 0xFFFFFFFFu << (32 - n.prefix);
    return {n.address & mask, n.prefix};
}

Ipv6Network masked(const Ipv6Network& n) {
    Ipv6Network out{{}, n.prefix};
    for (int bit = 0; bit < n.prefix && bit < 128; bit += 8) {
        const int bits = n.prefix - bit < 8 ? n.prefix - bit : 8;
        const auto i = static_cast<std::size_t>(bit / 8);
        out.address[i] = static_cast<std::uint8_t>(n.address[i] & (0xFF << (8 - bits)));
    }
    return out;
}

// Each network once, by its own address (an interface's 127.0.0.1/8 is 127.0.0.0/8).
template <class Network>
void list_into(std::vector<std::string>& seen, const std::vector<Network>& networks) {
    for (const Network& n : networks) {
        std::string one = network_text(masked(n));
        if (std::find(seen.begin(), seen.end(), one) == seen.end()) seen.push_back(std::move(one));
    }
}

std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& one : items) text += (text.empty() ? "" : ", ") + one;
    return text;
}

}  // namespace

std::string AllowedPeers::describe_now(bool ipv6) const {
    if (everyone()) return "every peer";
    std::vector<std::string> fixed;
    list_into(fixed, state_->fixed);
    if (ipv6) list_into(fixed, state_->fixed6);
    if (!state_->local.read) return joined(fixed);
    std::vector<std::string> local;
    list_into(local, state_->local.now());
    if (ipv6) list_into(local, state_->local6.now());
    std::string text = "this machine's networks (now " + joined(local) + ")";
    if (!fixed.empty()) text += " and " + joined(fixed);
    return text;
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
