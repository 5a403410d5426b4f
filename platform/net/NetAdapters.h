#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace atalaya {

// The network adapters as the MAC-address search sees them: an enumeration (a count and
// up to 255 adapter numbers), a reset per adapter, and a status per adapter that answers
// with a return code and the first six bytes of its answer, the hardware address.
class NetAdapters {
public:
    static constexpr std::size_t kMaxAdapters = 255;
    static constexpr std::size_t kAddressBytes = 6;

    // Return codes, as the adapter layer has always given them.
    static constexpr std::uint8_t kGoodReturn = 0x00;
    static constexpr std::uint8_t kIncomplete = 0x06;  // answer longer than the buffer: its start is there
    static constexpr std::uint8_t kBadAdapter = 0x23;  // no adapter of that number
    static constexpr std::uint8_t kSystemError = 0x40;

    using Address = std::array<std::uint8_t, kAddressBytes>;

    struct Enumeration {
        std::uint8_t count = 0;
        std::array<std::uint8_t, kMaxAdapters> numbers{};  // zero beyond what was reported
    };

    struct Status {
        std::uint8_t returnCode = kGoodReturn;
        Address address{};
    };

    virtual ~NetAdapters() = default;

    virtual Enumeration enumerate() = 0;
    virtual std::uint8_t reset(std::uint8_t adapter) = 0;
    virtual Status status(std::uint8_t adapter) = 0;
};

// The machine's adapters: its network interfaces in index order, numbered from 0. The
// status is the interface's hardware address (all zeros for loopback); an interface that
// is gone or cannot be read gives a failed status.
std::unique_ptr<NetAdapters> makeNetAdapters();

}  // namespace atalaya
