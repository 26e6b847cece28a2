// A pass over JSON text ahead of the parse that counts, outside strings, the commas, colons,
// opening brackets and the empty pairs "[]" and "{}", 64 bytes at a time. For a valid document
// that gives its exact number of values (1 + commas + openings - empty pairs, when no empty
// container holds whitespace) and of members (colons), so the parser can reserve its tables once.
// For invalid text the counts still bound what the parser builds before it stops: every value
// after a container's first follows a comma, and the prefix the parser accepts quotes exactly
// as this pass does.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string_view>

namespace jsoncore::detail {

class StructureScan
{
public:
    static constexpr std::size_t blockSize = 64;

    std::uint64_t commas = 0;
    std::uint64_t colons = 0;
    std::uint64_t openings = 0;
    std::uint64_t emptyPairs = 0;

    // The counts of the whole text, polling `stop` once each `pollBytes`; all zero when the stop
    // was requested meanwhile. A large text is counted in pieces on several threads at once.
    static StructureScan count(
        std::string_view text, const std::stop_token &stop, std::size_t pollBytes);

    // Values a valid document of the text scanned holds.
    std::uint64_t values() const { return 1 + commas + openings - emptyPairs; }

    // Whole blocks of [p, end); returns where the unscanned rest begins. Uses AVX2 where the
    // processor has it.
    const char *blocks(const char *p, const char *end);
    // The same with SSE2 only, as on processors without AVX2.
    const char *baselineBlocks(const char *p, const char *end);

    // The rest, fewer than blockSize bytes, padded with spaces.
    void finish(const char *p, const char *end);

    // One block's bytes of each kind, bit i for byte i.
    struct Masks
    {
        std::uint64_t quote, backslash, comma, colon, open, close;
    };

    // The counts and what one block hands the next. The loops keep a copy in registers: the
    // text's bytes could alias members.
    struct State
    {
        std::uint64_t commas = 0, colons = 0, openings = 0, emptyPairs = 0;
        std::uint64_t escapeCarry = 0; // the last block ended in an unescaped backslash
        std::uint64_t insideCarry = 0; // all ones when the last block ended inside a string
        std::uint64_t openCarry = 0; // the last block ended in an opening bracket
    };

    // A piece of a larger text, scanned on its own (on a thread of its own) without knowing
    // whether it begins inside a string: it is counted both ways at once, and add() takes the
    // way the pieces before it say. A piece begins where pieceStart() puts it.
    class Piece
    {
    public:
        Piece();
        const char *blocks(const char *p, const char *end);
        void finish(const char *p, const char *end);

    private:
        friend class StructureScan;
        State outside_, inside_; // the escapes are tracked in outside_ only
    };
    // The first position at or after `at` (and before `end`, else `end`) that follows no
    // backslash and no opening bracket, so that no escape and no empty pair spans the cut.
    static const char *pieceStart(const char *at, const char *end);
    // Appends the counts of the piece that follows what this scan has counted so far.
    void add(const Piece &piece);

private:
    State state_;

    void publish()
    {
        commas = state_.commas;
        colons = state_.colons;
        openings = state_.openings;
        emptyPairs = state_.emptyPairs;
    }
};

} // namespace jsoncore::detail
