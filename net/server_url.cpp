/*
 * Holds the server and proxy settings and builds URLs from the former.
 */
#include "net/server_url.h"

char server_host[256] = GRANULON_SERVER_DEFAULT;
char proxy_setting[256] = "";

std::string server_url(const char* path) {
    std::string url = "http://";
    url += server_host;
    url += path;
    return url;
}
