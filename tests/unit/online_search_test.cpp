/*
 * Checks the text side of the online search without a server: response bodies go through
 * parse_search_response into a fixed result array and a tag vector, and queries go through
 * percent_encode and build_search_request into a URL path. The two sides depend on each other: the
 * vote flag that build_search_request returns tells the parser whether lines begin with a vote
 * count, and the path asks for one line more than the page capacity so that the parser's count can
 * reveal a next page.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/search_response.h"

namespace {

struct Parsed {
    SearchResult r[MAX_SEARCH_RESULTS];
    std::vector<PopularTag> tags;
    int count = 0;
};

// Passes the exact body size, so the parser works from a length and not a terminator. Each call
// starts with fresh slots and tags; a test about leftovers from an earlier parse must call
// parse_search_response directly.
Parsed parse(const std::string& body, bool votes) {
    Parsed p;
    p.count = parse_search_response(body.data(), body.size(), votes, p.r, p.tags);
    return p;
}

// Builds lines in the form without votes. Ids start at 100, so the id gives away the slot: slot 19
// must hold "119".
std::string save_lines(int n) {
    std::string s;
    for (int i = 0; i < n; i++)
        s += std::to_string(100 + i) + " user" + std::to_string(i) + " T\n";
    return s;
}

} // namespace

TEST(SearchResponse, SaveLinesWithAndWithoutVotes) {
    // Without votes the second field is the author and everything after it is the title, so "bob"
    // lands in the title here.
    Parsed a = parse("12 abc bob My great sim\n", false);
    ASSERT_EQ(a.count, 1);
    EXPECT_EQ(a.r[0].id, "12");
    EXPECT_EQ(a.r[0].author, "abc");
    EXPECT_EQ(a.r[0].title, "bob My great sim");
    EXPECT_EQ(a.r[0].votes, 0);
    EXPECT_FALSE(a.r[0].has_thumb);

    Parsed b = parse("7 12 bob My great sim\n-3 13 amy x", true);
    ASSERT_EQ(b.count, 2);
    EXPECT_EQ(b.r[0].votes, 7);
    EXPECT_EQ(b.r[0].id, "12");
    EXPECT_EQ(b.r[0].author, "bob");
    EXPECT_EQ(b.r[0].title, "My great sim");
    EXPECT_EQ(b.r[1].votes, -3);
    EXPECT_EQ(b.r[1].title, "x"); // last line without a line feed still counts
    EXPECT_TRUE(b.r[2].id.empty());
}

// Tag lines take no result slot: the save after two more tags still lands in slot 1. A tag without
// a number is kept with count 0.
TEST(SearchResponse, TagLinesFillTheCloudBetweenSaves) {
    Parsed p = parse("TAG fire 12\n1 bob a b\nTAG water 3\nTAG odd\n2 amy c\n", false);
    ASSERT_EQ(p.count, 2);
    ASSERT_EQ(p.tags.size(), 3u);
    EXPECT_EQ(p.tags[0].name, "fire");
    EXPECT_EQ(p.tags[0].count, 12);
    EXPECT_EQ(p.tags[1].name, "water");
    EXPECT_EQ(p.tags[1].count, 3);
    EXPECT_EQ(p.tags[2].name, "odd");
    EXPECT_EQ(p.tags[2].count, 0);
    EXPECT_EQ(p.r[1].id, "2");
}

// The first 256 tags are kept and later ones dropped, so the last entry is t255 and not t299.
TEST(SearchResponse, TagCloudHoldsAtMost256) {
    std::string s;
    for (int i = 0; i < 300; i++)
        s += "TAG t" + std::to_string(i) + " 1\n";
    Parsed p = parse(s, false);
    EXPECT_EQ(p.count, 0);
    ASSERT_EQ(p.tags.size(), 256u);
    EXPECT_EQ(p.tags[255].name, "t255");
}

// Counting stops at 21: 20 saves fill a page and the 21st only shows that another page exists, so
// 30 lines also give 21.
TEST(SearchResponse, CountsTheNextPageLine) {
    struct Case {
        int lines;
        int count;
    } cases[] = {{0, 0}, {15, 15}, {16, 16}, {20, 20}, {21, 21}, {30, 21}};
    for (const Case& c : cases) {
        Parsed p = parse(save_lines(c.lines), false);
        EXPECT_EQ(p.count, c.count) << c.lines;
        if (c.lines >= 20) {
            EXPECT_EQ(p.r[19].id, "119");
        }
    }
}

// A save line with too few fields stops the parse instead of being skipped, so the valid "3 joe b"
// after it is not counted.
TEST(SearchResponse, ShortLineEndsParsing) {
    struct Case {
        const char* body;
        bool votes;
        int count;
    } cases[] = {
        {"1 bob a\n2 amy\n3 joe b\n", false, 1}, // two fields only
        {"1 bob a\n\n3 joe b\n", false, 1},      // an empty line is a short save line
        {"5 1 bob\n", true, 0},                  // with votes four fields are needed
        {"5 1 bob \n", true, 1},                 // an empty title is still a title
        {"", false, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse(c.body, c.votes).count, c.count) << c.body;
    EXPECT_EQ(parse("5 1 bob \n", true).r[0].title, "");
}

TEST(SearchResponse, ReparseEmptiesOldSlots) {
    Parsed p;
    std::string first = save_lines(5);
    parse_search_response(first.data(), first.size(), false, p.r, p.tags);
    // Slot 3 was filled by the first parse and lies beyond the single result of the second, so its
    // thumbnail must be cleared as well as its id.
    p.r[3].has_thumb = true;
    p.r[3].thumb = {1, 2, 3};
    std::string second = "9 amy z\n";
    EXPECT_EQ(parse_search_response(second.data(), second.size(), false, p.r, p.tags), 1);
    EXPECT_EQ(p.r[0].id, "9");
    EXPECT_TRUE(p.r[3].id.empty());
    EXPECT_FALSE(p.r[3].has_thumb);
    EXPECT_TRUE(p.r[3].thumb.empty());
}

TEST(SearchResponse, ReadsOnlyTheGivenLength) {
    // The buffer continues past len; nothing beyond it may be read.
    const char buf[] = "1 bob abcXXXXX\n2 amy b\n";
    SearchResult r[MAX_SEARCH_RESULTS];
    std::vector<PopularTag> tags;
    // Nine bytes end right after "abc", cutting the title inside the buffer.
    EXPECT_EQ(parse_search_response(buf, 9, false, r, tags), 1);
    EXPECT_EQ(r[0].title, "abc");
    EXPECT_EQ(parse_search_response(nullptr, 0, false, r, tags), 0);
}

TEST(SearchResponse, HugeVoteCountSaturates) {
    Parsed p = parse("99999999999999999999 1 bob t\n", true);
    ASSERT_EQ(p.count, 1);
    EXPECT_EQ(p.r[0].votes, 2147483647);
}

TEST(PercentEncode, OnlyLettersAndDigitsStay) {
    EXPECT_EQ(percent_encode("aZ09"), "aZ09");
    EXPECT_EQ(percent_encode("a b:c"), "a%20b%3Ac");
    EXPECT_EQ(percent_encode("-_.~/%"), "%2D%5F%2E%7E%2F%25");
    // The explicit length keeps both raw bytes, and 0xFF must be encoded as an unsigned value even
    // where char is signed.
    EXPECT_EQ(percent_encode(std::string("\xff\x01", 2)), "%FF%01");
    EXPECT_EQ(percent_encode(""), "");
}

// Empty text on page 0 with neither the user nor the date filter gives the front page of 15; other
// views hold 20. Later pages of the unfiltered empty query therefore start at 15 and 35, while a
// text query starts page 3 at 60. The user name enters the path only when the second field of the
// query is set, which also turns votes on.
TEST(SearchRequest, PathsCapacitiesAndVotes) {
    struct Case {
        SearchQuery q;
        const char* path;
        int capacity;
        bool votes;
    } cases[] = {
        {{"", false, false, 0, false, "bob"}, "/granulon/search.php?s=0&n=16&t=30&q=", 15, false},
        {{"", false, false, 1, false, "bob"}, "/granulon/search.php?s=15&n=21&q=", 20, false},
        {{"", false, false, 2, false, ""}, "/granulon/search.php?s=35&n=21&q=", 20, false},
        {{"", false, false, 0, true, ""}, "/granulon/search.php?s=0&n=16&t=30&v=1&q=", 15, true},
        {{"fire water", false, false, 0, false, ""},
         "/granulon/search.php?s=0&n=21&q=fire%20water",
         20,
         false},
        {{"a:b", false, false, 3, false, ""}, "/granulon/search.php?s=60&n=21&q=a%3Ab", 20, false},
        {{"", true, false, 0, false, "bob"},
         "/granulon/search.php?s=0&n=21&v=1&q=%20user%3Abob",
         20,
         true},
        {{"", false, true, 1, false, ""},
         "/granulon/search.php?s=20&n=21&q=%20sort%3Adate",
         20,
         false},
        {{"x", true, true, 0, false, "amy"},
         "/granulon/search.php?s=0&n=21&v=1&q=x%20user%3Aamy%20sort%3Adate",
         20,
         true},
    };
    for (const Case& c : cases) {
        SearchRequest r = build_search_request(c.q);
        EXPECT_EQ(r.path, c.path);
        EXPECT_EQ(r.capacity, c.capacity) << c.path;
        EXPECT_EQ(r.votes, c.votes) << c.path;
    }
}
