// JSONSchema::validate: the instance checked against the program, with explicit stacks.
//
// Each (subschema, instance node) pair being checked is a frame on one stack. A frame first runs
// its assertions, then lists the subschemas its applicators put to nodes ("tasks", on a second
// stack above its parent's), and checks them one by one as child frames, combining each result
// as its keyword says: all must hold for "allOf", "properties", "items", "$ref" and the like; a
// count for "anyOf", "oneOf" and "contains"; the opposite for "not"; a choice for "if". "then"
// or "else" follow once "if" is known, and "unevaluatedProperties" / "unevaluatedItems" last,
// once every other keyword of the frame has said which members and items it evaluated.
//
// What a child under "anyOf", "oneOf", "not", "if" or "contains" reports is only a trial: such
// frames build no messages and stop at their first failure, and their parent reports for them.
#include "schema/Equality.h"
#include "schema/Formats.h"
#include "schema/Patterns.h"
#include "schema/Program.h"

#include <algorithm>
#include <string>
#include <utility>

namespace jsoncore {

namespace schema {

namespace {

// How a finished child counts for its parent, as finish reads it. With all and branch a failure
// passes straight on; the other roles make the child a trial whose result is counted, inverted or
// remembered.
enum class Role : std::uint8_t { all, any, one, negated, condition, contains, branch };
// Which keyword put a child to its node: the message of a false schema says it.
enum class Via : std::uint8_t {
    same,
    property,
    additionalProperty,
    unevaluatedProperty,
    item,
    additionalItem,
    unevaluatedItem,
    key,
};

// One child still to be checked. Tasks are plain copies on a shared stack, so a frame can list all
// its children before the first of them runs.
struct Task
{
    SchemaIndex schema;
    NodeID node;
    Role role;
    Via via;
    bool asKey;
    // Stays -1 for tasks on the same node and for keys, which mark nothing as evaluated by
    // position.
    std::int32_t slot; // the member or item, for the evaluated marks
};

struct Frame
{
    SchemaIndex schema;
    NodeID node;
    bool asKey = false; // the instance is the node's key, a string (propertyNames)
    std::int32_t parent = -1;
    Role role = Role::all;
    Via via = Via::same;
    std::int32_t slot = -1;
    // Goes up only: 0 not started, 1 first tasks running, 2 "then" or "else" running, 3
    // unevaluated members or items running, or nothing more to add. In stage 3 with no tasks left
    // the frame is finished.
    std::uint8_t stage = 0;
    bool valid = true;
    // Inherited by all frames below a trial, so that nothing deep inside one spends time on
    // messages.
    bool speculative = false;
    // The number of violations when the frame was pushed; a trial is cut back to it when it ends.
    std::size_t errorMark = 0;
    // taskNext to taskEnd is the range still to run in the current stage. taskBegin is where the
    // frame's tasks start, and the stack shrinks back to it at the end.
    std::size_t taskNext = 0, taskEnd = 0, taskBegin = 0;
    std::uint32_t anyPassed = 0, onePassed = 0;
    std::uint64_t containsCount = 0;
    // -1 while there is no result from "if", then 0 for failed or 1 for held.
    std::int8_t condition = -1;
    std::int32_t marks = -1; // evaluated members or items, when tracked
};

std::string_view typeName(std::uint8_t bit)
{
    switch (bit) {
    case typeNull:
        return "nulo";
    case typeBoolean:
        return "booleano";
    case typeObject:
        return "objeto";
    case typeArray:
        return "arreglo";
    case typeNumber:
        return "número";
    case typeString:
        return "texto";
    default:
        return "entero";
    }
}

// Never gives typeInteger: the kind alone cannot tell 1 from 1.5, so start looks at the number's
// text for that.
std::uint8_t bitOf(NodeKind kind)
{
    switch (kind) {
    case NodeKind::null:
        return typeNull;
    case NodeKind::bool_:
        return typeBoolean;
    case NodeKind::object:
        return typeObject;
    case NodeKind::array:
        return typeArray;
    case NodeKind::number:
        return typeNumber;
    default:
        return typeString;
    }
}

// Text without a point or exponent is an integer as it stands, which spares the decimal parse.
// Others are judged by value, so 1.0 and 1e3 count as integers too.
bool integral(std::string_view number)
{
    if (number.find_first_of(".eE") == std::string_view::npos)
        return true;
    return detail::Decimal::read(number).isInteger();
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), since lengths in JSON Schema
// are in characters: "é" is C3 A9 and counts as 1.
std::uint64_t codePoints(std::string_view text)
{
    std::uint64_t n = 0;
    for (const char c : text)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

std::string written(const detail::Decimal &d)
{
    // The value back as text: digits and a power of ten, plainly where it is short.
    std::string out = d.negative ? "-" : "";
    if (d.isZero())
        return "0";
    // Digits 15 with scale 2 give 1500. The limit of 20 zeros keeps a bound like 1e300 from
    // filling the message.
    if (d.scale >= 0 && d.scale <= 20)
        return out + d.digits + std::string(std::size_t(d.scale), '0');
    // How many digits stand before the decimal point: 1234 with scale -2 has point 2 and gives
    // 12.34, while 5 with scale -3 has point -2 and gives 0.005.
    const std::int64_t point = std::int64_t(d.digits.size()) + d.scale;
    if (d.scale < 0 && point > 0)
        return out + d.digits.substr(0, std::size_t(point)) + "."
            + d.digits.substr(std::size_t(point));
    if (d.scale < 0 && point > -20)
        return out + "0." + std::string(std::size_t(-point), '0') + d.digits;
    return out + d.digits + "e" + std::to_string(d.scale);
}

// Holds the state of one validation and is meant for a single run. It keeps references to the
// program and the tree, so both must outlive it.
class Validator
{
public:
    Validator(const JSONSchema::Program &program, const JSONTree &tree, bool assertFormat,
        std::stop_token stop)
        : program_(program)
        , tree_(tree)
        , assertFormat_(assertFormat)
        , stop_(stop)
        , patterns_(program.patterns, stop)
    { }

    std::vector<SchemaViolation> run(NodeID root);

private:
    const Subschema &schemaOf(const Frame &f) const
    {
        return program_.schemas[std::size_t(f.schema)];
    }
    // For a frame on a key, the node is the member whose key is meant. This and textOf hide that
    // from the string assertions, which then treat the key like any other string.
    NodeKind kindOf(const Frame &f) const
    {
        return f.asKey ? NodeKind::string : tree_.kind(f.node);
    }
    std::string_view textOf(const Frame &f) const
    {
        return f.asKey ? tree_.key(f.node) : tree_.scalar(f.node);
    }

    void push(const Task &task, std::int32_t parent);
    void start(std::int32_t at);
    void afterFirstPhase(std::int32_t at);
    void addUnevaluated(std::int32_t at);
    void finish(std::int32_t at);
    void fail(Frame &f, std::string_view keyword, std::string message);
    bool equalsValue(const Frame &f, const SchemaValue &value) const;
    SchemaIndex dynamicTarget(const Frame &f, const Subschema &s) const;
    std::int32_t takeMarks(std::size_t size);
    void inDocumentOrder(std::vector<SchemaViolation> &found) const;

    const JSONSchema::Program &program_;
    const JSONTree &tree_;
    bool assertFormat_;
    std::stop_token stop_;
    PatternRunner patterns_;
    // The last frame is the one being worked on, and parents are found by index, not by pointer,
    // because push_back may move the whole vector.
    std::vector<Frame> frames_;
    // Used as one stack by all open frames: a child's tasks lie above its parent's and are gone
    // before the parent adds more.
    std::vector<Task> tasks_;
    std::vector<SchemaViolation> violations_;
    // Buffers of one byte per member or item, lent to frames by index. Finished frames return
    // theirs through freeMarks_, so the count follows the nesting and not the size of the
    // instance.
    std::vector<std::vector<std::uint8_t>> marks_;
    std::vector<std::int32_t> freeMarks_;
};

// May grow marks_, so a reference into it must not be held across this call.
std::int32_t Validator::takeMarks(std::size_t size)
{
    std::int32_t at;
    if (!freeMarks_.empty()) {
        at = freeMarks_.back();
        freeMarks_.pop_back();
    } else {
        at = std::int32_t(marks_.size());
        marks_.emplace_back();
    }
    // Clears what the previous user of the buffer left; a stale mark would hide a member from
    // "unevaluatedProperties".
    marks_[std::size_t(at)].assign(size, 0);
    return at;
}

// The single way a frame becomes invalid through its own keywords. In a speculative frame only the
// flag is set, and the location is never built.
void Validator::fail(Frame &f, std::string_view keyword, std::string message)
{
    // Must come before the early return: the flag is all that the parent of a trial gets to see.
    f.valid = false;
    if (f.speculative)
        return;
    const Subschema &s = schemaOf(f);
    std::string location = s.location;
    if (!keyword.empty())
        location += "/" + std::string(keyword);
    if (f.asKey)
        message = "Clave «" + std::string(tree_.key(f.node)) + "»: " + message;
    violations_.push_back({f.node, std::move(location), std::move(message)});
}

// A key has no node of its own to compare, so it is matched as text, and only against string
// values.
bool Validator::equalsValue(const Frame &f, const SchemaValue &value) const
{
    if (f.asKey)
        return value.tree->kind(value.node) == NodeKind::string
            && value.tree->scalar(value.node) == tree_.key(f.node);
    return jsonEqual(tree_, f.node, *value.tree, value.node);
}

// Finds where a "$dynamicRef" or "$recursiveRef" leads from this frame by walking its parents. The
// frame must be an element of frames_, since its index is computed from its address.
SchemaIndex Validator::dynamicTarget(const Frame &f, const Subschema &s) const
{
    if (s.dynamicRef != none) {
        if (s.dynamicAnchor.empty())
            return s.dynamicRef;
        SchemaIndex found = s.dynamicRef;
        bool seen = false;
        // The walk goes from the innermost frame to the root and overwrites the result at each
        // hit, so the outermost resource with that anchor wins. With no hit the initial target
        // stays.
        for (std::int32_t at = std::int32_t(&f - frames_.data()); at >= 0;
             at = frames_[std::size_t(at)].parent) {
            const Resource &r = program_.resources[std::size_t(
                program_.schemas[std::size_t(frames_[std::size_t(at)].schema)].resource)];
            if (const auto a = r.dynamicAnchors.find(s.dynamicAnchor);
                a != r.dynamicAnchors.end()) {
                found = a->second;
                seen = true;
            }
        }
        (void)seen;
        return found;
    }
    if (!s.recursiveSearch)
        return s.recursiveRef;
    SchemaIndex found = s.recursiveRef;
    for (std::int32_t at = std::int32_t(&f - frames_.data()); at >= 0;
         at = frames_[std::size_t(at)].parent) {
        const Resource &r = program_.resources[std::size_t(
            program_.schemas[std::size_t(frames_[std::size_t(at)].schema)].resource)];
        // Each enclosing resource with the anchor replaces the target by its root. The first one
        // without it ends the walk, so resources further out are not considered.
        if (r.recursiveAnchor && r.root != none)
            found = r.root;
        else
            break;
    }
    return found;
}

// Turns a task into a frame on top of the stack, or fails the parent when the task would loop.
// References to frames held by a caller are invalid afterwards.
void Validator::push(const Task &task, std::int32_t parent)
{
    // The same schema again on the same instance, with nothing between but references and
    // in-place applicators, would never end.
    for (std::int32_t at = parent; at >= 0; at = frames_[std::size_t(at)].parent) {
        const Frame &up = frames_[std::size_t(at)];
        // A different node, or the step from a member to its key, means progress through the
        // instance, so only frames on this same spot need comparing. A recursive schema for a tree
        // is therefore fine.
        if (up.node != task.node || up.asKey != task.asKey)
            break;
        if (up.schema == task.schema) {
            Frame &p = frames_[std::size_t(parent)];
            fail(p, "", "Referencia circular sin avance en el esquema");
            return;
        }
    }
    const Frame &p = frames_[std::size_t(parent)];
    Frame f;
    f.schema = task.schema;
    f.node = task.node;
    f.asKey = task.asKey;
    f.parent = parent;
    f.role = task.role;
    f.via = task.via;
    f.slot = task.slot;
    // Once set it holds for the whole subtree; all and branch children merely take over what their
    // parent has.
    f.speculative = p.speculative || (task.role != Role::all && task.role != Role::branch);
    f.errorMark = violations_.size();
    frames_.push_back(f);
}

// Runs the frame's own assertions, then lists its first tasks. It pushes no frames, so the
// reference to this one stays good throughout.
void Validator::start(std::int32_t at)
{
    Frame &f = frames_[std::size_t(at)];
    const Subschema &s = schemaOf(f);
    // Set in advance for the early returns below: a boolean schema or a failed trial has no tasks
    // and goes straight to finish. Only a frame that reaches the end is put to stage 1.
    f.stage = 3;
    f.taskBegin = f.taskNext = f.taskEnd = tasks_.size();
    if (s.constant) {
        if (!*s.constant) {
            switch (f.via) {
            case Via::additionalProperty:
                fail(f, "", "La clave «" + std::string(tree_.key(f.node)) + "» no está permitida");
                break;
            case Via::unevaluatedProperty:
                fail(f, "",
                    "La clave «" + std::string(tree_.key(f.node))
                        + "» no está permitida (no la evalúa ninguna regla)");
                break;
            case Via::additionalItem:
            case Via::unevaluatedItem:
                fail(f, "", "Sobra este elemento: el arreglo no admite más");
                break;
            default:
                fail(f, "", "El esquema no admite ningún valor aquí");
            }
        }
        return;
    }
    const NodeKind kind = kindOf(f);
    if (s.types) {
        std::uint8_t bit = bitOf(kind);
        bool ok = (s.types & bit) != 0;
        // The bit of a number is typeNumber, so a schema that asks only for integers needs this
        // second look. With "number" allowed the first test has already passed.
        if (!ok && kind == NodeKind::number && (s.types & typeInteger))
            ok = integral(tree_.scalar(f.node));
        if (!ok) {
            std::string wanted;
            // Lists the allowed types in the order of their bits: 96 is typeString (32) plus
            // typeInteger (64) and reads «texto» o «entero».
            for (std::uint8_t b = 1; b != 0 && b <= typeInteger; b = std::uint8_t(b << 1)) {
                if (s.types & b)
                    wanted += (wanted.empty() ? "«" : " o «") + std::string(typeName(b)) + "»";
            }
            fail(f, "type",
                "El tipo debe ser " + wanted + " y es «" + std::string(typeName(bit)) + "»");
        }
    }
    if (s.constValue && !equalsValue(f, *s.constValue))
        fail(f, "const", "El valor debe ser igual a la constante del esquema");
    // hasEnum is separate from the list because an empty "enum" still applies, and then refuses
    // every value.
    if (s.hasEnum && std::ranges::none_of(s.enumValues, [&](const SchemaValue &v) {
            return equalsValue(f, v);
        }))
        fail(f, "enum", "El valor no está entre los permitidos");
    // The decimal is read only when some bound needs it, and once for all of them.
    if (kind == NodeKind::number
        && (s.minimum || s.maximum || s.exclusiveMinimum || s.exclusiveMaximum || s.multipleOf)) {
        const detail::Decimal value = detail::Decimal::read(tree_.scalar(f.node));
        if (s.minimum && detail::compare(value, *s.minimum) < 0)
            fail(f, "minimum", "El valor debe ser mayor o igual que " + written(*s.minimum));
        if (s.maximum && detail::compare(value, *s.maximum) > 0)
            fail(f, "maximum", "El valor debe ser menor o igual que " + written(*s.maximum));
        if (s.exclusiveMinimum && detail::compare(value, *s.exclusiveMinimum) <= 0)
            fail(f, "exclusiveMinimum",
                "El valor debe ser mayor que " + written(*s.exclusiveMinimum));
        if (s.exclusiveMaximum && detail::compare(value, *s.exclusiveMaximum) >= 0)
            fail(f, "exclusiveMaximum",
                "El valor debe ser menor que " + written(*s.exclusiveMaximum));
        if (s.multipleOf && !value.isMultipleOf(*s.multipleOf))
            fail(f, "multipleOf", "El valor debe ser múltiplo de " + written(*s.multipleOf));
    }
    if (kind == NodeKind::string) {
        const std::string_view text = textOf(f);
        if (s.minLength || s.maxLength) {
            const std::uint64_t length = codePoints(text);
            if (s.minLength && length < *s.minLength)
                fail(f, "minLength",
                    "El texto debe tener al menos " + std::to_string(*s.minLength) + " caracteres");
            if (s.maxLength && length > *s.maxLength)
                fail(f, "maxLength",
                    "El texto debe tener como mucho " + std::to_string(*s.maxLength)
                        + " caracteres");
        }
        if (s.pattern != none) {
            switch (patterns_.search(s.pattern, text)) {
            case PatternVerdict::unmatched:
                fail(f, "pattern",
                    "El texto no cumple el patrón «" + program_.patterns.source(s.pattern) + "»");
                break;
            // Added directly and not through fail: the time-out is reported but leaves the frame
            // valid, as the pattern counts as matching. Nothing is reported after a stop request,
            // when the search may have ended for that reason.
            case PatternVerdict::timedOut:
                if (!stop_.stop_requested())
                    violations_.push_back({f.node, s.location + "/pattern",
                        "El patrón «" + program_.patterns.source(s.pattern) + "» tardó demasiado"});
                break;
            case PatternVerdict::matched:
                break;
            }
        }
        if (assertFormat_ && s.format != Format::none && !hasFormat(s.format, text))
            fail(f, "format", "El texto no tiene el formato «" + s.formatName + "»");
    }
    const bool object = kind == NodeKind::object && !f.asKey;
    const bool array = kind == NodeKind::array && !f.asKey;
    // Empty for scalars and keys. Its size serves as the count of items or members, and its
    // positions are the slots used by the marks.
    const auto children = object || array ? tree_.children(f.node) : std::span<const NodeID> {};
    if (array) {
        if (s.minItems && children.size() < *s.minItems)
            fail(f, "minItems",
                "El arreglo debe tener al menos " + std::to_string(*s.minItems) + " elementos");
        if (s.maxItems && children.size() > *s.maxItems)
            fail(f, "maxItems",
                "El arreglo debe tener como mucho " + std::to_string(*s.maxItems) + " elementos");
        // Sorting by hash brings candidates together, so full comparisons are made only within a
        // run of equal hashes instead of between all pairs. This needs jsonHash to give equal
        // values the same hash.
        if (s.uniqueItems && children.size() > 1) {
            std::vector<std::pair<std::uint64_t, NodeID>> hashed;
            hashed.reserve(children.size());
            for (const NodeID item : children)
                hashed.emplace_back(jsonHash(tree_, item), item);
            std::ranges::sort(hashed, {}, &std::pair<std::uint64_t, NodeID>::first);
            bool repeated = false;
            for (std::size_t i = 0; i + 1 < hashed.size() && !repeated; ++i) {
                // A run is compared pair by pair, because different values may share a hash: with
                // hashes 5, 5, 9 only the first two are compared.
                for (std::size_t j = i + 1; j < hashed.size() && hashed[j].first == hashed[i].first;
                     ++j) {
                    if (jsonEqual(tree_, hashed[i].second, tree_, hashed[j].second)) {
                        repeated = true;
                        break;
                    }
                }
            }
            if (repeated)
                fail(f, "uniqueItems", "Los elementos del arreglo deben ser distintos");
        }
    }
    if (object) {
        if (s.minProperties && children.size() < *s.minProperties)
            fail(f, "minProperties",
                "El objeto debe tener al menos " + std::to_string(*s.minProperties) + " claves");
        if (s.maxProperties && children.size() > *s.maxProperties)
            fail(f, "maxProperties",
                "El objeto debe tener como mucho " + std::to_string(*s.maxProperties) + " claves");
        auto has = [&](std::string_view name) {
            return std::ranges::any_of(children, [&](NodeID m) { return tree_.key(m) == name; });
        };
        for (const std::string &name : s.required) {
            if (!has(name)) {
                fail(f, "required", "Falta la clave obligatoria «" + name + "»");
                // In a trial one missing key decides the result; otherwise each missing key gets
                // its own message.
                if (f.speculative)
                    break;
            }
        }
        for (const auto &[name, needed] : s.dependentRequired) {
            if (!has(name))
                continue;
            for (const std::string &other : needed) {
                if (!has(other))
                    fail(f, s.draft == Draft::draft7 ? "dependencies" : "dependentRequired",
                        "La clave «" + name + "» requiere la clave «" + other + "»");
            }
        }
    }
    // Returns with stage 3 and an empty task range, so no child of an already failed trial is
    // started.
    if (f.speculative && !f.valid)
        return;

    // Tasks: what the applicators put to this node and to its members or items.
    auto task
        = [&](SchemaIndex schema, NodeID node, Role role, Via via, bool asKey, std::int32_t slot) {
              tasks_.push_back({schema, node, role, via, asKey, slot});
          };
    if (s.ref != none)
        task(s.ref, f.node, Role::all, Via::same, f.asKey, -1);
    // The target is settled now, while the parents on the stack are the dynamic scope of this very
    // frame.
    if (s.dynamicRef != none || s.recursiveRef != none)
        task(dynamicTarget(f, s), f.node, Role::all, Via::same, f.asKey, -1);
    for (const SchemaIndex sub : s.allOf)
        task(sub, f.node, Role::all, Via::same, f.asKey, -1);
    for (const SchemaIndex sub : s.anyOf)
        task(sub, f.node, Role::any, Via::same, f.asKey, -1);
    for (const SchemaIndex sub : s.oneOf)
        task(sub, f.node, Role::one, Via::same, f.asKey, -1);
    if (s.not_ != none)
        task(s.not_, f.node, Role::negated, Via::same, f.asKey, -1);
    if (s.if_ != none)
        task(s.if_, f.node, Role::condition, Via::same, f.asKey, -1);
    if (object) {
        for (const auto &[name, sub] : s.dependentSchemas) {
            if (std::ranges::any_of(children, [&](NodeID m) { return tree_.key(m) == name; }))
                task(sub, f.node, Role::all, Via::same, false, -1);
        }
        const bool memberwise = !s.properties.empty() || !s.patternProperties.empty()
            || s.additionalProperties != none || s.propertyNames != none;
        if (memberwise) {
            for (std::size_t i = 0; i < children.size(); ++i) {
                const NodeID member = children[i];
                const std::string_view key = tree_.key(member);
                // Set by "properties" and "patternProperties" alike. One member may get several
                // tasks, and "additionalProperties" applies only when it got none of these.
                bool matched = false;
                if (!s.properties.empty()) {
                    if (const auto p = s.properties.find(key); p != s.properties.end()) {
                        task(p->second, member, Role::all, Via::property, false, std::int32_t(i));
                        matched = true;
                    }
                }
                for (const auto &[pattern, sub] : s.patternProperties) {
                    const PatternVerdict verdict = patterns_.search(pattern, key);
                    if (verdict == PatternVerdict::timedOut && !stop_.stop_requested())
                        violations_.push_back({member, s.location + "/patternProperties",
                            "El patrón «" + program_.patterns.source(pattern)
                                + "» tardó demasiado"});
                    // A time-out counts as a match here too, so the member is checked by that
                    // subschema and is not handed to "additionalProperties".
                    if (verdict != PatternVerdict::unmatched) {
                        task(sub, member, Role::all, Via::property, false, std::int32_t(i));
                        matched = true;
                    }
                }
                if (!matched && s.additionalProperties != none)
                    task(s.additionalProperties, member, Role::all, Via::additionalProperty, false,
                        std::int32_t(i));
                // Independent of the matches above. The slot is -1 because checking a key does not
                // make its member evaluated.
                if (s.propertyNames != none)
                    task(s.propertyNames, member, Role::all, Via::key, true, -1);
            }
        }
    }
    if (array) {
        if (!s.prefixItems.empty() || s.items != none) {
            // Positions below the size of prefixItems use their own schema and the rest use
            // "items". With two prefix schemas, four elements and no "items", the loop ends at
            // position 2.
            for (std::size_t i = 0; i < children.size(); ++i) {
                if (i < s.prefixItems.size())
                    task(s.prefixItems[i], children[i], Role::all, Via::item, false,
                        std::int32_t(i));
                else if (s.items != none)
                    task(s.items, children[i], Role::all, Via::additionalItem, false,
                        std::int32_t(i));
                else
                    break;
            }
        }
        if (s.contains != none) {
            // An element may get this task besides its "items" task. It is a trial, and only the
            // number of successes matters.
            for (std::size_t i = 0; i < children.size(); ++i)
                task(s.contains, children[i], Role::contains, Via::item, false, std::int32_t(i));
        }
    }
    f.taskEnd = tasks_.size();
    // Taken even if this schema has no unevaluated keyword itself, since a frame above on the same
    // node may need to know what was evaluated here.
    if (program_.tracksEvaluation && (object || array))
        f.marks = takeMarks(children.size());
    f.stage = 1;
}

// Runs once the first tasks are done, when the counts for "anyOf", "oneOf" and "contains" are
// final, and then queues "then" or "else".
void Validator::afterFirstPhase(std::int32_t at)
{
    Frame &f = frames_[std::size_t(at)];
    const Subschema &s = schemaOf(f);
    f.stage = 2;
    if (!s.anyOf.empty() && f.anyPassed == 0)
        fail(f, "anyOf", "El valor no cumple ninguno de los esquemas de «anyOf»");
    if (!s.oneOf.empty() && f.onePassed == 0)
        fail(f, "oneOf", "El valor no cumple ninguno de los esquemas de «oneOf»");
    if (!s.oneOf.empty() && f.onePassed > 1)
        fail(f, "oneOf", "El valor cumple más de un esquema de «oneOf»");
    if (s.contains != none && kindOf(f) == NodeKind::array && !f.asKey) {
        // Without "minContains" one match is needed. A "minContains" of 0 makes the test below
        // impossible to fail, so an array without matches passes.
        const std::uint64_t least = s.minContains.value_or(1);
        if (f.containsCount < least) {
            if (least == 1)
                fail(f, "contains", "Ningún elemento cumple el esquema de «contains»");
            else
                fail(f, "minContains",
                    "Al menos " + std::to_string(least)
                        + " elementos deben cumplir el esquema de «contains»");
        }
        if (s.maxContains && f.containsCount > *s.maxContains)
            fail(f, "maxContains",
                "Como mucho " + std::to_string(*s.maxContains)
                    + " elementos pueden cumplir el esquema de «contains»");
    }
    if (f.speculative && !f.valid) {
        f.stage = 3;
        return;
    }
    // Without "if" the condition is still -1 and neither branch is chosen, so a lone "then" or
    // "else" has no effect.
    const SchemaIndex branch = f.condition == 1 ? s.then_ : f.condition == 0 ? s.else_ : none;
    if (branch != none) {
        // The earlier children have removed their own tasks, so the new one sits directly on top
        // of this frame's range.
        f.taskNext = tasks_.size();
        tasks_.push_back({branch, f.node, Role::branch, Via::same, f.asKey, -1});
        f.taskEnd = tasks_.size();
    }
}

// Queues a task for each member or item still unmarked. It must run after "then" and "else", whose
// marks count as well.
void Validator::addUnevaluated(std::int32_t at)
{
    Frame &f = frames_[std::size_t(at)];
    const Subschema &s = schemaOf(f);
    f.stage = 3;
    // No marks means a scalar, a key or a program that does not track evaluation; a failed trial
    // needs no further checks.
    if (f.marks < 0 || (f.speculative && !f.valid))
        return;
    const NodeKind kind = kindOf(f);
    const SchemaIndex sub = kind == NodeKind::object ? s.unevaluatedProperties
        : kind == NodeKind::array                    ? s.unevaluatedItems
                                                     : none;
    if (sub == none)
        return;
    const auto children = tree_.children(f.node);
    const std::vector<std::uint8_t> &marks = marks_[std::size_t(f.marks)];
    f.taskNext = tasks_.size();
    for (std::size_t i = 0; i < children.size(); ++i) {
        if (!marks[i])
            tasks_.push_back({sub, children[i], Role::all,
                kind == NodeKind::object ? Via::unevaluatedProperty : Via::unevaluatedItem, false,
                std::int32_t(i)});
    }
    f.taskEnd = tasks_.size();
}

// Removes the top frame and hands its result to the parent: first the reports, then the marks,
// then the verdict by role.
void Validator::finish(std::int32_t at)
{
    // A copy, because the frame is popped before its values are used.
    Frame c = frames_[std::size_t(at)];
    tasks_.resize(c.taskBegin);
    frames_.pop_back();
    if (c.parent < 0) {
        if (c.marks >= 0)
            freeMarks_.push_back(c.marks);
        return;
    }
    Frame &p = frames_[std::size_t(c.parent)];
    const bool trial = c.role != Role::all && c.role != Role::branch;
    // Drops whatever was reported since the trial began. This comes before the switch, so that a
    // failure of "not" reported for the parent is kept.
    if (trial)
        violations_.resize(c.errorMark);
    // What the child evaluated of this same node counts for the parent when it held.
    if (c.valid && c.marks >= 0 && p.marks >= 0 && c.node == p.node && !c.asKey
        && c.role != Role::negated && c.role != Role::contains) {
        // Both buffers belong to the same node and have one byte per child. A failed child
        // contributes nothing, and neither does one under "not", even when it held.
        auto &to = marks_[std::size_t(p.marks)];
        const auto &from = marks_[std::size_t(c.marks)];
        for (std::size_t i = 0; i < to.size() && i < from.size(); ++i)
            to[i] |= from[i];
    }
    if (c.marks >= 0)
        freeMarks_.push_back(c.marks);
    // A child on a member or item marks its slot even if it failed, so a member refused by
    // "properties" is not refused again as unevaluated. For "contains" only a match counts, and
    // only in draft 2020-12.
    if (p.marks >= 0 && c.slot >= 0 && c.node != p.node
        && (c.role != Role::contains || (c.valid && schemaOf(p).draft == Draft::draft2020)))
        marks_[std::size_t(p.marks)][std::size_t(c.slot)] = 1;
    switch (c.role) {
    case Role::all:
    case Role::branch:
        if (!c.valid)
            p.valid = false;
        break;
    case Role::any:
        p.anyPassed += c.valid;
        break;
    case Role::one:
        p.onePassed += c.valid;
        break;
    case Role::negated:
        // The failure goes to the parent, which reports it only if it is not inside a trial
        // itself.
        if (c.valid)
            fail(p, "not", "El valor no debe cumplir el esquema de «not»");
        break;
    case Role::condition:
        p.condition = c.valid ? 1 : 0;
        break;
    case Role::contains:
        p.containsCount += c.valid;
        break;
    }
}

// Violations are found in the order of checking, where one node may come up several times; this
// sorts them by where their nodes stand in the document.
void Validator::inDocumentOrder(std::vector<SchemaViolation> &found) const
{
    // A few are ordered by their paths of child positions; many by one pre-order walk.
    std::vector<std::pair<std::int64_t, std::size_t>> ranked;
    ranked.reserve(found.size());
    // For a few violations, climbing to the root from each is cheaper than visiting the whole
    // tree.
    if (found.size() <= 64) {
        std::vector<std::vector<std::int64_t>> paths;
        for (const SchemaViolation &v : found) {
            std::vector<std::int64_t> path;
            NodeID n = v.node;
            while (const auto parent = tree_.parent(n)) {
                path.push_back(tree_.indexInParent(n).value_or(0));
                n = *parent;
            }
            // The climb collects positions from the node upwards, and comparison needs them from
            // the root down.
            std::ranges::reverse(path);
            paths.push_back(std::move(path));
        }
        std::vector<std::size_t> order(found.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        // Ties in the order found (std::sort: clang with libstdc++ 12 refuses stable_sort).
        std::ranges::sort(order, [&](std::size_t a, std::size_t b) {
            // Comparison is lexicographic and a prefix comes first, so a container precedes its
            // contents: {0}, {0, 2}, {0, 2, 1}, {1}.
            return paths[a] != paths[b] ? paths[a] < paths[b] : a < b;
        });
        for (std::size_t i = 0; i < order.size(); ++i)
            ranked.emplace_back(std::int64_t(i), order[i]);
    } else {
        // Indexed by the raw node number, hence sized by the tree's slots and not by the nodes
        // visited.
        std::vector<std::int64_t> rank(std::size_t(tree_.slotCount()), 0);
        std::int64_t next = 0;
        std::vector<NodeID> stack {tree_.root()};
        while (!stack.empty()) {
            const NodeID n = stack.back();
            stack.pop_back();
            rank[std::size_t(n.raw)] = next++;
            const auto children = tree_.children(n);
            // Pushed last to first, so the first child is popped next and numbers follow the order
            // of the document.
            for (auto at = children.rbegin(); at != children.rend(); ++at)
                stack.push_back(*at);
        }
        for (std::size_t i = 0; i < found.size(); ++i)
            ranked.emplace_back(rank[std::size_t(found[i].node.raw)], i);
    }
    std::ranges::sort(ranked); // by rank, then in the order found
    std::vector<SchemaViolation> ordered;
    ordered.reserve(found.size());
    for (const auto &[rank, i] : ranked)
        ordered.push_back(std::move(found[i]));
    found = std::move(ordered);
}

// Drives the stack from the root frame until it is empty. Each pass does one small step on the top
// frame, so deep nesting in the instance uses heap memory and not the call stack.
std::vector<SchemaViolation> Validator::run(NodeID root)
{
    Frame first;
    first.schema = program_.root;
    first.node = root;
    frames_.push_back(first);
    std::uint32_t polls = 0;
    while (!frames_.empty()) {
        // Asked on every 1024th pass to keep the check cheap. After a stop the list holds only
        // what was reported so far, so an empty one does not mean that the instance is valid.
        if ((++polls & 1023) == 0 && stop_.stop_requested())
            break;
        const auto at = std::int32_t(frames_.size() - 1);
        Frame &f = frames_.back();
        if (f.stage == 0) {
            start(at);
            continue;
        }
        // A failed trial skips its remaining tasks and falls through to the stage steps, which
        // lead it to finish.
        if (f.taskNext < f.taskEnd && !(f.speculative && !f.valid)) {
            // Copied, since the child pushed for it adds tasks of its own and may move the vector.
            const Task task = tasks_[f.taskNext++];
            // Trials whose outcome is already decided are skipped, unless what they evaluate
            // is wanted.
            if (task.role == Role::any && f.anyPassed > 0 && !program_.tracksEvaluation)
                continue;
            // Two successes already make "oneOf" fail, and a failed frame passes no marks on, so
            // this skip needs no regard for tracking.
            if (task.role == Role::one && f.onePassed > 1)
                continue;
            push(task, at);
            continue;
        }
        if (f.stage == 1) {
            afterFirstPhase(at);
            continue;
        }
        if (f.stage == 2) {
            addUnevaluated(at);
            continue;
        }
        finish(at);
    }
    std::vector<SchemaViolation> found = std::move(violations_);
    if (found.size() > 1)
        inDocumentOrder(found);
    return found;
}

} // namespace

} // namespace schema

JSONSchema::JSONSchema(std::shared_ptr<const Program> program) : program_(std::move(program)) { }

std::vector<SchemaViolation> JSONSchema::validate(
    const JSONTree &instance, std::stop_token stop) const
{
    // A fresh Validator for each call keeps all changing state local, while the program is only
    // read.
    schema::Validator validator(*program_, instance, assertFormat_, std::move(stop));
    return validator.run(instance.root());
}

} // namespace jsoncore
