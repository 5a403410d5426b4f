#pragma once

// The network of a camera site as the watchdog sees it from the test's private network
// namespace: a router next to it, and a DNS host behind that router. The DNS host can be
// made to drop echo requests (an outage of the link) and to answer again (the recovery).
//
//     watchdog 192.0.2.1 --- 192.0.2.254 router 198.51.100.1 --- 198.51.100.53 DNS host
//
// Both hosts live in namespaces of their own (see tests/support/NetNamespace.h), which go
// with the object. Setup failures throw std::runtime_error with the command's output; setup
// runs on the calling thread, which must be the one that entered the private network.

#include "tests/support/NetNamespace.h"

#include <string>

namespace atalaya::e2e {

class SiteNetwork {
public:
    static constexpr const char* kWatchdogAddress = "192.0.2.1";
    static constexpr const char* kRouterAddress = "192.0.2.254";
    static constexpr const char* kRouterDnsSide = "198.51.100.1";
    static constexpr const char* kDnsAddress = "198.51.100.53";
    static constexpr const char* kWatchdogNet = "192.0.2.0/24";
    static constexpr const char* kDnsNet = "198.51.100.0/24";

    SiteNetwork() : router_("router", kWatchdogAddress, kRouterAddress), dns_("dns") {
        router_.enableForwarding();
        router_.link(dns_, kRouterDnsSide, kDnsAddress);
        dns_.addRoute(kWatchdogNet, kRouterDnsSide);
        test::addRoute(kDnsNet, kRouterAddress);
    }

    // The DNS host drops every echo request that reaches it: the watchdog's DNS probes time
    // out, while the router still answers.
    void startOutage() {
        dns_.exec("nft add table ip outage"
                  " && nft 'add chain ip outage input { type filter hook input priority 0; }'"
                  " && nft add rule ip outage input icmp type echo-request drop");
        outage_ = true;
    }

    // The DNS host answers again.
    void endOutage() {
        if (!outage_) return;
        dns_.exec("nft delete table ip outage");
        outage_ = false;
    }

private:
    test::NetNamespace router_;
    test::NetNamespace dns_;
    bool outage_ = false;
};

}  // namespace atalaya::e2e
