// JSON Schema beyond the draft-7 suite: the keywords 2019-09 and 2020-12 add, the messages,
// exact numbers, and schemas or instances that must not hang or recurse.
#include <jsoncore/JSONParser.h>
#include <jsoncore/JSONSchema.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"

namespace jsoncore {
namespace {

// A bare member without braces, to be placed at the start of an object by in2019().
constexpr std::string_view draft2019
    = R"("$schema":"https://json-schema.org/draft/2019-09/schema")";

// A text that does not parse is recorded as a failure, and a null tree is returned so that the
// caller can go on.
JSONTree parsed(std::string_view text)
{
    auto tree = JSONParser::parse(text);
    EXPECT_TRUE(tree) << text;
    return tree ? std::move(*tree) : JSONTree(NodeKind::null, "");
}

// The instance is a temporary, so the node ids in the result no longer have a tree when this
// returns. Callers use only the count, messages and locations; a test that needs paths has to keep
// its own instance.
std::vector<SchemaViolation> check(std::string_view schema, std::string_view instance)
{
    auto compiled = JSONSchema::compile(parsed(schema));
    EXPECT_TRUE(compiled) << schema << ": " << (compiled ? "" : compiled.error().message);
    // One made-up violation stands in for the result, so callers that read the first entry find
    // one. The failure is already recorded above, which means a case expecting an invalid instance
    // cannot pass by accident.
    if (!compiled)
        return {{NodeID {}, "", "no compilado"}};
    return compiled->validate(parsed(instance));
}

// Schema and instance are JSON texts, except in the table of formats, where the schema field holds
// just the name of the format.
struct Case
{
    std::string schema;
    std::string instance;
    bool valid;
};

class NewerDrafts : public ::testing::TestWithParam<Case>
{ };

TEST_P(NewerDrafts, Validates)
{
    const Case &c = GetParam();
    const auto violations = check(c.schema, c.instance);
    // Only whether there are violations is compared; the first message is printed to help when a
    // valid instance is refused.
    EXPECT_EQ(violations.empty(), c.valid)
        << c.schema << " on " << c.instance
        << (violations.empty() ? "" : ": " + violations.front().message);
}

// Takes the members of a schema without their braces. The cases that do not go through here name
// no draft and are read with the 2020-12 keywords.
std::string in2019(std::string body)
{
    return "{" + std::string(draft2019) + "," + body + "}";
}

// Most schemas come twice, with an instance that passes and one that does not. With k equal to 1
// the if holds, so then is applied and t counts as evaluated; with k equal to 2 it is skipped, and
// t is left for unevaluatedProperties to refuse. In the first anyOf case a is not a string, so
// that branch fails and a stays unevaluated although b passes. In the $dynamicRef pair the list's
// own item accepts anything, but the root's item is outermost and asks for strings, so the 1 is
// refused.
INSTANTIATE_TEST_SUITE_P(Keywords, NewerDrafts,
    ::testing::Values(
        // 2020-12: prefixItems, then items for the rest.
        Case {R"({"prefixItems":[{"type":"integer"},{"type":"string"}],"items":false})",
            R"([1,"a"])", true},
        Case {R"({"prefixItems":[{"type":"integer"},{"type":"string"}],"items":false})",
            R"([1,"a",2])", false},
        Case {R"({"prefixItems":[{"type":"integer"}]})", R"(["x"])", false},
        Case {R"({"items":{"type":"integer"}})", R"([1,2,"3"])", false},
        // $defs, $anchor, and $ref beside other keywords (no longer void).
        Case {R"({"$defs":{"n":{"type":"number"}},"$ref":"#/$defs/n","minimum":5})", "7", true},
        Case {R"({"$defs":{"n":{"type":"number"}},"$ref":"#/$defs/n","minimum":5})", "3", false},
        Case {
            R"({"$defs":{"n":{"$anchor":"num","type":"number"}},"$ref":"#num"})", R"("x")", false},
        // dependentRequired and dependentSchemas.
        Case {R"({"dependentRequired":{"a":["b"]}})", R"({"a":1})", false},
        Case {R"({"dependentRequired":{"a":["b"]}})", R"({"a":1,"b":2})", true},
        Case {R"({"dependentSchemas":{"a":{"required":["c"]}}})", R"({"a":1})", false},
        Case {R"({"dependentSchemas":{"a":{"required":["c"]}}})", R"({"b":1})", true},
        // minContains and maxContains.
        Case {R"({"contains":{"const":1},"minContains":2})", "[1,2,1]", true},
        Case {R"({"contains":{"const":1},"minContains":2})", "[1,2]", false},
        Case {R"({"contains":{"const":1},"maxContains":1})", "[1,1]", false},
        Case {R"({"contains":{"const":1},"minContains":0})", "[]", true},
        // unevaluatedProperties sees through allOf, $ref and the branch of if.
        Case {R"({"allOf":[{"properties":{"a":true}}],"unevaluatedProperties":false})",
            R"({"a":1})", true},
        Case {R"({"allOf":[{"properties":{"a":true}}],"unevaluatedProperties":false})",
            R"({"a":1,"b":2})", false},
        Case {R"({"$defs":{"x":{"properties":{"a":true}}},"$ref":"#/$defs/x",
                 "unevaluatedProperties":false})",
            R"({"a":1})", true},
        Case {R"({"if":{"properties":{"k":{"const":1}}},"then":{"properties":{"t":true}},
                 "properties":{"k":true},"unevaluatedProperties":false})",
            R"({"k":1,"t":2})", true},
        Case {R"({"if":{"properties":{"k":{"const":1}}},"then":{"properties":{"t":true}},
                 "properties":{"k":true},"unevaluatedProperties":false})",
            R"({"k":2,"t":2})", false},
        // A failed anyOf branch evaluates nothing.
        Case {R"({"anyOf":[{"properties":{"a":{"type":"string"}}},{"properties":{"b":true}}],
                 "unevaluatedProperties":false})",
            R"({"a":1,"b":1})", false},
        Case {R"({"anyOf":[{"properties":{"a":true},"required":["a"]},{"properties":{"b":true}}],
                 "unevaluatedProperties":false})",
            R"({"a":1,"b":1})", true},
        // unevaluatedItems after prefixItems, contains and nested applicators.
        Case {R"({"prefixItems":[true],"unevaluatedItems":false})", "[1]", true},
        Case {R"({"prefixItems":[true],"unevaluatedItems":false})", "[1,2]", false},
        Case {R"({"allOf":[{"prefixItems":[true,true]}],"unevaluatedItems":false})", "[1,2]", true},
        Case {R"({"contains":{"type":"string"},"unevaluatedItems":{"type":"integer"}})",
            R"([1,"a",2])", true},
        Case {R"({"contains":{"type":"string"},"unevaluatedItems":{"type":"integer"}})",
            R"([1,"a",null])", false},
        // $dynamicRef: the outermost $dynamicAnchor of the name in the dynamic scope wins.
        Case {R"({"$id":"https://example.com/root","$ref":"list",
                 "$defs":{"item":{"$dynamicAnchor":"item","type":"string"},
                   "list":{"$id":"list","type":"array","items":{"$dynamicRef":"#item"},
                     "$defs":{"item":{"$dynamicAnchor":"item"}}}}})",
            R"(["a","b"])", true},
        Case {R"({"$id":"https://example.com/root","$ref":"list",
                 "$defs":{"item":{"$dynamicAnchor":"item","type":"string"},
                   "list":{"$id":"list","type":"array","items":{"$dynamicRef":"#item"},
                     "$defs":{"item":{"$dynamicAnchor":"item"}}}}})",
            R"(["a",1])", false},
        // 2019-09: items as a list with additionalItems, $recursiveRef, unevaluated keywords.
        Case {in2019(R"("items":[{"type":"integer"}],"additionalItems":false)"), "[1]", true},
        Case {in2019(R"("items":[{"type":"integer"}],"additionalItems":false)"), "[1,2]", false},
        Case {in2019(R"("$id":"https://example.com/tree","$recursiveAnchor":true,
                       "type":"object","properties":{"kids":{"type":"array",
                       "items":{"$recursiveRef":"#"}}})"),
            R"({"kids":[{"kids":[]}]})", true},
        Case {in2019(R"("$id":"https://example.com/tree","$recursiveAnchor":true,
                       "type":"object","properties":{"kids":{"type":"array",
                       "items":{"$recursiveRef":"#"}}})"),
            R"({"kids":[1]})", false},
        Case {in2019(R"("allOf":[{"properties":{"a":true}}],"unevaluatedProperties":false)"),
            R"({"a":1,"b":1})", false},
        Case {in2019(R"("dependentRequired":{"a":["b"]})"), R"({"a":1})", false},
        // Formats are annotations unless asked for.
        Case {R"({"format":"date"})", R"("2024-02-30")", true}));

// One row per keyword: where it is reported and what it says.
TEST(JSONSchemaMessages, NameTheKeywordAndTheNode)
{
    struct Row
    {
        // The location is a JSON Pointer into the schema, and both it and the message are compared
        // whole.
        std::string schema, instance, location, message;
    };
    // Some rows turn on exact values: 19.995 is 1999.5 times 0.01, "éé" is two characters although
    // four bytes, and 1 and 1.0 are duplicates. Behind a $ref the location is that of the keyword
    // in the referenced schema, /$defs/s/type, not the path through properties. A fault in a key's
    // name is reported with the key in front of the message, because the message alone would seem
    // to speak of the value.
    const Row rows[] {
        {R"({"type":["string","null"]})", "1", "/type",
            "El tipo debe ser «nulo» o «texto» y es «número»"},
        {R"({"const":"a"})", R"("b")", "/const",
            "El valor debe ser igual a la constante del esquema"},
        {R"({"enum":[1,2]})", "3", "/enum", "El valor no está entre los permitidos"},
        {R"({"minimum":1.5})", "1", "/minimum", "El valor debe ser mayor o igual que 1.5"},
        {R"({"exclusiveMaximum":10})", "10", "/exclusiveMaximum", "El valor debe ser menor que 10"},
        {R"({"multipleOf":0.01})", "19.995", "/multipleOf", "El valor debe ser múltiplo de 0.01"},
        {R"({"minLength":3})", R"("éé")", "/minLength",
            "El texto debe tener al menos 3 caracteres"},
        {R"({"pattern":"^a"})", R"("b")", "/pattern", "El texto no cumple el patrón «^a»"},
        {R"({"maxItems":1})", "[1,2]", "/maxItems", "El arreglo debe tener como mucho 1 elementos"},
        {R"({"uniqueItems":true})", "[1,1.0]", "/uniqueItems",
            "Los elementos del arreglo deben ser distintos"},
        {R"({"contains":{"const":1}})", "[2]", "/contains",
            "Ningún elemento cumple el esquema de «contains»"},
        {R"({"minProperties":2})", R"({"a":1})", "/minProperties",
            "El objeto debe tener al menos 2 claves"},
        {R"({"required":["b"]})", R"({"a":1})", "/required", "Falta la clave obligatoria «b»"},
        {R"({"dependentRequired":{"a":["b"]}})", R"({"a":1})", "/dependentRequired",
            "La clave «a» requiere la clave «b»"},
        {R"({"additionalProperties":false})", R"({"x":1})", "/additionalProperties",
            "La clave «x» no está permitida"},
        {R"({"propertyNames":{"maxLength":1}})", R"({"xy":1})", "/propertyNames/maxLength",
            "Clave «xy»: El texto debe tener como mucho 1 caracteres"},
        {R"({"anyOf":[{"type":"string"},{"type":"null"}]})", "1", "/anyOf",
            "El valor no cumple ninguno de los esquemas de «anyOf»"},
        {R"({"oneOf":[{"type":"number"},{"type":"integer"}]})", "1", "/oneOf",
            "El valor cumple más de un esquema de «oneOf»"},
        {R"({"not":{"type":"number"}})", "1", "/not",
            "El valor no debe cumplir el esquema de «not»"},
        {R"({"properties":{"a":{"$ref":"#/$defs/s"}},"$defs":{"s":{"type":"string"}}})",
            R"({"a":1})", "/$defs/s/type", "El tipo debe ser «texto» y es «número»"},
        {R"({"items":false})", "[1]", "/items", "Sobra este elemento: el arreglo no admite más"},
    };
    for (const Row &row : rows) {
        const auto violations = check(row.schema, row.instance);
        // Exactly one violation is expected, so anyOf must report itself and not the failures of
        // its branches as well. The check also guards the indexing below.
        ASSERT_EQ(violations.size(), 1u) << row.schema;
        EXPECT_EQ(violations[0].keywordLocation, row.location) << row.schema;
        EXPECT_EQ(violations[0].message, row.message) << row.schema;
    }
}

TEST(JSONSchemaMessages, EveryViolationInDocumentOrder)
{
    // Kept in a variable because path() needs the same tree the violations' ids belong to.
    const JSONTree instance = parsed(R"({"a":"x","b":[1,"y",2],"c":"z"})");
    // The schema is written in the opposite order to the instance: the first branch of allOf
    // checks c, the second a and b. Reporting violations as they are found in the schema would put
    // $.c first.
    auto schema = JSONSchema::compile(parsed(R"({"allOf":[{"properties":{"c":{"type":"integer"}}},
        {"properties":{"a":{"type":"integer"},"b":{"items":{"type":"integer"}}}}]})"));
    ASSERT_TRUE(schema);
    const auto violations = schema->validate(instance);
    std::vector<std::string> paths;
    for (const SchemaViolation &v : violations)
        paths.push_back(instance.path(v.node));
    // Only "y" is wrong within b, so its path carries index 1 and the numbers around it add
    // nothing.
    EXPECT_EQ(paths, (std::vector<std::string> {"$.a", "$.b[1]", "$.c"}));
}

TEST(JSONSchemaNumbers, CompareExactlyAsWritten)
{
    // Binary doubles would get several of these wrong: 9007199254740993 rounds to
    // 9007199254740992, and neither 19.99 nor 0.01 has an exact double. The 30-digit divisor goes
    // exactly twice into the first instance and leaves 1 in the second. An integer is judged by
    // value, so 1.0 and 1e2 count, and the emoji is one character for maxLength.
    const Case cases[] {
        {R"({"multipleOf":0.01})", "19.99", true},
        {R"({"multipleOf":0.1})", "0.3", true},
        {R"({"multipleOf":0.2})", "0.5", false},
        {R"({"multipleOf":1e-300})", "1e-299", true},
        {R"({"multipleOf":123456789012345678901234567890})", "246913578024691357802469135780",
            true},
        {R"({"multipleOf":123456789012345678901234567890})", "246913578024691357802469135781",
            false},
        {R"({"maximum":9007199254740993})", "9007199254740993", true},
        {R"({"maximum":9007199254740992})", "9007199254740993", false},
        {R"({"exclusiveMinimum":18446744073709551615})", "18446744073709551616", true},
        {R"({"type":"integer"})", "1.0", true},
        {R"({"type":"integer"})", "1e2", true},
        {R"({"type":"integer"})", "1.5", false},
        {R"({"const":1})", "1.0", true},
        {R"({"const":10})", "1e1", true},
        {R"({"minimum":-0})", "0", true},
        {R"({"maxLength":1})", R"("😀")", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(check(c.schema, c.instance).empty(), c.valid) << c.schema << " " << c.instance;
}

TEST(JSONSchemaFormats, AssertedOnlyWhenAsked)
{
    // The pairs sit on either side of a rule: 2023 has no 29 February, a 60th second is taken at
    // 23:59 UTC but not at 12:00, a part of an IPv4 address may not have a leading zero, IPv6
    // allows one double colon, a URI needs a scheme, and a UUID needs its hyphens.
    const Case cases[] {
        {"date-time", R"("2024-02-29T12:00:00Z")", true},
        {"date-time", R"("2024-02-29 12:00:00Z")", false},
        {"date", R"("2023-02-29")", false},
        {"time", R"("23:59:60+00:00")", true},
        {"time", R"("12:00:60Z")", false},
        {"email", R"("ana@example.es")", true},
        {"email", R"("ana@@example.es")", false},
        {"ipv4", R"("192.168.0.1")", true},
        {"ipv4", R"("192.168.00.1")", false},
        {"ipv6", R"("::ffff:192.168.0.1")", true},
        {"ipv6", R"("1::2::3")", false},
        {"uri", R"("https://example.com/a?b#c")", true},
        {"uri", R"("/relative")", false},
        {"uuid", R"("123e4567-e89b-12d3-a456-426614174000")", true},
        {"uuid", R"("123e4567e89b12d3a456426614174000")", false},
    };
    for (const Case &c : cases) {
        auto schema = JSONSchema::compile(parsed(R"({"format":")" + c.schema + R"("})"));
        ASSERT_TRUE(schema);
        const JSONTree instance = parsed(c.instance);
        // With the default setting the instance passes even when its format is wrong, so this line
        // expects no violations whatever the row says.
        EXPECT_TRUE(schema->validate(instance).empty()) << c.schema << " " << c.instance;
        // Set on the schema already compiled and used, so the switch has to take effect on the
        // next validate() without compiling again.
        schema->setAssertFormat(true);
        EXPECT_EQ(schema->validate(instance).empty(), c.valid) << c.schema << " " << c.instance;
    }
}

TEST(JSONSchemaBadInput, RefusedWithWhereAndWhy)
{
    // The message is only the beginning of the expected text, while the location is compared
    // whole.
    struct Row
    {
        std::string schema, message, location;
    };
    // A wrong keyword value is found when compiling, before there is any instance. No loader is
    // passed to compile() here, so a reference to another document is refused, and an unclosed
    // group in a pattern counts as an invalid schema.
    const Row rows[] {
        {R"({"type":5})", "El esquema no es válido", "/type"},
        {R"({"properties":{"a":{"minLength":-1}}})", "El esquema no es válido",
            "/properties/a/minLength"},
        {R"({"$ref":"https://example.com/otro.json"})",
            "Referencia remota no admitida: «https://example.com/otro.json»", "/$ref"},
        {R"({"$ref":"#/$defs/nada"})", "No se encuentra la referencia", "/$ref"},
        {R"({"pattern":"(a"})", "El esquema no es válido", "/pattern"},
    };
    for (const Row &row : rows) {
        auto compiled = JSONSchema::compile(parsed(row.schema));
        // Ends the test if a schema is accepted, as there would be no error to read below.
        ASSERT_FALSE(compiled) << row.schema;
        EXPECT_TRUE(compiled.error().message.starts_with(row.message))
            << row.schema << ": " << compiled.error().message;
        EXPECT_EQ(compiled.error().location, row.location) << row.schema;
    }
}

TEST(JSONSchemaBadInput, ReferenceCycleIsReportedNotLooped)
{
    // Each definition only refers to the other, so following them never moves on to another part
    // of the instance. The schema compiles, and the cycle comes out as a violation during
    // validation.
    const auto violations = check(R"({"$defs":{"a":{"$ref":"#/$defs/b"},"b":{"$ref":"#/$defs/a"}},
        "$ref":"#/$defs/a"})",
        "1");
    ASSERT_FALSE(violations.empty());
    EXPECT_EQ(violations.front().message, "Referencia circular sin avance en el esquema");
}

TEST(JSONSchemaBadInput, RunawayPatternStopsAtTheTimeLimit)
{
    // Forty a's can be split among the repeats of (a+)+ in 2^39 ways, and the final exclamation
    // mark makes each of them fail, so plain backtracking would not end in reasonable time.
    const std::string evil = "\"" + std::string(40, 'a') + "!\"";
    const auto violations = check(R"({"pattern":"^(a+)+$"})", evil);
    ASSERT_EQ(violations.size(), 1u);
    // The message says that the pattern took too long, which is not the same as the text failing
    // to match it.
    EXPECT_EQ(violations[0].message, "El patrón «^(a+)+$» tardó demasiado");
}

TEST(JSONSchemaDepth, MillionLevelsOnASmallStack)
{
    // One array inside another a million times, the innermost being empty. Recursion with one call
    // per level would overflow the small stack.
    constexpr int levels = 1'000'000;
    const std::string text = std::string(levels, '[') + std::string(levels, ']');
    const JSONTree instance = parsed(text);
    // Here the $ref moves one level into the instance each time, so it is not a circular
    // reference. Its items keyword evaluates the elements, which leaves none for unevaluatedItems
    // to refuse.
    auto schema = JSONSchema::compile(parsed(R"({"$defs":{"nest":{"type":"array",
        "items":{"$ref":"#/$defs/nest"}}},"$ref":"#/$defs/nest","unevaluatedItems":false})"));
    ASSERT_TRUE(schema);
    // Only validate() runs on the small stack; parsing and compiling are done outside it.
    test::runWithSmallStack([&] { EXPECT_TRUE(schema->validate(instance).empty()); });
    // Every array but the innermost holds one element and breaks maxItems 0, which gives 999,999
    // violations. The long result has to be gathered without deep recursion too.
    auto strict = JSONSchema::compile(parsed(R"({"$defs":{"nest":{"type":"array",
        "items":{"$ref":"#/$defs/nest"},"maxItems":0}},"$ref":"#/$defs/nest"})"));
    ASSERT_TRUE(strict);
    test::runWithSmallStack(
        [&] { EXPECT_EQ(strict->validate(instance).size(), std::size_t(levels - 1)); });
}

TEST(JSONSchemaCancel, StopsWithWhatItFound)
{
    std::string text = "[";
    // The comma goes before every element except the first. All 200,000 strings break the integer
    // type, so a complete run would report that many violations.
    for (int i = 0; i < 200'000; ++i)
        text += i ? ",\"x\"" : "\"x\"";
    text += "]";
    const JSONTree instance = parsed(text);
    auto schema = JSONSchema::compile(parsed(R"({"items":{"type":"integer"}})"));
    ASSERT_TRUE(schema);
    std::stop_source stop;
    // Requested before validation starts, so the outcome does not depend on timing between
    // threads.
    stop.request_stop();
    // How many are found before the request is noticed is left open; fewer than all of them shows
    // that validation stopped early.
    EXPECT_LT(schema->validate(instance, stop.get_token()).size(), 200'000u);
}

} // namespace
} // namespace jsoncore
