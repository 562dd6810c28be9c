// Code page 437, the PC's character set, against Unicode: how a cell looks on a UTF-8
// terminal, which byte a character typed there stands for, and how a typed name's bytes
// become the host's UTF-8 file names.
#pragma once

#include <optional>
#include <span>

#include "base/basics.h"

// The character the PC's screen shows for a byte, the glyphs of the control bytes 0x01
// to 0x1F (☺ ☻ ♥ ...) and 0x7F (⌂) included; 0x00 is U+0000.
char32_t unicodeOfCp437(Byte b);
// The byte whose character `c` is, or nothing when code page 437 lacks it.
std::optional<Byte> cp437Of(char32_t c);
// The byte a character typed on a UTF-8 terminal gives: ASCII is itself, and above it
// only the characters of 0x80 to 0xFF count. The glyphs of control bytes are no keys of
// their own (§ would be 0x15, which clears the line), so they give nothing.
std::optional<Byte> typedCp437(char32_t c);
// Appends `c` in UTF-8 (a value above U+10FFFF, or a surrogate, as U+FFFD).
void appendUtf8(Bytes& out, char32_t c);
// A screen cell in UTF-8: the character the PC shows for its byte, 0x00 as a blank.
void appendCellUtf8(Bytes& out, Byte cell);
// Code page 437 text in UTF-8, bytes 0x00 to 0x7F kept as they are.
Bytes utf8OfCp437(std::span<const Byte> text);
// Takes the user's character set from the environment (LC_ALL, LC_CTYPE, LANG) and tells
// whether it is UTF-8. The C library is left in the "C" locale.
bool localeIsUtf8();
