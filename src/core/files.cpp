// files.cpp -- reading and writing whole files safely.
#include "files.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <pwd.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "memory.hpp"
#include "parallel.hpp"

namespace tw {

std::string file_failure::text() const { return err ? std::strerror(err) : reason; }

namespace {

// When this process started: temp files older than that belong to saves
// that can no longer be running in it. On the coarse clock that stamps file
// times, so a file this process makes in its first milliseconds never
// reads as older than the process.
const timespec process_start = [] {
    timespec t{};
    clock_gettime(CLOCK_REALTIME_COARSE, &t);
    return t;
}();

const char* kind_of(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a file";
}

// Fills *why for a path that is there but is no regular file.
bool not_regular(mode_t mode, file_failure* why) {
    if (S_ISDIR(mode)) {
        why->err = EISDIR;
    } else {
        why->err = 0;
        why->reason = std::string("not a regular file (") + kind_of(mode) + ")";
    }
    return false;
}

bool fail(int err, file_failure* why) {
    why->err = err ? err : EIO;
    return false;
}

uint64_t physical_memory() {
    long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGE_SIZE);
    return pages > 0 && page > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(page) : UINT64_MAX;
}

bool write_all(int fd, const char* data, size_t size, int* err) {
    while (size > 0) {
        ssize_t put = write(fd, data, size);
        if (put < 0) {
            if (errno == EINTR) continue;
            *err = errno;
            return false;
        }
        data += put;
        size -= static_cast<size_t>(put);
    }
    return true;
}

std::string dir_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The names a save's temporary file takes: short whatever the target's
// name, so a target of the longest legal name can be saved, and of a form
// no person would choose, so a leftover can be told from a user's file.
constexpr char temp_prefix[] = ".tilewright-save-";
constexpr size_t temp_random = 6;

std::string temp_name(const std::string& dir) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char noise[temp_random];
    if (getentropy(noise, sizeof noise) != 0) {
        // Only a name: clashes are retried, so any varying bytes will do.
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        for (size_t i = 0; i < sizeof noise; i++) noise[i] = static_cast<unsigned char>(t.tv_nsec >> (5 * i));
    }
    std::string name = dir + "/" + temp_prefix + std::to_string(getpid()) + "-";
    for (unsigned char c : noise) name += alphabet[c % (sizeof alphabet - 1)];
    return name;
}

// The pid of a name of temp_name's form, or 0 when it is not one.
pid_t temp_name_pid(const char* name) {
    if (std::strncmp(name, temp_prefix, sizeof temp_prefix - 1) != 0) return 0;
    const char* p = name + sizeof temp_prefix - 1;
    long long pid = 0;
    const char* digits = p;
    while (*p >= '0' && *p <= '9' && p - digits < 10) pid = pid * 10 + (*p++ - '0');
    if (p == digits || *p != '-' || pid <= 0 || pid > INT32_MAX) return 0;
    p++;
    if (std::strlen(p) != temp_random) return 0;
    for (; *p; p++)
        if (!((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9'))) return 0;
    return static_cast<pid_t>(pid);
}

// An unnamed file in `dir` (O_TMPFILE): a save killed before its end
// leaves nothing behind. -1 where the file system or the kernel cannot, or
// where it could not be given a name later (linkat goes through /proc).
int unnamed_temp(const std::string& dir, int* err) {
#ifdef O_TMPFILE
    if (access("/proc/self/fd", X_OK) != 0) {
        *err = EOPNOTSUPP;
        return -1;
    }
    int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) *err = errno;
    return fd;
#else
    (void)dir;
    *err = EOPNOTSUPP;
    return -1;
#endif
}

// A named temporary file in `dir`, made exclusively; its name in *name.
int named_temp(const std::string& dir, std::string* name, int* err) {
    for (int tries = 0; tries < 100; tries++) {
        *name = temp_name(dir);
        int fd = open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) return fd;
        *err = errno;
        if (errno != EEXIST) return -1;
    }
    return -1;
}

// Gives the unnamed file behind `fd` a short name of its own in `dir`, just
// before it is renamed over the target.
bool name_unnamed(int fd, const std::string& dir, std::string* name, int* err) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int tries = 0; tries < 100; tries++) {
        *name = temp_name(dir);
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name->c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
        *err = errno;
        if (errno != EEXIST) break;
    }
    name->clear();
    return false;
}

// Closes `fd` on a thread of its own, or here where none can be had.
void close_elsewhere(int fd) {
    try {
        std::thread([fd] { close(fd); }).detach();
    } catch (const std::system_error&) {
        close(fd);
    }
}

}  // namespace

bool file_buffer::allocate(size_t n) {
    release();
    if (n == 0) return true;
    // A small file keeps to small pages: one huge page would be cleared whole.
    if (n < huge_page) {
        data_ = static_cast<unsigned char*>(std::malloc(n));
        if (!data_) return false;
        size_ = n;
        return true;
    }
    data_ = static_cast<unsigned char*>(map_block(n));
    if (!data_) return false;
    mapped_ = n;
    size_ = n;
    return true;
}

void file_buffer::release() {
    if (mapped_)
        unmap_block(data_, mapped_);
    else
        std::free(data_);
    data_ = nullptr;
    size_ = 0;
    mapped_ = 0;
}

void file_buffer::release_for_reuse() {
    if (!mapped_) return release();
    unmap_block(data_, mapped_, true);
    data_ = nullptr;
    size_ = 0;
    mapped_ = 0;
}

regular_file::~regular_file() {
    if (fd_ >= 0) close(fd_);
}

bool open_regular_file(const char* path, regular_file* file, file_failure* why) {
    // Look first: a FIFO or a device is not even opened.
    struct stat st;
    if (stat(path, &st) != 0) return fail(errno, why);
    if (!S_ISREG(st.st_mode)) return not_regular(st.st_mode, why);
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return fail(errno, why);
    if (fstat(fd, &st) != 0) {
        const int err = errno;
        close(fd);
        return fail(err, why);
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        return not_regular(st.st_mode, why);
    }
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    if (size > physical_memory() || size > PTRDIFF_MAX) {
        close(fd);
        why->err = 0;
        why->reason = "it is too big to load (" + std::to_string(size) + " bytes, more than this machine's memory)";
        return false;
    }
    file->fd_ = fd;
    file->size_ = static_cast<size_t>(size);
    return true;
}

bool read_open_file(const regular_file& file, file_buffer* bytes, file_failure* why) {
    file_buffer got;
    if (!got.allocate(file.size())) {
        why->err = 0;
        why->reason = "not enough memory to read it (" + std::to_string(file.size()) + " bytes)";
        return false;
    }
    // Up to the size it had when opened: a file growing meanwhile is not
    // chased. A big file is read in pieces by several threads: the copies
    // from the page cache, and the fresh pages they fill, then go in parallel.
    struct piece {
        size_t to, have;
        int err;
    };
    const size_t parts = thread_parts(got.size(), text_share);
    std::vector<piece> pieces(parts);
    for_parts(parts, [&](size_t k) {
        const auto [from, to] = part_range(got.size(), parts, k);
        piece pc{to, from, 0};
        while (pc.have < to) {
            ssize_t r = pread(file.fd(), got.bytes() + pc.have, to - pc.have, static_cast<off_t>(pc.have));
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) pc.err = errno;
            if (r <= 0) break;
            pc.have += static_cast<size_t>(r);
        }
        pieces[k] = pc;
    });
    // The file ends where the first piece came up short (it shrank meanwhile).
    size_t have = 0;
    for (const piece& pc : pieces) {
        if (pc.err) return fail(pc.err, why);
        have = pc.have;
        if (pc.have < pc.to) break;
    }
    got.shrink(have);
    bytes->swap(got);
    return true;
}

bool read_regular_file(const char* path, file_buffer* bytes, file_failure* why) {
    regular_file file;
    return open_regular_file(path, &file, why) && read_open_file(file, bytes, why);
}

bool read_regular_file(const char* path, std::vector<unsigned char>* bytes, file_failure* why) {
    file_buffer got;
    if (!read_regular_file(path, &got, why)) return false;
    try {
        bytes->assign(got.data(), got.data() + got.size());
    } catch (const std::bad_alloc&) {
        why->err = 0;
        why->reason = "not enough memory to read it (" + std::to_string(got.size()) + " bytes)";
        return false;
    }
    return true;
}

// ---- saving ---------------------------------------------------------------

bool plan_save(const char* path, save_plan* plan, file_failure* why) {
    *plan = save_plan{};
    // Follow the links by hand: the file replaced is the one a link names.
    std::string target = path;
    struct stat st{};
    bool exists = false;
    for (int hops = 0;; hops++) {
        struct stat lst;
        if (lstat(target.c_str(), &lst) != 0) {
            if (errno != ENOENT) return fail(errno, why);
            break;  // a new file (also the target of a dangling link)
        }
        if (!S_ISLNK(lst.st_mode)) {
            exists = true;
            st = lst;
            break;
        }
        if (hops == 40) return fail(ELOOP, why);
        std::string link(static_cast<size_t>(lst.st_size > 0 ? lst.st_size : 255) + 1, '\0');
        ssize_t len = readlink(target.c_str(), link.data(), link.size());
        if (len < 0) return fail(errno, why);
        link.resize(static_cast<size_t>(len));
        target = (link.empty() || link[0] == '/') ? link : dir_of(target) + "/" + link;
    }
    if (exists) {
        if (!S_ISREG(st.st_mode)) return not_regular(st.st_mode, why);
        // As the user: a file they may not write is theirs to protect.
        if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return fail(errno, why);
    }

    plan->target = target;
    const std::string dir = dir_of(target);
    int err = 0;
    int fd = unnamed_temp(dir, &err);
    plan->unnamed = fd >= 0;
    // No unnamed files here (an old kernel, some file systems): a named one.
    if (fd < 0 && err != EACCES && err != EPERM && err != EROFS && err != ENOENT && err != ENOTDIR)
        fd = named_temp(dir, &plan->temp, &err);
    if (fd < 0) {
        plan->temp.clear();
        if (!exists || (err != EACCES && err != EPERM)) return fail(err, why);
        // The directory takes no new file, the file itself may be written.
        fd = open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return fail(errno, why);
        plan->fd = fd;
        plan->in_place = true;
        return true;
    }
    plan->fd = fd;
    // The new file takes the old one's owner and mode, where the process may
    // give them (owner before mode: a change of owner clears set-id bits).
    if (exists) {
        if (st.st_uid != geteuid() || st.st_gid != getegid())
            if (fchown(fd, st.st_uid, st.st_gid) != 0) (void)fchown(fd, static_cast<uid_t>(-1), st.st_gid);
        (void)fchmod(fd, st.st_mode & 07777);
    } else {
        mode_t mask = umask(0);
        umask(mask);
        (void)fchmod(fd, 0666 & ~mask);
    }
    return true;
}

void abandon_save(save_plan* plan) {
    if (plan->fd >= 0) close(plan->fd);
    plan->fd = -1;
    if (!plan->temp.empty()) unlink(plan->temp.c_str());
    plan->temp.clear();
}

bool append_save(save_plan* plan, const char* data, size_t size, file_failure* why) {
    int err = 0;
    if (!write_all(plan->fd, data, size, &err)) return fail(err, why);
    // Start putting the block on disk now: the sync at the end then waits
    // for the last blocks only, not for the whole file.
    (void)sync_file_range(plan->fd, plan->written, static_cast<off_t>(size), SYNC_FILE_RANGE_WRITE);
    plan->written += static_cast<off_t>(size);
    return true;
}

bool finish_save(save_plan* plan, file_failure* why) {
    int err = 0;
    bool ok = !plan->in_place || ftruncate(plan->fd, plan->written) == 0 || ((err = errno), false);
    ok = ok && (fsync(plan->fd) == 0 || ((err = errno), false));
    if (ok && plan->unnamed && !name_unnamed(plan->fd, dir_of(plan->target), &plan->temp, &err)) ok = false;
    int fd = plan->fd;
    plan->fd = -1;
    if (close(fd) != 0 && ok) {
        err = errno;
        ok = false;
    }
    // The file replaced is held open across the rename, so that freeing its
    // blocks (milliseconds for a big board) happens off the save's path.
    const int replaced = ok && !plan->in_place ? open(plan->target.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC) : -1;
    if (ok && !plan->in_place && rename(plan->temp.c_str(), plan->target.c_str()) != 0) {
        err = errno;
        ok = false;
    }
    if (replaced >= 0) close_elsewhere(replaced);
    if (!ok) {
        abandon_save(plan);
        return fail(err, why);
    }
    if (!plan->in_place) {
        plan->temp.clear();
        // The rename itself is on disk only once the directory is.
        int dir = open(dir_of(plan->target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            (void)fsync(dir);
            close(dir);
        }
    }
    remove_stale_temps(plan->target);
    return true;
}

bool commit_save(save_plan* plan, const char* data, size_t size, file_failure* why) {
    // In place: over the old bytes from the start, then cut to length.
    if (plan->in_place && lseek(plan->fd, 0, SEEK_SET) != 0) {
        int err = errno;
        abandon_save(plan);
        return fail(err, why);
    }
    plan->written = 0;
    if (!append_save(plan, data, size, why)) {
        abandon_save(plan);
        return false;
    }
    return finish_save(plan, why);
}

bool append_block(void* context, const char* data, size_t size) {
    auto* s = static_cast<save_stream*>(context);
    return append_save(s->plan, data, size, s->why);
}

bool safe_write(const char* path, const std::string& text, save_plan* plan, file_failure* why) {
    if (!plan_save(path, plan, why)) return false;
    return commit_save(plan, text.data(), text.size(), why);
}

void remove_stale_temps(const std::string& target) {
    const std::string dir = dir_of(target);
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    const int dfd = dirfd(d);
    while (dirent* e = readdir(d)) {
        const char* name = e->d_name;
        const pid_t pid = temp_name_pid(name);
        if (pid == 0) continue;
        // A save of another editor still running may be under way.
        if (pid != getpid() && !(kill(pid, 0) != 0 && errno == ESRCH)) continue;
        struct stat st;
        if (fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != geteuid()) continue;
        const bool older = st.st_mtim.tv_sec < process_start.tv_sec ||
                           (st.st_mtim.tv_sec == process_start.tv_sec && st.st_mtim.tv_nsec < process_start.tv_nsec);
        if (older) unlinkat(dfd, name, 0);
    }
    closedir(d);
}

std::string shortened_name(const std::string& name, size_t bytes) {
    if (name.size() <= bytes) return name;
    size_t cut = bytes;
    // Back to the start of a UTF-8 character: never half of one.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) cut--;
    return name.substr(0, cut);
}

std::string recovery_dir() {
    // A relative XDG_STATE_HOME is to be ignored, as the base directory rules say.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/')
        return std::string(state) + "/tilewright";
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') {
        const passwd* pw = getpwuid(geteuid());
        home = pw && pw->pw_dir && pw->pw_dir[0] == '/' ? pw->pw_dir : nullptr;
    }
    return home ? std::string(home) + "/.local/state/tilewright" : std::string();
}

}  // namespace tw
