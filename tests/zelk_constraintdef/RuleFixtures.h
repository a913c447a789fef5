// Fixtures of the rule tests: a job model with the attributes the factor set needs, a factor set
// with option factors, a small constraint tree (a Parent with two Leaves, a plain constraint and
// one of every other value type), and the rule set over them, with helpers to read and write
// "RuleSet.xml" texts.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

#include "InternalException.h"
#include "RuleXml.h"
#include "XmlHelper.h"
#include "gen_base_low_setup.h"
#include "kbn_job_model_setup.h"
#include "zelk_categorydef.h"
#include "zelk_constraintdef.h"
#include "zelk_factordef.h"

namespace rulefixtures {

// The factor set's detalization kinds read ".tear_drop" and ".via_type" from the host.
inline const char* jobJson()
{
    return R"({
  "version": 1,
  "name": "rjob",
  "units": "inch",
  "attribute_definitions": [
    {"name": ".tear_drop", "type": "boolean", "entities": ["feature"]},
    {"name": ".via_type", "type": "option", "entities": ["feature"], "options": ["through", "blind", "buried", "micro"]}
  ],
  "layers": [{"name": "top", "type": "signal", "side": "top"}],
  "steps": [{"name": "pcb"}]
})";
}

// "ar_min" is a Parent with the Leaves "ar_min_pth" and "ar_min_via"; "spacing" a plain
// constraint (tolerance 1.0, so threshold 0.15); one constraint of each other value type, and a
// second Boolean one.
inline QByteArray definitionsXml()
{
    return "<ConstraintDefSet><Group><Properties>" + property("mName", "Annular Ring") + "</Properties>" +
           constraint("ar_min", "Annular Ring", "Parent", "mil") + constraint("ar_min_pth", "ar_min", "Leaf", "mil") +
           constraint("ar_min_via", "ar_min", "Leaf", "mil") + "</Group><Group><Properties>" +
           property("mName", "Misc") + "</Properties>" + constraint("spacing", "Misc", "Group", "mil", 1.0) +
           constraint("ratio", "Misc", "Group", "Double", 1.1) +
           constraint(".red_sm", "Misc", "Group", "Boolean", 1.0) +
           constraint(".green_sm_via_tented", "Misc", "Group", "Boolean", 1.0) +
           constraint("plain_flag", "Misc", "Group", "Boolean", 1.0) + constraint("finish", "Misc", "Group", "Text") +
           constraint("count", "Misc", "Group", "Integer") + constraint("nothing", "Misc", "Group", "NoValue") +
           "</Group></ConstraintDefSet>";
}

// A calculated factor of a name no kind owns becomes an obsolete factor of the set.
inline QByteArray obsoleteFactorXml()
{
    return "<FactorDefSet><FactorDef><Properties>" + property("mInternalName", "old_factor") +
           property("mExtractMethod", "Calculate") + property("mValueType", "Options") + property("mOptions", "a|b") +
           "</Properties></FactorDef></FactorDefSet>";
}

// The definitions, factors and an empty rule set, built afresh for every test.
class RuleSetTest : public ::testing::Test {
protected:
    // A fresh fixture part-way through a test: its own and any subclass's state torn down and
    // set up again, as a new test would find it.
    void restart()
    {
        TearDown();
        SetUp();
    }

    void SetUp() override
    {
        kbn::reset();
        baselow::resetFailures();
        QString error;
        ASSERT_TRUE(kbn::loadJobText(QByteArray(jobJson()), QStringLiteral("rjob.json"), nullptr, &error))
            << error.toStdString();
        factors = std::make_unique<ZELK::FactorDefSet>();
        ASSERT_EQ(readDocument(*factors, obsoleteFactorXml()), 0);
        addOptionsFactor("layer_side", {"Inner", "Outer"});
        addOptionsFactor("plating", {"Plated", "NonPlated"});
        addOptionsFactor("technology", {"Standard", "HDI", "RF"});
        // An integer factor given options: its values are placed among them.
        auto* layerCount = new ZELK::EntityAttrFactorDef(QStringLiteral("layer_count"), ZELK::ValueType::Integer, true,
                                                         5, ZELK::EntityType::EntityLayer);
        layerCount->setOptionsFromList({"2", "4", "6"}, 5);
        ASSERT_TRUE(factors->append(layerCount));
        ASSERT_EQ(readDocument(constraints, definitionsXml()), 0);
        rules = std::make_unique<ZELK::ConstraintRefSet>(factors.get(), &constraints, &categories);
    }
    void TearDown() override
    {
        rules.reset();
        factors.reset();
        baselow::resetFailures();
        kbn::reset();
    }

    void addOptionsFactor(const char* name, const QStringList& options)
    {
        auto* definition = new ZELK::EntityAttrFactorDef(QString::fromLatin1(name), ZELK::ValueType::OptionsType, true,
                                                         5, ZELK::EntityType::EntityLayer);
        definition->setOptionsFromList(options, 5);
        ASSERT_TRUE(factors->append(definition));
    }

    ZELK::ConstraintRefSetData& store() { return *rules->data(); }
    quint32 id(const char* name) { return constraints.get(QString::fromLatin1(name))->data()->getId(); }
    KeyType key(const char* name, std::initializer_list<int> bytes = {})
    {
        KeyType k(id(name));
        int i = 0;
        for (int b : bytes)
            k.mFactorBytes[i++] = static_cast<quint8>(b);
        return k;
    }
    int read(const QByteArray& body) { return readDocument(*rules, ruleSetXml(body)); }
    // The document that writeToXML makes.
    QByteArray write()
    {
        UlmarGenerics::XmlHelper xml;
        EXPECT_EQ(xml.createNewDoc(rules->getTag()), 0);
        EXPECT_EQ(rules->writeToXML(xml), 0);
        return xml.toBytes();
    }
    // A new rule of the constraint with the value and (factor, value) pairs, as the editors make one.
    ZELK::ConstraintRef* makeRule(const char* constraintName, const char* value,
                                  std::initializer_list<std::pair<const char*, const char*>> factorValues,
                                  int units = 2)
    {
        auto* made = new ZELK::ConstraintRef(rules.get());
        ZELK::ConstraintRefData* data = made->data();
        data->setName(QString::fromLatin1(constraintName));
        data->setUnits(units);
        for (const auto& fv : factorValues) {
            ZELK::FactorDef* definition = factors->getFactor(QString::fromLatin1(fv.first));
            EXPECT_NE(definition, nullptr) << fv.first;
            EXPECT_EQ(data->appendFactor(new ZELK::FactorRef(made, definition, QString::fromLatin1(fv.second)), true),
                      1);
        }
        data->setValue(QString::fromLatin1(value), true);
        return made;
    }

    // Hands the rule to the store and answers it; a refused rule is deleted and null answered, so
    // that an assertion on the answer leaks nothing when it fails.
    ZELK::ConstraintRef* addRule(ZELK::ConstraintRef* rule)
    {
        if (store().addRule(rule))
            return rule;
        delete rule;
        return nullptr;
    }

    std::unique_ptr<ZELK::FactorDefSet> factors;
    ZELK::ConstraintDefSet constraints;
    ZELK::CategoryDefSet categories;
    std::unique_ptr<ZELK::ConstraintRefSet> rules;
};

} // namespace rulefixtures
