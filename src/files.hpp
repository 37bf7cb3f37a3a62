// files.hpp -- reading and writing whole files safely.
//
// Types:
//   file_failure   why a file could not be read or written: an errno or a reason
//   save_plan      a write prepared before anything is changed
//
// Functions:
//   read_regular_file   a whole regular file into memory, never waiting
//   plan_save           resolves links, checks the target, makes the temp file
//   commit_save         writes, syncs and renames into place (or writes in place)
//   abandon_save        drops a plan and its temp file
//   safe_write          plan_save then commit_save
//   remove_stale_temps  temp files that killed saves of a target left behind
//   recovery_dir        where unsaved boards are kept at exit
//
// A save writes a temporary file beside its target and renames it over the
// target only once everything is written and synced: a failure leaves the
// old file. A symbolic link (or a chain) is followed and its target replaced;
// the link stays. A target the user may not write is refused before anything
// is written. Where the directory takes no new file but the target is
// writable, the target is written in place, which is not atomic.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <sys/types.h>

namespace tw {

struct file_failure {
    int err = 0;         // errno of the failure; 0 with `reason` set instead
    std::string reason;  // a failure that has no errno: not a regular file, too big
    std::string text() const;  // strerror(err), or the reason
};

// Reads the whole of `path` into *bytes. Anything but a regular file (FIFO,
// device, socket, directory) is refused at once, without blocking; so is a
// file too big for this machine's memory, or one whose buffer cannot be
// allocated. *bytes is untouched on failure.
bool read_regular_file(const char* path, std::vector<unsigned char>* bytes, file_failure* why);

struct save_plan {
    std::string target;  // the file that gets replaced: `path` with its links followed
    std::string temp;    // the temporary file beside it; empty when writing in place
    int fd = -1;
    bool in_place = false;
};

// Prepares writing `path` without changing anything but creating the temp
// file; a directory gives EISDIR, another non-regular target a reason.
bool plan_save(const char* path, save_plan* plan, file_failure* why);
// Writes `size` bytes through the plan and closes it. On failure the old
// file stays (unless written in place) and no temp file is left.
bool commit_save(save_plan* plan, const char* data, size_t size, file_failure* why);
void abandon_save(save_plan* plan);
bool safe_write(const char* path, const std::string& text, save_plan* plan, file_failure* why);

// Removes in the directory of `target` the files named target + ".tmp-" and
// six letters or digits (the form plan_save makes) that are regular files of
// this user and older than this process.
void remove_stale_temps(const std::string& target);

// $XDG_STATE_HOME/tilewright, else $HOME/.local/state/tilewright; "" when
// neither names a directory.
std::string recovery_dir();

}  // namespace tw
