// JSONSchema::compile: reads a schema into the program's table, once per subschema.
//
// First every document (the schema, then each one a reference reaches) is indexed: a walk with
// an explicit stack over the places that hold subschemas, keyword by keyword as the draft
// defines them, noting each one's base URI, draft and JSON Pointer, and registering the
// resources ("$id") and anchors it meets. Then a work list compiles each subschema a reference
// or an applicator reaches, the root first; a subschema reached twice is compiled once.
#include "schema/Compiler.h"

#include "schema/MetaSchemas.h"
#include "schema/URI.h"

#include <jsoncore/JSONParser.h>

#include <algorithm>
#include <array>
#include <deque>
#include <limits>
#include <map>
#include <tuple>

namespace jsoncore::schema {

// Searches in member order, so the first of two equal keys wins. A node that is not an object has
// no members here, which spares callers the kind test.
std::optional<NodeID> member(const JSONTree &tree, NodeID node, std::string_view key)
{
    if (tree.kind(node) != NodeKind::object)
        return std::nullopt;
    for (const NodeID child : tree.children(node)) {
        if (tree.key(child) == key)
            return child;
    }
    return std::nullopt;
}

// A member of another kind counts as absent: while indexing, an "$id" of 5 is ignored instead of
// reported.
std::optional<std::string_view> stringMember(
    const JSONTree &tree, NodeID node, std::string_view key)
{
    const auto at = member(tree, node, key);
    if (!at || tree.kind(*at) != NodeKind::string)
        return std::nullopt;
    return tree.scalar(*at);
}

// One trailing "#" is dropped, so draft-07's name matches with or without it. Only draft-07 is
// recognised under both "http" and "https". Callers decide what no value means.
std::optional<Draft> draftOf(std::string_view uri)
{
    std::string_view bare = uri;
    if (bare.ends_with('#'))
        bare.remove_suffix(1);
    if (bare == "http://json-schema.org/draft-07/schema"
        || bare == "https://json-schema.org/draft-07/schema")
        return Draft::draft7;
    if (bare == "https://json-schema.org/draft/2019-09/schema")
        return Draft::draft2019;
    if (bare == "https://json-schema.org/draft/2020-12/schema")
        return Draft::draft2020;
    return std::nullopt;
}

namespace {

// Chooses between two error messages in resolve(); nothing is fetched on its account.
bool isRemote(std::string_view uri)
{
    return uri.starts_with("http://") || uri.starts_with("https://");
}

} // namespace

Compiler::Compiler(SchemaLoader loader) : loader_(std::move(loader))
{
    program_ = std::make_shared<JSONSchema::Program>();
}

std::string Compiler::pointerOf(const Place &place) const
{
    return place.location;
}

// The draft comes from a recognised "$schema" at the root, else from the argument, else it is
// 2020-12. Documents are numbered in order of arrival, so the schema given to compile() is number
// 0. The tree must be in program_->documents before index() runs, because index() looks it up by
// number.
std::optional<SchemaError> Compiler::addDocument(
    JSONTree tree, const std::string &uri, std::optional<Draft> draft)
{
    const auto doc = std::int32_t(program_->documents.size());
    program_->documents.push_back(std::make_shared<const JSONTree>(std::move(tree)));
    const JSONTree &t = *program_->documents.back();
    Draft initial = draft.value_or(Draft::draft2020);
    if (const auto named = stringMember(t, t.root(), "$schema")) {
        if (const auto known = draftOf(*named))
            initial = *known;
    }
    loaded_.insert(uri);
    index(doc, uri, initial);
    return std::nullopt;
}

// Fills places_, anchors_ and the resource tables for one document and compiles nothing. A Visit
// carries what a subschema inherits from the schema around it: base URI, draft and resource.
void Compiler::index(std::int32_t doc, const std::string &uri, Draft draft)
{
    const JSONTree &tree = *program_->documents[std::size_t(doc)];
    struct Visit
    {
        NodeID node;
        std::string base;
        Draft draft;
        std::string location;
        std::int32_t resource;
    };
    const auto rootResource = std::int32_t(program_->resources.size());
    // resources and resourceRoots_ run in parallel: here and at a nested "$id" one entry goes into
    // each, and resolve() and compile() use the same number for both.
    program_->resources.push_back({uri, none, {}, false});
    resourceByURI_[uri] = rootResource;
    resourceRoots_.push_back({doc, tree.root()});
    std::vector<Visit> stack {{tree.root(), uri, draft, "", rootResource}};
    while (!stack.empty()) {
        Visit v = std::move(stack.back());
        stack.pop_back();
        const NodeID node = v.node;
        const NodeKind kind = tree.kind(node);
        // Other kinds are no schemas and get no place. If a keyword points at one, compileOne()
        // numbers it through sub() and then reports it.
        if (kind != NodeKind::object && kind != NodeKind::bool_)
            continue;
        if (kind == NodeKind::object) {
            if (const auto named = stringMember(tree, node, "$schema")) {
                if (const auto known = draftOf(*named))
                    v.draft = *known;
            }
            const bool draft7 = v.draft == Draft::draft7;
            const bool hasRef = member(tree, node, "$ref").has_value();
            // Before 2019-09 a "$ref" makes its siblings void, "$id" included.
            if (!(draft7 && hasRef)) {
                if (const auto id = stringMember(tree, node, "$id")) {
                    // In draft-07 an "$id" that is just a fragment names an anchor and leaves the
                    // base as it was: "#foo" under base "a.json" is stored as "a.json#foo".
                    if (draft7 && id->starts_with('#')) {
                        anchors_[v.base + std::string(*id)] = {doc, node};
                    } else {
                        const auto [target, fragment]
                            = splitFragment(resolveReference(v.base, *id));
                        if (v.location.empty() && resourceByURI_.contains(uri) && target != uri) {
                            // The root names itself: both names reach it.
                            resourceByURI_[target] = rootResource;
                            program_->resources[std::size_t(rootResource)].uri = target;
                        } else if (!v.location.empty()) {
                            // A nested "$id" opens a resource of its own. The new number and base
                            // go into v, from which push() copies, so the subschemas below inherit
                            // them.
                            v.resource = std::int32_t(program_->resources.size());
                            program_->resources.push_back({target, none, {}, false});
                            resourceByURI_[target] = v.resource;
                            resourceRoots_.push_back({doc, node});
                        }
                        v.base = target;
                        if (draft7 && !fragment.empty())
                            anchors_[target + "#" + fragment] = {doc, node};
                    }
                }
                if (!draft7) {
                    if (const auto anchor = stringMember(tree, node, "$anchor"))
                        anchors_[v.base + "#" + std::string(*anchor)] = {doc, node};
                    if (const auto anchor = stringMember(tree, node, "$dynamicAnchor")) {
                        // Also entered as a plain anchor, so that an ordinary "$ref" can reach it.
                        // The separate list is what compile() later uses to attach 2020-12 anchors
                        // to their resources.
                        anchors_[v.base + "#" + std::string(*anchor)] = {doc, node};
                        if (v.draft == Draft::draft2020)
                            dynamicAnchors_.emplace_back(
                                v.resource, std::string(*anchor), doc, node);
                    }
                }
            }
        }
        // Must follow the "$id" handling: the place has to hold the base and resource the schema
        // sets for itself, since its own references are resolved against them.
        places_[{doc, node.raw}] = {doc, node, v.base, v.draft, v.location, v.resource};
        if (kind != NodeKind::object)
            continue;
        // The siblings of a draft-07 "$ref" are not walked, so the schemas in them get no place
        // here. A pointer that leads to one ends in the last return of resolve().
        const bool draft7 = v.draft == Draft::draft7;
        if (draft7 && member(tree, node, "$ref"))
            continue;
        auto push = [&](NodeID child, std::string location) {
            stack.push_back({child, v.base, v.draft, std::move(location), v.resource});
        };
        for (const NodeID child : tree.children(node)) {
            const std::string_view key = tree.key(child);
            const std::string at = v.location + "/" + escapeToken(key);
            const NodeKind ck = tree.kind(child);
            static constexpr std::string_view single[] {"additionalProperties", "additionalItems",
                "contains", "propertyNames", "not", "if", "then", "else", "unevaluatedProperties",
                "unevaluatedItems", "contentSchema", "items"};
            static constexpr std::string_view lists[] {
                "allOf", "anyOf", "oneOf", "prefixItems", "items"};
            static constexpr std::string_view maps[] {"properties", "patternProperties", "$defs",
                "definitions", "dependentSchemas", "dependencies"};
            // "items" stands in two of the tables, and the kind of its value decides: an object or
            // boolean is one schema, an array is a list of them. "$defs" and "definitions" are
            // walked although compileOne() has no case for them, so their schemas get places here
            // and are compiled once a reference reaches them.
            if (std::ranges::find(single, key) != std::end(single)
                && (ck == NodeKind::object || ck == NodeKind::bool_)) {
                push(child, at);
            } else if (std::ranges::find(lists, key) != std::end(lists) && ck == NodeKind::array) {
                std::int64_t i = 0;
                for (const NodeID item : tree.children(child))
                    push(item, at + "/" + std::to_string(i++));
            } else if (std::ranges::find(maps, key) != std::end(maps) && ck == NodeKind::object) {
                // An entry of "dependencies" may be a list of names. It is pushed like the others
                // and dropped by the kind test at the top of the loop.
                for (const NodeID item : tree.children(child))
                    push(item, at + "/" + escapeToken(tree.key(item)));
            }
        }
    }
}

// Makes the reference absolute, finds or loads the resource it names, then follows the fragment
// from that resource's root. From base "s.json", "#/$defs/a" gives the resource "s.json" and the
// tokens "$defs" and "a". The place is returned by value, so the caller does not depend on places_
// staying as it is.
std::expected<Compiler::Place, SchemaError> Compiler::resolve(
    const Place &from, std::string_view reference)
{
    const std::string full = resolveReference(from.base, reference);
    auto [uri, fragment] = splitFragment(full);
    auto found = resourceByURI_.find(uri);
    // Resources already indexed come first, then the bundled schemas, then the caller's loader,
    // which is therefore not asked for a URI that is bundled.
    if (found == resourceByURI_.end() && !loaded_.contains(uri)) {
        const std::string_view bundled = bundledSchema(uri);
        std::optional<JSONTree> tree;
        if (!bundled.empty()) {
            auto parsed = JSONParser::parse(bundled);
            if (parsed)
                tree = std::move(*parsed);
        } else if (loader_) {
            tree = loader_(uri);
        }
        if (!tree) {
            if (isRemote(uri) && bundled.empty())
                return std::unexpected(SchemaError {
                    "Referencia remota no admitida: «" + uri + "»", from.location + "/$ref"});
            return std::unexpected(
                SchemaError {"No se pudo leer el esquema «" + uri + "»", from.location + "/$ref"});
        }
        addDocument(std::move(*tree), uri, std::nullopt);
        // index() registers the document under the URI asked for, even when its root "$id" gives
        // another name, so this second lookup finds it.
        found = resourceByURI_.find(uri);
    }
    if (found == resourceByURI_.end())
        return std::unexpected(
            SchemaError {"No se encuentra la referencia «" + full + "»", from.location + "/$ref"});
    const auto [doc, root] = resourceRoots_[std::size_t(found->second)];
    std::optional<std::pair<std::int32_t, NodeID>> target;
    // A fragment is either a JSON Pointer or an anchor name. A pointer without tokens stays on the
    // resource's root.
    if (const auto tokens = pointerTokens(fragment)) {
        const JSONTree &tree = *program_->documents[std::size_t(doc)];
        NodeID node = root;
        bool ok = true;
        for (const std::string &token : *tokens) {
            if (tree.kind(node) == NodeKind::object) {
                const auto next = member(tree, node, token);
                ok = next.has_value();
                if (ok)
                    node = *next;
            } else if (tree.kind(node) == NodeKind::array) {
                const auto children = tree.children(node);
                std::size_t index = 0;
                // At most 18 digits, so stoull() cannot overflow. "0" and "10" are indexes; "01",
                // "-" and an empty token are not.
                ok = !token.empty() && token.size() < 19
                    && std::ranges::all_of(token, [](char c) { return c >= '0' && c <= '9'; })
                    && (token.size() == 1 || token[0] != '0');
                if (ok)
                    index = std::stoull(token);
                ok = ok && index < children.size();
                if (ok)
                    node = children[index];
            } else {
                ok = false;
            }
            if (!ok)
                break;
        }
        if (ok)
            target = std::pair {doc, node};
    } else if (const auto anchor = anchors_.find(uri + "#" + fragment); anchor != anchors_.end()) {
        target = anchor->second;
    }
    if (!target)
        return std::unexpected(
            SchemaError {"No se encuentra la referencia «" + full + "»", from.location + "/$ref"});
    // The recorded place takes precedence over what this walk knows: an "$id" passed on the way
    // may have given the node another base and resource than the one the pointer started from.
    if (const auto place = places_.find({target->first, target->second.raw});
        place != places_.end())
        return place->second;
    // A pointer into something no keyword makes a schema: it takes the resource's base.
    const Place &resourcePlace = places_.at({doc, root.raw});
    return Place {target->first, target->second, resourcePlace.base, resourcePlace.draft,
        std::string(fragment), found->second};
}

// Hands out a subschema's number in program_->schemas and queues it the first time. The number is
// recorded before the schema is compiled, so a schema that reaches itself gets the same number
// back and is not queued again. Until compileOne() fills it, the slot holds an empty record.
SchemaIndex Compiler::indexOf(const Place &place)
{
    const auto key = std::pair {place.doc, place.node.raw};
    if (const auto at = compiled_.find(key); at != compiled_.end())
        return at->second;
    const auto index = SchemaIndex(program_->schemas.size());
    program_->schemas.emplace_back();
    compiled_[key] = index;
    work_.push_back({index, place});
    return index;
}

// Meant for one call per Compiler, because the root's place is looked up in document 0. The root
// has to be an object or a boolean, the kinds index() gives a place.
std::expected<std::shared_ptr<JSONSchema::Program>, SchemaError> Compiler::compile(
    const JSONTree &schema, std::string_view baseURI)
{
    std::string base = baseURI.empty() ? std::string("corvid:esquema") : std::string(baseURI);
    // Resources are registered and looked up without a fragment, so the base must not carry one.
    base = splitFragment(base).first;
    addDocument(schema, base, std::nullopt);
    program_->root = indexOf(places_.at({0, schema.root().raw}));
    // Dynamic anchors are compiled even when nothing refers to them statically: a
    // "$dynamicRef" may land on any of them.
    std::size_t anchorsSeen = 0;
    // The two sources of work feed each other: compiling a schema may load a document with new
    // dynamic anchors, and compiling an anchor's schema may reach new references. The loop ends
    // when neither has anything left.
    while (!work_.empty() || anchorsSeen < dynamicAnchors_.size()) {
        while (!work_.empty()) {
            // Copied out before the pop, because compileOne() takes the place by reference and
            // appends to work_.
            auto [index, place] = work_.front();
            work_.pop_front();
            if (auto error = compileOne(index, place))
                return std::unexpected(std::move(*error));
        }
        for (; anchorsSeen < dynamicAnchors_.size(); ++anchorsSeen) {
            const auto &[resource, name, doc, node] = dynamicAnchors_[anchorsSeen];
            indexOf(places_.at({doc, node.raw}));
        }
    }
    // Comes after the loop, when the node of each dynamic anchor has a number, so at() finds it.
    for (const auto &[resource, name, doc, node] : dynamicAnchors_)
        program_->resources[std::size_t(resource)].dynamicAnchors[name]
            = compiled_.at({doc, node.raw});
    // The distance from data() is the resource's number, used to find its root in the parallel
    // table. A resource whose root was not compiled keeps the value index() gave it.
    for (Resource &resource : program_->resources) {
        const auto [doc, root]
            = resourceRoots_[std::size_t(&resource - program_->resources.data())];
        if (const auto at = compiled_.find({doc, root.raw}); at != compiled_.end())
            resource.root = at->second;
    }
    return program_;
}

} // namespace jsoncore::schema

namespace jsoncore {

namespace {

// The JSON Pointer of a node in its tree.
std::string pointerTo(const JSONTree &tree, NodeID node)
{
    // Climbs from the node to the root and writes the tokens in reverse. For the 5 in {"a": [4,
    // 5]} it collects "1", then "a", and returns "/a/1". The root itself gives an empty string.
    std::vector<std::string> tokens;
    NodeID n = node;
    while (const auto parent = tree.parent(n)) {
        if (!tree.parent(*parent))
            break; // the sentinel above the root
        tokens.push_back(tree.kind(*parent) == NodeKind::object
                ? schema::escapeToken(tree.key(n))
                : std::to_string(tree.indexInParent(n).value_or(0)));
        n = *parent;
    }
    std::string out;
    for (auto at = tokens.rbegin(); at != tokens.rend(); ++at)
        out += "/" + *at;
    return out;
}

// The bundled meta-schema of a draft, compiled once (without checking it against itself).
const JSONSchema *metaSchema(schema::Draft draft)
{
    // A local static is initialised once, even when several threads arrive together. The
    // initialiser uses schema::Compiler directly: JSONSchema::compile() calls metaSchema() and
    // would enter this initialisation again.
    static const std::array<std::optional<JSONSchema>, 3> compiled = [] {
        std::array<std::optional<JSONSchema>, 3> out;
        // The order has to follow the numeric values of Draft, because the draft is cast to an
        // index into this array below.
        const std::string_view uris[] {"http://json-schema.org/draft-07/schema",
            "https://json-schema.org/draft/2019-09/schema",
            "https://json-schema.org/draft/2020-12/schema"};
        for (std::size_t i = 0; i < 3; ++i) {
            auto tree = JSONParser::parse(schema::bundledSchema(uris[i]));
            if (!tree)
                continue;
            // No loader is given, so references between meta-schemas must be met by the bundled
            // ones. A draft that fails leaves its slot empty, and JSONSchema::compile() then goes
            // on without the check.
            schema::Compiler compiler({});
            if (auto program = compiler.compile(*tree, uris[i]))
                out[i] = JSONSchema::fromProgram(std::move(*program));
        }
        return out;
    }();
    const auto &slot = compiled[std::size_t(draft)];
    return slot ? &*slot : nullptr;
}

} // namespace

// Wraps a program that is already compiled, which lets metaSchema() build a JSONSchema without
// going through compile().
JSONSchema JSONSchema::fromProgram(std::shared_ptr<const Program> program)
{
    return JSONSchema(std::move(program));
}

// Checks the schema against its draft's meta-schema, then compiles it. Without a "$schema" the
// check is against 2020-12. A "$schema" that draftOf() does not recognise skips the check, and the
// Compiler then reads the document as 2020-12. Of several validation faults the first is returned,
// located by a JSON Pointer into the schema.
std::expected<JSONSchema, SchemaError> JSONSchema::compile(
    const JSONTree &schema, std::string_view baseURI, SchemaLoader loader)
{
    schema::Draft draft = schema::Draft::draft2020;
    bool known = true;
    if (const auto named = schema::stringMember(schema, schema.root(), "$schema")) {
        const auto found = schema::draftOf(*named);
        known = found.has_value();
        draft = found.value_or(draft);
    }
    if (known) {
        if (const JSONSchema *meta = metaSchema(draft)) {
            const auto faults = meta->validate(schema);
            if (!faults.empty())
                return std::unexpected(
                    SchemaError {"El esquema no es válido: " + faults.front().message,
                        pointerTo(schema, faults.front().node)});
        }
    }
    schema::Compiler compiler(std::move(loader));
    auto program = compiler.compile(schema, baseURI);
    if (!program)
        return std::unexpected(std::move(program.error()));
    return JSONSchema(std::move(*program));
}

} // namespace jsoncore
