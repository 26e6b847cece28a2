// jsonpath_bench: JSONPath evaluation against the bare parse of the same file, in one run: `$..id`
// (every node visited) on a large file (the 100 MB generated one), and the filter `$[?@.x > 5]`
// over a generated array of 1,000,000 objects, whose x values mix integers and decimals. Medians
// of N runs; prints a Markdown table.
//
//   jsonpath_bench [--runs N] big-100M.json
#include <jsoncore/JSONParser.h>
#include <jsoncore/JSONPathQuery.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using jsoncore::JSONParser;
using jsoncore::JSONPathQuery;
using jsoncore::JSONTree;

// Sorts its own copy, so the caller's order is kept. The list must not be empty, because an even
// count reads the element before the middle: 1, 2, 3, 10 gives (2 + 3) / 2 = 2.5.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The median wall time of `body` in milliseconds.
double timed(int runs, const std::function<void()> &body)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        // Whatever the body creates and drops is also destroyed inside the measured span, so a
        // parse run includes freeing its tree.
        body();
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    return median(ms);
}

// Ten x values cycle with i, and every third object gets a ".5". The filter x > 5 therefore
// matches the 400,000 objects whose i ends in 6 to 9, plus the 33,333 with x = 5.5 (i = 15, 45, 75
// and so on): 433,333 in all.
std::string millionObjects()
{
    std::string text = "[";
    for (int i = 0; i < 1'000'000; ++i) {
        if (i)
            text += ',';
        const int x = i % 10;
        text += "{\"id\":" + std::to_string(i) + ",\"x\":";
        text += i % 3 == 0 ? std::to_string(x) + ".5" : std::to_string(x);
        text += '}';
    }
    return text + "]";
}

// A parse error ends the whole program with status 1, so callers always receive a usable tree.
JSONTree parsed(const std::shared_ptr<const std::string> &text)
{
    auto tree = JSONParser::parse(text);
    if (!tree) {
        std::fprintf(stderr, "jsonpath_bench: %s\n", tree.error().errorDescription().c_str());
        std::exit(1);
    }
    return std::move(*tree);
}

// The query text is parsed on every call, so its cost is part of the measured time. The parse
// result is dereferenced unchecked: pass only valid queries.
std::size_t evaluated(const JSONTree &tree, const char *text)
{
    return JSONPathQuery::parse(text)->evaluate(tree).size();
}

} // namespace

int main(int argc, char **argv)
{
    int runs = 5;
    const char *file = nullptr;
    for (int i = 1; i < argc; ++i) {
        // atoi turns a non-number into 0, which is raised to 1 so that median() has at least one
        // value.
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else
            file = argv[i];
    }
    if (!file) {
        std::fprintf(stderr, "usage: jsonpath_bench [--runs N] FILE.json\n");
        return 2;
    }
    std::ifstream in(file, std::ios::binary);
    auto big = std::make_shared<const std::string>(
        std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());

    std::printf("| Operation | Nodes | Found | Median ms | Against the parse |\n");
    std::printf("|---|---:|---:|---:|---:|\n");
    auto row
        = [](const char *what, std::int64_t nodes, std::size_t found, double ms, double parseMs) {
              std::printf("| %s | %lld | %zu | %.1f | %.2fx |\n", what,
                  static_cast<long long>(nodes), found, ms, ms / parseMs);
          };

    const double bigParse = timed(runs, [&] { parsed(big); });
    // The timed parses discard their trees, so one more is made, untimed, for the queries to
    // share.
    const JSONTree bigTree = parsed(big);
    std::size_t ids = 0;
    // Each run overwrites the count, so it is the matches of one evaluation and not a sum.
    const double idsMs = timed(runs, [&] { ids = evaluated(bigTree, "$..id"); });
    row("parse of the file", bigTree.nodeCount(), 0, bigParse, bigParse);
    row("`$..id` on the file", bigTree.nodeCount(), ids, idsMs, bigParse);

    const auto array = std::make_shared<const std::string>(millionObjects());
    const double arrayParse = timed(runs, [&] { parsed(array); });
    const JSONTree arrayTree = parsed(array);
    std::size_t above = 0;
    const double filterMs = timed(runs, [&] { above = evaluated(arrayTree, "$[?@.x > 5]"); });
    // The second pair of rows is measured against the array's own parse, not the file's.
    row("parse of 1,000,000 objects", arrayTree.nodeCount(), 0, arrayParse, arrayParse);
    row("`$[?@.x > 5]` on them", arrayTree.nodeCount(), above, filterMs, arrayParse);
    return 0;
}
