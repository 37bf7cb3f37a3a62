// recovery.cpp -- unsaved boards kept at exit, and only the newest of them.
#include "recovery.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files.hpp"
#include "level.hpp"

namespace tw {

namespace {

constexpr size_t recovery_files_kept = 20;

// mkdir -p, private to the user: the boards kept are theirs alone.
bool make_dirs(const std::string& dir, int* err) {
    for (size_t at = 1; at <= dir.size(); at++) {
        if (at < dir.size() && dir[at] != '/') continue;
        std::string part = dir.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            *err = errno;
            return false;
        }
    }
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *err = ENOTDIR;
        return false;
    }
    return true;
}

// "NAME-YYYYMMDD-HHMMSS.csv", or with "-N" before ".csv": the names kept.
bool recovery_name(const std::string& name) {
    if (name.size() < 21 || name.compare(name.size() - 4, 4, ".csv") != 0) return false;
    const std::string stem = name.substr(0, name.size() - 4);
    for (size_t dash = stem.find('-'); dash != std::string::npos; dash = stem.find('-', dash + 1)) {
        size_t p = dash + 1, digits = 0;
        while (p < stem.size() && std::isdigit(static_cast<unsigned char>(stem[p]))) p++, digits++;
        if (digits != 8 || p >= stem.size() || stem[p] != '-') continue;
        size_t q = p + 1, more = 0;
        while (q < stem.size() && std::isdigit(static_cast<unsigned char>(stem[q]))) q++, more++;
        if (more != 6) continue;
        if (q == stem.size()) return true;
        if (stem[q] == '-' && q + 1 < stem.size() &&
            std::all_of(stem.begin() + static_cast<long>(q) + 1, stem.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return true;
    }
    return false;
}

// Only the newest files of the recovery directory stay.
void prune_recovery(const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    struct entry {
        std::string name;
        timespec mtime;
    };
    std::vector<entry> found;
    while (dirent* e = readdir(d)) {
        struct stat st;
        if (!recovery_name(e->d_name) || fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode))
            continue;
        found.push_back({e->d_name, st.st_mtim});
    }
    std::sort(found.begin(), found.end(), [](const entry& a, const entry& b) {
        if (a.mtime.tv_sec != b.mtime.tv_sec) return a.mtime.tv_sec > b.mtime.tv_sec;
        if (a.mtime.tv_nsec != b.mtime.tv_nsec) return a.mtime.tv_nsec > b.mtime.tv_nsec;
        return a.name > b.name;
    });
    for (size_t i = recovery_files_kept; i < found.size(); i++) unlinkat(dirfd(d), found[i].name.c_str(), 0);
    closedir(d);
}

// Claims a new file for this board: BASE.csv, or BASE-2.csv, BASE-3.csv
// and so on where that is taken, created empty, private and exclusively,
// so that editors ending in the same second never share one. *path is the
// file claimed; false with *err when none could be made.
bool claim_name(const std::string& base, std::string* path, int* err) {
    for (int k = 1;; k++) {
        *path = k == 1 ? base + ".csv" : base + "-" + std::to_string(k) + ".csv";
        const int fd = open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            close(fd);
            return true;
        }
        if (errno != EEXIST) {
            *err = errno;
            return false;
        }
    }
}

// A console that keeps a save's progress and problems to itself: the
// recovery says in its own words what became of the board.
class silent_console final : public console_sink {
  public:
    void progress(const char*, size_t) override {}
    bool takes_progress() const override { return false; }
    void problem(const std::string&) override {}
};

}  // namespace

std::string keep_unsaved_board(const char* filename, bool replaced) {
    const std::string dir = recovery_dir();
    std::string stem = filename;
    if (size_t slash = stem.rfind('/'); slash != std::string::npos) stem = stem.substr(slash + 1);
    if (stem.size() > 4 && stem.compare(stem.size() - 4, 4, ".csv") == 0) stem.resize(stem.size() - 4);
    // Room for the time, a count and ".csv" in a name of at most 255 bytes.
    const std::string which = replaced ? "-before-load" : "";
    stem = shortened_name(stem, 255 - 32 - which.size()) + which;
    if (dir.empty()) {
        std::fprintf(stderr, "Unable to keep unsaved changes : neither XDG_STATE_HOME nor HOME names a directory\n");
        return "";
    }
    char when[32];
    const time_t now = std::time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    std::strftime(when, sizeof when, "%Y%m%d-%H%M%S", &local);
    const std::string base = dir + "/" + stem + "-" + when;
    std::string path = base + ".csv";
    int err = 0;
    std::string reason;
    if (!make_dirs(dir, &err) || !claim_name(base, &path, &err)) {
        reason = std::strerror(err);
    } else {
        // The same save as the editor's, on a console of its own; it
        // replaces the claimed file, whose mode it keeps.
        silent_console quiet;
        level_report r = save(path.c_str(), quiet);
        if (r.ok) {
            std::fprintf(stderr, "Unsaved changes %skept in %s\n", replaced ? "from before a load " : "", path.c_str());
            prune_recovery(dir);
            return path;
        }
        unlink(path.c_str());
        reason = r.problems.back().message;
    }
    std::fprintf(stderr, "Unable to keep unsaved changes in %s : %s\n", path.c_str(), reason.c_str());
    return "";
}

}  // namespace tw
