// The words of the command line's messages: counts as people read them, and names that
// can neither move the cursor nor split a line.
#pragma once

#include <string>
#include <string_view>

// 5,112: a count with its thousands marked.
std::string counted(long long n);
// "1 song", "5,112 songs".
std::string plural(long long n, std::string_view one, std::string_view many);
// A name as messages show it: as it is, unless it holds a control character; then quoted
// as a shell reads it back, as coreutils quotes file names.
std::string quoted(std::string_view name);
