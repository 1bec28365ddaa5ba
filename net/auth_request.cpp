/*
 * Sends form fields as a signed multipart request. http_auth_request picks a boundary, builds the
 * body with it, opens the request, adds the signature headers and blocks until the answer is in.
 * The digest and the X-Auth-Objects header walk the same field vector, so names and hashed values
 * line up by position. Nothing is kept between calls.
 */
#include "net/auth_request.h"

#include <cstring>

#include "net/md5.h"

static const char boundary_chars[] =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

static int boundary_index(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'Z') return 10 + (c - 'A');
    if (c >= 'a' && c <= 'z') return 36 + (c - 'a');
    return -1;
}

int choose_boundary(const std::vector<AuthField>& fields, std::string* boundary) {
    // Each round extends prefix by the character that least often follows it in the values, until
    // some character never does. For the single value "0", '0' is counted once and '1' not at all,
    // so the boundary is "1". Taking the rarest of 62 characters cuts the occurrences at least
    // 62-fold per round: a million bytes leave at most 16129, 260, 4 and then 0, so four
    // characters are enough.
    std::string prefix;
    for (;;) {
        size_t counts[62] = {};
        const size_t i = prefix.size();
        for (const AuthField& f : fields) {
            const std::string& v = f.value;
            if (v.size() <= i) continue;
            // A value that ends in the prefix adds no count for that place, as no longer prefix
            // can occur there.
            for (size_t j = 0; j + i < v.size(); j++) {
                if (i > 0 && std::memcmp(v.data() + j, prefix.data(), i) != 0) continue;
                int k = boundary_index(static_cast<unsigned char>(v[j + i]));
                if (k >= 0) counts[k]++;
            }
        }
        int best = 0;
        for (int k = 1; k < 62; k++)
            if (counts[k] < counts[best]) best = k;
        prefix += boundary_chars[best];
        if (counts[best] == 0) {
            *boundary = prefix;
            return 0;
        }
        if (prefix.size() >= 31) return -1;
    }
}

static std::string field_name(const std::string& name) {
    return name.substr(0, name.find(':'));
}

std::string build_multipart_body(const std::vector<AuthField>& fields,
                                 const std::string& boundary) {
    size_t size = boundary.size() + 8;
    for (const AuthField& f : fields)
        size += f.name.size() + f.value.size() + boundary.size() + 128;
    std::string body;
    body.reserve(size);
    for (const AuthField& f : fields) {
        body += "--" + boundary + "\r\n";
        body += "Content-transfer-encoding: binary\r\n";
        size_t colon = f.name.find(':');
        // "data:save.bin" becomes name="data"; filename="save.bin".
        if (colon != std::string::npos) {
            body += "content-disposition: form-data; name=\"" + f.name.substr(0, colon) + "\"; ";
            body += "filename=\"" + f.name.substr(colon + 1) + "\"\r\n\r\n";
        } else {
            body += "content-disposition: form-data; name=\"" + f.name + "\"\r\n\r\n";
        }
        body += f.value;
        body += "\r\n";
    }
    body += "--" + boundary + "--\r\n";
    return body;
}

std::string auth_digest(const char* user, const std::vector<AuthField>* fields,
                        const char* secret) {
    Md5Context ctx;
    md5_init(&ctx);
    md5_update(&ctx, user, std::strlen(user));
    md5_update(&ctx, "-", 1);
    if (fields) {
        for (const AuthField& f : *fields) {
            // User "ann" with values "x" and "y" hashes "ann-x-y-" followed by the secret. The
            // explicit size takes in NUL bytes inside binary values.
            md5_update(&ctx, f.value.data(), f.value.size());
            md5_update(&ctx, "-", 1);
        }
    }
    md5_update(&ctx, secret, std::strlen(secret));
    uint8_t digest[16];
    md5_final(&ctx, digest);
    static const char hex[] = "0123456789abcdef";
    std::string out(32, '0');
    for (int i = 0; i < 16; i++) {
        out[2 * i] = hex[digest[i] >> 4];
        out[2 * i + 1] = hex[digest[i] & 15];
    }
    return out;
}

HttpResult http_auth_request(const char* url, const std::vector<AuthField>* fields,
                             const char* user, const char* secret) {
    std::string boundary, body;
    if (fields) {
        // The boundary is chosen before http_start, so a failure here has no request record to
        // release.
        if (choose_boundary(*fields, &boundary) != 0) {
            HttpResult failed;
            failed.status = HTTP_INTERNAL_CLIENT_ERROR;
            return failed;
        }
        body = build_multipart_body(*fields, boundary);
    }
    // Even an empty field list yields a closing delimiter, so a POST never passes length 0, which
    // http_start would take as a request to use strlen.
    HttpRequest* req = http_start(nullptr, url, fields ? body.data() : nullptr, body.size(), false);
    if (user) {
        http_add_header(req, "X-Auth-User", user);
        if (secret) {
            if (fields) {
                std::string objects;
                for (size_t i = 0; i < fields->size(); i++) {
                    if (i > 0) objects += ' ';
                    objects += field_name((*fields)[i].name);
                }
                http_add_header(req, "X-Auth-Objects", objects.c_str());
            }
            http_add_header(req, "X-Auth-Hash", auth_digest(user, fields, secret).c_str());
        }
    }
    if (fields) {
        std::string type = "multipart/form-data, boundary=" + boundary;
        http_add_header(req, "Content-type", type.c_str());
    }
    return http_finish(req);
}
