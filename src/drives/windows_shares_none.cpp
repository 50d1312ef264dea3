#include "drives/windows_shares.h"

namespace windows_shares {
namespace {
Failure unavailable(const char* what) {
    return Failure{std::string(what) + " is a Windows function, not available on this system",
                   NOT_WINDOWS};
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

Status disconnect_all() {
    return Failure{
        "Global Clear disconnects Windows network drives (net use * /delete /yes); it is "
        "not available on this system, so nothing was disconnected.",
        NOT_WINDOWS};
}

}  // namespace windows_shares
