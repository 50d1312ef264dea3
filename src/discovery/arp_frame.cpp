#include "discovery/arp_frame.h"
