// The writer of a checklist's rule files: creates the checklist, turns every analysis action
// that applies to a layer (or the step) into a host action with its rule file, and gives the
// checklist its final name; and the record of one threshold line of a rule file.
#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>

#include "zelk_rulekey.h"

namespace ZELK {

class ActionsForLayer;
class CategoryDef;
class CategoryDefData;
class CategoryDefSet;
class ConstraintRef;
class ConstraintRefSetData;
class DfmAction;
class DynamicChecklistBuilder;
class FactorDef;
class TwoDTableData;

// ================================================================================================
// Rule file text
// ================================================================================================

// The text of a rule file as it is made, in the bytes it is written in: the local 8-bit encoding
// (UTF-8 here), each text converted as the file's whole text was; ASCII texts, nearly all of a
// rule file, are copied as they are. The helper makes every file of a build in one of these, so
// that its buffer is allocated once.
class ErfText {
public:
    ErfText& operator<<(QStringView text);
    ErfText& operator<<(const QString& text) { return *this << QStringView(text); }
    ErfText& operator<<(QLatin1String text)
    {
        mBytes.append(text.data(), text.size());
        return *this;
    }
    // ASCII only.
    ErfText& operator<<(const char* text) { return *this << QLatin1String(text); }
    ErfText& operator<<(char c)
    {
        mBytes.append(c);
        return *this;
    }
    ErfText& operator<<(const QByteArray& bytes)
    {
        mBytes.append(bytes);
        return *this;
    }
    // Bytes in the local 8-bit encoding, written as their text is (what is no character of it
    // becomes a replacement character).
    ErfText& appendLocal8Bit(const char* bytes);
    const QByteArray& bytes() const { return mBytes; }
    // Empties the text and keeps its buffer.
    void clear() { mBytes.resize(0); }

private:
    QByteArray mBytes;
};

// ================================================================================================
// Category range record
// ================================================================================================

// One threshold line of a rule file's ".ranges" section.
class CategoryRange {
public:
    explicit CategoryRange(CategoryDef* category = nullptr);

    bool isValid() const { return !mName.isEmpty(); }
    void setThresholds(double base, double first, double second);
    void setOn();
    void setOff();
    void setNames(const QString& area, const QStringList& classes, bool anyClass);
    void write(ErfText& text) const;
    bool isAllAny() const;
    bool operator<(const CategoryRange& other) const;
    bool operator==(const CategoryRange& other) const;

    QString getName() const { return mName; }
    QString getCategoryName() const { return mCategoryName; }
    double first() const { return mFirst; }
    double second() const { return mSecond; }
    double third() const { return mThird; }

private:
    void setAll(double first, double second, double third);

    double mFirst = 0.0;
    double mSecond = 0.0;
    double mThird = 0.0;
    QString mName;
    QString mCategoryName;
    QString mArea;
    QString mClass1;
    QString mClass2;
    QString mClass3;
    int mRangeType = -1;
};

// Texts compared with "*" sorting after every other text: negative, 0 or positive.
int compareWildcardNames(const QString& a, const QString& b);

// ================================================================================================
// Checklist helper: the threshold lines of an analysis action
// ================================================================================================

class IChecklistHelper {
public:
    virtual ~IChecklistHelper();
    virtual int createChecklist() = 0;
};

// The part of a build that talks to the job's checklists: creates the checklist, turns every
// analysis action that applies to a layer (or the step) into a host action with its rule file,
// and gives the checklist its final name.
class ChecklistHelper : public IChecklistHelper {
public:
    explicit ChecklistHelper(DynamicChecklistBuilder* builder);
    ~ChecklistHelper() override;
    ChecklistHelper(const ChecklistHelper&) = delete;
    ChecklistHelper& operator=(const ChecklistHelper&) = delete;

    // "zelk_chklist" made afresh in the step (an older one closed).
    int createChecklist() override;
    virtual int getChecklistId() const { return mChecklistDID; }
    virtual QString getName() const { return mName; }
    virtual void setName(const QString& name) { mName = name; }
    // One host action per applicable analysis action of the collection, each with its rule file
    // in the top folder; the folder is removed at the end unless the host's log is on.
    virtual int addActions(const QString& topFolder, ActionsForLayer* a);
    // Final name (prefix and checksum), the classification tag and the read state.
    virtual int finalizeChecklist();
    virtual void queuePreCommands(const QString& actionName);
    virtual int writeParameterDefinitions(ErfText& stream, DfmAction* action, ActionsForLayer* a,
                                          const QStringList& tests);
    virtual int writeVariables(ErfText& stream, DfmAction* action);
    // record: a job-model action record (KbnActRec).
    virtual int createAction(ErfText& stream, ActionsForLayer* a, const QString& actionName, void* record,
                             const QStringList& tests);
    // Empty when the entity has no name, a name is no safe file-name component or the folder
    // cannot be made.
    virtual QString erfFilePath(const QString& topFolder, const QString& actionName, int entityId);

    QString getModelName();
    // The tests of the action's categories here, once each (case ignored).
    QStringList collectTests(const QString& actionName, ActionsForLayer* a);
    // The DPRS groups of the action's enabled categories here, once each, in order met.
    QStringList collectDprsGroups(const QString& actionName, ActionsForLayer* a);

    // Adds (constraint name, category) for the categories of the collection's constraints;
    // answers the number of entries the map holds. Entries are only added.
    int collectCategories(ActionsForLayer* collection);
    // Whether the action is enabled and yields at least one threshold record here.
    bool isActionApplicable(const QString& actionName, ActionsForLayer* collection);
    // The sorted records of the action's categories here, without duplicates.
    QList<CategoryRange> collectRanges(const QString& actionName, ActionsForLayer* collection);
    // Empties the category map (after an action was created).
    void clearCategories();
    int categoryCount() const { return mCategoryEntries; }

    // ---- The records of one category
    QList<CategoryRange> rangesOfCategory(CategoryDef* category, const QList<KeyType>& keys);
    // An invalid record when the key gives none.
    CategoryRange rangeOfKey(CategoryDef* category, const KeyType& key, int nClasses);
    CategoryRange rangeOfValue(CategoryDef* category, const KeyType& key);
    QList<CategoryRange> rangesOfTwoDTable(CategoryDef* category, TwoDTableData* table, const KeyType& key,
                                           int nClasses);
    CategoryRange rangeOfTwoDCell(CategoryDef* category, TwoDTableData* table, int row, int column, double red,
                                  double green);
    QString areaNameOfKey(const KeyType& key);
    QStringList classNamesOfKey(CategoryDef* category, const KeyType& key);
    QString classNameOfKey(const KeyType& key, const QString& classifier, int position);
    // The red factor is 0 while the host's "adm_no_yellow" is set (read once per helper, that
    // is, once per build).
    double redFactorOfKey(const KeyType& key);
    double greenFactorOfKey(const KeyType& key);

    static CategoryRange makeOnRange(CategoryDef* category);
    static CategoryRange makeOffRange(CategoryDef* category);
    static CategoryRange makeValueRange(CategoryDef* category, double value, double red, double green);
    // A two-character pair code with its characters exchanged (wn becomes nw; see the rules).
    static QString swapPairCode(const QString& text);

private:
    // What the records of a rule key need of its constraint, worked out once per key.
    struct ResolvedKey {
        KeyType key;
        QString constraintName;
        QStringList factorNames; // the constraint's factor list
        double red = 0.0;        // 0 while "adm_no_yellow" is set
        double green = 0.0;
    };
    ResolvedKey resolveKey(const KeyType& key);
    ResolvedKey resolveConstraintOf(ConstraintRefSetData* rules, const KeyType& key);
    // A constraint parameter's value: the constraints' largest value times the factor, "" if either is 0.
    bool isSafeComponent(const QString& name);
    QString scaledValue(const QString& largest, const QString& factor);
    CategoryRange rangeOfKey(CategoryDef* category, const ResolvedKey& key, int nClasses);
    CategoryRange rangeOfValue(CategoryDef* category, const ResolvedKey& key);
    QList<CategoryRange> rangesOfTwoDTable(CategoryDef* category, TwoDTableData* table, const ResolvedKey& key,
                                           int nClasses);
    QString areaNameOfKey(const ResolvedKey& key);
    QStringList classNamesOfKey(CategoryDef* category, const ResolvedKey& key);
    QString classNameOfKey(const ResolvedKey& key, const QString& classifier, int position);
    FactorDef* factorDefOfKey(const ResolvedKey& key, int position);
    // Calls visit with the data of each category of the map that the collection selects and
    // that belongs to the action (a missing one raises 876001).
    template <typename Visit>
    void forEachCategoryOfAction(const QString& actionName, ActionsForLayer* a, Visit visit);
    // The records of the action here; with known (what the applicability test just worked out
    // for the same action and collection) only the walk's log lines are made again.
    QList<CategoryRange> walkRanges(const QString& actionName, ActionsForLayer* collection,
                                    const QList<CategoryRange>* known);
    // As isActionApplicable, keeping the records it worked out.
    bool applicableRanges(const QString& actionName, ActionsForLayer* collection, QList<CategoryRange>& ranges);
    void indexCategories(const CategoryDefSet* set);
    const QMap<KeyType, ConstraintRef*>& valueMapOf(const QString& constraintName);
    bool acceptsEntity(const CategoryDefData& data, int id);
    // The rule's two-dimensional table, null when it has none.
    TwoDTableData* tableOfRule(ConstraintRef* rule);
    // Removes the run's folder (only "<job>/misc/ZELKChecklist-<n>") unless the host's log is on.
    int removeRunFolder(const QString& topFolder);
    QList<CategoryRange> workOutRangesOfCategory(CategoryDef* category, const QList<KeyType>& keys);
    // The host's "adm_no_yellow" is set: asked once.
    bool isNoYellow();
    ConstraintRefSetData* refData() const;

    QString mName;
    QString mModelName;
    // While addActions runs: the run folder erfFilePath made or found in this pass.
    bool mInPass = false;
    QString mFolderOfPass;
    // The pass made that folder itself (it was not there).
    bool mFolderMadeByPass = false;
    bool mFolderOfPassHoldsFiles = false; // its files' place was checked
    // The host's checklist id, from the checklist's creation.
    int mChecklistDID = -1;
    DynamicChecklistBuilder* mParentDCB;
    // The category map. Every applicability test adds the same (constraint, category) pairs again,
    // and a pair met again changes nothing a walk sees: the map is kept as the constraint names it
    // holds and the number of entries added, and a walk takes the categories from the build's
    // index in the map's order (constraint names ascending, the category added last first).
    QSet<QString> mCategoryKeys;
    int mCategoryEntries = 0;
    // The collections' constraint sets merged into the keys since the map was emptied.
    QList<int> mMergedCollections;
    // The last collection's constraints: those with categories and the entries they add.
    struct CollectedConstraints {
        QStringList names;
        QSet<QString> withCategories;
        int entries = 0;
        int serial = 0;
    } mCollected;
    int mCollectedSerial = 0;
    // The category index of the build: entries per constraint, each action's pairs in map order.
    const CategoryDefSet* mIndexedSet = nullptr;
    QHash<QString, int> mEntriesOfConstraint;
    QHash<QString, QList<QPair<QString, CategoryDef*>>> mPairsOfAction;
    // Layers alike give an action the same records, tests and DPRS groups: those of the first
    // are taken for the others. Alike are layers with the same constraints in the category map,
    // the same factor values and the same categories accepting them; never while a log is
    // written (the walk makes its lines), and never after a lookup that failed (it reports
    // itself again on each layer).
    struct WalkKey {
        QString action;
        QList<int> merged;
        QStringList selected;
        const void* lookups = nullptr;
        int categories = -1;
        bool operator==(const WalkKey& other) const
        {
            return lookups == other.lookups && categories == other.categories && action == other.action &&
                   merged == other.merged && selected == other.selected;
        }
    };
    friend size_t qHash(const WalkKey& key, size_t seed) noexcept;
    struct WalkMemo {
        bool hasRanges = false;
        QList<CategoryRange> ranges;
        // The ".ranges" lines as they are written, made at the first write.
        QByteArray rangesText;
        bool hasRangesText = false;
        bool hasTests = false;
        QStringList tests;
        bool hasGroups = false;
        QStringList groups;
    };
    // The memo of the action for the collection as the map holds it now; null when the
    // collection is not a layer that others can be alike to.
    std::shared_ptr<WalkMemo> walkMemo(const QString& actionName, ActionsForLayer* collection);
    QHash<WalkKey, std::shared_ptr<WalkMemo>> mWalks;
    // What addActions' applicability test worked out for the action it is creating.
    struct PreparedRanges {
        QString action;
        const ActionsForLayer* collection = nullptr;
        QList<CategoryRange> ranges;
        std::shared_ptr<WalkMemo> memo;
    } mPrepared;
    // Every list of constraint names met, with what it adds to the map: a list met again is
    // the same collection for the map.
    QHash<QStringList, CollectedConstraints> mCollectedLists;
    // The rule set and the categories stay as they are during a build: each constraint's value
    // map and each category's answer for an entity are worked out once.
    QHash<QString, QMap<KeyType, ConstraintRef*>> mValueMaps;
    QHash<QPair<const CategoryDefData*, int>, bool> mAccepted;
    QHash<ConstraintRef*, TwoDTableData*> mTables;
    const ConstraintRefSetData* mResolvedOf = nullptr;
    QHash<quint32, ResolvedKey> mResolvedConstraints; // without their keys
    QHash<QPair<QString, QString>, QString> mScaledValues;
    QHash<QString, bool> mSafeComponents;
    struct KnownRanges {
        QList<KeyType> keys;
        QList<CategoryRange> ranges;
    };
    QHash<const CategoryDef*, QList<KnownRanges>> mKnownRanges;
    // The host's "adm_no_yellow", once asked: -1 not yet, else 0 or 1.
    int mNoYellow = -1;
    // The text of the rule file being made; its buffer serves every file of the build.
    ErfText mText;
};

} // namespace ZELK
