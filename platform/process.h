// The running program's file, moving and deleting files, starting a program, sleeping.
#pragma once
#include <cstddef>
#include <string>

// Full path of the running executable, read whole however long; empty when unknown.
std::string executable_path();
// Tests point this at a path of their own; empty means the real executable.
extern std::string executable_path_override;

// 0 on success, -1 on failure.
int move_file(const char* from, const char* to);
// 0 deleted, 1 there was no such file, -1 any other failure.
int delete_file(const char* path);
bool file_exists(const char* path);
// Starts the program at path with no arguments in the current directory and environment.
// 0 when it has been started, -1 otherwise.
int start_program(const char* path);
// Sleeps for ms milliseconds; tests may replace it.
extern void (*sleep_ms)(int ms);
// Gives the existing file a second name: 0 done, 1 the name is taken, -1 any other failure
// (a file system without hard links, for one).
int add_file_name(const char* existing, const char* name);
// True when path names the file the running program was started from.
bool is_running_executable(const char* path);
// The permission bits of the file at path, or fallback when it cannot be looked at.
unsigned file_mode(const char* path, unsigned fallback);
