// Factor references (the "Factor" element of a rule, its display text and its test of a computed
// value), layer factors and factor values.
#include <gtest/gtest.h>

#include <QVariant>

#include <memory>

#include "InternalException.h"
#include "Units.h"
#include "XmlHelper.h"
#include "factorset_fixture.h"
#include "zelk_constraintdef.h"
#include "zelk_factordef.h"

using namespace ZELK;

namespace {

namespace Units = UlmarGenerics::Units;

// Definitions of every value type a reference converts and shows; none reads the job.
struct Definitions {
    // Members are initialised before this body runs, so the option lists go to finished
    // definitions. isValueInOptions searches these lists, and "*|0" lets a thickness of 0 count as
    // don't care.
    Definitions()
    {
        ratio.setOptionsFromList({"0.1", "0.2", "1.5"}, Units::NoUnits);
        thickness.setOptionsFromList({"31", "62", "93"}, Units::NoUnits);
        thickness.setDontCareValue("*|0");
    }
    EntityAttrFactorDef ratio{"MaxAspectRatioPth", ValueType::Double, true, Units::NoUnits, EntityType::EntityStep};
    EntityAttrFactorDef thickness{".board_thickness", ValueType::DoubleUnits, true, Units::Mil, EntityType::EntityJob};
    EntityAttrFactorDef copper{".copper_weight", ValueType::DoubleUnits, true, Units::CopperOzPerSqFt,
                               EntityType::EntityLayer};
    EntityAttrFactorDef customer{".customer", ValueType::Text, true, Units::NoUnits, EntityType::EntityJob};
    LayerSideFactorDef side;
    DrillLayerTypeFactorDef drillType;
    DrillSizeFactorDef drillSize; // text options with units (mil)
};

// A reference bound to a definition with an operator and its values set as texts.
std::unique_ptr<FactorRef> reference(FactorDef& definition, const char* condition, const char* value,
                                     const char* value2 = "", int units = -1)
{
    // The reference starts without a rule and with an invalid value, and the setters then fill in
    // what a test needs. It keeps the plain pointer to the definition, so the Definitions object
    // must outlive it.
    auto ref = std::make_unique<FactorRef>(nullptr, &definition, QVariant());
    ref->setConditionType(QLatin1String(condition));
    ref->setValue(QLatin1String(value));
    ref->setValue2(QLatin1String(value2));
    // -1 leaves the units the constructor took from the definition; a reference on thickness is
    // then already in mil.
    if (units != -1)
        ref->setUnits(units);
    return ref;
}

// The attributes of the one element a writer produced.
QString writtenAttributes(FactorRef& ref)
{
    // The document goes out as bytes and is parsed again, so the result shows what a later reader
    // would find and not the writer's own state.
    UlmarGenerics::XmlHelper writer;
    EXPECT_EQ(writer.createNewDoc(QStringLiteral("Rule")), 0);
    EXPECT_EQ(ref.writeToXML(writer), 0);
    UlmarGenerics::XmlHelper reader;
    EXPECT_EQ(reader.openFromBytes(writer.toBytes()), 0);
    EXPECT_EQ(reader.startTraversion(QStringLiteral("Rule")), 0);
    QString name;
    bool end = true;
    EXPECT_EQ(reader.getNextNode(name, end), 0);
    EXPECT_EQ(name, "Factor");
    QStringList present;
    // The fixed order makes the joined text independent of the order in which the writer set the
    // attributes. An absent attribute is left out, while one present but empty appears as
    // "mConditionType=". Attributes outside this list go unnoticed.
    for (const char* attribute : {"mName", "mConditionType", "mValue", "mValue2", "mUnits"}) {
        if (!reader.hasAttr(attribute))
            continue;
        QString value;
        reader.readAttr(attribute, value);
        present.append(QStringLiteral("%1=%2").arg(QLatin1String(attribute), value));
    }
    return present.join(QLatin1Char(' '));
}

class FactorReference : public factorsettest::DemoJobTest {
protected:
    // Reads `<Factor .../>` with the attributes given, owned by a rule of a rule set over `set`.
    int read(FactorRef& ref, const QString& attributes)
    {
        UlmarGenerics::XmlHelper xml;
        // The attribute text is pasted in as it stands, so callers must escape characters such as
        // the greater-than sign themselves.
        EXPECT_EQ(xml.openFromBytes(QStringLiteral("<Rule><Factor %1/></Rule>").arg(attributes).toUtf8()), 0);
        EXPECT_EQ(xml.startTraversion(QStringLiteral("Rule")), 0);
        QString name;
        bool end = true;
        EXPECT_EQ(xml.getNextNode(name, end), 0);
        return ref.readFromXML(xml);
    }
};

// ================================================================================================

TEST(FactorReferenceText, GetValueTextTable)
{
    Definitions defs;
    struct Row {
        FactorDef* definition;
        const char* condition;
        const char* value;
        const char* value2;
        int refUnits;
        // Units to show in, which may differ from the reference's own: 5 mil shows as 127 micron,
        // and 4 to 8 mil as 0.004 to 0.008 inch. Copper weight becomes a thickness in metric
        // display, 1 oz giving 35 micron. A ratio ignores these units and gets no suffix.
        int shownIn;
        // Numbers show the operator, with "=" leaving a blank in its place, hence the leading
        // space. Option and plain texts show the value alone, so "=" and "!=" look the same;
        // drillSize, whose options carry units, shows like a number.
        const char* expected;
    } rows[] = {
        {&defs.ratio, "=", "0.25", "", -1, Units::NoUnits, " 0.25"},
        {&defs.ratio, ">=", "3", "", -1, Units::Mil, ">= 3"},
        {&defs.ratio, "[]", "1", "2.5", -1, Units::NoUnits, "[1, 2.5]"},
        {&defs.ratio, "(]", "0.1234567", "2", -1, Units::NoUnits, "(0.123457, 2]"},
        {&defs.thickness, ">", "5", "", Units::Mil, Units::Mil, "> 5 mil"},
        {&defs.thickness, "=", "5", "", Units::Mil, Units::Micron, " 127 micron"},
        {&defs.thickness, "<", "62.12345", "", Units::Mil, Units::Mil, "< 62.123 mil"},
        {&defs.thickness, "[)", "4", "8", Units::Mil, Units::Inch, "[0.004, 0.008) inch"},
        {&defs.copper, "<=", "1", "", Units::CopperOzPerSqFt, Units::CopperOzPerSqFt, "<= 1 oz"},
        {&defs.copper, "=", "1", "", Units::CopperOzPerSqFt, Units::Imperial, " 1 oz"},
        {&defs.copper, "=", "1", "", Units::CopperOzPerSqFt, Units::DisplayMetric, " 35 micron Cu"},
        {&defs.drillSize, ">=", "12", "", Units::Mil, Units::Mil, ">= 12 mil"},
        {&defs.side, "=", "inner", "", -1, Units::Mil, "inner"},
        {&defs.side, "!=", "outer", "", -1, Units::Mil, "outer"},
        {&defs.customer, "=", "Demo Electronics", "", -1, Units::NoUnits, "Demo Electronics"},
    };
    for (const Row& row : rows) {
        auto ref = reference(*row.definition, row.condition, row.value, row.value2, row.refUnits);
        EXPECT_EQ(ref->getValueText(row.shownIn).toStdString(), row.expected)
            << row.definition->getInternalName().toStdString() << " " << row.condition << " " << row.value;
    }
}

TEST(FactorReferenceMatch, MatchesByValueType)
{
    Definitions defs;
    struct Row {
        FactorDef* definition;
        const char* condition;
        const char* value;
        const char* value2;
        int refUnits;
        // The computed value has its own units, and the comparison allows for them. 0.006 inch is
        // 6 mil and passes > 5, 0.004 inch is 4 mil and fails; 127 micron is 5 mil, inside [4, 8],
        // and 228.6 micron is 9 mil, outside.
        QVariant computed;
        int computedUnits;
        // A square bracket includes its end and a round one leaves it out: with [2, 8) the value 2
        // passes and 8 fails, with (2, 8] the reverse. The drillType rows depend on the option
        // order: Buried must come after Through and no later than Blind, so reordering those
        // options changes what a rule accepts.
        bool expected;
    } rows[] = {
        {&defs.ratio, ">=", "4", "", -1, 4.0, Units::NoUnits, true},
        {&defs.ratio, ">=", "4", "", -1, 3.9, Units::NoUnits, false},
        {&defs.ratio, "[)", "2", "8", -1, 2.0, Units::NoUnits, true},
        {&defs.ratio, "[)", "2", "8", -1, 8.0, Units::NoUnits, false},
        {&defs.ratio, "(]", "2", "8", -1, 2.0, Units::NoUnits, false},
        {&defs.ratio, "(]", "2", "8", -1, 8.0, Units::NoUnits, true},
        // The reference's mil against values computed in inch and micron.
        {&defs.thickness, ">", "5", "", Units::Mil, 0.006, Units::Inch, true},
        {&defs.thickness, ">", "5", "", Units::Mil, 0.004, Units::Inch, false},
        {&defs.thickness, "[]", "4", "8", Units::Mil, 127.0, Units::Micron, true},
        {&defs.thickness, "[]", "4", "8", Units::Mil, 228.6, Units::Micron, false},
        // Texts pass "=" and "!=" only, without regard to case.
        {&defs.customer, "=", "Demo Electronics", "", -1, QStringLiteral("demo electronics"), 5, true},
        {&defs.customer, "!=", "Demo Electronics", "", -1, QStringLiteral("demo electronics"), 5, false},
        {&defs.customer, ">", "A", "", -1, QStringLiteral("B"), 5, false},
        // Options compare by their positions.
        {&defs.side, "=", "outer", "", -1, QStringLiteral("outer"), 5, true},
        {&defs.side, "=", "outer", "", -1, QStringLiteral("inner"), 5, false},
        {&defs.side, "!=", "inner", "", -1, QStringLiteral("outer"), 5, true},
        {&defs.drillType, "(]", "Through", "Blind", -1, QStringLiteral("Buried"), 5, true},
        {&defs.drillType, "(]", "Through", "Blind", -1, QStringLiteral("Through"), 5, false},
        {&defs.drillType, ">", "Through", "", -1, QStringLiteral("Blind"), 5, true},
    };
    for (const Row& row : rows) {
        auto ref = reference(*row.definition, row.condition, row.value, row.value2, row.refUnits);
        const LayerFactor computed(row.definition, row.computed, row.computedUnits);
        EXPECT_EQ(ref->matches(computed), row.expected)
            << row.definition->getInternalName().toStdString() << " " << row.condition << " " << row.value << " "
            << row.value2 << " against " << row.computed.toString().toStdString();
    }
    // A value computed by another factor never matches.
    auto ref = reference(defs.side, "=", "outer");
    EXPECT_FALSE(ref->matches(LayerFactor(&defs.drillType, QStringLiteral("outer"), 5)));
}

TEST(FactorReferenceValues, ConversionsOptionsAndOrder)
{
    Definitions defs;
    // Values as the definition's value type converts them.
    EXPECT_EQ(reference(defs.ratio, "=", "0.5")->getValue(), QVariant(0.5));
    // A text that is no number becomes 0.0 without an error, the same result as for "0".
    EXPECT_EQ(reference(defs.ratio, "=", "five")->getValue(), QVariant(0.0));
    EXPECT_EQ(reference(defs.side, "=", "inner")->getValue(), QVariant(QStringLiteral("inner")));
    EXPECT_EQ(reference(defs.thickness, "=", "5", "", Units::Mil)->getValueInUnits(Units::Inch).toDouble(), 0.005);
    EXPECT_EQ(reference(defs.side, "=", "inner")->getValueInUnits(Units::Inch), QVariant(QStringLiteral("inner")));
    FactorRef unbound(nullptr);
    EXPECT_THROW(unbound.getValueInUnits(Units::Mil), InternalException);

    // In the options: numbers within 0.001, texts exactly.
    EXPECT_TRUE(reference(defs.ratio, "=", "0.1005")->isValueInOptions());
    // 0.1005 is 0.0005 from the option 0.1 and counts as equal; 0.102 is 0.002 away and does not.
    EXPECT_FALSE(reference(defs.ratio, "=", "0.102")->isValueInOptions());
    EXPECT_TRUE(reference(defs.side, "=", "outer")->isValueInOptions());
    // Case counts here, unlike in matches, where a customer text passes in another case.
    EXPECT_FALSE(reference(defs.side, "=", "Outer")->isValueInOptions());

    // Order: first values, then second values; other types by their texts.
    EXPECT_TRUE(reference(defs.ratio, "[]", "1", "2")->isLessThan(*reference(defs.ratio, "[]", "1", "3")));
    EXPECT_FALSE(reference(defs.ratio, "[]", "1", "3")->isLessThan(*reference(defs.ratio, "[]", "1", "2")));
    // The first values settle it, 2 against 1, so the smaller second value 0 has no effect.
    EXPECT_FALSE(reference(defs.ratio, "[]", "2", "0")->isLessThan(*reference(defs.ratio, "[]", "1", "3")));
    EXPECT_TRUE(reference(defs.thickness, ">", "5", "", Units::Mil)
                    ->isLessThan(*reference(defs.thickness, ">", "6", "", Units::Mil)));
    EXPECT_TRUE(reference(defs.side, "=", "inner")->isLessThan(*reference(defs.side, "=", "outer")));

    // An empty or unknown operator text gives code 0, the same as "=", so the code alone cannot
    // tell a missing operator from equality.
    struct Row {
        const char* text;
        int code;
    } operators[] = {{"", 0}, {"??", 0}, {"=", 0}, {"!=", 1}, {">=", 3}, {"[)", 7}, {"[]", 9}};
    for (const Row& row : operators)
        EXPECT_EQ(reference(defs.ratio, row.text, "1")->getConditionType(), row.code) << row.text;
    EXPECT_FALSE(reference(defs.ratio, "=", "1")->differs(*reference(defs.ratio, ">", "2")));
}

TEST(FactorReferenceValues, MadeFromADefinition)
{
    Definitions defs;
    // Building from a definition takes over its name and units, sets the operator to "=" and uses
    // the value for both values, so getValue2 gives 62.0 as well.
    FactorRef ref(nullptr, &defs.thickness, QVariant(62.0));
    EXPECT_EQ(ref.getName(), ".board_thickness");
    EXPECT_EQ(ref.getUnits(), Units::Mil);
    EXPECT_EQ(ref.getConditionTypeText(), "=");
    EXPECT_EQ(ref.getValue2(), QVariant(62.0));
    EXPECT_FALSE(ref.isDontCare());
    EXPECT_TRUE(FactorRef(nullptr, &defs.thickness, QVariant(0.0)).isDontCare());
    // A value passed as a QVariant leaves the stored text empty; the blank after "Value =" in the
    // logValue check further down agrees with this.
    EXPECT_TRUE(ref.getValueTextAsStored().isEmpty());

    const FactorRef copy(ref);
    EXPECT_EQ(copy.getFactorDef(), &defs.thickness);
    EXPECT_EQ(copy.getValue(), QVariant(62.0));

    // With neither rule nor definition the plain getters still answer: no units, an integer 0 and
    // a null definition, which callers have to check before use. getValueInUnits throws in the
    // same state.
    FactorRef empty(nullptr);
    EXPECT_EQ(empty.getUnits(), Units::NoUnits);
    EXPECT_EQ(empty.getValue(), QVariant(0));
    EXPECT_EQ(empty.getFactorDef(), nullptr);
}

TEST(FactorReferenceElement, WrittenAttributes)
{
    Definitions defs;
    struct Row {
        FactorDef* definition;
        const char* condition;
        const char* value;
        const char* value2;
        int units;
        // The second value is written for ranges alone: ">=" drops its 7, while "[)" and "(]" keep
        // theirs. mUnits appears for the thickness in mil and is left out for references without
        // units.
        const char* expected;
    } rows[] = {
        {&defs.ratio, ">=", "5", "7", -1, "mName=MaxAspectRatioPth mConditionType=>= mValue=5"},
        {&defs.ratio, "[)", "0.5", "1.25", -1, "mName=MaxAspectRatioPth mConditionType=[) mValue=0.5 mValue2=1.25"},
        {&defs.ratio, "(]", "1", "2", -1, "mName=MaxAspectRatioPth mConditionType=(] mValue=1 mValue2=2"},
        {&defs.thickness, "=", "62", "", Units::Mil, "mName=.board_thickness mConditionType== mValue=62 mUnits=mil"},
        {&defs.side, "=", "inner", "", -1, "mName=LayerSide mConditionType== mValue=inner"},
    };
    for (const Row& row : rows) {
        auto ref = reference(*row.definition, row.condition, row.value, row.value2, row.units);
        EXPECT_EQ(writtenAttributes(*ref).toStdString(), row.expected);
    }
}

TEST_F(FactorReference, ReadElementTable)
{
    FactorDefSet set;
    const FactorName side(QString(), QStringLiteral("LayerSide"), EntityType::EntityLayer);
    ASSERT_EQ(set.addUserFactor(side, QString(), EvaluationMethod::EvaluationMethodCalculate), 0);
    const FactorName thickness(QString(), QStringLiteral(".board_thickness"), EntityType::EntityJob);
    ASSERT_EQ(set.addUserFactor(thickness, QString(), EvaluationMethod::EvaluationMethodAttribute), 0);
    set.getFactor(".board_thickness")->setDontCareValue("*|0");
    // The rule reaches the definitions through its rule set. Declaring set, rules and rule in this
    // order destroys them in reverse, so the pointers handed down stay valid throughout.
    ConstraintRefSet rules(&set, nullptr, nullptr);
    ConstraintRef rule(&rules);

    struct Row {
        const char* attributes;
        // A name the set does not hold gives 876222, and an element without mName gives 3405.
        int status;
        int units;
        QVariant value;
        QVariant value2;
        // The value "0" is don't care through the "*|0" set above. The row without mValue also
        // yields 0.0 but is not don't care, so the flag cannot be derived from the number.
        bool dontCare;
        // Reading keeps more than writing gives back: the second value 9 beside ">=" is read as
        // 9.0 yet not written, and empty mUnits disappears. A missing operator stays an empty
        // text, and a missing value is written as 0.
        const char* rewritten; // empty: not read
    } rows[] = {
        {R"x(mName="LayerSide" mConditionType="=" mValue="inner")x", 0, Units::NoUnits, QStringLiteral("inner"),
         QString(), false, "mName=LayerSide mConditionType== mValue=inner"},
        {R"x(mName=".board_thickness" mConditionType="[)" mValue="31" mValue2="62" mUnits="mil")x", 0, Units::Mil, 31.0,
         62.0, false, "mName=.board_thickness mConditionType=[) mValue=31 mValue2=62 mUnits=mil"},
        {R"x(mName=".board_thickness" mConditionType="&gt;=" mValue="0" mValue2="9" mUnits="")x", 0, Units::NoUnits,
         0.0, 9.0, true, "mName=.board_thickness mConditionType=>= mValue=0"},
        {R"x(mName=".board_thickness")x", 0, Units::NoUnits, 0.0, 0.0, false,
         "mName=.board_thickness mConditionType= mValue=0"},
        {R"x(mName="NoSuchFactor" mValue="1")x", 876222, Units::NoUnits, QVariant(), QVariant(), false, ""},
        {R"x(mValue="1")x", 3405, Units::NoUnits, QVariant(), QVariant(), false, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.attributes);
        FactorRef ref(&rule);
        ASSERT_EQ(read(ref, QString::fromUtf8(row.attributes)), row.status);
        if (row.status != 0)
            continue;
        EXPECT_EQ(ref.getUnits(), row.units);
        EXPECT_EQ(ref.getValue(), row.value);
        EXPECT_EQ(ref.getValue2(), row.value2);
        EXPECT_EQ(ref.isDontCare(), row.dontCare);
        EXPECT_EQ(ref.getFactorDef(), set.getFactor(ref.getName()));
        EXPECT_EQ(writtenAttributes(ref).toStdString(), row.rewritten);
    }

    // LayerSide reads without trouble under a rule, so the missing owner causes the failure: the
    // status is 876001, and the failed check on mParent goes to the log as INTERNAL.
    FactorRef orphan(nullptr);
    EXPECT_EQ(read(orphan, R"x(mName="LayerSide")x"), 876001);
    EXPECT_TRUE(mLog.contains("INTERNAL", "((ullong)(mParent) > 1000)"));
}

TEST_F(FactorReference, SettingChangedMarksTheRuleSetModified)
{
    FactorDefSet set;
    ConstraintRefSet rules(&set, nullptr, nullptr);
    ConstraintRef rule(&rules);
    FactorRef ref(&rule, set.getFactor("pin_type"), QStringLiteral("ES"));
    // Building the reference must leave the set unmodified; otherwise the checks on setChanged
    // below would prove nothing.
    ASSERT_FALSE(rules.data()->isModified(QString()));
    ref.setChanged(false);
    EXPECT_FALSE(rules.data()->isModified(QString()));
    // A change is passed up through the rule to the set, while the false above touched the
    // reference alone.
    ref.setChanged(true);
    EXPECT_TRUE(ref.isChanged());
    EXPECT_TRUE(rules.data()->isModified(QString()));
    // Clearing the reference leaves the set as it is.
    ref.setChanged(false);
    EXPECT_FALSE(ref.isChanged());
    EXPECT_TRUE(rules.data()->isModified(QString()));

    mLog.clear();
    FactorRef(nullptr, set.getFactor("pin_type"), QStringLiteral("ES")).logValue();
    EXPECT_TRUE(mLog.contains("NONE", "Factor = pin_type Value =  (Qvar = ES)"));
}

TEST(LayerFactors, AreaOptionsAndNames)
{
    AreaFactorDef areas("BgaFanoutAreas", ValueType::TextOptionsType, true, Units::NoUnits, EntityType::EntityArea);
    areas.setOptionsFromList({"BGA Fanout", "Connector Field", "*"}, Units::NoUnits);
    const LayerFactor onArea(&areas, QStringLiteral("BGA Fanout"), Units::NoUnits);
    // The options come from the definition in their given order, with "*" returned as an ordinary
    // entry and not expanded. The factor's own value does not narrow the list.
    EXPECT_EQ(onArea.areaOptions(), (QStringList{"BGA Fanout", "Connector Field", "*"}));
    EXPECT_EQ(onArea.getFactorName(), "BgaFanoutAreas");

    LayerSideFactorDef side;
    const LayerFactor onLayer(&side, QStringLiteral("inner"), Units::NoUnits);
    EXPECT_TRUE(onLayer.areaOptions().isEmpty());
    const LayerFactor copy(onLayer);
    EXPECT_EQ(copy.getValue(), QVariant(QStringLiteral("inner")));
    EXPECT_EQ(copy.getDefinition(), &side);

    // A FactorValue is made from a name in place of a definition pointer, so no definition has to
    // exist for it. The units are held as given, even for a text.
    const FactorValue value(QStringLiteral("LayerSide"), QStringLiteral("outer"), Units::Mil);
    EXPECT_EQ(value.getName(), "LayerSide");
    EXPECT_EQ(value.getValue(), QVariant(QStringLiteral("outer")));
    EXPECT_EQ(value.getUnits(), Units::Mil);
}

} // namespace
