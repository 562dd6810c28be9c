// A host's file name as a listing shows it: a loose song's name comes from the host, not
// from an archive's directory, and may be of any length and in UTF-8.
#pragma once

#include <cstddef>
#include <span>

#include "base/basics.h"

// The name in the listing's characters. In code page 437 each character that code page
// has is its byte (é as 0x82, a control character as itself, as an archive's name gives
// its bytes) and any other character is '?'; in UTF-8 each character is as it is, but a
// control character is the glyph the PC shows for it, as the UTF-8 listing shows an
// archive's bytes, so that no name can end a line. A byte that begins no valid UTF-8
// character is '?' in both.
Bytes shownName(std::span<const Byte> hostName, bool utf8);
// How many characters (columns of the name field) a shown name takes.
std::size_t shownCharacters(std::span<const Byte> shown, bool utf8);
// The length of the valid UTF-8 character that starts at `at`, or 0 when the byte there
// begins none (a stray continuation byte, an overlong form, a surrogate, a value above
// U+10FFFF, a character cut short); `c` gets the character.
std::size_t utf8CharacterAt(std::span<const Byte> text, std::size_t at, char32_t& c);
