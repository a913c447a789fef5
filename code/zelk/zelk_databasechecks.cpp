#include "zelk_database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "LeadRulesSet.h"
#include "RuleFiles.h"
#include "StringHelpers.h"
#include "Units.h"
#include "XML_Interface.h"
#include "XmlHelper.h"
#include "gen_base_low.h"
#include "kbn_job_model.h"
#include "zelk_2dtable.h"
#include "zelk_databasefiles.h"
#include "zelk_entities.h"
#include "zelk_erfeditor.h"
#include "zelk_errors.h"
#include "zelk_factordef.h"
#include "zelk_hostservices.h"
#include "zelk_modelcontext.h"
#include "zelk_stages.h"
#include "zelk_technology.h"

namespace ZELK {

// The database reads and writes through the storage functions.
using namespace Storage;

// ================================================================================================
// Consistency checks
// ================================================================================================

QStringList Database::getCategoryClassifiers(const CategoryDef& category)
{
    QStringList classifiers;
    const CategoryDefData& data = category.getData();
    for (const QString& classifier :
         {data.getFirstClassifier(), data.getSecondClassifier(), data.getThirdClassifier()}) {
        if (classifier.isEmpty() || classifier == "*" || classifier.compare("None", Qt::CaseInsensitive) == 0)
            continue;
        classifiers << classifier;
    }
    return classifiers;
}

bool Database::checkBooleanCategories(const QString& constraintName, const QString& firstCategory, int firstRange,
                                      const QString& secondCategory, int secondRange)
{
    const auto isNumeric = [](int range) { return range == 0 || range == 1; };
    const auto isBoolean = [](int range) { return range == 2 || range == 3; };
    const QByteArray c = constraintName.toLocal8Bit();
    const QByteArray i = firstCategory.toLocal8Bit();
    const QByteArray j = secondCategory.toLocal8Bit();
    if (isNumeric(firstRange) && isBoolean(secondRange)) {
        // Range type 1 has its own wording.
        const char* format = firstRange == 1
                                 ? "Constraint %s containts both boolean (%s) and not boolean (%s) categories"
                                 : "Constraint %s contains both boolean (%s) and not boolean (%s) categories";
        gen__log_write("ERROR", format, c.constData(), j.constData(), i.constData());
        return true;
    }
    if (isBoolean(firstRange) && isNumeric(secondRange)) {
        gen__log_write("ERROR", "Constraint %s contains both boolean (%s) and not boolean (%s) categories",
                       c.constData(), i.constData(), j.constData());
        return true;
    }
    return false;
}

bool Database::factorsCovered(FactorDefSet& factorSet, const QStringList& a, const QStringList& b)
{
    const auto remaining = [&factorSet](const QStringList& names) {
        QStringList kept;
        for (const QString& name : names)
            if (!factorSet.isDetalizationFactor(name, 0))
                kept << name;
        return kept;
    };
    const QStringList keptA = remaining(a);
    // Equal lists (both empty too) cover each other: a Leaf that shares its Parent's factors.
    if (keptA == remaining(b))
        return true;
    if (keptA.isEmpty())
        return false;
    for (const QString& name : keptA)
        if (!b.contains(name))
            return false;
    return true;
}

namespace {

// The categories of the definitions, indexed once for the checks (with a category per constraint,
// a scan of all categories for each constraint made the load quadratic): per constraint
// reference, and the constraint references per action, each in category-name order.
struct CategoryIndex {
    explicit CategoryIndex(const QMultiMap<QString, CategoryDef*>& categories)
    {
        for (const CategoryDef* category : categories) {
            const CategoryDefData& data = category->getData();
            byConstraint[data.getConstraintRefName()] << category;
            constraintsOfAction[data.getActionId()] << data.getConstraintRefName();
        }
    }
    QHash<QString, QList<const CategoryDef*>> byConstraint;
    QHash<QString, QStringList> constraintsOfAction;
};

// For each of the references in turn, the first equal name leaves the list.
void removeReferences(const QStringList& references, QStringList& constraintNames)
{
    for (const QString& reference : references) {
        if (constraintNames.isEmpty())
            return;
        constraintNames.removeOne(reference);
    }
}

} // namespace

void Database::removeConstraintsOfAction(const QString& actionName, QStringList& constraintNames)
{
    removeReferences(CategoryIndex(mCategoryDefSet.getData().getCategoryMap()).constraintsOfAction.value(actionName),
                     constraintNames);
}

namespace {

// What the checks of the definitions look at.
struct Definitions {
    ConstraintDefSet& constraints;
    const DfmActionSet& actions;
    const CategoryIndex& index;
    QSet<QString> defined;
};

// A parent constraint takes no category of its own: its members do.
bool parentHasNoCategory(const Definitions& d, const QString& constraint)
{
    if (d.constraints.getGroupMembers(constraint).isEmpty())
        return true;
    bool ok = true;
    const QByteArray c = constraint.toLocal8Bit();
    for (const CategoryDef* category : d.index.byConstraint.value(constraint)) {
        const QByteArray k = category->getData().getName().toLocal8Bit();
        gen__log_write("ERROR", "Category %s depends on parent constraint %s", k.constData(), c.constData());
        if (Database::getCategoryClassifiers(*category).isEmpty())
            gen__log_write("ERROR", "No classification possible for the category %s", k.constData());
        ok = false;
    }
    return ok;
}

// The categories of one constraint agree on whether its values are numbers or on/off.
bool categoriesAgreeOnBooleans(const Definitions& d, const QString& constraint)
{
    bool ok = true;
    const QList<const CategoryDef*> categories = d.index.byConstraint.value(constraint);
    for (int i = 0; i < categories.size(); ++i)
        for (int j = i + 1; j < categories.size(); ++j)
            if (Database::checkBooleanCategories(
                    constraint, categories[i]->getData().getName(), categories[i]->getData().getRangeType(),
                    categories[j]->getData().getName(), categories[j]->getData().getRangeType()))
                ok = false;
    return ok;
}

// The constraints an action's parameters say it affects, each once, in parameter order.
QStringList affectedConstraints(const DfmAction& action)
{
    QStringList affected;
    for (int p = 0; p < action.parameterCount(); ++p) {
        const ActionParameter* parameter = action.parameter(p);
        if (!parameter || parameter->getType() != ActionParameterType::Constraint)
            continue;
        for (const QString& name : parameter->getValue().split('|'))
            if (!affected.contains(name))
                affected << name;
    }
    return affected;
}

// Every constraint an action affects without a category of the action is defined, and a parent
// among them has a member with such a category.
bool actionAffectsKnownConstraints(const Definitions& d, const QString& actionName)
{
    const DfmAction* action = d.actions.getAction(actionName);
    if (!action)
        return true;
    QStringList affected = affectedConstraints(*action);
    if (affected.isEmpty())
        return true;
    const QStringList ofAction = d.index.constraintsOfAction.value(actionName);
    removeReferences(ofAction, affected);
    bool ok = true;
    const QByteArray a = actionName.toLocal8Bit();
    for (const QString& constraint : affected) {
        const QByteArray c = constraint.toLocal8Bit();
        if (!d.defined.contains(constraint)) {
            gen__log_write("ERROR", "Action %s: obsolete constraint %s affect parameter", a.constData(), c.constData());
            ok = false;
        } else if (d.constraints.isParent(constraint)) {
            const QStringList members = d.constraints.getGroupMembers(constraint);
            QStringList left = members;
            removeReferences(ofAction, left);
            if (left.size() == members.size()) {
                gen__log_write("ERROR",
                               "Action %s: parent constraint %s affect parameter but there are no categories "
                               "affected by child constraint",
                               a.constData(), c.constData());
                ok = false;
            }
        }
    }
    return ok;
}

// The checks of the definitions, run for each constraint and for each action in turn; every
// check runs, so that one load logs every problem.
using DefinitionCheck = bool (*)(const Definitions&, const QString& name);
const DefinitionCheck kConstraintChecks[] = {parentHasNoCategory, categoriesAgreeOnBooleans};
const DefinitionCheck kActionChecks[] = {actionAffectsKnownConstraints};

bool runChecks(const Definitions& d, const DefinitionCheck* begin, const DefinitionCheck* end, const QStringList& names)
{
    bool ok = true;
    for (const QString& name : names)
        for (const DefinitionCheck* check = begin; check != end; ++check)
            ok = (*check)(d, name) && ok;
    return ok;
}

// What the checks of one classification set look at.
struct SetView {
    QByteArray setText;
    FactorDefSet& factors;
};

// The option lists of an option factor and of its host attribute hold the same options; an
// option of the attribute's that the factor lacks is logged only.
bool optionsFitAttribute(const SetView& set, FactorDef& factor, const QByteArray& f, const QByteArray& attr)
{
    char** options = nullptr;
    int count = 0;
    char* current = nullptr;
    if (zelk__proxy_get_attr_options(attr.constData(), &options, &count, &current) != 0) {
        gen__log_write("ERROR", "Supplier <%s>: cannot get options of attribute %s for factor %s",
                       set.setText.constData(), attr.constData(), f.constData());
        return false;
    }
    bool ok = true;
    QStringList attributeOptions;
    for (int i = 0; i < count && options; ++i)
        attributeOptions << QString::fromLocal8Bit(options[i]);
    const QStringList factorOptions = factor.getKeyOptions();
    for (const QString& option : factorOptions)
        if (!attributeOptions.contains(option, Qt::CaseInsensitive)) {
            gen__log_write("ERROR", "Supplier <%s>: illegal option %s of factor %s based on attribute %s",
                           set.setText.constData(), option.toLocal8Bit().constData(), f.constData(), attr.constData());
            ok = false;
        }
    for (const QString& option : attributeOptions)
        if (!factorOptions.contains(option, Qt::CaseInsensitive))
            gen__log_write("ERROR", "Supplier <%s>: factor %s does not contain option %s of attr %s",
                           set.setText.constData(), f.constData(), option.toLocal8Bit().constData(), attr.constData());
    return ok;
}

// A factor read from a host attribute names an attribute the host has, for an entity the
// attribute is defined on, and an option factor has the attribute's options.
bool attributeFactorFits(const SetView& set, const QString& factorName, FactorDef& factor)
{
    const QString attribute = factor.getKvfppAttributeName();
    if (attribute.isEmpty())
        return true;
    const int entity = factor.getEntityType();
    if (entity == 64 || entity == 16 || entity == 32)
        return true;
    const QByteArray f = factorName.toLocal8Bit();
    const QByteArray attr = attribute.toLocal8Bit();
    const QByteArray entityText = entityTypeNames()->value(entity).toLocal8Bit();
    if (entity == -1) {
        gen__log_write("ERROR", "Supplier <%s>: illegal entity %s of attribute based factor %s",
                       set.setText.constData(), entityText.constData(), f.constData());
        return false;
    }
    if ((entity == 0x20000000 || entity == 0x40000000) && !attribute.startsWith('.'))
        return true;
    void* element = nullptr;
    if (zelk__proxy_get_attr_general_info(-1, attr.constData(), &element) != 0 || !element) {
        gen__log_write("ERROR", "Supplier <%s> contains factor %s based on missing attribute %s",
                       set.setText.constData(), f.constData(), attr.constData());
        return false;
    }
    if ((static_cast<const KbnAttrDef*>(element)->ent_mask & entity) == 0) {
        gen__log_write("ERROR", "Supplier <%s>: entity %s of factor %s does not fit attribute %s",
                       set.setText.constData(), entityText.constData(), f.constData(), attr.constData());
        return false;
    }
    if (factor.getValueType() != 5 && factor.getValueType() != 6)
        return true;
    return optionsFitAttribute(set, factor, f, attr);
}

// What the checks of a set's constraint rules look at.
struct RuleView {
    ConstraintRefSetData& rules;
    ConstraintDefSet& definitions;
    QStringList ruled; // the constraints the set has rules for
};

// A parent and each of its members with rules list the same factors (in any order).
bool parentAndMembersShareFactors(const SetView& set, const RuleView& r)
{
    bool ok = true;
    for (const QString& parent : r.ruled) {
        if (r.definitions.isUngrouped(parent))
            continue;
        // The parent's list is split only once a member with rules needs it: most constraints
        // head no members.
        QString parentFactors;
        QStringList a;
        bool split = false;
        for (const QString& child : r.definitions.getGroupMembers(parent)) {
            if (!r.ruled.contains(child))
                continue;
            if (!split) {
                parentFactors = r.rules.getFactorsList(parent);
                a = parentFactors.split('|', Qt::SkipEmptyParts);
                split = true;
            }
            const QString childFactors = r.rules.getFactorsList(child);
            const QStringList b = childFactors.split('|', Qt::SkipEmptyParts);
            if (!Database::factorsCovered(set.factors, a, b) || !Database::factorsCovered(set.factors, b, a)) {
                gen__log_write("ERROR",
                               "Supplier <%s>: different factors for parent constraint %s and child constraint %s "
                               "(%s vs. %s)",
                               set.setText.constData(), parent.toLocal8Bit().constData(),
                               child.toLocal8Bit().constData(), parentFactors.toLocal8Bit().constData(),
                               childFactors.toLocal8Bit().constData());
                ok = false;
            }
        }
    }
    return ok;
}

// An ungrouped constraint with rules is found among the members of a parent with rules.
bool ungroupedHaveAParent(const SetView& set, const RuleView& r)
{
    QSet<QString> members;
    for (const QString& parent : r.ruled)
        if (!r.definitions.isUngrouped(parent))
            for (const QString& child : r.definitions.getGroupMembers(parent))
                if (r.ruled.contains(child))
                    members.insert(child);
    bool ok = true;
    for (const QString& constraint : r.ruled)
        if (r.definitions.isUngrouped(constraint) && !members.contains(constraint)) {
            gen__log_write("ERROR", "Supplier <%s>: no parent for constraint %s", set.setText.constData(),
                           constraint.toLocal8Bit().constData());
            ok = false;
        }
    return ok;
}

using RuleCheck = bool (*)(const SetView&, const RuleView&);
const RuleCheck kRuleChecks[] = {parentAndMembersShareFactors, ungroupedHaveAParent};

} // namespace

bool Database::verifyDefinitions()
{
    const QStringList all = mConstraintDefSet.data().getDefinitionMap().keys();
    const CategoryIndex index(mCategoryDefSet.getData().getCategoryMap());
    const Definitions d{mConstraintDefSet, mDfmActionSet, index, QSet<QString>(all.cbegin(), all.cend())};
    const bool constraintsOk = runChecks(d, std::begin(kConstraintChecks), std::end(kConstraintChecks), all);
    const bool actionsOk =
        runChecks(d, std::begin(kActionChecks), std::end(kActionChecks), mDfmActionSet.actionNames());
    return constraintsOk && actionsOk;
}

bool Database::verifySupplier(const QString& supplierName)
{
    SupplierDef* supplier = getSupplier(supplierName);
    ZELK_ASSERT_AS(isPresent(supplier), "L_PTR(supplier)", StatusInternal);
    FactorDefSet* fDefSet = supplier->getFactorDefSet();
    ZELK_ASSERT_AS(fDefSet != nullptr, "fDefSet != NULL", StatusInternal);
    const SetView set{supplier->getName().toLocal8Bit(), *fDefSet};
    bool ok = true;
    for (const QString& factorName : fDefSet->factorNames(-1))
        if (FactorDef* factor = fDefSet->getFactor(factorName))
            ok = attributeFactorFits(set, factorName, *factor) && ok;

    ConstraintRefSet* cRefSet = supplier->getRuleSet();
    ZELK_ASSERT_AS(cRefSet != nullptr, "cRefSet != NULL", StatusInternal);
    ConstraintRefSetData* cRefSetData = cRefSet->data();
    ZELK_ASSERT_AS(cRefSetData != nullptr, "cRefSetData != NULL", StatusInternal);
    ConstraintDefSet* cDefSet = cRefSetData->constraintDefSet();
    ZELK_ASSERT_AS(cDefSet != nullptr, "cDefSet != NULL", StatusInternal);
    const RuleView rules{*cRefSetData, *cDefSet, cRefSetData->getConstraintNames()};
    for (RuleCheck check : kRuleChecks)
        ok = check(set, rules) && ok;
    return ok;
}

} // namespace ZELK
