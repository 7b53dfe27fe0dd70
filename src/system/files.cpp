// Files the game writes and reads by name: whole-file replacement and the regular-file check.
#include "system/system.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

/*
 * The game writes two kinds of files, quarrix.cfg and screenshots, and both
 * go through write_file_whole: the bytes are first written to a fresh
 * temporary file in the target's own directory, flushed to disk, and only
 * then renamed over the target (or linked to a new name).  A full disk, a
 * second game writing the same file or a process killed on the way leave
 * the target as it was or as it is meant to be, never cut short or mixed;
 * a failure costs a handful of system calls, not one per byte (a
 * screenshot is encoded in memory first: the library's writer would try
 * the disk again for every byte).  What a kill can leave behind is the
 * temporary file, a hidden name that nothing reads.
 *
 * Opening a FIFO blocks until something writes to it, and a directory or a
 * device is no file to load, so the game looks at a path with stat before
 * it hands it to a loader, or opens it without waiting and looks at what it
 * opened (open_regular_file).
 *
 * A recording is written while the match runs, so it cannot be made in
 * memory first: stage_file makes a temporary file of a name no one else
 * uses beside the target (created exclusively, so never through a link or
 * a FIFO that stands there), and publish_staged_file renames it over the
 * target at the end, only if the target is then still a regular file or
 * absent.  Two games writing the same name each write their own temporary
 * file, and the later rename wins whole.
 */

static const char *kind_of(mode_t mode)
{
    return S_ISFIFO(mode) ? "a FIFO"
           : S_ISDIR(mode) ? "a directory"
           : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
           : S_ISSOCK(mode) ? "a socket"
           : S_ISLNK(mode) ? "a symbolic link"
                           : "no plain file";
}

int check_regular_file(const char *path, char *why, int size)
{
    struct stat s;
    if (stat(path, &s) != 0 || S_ISREG(s.st_mode))
        return 0;
    snprintf(why, size, "not a regular file but %s", kind_of(s.st_mode));
    return 1;
}

int open_regular_file(const char *path, char *why, int size)
{
    // Looked at before it is opened, since opening a device may do
    // something; opened without waiting, since a FIFO put in its place
    // meanwhile would wait for a writer, and looked at again.
    if (check_regular_file(path, why, size) != 0)
        return -1;
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        snprintf(why, size, "%s", strerror(errno));
        return -1;
    }
    struct stat s;
    int error = fstat(fd, &s) != 0 ? errno : 0;
    if (error || !S_ISREG(s.st_mode)) {
        if (error)
            snprintf(why, size, "%s", strerror(error));
        else
            snprintf(why, size, "not a regular file but %s", kind_of(s.st_mode));
        close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Writes all bytes, across short writes and interrupted calls.
static bool write_all(int fd, const char *data, size_t length)
{
    while (length > 0) {
        ssize_t n = write(fd, data, length);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        length -= (size_t)n;
    }
    return true;
}

// The directory part of path ("." for a bare name).
static std::string directory_of(const std::string &path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

static void sync_directory(const std::string &dir)
{
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

int write_file_whole(const char *path, const void *data, size_t length, bool replace, char *why, int size)
{
    // A symbolic link stays in place: the file it points to is the one replaced.
    std::string target = path;
    char resolved[PATH_MAX];
    if (replace && realpath(path, resolved))
        target = resolved;
    std::string dir = directory_of(target);
    std::string temp = dir + "/.quarrix-write.XXXXXX";

    int fd = mkstemp(&temp[0]);
    if (fd < 0) {
        int error = errno;
        snprintf(why, size, "%s", strerror(error));
        return error;
    }
    struct stat old;
    mode_t mode = replace && stat(target.c_str(), &old) == 0 ? old.st_mode & 07777 : 0644;
    fchmod(fd, mode);

    bool written = write_all(fd, static_cast<const char *>(data), length) && fsync(fd) == 0;
    int error = errno;
    if (close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    bool renamed = false;
    if (written && replace) {
        renamed = written = rename(temp.c_str(), target.c_str()) == 0;
        error = errno;
    } else if (written) {
        // link refuses an existing name, where rename would replace it.
        written = link(temp.c_str(), target.c_str()) == 0;
        error = errno;
        if (!written && (error == EPERM || error == ENOTSUP) && access(target.c_str(), F_OK) != 0) {
            // A file system without hard links.
            renamed = written = rename(temp.c_str(), target.c_str()) == 0;
            error = errno;
        }
    }
    if (!renamed)
        unlink(temp.c_str());
    if (!written) {
        snprintf(why, size, "%s", strerror(error));
        return error ? error : EIO;
    }
    sync_directory(dir);
    return 0;
}

int stage_file(const char *path, staged_file *f, char *why, int size)
{
    f->target[0] = f->temp[0] = '\0';
    if (!*path || strlen(path) + 1 > sizeof f->target) {
        snprintf(why, size, "its name is %s", *path ? "too long" : "empty");
        return -1;
    }
    struct stat s;
    int found = lstat(path, &s) == 0 ? 0 : errno;
    if (found == 0 && S_ISLNK(s.st_mode)) {
        // The file a link points to is the one replaced; the link stays.
        struct stat to;
        if (stat(path, &to) != 0) {
            if (errno == ENOENT)
                snprintf(why, size, "it is a symbolic link to nothing");
            else
                snprintf(why, size, "%s", strerror(errno));
            return -1;
        }
        if (!S_ISREG(to.st_mode)) {
            snprintf(why, size, "it is a symbolic link to %s", kind_of(to.st_mode));
            return -1;
        }
        char resolved[PATH_MAX];
        if (!realpath(path, resolved)) {
            snprintf(why, size, "%s", strerror(errno));
            return -1;
        }
        snprintf(f->target, sizeof f->target, "%s", resolved);
    } else if (found == 0) {
        if (!S_ISREG(s.st_mode)) {
            snprintf(why, size, "it is not a regular file but %s", kind_of(s.st_mode));
            return -1;
        }
        snprintf(f->target, sizeof f->target, "%s", path);
    } else if (found == ENOENT) {
        snprintf(f->target, sizeof f->target, "%s", path);
    } else {
        snprintf(why, size, "%s", strerror(found));
        return -1;
    }
    snprintf(f->temp, sizeof f->temp, "%s.XXXXXX.part", f->target);
    int fd = mkstemps(f->temp, 5);
    if (fd < 0) {
        int error = errno;
        std::string dir = directory_of(f->target);
        snprintf(why, size, "no file can be made in its folder %s: %s", dir.c_str(), strerror(error));
        f->temp[0] = '\0';
        return -1;
    }
    struct stat old;
    fchmod(fd, stat(f->target, &old) == 0 ? old.st_mode & 07777 : 0644);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
}

int publish_staged_file(const staged_file *f, char *why, int size)
{
    struct stat s;
    if (lstat(f->target, &s) == 0 && !S_ISREG(s.st_mode)) {
        snprintf(why, size, "%s is now %s, which is not replaced", f->target,
                 kind_of(s.st_mode));
        return EEXIST;
    }
    if (rename(f->temp, f->target) != 0) {
        int error = errno;
        snprintf(why, size, "%s", strerror(error));
        return error;
    }
    sync_directory(directory_of(f->target));
    return 0;
}

// A packfile that gathers what is written in memory, for the library's
// image writers.
static int sink_close(void *)
{
    return 0;
}
static int sink_getc(void *)
{
    return EOF;
}
static int sink_ungetc(int, void *)
{
    return EOF;
}
static long sink_read(void *, long, void *)
{
    return 0;
}
static int sink_putc(int c, void *bytes)
{
    static_cast<std::string *>(bytes)->push_back((char)c);
    return c;
}
static long sink_write(const void *p, long n, void *bytes)
{
    static_cast<std::string *>(bytes)->append(static_cast<const char *>(p), n);
    return n;
}
static int sink_seek(void *, int)
{
    return -1;
}
static int sink_eof(void *)
{
    return 1;
}
static int sink_error(void *)
{
    return 0;
}
static const PACKFILE_VTABLE memory_sink = {sink_close, sink_getc,  sink_ungetc, sink_read,  sink_putc,
                                            sink_write, sink_seek, sink_eof,    sink_error};

int save_pcx_whole(const char *path, BITMAP *bitmap, char *why, int size)
{
    std::string bytes;
    PACKFILE *f = pack_fopen_vtable(&memory_sink, &bytes);
    if (!f || save_pcx_pf(f, bitmap, nullptr) != 0) {
        if (f)
            pack_fclose(f);
        snprintf(why, size, "the picture could not be encoded");
        return ENOMEM;
    }
    pack_fclose(f);
    return write_file_whole(path, bytes.data(), bytes.size(), false, why, size);
}
