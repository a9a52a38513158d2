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

// What each kind of path reads as; "-" is nothing. None of them may block.
TEST_F(FileLayer, OnlyRegularFilesWithinTheCapAreRead) {
    // The file five holds exactly 5 bytes, so it sits on the cap of 5 and one byte over the cap of
    // 4. The link to /dev/zero would never reach an end if it were read.
    ASSERT_EQ(shell("cd " + dir + " && printf 12345 > five && : > empty && mkfifo fifo && mkdir folder && "
                    "ln -s five link && ln -s /dev/zero zero && ln -s nowhere dangling"),
              0);
    // Over the cap, a whole read gives nothing rather than a shortened text, while a start read
    // cuts: five is "-" at cap 4 but "123" for a start of 3. An empty file is a success with no
    // bytes, so it stays distinct from "-".
    struct {
        const char *name;
        const char *whole_cap_5;
        const char *whole_cap_4;
        const char *start_3;
    } cases[] = {
        {"five", "12345", "-", "123"}, {"empty", "", "", ""},    {"link", "12345", "-", "123"},
        {"fifo", "-", "-", "-"},       {"folder", "-", "-", "-"}, {"zero", "-", "-", "-"},
        {"dangling", "-", "-", "-"},   {"missing", "-", "-", "-"},
    };
    auto shown = [](const std::optional<std::string> &v) { return v ? *v : std::string("-"); };
    // Read into a caller's buffer of cap + 1 bytes.
    auto into_buffer = [](const std::string &path, std::size_t cap) {
        // Room for the largest cap used below, 5, plus the one extra byte; a case with a higher
        // cap needs a bigger buffer.
        char buffer[6];
        const std::optional<std::size_t> size = linear::read_whole_file(path.c_str(), buffer, cap);
        // The text is built from the returned size, so it does not rely on a terminating zero in
        // the buffer.
        return size ? std::string(buffer, *size) : std::string("-");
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

// Temporaries of writers that are gone are removed by the next replacement
// of the same file; those of live writers and of other files stay.
TEST_F(FileLayer, LeftoversOfDeadWritersAreRemoved) {
    const pid_t dead = fork();
    if (dead == 0) _exit(0);
    // Until it is reaped, an exited child still holds its pid as a zombie; only after this wait
    // does the pid name no process.
    waitpid(dead, nullptr, 0);
    const pid_t live = fork();
    if (live == 0) {
        // Keeps the pid in use while the replacement below judges the leftovers.
        pause();
        _exit(0);
    }
    const std::string d = std::to_string(dead), l = std::to_string(live);
    // In order: a live writer, another target file, an ending of seven characters instead of six,
    // and a pid field that is no number.
    const std::string kept[] = {"f." + l + ".a1b2c3", "g." + d + ".a1b2c3", "f." + d + ".toolong",
                                "f.x" + d + ".a1b2c3"};
    fixture::write_file(dir + "/f." + d + ".a1b2c3", "left");
    for (const auto &f : kept) fixture::write_file(dir + "/" + f, "left");
    ASSERT_TRUE(linear::replace_file(file.c_str(), "new", 3, linear::plain_new_file_mode));
    kill_and_reap(live);
    EXPECT_FALSE(file_exists(dir + "/f." + d + ".a1b2c3"));
    for (const auto &f : kept) EXPECT_TRUE(file_exists(dir + "/" + f)) << f;
    EXPECT_EQ(read_file(file), "new");
}

// A temporary carries its writer's pid and boot. One of another boot is a
// dead writer's even when its pid belongs to a live process now (after a
// power cut, a process of the new boot); one of this boot is judged by its
// pid, and so is one that names no boot.
TEST_F(FileLayer, LeftoversOfEarlierBootsAreRemovedWhateverTheirPid) {
    // The kernel gives the id as 32 hex digits with four dashes and a newline; the temporary names
    // carry only the digits.
    std::string boot = read_file("/proc/sys/kernel/random/boot_id");
    boot.erase(std::remove(boot.begin(), boot.end(), '-'), boot.end());
    boot.erase(boot.find_last_not_of('\n') + 1);
    ASSERT_EQ(boot.size(), 32u);
    std::string other = boot;
    // Changing one digit gives an id of the same form that is certainly not this boot's.
    other[0] = other[0] == '0' ? '1' : '0';
    const pid_t killed = fork();
    if (killed == 0) {
        linear::replacement_set set;
        // _exit runs no destructors, so the prepared temporary stays behind as it would after a
        // kill.
        _exit(set.prepare(file.c_str(), "half", 4, linear::plain_new_file_mode) ? 0 : 1);
    }
    int status = 0;
    waitpid(killed, &status, 0);
    ASSERT_EQ(status, 0);
    const std::string k = std::to_string(killed);
    const std::string temporary = "f." + k + "." + boot + ".";
    EXPECT_EQ(listing().substr(0, temporary.size()), temporary);
    // The 7 are the six characters of the random ending and the newline from ls, so the folder
    // holds this one name and nothing else.
    EXPECT_EQ(listing().size(), temporary.size() + 7) << listing();
    const pid_t live = fork();
    if (live == 0) {
        pause();
        _exit(0);
    }
    const std::string l = std::to_string(live), self = std::to_string(getpid());
    // Both pids are in use, the second by this very process, so only the foreign boot id can
    // condemn these files.
    const std::string removed[] = {"f." + l + "." + other + ".a1b2c3", "f." + self + "." + other + ".a1b2c3"};
    // In order: a live writer of this boot, a live writer with no boot named, another target file,
    // and a boot id of 31 digits, which does not have the form of a temporary's name.
    const std::string kept[] = {"f." + l + "." + boot + ".a1b2c3", "f." + l + ".a1b2c3",
                                "g." + l + "." + other + ".a1b2c3", "f." + l + "." + other.substr(1) + ".a1b2c3"};
    for (const auto &f : removed) fixture::write_file(dir + "/" + f, "left");
    for (const auto &f : kept) fixture::write_file(dir + "/" + f, "left");
    ASSERT_TRUE(linear::replace_file(file.c_str(), "new", 3, linear::plain_new_file_mode));
    kill_and_reap(live);
    for (const auto &f : removed) EXPECT_FALSE(file_exists(dir + "/" + f)) << f;
    for (const auto &f : kept) EXPECT_TRUE(file_exists(dir + "/" + f)) << f;
    // The closing dot keeps a longer pid from matching, as 123 would match a search for 12.
    EXPECT_EQ(listing().find("f." + k + "."), std::string::npos) << "the killed writer's temporary";
    EXPECT_EQ(read_file(file), "new");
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
