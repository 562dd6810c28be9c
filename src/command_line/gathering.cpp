#include "command_line/gathering.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>

#include "catalogue/loose_songs.h"
#include "platform/folder_files.h"
#include "platform/folder_walk.h"
#include "platform/host.h"

namespace {

// The kind a name's extension gives: ".lnx" or ".ark" in any case.
std::optional<ArchiveKind> kindOfName(std::string_view name) {
  if (const KindRow* row = kindOfFileName(name)) return row->kind;
  return std::nullopt;
}

std::string_view fileNameOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string folderOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

// The listing's name, as the dialogue names it from a DOS name: the archive's name without
// its last extension, a dot, the kind's letter and the format's.
std::string listingNameOf(std::string_view archiveName, ArchiveKind kind, ListingLayout layout) {
  const std::size_t dot = archiveName.rfind('.');
  std::string name(dot == std::string_view::npos ? archiveName : archiveName.substr(0, dot));
  name.push_back('.');
  name.push_back(kindRow(kind).listingLetter);
  name.push_back(layoutLetter(layout));
  return name;
}

// An archive's job: its listing beside it, or in the output folder, named after it.
ArchiveJob jobAt(const std::string& path, ArchiveKind kind, const CommandLine& line) {
  ArchiveJob job;
  job.path = path;
  job.kind = kind;
  // The index is one stream on standard output, as the listings of -c are.
  job.toStdout = line.toStdout || listingStyleRow(styleOf(line)).oneStream;
  job.folder = line.outputDir.empty() ? folderOf(path) : line.outputDir;
  job.entry = listingNameOf(fileNameOf(path), kind, line.format);
  return job;
}

// A folder's loose songs: the listing goes inside the folder (or into the output folder),
// named after the folder with the letter F, as an archive's listing is named after it.
ArchiveJob songFolderAt(const std::string& folder, std::vector<std::string> names, const CommandLine& line) {
  ArchiveJob job;
  job.path = folder;
  job.names = std::move(names);
  // The index is one stream on standard output, as the listings of -c are.
  job.toStdout = line.toStdout || listingStyleRow(styleOf(line)).oneStream;
  job.folder = line.outputDir.empty() ? folder : line.outputDir;
  job.kind = ArchiveKind::FOLDER;
  job.entry = folderOwnName(folder) + "." + kindRow(job.kind).listingLetter + layoutLetter(line.format);
  return job;
}

// A job that fails as it is gathered (a path that cannot be had, a kind that cannot be
// told); it is reported in its place among the others.
ArchiveJob failedAt(const std::string& path, std::string failure) {
  ArchiveJob job;
  job.path = path;
  job.failure = std::move(failure);
  return job;
}

// "-": the archive read from standard input, its kind given by --kind, its listing to
// standard output.
ArchiveJob standardInputJob(const CommandLine& line) {
  ArchiveJob job;
  job.path = "-";
  job.standardInput = true;
  job.kind = *line.kind;
  job.toStdout = true;
  return job;
}

// The archives of a folder and of the folders below it, and each folder below it that
// holds loose songs; a file that is neither is passed over in silence. Each job stands at
// the place of its path in byte order; a folder of loose songs at the place of its path
// and a slash, before everything in it.
void gatherFolder(const std::string& path, const CommandLine& line, std::vector<ArchiveJob>& jobs) {
  std::vector<FolderItem> items = walkFolder(path);
  std::vector<std::pair<std::string, ArchiveJob>> placed;
  // The walk gives the files of one folder one after another, as it reads the folder:
  // each run of them is one folder's names, gathered without a look-up.
  std::string folder;
  std::vector<std::string> names;
  bool holdsSongs = false;
  const auto endOfFolder = [&] {
    if (holdsSongs) placed.emplace_back(pathIn(folder, ""), songFolderAt(folder, std::move(names), line));
    names.clear();
    holdsSongs = false;
  };
  for (const FolderItem& item : items) {
    if (item.err != 0) {
      placed.emplace_back(item.path, failedAt(item.path, std::strerror(item.err)));
      continue;
    }
    const std::string_view name = fileNameOf(item.path);
    // The walk names every file as its folder, a slash and its name.
    std::string_view itsFolder = std::string_view(item.path).substr(0, item.path.size() - name.size() - 1);
    if (itsFolder.empty()) itsFolder = "/";
    if (names.empty() || itsFolder != folder) {
      endOfFolder();
      folder = itsFolder;
    }
    names.emplace_back(name);
    holdsSongs = holdsSongs || isLooseSongName(names.back());
    if (const std::optional<ArchiveKind> kind = kindOfName(name))
      placed.emplace_back(item.path, jobAt(item.path, *kind, line));
  }
  endOfFolder();
  std::stable_sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [key, job] : placed) jobs.push_back(std::move(job));
}

// The archives of one path of the command line, in the order they are taken.
void gather(const std::string& path, const CommandLine& line, std::vector<ArchiveJob>& jobs) {
  if (path == "-") {
    jobs.push_back(standardInputJob(line));
    return;
  }
  FileIdentity identity;
  if (const int err = identityOf(path, identity)) {
    jobs.push_back(failedAt(path, std::strerror(err)));
    return;
  }
  if (identity.folder) return gatherFolder(path, line, jobs);
  const std::optional<ArchiveKind> kind = kindOfName(fileNameOf(path));
  if (!kind && !line.kind)
    jobs.push_back(failedAt(path, "unknown kind (use --kind)"));
  else
    jobs.push_back(jobAt(path, kind ? *kind : *line.kind, line));
}

// Two jobs that would give one listing path: the later one fails. A listing path is its
// folder (as the file system knows it) and its name there.
// Two spellings of one folder (a path and the same path through a link, "." and its
// own name from its parent) are one folder here, so that neither listing replaces the
// other's.
void refuseClashes(std::vector<ArchiveJob>& jobs) {
  std::map<std::string, FileIdentity> folders;
  std::map<std::tuple<dev_t, ino_t, std::string>, std::size_t> listings;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    ArchiveJob& job = jobs[i];
    if (!job.failure.empty() || job.toStdout) continue;
    auto folder = folders.find(job.folder);
    if (folder == folders.end()) {
      FileIdentity identity;
      if (identityOf(job.folder, identity) != 0) continue;  // the job reports it
      folder = folders.emplace(job.folder, identity).first;
    }
    const auto [at, added] =
        listings.emplace(std::make_tuple(folder->second.device, folder->second.inode, job.entry), i);
    if (!added) job.failure = "would replace the listing of " + jobs[at->second].path;
  }
}

}  // namespace

// The clashes are refused once every job is gathered, since a folder named later may
// hold the same listing path as an archive named first.
std::vector<ArchiveJob> gatherJobs(const CommandLine& line) {
  std::vector<ArchiveJob> jobs;
  for (const std::string& path : line.paths) gather(path, line, jobs);
  refuseClashes(jobs);
  return jobs;
}

// As the user would write it: a listing in the current folder, beside an archive named
// without a folder or inside the folder "." of loose songs, is shown without "./".
std::string listingPathOf(const ArchiveJob& job) {
  if (job.folder == "." && (job.kind == ArchiveKind::FOLDER || job.path.find('/') == std::string::npos))
    return job.entry;
  return pathIn(job.folder, job.entry);
}
