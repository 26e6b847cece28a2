// JSONSchema: a JSON Schema (drafts 2020-12, 2019-09 and 7) compiled once and checked against
// any instance tree.
//
// The draft comes from the root's "$schema" (2020-12 when absent). compile() reads the whole
// schema, resolves every "$ref" (within it, through the bundled meta-schemas of the three
// drafts, or through the loader for any other URI), checks the schema against its draft's
// meta-schema and refuses it with a Spanish message and the JSON Pointer of the fault.
// validate() returns every violation in document order of the instance: the node, where the
// failing keyword sits in the schema (a JSON Pointer, through the document's own "$ref"s), and a
// Spanish message. Numbers are compared by their exact decimal value as written; string lengths
// count code points; "pattern" and "patternProperties" use ICU's engine with a time limit.
// "format" is an annotation unless setAssertFormat(true). Neither call recurses, and
// validation polls the stop token (a stopped validation returns what it found so far).
//
//   auto schema = JSONSchema::compile(schemaTree, "file:///home/ana/config.schema.json", load);
//   if (!schema) show(schema.error().message, schema.error().location);
//   else for (const SchemaViolation &v : schema->validate(document)) mark(v.node, v.message);
#pragma once

#include <jsoncore/JSONTree.h>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace jsoncore {

// The schema found at `uri` (absolute, without fragment), or none when it cannot be had.
using SchemaLoader = std::function<std::optional<JSONTree>(std::string_view uri)>;

struct SchemaError
{
    std::string message; // Spanish
    std::string location; // JSON Pointer into the schema
};

struct SchemaViolation
{
    NodeID node;
    std::string keywordLocation;
    std::string message;
};

class JSONSchema
{
public:
    static std::expected<JSONSchema, SchemaError> compile(
        const JSONTree &schema, std::string_view baseURI = {}, SchemaLoader loader = {});
    std::vector<SchemaViolation> validate(
        const JSONTree &instance, std::stop_token stop = {}) const;

    // "format" asserts date-time, date, time, email, ipv4, ipv6, uri and uuid (off at first).
    void setAssertFormat(bool on) { assertFormat_ = on; }
    bool assertsFormat() const { return assertFormat_; }

    struct Program; // the compiled schema; immutable, so copies share it

    // The library's own (the bundled meta-schemas): a program compiled without its check.
    static JSONSchema fromProgram(std::shared_ptr<const Program> program);

private:
    explicit JSONSchema(std::shared_ptr<const Program> program);
    std::shared_ptr<const Program> program_;
    bool assertFormat_ = false;
};

} // namespace jsoncore
