/*
 * Reformats JSON text character by character, tracking whether it is inside a string and how deep
 * the brackets are nested. Two counters do the layout: level follows every bracket outside
 * strings, while indent follows only those that got a line break. Whitespace already in the input
 * is copied through.
 */
#include "framework/net/JsonHelper.h"

#include <stdexcept>

namespace Nexil {

namespace {

void Indent(std::string& out, int count) {
    for (int i = 0; i < count; ++i) {
        out += JsonHelper::INDENT_STRING;
    }
}

}  // namespace

std::string JsonHelper::FormatJson(std::string_view str, int maxIndentLv) {
    std::string out;
    out.reserve(str.size() + str.size() / 2);
    bool inString = false;
    int level = 0;
    int indent = 0;
    for (std::size_t i = 0; i < str.size(); ++i) {
        const char c = str[i];
        if (c == '"') {
            out += c;
            std::size_t backslashes = 0;
            while (backslashes < i && str[i - 1 - backslashes] == '\\') {
                ++backslashes;
            }
            if (backslashes % 2 == 0) {
                inString = !inString;
            }
            continue;
        }
        if (inString) {
            out += c;
            continue;
        }
        switch (c) {
            case '{':
            case '[':
                out += c;
                ++level;
                if (level <= maxIndentLv) {
                    ++indent;
                    out += '\n';
                    Indent(out, indent);
                }
                break;
            case '}':
            case ']':
                // Tested before level drops, so a closing bracket breaks exactly when its opening
                // one did. With maxIndentLv 1, [[1,2],3] keeps [1,2] on one line.
                if (level <= maxIndentLv) {
                    out += '\n';
                    if (--indent < 0) {
                        throw std::out_of_range(
                            "FormatJson: a closing bracket without an opening one");
                    }
                    Indent(out, indent);
                }
                out += c;
                --level;
                break;
            case ',':
                out += c;
                if (level <= maxIndentLv) {
                    out += '\n';
                    Indent(out, indent);
                }
                break;
            case ':':
                out += c;
                out += ' ';
                break;
            default:
                out += c;
                break;
        }
    }
    return out;
}

}  // namespace Nexil
