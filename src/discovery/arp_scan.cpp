#include "discovery/probes.h"

std::vector<ArpEntry> arp_scan(const std::string&, double) { return {}; }
