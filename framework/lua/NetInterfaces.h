#pragma once
// The system's network interfaces with their hardware addresses, and the rule that picks the
// one address the scripts see as the device's.

#include <string>
#include <vector>

namespace Nexil {

enum class NetInterfaceKind { Wireless, Ethernet, Other };

struct NetInterface {
    std::string name;
    NetInterfaceKind kind = NetInterfaceKind::Other;
    std::string hardwareAddress;  // upper-case hex digits, no separators ("" when none)
};

class NetInterfaces {
  public:
    // Link-layer interfaces in the order the system lists them.
    static std::vector<NetInterface> List();
    // The first wireless interface wins; otherwise the last Ethernet one; otherwise the first
    // other interface that has an address. "" when there is none.
    static std::string PickHardwareAddress(const std::vector<NetInterface>& interfaces);
};

}  // namespace Nexil
