#pragma once
// The decoded header of the TCP frame being received.

#include <array>
#include <cstdint>

namespace Nexil {

struct MsgHeader {
    static constexpr std::int32_t Len = 27;

    std::int32_t Msglen = -1;  // body length: the length field minus 23
    std::uint16_t Index = 0;
    bool Msgziped = false;
    std::int32_t Msgid = -1;  // -1 while no header is pending
    std::array<std::uint8_t, 16> checkCode{};
};

}  // namespace Nexil
