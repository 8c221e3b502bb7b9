/*
 * Turns JSON text into a list of UTF-16 words plus two flags, or into a message that says what is
 * wrong. The checks run from the outside in: syntax, root type, flags, then the list. The first
 * failure returns at once and the partly filled sheet is discarded.
 */
#include "framework/utils/WordsSheet.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <string>

#include "framework/utils/Utf16.h"

namespace Nexil::Utils {

std::variant<WordsSheet, std::string> WordsSheet::Parse(std::string_view json) {
    rapidjson::Document doc;
    // The length is passed, so the text needs no terminating zero.
    doc.Parse(json.data(), json.size());
    if (doc.HasParseError())
        return std::string("words sheet: ") + rapidjson::GetParseError_En(doc.GetParseError()) +
               " at offset " + std::to_string(doc.GetErrorOffset());
    if (!doc.IsObject())
        return std::string("words sheet: the root is not an object");

    WordsSheet sheet;
    // Pairs each name with the address of its field, so both flags share the same checks. A null
    // value counts as absent.
    for (const auto& [name, field] :
         {std::pair{"UseCbf", &sheet.useCbf}, std::pair{"UseDfa", &sheet.useDfa}}) {
        const auto it = doc.FindMember(name);
        if (it == doc.MemberEnd() || it->value.IsNull())
            continue;
        if (!it->value.IsBool())
            return std::string("words sheet: ") + name + " is not a boolean";
        *field = it->value.GetBool();
    }
    const auto list = doc.FindMember("Sensitive");
    if (list != doc.MemberEnd() && !list->value.IsNull()) {
        if (!list->value.IsArray())
            return std::string("words sheet: Sensitive is not an array");
        sheet.sensitive.reserve(list->value.Size());
        for (const auto& word : list->value.GetArray()) {
            if (!word.IsString())
                return std::string("words sheet: Sensitive holds a value that is not a string");
            // The length keeps embedded zero characters. Words become UTF-16 here, so the trie can
            // compare them unit by unit.
            sheet.sensitive.push_back(
                Utf8ToUtf16(std::string_view(word.GetString(), word.GetStringLength())));
        }
    }
    return sheet;
}

}  // namespace Nexil::Utils
