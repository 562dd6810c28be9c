// The least a collection run can cost: every archive of a folder's tree found as the
// command line finds it, and with the same number of threads each archive's first block
// read and a listing of a given length put in its place the same way, a new file of the
// listing's folder renamed onto its name. The collection bench's yardstick. With a
// fourth argument, S or L, the collection is of 1541 disk images (.d64) instead, each
// image's directory track read in one read and its listing named with D and that letter.
//
// Usage: collection_floor FOLDER JOBS LENGTH [S|L]
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "floor_put.h"

namespace {

// Track 18 of a 1541 disk, where its directory lies: 19 sectors from sector 357 on.
constexpr std::size_t DIRECTORY_TRACK_AT = 357 * 256;
constexpr std::size_t DIRECTORY_TRACK_SIZE = 19 * 256;

bool images = false;
std::string listingSuffix = ".LS";

bool isArchiveName(const std::string& name) {
  if (name.size() < 4 || name[name.size() - 4] != '.') return false;
  std::string extension = name.substr(name.size() - 3);
  for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 0x20 : c);
  return images ? extension == "d64" : extension == "lnx" || extension == "ark";
}

void walk(const std::string& folder, std::vector<std::string>& archives) {
  DIR* listing = ::opendir(folder.c_str());
  if (!listing) return;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (entry->d_type == DT_DIR)
      walk(folder + "/" + name, archives);
    else if (entry->d_type == DT_REG && isArchiveName(name))
      archives.push_back(folder + "/" + name);
  }
  ::closedir(listing);
}

bool placeListing(const std::string& archive, const char* bytes, std::size_t length) {
  const std::size_t slash = archive.rfind('/');
  const std::string folder = archive.substr(0, slash);
  const std::string name = archive.substr(slash + 1);
  const std::string entry = name.substr(0, name.rfind('.')) + listingSuffix;
  const int folderFd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0) return false;
  const bool done = putListingAsTheProgramDoes(folderFd, entry, bytes, length);
  ::close(folderFd);
  return done;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) return 2;
  if (argc == 5) {
    images = true;
    listingSuffix = std::string(".D") + argv[4];
  }
  std::vector<std::string> archives;
  walk(argv[1], archives);
  std::sort(archives.begin(), archives.end());
  const unsigned jobs = static_cast<unsigned>(std::max(1, std::atoi(argv[2])));
  const std::size_t length = static_cast<std::size_t>(std::atol(argv[3]));
  const std::string listing(length, ' ');
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  const auto work = [&] {
    char block[DIRECTORY_TRACK_SIZE];
    for (std::size_t i; (i = next.fetch_add(1)) < archives.size();) {
      const int fd = ::open(archives[i].c_str(), O_RDONLY | O_CLOEXEC);
      const ssize_t got =
          images ? ::pread(fd, block, DIRECTORY_TRACK_SIZE, DIRECTORY_TRACK_AT) : ::read(fd, block, 254);
      if (fd < 0 || got < 0) failed = true;
      if (fd >= 0) ::close(fd);
      if (!placeListing(archives[i], listing.data(), length)) failed = true;
    }
  };
  std::vector<std::thread> threads;
  for (unsigned k = 0; k < std::min<std::size_t>(jobs, archives.size()); ++k) threads.emplace_back(work);
  for (std::thread& thread : threads) thread.join();
  return failed ? 1 : 0;
}
