// Editing sessions on the text store decoded from the input and checked by TextStoreSession
// (see there for what) against a std::string.
//
// Input: ORIGINAL NUL OPERATIONS, the original taken only when it is valid UTF-8 (the store
// opens checked text), else empty. An operation is an opcode byte and its operand bytes, eight
// little-endian bytes a number; bytes past the end read as 0.

#include "ReferenceJSON.h"
#include "TextStoreSession.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>

#include "FuzzCheck.h"

namespace {

constexpr std::size_t maxOperations = 64;
constexpr std::size_t maxOriginalBytes = 8192;

class ByteChoices final : public storecheck::StoreChoices
{
public:
    explicit ByteChoices(std::span<const std::uint8_t> bytes) : bytes_(bytes) { }

    std::optional<storecheck::StoreOp> operation() override
    {
        if (at_ >= bytes_.size())
            return std::nullopt;
        return static_cast<storecheck::StoreOp>(
            bytes_[at_++] % static_cast<std::uint8_t>(storecheck::StoreOp::count));
    }
    std::uint64_t number() override
    {
        std::uint64_t value = 0;
        for (int k = 0; k < 8; ++k)
            value |= std::uint64_t(at_ < bytes_.size() ? bytes_[at_++] : 0) << (8 * k);
        return value;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    const auto separator = std::find(bytes.begin(), bytes.end(), std::uint8_t {0});
    std::string original(bytes.begin(), separator);
    std::span<const std::uint8_t> operations;
    if (separator != bytes.end())
        operations = bytes.subspan(static_cast<std::size_t>(separator - bytes.begin()) + 1);
    if (original.size() > maxOriginalBytes || !fuzzref::isStrictUTF8(original))
        original.clear();
    ByteChoices choices(operations);
    if (auto failure = storecheck::runSession(std::move(original), choices, maxOperations))
        fuzzcheck::fail(__FILE__, __LINE__, failure->property.c_str(), failure->detail);
    return 0;
}
