// Any byte string as a received DNS message: the parser must refuse it or read it without
// touching memory outside it. A message it accepts is written out again (names without
// escapes only) and must read back to the same wire form.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "discovery/dns_message.h"

namespace {

bool writable(const dns::Message& m) {
    const auto plain = [](const std::string& name) {
        return name.find('\\') == std::string::npos && dns::encode_name(name).has_value();
    };
    for (const auto& q : m.questions)
        if (!plain(q.name)) return false;
    for (const auto* section : {&m.answers, &m.authorities, &m.additionals})
        for (const auto& r : *section) {
            if (!plain(r.name)) return false;
            const bool named =
                r.type == dns::TYPE_PTR || r.type == dns::TYPE_CNAME || r.type == dns::TYPE_SRV;
            if (named && !plain(r.target)) return false;
        }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto message = dns::parse_message(std::span(data, size));
    if (!message || !writable(*message)) return 0;
    const auto wire = dns::build_message(*message);
    if (!wire) std::abort();
    const auto again = dns::parse_message(*wire);
    if (!again) std::abort();
    const auto wire_again = dns::build_message(*again);
    if (!wire_again || *wire_again != *wire) std::abort();
    return 0;
}
