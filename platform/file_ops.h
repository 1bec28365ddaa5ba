// Directory creation and other file-system calls that stdio does not offer.
#pragma once

// Creates one directory (mode 0777 less the umask); 0 when it was made or already exists, else -1.
int make_directory(const char* path);
