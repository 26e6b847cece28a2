// jsoncore against RapidJSON (DOM) and simdjson (DOM): parse throughput, memory per value and
// serialize throughput, all in one run so that the ratios compare like with like.
//
//   jsoncore_bench [Google Benchmark flags] FILE_OR_DIRECTORY...
//
// Directories contribute their *.json files. Memory figures are exact byte counts of each
// library's tree (not RSS), attached as counters to the parse benchmarks.
//
//   jsoncore_bench --heap_ledger_out=LEDGER.json [--heap_ledger_runs=N] [--heap_ledger_only] ...
//
// adds the heap ledger: for every file and library, N fresh processes (this executable again)
// that read the file, take mallinfo2() as the baseline, parse once, and report the live heap
// the parse left (capacity included, the text not counted), the peak the counting malloc saw
// during the parse, the bytes the tree reports of itself and the parse time.
#include "HeapCounter.h"

#include <jsoncore/JSONParser.h>
#include <jsoncore/JSONSerializer.h>
#include <jsoncore/JSONStyle.h>
#include <jsoncore/JSONTree.h>

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/rapidjson.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <simdjson.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The same bytes in two forms, because simdjson parses from a padded buffer while jsoncore and
// RapidJSON read the plain text. The text sits behind a shared pointer so that jsoncore can be
// handed it without a copy. Throughput for all three is reckoned from the size of text, so the
// padding never counts.
struct Input
{
    std::string name;
    std::shared_ptr<const std::string> text;
    simdjson::padded_string padded;
};

// Filled completely by main before the first benchmark is registered and left unchanged
// afterwards. Benchmarks refer to an entry by its index here, and parsed() uses that index as its
// cache key.
std::vector<Input> inputs;

// Files this large get a longer minimum time, so that they run more than one iteration.
constexpr std::uintmax_t largeFileBytes = 16 * 1024 * 1024;
constexpr double largeFileMinTime = 0.5;

std::optional<std::string> readFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    // The extra parentheses around the first iterator make this a variable definition; without
    // them the line would declare a function named text. An empty file gives an empty string, not
    // nullopt.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return text;
}

// The trees of one file, built once and shared by its memory and serialize benchmarks. Only one
// file's trees are kept: the 100 MB file's alone take hundreds of megabytes.
struct Parsed
{
    // SIZE_MAX means nothing is cached yet, since no index into inputs can reach it.
    std::size_t index = SIZE_MAX;
    std::optional<jsoncore::JSONTree> tree;
    std::string treeError;
    std::unique_ptr<rapidjson::Document> doc;
};

Parsed parsedCache;

// Gives the trees of one input, building them when the index differs from the cached one. The
// reference points at the single cache slot, so a call with another index replaces what it shows.
// A failed parse is cached too: tree or doc is then empty, and callers must check before using it.
Parsed &parsed(std::size_t index)
{
    if (parsedCache.index == index)
        return parsedCache;
    // The previous file's trees are freed here, before the new ones are built, so two files' trees
    // are never held at once.
    parsedCache = Parsed();
    parsedCache.index = index;
    const Input &input = inputs[index];
    auto tree = jsoncore::JSONParser::parse(input.text);
    if (tree)
        parsedCache.tree.emplace(std::move(*tree));
    else
        parsedCache.treeError = "jsoncore: " + tree.error().errorDescription();
    auto doc = std::make_unique<rapidjson::Document>();
    doc->Parse(input.text->data(), input.text->size());
    if (!doc->HasParseError())
        parsedCache.doc = std::move(doc);
    return parsedCache;
}

// Values as JSON counts them: containers and scalars, member names excluded (nodeCount's rule).
std::int64_t countValues(const rapidjson::Value &root)
{
    // An explicit stack replaces recursion, so deeply nested input cannot exhaust the call stack.
    // The root counts as one: {"a": [1, 2]} gives 4, for the object, the array and the two
    // numbers, while the name "a" adds nothing.
    std::int64_t count = 0;
    std::vector<const rapidjson::Value *> stack {&root};
    while (!stack.empty()) {
        const rapidjson::Value *v = stack.back();
        stack.pop_back();
        ++count;
        if (v->IsObject()) {
            for (auto m = v->MemberBegin(); m != v->MemberEnd(); ++m)
                stack.push_back(&m->value);
        } else if (v->IsArray()) {
            for (auto e = v->Begin(); e != v->End(); ++e)
                stack.push_back(&*e);
        }
    }
    return count;
}

// The same count over simdjson's tree, so that bytes per value divide by the same kind of number.
// Elements are only handles into the parser's document, so the parser must stay alive and must not
// parse again during the walk.
std::int64_t countValues(simdjson::dom::element root)
{
    std::int64_t count = 0;
    std::vector<simdjson::dom::element> stack {root};
    while (!stack.empty()) {
        simdjson::dom::element v = stack.back();
        stack.pop_back();
        ++count;
        simdjson::dom::object object;
        simdjson::dom::array array;
        // get() succeeds only when the value has the requested type, so a scalar fails both tests
        // and pushes nothing.
        if (v.get(object) == simdjson::SUCCESS) {
            for (simdjson::dom::key_value_pair field : object)
                stack.push_back(field.value);
        } else if (v.get(array) == simdjson::SUCCESS) {
            for (simdjson::dom::element e : array)
                stack.push_back(e);
        }
    }
    return count;
}

// The part of simdjson's document buffers this document fills: the tape up to its closing root
// word, and the string buffer up to the end of its last string (4-byte length, bytes, NUL). The
// buffers themselves are sized for the parser's capacity, not for the document.
struct TapeUsage
{
    std::size_t tapeBytes = 0;
    std::size_t stringBytes = 0;
};

TapeUsage tapeUsage(const simdjson::dom::document &doc)
{
    // A tape word carries its type in the top 8 bits and its payload in the low 56; this mask
    // keeps the payload.
    constexpr std::uint64_t payloadMask = 0x00FF'FFFF'FFFF'FFFF;
    const std::uint64_t *tape = doc.tape.get();
    const std::size_t last = tape[0] & payloadMask;
    TapeUsage usage;
    usage.tapeBytes = (last + 1) * sizeof(std::uint64_t);
    for (std::size_t i = 1; i < last; ++i) {
        const char type = static_cast<char>(tape[i] >> 56);
        if (type == '"') {
            const std::uint64_t at = tape[i] & payloadMask;
            // The length is copied out with memcpy because the offset of a string in the buffer
            // need not be aligned for a 32-bit read.
            std::uint32_t length;
            std::memcpy(&length, doc.string_buf.get() + at, sizeof length);
            // Takes the furthest end of any string seen. A string of 5 bytes at offset 20 ends at
            // 20 + 4 + 5 + 1 = 30.
            usage.stringBytes = std::max<std::size_t>(usage.stringBytes, at + 4 + length + 1);
        } else if (type == 'l' || type == 'u' || type == 'd') {
            // Without this skip the raw bits of a number would be read as a tape word, and a top
            // byte that happened to equal a quote would send the string branch to a meaningless
            // offset.
            ++i; // the number itself takes the next word
        }
    }
    return usage;
}

void counter(benchmark::State &state, const char *name, double value)
{
    // A counter without flags is reported as it is, neither divided by the time nor by the
    // iterations, which is what a size or a count needs.
    state.counters[name] = benchmark::Counter(value);
}

void setBytes(benchmark::State &state, std::size_t bytesPerIteration)
{
    // Must be called after the timing loop, when iterations() is the number actually run. Ten
    // iterations over 2,000,000 bytes give 20,000,000, which the library divides by the elapsed
    // time. Parse benchmarks pass the input size, serialize benchmarks the output size.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations())
        * static_cast<std::int64_t>(bytesPerIteration));
}

void setInputBytes(benchmark::State &state, std::size_t bytes)
{
    setBytes(state, bytes);
    counter(state, "input_bytes", static_cast<double>(bytes));
}

// ---------------------------------------------------------------- parse

void parseJsoncore(benchmark::State &state, std::size_t index)
{
    const Input &input = inputs[index];
    for (auto _ : state) {
        // The tree is destroyed at the end of each iteration, inside the timed loop, so the figure
        // covers freeing it as well as building it. The same holds for the RapidJSON document in
        // parseRapidjson.
        auto tree = jsoncore::JSONParser::parse(input.text);
        if (!tree) {
            state.SkipWithError(("jsoncore: " + tree.error().errorDescription()).c_str());
            break;
        }
        benchmark::DoNotOptimize(tree);
    }
    // After an error the loop was left early, so no throughput or counters are attached to the
    // run.
    if (state.error_occurred())
        return;
    setInputBytes(state, input.text->size());

    // Asked for only after the loop, so building the cached trees is not timed. The library may
    // call this function several times to settle the iteration count, and the cache spares a new
    // parse for the counters each time.
    const Parsed &p = parsed(index);
    if (!p.tree) {
        state.SkipWithError(p.treeError.c_str());
        return;
    }
    const auto values = static_cast<double>(p.tree->nodeCount());
    counter(state, "values", values);
    counter(state, "owned_bytes", static_cast<double>(p.tree->ownedBytes()));
    counter(state, "source_bytes", static_cast<double>(p.tree->sharedSourceBytes()));
    // Only the bytes the tree owns are divided; the shared source text is reported apart as
    // source_bytes. With 4,000 owned bytes and 100 values this is 40.
    counter(state, "bytes_per_value", static_cast<double>(p.tree->ownedBytes()) / values);
}

// The copying overload: the copy of the text is part of what is timed.
void parseJsoncoreView(benchmark::State &state, std::size_t index)
{
    const Input &input = inputs[index];
    const std::string_view text = *input.text;
    for (auto _ : state) {
        auto tree = jsoncore::JSONParser::parse(text);
        if (!tree) {
            state.SkipWithError(("jsoncore: " + tree.error().errorDescription()).c_str());
            break;
        }
        benchmark::DoNotOptimize(tree);
    }
    if (state.error_occurred())
        return;
    setInputBytes(state, text.size());
}

// The verdict without a tree, as text mode validates.
void checkJsoncore(benchmark::State &state, std::size_t index)
{
    const Input &input = inputs[index];
    for (auto _ : state) {
        auto verdict = jsoncore::JSONParser::check(*input.text);
        if (!verdict) {
            state.SkipWithError(("jsoncore: " + verdict.error().errorDescription()).c_str());
            break;
        }
        benchmark::DoNotOptimize(verdict);
    }
    if (state.error_occurred())
        return;
    setInputBytes(state, input.text->size());
}

void parseRapidjson(benchmark::State &state, std::size_t index)
{
    const Input &input = inputs[index];
    for (auto _ : state) {
        rapidjson::Document doc;
        // Parse is given pointer and length and copies the strings it keeps into the document's
        // pool, which is why the pool's size below covers them.
        doc.Parse(input.text->data(), input.text->size());
        if (doc.HasParseError()) {
            state.SkipWithError("RapidJSON: parse error");
            break;
        }
        benchmark::DoNotOptimize(doc);
    }
    if (state.error_occurred())
        return;
    setInputBytes(state, input.text->size());

    const Parsed &p = parsed(index);
    if (!p.doc) {
        state.SkipWithError("RapidJSON: parse error");
        return;
    }
    // Used bytes of the pool (values, member arrays, copied strings) plus the document record,
    // which holds the root value.
    const auto bytes = static_cast<double>(p.doc->GetAllocator().Size() + sizeof(*p.doc));
    // Counted by walking the cached document, outside the timed loop.
    const auto values = static_cast<double>(countValues(*p.doc));
    counter(state, "values", values);
    counter(state, "doc_bytes", bytes);
    counter(state, "pool_capacity_bytes", static_cast<double>(p.doc->GetAllocator().Capacity()));
    counter(state, "bytes_per_value", bytes / values);
}

void parseSimdjson(benchmark::State &state, std::size_t index)
{
    const Input &input = inputs[index];
    // Reused, as simdjson intends; the warm-up parse keeps the buffer allocation out of the loop.
    simdjson::dom::parser parser;
    // An input that simdjson rejects is reported here, before any timing starts.
    if (auto warm = parser.parse(input.padded); warm.error()) {
        state.SkipWithError(
            (std::string("simdjson: ") + simdjson::error_message(warm.error())).c_str());
        return;
    }
    for (auto _ : state) {
        auto root = parser.parse(input.padded);
        if (root.error()) {
            state.SkipWithError(
                (std::string("simdjson: ") + simdjson::error_message(root.error())).c_str());
            break;
        }
        benchmark::DoNotOptimize(root);
    }
    if (state.error_occurred())
        return;
    setInputBytes(state, input.text->size());

    // The parser still holds the document of the last iteration, so the sizes are read from it
    // directly and the cache of parsed() is not needed.
    const TapeUsage usage = tapeUsage(parser.doc);
    const auto values = static_cast<double>(countValues(parser.doc.root()));
    const auto bytes = static_cast<double>(usage.tapeBytes + usage.stringBytes);
    counter(state, "values", values);
    counter(state, "tape_bytes", static_cast<double>(usage.tapeBytes));
    counter(state, "string_bytes", static_cast<double>(usage.stringBytes));
    counter(state, "bytes_per_value", bytes / values);
}

// ---------------------------------------------------------------- serialize

void serializeJsoncore(benchmark::State &state, std::size_t index, jsoncore::JSONStyle style)
{
    const Parsed &p = parsed(index);
    if (!p.tree) {
        state.SkipWithError(p.treeError.c_str());
        return;
    }
    // Every iteration writes the same tree in the same style, so the size of the last output
    // stands for all of them.
    std::size_t size = 0;
    for (auto _ : state) {
        std::string out = jsoncore::JSONSerializer::serialize(*p.tree, std::nullopt, style);
        size = out.size();
        benchmark::DoNotOptimize(out.data());
        // Together with the line above, this makes the compiler treat the output bytes as used, so
        // it cannot drop the writing of them.
        benchmark::ClobberMemory();
    }
    setBytes(state, size);
    counter(state, "output_bytes", static_cast<double>(size));
}

// Writer selects the compact or the pretty form. The output buffer is created anew in each
// iteration, so its growth is part of the time, as the building of the returned string is in
// serializeJsoncore.
template<typename Writer>
void serializeRapidjson(benchmark::State &state, std::size_t index)
{
    const Parsed &p = parsed(index);
    if (!p.doc) {
        state.SkipWithError("RapidJSON: parse error");
        return;
    }
    std::size_t size = 0;
    for (auto _ : state) {
        rapidjson::StringBuffer buffer;
        Writer writer(buffer);
        // The plain Writer has no SetIndent, so the call must be discarded at compile time for it.
        // Two spaces match the indent that pretty/jsoncore asks for.
        if constexpr (std::is_same_v<Writer, rapidjson::PrettyWriter<rapidjson::StringBuffer>>)
            writer.SetIndent(' ', 2);
        // Accept returns false when the writer refuses a value; the partial output must not be
        // counted as a result.
        if (!p.doc->Accept(writer)) {
            state.SkipWithError("RapidJSON: writer failed");
            break;
        }
        size = buffer.GetSize();
        benchmark::DoNotOptimize(buffer.GetString());
        benchmark::ClobberMemory();
    }
    if (state.error_occurred())
        return;
    setBytes(state, size);
    counter(state, "output_bytes", static_cast<double>(size));
}

// ---------------------------------------------------------------- registration

void registerFile(std::size_t index)
{
    using jsoncore::JSONStyle;
    const std::string &name = inputs[index].name;
    const bool large = inputs[index].text->size() >= largeFileBytes;
    auto add = [&](const std::string &group, auto &&fn) {
        // The lambda captures the index and a copy of fn, because it runs long after registerFile
        // has returned. Benchmarks run in the order of registration by default, so all those of
        // one file follow each other and parsed() builds its trees once per file.
        auto *b = benchmark::RegisterBenchmark((group + "/" + name).c_str(),
            [index, fn](benchmark::State &state) { fn(state, index); });
        b->Unit(benchmark::kMillisecond);
        if (large)
            b->MinTime(largeFileMinTime);
    };
    add("parse/jsoncore", parseJsoncore);
    add("parse/jsoncore_view", parseJsoncoreView);
    add("parse/jsoncore_check", checkJsoncore);
    add("parse/rapidjson", parseRapidjson);
    add("parse/simdjson", parseSimdjson);
    add("compact/jsoncore",
        [](benchmark::State &s, std::size_t i) { serializeJsoncore(s, i, JSONStyle::compact()); });
    add("compact/rapidjson", serializeRapidjson<rapidjson::Writer<rapidjson::StringBuffer>>);
    add("pretty/jsoncore", [](benchmark::State &s, std::size_t i) {
        serializeJsoncore(s, i, JSONStyle::pretty(JSONStyle::Indent::twoSpaces, false));
    });
    add("pretty/rapidjson", serializeRapidjson<rapidjson::PrettyWriter<rapidjson::StringBuffer>>);
}

// Expects argv with the flags already taken out, since each remaining argument is treated as a
// path. A directory gives only its direct children; a path that is not a directory is taken
// whatever its extension, and one that cannot be read is noticed later.
std::vector<fs::path> collect(int argc, char **argv)
{
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        const fs::path arg = argv[i];
        if (fs::is_directory(arg)) {
            std::vector<fs::path> found;
            for (const auto &entry : fs::directory_iterator(arg))
                if (entry.is_regular_file() && entry.path().extension() == ".json")
                    found.push_back(entry.path());
            // The order of directory iteration is unspecified; sorting keeps the order of the
            // results the same from run to run.
            std::sort(found.begin(), found.end());
            files.insert(files.end(), found.begin(), found.end());
        } else {
            files.push_back(arg);
        }
    }
    return files;
}

// ---------------------------------------------------------------- heap ledger

constexpr const char *ledgerChildFlag = "--heap_ledger_child=";
// Each name serves twice: it is the value of the child flag that ledgerChild compares, and the key
// under which writeLedger stores and prints the runs.
const char *const ledgerLibraries[] = {"jsoncore", "rapidjson", "simdjson"};

std::int64_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    // malloc serves large blocks by mmap, and those appear in hblkhd but not in uordblks. The sum
    // is needed to see big buffers at all.
    return static_cast<std::int64_t>(info.uordblks + info.hblkhd);
}

// One measurement in this fresh process; prints "live peak reported nanoseconds values".
int ledgerChild(std::string_view library, const fs::path &path)
{
    // The text, and for simdjson its padded copy, are allocated before the baseline is taken, so
    // neither counts towards live or peak.
    auto read = readFile(path);
    if (!read)
        return 1;
    const auto text = std::make_shared<const std::string>(std::move(*read));
    std::optional<simdjson::padded_string> padded;
    if (library == "simdjson")
        padded.emplace(*text);
    // Order matters from here to the clock: counting is switched on, then the baselines are taken,
    // and nothing but the measured parse should allocate between them and the readings below.
    bench::HeapCounter::enable();
    const std::int64_t before = heapInUse();
    bench::HeapCounter::resetPeak();
    const std::int64_t countedBefore = bench::HeapCounter::current();
    std::int64_t reported = 0, values = 0;
    bool ok = false;
    // The results stay alive until the heap has been read after the parse.
    std::optional<std::expected<jsoncore::JSONTree, jsoncore::JSONParseError>> tree;
    std::unique_ptr<rapidjson::Document> doc;
    std::unique_ptr<simdjson::dom::parser> parser;
    const auto start = std::chrono::steady_clock::now();
    if (library == "jsoncore") {
        tree.emplace(jsoncore::JSONParser::parse(text));
        ok = tree->has_value();
    } else if (library == "rapidjson") {
        doc = std::make_unique<rapidjson::Document>();
        doc->Parse(text->data(), text->size());
        ok = !doc->HasParseError();
    } else if (library == "simdjson") {
        parser = std::make_unique<simdjson::dom::parser>();
        ok = parser->parse(*padded).error() == simdjson::SUCCESS;
    }
    // The clock stops before the heap is queried, so those queries are not in the time.
    const auto stop = std::chrono::steady_clock::now();
    const std::int64_t peak = bench::HeapCounter::peak() - countedBefore;
    const std::int64_t live = heapInUse() - before;
    // Covers both a failed parse and an unknown library name, for which no branch above ran. The
    // nonzero status makes the parent discard this run.
    if (!ok)
        return 1;
    if (tree) {
        reported = static_cast<std::int64_t>((*tree)->ownedBytes());
        values = (*tree)->nodeCount();
    }
    // Capacity is used here, where the parse benchmark uses Size, because the live heap it is
    // compared with also contains the unused part of the pool. For simdjson reported stays 0, and
    // only jsoncore fills in values.
    if (doc)
        reported = static_cast<std::int64_t>(doc->GetAllocator().Capacity() + sizeof(*doc));
    std::printf("%lld %lld %lld %lld %lld\n", static_cast<long long>(live),
        static_cast<long long>(peak), static_cast<long long>(reported),
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(stop - start).count()),
        static_cast<long long>(values));
    return 0;
}

struct LedgerRun
{
    long long live = 0, peak = 0, reported = 0, ns = 0, values = 0;
};

// Runs one measurement in a new process and reads its line of five numbers through a pipe.
// Anything else, such as a failed pipe or fork, a signal, a nonzero status or a short line, gives
// nullopt.
std::optional<LedgerRun> runLedgerChild(const char *self, const char *library, const fs::path &file)
{
    int fds[2];
    if (pipe(fds) != 0)
        return std::nullopt;
    const std::string flag = std::string(ledgerChildFlag) + library;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        execl(self, self, flag.c_str(), file.c_str(), static_cast<char *>(nullptr));
        // Reached only when execl fails. _exit leaves the stdio buffers copied from the parent
        // unflushed; exit would write the parent's pending ledger text a second time.
        _exit(127);
    }
    // The parent must drop its own write end, or the read loop below would never see the end of
    // the stream.
    close(fds[1]);
    std::string out;
    char buffer[256];
    // Reads until end of file before waiting, so the child cannot block on a full pipe while the
    // parent waits for it. If fork failed, no writer is left and the loop ends at once.
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    // The test for a failed fork comes first, because waitpid with -1 would wait for any child.
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)
        || WEXITSTATUS(status) != 0)
        return std::nullopt;
    LedgerRun run;
    if (std::sscanf(out.c_str(), "%lld %lld %lld %lld %lld", &run.live, &run.peak, &run.reported,
            &run.ns, &run.values)
        != 5)
        return std::nullopt;
    return run;
}

// Every library on one file before the next file, runs interleaved, so that a slow spell of the
// machine is shared; heap figures from the first run, times from all.
bool writeLedger(
    const char *self, const std::vector<fs::path> &files, int runs, const std::string &outPath)
{
    std::FILE *out = std::fopen(outPath.c_str(), "w");
    if (!out)
        return false;
    std::fprintf(out, "{\"files\": [\n");
    for (std::size_t f = 0; f < files.size(); ++f) {
        // A library gets an entry only once a run of it has succeeded, so every list here has a
        // first element, and a library that failed each time is simply absent from the output.
        std::map<std::string, std::vector<LedgerRun>> found;
        for (int r = 0; r < runs; ++r)
            for (const char *library : ledgerLibraries)
                if (auto run = runLedgerChild(self, library, files[f]))
                    found[library].push_back(*run);
        std::fprintf(out, "  {\"file\": \"%s\", \"bytes\": %llu, ", files[f].filename().c_str(),
            static_cast<unsigned long long>(fs::file_size(files[f])));
        if (auto own = found.find("jsoncore"); own != found.end())
            std::fprintf(out, "\"values\": %lld, ", own->second.front().values);
        std::fprintf(out, "\"libraries\": {");
        const char *separator = "";
        // The map yields the libraries in alphabetical order, whatever the order in which they
        // were run.
        for (const auto &[library, list] : found) {
            std::fprintf(out,
                "%s\n    \"%s\": {\"live\": %lld, \"peak\": %lld, \"reported\": %lld, \"ns\": [",
                separator, library.c_str(), list.front().live, list.front().peak,
                list.front().reported);
            for (std::size_t i = 0; i < list.size(); ++i)
                std::fprintf(out, "%s%lld", i ? ", " : "", list[i].ns);
            std::fprintf(out, "]}");
            separator = ",";
        }
        std::fprintf(out, "}}%s\n", f + 1 < files.size() ? "," : "");
        std::fprintf(stderr, "heap ledger: %s\n", files[f].filename().c_str());
    }
    std::fprintf(out, "]}\n");
    // Buffered text may reach the disk only at this point, so a full disk can first show up as a
    // failing fclose.
    return std::fclose(out) == 0;
}

// Takes out of argv the ledger's own flags, which Google Benchmark would refuse.
struct LedgerOptions
{
    std::string out;
    int runs = 5;
    bool only = false;
};

// Shifts the arguments it does not know to the front and shortens argc. Since kept never exceeds
// i, no unread argument is overwritten. With the arguments prog, --heap_ledger_only and a.json,
// argc falls from 3 to 2 and argv[1] becomes a.json. A run count that is not a number reads as 0
// and is raised to 1.
LedgerOptions takeLedgerOptions(int &argc, char **argv)
{
    LedgerOptions options;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with("--heap_ledger_out="))
            options.out = arg.substr(std::strlen("--heap_ledger_out="));
        else if (arg.starts_with("--heap_ledger_runs="))
            options.runs = std::max(1, std::atoi(argv[i] + std::strlen("--heap_ledger_runs=")));
        else if (arg == "--heap_ledger_only")
            options.only = true;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    return options;
}

} // namespace

int main(int argc, char **argv)
{
    // Must come before all other argument handling: this is exactly the argument list
    // runLedgerChild passes, and the child should measure without having set up Google Benchmark.
    if (argc == 3 && std::string_view(argv[1]).starts_with(ledgerChildFlag))
        return ledgerChild(argv[1] + std::strlen(ledgerChildFlag), argv[2]);
    // The three steps depend on their order: the ledger's flags go first, then Initialize removes
    // the library's own, and what is left for collect is paths.
    const LedgerOptions ledger = takeLedgerOptions(argc, argv);
    benchmark::Initialize(&argc, argv);
    const std::vector<fs::path> files = collect(argc, argv);
    if (files.empty()) {
        std::fprintf(stderr, "usage: %s [benchmark flags] FILE_OR_DIRECTORY...\n", argv[0]);
        return 2;
    }
    if (!ledger.out.empty()) {
        // /proc/self/exe names the running executable however it was started, so the children do
        // not depend on argv[0] or the working directory. The ledger is written before the inputs
        // are loaded, so this process does not hold their texts meanwhile.
        if (!writeLedger("/proc/self/exe", files, ledger.runs, ledger.out)) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], ledger.out.c_str());
            return 1;
        }
        // Looked at only when a ledger file was requested; without one, --heap_ledger_only changes
        // nothing and the benchmarks run.
        if (ledger.only)
            return 0;
    }
    for (const fs::path &path : files) {
        auto text = readFile(path);
        if (!text) {
            std::fprintf(stderr, "%s: cannot read %s\n", argv[0], path.c_str());
            return 1;
        }
        Input input;
        input.name = path.filename().string();
        // The padded copy must be made before the next line moves the text away.
        input.padded = simdjson::padded_string(*text);
        input.text = std::make_shared<const std::string>(std::move(*text));
        inputs.push_back(std::move(input));
    }
    // Registration waits until every input is in place, because registerFile reads the name and
    // size from inputs.
    for (std::size_t i = 0; i < inputs.size(); ++i)
        registerFile(i);

    // The versions and the instruction-set implementation simdjson chose for this machine go into
    // the report's context, since the ratios hold only for them.
    benchmark::AddCustomContext("rapidjson_version", RAPIDJSON_VERSION_STRING);
    benchmark::AddCustomContext("simdjson_version",
        std::to_string(simdjson::SIMDJSON_VERSION_MAJOR) + "."
            + std::to_string(simdjson::SIMDJSON_VERSION_MINOR) + "."
            + std::to_string(simdjson::SIMDJSON_VERSION_REVISION));
    benchmark::AddCustomContext(
        "simdjson_implementation", std::string(simdjson::get_active_implementation()->name()));

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
