// SPDX-License-Identifier: MIT
#include "collection.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "name_template.h"
#include "session.h"
#include "timetext.h"

// Keeps the thread-safe account of a render command, turns the named files and folders into a list
// of tunes, and works out where each song's file goes. Folders are walked in sorted order, and
// each tune carries its place in the tree as `subdir`, which collection_OutputPath later puts
// under the output folder. Problems met while listing are reported at once and also recorded in
// the Summary, so they show up in its closing text. The Summary's methods take its one lock
// themselves, so none may call another while holding it.
void Summary::written(const std::string&) {
    std::lock_guard<std::mutex> hold(lock_);
    ++written_;
}

void Summary::skipped(const std::string& path) {
    std::lock_guard<std::mutex> hold(lock_);
    skipped_.push_back(path);
}

void Summary::failed(const std::string& subject, const std::string& why) {
    std::lock_guard<std::mutex> hold(lock_);
    failed_.emplace_back(subject, why);
}

// emplace leaves an existing entry alone, so the first song to claim a path keeps it and later
// ones get that song's label in `by`. Lookup and insertion happen under one lock, so two workers
// cannot both win the same path.
bool Summary::claim(const std::string& path, const std::string& label, std::string& by) {
    std::lock_guard<std::mutex> hold(lock_);
    auto [at, fresh] = claimed_.emplace(path, label);
    by = at->second;
    return fresh;
}

bool Summary::anyFailed() {
    std::lock_guard<std::mutex> hold(lock_);
    return !failed_.empty();
}

std::string Summary::text(double seconds) {
    std::lock_guard<std::mutex> hold(lock_);
    std::string text = "velmo: " + std::to_string(written_) + (written_ == 1 ? " file" : " files") + " written, " +
                       std::to_string(skipped_.size()) + " skipped, " + std::to_string(failed_.size()) +
                       " failed in " + time_Format(seconds) + "\n";
    for (const std::string& path : skipped_) text += "velmo: skipped " + path + ": it exists\n";
    for (const auto& [subject, why] : failed_)
        text += "velmo: failed " + subject + (why.empty() ? std::string() : ": " + why) + "\n";
    return text;
}

// Compares the last four characters with ASCII letters lowered, so "TUNE.QEM" matches whatever the
// locale.
static bool isQem(const std::string& name) {
    if (name.size() < 4) return false;
    std::string ext = name.substr(name.size() - 4);
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return ext == ".qem";
}

// stat follows links, so a link to a folder named by the user counts as a folder. "-" is standard
// input even if a folder has that name.
static bool isFolder(const std::string& path) {
    struct stat st;
    return path != "-" && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool collection_NamesFolder(const std::vector<std::string>& files) {
    return std::any_of(files.begin(), files.end(), isFolder);
}

// The tunes under `folder` (which ends in '/'), `subdir` being its place in the tree.
static void walk(const std::string& folder, const std::string& subdir, bool recursive, std::vector<RenderInput>& into,
                 Summary& summary) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) {
        // Copied before anything else is called, since later calls may change errno.
        const std::string why = std::strerror(errno);
        report_Error(folder, why);
        summary.failed(folder, why);
        return;
    }
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
        // Hidden names are left out: among them the temporary files of a render in progress.
        if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    }
    // Closed before descending, so a deep tree does not hold one open directory per level.
    closedir(dir);
    // readdir gives no fixed order; sorting makes the result repeatable. The comparison is by
    // byte, so capitals come before small letters.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = folder + name;
        struct stat st, link;
        if (stat(path.c_str(), &st) != 0) continue;  // a link to nothing
        if (S_ISDIR(st.st_mode)) {
            // A linked folder is not entered: it may lead back up the tree.
            if (recursive && lstat(path.c_str(), &link) == 0 && !S_ISLNK(link.st_mode))
                walk(path + "/", subdir + name + "/", recursive, into, summary);
        } else if (isQem(name)) {
            into.push_back({path, subdir});
        }
    }
}

std::vector<RenderInput> collection_Inputs(const std::vector<std::string>& files, bool recursive, Summary& summary) {
    std::vector<RenderInput> found;
    for (const std::string& file : files) {
        if (!isFolder(file)) {
            found.push_back({file, {}});
            continue;
        }
        // Recorded as a failure, while the other arguments are still processed.
        if (!recursive) {
            const std::string why = "is a folder; use -r to render the tunes in it";
            report_Error(file, why);
            summary.failed(file, why);
            continue;
        }
        walk(file.back() == '/' ? file : file + "/", {}, recursive, found, summary);
    }
    // A tune named twice (under one name or two) is rendered once: its files are the same.
    std::vector<RenderInput> inputs;
    // Device and inode together identify a file, so links and different spellings of a path are
    // caught. The first mention wins and keeps its `subdir`. Standard input and paths that cannot
    // be examined pass through uncompared.
    std::vector<std::pair<dev_t, ino_t>> seen;
    for (RenderInput& input : found) {
        struct stat st;
        if (input.path != "-" && stat(input.path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            const std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
            if (std::find(seen.begin(), seen.end(), id) != seen.end()) continue;
            seen.push_back(id);
        }
        inputs.push_back(std::move(input));
    }
    return inputs;
}

// Only the last extension goes: "a/b.c.qem" gives "b.c". A dot in first place is kept, so ".qem"
// does not become an empty name.
static std::string stemOf(const std::string& path) {
    if (path == "-") return "stdin";
    const size_t slash = path.find_last_of('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = base.find_last_of('.');
    if (dot != std::string::npos && dot > 0) base.resize(dot);
    return base;
}

// Keeps the final slash so a name can be appended directly; an empty result means the current
// folder.
static std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return path == "-" || slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// An explicit output name wins over template and folder. With all songs it is numbered per song,
// except for "-", where every song goes to the same stream.
std::string collection_OutputPath(const RenderOptions& options, const RenderInput& input, const velmo_info& info,
                                  int song) {
    if (!options.output.empty())
        return options.choice.allSongs && options.output != "-" ? output_SongName(options.output, song) : options.output;
    std::string pattern = options.nameTemplate.empty() ? "%f" : options.nameTemplate;
    // Every song of a tune gets a name of its own.
    if (options.choice.allSongs && !name_HasSong(pattern)) pattern += "-%n";
    const NameFields fields{info.author ? info.author : "", info.title ? info.title : "", stemOf(input.path), song};
    const std::string extension = output_Extension(options.format.kind);
    // Room in a 255-byte name for the extension and a stem's "-voice8".
    const size_t room = 255 - extension.size() - (options.voices.stems ? 7 : 0);
    const std::string folder =
        options.outputDir.empty()
            ? folderOf(input.path)
            : options.outputDir + (options.outputDir.back() == '/' ? "" : "/") + input.subdir;
    return folder + name_Expand(pattern, fields, room) + extension;
}

// Makes each prefix that ends before a slash: "out/a/x.wav" makes "out", then "out/a", and never
// touches "x.wav". The search starts at 1 to pass over the root's slash.
std::string collection_MakeFolders(const std::string& path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        // EEXIST is no failure: the folder may be there already, or another worker may have just
        // made it.
        if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST)
            return "cannot make the folder " + folder + ": " + std::strerror(errno);
    }
    return {};
}
