// The layout behind JSONTree, shared by the parser and the serializer.
//
// A node record is 32 bytes. Texts of up to 8 bytes live inside the record; longer ones point
// into the immutable source text the tree was parsed from, or into the tree's arena. A
// container's record holds, instead of a scalar, the place of its children list in `pool`:
// lists of parsed containers lie there contiguously; a list that must grow on an edit moves to
// the end of the pool with room to spare (the old place is abandoned, never reused).
#pragma once

#include <jsoncore/JSONTree.h>

#include <cassert>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace jsoncore::detail {

inline constexpr std::uint32_t inlineTextCapacity = 8;
inline constexpr std::int32_t noParent = -1;

struct Node
{
    std::int32_t parent = noParent;
    NodeKind kind = NodeKind::null;
    std::uint8_t reserved[3] = {};
    std::uint32_t keyLength = 0;
    std::uint32_t valueLength = 0; // scalar length, or child count for a container
    unsigned char keyBytes[8] = {}; // the text itself, or a pointer to it
    unsigned char valueBytes[8] = {}; // likewise; for a container: pool begin, capacity

    std::string_view key() const { return view(keyBytes, keyLength); }
    std::string_view scalar() const
    {
        return isContainer(kind) ? std::string_view() : view(valueBytes, valueLength);
    }

    std::uint32_t childCount() const { return isContainer(kind) ? valueLength : 0; }
    std::uint32_t childBegin() const { return load32(valueBytes); }
    std::uint32_t childCapacity() const { return load32(valueBytes + 4); }
    void setChildren(std::uint32_t begin, std::uint32_t count, std::uint32_t capacity)
    {
        valueLength = count;
        std::memcpy(valueBytes, &begin, 4);
        std::memcpy(valueBytes + 4, &capacity, 4);
    }

    // `text` must stay alive as long as the node: inline, source or arena.
    static void store(
        unsigned char *bytes, std::uint32_t &length, const char *text, std::uint32_t size)
    {
        length = size;
        if (size <= inlineTextCapacity) {
            std::memset(bytes, 0, 8);
            if (size)
                std::memcpy(bytes, text, size);
        } else {
            std::memcpy(bytes, &text, sizeof text);
        }
    }

private:
    static std::string_view view(const unsigned char *bytes, std::uint32_t length)
    {
        if (length <= inlineTextCapacity)
            return {reinterpret_cast<const char *>(bytes), length};
        const char *p;
        std::memcpy(&p, bytes, sizeof p);
        return {p, length};
    }
    static std::uint32_t load32(const unsigned char *bytes)
    {
        std::uint32_t v;
        std::memcpy(&v, bytes, 4);
        return v;
    }
};
static_assert(sizeof(Node) == 32);

// Append-only storage for texts that have no home in the source. Blocks never move, so
// pointers stay valid; a copy shares the filled blocks and writes only into blocks of its own.
class Arena
{
public:
    Arena() = default;
    Arena(const Arena &other)
        : blocks_(other.blocks_), used_(other.used_), reserved_(other.reserved_)
    { }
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
        used_ += text.size();
        return at;
    }
    std::size_t usedBytes() const { return used_; }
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
    std::size_t used_ = 0;
    std::size_t reserved_ = 0;
};

struct TreeStorage
{
    std::vector<Node> nodes;
    std::vector<NodeID> pool;
    std::shared_ptr<const std::string> source;
    Arena arena;
    std::int64_t nodeCount = 0;

    // Keeps `text` reachable for the node's lifetime: the source already is, others are copied.
    const char *keep(std::string_view text)
    {
        if (text.size() <= inlineTextCapacity)
            return text.data();
        if (source && text.data() >= source->data()
            && text.data() + text.size() <= source->data() + source->size())
            return text.data();
        return arena.copy(text);
    }

    std::span<const NodeID> children(const Node &n) const
    {
        std::uint32_t count = n.childCount();
        if (count == 0)
            return {};
        return {pool.data() + n.childBegin(), count};
    }
    std::span<NodeID> mutableChildren(const Node &n)
    {
        std::uint32_t count = n.childCount();
        if (count == 0)
            return {};
        return {pool.data() + n.childBegin(), count};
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
