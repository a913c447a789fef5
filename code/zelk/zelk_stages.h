// Analysis stages: named, ordered groups of constraints that a run of the checks can choose
// from, shared by every classification set and stored in "RuleStagesSet.xml".
#pragma once

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include "zelk_entities.h"

namespace UlmarGenerics {
class XmlHelper;
namespace Properties {
class BaseProperty;
}
} // namespace UlmarGenerics

namespace ZELK {

// One stage: its name, its place in the stage order and the names of its constraints.
class AnalysisStage : public TaggedBaseEntity {
public:
    AnalysisStage() = default;
    AnalysisStage(const QString& name, int orderIndex);

    // At a "RulesStage" element: one property node per constraint name.
    int readFromXML(UlmarGenerics::XmlHelper& xml) override;
    int writeToXML(UlmarGenerics::XmlHelper& xml) override;
    ~AnalysisStage() override;

    // Appends a new "mConstraintName" property bound to the text; the caller deletes it.
    virtual void getConstraintProperties(QList<UlmarGenerics::Properties::BaseProperty*>& properties,
                                         QString& constraintName);
    // Group and Parent names stand for their members (recursively); true when any name was
    // added (or removed).
    virtual bool addConstraints(const QStringList& names);
    virtual bool removeConstraints(const QStringList& names);
    // Takes the list exactly as given: no expansion, duplicates kept.
    virtual void setConstraints(const QStringList& names);
    virtual void clear();
    virtual QStringList getConstraints() const { return mConstraints; }
    virtual QString getName() const { return mName; }
    virtual int getOrderIndex() const { return mOrderIndex; }
    virtual void setModified(bool flag) { mModified = flag; }
    virtual bool isModified() const { return mModified; }
    virtual void setName(const QString& name) { mName = name; }
    virtual void increaseOrderIndex() { ++mOrderIndex; }
    // Never below 0.
    virtual void decreaseOrderIndex();

    // Exact match; false when the name is there already.
    bool addConstraint(const QString& name);
    // Removes every occurrence; false when the name is not there.
    bool removeConstraint(const QString& name);

private:
    friend class AnalysisStages;
    // expanding: the group and Parent names being expanded, so that a definition tree that
    // names itself among its members ends instead of recursing for ever.
    // Adds (or removes) the names, a group or Parent by its members, each name expanded once.
    bool applyExpanded(const QStringList& names, QSet<QString>& expanding, bool& changed,
                       bool (AnalysisStage::*apply)(const QString&));

    QStringList mConstraints;
    bool mModified = false;
    QString mName;
    int mOrderIndex = -1;
};

// All stages in their order. Owns the stages. Invariant checked on writing: the stage at
// position i of the order is stored under its exact name and has order index i.
class AnalysisStages : public TaggedBaseEntity {
public:
    AnalysisStages();
    AnalysisStages(const AnalysisStages&) = delete;
    AnalysisStages& operator=(const AnalysisStages&) = delete;

    // At the root element "RulesStageSet". Stages already held stay; a name read again
    // replaces its stage. Afterwards every order index equals its position.
    int readFromXML(UlmarGenerics::XmlHelper& xml) override;
    // The header of setFileHeader, then one "RulesStage" per stage in order; 876001 without
    // a header.
    int writeToXML(UlmarGenerics::XmlHelper& xml) override;
    // What the file's header names: the classification set the stages are saved under and the
    // units text ("Imperial" or "Metric") of its rule set. An empty set name: no header.
    void setFileHeader(const QString& setName, const QString& unitsText);
    ~AnalysisStages() override;

    // Keeps order index, constraints and flags; does not check whether the new name is taken.
    virtual void renameStage(const QString& oldName, const QString& newName);
    // Neither renumbers the other stages nor sets a flag (see shiftOrderIndexes).
    virtual void removeStage(const QString& name);
    // A new empty stage at the index (past the end appends); an existing stage of that name is
    // deleted first. Null for a negative index. Other stages keep their order indexes.
    virtual AnalysisStage* insertStage(const QString& name, int index);
    virtual bool addStageConstraints(const QString& stageName, const QStringList& names);
    virtual bool removeStageConstraints(const QString& stageName, const QStringList& names);
    // A new stage under a name no stage has ("name_1", "name_2", ...); answers the name.
    virtual QString createStage(int index);
    // A new stage holding the source's constraint list as it is; answers its name.
    virtual QString copyStage(const QString& sourceName, int index);
    // Unlike AnalysisStage::setConstraints: groups and Parents expanded, duplicates dropped.
    virtual void setStageConstraints(const QString& stageName, const QStringList& names);
    virtual void clearStage(const QString& stageName);
    virtual QStringList getStageConstraints(const QString& stageName);
    virtual QStringList getStageNames() const { return mStages; }
    virtual AnalysisStage* getStage(const QString& name) const { return mStageMap.value(name, nullptr); }
    // Empty (after the error box) when there is no stage or the last one is out of order.
    virtual QString getLastStageName();
    // The last stage stands for all stages.
    QString getAllStagesName() { return getLastStageName(); }
    // Every stage of the order and the set itself.
    virtual void setModified(bool flag);
    virtual bool isModified() const;
    // up: the stages after the index move one up; down: those from the index move one down.
    virtual void shiftOrderIndexes(int index, bool up);

private:
    // The stage of that name, or the assertion "(aStage != NULL)" (InternalException).
    AnalysisStage* requireStage(const QString& stageName) const;
    QString generateStageName() const;
    void deleteAllStages();

    QMap<QString, AnalysisStage*> mStageMap;
    QStringList mStages;
    bool mModified = false;
    QString mHeaderSetName;
    QString mHeaderUnitsText;
};

} // namespace ZELK
