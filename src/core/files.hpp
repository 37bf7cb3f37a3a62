// files.hpp -- reading and writing whole files safely, and where the
// recovery files go.
//
// A save writes a temporary file beside its target and renames it over the
// target only once everything is written and synced: a failure leaves the
// old file. The temporary file has no name while it is written (O_TMPFILE)
// where the file system allows, and a short one of its own otherwise, so
// that any name the target may have can be saved. A symbolic link (or a
// chain) is followed and its target replaced; the link stays. A target the
// user may not write is refused before anything is written. Where the
// directory takes no new file but the target is writable, the target is
// written in place, which is not atomic.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace tw {

struct file_failure {
    int err = 0;         // errno of the failure; 0 with `reason` set instead
    std::string reason;  // a failure that has no errno: not a regular file, too big
    std::string text() const;  // strerror(err), or the reason
};

// A whole file's bytes in memory aligned to huge pages and never cleared
// first: the kernel copies into it at full speed, and a big file costs a
// few page faults rather than one per 4 KB page. A big one is a block of
// map_block (memory.hpp).
class file_buffer {
  public:
    file_buffer() = default;
    file_buffer(const file_buffer&) = delete;
    file_buffer& operator=(const file_buffer&) = delete;
    ~file_buffer() { release(); }
    const unsigned char* data() const { return data_; }
    size_t size() const { return size_; }
    // Room for `n` bytes, the old ones dropped; false when it cannot be had.
    bool allocate(size_t n);
    unsigned char* bytes() { return data_; }
    void shrink(size_t n) { size_ = n < size_ ? n : size_; }
    void swap(file_buffer& o) {
        std::swap(data_, o.data_);
        std::swap(size_, o.size_);
        std::swap(mapped_, o.mapped_);
    }
    void release();
    // release, its pages kept for the next map_block (memory.hpp): what
    // a load does before it makes the cells the bytes became.
    void release_for_reuse();

  private:
    unsigned char* data_ = nullptr;
    size_t size_ = 0;
    size_t mapped_ = 0;  // the size map_block gave it; 0: from malloc
};

// A regular file open for reading, and its size when it was opened; closed
// when it goes.
class regular_file {
  public:
    regular_file() = default;
    regular_file(const regular_file&) = delete;
    regular_file& operator=(const regular_file&) = delete;
    ~regular_file();
    int fd() const { return fd_; }
    size_t size() const { return size_; }

  private:
    friend bool open_regular_file(const char* path, regular_file* file, file_failure* why);
    int fd_ = -1;
    size_t size_ = 0;
};

// Opens `path` for reading into *file (which must not be open yet) with
// the checks read_regular_file makes before it reads: anything but a
// regular file is refused without blocking, and so is a file too big for
// this machine's memory. False with *why when it is refused.
bool open_regular_file(const char* path, regular_file* file, file_failure* why);
// Reads the open file's bytes, up to the size it had when opened (fewer
// where it shrank meanwhile), into *bytes, several threads a big one.
// False with *why, *bytes untouched, when they cannot be read or no buffer
// can be had for them.
bool read_open_file(const regular_file& file, file_buffer* bytes, file_failure* why);

// Reads the whole of `path` into *bytes. Anything but a regular file (FIFO,
// device, socket, directory) is refused at once, without blocking; so is a
// file too big for this machine's memory, or one whose buffer cannot be
// allocated. *bytes is untouched on failure.
bool read_regular_file(const char* path, std::vector<unsigned char>* bytes, file_failure* why);
bool read_regular_file(const char* path, file_buffer* bytes, file_failure* why);

// A write prepared before anything is changed.
struct save_plan {
    std::string target;  // the file that gets replaced: `path` with its links followed
    std::string temp;    // the temporary file's name beside it; empty while it has none
    int fd = -1;
    bool unnamed = false;  // the temporary file gets its name only when complete
    bool in_place = false;
    off_t written = 0;  // bytes appended so far
};

// Prepares writing `path` without changing anything but creating the temp
// file; a directory gives EISDIR, another non-regular target a reason.
bool plan_save(const char* path, save_plan* plan, file_failure* why);
// Writes `size` bytes through the plan and closes it. On failure the old
// file stays (unless written in place) and no temp file is left.
bool commit_save(save_plan* plan, const char* data, size_t size, file_failure* why);
// Drops a plan: its temporary file goes, the target stays as it was.
void abandon_save(save_plan* plan);
// Appends `size` bytes to what the plan writes (in place: from the start of
// the file). On failure the plan stays open: abandon it.
bool append_save(save_plan* plan, const char* data, size_t size, file_failure* why);
// Cuts an in-place write to length, syncs, closes and renames into place.
// On failure the plan is abandoned.
bool finish_save(save_plan* plan, file_failure* why);
// A plan as the receiver of a text written in blocks (the formatters'
// writer callbacks take a context and a block): append_block appends each
// block through append_save and keeps the first failure in *why.
struct save_stream {
    save_plan* plan;
    file_failure* why;
};
bool append_block(void* context, const char* data, size_t size);
// plan_save, then commit_save of `text`; false with *why when either fails.
bool safe_write(const char* path, const std::string& text, save_plan* plan, file_failure* why);

// Removes in the directory of `target` the temporary files that saves
// killed there left behind: regular files of this user, older than this
// process, named as plan_save names them (".tilewright-save-PID-" and six
// letters or digits) by a process that is no longer running.
void remove_stale_temps(const std::string& target);

// `name` cut to at most `bytes` bytes, never inside a UTF-8 character: a
// name made from another one still fits in a directory entry.
std::string shortened_name(const std::string& name, size_t bytes);

// $XDG_STATE_HOME/tilewright, else $HOME/.local/state/tilewright; "" when
// neither names a directory.
std::string recovery_dir();

}  // namespace tw
