// Nothing in the model may read the process locale: numbers stay text, keys sort by code points,
// and positions are written without digit grouping, whatever LC_ALL says.
#include <jsoncore/JSONContent.h>
#include <jsoncore/JSONParser.h>
#include <jsoncore/JSONScalar.h>
#include <jsoncore/JSONSerializer.h>

#include <gtest/gtest.h>

#include <clocale>
#include <locale>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace jsoncore {
namespace {

using test::compact;
using test::pretty;
using Indent = JSONStyle::Indent;

const std::string numbers = R"([1.5,-0.50E+3,0.1,1e-7,123456.789,-0,1E+400,12345678901234567890])";
const std::string keys = "{\"\u00e4\":1,\"b\":2,\"a\":3,\"Z\":4,\"\u00e9\":5,\"A\":6}";

// An error at line 1500, column 1234: digit grouping would show in the description.
std::string farError()
{
    return "[" + test::repeat("\n", 1499) + std::string(1233, ' ') + "x]";
}

// Everything the model produces for a few inputs, as one text.
std::string results()
{
    std::string out;
    auto add = [&](std::string_view piece) {
        out += piece;
        out += "\n--\n";
    };
    JSONTree tree = test::parseOK(numbers);
    add(compact(tree));
    for (Indent indent : JSONStyle::allIndents)
        add(pretty(tree, indent, true));
    for (NodeID id : tree.children(tree.root()))
        add(tree.scalar(id));
    add(pretty(test::parseOK(keys), Indent::twoSpaces, true));
    for (const std::string &bad :
        {std::string("1,5"), std::string("-1,5e3"), std::string("1."), farError()}) {
        auto result = JSONParser::parse(bad);
        add(result ? "accepted: " + compact(*result) : result.error().errorDescription());
    }
    add(compact(test::parseOK("[1,5]")));
    add(JSONContent(numbers).data());
    add(*JSONContent(numbers).data(JSONStyle::pretty(Indent::fourSpaces, false)));
    add(JSONStyle::rawValue(JSONStyle::detect("{\n    \"a\": 1.5\n}").indent()));
    for (std::string_view number : {"1.5", "0.5", "-0.0", "1,5", "1e-400", "1e400", "2.5E-1"}) {
        add(JSONScalar::convert(number, NodeKind::number, NodeKind::bool_));
        add(JSONScalar::convert(number, NodeKind::string, NodeKind::number));
        add(JSONScalar::isValidNumber(number) ? "valid" : "invalid");
    }
    add(JSONScalar::convert("\u00a0TRUE\u3000", NodeKind::string, NodeKind::bool_));
    return out;
}

class ScopedLocale
{
public:
    ScopedLocale() : saved_(std::setlocale(LC_ALL, nullptr)) { }
    ~ScopedLocale()
    {
        std::setlocale(LC_ALL, saved_.c_str());
        std::locale::global(std::locale::classic());
    }

    // Sets both the C and the C++ global locale; false when `name` is not installed.
    static bool use(const char *name)
    {
        if (!std::setlocale(LC_ALL, name))
            return false;
        try {
            std::locale::global(std::locale(name));
        } catch (const std::runtime_error &) {
            return false;
        }
        return true;
    }

private:
    std::string saved_;
};

TEST(LocaleTest, ResultsAreTheSameUnderADecimalCommaLocale)
{
    ScopedLocale restore;
    ASSERT_TRUE(ScopedLocale::use("C"));
    const std::string reference = results();
    // The reference itself is right, so that equal results mean correct ones.
    EXPECT_NE(reference.find("Línea 1500, columna 1234: Valor inesperado"), std::string::npos);
    EXPECT_NE(reference.find("1E+400,12345678901234567890]"), std::string::npos);

    std::vector<std::string> tried;
    for (const char *name : {"de_DE.UTF-8", "es_ES.UTF-8", "fr_FR.UTF-8", "de_DE.utf8"}) {
        if (!ScopedLocale::use(name))
            continue;
        SCOPED_TRACE(name);
        ASSERT_STREQ(std::localeconv()->decimal_point, ",") << "not a decimal-comma locale";
        tried.push_back(name);
        EXPECT_EQ(results(), reference);
        ScopedLocale::use("C");
    }
    if (tried.empty())
        GTEST_SKIP() << "no decimal-comma locale is installed (de_DE.UTF-8, es_ES.UTF-8, "
                        "fr_FR.UTF-8)";
}

// strtod under a decimal-comma locale reads "0.5" as 0 and "1,5" as 1.5; the number-to-bool
// conversion must read C-locale decimals whatever the process locale is.
TEST(LocaleTest, NumberToBoolReadsCLocaleDecimals)
{
    struct Row
    {
        std::string_view number;
        std::string_view expected;
    };
    const Row rows[] = {
        {"0.5", "true"},
        {"2.5E-1", "true"},
        {"-0.75", "true"},
        {"1,5", "false"},
        {"0.0", "false"},
        {"-0", "false"},
        {"1e-400", "false"},
        {"1e400", "true"},
    };
    ScopedLocale restore;
    bool tried = false;
    for (const char *name : {"de_DE.UTF-8", "es_ES.UTF-8", "fr_FR.UTF-8", "de_DE.utf8"}) {
        if (!ScopedLocale::use(name))
            continue;
        SCOPED_TRACE(name);
        ASSERT_STREQ(std::localeconv()->decimal_point, ",") << "not a decimal-comma locale";
        tried = true;
        for (const Row &row : rows)
            EXPECT_EQ(
                JSONScalar::convert(row.number, NodeKind::number, NodeKind::bool_), row.expected)
                << row.number;
        ScopedLocale::use("C");
    }
    if (!tried)
        GTEST_SKIP() << "no decimal-comma locale is installed";
}

TEST(LocaleTest, SortedKeysIgnoreCollation)
{
    ScopedLocale restore;
    bool localised = false;
    for (const char *name : {"de_DE.UTF-8", "es_ES.UTF-8", "fr_FR.UTF-8"})
        if ((localised = ScopedLocale::use(name)))
            break;
    if (!localised)
        GTEST_SKIP() << "no locale with its own collation is installed";
    // A collating sort would put ä next to a and A next to a.
    EXPECT_EQ(compact(test::parseOK(pretty(test::parseOK(keys), Indent::twoSpaces, true))),
        "{\"A\":6,\"Z\":4,\"a\":3,\"b\":2,\"\u00e4\":1,\"\u00e9\":5}");
}

} // namespace
} // namespace jsoncore
