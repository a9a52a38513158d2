// Temporary files are named "<file name>.linear-tmp.<pid>.<boot>.<6 random
// characters>". The fixed word marks them as this plug-in's: a person's
// backup ("linear.cfg.2023.backup"), an editor's file or another program's
// temporary never takes that form by accident, and only regular files of
// exactly that form are ever removed. Names of the earlier form, without the
// word, are no longer removed at all: a leftover of that form stays as an
// inert file that nothing reads.
//
// A writer killed between creating its temporary and renaming it leaves one
// behind, and nothing else would ever remove it; so before each replacement
// the folder is searched for temporaries of the same file whose writer is
// gone, and those are removed. A writer holds an exclusive flock on its
// temporary from before the temporary counts as made until the set ends;
// the kernel drops the lock with the writer, however it ends, and a lock is
// seen across PID namespaces (a save in a container beside one outside),
// where a pid means nothing. A temporary that can be locked is therefore a
// dead writer's; it is removed while the remover holds the lock, and only
// when its name still names the inode locked. The writer, once it has its
// lock, checks that the name still names its file, and makes a new one
// when a remover took or holds the first, locked in the moment between its
// creation and the writer's lock (the writer never waits for a remover): no
// window remains in which a live writer's temporary looks dead.
//
// On a file system without such locks the name decides, as it did before
// the locks: the writer's pid and the boot it ran in (the kernel's boot id,
// its 32 hex digits). A temporary of another boot is a dead writer's (after
// a power cut the logger boots the same way again, so its pid may well
// belong to a live process of the new boot); one of this boot is a dead
// writer's when its pid is gone. The form without the boot (a writer that
// could not read the boot id) is judged by its pid alone.
#include "files/replace.h"

#include "files/read.h"
#include "files/write.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace linear {
namespace {

constexpr int max_link_hops = 40;  // as the kernel's own limit
constexpr char random_part[] = "XXXXXX";
constexpr std::size_t random_length = sizeof random_part - 1;

bool copy_path(char (&dst)[PATH_MAX], const char *src) {
    const std::size_t length = std::strlen(src);
    if (length >= PATH_MAX) return false;
    std::memcpy(dst, src, length + 1);
    return true;
}

// The folder part of path ("." when it has none) and where the name starts.
std::size_t name_start(const char *path) {
    const char *slash = std::strrchr(path, '/');
    return slash ? static_cast<std::size_t>(slash - path) + 1 : 0;
}

void folder_of(const char *path, char (&folder)[PATH_MAX]) {
    const std::size_t start = name_start(path);
    if (start == 0) {
        std::strcpy(folder, ".");
    } else if (start == 1) {
        std::strcpy(folder, "/");
    } else {
        std::memcpy(folder, path, start - 1);
        folder[start - 1] = '\0';
    }
}

// Follows symbolic links from path to the file they end at (which need not
// exist yet), leaving in st what lstat says of that file and in exists
// whether there is one. False on a loop, an unreadable link or a name too
// long.
bool resolve_links(const char *path, char (&target)[PATH_MAX], struct stat &st, bool &exists) {
    if (!copy_path(target, path)) return false;
    for (int hop = 0; hop < max_link_hops; ++hop) {
        if (lstat(target, &st) != 0) {
            exists = false;
            return errno == ENOENT;
        }
        exists = true;
        if (!S_ISLNK(st.st_mode)) return true;
        char link[PATH_MAX];
        const ssize_t n = readlink(target, link, sizeof link - 1);
        if (n < 0) return false;
        link[n] = '\0';
        if (link[0] == '/') {
            if (!copy_path(target, link)) return false;
        } else {
            // A relative link is relative to the folder holding it.
            const std::size_t start = name_start(target);
            if (start + static_cast<std::size_t>(n) >= PATH_MAX) return false;
            std::memcpy(target + start, link, static_cast<std::size_t>(n) + 1);
        }
    }
    return false;
}

mode_t plain_new_mode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Where a replacement goes and what it takes over from the file it replaces.
struct target_choice {
    mode_t bits;     // the mode the new file gets
    bool existing;   // a regular file is there (its owner and inode below)
    uid_t uid;
    gid_t gid;
    dev_t dev;
    ino_t ino;
};

// Where the replacement goes, with which mode. A regular file, reached
// directly or through links, is replaced at its place, provided this
// process may write it: a file its owner made read-only is not replaced
// behind the owner's back. Anything else but a folder (a FIFO, a device, a
// link to one) counts as a missing file: the path itself, link or not,
// becomes a regular file, and nothing is ever written into the device.
// The target is no link (lstat said so), so what lstat said of it is what
// stat would say.
bool choose_target(const char *path, file_mode mode, char (&target)[PATH_MAX], target_choice &choice) {
    struct stat st;
    bool exists = false;
    if (!resolve_links(path, target, st, exists)) return false;
    const bool regular = exists && S_ISREG(st.st_mode);
    if (exists && S_ISDIR(st.st_mode)) return false;
    if (exists && !regular && !copy_path(target, path)) return false;
    if (regular && faccessat(AT_FDCWD, target, W_OK, AT_EACCESS) != 0) return false;
    choice.existing = regular;
    choice.uid = st.st_uid;
    choice.gid = st.st_gid;
    choice.dev = st.st_dev;
    choice.ino = st.st_ino;
    // The umask is asked only when the mode depends on it.
    if (mode.rule == file_mode::exact)
        choice.bits = mode.bits;
    else if (mode.rule == file_mode::keep_existing && regular)
        choice.bits = st.st_mode & 07777;
    else
        choice.bits = plain_new_mode();
    return true;
}

bool all_digits(const char *s, std::size_t length) {
    if (length == 0) return false;
    for (std::size_t i = 0; i < length; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

bool all_hex(const char *s, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i)
        if (!((s[i] >= '0' && s[i] <= '9') || (s[i] >= 'a' && s[i] <= 'f'))) return false;
    return true;
}

// The boot id as 32 hex digits, or "" when it cannot be read.
void read_boot_id(char (&boot)[boot_id_length + 1]) {
    boot[0] = '\0';
    char text[48];
    const std::optional<std::size_t> size = read_whole_file("/proc/sys/kernel/random/boot_id", text, sizeof text - 1);
    if (!size) return;
    std::size_t digits = 0;
    for (std::size_t i = 0; i < *size && text[i] != '\n'; ++i) {
        if (text[i] == '-') continue;
        if (digits == boot_id_length || !all_hex(&text[i], 1)) return;
        boot[digits++] = text[i];
    }
    if (digits != boot_id_length) return;
    boot[digits] = '\0';
}

constexpr char temporary_mark[] = "linear-tmp";
constexpr std::size_t temporary_mark_length = sizeof temporary_mark - 1;

// Where the pid of a temporary of name begins in entry ("NAME.linear-tmp.
// PID.BOOT.RANDOM" or "NAME.linear-tmp.PID.RANDOM"), nullptr when entry has
// another form.
const char *temporary_pid(const char *entry, const char *name, std::size_t name_length) {
    if (std::strncmp(entry, name, name_length) != 0 || entry[name_length] != '.') return nullptr;
    const char *mark = entry + name_length + 1;
    if (std::strncmp(mark, temporary_mark, temporary_mark_length) != 0 || mark[temporary_mark_length] != '.')
        return nullptr;
    const char *pid_text = mark + temporary_mark_length + 1;
    const char *dot = std::strchr(pid_text, '.');
    if (dot == nullptr || !all_digits(pid_text, static_cast<std::size_t>(dot - pid_text))) return nullptr;
    const char *rest = dot + 1;
    const std::size_t rest_length = std::strlen(rest);
    const bool plain = rest_length == random_length && std::strchr(rest, '.') == nullptr;
    const bool with_boot = rest_length == boot_id_length + 1 + random_length && rest[boot_id_length] == '.' &&
                           all_hex(rest, boot_id_length) && std::strchr(rest + boot_id_length + 1, '.') == nullptr;
    return plain || with_boot ? pid_text : nullptr;
}

// The rule of a file system without locks: a temporary of another boot than
// boot (when boot is known), or one whose pid is gone, is a dead writer's.
bool dead_by_name(const char *pid_text, const char *boot) {
    const char *rest = std::strchr(pid_text, '.') + 1;
    const bool with_boot = std::strlen(rest) > random_length;
    if (with_boot && boot[0] != '\0' && std::strncmp(rest, boot, boot_id_length) != 0) return true;
    const long pid = std::strtol(pid_text, nullptr, 10);
    return pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

bool same_file(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Errors of flock that say the file system has no such locks.
bool no_locks_here(int error) { return error == ENOLCK || error == EOPNOTSUPP || error == EINVAL; }

// Removes the temporary entry of the folder when its writer is gone. Only
// a regular file is looked at (lstat, then opened without following a link
// and without blocking, and checked again); one this process may not open
// is kept, since nothing tells whose it is.
void remove_if_dead(int folder, const char *entry, const char *pid_text, const char *boot) {
    struct stat named;
    if (fstatat(folder, entry, &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode)) return;
    const int fd = openat(folder, entry, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat opened;
    if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && same_file(named, opened)) {
        bool dead;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // Unlinked while locked, and only if the name still names it.
            dead = fstatat(folder, entry, &named, AT_SYMLINK_NOFOLLOW) == 0 && same_file(named, opened);
        } else {
            dead = no_locks_here(errno) && dead_by_name(pid_text, boot);
        }
        if (dead) unlinkat(folder, entry, 0);
    }
    close(fd);
}

void remove_leftovers(const char *folder, const char *name, const char *boot) {
    DIR *dir = opendir(folder);
    if (dir == nullptr) return;
    const std::size_t name_length = std::strlen(name);
    while (const dirent *e = readdir(dir)) {
        if (const char *pid_text = temporary_pid(e->d_name, name, name_length))
            remove_if_dead(dirfd(dir), e->d_name, pid_text, boot);
    }
    closedir(dir);
}

// How many times a writer makes a new temporary when removers keep taking
// the one it made before it could lock it (each time a remover, taking it
// for a dead writer's, locked it in that very moment).
constexpr int temporary_attempts = 8;

// Creates the temporary beside target, locked, and leaves its descriptor in
// fd; errno tells why when it cannot.
bool create_temporary(const char *target, const char *boot, char (&temp)[PATH_MAX], int &fd) {
    const long pid = static_cast<long>(getpid());
    for (int attempt = 0; attempt < temporary_attempts; ++attempt) {
        const int n = boot[0] != '\0'
                          ? std::snprintf(temp, sizeof temp, "%s.%s.%ld.%s.%s", target, temporary_mark, pid, boot,
                                          random_part)
                          : std::snprintf(temp, sizeof temp, "%s.%s.%ld.%s", target, temporary_mark, pid, random_part);
        if (n < 0 || n >= static_cast<int>(sizeof temp)) {
            errno = ENAMETOOLONG;
            return false;
        }
        fd = mkostemp(temp, O_CLOEXEC);
        if (fd < 0) return false;
        const int locked = flock(fd, LOCK_EX | LOCK_NB);
        const int error = errno;
        // Without locks the name is all a remover goes by.
        if (locked != 0 && no_locks_here(error)) return true;
        struct stat named, opened;
        if (locked == 0 && lstat(temp, &named) == 0 && fstat(fd, &opened) == 0 && same_file(named, opened))
            return true;
        close(fd);
        fd = -1;
        if (locked != 0 && error != EWOULDBLOCK && error != EINTR) {
            unlink(temp);
            errno = error;
            return false;
        }
        // A remover took it, or holds it and is about to remove it, before
        // the lock: make another rather than wait for the remover.
    }
    errno = EAGAIN;
    return false;
}

// How a prepared file is to be committed.
enum class prepared { replaced, in_place, failed };

// Whether the folder refused the temporary in a way that an in-place write
// may get round; never a full disk, a read-only mount or anything else.
bool folder_refused(int error) { return error == EACCES || error == EPERM; }

// Creates the temporary beside target and fills it with the bytes, the
// existing file's owner and group, and the mode. In place when the folder
// refuses the temporary or the owner and group cannot be kept; failed (and
// no temporary left) on any other failure.
prepared write_temporary(const char *target, const void *bytes, std::size_t size, const target_choice &choice,
                         const char *boot, char (&temp)[PATH_MAX], int &fd) {
    char folder[PATH_MAX];
    folder_of(target, folder);
    const char *name = target + name_start(target);
    remove_leftovers(folder, name, boot);
    if (!create_temporary(target, boot, temp, fd))
        return folder_refused(errno) && choice.existing ? prepared::in_place : prepared::failed;
    // The owner first: a change of owner clears the set-id bits of the mode.
    if (choice.existing && (choice.uid != geteuid() || choice.gid != getegid()) &&
        fchown(fd, choice.uid, choice.gid) != 0) {
        unlink(temp);
        close(fd);
        fd = -1;
        return prepared::in_place;
    }
    bool ok = fchmod(fd, choice.bits) == 0;
    ok = ok && write_all(fd, bytes, size);
    ok = ok && fsync(fd) == 0;
    if (ok) return prepared::replaced;
    unlink(temp);
    close(fd);
    fd = -1;
    return prepared::failed;
}

// Opens the regular file target, as choose_target saw it, for its in-place
// write: without truncating it yet, without following a link and without
// blocking; -1 when it is no longer that file or cannot be opened.
int open_in_place(const char *target, const target_choice &choice) {
    const int fd = open(target, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != choice.dev || st.st_ino != choice.ino) {
        close(fd);
        return -1;
    }
    return fd;
}

// The in-place write. The new bytes go over the old ones from the start and
// the file is cut to their size after: the same end as emptying it first,
// but a file rewritten at its own size (the settings file always is) needs
// no new space on the disk, so a full disk cannot leave it empty.
bool write_in_place(int fd, const std::string &bytes) {
    return write_all_at(fd, bytes.data(), bytes.size(), 0) && ftruncate(fd, static_cast<off_t>(bytes.size())) == 0 &&
           fsync(fd) == 0;
}

// Asks for the folder entry of a renamed file to reach the disk; best
// effort, and says nothing (why: at the call in commit).
void sync_folder(const char *path) {
    char folder[PATH_MAX];
    folder_of(path, folder);
    const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    if (fsync(fd) != 0) {
        // Ignored: see commit.
    }
    close(fd);
}

}  // namespace

replacement_set::~replacement_set() {
    for (int i = 0; i < count_; ++i) {
        // Unlinked before the descriptor (and its lock) goes.
        if (!committed_ && entries_[i].temp[0] != '\0') unlink(entries_[i].temp);
        if (entries_[i].fd >= 0) close(entries_[i].fd);
    }
}

bool replacement_set::prepare(const char *path, const void *bytes, std::size_t size, file_mode mode) {
    if (failed_ || committed_ || count_ == capacity) {
        failed_ = true;
        return false;
    }
    entry &e = entries_[count_];
    e.temp[0] = '\0';
    e.fd = -1;
    e.in_place.clear();
    if (count_ == 0) read_boot_id(boot_);
    target_choice choice;
    if (!choose_target(path, mode, e.target, choice)) {
        failed_ = true;
        return false;
    }
    switch (write_temporary(e.target, bytes, size, choice, boot_, e.temp, e.fd)) {
    case prepared::replaced:
        break;
    case prepared::in_place:
        e.temp[0] = '\0';
        e.fd = open_in_place(e.target, choice);
        if (e.fd < 0) {
            failed_ = true;
            return false;
        }
        e.in_place.assign(static_cast<const char *>(bytes), size);
        break;
    case prepared::failed:
        failed_ = true;
        return false;
    }
    ++count_;
    return true;
}

bool replacement_set::commit() {
    if (failed_ || committed_ || count_ == 0) return false;
    committed_ = true;
    bool ok = true;
    for (int i = 0; i < count_ && ok; ++i) {
        if (entries_[i].temp[0] == '\0') ok = write_in_place(entries_[i].fd, entries_[i].in_place);
    }
    for (int i = 0; i < count_; ++i) {
        if (entries_[i].temp[0] == '\0') continue;
        if (ok && std::rename(entries_[i].temp, entries_[i].target) != 0) ok = false;
        if (!ok) unlink(entries_[i].temp);
    }
    if (!ok) return false;
    // The folder entries too must reach the disk: the save page asks for a
    // reboot right away. This is where the choice is made to sync them and
    // to ignore how that went. The content was synced and checked before
    // the renames (a failed fsync there fails the set); here every rename
    // has happened and cannot be taken back, so a failure would only turn a
    // save that is in place into one reported as failed, which the user
    // would repeat to the same end. And a folder this saver may write but
    // not read cannot even be opened for the fsync: refusing the save for
    // that would refuse saves that work.
    for (int i = 0; i < count_; ++i)
        if (entries_[i].temp[0] != '\0') sync_folder(entries_[i].target);
    return true;
}

bool replace_file(const char *path, const void *bytes, std::size_t size, file_mode mode) {
    replacement_set set;
    return set.prepare(path, bytes, size, mode) && set.commit();
}

}  // namespace linear
