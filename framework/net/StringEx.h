#pragma once
// Windows line ends for text being built.

#include <string>
#include <string_view>

namespace Nexil {

class StringEx {
  public:
    static std::string& AppendLineAsWin(std::string& sb) { return sb.append("\r\n"); }
    static std::string& AppendLineAsWin(std::string& sb, std::string_view str) {
        return sb.append(str).append("\r\n");
    }
};

}  // namespace Nexil
