// The index of a collection for other tools: one record a song, as JSON Lines (RFC 8259)
// or as CSV (RFC 4180). A record holds, in this order, the archive's path and kind, the
// song's base name and the entry's whole name, its blocks and bytes, the companions found,
// the five text lines and the SHA-256 of the song file. Names and texts are in UTF-8 as a
// UTF-8 listing shows them (each byte as the character the PC shows for it), the texts
// without their trailing blanks.
#pragma once

#include <span>
#include <string_view>

#include "base/basics.h"
#include "base/catalogue_table.h"
#include "listing/listing_file.h"

// The catalogue must hold a text and a digest for each song, in the order of its entries;
// the songs are written in that order.

// One JSON object a line, LF-ended. A path that is not valid UTF-8 is written with U+FFFD
// for each byte that is no part of a character, and a field "path_bytes" follows it that
// holds every byte of the path as the code point of the same number (U+0000 to U+00FF),
// from which the bytes come back exactly.
void writeJsonLines(const Catalogue& catalogue, const ListingSource& source, ListingFile& file);

// The CSV index's header row, once at its start.
constexpr std::string_view CSV_HEADER =
    "path,kind,name,file,blocks,bytes,companions,text1,text2,text3,text4,text5,sha256\r\n";
// One CSV record a song, CR LF-ended: the companions as one field ("STR PIC"), the five
// text lines as five fields, a field in double quotes when it holds a comma, a double
// quote, CR or LF (a double quote in it then doubled). The file is UTF-8 throughout: a path
// that is not valid UTF-8 has U+FFFD for each byte that is no part of a character.
void writeCsvRecords(const Catalogue& catalogue, const ListingSource& source, ListingFile& file);

// The bytes as UTF-8: a valid one as it is, else each byte that does not start a whole,
// shortest and allowed character (no surrogate, at most U+10FFFF) as U+FFFD.
Bytes validUtf8(std::span<const Byte> bytes);
