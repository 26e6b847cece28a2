// The text store on 100 MB: opening (the one indexing pass over the original), a typed key at
// the start, middle and end of a pretty text and of a one-line text, the line and UTF-16
// queries, a snapshot, and reading the whole text back. The texts are generated in memory.
//
//   textstore_bench [Google Benchmark flags]
//
// A typed key advances the caret like typing does, so consecutive keys lengthen one piece;
// "scattered" keys land at a new random place each time, adding pieces, and the queries are
// also timed on a store fragmented by 100,000 such edits. FindAll counts the find bar's matches.
// The line caches (cells and colours) are timed on the one-line text: the first query at its
// end, a visible stretch in the middle once the checkpoints exist, and a typed key in the middle
// followed by the stretch around it.
#include "text/store/JSONColouring.h"
#include "text/store/LineCells.h"
#include "text/store/TextFinder.h"
#include "text/store/TextStore.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>

namespace {

using corvid::TextSnapshot;
using corvid::TextStore;

constexpr std::size_t textBytes = 100 * 1024 * 1024;

std::string record(std::size_t i)
{
    return "  {\"id\": " + std::to_string(i) + ", \"name\": \"\u00F1and\u00FA \U0001F600\", "
        + "\"tags\": [\"a\", \"b\"], \"ok\": true},";
}

// One record a line, or all of them on one line.
std::shared_ptr<const std::string> text(bool oneLine)
{
    std::string out = "[";
    out += oneLine ? "" : "\n";
    for (std::size_t i = 0; out.size() < textBytes; ++i) {
        out += record(i);
        if (!oneLine)
            out += '\n';
    }
    out += "]";
    return std::make_shared<const std::string>(std::move(out));
}

const std::shared_ptr<const std::string> &pretty()
{
    static const auto t = text(false);
    return t;
}

const std::shared_ptr<const std::string> &oneLine()
{
    static const auto t = text(true);
    return t;
}

const std::shared_ptr<const std::string> &textOf(const benchmark::State &state)
{
    return state.range(0) ? oneLine() : pretty();
}

std::uint64_t mix(std::uint64_t &state)
{
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// A store of the pretty text after 100,000 edits at random line starts.
TextStore &fragmented()
{
    static TextStore store = [] {
        TextStore s(pretty());
        std::uint64_t seed = 1;
        for (int i = 0; i < 100000; ++i)
            s.insert(s.current().lineStart(mix(seed) % s.current().lineCount()), "x");
        return s;
    }();
    return store;
}

void Open(benchmark::State &state)
{
    const auto &original = textOf(state);
    for (auto _ : state) {
        TextStore store(original);
        benchmark::DoNotOptimize(store.current().lineCount());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * original->size()));
    state.counters["lines"] = double(TextStore(original).current().lineCount());
}
BENCHMARK(Open)->ArgName("oneLine")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// range(1): 0 start, 1 middle, 2 end, 3 scattered.
void TypedKey(benchmark::State &state)
{
    TextStore store(textOf(state));
    const std::size_t size = store.current().size();
    std::size_t caret = state.range(1) == 0 ? 0 : state.range(1) == 1 ? size / 2 : size;
    // A code point boundary: the generated texts' ASCII punctuation is near everywhere.
    while (store.current().byteAt(caret) >= 0x80)
        ++caret;
    std::uint64_t seed = 7;
    for (auto _ : state) {
        if (state.range(1) == 3) {
            caret = store.current().lineStart(mix(seed) % store.current().lineCount());
            store.insert(caret, "k");
        } else {
            store.insert(caret++, "k");
        }
        benchmark::DoNotOptimize(store.current().lineCount());
    }
    state.counters["pieces"] = double(store.pieceCount());
}
BENCHMARK(TypedKey)
    ->ArgNames({"oneLine", "at"})
    ->ArgsProduct({{0, 1}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMicrosecond);

void ErasedKey(benchmark::State &state)
{
    TextStore store(textOf(state));
    std::size_t caret = store.current().size() / 2;
    for (auto _ : state) {
        // Backspace: the code point before the caret.
        std::size_t start = caret - 1;
        while ((store.current().byteAt(start) & 0xC0) == 0x80)
            --start;
        benchmark::DoNotOptimize(store.erase(start, caret - start));
        caret = start;
    }
}
BENCHMARK(ErasedKey)->ArgName("oneLine")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// range(0): 0 the pretty text as opened, 1 fragmented.
const TextSnapshot &queried(const benchmark::State &state)
{
    static const TextStore opened(pretty());
    return state.range(0) ? fragmented().current() : opened.current();
}

void LineStart(benchmark::State &state)
{
    const TextSnapshot &text = queried(state);
    std::uint64_t seed = 3;
    for (auto _ : state)
        benchmark::DoNotOptimize(text.lineStart(mix(seed) % text.lineCount()));
}
BENCHMARK(LineStart)->ArgName("fragmented")->Arg(0)->Arg(1);

void LineOf(benchmark::State &state)
{
    const TextSnapshot &text = queried(state);
    std::uint64_t seed = 5;
    for (auto _ : state)
        benchmark::DoNotOptimize(text.lineOf(mix(seed) % text.size()));
}
BENCHMARK(LineOf)->ArgName("fragmented")->Arg(0)->Arg(1);

// On the one-line text: a column in the middle of a 100 MB line, both ways.
void Utf16Column(benchmark::State &state)
{
    static const TextStore store(oneLine());
    const TextSnapshot &text = store.current();
    std::uint64_t seed = 9;
    for (auto _ : state) {
        const std::size_t units = mix(seed) % text.utf16Size();
        const std::size_t offset = text.byteOffset(0, units);
        benchmark::DoNotOptimize(text.utf16Column(offset));
    }
}
BENCHMARK(Utf16Column);

void Snapshot(benchmark::State &state)
{
    TextStore &store = fragmented();
    for (auto _ : state) {
        TextSnapshot snapshot = store.snapshot();
        benchmark::DoNotOptimize(snapshot.size());
    }
}
BENCHMARK(Snapshot);

void ReadAll(benchmark::State &state)
{
    const TextSnapshot &text = queried(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(text.text());
    state.SetBytesProcessed(std::int64_t(state.iterations() * text.size()));
}
BENCHMARK(ReadAll)->ArgName("fragmented")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void ChunksAll(benchmark::State &state)
{
    const TextSnapshot &text = queried(state);
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (const std::string_view chunk : text.chunks(0, text.size()))
            bytes += chunk.size();
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(ChunksAll)->ArgName("fragmented")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Every match of a search text in the whole pretty text, as opened and fragmented, as the find bar
// seeks it (case-insensitive): range(1) picks a word on every line ("name"), one whose letters
// have more than two foldings ("k" is the Kelvin sign too), one found nowhere, and a non-ASCII one.
void FindAll(benchmark::State &state)
{
    static constexpr std::string_view needles[] {"name", "\"ok\"", "zebra", "\u00F1and\u00FA"};
    const TextSnapshot &text = queried(state);
    const auto matcher = jsoncore::TextMatcher::make(needles[state.range(1)], {});
    std::size_t matches = 0;
    for (auto _ : state) {
        matches = corvid::findMatches(*matcher, text, 0, text.size()).matches.size();
        benchmark::DoNotOptimize(matches);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * text.size()));
    state.counters["matches"] = double(matches);
}
BENCHMARK(FindAll)
    ->ArgNames({"fragmented", "needle"})
    ->ArgsProduct({{0, 1}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMillisecond);
// range(0): 0 the one-line records (some non-ASCII in each), 1 the same line in ASCII only.
const TextStore &longLine(const benchmark::State &state)
{
    static const TextStore mixed(oneLine());
    static const TextStore ascii = [] {
        std::string line = *oneLine();
        for (char &c : line)
            if (static_cast<unsigned char>(c) >= 0x80)
                c = 'u';
        return TextStore(std::make_shared<const std::string>(std::move(line)));
    }();
    return state.range(0) ? ascii : mixed;
}

void FirstCellsAtLineEnd(benchmark::State &state)
{
    const TextSnapshot &text = longLine(state).current();
    for (auto _ : state) {
        corvid::LineCells cells;
        benchmark::DoNotOptimize(cells.cellsBefore(text, 0, text.size()));
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * text.size()));
}
BENCHMARK(FirstCellsAtLineEnd)->ArgName("ascii")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void LongestLine(benchmark::State &state)
{
    const TextSnapshot &text = queried(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(corvid::longestLineCells(text, std::stop_token()));
    state.SetBytesProcessed(std::int64_t(state.iterations() * text.size()));
}
BENCHMARK(LongestLine)->ArgName("fragmented")->Arg(0)->Unit(benchmark::kMillisecond);

void FirstTokensAtLineEnd(benchmark::State &state)
{
    const TextSnapshot &text = longLine(state).current();
    for (auto _ : state) {
        corvid::LineColouring colours;
        benchmark::DoNotOptimize(
            colours.tokens(text, 0, text.size(), text.size() - 200, text.size()));
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * text.size()));
}
BENCHMARK(FirstTokensAtLineEnd)->ArgName("ascii")->Arg(0)->Unit(benchmark::kMillisecond);

// 200 bytes in the middle, the checkpoints before them laid by an earlier query.
void TokensOfAStretch(benchmark::State &state)
{
    const TextSnapshot &text = longLine(state).current();
    corvid::LineColouring colours;
    colours.tokens(text, 0, text.size(), text.size() - 200, text.size());
    std::uint64_t seed = 11;
    for (auto _ : state) {
        const std::size_t from = text.size() / 4 + mix(seed) % (text.size() / 2);
        benchmark::DoNotOptimize(colours.tokens(text, 0, text.size(), from, from + 200));
    }
}
BENCHMARK(TokensOfAStretch)->ArgName("ascii")->Arg(0)->Unit(benchmark::kMicrosecond);

// One typed byte in the middle of the 100 MB line, then the stretch around the caret coloured
// and its cells counted, as the view repaints.
void TypedKeyOnTheLongLine(benchmark::State &state)
{
    TextStore store(oneLine());
    corvid::LineColouring colours;
    corvid::LineCells cells;
    const std::size_t end = store.current().size();
    colours.tokens(store.current(), 0, end, end - 200, end);
    cells.cellsBefore(store.current(), 0, end);
    std::size_t caret = end / 2;
    while (store.current().byteAt(caret) >= 0x80)
        ++caret;
    for (auto _ : state) {
        store.insert(caret, "1");
        colours.edited(caret, 0, 1);
        cells.edited(caret, 0, 1);
        ++caret;
        const TextSnapshot &text = store.current();
        benchmark::DoNotOptimize(colours.tokens(text, 0, text.size(), caret - 100, caret + 100));
        benchmark::DoNotOptimize(cells.cellsBefore(text, 0, caret));
    }
}
BENCHMARK(TypedKeyOnTheLongLine)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
