// Fixtures of the checklist builder tests: a facade that answers with definition sets built in
// memory (categories, actions, factors, constraints, the rule set of the current set), a
// two-layer job ("top" signal, "smt" solder mask), and a layer object whose lists the tests fill.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <memory>

#include "RuleFixtures.h"
#include "StandInFacade.h"
#include "TestSupport.h"
#include "iol_job_paths_setup.h"
#include "zelk_categorydef.h"
#include "zelk_chklistbuilder.h"
#include "zelk_entities.h"
#include "zelk_factordef.h"
#include "zelk_manager.h"
#include "zelk_stages.h"

// Failing rows show the texts.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace builderfixtures {

using rulefixtures::constraint;
using rulefixtures::factor;
using rulefixtures::property;
using rulefixtures::rule;
using rulefixtures::rulesSet;

// A layer object whose lists a test sets.
class OpenLayer : public ZELK::ActionsForLayer {
public:
    using ActionsForLayer::ActionsForLayer;
    using ActionsForLayer::enterFactorValue;
    using ActionsForLayer::isRelevant;
    void setConstraints(const QStringList& names) { mConstraints = names; }
};
class OpenDesign : public ZELK::ActionsForDesign {
public:
    using ActionsForDesign::ActionsForDesign;
    void setConstraints(const QStringList& names) { mConstraints = names; }
};

inline const char* twoLayerJob()
{
    return R"({
  "version": 1,
  "name": "tjob",
  "units": "inch",
  "attribute_definitions": [
    {"name": ".tear_drop", "type": "boolean", "entities": ["feature"]},
    {"name": ".via_type", "type": "option", "entities": ["feature"], "options": ["through", "blind", "buried", "micro"]},
    {"name": "user_finish", "type": "option", "entities": ["layer"], "class": "user", "options": ["enig", "hasl"], "default": "hasl"},
    {"name": "user_gap", "type": "float", "entities": ["layer"], "class": "user", "units": "mil", "default": 4.3}
  ],
  "layers": [
    {"name": "top", "type": "signal", "side": "top"},
    {"name": "smt", "type": "solder_mask", "side": "top"}
  ],
  "steps": [{"name": "pcb", "design_kinds": ["sqa"]}]
})";
}

// One "CategoryDef" element.
inline QByteArray category(const QString& name, const QString& action, const QString& constraint, const QString& filter,
                           const QString& rangeType = QStringLiteral("Increasing"),
                           const QString& groups = QStringLiteral("None"), const QStringList& classifiers = {})
{
    return "<CategoryDef><Properties>" + property("mName", name) + property("mLayerFilter", filter) +
           property("mActionID", action) + property("mConstraintRefName", constraint) +
           property("mRangeType", rangeType) + property("mDPRSGroups", groups) +
           property("mFirstClassifier", classifiers.value(0, "None")) +
           property("mSecondClassifier", classifiers.value(1, "None")) +
           property("mThirdClassifier", classifiers.value(2, "None")) + "</Properties></CategoryDef>";
}

// Red and green factors of the threshold tests' rule sets.
inline const char RuleThresholds[] = "RedFactor=\"0.1\" GreenFactor=\"0.2\"";

// Rules of a constraint with one classifier ("r_cls": off for SOIC, on for BGA) and of one with
// a pair and its code ("r_pair"), on outer layers.
inline QByteArray classAndPairRules()
{
    return rulesSet("r_cls", "layer_side|pkg_type1",
                    rule("0.00005", factor("layer_side", "Outer") + factor("pkg_type1", "SOIC"), "") +
                        rule("ON", factor("layer_side", "Outer") + factor("pkg_type1", "BGA"), ""),
                    RuleThresholds) +
           rulesSet("r_pair", "layer_side|pkg_type1|pkg_type2|side_pair",
                    rule("1",
                         factor("layer_side", "Outer") + factor("pkg_type1", "SOIC") + factor("pkg_type2", "BGA") +
                             factor("side_pair", "wn"),
                         ""),
                    RuleThresholds);
}

// The job, a facade over in-memory sets, and the builder of the run.
class BuilderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kbn::reset();
        baselow::resetFailures();
        QString error;
        ASSERT_TRUE(kbn::loadJobText(QByteArray(twoLayerJob()), QStringLiteral("tjob.json"), &job, &error))
            << error.toStdString();
        step = kbn::stepId(job, QStringLiteral("pcb"));
        top = kbn::layerId(step, QStringLiteral("top"));
        smt = kbn::layerId(step, QStringLiteral("smt"));
        jobio::setJobsRoot(root.path());
        factors = std::make_unique<ZELK::FactorDefSet>();
        facade.factors = factors.get();
        facade.constraints = &constraints;
        facade.categories = &categories;
        facade.actions = &actions;
        builder.setIds(job, step);
        builder.setNames(QStringLiteral("tjob"), QStringLiteral("pcb"));
    }
    void TearDown() override
    {
        rules.reset();
        factors.reset();
        jobio::setJobsRoot(QString());
        baselow::setInstallation(std::string());
        baselow::resetFailures();
        kbn::reset();
    }

    ZELK::FactorDef* addFactor(ZELK::FactorDef* definition, const QStringList& options = {})
    {
        if (!options.isEmpty())
            definition->setOptionsFromList(options, 5);
        EXPECT_TRUE(factors->append(definition)) << definition->getInternalName().toStdString();
        return definition;
    }
    ZELK::FactorDef* addOptionsFactor(const char* name, const QStringList& options, int entityType = 8)
    {
        return addFactor(
            new ZELK::EntityAttrFactorDef(QString::fromLatin1(name), ZELK::ValueType::OptionsType, true, 5, entityType),
            options);
    }
    // The constraint definitions (those of the rule fixtures and the given ones) and the rules.
    void loadRules(const QByteArray& extraConstraints, const QByteArray& ruleSets)
    {
        QByteArray definitions = rulefixtures::definitionsXml();
        definitions.replace("</ConstraintDefSet>", "<Group><Properties>" + property("mName", "Extra") +
                                                       "</Properties>" + extraConstraints +
                                                       "</Group></ConstraintDefSet>");
        ASSERT_EQ(rulefixtures::readDocument(constraints, definitions), 0);
        rules = std::make_unique<ZELK::ConstraintRefSet>(factors.get(), &constraints, &categories);
        ASSERT_EQ(rulefixtures::readDocument(*rules, rulefixtures::ruleSetXml(ruleSets)), 0) << log.allLines();
        builder.setConstraintRefSet(rules.get());
        facade.refSet = rules.get();
    }
    void loadCategories(const QByteArray& body)
    {
        ASSERT_EQ(rulefixtures::readDocument(categories, "<CategoryDefSet>" + body + "</CategoryDefSet>"), 0);
    }
    // The actions, each with a variables file in the installation (one written before stays).
    void loadActions(const QList<QPair<QByteArray, QByteArray>>& nameAndParameters)
    {
        QByteArray body;
        for (const auto& [name, parameters] : nameAndParameters) {
            const QString vars = "install/all/adm/" + QString::fromLatin1(name) + ".vars";
            if (!QFile::exists(root.file(vars)))
                root.write(vars, "u_x = 1\n");
            body +=
                "<Action name=\"" + name + "\" mDisplayName=\"" + name + "\" mDesc=\"\">" + parameters + "</Action>";
        }
        baselow::setInstallation(root.file("install").toStdString());
        ASSERT_EQ(rulefixtures::readDocument(actions, "<DfmActions>" + body + "</DfmActions>"), 0) << log.allLines();
    }
    // A layer factor value of a definition of the factor set.
    ZELK::LayerFactor* valueOf(const char* factor, const QVariant& value)
    {
        ZELK::FactorDef* definition = factors->getFactor(QString::fromLatin1(factor));
        EXPECT_NE(definition, nullptr) << factor;
        return new ZELK::LayerFactor(definition, value, 5);
    }

    testsupport::TempDir root;
    testsupport::LogCapture log;
    int job = -1;
    int step = -1;
    int top = -1;
    int smt = -1;
    std::unique_ptr<ZELK::FactorDefSet> factors;
    ZELK::ConstraintDefSet constraints;
    ZELK::CategoryDefSet categories;
    ZELK::DfmActionSet actions;
    std::unique_ptr<ZELK::ConstraintRefSet> rules;
    StandInFacade facade;
    ZELK::DynamicChecklistBuilder builder;
};

} // namespace builderfixtures
