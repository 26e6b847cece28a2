// schema_bench: JSON Schema validation of a large file (the 100 MB generated one) against a
// schema of about 30 keywords (bench/schema/records.schema.json), against the bare parse of the
// same file in the same run, and against Debian's python3-jsonschema on the same file and schema
// (parse excluded on both sides). Prints a Markdown table.
//
//   schema_bench [--runs N] [--no-python] big-100M.json
#include <jsoncore/JSONParser.h>
#include <jsoncore/JSONSchema.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Goes through a string stream, so the whole file is held in memory. A path that cannot be opened
// gives an empty string and no error.
std::string readAll(const char *path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Takes its own copy to sort, which leaves the caller's samples in run order. With an even count
// it gives the upper of the two middle values: 4 samples read index 2, the third smallest. No
// samples give 0.
double median(std::vector<double> v)
{
    std::ranges::sort(v);
    return v.empty() ? 0 : v[v.size() / 2];
}

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

} // namespace

int main(int argc, char **argv)
{
    int runs = 3;
    bool python = true;
    const char *file = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            runs = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--no-python"))
            python = false;
        else
            file = argv[i];
    }
    if (!file) {
        std::fprintf(stderr, "usage: schema_bench [--runs N] [--no-python] FILE.json\n");
        return 2;
    }
    const std::string schemaPath = std::string(CORVID_BENCH_SCHEMA_DIR) + "/records.schema.json";
    const auto schemaTree = jsoncore::JSONParser::parse(readAll(schemaPath.c_str()));
    if (!schemaTree)
        return 1;
    auto schema = jsoncore::JSONSchema::compile(*schemaTree);
    if (!schema) {
        std::fprintf(
            stderr, "%s at %s\n", schema.error().message.c_str(), schema.error().location.c_str());
        return 1;
    }
    // Read once, ahead of the loop, so that disk time stays out of the parse figures.
    const std::string text = readAll(file);
    std::vector<double> parseMs, validateMs;
    std::size_t violations = 0;
    std::int64_t nodes = 0;
    for (int run = 0; run < runs; ++run) {
        auto start = std::chrono::steady_clock::now();
        auto tree = jsoncore::JSONParser::parse(text);
        parseMs.push_back(msSince(start));
        if (!tree)
            return 1;
        nodes = tree->nodeCount();
        // The clock restarts on the tree just parsed, so parsing is not counted again. The time
        // does include building and freeing the list of violations, of which only the size is
        // kept. The tree itself is freed at the end of the pass, outside both timings.
        start = std::chrono::steady_clock::now();
        violations = schema->validate(*tree).size();
        validateMs.push_back(msSince(start));
    }
    double pythonMs = 0;
    // -1 stands for no Python result: it is printed as such in the summary line, and the Python
    // row is left out of the table.
    long pythonErrors = -1;
    if (python) {
        const std::string command = "python3 " + std::string(CORVID_BENCH_SCHEMA_DIR)
            + "/python_jsonschema.py " + schemaPath + " " + file;
        if (FILE *pipe = popen(command.c_str(), "r")) {
            // The script has to print the error count, then its milliseconds. If only the count
            // could be read, it is set back to -1, so a count without a time is not reported.
            if (std::fscanf(pipe, "%ld %lf", &pythonErrors, &pythonMs) != 2)
                pythonErrors = -1;
            pclose(pipe);
        }
    }
    const double parse = median(parseMs), validate = median(validateMs);
    std::printf("%lld nodes; %zu violations (python3-jsonschema: %ld)\n\n",
        static_cast<long long>(nodes), violations, pythonErrors);
    std::printf("| figure | median ms | wanted |\n| --- | --- | --- |\n");
    std::printf("| bare parse | %.0f | |\n", parse);
    std::printf("| validation | %.0f (%.2fx parse) | <= 1.0x |\n", validate, validate / parse);
    // Python's time comes from a single run and is set against the median of ours: 9000 ms against
    // 300 ms prints 30.0x.
    if (python && pythonErrors >= 0)
        std::printf("| python3-jsonschema validation | %.0f (%.1fx ours) | >= 20x |\n", pythonMs,
            pythonMs / validate);
    return 0;
}
