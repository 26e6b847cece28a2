// Any bytes: the parser returns the tree or the error that the reference reading of the grammar
// gives, and the tree or error is well formed in itself; the check gives the same verdict. Bytes
// holding a NUL, which no document can hold, are also read as two documents whose trees are
// compared.

#include "ReferenceJSON.h"

#include <jsoncore/JSONParser.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>

#include "FuzzCheck.h"
#include "TreeCheck.h"

using jsoncore::JSONParser;
using jsoncore::JSONTree;

namespace {

void checkEquality(std::string_view input)
{
    const auto split = input.find('\0');
    if (split == std::string_view::npos)
        return;
    const auto left = input.substr(0, split);
    const auto right = input.substr(split + 1);
    auto a = JSONParser::parse(left);
    auto b = JSONParser::parse(right);
    auto ra = fuzzref::parse(left);
    auto rb = fuzzref::parse(right);
    const auto *na = std::get_if<std::vector<fuzzref::Node>>(&ra);
    const auto *nb = std::get_if<std::vector<fuzzref::Node>>(&rb);
    if (!a || !b || !na || !nb)
        return;
    const bool same = *a == *b;
    FUZZ_CHECK(same == (*b == *a), "equality is not symmetric");
    if (auto expected = fuzzref::equal(*na, *nb))
        FUZZ_CHECK(same == *expected,
            std::string(same ? "equal" : "unequal") + " trees, expected the opposite");
}

// The check's verdict is the parse's: the tree's node count, or the very same error.
void checkVerdict(const std::expected<std::int64_t, jsoncore::JSONParseError> &checked,
    const std::expected<JSONTree, jsoncore::JSONParseError> &parsed, std::string_view when)
{
    if (parsed) {
        FUZZ_CHECK(checked.has_value(),
            "the check refused" + std::string(when) + " with "
                + fuzzcheck::describe(checked.error()));
        FUZZ_CHECK(*checked == parsed->nodeCount(),
            "the check counted " + std::to_string(*checked) + " nodes" + std::string(when)
                + ", the tree has " + std::to_string(parsed->nodeCount()));
    } else {
        FUZZ_CHECK(!checked.has_value(),
            "the check accepted" + std::string(when) + ", the parse refused with "
                + fuzzcheck::describe(parsed.error()));
        FUZZ_CHECK(checked.error() == parsed.error(),
            fuzzcheck::describe(checked.error()) + " from the check" + std::string(when) + ", "
                + fuzzcheck::describe(parsed.error()) + " from the parse");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    auto result = JSONParser::parse(input);
    auto expected = fuzzref::parse(input);

    if (const auto *refusal = std::get_if<fuzzref::Error>(&expected)) {
        FUZZ_CHECK(!result.has_value(),
            "accepted, expected \"" + std::string(refusal->message) + "\" at offset "
                + std::to_string(refusal->offset));
        fuzzcheck::checkError(input, result.error(), *refusal);
    } else {
        FUZZ_CHECK(result.has_value(), "refused with " + fuzzcheck::describe(result.error()));
        fuzzcheck::checkTree(*result, std::get<std::vector<fuzzref::Node>>(expected));
        FUZZ_CHECK(*result == *result, "a tree differs from itself");
    }

    checkVerdict(JSONParser::check(input), result, "");

    // The shared-text overload must agree, and a stop already requested is never seen below the
    // first poll. Dropping our handles first: the tree alone must keep the text alive.
    if (static_cast<std::int64_t>(size) < JSONParser::cancellationInterval) {
        std::stop_source stop;
        stop.request_stop();
        auto shared
            = JSONParser::parse(std::make_shared<const std::string>(input), stop.get_token());
        checkVerdict(JSONParser::check(input, stop.get_token()), shared, " with a stop");
        FUZZ_CHECK(shared.has_value() == result.has_value(), "the overloads disagree");
        if (result) {
            JSONTree copy = *result;
            result = std::unexpected(jsoncore::JSONParseError {});
            FUZZ_CHECK(copy == *shared, "the shared-text parse gives another tree");
            FUZZ_CHECK(copy.nodeCount() == shared->nodeCount(), "the overloads count differently");
        } else {
            FUZZ_CHECK(shared.error() == result.error(),
                fuzzcheck::describe(shared.error()) + " from the shared-text parse, "
                    + fuzzcheck::describe(result.error()) + " from the other");
        }
    }
    checkEquality(input);
    return 0;
}
