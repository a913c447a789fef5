// The technology rule registry: kinds from factors and from files, rules made from kinds.
// The registry lives for the process, so every test names kinds of its own.
#include <gtest/gtest.h>

#include <memory>

#include "TestSupport.h"
#include "Units.h"
#include "technology_fixture.h"
#include "zelk_errors.h"
#include "zelk_factordef.h"
#include "zelk_technology.h"

using namespace ZELK;
namespace Units = UlmarGenerics::Units;

namespace {

TechnologyRuleRegistry* registry() { return TechnologyRuleRegistry::instance(); }

// Answers the allowed values of a kind in the given unit system. A bad status is recorded but not
// fatal, so the caller still compares whatever list came back; the units reported with it are
// dropped.
QStringList allowedOf(const QString& kind, int system = Units::Imperial)
{
    QStringList values;
    int units = Units::NoUnits;
    EXPECT_EQ(registry()->getAllowedValuesOfKind(kind, system, values, units), 0);
    return values;
}

} // namespace

TEST(TechnologyRegistry, KindTypesStartAtTenAndAscend)
{
    ASSERT_EQ(registry()->registerKind("IdsFirst", "0|10", "[]", Units::NoUnits), 0);
    ASSERT_EQ(registry()->registerKind("IdsSecond", "a|b", "contained", Units::NoUnits), 0);
    const int first = registry()->getKindType("IdsFirst");
    EXPECT_GE(first, 10);
    // Kind names are looked up without regard to case. The + 1 holds only while no other kind is
    // registered between the two calls above, so keep them adjacent.
    EXPECT_EQ(registry()->getKindType("idssecond"), first + 1);
    EXPECT_TRUE(registry()->isFactorKind("IDSFIRST"));
    EXPECT_EQ(registry()->getKindType("NeverRegisteredIds"), int(TechnologyRuleRegistry::UndefinedTechnologyRule));
    // The capture starts after getKindType, so the logged condition belongs to isFactorKind: an
    // unknown name gives false and an INTERNAL entry.
    testsupport::LogCapture log;
    EXPECT_FALSE(registry()->isFactorKind("NeverRegisteredIds"));
    EXPECT_TRUE(log.contains("INTERNAL", "ruleType != UndefinedTechnologyRule"));
}

TEST(TechnologyRegistry, MethodNames)
{
    EXPECT_EQ(registry()->getEvaluationTypeNames(), QStringList({"Attribute", "Calculate", "Summary"}));
    // The index is the position in the three names above, matched without regard to case, so
    // SUMMARY gives 2. Names outside that list give -1.
    EXPECT_EQ(registry()->getMethodIndex("SUMMARY"), 2);
    EXPECT_EQ(registry()->getMethodIndex("Scan"), -1);
    EXPECT_EQ(registry()->getMethodIndex("Area Analysis"), -1);
}

TEST(TechnologyRegistry, KindsFromFileTexts)
{
    struct Row {
        const char* name;
        const char* opts;
        const char* oper;
        int status;
        const char* internalLog; // when refused
    };
    // Bracket operators make a range, which needs exactly two numbers; contained makes an options
    // list, which needs at least one entry that is not empty. So 10|0 splits and parses but is
    // refused when the rule is made, and || yields no options.
    const Row rows[] = {
        {"FileRange", " 0 | 100 ", "[]", 0, ""},
        {"FileRangeInt", "1|128", "()", 0, ""},
        {"FileOptions", "ENIG|HASL", "Contained", 0, ""},
        {"FileRangeOne", "5", "[]", StatusInternal, "range.count ( ) == 2"},
        {"FileRangeThree", "1|2|3", "[]", StatusInternal, "range.count ( ) == 2"},
        {"FileRangeText", "a|b", "[]", StatusInternal, "parsed == true"},
        {"FileRangeReversed", "10|0", "[]", StatusInternal, "rule != 0"},
        {"FileOptionsEmpty", "", "contained", StatusInternal, "optList.count ( ) > 0"},
        {"FileOptionsBars", "||", "contained", StatusInternal, "optList.count ( ) > 0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testsupport::LogCapture log;
        EXPECT_EQ(registry()->registerKind(row.name, row.opts, row.oper, Units::NoUnits), row.status);
        // A refused text must leave no kind behind; the checks of FileOptionsEmpty below rely on
        // that.
        EXPECT_EQ(registry()->hasKind(row.name), row.status == 0);
        if (row.status != 0) {
            EXPECT_TRUE(log.contains("INTERNAL", row.internalLog));
        }
    }
    EXPECT_EQ(allowedOf("FileRange"), QStringList({"0", "100"}));
    EXPECT_EQ(allowedOf("FileOptions"), QStringList({"ENIG", "HASL"}));
    EXPECT_EQ(registry()->getValueTypeOfKind("FileRange"), int(ValueType::Double));
    EXPECT_EQ(registry()->getValueTypeOfKind("FileOptions"), int(ValueType::OptionsType));
    // A name without a kind answers value type 0 here, and an empty operator list further down.
    EXPECT_EQ(registry()->getValueTypeOfKind("FileOptionsEmpty"), 0);
    EXPECT_EQ(registry()->getDefaultValueText("FileRange", Units::NoUnits), "0|100");
    // FileRange was registered with [], yet its default operator is (). The operator given at
    // registration selects a range kind and does not become the default.
    EXPECT_EQ(registry()->getDefaultOperatorName("FileRange"), "()");
    EXPECT_EQ(registry()->getDefaultOperatorName("FileOptions"), "contained");
    EXPECT_EQ(registry()->getDefaultMethodName("FileOptions"), "Attribute");
    EXPECT_TRUE(registry()->getOperatorNamesOfKind("FileRange").contains("[)"));
    EXPECT_TRUE(registry()->getOperatorNamesOfKind("FileOptionsEmpty").isEmpty());
}

TEST(TechnologyRegistry, UpdateOnlyWidens)
{
    ASSERT_EQ(registry()->registerKind("WidenMil", "0|100", "[]", Units::Mil), 0);
    // Each limit is widened on its own: 50 lies inside 0 to 100 and is ignored, 200 lies outside
    // and is taken, which gives 0 to 200.
    EXPECT_EQ(registry()->updateKind("WidenMil", "50|200", "[]", Units::Mil), 0);
    EXPECT_EQ(allowedOf("WidenMil"), QStringList({"0", "200"}));
    // In other units: converted into the kind's units first (2540 micron = 100 mil).
    EXPECT_EQ(registry()->updateKind("WidenMil", "-2540|2540", "[]", Units::Micron), 0);
    // -2540 micron is -100 mil and lowers the minimum, while 2540 micron is only 100 mil, so the
    // maximum stays at 200.
    EXPECT_EQ(allowedOf("WidenMil"), QStringList({"-100", "200"}));
    EXPECT_EQ(allowedOf("WidenMil", Units::Metric), QStringList({"-2540", "5080"}));
    // Pairs that cannot widen anything leave the kind as it was.
    EXPECT_EQ(registry()->updateKind("WidenMil", "1|2|3", "[]", Units::Mil), 0);
    EXPECT_EQ(registry()->updateKind("WidenMil", "300|250", "[]", Units::Mil), 0);
    EXPECT_EQ(allowedOf("WidenMil"), QStringList({"-100", "200"}));
    testsupport::LogCapture log;
    // Unlike the two pairs above, which answer 0, an operator of the other sort or a bound that is
    // no number is an internal error.
    EXPECT_EQ(registry()->updateKind("WidenMil", "a|b", "contained", Units::Mil), StatusInternal);
    EXPECT_EQ(registry()->updateKind("WidenMil", "x|2", "[]", Units::Mil), StatusInternal);

    ASSERT_EQ(registry()->registerKind("WidenOptions", "a|b", "contained", Units::NoUnits), 0);
    // Options widen as a union: b is already known and is not repeated, c goes to the end.
    EXPECT_EQ(registry()->updateKind("WidenOptions", "b|c", "contained", Units::NoUnits), 0);
    EXPECT_EQ(allowedOf("WidenOptions"), QStringList({"a", "b", "c"}));
    EXPECT_EQ(registry()->updateKind("WidenOptions", "0|1", "[]", Units::NoUnits), StatusInternal);
    // Updating an unregistered name also answers 0, so the status does not tell whether the kind
    // exists.
    EXPECT_EQ(registry()->updateKind("NeverRegisteredWiden", "0|1", "[]", Units::NoUnits), 0);
}

TEST(TechnologyRegistry, CreationFailuresAreLoggedAndMakeNoRule)
{
    ASSERT_EQ(registry()->registerKind("CreateRange", "0|100", "[]", Units::NoUnits), 0);
    struct Row {
        const char* name;
        const char* value;
        const char* methods;
        const char* oper;
        const char* error; // empty: the rule is made
    };
    // Name case does not matter, and empty method and operator texts are accepted. Each refused
    // row has one wrong part, so its message shows which check stopped it: 1|200, for one, exceeds
    // the upper limit of 100.
    const Row rows[] = {
        {"CreateRange", "1|2", "Attribute", "[]", ""},
        {"createrange", "1|2", "", "", ""},
        {"NeverRegisteredCreate", "1|2", "Attribute", "[]", "Rule NeverRegisteredCreate is not supported"},
        {"CreateRange", "1|2", "Attribute", "contained", "Rule CreateRange: illegal operation contained "},
        {"CreateRange", "1|200", "Attribute", "[]", "Rule CreateRange: illegal arguments 1|200 "},
        {"CreateRange", "1|2", "Bogus", "[]", "Rule CreateRange: illegal methods Bogus "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.name << " " << row.value << " " << row.methods << " " << row.oper);
        testsupport::LogCapture log;
        std::unique_ptr<CTechnologyRule> rule(
            registry()->createRule(row.name, row.value, row.methods, row.oper, Units::NoUnits));
        if (*row.error) {
            EXPECT_FALSE(rule);
            EXPECT_TRUE(log.contains("ERROR", row.error));
        } else {
            ASSERT_TRUE(rule);
            EXPECT_TRUE(rule->isValid());
            EXPECT_EQ(rule->getName(), "CreateRange"); // the kind's own spelling
            EXPECT_TRUE(rule->isEnabled());
        }
    }
}

TEST(TechnologyRegistry, KindsFromFactorsOfTheCurrentSet)
{
    // The registry looks factors up by name in the current set, so this object has to stay alive,
    // with its factors added, until the last registration below.
    techtest::FakeSetAccess access;
    access.add(new LayerCountFactorDef());
    access.add(new LayerSideFactorDef());
    access.add(new DistStepPropertyFactorDef("MinArBuriedVia"));
    auto* text = access.add(
        new EntityAttrFactorDef(".registry_text", ValueType::Text, true, Units::NoUnits, EntityType::EntityJob));
    ASSERT_TRUE(text);

    // Kinds named after calculated factors may already be known in this process; ask for the
    // limits of fresh ones only.
    if (!registry()->hasKind("MinArBuriedVia")) {
        ASSERT_EQ(registry()->registerFactorKind("MinArBuriedVia"), 0);
        EXPECT_EQ(allowedOf("MinArBuriedVia"), QStringList({"0", "100"}));
        EXPECT_EQ(registry()->getValueUnitsOfKind("MinArBuriedVia"), int(Units::Mil));
        EXPECT_EQ(registry()->getUnitsInSystemOfKind("MinArBuriedVia", Units::Metric), int(Units::Micron));
    }
    if (!registry()->hasKind("LayerSide")) {
        ASSERT_EQ(registry()->registerFactorKind("LayerSide"), 0);
        EXPECT_EQ(allowedOf("LayerSide"), QStringList({"inner", "outer"}));
    }
    if (!registry()->hasKind("LayerCount")) {
        ASSERT_EQ(registry()->registerFactorKind("LayerCount"), 0);
        EXPECT_EQ(registry()->getValueTypeOfKind("LayerCount"), int(ValueType::Double));
    }
    EXPECT_EQ(registry()->registerFactorKind(".registry_text"), StatusInternal);
    EXPECT_FALSE(registry()->hasKind(".registry_text"));
    testsupport::LogCapture log;
    EXPECT_EQ(registry()->registerFactorKind("NoSuchFactorAnywhere"), StatusInternal);
    // The expected text is the condition logged when no factor is found, so rewording that check
    // breaks this test.
    EXPECT_TRUE(log.contains("INTERNAL", "((ullong)(factor) > 1000)"));
}

TEST(TechnologyRegistry, KindNamesOfASetInTheOrderMet)
{
    ASSERT_EQ(registry()->registerKind("NamesB", "0|1", "[]", Units::NoUnits), 0);
    ASSERT_EQ(registry()->registerKind("NamesA", "0|1", "[]", Units::NoUnits), 0);
    CSupplierTechnologyTypes types;
    auto* first = new CTechnologyType("First");
    auto* second = new CTechnologyType("Second");
    ASSERT_TRUE(types.addType(first));
    ASSERT_TRUE(types.addType(second));
    techtest::FakeSetAccess access;
    // The fake only points at types, which is declared before it and is therefore destroyed after
    // it.
    access.types = &types;
    ASSERT_EQ(first->setRule("NamesB", Units::Imperial, "0|1", "", "[]"), 0);
    ASSERT_EQ(second->setRule("namesb", Units::Imperial, "0|1", "", "[]"), 0);
    ASSERT_EQ(second->setRule("NamesA", Units::Imperial, "0|1", "", "[]"), 0);
    // First brings NamesB, then namesb in Second is the same kind and adds nothing, then NamesA
    // follows. The list is not sorted, and it gives the registered spelling.
    EXPECT_EQ(registry()->getKindNames(QString()), QStringList({"NamesB", "NamesA"}));
}
