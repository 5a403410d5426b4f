/*
 * Presents the host's network interfaces as numbered adapters. enumerate() takes a snapshot of the
 * interface indexes and numbers them from 0. reset() and status() look up their adapter number in
 * that snapshot, so an adapter number means nothing until enumerate() has run. status() then reads
 * the interface's link-layer entry from getifaddrs for its hardware address.
 */
#include "platform/net/NetAdapters.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>

namespace atalaya {

namespace {

// Interface indexes in ascending order; at most kMaxAdapters of them.
std::vector<unsigned> interfaceIndexes() {
    std::vector<unsigned> indexes;
    if (struct if_nameindex* list = ::if_nameindex()) {
        // The list ends at the entry whose index is 0; if if_nameindex fails, no indexes are taken
        // and enumerate reports a count of 0.
        for (const struct if_nameindex* it = list; it->if_index != 0; ++it) indexes.push_back(it->if_index);
        ::if_freenameindex(list);
    }
    std::sort(indexes.begin(), indexes.end());
    // Keeps the 255 lowest indexes, so that every adapter number and the count fit in a uint8_t.
    if (indexes.size() > NetAdapters::kMaxAdapters) indexes.resize(NetAdapters::kMaxAdapters);
    return indexes;
}

class SystemNetAdapters final : public NetAdapters {
public:
    Enumeration enumerate() override {
        indexes_ = interfaceIndexes();
        Enumeration e;
        e.count = static_cast<std::uint8_t>(indexes_.size());
        for (std::size_t i = 0; i < indexes_.size(); ++i) e.numbers[i] = static_cast<std::uint8_t>(i);
        return e;
    }

    // Nothing to prepare: the interfaces answer at any time.
    std::uint8_t reset(std::uint8_t adapter) override {
        return adapter < indexes_.size() ? kGoodReturn : kBadAdapter;
    }

    Status status(std::uint8_t adapter) override {
        Status s;
        if (adapter >= indexes_.size()) {
            s.returnCode = kBadAdapter;
            return s;
        }
        ifaddrs* list = nullptr;
        if (::getifaddrs(&list) != 0) {
            s.returnCode = kSystemError;
            return s;
        }
        s.returnCode = kBadAdapter;  // until the interface shows up: it may be gone
        for (const ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
            if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_PACKET) continue;
            sockaddr_ll link{};
            std::memcpy(&link, it->ifa_addr, sizeof link);
            // Matches the adapter's snapshot index with the interface index of the AF_PACKET
            // entry.
            if (static_cast<unsigned>(link.sll_ifindex) != indexes_[adapter]) continue;
            // Shorter addresses are padded with zeros; of longer ones the first six bytes count.
            const std::size_t n = std::min<std::size_t>(link.sll_halen, kAddressBytes);
            // With sll_halen 8, bytes 0 to 5 are copied; with 4, bytes 4 and 5 keep their zero
            // from Status.
            std::copy_n(link.sll_addr, n, s.address.begin());
            s.returnCode = kGoodReturn;
            // Only the first matching AF_PACKET entry is used.
            break;
        }
        ::freeifaddrs(list);
        return s;
    }

private:
    std::vector<unsigned> indexes_;
};

}  // namespace

std::unique_ptr<NetAdapters> makeNetAdapters() { return std::make_unique<SystemNetAdapters>(); }

}  // namespace atalaya
