// For random documents and random queries from a small grammar, evaluate() gives exactly the
// nodelist (same nodes, same order) of a naive reference written here: queries built as a tree
// along with their text, and evaluated by plain recursion, one segment and one selector at a
// time, straight from the definitions. Documents are small, so recursion is harmless here.
#include <jsoncore/JSONPathQuery.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace jsoncore {
namespace {

// Declared ahead because the types are recursive: a selector can hold a filter expression, which
// holds queries made of selectors. The shared_ptr in Sel accepts the incomplete type.
struct Expr;

struct Sel
{
    // The default matters: segment() writes the shorthand wildcard without setting the kind.
    enum Kind { byName, all, byIndex, bySlice, byFilter } kind = all;
    std::string name;
    int index = 0;
    // Empty means left out of the text. The defaults depend on the sign of the step, so they are
    // filled in by Reference::apply(), not here.
    std::optional<int> start, end, step;
    std::shared_ptr<Expr> test;
};

struct Seg
{
    // Applies the selectors to the input node and all its descendants, not to the input node
    // alone.
    bool descendant = false;
    std::vector<Sel> sels;
};

struct Query
{
    // Starts at the root ($) instead of the current node (@).
    bool absolute = false;
    std::vector<Seg> segs;
};

struct Expr
{
    // The kind decides which of the fields below are filled; the others keep their defaults and
    // are not read.
    enum Kind {
        exists,
        compare,
        and_,
        or_,
        not_,
        countCompare,
        lengthCompare,
        match
    } kind
        = exists;
    // The comparison operator as written in the query; used by the three compare kinds.
    std::string op;
    // Comparison sides: a singular query, or a literal (kind and JSON text).
    struct Side
    {
        // When empty, the side is the literal. The count and length kinds fill only the literal of
        // the right side.
        std::optional<Query> query;
        std::string literal;
    } left, right;
    Query query; // exists, count, length, match
    std::string pattern;
    // Operands of and_ and or_; not_ uses a alone.
    std::shared_ptr<Expr> a, b;
};

class Generator
{
public:
    // The seed fixes the whole sequence of choices, so a failing document and its queries come
    // back on the next run with the same standard library.
    explicit Generator(unsigned seed) : random_(seed) { }

    // Uniform in 0 to n - 1, so n must be at least 1.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
    template<typename T>
    const T &among(const std::vector<T> &choices)
    {
        // The reference points into the caller's list, often a temporary that dies at the end of
        // the full expression, so callers copy the string at once.
        return choices[std::size_t(pick(int(choices.size())))];
    }

    std::string document(int depth = 0)
    {
        // The root is a container, and from depth 3 on there are only scalars, which bounds the
        // recursion: containers occur at depths 0, 1 and 2.
        const int kind = depth == 0 ? pick(2) : depth >= 3 ? 2 + pick(4) : pick(6);
        if (kind == 0 || kind == 1) {
            const bool object = kind == 0;
            std::vector<std::string> keys {"a", "b", "c", "d", "e"};
            // Taking the first n of a shuffled list gives random keys without duplicates, which
            // same() relies on. With n from 0 to 4, empty containers occur too.
            std::shuffle(keys.begin(), keys.end(), random_);
            const int n = pick(5);
            std::string out = object ? "{" : "[";
            for (int i = 0; i < n; ++i) {
                if (i)
                    out += ",";
                if (object)
                    out += "\"" + keys[std::size_t(i)] + "\":";
                out += document(depth + 1);
            }
            return out + (object ? "}" : "]");
        }
        // Several spellings share a value, such as 1, 1.0 and 10e-1, or 0 and -0, so comparing
        // numbers by their text would show up as a mismatch.
        if (kind == 2 || kind == 3)
            return among<std::string>(
                {"0", "1", "2", "-1", "1.0", "10e-1", "0.5", "2e0", "-0", "5e-1", "3"});
        if (kind == 4)
            return among<std::string>({"\"a\"", "\"ab\"", "\"b\"", "\"\"", "\"ba\""});
        return among<std::string>({"true", "false", "null"});
    }

    // A query and its text; `inFilter` allows @ and keeps filters shallow.
    Query query(std::string &text, bool absolute, int depth)
    {
        Query q;
        q.absolute = absolute;
        text += absolute ? "$" : "@";
        const int segments = 1 + pick(2);
        // Each call appends its text while it builds its part of the tree, so the calls must run
        // in the order of the written query.
        for (int i = 0; i < segments; ++i)
            q.segs.push_back(segment(text, depth));
        return q;
    }

    // Yields at most one node, since it has only single name or index selectors and no descendant
    // segments. Comparison sides and the arguments of length() and match() need this. With no
    // segments it is just $ or @.
    Query singular(std::string &text, bool absolute)
    {
        Query q;
        q.absolute = absolute;
        text += absolute ? "$" : "@";
        const int segments = pick(3);
        for (int i = 0; i < segments; ++i) {
            Sel s;
            if (pick(3) == 0) {
                s.kind = Sel::byIndex;
                // From -2 to 2, so that both counting from the end and missing the array occur.
                s.index = pick(5) - 2;
                text += "[" + std::to_string(s.index) + "]";
            } else {
                s.kind = Sel::byName;
                s.name = among<std::string>({"a", "b", "c"});
                // Both spellings mean the same selector, so the tree does not record which was
                // written.
                text += pick(2) ? "." + s.name : "['" + s.name + "']";
            }
            q.segs.push_back(Seg {false, {s}});
        }
        return q;
    }

    Seg segment(std::string &text, int depth)
    {
        Seg seg;
        seg.descendant = pick(4) == 0;
        const int form = pick(3);
        if (form == 0) {
            // Shorthand.
            Sel s;
            // The selector keeps its default kind here, which is the wildcard.
            if (pick(3) == 0) {
                text += seg.descendant ? "..*" : ".*";
            } else {
                s.kind = Sel::byName;
                s.name = among<std::string>({"a", "b", "c"});
                text += (seg.descendant ? ".." : ".") + s.name;
            }
            seg.sels.push_back(s);
            return seg;
        }
        text += seg.descendant ? "..[" : "[";
        // Two selectors may pick the same node, as in ['a', *], and the duplicate must stay in the
        // result.
        const int n = 1 + pick(2);
        for (int i = 0; i < n; ++i) {
            if (i)
                text += ", ";
            seg.sels.push_back(selector(text, depth));
        }
        text += "]";
        return seg;
    }

    Sel selector(std::string &text, int depth)
    {
        Sel s;
        // The filter is the fifth choice and is offered only below depth 2. Its expression gets
        // depth + 1, so a filter may contain another filter, but that one contains none.
        switch (pick(depth < 2 ? 5 : 4)) {
        case 0:
            s.kind = Sel::byName;
            s.name = among<std::string>({"a", "b", "c"});
            text += "'" + s.name + "'";
            break;
        case 1:
            s.kind = Sel::all;
            text += "*";
            break;
        case 2:
            s.kind = Sel::byIndex;
            s.index = pick(7) - 3;
            text += std::to_string(s.index);
            break;
        case 3: {
            s.kind = Sel::bySlice;
            // One bound in three is left out; the rest run from -4 to 4, past both ends of the
            // shorter arrays.
            auto bound = [&]() -> std::optional<int> {
                if (pick(3) == 0)
                    return std::nullopt;
                return pick(9) - 4;
            };
            s.start = bound();
            s.end = bound();
            // Steps run from -3 to 3. Zero is included on purpose of coverage: it is valid text
            // and selects nothing.
            s.step = pick(2) ? std::optional<int>(pick(7) - 3) : std::nullopt;
            if (s.start)
                text += std::to_string(*s.start);
            text += ":";
            if (s.end)
                text += std::to_string(*s.end);
            // The second colon is written only with a step; the first is needed even when both
            // bounds are missing, since it makes the selector a slice.
            if (s.step)
                text += ":" + std::to_string(*s.step);
            break;
        }
        default:
            s.kind = Sel::byFilter;
            text += "?";
            s.test = expr(text, depth + 1, 0);
            break;
        }
        return s;
    }

    Expr::Side side(std::string &text)
    {
        Expr::Side side;
        if (pick(2)) {
            // One query side in five starts at the root, so that filters also compare against a
            // value that is the same for every candidate.
            side.query = singular(text, pick(5) == 0);
        } else {
            side.literal = among<std::string>(
                {"1", "1.0", "0", "-0", "2", "0.5", "\"a\"", "\"b\"", "true", "false", "null"});
            text += side.literal;
        }
        return side;
    }

    std::shared_ptr<Expr> expr(std::string &text, int depth, int nesting)
    {
        auto e = std::make_shared<Expr>();
        // The first five choices are leaves and the last three recurse, so logical operators stop
        // after two levels of nesting. The filter depth is passed on unchanged, as parentheses add
        // no filter.
        const int kind = pick(nesting < 2 ? 8 : 5);
        switch (kind) {
        case 0:
            e->kind = Expr::exists;
            e->query = query(text, false, depth);
            break;
        // Two of the choices lead here, which makes comparisons twice as frequent as the other
        // leaves.
        case 1:
        case 2:
            e->kind = Expr::compare;
            e->left = side(text);
            e->op = among<std::string>({"==", "!=", "<", "<=", ">", ">="});
            text += " " + e->op + " ";
            e->right = side(text);
            break;
        case 3:
            e->kind = Expr::countCompare;
            text += "count(";
            e->query = query(text, false, depth);
            e->op = among<std::string>({"==", "<", ">="});
            // The number is kept as literal text so that valueOf() can read it like any other
            // right side.
            e->right.literal = std::to_string(pick(4));
            text += ") " + e->op + " " + e->right.literal;
            break;
        case 4:
            if (pick(2)) {
                e->kind = Expr::lengthCompare;
                text += "length(";
                e->query = singular(text, false);
                e->op = among<std::string>({"==", ">"});
                e->right.literal = std::to_string(pick(3));
                text += ") " + e->op + " " + e->right.literal;
            } else {
                e->kind = Expr::match;
                text += "match(";
                e->query = singular(text, false);
                e->pattern = among<std::string>({"a.*", "b", "[ab]+", "a|ba"});
                text += ", '" + e->pattern + "')";
            }
            break;
        case 5:
        case 6:
            e->kind = pick(2) ? Expr::and_ : Expr::or_;
            // The parentheses make the text group exactly as the tree does, whatever the
            // precedence of && and ||.
            text += "(";
            e->a = expr(text, depth, nesting + 1);
            text += e->kind == Expr::and_ ? " && " : " || ";
            e->b = expr(text, depth, nesting + 1);
            text += ")";
            break;
        default:
            e->kind = Expr::not_;
            // Without the parentheses the negation would bind only to the first part of what
            // follows.
            text += "!(";
            e->a = expr(text, depth, nesting + 1);
            text += ")";
            break;
        }
        return e;
    }

private:
    std::mt19937 random_;
};

// The reference reading of the definitions.
class Reference
{
public:
    // Only a reference is kept, so the tree must outlive this object.
    explicit Reference(const JSONTree &tree) : t_(tree) { }

    std::vector<NodeID> eval(const Query &q, NodeID current) const
    {
        // The list starts with one node, and each segment replaces it with what its selectors
        // find.
        std::vector<NodeID> list {q.absolute ? t_.root() : current};
        for (const Seg &seg : q.segs) {
            std::vector<NodeID> next;
            for (NodeID n : list) {
                // The node itself comes first, then its descendants in document order.
                std::vector<NodeID> visit {n};
                if (seg.descendant)
                    preorder(n, visit);
                // All selectors run on one visited node before the next is visited, and nothing is
                // deduplicated. This loop order defines the order of the expected nodelist: ['a',
                // *] on {"a": 1} gives the same node twice.
                for (NodeID d : visit)
                    for (const Sel &s : seg.sels)
                        apply(s, d, next);
            }
            list = next;
        }
        return list;
    }

private:
    // Appends the descendants without n itself, which the caller has already put in the list.
    void preorder(NodeID n, std::vector<NodeID> &out) const
    {
        for (NodeID c : t_.children(n)) {
            out.push_back(c);
            preorder(c, out);
        }
    }

    // Appends to out, which already holds the results of earlier nodes and selectors.
    void apply(const Sel &s, NodeID d, std::vector<NodeID> &out) const
    {
        const auto kids = t_.children(d);
        const bool array = t_.kind(d) == NodeKind::array;
        const int len = int(kids.size());
        switch (s.kind) {
        case Sel::byName:
            for (NodeID c : kids)
                if (t_.kind(d) == NodeKind::object && t_.key(c) == s.name)
                    out.push_back(c);
            return;
        case Sel::all:
            out.insert(out.end(), kids.begin(), kids.end());
            return;
        case Sel::byIndex: {
            // With four elements -1 becomes 3, while -5 becomes -1 and fails the range check.
            const int i = s.index < 0 ? len + s.index : s.index;
            if (array && i >= 0 && i < len)
                out.push_back(kids[std::size_t(i)]);
            return;
        }
        case Sel::bySlice: {
            if (!array)
                return;
            const int step = s.step.value_or(1);
            if (step == 0)
                return;
            // Counts a negative bound from the end; the result may still lie outside the array and
            // is clamped below.
            auto norm = [&](int i) { return i < 0 ? len + i : i; };
            if (step > 0) {
                // The clamp comes before the stepping, which counts from lo. For [-4::2] on three
                // elements the start -1 becomes 0 and elements 0 and 2 are taken; counting from -1
                // would take element 1.
                const int lo = std::max(0, norm(s.start.value_or(0)));
                const int hi = std::min(len, norm(s.end.value_or(len)));
                for (int i = 0; i < len; ++i)
                    if (i >= lo && i < hi && (i - lo) % step == 0)
                        out.push_back(kids[std::size_t(i)]);
            } else {
                // Going backwards the start is the upper end, and the steps count down from it:
                // [4::-2] on three elements starts at 2 and takes 2, then 0.
                const int hi = std::min(len - 1, norm(s.start.value_or(len - 1)));
                // The lower bound is exclusive, so reaching element 0 takes -1. A written -1 would
                // mean the last element, hence the default -len - 1, which norm() turns into -1.
                const int lo = std::max(-1, norm(s.end.value_or(-len - 1)));
                for (int i = len - 1; i >= 0; --i)
                    if (i <= hi && i > lo && (hi - i) % -step == 0)
                        out.push_back(kids[std::size_t(i)]);
            }
            return;
        }
        // The test runs with each child as the current node, for members of objects as well as
        // elements of arrays.
        case Sel::byFilter:
            for (NodeID c : kids)
                if (test(*s.test, c))
                    out.push_back(c);
            return;
        }
    }

    // A comparable value: nothing, or a node, or a literal parsed on the spot.
    struct Val
    {
        // True for a query that found no node, which differs from a JSON null.
        bool nothing = true;
        NodeKind kind = NodeKind::null;
        std::string text;
        // Set only for a value from the document; equal() needs it to descend into containers.
        std::optional<NodeID> node;
    };

    Val valueOf(const Expr::Side &side, NodeID current) const
    {
        Val v;
        if (side.query) {
            const auto nodes = eval(*side.query, current);
            if (nodes.empty())
                return v;
            v.nothing = false;
            // The query is singular, so the last node is the only one.
            v.node = nodes.back();
            v.kind = t_.kind(nodes.back());
            v.text = std::string(t_.scalar(nodes.back()));
            return v;
        }
        // This tree ends with the function, so the text is copied, and no node is set because its
        // ID would mean nothing in t_.
        const JSONTree literal = test::parseOK(side.literal);
        v.nothing = false;
        v.kind = literal.kind(literal.root());
        v.text = std::string(literal.scalar(literal.root()));
        return v;
    }

    bool same(NodeID a, NodeID b) const
    {
        if (t_.kind(a) != t_.kind(b))
            return false;
        // By value, so 1.0 equals 10e-1 and 0 equals -0.
        if (t_.kind(a) == NodeKind::number)
            return std::strtod(std::string(t_.scalar(a)).c_str(), nullptr)
                == std::strtod(std::string(t_.scalar(b)).c_str(), nullptr);
        if (!isContainer(t_.kind(a)))
            return t_.scalar(a) == t_.scalar(b);
        const auto x = t_.children(a), y = t_.children(b);
        // With equal sizes and unique keys, finding each member of x in y is enough; the other
        // direction follows.
        if (x.size() != y.size())
            return false;
        for (std::size_t i = 0; i < x.size(); ++i) {
            // Elements are compared by position, members by key in whatever order they stand.
            if (t_.kind(a) == NodeKind::array) {
                if (!same(x[i], y[i]))
                    return false;
                continue;
            }
            bool found = false; // keys are unique in these documents
            for (NodeID m : y)
                if (t_.key(m) == t_.key(x[i]))
                    found = same(x[i], m);
            if (!found)
                return false;
        }
        return true;
    }

    bool equal(const Val &a, const Val &b) const
    {
        // Two missing values are equal to each other, but a missing value equals no present one,
        // not even null.
        if (a.nothing || b.nothing)
            return a.nothing && b.nothing;
        if (a.kind != b.kind)
            return false;
        if (a.node && b.node)
            return same(*a.node, *b.node);
        if (a.kind == NodeKind::number)
            return std::strtod(a.text.c_str(), nullptr) == std::strtod(b.text.c_str(), nullptr);
        return !isContainer(a.kind) && a.text == b.text;
    }

    bool less(const Val &a, const Val &b) const
    {
        // Values of different kinds have no order, so every ordering between them is false rather
        // than an error.
        if (a.nothing || b.nothing || a.kind != b.kind)
            return false;
        if (a.kind == NodeKind::number)
            return std::strtod(a.text.c_str(), nullptr) < std::strtod(b.text.c_str(), nullptr);
        // Booleans, null and containers have no order either. Comparing bytes is enough for the
        // ASCII strings generated here.
        return a.kind == NodeKind::string && a.text < b.text;
    }

    bool holds(const std::string &op, const Val &a, const Val &b) const
    {
        if (op == "==")
            return equal(a, b);
        if (op == "!=")
            return !equal(a, b);
        if (op == "<")
            return less(a, b);
        // Equality counts by itself, so true <= true holds although less() is false for booleans,
        // and so does <= between two missing values.
        if (op == "<=")
            return less(a, b) || equal(a, b);
        if (op == ">")
            return less(b, a);
        return less(b, a) || equal(a, b);
    }

    bool test(const Expr &e, NodeID current) const
    {
        switch (e.kind) {
        case Expr::exists:
            // Only the presence of a node counts; one whose value is false or null exists all the
            // same.
            return !eval(e.query, current).empty();
        case Expr::compare:
            return holds(e.op, valueOf(e.left, current), valueOf(e.right, current));
        case Expr::countCompare: {
            // A count is always a number, 0 for an empty list, never a missing value.
            Val count {false, NodeKind::number, std::to_string(eval(e.query, current).size()), {}};
            return holds(e.op, count, valueOf(e.right, current));
        }
        case Expr::lengthCompare: {
            const auto nodes = eval(e.query, current);
            // Stays missing when there is no node or it is a number, boolean or null. Comparing it
            // with the numeric literal is then false for both == and >.
            Val length;
            if (!nodes.empty()) {
                const NodeID n = nodes.back();
                if (t_.kind(n) == NodeKind::string) {
                    // Bytes equal characters here because the generated strings are ASCII.
                    length = {false, NodeKind::number, std::to_string(t_.scalar(n).size()), {}};
                } else if (isContainer(t_.kind(n))) {
                    length = {false, NodeKind::number, std::to_string(t_.children(n).size()), {}};
                }
            }
            return holds(e.op, length, valueOf(e.right, current));
        }
        case Expr::match: {
            const auto nodes = eval(e.query, current);
            if (nodes.empty() || t_.kind(nodes.back()) != NodeKind::string)
                return false;
            // The patterns' languages, spelled out: all ASCII subjects here.
            const std::string s(t_.scalar(nodes.back()));
            // The whole string has to match, not a part of it: "ab" matches a.* and [ab]+ but
            // neither b nor a|ba. A new pattern in the generator needs its own branch here, as the
            // last return stands for a|ba.
            if (e.pattern == "a.*")
                return !s.empty() && s[0] == 'a';
            if (e.pattern == "b")
                return s == "b";
            if (e.pattern == "[ab]+")
                return !s.empty() && s.find_first_not_of("ab") == std::string::npos;
            return s == "a" || s == "ba";
        }
        case Expr::and_:
            return test(*e.a, current) && test(*e.b, current);
        case Expr::or_:
            return test(*e.a, current) || test(*e.b, current);
        case Expr::not_:
            return !test(*e.a, current);
        }
        return false;
    }

    const JSONTree &t_;
};

TEST(JSONPathProperty, MatchesTheNaiveReference)
{
    constexpr int documents = 1000, queriesEach = 30;
    int found = 0, filtered = 0; // how much the generator exercises
    for (int d = 0; d < documents; ++d) {
        // The document number is the seed, so each round can be repeated alone.
        Generator random {unsigned(d)};
        const std::string text = random.document();
        const JSONTree tree = test::parseOK(text);
        const Reference reference(tree);
        for (int q = 0; q < queriesEach; ++q) {
            std::string queryText;
            const Query query = random.query(queryText, true, 0);
            // A failure then prints the document and the query, which is all that is needed to
            // reproduce it.
            SCOPED_TRACE("document " + text + "\nquery " + queryText);
            auto parsed = JSONPathQuery::parse(queryText);
            // Everything the generator writes must be valid, so a parse error is a failure and not
            // a skipped case.
            ASSERT_TRUE(parsed.has_value())
                << parsed.error().message << " at " << parsed.error().offset;
            const auto want = reference.eval(query, tree.root());
            const auto got = parsed->evaluate(tree);
            ASSERT_EQ(got, want);
            // Two empty lists agree trivially, so the rounds that select something are counted.
            found += !got.empty();
            // A question mark appears in the text only where a filter was written; no generated
            // name or pattern contains one.
            filtered += queryText.find('?') != std::string::npos && !got.empty();
        }
    }
    // Guards against a generator that drifts into empty results: of 30000 queries more than 6000
    // must find nodes, and more than 750 must do so with a filter.
    EXPECT_GT(found, documents * queriesEach / 5);
    EXPECT_GT(filtered, documents * queriesEach / 40);
}

} // namespace
} // namespace jsoncore
