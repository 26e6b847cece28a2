// Any bytes: the parser returns the tree or the error that the reference reading of the grammar
// gives, and the tree or error is well formed in itself.

#include "FuzzCheck.h"
#include "ReferenceJSON.h"
#include "TreeCheck.h"

#include <jsoncore/JSONParser.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>

using jsoncore::JSONParser;
using jsoncore::JSONTree;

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

    // The shared-text overload must agree, and a stop already requested is never seen below the
    // first poll. Dropping our handles first: the tree alone must keep the text alive.
    if (static_cast<std::int64_t>(size) < JSONParser::cancellationInterval) {
        std::stop_source stop;
        stop.request_stop();
        auto shared
            = JSONParser::parse(std::make_shared<const std::string>(input), stop.get_token());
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
    return 0;
}
