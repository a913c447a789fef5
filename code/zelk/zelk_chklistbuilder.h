// The checklist builder: the context of one checklist run (job, step, the current set's
// constraint values, the commands queued for after the build), and for each layer of the step
// and for the step itself the object that works out what the checklist checks there: its
// categories, constraints, analysis actions and factor values, the constraint values that match
// them, and which constraints are relevant. The writer of the rule files, with the record of one
// threshold line, is in zelk_chklisthelper.h, which this header includes.
#pragma once

#include <QFile>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <QVariant>

#include <memory>
#include <vector>

#include "UnitsSensitiveEntity.h"
#include "zelk_chklisthelper.h"
#include "zelk_constraintdef.h"

namespace ZELK {

class ActionsForLayer;
class CategoryDef;
class CategoryDefSet;
class ChecklistHelper;
class DfmAction;
class TwoDTableData;
class FactorDef;
class FactorValue;
class KeyHelper;
class LayerFactor;

// Texts compared without regard to case: a name starting with ".red" / ".green", a value
// equal to "On" / "Off".
bool isRedConstraint(const QString& text);
bool isGreenConstraint(const QString& text);
bool isOnValue(const QString& text);
bool isOffValue(const QString& text);

// Whether the host's diagnostic logging is on (PYXO_ADM_LOG set).
bool isAdmLogEnabled();

// The signed decimal checksum of the text's local 8-bit form.
int makeChecksumName(const QString& text, QString& name);

// "<job folder><subPath>" made (parents too; an existing folder is fine). Empty, logged, when the
// job's folder cannot be resolved, the joined path is longer than 512 bytes or the folder cannot
// be made.
QString makeJobFolder(int jobId, const QString& subPath);

// ================================================================================================
// The run's context
// ================================================================================================

// A (command, parameters) pair run after the build.
using DeferredCommand = QPair<QString, QString>;

class DynamicChecklistBuilder : public UlmarGenerics::UnitsSensitiveEntity {
public:
    DynamicChecklistBuilder();
    ~DynamicChecklistBuilder() override;
    DynamicChecklistBuilder(const DynamicChecklistBuilder&) = delete;
    DynamicChecklistBuilder& operator=(const DynamicChecklistBuilder&) = delete;

    void setNames(const QString& jobName, const QString& stepName);
    void setIds(int jobId, int stepId);
    void setConstraintRefSet(ConstraintRefSet* refSet) { mConstraintRefSet = refSet; }

    // The whole run: a temporary folder, the checklist afresh, one pass over the layers and one
    // for the step, the final name and the queued attribute-assignment run. An empty list
    // selects every constraint. 876104 when no action was created. An analysis action that
    // could not be made is left out and the rest is built: the checklist is then named and the
    // run queued as for a whole one, and the build answers the status of the first action left
    // out. A failed build leaves no temporary folder behind (unless the host's log is on).
    int build(const QStringList& selectedConstraints);
    // The folders the builds made, the last one in use.
    QStringList getTempFolders() const { return mTempFolders; }

    // An analysis action the build could not make, on the layer or step named.
    struct LeftOutAction {
        QString action;
        QString entity;
        int status = 0;
    };
    void noteActionLeftOut(const QString& action, const QString& entity, int status);
    QList<LeftOutAction> actionsLeftOut() const { return mActionsLeftOut; }

    QString getChecklistName() const { return mChecklistName; }
    void setChecklistName(const QString& name) { mChecklistName = name; }
    QList<DeferredCommand> deferredCommands() const { return mDeferredCommands; }

    // The facade's analysis action of that name; null without an action set or such an action.
    DfmAction* getDfmAction(const QString& actionName) const;
    // Queues the action's pre-commands for the step that are not queued yet, in its order.
    void mergePreCommands(DfmAction* action);
    // Remembers the group names not met yet (case-sensitive), in the order first met.
    void collectDprsGroups(const QStringList& names);
    // Queues "zelk_dprs_run" for the known groups found and the two always-run ones.
    void queueDprsRun();

    QString getJobName() const { return mJobName; }
    QString getStepName() const { return mStepName; }
    int getJobId() const { return mJobId; }
    int getStepId() const { return mStepId; }
    ConstraintRefSet* getConstraintRefSet() const { return mConstraintRefSet; }
    QStringList getDprsGroupsFound() const { return mDprsGroups; }
    // The key index of the rule set, made once for all layers (the rules stay as they are during
    // a build; each build makes it afresh); null when it cannot be made.
    const KeyHelper* keyIndex(ConstraintRefSet* refSet);
    // The value of one factor of a layer or step, as a constraint's matching keys read it.
    struct FactorValueSign {
        QString name;
        const FactorDef* definition = nullptr;
        QVariant value;
        bool operator==(const FactorValueSign& other) const
        {
            return name == other.name && definition == other.definition && value == other.value;
        }
    };
    // The factors of the constraint a layer must have a value of (all but detalization factors),
    // worked out once per build and rule set.
    QStringList factorsNeedingValues(ConstraintRefSetData* rules, const QString& constraintName);
    // What layers whose factor values are the same found so far on the rule set, by constraint
    // name: the matching keys and the relevance read nothing else of the layer.
    struct SharedLookups {
        QHash<QString, QList<KeyType>> keys;
        QHash<QString, bool> relevant;
        // The largest values of a constraint parameter's constraints, by the parameter's text.
        QHash<QString, QString> maxValues;
        // The relevant constraints of a layer's list, by the list.
        QHash<QStringList, QStringList> keptOf;
    };
    std::shared_ptr<SharedLookups> sharedLookups(const ConstraintRefSet* refSet, const QList<FactorValueSign>& values);
    // One number for each list of categories that accept a layer, the same for the same list
    // throughout a build.
    int categoriesClass(const QList<CategoryDef*>& categories);
    // The categories a layer's pass asks its filters, in the set's map order: enabled, of an
    // action that does not run once on the step; worked out once per build (the definitions
    // stay as they are while it runs). position counts every category of the map, from 1.
    struct LayerCandidate {
        CategoryDef* category = nullptr;
        int position = 0;
        bool unnamed = false;
        // The build's filter the category checks a layer against (layerFilterOf).
        int filter = AskTheCategory;
    };
    // What layerFilterOf answers besides a filter of the build.
    static constexpr int TakesEveryLayer = -1;
    static constexpr int AskTheCategory = -2; // its filter could not be worked out: it reports that
    // The category's layer filter for the build: its text is looked up, parsed and its filter
    // kept once per build, and each of the build's few filters checks a layer once.
    int layerFilterOf(const CategoryDefData& data);
    // As CategoryDefData::acceptsLayer, with the category's filter of the build.
    bool acceptsLayer(const CategoryDefData& data, int filter, int layerId);
    bool acceptsLayer(const CategoryDefData& data, int layerId)
    {
        return acceptsLayer(data, layerFilterOf(data), layerId);
    }
    static QList<LayerCandidate> layerCandidatesOf(CategoryDefSet* set);
    // The factors of the constraints, once each in order met; worked out once per list and build.
    static QStringList factorNamesIn(ConstraintRefSetData* rules, const QStringList& constraints);
    QStringList factorNamesOf(ConstraintRefSetData* rules, const QStringList& constraints);
    // The constraints of the layers with that list of accepting categories and that selection,
    // once one of them found them without a virtual group; null until then.
    const QStringList* constraintsOfClass(int categoriesClass, const QStringList& selected) const;
    void rememberConstraintsOfClass(int categoriesClass, const QStringList& selected, const QStringList& constraints);
    // The layer actions of the categories of that list, once each in order met; null until
    // a layer found them.
    const QList<DfmAction*>* actionsOfClass(int categoriesClass) const;
    void rememberActionsOfClass(int categoriesClass, const QList<DfmAction*>& actions);
    const QList<LayerCandidate>& layerCandidates(CategoryDefSet* set);

private:
    int createTempFolder();
    int processLayers(ChecklistHelper& helper, const QStringList& selected, int& count);
    // A layer object with something to check, or null.
    std::unique_ptr<ActionsForLayer> processLayer(int layerId, const QStringList& selected);
    int processDesign(ChecklistHelper& helper, const QStringList& selected, int& count);

    QString mJobName;
    QString mStepName;
    int mStepId = -1;
    int mJobId = -1;
    ConstraintRefSet* mConstraintRefSet = nullptr;
    QStringList mTempFolders;
    QList<LeftOutAction> mActionsLeftOut;
    QString mChecklistName;
    QList<DeferredCommand> mDeferredCommands;
    QStringList mDprsGroups;
    const QStringList mKnownDprsGroups;
    const QStringList mAlwaysRunDprsGroups;
    std::unique_ptr<KeyHelper> mKeyIndex;
    ConstraintRefSet* mKeyIndexSet = nullptr;
    struct SharedKeys {
        const ConstraintRefSet* refSet;
        QList<FactorValueSign> values;
        std::shared_ptr<SharedLookups> lookups;
    };
    QList<SharedKeys> mSharedKeys;
    QHash<QList<CategoryDef*>, int> mCategoriesClasses;
    QList<LayerCandidate> mCandidates;
    const CategoryDefSet* mCandidatesOf = nullptr;
    // The layer filters of the build, with the last layer each checked and its answer.
    struct LayerFilterOfBuild;
    std::vector<std::unique_ptr<LayerFilterOfBuild>> mLayerFilters;
    QHash<QString, int> mLayerFilterOfText;
    QHash<const CategoryDefData*, int> mLayerFilterOfCategory;
    QHash<QStringList, QStringList> mFactorNames;
    struct ClassConstraints {
        int categoriesClass = -1;
        QStringList selected;
        QStringList constraints;
    };
    QList<ClassConstraints> mClassConstraints;
    QHash<int, QList<DfmAction*>> mClassActions;
    const ConstraintRefSetData* mFactorNamesOf = nullptr;
    const ConstraintRefSetData* mNeedingValuesOf = nullptr;
    QHash<QString, QStringList> mNeedingValues;
};

// ================================================================================================
// Constraint values of a layer or step
// ================================================================================================

// One value of a constraint for an area and a combination of classifier options.
class ConstraintValueEntry {
public:
    // The option of a classifier that the entry holds (an assertion otherwise).
    QString getClass(const QString& name) const;
    // Adds a classifier that the entry does not hold yet (an assertion otherwise).
    void addClass(const QString& name, const QString& option);
    QStringList getClassNames() const { return mClasses.keys(); }

    QString mArea = QStringLiteral("*");
    QMap<QString, QString> mClasses;
    QString mValue;
};

// The rule keys of a constraint reference set, sorted, with the range of each constraint's keys.
class KeyHelper {
public:
    explicit KeyHelper(ConstraintRefSet* refSet) : mRefSet(refSet) {}
    // False when two separate runs of keys belong to one constraint name.
    bool init();
    // The keys of the constraint matching the pattern (all of them without one), in key order.
    QList<KeyType> getKeys(const QString& constraintName, const KeyType* pattern = nullptr) const;

private:
    ConstraintRefSet* mRefSet;
    QList<KeyType> mKeys;
    QMap<QString, QPair<int, int>> mRanges;
};

// ================================================================================================
// Layer and design action collection
// ================================================================================================

class ActionsForLayer : public UlmarGenerics::UnitsSensitiveEntity {
public:
    ActionsForLayer(DynamicChecklistBuilder* builder, int layerId, const QString& layerName,
                    const QStringList& selectedConstraints);
    ~ActionsForLayer() override;
    ActionsForLayer(const ActionsForLayer&) = delete;
    ActionsForLayer& operator=(const ActionsForLayer&) = delete;

    virtual int collectConstraints();
    // Answers the number of action names.
    virtual int collectActions();
    // The layer id; the step id in a step object.
    virtual int getLyrId() const { return mLyrId; }
    virtual int getEntityType() const;
    virtual QString getKindText() const;
    // Computes the factor values of the definitions (owned by the caller until entered).
    virtual int classify(const QList<FactorDef*>& definitions, QList<LayerFactor*>& values);

    int addParameterConstraints();
    int collectFactorValues();
    // Answers the number of constraints kept.
    int keepRelevantConstraints();
    bool isSelectedConstraint(const QString& name) const;

    QStringList getConstraints() const { return mConstraints; }
    QStringList getSelectedConstraints() const { return mSelectedConstraints; }
    QStringList getActionNames() const { return mActionNames; }
    QList<LayerFactor*> getFactorValues() const { return mFactorsOfLayer; }
    QString getName() const { return mName; }
    DfmAction* getDfmAction(const QString& actionName) const;
    int getJobId() const;
    ConstraintRefSet* getConstraintRefSet() const;
    // "Top" / "Bottom" for the two component layers, else the name.
    QString getLayerSideName() const;
    bool isLogOpen() const { return mLogFile != nullptr; }
    // What makes layers alike for the checklist helper: the builder's lookups for the layer's
    // factor values (null without them) and the number of the categories that accept the layer
    // as the layer's own filters found them (-1 when they were gathered otherwise, as for the
    // step).
    const void* likeLookups() const { return sharedLookups(); }
    int categoriesClass() const { return mCategoriesClass; }
    // How many lookups of matching keys so far gave keys that layers alike do not share (a
    // lookup that failed, which reports itself again on each layer).
    int unsharedLookups() const { return mUnsharedLookups; }

    // ---- Constraint values here
    bool hasAllFactorValues(const QString& constraintName) const;
    bool checkFactorValues(const QString& constraintName) const;
    // The search values of the constraint's factors; the caller owns them.
    QList<FactorValue*> getPatternFactorValues(const QString& constraintName) const;
    QList<KeyType> getMatchingKeys(const QString& constraintName) const;
    QStringList getMatchingValues(const QString& constraintName) const;
    double getMaxValue(const QString& constraintName) const;
    QString getMaxGroupValue(const QString& constraintName) const;
    QString getMaxValueOfConstraints(const QString& constraintNames) const;
    QList<ConstraintValueEntry> getConstraintValues(const QString& constraintName) const;
    QList<ConstraintValueEntry> getAreaValues(const QString& constraintName, const QString& area) const;
    QList<ConstraintValueEntry> lookupValue(const QString& constraintName, const QString& area,
                                            const QList<FactorValue*>& values) const;
    QList<ConstraintValueEntry> lookupClassifiedValues(const QString& constraintName, const QString& area,
                                                       const QStringList& classNames,
                                                       const QList<FactorValue*>& values) const;
    void expandClasses(const QStringList& classNames, QList<ConstraintValueEntry>& entries, int position) const;

protected:
    // The categories that apply here.
    virtual int gatherCategories(QList<CategoryDef*>& categories);
    // Takes a computed value into the lists (the object owns it from then on); 876001 for a
    // factor that has a value already.
    int enterFactorValue(LayerFactor* value, int position);

    void logLine(const QString& first, const QString& second);
    void logList(const QString& title, const QStringList& items);
    // Whether the constraint's virtual group (if any) accepts it here.
    bool passesVirtualGroup(const QString& constraintName) const;
    // Appends a value computed from a numeric reading of val, or val itself when it is none.
    void addNumericRuleValue(FactorDef* definition, const QVariant& val, int units, QList<LayerFactor*>& values);
    // Appends the classification's value; 876101 (logged) when there is none.
    int addClassificationValue(FactorDef* definition, const QVariant& val, QList<LayerFactor*>& values);
    // The actions of the categories here that are single-run or not, and apply here.
    int collectActionNames(bool singleRun);
    bool isRelevant(const QString& constraintName) const;

    DynamicChecklistBuilder* mBuilder;
    int mLyrId;
    QString mName;
    QStringList mSelectedConstraints;
    QStringList mConstraints;
    // The list collectConstraints made (it holds no name twice), shared with mConstraints until
    // that changes.
    QStringList mUniqueConstraints;
    QStringList mActionNames;
    QList<LayerFactor*> mFactorsOfLayer;
    QMap<QString, LayerFactor*> mFactorsOfLayerMap;
    std::unique_ptr<QFile> mLogFile;
    std::unique_ptr<QTextStream> mLog;
    QList<CategoryDef*> mCategoriesHere;
    bool mCategoriesGathered = false;
    // The categories were gathered by the layer's own filters (layerCategories).
    bool mCategoriesFiltered = false;
    int mCategoriesClass = -1;
    mutable int mUnsharedLookups = 0;
    mutable int mUnsharedRelevance = 0;
    // The constraints whose matching keys here are not shared with layers alike.
    mutable QSet<QString> mUnsharedKeys;
    // The matching keys of each constraint asked for since the last factor value was entered.
    mutable QHash<QString, QList<KeyType>> mMatchingKeys;
    // What the builder keeps for layers with the same factor values; found on first use.
    mutable std::shared_ptr<DynamicChecklistBuilder::SharedLookups> mShared;

private:
    // The builder's lookups for layers with these factor values; null without a builder.
    DynamicChecklistBuilder::SharedLookups* sharedLookups() const;
    bool workOutRelevance(const QString& constraintName) const;
    // The list's relevant constraints, once each.
    QStringList relevantConstraints() const;
    // gatherCategories, asked once.
    int categoriesHere(QList<CategoryDef*>& categories);
    void openLog();
    int layerCategories(QList<CategoryDef*>& categories);
    ConstraintRefSetData* refData() const;
};

class ActionsForDesign : public ActionsForLayer {
public:
    ActionsForDesign(DynamicChecklistBuilder* builder, int stepId, const QString& stepName,
                     const QStringList& selectedConstraints);

    int collectActions() override;
    int getLyrId() const override { return mStpId; }
    int getEntityType() const override;
    QString getKindText() const override;
    int classify(const QList<FactorDef*>& definitions, QList<LayerFactor*>& values) override;
    // The step's single-run actions; answers their number.
    virtual int reportActionsPerConstraint();
    virtual int collectDesignCategories(QList<CategoryDef*>& categories);

protected:
    int gatherCategories(QList<CategoryDef*>& categories) override;

private:
    int mStpId;
};

} // namespace ZELK
