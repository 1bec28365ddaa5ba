// Directory creation, whole-file rewrites that survive a kill or a full disk, and reads that
// refuse anything but a regular file of bounded size.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Creates one directory (mode 0777 less the umask); 0 when it was made or already exists, else -1.
int make_directory(const char* path);

// Writes data under a temporary name in path's folder, checks every write, flushes it to the
// disk, then renames it over path and flushes the folder. 0 on success; -1 on any failure, and
// then whatever path held before is left exactly as it was and the temporary file is gone.
int replace_file(const char* path, const void* data, size_t size, unsigned mode = 0644);

// Like replace_file, but never replaces: 0 when path was created with data, 1 when path already
// exists (nothing written), -1 on failure (nothing left behind).
int create_file_exclusive(const char* path, const void* data, size_t size, unsigned mode = 0644);

// Writes data to the file tmp_path (created or truncated), checking every write, and flushes it
// to the disk: 0 on success, -1 on failure (the file is then removed).
int write_flushed_file(const char* tmp_path, const void* data, size_t size, unsigned mode);
// Flushes the directory entries of path's folder (after a rename); 0 on success.
int flush_folder_of(const char* path);

// Result codes of read_regular_file.
constexpr int READ_OK = 0;
constexpr int READ_MISSING = -1;     // cannot be opened or read
constexpr int READ_NOT_REGULAR = -2; // a pipe, device, directory or the like
constexpr int READ_TOO_LARGE = -3;   // more than the cap

// Reads the whole regular file at path into out, refusing it before reading when it holds more
// than cap bytes. Opening never waits (a named pipe is refused, not read). On failure out is
// empty.
int read_regular_file(const char* path, size_t cap, std::vector<uint8_t>& out);
// Opens path for reading without waiting, and only when it is a regular file of at most cap
// bytes; the open descriptor, or -1.
int open_regular_file(const char* path, size_t cap);

// Test seam: called before every write, flush and rename that the functions above make; a test
// may stop the process there to see what a kill at that moment leaves. Null in the program.
extern void (*file_step_hook)();
// Calls the hook; other writers of several steps (the update install) call it at theirs too.
void file_step();
// Test seam: the write call used for file contents, so a test can make the disk "full".
extern long (*file_write_call)(int fd, const void* data, size_t size);
