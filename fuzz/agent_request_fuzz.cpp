// Any byte string as the first receive of an agent connection: the request reader must answer
// with a command or refuse the shape, never crash or read outside the bytes. A command it
// reads is upper-case ASCII letters where the input had lower-case ones.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "agent/agent_request.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const AgentRequest request = parse_agent_request(bytes);
    if (const auto* command = std::get_if<AgentCommand>(&request)) {
        for (const char c : command->name)
            if (c >= 'a' && c <= 'z') std::abort();
    }
    return 0;
}
