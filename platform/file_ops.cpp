#include "platform/file_ops.h"

#include <cerrno>
#include <sys/stat.h>
#include <sys/types.h>

int make_directory(const char* path) {
    if (mkdir(path, 0777) == 0) return 0;
    if (errno != EEXIST) return -1;
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode) ? 0 : -1;
}
