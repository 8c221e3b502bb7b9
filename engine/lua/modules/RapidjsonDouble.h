// Text of a finite double for JSON output.
#pragma once

#include <string_view>

// The shortest digits that read back as exactly d (RapidJSON's own writer is not always
// shortest), laid out as that writer does so a float always reads as one: "1.0", "0.001",
// "123456789012345680000.0", "1e21", "5e-324".
std::string_view FormatRapidjsonDouble(double d, char (&buffer)[40]);
