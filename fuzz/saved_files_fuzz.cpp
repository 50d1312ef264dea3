// Any bytes as network_vault.json or target_history.json: the readers give profiles or a
// history (or their empty fallbacks), never a crash.
#include <cstdint>

#include "common/diagnostic_log.h"
#include "console/target_history.h"
#include "drives/drive_vault.h"
#include "fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto path = fuzz_file("saved.json", data, size);
    (void)load_vault_file(path.string());
    (void)load_history_file(path.string());
    return 0;
}
