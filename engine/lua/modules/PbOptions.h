#pragma once

// Decode and encode behaviour that scripts switch with pb.option().

enum class PbInt64Mode { Number, String, HexString };

// When decoded message tables get the values of absent fields.
enum class PbDefaultsMode {
    Auto,       // proto3 messages get them, proto2 messages do not
    Use,        // copied into every decoded table
    None,       // only fields present on the wire
    Metatable,  // reachable through a metatable whose __index is pb.defaults(type)
};

struct PbOptions {
    bool enumAsName = true;
    PbInt64Mode int64Mode = PbInt64Mode::Number;
    PbDefaultsMode defaultsMode = PbDefaultsMode::Auto;
    bool encodeDefaults = false;  // write zero values of proto3 fields without presence

    // Applies a pb.option() name; false when the name is unknown.
    bool Apply(const char* name);
};
