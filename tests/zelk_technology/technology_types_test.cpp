// Technology types, their ordered list with its signal, and the file TechnologySet.xml.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "TestSupport.h"
#include "Units.h"
#include "XmlHelper.h"
#include "technology_fixture.h"
#include "zelk_errors.h"
#include "zelk_factordef.h"
#include "zelk_technology.h"

using namespace ZELK;
namespace Units = UlmarGenerics::Units;

namespace {

// [A, B, C, D] with a recorder of the signal.
class TypeList : public testing::Test {
protected:
    // The recorder is connected only after the four adds, so each test starts with an empty record
    // and a cleared changed flag. Whatever a test then finds there comes from its own operations.
    void SetUp() override
    {
        // The fixture keeps no pointer to an accepted type and does not delete it; compare the
        // refused twin further down, which its test deletes itself.
        for (const char* name : {"A", "B", "C", "D"})
            ASSERT_TRUE(types.addType(new CTechnologyType(name)));
        // Adding a type marks the list as changed. Without this reset the isChanged checks would
        // already hold before the operation under test.
        types.setChanged(false);
        QObject::connect(&types, &CSupplierTechnologyTypes::classificationListChanged,
                         [this](QString& factorName, QStringList& optList) {
                             // One entry per signal, the factor name and the options in list
                             // order, for example "PMC:A,B,C,D,E". Comparing the whole record
                             // therefore checks how often the signal came as well as what it
                             // carried.
                             emitted.append(factorName + ":" + optList.join(','));
                         });
    }
    // Joins the names in list order, so that one comparison covers both which types are present
    // and where they stand.
    QString names() const { return types.getTypeNames().join(','); }

    CSupplierTechnologyTypes types;
    QStringList emitted;
};

// Decodes the bytes as UTF-8, so that file contents can be compared and searched as one string.
QString fileText(const QString& path) { return QString::fromUtf8(testsupport::readFile(path)); }

} // namespace

// Runs each operation on a new list and checks four things together: the return value, the
// resulting order, the changed flag and exactly one signal with the new names.
TEST_F(TypeList, EachListChangeSignalsTheNewOptions)
{
    struct Row {
        const char* operation;
        std::function<bool(CSupplierTechnologyTypes&)> run;
        bool result;
        const char* order;
    };
    // Lookups ignore case: "b" removes B. A moved type ends at the index its target had before the
    // move: A leaves index 0, C stood at 2, so B,C,D becomes B,C,A,D. In the other direction D
    // lands on B's index 1, giving A,D,B,C. An unknown target sends the type to the front. For A
    // that leaves the order as it was, yet the call still returns true, marks the list as changed
    // and signals.
    const Row rows[] = {
        {"add E", [](auto& t) { return t.addType(new CTechnologyType("E")); }, true, "A,B,C,D,E"},
        {"remove B", [](auto& t) { return t.removeType("b"); }, true, "A,C,D"},
        {"rename C", [](auto& t) { return t.renameType("c", "Std"); }, true, "A,B,Std,D"},
        {"move A onto C", [](auto& t) { return t.moveType("A", "C"); }, true, "B,C,A,D"},
        {"move D onto B", [](auto& t) { return t.moveType("d", "B"); }, true, "A,D,B,C"},
        {"move A onto unknown", [](auto& t) { return t.moveType("A", "X"); }, true, "A,B,C,D"},
        {"move C onto unknown", [](auto& t) { return t.moveType("C", "X"); }, true, "C,A,B,D"},
        {"move B onto D", [](auto& t) { return t.moveType("B", "D"); }, true, "A,C,D,B"},
    };
    for (const Row& row : rows) {
        // Names the row in a failure message, since the checks below are the same lines for every
        // row.
        SCOPED_TRACE(row.operation);
        // A fresh [A, B, C, D] for each row.
        types.clear();
        // The list object itself is kept, so the recorder from SetUp stays connected while the
        // types are replaced.
        for (const char* name : {"A", "B", "C", "D"})
            types.addType(new CTechnologyType(name));
        // Refilling the list marks it as changed and is recorded too. Both traces must be wiped
        // after the adds and before the operation, or the checks would count the preparation.
        types.setChanged(false);
        emitted.clear();
        EXPECT_EQ(row.run(types), row.result);
        EXPECT_EQ(names().toStdString(), row.order);
        EXPECT_TRUE(types.isChanged());
        // The expected record has a single entry, so a missing signal and a second one both fail
        // here.
        EXPECT_EQ(emitted, QStringList({QStringLiteral("PMC:") + row.order}));
    }
}

// The rows share one list on purpose: a refusal leaves it as it was, so the next row can start
// from the same state. An operation that did change something would show up in the following rows
// as well.
TEST_F(TypeList, RefusalsChangeNothing)
{
    struct Row {
        const char* operation;
        std::function<bool(CSupplierTechnologyTypes&)> run;
    };
    // Names are compared without case, also for renaming: "a" counts as the name A already has,
    // and "b" as the name of type B, so both are refused. A move needs a known type to move,
    // whereas an unknown target is accepted, as the moves in the test above show.
    const Row rows[] = {
        {"remove unknown", [](auto& t) { return t.removeType("X"); }},
        {"rename unknown", [](auto& t) { return t.renameType("X", "Y"); }},
        {"rename to itself in capitals", [](auto& t) { return t.renameType("A", "a"); }},
        {"rename to another type's name", [](auto& t) { return t.renameType("A", "b"); }},
        {"move unknown", [](auto& t) { return t.moveType("X", "A"); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.operation);
        EXPECT_FALSE(row.run(types));
        EXPECT_EQ(names(), "A,B,C,D");
        EXPECT_FALSE(types.isChanged());
        EXPECT_TRUE(emitted.isEmpty());
    }
    // A refused type stays the caller's.
    auto* twin = new CTechnologyType("c");
    // "c" differs from the listed C only in case and so counts as a duplicate.
    EXPECT_FALSE(types.addType(twin));
    EXPECT_EQ(names(), "A,B,C,D");
    EXPECT_TRUE(emitted.isEmpty());
    // The list did not take the object, so it has to be deleted here or it would leak.
    delete twin;
    EXPECT_TRUE(types.hasType("d"));
    // getType hands out the very object held in the list, not a copy; D stands at index 3.
    EXPECT_EQ(types.getType("d"), types.getTypes().at(3));
    EXPECT_EQ(types.getType("X"), nullptr);
}

// Takes rules through their life: made from defaults, made from a given value, changed in place,
// refused, and removed in two ways. The registry is shared with the other tests of this program,
// so the kinds registered here have names that the others do not use.
TEST(TechnologyType, SetRuleAddsChangesAndRemoves)
{
    ASSERT_EQ(TechnologyRuleRegistry::instance()->registerKind("SetRuleMil", "0|100", "[]", Units::Mil), 0);
    ASSERT_EQ(
        TechnologyRuleRegistry::instance()->registerKind("SetRuleFinish", "ENIG|HASL", "contained", Units::NoUnits), 0);
    CTechnologyType type("T");
    // A new rule with the kind's defaults, in the kind's units.
    ASSERT_EQ(type.setRule("SetRuleMil", Units::Metric, "", "", ""), 0);
    // This pointer is used again after the later setRule call. The new value is seen through it,
    // so changing a rule alters the existing object and does not replace it.
    CTechnologyRule* rule = type.getRule("setrulemil");
    ASSERT_TRUE(rule);
    // With an empty value the rule takes the kind's allowed values as its own. The empty operator
    // becomes "()", not the "[]" given to registerKind, and the empty method becomes "Attribute".
    // The units are the kind's mil although the call names the metric system.
    EXPECT_EQ(rule->getValueText(), "0|100");
    EXPECT_EQ(rule->getOperatorName(), "()");
    EXPECT_EQ(rule->getMethodsText(), "Attribute");
    EXPECT_EQ(rule->getUnits(), int(Units::Mil));
    EXPECT_TRUE(type.isChanged());
    // A given value is in the units of the given system.
    ASSERT_EQ(type.setRule("SetRuleFinish", Units::Metric, "HASL", "", "contained"), 0);
    CTechnologyType metric("M");
    ASSERT_EQ(metric.setRule("SetRuleMil", Units::Metric, "100|200", "", "[]"), 0);
    // The kind was registered in mil, and its metric counterpart is micron: 100|200 given with
    // Units::Metric is held as micron.
    EXPECT_EQ(metric.getRule("SetRuleMil")->getUnits(), int(Units::Micron));
    testsupport::LogCapture log;
    // The same call made a rule from defaults on the first type. Here the rule already exists, and
    // an empty value is refused for a change.
    EXPECT_EQ(metric.setRule("SetRuleMil", Units::Metric, "", "", ""), StatusInternal);
    // No kind of this name is registered, so no rule can be made.
    EXPECT_EQ(type.setRule("SetRuleNew", Units::Metric, "", "", "[]"), StatusInternal);

    // Changing an existing rule; its units stay.
    ASSERT_EQ(type.setRule("SETRULEMIL", Units::Metric, "5|MAXINT", "Attribute", "[)"), 0);
    // MAXINT is accepted as an upper bound although the kind allows only 0 to 100.
    EXPECT_EQ(rule->getValueText(), "5|MAXINT");
    EXPECT_EQ(rule->getOperatorName(), "[)");
    EXPECT_EQ(rule->getUnits(), int(Units::Mil));
    // The lower bound 5 is above the upper bound 1, so the change is refused.
    EXPECT_EQ(type.setRule("SetRuleMil", Units::Metric, "5|1", "Attribute", "[)"), StatusInternal);
    // The names come back sorted, with Finish before Mil although Mil was set first. The refused
    // SetRuleNew has left no entry.
    EXPECT_EQ(type.getRuleNames(), QStringList({"SetRuleFinish", "SetRuleMil"}));

    // The rule holds 5|MAXINT at this point, yet 1 and 2 give true, so the result is not a
    // comparison with the stored bounds. It becomes false for "n/a", for an empty list, for the
    // condition NotApplicable and for a rule the type does not have.
    EXPECT_TRUE(type.hasRuleValue("SetRuleMil", {"1", "2"}, ConditionType::RangeInclusive));
    EXPECT_FALSE(type.hasRuleValue("SetRuleMil", {"n/a"}, ConditionType::RangeInclusive));
    EXPECT_FALSE(type.hasRuleValue("SetRuleMil", {}, ConditionType::RangeInclusive));
    EXPECT_FALSE(type.hasRuleValue("SetRuleMil", {"1", "2"}, ConditionType::NotApplicable));
    EXPECT_FALSE(type.hasRuleValue("Other", {"1", "2"}, ConditionType::RangeInclusive));

    // "N/A" takes the rule out quietly; removeRule records it.
    ASSERT_EQ(type.setRule("SetRuleFinish", Units::Metric, "N/A", "", ""), 0);
    EXPECT_EQ(type.getRule("SetRuleFinish"), nullptr);
    EXPECT_FALSE(type.wasRuleRemoved("SetRuleFinish"));
    EXPECT_EQ(type.removeRule("SetRuleMil"), 0);
    // The record of removed rules is also searched without regard to case.
    EXPECT_TRUE(type.wasRuleRemoved("setrulemil"));
    EXPECT_TRUE(type.getRules().isEmpty());
}

// ---- The file ------------------------------------------------------------------------------

TEST(TechnologySetFile, RoundTripKeepsOrderNamesValuesAndAllowedValues)
{
    // The kinds have to be registered before the rules are set, because setRule refuses an unknown
    // kind. One name begins with a dot, which XML does not allow at the start of an element name;
    // it exercises the "_." spelling in the file.
    auto* registry = TechnologyRuleRegistry::instance();
    ASSERT_EQ(registry->registerKind(".rt_thickness", "0|500", "[]", Units::Mil), 0);
    ASSERT_EQ(registry->registerKind("RtFinish", "ENIG|HASL|OSP", "contained", Units::NoUnits), 0);
    ASSERT_EQ(registry->registerKind("RtCount", "0|128", "[]", Units::NoUnits), 0);

    // "Second" is added ahead of "First", so the list order differs from the alphabetical one and
    // a writer that sorted the types would be noticed.
    CSupplierTechnologyTypes types;
    auto* second = new CTechnologyType("Second");
    auto* first = new CTechnologyType("First");
    ASSERT_TRUE(types.addType(second));
    ASSERT_TRUE(types.addType(first));
    ASSERT_TRUE(types.addType(new CTechnologyType("Empty")));
    // Added out of name order; the file holds them in lower-case name order.
    ASSERT_EQ(second->setRule("RtFinish", Units::Imperial, "hasl|OSP", "", "contained"), 0);
    ASSERT_EQ(second->setRule("RtCount", Units::Imperial, "MININT|8", "", "[)"), 0);
    // The value is given in micron and the limits in mil: 1270 micron is 50 mil, within 0 to 500.
    // Compared as bare numbers, 1270 would lie above the limit.
    ASSERT_EQ(second->setRule(".rt_thickness", Units::Metric, "1270|MAXINT", "", "[]"), 0);
    ASSERT_EQ(first->setRule(".rt_thickness", Units::Imperial, "40|70.5", "Attribute|Summary", "()"), 0);

    testsupport::TempDir dir;
    ASSERT_EQ(techtest::writeTechnologySet(types, dir.path()), 0);
    // Writing clears the changed flag of the types and of their rules.
    EXPECT_FALSE(first->isChanged());
    EXPECT_FALSE(first->getRule(".rt_thickness")->isChanged());
    const QString text = fileText(dir.file("TechnologySet.xml"));
    SCOPED_TRACE(text.toStdString());
    EXPECT_TRUE(QFile::exists(dir.file("TechnologySet.adm")));
    // Header first, then the types in list order; rules by lower-case name; "." written "_.".
    const QRegularExpression layout(
        "<Supplier>\\s*<ADM_DB Version=\"1.0\" />\\s*<Pyxo Version=\"\\d+\\.\\d+\" />\\s*"
        "<TechnologyType name=\"Second\">\\s*"
        "<_.rt_thickness arg=\"1270\\|MAXINT\" method=\"Attribute\" units=\"micron\" oper=\"\\[\\]\" "
        "opts=\"0\\|500\" />\\s*"
        "<RtCount arg=\"MININT\\|8\" method=\"Attribute\" units=\"\" oper=\"\\[\\)\" opts=\"0\\|128\" />\\s*"
        "<RtFinish arg=\"hasl\\|OSP\" method=\"Attribute\" units=\"\" oper=\"contained\" "
        "opts=\"ENIG\\|HASL\\|OSP\" />\\s*"
        "</TechnologyType>\\s*"
        "<TechnologyType name=\"First\">\\s*"
        "<_.rt_thickness arg=\"40\\|70.5\" method=\"Attribute\" units=\"mil\" oper=\"\\(\\)\" opts=\"0\\|500\" />\\s*"
        "</TechnologyType>\\s*"
        "<TechnologyType name=\"Empty\" />\\s*</Supplier>");
    // The pattern ties down the order of elements and attributes but leaves the white space
    // between elements open. The opts of the micron rule are still 0|500, the kind's limits in
    // mil, while its arg stays in micron. The rule given "Attribute|Summary" is expected with the
    // method "Attribute" alone.
    EXPECT_TRUE(layout.match(text).hasMatch());

    CSupplierTechnologyTypes again;
    ASSERT_EQ(techtest::readTechnologySet(again, dir.path()), 0);
    EXPECT_EQ(again.getTypeNames(), QStringList({"Second", "First", "Empty"}));
    // Reading fills the list by adding types but must not leave it marked as changed.
    EXPECT_FALSE(again.isChanged());
    const CTechnologyType* read = again.getType("second");
    ASSERT_TRUE(read);
    // A dot sorts before letters, and "rtcount" before "rtfinish".
    EXPECT_EQ(read->getRuleNames(), QStringList({".rt_thickness", "RtCount", "RtFinish"}));
    // Finding the rule under its dotted name shows that the reader turns "_." back into ".".
    const CTechnologyRule* thickness = read->getRule(".RT_THICKNESS");
    ASSERT_TRUE(thickness);
    EXPECT_EQ(thickness->getValueText(), "1270|MAXINT");
    EXPECT_EQ(thickness->getUnits(), int(Units::Micron));
    EXPECT_FALSE(thickness->isChanged());
    EXPECT_EQ(read->getRule("RtCount")->getValueText(), "MININT|8");
    EXPECT_EQ(read->getRule("RtFinish")->getValueText(), "hasl|OSP");
    // The metric rule's allowed values were written in mil and read as mil: the kind is unchanged.
    QStringList allowed;
    int units = Units::NoUnits;
    // Fills allowed and units through references and reports failure in the return value.
    ASSERT_EQ(registry->getAllowedValuesOfKind(".rt_thickness", Units::Imperial, allowed, units), 0);
    EXPECT_EQ(allowed, QStringList({"0", "500"}));

    // Writing what was read gives the same file.
    testsupport::TempDir other;
    ASSERT_EQ(techtest::writeTechnologySet(again, other.path()), 0);
    // The texts are compared whole, so white space and attribute order count here, unlike in the
    // pattern above.
    EXPECT_EQ(fileText(other.file("TechnologySet.xml")), text);
}

// The demo file has to stay in exactly the form the writer produces. Editing it by hand with other
// spacing or attribute order makes the last comparison fail, even if its content means the same.
TEST(TechnologySetFile, DemoSetReadsAndWritesBackUnchanged)
{
    const QString demoSets = testsupport::demoDir() + "/sets";
    CSupplierTechnologyTypes types;
    testsupport::LogCapture log;
    ASSERT_EQ(techtest::readTechnologySet(types, demoSets), 0);
    EXPECT_TRUE(log.texts("ERROR").empty());
    EXPECT_EQ(types.getTypeNames(), QStringList({"HDI", "Standard", "Default"}));
    EXPECT_EQ(types.getType("Standard")->getRuleNames(), QStringList({"LayerCount", "MinArVia", "MinCopperWeight"}));
    testsupport::TempDir dir;
    ASSERT_EQ(techtest::writeTechnologySet(types, dir.path()), 0);
    EXPECT_EQ(fileText(dir.file("TechnologySet.xml")), fileText(demoSets + "/TechnologySet.xml"));
}

TEST(TechnologySetFile, ReadFailuresAndDroppedRules)
{
    struct Row {
        const char* name;
        const char* body;
        int status;
        const char* types; // when read
        // An empty text means that the log is not checked for the row.
        const char* log;   // a line expected in the log
    };
    // Two outcomes are kept apart. A missing mandatory attribute, or an options kind without
    // allowed values, ends the reading with an error status. A rule with illegal bounds or an
    // unusable method is only logged, and reading still returns 0. The row with other elements
    // shows that TechnologyType is recognised in any case, since V is read too.
    const Row rows[] = {
        {"missing type name",
         "<TechnologyType><FailA arg=\"1|2\" method=\"Attribute\" units=\"\" oper=\"[]\" "
         "opts=\"0|9\"/></TechnologyType>",
         UlmarGenerics::XML_ERR_NO_ATTR, "", "mandatory attribute \"name\""},
        {"missing arg",
         "<TechnologyType name=\"T\"><FailB method=\"Attribute\" units=\"\" oper=\"[]\" "
         "opts=\"0|9\"/></TechnologyType>",
         UlmarGenerics::XML_ERR_NO_ATTR, "", "mandatory attribute \"arg\""},
        {"options kind without allowed values",
         "<TechnologyType name=\"T\"><FailC arg=\"a\" method=\"Attribute\" units=\"\" oper=\"contained\" "
         "opts=\"\"/></TechnologyType>",
         StatusInternal, "", "optList.count ( ) > 0"},
        {"rule that cannot be made is left out",
         "<TechnologyType name=\"T\"><FailD arg=\"5|1\" method=\"Attribute\" units=\"\" oper=\"[]\" opts=\"0|9\"/>"
         "<FailE arg=\"1|2\" method=\"Attribute\" units=\"\" oper=\"[]\" opts=\"0|9\"/></TechnologyType>",
         0, "T", "Rule FailD: illegal arguments 5|1 "},
        {"other elements are skipped", "<Comment text=\"x\"/><TechnologyType name=\"U\"/><technologytype name=\"V\"/>",
         0, "U,V", ""},
        {"a rule without a usable method",
         "<TechnologyType name=\"T\"><FailF arg=\"1|2\" method=\"Calculate\" units=\"\" oper=\"[]\" "
         "opts=\"0|9\"/></TechnologyType>",
         0, "T", "the rule FailF of the technology T has no usable method"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testsupport::TempDir dir;
        // The frame around each body is valid, so a failure can only come from the body of the
        // row.
        dir.write("TechnologySet.xml",
                  QByteArray("<?xml version=\"1.0\"?><Supplier><ADM_DB Version=\"1.0\"/>") + row.body + "</Supplier>");
        CSupplierTechnologyTypes types;
        testsupport::LogCapture log;
        EXPECT_EQ(techtest::readTechnologySet(types, dir.path()), row.status);
        // After a failed read the contents of the list are left unchecked.
        if (row.status == 0) {
            EXPECT_EQ(types.getTypeNames().join(',').toStdString(), row.types);
        }
        if (*row.log) {
            bool found = false;
            for (const auto& line : log.lines())
                found = found || line.text.find(row.log) != std::string::npos;
            EXPECT_TRUE(found);
        }
    }
    // The dropped rule leaves its neighbour in place.
    testsupport::TempDir dir;
    // The rows compare type names only; this looks at the rules inside the type. The file also
    // lacks the XML declaration and the ADM_DB element, and it is read all the same.
    dir.write("TechnologySet.xml",
              "<Supplier><TechnologyType name=\"T\"><FailD arg=\"5|1\" method=\"Attribute\" units=\"\" oper=\"[]\" "
              "opts=\"0|9\"/><FailE arg=\"1|2\" method=\"Attribute\" units=\"\" oper=\"[]\" opts=\"0|9\"/>"
              "</TechnologyType></Supplier>");
    CSupplierTechnologyTypes types;
    ASSERT_EQ(techtest::readTechnologySet(types, dir.path()), 0);
    EXPECT_EQ(types.getType("T")->getRuleNames(), QStringList({"FailE"}));
}

// No kind is registered here: the first file creates it with 0|100 from opts. In the second file
// 50|200 raises the upper limit to 200 but leaves the lower one at 0, and 0|1 adds nothing, so
// 0|200 remains. The three spellings of the name stand for one kind.
TEST(TechnologySetFile, KindWidenedByTwoFiles)
{
    testsupport::TempDir one;
    testsupport::TempDir two;
    one.write("TechnologySet.xml",
              "<Supplier><TechnologyType name=\"A\"><WideKind arg=\"10|20\" method=\"Attribute\" units=\"\" "
              "oper=\"[]\" opts=\"0|100\"/></TechnologyType></Supplier>");
    two.write("TechnologySet.xml",
              "<Supplier><TechnologyType name=\"B\"><widekind arg=\"150|160\" method=\"Attribute\" units=\"\" "
              "oper=\"[]\" opts=\"50|200\"/></TechnologyType>"
              "<TechnologyType name=\"C\"><WIDEKIND arg=\"1|2\" method=\"\" units=\"\" oper=\"[]\" opts=\"0|1\"/>"
              "</TechnologyType></Supplier>");
    CSupplierTechnologyTypes first;
    CSupplierTechnologyTypes second;
    ASSERT_EQ(techtest::readTechnologySet(first, one.path()), 0);
    // Capturing starts after the first read, so the log covers only the file that widens the kind.
    testsupport::LogCapture log;
    ASSERT_EQ(techtest::readTechnologySet(second, two.path()), 0);
    QStringList allowed;
    int units = Units::NoUnits;
    ASSERT_EQ(TechnologyRuleRegistry::instance()->getAllowedValuesOfKind("WideKind", Units::Imperial, allowed, units),
              0);
    EXPECT_EQ(allowed, QStringList({"0", "200"}));
    // 150|160 lies within the widened kind only: it was read as the second file's rule.
    ASSERT_TRUE(second.getType("B")->getRule("WideKind"));
    EXPECT_EQ(second.getType("B")->getRule("WideKind")->getValueText(), "150|160");
    // A rule without methods is no conflict.
    EXPECT_TRUE(log.texts("ERROR").empty());
}

TEST(TechnologySetFile, AllowedValuesOfAMetricRuleAreImperial)
{
    // As the writer gives them: the kind's limits in mil for a rule in micron.
    testsupport::TempDir dir;
    dir.write("TechnologySet.xml",
              "<Supplier><TechnologyType name=\"M\"><MetricKind arg=\"1270|5080\" method=\"Attribute\" "
              "units=\"micron\" oper=\"[]\" opts=\"0|500\"/></TechnologyType></Supplier>");
    CSupplierTechnologyTypes types;
    ASSERT_EQ(techtest::readTechnologySet(types, dir.path()), 0);
    QStringList allowed;
    int units = Units::NoUnits;
    ASSERT_EQ(TechnologyRuleRegistry::instance()->getAllowedValuesOfKind("MetricKind", Units::Imperial, allowed, units),
              0);
    // Had the opts been taken as micron, like the rule itself, the upper limit would be about
    // 19.69 mil instead of 500.
    EXPECT_EQ(allowed, QStringList({"0", "500"}));
    // The kind is held in mil although the only rule read for it is in micron.
    EXPECT_EQ(TechnologyRuleRegistry::instance()->getValueUnitsOfKind("MetricKind"), int(Units::Mil));
    // 5080 micron is 200 mil: within the limits read as mil.
    const CTechnologyRule* rule = types.getType("M")->getRule("MetricKind");
    ASSERT_TRUE(rule);
    EXPECT_EQ(rule->getValueText(), "1270|5080");

    testsupport::TempDir out;
    ASSERT_EQ(techtest::writeTechnologySet(types, out.path()), 0);
    // The value goes back out in micron and the limits in mil, so repeated reading and writing
    // does not shift either of them.
    EXPECT_TRUE(fileText(out.file("TechnologySet.xml"))
                    .contains("<MetricKind arg=\"1270|5080\" method=\"Attribute\" units=\"micron\" oper=\"[]\" "
                              "opts=\"0|500\" />"));
}
