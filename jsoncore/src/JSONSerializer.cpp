#include "ByteScan.h"
#include "TreeStorage.h"
#include "Unicode.h"

#include <jsoncore/JSONSerializer.h>
#include <jsoncore/WorkProgress.h>

#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <utility>
#include <vector>

namespace jsoncore {

using detail::Node;
using detail::TreeStorage;

namespace {

// The output buffer, written through a raw cursor. Callers reserve what a token needs with
// ensure() and then write unchecked; the buffer grows only when a reservation falls short.
class Output
{
public:
    // The first grow() also sets the cursor and limit, which are null until then.
    explicit Output(std::size_t reserve) { grow(std::max<std::size_t>(reserve, 64)); }

    void ensure(std::size_t more)
    {
        if (static_cast<std::size_t>(limit_ - cursor_) < more)
            grow(more);
    }
    void raw(char c) { *cursor_++ = c; }
    void raw(const char *p, std::size_t n)
    {
        // Most tokens are short: fixed-size overlapping moves beat a call to memcpy.
        char *d = cursor_;
        if (n >= 8) {
            if (n <= 16) {
                std::memcpy(d, p, 8);
                std::memcpy(d + n - 8, p + n - 8, 8);
            } else {
                std::memcpy(d, p, n);
            }
        } else if (n >= 4) {
            std::memcpy(d, p, 4);
            std::memcpy(d + n - 4, p + n - 4, 4);
        } else if (n > 0) {
            d[0] = p[0];
            d[n / 2] = p[n / 2];
            d[n - 1] = p[n - 1];
        }
        cursor_ += n;
    }
    void put(char c)
    {
        ensure(1);
        raw(c);
    }
    void put(std::string_view s)
    {
        ensure(s.size());
        raw(s.data(), s.size());
    }
    std::size_t size() const { return cursor_ ? std::size_t(cursor_ - buffer_.data()) : 0; }
    std::string take()
    {
        buffer_.resize(static_cast<std::size_t>(cursor_ - buffer_.data()));
        return std::move(buffer_);
    }

private:
    // Grows without filling: only bytes written are ever touched, and a move copies only the
    // bytes used so far. A large output is then built with about one pass over its pages.
    [[gnu::noinline]] void grow(std::size_t more)
    {
        const auto used = cursor_ ? static_cast<std::size_t>(cursor_ - buffer_.data()) : 0;
        // At least doubling keeps the total cost of copying proportional to the output.
        const std::size_t size = std::max(buffer_.size() * 2, used + more);
        // The size is cut to the used bytes first, so that the enlargement below has only those to
        // carry over.
        buffer_.resize_and_overwrite(used, [used](char *, std::size_t) { return used; });
        buffer_.resize_and_overwrite(size, [size](char *, std::size_t) { return size; });
        // The buffer may have moved, so both pointers are derived again.
        cursor_ = buffer_.data() + used;
        limit_ = buffer_.data() + buffer_.size();
    }

    std::string buffer_;
    char *cursor_ = nullptr;
    char *limit_ = nullptr;
};

class Writer
{
public:
    // output_ is sized through pretty(), which reads indentUnit_, so indentUnit_ must stay
    // declared before output_. The bytes per node are only a first reservation; the buffer grows
    // if they fall short. Sorting applies to pretty styles only.
    Writer(const JSONTree &tree, JSONStyle style)
        : storage_(detail::TreeAccess::storage(tree))
        , indentUnit_(style.indentUnit())
        , sortKeys_(style.isPretty() && style.sortKeys())
        , output_(static_cast<std::size_t>(tree.nodeCount()) * (pretty() ? 24 : 16))
    { }

    // Where `node`'s text begins, once write() has written it.
    void report(NodeID node) { reported_ = node; }
    std::optional<std::size_t> reportedOffset() const { return reportedOffset_; }

    // Polls `stop` and reports the values written once each pollInterval values.
    void watch(std::stop_token stop, WorkProgress *progress)
    {
        stop_ = std::move(stop);
        progress_ = progress;
        if (progress_)
            progress_->total.store(
                static_cast<std::uint64_t>(storage_.nodeCount), std::memory_order_relaxed);
    }

    // None when the stop was requested.
    std::optional<std::string> write(NodeID start)
    {
        root_ = start;
        if (start == reported_)
            reportedOffset_ = 0;
        writeValue(node(start));
        std::uint64_t written = 0;
        while (!frames_.empty()) {
            if ((++written & (pollInterval - 1)) == 0) {
                if (progress_)
                    progress_->done.store(written, std::memory_order_relaxed);
                if (stop_.stop_requested())
                    return std::nullopt;
            }
            Frame &top = frames_.back();
            if (top.next == top.count) {
                const bool isObject = top.isObject;
                if (top.sorted)
                    sortedIds_.resize(top.begin);
                frames_.pop_back();
                if (pretty())
                    lineBreak(frames_.size());
                output_.put(isObject ? '}' : ']');
                continue;
            }
            const std::uint32_t index = top.next++;
            const NodeID id
                = top.sorted ? sortedIds_[top.begin + index] : storage_.pool[top.begin + index];
            const bool isObject = top.isObject;
            if (index > 0)
                output_.put(',');
            if (pretty())
                lineBreak(frames_.size());
            const Node &child = node(id);
            if (id == reported_)
                reportedOffset_ = output_.size();
            if (isObject) {
                writeString(storage_.key(child));
                if (pretty())
                    output_.put(std::string_view(": "));
                else
                    output_.put(':');
            }
            writeValue(child); // may push a frame: `top` is not used after this
        }
        if (pretty())
            output_.put('\n');
        if (progress_)
            progress_->done.store(
                progress_->total.load(std::memory_order_relaxed), std::memory_order_relaxed);
        return output_.take();
    }

private:
    // A container whose opening bracket is written and whose children are in progress. Empty
    // containers never get a frame.
    struct Frame
    {
        std::size_t begin; // in the tree's pool, or in sortedIds_ when sorted
        std::uint32_t count;
        std::uint32_t next;
        bool isObject;
        bool sorted;
    };

    bool pretty() const { return !indentUnit_.empty(); }

    static constexpr std::uint64_t pollInterval = 65536;

    static constexpr std::size_t deepEnoughToCount = 4096;

    // The bytes the line breaks of the pretty text of `start` take: each child's, one level
    // deeper than its container, and each non-empty container's closing one. Saturates.
    std::uint64_t lineBreakBytes(NodeID start) const
    {
        const std::uint64_t unit = indentUnit_.size();
        std::uint64_t total = 0;
        std::vector<std::pair<NodeID, std::uint64_t>> stack {{start, 0}};
        while (!stack.empty()) {
            const auto [id, depth] = stack.back();
            stack.pop_back();
            const Node &n = node(id);
            if (!isContainer(n.kind()))
                continue;
            const detail::ChildList list = storage_.list(n);
            if (list.count == 0)
                continue;
            total += list.count * (1 + (depth + 1) * unit) + 1 + depth * unit;
            if (total > outputLimit())
                return total;
            for (std::uint32_t i = 0; i < list.count; ++i) {
                const NodeID child = storage_.pool[list.begin + i];
                if (isContainer(node(child).kind()))
                    stack.push_back({child, depth + 1});
            }
        }
        return total;
    }

    // More than the machine's memory can never be built.
    static std::uint64_t outputLimit()
    {
        static const std::uint64_t limit = [] {
            const long pages = ::sysconf(_SC_PHYS_PAGES);
            const long pageSize = ::sysconf(_SC_PAGESIZE);
            return pages > 0 && pageSize > 0 ? std::uint64_t(pages) * std::uint64_t(pageSize)
                                             : std::uint64_t(std::string().max_size());
        }();
        return limit;
    }
    const Node &node(NodeID id) const { return storage_.nodes[static_cast<std::size_t>(id.raw)]; }

    void lineBreak(std::size_t depth)
    {
        // indentation_ caches a line feed followed by as many units as the deepest level so far
        // needed, and a prefix of it is written. With a unit of two spaces, depth 3 takes 1 + 3 *
        // 2 = 7 bytes.
        std::size_t size = 1 + depth * indentUnit_.size();
        while (indentation_.size() < size)
            indentation_ += indentation_.empty() ? std::string("\n") : std::string(indentUnit_);
        output_.put(std::string_view(indentation_).substr(0, size));
    }

    void writeValue(const Node &n)
    {
        switch (n.kind()) {
        case NodeKind::number:
        case NodeKind::bool_:
            output_.put(storage_.scalar(n));
            return;
        case NodeKind::null:
            output_.put(std::string_view("null"));
            return;
        case NodeKind::string:
            writeString(storage_.scalar(n));
            return;
        case NodeKind::object:
        case NodeKind::array:
            break;
        }
        const bool isObject = n.kind() == NodeKind::object;
        const detail::ChildList list = storage_.list(n);
        const std::uint32_t count = list.count;
        if (count == 0) {
            output_.put(std::string_view(isObject ? "{}" : "[]"));
            return;
        }
        output_.put(isObject ? '{' : '[');
        // Line breaks grow with depth: a deep tree's pretty text can be far larger than any
        // memory (1,000,000 nested arrays take about 10^12 bytes of indentation). Once the
        // writing goes this deep, the whole text's line breaks are counted, and a text that
        // cannot fit is refused as an allocation that cannot succeed, before gigabytes are
        // written. Shallower trees never pay for the count.
        if (pretty() && !counted_ && frames_.size() + 1 == deepEnoughToCount) {
            counted_ = true;
            if (lineBreakBytes(root_) > outputLimit())
                throw std::bad_alloc();
        }
        if (isObject && sortKeys_) {
            std::size_t begin = sortedIds_.size();
            appendSorted(n);
            frames_.push_back({begin, count, 0, true, true});
        } else {
            frames_.push_back({list.begin, count, 0, isObject, false});
        }
    }

    // Member ids in ascending order of their keys' NFC forms, equal keys in document order.
    void appendSorted(const Node &object)
    {
        auto kids = storage_.children(object);
        // These two can be shared by all objects: the sort is finished, and its ids copied out,
        // before any child is written.
        keyed_.clear();
        forms_.clear();
        for (NodeID id : kids) {
            std::string_view key = storage_.key(node(id));
            std::size_t form = 0;
            // An ASCII key is its own NFC form, so it stays a view into the storage and costs no
            // string.
            if (!detail::isASCII(key)) {
                forms_.push_back(detail::comparisonForm(key));
                form = forms_.size();
            }
            keyed_.push_back({key, id, form, keyed_.size()});
        }
        // Views into forms_ are taken once it no longer grows.
        for (Keyed &k : keyed_)
            if (k.form > 0)
                k.key = forms_[k.form - 1];
        // Stable through the position tie-break (std::stable_sort is deprecated under clang with
        // this standard library).
        std::sort(keyed_.begin(), keyed_.end(), [](const Keyed &a, const Keyed &b) {
            // Bytes compare as unsigned values, which for UTF-8 is code point order: "Z" comes
            // before "a", and "a" before "é".
            return a.key != b.key ? a.key < b.key : a.position < b.position;
        });
        for (const Keyed &k : keyed_)
            sortedIds_.push_back(k.id);
    }

    void writeString(std::string_view s)
    {
        static constexpr char hex[] = "0123456789abcdef";
        // Room for the quotes and every plain byte; an escape reserves its own extra bytes.
        output_.ensure(s.size() + 2);
        output_.raw('"');
        const char *p = s.data();
        const char *end = p + s.size();
        for (;;) {
            const char *run = detail::findStringSpecial(p, end);
            output_.raw(p, static_cast<std::size_t>(run - p));
            if (run == end)
                break;
            const auto c = static_cast<unsigned char>(*run);
            // Exactly enough for the worst case: six bytes of escape, the end - run - 1 bytes
            // after this one, and the closing quote. Later plain runs therefore need no
            // reservation of their own.
            output_.ensure(static_cast<std::size_t>(end - run) + 6);
            switch (c) {
            case '"':
                output_.raw("\\\"", 2);
                break;
            case '\\':
                output_.raw("\\\\", 2);
                break;
            case '\b':
                output_.raw("\\b", 2);
                break;
            case '\t':
                output_.raw("\\t", 2);
                break;
            case '\n':
                output_.raw("\\n", 2);
                break;
            case '\f':
                output_.raw("\\f", 2);
                break;
            case '\r':
                output_.raw("\\r", 2);
                break;
            default: {
                const char escape[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
                output_.raw(escape, 6);
            }
            }
            p = run + 1;
        }
        output_.raw('"');
    }

    struct Keyed
    {
        // Points into the storage at first, then into forms_ if the key needed a normalized form.
        std::string_view key;
        NodeID id;
        std::size_t form; // 1-based index into forms_, 0 when the key is its own form
        std::size_t position; // in document order
    };

    const TreeStorage &storage_;
    std::stop_token stop_;
    WorkProgress *progress_ = nullptr;
    NodeID root_ {};
    NodeID reported_ {-1};
    std::optional<std::size_t> reportedOffset_;
    bool counted_ = false; // the line breaks, once, when the writing first went deep
    std::string_view indentUnit_;
    bool sortKeys_;
    Output output_;
    std::vector<Frame> frames_;
    // The sorted lists of all open objects, one after another with the innermost last.
    std::vector<NodeID> sortedIds_;
    std::vector<Keyed> keyed_;
    std::vector<std::string> forms_;
    std::string indentation_;
};

} // namespace

std::string JSONSerializer::serialize(
    const JSONTree &tree, std::optional<NodeID> root, JSONStyle style)
{
    NodeID start = root ? *root : tree.root();
    assert(start.raw >= 0 && start.raw < tree.slotCount());
    return *Writer(tree, style).write(start);
}

std::optional<std::string> JSONSerializer::serialize(const JSONTree &tree,
    std::optional<NodeID> root, JSONStyle style, std::stop_token stop, WorkProgress *progress)
{
    NodeID start = root ? *root : tree.root();
    assert(start.raw >= 0 && start.raw < tree.slotCount());
    Writer writer(tree, style);
    writer.watch(std::move(stop), progress);
    return writer.write(start);
}

JSONSerializer::Reported JSONSerializer::serialize(
    const JSONTree &tree, std::optional<NodeID> root, JSONStyle style, NodeID reported)
{
    return *serialize(tree, root, style, reported, std::stop_token());
}

std::optional<JSONSerializer::Reported> JSONSerializer::serialize(const JSONTree &tree,
    std::optional<NodeID> root, JSONStyle style, NodeID reported, std::stop_token stop,
    WorkProgress *progress)
{
    NodeID start = root ? *root : tree.root();
    assert(start.raw >= 0 && start.raw < tree.slotCount());
    Writer writer(tree, style);
    writer.report(reported);
    writer.watch(std::move(stop), progress);
    auto text = writer.write(start);
    if (!text)
        return std::nullopt;
    return Reported {std::move(*text), writer.reportedOffset()};
}

} // namespace jsoncore
