/*
 * Translates between the browser and the search server: it builds the request path from the query
 * and toggles, and parses the line-based answer into saves and popular tags. Whether votes are
 * requested decides the line format, so the parser must be told the same choice. Page sizes are
 * set here too, each request asking for one save more than its capacity.
 */
#include "app/search_response.h"

#include <cstdio>
#include <cstring>

void clear_search_results(SearchResult results[MAX_SEARCH_RESULTS]) {
    for (int i = 0; i < MAX_SEARCH_RESULTS; i++) {
        results[i].id.clear();
        results[i].author.clear();
        results[i].title.clear();
        results[i].votes = 0;
        results[i].has_thumb = false;
        results[i].thumb.clear();
    }
}

// A leading decimal number (optional minus sign); saturates instead of overflowing.
static int parse_int(const char* p, const char* end) {
    bool neg = false;
    if (p < end && *p == '-') {
        neg = true;
        p++;
    }
    long long v = 0;
    while (p < end && *p >= '0' && *p <= '9') {
        // Once v has ten digits, further ones are skipped without being added, so v stays far
        // below the long long limit. A row of eleven nines ends as 2147483647.
        if (v < 1000000000LL) v = v * 10 + (*p - '0');
        p++;
    }
    if (v > 2147483647LL) v = 2147483647LL;
    return (int)(neg ? -v : v);
}

static const char* find_byte(const char* p, const char* end, char c) {
    const void* q = std::memchr(p, c, (size_t)(end - p));
    return q ? (const char*)q : nullptr;
}

int parse_search_response(const char* body, size_t len, bool votes,
                          SearchResult results[MAX_SEARCH_RESULTS], std::vector<PopularTag>& tags) {
    // Old results go first, so even an empty or broken answer leaves none of them behind.
    clear_search_results(results);
    tags.clear();
    if (!body) return 0;
    const char* p = body;
    const char* end = body + len;
    int count = 0;
    while (p < end) {
        const char* nl = find_byte(p, end, '\n');
        const char* le = nl ? nl : end;
        if (le - p >= 4 && std::memcmp(p, "TAG ", 4) == 0) {
            if ((int)tags.size() < MAX_POPULAR_TAGS) {
                const char* name = p + 4;
                const char* sp = find_byte(name, le, ' ');
                PopularTag t;
                t.name.assign(name, sp ? sp : le);
                // A tag line without a second space is all name and gets count 0.
                t.count = sp ? parse_int(sp + 1, le) : 0;
                tags.push_back(std::move(t));
            }
        } else {
            // [votes] id author title...: the title is the rest of the line.
            const char* f = p;
            int vote_count = 0;
            if (votes) {
                const char* sp = find_byte(f, le, ' ');
                // A line with too few fields ends the parsing; saves and tags read before it are
                // kept.
                if (!sp) break;
                vote_count = parse_int(f, sp);
                f = sp + 1;
            }
            // With votes, "12 ab bob My save" gives 12 votes, id "ab", author "bob" and title "My
            // save".
            const char* sp1 = find_byte(f, le, ' ');
            if (!sp1) break;
            const char* sp2 = find_byte(sp1 + 1, le, ' ');
            if (!sp2) break;
            if (count == MAX_SEARCH_RESULTS) {
                // The array is full, so the extra save is only counted, not stored.
                count = SEARCH_RESULT_LIMIT;
                break;
            }
            SearchResult& r = results[count];
            r.votes = vote_count;
            r.id.assign(f, sp1);
            r.author.assign(sp1 + 1, sp2);
            r.title.assign(sp2 + 1, le);
            count++;
        }
        if (!nl) break;
        p = nl + 1;
    }
    return count;
}

std::string percent_encode(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    // The unsigned type matters: bytes from 128 up would otherwise give negative indexes into hex.
    // A space becomes %20.
    for (unsigned char c : text) {
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            out += (char)c;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

SearchRequest build_search_request(const SearchQuery& q) {
    SearchRequest r;
    r.votes = q.own || q.is_admin;
    const char* v = r.votes ? "&v=1" : "";
    std::string query = q.text;
    if (q.own) query += " user:" + q.user;
    if (q.by_date) query += " sort:date";
    char head[128];
    bool front = !q.own && q.text.empty() && !q.by_date;
    if (front && q.page == 0) {
        std::snprintf(head, sizeof head, "/granulon/search.php?s=%d&n=%d&t=%d%s&q=", 0, 16, 30, v);
        r.capacity = 15;
    } else {
        // The first front page holds 15 saves, so page 1 starts at 20 - 5 = 15 and page 2 at 35.
        // Other searches start at 20 and 40.
        int s = front ? 20 * q.page - 5 : 20 * q.page;
        std::snprintf(head, sizeof head, "/granulon/search.php?s=%d&n=%d%s&q=", s, 21, v);
        r.capacity = 20;
    }
    // The query is joined outside the fixed buffer, so its length cannot cut the path short.
    r.path = head + percent_encode(query);
    return r;
}
