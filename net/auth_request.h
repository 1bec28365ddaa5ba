// Signed requests: fields sent as multipart/form-data, signed with the user name and an MD5
// digest over the user name, every field value and the user's password digest.
#pragma once
#include <string>
#include <vector>

#include "net/http.h"

// One form field. name is "field" or "field:filename"; value is any bytes.
struct AuthField {
    std::string name;
    std::string value;
};

// Picks a boundary of 1 to 31 characters of 0-9A-Za-z that occurs in no value.
// 0 on success, -1 when none is found within 31 characters.
int choose_boundary(const std::vector<AuthField>& fields, std::string* boundary);
// The multipart body for the given fields and boundary (CR LF line ends).
std::string build_multipart_body(const std::vector<AuthField>& fields, const std::string& boundary);
// The 32-hex-character digest over user, "-", each value followed by "-", then secret.
std::string auth_digest(const char* user, const std::vector<AuthField>* fields, const char* secret);

// Blocking signed request without keep-alive: a multipart POST when fields is given, a GET
// otherwise. user and secret may be nullptr (no X-Auth-User / no X-Auth-Hash).
HttpResult http_auth_request(const char* url, const std::vector<AuthField>* fields,
                             const char* user, const char* secret);
