// The layout behind JSONTree, shared by the parser and the serializer.
//
// A node record is 16 bytes: its parent, the index of its key in `keys` (0: no key) and one
// 8-byte word for its kind and value. The low byte of a text word says how the text is held:
// up to 7 bytes inline in the word itself; longer texts of the source text (below 64 GiB into
// it and shorter than 1 MiB) as its offset and length; any other text as an index into `texts`,
// views into the source or into the tree's arena, which never move (a parse keeps a decoded text
// that repeats once, and the nodes share it). Keys use the same words.
// A container's word holds its children list in `pool` instead: begin and count (the capacity
// equals the count) while the count is below 2^24 and the list is exact, else the index of an
// entry {begin, count, capacity} in `lists`. Parsed lists lie in the pool contiguously and
// exactly; a list that must grow on an edit moves to the end of the pool with room to spare (the
// old place is abandoned, never reused).
//
// An array of small numbers (up to 7 bytes each) thus costs 20 bytes per value (the record and
// its pool entry), a member 28 (and its key's `texts` entry when the key needs one); records,
// keys and pool are reserved once from the parser's pre-scan.
//
// Limits: none new. Ids stay below 2^31 (JSONTree::maxSlots, refused by the parser with
// messages::documentTooLarge, "El documento es demasiado grande"). `texts` indices are 32-bit:
// a parse takes at most a key and a scalar entry per slot, and an edit reuses the entry its node
// already had, so only billions of edits that move one text in and out of line could exhaust
// them (asserted). The storage sets no text length or source size limit: what exceeds the
// compact forms goes to `texts` (the parser refuses texts over JSONParser::maxTextBytes).
#pragma once

#include <jsoncore/JSONTree.h>

#include <cassert>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace jsoncore::detail {

inline constexpr std::uint32_t inlineTextCapacity = 7;
inline constexpr std::int32_t noParent = -1;

struct Node
{
    std::int32_t parent = noParent;
    std::uint32_t key = 0; // in TreeStorage::keys; 0 is the empty key
    std::uint64_t value = static_cast<std::uint64_t>(NodeKind::null); // see TextWord, ListWord

    NodeKind kind() const { return static_cast<NodeKind>(value & 7); }
};
static_assert(sizeof(Node) == 16);

// What an element of a parsed array of small scalars costs: its record and its pool entry.
inline constexpr std::size_t bytesPerSmallElement = 20;
static_assert(bytesPerSmallElement == sizeof(Node) + sizeof(NodeID));

struct ChildList
{
    std::uint32_t begin = 0;
    std::uint32_t count = 0;
    std::uint32_t capacity = 0;
};

// The text forms of a word (bits 3-4; bits 0-2 are the node's kind in a value word).
struct TextWord
{
    static constexpr std::uint64_t inlineForm = 0, sourceForm = 1, tableForm = 2;
    static constexpr unsigned offsetBits = 36, lengthBits = 20;

    static std::uint64_t form(std::uint64_t w) { return (w >> 3) & 3; }
    static std::uint64_t inlined(std::string_view text)
    {
        std::uint64_t w = inlineForm << 3 | static_cast<std::uint64_t>(text.size()) << 5;
        if (!text.empty())
            std::memcpy(reinterpret_cast<unsigned char *>(&w) + 1, text.data(), text.size());
        return w;
    }
    static std::uint64_t inSource(std::uint64_t offset, std::uint64_t length)
    {
        return sourceForm << 3 | offset << 8 | length << (8 + offsetBits);
    }
    static std::uint64_t inTable(std::uint32_t index)
    {
        return tableForm << 3 | static_cast<std::uint64_t>(index) << 32;
    }
};

// A container's word: bit 3 set when the list is an entry of `lists`.
struct ListWord
{
    static constexpr std::uint64_t tableFlag = 8;
    static constexpr std::uint32_t maxInlineCount = (1u << 24) - 1;
};

// Append-only storage for texts that have no home in the source. Blocks never move, so
// pointers stay valid; a copy shares the filled blocks and writes only into blocks of its own.
class Arena
{
public:
    Arena() = default;
    Arena(const Arena &other) : blocks_(other.blocks_), reserved_(other.reserved_) { }
    Arena &operator=(const Arena &) = delete;

    const char *copy(std::string_view text)
    {
        if (text.size() > left_) {
            std::size_t size = std::max<std::size_t>(text.size(), blockSize);
            blocks_.push_back(std::shared_ptr<char[]>(new char[size]));
            reserved_ += size;
            cursor_ = blocks_.back().get();
            left_ = size;
        }
        char *at = cursor_;
        std::memcpy(at, text.data(), text.size());
        cursor_ += text.size();
        left_ -= text.size();
        return at;
    }
    // Blocks and their table, shared ones included.
    std::size_t reservedBytes() const
    {
        return reserved_ + blocks_.capacity() * sizeof(blocks_[0]);
    }

private:
    static constexpr std::size_t blockSize = 64 * 1024;
    std::vector<std::shared_ptr<char[]>> blocks_;
    char *cursor_ = nullptr;
    std::size_t left_ = 0;
    std::size_t reserved_ = 0;
};

struct TreeStorage
{
    std::vector<Node> nodes;
    std::vector<std::uint64_t> keys {0};
    std::vector<NodeID> pool;
    std::vector<ChildList> lists;
    std::vector<std::string_view> texts;
    std::shared_ptr<const std::string> source;
    Arena arena;
    std::int64_t nodeCount = 0;

    std::string_view key(const Node &n) const { return text(keys[n.key]); }
    std::string_view scalar(const Node &n) const
    {
        return isContainer(n.kind()) ? std::string_view() : text(n.value);
    }

    ChildList list(const Node &n) const
    {
        if (!isContainer(n.kind()))
            return {};
        if (n.value & ListWord::tableFlag)
            return lists[n.value >> 32];
        const auto count = static_cast<std::uint32_t>(n.value >> 40);
        return {static_cast<std::uint32_t>(n.value >> 8), count, count};
    }
    std::uint32_t childCount(const Node &n) const { return list(n).count; }
    std::span<const NodeID> children(const Node &n) const
    {
        const ChildList l = list(n);
        if (l.count == 0)
            return {};
        return {pool.data() + l.begin, l.count};
    }
    std::span<NodeID> mutableChildren(const Node &n)
    {
        const ChildList l = list(n);
        if (l.count == 0)
            return {};
        return {pool.data() + l.begin, l.count};
    }

    // Makes the node a container of this kind with no children.
    void setContainer(Node &n, NodeKind kind)
    {
        assert(isContainer(kind));
        n.value = static_cast<std::uint64_t>(kind);
    }
    void setChildren(Node &n, std::uint32_t begin, std::uint32_t count, std::uint32_t capacity)
    {
        const std::uint64_t kind = n.value & 7;
        if (n.value & ListWord::tableFlag) {
            lists[n.value >> 32] = {begin, count, capacity};
        } else if (count == capacity && count <= ListWord::maxInlineCount) {
            n.value = kind | static_cast<std::uint64_t>(begin) << 8
                | static_cast<std::uint64_t>(count) << 40;
        } else {
            n.value = kind | ListWord::tableFlag | static_cast<std::uint64_t>(lists.size()) << 32;
            lists.push_back({begin, count, capacity});
        }
    }

    // The text is copied where it must be: source texts are kept by reference, others copied
    // into the arena unless inline.
    void setKey(Node &n, std::string_view text)
    {
        if (n.key != 0) {
            keys[n.key] = word(text, keys[n.key]);
        } else if (!text.empty()) {
            // The word first: `text` may lie in `keys`, which the new entry can move.
            const std::uint64_t w = word(text);
            n.key = static_cast<std::uint32_t>(keys.size());
            keys.push_back(w);
        }
    }
    void setScalar(Node &n, NodeKind kind, std::string_view text)
    {
        assert(!isContainer(kind));
        const std::uint64_t old = isContainer(n.kind()) ? 0 : n.value & ~std::uint64_t {7};
        n.value = word(text, old) | static_cast<std::uint64_t>(kind);
    }

    std::string_view text(const std::uint64_t &w) const
    {
        switch (TextWord::form(w)) {
        case TextWord::inlineForm:
            return {reinterpret_cast<const char *>(&w) + 1, static_cast<std::size_t>((w >> 5) & 7)};
        case TextWord::sourceForm:
            return {source->data() + ((w >> 8) & ((std::uint64_t {1} << TextWord::offsetBits) - 1)),
                static_cast<std::size_t>(w >> (8 + TextWord::offsetBits))};
        default:
            return texts[w >> 32];
        }
    }

    // The word for `text`, kept alive as it must be; a `texts` entry the old word had is reused.
    std::uint64_t word(std::string_view text, std::uint64_t old = 0)
    {
        if (text.size() <= inlineTextCapacity || inSource(text))
            return keptWord(text, old);
        return keptWord({arena.copy(text), text.size()}, old);
    }

    // The word for a text that lives in the source or the arena already (or is inline).
    std::uint64_t keptWord(std::string_view text, std::uint64_t old = 0)
    {
        if (text.size() <= inlineTextCapacity)
            return TextWord::inlined(text);
        if (text.size() < (std::uint64_t {1} << TextWord::lengthBits) && inSource(text)) {
            const auto offset = static_cast<std::uint64_t>(text.data() - source->data());
            if (offset < (std::uint64_t {1} << TextWord::offsetBits))
                return TextWord::inSource(offset, text.size());
        }
        if (TextWord::form(old) == TextWord::tableForm) {
            texts[old >> 32] = text;
            return TextWord::inTable(static_cast<std::uint32_t>(old >> 32));
        }
        assert(texts.size() < std::numeric_limits<std::uint32_t>::max());
        texts.push_back(text);
        return TextWord::inTable(static_cast<std::uint32_t>(texts.size() - 1));
    }

    bool inSource(std::string_view text) const
    {
        return source && text.data() >= source->data()
            && text.data() + text.size() <= source->data() + source->size();
    }
};

// Appends child to the parent's list; nodeCount is the caller's business.
void linkChild(TreeStorage &st, std::int32_t parent, NodeID child);

struct TreeAccess
{
    static const TreeStorage &storage(const JSONTree &tree) { return *tree.storage_; }
    static JSONTree make(std::shared_ptr<TreeStorage> storage)
    {
        return JSONTree(std::move(storage));
    }
};

} // namespace jsoncore::detail
