#include "drives/windows_shares.h"

namespace windows_shares {
namespace {
Failure unavailable(const char* what) {
    return Failure{std::string(what) + " is a Windows function, not available on this system"};
}
}  // namespace

Status add_connection(const std::string&, const std::string&, const std::optional<std::string>&,
                      const std::optional<std::string>&) {
    return unavailable("Mapping a network drive");
}
Result<std::string> connection_of(const std::string&) {
    return unavailable("Listing network drives");
}
Result<std::vector<std::string>> logical_drives() {
    return unavailable("Listing drives");
}
Status set_user_value(const std::string&, const std::string&, const std::string&) {
    return unavailable("The registry");
}
Result<std::optional<std::string>> user_value(const std::string&, const std::string&) {
    return unavailable("The registry");
}
Status delete_user_value(const std::string&, const std::string&) {
    return unavailable("The registry");
}

}  // namespace windows_shares
