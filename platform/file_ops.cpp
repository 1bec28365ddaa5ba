#include "platform/file_ops.h"

#include <cerrno>
#include <new>
#include <climits>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

void (*file_step_hook)() = nullptr;

static long real_write(int fd, const void* data, size_t size) {
    return (long)write(fd, data, size);
}
long (*file_write_call)(int fd, const void* data, size_t size) = real_write;

void file_step() {
    if (file_step_hook) file_step_hook();
}

// Contents go out in pieces of this size, so a test seam sees more than one write of a large file.
static const size_t WRITE_PIECE = 1 << 16;

int make_directory(const char* path) {
    if (mkdir(path, 0777) == 0) return 0;
    if (errno != EEXIST) return -1;
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode) ? 0 : -1;
}

static std::string temporary_name(const char* path) {
    return std::string(path) + ".new";
}

int write_flushed_file(const char* tmp_path, const void* data, size_t size, unsigned mode) {
    // A fixed temporary name: what a kill leaves behind is removed by the next write, and the
    // file is made anew so that it gets this mode, not the leftover's.
    unlink(tmp_path);
    int fd = open(tmp_path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, (mode_t)mode);
    if (fd < 0) return -1;
    const char* p = static_cast<const char*>(data);
    size_t done = 0;
    bool ok = true;
    while (done < size) {
        file_step();
        size_t piece = size - done < WRITE_PIECE ? size - done : WRITE_PIECE;
        long n = file_write_call(fd, p + done, piece);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += (size_t)n;
    }
    if (ok) {
        file_step();
        // A full disk may only show itself when the data reaches it.
        ok = fsync(fd) == 0;
    }
    ok = close(fd) == 0 && ok;
    if (!ok) unlink(tmp_path);
    return ok ? 0 : -1;
}

int flush_folder_of(const char* path) {
    std::string dir(path);
    size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    int rc = fsync(fd);
    close(fd);
    return rc == 0 ? 0 : -1;
}

int replace_file(const char* path, const void* data, size_t size, unsigned mode) {
    std::string tmp = temporary_name(path);
    if (write_flushed_file(tmp.c_str(), data, size, mode) != 0) return -1;
    file_step();
    if (rename(tmp.c_str(), path) != 0) {
        unlink(tmp.c_str());
        return -1;
    }
    // The new name is in place; a folder that cannot be flushed (some file systems refuse) does
    // not undo that.
    flush_folder_of(path);
    return 0;
}

int create_file_exclusive(const char* path, const void* data, size_t size, unsigned mode) {
    if (access(path, F_OK) == 0) return 1;
    std::string tmp = temporary_name(path);
    if (write_flushed_file(tmp.c_str(), data, size, mode) != 0) return -1;
    file_step();
    // A hard link gives the finished file its name only if that name is still free.
    int rc = link(tmp.c_str(), path);
    int err = errno;
    unlink(tmp.c_str());
    if (rc != 0) return err == EEXIST ? 1 : -1;
    flush_folder_of(path);
    return 0;
}

int open_regular_file(const char* path, size_t cap) {
    // Non-blocking: opening a named pipe with no writer would otherwise wait for one forever.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
        (unsigned long long)st.st_size > cap) {
        close(fd);
        return -1;
    }
    return fd;
}

int read_regular_file(const char* path, size_t cap, std::vector<uint8_t>& out) {
    out.clear();
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return READ_MISSING;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        close(fd);
        return READ_MISSING;
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        return READ_NOT_REGULAR;
    }
    if (st.st_size < 0 || (unsigned long long)st.st_size > cap) {
        close(fd);
        return READ_TOO_LARGE;
    }
    // The size may change while we read: read at most one byte past the cap to tell.
    size_t want = (size_t)st.st_size;
    int rc = READ_OK;
    try {
        out.resize(want);
        size_t done = 0;
        for (;;) {
            if (done == out.size()) {
                if (out.size() > cap) {
                    rc = READ_TOO_LARGE;
                    break;
                }
                // Room for more than the size said (a file still growing), never past the cap.
                size_t more = out.size() < 4096 ? 4096 : out.size();
                out.resize(out.size() +
                           (more < cap + 1 - out.size() ? more : cap + 1 - out.size()));
            }
            ssize_t n = read(fd, out.data() + done, out.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                rc = READ_MISSING;
                break;
            }
            if (n == 0) break;
            done += (size_t)n;
        }
        out.resize(done);
    } catch (const std::bad_alloc&) {
        rc = READ_MISSING;
    }
    close(fd);
    if (rc != READ_OK) {
        out.clear();
        out.shrink_to_fit();
    }
    return rc;
}
