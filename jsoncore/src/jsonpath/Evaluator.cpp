/*
 * Produces the nodes a parsed query selects, in the order that segments, nodes and selectors yield
 * them, duplicates kept. Evaluator::run drives a stack on which query frames and expression frames
 * alternate, the main query at the bottom. A query frame hands out one candidate and reads the
 * verdict from filterResult; an expression frame asks for a nodelist and finds its summary pushed
 * on its values. Both keep their whole progress in their own fields, so they can be re-entered
 * where they left off. A single sticky flag ends the evaluation at whatever depth it is noticed.
 */
#include "jsonpath/Evaluator.h"

#include "Decimal.h"
#include "jsonpath/Regex.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <variant>

namespace jsoncore::jsonpath {

namespace {

constexpr std::uint32_t pollInterval = 4096; // units of work between looks at the stop token
// Segments can multiply a nodelist ($..*..*..* grows as a power of the document's size). A list
// longer than the document can be only through duplicates; past this many times its node count
// (and at least a million entries) the evaluation ends as if stopped, instead of exhausting memory.
constexpr std::size_t nodelistPerNode = 16;
// The larger bound wins: 1,048,576 entries for trees of up to 65,536 nodes, 16 per node beyond
// that. A tree of 100,000 nodes gets 1,600,000.
constexpr std::size_t minNodelistBound = std::size_t(1) << 20;

// What a query inside an expression gave: how many nodes, and the last of them. A singular
// query's value is its last node, so that a key written twice reads as the later member, as
// JSON readers of the web do; value() wants exactly one node.
struct Nodes
{
    std::int64_t count = 0;
    NodeID last;
    bool singular = false;
};

// One entry of an expression's value stack; `kind` says which of the other fields counts. A
// nodelist is kept as its summary, not as the list, which is enough for count(), value(),
// existence tests and comparisons.
struct Value
{
    enum class Kind : std::uint8_t { nothing, node, literal, integer, logical, nodes };
    Kind kind = Kind::nothing;
    bool logical = false;
    std::int32_t literal = -1;
    NodeID node;
    std::int64_t integer = 0;
    Nodes nodes;

    static Value ofLogical(bool b) { return {Kind::logical, b, -1, {}, 0, {}}; }
    static Value ofNode(NodeID n) { return {Kind::node, false, -1, n, 0, {}}; }
    static Value ofInteger(std::int64_t i) { return {Kind::integer, false, -1, {}, i, {}}; }
    static Value ofNodes(Nodes n) { return {Kind::nodes, false, -1, {}, 0, n}; }
};

// A nodelist is true when it isn't empty, so `?@.a` tests existence: `{"a": false}` passes. Other
// kinds answer with `logical`, which stays false unless ofLogical set it, so a bare value counts
// as false.
bool truth(const Value &v)
{
    return v.kind == Value::Kind::nodes ? v.nodes.count > 0 : v.logical;
}

// A nodelist where a value is wanted.
Value asValue(const Value &v)
{
    if (v.kind != Value::Kind::nodes)
        return v;
    // With `{"a":1,"a":2}` the singular `@.a` has count 2 and reads as the second member, while a
    // non-singular query that found two nodes reads as nothing. Zero nodes give nothing either
    // way.
    const bool one = v.nodes.singular ? v.nodes.count >= 1 : v.nodes.count == 1;
    return one ? Value::ofNode(v.nodes.last) : Value {};
}

std::int64_t codePoints(std::string_view text)
{
    // UTF-8 continuation bytes have the form 10xxxxxx, so counting the other bytes counts
    // characters. "né" is 6E C3 A9 and gives 2. The text is taken to be well-formed.
    std::int64_t n = 0;
    for (char c : text)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// A plain integer short enough for 64 bits, read quickly; most numbers in documents are.
std::optional<std::int64_t> shortInteger(std::string_view text)
{
    // Eighteen characters hold at most 999,999,999,999,999,999, below the 64-bit limit of about
    // 9.2 × 10^18, so nothing that passes can overflow.
    if (text.empty() || text.size() > 18)
        return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Stopping short means a fraction or an exponent: "1.5" ends at the point and "1e2" at the e,
    // and both are left to the decimal comparison. "-0" reads as 0.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

int compareNumbers(std::string_view a, std::string_view b)
{
    const auto x = shortInteger(a);
    const auto y = shortInteger(b);
    if (x && y)
        return *x < *y ? -1 : (*x > *y ? 1 : 0);
    return detail::compare(detail::Decimal::read(a), detail::Decimal::read(b));
}

// A value seen as JSON: its kind and text, and the node when it is one of the tree's.
struct Operand
{
    bool nothing = true;
    NodeKind kind = NodeKind::null;
    std::string_view text;
    std::optional<NodeID> node;
    // Room for an integer's text, at most 20 characters with its sign. `text` may point into this
    // very array, so view() fills an Operand in place, and a copy's text would still point into
    // the original.
    char digits[24] = {};
};

// Holds the program and the tree by reference, so both must outlive it. One object serves one
// run(): the work counter, the stop flag and the cached absolute results are not reset.
class Evaluator
{
public:
    Evaluator(const JSONPathQuery::Program &program, const JSONTree &tree, std::stop_token stop)
        : p_(program), tree_(tree), stop_(stop), regex_(stop), absolute_(program.queries.size())
    { }

    std::vector<NodeID> run();

private:
    struct QueryRun
    {
        std::int32_t query = 0;
        std::int32_t expr = -1; // the expression it belongs to; -1 for the whole query
        std::vector<NodeID> in, out, dfs;
        std::size_t segment = 0, next = 0, selector = 0, child = 0;
        NodeID node; // the node the selectors apply to
        bool haveNode = false;
        bool awaitingFilter = false;
        bool filterResult = false;
    };
    // An expression to visit. Stage 0 pushes a leaf's value or schedules the operands; later
    // stages find those operands' values on top of the value stack and combine them.
    struct Task
    {
        std::int32_t expr;
        std::uint8_t stage;
    };
    // Each expression ends up replacing its operands' values by exactly one of its own, so a
    // finished run holds just the result.
    struct ExprRun
    {
        NodeID current;
        std::vector<Task> tasks;
        std::vector<Value> values;
    };
    // What a run needs from the machine: nothing (done), a filter decided, a query's nodelist.
    struct NeedFilter
    {
        std::int32_t expr;
        NodeID node;
    };
    struct NeedQuery
    {
        std::int32_t expr;
        NodeID start;
    };
    struct Done
    { };
    struct Stopped
    { };
    using QueryOutcome = std::variant<Done, NeedFilter, Stopped>;
    using ExprOutcome = std::variant<Done, NeedQuery>;

    // The token is asked once in 4096 calls, but the flag sticks: once set, here or by deepEqual
    // or the nodelist bound, it makes each later call answer true.
    bool poll()
    {
        if (!stopped_ && ++work_ % pollInterval == 0 && stop_.stop_requested())
            stopped_ = true;
        return stopped_;
    }

    QueryOutcome runQuery(QueryRun &run);
    ExprOutcome runExpr(ExprRun &run);
    bool decideDirectly(std::int32_t expr, NodeID current);
    void select(const Selector &s, NodeID node, std::vector<NodeID> &out) const;
    Nodes singular(const Query &q, NodeID start);
    Value call(const Expr &e, std::span<const Value> args);
    void view(const Value &v, Operand &out) const;
    bool equal(const Operand &a, const Operand &b) const;
    bool less(const Operand &a, const Operand &b) const;
    bool deepEqual(NodeID a, NodeID b) const;
    bool compare(Expr::Op op, const Value &a, const Value &b) const;

    const JSONPathQuery::Program &p_;
    const JSONTree &tree_;
    std::stop_token stop_;
    RegexRunner regex_;
    std::uint32_t work_ = 0;
    // Reads tree_, so it must stay declared after it: members are initialised in the order of
    // declaration.
    const std::size_t nodelistBound_
        = std::max(minNodelistBound, nodelistPerNode *std::size_t(tree_.nodeCount()));
    mutable bool stopped_ = false; // also set by a comparison that a stop interrupts
    std::vector<NodeID> scratchA_, scratchB_;
    ExprRun direct_;
    std::vector<ExprRun> spareRuns_;
    std::vector<std::optional<Nodes>> absolute_; // absolute queries met in filters, by query
};

// Appends what one selector takes from one node. `out` is not cleared, since a segment gathers
// several nodes and selectors in one list. Scalars give nothing, nor do an index or slice on an
// object or a name on an array.
void Evaluator::select(const Selector &s, NodeID node, std::vector<NodeID> &out) const
{
    const NodeKind kind = tree_.kind(node);
    if (!isContainer(kind))
        return;
    const auto children = tree_.children(node);
    switch (s.kind) {
    case Selector::Kind::name:
        if (kind == NodeKind::object) {
            for (NodeID c : children) {
                if (tree_.key(c) == s.name)
                    out.push_back(c);
            }
        }
        return;
    case Selector::Kind::wildcard:
        out.insert(out.end(), children.begin(), children.end());
        return;
    case Selector::Kind::index: {
        if (kind != NodeKind::array)
            return;
        const auto length = std::int64_t(children.size());
        const std::int64_t i = s.index < 0 ? length + s.index : s.index;
        if (i >= 0 && i < length)
            out.push_back(children[std::size_t(i)]);
        return;
    }
    case Selector::Kind::slice: {
        if (kind != NodeKind::array || s.step == 0)
            return;
        const auto length = std::int64_t(children.size());
        auto normalize = [&](std::int64_t i) { return i >= 0 ? i : length + i; };
        // Going forward, both bounds are clamped to 0..length. `[1:-1]` over 5 items gives 1 and
        // 4, so items 1, 2 and 3; a start past the end leaves the loop empty.
        if (s.step > 0) {
            const std::int64_t lower
                = std::clamp<std::int64_t>(normalize(s.start.value_or(0)), 0, length);
            const std::int64_t upper
                = std::clamp<std::int64_t>(normalize(s.end.value_or(length)), 0, length);
            for (std::int64_t i = lower; i < upper; i += s.step)
                out.push_back(children[std::size_t(i)]);
        } else {
            // Going backward, the lower bound is exclusive, so the clamp is to -1..length-1. A
            // missing end is -length-1, which normalises to -1: `[::-1]` over 5 items runs from 4
            // down to 0. A plain -1 as default would mean the last item instead.
            const std::int64_t upper
                = std::clamp<std::int64_t>(normalize(s.start.value_or(length - 1)), -1, length - 1);
            const std::int64_t lower
                = std::clamp<std::int64_t>(normalize(s.end.value_or(-length - 1)), -1, length - 1);
            for (std::int64_t i = upper; lower < i; i += s.step)
                out.push_back(children[std::size_t(i)]);
        }
        return;
    }
    // Filters are decided child by child in runQuery, which can suspend itself between children;
    // this function can't.
    case Selector::Kind::filter:
        return;
    }
}

// Walks a query whose segments each hold one name or index, so selectors.front() is the whole
// segment. Repeated keys can still make a step find several nodes; they are all carried on, and
// the last one found stands for the value.
Nodes Evaluator::singular(const Query &q, NodeID start)
{
    scratchA_.assign(1, start);
    for (const Segment &segment : q.segments) {
        scratchB_.clear();
        for (NodeID n : scratchA_)
            select(segment.selectors.front(), n, scratchB_);
        scratchA_.swap(scratchB_);
        if (scratchA_.empty())
            return {0, {}, true};
    }
    return {std::int64_t(scratchA_.size()), scratchA_.back(), true};
}

// Runs until the nodelist is complete, a filter needs a frame or the evaluation stops. When it is
// entered again after NeedFilter, haveNode skips the choice of a node and the selector loop
// resumes at the same selector and child.
Evaluator::QueryOutcome Evaluator::runQuery(QueryRun &run)
{
    const Query &q = p_.queries[std::size_t(run.query)];
    for (;;) {
        if (run.segment == q.segments.size())
            return Done {};
        const Segment &segment = q.segments[run.segment];
        if (!run.haveNode) {
            // A descendant segment finishes the subtree of one input node before taking the next,
            // so an empty `dfs` after this step means that no input is left either.
            if (segment.descendant && run.dfs.empty() && run.next < run.in.size())
                run.dfs.push_back(run.in[run.next++]);
            if (segment.descendant ? run.dfs.empty() : run.next == run.in.size()) {
                // The segment's output becomes the next one's input. After the last segment this
                // swap leaves the result in `in`, where run() picks it up; a query without
                // segments returns its start node from there.
                run.in.swap(run.out);
                run.out.clear();
                run.next = 0;
                ++run.segment;
                continue;
            }
            if (segment.descendant) {
                run.node = run.dfs.back();
                run.dfs.pop_back();
                const auto children = tree_.children(run.node);
                // Pushed in reverse so that the first child is popped first: nodes come in
                // document order, parents before their descendants. The input node itself is
                // visited too.
                run.dfs.insert(run.dfs.end(), children.rbegin(), children.rend());
            } else {
                run.node = run.in[run.next++];
            }
            run.haveNode = true;
            run.selector = 0;
            run.child = 0;
            if (poll())
                return Stopped {};
        }
        // Selectors apply in the order written: `['b','a']` gives b before a, and `[0,0]` gives
        // the item twice.
        while (run.selector < segment.selectors.size()) {
            const Selector &s = segment.selectors[run.selector];
            if (s.kind != Selector::Kind::filter) {
                select(s, run.node, run.out);
                ++run.selector;
                continue;
            }
            const auto children = tree_.children(run.node);
            if (run.awaitingFilter) {
                run.awaitingFilter = false;
                if (run.filterResult)
                    run.out.push_back(children[run.child]);
                ++run.child;
            }
            const bool direct = p_.exprs[std::size_t(s.filter)].direct;
            while (run.child < children.size()) {
                if (poll())
                    return Stopped {};
                const NodeID candidate = children[run.child];
                if (!direct) {
                    run.awaitingFilter = true;
                    return NeedFilter {s.filter, candidate};
                }
                if (decideDirectly(s.filter, candidate))
                    run.out.push_back(candidate);
                ++run.child;
            }
            run.child = 0;
            ++run.selector;
        }
        run.haveNode = false;
        if (run.out.size() > nodelistBound_) {
            stopped_ = true;
            return Stopped {};
        }
    }
}

// Relies on the parser's `direct` mark, which requires the queries below the expression to be
// singular. With any other query runExpr could return before there is a result to read.
bool Evaluator::decideDirectly(std::int32_t expr, NodeID current)
{
    direct_.current = current;
    direct_.tasks.assign(1, Task {expr, 0});
    direct_.values.clear();
    runExpr(direct_); // never needs a query's nodelist
    return truth(direct_.values.back());
}

// Tasks are popped from the end, so what must run first is pushed last. A query's task is already
// gone when NeedQuery is returned: run() pushes the query's value in its place, and the next call
// goes on with the remaining tasks.
Evaluator::ExprOutcome Evaluator::runExpr(ExprRun &run)
{
    while (!run.tasks.empty()) {
        const Task task = run.tasks.back();
        run.tasks.pop_back();
        const Expr &e = p_.exprs[std::size_t(task.expr)];
        switch (e.kind) {
        case Expr::Kind::literal: {
            Value v;
            v.kind = Value::Kind::literal;
            v.literal = e.a;
            run.values.push_back(v);
            break;
        }
        case Expr::Kind::query: {
            const Query &q = p_.queries[std::size_t(e.a)];
            const NodeID start = q.absolute ? tree_.root() : run.current;
            if (q.singular) {
                run.values.push_back(Value::ofNodes(singular(q, start)));
            } else if (q.absolute && absolute_[std::size_t(e.a)]) {
                // An absolute query gives the same nodes for each candidate, as it starts at the
                // root and its own filters see only their own `@`.
                run.values.push_back(Value::ofNodes(*absolute_[std::size_t(e.a)]));
            } else {
                return NeedQuery {task.expr, start};
            }
            break;
        }
        case Expr::Kind::function:
            if (task.stage == 0) {
                run.tasks.push_back({task.expr, 1});
                for (auto arg = e.args.rbegin(); arg != e.args.rend(); ++arg)
                    run.tasks.push_back({*arg, 0});
            } else {
                const std::size_t n = e.args.size();
                // The span looks into run.values, so the result is taken by value before the
                // arguments are dropped.
                const Value result = call(e, std::span(run.values).last(n));
                run.values.resize(run.values.size() - n);
                run.values.push_back(result);
            }
            break;
        case Expr::Kind::compare:
            if (task.stage == 0) {
                run.tasks.push_back({task.expr, 1});
                run.tasks.push_back({e.b, 0});
                run.tasks.push_back({e.a, 0});
            } else {
                const Value b = run.values.back();
                run.values.pop_back();
                const Value a = run.values.back();
                run.values.back() = Value::ofLogical(compare(e.op, a, b));
            }
            break;
        case Expr::Kind::and_:
        case Expr::Kind::or_:
            if (task.stage == 0) {
                run.tasks.push_back({task.expr, 1});
                run.tasks.push_back({e.a, 0});
            } else if (task.stage == 1) {
                const bool left = truth(run.values.back());
                run.values.pop_back();
                // A true left side settles an or, a false one an and, and the right side isn't
                // evaluated. Otherwise the left has no bearing on the result, and stage 2 takes
                // the truth of the right side alone.
                if (left == (e.kind == Expr::Kind::or_)) {
                    run.values.push_back(Value::ofLogical(left));
                } else {
                    run.tasks.push_back({task.expr, 2});
                    run.tasks.push_back({e.b, 0});
                }
            } else {
                run.values.back() = Value::ofLogical(truth(run.values.back()));
            }
            break;
        case Expr::Kind::not_:
            if (task.stage == 0) {
                run.tasks.push_back({task.expr, 1});
                run.tasks.push_back({e.a, 0});
            } else {
                run.values.back() = Value::ofLogical(!truth(run.values.back()));
            }
            break;
        }
    }
    return Done {};
}

Value Evaluator::call(const Expr &e, std::span<const Value> args)
{
    switch (e.function) {
    case Function::length: {
        Operand x;
        view(asValue(args[0]), x);
        if (x.nothing)
            return {};
        if (x.kind == NodeKind::string)
            return Value::ofInteger(codePoints(x.text));
        if (isContainer(x.kind))
            return Value::ofInteger(std::int64_t(tree_.children(*x.node).size()));
        // Numbers, booleans and null give nothing, which is not zero: `length(@.a) == 0` is false
        // for them.
        return {};
    }
    case Function::count:
        return Value::ofInteger(args[0].nodes.count);
    case Function::value:
        return args[0].nodes.count == 1 ? Value::ofNode(args[0].nodes.last) : Value {};
    case Function::match:
    case Function::search: {
        Operand subject, pattern;
        view(asValue(args[0]), subject);
        view(asValue(args[1]), pattern);
        if (subject.nothing || pattern.nothing || subject.kind != NodeKind::string
            || pattern.kind != NodeKind::string)
            return Value::ofLogical(false);
        const auto scope
            = e.function == Function::match ? RegexRunner::whole : RegexRunner::anywhere;
        // A literal pattern was compiled by the parser and is reused for each node; one read from
        // the document is passed as text. A literal that isn't a string has already returned false
        // above, so its absent pattern isn't used.
        const bool literal = p_.exprs[std::size_t(e.args[1])].kind == Expr::Kind::literal;
        return Value::ofLogical(literal ? regex_.matches(e.pattern.get(), subject.text, scope)
                                        : regex_.matches(pattern.text, subject.text, scope));
    }
    }
    return {};
}

// Expects a fresh `out`: fields that a case doesn't set keep what they had, as `node` does for
// literals. A nodelist lands in the default branch, so callers pass it through asValue first.
void Evaluator::view(const Value &v, Operand &out) const
{
    switch (v.kind) {
    case Value::Kind::node:
        out.nothing = false;
        out.kind = tree_.kind(v.node);
        out.text = tree_.scalar(v.node);
        out.node = v.node;
        return;
    case Value::Kind::literal: {
        const Literal &l = p_.literals[std::size_t(v.literal)];
        out.nothing = false;
        out.kind = l.kind;
        out.text = l.text;
        return;
    }
    case Value::Kind::integer: {
        const auto written = std::to_chars(out.digits, out.digits + sizeof out.digits, v.integer);
        out.nothing = false;
        out.kind = NodeKind::number;
        out.text = std::string_view(out.digits, std::size_t(written.ptr - out.digits));
        return;
    }
    default:
        out.nothing = true;
        return;
    }
}

// Nothing equals only nothing, so `@.a == @.b` holds where both are missing. Kinds must agree: 1
// and "1" differ.
bool Evaluator::equal(const Operand &a, const Operand &b) const
{
    if (a.nothing || b.nothing)
        return a.nothing && b.nothing;
    if (a.kind != b.kind)
        return false;
    switch (a.kind) {
    case NodeKind::number:
        return compareNumbers(a.text, b.text) == 0;
    case NodeKind::string:
    case NodeKind::bool_:
        return a.text == b.text;
    case NodeKind::null:
        return true;
    default:
        return deepEqual(*a.node, *b.node);
    }
}

// Only two numbers or two strings have an order; other pairs are not less either way round. `null
// <= null` still holds, through the equality half of le.
bool Evaluator::less(const Operand &a, const Operand &b) const
{
    if (a.nothing || b.nothing || a.kind != b.kind)
        return false;
    if (a.kind == NodeKind::number)
        return compareNumbers(a.text, b.text) < 0;
    if (a.kind == NodeKind::string)
        return a.text < b.text; // UTF-8 bytes sort as code points
    return false;
}

// Arrays equal element by element; objects when they have the same names, each as often, and
// the members of one name are equal in the order written.
bool Evaluator::deepEqual(NodeID a, NodeID b) const
{
    std::vector<std::pair<NodeID, NodeID>> pending {{a, b}};
    std::vector<std::size_t> left, right;
    for (std::uint32_t steps = 1; !pending.empty(); ++steps) {
        // Two large subtrees take long to compare: the stop is looked at on the way.
        if (stopped_ || (steps % pollInterval == 0 && stop_.stop_requested())) {
            stopped_ = true;
            return false;
        }
        const auto [x, y] = pending.back();
        pending.pop_back();
        const NodeKind kind = tree_.kind(x);
        if (kind != tree_.kind(y))
            return false;
        // From here equal() gets scalars only, so it never calls back into this function.
        if (!isContainer(kind)) {
            Operand u, v;
            view(Value::ofNode(x), u);
            view(Value::ofNode(y), v);
            if (!equal(u, v))
                return false;
            continue;
        }
        const auto xs = tree_.children(x);
        const auto ys = tree_.children(y);
        if (xs.size() != ys.size())
            return false;
        if (kind == NodeKind::array) {
            for (std::size_t i = 0; i < xs.size(); ++i)
                pending.emplace_back(xs[i], ys[i]);
            continue;
        }
        // By name, members of one name in the order written.
        auto byName = [&](std::span<const NodeID> members, std::vector<std::size_t> &order) {
            order.resize(members.size());
            for (std::size_t i = 0; i < order.size(); ++i)
                order[i] = i;
            // std::sort isn't stable, so the index breaks ties and keeps members of one name as
            // written. `{"a":1,"b":2}` equals `{"b":2,"a":1}`, but `{"a":1,"a":2}` differs from
            // `{"a":2,"a":1}`.
            std::sort(order.begin(), order.end(), [&](std::size_t m, std::size_t n) {
                const auto km = tree_.key(members[m]), kn = tree_.key(members[n]);
                return km != kn ? km < kn : m < n;
            });
        };
        byName(xs, left);
        byName(ys, right);
        for (std::size_t i = 0; i < left.size(); ++i) {
            const NodeID m = xs[left[i]], n = ys[right[i]];
            if (tree_.key(m) != tree_.key(n))
                return false;
            pending.emplace_back(m, n);
        }
    }
    return true;
}

// The six operators come down to equal() and less(): gt and ge swap the sides, and ne is the plain
// negation. A missing value is therefore `!=` 1, yet neither `<` nor `>` it.
bool Evaluator::compare(Expr::Op op, const Value &a, const Value &b) const
{
    Operand x, y;
    view(asValue(a), x);
    view(asValue(b), y);
    switch (op) {
    case Expr::Op::eq:
        return equal(x, y);
    case Expr::Op::ne:
        return !equal(x, y);
    case Expr::Op::lt:
        return less(x, y);
    case Expr::Op::le:
        return less(x, y) || equal(x, y);
    case Expr::Op::gt:
        return less(y, x);
    case Expr::Op::ge:
        return less(y, x) || equal(x, y);
    }
    return false;
}

// Pushing a frame may move the whole stack, so each pass fetches the top anew and goes straight
// back to the loop after a push.
std::vector<NodeID> Evaluator::run()
{
    using Frame = std::variant<QueryRun, ExprRun>;
    std::vector<Frame> stack;
    {
        QueryRun main;
        main.in.push_back(tree_.root());
        stack.emplace_back(std::move(main));
    }
    for (;;) {
        if (auto *query = std::get_if<QueryRun>(&stack.back())) {
            const QueryOutcome outcome = runQuery(*query);
            if (std::holds_alternative<Stopped>(outcome)) {
                // The stop may come from a nested query, so the answer is taken from the bottom
                // frame. Its list counts only while it builds the last segment; nodes of an
                // earlier segment are intermediate, not results.
                QueryRun &main = std::get<QueryRun>(stack.front());
                const auto segments = p_.queries.front().segments.size();
                return main.segment + 1 == segments ? std::move(main.out) : std::vector<NodeID> {};
            }
            if (const auto *need = std::get_if<NeedFilter>(&outcome)) {
                ExprRun run;
                if (!spareRuns_.empty()) {
                    run = std::move(spareRuns_.back());
                    spareRuns_.pop_back();
                }
                run.current = need->node;
                run.tasks.assign(1, Task {need->expr, 0});
                run.values.clear();
                stack.emplace_back(std::move(run));
                continue;
            }
            if (stack.size() == 1)
                return std::move(query->in);
            const Expr &e = p_.exprs[std::size_t(query->expr)];
            Nodes found {std::int64_t(query->in.size()),
                query->in.empty() ? NodeID {} : query->in.back(), false};
            if (p_.queries[std::size_t(e.a)].absolute)
                absolute_[std::size_t(e.a)] = found;
            stack.pop_back();
            std::get<ExprRun>(stack.back()).values.push_back(Value::ofNodes(found));
            continue;
        }
        auto &expr = std::get<ExprRun>(stack.back());
        const ExprOutcome outcome = runExpr(expr);
        if (const auto *need = std::get_if<NeedQuery>(&outcome)) {
            QueryRun run;
            run.expr = need->expr;
            run.query = p_.exprs[std::size_t(need->expr)].a;
            run.in.push_back(need->start);
            stack.emplace_back(std::move(run));
            continue;
        }
        // One value is left. It is read before the run is moved away, then handed to the query
        // below, which is waiting with awaitingFilter set.
        const bool result = truth(expr.values.back());
        spareRuns_.push_back(std::move(expr));
        stack.pop_back();
        auto &owner = std::get<QueryRun>(stack.back());
        owner.filterResult = result;
    }
}

} // namespace

std::vector<NodeID> evaluateProgram(
    const JSONPathQuery::Program &program, const JSONTree &tree, std::stop_token stop)
{
    Evaluator evaluator(program, tree, std::move(stop));
    return evaluator.run();
}

} // namespace jsoncore::jsonpath
