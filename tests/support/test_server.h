// Runs the reference simulation server on a free loopback port with a fresh database, for
// tests that talk to a real server. Needs python3 on the PATH.
#pragma once
#include <string>

struct TestServer {
    int pid = -1;
    int port = 0;
    std::string host; // "127.0.0.1:<port>", the value for server_host
    std::string dir;  // temporary folder holding the database
    std::string db_path;
    std::string update_dir; // folder served for version.txt and the update files, or empty
};

// Starts the server; update_dir may be nullptr. 0 on success (the server is then listening).
int test_server_start(TestServer* s, const char* update_dir = nullptr);
// Stops the server and removes its temporary folder.
void test_server_stop(TestServer* s);
// Adds (or replaces) an account. 0 on success.
int test_server_add_user(const TestServer& s, const char* user, const char* password,
                         bool admin = false);
// Stores a save straight into the server's database, past the checks of an upload (for tests of
// how the program takes damaged downloads). Returns its id, or an empty text on failure.
std::string test_server_put_raw_save(const TestServer& s, const char* owner, const char* name,
                                     const std::string& data, const std::string& thumb);
// "http://" + host + path on this server.
std::string test_server_url(const TestServer& s, const char* path);
// Path of the server script in the source tree.
std::string test_server_script();
