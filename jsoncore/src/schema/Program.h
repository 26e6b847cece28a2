// The compiled form of a schema: every subschema once, as a record of what its keywords ask, in
// one table addressed by index. Made by the compiler (Compiler.cpp), read by the validator
// (Validator.cpp); immutable once made, so one program serves any number of validations at once.
#pragma once

#include "Decimal.h"
#include "schema/Patterns.h"

#include <jsoncore/JSONSchema.h>
#include <jsoncore/JSONTree.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace jsoncore::schema {

using detail::Decimal;

enum class Draft : std::uint8_t { draft7, draft2019, draft2020 };

using SchemaIndex = std::int32_t;
inline constexpr SchemaIndex none = -1;

// A value of the schema itself (const, enum), in the tree it was read from.
struct SchemaValue
{
    const JSONTree *tree = nullptr;
    NodeID node;
};

struct StringHash
{
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view> {}(s); }
};

// Type bits, one per JSON type; integer is its own bit, also satisfied by any integral number.
enum TypeBit : std::uint8_t {
    typeNull = 1,
    typeBoolean = 2,
    typeObject = 4,
    typeArray = 8,
    typeNumber = 16,
    typeString = 32,
    typeInteger = 64,
};

enum class Format : std::uint8_t {
    none,
    dateTime,
    date,
    time,
    email,
    ipv4,
    ipv6,
    uri,
    uuid,
    other
};

using PatternIndex = std::int32_t; // into the program's patterns

struct Subschema
{
    // A boolean schema: true accepts anything, false nothing; nothing else applies.
    std::optional<bool> constant;
    std::string location; // JSON Pointer of this schema in its document, "" for the root
    std::int32_t resource = 0; // the schema resource it belongs to (dynamic scope)
    Draft draft = Draft::draft2020;

    std::uint8_t types = 0; // 0: no "type"
    std::optional<SchemaValue> constValue;
    std::vector<SchemaValue> enumValues;
    bool hasEnum = false;

    std::optional<Decimal> minimum, maximum, exclusiveMinimum, exclusiveMaximum, multipleOf;
    std::optional<std::uint64_t> minLength, maxLength;
    PatternIndex pattern = none;
    Format format = Format::none;
    std::string formatName;

    std::optional<std::uint64_t> minItems, maxItems, minContains, maxContains;
    bool uniqueItems = false;
    std::optional<std::uint64_t> minProperties, maxProperties;
    std::vector<std::string> required;
    std::vector<std::pair<std::string, std::vector<std::string>>> dependentRequired;

    std::vector<SchemaIndex> allOf, anyOf, oneOf;
    SchemaIndex not_ = none, if_ = none, then_ = none, else_ = none;
    std::unordered_map<std::string, SchemaIndex, StringHash, std::equal_to<>> properties;
    std::vector<std::pair<PatternIndex, SchemaIndex>> patternProperties;
    SchemaIndex additionalProperties = none, propertyNames = none;
    std::vector<std::pair<std::string, SchemaIndex>> dependentSchemas;
    std::vector<SchemaIndex> prefixItems; // "items" as an array before 2020-12
    SchemaIndex items = none; // every item after prefixItems ("additionalItems" before 2020-12)
    SchemaIndex contains = none;
    SchemaIndex unevaluatedProperties = none, unevaluatedItems = none;

    SchemaIndex ref = none;
    // "$dynamicRef": its initial target, and the anchor name when that target holds a
    // "$dynamicAnchor" of it (only then is the dynamic scope searched).
    SchemaIndex dynamicRef = none;
    std::string dynamicAnchor;
    // "$recursiveRef": its initial target, searched for in the dynamic scope when that target
    // has "$recursiveAnchor": true.
    SchemaIndex recursiveRef = none;
    bool recursiveSearch = false;

    bool hasApplicators() const
    {
        return !allOf.empty() || !anyOf.empty() || !oneOf.empty() || not_ != none || if_ != none
            || !properties.empty() || !patternProperties.empty() || additionalProperties != none
            || propertyNames != none || !dependentSchemas.empty() || !prefixItems.empty()
            || items != none || contains != none || unevaluatedProperties != none
            || unevaluatedItems != none || ref != none || dynamicRef != none
            || recursiveRef != none;
    }
};

struct Resource
{
    std::string uri; // absolute, without fragment
    SchemaIndex root = none;
    // "$dynamicAnchor" names (2020-12) and "$recursiveAnchor": true (2019-09) at its root.
    std::unordered_map<std::string, SchemaIndex, StringHash, std::equal_to<>> dynamicAnchors;
    bool recursiveAnchor = false;
};

} // namespace jsoncore::schema

namespace jsoncore {

struct JSONSchema::Program
{
    std::vector<std::shared_ptr<const JSONTree>> documents; // keeps const/enum values alive
    std::vector<schema::Subschema> schemas;
    std::vector<schema::Resource> resources;
    schema::SchemaIndex root = schema::none;
    schema::PatternSet patterns;
    // Some schema asks for unevaluatedProperties or unevaluatedItems: the validator then keeps
    // which members and items each schema evaluated.
    bool tracksEvaluation = false;
};

} // namespace jsoncore
