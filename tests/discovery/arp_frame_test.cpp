// ARP frame tests
