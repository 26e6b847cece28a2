// Editing sessions decoded from the input and checked by EditSession (see there for what).
//
// Input: DOCUMENT NUL OPERATIONS when the first byte can start a JSON text, else a byte that
// picks a built-in document, then OPERATIONS (a DOCUMENT that does not parse picks one by its
// length). An operation is an opcode byte and its operand bytes; bytes past the end read as 0.
// FUZZ_EDITS_LOG=1 prints the decoded steps.

#include "ReferenceJSON.h"

#include <jsoncore/JSONParser.h>

#include <algorithm>
#include <cstdlib>
#include <span>
#include <string_view>

#include "EditSession.h"
#include "FuzzCheck.h"

using jsoncore::JSONParser;
using jsoncore::JSONTree;
using jsoncore::NodeKind;

namespace {

// Small enough that every step can be checked against a full rebuild.
constexpr std::size_t maxOperations = 64;
constexpr std::size_t maxDocumentBytes = 4096;
constexpr std::int64_t maxDocumentNodes = 160;

// More than eight members takes the outline's hashed duplicate search.
const std::vector<std::string> defaultDocuments {
    "{\"a\":1,\"b\":[true,false,null,\"s\"],\"c\":{\"d\":{\"e\":[]},\"\u00e9\":\"x\","
    "\"e\u0301\":\"y\"},\"k\":\"clave\"}",
    R"([1,[2,[3,{}]],{"a":"x","a":"y","b":0},[],{"clave":1,"clave 2":2}])",
    "{\"a\":0,\"b\":1,\"c\":2,\"d\":3,\"e\":4,\"f\":5,\"g\":6,\"h\":7,\"\u00c5\":8,"
    "\"\u212b\":9,\"A\u030a\":10,\"x\":[{\"y\":{}}]}",
    R"([[[[[[{"x":[[["y",{"z":null}]]]}]]]]]])",
    R"({})",
    R"([])",
    R"(42)",
    R"("text")",
};

const std::vector<std::string> snippetTexts {
    R"(1)",
    R"("s")",
    R"(null)",
    R"(true)",
    R"([])",
    R"({})",
    R"([1,[2,{}]])",
    R"({"a":1,"b":{"c":[]}})",
    R"({"pegado":0,"pegado":1})",
    "{\"\u00e9\":1,\"e\u0301\":2}",
    "{\"a\":0,\"b\":1,\"c\":2,\"d\":3,\"e\":4,\"f\":5,\"g\":6,\"h\":7,\"\u1e69\":8,"
    "\"s\u0307\u0323\":9}",
    "\"" + std::string(250, 'a') + "\"",
    R"([[[[["deep"]]]]])",
};

// Each answer is one byte, or two for a target (where to look, which one).
class ByteChoices final : public editcheck::EditChoices
{
public:
    explicit ByteChoices(std::span<const std::uint8_t> bytes) : bytes_(bytes) { }

    std::optional<editcheck::EditOp> operation(const editcheck::SessionState &) override
    {
        if (at_ >= bytes_.size())
            return std::nullopt;
        return static_cast<editcheck::EditOp>(next() % rawCount);
    }
    editcheck::Place place() override
    {
        static constexpr editcheck::Place places[] {editcheck::Place::rows, editcheck::Place::rows,
            editcheck::Place::live, editcheck::Place::detached};
        return places[next() >> 6];
    }
    std::uint64_t number() override { return next(); }
    editcheck::KeyChoice key() override
    {
        const std::uint8_t how = next();
        return {static_cast<editcheck::KeyChoice::From>(how % 4), how >> 6 == 3,
            static_cast<std::uint64_t>(how >> 2)};
    }
    bool recursive() override { return next() & 1; }
    bool refreshSentinel() override { return (next() & 15) == 15; }
    std::string snippet() override { return snippetTexts[next() % snippetTexts.size()]; }
    std::string valueText(NodeKind kind) override
    {
        const auto &texts = editcheck::valueTexts(kind);
        return texts[next() % texts.size()];
    }

private:
    static constexpr auto rawCount = static_cast<std::uint8_t>(editcheck::EditOp::count);

    std::uint8_t next() { return at_ < bytes_.size() ? bytes_[at_++] : 0; }

    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const bool log = std::getenv("FUZZ_EDITS_LOG") != nullptr;
    const std::span<const std::uint8_t> bytes(data, size);

    // Operand bytes are often NUL, so only an input that starts like a JSON text (or its byte
    // order mark) carries a document.
    static constexpr std::string_view textStarts = "{[\"-0123456789tfn \t\r\n\xef";
    std::string document;
    std::span<const std::uint8_t> operations;
    std::uint8_t fallback = 0;
    if (size > 0 && textStarts.find(static_cast<char>(data[0])) != std::string_view::npos) {
        const auto separator = std::find(bytes.begin(), bytes.end(), std::uint8_t {0});
        document.assign(bytes.begin(), separator);
        fallback = static_cast<std::uint8_t>(document.size());
        if (separator != bytes.end())
            operations = bytes.subspan(static_cast<std::size_t>(separator - bytes.begin()) + 1);
    } else {
        fallback = size > 0 ? data[0] : 0;
        operations = bytes.subspan(size > 0 ? 1 : 0);
    }
    std::optional<JSONTree> tree;
    // The editor opens only well-formed UTF-8.
    if (!document.empty() && document.size() <= maxDocumentBytes
        && fuzzref::isStrictUTF8(document)) {
        if (auto parsed = JSONParser::parse(document);
            parsed && parsed->nodeCount() <= maxDocumentNodes)
            tree = std::move(*parsed);
    }
    if (!tree) {
        document = defaultDocuments[fallback % defaultDocuments.size()];
        tree = *JSONParser::parse(document);
    }

    ByteChoices choices(operations);
    editcheck::SessionOptions options;
    options.log = log;
    if (auto failure = editcheck::runSession(
            std::move(document), std::move(*tree), choices, maxOperations, options))
        fuzzcheck::fail(__FILE__, __LINE__, failure->property.c_str(), failure->detail);
    return 0;
}
