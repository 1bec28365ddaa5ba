// URLs on the simulation server named by server_host.
#pragma once
#include <string>

// "http://" + server_host + path, e.g. server_url("/granulon/login.php").
std::string server_url(const char* path);
