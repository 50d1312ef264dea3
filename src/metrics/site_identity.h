#pragma once

#include <string>
#include <string_view>
#include <vector>

// The name a site's metrics carry when none is given: the range's addresses written one way, so
// that the same network typed another way ("192.168.1.0/24", "192.168.1.1-254") is the same
// site. A whole network's hosts are written as the network ("192.168.1.0/24"), other IPv4
// addresses as runs ("198.18.200.12-14", "10.0.0.250-10.0.1.2", joined by commas); a range
// with IPv6 addresses keeps its text, trimmed.
std::string site_of_range(std::string_view typed, const std::vector<std::string>& addresses);

// The file name (without folder) that keeps a site's state: the name's letters, digits, '.',
// '-' and '_' as they are, others as '_', and when any was changed or the name is long, a hash
// of the whole name, so that two sites never share a file and no name leaves the folder.
std::string site_file_name(std::string_view site);
