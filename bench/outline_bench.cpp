// The editing side: TreeOutline::rebuild() against edits followed by update(), as the tree
// editor runs them, all in one run so that each edit's ratio to a full rebuild compares like
// with like.
//
//   outline_bench [Google Benchmark flags] LARGE_FILE
//
// Documents: "array-1M", a generated root array of 1,000,000 mixed elements with the root
// expanded; LARGE_FILE (the 100 MB generated file) with every container expanded; and
// "regrouped", the large file's records rearranged as
// {"group":{"part":[about 10 MiB of records],"note":…},"rest":[the other records]}, fully
// expanded, so that a subtree of about 10 MB has a small parent.
//
// Edit benchmarks run a do and its undo in every iteration, so each iteration finds the
// document as the previous one did. The iteration time is the do alone (manual time); the undo
// is the counter undo_s. A do is: the editing operation where there is one (its node appends
// included), apply(), update(edits + inverse), reveal(focus); an undo replays the inverse the
// same way, its focus being the first node it inserts or sets. Nodes an operation appends stay
// behind unreachable after the undo, as in the editor; what is visible and nodeCount come back.
// Edits that cost about a rebuild also time one in each iteration (counter rebuild_s).
#include <jsoncore/JSONParser.h>
#include <jsoncore/JSONSerializer.h>
#include <jsoncore/JSONStyle.h>
#include <jsoncore/JSONTree.h>
#include <jsoncore/TreeEdit.h>
#include <jsoncore/TreeOutline.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using jsoncore::JSONTree;
using jsoncore::NodeID;
using jsoncore::NodeKind;
using jsoncore::TreeChange;
using jsoncore::TreeEdit;
using jsoncore::TreeOutline;

constexpr std::int64_t arrayElements = 1'000'000;
constexpr std::size_t duplicateBytes = 10 * 1024 * 1024;

std::string largePath;

// ---------------------------------------------------------------- the tree editor's steps

void record(JSONTree &tree, TreeOutline &outline, std::span<const TreeEdit> edits,
    std::span<const TreeEdit> inverse, std::optional<NodeID> focus)
{
    std::vector<TreeEdit> both(edits.begin(), edits.end());
    both.insert(both.end(), inverse.begin(), inverse.end());
    outline.update(both, tree);
    if (focus && tree.parent(*focus))
        outline.reveal(*focus, tree);
}

std::vector<TreeEdit> applyChange(JSONTree &tree, TreeOutline &outline, const TreeChange &change)
{
    std::vector<TreeEdit> inverse = tree.apply(change.edits);
    record(tree, outline, change.edits, inverse, change.focus);
    return inverse;
}

// Undo and redo: the focus is the first node the list inserts or sets.
std::vector<TreeEdit> replay(
    JSONTree &tree, TreeOutline &outline, const std::vector<TreeEdit> &edits)
{
    std::vector<TreeEdit> inverse = tree.apply(edits);
    std::optional<NodeID> focus;
    for (const TreeEdit &e : edits)
        if (e.type() != TreeEdit::Case::remove) {
            focus = e.node();
            break;
        }
    record(tree, outline, edits, inverse, focus);
    return inverse;
}

// ---------------------------------------------------------------- documents

struct Doc
{
    std::string name;
    std::optional<JSONTree> tree;
    TreeOutline outline;
    std::size_t textBytes = 0;
    std::string error;

    // Nodes the edits work on; unset where a document has no such edit.
    NodeID scalar {}; // a scalar with a row, about halfway down
    NodeID lateScalar {}; // a scalar with a row near the end
    NodeID nearStart {}; // a root element near the start
    NodeID member {}; // an object member with a row whose rename marks no duplicate
    std::string renamedKey;
    NodeID deep {}; // a small container deep inside
    std::int64_t deepDepth = 0;
    NodeID nearMiddle {}; // a root element to insert after
    NodeID subtree {}; // about 10 MB, duplicated
};

std::optional<std::string> readFile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return text;
}

NodeID child(const JSONTree &tree, NodeID parent, std::size_t i)
{
    return tree.children(parent)[i];
}

std::optional<NodeID> member(const JSONTree &tree, NodeID object, std::string_view key)
{
    for (NodeID c : tree.children(object))
        if (tree.key(c) == key)
            return c;
    return std::nullopt;
}

// Scalars and small containers in a fixed rotation, with a long string (cut by the preview)
// now and then.
std::string arrayText()
{
    std::string text;
    text.reserve(40 * 1000 * 1000);
    text += '[';
    for (std::int64_t i = 0; i < arrayElements; ++i) {
        if (i)
            text += ',';
        const std::string n = std::to_string(i);
        if (i % 97 == 50) {
            text += "\"";
            for (int k = 0; k < 30; ++k)
                text += "Grüße aus ";
            text += n + "\"";
            continue;
        }
        switch (i % 10) {
        case 0:
            text += n;
            break;
        case 1:
            text += "\"item " + n + "\"";
            break;
        case 2:
            text += (i % 20 == 2) ? "true" : "false";
            break;
        case 3:
            text += "null";
            break;
        case 4:
            text += "{\"id\":" + n + ",\"name\":\"item " + n + "\",\"tags\":[\"a\",\"b\"]}";
            break;
        case 5:
            text += "[" + n + ",\"x\",1.5]";
            break;
        case 6:
            text += n + ".25";
            break;
        case 7:
            text += "\"añadido\"";
            break;
        case 8:
            text += (i % 20 == 8) ? "{}" : "[]";
            break;
        default:
            text += "{\"k\":{\"v\":" + n + "}}";
            break;
        }
    }
    text += ']';
    return text;
}

Doc &arrayDoc()
{
    static Doc doc = [] {
        Doc d;
        d.name = "array-1M";
        auto text = std::make_shared<const std::string>(arrayText());
        d.textBytes = text->size();
        auto tree = jsoncore::JSONParser::parse(text);
        if (!tree) {
            d.error = "array-1M: " + tree.error().errorDescription();
            return d;
        }
        d.tree.emplace(std::move(*tree));
        JSONTree &t = *d.tree;
        const NodeID root = t.root();
        d.outline.rebuild(t);
        constexpr std::size_t middle = arrayElements / 2; // element 500000: a number
        d.scalar = child(t, root, middle);
        d.nearMiddle = d.scalar;
        d.lateScalar = child(t, root, arrayElements - 10); // 999990: a number
        d.nearStart = child(t, root, 0);
        // Element 500004 is {"id","name","tags"}: opened, so that its members have rows.
        const NodeID object = child(t, root, middle + 4);
        d.outline.setExpanded(object, true, false, t);
        d.member = *member(t, object, "name");
        d.renamedKey = "title";
        return d;
    }();
    return doc;
}

// The deepest container with one to eight children in these records, and its depth.
std::pair<NodeID, std::int64_t> deepSmallContainer(
    const JSONTree &tree, std::span<const NodeID> records, std::int64_t recordDepth)
{
    NodeID best = records.front();
    std::int64_t bestDepth = -1;
    std::vector<std::pair<NodeID, std::int64_t>> stack;
    for (NodeID r : records)
        stack.push_back({r, recordDepth});
    while (!stack.empty()) {
        auto [id, depth] = stack.back();
        stack.pop_back();
        auto kids = tree.children(id);
        if (!jsoncore::isContainer(tree.kind(id)))
            continue;
        if (!kids.empty() && kids.size() <= 8 && depth > bestDepth) {
            best = id;
            bestDepth = depth;
        }
        for (NodeID k : kids)
            stack.push_back({k, depth + 1});
    }
    return {best, bestDepth};
}

Doc &largeDoc()
{
    static Doc doc = [] {
        Doc d;
        d.name = std::filesystem::path(largePath).filename().string();
        auto text = readFile(largePath);
        if (!text) {
            d.error = "cannot read " + largePath;
            return d;
        }
        d.textBytes = text->size();
        auto tree = jsoncore::JSONParser::parse(std::make_shared<const std::string>(*text));
        if (!tree) {
            d.error = d.name + ": " + tree.error().errorDescription();
            return d;
        }
        d.tree.emplace(std::move(*tree));
        JSONTree &t = *d.tree;
        const NodeID root = t.root();
        auto records = member(t, root, "records");
        if (!records) {
            d.error = d.name + ": no \"records\" member";
            return d;
        }
        d.outline.rebuild(t);
        d.outline.setExpanded(root, true, true, t);
        auto all = t.children(*records);
        const std::size_t middle = all.size() / 2;
        const NodeID record = all[middle];
        d.scalar = *member(t, record, "id");
        d.lateScalar = *member(t, all.back(), "id");
        d.member = *member(t, record, "status");
        d.renamedKey = "estado";
        std::tie(d.deep, d.deepDepth) = deepSmallContainer(
            t, all.subspan(middle, std::min<std::size_t>(500, all.size() - middle)), 2);
        return d;
    }();
    return doc;
}

Doc &regroupedDoc()
{
    static Doc doc = [] {
        Doc d;
        d.name = "regrouped";
        Doc &large = largeDoc();
        if (!large.tree) {
            d.error = large.error;
            return d;
        }
        const JSONTree &from = *large.tree;
        auto all = from.children(*member(from, from.root(), "records"));
        const std::size_t partCount = std::max<std::size_t>(
            1, all.size() * duplicateBytes / std::max<std::size_t>(large.textBytes, 1));
        d.tree.emplace(NodeKind::object, "");
        JSONTree &t = *d.tree;
        const NodeID root = t.root();
        // Parents are linked before their children: attach counts what it links.
        const NodeID group = t.append(NodeKind::object, "group", "");
        t.attach(group, root, 0);
        const NodeID part = t.append(NodeKind::array, "part", "");
        for (std::size_t i = 0; i < partCount; ++i)
            t.appendCopy(all[i], from, part);
        t.attach(part, group, 0);
        t.attach(t.append(NodeKind::string, "note", "a small sibling"), group, 1);
        const NodeID rest = t.append(NodeKind::array, "rest", "");
        for (std::size_t i = partCount; i < all.size(); ++i)
            t.appendCopy(all[i], from, rest);
        t.attach(rest, root, 1);
        d.textBytes = jsoncore::JSONSerializer::serialize(t, std::nullopt,
            jsoncore::JSONStyle::pretty(jsoncore::JSONStyle::Indent::twoSpaces, false))
                          .size();
        d.subtree = part;
        d.outline.rebuild(t);
        d.outline.setExpanded(root, true, true, t);
        return d;
    }();
    return doc;
}

// ---------------------------------------------------------------- measuring

using Clock = std::chrono::steady_clock;

template<typename F>
double seconds(F &&f)
{
    const auto start = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void counter(benchmark::State &state, const char *name, double value)
{
    state.counters[name] = benchmark::Counter(value);
}

void describe(benchmark::State &state, const Doc &d)
{
    counter(state, "rows", static_cast<double>(d.outline.rows().size()));
    counter(state, "values", static_cast<double>(d.tree->nodeCount()));
    counter(state, "text_bytes", static_cast<double>(d.textBytes));
}

bool ready(benchmark::State &state, const Doc &d)
{
    if (!d.tree) {
        state.SkipWithError(d.error.c_str());
        return false;
    }
    return true;
}

void rebuild(benchmark::State &state, Doc &(*get)())
{
    Doc &d = get();
    if (!ready(state, d))
        return;
    for (auto _ : state) {
        d.outline.rebuild(*d.tree);
        benchmark::DoNotOptimize(d.outline.rows().data());
    }
    describe(state, d);
    const auto rows = static_cast<double>(d.outline.rows().size());
    counter(state, "row_bytes", static_cast<double>(d.outline.rowBytes()));
    counter(state, "bytes_per_row", static_cast<double>(d.outline.rowBytes()) / rows);
    counter(state, "sizeof_row", static_cast<double>(sizeof(jsoncore::TreeRow)));
}

// Runs do and undo once per iteration; the do is the iteration's time. The document must come
// out as it went in. With timeRebuild, each iteration also times a rebuild of the same outline
// (counter rebuild_s): where an edit costs about a rebuild, a ratio within the same iteration
// is not swayed by the machine's slower and faster spells.
void pairs(benchmark::State &state, Doc &d, const std::function<std::vector<TreeEdit>()> &doStep,
    bool timeRebuild = false)
{
    JSONTree &tree = *d.tree;
    // Index the rows once, as any earlier edit would have: lookups alone are timed below.
    (void)d.outline.rowIndex(d.outline.rows().back().id);
    const std::int64_t values = tree.nodeCount();
    const std::size_t rows = d.outline.rows().size();
    double undo = 0;
    double rebuilt = 0;
    for (auto _ : state) {
        std::vector<TreeEdit> inverse;
        state.SetIterationTime(seconds([&] { inverse = doStep(); }));
        undo += seconds([&] { replay(tree, d.outline, inverse); });
        if (timeRebuild)
            rebuilt += seconds([&] { d.outline.rebuild(tree); });
    }
    if (tree.nodeCount() != values || d.outline.rows().size() != rows) {
        state.SkipWithError("the document or its outline did not come back as it was");
        return;
    }
    describe(state, d);
    state.counters["undo_s"] = benchmark::Counter(undo, benchmark::Counter::kAvgIterations);
    if (timeRebuild)
        state.counters["rebuild_s"]
            = benchmark::Counter(rebuilt, benchmark::Counter::kAvgIterations);
}

void setValue(benchmark::State &state, Doc &(*get)())
{
    Doc &d = get();
    if (!ready(state, d))
        return;
    JSONTree &tree = *d.tree;
    const TreeChange change {{TreeEdit::setValue(d.scalar, NodeKind::number, "-1")}, d.scalar};
    pairs(state, d, [&] { return applyChange(tree, d.outline, change); });
}

// The first edit after an insert that moved the rows below it, on one of the moved rows: its
// lookup must not pay for the move. The insert and its undo are not timed.
void setValueAfterShift(benchmark::State &state, Doc &(*get)(), NodeID Doc::*near, bool asChild)
{
    Doc &d = get();
    if (!ready(state, d))
        return;
    JSONTree &tree = *d.tree;
    const NodeID n = d.lateScalar;
    const TreeChange change {{TreeEdit::setValue(n, NodeKind::number, "-1")}, n};
    (void)d.outline.rowIndex(d.outline.rows().back().id);
    const std::int64_t values = tree.nodeCount();
    const std::size_t rows = d.outline.rows().size();
    double undo = 0;
    for (auto _ : state) {
        auto insert = tree.changeForInsert(d.*near, asChild);
        if (!insert) {
            state.SkipWithError("insert refused");
            return;
        }
        auto uninsert = applyChange(tree, d.outline, *insert);
        std::vector<TreeEdit> inverse;
        state.SetIterationTime(seconds([&] { inverse = applyChange(tree, d.outline, change); }));
        undo += seconds([&] { replay(tree, d.outline, inverse); });
        replay(tree, d.outline, uninsert);
        (void)d.outline.rowIndex(n);
    }
    if (tree.nodeCount() != values || d.outline.rows().size() != rows) {
        state.SkipWithError("the document or its outline did not come back as it was");
        return;
    }
    describe(state, d);
    state.counters["undo_s"] = benchmark::Counter(undo, benchmark::Counter::kAvgIterations);
}

void rename(benchmark::State &state, Doc &(*get)())
{
    Doc &d = get();
    if (!ready(state, d))
        return;
    JSONTree &tree = *d.tree;
    const TreeChange change {{TreeEdit::setKey(d.member, d.renamedKey)}, d.member};
    pairs(state, d, [&] { return applyChange(tree, d.outline, change); });
}

void insertNear(benchmark::State &state, Doc &(*get)(), NodeID Doc::*target, bool asChild)
{
    Doc &d = get();
    if (!ready(state, d))
        return;
    JSONTree &tree = *d.tree;
    const NodeID near = d.*target;
    // An insert into the root re-lists every row: compared with a rebuild in each iteration.
    const bool intoRoot = !asChild && tree.parent(near) == tree.root();
    pairs(
        state, d,
        [&] {
            auto change = tree.changeForInsert(near, asChild);
            return change ? applyChange(tree, d.outline, *change) : std::vector<TreeEdit>();
        },
        intoRoot);
    if (target == &Doc::deep)
        counter(state, "depth", static_cast<double>(d.deepDepth));
}

void deleteDeep(benchmark::State &state, Doc &(*get)())
{
    Doc &d = get();
    if (!ready(state, d))
        return;
    JSONTree &tree = *d.tree;
    const NodeID victim = tree.children(d.deep).back();
    pairs(state, d, [&] {
        auto change = tree.changeForDelete(victim);
        return change ? applyChange(tree, d.outline, *change) : std::vector<TreeEdit>();
    });
    counter(state, "depth", static_cast<double>(d.deepDepth + 1));
}

void duplicate(benchmark::State &state, Doc &(*get)())
{
    Doc &d = get();
    if (!ready(state, d))
        return;
    JSONTree &tree = *d.tree;
    double copy = 0;
    pairs(
        state, d,
        [&] {
            std::optional<TreeChange> change;
            copy += seconds([&] { change = tree.changeForDuplicate(d.subtree); });
            return change ? applyChange(tree, d.outline, *change) : std::vector<TreeEdit>();
        },
        true);
    state.counters["copy_s"] = benchmark::Counter(copy, benchmark::Counter::kAvgIterations);
    counter(state, "subtree_values", static_cast<double>(tree.subtreeSize(d.subtree)));
    counter(state, "subtree_bytes",
        static_cast<double>(jsoncore::JSONSerializer::serialize(tree, d.subtree,
            jsoncore::JSONStyle::pretty(jsoncore::JSONStyle::Indent::twoSpaces, false))
                                .size()));
}

void changeRootKind(benchmark::State &state, Doc &(*get)())
{
    Doc &d = get();
    if (!ready(state, d))
        return;
    JSONTree &tree = *d.tree;
    const NodeKind to
        = tree.kind(tree.root()) == NodeKind::array ? NodeKind::object : NodeKind::array;
    pairs(
        state, d,
        [&] {
            auto change = tree.changeForType(tree.root(), to);
            return change ? applyChange(tree, d.outline, *change) : std::vector<TreeEdit>();
        },
        true);
}

// ---------------------------------------------------------------- registration

using Getter = Doc &(*)();

void add(const std::string &name, Getter get, std::function<void(benchmark::State &, Getter)> fn,
    std::int64_t iterations, bool manual)
{
    auto *b = benchmark::RegisterBenchmark(
        name.c_str(), [get, fn](benchmark::State &state) { fn(state, get); });
    b->Unit(benchmark::kMillisecond);
    // Fixed counts: the slow cases would otherwise run for seconds each, and the fast ones are
    // many enough at these counts.
    b->Iterations(iterations);
    if (manual)
        b->UseManualTime();
}

void registerAll()
{
    using benchmark::State;
    const std::string large = std::filesystem::path(largePath).filename().string();
    auto name
        = [](const std::string &doc, const char *what) { return "outline/" + doc + "/" + what; };
    auto insertInRoot = [](State &s, Getter g) { insertNear(s, g, &Doc::nearMiddle, false); };
    auto insertDeep = [](State &s, Getter g) { insertNear(s, g, &Doc::deep, true); };
    auto afterRootInsert
        = [](State &s, Getter g) { setValueAfterShift(s, g, &Doc::nearStart, false); };
    auto afterDeepInsert = [](State &s, Getter g) { setValueAfterShift(s, g, &Doc::deep, true); };

    // Edits that refresh a few rows run many times; those that re-list everything a few.
    add(name("array-1M", "rebuild"), arrayDoc, rebuild, 8, false);
    add(name("array-1M", "setValue"), arrayDoc, setValue, 2000, true);
    add(name("array-1M", "rename"), arrayDoc, rename, 2000, true);
    add(name("array-1M", "setValue_after_shift"), arrayDoc, afterRootInsert, 3, true);
    add(name("array-1M", "insert_in_root"), arrayDoc, insertInRoot, 3, true);
    add(name("array-1M", "root_kind"), arrayDoc, changeRootKind, 3, true);

    add(name(large, "rebuild"), largeDoc, rebuild, 4, false);
    add(name(large, "setValue"), largeDoc, setValue, 2000, true);
    add(name(large, "rename"), largeDoc, rename, 2000, true);
    add(name(large, "insert_deep"), largeDoc, insertDeep, 50, true);
    add(name(large, "delete_deep"), largeDoc, deleteDeep, 50, true);
    add(name(large, "setValue_after_shift"), largeDoc, afterDeepInsert, 20, true);
    add(name(large, "root_kind"), largeDoc, changeRootKind, 2, true);

    add(name("regrouped", "duplicate"), regroupedDoc, duplicate, 4, true);
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s [benchmark flags] LARGE_FILE\n", argv[0]);
        return 2;
    }
    largePath = argv[1];
    registerAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
