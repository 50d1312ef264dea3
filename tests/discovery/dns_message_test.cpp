// mDNS message tests
