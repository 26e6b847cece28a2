// Compiler::compileOne: one schema object's keywords into its record. The keywords a draft does
// not define are left alone, as the drafts ask of unknown keywords.
#include "schema/Compiler.h"
#include "schema/URI.h"

#include <jsoncore/JSONScalar.h>

#include <limits>

namespace jsoncore::schema {

namespace {

SchemaError invalid(const std::string &location, std::string_view why)
{
    return {"El esquema no es válido: " + std::string(why), location};
}

// No value means an unknown name, which the caller reports as a fault. The comparison is exact, so
// "String" is unknown.
std::optional<std::uint8_t> typeBit(std::string_view name)
{
    if (name == "null")
        return typeNull;
    if (name == "boolean")
        return typeBoolean;
    if (name == "object")
        return typeObject;
    if (name == "array")
        return typeArray;
    if (name == "number")
        return typeNumber;
    if (name == "string")
        return typeString;
    if (name == "integer")
        return typeInteger;
    return std::nullopt;
}

// Unlike an unknown type, an unknown format is no fault: it becomes Format::other, and
// compileOne() keeps the name as written beside it.
Format formatOf(std::string_view name)
{
    if (name == "date-time")
        return Format::dateTime;
    if (name == "date")
        return Format::date;
    if (name == "time")
        return Format::time;
    if (name == "email")
        return Format::email;
    if (name == "ipv4")
        return Format::ipv4;
    if (name == "ipv6")
        return Format::ipv6;
    if (name == "uri")
        return Format::uri;
    if (name == "uuid")
        return Format::uuid;
    return Format::other;
}

} // namespace

// Builds the record for one schema and stores it in the slot reserved for it. Subschemas are not
// compiled here: indexOf() gives each a number and queues it, so nesting costs no recursion. A
// wrong keyword value is noted by fail() and reading goes on; a reference that cannot be resolved
// returns at once, before the record is stored. Either way the returned fault makes compile() give
// up.
std::optional<SchemaError> Compiler::compileOne(SchemaIndex index, const Place &place)
{
    // Documents are held by shared pointers, so this reference stays valid when resolve() loads
    // another document and the vector of pointers grows.
    const JSONTree &tree = *program_->documents[std::size_t(place.doc)];
    const NodeID node = place.node;
    // A local, not a reference into program_->schemas: indexOf() appends to that vector while the
    // keywords are being read, and its growth would leave such a reference dangling.
    Subschema s;
    s.location = place.location;
    s.resource = place.resource;
    s.draft = place.draft;
    // A boolean schema has no keywords to read; constant carries its answer.
    if (tree.kind(node) == NodeKind::bool_) {
        s.constant = tree.scalar(node) == "true";
        program_->schemas[std::size_t(index)] = std::move(s);
        return std::nullopt;
    }
    if (tree.kind(node) != NodeKind::object) {
        program_->schemas[std::size_t(index)] = std::move(s);
        return invalid(place.location, "un esquema es un objeto o un booleano");
    }
    const bool draft7 = place.draft == Draft::draft7;
    const bool draft2020 = place.draft == Draft::draft2020;

    std::optional<SchemaError> fault;
    // The first fault wins, so the error names the earliest wrong keyword in the order of the
    // object's members.
    auto fail = [&](const std::string &at, std::string_view why) {
        if (!fault)
            fault = invalid(at, why);
    };
    // Numbers the schema at a child node. If index() noted a place for the node, that one has to
    // be used, since it carries the child's own "$id" base and draft. Otherwise the child inherits
    // the parent's base, draft and resource. That is also the path for a value that is no schema:
    // for "not": 5 the node gets a place and a number here, and is reported when its own turn in
    // the work list comes.
    auto sub = [&](NodeID child, std::string location) -> SchemaIndex {
        if (const auto known = places_.find({place.doc, child.raw}); known != places_.end())
            return indexOf(known->second);
        Place p = place;
        p.node = child;
        p.location = std::move(location);
        places_[{place.doc, child.raw}] = p;
        return indexOf(p);
    };
    // An empty result means the fault is already noted, so callers can assign it straight to the
    // record and leave the limit unset.
    auto number = [&](NodeID child, const std::string &at) -> std::optional<Decimal> {
        if (tree.kind(child) != NodeKind::number) {
            fail(at, "se esperaba un número");
            return std::nullopt;
        }
        return Decimal::read(tree.scalar(child));
    };
    auto count = [&](NodeID child, const std::string &at) -> std::optional<std::uint64_t> {
        const auto d = number(child, at);
        if (!d)
            return std::nullopt;
        if (!d->isInteger() || d->negative) {
            fail(at, "se esperaba un entero no negativo");
            return std::nullopt;
        }
        if (d->isZero())
            return 0;
        if (std::int64_t(d->digits.size()) + d->scale > 19)
            return std::numeric_limits<std::uint64_t>::max();
        std::string digits = d->digits + std::string(std::size_t(d->scale), '0');
        if (digits.size() == 19 && digits > "18446744073709551615")
            return std::numeric_limits<std::uint64_t>::max();
        return std::stoull(digits);
    };
    // Locations carry the position in the list: the second schema of a root "allOf" is at
    // "/allOf/1". An empty list is a fault here, unlike in the older list form of "items" below,
    // which has its own loop.
    auto schemaList = [&](NodeID child, const std::string &at, std::vector<SchemaIndex> &into) {
        if (tree.kind(child) != NodeKind::array || tree.children(child).empty()) {
            fail(at, "se esperaba una lista de esquemas no vacía");
            return;
        }
        std::int64_t i = 0;
        for (const NodeID item : tree.children(child))
            into.push_back(sub(item, at + "/" + std::to_string(i++)));
    };
    // Records refer to expressions by their index in program_->patterns. After a fault the result
    // is none.
    auto pattern = [&](std::string_view source, const std::string &at) -> PatternIndex {
        const auto added = program_->patterns.add(source);
        if (!added) {
            fail(at, "expresión regular no válida");
            return none;
        }
        return *added;
    };

    // Found out before the main loop, because in an object "$ref" may come after the siblings it
    // makes void.
    const bool hasRef = [&] {
        for (const NodeID child : tree.children(node)) {
            if (tree.key(child) == "$ref")
                return true;
        }
        return false;
    }();

    for (const NodeID child : tree.children(node)) {
        const std::string_view key = tree.key(child);
        const std::string at = place.location + "/" + escapeToken(key);
        const NodeKind kind = tree.kind(child);
        // Before 2019-09, "$ref" is the whole schema.
        if (draft7 && hasRef && key != "$ref")
            continue;
        if (key == "$ref") {
            if (kind != NodeKind::string) {
                fail(at, "«$ref» debe ser un texto");
                continue;
            }
            // This may load and index another document. A reference back to an enclosing schema,
            // such as "#", gets the number that schema already has, so a recursive schema becomes
            // a cycle of indexes.
            auto target = resolve(place, tree.scalar(child));
            if (!target)
                return target.error();
            s.ref = indexOf(*target);
        } else if (key == "$dynamicRef" && draft2020 && kind == NodeKind::string) {
            auto target = resolve(place, tree.scalar(child));
            if (!target)
                return target.error();
            s.dynamicRef = indexOf(*target);
            // Only a target holding a "$dynamicAnchor" of the same name starts the search.
            const auto [uri, fragment] = splitFragment(tree.scalar(child));
            // The target can lie in another document than this schema, so its members have to be
            // read from that document's tree.
            const JSONTree &targetTree = *program_->documents[std::size_t(target->doc)];
            // A fragment that reads as a JSON Pointer, such as "/$defs/a", is not an anchor name.
            // Then dynamicAnchor is left unset and the reference has just the target resolved
            // above.
            if (!fragment.empty() && !pointerTokens(fragment)) {
                for (const NodeID m : targetTree.kind(target->node) == NodeKind::object
                        ? targetTree.children(target->node)
                        : std::span<const NodeID> {}) {
                    if (targetTree.key(m) == "$dynamicAnchor"
                        && targetTree.kind(m) == NodeKind::string
                        && targetTree.scalar(m) == fragment)
                        s.dynamicAnchor = fragment;
                }
            }
        } else if (key == "$recursiveRef" && place.draft == Draft::draft2019
            && kind == NodeKind::string) {
            auto target = resolve(place, tree.scalar(child));
            if (!target)
                return target.error();
            s.recursiveRef = indexOf(*target);
            const JSONTree &targetTree = *program_->documents[std::size_t(target->doc)];
            // The target's own "$recursiveAnchor" decides: without it recursiveSearch stays off
            // and the reference has its resolved target alone.
            if (targetTree.kind(target->node) == NodeKind::object) {
                for (const NodeID m : targetTree.children(target->node)) {
                    if (targetTree.key(m) == "$recursiveAnchor" && targetTree.scalar(m) == "true")
                        s.recursiveSearch = true;
                }
            }
        } else if (key == "$recursiveAnchor" && place.draft == Draft::draft2019) {
            if (kind == NodeKind::bool_ && tree.scalar(child) == "true")
                program_->resources[std::size_t(place.resource)].recursiveAnchor = true;
        } else if (key == "type") {
            // Serves both "type": "string" and "type": ["string", "null"]. Bits are ORed together,
            // so a repeated name changes nothing; an entry that is not a string is a fault like an
            // unknown name.
            auto add = [&](NodeID t) {
                const auto bit
                    = tree.kind(t) == NodeKind::string ? typeBit(tree.scalar(t)) : std::nullopt;
                if (!bit)
                    fail(at, "tipo desconocido");
                else
                    s.types |= *bit;
            };
            if (kind == NodeKind::array) {
                for (const NodeID t : tree.children(child))
                    add(t);
            } else {
                add(child);
            }
        } else if (key == "const") {
            // Points at the node in the document's tree instead of copying the value;
            // program_->documents keeps that tree alive.
            s.constValue = SchemaValue {program_->documents[std::size_t(place.doc)].get(), child};
        } else if (key == "enum") {
            if (kind != NodeKind::array) {
                fail(at, "«enum» debe ser una lista");
                continue;
            }
            // Kept apart from the values, so that an empty "enum" can still be told from an absent
            // one.
            s.hasEnum = true;
            for (const NodeID item : tree.children(child))
                s.enumValues.push_back({program_->documents[std::size_t(place.doc)].get(), item});
        } else if (key == "minimum") {
            s.minimum = number(child, at);
        } else if (key == "maximum") {
            s.maximum = number(child, at);
        } else if (key == "exclusiveMinimum") {
            s.exclusiveMinimum = number(child, at);
        } else if (key == "exclusiveMaximum") {
            s.exclusiveMaximum = number(child, at);
        } else if (key == "multipleOf") {
            s.multipleOf = number(child, at);
            // A value that is not a number was already reported by number() and is empty here, so
            // this test sees real numbers only. Zero and negatives are dropped as well as
            // reported.
            if (s.multipleOf && (s.multipleOf->isZero() || s.multipleOf->negative)) {
                fail(at, "«multipleOf» debe ser mayor que cero");
                s.multipleOf.reset();
            }
        } else if (key == "minLength") {
            s.minLength = count(child, at);
        } else if (key == "maxLength") {
            s.maxLength = count(child, at);
        } else if (key == "pattern") {
            if (kind == NodeKind::string)
                s.pattern = pattern(tree.scalar(child), at);
            else
                fail(at, "«pattern» debe ser un texto");
        } else if (key == "format") {
            // A "format" of another kind is passed over without a fault, unlike "pattern" above.
            if (kind == NodeKind::string) {
                s.formatName = std::string(tree.scalar(child));
                s.format = formatOf(s.formatName);
            }
        } else if (key == "minItems") {
            s.minItems = count(child, at);
        } else if (key == "maxItems") {
            s.maxItems = count(child, at);
        } else if (key == "minContains" && !draft7) {
            s.minContains = count(child, at);
        } else if (key == "maxContains" && !draft7) {
            s.maxContains = count(child, at);
        } else if (key == "uniqueItems") {
            // Anything but a literal true, wrong kinds included, turns the check off without a
            // fault.
            s.uniqueItems = kind == NodeKind::bool_ && tree.scalar(child) == "true";
        } else if (key == "minProperties") {
            s.minProperties = count(child, at);
        } else if (key == "maxProperties") {
            s.maxProperties = count(child, at);
        } else if (key == "required") {
            if (kind != NodeKind::array) {
                fail(at, "«required» debe ser una lista de textos");
                continue;
            }
            for (const NodeID item : tree.children(child)) {
                if (tree.kind(item) == NodeKind::string)
                    s.required.emplace_back(tree.scalar(item));
                else
                    fail(at, "«required» debe ser una lista de textos");
            }
        } else if ((key == "dependentRequired" && !draft7)
            || (key == "dependencies" && kind == NodeKind::object)) {
            // Matters for "dependentRequired" alone, whose wrong kind is passed over;
            // "dependencies" had its kind tested in the condition above.
            if (kind != NodeKind::object)
                continue;
            for (const NodeID item : tree.children(child)) {
                const std::string itemAt = at + "/" + escapeToken(tree.key(item));
                // "dependencies" mixes two forms, told apart per entry. In {"a": ["b"], "c":
                // false} the list under "a" goes to dependentRequired and the schema under "c"
                // goes to dependentSchemas. Under "dependentRequired" an entry that is not a list
                // is skipped.
                if (tree.kind(item) == NodeKind::array) {
                    std::vector<std::string> names;
                    for (const NodeID name : tree.children(item)) {
                        if (tree.kind(name) == NodeKind::string)
                            names.emplace_back(tree.scalar(name));
                    }
                    s.dependentRequired.emplace_back(std::string(tree.key(item)), names);
                } else if (key == "dependencies") {
                    s.dependentSchemas.emplace_back(std::string(tree.key(item)), sub(item, itemAt));
                }
            }
        } else if (key == "dependentSchemas" && !draft7 && kind == NodeKind::object) {
            for (const NodeID item : tree.children(child))
                s.dependentSchemas.emplace_back(
                    std::string(tree.key(item)), sub(item, at + "/" + escapeToken(tree.key(item))));
        } else if (key == "allOf") {
            schemaList(child, at, s.allOf);
        } else if (key == "anyOf") {
            schemaList(child, at, s.anyOf);
        } else if (key == "oneOf") {
            schemaList(child, at, s.oneOf);
        } else if (key == "not") {
            s.not_ = sub(child, at);
        } else if (key == "if") {
            // "if", "then" and "else" are stored independently, so their order in the object does
            // not matter, and "then" is compiled even when there is no "if".
            s.if_ = sub(child, at);
        } else if (key == "then") {
            s.then_ = sub(child, at);
        } else if (key == "else") {
            s.else_ = sub(child, at);
        } else if (key == "properties" && kind == NodeKind::object) {
            // Of two members with the same name the first one stays. sub() runs before the
            // insertion, so the second is still numbered and compiled.
            for (const NodeID item : tree.children(child))
                s.properties.try_emplace(
                    std::string(tree.key(item)), sub(item, at + "/" + escapeToken(tree.key(item))));
        } else if (key == "patternProperties" && kind == NodeKind::object) {
            for (const NodeID item : tree.children(child)) {
                const std::string itemAt = at + "/" + escapeToken(tree.key(item));
                // Here the member's name is itself the expression. If it is not valid the entry is
                // left out, and the fault noted by pattern() ends the compilation after this
                // schema.
                const PatternIndex p = pattern(tree.key(item), itemAt);
                const SchemaIndex target = sub(item, itemAt);
                if (p != none)
                    s.patternProperties.emplace_back(p, target);
            }
        } else if (key == "additionalProperties") {
            s.additionalProperties = sub(child, at);
        } else if (key == "propertyNames") {
            s.propertyNames = sub(child, at);
        } else if (key == "prefixItems" && draft2020) {
            schemaList(child, at, s.prefixItems);
        } else if (key == "items") {
            // The older list form means what "prefixItems" means in 2020-12, so both fill the same
            // field, and s.items is left for the elements after the list. "items": [A, B] gives
            // two prefix schemas and no s.items, until the "additionalItems" pass below may set
            // it. In 2020-12 a list is a fault.
            if (kind == NodeKind::array && !draft2020) {
                std::int64_t i = 0;
                for (const NodeID item : tree.children(child))
                    s.prefixItems.push_back(sub(item, at + "/" + std::to_string(i++)));
                s.items = none;
            } else if (kind == NodeKind::object || kind == NodeKind::bool_) {
                s.items = sub(child, at);
            } else {
                fail(at, "«items» debe ser un esquema");
            }
        } else if (key == "contains") {
            s.contains = sub(child, at);
        } else if (key == "unevaluatedProperties" && !draft7) {
            s.unevaluatedProperties = sub(child, at);
            // One flag for the whole program: a single subschema with this keyword sets it.
            program_->tracksEvaluation = true;
        } else if (key == "unevaluatedItems" && !draft7) {
            s.unevaluatedItems = sub(child, at);
            program_->tracksEvaluation = true;
        }
    }
    // Before 2020-12, "additionalItems" applies only after an "items" list.
    if (!draft2020) {
        // A pass of its own, because "additionalItems" may stand before "items" in the object.
        // With "items": [A] and "additionalItems": false, A is already in prefixItems and false
        // becomes s.items. If "items" is a single schema, s.items already holds it and must not be
        // overwritten.
        for (const NodeID child : tree.children(node)) {
            if (tree.key(child) != "additionalItems" || (draft7 && hasRef))
                continue;
            bool itemsIsList = false;
            for (const NodeID other : tree.children(node)) {
                if (tree.key(other) == "items" && tree.kind(other) == NodeKind::array)
                    itemsIsList = true;
            }
            if (itemsIsList)
                s.items = sub(child, place.location + "/additionalItems");
        }
    }
    // The slot exists since indexOf() reserved it. The record goes in even when a fault was noted.
    program_->schemas[std::size_t(index)] = std::move(s);
    return fault;
}

} // namespace jsoncore::schema
