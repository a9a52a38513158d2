// The file layer: reads that only take regular files and never block,
// whole-file replacement with its leftovers and modes, and whole-item
// appends. Runs in the sandbox; scratch files live under /var/www/files.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "files/append.h"
#include "files/read.h"
#include "files/replace.h"
#include "logger_fixture.h"
#include "test_support.h"

namespace {

using namespace linear;

// Each test wipes and rebuilds this folder, so nothing kept here survives from one test to the
// next.
const std::string dir = "/var/www/files";
const std::string file = dir + "/f";

class FileLayer : public ::testing::Test {
protected:
    // The ASSERT matters: when the folder cannot be rebuilt, the test body is skipped instead of
    // running on leftovers of an earlier test.
    void SetUp() override { ASSERT_EQ(shell("rm -rf " + dir + " && mkdir -p " + dir), 0); }
};

// With -A the names that start with a dot show up too, so a hidden temporary could not slip past
// the exact comparisons. Names come sorted, one per line, so a folder that holds only f gives
// "f\n".
std::string listing() { return run_command({"sh", "-c", "ls -A " + dir}).out; }

// Follows links and keeps the setuid, setgid and sticky bits along with the permissions. A path
// that cannot be examined gives 0, which matches none of the wanted modes.
mode_t mode_of(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// What each kind of path reads as, or why it gives nothing. None of them
// may block.
TEST_F(FileLayer, OnlyRegularFilesWithinTheCapAreReadAndOthersSayWhy) {
    ASSERT_EQ(shell("cd " + dir + " && printf 12345 > five && : > empty && mkfifo fifo && mkdir folder && "
                    "ln -s five link && ln -s /dev/zero zero && ln -s nowhere dangling"),
              0);
    const char *const large = "<too large>", *const irregular = "<not regular>", *const absent = "<cannot open: ENOENT>";
    struct {
        const char *name;
        const char *whole_cap_5;
        const char *whole_cap_4;
        const char *start_3;
    } cases[] = {
        {"five", "12345", large, "123"},          {"empty", "", "", ""},
        {"link", "12345", large, "123"},          {"fifo", irregular, irregular, irregular},
        {"folder", irregular, irregular, irregular}, {"zero", irregular, irregular, irregular},
        {"dangling", absent, absent, absent},     {"missing", absent, absent, absent},
    };
    auto why = [&](read_failure f, int error) -> std::string {
        switch (f) {
            case read_failure::none: return "<no reason>";
            case read_failure::cannot_open:
                return std::string("<cannot open: ") + (error == ENOENT ? "ENOENT" : std::to_string(error)) + ">";
            case read_failure::not_regular: return irregular;
            case read_failure::too_large: return large;
            case read_failure::read_error: return "<read error " + std::to_string(error) + ">";
        }
        return "<?>";
    };
    auto shown = [&](const read_result<std::string> &v) { return v ? *v : why(v.failure, v.error); };
    // Read into a caller's buffer of cap + 1 bytes.
    auto into_buffer = [&](const std::string &path, std::size_t cap) {
        char buffer[6];
        const read_result<std::size_t> size = linear::read_whole_file(path.c_str(), buffer, cap);
        return size ? std::string(buffer, *size) : why(size.failure, size.error);
    };
    for (const auto &c : cases) {
        const std::string path = dir + "/" + c.name;
        EXPECT_EQ(shown(linear::read_whole_file(path.c_str(), 5)), c.whole_cap_5) << c.name;
        EXPECT_EQ(shown(linear::read_whole_file(path.c_str(), 4)), c.whole_cap_4) << c.name;
        EXPECT_EQ(into_buffer(path, 5), c.whole_cap_5) << c.name;
        EXPECT_EQ(into_buffer(path, 4), c.whole_cap_4) << c.name;
        EXPECT_EQ(shown(linear::read_file_start(path.c_str(), 3)), c.start_3) << c.name;
    }
}

TEST_F(FileLayer, LargeFileIsReadWhole) {
    std::string big(300000, 'x');
    // The last byte differs from the rest, so a tail that is lost or replaced by earlier data
    // shows up in the comparison.
    big[299999] = 'y';
    fixture::write_file(file, big);
    EXPECT_EQ(linear::read_whole_file(file.c_str(), big.size()), big);
    std::string buffer(big.size() + 1, '\0');
    EXPECT_EQ(linear::read_whole_file(file.c_str(), &buffer[0], big.size()), big.size());
    EXPECT_EQ(buffer.substr(0, big.size()), big);
    EXPECT_FALSE(linear::read_whole_file(file.c_str(), &buffer[0], big.size() - 1)) << "one byte over the cap";
    // The limit of 1048576 bytes is above the file's 300000, so the start is the whole file.
    EXPECT_EQ(linear::read_file_start(file.c_str(), 1 << 20), big);
}

TEST_F(FileLayer, ReplacementSetsContentAndMode) {
    // The mask is set here so that the expected modes do not depend on the caller's: 0666 without
    // 022 is 0644. It belongs to the whole process, hence the restore at the end.
    const mode_t old_mask = umask(022);
    struct {
        const char *what;
        const char *existing;  // nullptr: no file before
        mode_t existing_mode;
        linear::file_mode mode;
        mode_t want;
    } cases[] = {
        {"new, plain", nullptr, 0, linear::plain_new_file_mode, 0644},
        {"existing, plain", "old", 0600, linear::plain_new_file_mode, 0644},
        {"new, keep", nullptr, 0, linear::existing_file_mode, 0644},
        {"existing, keep", "old", 0640, linear::existing_file_mode, 0640},
        {"exact beats umask", "old", 0600, linear::exact_file_mode(0777), 0777},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        unlink(file.c_str());
        if (c.existing) {
            // Only whether existing is null counts; its text is not written. The 1000 old bytes
            // are longer than "new", so an overwrite that forgot to shorten the file would leave a
            // visible tail.
            fixture::write_file(file, std::string(1000, 'o'));
            // chmod ignores the umask, so the file starts with exactly the mode in the table.
            chmod(file.c_str(), c.existing_mode);
        }
        ASSERT_TRUE(linear::replace_file(file.c_str(), "new", 3, c.mode));
        EXPECT_EQ(read_file(file), "new");
        EXPECT_EQ(mode_of(file), c.want);
        EXPECT_EQ(listing(), "f\n") << "no temporary left";
    }
    umask(old_mask);
}

TEST_F(FileLayer, LinkedFileIsReplacedAtItsTarget) {
    // The link text real/t is relative and resolves from the link's own folder, not from the
    // working directory of the test.
    ASSERT_EQ(shell("mkdir " + dir + "/real && printf old > " + dir + "/real/t && ln -s real/t " + file), 0);
    ASSERT_TRUE(linear::replace_file(file.c_str(), "new", 3, linear::existing_file_mode));
    struct stat st;
    // lstat looks at the link itself; stat would report the target and could not tell whether the
    // link survived.
    ASSERT_EQ(lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
    EXPECT_EQ(read_file(dir + "/real/t"), "new");
    EXPECT_EQ(run_command({"sh", "-c", "ls -A " + dir + "/real"}).out, "t\n");
}

TEST_F(FileLayer, UnusableTargetIsRefusedAndLeftAlone) {
    struct {
        const char *what;
        const char *setup;
        const char *left;  // what the folder holds afterwards
    } cases[] = {
        {"folder", "mkdir f", "f\n"},
        {"link to a folder", "mkdir d && ln -s d f", "d\nf\n"},
        {"link loop", "ln -s f f", "f\n"},
        {"missing folder", "cd / && rmdir /var/www/files", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp runs once per test, not per case, so the folder is rebuilt here, also because a
        // case may remove it.
        ASSERT_EQ(shell("rm -rf " + dir + " && mkdir -p " + dir + " && cd " + dir + " && " + c.setup), 0);
        EXPECT_FALSE(linear::replace_file(file.c_str(), "new", 3, linear::plain_new_file_mode));
        if (c.left) {
            EXPECT_EQ(listing(), c.left);
        }
    }
}

// What is no regular file is replaced like a missing one: the path itself
// becomes a regular file, and nothing is written into a device.
TEST_F(FileLayer, FifoOrDeviceLinkIsReplacedLikeAMissingFile) {
    for (const char *setup : {"mkfifo f", "ln -s /dev/null f", "ln -s /dev/zero f"}) {
        SCOPED_TRACE(setup);
        ASSERT_EQ(shell("rm -rf " + dir + " && mkdir -p " + dir + " && cd " + dir + " && " + setup), 0);
        ASSERT_TRUE(linear::replace_file(file.c_str(), "new", 3, linear::existing_file_mode));
        struct stat st;
        // With stat a surviving link would be followed to its device; lstat shows what the path
        // itself has become.
        ASSERT_EQ(lstat(file.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(read_file(file), "new");
        EXPECT_EQ(listing(), "f\n");
    }
}

// A set commits nothing when one of its files cannot be prepared.
TEST_F(FileLayer, SetCommitsAllOrNothing) {
    const std::string a = dir + "/a", b = dir + "/b";
    fixture::write_file(a, "old a");
    // A folder in the place of b is what makes its prepare fail, after a was already prepared.
    ASSERT_EQ(mkdir(b.c_str(), 0755), 0);
    {
        linear::replacement_set set;
        EXPECT_TRUE(set.prepare(a.c_str(), "new a", 5, linear::plain_new_file_mode));
        EXPECT_FALSE(set.prepare(b.c_str(), "new b", 5, linear::plain_new_file_mode));
        // One failed prepare spoils the whole set: commit reports false although a was ready.
        EXPECT_FALSE(set.commit());
    }
    EXPECT_EQ(read_file(a), "old a");
    // The set has gone out of scope by now, so the temporary prepared for a must be gone as well.
    EXPECT_EQ(listing(), "a\nb\n");

    ASSERT_EQ(rmdir(b.c_str()), 0);
    linear::replacement_set set;
    ASSERT_TRUE(set.prepare(a.c_str(), "new a", 5, linear::plain_new_file_mode));
    ASSERT_TRUE(set.prepare(b.c_str(), "new b", 5, linear::plain_new_file_mode));
    EXPECT_EQ(read_file(a), "old a") << "nothing visible before the commit";
    EXPECT_TRUE(set.commit());
    EXPECT_EQ(read_file(a), "new a");
    EXPECT_EQ(read_file(b), "new b");
    EXPECT_EQ(listing(), "a\nb\n");
}

std::string this_boot() {
    std::string boot = read_file("/proc/sys/kernel/random/boot_id");
    boot.erase(std::remove(boot.begin(), boot.end(), '-'), boot.end());
    boot.erase(boot.find_last_not_of('\n') + 1);
    return boot;
}

// A process that has prepared a replacement of file and holds it, unlocked
// only when it ends; its temporary's name (in dir) in name.
pid_t start_live_writer(std::string &name) {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    const pid_t writer = fork();
    if (writer == 0) {
        close(ready[0]);
        linear::replacement_set set;
        const char ok = set.prepare(file.c_str(), "live", 4, linear::plain_new_file_mode) ? 'y' : 'n';
        if (write(ready[1], &ok, 1) != 1) _exit(1);
        pause();
        _exit(0);
    }
    close(ready[1]);
    char ok = 'n';
    const bool prepared = read(ready[0], &ok, 1) == 1 && ok == 'y';
    close(ready[0]);
    EXPECT_TRUE(prepared);
    const std::string all = listing();
    name = all.substr(0, all.find('\n'));
    return writer;
}

// Beside a file the plug-in replaces, the next replacement removes the
// temporaries of that file ("f.linear-tmp.PID.BOOT.RANDOM", or without the
// boot) that no live writer holds locked, whatever pid and boot their names
// carry: a killed writer's, one of another boot, one whose pid now belongs
// to a live process (or to one in another PID namespace). A live writer's
// temporary stays even under a name whose pid is gone. Nothing else is ever
// touched, whatever its name: users' backups, editors' files, other
// programs' temporaries and the earlier form without the mark, and anything
// named like a temporary that is no regular file.
TEST_F(FileLayer, OnlyUnlockedTemporariesOfTheSameFileAreRemoved) {
    const std::string boot = this_boot();
    ASSERT_EQ(boot.size(), 32u);
    std::string other = boot;
    other[0] = other[0] == '0' ? '1' : '0';
    const pid_t dead = fork();
    if (dead == 0) _exit(0);
    waitpid(dead, nullptr, 0);
    const pid_t killed = fork();
    if (killed == 0) {
        linear::replacement_set set;
        _exit(set.prepare(file.c_str(), "half", 4, linear::plain_new_file_mode) ? 0 : 1);
    }
    int status = 0;
    waitpid(killed, &status, 0);
    ASSERT_EQ(status, 0);
    const std::string killed_writers = listing();
    ASSERT_EQ(killed_writers.rfind("f.linear-tmp." + std::to_string(killed) + "." + boot + ".", 0), 0u)
        << killed_writers;
    std::string live_name;
    const pid_t live = start_live_writer(live_name);
    const std::string d = std::to_string(dead), self = std::to_string(getpid());
    const std::string mark = "f.linear-tmp.";
    // The live writer's temporary under a name that says its writer is gone.
    const std::string live_renamed = mark + d + "." + other + ".live01";
    ASSERT_EQ(rename((dir + "/" + live_name).c_str(), (dir + "/" + live_renamed).c_str()), 0);

    const std::string removed[] = {mark + d + "." + boot + ".a1b2c3", mark + self + "." + boot + ".a1b2c3",
                                   mark + d + "." + other + ".a1b2c3", mark + d + ".a1b2c3", mark + self + ".b1b2c3"};
    const std::string kept_files[] = {
        "f.2023.backup", "f.20240101.before", "f~", ".f.swp", "f.bak", "f." + d + ".a1b2c3",
        "f." + d + "." + boot + ".a1b2c3", "g.linear-tmp." + d + ".a1b2c3", mark + d + ".toolong",
        mark + "x" + d + ".a1b2c3", mark + d + "." + boot.substr(1) + ".a1b2c3", "f.linear-tmpx." + d + ".a1b2c3"};
    for (const auto &f : removed) fixture::write_file(dir + "/" + f, "left");
    for (const auto &f : kept_files) fixture::write_file(dir + "/" + f, "keep " + f);
    const std::string folder = mark + d + "." + boot + ".fold01", link = mark + d + "." + boot + ".link01",
                      fifo = mark + d + ".fifo01";
    ASSERT_EQ(shell("cd " + dir + " && mkdir " + folder + " && echo inside > " + folder + "/x && echo target > t && "
                    "ln -s t " + link + " && mkfifo " + fifo),
              0);

    ASSERT_TRUE(linear::replace_file(file.c_str(), "new", 3, linear::plain_new_file_mode));
    EXPECT_EQ(read_file(file), "new");
    for (const auto &f : removed) EXPECT_FALSE(file_exists(dir + "/" + f)) << f;
    EXPECT_EQ(listing().find(mark + std::to_string(killed) + "."), std::string::npos) << "the killed writer's";
    for (const auto &f : kept_files) EXPECT_EQ(read_file(dir + "/" + f), "keep " + f) << f;
    EXPECT_EQ(read_file(dir + "/" + live_renamed), "live") << "the live writer's";
    EXPECT_EQ(read_file(dir + "/" + folder + "/x"), "inside\n");
    EXPECT_EQ(read_file(dir + "/" + link), "target\n");
    struct stat st;
    EXPECT_TRUE(lstat((dir + "/" + link).c_str(), &st) == 0 && S_ISLNK(st.st_mode));
    EXPECT_TRUE(lstat((dir + "/" + fifo).c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
    kill_and_reap(live);
    // Once its writer is gone, the same temporary goes with the next one.
    ASSERT_TRUE(linear::replace_file(file.c_str(), "newer", 5, linear::plain_new_file_mode));
    EXPECT_FALSE(file_exists(dir + "/" + live_renamed));
}

TEST_F(FileLayer, AppendsWholeItemsToRegularFilesOnly) {
    {
        linear::append_file f(file.c_str());
        ASSERT_TRUE(f.is_open());
        EXPECT_TRUE(f.append("one\n", 4));
        EXPECT_TRUE(f.close());
    }
    {
        // The second object opens the file the first one created and must add to it, not start it
        // afresh.
        linear::append_file f(file.c_str());
        EXPECT_TRUE(f.append("two\n", 4));
        EXPECT_TRUE(f.close());
    }
    EXPECT_EQ(read_file(file), "one\ntwo\n");

    ASSERT_EQ(shell("cd " + dir + " && mkfifo fifo && mkdir folder && ln -s /dev/null null"), 0);
    for (const char *name : {"fifo", "folder", "null"}) {
        // A fifo without a reader would block a plain open for writing, so reaching the checks is
        // part of the test.
        linear::append_file f((dir + "/" + name).c_str());
        EXPECT_FALSE(f.is_open()) << name;
        // An object that did not open can still be used: append and close just report false.
        EXPECT_FALSE(f.append("x", 1)) << name;
        EXPECT_FALSE(f.close()) << name;
    }
}

// A file-size limit makes the write fail part way (SIGXFSZ ignored, as the
// plug-in ignores it): the item is cut off again, later appends fail too.
TEST_F(FileLayer, FailedAppendIsCutOff) {
    fixture::write_file(file, std::string(1000, 'a'));
    // The limit applies to a whole process, so a child takes it and the test process can go on
    // writing freely.
    const pid_t child = fork();
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        // The file has 1000 bytes and the item 1000 more, so only the first 500 of the item fit
        // under 1500.
        struct rlimit limit = {1500, 1500};
        setrlimit(RLIMIT_FSIZE, &limit);
        linear::append_file f(file.c_str());
        const std::string item(1000, 'b');
        const bool appended = f.append(item.data(), item.size());
        // This byte would fit once the file is back at 1000, so its refusal comes from the earlier
        // failure being remembered, not from the limit.
        const bool later = f.append("c", 1);
        // The exit status carries the verdict to the parent: 0 only if both appends and the close
        // reported failure.
        _exit(!appended && !later && !f.close() ? 0 : 1);
    }
    int st = 0;
    ASSERT_EQ(waitpid(child, &st, 0), child);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    // Exactly the old 1000 bytes: none of the item's b bytes, nor the later c, may remain.
    EXPECT_EQ(read_file(file), std::string(1000, 'a'));
}

}  // namespace
