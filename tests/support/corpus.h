// The folder of real archives and songs that some tests read, which the project does not
// hold: the one the environment variable MUSDIR_CORPUS names, or else the one the build
// was configured with. A test that finds there no file or folder it reads skips itself and
// names the path it looked at.
#pragma once

#include <cstdlib>
#include <filesystem>

inline std::filesystem::path corpusFolder() {
  const char* given = std::getenv("MUSDIR_CORPUS");
  return given != nullptr && *given != '\0' ? std::filesystem::path(given) : std::filesystem::path(MUSDIR_CORPUS);
}
