#pragma once
// The words sheet: a JSON object {"UseCbf": bool, "UseDfa": bool, "Sensitive": [string, ...]}.

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace Nexil::Utils {

struct WordsSheet {
    bool useCbf = false;  // read, not consulted
    bool useDfa = false;  // read, not consulted
    std::vector<std::u16string> sensitive;

    // The sheet, or the reason it is not one. Absent members keep their defaults; a member of
    // the wrong type is an error.
    static std::variant<WordsSheet, std::string> Parse(std::string_view json);
};

}  // namespace Nexil::Utils
