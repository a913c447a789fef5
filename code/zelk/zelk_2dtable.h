// Two-dimensional tables: for constraints whose value depends on a pair of entities of one
// classification (one value per pair of package types), every rule key may own a table whose
// rows and columns are the entity names and whose cells hold the values. A Leaf's table inherits
// the cells of its Parent's table for the same factor values. Stored in "TwoDTablesRuleSet.xml".
#pragma once

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

#include "UnitsSensitiveEntity.h"
#include "zelk_constraintdef.h"
#include "zelk_entities.h"

namespace UlmarGenerics {
class XmlHelper;
namespace Properties {
class BaseProperty;
}
} // namespace UlmarGenerics

namespace ZELK {

class FactorValue;
class TwoDTableData;

// (factor name, value) pairs, in the order of a constraint's factor list.
using FactorTexts = QList<QPair<QString, QVariant>>;
FactorTexts factorTexts(const QList<FactorValue*>& values);

// The key of one cell: an unordered pair of entity names, stored lower name first.
class _2dEntity {
public:
    _2dEntity() = default;
    _2dEntity(const QString& a, const QString& b);
    virtual ~_2dEntity();

    const QString& first() const { return mFirst; }
    const QString& second() const { return mSecond; }
    bool isEmpty() const { return mFirst.isEmpty() && mSecond.isEmpty(); }
    // Keys holding the same two names in either order are equal.
    bool operator<(const _2dEntity& other) const;

private:
    // The entry properties bind to the names.
    friend class TwoDTableData;
    QString mFirst;
    QString mSecond;
};

// One cell.
class TwoDTableDataItem {
public:
    TwoDTableDataItem(TwoDTableData* owner, const QVariant& value, bool modified);
    virtual ~TwoDTableDataItem();

    TwoDTableData* owner() const { return mOwner; }
    const QVariant& getValue() const { return mValue; }
    void setValue(const QVariant& value) { mValue = value; }
    bool isModified() const { return mModified; }
    void setModified(bool flag) { mModified = flag; }

private:
    TwoDTableData* mOwner;
    QVariant mValue;
    bool mModified;
};

// The entities of one entity type: their names in order and the base type of each.
class TwoDTableEntities {
public:
    using Position = QMap<QString, QString>::const_iterator;

    TwoDTableEntities() = default;
    TwoDTableEntities(const TwoDTableEntities& other);
    // Into an object that has names: the list's contents are replaced in place, so the tables
    // that point at it see the new names. From an object without names only the map is copied.
    TwoDTableEntities& operator=(const TwoDTableEntities& other);
    virtual ~TwoDTableEntities();

    virtual bool isEmpty() const { return !mNames; }
    virtual bool contains(const QString& name);
    virtual bool remove(const QString& name);
    // The positions of the names that contains accepts, in list order.
    virtual QList<Position> findAll(const QStringList& names);
    // end() when the name is unknown.
    virtual Position find(const QString& name) const { return mBaseTypes.constFind(name); }
    // A known name keeps its base type.
    virtual Position add(const QString& name, const QString& baseType);
    // The list itself (null before the first add), so that holders see later changes.
    virtual const QStringList* getEntityNames() const { return mNames.get(); }
    virtual QString getBaseType(const QString& name) const { return mBaseTypes.value(name); }

    Position end() const { return mBaseTypes.constEnd(); }

private:
    std::unique_ptr<QStringList> mNames;
    QMap<QString, QString> mBaseTypes;
};

// One table. Rows and columns index the name lists of its entity lists.
class TwoDTableData : public BaseEntity, public UlmarGenerics::UnitsSensitiveEntity {
public:
    using EntryMap = QMap<_2dEntity, TwoDTableDataItem*>;

    TwoDTableData(const QStringList* rowNames, const QStringList* columnNames, TwoDTableData* parent);
    // Copies the name lists, parent and limits; every cell is a new item, marked modified.
    TwoDTableData(const TwoDTableData& other);
    TwoDTableData& operator=(const TwoDTableData&) = delete;

    // Reads the children of a "TableEntries" element, one cell each.
    int readFromXML(UlmarGenerics::XmlHelper& xml) override;
    ~TwoDTableData() override;

    // The "TableEntries" element with one property list per own cell, in cell-key order.
    virtual int writeEntries(UlmarGenerics::XmlHelper& xml);
    virtual void getEntryProperties(QList<UlmarGenerics::Properties::BaseProperty*>& properties, _2dEntity& key,
                                    QString& valueText);
    // The cell of this table, else of the nearest parent table that has one.
    virtual TwoDTableDataItem* getItem(int row, int column) const;
    virtual void removeItem(int row, int column);
    // Null when no table of the chain has the cell.
    virtual QVariant getValue(int row, int column) const;
    virtual QVariant getParentValue(int row, int column) const;
    // A value equal to the inherited one is not stored; a null value hides an inherited one.
    virtual void setValue(int row, int column, const QVariant& value);
    virtual void removeEntities(const QStringList& names);
    virtual void initFromBaseTypes(const QList<TwoDTableEntities::Position>& positions);
    // The new entity takes the cells of its base type.
    virtual void initFromBaseType(TwoDTableEntities::Position position);
    virtual void setModifiedAll(bool flag);
    virtual void setModified(bool flag) { mModified = flag; }
    virtual bool isItemModified(int row, int column) const;
    virtual bool isModified() const { return mModified; }
    virtual QString getRowName(int index) const;
    virtual QString getColumnName(int index) const;
    virtual bool hasParent() const { return mParent != nullptr; }
    // No cell was ever stored.
    virtual bool isEmpty() const { return !mEntries; }
    virtual int rowCount() const { return mRowNames ? static_cast<int>(mRowNames->size()) : 0; }
    virtual int columnCount() const { return mColumnNames ? static_cast<int>(mColumnNames->size()) : 0; }
    virtual void setTableUnits(int units) { setUnits(units); }
    virtual void setValueType(int type) { mValueType = type; }
    virtual void setMinValue(double value) { mMinValue = value; }
    virtual void setMaxValue(double value) { mMaxValue = value; }
    virtual int getValueType() const { return mValueType; }
    virtual double getMinValue() const { return mMinValue; }
    virtual double getMaxValue() const { return mMaxValue; }

    // Stores into the own cells only; answers whether anything changed.
    bool setItem(const _2dEntity& key, const QVariant& value);
    // Drops every own cell (the table keeps its names, parent and limits).
    void clearEntries();
    TwoDTableData* parentTable() const { return mParent; }
    // When the parent table is deleted, its children inherit from its parent instead.
    void setParentTable(TwoDTableData* parent) { mParent = parent; }
    // The own cells; null before the first stored cell.
    const EntryMap* entries() const { return mEntries.get(); }

private:
    friend class TwoDTableDataSet;
    _2dEntity cellKey(int row, int column) const;
    TwoDTableDataItem* findItem(const _2dEntity& key) const;
    void removeOwnItem(const _2dEntity& key);

    const QStringList* mRowNames;
    const QStringList* mColumnNames;
    TwoDTableData* mParent;
    std::unique_ptr<EntryMap> mEntries;
    // The cells in the order the file held them, which a save keeps.
    QList<_2dEntity> mReadOrder;
    int mValueType = 0;
    double mMinValue = 0.0;
    double mMaxValue = 2147483647.0;
    bool mModified = false;
    // A table that is shown but holds no cell of its own yet stays out of its set's tables; its
    // first stored cell makes it join them under its key.
    TwoDTableDataSet* mJoinsOnWrite = nullptr;
    KeyType mJoinKey;
};

// What the tables of a classification set take from its constraint rule data. A seam, so that
// the tables can be used before and apart from the full rule set.
class TwoDTableContext {
public:
    virtual ~TwoDTableContext();
    virtual IConstraintDef* getConstraintDefById(quint32 id) = 0;
    virtual IConstraintDef* getConstraintDef(const QString& name) = 0;
    // Negative when unknown.
    virtual int getConstraintId(const QString& name) = 0;
    // Whether the definition set has the name as a group name.
    virtual bool isGroup(const QString& name) = 0;
    virtual QStringList getFactorNames(const QString& constraint) = 0;
    virtual QStringList getAffectingFactors(const QString& constraint, int kind) = 0;
    virtual QStringList getSharedAffectingFactors(const QString& group, int kind) = 0;
    // The factor's options in the stored units; empty when the factor is not defined.
    virtual QStringList getFactorOptions(const QString& factor) = 0;
    // The base types of a package-type alias (from the set's "Comptype.xml").
    virtual QStringList getTermValues(const QString& alias) = 0;
    // The rule key of a constraint and (factor name, value) pairs, in the units given.
    virtual KeyType makeRuleKey(const QString& constraint, const FactorTexts& values, int units) = 0;
    // The header elements and the set's property node.
    virtual int writeSetProperties(UlmarGenerics::XmlHelper& xml) = 0;
    // The keys of the constraint's rules, own and inherited, in key order.
    virtual QList<KeyType> getRuleKeys(const QString& constraint) = 0;
    // The value texts (units 5) of the rule under the key, one per name of the factor list;
    // false when there is no such rule.
    virtual bool getRuleFactorTexts(const QString& constraint, const KeyType& key, QStringList& texts) = 0;
    // Gives a Leaf under a Parent the complete list of its rules (so that every table key has
    // a rule to be written with); answers whether rules were replaced.
    virtual bool completeChildRules(const QString& constraint) = 0;
    // Drops the Leaf rules equal to the Parent's again, after writing.
    virtual void removeRedundantChildRules(const QString& constraint) = 0;
};

// The context of a classification set's tables: its rule set and store.
class RuleSetTableContext : public TwoDTableContext {
public:
    // Not owned.
    explicit RuleSetTableContext(ConstraintRefSet* ruleSet);
    IConstraintDef* getConstraintDefById(quint32 id) override;
    IConstraintDef* getConstraintDef(const QString& name) override;
    int getConstraintId(const QString& name) override;
    bool isGroup(const QString& name) override;
    QStringList getFactorNames(const QString& constraint) override;
    QStringList getAffectingFactors(const QString& constraint, int kind) override;
    QStringList getSharedAffectingFactors(const QString& group, int kind) override;
    QStringList getFactorOptions(const QString& factor) override;
    QStringList getTermValues(const QString& alias) override;
    KeyType makeRuleKey(const QString& constraint, const FactorTexts& values, int units) override;
    int writeSetProperties(UlmarGenerics::XmlHelper& xml) override;
    QList<KeyType> getRuleKeys(const QString& constraint) override;
    bool getRuleFactorTexts(const QString& constraint, const KeyType& key, QStringList& texts) override;
    // Through a ParentChildConstraintHandler.
    bool completeChildRules(const QString& constraint) override;
    void removeRedundantChildRules(const QString& constraint) override;

private:
    ConstraintRefSetData* store() const;
    ConstraintRefSet* mRuleSet;
};

// All tables of one classification set, by rule key. Owns its tables and entity lists.
class TwoDTableDataSet : public TaggedBaseEntity, public UlmarGenerics::UnitsSensitiveEntity {
public:
    using TypePair = QPair<QString, QString>;

    // The context is not owned; null leaves the set without a rule set.
    explicit TwoDTableDataSet(TwoDTableContext* parent);
    TwoDTableDataSet(const TwoDTableDataSet&) = delete;
    TwoDTableDataSet& operator=(const TwoDTableDataSet&) = delete;

    // Below the root "Constraint2DTableSet"; ends with every flag cleared. The tables read
    // before are emptied first (the objects stay, for the editors that show them): a table the
    // file does not hold has no cell afterwards and is no longer among the tables.
    int readFromXML(UlmarGenerics::XmlHelper& xml) override;
    // A table without cells is not written.
    int writeToXML(UlmarGenerics::XmlHelper& xml) override;
    ~TwoDTableDataSet() override;
    // "mName" and "mUnitsType".
    void getProperties(QList<UlmarGenerics::Properties::BaseProperty*>& properties) override;
    using UlmarGenerics::UnitsSensitiveEntity::getProperties;

    // Null for the key id FirstTableKeyId and when the key's constraint can have no table.
    virtual TwoDTableData* getOrCreateTable(const KeyType& key);
    // The table an editor shows for a key: the stored one, else one that is not among the
    // tables until a cell is written into it (looking at a table does not make the set grow:
    // no table is written, counted or found for the key before then). Null as getOrCreateTable.
    // The set owns it; it stays valid as long as the set.
    virtual TwoDTableData* getTableToShow(const KeyType& key);
    virtual TwoDTableData* findTable(const KeyType& key) const { return mTables.value(key, nullptr); }
    bool isEmpty() const { return mTables.isEmpty(); }
    virtual int writeTable(UlmarGenerics::XmlHelper& xml, const KeyType& key, const QString& constraintName,
                           const KeyType& ruleKey);
    virtual bool updateEntities(TwoDTableEntities* newEntities, TwoDTableEntities* oldEntities, bool all);
    // After the options of an entity type changed: the tables lose the removed entities and
    // the added ones start with the cells of their base types.
    virtual bool updateEntitiesOfType(const QString& entityType, bool all);
    virtual void applyEntityChanges(const QStringList& removed, const QList<TwoDTableEntities::Position>& added);
    virtual void checkTable(TwoDTableData* table);
    // An empty name: every table and its cells.
    virtual void setModified(const QString& constraintName, bool flag);
    virtual bool isModified();
    virtual bool hasTable(const KeyType& key) const { return findTable(key) != nullptr; }
    // Whether a table under a key with the constraint's id is modified.
    bool hasModifiedTableOf(quint32 constraintId) const;
    virtual QString getConstraintName(const KeyType& key);
    virtual QString getBaseType(const QString& entityType, const QString& entityName);
    virtual TwoDTableContext* getRuleSet() const { return mParent; }
    virtual void copyTable(const QString& constraintName, const QList<FactorValue*>& oldValues,
                           const QList<FactorValue*>& newValues);
    virtual void removeTable(const QString& constraintName, const QList<FactorValue*>& values);
    virtual void pruneTables(const QString& constraintName, const QList<KeyType>& keysToKeep);
    virtual void removeTables(const QString& constraintName);
    virtual bool hasTables(const QString& constraintName);
    virtual int readTable(UlmarGenerics::XmlHelper& xml);
    virtual int readFactors(UlmarGenerics::XmlHelper& xml, FactorTexts& values);
    virtual int writeFactors(UlmarGenerics::XmlHelper& xml, const QString& constraintName, const KeyType& ruleKey);

    // The flag of the table under the key; false without one.
    bool isTableModified(const KeyType& key) const;
    void setTableModified(const KeyType& key, bool flag);
    // (row type, column type) of the key's constraint; empty when it can have no table.
    TypePair getEntityTypes(const KeyType& key);
    // The parent table's key; the id FirstTableKeyId and no factor bytes when there is none.
    KeyType getParentKey(const KeyType& key);
    // The cached (row, column) lists of a type pair; either may be null.
    QPair<TwoDTableEntities*, TwoDTableEntities*> getEntities(const TypePair& types);
    TwoDTableEntities* getEntitiesOfType(const QString& entityType);
    const QMap<KeyType, TwoDTableData*>& tables() const { return mTables; }

private:
    friend class TwoDTableData;
    // A new list of the type's options that have a base type; null when there are none.
    TwoDTableEntities* createEntities(const QString& entityType);
    // A new table for the key with the parent table given; null when the key can have none.
    TwoDTableData* makeTable(const KeyType& key, TwoDTableData* parentTable);
    // An unwritten table that got its first cell joins the tables (with its parent's table).
    void join(TwoDTableData* table);
    void deleteTable(const KeyType& key);

    TwoDTableContext* mParent;
    QMap<KeyType, TwoDTableData*> mTables;
    // The tables in the order the file held them, which a save keeps.
    QList<KeyType> mReadOrder;
    QMap<KeyType, TwoDTableData*> mUnwritten; // shown, without a cell of their own yet
    QMap<TypePair, QPair<TwoDTableEntities*, TwoDTableEntities*>> mEntitiesByPair;
    QMap<QString, TwoDTableEntities*> mEntitiesByType;
    bool mModified = false;
    struct {
        QString mName;
        QString mUnitsType;
    } d;
};

// The tables of a rule store (what the store's table maker makes): one table set over its rule set.
class RuleSetTwoDTables : public TwoDTableStore {
public:
    explicit RuleSetTwoDTables(ConstraintRefSet* owner);
    ~RuleSetTwoDTables() override;

    bool hasTable(const KeyType& key) override { return mTables.hasTable(key); }
    TwoDTableData* getOrCreateTable(const KeyType& key) override { return mTables.getOrCreateTable(key); }
    void removeTables(const QString& constraintName) override { mTables.removeTables(constraintName); }
    void setModified(const QString& constraintName, bool flag) override { mTables.setModified(constraintName, flag); }
    bool isModified() override { return mTables.isModified(); }
    bool isTableModified(const KeyType& key) override { return mTables.isTableModified(key); }
    void setTableModified(const KeyType& key, bool flag) override { mTables.setTableModified(key, flag); }
    bool holdsNoTable() override { return mTables.isEmpty(); }
    bool mayHoldModifiedTableOf(quint32 constraintId) override { return mTables.hasModifiedTableOf(constraintId); }

    TwoDTableDataSet& tables() { return mTables; }

private:
    RuleSetTableContext mContext;
    TwoDTableDataSet mTables;
};
// The tables every rule store is made with (ModelHooks::makeTwoDTableStore).
TwoDTableStore* makeRuleSetTwoDTables(ConstraintRefSet* owner);
// The table set of a rule set whose store was made with makeRuleSetTwoDTables; null otherwise.
TwoDTableDataSet* twoDTablesOf(ConstraintRefSet* ruleSet);

} // namespace ZELK
