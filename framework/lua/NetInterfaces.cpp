/*
 * Lists the system's link-layer interfaces and reduces them to one hardware address. List walks
 * the getifaddrs result, classifies each entry and formats its address as hex text.
 * PickHardwareAddress works only on the resulting vector, without touching the system, so it gives
 * the same answer for the same list. Its choice depends on the order of the entries, which List
 * preserves.
 */
#include "framework/lua/NetInterfaces.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if_arp.h>
#include <sys/socket.h>

#include <filesystem>
#include <memory>
#include <system_error>

#include <fmt/format.h>

namespace Nexil {

namespace {

struct IfAddrsDeleter {
    void operator()(ifaddrs* list) const { freeifaddrs(list); }
};

// Wireless devices report ARPHRD_ETHER too; the kernel marks them with a "wireless" entry.
bool IsWireless(const std::string& name) {
    // With an error code, exists reports failure as false instead of throwing, so an interface
    // whose entry cannot be read counts as not wireless.
    std::error_code ec;
    return std::filesystem::exists("/sys/class/net/" + name + "/wireless", ec) ||
           std::filesystem::exists("/sys/class/net/" + name + "/phy80211", ec);
}

// Two digits per byte keep leading zeros: bytes 0A 1B become "0A1B". A length of 0 gives "".
std::string HexAddress(const unsigned char* bytes, int length) {
    std::string out;
    for (int i = 0; i < length; ++i)
        out += fmt::format("{:02X}", bytes[i]);
    return out;
}

}  // namespace

std::vector<NetInterface> NetInterfaces::List() {
    ifaddrs* raw = nullptr;
    if (getifaddrs(&raw) != 0) {
        throw std::system_error(errno, std::generic_category(), "getifaddrs");
    }
    std::unique_ptr<ifaddrs, IfAddrsDeleter> list(raw);
    std::vector<NetInterface> out;
    for (const ifaddrs* it = list.get(); it != nullptr; it = it->ifa_next) {
        // An interface can appear once per address family, and its address may be null. Only the
        // AF_PACKET entry carries the hardware address, and the cast below is valid only for that
        // family.
        if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_PACKET)
            continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(it->ifa_addr);
        NetInterface entry;
        entry.name = it->ifa_name;
        if (IsWireless(entry.name)) {
            entry.kind = NetInterfaceKind::Wireless;
        } else if (link->sll_hatype == ARPHRD_ETHER) {
            entry.kind = NetInterfaceKind::Ethernet;
        }
        // A reported length larger than the sll_addr field counts as no address, which keeps
        // HexAddress from reading past the field.
        const int length = link->sll_halen <= sizeof(link->sll_addr) ? link->sll_halen : 0;
        entry.hardwareAddress = HexAddress(link->sll_addr, length);
        out.push_back(std::move(entry));
    }
    return out;
}

// A wireless entry ends the search at once, whatever was collected before. Otherwise, for Other
// "01", Ethernet "02", Other "03", Ethernet "04", the candidate goes "01", "02", stays "02", and
// ends as "04".
std::string NetInterfaces::PickHardwareAddress(const std::vector<NetInterface>& interfaces) {
    std::string candidate;
    for (const NetInterface& entry : interfaces) {
        switch (entry.kind) {
            case NetInterfaceKind::Wireless:
                return entry.hardwareAddress;
            case NetInterfaceKind::Ethernet:
                candidate = entry.hardwareAddress;
                break;
            case NetInterfaceKind::Other:
                if (candidate.empty())
                    candidate = entry.hardwareAddress;
                break;
        }
    }
    return candidate;
}

}  // namespace Nexil
