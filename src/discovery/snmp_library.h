#pragma once

// Sets the SNMP library up once (no MIB files, no config files, no persistent state); later
// calls only report how that went. Start-up does it before any thread runs. False in a build
// without SNMP.
bool init_snmp_library();
