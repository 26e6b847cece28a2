// JSONPath queries on the documented examples (selectors, segments, filters, functions, null),
// the comparison rules, numbers compared by exact value across their written forms, regular
// expressions, duplicate keys, and queries refused with their offset: malformed ones and those
// that are not well-typed.
#include <jsoncore/JSONPathQuery.h>

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace jsoncore {
namespace {

using Values = std::vector<std::string>;

// The nodelist as compact JSON values, in order.
Values run(const JSONTree &tree, std::string_view text)
{
    // The trace adds the query text to a failure raised in here, since one document is usually run
    // against many queries.
    SCOPED_TRACE(std::string(text));
    auto query = JSONPathQuery::parse(text);
    // Many cases expect an empty nodelist, so returning one for a refused query would let them
    // pass. The recorded failure keeps a refusal apart from a query that selects nothing.
    if (!query) {
        ADD_FAILURE() << "refused: " << query.error().message << " at " << query.error().offset;
        return {};
    }
    Values out;
    // Each id is written out as its own subtree, with numbers as the document spells them (1.0
    // stays 1.0, 2e0 stays 2e0). Order and repeats are kept, because the comparison with the
    // expected vector depends on both.
    for (NodeID id : query->evaluate(tree))
        out.push_back(test::compact(tree.subtree(id)));
    return out;
}

// One query with the exact nodelist it must give; an empty list means the query is accepted but
// selects nothing.
struct Case
{
    const char *query;
    Values values;
};

// Runs a table of queries against one document. A mismatch does not stop the loop, so one run
// reports every wrong case in the table.
void checkAll(std::string_view document, std::initializer_list<Case> cases)
{
    // Parsed once and kept for the whole loop, since the ids a query returns are only meaningful
    // in the tree they came from.
    const JSONTree tree = test::parseOK(document);
    for (const Case &c : cases)
        EXPECT_EQ(run(tree, c.query), c.values) << c.query;
}

// The books are uneven so that filters cut across each other: only the last two have an isbn,
// while the first and third cost less than 10. A filter on isbn gives Moby Dick and Tolkien, one
// on price gives Rees and Moby Dick.
constexpr std::string_view bookstore = R"({ "store": {
    "book": [
      { "category": "reference", "author": "Nigel Rees", "title": "Sayings of the Century",
        "price": 8.95 },
      { "category": "fiction", "author": "Evelyn Waugh", "title": "Sword of Honour",
        "price": 12.99 },
      { "category": "fiction", "author": "Herman Melville", "title": "Moby Dick",
        "isbn": "0-553-21311-3", "price": 8.99 },
      { "category": "fiction", "author": "J. R. R. Tolkien", "title": "The Lord of the Rings",
        "isbn": "0-395-19395-8", "price": 22.99 }
    ],
    "bicycle": { "color": "red", "price": 399 }
  }
})";

TEST(JSONPathQuery, BookstoreOverview)
{
    // The expected texts are compact JSON with members in document order, so spaces from the
    // document above must not appear here.
    const std::string moby = R"({"category":"fiction","author":"Herman Melville",)"
                             R"("title":"Moby Dick","isbn":"0-553-21311-3","price":8.99})";
    const std::string tolkien = R"({"category":"fiction","author":"J. R. R. Tolkien",)"
                                R"("title":"The Lord of the Rings","isbn":"0-395-19395-8",)"
                                R"("price":22.99})";
    const std::string rees = R"({"category":"reference","author":"Nigel Rees",)"
                             R"("title":"Sayings of the Century","price":8.95})";
    const std::string waugh = R"({"category":"fiction","author":"Evelyn Waugh",)"
                              R"("title":"Sword of Honour","price":12.99})";
    // Shared by the explicit path and the descendant query, which must both reach the four authors
    // in array order.
    const Values authors {
        R"("Nigel Rees")", R"("Evelyn Waugh")", R"("Herman Melville")", R"("J. R. R. Tolkien")"};
    // The prices under store come out with the books first and the bicycle last, following
    // document order. A path that ends in a missing member, such as publisher, gives an empty list
    // and is not an error, and index -1 counts from the end, so it picks the fourth book.
    checkAll(bookstore,
        {
            {"$.store.book[*].author", authors},
            {"$..author", authors},
            {"$.store.*",
                {"[" + rees + "," + waugh + "," + moby + "," + tolkien + "]",
                    R"({"color":"red","price":399})"}},
            {"$.store..price", {"8.95", "12.99", "8.99", "22.99", "399"}},
            {"$..book[2]", {moby}},
            {"$..book[2].author", {R"("Herman Melville")"}},
            {"$..book[2].publisher", {}},
            {"$..book[-1]", {tolkien}},
            {"$..book[0,1]", {rees, waugh}},
            {"$..book[:2]", {rees, waugh}},
            {"$..book[?@.isbn]", {moby, tolkien}},
            {"$..book[?@.price<10]", {rees, moby}},
        });
    // Every member value and element: 1 store, its 2 members, 4 books, 18 book members, and the
    // bicycle's 2.
    const JSONTree tree = test::parseOK(bookstore);
    // The 18 book members are 4 + 4 + 5 + 5, the last two books having an isbn. The root is not
    // counted, because a wildcard selects children only.
    EXPECT_EQ(run(tree, "$..*").size(), 27u);
}

TEST(JSONPathQuery, NameWildcardIndexAndSliceSelectors)
{
    // Keys with a space, a dot, an apostrophe or an at sign cannot be written after a dot and need
    // brackets. The dot inside 'k.k' is part of the name and does not split it into two steps, and
    // both kinds of quote give the same name.
    checkAll(R"({"o": {"j j": {"k.k": 3}}, "'": {"@": 2}})",
        {
            {"$.o['j j']", {R"({"k.k":3})"}},
            {"$.o['j j']['k.k']", {"3"}},
            {R"($.o["j j"]["k.k"])", {"3"}},
            {R"($["'"]["@"])", {"2"}},
        });
    // Selectors in one bracket run one after the other and their results are joined, so [*, *]
    // gives 1, 2 and then 1, 2 again, not 1, 1, 2, 2, and duplicates are not removed.
    checkAll(R"({"o": {"j": 1, "k": 2}, "a": [5, 3]})",
        {
            {"$[*]", {R"({"j":1,"k":2})", "[5,3]"}},
            {"$.o[*]", {"1", "2"}},
            {"$.o[*, *]", {"1", "2", "1", "2"}},
            {"$.a[*]", {"5", "3"}},
        });
    // A negative index has the length added: with two elements, -2 becomes 0 and gives "a", while
    // -3 becomes -1, which is out of range. An index outside the array on either side selects
    // nothing.
    checkAll(R"(["a","b"])",
        {
            {"$[1]", {R"("b")"}},
            {"$[-2]", {R"("a")"}},
            {"$[2]", {}},
            {"$[-3]", {}},
        });
    // The end of a slice is excluded in both directions: [5:1:-2] visits 5 and 3 and stops before
    // 1, giving "f" and "d". A negative bound counts from the end, so [:-5] on seven elements ends
    // at 2. The widest bounds are cut to the array, and the step of 2^53 - 1 leaves it after index
    // 0, so only "a" remains; adding that step must not overflow.
    checkAll(R"(["a", "b", "c", "d", "e", "f", "g"])",
        {
            {"$[1:3]", {R"("b")", R"("c")"}},
            {"$[5:]", {R"("f")", R"("g")"}},
            {"$[1:5:2]", {R"("b")", R"("d")"}},
            {"$[5:1:-2]", {R"("f")", R"("d")"}},
            {"$[::-1]", {R"("g")", R"("f")", R"("e")", R"("d")", R"("c")", R"("b")", R"("a")"}},
            {"$[1:5:0]", {}}, // a step of 0 selects nothing
            {"$[-9007199254740991:9007199254740991:9007199254740991]", {R"("a")"}},
            {"$[:-5]", {R"("a")", R"("b")"}},
            {"$[ 1 : 2 : 1 ]", {R"("b")"}},
            {"$[0, 3]", {R"("a")", R"("d")"}},
            {"$[0:2, 5]", {R"("a")", R"("b")", R"("f")"}},
            {"$[0, 0]", {R"("a")", R"("a")"}},
        });
}

TEST(JSONPathQuery, FilterSelectors)
{
    // Elements of mixed types show what a failed comparison does. The test @.b == $.x selects the
    // numbers, because they have no b and the root has no x, and two absent values are equal.
    // Objects are neither above 2 nor below 6, so the negated range keeps them along with 1, 2 and
    // 6. && binds tighter than ||, and "kilo" contains a k without being one, so search finds it
    // and match does not. The string "f" has no children, so ?@.* leaves it out.
    checkAll(R"({
  "a": [3, 5, 1, 2, 4, 6, {"b": "j"}, {"b": "k"}, {"b": {}}, {"b": "kilo"}],
  "o": {"p": 1, "q": 2, "r": 3, "s": 5, "t": {"u": 6}},
  "e": "f"
})",
        {
            {"$.a[?@.b == 'kilo']", {R"({"b":"kilo"})"}},
            {"$.a[?(@.b == 'kilo')]", {R"({"b":"kilo"})"}},
            {"$.a[?@>3.5]", {"5", "4", "6"}},
            {"$.a[?@.b]", {R"({"b":"j"})", R"({"b":"k"})", R"({"b":{}})", R"({"b":"kilo"})"}},
            {"$[?@.*]",
                {R"([3,5,1,2,4,6,{"b":"j"},{"b":"k"},{"b":{}},{"b":"kilo"}])",
                    R"({"p":1,"q":2,"r":3,"s":5,"t":{"u":6}})"}},
            {"$[?@[?@.b]]", {R"([3,5,1,2,4,6,{"b":"j"},{"b":"k"},{"b":{}},{"b":"kilo"}])"}},
            {"$.o[?@<3, ?@<3]", {"1", "2", "1", "2"}},
            {R"($.a[?@<2 || @.b == "k"])", {"1", R"({"b":"k"})"}},
            {R"($.a[?match(@.b, "[jk]")])", {R"({"b":"j"})", R"({"b":"k"})"}},
            {R"($.a[?search(@.b, "[jk]")])", {R"({"b":"j"})", R"({"b":"k"})", R"({"b":"kilo"})"}},
            {"$.o[?@>1 && @<4]", {"2", "3"}},
            {"$.o[?@.u || @.x]", {R"({"u":6})"}},
            {"$.a[?@.b == $.x]", {"3", "5", "1", "2", "4", "6"}},
            {"$.a[?@ == @]",
                {"3", "5", "1", "2", "4", "6", R"({"b":"j"})", R"({"b":"k"})", R"({"b":{}})",
                    R"({"b":"kilo"})"}},
            {"$.a[?!@.b]", {"3", "5", "1", "2", "4", "6"}},
            {"$.a[?!(@ > 2 && @ < 6)]",
                {"1", "2", "6", R"({"b":"j"})", R"({"b":"k"})", R"({"b":{}})", R"({"b":"kilo"})"}},
            {"$.o[?@ > 1 && @ < 5 || @.u == 6]", {"2", "3", R"({"u":6})"}},
        });
}

// Each comparison as a filter over the root's two members: both selected when it holds.
TEST(JSONPathQuery, ComparisonRules)
{
    // None of the comparisons mentions the current node, so each has the same outcome for both
    // members: the result has size 2 or 0, and a size of 1 would also be a failure.
    const JSONTree tree = test::parseOK(R"({"obj": {"x": "y"}, "arr": [2, 3]})");
    // Absent against absent is equal, so <= holds there too, while absent against a value is only
    // unequal. Ordering exists between two numbers or two strings; for other pairs < and > are
    // false. Since <= means less than or equal, $.obj <= $.obj still holds through equality, but 1
    // <= $.arr and 1 >= $.arr are both false.
    const struct
    {
        const char *comparison;
        bool holds;
    } cases[] = {
        {"$.absent1 == $.absent2", true},
        {"$.absent1 <= $.absent2", true},
        {"$.absent == 'g'", false},
        {"$.absent1 != $.absent2", false},
        {"$.absent != 'g'", true},
        {"1 <= 2", true},
        {"1 > 2", false},
        {"13 == '13'", false},
        {"'a' <= 'b'", true},
        {"'a' > 'b'", false},
        {"$.obj == $.arr", false},
        {"$.obj != $.arr", true},
        {"$.obj == $.obj", true},
        {"$.obj != $.obj", false},
        {"$.arr == $.arr", true},
        {"$.arr != $.arr", false},
        {"$.obj == 17", false},
        {"$.obj != 17", true},
        {"$.obj <= $.arr", false},
        {"$.obj < $.arr", false},
        {"$.obj <= $.obj", true},
        {"$.arr <= $.arr", true},
        {"1 <= $.arr", false},
        {"1 >= $.arr", false},
        {"1 > $.arr", false},
        {"1 < $.arr", false},
        {"true <= true", true},
        {"true > true", false},
        {"null == null", true},
        {"null != false", true},
        {"'é' > 'z'", true}, // code points, not bytes of a locale
        {"'' < 'a'", true},
    };
    for (const auto &c : cases) {
        // The text of the comparison becomes the whole filter, so "1 <= 2" is run as $[?1 <= 2].
        const std::string query = std::string("$[?") + c.comparison + "]";
        EXPECT_EQ(run(tree, query).size(), c.holds ? 2u : 0u) << c.comparison;
    }
}

TEST(JSONPathQuery, DeepEqualityOfContainers)
{
    // Only the first, second and fifth rows are equal. Numbers inside containers compare by value
    // (1 and 1.0, 2 and 2e0), and the order of different keys does not matter. An extra member,
    // swapped array elements, or an empty array beside an empty object make the two sides differ.
    // Repeated keys are equal when their values come in the same order, as in 1, 2 against 1, 2,
    // but not 1, 2 against 2, 1.
    checkAll(R"([
  {"a": [1, {"x": null}], "b": [1.0, {"x": null}]},
  {"a": {"p": 1, "q": [2]}, "b": {"q": [2e0], "p": 10e-1}},
  {"a": {"p": 1}, "b": {"p": 1, "q": 2}},
  {"a": [1, 2], "b": [2, 1]},
  {"a": {"k": 1, "k": 2}, "b": {"k": 1, "k": 2}},
  {"a": {"k": 1, "k": 2}, "b": {"k": 2, "k": 1}},
  {"a": [], "b": {}}
])",
        {
            {"$[?@.a == @.b]",
                {R"({"a":[1,{"x":null}],"b":[1.0,{"x":null}]})",
                    R"({"a":{"p":1,"q":[2]},"b":{"q":[2e0],"p":10e-1}})",
                    R"({"a":{"k":1,"k":2},"b":{"k":1,"k":2}})"}},
        });
}

TEST(JSONPathQuery, Functions)
{
    // The step after each filter names a member that few elements have, which shows which element
    // passed: length('abc') == 3 holds for all five, and .tz leaves only the last. The text in the
    // first s is 3 code points but 7 bytes in UTF-8. A missing a or o counts as 0 nodes, so 0 > 0
    // drops those elements. The third element has two colors below it, so value() gives nothing
    // there, and a pattern that is not a string, such as 3, matches nothing.
    checkAll(R"([
  {"s": "añ😀", "a": [1, 2, 3], "o": {"x": 1, "y": 2}, "n": 12, "d": "1974-05-11"},
  {"s": "", "a": [], "o": {}, "n": null, "d": "1974-06-01", "author": "Bob Roberts"},
  {"color": "red", "x": {"color": "blue"}},
  {"x": {"color": "red"}},
  {"author": "Rob", "tz": "Europe/Madrid"}
])",
        {
            {"$[?length(@.s) == 3].n", {"12"}}, // code points, not bytes
            {"$[?length(@.a) == 3].n", {"12"}},
            {"$[?length(@.o) == 0].d", {R"("1974-06-01")"}},
            {"$[?length(@.n) == 2]", {}}, // a number has no length
            {"$[?length('abc') == 3].tz", {R"("Europe/Madrid")"}},
            {"$[?count(@.*) == 2].x", {R"({"color":"blue"})"}},
            {"$[?count(@..color) == 1].x", {R"({"color":"red"})"}},
            {"$[?count(@.a[*]) > count(@.o.*)].n", {"12"}},
            {R"($[?match(@.d, "1974-05-..")].n)", {"12"}},
            {R"($[?match(@.d, "1974-05")].n)", {}}, // the whole text must match
            {R"($[?search(@.author, "[BR]ob")].author)", {R"("Bob Roberts")", R"("Rob")"}},
            {R"($[?match(@.tz, 'Europe/.*')].author)", {R"("Rob")"}},
            {R"($[?value(@..color) == "red"])", {R"({"x":{"color":"red"}})"}},
            {R"($[?value(@.x.color) == "blue"].color)", {R"("red")"}},
            {R"($[?match(@.author, @.author)].tz)", {R"("Europe/Madrid")"}},
            {R"($[?search(@.author, 3)])", {}},
        });
}

// The I-Regexp dialect, translated for ICU: its literal characters stay literal, "." stops
// at line ends only, and what is not I-Regexp matches nothing.
TEST(JSONPathQuery, RegularExpressions)
{
    // In this raw string the backslashes reach the JSON parser, so the line feed, the U+2028 and
    // the carriage return are real characters in the parsed strings.
    const JSONTree tree = test::parseOK(R"(["a$b", "a^b", "ab", "a\nb", "a\u2028b", "Ábc", "x-y",
        "a.b", "{}", "aaa", "Lu", "a|b", "aXb", "ab\r"])");
    const struct
    {
        // Written as it stands between the query's double quotes, so a regular expression
        // backslash takes four here: C++ reduces \\\\p{Lu} to \\p{Lu}, and the query's string
        // literal reduces that to \p{Lu}.
        const char *pattern;
        // Elements in document order that the pattern matches as a whole. The one with U+2028 is
        // not a raw string, because the output holds the character itself, whereas the line feed
        // is expected as its escape.
        Values matched;
    } cases[] = {
        {"a$b", {R"("a$b")"}},
        {"a^b", {R"("a^b")"}},
        {"a.b", {R"("a$b")", R"("a^b")", "\"a\u2028b\"", R"("a.b")", R"("a|b")", R"("aXb")"}},
        {"a\\\\.b", {R"("a.b")"}},
        {"\\\\p{Lu}.*", {R"("Ábc")", R"("Lu")"}},
        {"\\\\P{L}*", {R"("{}")"}},
        {"[a-c]{3}", {R"("aaa")"}},
        {"a{2,}", {R"("aaa")"}},
        {"[^a-z]-.", {}},
        {"x[-]y", {R"("x-y")"}},
        {"\\\\{\\\\}", {R"("{}")"}},
        {"a\\\\|b", {R"("a|b")"}},
        {"(a|b)+\\\\r", {R"("ab\r")"}},
        {"a[\\\\n]b", {R"("a\nb")"}},
        // Not I-Regexp: no match at all rather than ICU's reading.
        {"\\\\d", {}},
        {"a**", {}},
        {"(a", {}},
        {"[b-a]", {}},
        {"a{3,2}", {}},
        {"\\\\w+", {}},
        {"(?i)ab", {}},
        {"[[:alpha:]]", {}},
    };
    // A pattern outside the dialect still makes a valid query: run() would record a failure if the
    // parser refused it, so these rows also check that such a pattern is found out only as a lack
    // of matches.
    for (const auto &c : cases) {
        EXPECT_EQ(run(tree, std::string("$[?match(@, \"") + c.pattern + "\")]"), c.matched)
            << c.pattern;
    }
}

TEST(JSONPathQuery, SegmentsAndDescendants)
{
    // A descendant segment applies its selectors to a node before going down into its children. So
    // $..* gives the root's two members first, then 1, 2, then 5, 3 and the inner array, then its
    // two objects, and 4 and 6 last. An index applies to arrays only, which is why $..[0] takes
    // nothing from the objects. With two selectors, both run on one node before the next is
    // visited: $.a..[0, 1] gives 5, 3 and then the inner pair.
    checkAll(R"({"o": {"j": 1, "k": 2}, "a": [5, 3, [{"j": 4}, {"k": 6}]]})",
        {
            {"$..j", {"1", "4"}},
            {"$..[0]", {"5", R"({"j":4})"}},
            {"$..[*]",
                {R"({"j":1,"k":2})", R"([5,3,[{"j":4},{"k":6}]])", "1", "2", "5", "3",
                    R"([{"j":4},{"k":6}])", R"({"j":4})", R"({"k":6})", "4", "6"}},
            {"$..*",
                {R"({"j":1,"k":2})", R"([5,3,[{"j":4},{"k":6}]])", "1", "2", "5", "3",
                    R"([{"j":4},{"k":6}])", R"({"j":4})", R"({"k":6})", "4", "6"}},
            {"$..o", {R"({"j":1,"k":2})"}},
            {"$.o..[*, *]", {"1", "2", "1", "2"}},
            {"$.a..[0, 1]", {"5", "3", R"({"j":4})", R"({"k":6})"}},
            {"$ .o [ 'j' ]", {"1"}},
            {"$", {R"({"o":{"j":1,"k":2},"a":[5,3,[{"j":4},{"k":6}]]})"}},
        });
}

TEST(JSONPathQuery, NullIsAValue)
{
    // A member holding null exists: the test ?@ passes for it, and it equals the literal null. A
    // missing member does not, so @.d == null fails for the empty object. Going below null by
    // index or name selects nothing, and the word null after a dot is an ordinary name.
    checkAll(R"({"a": null, "b": [null], "c": [{}], "null": 1})",
        {
            {"$.a", {"null"}},
            {"$.a[0]", {}},
            {"$.a.d", {}},
            {"$.b[0]", {"null"}},
            {"$.b[*]", {"null"}},
            {"$.b[?@]", {"null"}},
            {"$.b[?@==null]", {"null"}},
            {"$.c[?@.d==null]", {}},
            {"$.null", {"1"}},
        });
}

TEST(JSONPathQuery, NamesWithEscapesAndUnicode)
{
    checkAll(R"({"a\"b": 1, "a'b": 2, "\u00e9": 3, "😀": 4, "": 5, "\n": 6, "a\\b": 7, "\/": 8,
        "_x1": 9, "\u0000": 10})",
        {
            {R"($["a\"b"])", {"1"}},
            {R"($['a\'b'])", {"2"}},
            {R"($["a'b"])", {"2"}},
            {"$.é", {"3"}},
            {R"($['\u00E9'])", {"3"}},
            {"$.😀", {"4"}},
            {R"($['\uD83D\uDE00'])", {"4"}},
            {"$['']", {"5"}},
            {R"($['\n'])", {"6"}},
            {R"($['a\\b'])", {"7"}},
            {R"($['/'])", {"8"}},
            {"$._x1", {"9"}},
            {R"($['\u0000'])", {"10"}},
        });
}

// Numbers compare by their exact decimal value, whatever the form written in the file or in
// the query, and beyond the 53 bits of a double.
TEST(JSONPathQuery, NumbersCompareByExactValue)
{
    // Both sides must be compared digit by digit after lining up their exponents: 123.4500 and
    // 1234.5e-1 are both 123.45. Zero is equal to zero whatever its sign or exponent. With a huge
    // exponent the powers cannot be written out as digits, so 2e-1000000000000 against
    // 1e-1000000000000 has to be settled by the exponents being equal and 2 being above 1. 12
    // against 3 would come out wrong if compared as text.
    const struct
    {
        const char *left, *right;
        int order; // left below, equal to or above right
    } cases[] = {
        {"1", "1.0", 0},
        {"1", "10e-1", 0},
        {"100", "1e2", 0},
        {"100", "1E+2", 0},
        {"0.001", "1e-3", 0},
        {"-0", "0", 0},
        {"0.0", "-0e5", 0},
        {"123.4500", "1234.5e-1", 0},
        {"9007199254740993", "9007199254740992", 1}, // equal as doubles
        {"9007199254740993", "9007199254740993.0", 0},
        {"18446744073709551617", "18446744073709551616", 1},
        {"-18446744073709551617", "-18446744073709551616", -1},
        {"0.1", "0.10000000000000001", -1}, // equal as doubles
        {"1e400", "1e399", 1}, // beyond double's range
        {"-1e400", "1e-400", -1},
        {"1e-400", "0", 1},
        {"12", "3", 1},
        {"-12", "-3", -1},
        {"0.5", "5e-1", 0},
        {"1.5", "15e-1", 0},
        {"2e-1000000000000", "1e-1000000000000", 1},
        {"1e99999999999999999999", "1e300", 1}, // an exponent beyond 64 bits
        {"-1e99999999999999999999", "-1e5", -1},
        {"1e-99999999999999999999", "0", 1},
    };
    for (const auto &c : cases) {
        // The rows share the same assertions, so the pair is added to the trace to tell which one
        // failed.
        SCOPED_TRACE(std::string(c.left) + " vs " + c.right);
        // The left number is read by the JSON parser and the right one by the query parser, so
        // both readings must lead to the same exact value.
        const JSONTree tree = test::parseOK(std::string("[") + c.left + "]");
        const std::string lit = c.right;
        // Each operator is checked apart, as one could be wrong while the others hold. For order 1
        // the sizes are 0 for ==, 0 for <, 1 for > and 1 for >=.
        EXPECT_EQ(run(tree, "$[?@ == " + lit + "]").size(), c.order == 0 ? 1u : 0u);
        EXPECT_EQ(run(tree, "$[?@ < " + lit + "]").size(), c.order < 0 ? 1u : 0u);
        EXPECT_EQ(run(tree, "$[?@ > " + lit + "]").size(), c.order > 0 ? 1u : 0u);
        EXPECT_EQ(run(tree, "$[?@ >= " + lit + "]").size(), c.order >= 0 ? 1u : 0u);
        // Both sides from the document.
        const JSONTree pair
            = test::parseOK(std::string("[{\"a\":") + c.left + ",\"b\":" + c.right + "}]");
        // With both numbers in the document the query has no literal, so this compares two stored
        // nodes. It also covers <=, which the lines above leave out.
        EXPECT_EQ(run(pair, "$[?@.a == @.b]").size(), c.order == 0 ? 1u : 0u);
        EXPECT_EQ(run(pair, "$[?@.a <= @.b]").size(), c.order <= 0 ? 1u : 0u);
    }
    // Counts and lengths are numbers like any other.
    const JSONTree tree = test::parseOK(R"([[1, 2, 3]])");
    // The numbers that functions compute must meet the same exact comparison as written ones: 3
    // against 3.0, and 3 against 30e-1.
    EXPECT_EQ(run(tree, "$[?length(@) == 3.0]").size(), 1u);
    EXPECT_EQ(run(tree, "$[?count(@[*]) == 30e-1]").size(), 1u);
}

// Corvid keeps a key written twice: name selectors give every member so named, in file order;
// where a single value is read, the later member counts.
TEST(JSONPathQuery, DuplicateKeys)
{
    // Another member stands between the two named a, so taking only neighbouring duplicates would
    // miss one. The root has three members in all, the size expected below when a filter holds for
    // each.
    const JSONTree tree = test::parseOK(R"({"a": 1, "b": {"a": 3}, "a": 2})");
    EXPECT_EQ(run(tree, "$.a"), (Values {"1", "2"}));
    // Each of the two selectors gives both members, so the list is 1, 2 twice over and not 1, 2
    // once.
    EXPECT_EQ(run(tree, "$['a','a']"), (Values {"1", "2", "1", "2"}));
    EXPECT_EQ(run(tree, "$..a"), (Values {"1", "2", "3"}));
    // A path of plain names in a comparison stands for one value, here the later member's 2. As it
    // starts at the root, the filter holds for all three members or for none.
    EXPECT_EQ(run(tree, "$[?$.a == 2]").size(), 3u);
    EXPECT_EQ(run(tree, "$[?count($.a) == 2]").size(), 3u);
    EXPECT_EQ(run(tree, "$[?value($.a) == 2]").size(), 0u); // value() wants one node
    // The same node selected twice is there twice, as the same id.
    auto query = JSONPathQuery::parse("$[0,0,-1]");
    // With one element, 0 and -1 are the same position, so three selectors reach the same node.
    const JSONTree array = test::parseOK("[7]");
    const auto ids = query->evaluate(array);
    // Stops the test here if the size is wrong, since the lines below index up to 2.
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids[0], ids[1]);
    EXPECT_EQ(ids[0], ids[2]);
}

// A query that parse() must refuse.
struct Refusal
{
    const char *query;
    // Counted in bytes from the start of the query, not in characters.
    std::int64_t offset;
    // Shown in failure messages only; it is not compared with the parser's own message.
    const char *why;
};

void expectRefusals(std::span<const Refusal> cases)
{
    for (const Refusal &c : cases) {
        auto query = JSONPathQuery::parse(c.query);
        // Reading error() makes sense only for a refused query, so an accepted one ends this
        // function and the remaining rows are not tried.
        ASSERT_FALSE(query.has_value()) << c.why << ": " << c.query;
        // The offset is compared exactly, but the message only has to be there.
        EXPECT_EQ(query.error().offset, c.offset) << c.why << ": " << query.error().message;
        EXPECT_FALSE(query.error().message.empty());
    }
}

// Malformed queries: each refused with the byte offset of its fault.
TEST(JSONPathQuery, MalformedQueriesAreRefusedAtTheirFault)
{
    // The offset is where reading could not go on, or the start of the piece that is wrong as a
    // whole. In $[1 2] the second number stands at byte 4, where a comma or bracket was due. For
    // $[01] it is 2, the start of the number, and for an unclosed string its opening quote. A bad
    // escape is reported at its backslash, and a wrong function name or argument count at the
    // name. The index limit is 2^53 - 1, so 9007199254740992 is the first value refused.
    const Refusal cases[] = {
        {"", 0, "empty"},
        {"a", 0, "no root"},
        {" $", 0, "leading white space"},
        {"$ ", 1, "trailing white space"},
        {"$.a ", 3, "trailing white space after a segment"},
        {"$.", 2, "dot without a name"},
        {"$. a", 2, "space after the dot"},
        {"$..", 3, "descendant without a selector"},
        {"$.. a", 3, "space after the double dot"},
        {"$.1", 2, "a name cannot start with a digit"},
        {"$[", 2, "unclosed bracket"},
        {"$[]", 2, "empty bracket"},
        {"$[1", 3, "unclosed bracket after an index"},
        {"$[1 2]", 4, "two selectors without a comma"},
        {"$[01]", 2, "leading zero"},
        {"$[-0]", 2, "minus zero index"},
        {"$[1.0]", 2, "fractional index"},
        {"$[9007199254740992]", 2, "index beyond 2^53 - 1"},
        {"$[-9007199254740992]", 2, "negative index beyond"},
        {"$[::18446744073709551616]", 4, "slice step beyond 64 bits"},
        {"$[1:2:3:4]", 7, "a slice has three parts at most"},
        {"$['a]", 2, "unclosed string"},
        {"$['\\x']", 3, "unknown escape"},
        {"$['\\\"']", 3, "escaped double quote in single quotes"},
        {"$[\"\\'\"]", 3, "escaped single quote in double quotes"},
        {"$['\\uD800']", 3, "lone high surrogate"},
        {"$['\\uDC00']", 3, "lone low surrogate"},
        {"$['\\u12']", 3, "short \\u escape"},
        {"$['\t']", 3, "control character in a string"},
        {"$['\xff']", 3, "not UTF-8"},
        {"$.a\xc3", 3, "truncated UTF-8 in a name"},
        {"$[?]", 3, "filter without an expression"},
        {"$[?@.a ==]", 9, "comparison without a right side"},
        {"$[?@.a = 1]", 7, "single equals sign"},
        {"$[?@.a & @.b]", 7, "single ampersand"},
        {"$[?(@.a]", 7, "unclosed parenthesis"},
        {"$[?@.a)]", 6, "closing parenthesis without an opening one"},
        {"$[?@.a == 1.]", 11, "number ending with a point"},
        {"$[?@.a == 01]", 10, "number with a leading zero"},
        {"$[?@.a == +1]", 10, "number with a plus sign"},
        {"$[?@.a == 1e]", 10, "exponent without digits"},
        {"$[?@.a == True]", 10, "literals are lower case"},
        {"$[?foo(@.a)]", 3, "unknown function"},
        {"$[?length (@.a) == 1]", 3, "space before a function's parenthesis"},
        {"$[?length(@.a, @.b) == 1]", 3, "too many arguments"},
        {"$[?match(@.a) == 1]", 3, "too few arguments"},
        {"$[?count() == 1]", 3, "no arguments"},
        {"$[@.a]", 2, "current node outside a filter"},
        {"$[?@.a]]", 7, "extra closing bracket"},
        {"$[?@.a == 1 == 1]", 3, "comparisons do not chain"},
        {"$(", 1, "stray parenthesis"},
    };
    expectRefusals(cases);
}

// Well-formed text whose types do not fit is refused too, at the offending part.
TEST(JSONPathQuery, QueriesThatAreNotWellTypedAreRefused)
{
    // A fault in an argument is reported at that argument, and one in the use of a result at the
    // start of the expression. So length(@.*) gives 10, the byte of its @, while length(@.a) used
    // as a condition gives 3, the byte of its name. In a conjunction only the wrong operand is
    // pointed at, hence 10 for the length after &&.
    const Refusal cases[] = {
        {"$[?length(@.*) < 3]", 10, "length of a query that is not singular"},
        {"$[?count(1) == 1]", 9, "count of a literal"},
        {"$[?count((@.*)) == 1]", 9, "count of a parenthesized query"},
        {"$[?match(@.timezone, 'Europe/.*') == true]", 3, "a logical result compared"},
        {"$[?value(@..color)]", 3, "a value used as a condition"},
        {"$[?length(@.a)]", 3, "a length used as a condition"},
        {"$[?@.* == 1]", 3, "a query that is not singular compared"},
        {"$[?@..a == 1]", 3, "a descendant query compared"},
        {"$[?@['a','b'] == 1]", 3, "two names compared"},
        {"$[?1]", 3, "a literal as a condition"},
        {"$[?true]", 3, "true as a condition"},
        {"$[?'a' && @.b]", 3, "a literal in a conjunction"},
        {"$[?@.a && length(@.b)]", 10, "a value in a conjunction"},
        {"$[?(1)]", 4, "a literal in parentheses"},
        {"$[?(@.a) == 1]", 3, "a parenthesized query compared"},
        {"$[?!1]", 3, "negated literal"},
        {"$[?!@.a == 1]", 3, "a negation compared"},
        {"$[?!!@.a]", 3, "double negation without parentheses"},
        {"$[?!length(@.a)]", 3, "negated value"},
        {"$[?match(@.a, @.*)]", 14, "pattern from a query that is not singular"},
        {"$[?search(@.a == 1, 'x')]", 10, "a comparison as a value argument"},
        {"$[?length(match(@.a, 'x')) == 1]", 10, "a logical result as a value argument"},
        {"$[?value(@.a == 1) == 1]", 9, "a comparison as a nodelist argument"},
    };
    expectRefusals(cases);
    // Close neighbours of the refused queries, so that the type check is not too strict: length(@)
    // beside length(@.*), a negated comparison in parentheses beside one without, and value()
    // turning a nodelist into the single value that length() takes.
    for (const char *accepted : {"$[?length(@) < 3]", "$[?count(@.*) == 1]",
             "$[?match(@.timezone, 'Europe/.*')]", "$[?value(@..color) == \"red\"]",
             "$[?!match(@.a, 'x')]", "$[?!(@.a == 1)]", "$[?(!@.a)]", "$[?!(!@.a)]",
             "$[?length(value(@.*)) == 1]", "$[?@.a == $]", "$[?count($..*) > 1]"}) {
        EXPECT_TRUE(JSONPathQuery::parse(accepted).has_value()) << accepted;
    }
}

TEST(JSONPathQuery, MessagesAreSpanish)
{
    // The tables of refusals only ask for a message that is not empty. The exact wording is fixed
    // here, so a change to either text has to be made in this test as well.
    const auto fault = JSONPathQuery::parse("$[?count(1) == 1]");
    ASSERT_FALSE(fault.has_value());
    EXPECT_EQ(fault.error().message, "El argumento no es del tipo que la función espera");
    EXPECT_EQ(JSONPathQuery::parse("x").error().message, "La consulta debe empezar por $");
}

TEST(JSONPathQuery, CopiesShareTheProgramAndOutliveTheText)
{
    // Declared outside the block so that the query lives on after the text it was parsed from.
    std::optional<JSONPathQuery> kept;
    {
        std::string text = "$[?@.a > 1].a";
        kept = *JSONPathQuery::parse(text);
        // Overwriting with the same length before the string is destroyed means a query that still
        // pointed into the text would most likely read x's instead of the old characters.
        text.assign(text.size(), 'x');
    }
    // The copy is taken before the first object is destroyed, so evaluating it proves that it does
    // not depend on that object.
    const JSONPathQuery copy = *kept;
    kept.reset();
    const JSONTree tree = test::parseOK(R"([{"a": 1}, {"a": 2}])");
    // Only the second element has an a above 1, so one value is left.
    EXPECT_EQ(copy.evaluate(tree).size(), 1u);
}

} // namespace
} // namespace jsoncore
