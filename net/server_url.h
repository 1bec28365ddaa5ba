// Where the simulation server is and how to reach it, and URLs on it.
#pragma once
#include <string>

// Simulation server host[:port]: the build default, or the "server:" option.
extern char server_host[256];
// The HTTP proxy host[:port], or empty for none ("proxy:" option, kept in the preferences).
extern char proxy_setting[256];

// "http://" + server_host + path, e.g. server_url("/granulon/login.php").
std::string server_url(const char* path);
