// The required draft-7 tests of Debian's json-schema-test-suite, each group's schema given the
// draft-7 "$schema" its files leave out, and its remotes served through the loader.
#include <jsoncore/JSONParser.h>
#include <jsoncore/JSONSchema.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace jsoncore {
namespace {

// Root of the suite, set by the build; the tests are read from tests/draft7 below it and the
// remote schemas from remotes.
const std::filesystem::path suite = JSON_SCHEMA_SUITE_DIR;

// Gives an empty string when the file cannot be opened; the failure shows only when a caller
// parses the text.
std::string readAll(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// First direct child with that key, or nothing. Most callers dereference the result unchecked,
// relying on the fixed shape of the suite's groups.
std::optional<NodeID> member(const JSONTree &tree, NodeID node, std::string_view key)
{
    for (const NodeID child : tree.children(node)) {
        if (tree.key(child) == key)
            return child;
    }
    return std::nullopt;
}

// The loader given to compile(): the path after the host is looked up under remotes, and any other
// address or a text that does not parse gives nothing.
std::optional<JSONTree> remote(std::string_view uri)
{
    constexpr std::string_view host = "http://localhost:1234/";
    if (!uri.starts_with(host))
        return std::nullopt;
    const std::string text = readAll(suite / "remotes" / std::string(uri.substr(host.size())));
    auto tree = JSONParser::parse(text);
    if (!tree)
        return std::nullopt;
    return std::move(*tree);
}

class SchemaSuite : public ::testing::TestWithParam<std::string>
{ };

TEST_P(SchemaSuite, Draft7)
{
    const std::string text = readAll(suite / "tests" / "draft7" / GetParam());
    auto file = JSONParser::parse(text);
    ASSERT_TRUE(file) << GetParam();
    for (const NodeID group : file->children(file->root())) {
        const std::string title(file->scalar(*member(*file, group, "description")));
        JSONTree schema = file->subtree(*member(*file, group, "schema"));
        // A schema may also be just true or false, which has no members to add to. One that names
        // its own draft is left as it is.
        if (schema.kind(schema.root()) == NodeKind::object
            && !member(schema, schema.root(), "$schema")) {
            // The new member goes in at position 0, ahead of the schema's own keywords.
            const NodeID named = schema.append(
                NodeKind::string, "$schema", "http://json-schema.org/draft-07/schema#");
            schema.attach(named, schema.root(), 0);
        }
        auto compiled = JSONSchema::compile(schema, {}, remote);
        if (!compiled) {
            ADD_FAILURE() << title << ": " << compiled.error().message << " at "
                          << compiled.error().location;
            // Goes on with the next group, so one schema that does not compile hides only its own
            // tests.
            continue;
        }
        for (const NodeID test : file->children(*member(*file, group, "tests"))) {
            const JSONTree data = file->subtree(*member(*file, test, "data"));
            const bool valid = file->scalar(*member(*file, test, "valid")) == "true";
            const auto violations = compiled->validate(data);
            EXPECT_EQ(violations.empty(), valid)
                << title << " / " << file->scalar(*member(*file, test, "description"))
                << (violations.empty() ? std::string()
                                       : ": " + violations.front().keywordLocation + " "
                               + violations.front().message);
        }
    }
}

std::vector<std::string> suiteFiles()
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(suite / "tests" / "draft7")) {
        // The iterator does not enter subdirectories, so only files lying directly in draft7 are
        // run.
        if (entry.is_regular_file() && entry.path().extension() == ".json")
            names.push_back(entry.path().filename().string());
    }
    // Directory order is unspecified; sorting keeps the order of the tests the same between runs.
    std::ranges::sort(names);
    return names;
}

INSTANTIATE_TEST_SUITE_P(Required, SchemaSuite, ::testing::ValuesIn(suiteFiles()),
    [](const ::testing::TestParamInfo<std::string> &info) {
        // Cuts the five characters of ".json", then drops what GoogleTest does not allow in a
        // name, such as hyphens. Names that differ only in those would collide.
        std::string name = info.param.substr(0, info.param.size() - 5);
        std::erase_if(name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); });
        return name;
    });

} // namespace
} // namespace jsoncore
