// The least a run over folders of loose songs can cost: with the same number of threads,
// each folder listed (one pass over its entries), each file's status taken, each song's
// first 4 KiB read (Long only), and a listing of a given length put in its place inside
// the folder the same way the program puts one, a new file renamed onto its name. The
// folder bench's yardstick.
//
// Usage: folder_floor FOLDER JOBS LENGTH short|long
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "floor_put.h"

namespace {

bool isSongName(const std::string& name) {
  if (name.size() < 4 || name[name.size() - 4] != '.') return false;
  std::string extension = name.substr(name.size() - 3);
  for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 0x20 : c);
  return extension == "mus";
}

// The folders of the tree that hold files.
void walk(const std::string& folder, std::vector<std::string>& folders) {
  DIR* listing = ::opendir(folder.c_str());
  if (!listing) return;
  bool files = false;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (entry->d_type == DT_DIR) walk(folder + "/" + name, folders);
    files = files || entry->d_type == DT_REG;
  }
  ::closedir(listing);
  if (files) folders.push_back(folder);
}

// One folder: its entries once, a status a file, a song's first 4 KiB, the listing put in
// place.
bool catalogue(const std::string& folder, bool readSongs, const std::string& listing) {
  const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0) return false;
  DIR* entries = ::fdopendir(::dup(folderFd));
  bool done = entries != nullptr;
  char bytes[4096];
  while (done) {
    const dirent* entry = ::readdir(entries);
    if (!entry) break;
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || name.find(".FL") != std::string::npos || name.find(".FS") != std::string::npos)
      continue;
    struct stat status {};
    done = ::fstatat(folderFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
    if (!done || !readSongs || !isSongName(name)) continue;
    const int fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_CLOEXEC);
    done = fd >= 0 && ::read(fd, bytes, sizeof bytes) >= 0;
    if (fd >= 0) ::close(fd);
  }
  if (entries) ::closedir(entries);
  const std::string own = folder.substr(folder.rfind('/') + 1);
  const std::string entry = own + (readSongs ? ".FL" : ".FS");
  done = done && putListingAsTheProgramDoes(folderFd, entry, listing.data(), listing.size());
  ::close(folderFd);
  return done;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  std::vector<std::string> folders;
  walk(argv[1], folders);
  std::sort(folders.begin(), folders.end());
  const unsigned jobs = static_cast<unsigned>(std::max(1, std::atoi(argv[2])));
  const std::string listing(static_cast<std::size_t>(std::atol(argv[3])), ' ');
  const bool readSongs = std::string(argv[4]) == "long";
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  const auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < folders.size();)
      if (!catalogue(folders[i], readSongs, listing)) failed = true;
  };
  std::vector<std::thread> threads;
  for (unsigned k = 0; k < std::min<std::size_t>(jobs, folders.size()); ++k) threads.emplace_back(work);
  for (std::thread& thread : threads) thread.join();
  return failed ? 1 : 0;
}
