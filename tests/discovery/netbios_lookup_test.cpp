// NetBIOS lookups against name services of the test's own on loopback addresses: answering,
// silent, hostile, answering late, or absent.
#include "discovery/netbios_lookup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "common/socket.h"
#include "common/socket_calls.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

using Bytes = std::vector<std::uint8_t>;
// What a service sends back for the nth request (from 1) with this transaction id; nullopt:
// nothing.
using Reply = std::function<std::optional<Bytes>(std::uint16_t id, int nth)>;

// One UDP name service on `ip` and `port` (0: one the system picks), answering from a thread
// of its own for at most 10 s.
class NameService {
  public:
    NameService(const std::string& ip, std::uint16_t port, Reply reply)
        : socket_(socket_calls::open(false, socket_calls::Kind::Datagram)) {
        const auto at = socket_calls::numeric_address(ip, port);
        if (!socket_.is_open() || !at || !socket_calls::bind_to(socket_.native(), *at)) {
            ADD_FAILURE() << "no name service on " << ip << ":" << port;
            return;
        }
        port_ = static_cast<std::uint16_t>(socket_calls::bound_port(socket_.native()));
        thread_ = std::thread([this, reply = std::move(reply)] { serve(reply); });
    }
    ~NameService() {
        done_ = true;
        if (thread_.joinable()) thread_.join();
    }
    NameService(const NameService&) = delete;
    NameService& operator=(const NameService&) = delete;

    std::uint16_t port() const { return port_; }
    int requests() const { return requests_; }

  private:
    void serve(const Reply& reply) {
        const auto end = Clock::now() + 10s;
        Bytes buffer(1024);
        while (!done_ && Clock::now() < end) {
            if (wait_socket(socket_.native(), false, 20ms) <= 0) continue;
            std::size_t got = 0;
            socket_calls::Address from;
            if (socket_calls::receive_from(socket_.native(), buffer.data(), buffer.size(), got,
                                           from) != socket_calls::Received::Datagram ||
                got < 2)
                continue;
            const auto answer =
                reply(static_cast<std::uint16_t>(buffer[0] << 8 | buffer[1]), ++requests_);
            if (answer)
                socket_calls::send_to(socket_.native(), from, answer->data(), answer->size());
        }
    }

    Socket socket_;
    std::uint16_t port_ = 0;
    std::atomic<int> requests_{0};
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// A node status response naming one unique workstation name and one group.
Bytes answer_naming(const std::string& name, std::uint16_t id) {
    // Built as text: GCC's -O3 warns falsely about byte vectors grown by insert.
    std::string out{static_cast<char>(id >> 8),
                    static_cast<char>(id & 0xFF),
                    '\x84',
                    0,
                    0,
                    0,
                    0,
                    1,
                    0,
                    0,
                    0,
                    0,
                    0x20};
    out += "CK" + std::string(30, 'A');
    out += std::string{0, 0x00, 0x21, 0x00, 0x01, 0, 0, 0, 0, 0, 1 + 2 * 18 + 6, 2};
    for (const auto& [text, flags] :
         {std::pair{name, '\x04'}, std::pair{std::string("NVLAB"), '\x84'}}) {
        std::string padded = text;
        padded.resize(15, ' ');
        out += padded;
        out += std::string{0x00, flags, 0x00};
    }
    out += std::string{0x02, 0x4e, 0x56, 0x00, 0x01, 0x0a};
    return Bytes(out.begin(), out.end());
}

const NetbiosInfo NAMED{"HOST", "NVLAB", "02:4e:56:00:01:0a"};
// Long enough that a loaded machine's scheduling delays stay well inside it: an answer must end
// its wait before the limit, a silence must last it.
constexpr auto LIMIT = 1200ms;

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

}  // namespace

TEST(NetbiosLookups, EachHostGetsItsAnswerOrItsLimitAndNoMore) {
    struct Case {
        std::string ip;
        const char* what;
        Reply reply;  // empty: nothing listens there (port unreachable)
        std::optional<NetbiosInfo> expected;
        double at_least, below;  // seconds from the start to the take's end
    };
    const double limit = seconds(LIMIT);
    const std::vector<Case> cases{
        {"127.0.0.2", "nothing listens", {}, std::nullopt, limit - 0.05, limit + 0.4},
        {"127.0.0.1", "answers", [](auto id, int) { return answer_naming("HOST", id); }, NAMED, 0,
         limit - 0.1},
        {"127.0.0.3", "silent", [](auto, int) { return std::nullopt; }, std::nullopt, limit - 0.05,
         limit + 0.4},
        {"127.0.0.4", "a truncated reply",
         [](auto id, int) {
             Bytes cut = answer_naming("HOST", id);
             cut.resize(60);  // within the name table
             return cut;
         },
         std::nullopt, 0, limit - 0.1},
        {"127.0.0.5", "another transaction id",
         [](auto id, int) { return answer_naming("HOST", static_cast<std::uint16_t>(id + 1)); },
         std::nullopt, limit - 0.05, limit + 0.4},
        {"127.0.0.6", "answers the second request only",
         [](auto id, int nth) {
             return nth == 2 ? std::optional(answer_naming("HOST", id)) : std::nullopt;
         },
         NAMED, limit / 2 - 0.05, limit},
    };
    std::vector<std::unique_ptr<NameService>> services;
    std::uint16_t port = 0;
    for (const auto& c : cases) {
        if (!c.reply) continue;
        services.push_back(std::make_unique<NameService>(c.ip, port, c.reply));
        port = services.back()->port();
    }
    ASSERT_NE(port, 0);

    NetbiosLookups lookups(LIMIT, port);
    const auto start = Clock::now();
    for (const auto& c : cases) lookups.start(c.ip);
    // One taker a host, all at once, as a scan's probing threads take them.
    std::vector<std::optional<NetbiosInfo>> taken(cases.size());
    std::vector<double> took(cases.size());
    std::vector<std::thread> takers;
    for (std::size_t i = 0; i < cases.size(); ++i)
        takers.emplace_back([&, i] {
            taken[i] = lookups.take(cases[i].ip);
            took[i] = seconds(Clock::now() - start);
        });
    for (auto& t : takers) t.join();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].ip + ": " + cases[i].what);
        EXPECT_EQ(taken[i], cases[i].expected);
        EXPECT_GE(took[i], cases[i].at_least);
        EXPECT_LT(took[i], cases[i].below);
    }
    EXPECT_EQ(services[1]->requests(), 2) << "the silent host is asked once more, and no more";
    EXPECT_EQ(services[0]->requests(), 1) << "an answered host is not asked again";
}

TEST(NetbiosLookups, StopEndsEveryWaitAndLaterTakesAtOnce) {
    NameService silent("127.0.0.1", 0, [](auto, int) { return std::nullopt; });
    auto lookups = std::make_unique<NetbiosLookups>(10s, silent.port());
    lookups->start("127.0.0.1");
    const auto start = Clock::now();
    std::thread stopper([&] {
        std::this_thread::sleep_for(200ms);
        lookups->stop();
    });
    EXPECT_EQ(lookups->take("127.0.0.1"), std::nullopt);
    stopper.join();
    EXPECT_LT(seconds(Clock::now() - start), 1.0);
    EXPECT_EQ(lookups->take("127.0.0.1"), std::nullopt);
    const auto destroyed = Clock::now();
    lookups.reset();
    EXPECT_LT(seconds(Clock::now() - destroyed), 0.5);
}

TEST(NetbiosLookups, AddressesNeverStartedOrNotIpv4GiveNothingAtOnce) {
    NetbiosLookups lookups(10s, 9);  // nothing is sent: no address below is asked
    for (const std::string text : {"::1", "localhost", "127.0.0.01", ""}) lookups.start(text);
    const auto start = Clock::now();
    for (const std::string text : {"::1", "localhost", "127.0.0.01", "", "127.0.0.9"})
        EXPECT_EQ(lookups.take(text), std::nullopt) << text;
    EXPECT_LT(seconds(Clock::now() - start), 0.1);
}

// Destroyed while its receiver waits and a take's limit runs: nothing is left behind to wait.
TEST(NetbiosLookups, DestructionDoesNotWaitForTheHosts) {
    NameService silent("127.0.0.1", 0, [](auto, int) { return std::nullopt; });
    const auto start = Clock::now();
    {
        NetbiosLookups lookups(10s, silent.port());
        lookups.start("127.0.0.1");
    }
    EXPECT_LT(seconds(Clock::now() - start), 0.5);
}
