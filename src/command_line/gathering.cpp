#include "command_line/gathering.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <tuple>
#include <utility>

#include "catalogue/loose_songs.h"
#include "command_line/messages.h"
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

// Where a listing goes with -o: `below` the output folder.
void placeBelowOutput(ArchiveJob& job, const CommandLine& line, std::string below) {
  if (line.outputDir.empty()) return;
  job.below = std::move(below);
  job.folder = job.below.empty() ? line.outputDir : pathIn(line.outputDir, job.below);
}

// An archive's job: its listing beside it, or in its place below the output folder, named
// after it. `below` is the archive's folder below the output folder, as the walk found it.
ArchiveJob jobAt(const std::string& path, ArchiveKind kind, const CommandLine& line, std::string below = {}) {
  ArchiveJob job;
  job.path = path;
  job.kind = kind;
  // The index is one stream on standard output, as the listings of -c are.
  job.toStdout = listingsToStandardOutput(line);
  job.folder = folderOf(path);
  job.entry = listingNameOf(fileNameOf(path), kind, line.format);
  placeBelowOutput(job, line, std::move(below));
  return job;
}

// A folder's loose songs: the listing goes inside the folder (or its place below the
// output folder), named after the folder with the letter F, as an archive's listing is
// named after it.
ArchiveJob songFolderAt(const std::string& folder, std::vector<std::string> names, const CommandLine& line,
                        std::string below) {
  ArchiveJob job;
  job.path = folder;
  job.names = std::move(names);
  // The index is one stream on standard output, as the listings of -c are.
  job.toStdout = listingsToStandardOutput(line);
  job.folder = folder;
  job.kind = ArchiveKind::FOLDER;
  job.entry = folderOwnName(folder) + "." + kindRow(job.kind).listingLetter + layoutLetter(line.format);
  placeBelowOutput(job, line, std::move(below));
  return job;
}

// The part of a folder named on the command line that -o keeps, as cp -r keeps it: its
// last part ("coll" of "music/coll/"), or nothing for ".", ".." and "/", whose contents go
// straight into the output folder.
std::string keptPartOf(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const std::string_view last = fileNameOf(path);
  if (last.empty() || last == "." || last == "..") return {};
  return std::string(last);
}

// The place below the output folder of a folder the walk found below `root`: the root's
// kept part and the path between them.
std::string belowOutputOf(std::string_view folder, std::string_view root, const std::string& kept) {
  std::string_view between;
  if (folder.size() > root.size()) {
    between = folder.substr(root.size());
    while (!between.empty() && between.front() == '/') between.remove_prefix(1);
  }
  if (kept.empty()) return std::string(between);
  if (between.empty()) return kept;
  return pathIn(kept, std::string(between));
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
  std::vector<WalkedFolder> walked = walkFolder(path, line.followLinks);
  std::vector<std::pair<std::string, ArchiveJob>> placed;
  const std::string kept = line.outputDir.empty() ? std::string() : keptPartOf(path);
  for (WalkedFolder& folder : walked) {
    if (!folder.loopTo.empty()) {
      placed.emplace_back(folder.path, failedAt(folder.path, "a link back to " + folder.loopTo + ", walked once"));
      continue;
    }
    // A fault met while the folder was read fails it; the files read before it are still
    // taken.
    if (folder.err != 0) placed.emplace_back(folder.path, failedAt(folder.path, std::strerror(folder.err)));
    if (folder.names.empty()) continue;
    const std::string below = line.outputDir.empty() ? std::string() : belowOutputOf(folder.path, path, kept);
    bool holdsSongs = false;
    for (std::size_t k = 0; k < folder.names.size(); ++k) {
      const std::string& name = folder.names[k];
      holdsSongs = holdsSongs || isLooseSongName(name);
      if (const std::optional<ArchiveKind> kind = kindOfName(name)) {
        const std::string filePath = pathIn(folder.path, name);
        ArchiveJob job = jobAt(filePath, *kind, line, below);
        job.top = path;
        job.walked = folder.below.empty() ? name : folder.below + "/" + name;
        job.archive = folder.identities[k];
        job.walkedFolder = folder.identity;
        placed.emplace_back(filePath, std::move(job));
      }
    }
    if (!holdsSongs) continue;
    ArchiveJob job = songFolderAt(folder.path, std::move(folder.names), line, below);
    job.top = path;
    job.walked = std::move(folder.below);
    job.walkedFolder = folder.identity;
    placed.emplace_back(pathIn(folder.path, ""), std::move(job));
  }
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
  if (!kind && !line.kind) {
    jobs.push_back(failedAt(path, "unknown kind (use --kind)"));
    return;
  }
  jobs.push_back(jobAt(path, kind ? *kind : *line.kind, line));
  jobs.back().archive = identity;
}

// Two jobs that would give one listing path: the later one fails, told which archive holds
// the name. A listing path is its folder (as the file system knows it) and its name there;
// with -o, the output folder and the path below it, since those folders may not be there
// yet. Two spellings of one folder (a path and the same path through a link, "." and
// its own name from its parent) are one folder here, so that neither listing replaces the
// other's.
// A listing that would replace a file that is an archive of the run (its own, or another
// one by any name) fails its job too: the archive would be lost, or read after it was
// replaced.
void refuseClashes(std::vector<ArchiveJob>& jobs, const CommandLine& line) {
  std::set<std::pair<dev_t, ino_t>> archives;
  for (const ArchiveJob& job : jobs)
    if (job.archive) archives.insert({job.archive->device, job.archive->inode});
  std::map<std::string, FileIdentity> folders;
  std::map<std::tuple<dev_t, ino_t, std::string>, std::size_t> listings;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    ArchiveJob& job = jobs[i];
    if (!job.failure.empty() || job.toStdout) continue;
    FileIdentity folder;
    if (line.outputDir.empty() && job.walkedFolder) {
      folder = *job.walkedFolder;
    } else {
      const std::string& known = line.outputDir.empty() ? job.folder : line.outputDir;
      auto found = folders.find(known);
      if (found == folders.end()) {
        FileIdentity identity;
        if (identityOf(known, identity) != 0) continue;  // the job reports it
        found = folders.emplace(known, identity).first;
      }
      folder = found->second;
    }
    FileIdentity standing;
    // Its own archive under the listing's name is refused as the job opens it. With no
    // archive in the run (loose songs only) there is none to lose.
    if (!archives.empty() && identityOfEntry(job.folder, job.entry, standing) == 0 &&
        !(job.archive && sameFile(*job.archive, standing)) && archives.contains({standing.device, standing.inode})) {
      job.failure = "its listing " + quoted(listingPathOf(job)) + " is an archive of this run";
      continue;
    }
    const std::string name = job.below.empty() ? job.entry : pathIn(job.below, job.entry);
    const auto [at, added] = listings.emplace(std::make_tuple(folder.device, folder.inode, name), i);
    if (!added)
      job.failure = "its listing " + quoted(listingPathOf(job)) + " is already the listing of " +
                    quoted(jobs[at->second].path) + " (use -c to have both)";
  }
}

}  // namespace

// The clashes are refused once every job is gathered, since a folder named later may
// hold the same listing path as an archive named first.
std::vector<ArchiveJob> gatherJobs(const CommandLine& line) {
  std::vector<ArchiveJob> jobs;
  for (const std::string& path : line.paths) gather(path, line, jobs);
  refuseClashes(jobs, line);
  return jobs;
}

// As the user would write it: a listing in the current folder, beside an archive named
// without a folder or inside the folder "." of loose songs, is shown without "./".
std::string listingPathOf(const ArchiveJob& job) {
  if (job.folder == "." && (job.kind == ArchiveKind::FOLDER || job.path.find('/') == std::string::npos))
    return job.entry;
  return pathIn(job.folder, job.entry);
}
