/*
 * Drives a text store through a sequence of edits, undos, redos and snapshots while applying the
 * same changes to a plain string. Choices come from the caller; after each step the store's
 * current snapshot is compared with a table built by scanning that string, and the snapshots kept
 * so far are read again. An edit enters the string only once its reported removed bytes have
 * matched, since that report is what the string and both undo stacks then rely on. The first
 * disagreement ends the session, with the log of steps attached.
 */
#include "TextStoreSession.h"

#include "text/store/TextStore.h"

#include <algorithm>
#include <memory>
#include <sstream>

using corvid::TextEdit;
using corvid::TextSnapshot;
using corvid::TextStore;

namespace storecheck {

namespace {

// The text as a naive scan sees it: line starts (0 and after every LF, nothing else) and the
// UTF-16 units before each byte.
struct Model
{
    // A view, so the scanned string must outlive the model and stay unmodified while the model is
    // in use.
    std::string_view text;
    // Starting with 0 gives an empty text one line. "a\n" yields {0, 2}: two lines, the second
    // empty.
    std::vector<std::size_t> starts {0};
    std::vector<std::size_t> units; // units[p]: before byte p, for every p <= size
    std::vector<std::size_t> boundaries; // code point starts, then the size

    explicit Model(std::string_view t) : text(t)
    {
        units.reserve(t.size() + 1);
        std::size_t count = 0;
        for (std::size_t i = 0; i < t.size(); ++i) {
            const auto c = static_cast<unsigned char>(t[i]);
            units.push_back(count);
            // Continuation bytes start no code point and add no units, while a lead byte of 0xF0
            // or more adds two, for a surrogate pair. For "a", a four-byte emoji and "b", units is
            // {0, 1, 3, 3, 3, 3, 4} and boundaries is {0, 1, 5, 6}.
            if ((c & 0xC0) != 0x80) {
                boundaries.push_back(i);
                count += c >= 0xF0 ? 2 : 1;
            }
            if (c == '\n')
                starts.push_back(i + 1);
        }
        // The closing entry makes units[size] valid and units.back() the total, even for an empty
        // text.
        units.push_back(count);
        boundaries.push_back(t.size());
    }

    std::size_t lineOf(std::size_t offset) const
    {
        return std::size_t(std::upper_bound(starts.begin(), starts.end(), offset) - starts.begin())
            - 1;
    }
    // A CR before the LF still counts as part of the line, because only LF ends one here.
    std::size_t lineEnd(std::size_t line) const
    {
        if (line + 1 >= starts.size())
            return text.size();
        return starts[line + 1] - 1; // the line's LF
    }
    // A unit inside a surrogate pair rounds down to the first byte of its code point: with "a", an
    // emoji and "b", unit 2 gives byte 1. Units at or past the total give the size.
    std::size_t byteOffset(std::size_t u) const
    {
        if (u >= units.back())
            return text.size();
        // The last code point starting at or before unit u.
        const auto after = std::upper_bound(boundaries.begin(), boundaries.end(), u,
            [this](std::size_t value, std::size_t b) { return value < units[b]; });
        return *(after - 1);
    }
    // Steps back from continuation bytes to the lead byte. The size itself is a boundary and is
    // returned unchanged, as is anything beyond it after clamping.
    std::size_t boundary(std::size_t offset) const
    {
        offset = std::min(offset, text.size());
        while (offset > 0 && offset < text.size() && (text[offset] & 0xC0) == 0x80)
            --offset;
        return offset;
    }
};

// A small generator for the sampled positions, so that a check is the same for the same salt.
struct Sampler
{
    std::uint64_t state;
    std::uint64_t next()
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // The low bits of a generator modulo a power of two repeat with short periods, so they are
        // dropped before next() % n can expose them.
        return state >> 33;
    }
    std::size_t below(std::size_t n) { return n == 0 ? 0 : std::size_t(next() % n); }
};

template<typename T>
std::optional<std::string> differ(const std::string &what, std::size_t at, T got, T expected)
{
    if (got == expected)
        return std::nullopt;
    std::ostringstream out;
    out << what << "(" << at << ") is " << got << ", expected " << expected;
    return out.str();
}

} // namespace

// The backslash is escaped too, as \x5c, so a literal "\x0a" in the text cannot be confused with
// an escaped LF.
std::string escaped(std::string_view s)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const char ch : s) {
        // Without the cast, a byte such as 0xE9 could be negative where char is signed, and c >> 4
        // would index before the digits.
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += ch;
        } else {
            out += "\\x";
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

// Built once and then shared by reference. Entries are picked modulo the list's size, so adding or
// reordering one changes the session that a given seed or input produces.
const std::vector<std::string> &fragments()
{
    static const std::vector<std::string> all {
        "a",
        "{\"k\": [1, 2]}",
        "\n",
        "\r",
        "\r\n",
        "\r\r\n\n",
        "\u2028",
        "\xEF\xBB\xBF", // byte order mark
        std::string(1, '\0'),
        "e\u0301", // combining acute
        "\U0001F600", // four bytes, a surrogate pair
        "\U0001F469\u200D\U0001F469\u200D\U0001F467", // a ZWJ family
        "\U0001F1EA\U0001F1F8", // a flag: two regional indicators
        "\u00F1\u00A0\u20AC",
        "\t",
        std::string(300, 'x'),
    };
    return all;
}

// Totals are compared first, then the whole text, and only then single positions, so a failure
// names the broadest disagreement.
std::optional<std::string> compare(
    const TextSnapshot &text, std::string_view model, std::uint64_t salt, std::size_t near)
{
    const Model m(model);
    if (auto d = differ<std::size_t>("size", 0, text.size(), model.size()))
        return d;
    if (auto d = differ<std::size_t>("lineCount", 0, text.lineCount(), m.starts.size()))
        return d;
    if (auto d = differ<std::size_t>("utf16Size", 0, text.utf16Size(), m.units.back()))
        return d;
    if (text.text() != model)
        return "text() is \"" + escaped(text.text()) + "\"";

    // Equal salts replay the same positions, and the multiplication moves consecutive step numbers
    // to distant starting states.
    Sampler sample {salt * 0x9E3779B97F4A7C15ull + 7};
    // Every line of a short text; a sample, with the first and last, of a long one.
    const std::size_t lines = m.starts.size();
    std::vector<std::size_t> lineSample;
    if (lines <= 12) {
        for (std::size_t line = 0; line < lines; ++line)
            lineSample.push_back(line);
    } else {
        lineSample = {0, lines - 1, m.lineOf(near)};
        for (int k = 0; k < 9; ++k)
            lineSample.push_back(sample.below(lines));
    }
    // A line number past the last must give the text's size as both start and end; columns are not
    // queried there.
    lineSample.push_back(lines); // past the last
    for (const std::size_t line : lineSample) {
        const std::size_t start = line < lines ? m.starts[line] : model.size();
        const std::size_t end = line < lines ? m.lineEnd(line) : model.size();
        if (auto d = differ("lineStart", line, text.lineStart(line), start))
            return d;
        if (auto d = differ("lineEnd", line, text.lineEnd(line), end))
            return d;
        if (line >= lines)
            continue;
        const std::size_t width = m.units[end] - m.units[start];
        for (const std::size_t column :
            {std::size_t(0), sample.below(width + 1), width, width + 3}) {
            const std::size_t expected
                = column >= width ? end : m.byteOffset(m.units[start] + column);
            if (auto d = differ("byteOffset(line, column) at column " + std::to_string(column),
                    line, text.byteOffset(line, column), expected))
                return d;
        }
    }

    std::vector<std::size_t> offsets {0, model.size(), model.size() + 1};
    // The guard keeps the unsigned subtraction from wrapping: near 1 checks offsets 0 to 3, near
    // 10 checks 8 to 12.
    for (std::size_t k = near > 2 ? near - 2 : 0; k <= near + 2; ++k)
        offsets.push_back(k);
    for (int k = 0; k < 16; ++k)
        offsets.push_back(sample.below(model.size() + 1));
    for (const std::size_t any : offsets) {
        // lineOf() gets the raw offset and must clamp it itself; the queries below get the clamped
        // one, where byteAt() at the size must give -1.
        const std::size_t offset = std::min(any, model.size());
        if (auto d = differ("lineOf", any, text.lineOf(any), m.lineOf(offset)))
            return d;
        const int byte = offset < model.size() ? static_cast<unsigned char>(model[offset]) : -1;
        if (auto d = differ("byteAt", offset, text.byteAt(offset), byte))
            return d;
        // UTF-16 positions are asked only at code point starts, so the check demands nothing for
        // offsets inside a character.
        const std::size_t at = m.boundary(offset);
        if (auto d = differ("utf16Offset", at, text.utf16Offset(at), m.units[at]))
            return d;
        const std::size_t column = m.units[at] - m.units[m.starts[m.lineOf(at)]];
        if (auto d = differ("utf16Column", at, text.utf16Column(at), column))
            return d;
    }
    for (int k = 0; k < 16; ++k) {
        // Reaches one unit past the total, where the answer must be the size.
        const std::size_t u = sample.below(m.units.back() + 2);
        if (auto d = differ("byteOffset", u, text.byteOffset(u), m.byteOffset(u)))
            return d;
    }

    const std::size_t from = sample.below(model.size() + 1);
    // May exceed what remains by one byte, which must be cut off as substr does. from never passes
    // the size, so substr cannot throw. Either end may fall inside a character.
    const std::size_t length = sample.below(model.size() - from + 2);
    std::string joined;
    for (const std::string_view chunk : text.chunks(from, length)) {
        if (chunk.empty())
            return "chunks(" + std::to_string(from) + ", ...) gave an empty chunk";
        joined.append(chunk);
    }
    if (joined != model.substr(from, length))
        return "chunks(" + std::to_string(from) + ", " + std::to_string(length) + ") read \""
            + escaped(joined) + "\"";
    if (text.text(from, length) != model.substr(from, length))
        return "text(" + std::to_string(from) + ", " + std::to_string(length) + ") differs";
    return std::nullopt;
}

namespace {

struct Kept
{
    TextSnapshot snapshot;
    std::string text;
    std::size_t step;
};

// Takes the length from the recorded removed bytes, so those must already have been checked
// against the model.
void applyTo(std::string &model, const TextEdit &edit)
{
    model.replace(edit.offset, edit.removed.size(), edit.inserted);
}

} // namespace

std::optional<Failure> runSession(std::string original, StoreChoices &choices, std::size_t maxSteps)
{
    // The copy has to come before the next line moves original into the store.
    std::string model = original;
    TextStore store(std::make_shared<const std::string>(std::move(original)));
    std::vector<TextEdit> undo;
    std::vector<TextEdit> redo;
    std::vector<Kept> kept;
    std::ostringstream log;
    log << "original \"" << escaped(model) << "\"\n";

    const auto fail = [&](std::string property, const std::string &why) {
        return Failure {std::move(property), why + "\n" + log.str()};
    };
    const auto someText = [&] {
        std::string text;
        const std::size_t count = 1 + choices.number() % 4;
        for (std::size_t k = 0; k < count; ++k)
            text += fragments()[choices.number() % fragments().size()];
        return text;
    };
    const auto someRange = [&](bool mayBeEmpty) {
        const Model m(model);
        const std::size_t from = m.boundary(choices.number() % (model.size() + 1));
        const std::uint64_t n = choices.number();
        // The low four bits pick the scale and the rest the length: 0x35 gives 3 bytes, while a
        // low nibble of 15 allows up to 511.
        std::size_t length = (n & 15) == 15 ? (n >> 4) % 512 : (n >> 4) % 8;
        // Past a few checkpoint intervals, large cuts keep the text (and every check) small.
        if (model.size() > 3000 && (n & 1) == 0)
            length = (n >> 4) % (model.size() / 2);
        if (!mayBeEmpty && length == 0)
            length = 1;
        // Both ends are rounded to code point starts, so edits never split a character of the
        // model.
        const std::size_t to = m.boundary(from + length);
        return std::pair {from, to - from};
    };

    for (std::size_t step = 0; step < maxSteps; ++step) {
        const std::optional<StoreOp> op = choices.operation();
        if (!op)
            break;
        std::size_t near = 0;
        switch (*op) {
        case StoreOp::insert:
        case StoreOp::erase:
        case StoreOp::replace: {
            // An insert draws a range as well and uses only its start, so all three edits consume
            // numbers in the same order: range first, then text.
            const auto [from, length] = someRange(*op == StoreOp::replace);
            const std::string text = *op == StoreOp::erase ? std::string() : someText();
            const std::size_t removed = *op == StoreOp::insert ? 0 : length;
            log << step << ": replace(" << from << ", " << removed << ", \"" << escaped(text)
                << "\")\n";
            TextEdit edit = store.replace(from, removed, text);
            if (edit.removed != model.substr(from, removed))
                return fail("replace() reports the removed bytes",
                    "reported \"" + escaped(edit.removed) + "\"");
            applyTo(model, edit);
            near = from;
            undo.push_back(std::move(edit));
            // Undone edits hold offsets into a text that this edit has just changed, so they can
            // no longer be reapplied.
            redo.clear();
            break;
        }
        case StoreOp::undo:
        case StoreOp::redo: {
            auto &from = *op == StoreOp::undo ? undo : redo;
            auto &to = *op == StoreOp::undo ? redo : undo;
            log << step << (*op == StoreOp::undo ? ": undo\n" : ": redo\n");
            // Undo or redo with nothing recorded changes nothing, but the checks after the switch
            // still run.
            if (from.empty())
                break;
            TextEdit edit = std::move(from.back());
            from.pop_back();
            // The stacks hold the edit in its forward form in both directions; only undo inverts
            // it, at the moment of use.
            const TextEdit applied = *op == StoreOp::undo ? edit.inverse() : edit;
            store.apply(applied);
            applyTo(model, applied);
            near = applied.offset;
            to.push_back(std::move(edit));
            break;
        }
        case StoreOp::snapshot:
            log << step << ": snapshot\n";
            kept.push_back({store.snapshot(), model, step});
            // Drops the oldest beyond four, which bounds the rereading done after every step.
            if (kept.size() > 4)
                kept.erase(kept.begin());
            break;
        case StoreOp::count:
            break;
        }
        // The step number as salt samples new positions each time, yet the same ones when the
        // session is replayed.
        if (auto why = compare(store.current(), model, step, near))
            return fail("the store agrees with the model after step " + std::to_string(step), *why);
        for (const Kept &k : kept) {
            if (k.snapshot.text() != k.text
                || k.snapshot.lineCount() != Model(k.text).starts.size())
                return fail("a snapshot keeps its text",
                    "the one taken at step " + std::to_string(k.step) + " now reads \""
                        + escaped(k.snapshot.text()) + "\"");
        }
    }
    return std::nullopt;
}

} // namespace storecheck
