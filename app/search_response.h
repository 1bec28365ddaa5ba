// The online browser's search protocol: the request it sends and the text lines the server answers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int MAX_SEARCH_RESULTS = 20;
constexpr int MAX_POPULAR_TAGS = 256;
// A 21st save line in an answer means there is a further page; it is counted, not kept.
constexpr int SEARCH_RESULT_LIMIT = MAX_SEARCH_RESULTS + 1;
// The largest search answer the browser takes in (21 save lines and 256 tags, with room for
// long titles); a larger one fails with its status and leaves the results as they were.
constexpr size_t SEARCH_ANSWER_LIMIT = 1 << 20;
// The largest tag list of a save the browser takes in (it keeps 255 characters of it).
constexpr size_t TAG_LIST_LIMIT = 65536;

struct SearchResult {
    std::string id; // empty: the slot is unused
    std::string author;
    std::string title;
    int votes;
    bool has_thumb;             // thumb holds the downloaded (or cached) thumbnail bytes
    std::vector<uint8_t> thumb; // may be empty or a placeholder even when has_thumb is set
};

struct PopularTag {
    std::string name;
    int count;
};

// Empties every slot (ids, texts, thumbnails).
void clear_search_results(SearchResult results[MAX_SEARCH_RESULTS]);

// Parses a search answer of len bytes (need not be NUL-terminated). Every slot of results is
// emptied first, then filled in order by the save lines; tags receives the "TAG " lines (up to
// MAX_POPULAR_TAGS, replacing what it held). With votes set a save line starts with its vote count.
// Returns the number of save lines read: 0..20, or 21 when a 21st arrived (parsing stops there).
// A save line with too few fields ends the parsing.
int parse_search_response(const char* body, size_t len, bool votes,
                          SearchResult results[MAX_SEARCH_RESULTS], std::vector<PopularTag>& tags);

// Every byte other than 0-9, A-Z and a-z becomes "%" and two upper-case hex digits.
std::string percent_encode(const std::string& text);

// What one search asks for.
struct SearchQuery {
    std::string text; // the search field
    bool own;         // "My Own": only the signed-in user's saves
    bool by_date;     // sort by date instead of votes
    int page;         // 0 first
    bool is_admin;    // administrators always get vote counts
    std::string user; // login_user, appended for "My Own"
};

struct SearchRequest {
    std::string path; // server path and query string
    int capacity;     // saves the page shows: 15 on the front page, else 20
    bool votes;       // the answer carries vote counts
};

// The front page (no text, by votes, not "My Own") asks for 16 saves and 30 tags on page 0 and
// continues five saves early on later pages, since its first page holds only 15.
SearchRequest build_search_request(const SearchQuery& q);
