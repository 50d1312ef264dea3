#include "discovery/probes.h"

std::map<std::string, std::string> mdns_query(double) { return {}; }
