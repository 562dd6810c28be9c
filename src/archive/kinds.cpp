#include "archive/kinds.h"

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c; }

// Whether `name` ends in a dot and `extension`, the letters in any case. Only A to Z have
// a case here: a byte above 0x7F matches only itself.
bool endsInExtension(std::string_view name, std::string_view extension) {
  if (extension.empty() || name.size() < extension.size() + 1) return false;
  const std::string_view tail = name.substr(name.size() - extension.size());
  if (name[name.size() - extension.size() - 1] != '.') return false;
  for (std::size_t k = 0; k < tail.size(); ++k)
    if (lower(tail[k]) != lower(extension[k])) return false;
  return true;
}

}  // namespace

const KindRow* kindOfFileName(std::string_view name) {
  for (const KindRow& row : ARCHIVE_KINDS)
    if (endsInExtension(name, row.extension)) return &row;
  return nullptr;
}

const KindRow* kindNamed(std::string_view name) {
  for (const KindRow& row : ARCHIVE_KINDS)
    if (!row.extension.empty() && row.name == name) return &row;
  return nullptr;
}
