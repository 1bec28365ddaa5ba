#include "net/server_url.h"

#include "app/app_state.h"

std::string server_url(const char* path) {
    std::string url = "http://";
    url += server_host;
    url += path;
    return url;
}
