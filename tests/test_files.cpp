// Saving through the "s" key into every kind of target a user's directory
// may hold: links, read-only files and directories, a full disk; and the
// clean-up of temporary files that killed saves left behind.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <csignal>
#include <unistd.h>
#include <utime.h>

#include "board.hpp"
#include "keys.hpp"
#include "files.hpp"
#include "level.hpp"
#include "recovery.hpp"
#include "support.hpp"

using namespace tw;
using tw::test::diamond_text;
using tw::test::leftover_temp_files;
using tw::test::read_file;
using tw::test::run_child;
using tw::test::ScratchDir;
using tw::test::write_file;
namespace fs = std::filesystem;

namespace {

void own(const fs::path& p, uid_t uid = tw::test::nobody_uid) {
    ASSERT_EQ(lchown(p.c_str(), uid, uid), 0) << p;
}

mode_t mode_of(const fs::path& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

uid_t owner_of(const fs::path& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
}

// A tmpfs of its own, filled to the last byte, unmounted when done.
class FullDisk {
  public:
    explicit FullDisk(const fs::path& at) : at_(at) {
        fs::create_directories(at);
        mounted_ = mount("tmpfs", at.c_str(), "tmpfs", 0, "size=64k,mode=0777") == 0;
        if (!mounted_) error_ = errno;
    }
    ~FullDisk() {
        if (mounted_) umount2(at_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    int error() const { return error_; }
    void fill() {
        FILE* f = std::fopen((at_ / "filler").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::setvbuf(f, nullptr, _IONBF, 0);
        char block[512] = {};
        while (std::fwrite(block, 1, sizeof block, f) == sizeof block) {
        }
        std::fclose(f);
        // A byte at a time into what a partial block left.
        f = std::fopen((at_ / "filler2").c_str(), "wb");
        std::setvbuf(f, nullptr, _IONBF, 0);
        while (std::fputc('x', f) != EOF) {
        }
        std::fclose(f);
    }

  private:
    fs::path at_;
    bool mounted_ = false;
    int error_ = 0;
};

}  // namespace

// Each case builds a directory, then a child process (as `nobody` unless
// said) presses "s" on the diamond board there. Checked: the bytes of every
// file, the links, the mode, standard error, and whether "Saved level" came.
TEST(SaveTargets, EveryKindOfTarget) {
    ScratchDir scratch;
    ASSERT_EQ(chmod(scratch.path().c_str(), 0755), 0);
    const std::string board = diamond_text;
    const std::string cannot = "Unable to save level file level.csv : ";
    struct Expect {
        std::string file, bytes;
    };
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;  // builds the case's directory
        bool saved;
        std::string err;
        std::vector<Expect> files;                          // every file and its bytes afterwards
        std::vector<std::pair<std::string, std::string>> links;  // every link and what it names
        std::vector<std::pair<std::string, mode_t>> modes;
        bool as_nobody = true;
        uid_t owner = tw::test::nobody_uid;  // of the saved file, when saved
    };
    const Case cases[] = {
        {"a symbolic link",
         [](const fs::path& d) {
             write_file(d / "real.csv", "old\n");
             chmod((d / "real.csv").c_str(), 0640);
             fs::create_symlink("real.csv", d / "level.csv");
         },
         true, "", {{"real.csv", board}}, {{"level.csv", "real.csv"}}, {{"real.csv", 0640}}},
        {"a chain of two links, the second in another directory",
         [](const fs::path& d) {
             fs::create_directory(d / "sub");
             write_file(d / "sub/real.csv", "old\n");
             fs::create_symlink("real.csv", d / "sub/link.csv");
             fs::create_symlink("sub/link.csv", d / "level.csv");
         },
         true, "", {{"sub/real.csv", board}}, {{"level.csv", "sub/link.csv"}, {"sub/link.csv", "real.csv"}},
         {{"sub/real.csv", 0644}}},
        {"a dangling link",
         [](const fs::path& d) { fs::create_symlink("new.csv", d / "level.csv"); },
         true, "", {{"new.csv", board}}, {{"level.csv", "new.csv"}}, {{"new.csv", 0644}}},
        {"a read-only file",
         [](const fs::path& d) {
             write_file(d / "level.csv", "old\n");
             chmod((d / "level.csv").c_str(), 0444);
         },
         false, cannot + std::strerror(EACCES) + "\n", {{"level.csv", "old\n"}}, {}, {{"level.csv", 0444}}},
        {"a read-only directory with a writable file",
         [](const fs::path& d) {
             write_file(d / "level.csv", "old text longer than the board will be, so the rest must be cut off\n"
                                         "old text longer than the board will be, so the rest must be cut off\n");
             chmod((d / "level.csv").c_str(), 0600);
             own(d / "level.csv");
             own(d, 0);
             chmod(d.c_str(), 0755);
         },
         true,
         "Level file level.csv was written in place: its directory takes no new file, so this save was not atomic\n",
         {{"level.csv", board}}, {}, {{"level.csv", 0600}}},
        {"a link into a missing directory",
         [](const fs::path& d) { fs::create_symlink("gone/level.csv", d / "level.csv"); },
         false, cannot + std::strerror(ENOENT) + "\n", {}, {{"level.csv", "gone/level.csv"}}, {}},
        {"a directory", [](const fs::path& d) { fs::create_directory(d / "level.csv"); }, false,
         cannot + std::strerror(EISDIR) + "\n", {}, {}, {}},
        {"a file of another user, saved by root",
         [](const fs::path& d) {
             write_file(d / "level.csv", "old\n");
             chmod((d / "level.csv").c_str(), 0604);
         },
         true, "", {{"level.csv", board}}, {}, {{"level.csv", 0604}}, false, tw::test::nobody_uid},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path d = scratch.path() / ("case" + std::to_string(k++));
        fs::create_directory(d);
        own(d);
        c.make(d);
        // Whatever the case made belongs to nobody (a directory it gave to root stays root's).
        for (const auto& e : fs::recursive_directory_iterator(d)) {
            struct stat st;
            if (lstat(e.path().c_str(), &st) == 0 && st.st_uid == 0) own(e.path());
        }
        auto r = run_child(
            [&] {
                if (chdir(d.c_str()) != 0) return 98;
                umask(022);
                tw::test::fresh_board();
                tw::test::diamond();
                bool finished = false;
                edit_key(SDLK_s, &finished);
                return 0;
            },
            c.as_nobody);
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.out.find("Saved level\n") != std::string::npos, c.saved) << r.out;
        if (c.saved) {
            EXPECT_NE(r.out.find("saving cell 4\n4,2,-100,0,0[3,]\n"), std::string::npos) << r.out;
        }
        EXPECT_EQ(r.err, c.err);
        for (const Expect& f : c.files) EXPECT_EQ(read_file(d / f.file), f.bytes) << f.file;
        for (const auto& [link, to] : c.links) {
            EXPECT_TRUE(fs::is_symlink(d / link)) << link;
            std::error_code ec;
            EXPECT_EQ(fs::read_symlink(d / link, ec).string(), to) << link;
        }
        for (const auto& [file, mode] : c.modes) EXPECT_EQ(mode_of(d / file), mode) << file;
        if (c.saved) {
            EXPECT_EQ(owner_of(d / c.files.at(0).file), c.owner);
        }
        // Nothing else is left: no temporary file, no file besides those named.
        size_t expected = c.files.size() + c.links.size();
        size_t found = 0;
        for (const auto& e : fs::recursive_directory_iterator(d))
            if (!fs::is_directory(fs::symlink_status(e.path()))) found++;
        EXPECT_EQ(found, expected);
        EXPECT_FALSE(leftover_temp_files(d));
        chmod(d.c_str(), 0755);
    }
}

// A full disk, made for real: a small tmpfs mounted in the test and filled.
TEST(SaveTargets, AFullDiskKeepsThePreviousFile) {
    ScratchDir scratch;
    FullDisk disk(scratch.path() / "disk");
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(disk.error());
    const fs::path d = scratch.path() / "disk";
    write_file(d / "level.csv", "1,0,0,0,0[]\n");
    own(d / "level.csv");
    disk.fill();
    auto r = run_child(
        [&] {
            if (chdir(d.c_str()) != 0) return 98;
            tw::test::fresh_board();
            tw::test::diamond();
            bool finished = false;
            edit_key(SDLK_s, &finished);
            for (cell* c : board_cells)
                if (c->id == mark_renumbered) return 12;
            return 0;
        },
        true);
    EXPECT_EQ(r.status, 0) << "12: a cell kept the renumbering mark";
    EXPECT_EQ(r.out.find("Saved level"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, std::string("Unable to save level file level.csv : ") + std::strerror(ENOSPC) + "\n");
    EXPECT_EQ(read_file(d / "level.csv"), "1,0,0,0,0[]\n");
    EXPECT_FALSE(leftover_temp_files(d));
}

// Temporary files of killed saves go at the next save in their directory;
// nothing that only looks like one is touched: a user's own ".tmp-" files,
// a save of an editor still running, files of other kinds or owners.
TEST(SaveTargets, TemporaryFilesOfKilledSavesAreRemoved) {
    ScratchDir scratch;
    const time_t hour_ago = std::time(nullptr) - 3600;
    auto age = [&](const std::string& name) {
        struct utimbuf t = {hour_ago, hour_ago};
        ASSERT_EQ(utime(name.c_str(), &t), 0) << name;
    };
    // A process that has ended, and one that runs (this one's parent).
    const pid_t ended = fork();
    if (ended == 0) _exit(0);
    ASSERT_GT(ended, 0);
    ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
    const std::string dead = ".tilewright-save-" + std::to_string(ended) + "-";
    const std::string alive = ".tilewright-save-" + std::to_string(getppid()) + "-";
    struct Case {
        std::string name;
        bool removed;
        std::function<void(const std::string&)> make;
    };
    auto old_file = [&](const std::string& n) {
        write_file(n, "partial");
        age(n);
    };
    const Case cases[] = {
        {dead + "Ab3xY9", true, old_file},
        {dead + "000000", true, old_file},
        {alive + "Ab3xY9", false, old_file},                       // a save still running
        {dead + "Ab3xY", false, old_file},                         // five characters
        {dead + "Ab3xY9z", false, old_file},                       // seven
        {dead + "Ab_xY9", false, old_file},                        // not a letter or digit
        {".tilewright-save-Ab3xY9", false, old_file},              // no pid
        {"tilewright-save-" + std::to_string(ended) + "-Ab3xY9", false, old_file},
        {dead + "Recent", false, [](const std::string& n) { write_file(n, "a save running now"); }},
        {dead + "Dir000", false, [&](const std::string& n) { fs::create_directory(n); }},
        {dead + "Link00", false, [&](const std::string& n) { fs::create_symlink("target", n); }},
        {dead + "Other0", false,
         [&](const std::string& n) {
             old_file(n);
             own(n);
         }},
        // What older saves made, and a user's own names of that form.
        {"level.csv.tmp-Ab3xY9", false, old_file},
        {"level.csv.tmp-backup", false, old_file},
    };
    write_file("target", "a link's target\n");
    for (const Case& c : cases) c.make(c.name);
    tw::test::fresh_board();
    ::testing::internal::CaptureStdout();
    bool finished = false;
    edit_key(SDLK_s, &finished);
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("Saved level\n"), std::string::npos);
    for (const Case& c : cases)
        EXPECT_EQ(!fs::exists(fs::symlink_status(c.name)), c.removed) << c.name;
    EXPECT_EQ(read_file("target"), "a link's target\n");
    EXPECT_EQ(read_file("level.csv"), "1,0,0,0,0[]\n");
}

// A save killed while it writes leaves nothing in the directory: the
// temporary file has no name until it is complete.
TEST(SaveTargets, AKilledSaveLeavesNothing) {
    ScratchDir scratch;
    write_file("level.csv", "1,0,0,0,0[]\n");
    const pid_t pid = fork();
    if (pid == 0) {
        save_plan plan;
        file_failure why;
        if (!plan_save("level.csv", &plan, &why) || !append_save(&plan, "1,0,0,", 6, &why)) _exit(1);
        raise(SIGKILL);
        _exit(2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(scratch.path())) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"level.csv"});
    EXPECT_EQ(read_file("level.csv"), "1,0,0,0,0[]\n");
}

// Names up to the longest a directory entry takes (255 bytes) are saved by
// "s" and kept at exit, the recovery file's name shortened to fit, never
// inside a character.
TEST(SaveTargets, TheLongestNamesAreSavedAndKept) {
    ScratchDir scratch;
    const std::string e_acute = "\xc3\xa9";
    struct Case {
        std::string name;
    };
    std::vector<Case> cases;
    for (size_t len : {229u, 240u, 245u, 250u, 254u, 255u}) cases.push_back({std::string(len - 4, 'a') + ".csv"});
    // Two-byte characters, so that a cut at any byte count would split one.
    std::string wide;
    while (wide.size() + 2 <= 251) wide += e_acute;
    cases.push_back({wide + ".csv"});
    cases.push_back({"b" + wide + ".csv"});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.name.size()) + " bytes");
        ASSERT_LE(c.name.size(), 255u);
        const fs::path d = scratch.path() / ("case" + std::to_string(&c - cases.data()));
        fs::create_directories(d / "state");
        auto r = run_child([&] {
            if (chdir(d.c_str()) != 0) return 98;
            setenv("XDG_STATE_HOME", (d / "state").c_str(), 1);
            tw::test::fresh_board();
            tw::test::diamond();
            level_path = c.name.c_str();
            bool finished = false;
            edit_key(SDLK_s, &finished);
            std::string kept = keep_unsaved_board(c.name.c_str());
            std::printf("kept:%s\n", kept.c_str());
            return 0;
        });
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("Saved level\n"), std::string::npos) << r.err;
        EXPECT_EQ(read_file(d / c.name), diamond_text);
        EXPECT_FALSE(leftover_temp_files(d));
        const size_t at = r.out.find("kept:");
        ASSERT_NE(at, std::string::npos);
        const std::string kept = r.out.substr(at + 5, r.out.size() - at - 6);
        ASSERT_FALSE(kept.empty()) << r.err;
        EXPECT_EQ(r.err, "Unsaved changes kept in " + kept + "\n");
        EXPECT_EQ(read_file(kept), diamond_text);
        const std::string base = fs::path(kept).filename().string();
        EXPECT_LE(base.size(), 255u);
        // Named for the level file: most of its name, cut between characters.
        size_t common = 0;
        while (common < base.size() && common < c.name.size() && base[common] == c.name[common]) common++;
        EXPECT_GE(common, 200u) << base;
        EXPECT_NE(static_cast<unsigned char>(c.name[common]) & 0xC0, 0x80) << "a character cut in two: " << base;
    }
}

// ---- recovery files ----------------------------------------------------------

// Where the board goes at exit, what it holds, and that a failure there is
// only reported. Each case runs in a child with its own environment.
TEST(Recovery, TheBoardIsKeptWhereTheEnvironmentSays) {
    ScratchDir scratch;
    const fs::path root = scratch.path();
    write_file("a-file", "not a directory\n");
    struct Case {
        const char* what;
        const char* xdg;   // null: unset
        const char* home;  // null: unset
        std::string dir;   // where the file goes, "" when it cannot
        std::string err_start;
    } cases[] = {
        {"XDG_STATE_HOME", "xdg", "home", "xdg/tilewright", "Unsaved changes kept in "},
        {"HOME when XDG_STATE_HOME is unset", nullptr, "home", "home/.local/state/tilewright",
         "Unsaved changes kept in "},
        {"HOME when XDG_STATE_HOME is relative", "relative", "home", "home/.local/state/tilewright",
         "Unsaved changes kept in "},
        {"a file where the directory should be", "a-file", "home", "",
         "Unable to keep unsaved changes in " + (root / "a-file/tilewright/level-").string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root / "xdg");
        fs::remove_all(root / "home");
        auto r = run_child([&] {
            auto set = [](const char* name, const char* value, const fs::path& base) {
                if (!value)
                    unsetenv(name);
                else
                    setenv(name, std::string(value) == "relative" ? value : (base / value).c_str(), 1);
            };
            set("XDG_STATE_HOME", c.xdg, root);
            set("HOME", c.home, root);
            tw::test::fresh_board();
            tw::test::diamond();
            std::string path = keep_unsaved_board("level.csv");
            std::printf("%s", path.c_str());
            return 0;
        });
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.err.rfind(c.err_start, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        if (c.dir.empty()) {
            EXPECT_EQ(r.out, "");
            continue;
        }
        const fs::path dir = root / c.dir;
        ASSERT_EQ(fs::path(r.out).parent_path(), dir);
        EXPECT_EQ(r.err, "Unsaved changes kept in " + r.out + "\n");
        const std::string name = fs::path(r.out).filename().string();
        EXPECT_EQ(name.rfind("level-", 0), 0u) << name;
        EXPECT_EQ(name.size(), std::string("level-20261222-043012.csv").size()) << name;
        EXPECT_EQ(read_file(r.out), diamond_text);
        EXPECT_EQ(mode_of(dir), 0700u);
    }
}

// Only the newest 20 files of the recovery form stay; nothing else is touched.
TEST(Recovery, KeepsTheNewest20) {
    ScratchDir scratch;
    const fs::path dir = scratch.path() / "state/tilewright";
    fs::create_directories(dir);
    const time_t base = std::time(nullptr) - 100000;
    std::vector<std::string> old;
    for (int i = 0; i < 25; i++) {
        char name[64];
        std::snprintf(name, sizeof name, "%s-20200101-%06d.csv", i % 2 ? "level" : "other", i);
        write_file(dir / name, "1,0,0,0,0[]\n");
        struct utimbuf t = {base + i * 60, base + i * 60};
        ASSERT_EQ(utime((dir / name).c_str(), &t), 0);
        old.push_back(name);
    }
    const char* unrelated[] = {"notes.txt", "level-2020.csv", "level-20200101-000000.txt", "level-20200101-00000.csv"};
    for (const char* u : unrelated) {
        write_file(dir / u, "keep\n");
        struct utimbuf t = {base - 1000, base - 1000};
        utime((dir / u).c_str(), &t);
    }
    auto r = run_child([&] {
        setenv("XDG_STATE_HOME", (scratch.path() / "state").c_str(), 1);
        tw::test::fresh_board();
        return keep_unsaved_board("level.csv").empty() ? 1 : 0;
    });
    ASSERT_EQ(r.status, 0) << r.err;
    // The new file and the 19 newest old ones.
    for (int i = 0; i < 25; i++) EXPECT_EQ(fs::exists(dir / old[i]), i >= 6) << old[i];
    for (const char* u : unrelated) EXPECT_TRUE(fs::exists(dir / u)) << u;
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir)) files += e.is_regular_file();
    EXPECT_EQ(files, 20u + std::size(unrelated));
}

// Editors that end in the same second (a logout hangs up on all of them)
// each keep their own board in a file of their own, and each names it.
TEST(Recovery, EditorsEndingTogetherKeepAFileEach) {
    ScratchDir scratch;
    const fs::path dir = scratch.path() / "state/tilewright";
    constexpr int rounds = 10, editors = 3;
    for (int round = 0; round < rounds; round++) {
        SCOPED_TRACE(round);
        fs::remove_all(dir);
        int go[2];
        ASSERT_EQ(pipe(go), 0);
        std::fflush(stdout);
        std::fflush(stderr);
        std::vector<pid_t> kids;
        for (int e = 0; e < editors; e++) {
            const pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                // Editor e: the start cell and e cells east of it; what it
                // says goes to files of its own.
                close(go[1]);
                const std::string name = (scratch.path() / ("editor" + std::to_string(e))).string();
                if (!std::freopen((name + ".out").c_str(), "w", stdout) || !std::freopen((name + ".err").c_str(), "w", stderr))
                    _exit(10);
                setenv("XDG_STATE_HOME", (scratch.path() / "state").c_str(), 1);
                tw::test::fresh_board();
                cell* c = start;
                for (int i = 0; i < e; i++) {
                    append_cell_orthogonal(BLUE, 'e', c);
                    c = c->next_1;
                }
                char byte;
                (void)!read(go[0], &byte, 1);  // all go together, when the pipe closes
                std::printf("%s", keep_unsaved_board("level.csv").c_str());
                std::fflush(stdout);
                std::fflush(stderr);
                _exit(0);
            }
            kids.push_back(pid);
        }
        close(go[0]);
        close(go[1]);
        std::vector<std::string> paths;
        for (int e = 0; e < editors; e++) {
            int status = 0;
            ASSERT_EQ(waitpid(kids[static_cast<size_t>(e)], &status, 0), kids[static_cast<size_t>(e)]);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            const std::string name = (scratch.path() / ("editor" + std::to_string(e))).string();
            const std::string path = read_file(name + ".out");
            EXPECT_EQ(read_file(name + ".err"), "Unsaved changes kept in " + path + "\n");
            std::string want;
            for (int i = 1; i <= e + 1; i++)
                want += std::to_string(i) + "," + (i == 1 ? "0" : "1") + "," + std::to_string((i - 1) * 100) + ",0," +
                        (i == 1 ? "0" : "1") + "[" + (i <= e ? std::to_string(i + 1) + "," : "") + "]\n";
            EXPECT_EQ(read_file(path), want) << path;
            paths.push_back(path);
        }
        std::sort(paths.begin(), paths.end());
        EXPECT_TRUE(std::adjacent_find(paths.begin(), paths.end()) == paths.end()) << "two editors were given one file";
    }
}
