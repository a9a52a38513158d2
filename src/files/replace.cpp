// Temporary files are named "<file name>.<pid>.<boot>.<6 random
// characters>": the writer's pid and the boot it ran in (the kernel's boot
// id, its 32 hex digits) tell whether the writer of a temporary file is
// still alive. A writer killed between creating its temporary and renaming
// it leaves one behind, and nothing else would ever remove it; so before
// each replacement the folder is searched for temporaries of the same file
// whose writer is gone, and those are removed. A temporary of another boot
// is always a dead writer's: after a power cut the logger boots the same way
// again, so its pid may well belong to a live process of the new boot (the
// scaling loop, say) that would otherwise keep it for good. A
// temporary of this boot is a dead writer's when its pid is gone, so
// concurrent saves never disturb one another; a pid reused by an unrelated
// live process keeps its leftover until that process ends. Temporaries named
// "<file name>.<pid>.<6 random characters>" (no boot: earlier versions, or a
// writer that could not read the boot id) are judged by their pid alone.
#include "files/replace.h"

#include "files/read.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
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

// Where the replacement goes, with which mode. A regular file, reached
// directly or through links, is replaced at its place, provided this
// process may write it: a file its owner made read-only is not replaced
// behind the owner's back. Anything else but a folder (a FIFO, a device, a
// link to one) counts as a missing file: the path itself, link or not,
// becomes a regular file, and nothing is ever written into the device.
// The target is no link (lstat said so), so what lstat said of it is what
// stat would say.
bool choose_target(const char *path, file_mode mode, char (&target)[PATH_MAX], mode_t &bits) {
    struct stat st;
    bool exists = false;
    if (!resolve_links(path, target, st, exists)) return false;
    const bool regular = exists && S_ISREG(st.st_mode);
    if (exists && S_ISDIR(st.st_mode)) return false;
    if (exists && !regular && !copy_path(target, path)) return false;
    if (regular && faccessat(AT_FDCWD, target, W_OK, AT_EACCESS) != 0) return false;
    // The umask is asked only when the mode depends on it.
    if (mode.rule == file_mode::exact)
        bits = mode.bits;
    else if (mode.rule == file_mode::keep_existing && regular)
        bits = st.st_mode & 07777;
    else
        bits = plain_new_mode();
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

// Whether entry is a temporary of name left by a writer that is gone: one of
// another boot than boot (when boot is known), or one whose pid is gone.
bool dead_writers_temporary(const char *entry, const char *name, std::size_t name_length, const char *boot) {
    if (std::strncmp(entry, name, name_length) != 0 || entry[name_length] != '.') return false;
    const char *pid_text = entry + name_length + 1;
    const char *dot = std::strchr(pid_text, '.');
    if (dot == nullptr || !all_digits(pid_text, static_cast<std::size_t>(dot - pid_text))) return false;
    const char *rest = dot + 1;
    const std::size_t rest_length = std::strlen(rest);
    const bool plain = rest_length == random_length && std::strchr(rest, '.') == nullptr;
    const bool with_boot = rest_length == boot_id_length + 1 + random_length && rest[boot_id_length] == '.' &&
                           all_hex(rest, boot_id_length) && std::strchr(rest + boot_id_length + 1, '.') == nullptr;
    if (!plain && !with_boot) return false;
    if (with_boot && boot[0] != '\0' && std::strncmp(rest, boot, boot_id_length) != 0) return true;
    const long pid = std::strtol(pid_text, nullptr, 10);
    return pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

void remove_leftovers(const char *folder, const char *name, const char *boot) {
    DIR *dir = opendir(folder);
    if (dir == nullptr) return;
    const std::size_t name_length = std::strlen(name);
    while (const dirent *e = readdir(dir)) {
        if (dead_writers_temporary(e->d_name, name, name_length, boot)) unlinkat(dirfd(dir), e->d_name, 0);
    }
    closedir(dir);
}

bool write_all(int fd, const void *bytes, std::size_t size) {
    const char *p = static_cast<const char *>(bytes);
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Creates the temporary beside target and fills it. False (and no
// temporary left) on any failure.
bool write_temporary(const char *target, const void *bytes, std::size_t size, mode_t bits, const char *boot,
                     char (&temp)[PATH_MAX]) {
    char folder[PATH_MAX];
    folder_of(target, folder);
    const char *name = target + name_start(target);
    remove_leftovers(folder, name, boot);
    const long pid = static_cast<long>(getpid());
    const int n = boot[0] != '\0' ? std::snprintf(temp, sizeof temp, "%s.%ld.%s.%s", target, pid, boot, random_part)
                                  : std::snprintf(temp, sizeof temp, "%s.%ld.%s", target, pid, random_part);
    if (n < 0 || n >= static_cast<int>(sizeof temp)) return false;
    const int fd = mkostemp(temp, O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = fchmod(fd, bits) == 0;
    ok = ok && write_all(fd, bytes, size);
    ok = ok && fsync(fd) == 0;
    ok = (close(fd) == 0) && ok;
    if (!ok) unlink(temp);
    return ok;
}

void sync_folder(const char *path) {
    char folder[PATH_MAX];
    folder_of(path, folder);
    const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

}  // namespace

replacement_set::~replacement_set() {
    if (committed_) return;
    for (int i = 0; i < count_; ++i) unlink(entries_[i].temp);
}

bool replacement_set::prepare(const char *path, const void *bytes, std::size_t size, file_mode mode) {
    if (failed_ || committed_ || count_ == capacity) {
        failed_ = true;
        return false;
    }
    entry &e = entries_[count_];
    if (count_ == 0) read_boot_id(boot_);
    mode_t bits;
    if (!choose_target(path, mode, e.target, bits) || !write_temporary(e.target, bytes, size, bits, boot_, e.temp)) {
        failed_ = true;
        return false;
    }
    ++count_;
    return true;
}

bool replacement_set::commit() {
    if (failed_ || committed_ || count_ == 0) return false;
    committed_ = true;
    for (int i = 0; i < count_; ++i) {
        if (std::rename(entries_[i].temp, entries_[i].target) != 0) {
            for (int j = i; j < count_; ++j) unlink(entries_[j].temp);
            return false;
        }
    }
    // The folder entries too must reach the disk: the save page asks for a
    // reboot right away.
    for (int i = 0; i < count_; ++i) sync_folder(entries_[i].target);
    return true;
}

bool replace_file(const char *path, const void *bytes, std::size_t size, file_mode mode) {
    replacement_set set;
    return set.prepare(path, bytes, size, mode) && set.commit();
}

}  // namespace linear
