#include "ByteScan.h"
#include "ParserDetail.h"
#include "Prefault.h"
#include "StructureScan.h"
#include "TreeStorage.h"

#include <jsoncore/JSONParser.h>
#include <jsoncore/WorkProgress.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

namespace jsoncore {

namespace detail {

namespace {

// What a check keeps of a string it reads instead of its decoded bytes: their number, which
// the text limit needs.
class DecodedLength
{
public:
    void assign(const char *begin, const char *end)
    {
        size_ = static_cast<std::size_t>(end - begin);
    }
    void append(const char *begin, const char *end)
    {
        size_ += static_cast<std::size_t>(end - begin);
    }
    void push_back(char) { ++size_; }
    std::size_t size() const { return size_; }
    const char *data() const { return nullptr; }

private:
    std::size_t size_ = 0;
};

// One parse: a pre-scan that counts the values, then a loop over the bytes with an explicit
// stack of open containers. The node table and the pool are reserved once from the count.
// Children of open containers gather at the far end of the pool, growing down towards the
// closed lists; when a container closes its children move next to the closed lists in one
// block, so every parsed list is contiguous and exact and nothing else holds them meanwhile.
// Without `building` the same loop only counts the values: one grammar for both, so that a
// check can never disagree with a parse, and the check holds nothing but its stack.
template<bool building>
class Parser
{
public:
    using Result = std::conditional_t<building, JSONTree, std::int64_t>;

    Parser(std::string_view text, std::stop_token stop, std::int64_t maxSlots,
        std::uint64_t maxTextBytes) requires(!building)
        : input_(text)
        , begin_(text.data())
        , p_(begin_)
        , end_(begin_ + text.size())
        , stop_(std::move(stop))
        , maxSlots_(maxSlots)
        , maxTextBytes_(maxTextBytes)
    { }

    // Not delegating: after a delegated constructor, a throw in this body would run the whole
    // destructor, and that exception path measurably slows the parse loop it is inlined into.
    Parser(std::shared_ptr<const std::string> text, std::stop_token stop, std::int64_t maxSlots,
        std::uint64_t maxTextBytes) requires building : input_(*text),
                                                        begin_(text->data()),
                                                        p_(begin_),
                                                        end_(begin_ + text->size()),
                                                        stop_(std::move(stop)),
                                                        maxSlots_(maxSlots),
                                                        maxTextBytes_(maxTextBytes),
                                                        storage_(std::make_shared<TreeStorage>())
    {
        storage_->source = std::move(text);
        // Nothing counted when the stop was requested meanwhile: the parse then stops at its
        // first poll, or grows its tables if it never reaches one.
        const StructureScan scan
            = StructureScan::count(input_, stop_, JSONParser::cancellationInterval);
        const auto slots = static_cast<std::size_t>(
            std::min<std::uint64_t>(scan.values() + 1, static_cast<std::uint64_t>(maxSlots_)));
        nodes_.reserve(slots);
        pool_.resize(std::max<std::size_t>(slots - 1, 1));
        storage_->keys.reserve(static_cast<std::size_t>(
            std::min<std::uint64_t>(scan.colons + 1, static_cast<std::uint64_t>(maxSlots_))));
        Node sentinel;
        storage_->setContainer(sentinel, NodeKind::array);
        nodes_.push_back(sentinel);
        // The tables are filled in order from here on; their pages are made ready ahead.
        prefault_.emplace(
            std::initializer_list<std::span<std::byte>> {
                std::as_writable_bytes(std::span(nodes_.data(), nodes_.capacity())),
                std::as_writable_bytes(
                    std::span(storage_->keys.data(), storage_->keys.capacity()))},
            stop_);
    }

    // Bytes parsed go to `progress` at each poll of the stop token.
    void reportTo(WorkProgress *progress)
    {
        progress_ = progress;
        if (progress_)
            progress_->total.store(input_.size(), std::memory_order_relaxed);
    }

    std::expected<Result, JSONParseError> run()
    {
        if (!parseDocument()) {
            if (cancelled_)
                return std::unexpected(JSONParseError::cancelled());
            return std::unexpected(JSONParseError::at(input_, errorOffset_, errorMessage_));
        }
        if (progress_)
            progress_->done.store(input_.size(), std::memory_order_relaxed);
        if constexpr (!building)
            return values_;
        else
            return tree();
    }

private:
    JSONTree tree()
    {
        assert(pendingCount_ == 1);
        pool_[poolUsed_] = pool_.back();
        ++poolUsed_;
        pool_.resize(poolUsed_);
        storage_->setChildren(nodes_[0], static_cast<std::uint32_t>(poolUsed_ - 1), 1, 1);
        TreeStorage &st = *storage_;
        st.nodeCount = static_cast<std::int64_t>(nodes_.size()) - 1;
        st.nodes = std::move(nodes_);
        st.pool = std::move(pool_);
        return TreeAccess::make(std::move(storage_));
    }

    struct Container
    {
        std::int32_t id;
        bool isObject;
        std::size_t firstPending;
    };

    std::int64_t pos() const { return p_ - begin_; }

    bool fail(const char *at, std::string_view message)
    {
        errorOffset_ = at - begin_;
        errorMessage_ = message;
        return false;
    }

    void skipWhitespace() { p_ = skipJSONWhitespace(p_, end_); }

    bool parseDocument()
    {
        if (input_.size() >= 3 && std::memcmp(begin_, "\xEF\xBB\xBF", 3) == 0)
            p_ += 3;
        std::int32_t parent = 0;
        clearKey();
        for (;;) {
            // A value starts here.
            if (pos() >= nextCancellationCheck_) {
                nextCancellationCheck_ = pos() + JSONParser::cancellationInterval;
                if (progress_)
                    progress_->done.store(
                        static_cast<std::uint64_t>(pos()), std::memory_order_relaxed);
                if (stop_.stop_requested()) {
                    cancelled_ = true;
                    return false;
                }
            }
            skipWhitespace();
            std::int32_t id;
            NodeKind kind;
            if (!parseValue(parent, id, kind))
                return false;
            if (isContainer(kind)) {
                const bool isObject = kind == NodeKind::object;
                skipWhitespace();
                if (p_ < end_ && *p_ == (isObject ? '}' : ']')) {
                    ++p_;
                } else {
                    stack_.push_back({id, isObject, pendingCount_});
                    parent = id;
                    if (!isObject) {
                        clearKey();
                    } else if (!parseKey()) {
                        return false;
                    }
                    continue;
                }
            }
            // Close what ends here, until a comma opens the next value.
            bool next = false;
            while (!stack_.empty()) {
                const Container top = stack_.back();
                skipWhitespace();
                if (p_ == end_)
                    return fail(
                        end_, top.isObject ? messages::unclosedObject : messages::unclosedArray);
                const char c = *p_;
                if (c == ',') {
                    ++p_;
                    parent = top.id;
                    if (top.isObject) {
                        skipWhitespace();
                        if (!parseKey())
                            return false;
                    } else {
                        clearKey();
                    }
                    next = true;
                    break;
                }
                if (c != (top.isObject ? '}' : ']'))
                    return fail(p_,
                        top.isObject ? messages::expectedCommaOrBrace
                                     : messages::expectedCommaOrBracket);
                ++p_;
                closeContainer(top);
                stack_.pop_back();
            }
            if (next)
                continue;
            skipWhitespace();
            if (p_ != end_)
                return fail(p_, messages::trailingContent);
            return true;
        }
    }

    // Pending child number k lies at pool_[size - 1 - k].
    void pushPending(NodeID id)
    {
        if (poolUsed_ + pendingCount_ == pool_.size()) {
            // Only when the count was a guess: the pending part moves to the new far end.
            const std::size_t old = pool_.size();
            pool_.resize(std::max<std::size_t>(2 * old, 16));
            std::copy_backward(pool_.begin() + static_cast<std::ptrdiff_t>(old - pendingCount_),
                pool_.begin() + static_cast<std::ptrdiff_t>(old), pool_.end());
        }
        ++pendingCount_;
        pool_[pool_.size() - pendingCount_] = id;
    }

    void closeContainer(const Container &c)
    {
        if constexpr (!building)
            return;
        const auto begin = static_cast<std::uint32_t>(poolUsed_);
        const std::size_t count = pendingCount_ - c.firstPending;
        NodeID *pending = pool_.data() + pool_.size() - pendingCount_;
        // Stored last child first: reverse in place, then slide down (the ranges may overlap).
        std::reverse(pending, pending + count);
        std::memmove(pool_.data() + poolUsed_, pending, count * sizeof(NodeID));
        poolUsed_ += count;
        pendingCount_ = c.firstPending;
        storage_->setChildren(nodes_[static_cast<std::size_t>(c.id)], begin,
            static_cast<std::uint32_t>(count), static_cast<std::uint32_t>(count));
    }

    // `value`: the node's word without its kind (a text word, or nothing for a container).
    bool appendNode(
        const char *at, std::int32_t parent, NodeKind kind, std::uint64_t value, std::int32_t &id)
    {
        // The sentinel takes a slot too.
        const std::int64_t slots
            = building ? static_cast<std::int64_t>(nodes_.size()) : values_ + 1;
        if (slots >= maxSlots_)
            return fail(at, messages::documentTooLarge);
        id = static_cast<std::int32_t>(slots);
        if constexpr (!building) {
            ++values_;
            return true;
        }
        Node &n = nodes_.emplace_back();
        n.parent = parent;
        n.value = value | static_cast<std::uint64_t>(kind);
        if (keyWord_) {
            std::vector<std::uint64_t> &keys = storage_->keys;
            n.key = static_cast<std::uint32_t>(keys.size());
            keys.push_back(keyWord_);
        }
        pushPending(NodeID {id});
        return true;
    }

    // A text of the source, or of the arena when it was assembled from escapes.
    // The common cases here, without the storage's general checks: a short text of the source
    // (one 8-byte load when 8 bytes are readable) and a longer one it can point into.
    std::uint64_t textWord(const char *text, std::size_t length)
    {
        if constexpr (!building)
            return 0;
        const bool inSource = text >= begin_ && text <= end_;
        if (length <= inlineTextCapacity && inSource && end_ - text >= 8) {
            std::uint64_t bytes;
            std::memcpy(&bytes, text, 8);
            const std::uint64_t keep = length ? ~std::uint64_t {0} >> (64 - 8 * length) : 0;
            return (bytes & keep) << 8 | static_cast<std::uint64_t>(length) << 5;
        }
        if (inSource && length > inlineTextCapacity
            && length < (std::uint64_t {1} << TextWord::lengthBits)
            && static_cast<std::uint64_t>(text - begin_)
                < (std::uint64_t {1} << TextWord::offsetBits))
            return TextWord::inSource(static_cast<std::uint64_t>(text - begin_), length);
        return storage_->keptWord({text, length});
    }

    bool parseValue(std::int32_t parent, std::int32_t &id, NodeKind &kind)
    {
        if (p_ == end_)
            return fail(end_, messages::expectedValue);
        const char *start = p_;
        switch (*p_) {
        case '"': {
            const char *text;
            std::size_t length;
            if (!parseString(text, length))
                return false;
            kind = NodeKind::string;
            return appendNode(start, parent, kind, textWord(text, length), id);
        }
        case '{':
            ++p_;
            kind = NodeKind::object;
            return appendNode(start, parent, kind, 0, id);
        case '[':
            ++p_;
            kind = NodeKind::array;
            return appendNode(start, parent, kind, 0, id);
        case 't':
            kind = NodeKind::bool_;
            return parseLiteral("true", kind, parent, id);
        case 'f':
            kind = NodeKind::bool_;
            return parseLiteral("false", kind, parent, id);
        case 'n':
            kind = NodeKind::null;
            return parseLiteral("null", kind, parent, id);
        case '-':
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9': {
            if (!scanNumber())
                return fail(start, messages::invalidNumber);
            const auto length = static_cast<std::size_t>(p_ - start);
            if (length > maxTextBytes_)
                return fail(start, messages::documentTooLarge);
            kind = NodeKind::number;
            return appendNode(start, parent, kind, textWord(start, length), id);
        }
        default:
            return fail(p_, messages::unexpectedValue);
        }
    }

    bool parseLiteral(std::string_view word, NodeKind kind, std::int32_t parent, std::int32_t &id)
    {
        const char *start = p_;
        if (static_cast<std::size_t>(end_ - p_) < word.size()
            || std::memcmp(p_, word.data(), word.size()) != 0)
            return fail(start, messages::unexpectedValue);
        p_ += word.size();
        // A null's scalar is empty; a boolean's is its word.
        return appendNode(start, parent, kind,
            kind == NodeKind::bool_ ? TextWord::inlined(word) : TextWord::inlined({}), id);
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)? ; the byte after it is not examined.
    bool scanNumber()
    {
        if (*p_ == '-')
            ++p_;
        if (p_ == end_ || !isDigit(*p_))
            return false;
        if (*p_ == '0') {
            ++p_;
        } else {
            p_ = skipDigits(p_, end_);
        }
        if (p_ < end_ && *p_ == '.') {
            ++p_;
            if (p_ == end_ || !isDigit(*p_))
                return false;
            p_ = skipDigits(p_, end_);
        }
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-'))
                ++p_;
            if (p_ == end_ || !isDigit(*p_))
                return false;
            p_ = skipDigits(p_, end_);
        }
        return true;
    }

    void clearKey() { keyWord_ = 0; }

    // At a member's key, whitespace already skipped: the key, then its colon.
    bool parseKey()
    {
        if (p_ == end_ || *p_ != '"')
            return fail(p_, messages::expectedKey);
        const char *text;
        std::size_t length;
        if (!parseString(text, length))
            return false;
        // Encoded now: the next string may reuse the scratch buffer before the member's node
        // exists. The empty key is word 0, which needs no entry of `keys`.
        keyWord_ = textWord(text, length);
        skipWhitespace();
        if (p_ == end_ || *p_ != ':')
            return fail(p_, messages::expectedColon);
        ++p_;
        return true;
    }

    // At the opening quote. The result points into the source when the string has no escapes;
    // otherwise it is assembled in `scratch` and kept in the arena (or inline when short).
    bool parseString(const char *&text, std::size_t &length)
    {
        const char *quote = p_;
        const char *q = findStringSpecial(quote + 1, end_);
        if (q == end_)
            return fail(quote, messages::unclosedString);
        if (*q == '"') {
            p_ = q + 1;
            return finishString(
                quote, quote + 1, static_cast<std::size_t>(q - quote - 1), text, length, false);
        }
        if (static_cast<unsigned char>(*q) < 0x20)
            return fail(q, messages::controlCharacter);
        scratch_.assign(quote + 1, q);
        for (;;) {
            // q is at a backslash here.
            const char *backslash = q;
            if (q + 1 == end_)
                return fail(quote, messages::unclosedString);
            switch (q[1]) {
            case '"':
            case '\\':
            case '/':
                scratch_.push_back(q[1]);
                q += 2;
                break;
            case 'b':
                scratch_.push_back('\b');
                q += 2;
                break;
            case 'f':
                scratch_.push_back('\f');
                q += 2;
                break;
            case 'n':
                scratch_.push_back('\n');
                q += 2;
                break;
            case 'r':
                scratch_.push_back('\r');
                q += 2;
                break;
            case 't':
                scratch_.push_back('\t');
                q += 2;
                break;
            case 'u':
                if (!parseUnicodeEscape(backslash, q))
                    return false;
                break;
            default:
                return fail(backslash, messages::invalidEscape);
            }
            const char *run = findStringSpecial(q, end_);
            scratch_.append(q, run);
            q = run;
            if (q == end_)
                return fail(quote, messages::unclosedString);
            if (*q == '"') {
                p_ = q + 1;
                return finishString(quote, scratch_.data(), scratch_.size(), text, length, true);
            }
            if (static_cast<unsigned char>(*q) < 0x20)
                return fail(q, messages::controlCharacter);
        }
    }

    bool finishString(const char *quote, const char *data, std::size_t size, const char *&text,
        std::size_t &length, bool assembled)
    {
        if (size > maxTextBytes_)
            return fail(quote, messages::documentTooLarge);
        length = size;
        if constexpr (building)
            text = assembled && size > inlineTextCapacity ? keptDecoded({data, size}) : data;
        else
            text = data;
        return true;
    }

    // A decoded text (longer than inline) in the arena. Documents repeat texts, escaped ones
    // included, and each copy would cost its bytes again: a direct-mapped cache of the texts
    // kept so far, sized by the input, hands back an equal one instead. Arena texts never
    // change, so nodes may share them. A slot holds the last text that hashed to it, so a miss
    // costs one comparison at most and the cache never grows.
    const char *keptDecoded(std::string_view text)
    {
        if (decoded_.empty()) {
            std::size_t slots = minDecodedSlots;
            while (slots < maxDecodedSlots && slots * bytesPerDecodedSlot < input_.size())
                slots *= 2;
            decoded_.resize(slots);
        }
        const std::uint64_t hash = sampleHash(text);
        const auto check = static_cast<std::uint32_t>(hash >> 32);
        // finishString refuses texts of 2^32 bytes or more (maxTextBytes is at most 2^32 - 1).
        const auto size = static_cast<std::uint32_t>(text.size());
        DecodedSlot &slot = decoded_[hash & (decoded_.size() - 1)];
        if (slot.check == check && slot.size == size
            && std::memcmp(slot.data, text.data(), size) == 0)
            return slot.data;
        const char *kept = storage_->arena.copy(text);
        slot = {kept, size, check};
        return kept;
    }

    // Of the length and three 8-byte samples (head, middle, tail): enough to tell most texts
    // apart, at a cost that does not grow with the text. `text` has more than 7 bytes.
    static std::uint64_t sampleHash(std::string_view text)
    {
        const auto load = [&](std::size_t at) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + at, 8);
            return word;
        };
        const std::size_t n = text.size();
        std::uint64_t h = n * 0x9E3779B97F4A7C15ull;
        for (const std::uint64_t word : {load(0), load((n - 8) / 2), load(n - 8)}) {
            h = (h ^ word) * 0xBF58476D1CE4E5B9ull;
            h ^= h >> 31;
        }
        return h;
    }

    // Four hex digits at `at`; errors at the escape's own positions.
    bool readHex4(const char *at, std::uint32_t &value)
    {
        if (end_ - at < 4)
            return fail(at, messages::incompleteUnicodeEscape);
        value = 0;
        for (int i = 0; i < 4; ++i) {
            char c = at[i];
            std::uint32_t digit;
            if (c >= '0' && c <= '9')
                digit = static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                digit = static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                digit = static_cast<std::uint32_t>(c - 'A' + 10);
            else
                return fail(at + i, messages::invalidHexDigit);
            value = value * 16 + digit;
        }
        return true;
    }

    // At `\u`: decodes one escape or a surrogate pair and moves q past it.
    bool parseUnicodeEscape(const char *backslash, const char *&q)
    {
        std::uint32_t value;
        if (!readHex4(backslash + 2, value))
            return false;
        q = backslash + 6;
        if (value >= 0xDC00 && value <= 0xDFFF)
            return fail(backslash, messages::unpairedSurrogate);
        if (value >= 0xD800 && value <= 0xDBFF) {
            if (end_ - q < 2 || q[0] != '\\' || q[1] != 'u')
                return fail(backslash, messages::unpairedSurrogate);
            std::uint32_t low;
            if (!readHex4(q + 2, low))
                return false;
            if (low < 0xDC00 || low > 0xDFFF)
                return fail(backslash, messages::invalidSurrogate);
            value = 0x10000 + (value - 0xD800) * 0x400 + (low - 0xDC00);
            q += 6;
        }
        appendUTF8(value);
        return true;
    }

    void appendUTF8(std::uint32_t cp)
    {
        if (cp < 0x80) {
            scratch_.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            scratch_.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            scratch_.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            scratch_.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            scratch_.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            scratch_.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            scratch_.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            scratch_.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            scratch_.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            scratch_.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }

    std::string_view input_;
    const char *begin_;
    const char *p_;
    const char *end_;
    std::stop_token stop_;
    WorkProgress *progress_ = nullptr;
    std::int64_t maxSlots_;
    std::uint64_t maxTextBytes_;
    std::int64_t nextCancellationCheck_ = JSONParser::cancellationInterval;
    std::shared_ptr<TreeStorage> storage_; // holds the source and the arena while parsing
    std::vector<Node> nodes_;
    std::vector<NodeID> pool_;
    std::vector<Container> stack_;
    std::size_t poolUsed_ = 0; // closed lists at the front of pool_
    std::size_t pendingCount_ = 0; // children of open containers at its back
    std::conditional_t<building, std::string, DecodedLength> scratch_;
    struct DecodedSlot
    {
        const char *data = nullptr;
        std::uint32_t size = 0; // 0: empty, as kept texts are longer than inline
        std::uint32_t check = 0; // the hash's high half
    };
    // One slot per this many bytes of input, within the bounds: at most 1 MiB of slots, freed
    // with the parser.
    static constexpr std::size_t bytesPerDecodedSlot = 1024;
    static constexpr std::size_t minDecodedSlots = 64, maxDecodedSlots = 65536;
    std::vector<DecodedSlot> decoded_;
    std::uint64_t keyWord_ = 0;
    std::int64_t values_ = 0; // what a check counts instead
    bool cancelled_ = false;
    std::int64_t errorOffset_ = 0;
    std::string_view errorMessage_;
    // Last, so that its threads are joined before the tables they populate are freed.
    std::optional<Prefault> prefault_;
};

} // namespace

std::expected<JSONTree, JSONParseError> parse(std::shared_ptr<const std::string> text,
    std::stop_token stop, std::int64_t maxSlots, std::uint64_t maxTextBytes, WorkProgress *progress)
{
    assert(text);
    assert(maxTextBytes <= std::numeric_limits<std::uint32_t>::max());
    Parser<true> parser(std::move(text), std::move(stop), maxSlots, maxTextBytes);
    parser.reportTo(progress);
    return parser.run();
}

std::expected<std::int64_t, JSONParseError> check(
    std::string_view text, std::stop_token stop, std::int64_t maxSlots, std::uint64_t maxTextBytes)
{
    assert(maxTextBytes <= std::numeric_limits<std::uint32_t>::max());
    return Parser<false>(text, std::move(stop), maxSlots, maxTextBytes).run();
}

} // namespace detail

std::expected<JSONTree, JSONParseError> JSONParser::parse(
    std::shared_ptr<const std::string> text, std::stop_token stop)
{
    return detail::parse(std::move(text), std::move(stop), JSONTree::maxSlots);
}

std::expected<JSONTree, JSONParseError> JSONParser::parse(
    std::shared_ptr<const std::string> text, std::stop_token stop, WorkProgress *progress)
{
    return detail::parse(
        std::move(text), std::move(stop), JSONTree::maxSlots, JSONParser::maxTextBytes, progress);
}

std::expected<JSONTree, JSONParseError> JSONParser::parse(
    std::string_view text, std::stop_token stop)
{
    return parse(std::make_shared<const std::string>(text), std::move(stop));
}

std::expected<std::int64_t, JSONParseError> JSONParser::check(
    std::string_view text, std::stop_token stop)
{
    return detail::check(text, std::move(stop), JSONTree::maxSlots);
}

} // namespace jsoncore
