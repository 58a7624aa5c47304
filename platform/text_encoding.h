#pragma once
// How text is encoded in bytes, the rules every library reads text by: the speaker's texts,
// the configuration file, speaker IDs, Intel HEX files and the labels of drives alike. No
// locale and no wxWidgets here.
#include <cstddef>
#include <string_view>

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF (what the JSON
// parser of the configuration file accepts).
bool IsValidUtf8(std::string_view text);

// The length in bytes of the strict UTF-8 sequence that starts at text[at], 0 when none does
// (a stray continuation byte, a lead byte never used, a cut or malformed sequence).
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at);

// The value of a hexadecimal digit (0-9, a-f, A-F), -1 for any other character.
int HexDigitValue(char c);
