// TextStoreSession: editing sessions on a TextStore, every step checked against a plain
// std::string holding the same text. The unit test drives them from a seeded generator, the fuzz
// target from its input bytes; both answer the same questions through StoreChoices, so one
// runner holds every check.
//
// After every step: the store's bytes, size, line count, every line's start and end (or a sample
// of them in a long text), the line, UTF-16 offset and column of sampled offsets (around the
// edit among them), the offsets of sampled UTF-16 units and line columns, and the chunks of a
// sampled range all agree with what a naive scan of the string gives; the removed bytes an edit
// reports are the model's; and each kept snapshot still reads the text it had when taken. Undo
// and redo apply the recorded edits' inverses and the edits again.
//
//   RandomChoices choices(seed);
//   if (auto failure = storecheck::runSession(original, choices, 2000))
//       ADD_FAILURE() << failure->property << "\n  " << failure->detail;
#pragma once

#include "text/store/TextSnapshot.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace storecheck {

// The byte decoder takes an opcode modulo count: do not reorder.
enum class StoreOp : std::uint8_t { insert, erase, replace, undo, redo, snapshot, count };

// The source of every decision; numbers choose among n things modulo n.
class StoreChoices
{
public:
    virtual ~StoreChoices() = default;
    // Nothing ends the session.
    virtual std::optional<StoreOp> operation() = 0;
    virtual std::uint64_t number() = 0;
};

struct Failure
{
    std::string property;
    // Why, then the original and every step so far, to replay it.
    std::string detail;
};

// Runs at most maxSteps operations on a store opened on `original`; the first failed check.
std::optional<Failure> runSession(
    std::string original, StoreChoices &choices, std::size_t maxSteps);

// The first query of `text` that disagrees with `model`, checked at offsets sampled from `salt`
// and at those around `near`; nothing when all agree.
std::optional<std::string> compare(
    const corvid::TextSnapshot &text, std::string_view model, std::uint64_t salt, std::size_t near);

// What inserted texts are made of: LF, CR LF, lone CRs, U+2028, a byte order mark, NUL,
// combining marks, emoji sequences, plain runs.
const std::vector<std::string> &fragments();

// `s` with control and non-ASCII bytes escaped, for a failure's detail.
std::string escaped(std::string_view s);

} // namespace storecheck
