#include "TestSupport.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

namespace jsoncore {

void PrintTo(const JSONParseError &error, std::ostream *os)
{
    *os << "{\"" << error.message << "\", offset " << error.offset << ", line " << error.line
        << ", column " << error.column << "}";
}

void PrintTo(const JSONStyle &style, std::ostream *os)
{
    if (style.isCompact()) {
        *os << "compact";
        return;
    }
    *os << "pretty(" << JSONStyle::rawValue(style.indent())
        << (style.sortKeys() ? ", sorted)" : ", unsorted)");
}

void PrintTo(const JSONTree &tree, std::ostream *os)
{
    constexpr std::size_t shown = 200;
    std::string text = JSONSerializer::serialize(tree, std::nullopt, JSONStyle::compact());
    if (text.size() > shown)
        text = text.substr(0, shown) + "… (" + std::to_string(text.size()) + " bytes)";
    *os << test::printable(text);
}

void PrintTo(NodeID id, std::ostream *os)
{
    *os << "NodeID{" << id.raw << "}";
}

void PrintTo(NodeKind kind, std::ostream *os)
{
    *os << displayName(kind);
}

} // namespace jsoncore

namespace jsoncore::test {

JSONTree parseOK(std::string_view text)
{
    auto result = JSONParser::parse(text);
    if (!result) {
        ADD_FAILURE() << "parse of " << printable(text.substr(0, 200))
                      << " failed: " << ::testing::PrintToString(result.error());
        return JSONTree(NodeKind::null, "");
    }
    return std::move(*result);
}

std::string compact(const JSONTree &tree)
{
    return JSONSerializer::serialize(tree, std::nullopt, JSONStyle::compact());
}

std::string pretty(const JSONTree &tree, JSONStyle::Indent indent, bool sortKeys)
{
    return JSONSerializer::serialize(tree, std::nullopt, JSONStyle::pretty(indent, sortKeys));
}

std::string printable(std::string_view bytes)
{
    std::string out;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
            out += buffer;
        }
    }
    return out;
}

std::string repeat(std::string_view piece, std::size_t times)
{
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

std::int64_t countReachable(const JSONTree &tree)
{
    std::int64_t count = 0;
    std::vector<NodeID> stack {tree.root()};
    while (!stack.empty()) {
        NodeID id = stack.back();
        stack.pop_back();
        ++count;
        for (NodeID child : tree.children(id))
            stack.push_back(child);
    }
    return count;
}

namespace {

struct ThreadBody
{
    const std::function<void()> *body;
    std::exception_ptr failure;
};

void *runBody(void *argument)
{
    auto *state = static_cast<ThreadBody *>(argument);
    try {
        (*state->body)();
    } catch (...) {
        state->failure = std::current_exception();
    }
    return nullptr;
}

} // namespace

void runWithSmallStack(const std::function<void()> &body, std::size_t stackBytes)
{
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, stackBytes), 0);
    ThreadBody state {&body, nullptr};
    pthread_t thread;
    int created = pthread_create(&thread, &attributes, runBody, &state);
    pthread_attr_destroy(&attributes);
    ASSERT_EQ(created, 0) << std::strerror(created);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    if (state.failure)
        std::rethrow_exception(state.failure);
}

} // namespace jsoncore::test
