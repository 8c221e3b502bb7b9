/*
 * Maps option names to small functions that each set one PbOptions field. Options that share a
 * field replace one another, so the last one applied wins.
 */
#include "engine/lua/modules/PbOptions.h"

#include <cstring>

bool PbOptions::Apply(const char* name) {
    struct Entry {
        const char* name;
        void (*apply)(PbOptions&);
    };
    // The lambdas capture nothing, which lets them convert to plain function pointers; a new
    // option needs just a row here.
    static const Entry kEntries[] = {
        {"enum_as_name", [](PbOptions& o) { o.enumAsName = true; }},
        {"enum_as_value", [](PbOptions& o) { o.enumAsName = false; }},
        {"int64_as_number", [](PbOptions& o) { o.int64Mode = PbInt64Mode::Number; }},
        {"int64_as_string", [](PbOptions& o) { o.int64Mode = PbInt64Mode::String; }},
        {"int64_as_hexstring", [](PbOptions& o) { o.int64Mode = PbInt64Mode::HexString; }},
        {"auto_default_values", [](PbOptions& o) { o.defaultsMode = PbDefaultsMode::Auto; }},
        {"use_default_values", [](PbOptions& o) { o.defaultsMode = PbDefaultsMode::Use; }},
        {"no_default_values", [](PbOptions& o) { o.defaultsMode = PbDefaultsMode::None; }},
        {"use_default_metatable", [](PbOptions& o) { o.defaultsMode = PbDefaultsMode::Metatable; }},
        {"encode_default_values", [](PbOptions& o) { o.encodeDefaults = true; }},
        {"no_encode_default_values", [](PbOptions& o) { o.encodeDefaults = false; }},
    };
    for (const Entry& e : kEntries) {
        // Names must match exactly, including case, and must not be null. An unknown name leaves
        // the options unchanged.
        if (std::strcmp(e.name, name) == 0) {
            e.apply(*this);
            return true;
        }
    }
    return false;
}
