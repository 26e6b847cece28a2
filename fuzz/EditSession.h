// EditSession: editing sessions run the way the tree editor runs them, every step checked. The
// unit test drives them from a seeded generator, the fuzz target from its input bytes; both ask
// the same questions through EditChoices, so one runner holds every check.
//
// After every change: (a) its inverse restores a tree equal to the one before, with the same
// node count, and the inverse of that inverse is the change's own edit list; (b) the outline
// kept up to date with update() (the edits followed by the inverse's) and reveal() of the focus
// equals a fresh outline with the same expanded set, and lists what an independent walk of the
// tree gives, previews and duplicate marks included; (c) every change of the outline reports
// exactly the rows it removed, inserted and changed. Undo and redo steps are checked the same
// way, and (b) also after every outline operation. Also checked: operations refuse exactly what
// the rules refuse, place what they add as the rules say, keep nodeCount right, leave revealed
// nodes with open ancestors, and keep rows findable by rowIndex().
//
//   RandomChoices choices(random);                 // the driver's EditChoices
//   if (auto failure = editcheck::runSession(text, std::move(tree), choices, 500, options))
//       ADD_FAILURE() << failure->property << "\n  " << failure->detail;
#pragma once

#include <jsoncore/JSONTree.h>
#include <jsoncore/NodeKind.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace editcheck {

// The byte decoder takes an opcode modulo count: do not reorder.
enum class EditOp : std::uint8_t {
    insert,
    insertChild,
    paste,
    pasteChild,
    duplicate,
    move,
    remove,
    changeType,
    setKey,
    setValue,
    toggleBool,
    expand,
    collapse,
    undo,
    redo,
    reveal,
    refresh,
    count
};

// Where an operation looks for its node: the visible rows, every live node, or the tops of
// detached subtrees (which the operations that allow them must refuse). Where nothing there
// fits, the session takes any live node that does.
enum class Place : std::uint8_t { rows, live, detached };

// Where setKey takes the new key from. Mostly a member is renamed, as in the editor's key
// field; an array element's key is changed by apply() just as well.
struct KeyChoice
{
    enum class From : std::uint8_t { sibling, siblingVariant, pool, ownVariant };
    From from = From::pool;
    bool anyElement = false;
    std::uint64_t variant = 0; // which other spelling, for siblingVariant
};

// What the session is in when it asks for the next operation.
struct SessionState
{
    bool canRedo = false;
    bool full = false; // past the growth limit: operations that add nodes are skipped
};

// The source of every decision. Numbers choose among n things modulo n. The session asks in a
// fixed order whatever the tree holds (valueText() of a null when there is no scalar), so that
// a byte source reads the same bytes for the same input.
class EditChoices
{
public:
    virtual ~EditChoices() = default;
    // Nothing ends the session.
    virtual std::optional<EditOp> operation(const SessionState &state) = 0;
    virtual Place place() = 0;
    virtual std::uint64_t number() = 0;
    virtual KeyChoice key() = 0;
    virtual bool recursive() = 0;
    // Refresh the sentinel (a full rebuild) rather than a node.
    virtual bool refreshSentinel() = 0;
    // JSON text to paste; it must parse.
    virtual std::string snippet() = 0;
    // Text offered to a value field of this kind; may be invalid for it.
    virtual std::string valueText(jsoncore::NodeKind kind) = 0;
};

struct SessionOptions
{
    std::int64_t growthLimit = 200;
    // Also commit a key or value set to what it already is, which the editor never sends.
    bool commitUnchanged = false;
    // Each step, its edits and its outcome to stderr.
    bool log = false;
};

struct Failure
{
    std::string property;
    // Why, then the step, the document and every step so far, to replay it.
    std::string detail;
};

// Runs at most maxSteps operations on the tree parsed from document; the first failed check.
std::optional<Failure> runSession(std::string document, jsoncore::JSONTree tree,
    EditChoices &choices, std::size_t maxSteps, const SessionOptions &options);

// Keys the sessions use, in groups of canonically equivalent spellings (ﬁ and fi are only
// compatibility equivalent, so they stay apart), plus the keys the operations generate.
const std::vector<std::vector<std::string>> &keyGroups();
const std::vector<std::string> &allKeys();

// Texts a value field may be offered, some invalid for the kind. Long strings put grapheme
// clusters across the preview limit.
const std::vector<std::string> &valueTexts(jsoncore::NodeKind kind);

} // namespace editcheck
