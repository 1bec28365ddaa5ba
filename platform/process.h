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
// Creates (or truncates) path as an executable file and writes all bytes: 0 on success,
// -1 when it cannot be created, -2 when not every byte was written.
int write_executable_file(const char* path, const void* data, size_t len);
