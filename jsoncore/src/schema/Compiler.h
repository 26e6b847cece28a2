// The schema compiler behind JSONSchema::compile (see Compiler.cpp for how it reads).
#pragma once

#include "schema/Program.h"

#include <deque>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

namespace jsoncore::schema {

std::optional<NodeID> member(const JSONTree &tree, NodeID node, std::string_view key);
std::optional<std::string_view> stringMember(
    const JSONTree &tree, NodeID node, std::string_view key);
// The draft a "$schema" URI names, if one of the three.
std::optional<Draft> draftOf(std::string_view uri);

class Compiler
{
public:
    explicit Compiler(SchemaLoader loader);

    std::expected<std::shared_ptr<JSONSchema::Program>, SchemaError> compile(
        const JSONTree &schema, std::string_view baseURI);

private:
    // Where a subschema is: its document and node, and what the walk knew there.
    struct Place
    {
        std::int32_t doc = 0;
        NodeID node;
        std::string base;
        Draft draft = Draft::draft2020;
        std::string location;
        std::int32_t resource = 0;
    };
    struct Work
    {
        SchemaIndex index;
        Place place;
    };

    std::optional<SchemaError> addDocument(
        JSONTree tree, const std::string &uri, std::optional<Draft> draft);
    void index(std::int32_t doc, const std::string &uri, Draft draft);
    std::expected<Place, SchemaError> resolve(const Place &from, std::string_view reference);
    SchemaIndex indexOf(const Place &place);
    std::optional<SchemaError> compileOne(SchemaIndex index, const Place &place);
    std::string pointerOf(const Place &place) const;

    SchemaLoader loader_;
    std::shared_ptr<JSONSchema::Program> program_;
    std::map<std::pair<std::int32_t, std::int32_t>, Place> places_;
    std::map<std::pair<std::int32_t, std::int32_t>, SchemaIndex> compiled_;
    std::unordered_map<std::string, std::int32_t> resourceByURI_;
    std::vector<std::pair<std::int32_t, NodeID>> resourceRoots_; // by resource
    std::unordered_map<std::string, std::pair<std::int32_t, NodeID>> anchors_;
    // "$dynamicAnchor"s: (resource, name) → where.
    std::vector<std::tuple<std::int32_t, std::string, std::int32_t, NodeID>> dynamicAnchors_;
    std::set<std::string> loaded_;
    std::deque<Work> work_;
};

} // namespace jsoncore::schema
