// Any bytes as the agent client's one receive: a reply it reads must print (the window's and
// the command line's forms) and write back without running out of stack, and read back the same.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "agent/agent_protocol.h"
#include "common/json_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto reply =
        parse_agent_reply(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!reply) return 0;
    (void)log_text(*reply);
    const auto again = parse_agent_reply(json_text(*reply));
    if (!again || *again != *reply) std::abort();
    return 0;
}
