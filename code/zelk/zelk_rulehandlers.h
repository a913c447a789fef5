// Editing the affecting factors of a constraint, preparing a constraint's rules for the editors,
// and the rule maintenance on factor option changes.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Rule maintenance when the options of a factor change: every constraint that depends on the
// factor gets rules for the new options, loses those of the removed ones or sees a renamed option
// in place; the key cache and the two-dimensional tables follow.

namespace ZELK {

class ConstraintRef;
class ConstraintRefSet;
class ConstraintRefSetData;
class FactorValue;
class IConstraintDef;
class TwoDTableDataSet;

// Changes the affecting factors of one constraint of a rule set: its factor list, its rules
// (one per combination of the factors' options), its children's rules and its tables, together.
class ConstraintRefHandler {
public:
    // The rule set is not owned; setConstraint names the constraint.
    explicit ConstraintRefHandler(ConstraintRefSet* ruleSet);
    virtual ~ConstraintRefHandler();
    ConstraintRefHandler(const ConstraintRefHandler&) = delete;
    ConstraintRefHandler& operator=(const ConstraintRefHandler&) = delete;

    // The set's tables, whose keys follow the changed rules; at first those of the rule store
    // when it was made with makeRuleSetTwoDTables.
    void setTables(TwoDTableDataSet* tables) { mTables = tables; }

    // 0 (also when nothing changed), 876001, 876007 (not extended), 876008 (not rebuilt),
    // 876009 (too many factors), 876010 (more than one area factor).
    virtual int setAffectingFactors(const QStringList& newNames, bool& changed);
    // Answers whether the handler is valid afterwards.
    virtual bool setConstraint(const QString& constraintName);
    virtual bool isValid() const { return mRuleSet && mConstraintDef; }
    // A new rule for every combination of the factors' options (the caller owns them), the
    // combinations of the last factor's first option first; empty after a failure.
    virtual QList<ConstraintRef*> buildRulesForFactors(const QString& constraintName, const QStringList& factorNames);

private:
    using FactorValueLists = QList<QList<FactorValue*>>;

    bool clearAffectingFactors();
    bool removeFactorsFromRules(const QStringList& removed, bool clearAll);
    bool addFactorsToRules(const QStringList& added);
    QList<ConstraintRef*> buildRulesFromFullMap();
    bool addFactorsOneByOne(const QStringList& factors, QList<ConstraintRef*> rules);
    QList<ConstraintRef*> createRulesForFactor(const QString& constraintName, const QString& factor,
                                               const QStringList& options, bool mark);
    QList<ConstraintRef*> extendRules(const QString& factor, const QList<ConstraintRef*>& rules,
                                      const QStringList& options, bool mark);
    void initNewRule(ConstraintRef* rule, const QString& constraintName, bool mark);
    bool addFactorValue(const QString& factor, const QString& value, ConstraintRef* rule, bool mark);
    bool storeRules(const QList<ConstraintRef*>& rules);
    bool propagateRemovalToChildren(const QStringList& removed);
    int restore2DTables(const FactorValueLists& snapshot);
    FactorValueLists factorValueLists();
    QStringList factorOptions(const QString& factor) const;
    // A handler for another constraint of the same set (a child), sharing the tables.
    ConstraintRefHandler* handlerFor(const QString& constraintName) const;

    ConstraintRefSet* mRuleSet;
    IConstraintDef* mConstraintDef = nullptr;
    QString mName;
    TwoDTableDataSet* mTables;
};

// Prepares a constraint's rules for the editors: adds the detalization factors it lacks, and
// gives a Leaf under a Parent the complete list of its rules, each valued from the Leaf's own
// rule or the Parent's.
class ParentChildConstraintHandler {
public:
    ParentChildConstraintHandler() = default;
    virtual ~ParentChildConstraintHandler();
    ParentChildConstraintHandler(const ParentChildConstraintHandler&) = delete;
    ParentChildConstraintHandler& operator=(const ParentChildConstraintHandler&) = delete;

    // Neither is owned; both lists are emptied.
    virtual void setConstraint(ConstraintRefSet* ruleSet, IConstraintDef* definition);
    virtual bool addMissingFactors();
    // The result is in getCollectedRules: the store's own rules and new copies (the caller
    // owns the copies, e.g. by handing the list to replaceRules).
    virtual bool collectChildRules();
    const QList<ConstraintRef*>& getCollectedRules() const { return mCollectedRules; }

private:
    QList<ConstraintRef*> mRules;
    QList<ConstraintRef*> mCollectedRules;
    IConstraintDef* mConstraintDef = nullptr;
    ConstraintRefSet* mRuleSet = nullptr;
};

// Works on one classification set's rule set (not owned).
class RuleOptionMaintenance {
public:
    explicit RuleOptionMaintenance(ConstraintRefSet* ruleSet);
    virtual ~RuleOptionMaintenance();

    // The set's tables, pruned after options were removed; at first the rule store's (as above).
    void setTables(TwoDTableDataSet* tables) { mTables = tables; }

    // The old options are the factor's current ones (units 5).
    virtual int updateFactorOptions(const QString& factor, const QStringList& newOptions);
    // Stores the new options in the factor and rebuilds the rules. A list the factor refuses
    // changes nothing and answers 876001.
    virtual int applyFactorOptions(const QString& factor, const QStringList& oldOptions, const QStringList& newOptions);
    virtual int renameOptionInAll(const QString& factor, const QString& oldOption, const QString& newOption);
    virtual int renameOptionInRules(const QList<ConstraintRef*>& rules, const QString& factor, const QString& oldOption,
                                    const QString& newOption);
    virtual int removeOptionsFromAll(const QString& factor, const QStringList& removed);
    virtual int removeOptionsFromConstraint(const QString& constraint, const QString& factor,
                                            const QStringList& removed);
    virtual int addOptionsToAll(const QString& factor, const QStringList& added);
    virtual int addOptionsToConstraint(const QString& constraint, const QString& factor, const QStringList& added);
    // New rules (the caller owns them).
    virtual QList<ConstraintRef*> rulesWithoutOptions(const QList<ConstraintRef*>& rules, const QString& factor,
                                                      const QStringList& removed);
    virtual QList<ConstraintRef*> rulesWithAddedOptions(const QList<ConstraintRef*>& rules, const QString& factor,
                                                        const QStringList& added);
    virtual int prune2DTables();

protected:
    // Every rule for each combination of the constraint's factor options.
    virtual QList<ConstraintRef*> buildRulesForFactors(const QString& constraint, const QStringList& factorNames);

private:
    // The constraint counts as a package-type pair for the factor "pkg_type".
    bool isPackageTypePair(const QString& constraint, const QString& factor);
    QStringList constraintNames() const;

    ConstraintRefSet* mRuleSet;
    TwoDTableDataSet* mTables;
};

} // namespace ZELK
