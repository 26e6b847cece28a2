// The store's boundaries: empty texts, lines that end at LFs only (CR LF, lone CR, U+2028 and NUL
// among them), edits at both ends, edits that cut or join a CR LF pair, an original read in place,
// typing that stays one piece, and snapshots that hold while the store edits on, on another thread
// too. Each text is checked with every query against the naive model (TextStoreSession's compare).
#include "text/store/TextStore.h"

#include "TextStoreSession.h"

#include <jsoncore/JSONContent.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace corvid {
namespace {

using namespace std::string_literals;

// Every query of `text` at many sampled offsets.
void expectModel(const TextSnapshot &text, const std::string &model, std::size_t near = 0)
{
    for (std::uint64_t salt = 0; salt < 3; ++salt) {
        // The first disagreement ends the check, so a wrong text gives one failure with its reason
        // and its escaped model, not one for each salt.
        if (auto why = storecheck::compare(text, model, salt, near)) {
            ADD_FAILURE() << *why << "\n  in \"" << storecheck::escaped(model) << "\"";
            return;
        }
    }
}

// The store shares ownership of a fresh copy of the text. A caller may therefore pass a temporary,
// or go on editing its own string as the model, without changing what the store reads.
TextStore storeOf(const std::string &text)
{
    return TextStore(std::make_shared<const std::string>(text));
}

TEST(TextStore, EmptyTextIsOneEmptyLine)
{
    // No original, a null one and an empty one must behave alike, down to holding no piece at all.
    TextStore stores[] {TextStore(), TextStore(nullptr), storeOf("")};
    for (TextStore &store : stores) {
        const TextSnapshot &text = store.current();
        EXPECT_EQ(text.size(), 0u);
        EXPECT_EQ(text.lineCount(), 1u);
        EXPECT_EQ(text.lineStart(0), 0u);
        EXPECT_EQ(text.lineEnd(0), 0u);
        EXPECT_EQ(text.lineOf(7), 0u);
        EXPECT_EQ(text.byteOffset(3), 0u);
        EXPECT_EQ(text.byteOffset(0, 3), 0u);
        EXPECT_EQ(text.byteAt(0), -1);
        // An empty text has no chunk, not one empty chunk, so a loop over it runs zero times.
        EXPECT_EQ(text.chunks(0, 10).begin(), std::default_sentinel);
        EXPECT_EQ(store.pieceCount(), 0u);
        // Erasing returns the bytes really removed. Five are asked for and none exist, so the
        // result is empty and the text stays as it was.
        EXPECT_EQ(store.erase(0, 5), "");
        expectModel(text, "");
    }
}

TEST(TextStore, LinesEndAtLineFeedsOnly)
{
    const struct
    {
        const char *name;
        // The NUL case needs the s suffix: it keeps all five bytes, where a plain literal would
        // end at its first NUL.
        std::string text;
        // One more than the number of LFs in the text: "\r\r\n" has one LF and so two lines,
        // "\r\r\r" has none and so one.
        std::size_t lines;
    } cases[] {
        {"LF", "a\nb", 2},
        {"CR LF is one line end", "a\r\nb", 2},
        {"lone CR ends no line", "a\rb", 1},
        {"LF CR is one", "\n\r", 2},
        {"CR CR LF is one", "\r\r\n", 2},
        {"final LF opens an empty line", "a\n", 2},
        {"final CR opens none", "a\r", 1},
        {"CR only", "\r\r\r", 1},
        {"U+2028 ends no line", "a\u2028b", 1},
        {"U+2029 and U+0085 end no line", "a\u2029b\u0085c", 1},
        {"NUL ends no line", "a\0\nb\0"s, 2},
        {"byte order mark kept", "\xEF\xBB\xBF{}\r\n", 2},
        {"surrogate pairs and combining marks", "\U0001F600e\u0301\n\U0001F1EA\U0001F1F8x", 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TextStore store = storeOf(c.text);
        EXPECT_EQ(store.current().lineCount(), c.lines);
        EXPECT_EQ(store.current().text(), c.text);
        expectModel(store.current(), c.text);
    }
}

// The parser, the line index and the gutter number these lines so; a CR stays in its line's
// content, where the view shows it.
TEST(TextStore, ACrIsContentOfItsLine)
{
    // By offset: a 0, CR 1, LF 2, b 3, CR 4, c 5, U+2028 in bytes 6 to 8, d 9, LF 10. The size is
    // 11, where the empty last line starts.
    TextStore store = storeOf("a\r\nb\rc\u2028d\n");
    const TextSnapshot &text = store.current();
    EXPECT_EQ(text.lineCount(), 3u);
    EXPECT_EQ(text.lineEnd(0), 2u); // the LF, after the CR
    EXPECT_EQ(text.lineStart(1), 3u);
    EXPECT_EQ(text.lineEnd(1), 10u); // past the lone CR and U+2028
    EXPECT_EQ(text.lineStart(2), 11u);
    EXPECT_EQ(text.lineEnd(2), 11u);
    for (const std::size_t offset : {0u, 1u, 2u})
        EXPECT_EQ(text.lineOf(offset), 0u) << offset;
    for (const std::size_t offset : {3u, 4u, 5u, 10u})
        EXPECT_EQ(text.lineOf(offset), 1u) << offset;
    EXPECT_EQ(text.lineOf(11), 2u);
    EXPECT_EQ(text.utf16Column(2), 2u); // the CR is a column
    // A column past the end of a line stops at its LF and does not run on into the next line.
    EXPECT_EQ(text.byteOffset(0, 99), 2u);
    EXPECT_EQ(text.utf16Column(10), 5u);
    EXPECT_EQ(text.byteOffset(1, 99), 10u);
}

TEST(TextStore, ColumnsCountUtf16UnitsAndRoundDownInsidePairs)
{
    TextStore store = storeOf("x\n\U0001F600\u00F1b");
    const TextSnapshot &text = store.current();
    EXPECT_EQ(text.utf16Column(2 + 4), 2u); // after the emoji: two units
    EXPECT_EQ(text.byteOffset(1, 1), 2u); // inside the pair: its start
    EXPECT_EQ(text.byteOffset(1, 3), 2u + 4 + 2);
    EXPECT_EQ(text.byteOffset(1, 99), text.size());
    EXPECT_EQ(text.utf16Size(), 2u + 2 + 1 + 1);
}

TEST(TextStore, EditsAtBothEnds)
{
    const struct
    {
        const char *name;
        std::string original;
        bool atEnd;
        std::size_t removed;
        std::string inserted;
    } cases[] {
        {"insert into empty", "", false, 0, "a\r\n"},
        {"insert at start", "b\nc", false, 0, "\xEF\xBB\xBF"},
        {"insert at end", "b\nc", true, 0, "\r"},
        {"LF at start after nothing", "\rb", false, 0, "\n"},
        {"erase first byte", "\r\nb", false, 1, ""},
        {"replace at start", "\r\nb", false, 2, "\n\r"},
        {"CR at end, then LF appended", "a\r", true, 0, "\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TextStore store = storeOf(c.original);
        const std::size_t at = c.atEnd ? c.original.size() : 0;
        // The edit keeps the bytes it removed, which is what lets its inverse restore the original
        // further down.
        const TextEdit edit = store.replace(at, c.removed, c.inserted);
        std::string model = c.original;
        model.replace(at, c.removed, c.inserted);
        EXPECT_EQ(edit.removed, c.original.substr(at, c.removed));
        expectModel(store.current(), model, at);
        store.apply(edit.inverse());
        expectModel(store.current(), c.original, at);
    }
}

TEST(TextStore, EditsThatCutOrJoinACrLfPair)
{
    const struct
    {
        const char *name;
        std::string original;
        std::size_t at;
        std::size_t removed;
        std::string inserted;
        // Written out by hand, so that the count does not rest on the model alone. CR LF put
        // inside a pair gives "a\r\r\n\nb", two LFs and three lines; erasing the LF of a pair
        // leaves "a\rb", one line.
        std::size_t lines;
    } cases[] {
        {"insert between CR and LF", "a\r\nb", 2, 0, "x", 2},
        {"CR LF between CR and LF", "a\r\nb", 2, 0, "\r\n", 3},
        {"erase the text between CR and LF", "a\rx\nb", 2, 1, "", 2},
        {"erase the CR of a pair", "a\r\nb", 1, 1, "", 2},
        {"erase the LF of a pair", "a\r\nb", 2, 1, "", 1},
        {"insert LF after a lone CR", "a\rb", 2, 0, "\n", 2},
        {"insert CR before an LF", "a\nb", 1, 0, "\r", 2},
        {"replace the LF of a pair", "a\r\nb", 2, 1, "\r", 1},
        {"erase a whole pair", "a\r\nb\r\n", 1, 2, "", 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TextStore store = storeOf(c.original);
        store.replace(c.at, c.removed, c.inserted);
        std::string model = c.original;
        model.replace(c.at, c.removed, c.inserted);
        EXPECT_EQ(store.current().lineCount(), c.lines);
        expectModel(store.current(), model, c.at);
    }
    // Built from pieces only: a CR typed, then an LF typed before it moves on.
    TextStore store;
    // The text goes from "a" to "a\n" to "a\r\n". The CR goes in at offset 1 and pushes the LF to
    // 2, so the halves of the pair arrive in reverse order.
    store.insert(0, "a");
    store.insert(1, "\n");
    store.insert(1, "\r");
    EXPECT_EQ(store.current().lineCount(), 2u);
    expectModel(store.current(), "a\r\n");
}

TEST(TextStore, LargeOriginalIsReadInPlace)
{
    // Longer than many checkpoint intervals, and long enough to be indexed in stretches side by
    // side, with lines of every length and four-byte sequences.
    std::string text;
    for (int i = 0; text.size() < 20 * 1024 * 1024; ++i)
        text += std::string(std::size_t(i % 97), 'a') + (i % 5 ? "\n" : "\U0001F600\r\n");
    const auto original = std::make_shared<const std::string>(text);
    TextStore store(original);
    // One owner is the pointer here and the other is the store.
    EXPECT_EQ(original.use_count(), 2);
    std::vector<std::string_view> chunks;
    for (const std::string_view chunk : store.current().chunks(0, text.size()))
        chunks.push_back(chunk);
    // An assertion that stops the test, since the lines after it index into the vector.
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].data(), original->data());
    EXPECT_EQ(chunks[0].size(), original->size());
    expectModel(store.current(), text, text.size() / 2);

    // The start of a line lies just after an LF, so the insert cuts neither a CR LF pair nor a
    // four-byte sequence.
    const std::size_t middle = store.current().lineStart(store.current().lineCount() / 2);
    store.insert(middle, "{}");
    chunks.clear();
    for (const std::string_view chunk : store.current().chunks(0, store.current().size()))
        chunks.push_back(chunk);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].data(), original->data());
    // The rest of the original is still read at its old address: the insert splits the piece but
    // moves none of the bytes.
    EXPECT_EQ(chunks[2].data(), original->data() + middle);
    text.insert(middle, "{}");
    expectModel(store.current(), text, middle);
}

TEST(TextStore, OpensTheContentsSharedTextWithoutACopy)
{
    const jsoncore::JSONContent content(std::string("{\"a\": [1, 2]}\r\n"));
    TextStore store(content.sharedText());
    const std::string_view first = *store.current().chunks(0, 100).begin();
    // Equal addresses show that the bytes are shared; equal text would hold for a copy too.
    EXPECT_EQ(first.data(), content.sharedText()->data());
    EXPECT_EQ(store.current().text(), *content.text());
}

TEST(TextStore, TypingLengthensOnePiece)
{
    TextStore store = storeOf("[\n]");
    // Each insert lands right after the one before, between the LF and the bracket. The pieces
    // stay at three: "[\n", the typed run and "]". Every fortieth key is an LF, which adds 125
    // lines to the first two.
    for (std::size_t i = 0; i < 5000; ++i)
        store.insert(2 + i, i % 40 == 39 ? "\n" : "k");
    EXPECT_EQ(store.pieceCount(), 3u);
    EXPECT_EQ(store.current().lineCount(), 2u + 5000 / 40);
}

TEST(TextStore, SnapshotsKeepTheirText)
{
    TextStore store = storeOf("{\"a\": 1}\r\n");
    const TextSnapshot before = store.snapshot();
    EXPECT_TRUE(before.sameAs(store.current()));
    const TextEdit edit = store.replace(1, 3, "\"b\"");
    store.insert(store.current().size(), "\r");
    EXPECT_FALSE(before.sameAs(store.current()));
    EXPECT_EQ(before.text(), "{\"a\": 1}\r\n");
    EXPECT_EQ(before.lineCount(), 2u);
    EXPECT_EQ(store.current().text(), "{\"b\": 1}\r\n\r");
    // The edit holds its offset, the text taken out and the text put in, with the quotes that the
    // three bytes from offset 1 include.
    EXPECT_EQ(edit, (TextEdit {1, "\"a\"", "\"b\""}));
}

TEST(TextStore, SnapshotIsReadOnAnotherThreadWhileTheStoreEdits)
{
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += "{\"n\": " + std::to_string(i) + "}\n";
    TextStore store = storeOf(text);
    // Edited before the snapshot is taken, so that the reader walks inserted text as well as the
    // original.
    store.insert(10, "\U0001F600");
    text.insert(10, "\U0001F600");
    const TextSnapshot snapshot = store.snapshot();
    const std::size_t middle = text.size() / 2;
    // The LFs before an offset number its line, counting from 0.
    const auto lineOfMiddle = std::size_t(std::count(text.begin(), text.begin() + middle, '\n'));
    // Only the reader touches this while it runs, and the test looks at it after the join, so it
    // needs no lock. The model string is not changed either once the thread has started.
    std::vector<bool> agreed;
    std::thread reader([&] {
        for (int round = 0; round < 20; ++round)
            agreed.push_back(snapshot.text() == text && snapshot.lineCount() == 20001
                && snapshot.lineOf(middle) == lineOfMiddle);
    });
    // The stride scatters the inserts: the text starts near 249,000 bytes, so the offset wraps
    // round after some thirty steps. The size is never zero, which the remainder needs.
    for (std::size_t i = 0; i < 20000; ++i)
        store.insert((i * 7919) % store.current().size(), "x\r");
    reader.join();
    EXPECT_EQ(agreed, std::vector<bool>(20, true));
    EXPECT_EQ(snapshot.text(), text);
}

} // namespace
} // namespace corvid
