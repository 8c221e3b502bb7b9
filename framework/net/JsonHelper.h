#pragma once
// Pretty-printing of JSON text in one pass over its characters (no parse): a line break after
// every opening bracket and comma and before every closing bracket, one INDENT_STRING per
// level, a space after every colon. Nesting deeper than maxIndentLv stays on one line.

#include <string>
#include <string_view>

namespace Nexil {

class JsonHelper {
  public:
    static constexpr std::string_view INDENT_STRING = "    ";

    // Throws std::out_of_range when a closing bracket without an opening one drives the
    // indentation below zero.
    static std::string FormatJson(std::string_view str, int maxIndentLv = 128);
};

}  // namespace Nexil
