/*
 * Keeps the value tables of constraint rules: symmetric grids whose rows and columns are named
 * entities, where a cell missing from a table is looked up in its parent table. A set keys the
 * tables by constraint and factor values, makes them on demand through a context over the rule
 * set, and reads and writes them as XML. A table fetched only for display waits apart and joins
 * the stored ones when its first cell is stored. Tables point at entity name lists owned by the
 * set, so those lists are updated in place, after the tables' cells have been adjusted.
 */
#include "zelk_2dtable.h"

#include "Properties.h"
#include "XmlHelper.h"
#include "zelk_constraintdef.h"
#include "zelk_errors.h"
#include "zelk_factordef.h"
#include "zelk_modelcontext.h"

#include <memory>
#include <utility>
#include <vector>

using UlmarGenerics::XmlHelper;
using UlmarGenerics::Properties::BaseProperty;
using UlmarGenerics::Properties::TextProperty;

namespace ZELK {

namespace {

// Where a read failed, for the log: file, line and element path.
void logReadPlace(const XmlHelper& xml, const char* what)
{
    // The byte array made by toLocal8Bit lives until the end of this statement, which is what
    // keeps the constData pointer valid during the call. Splitting the statement would need a
    // named array.
    gen__log_write("ERROR", "%s: %s\n", xml.currentPlace().toLocal8Bit().constData(), what);
}

// Counts the bytes before the first zero, so 3, 1, 0, 0 gives 2 and 3, 0, 2 gives 1. writeToXML
// compares this count with that of a rule's key to see whether both were built from equally many
// factors.
int leadingFactorBytes(const KeyType& key)
{
    // The bound is tested before the byte is read; a key with no zero byte stops at
    // ZELK_TOTAL_MAX_FACTORS without reading past the array.
    int count = 0;
    while (count < ZELK_TOTAL_MAX_FACTORS && key.mFactorBytes[count] != 0)
        ++count;
    return count;
}

} // namespace

// Null entries are skipped, so the result can be shorter than the input and positions in the two
// lists need not agree.
FactorTexts factorTexts(const QList<FactorValue*>& values)
{
    FactorTexts texts;
    for (const FactorValue* value : values) {
        if (value)
            texts.append(qMakePair(value->getName(), value->getValue()));
    }
    return texts;
}

// ================================================================================================
// Cells
// ================================================================================================

_2dEntity::_2dEntity(const QString& a, const QString& b)
{
    // Putting the smaller name first makes a cell independent of which name was the row: ("Via",
    // "Pad") and ("Pad", "Via") both become first "Pad", second "Via". The comparison goes by
    // character code, so "B" (66) comes before "a" (97).
    if (QString::compare(b, a, Qt::CaseSensitive) < 0) {
        mFirst = b;
        mSecond = a;
    } else {
        mFirst = a;
        mSecond = b;
    }
}

_2dEntity::~_2dEntity() = default;

// Orders by the first name, then by the second, which is also the order in which newly added cells
// are written. Keys should come from the two-name constructor: the fields can be filled directly,
// as readFromXML does, and such a pair has to be rebuilt before it is used as a key.
bool _2dEntity::operator<(const _2dEntity& other) const
{
    const int byFirst = QString::compare(mFirst, other.mFirst, Qt::CaseSensitive);
    // A pair and its mirror image, (A, B) against (B, A), count as neither less nor greater, so a
    // map sees them as one key. Two pairs that the constructor has ordered cannot be mirror images
    // unless they are equal.
    if (byFirst < 0)
        return !(mFirst == other.mSecond && mSecond == other.mFirst);
    if (byFirst == 0)
        return QString::compare(mSecond, other.mSecond, Qt::CaseSensitive) < 0;
    return false;
}

TwoDTableDataItem::TwoDTableDataItem(TwoDTableData* owner, const QVariant& value, bool modified)
    : mOwner(owner), mValue(value), mModified(modified)
{
}

TwoDTableDataItem::~TwoDTableDataItem() = default;

// ================================================================================================
// Entity lists
// ================================================================================================

TwoDTableEntities::TwoDTableEntities(const TwoDTableEntities& other)
    : mNames(other.mNames ? new QStringList(*other.mNames) : nullptr), mBaseTypes(other.mBaseTypes)
{
}

// Tables hold plain pointers to the name list inside an entity list, so the assignment must not
// exchange that list for a new object while tables refer to it.
TwoDTableEntities& TwoDTableEntities::operator=(const TwoDTableEntities& other)
{
    if (this == &other)
        return *this;
    // An existing list is overwritten where it stands, and its address stays good for the tables
    // built on it. A new list is allocated only when there was none, and then no table can be
    // pointing at it.
    if (other.mNames) {
        if (mNames)
            *mNames = *other.mNames;
        else
            mNames.reset(new QStringList(*other.mNames));
    }
    mBaseTypes = other.mBaseTypes;
    return *this;
}

TwoDTableEntities::~TwoDTableEntities() = default;

// A name counts as present only if the base type map and the name list both hold it. Missing from
// the map is a plain no; in the map but not in the list is a broken invariant, which fails the
// check and is answered with false.
bool TwoDTableEntities::contains(const QString& name)
{
    if (!mBaseTypes.contains(name))
        return false;
    return guarded(false, [&] {
        ZELK_ASSERT(mNames != NULL && mNames->contains(name));
        return true;
    });
}

bool TwoDTableEntities::remove(const QString& name)
{
    if (!contains(name))
        return false;
    // Both containers are changed together, since contains checks that they agree. The list is the
    // one tables point at, so row and column indexes behind the removed name move down by one.
    mNames->removeAll(name);
    mBaseTypes.remove(name);
    return true;
}

// Names that are not present are left out, so the result may be shorter than the request. The
// positions are iterators into this object's map and are good only while the object lives and its
// map is unchanged.
QList<TwoDTableEntities::Position> TwoDTableEntities::findAll(const QStringList& names)
{
    QList<Position> positions;
    for (const QString& name : names) {
        if (contains(name))
            positions.append(find(name));
    }
    return positions;
}

// A name added twice keeps its first base type: after add("A", "x"), a call add("A", "y") changes
// nothing and returns the position that still holds "x". New names go to the end of the list, so
// existing indexes stay as they are.
TwoDTableEntities::Position TwoDTableEntities::add(const QString& name, const QString& baseType)
{
    if (!mBaseTypes.contains(name)) {
        if (!mNames)
            mNames.reset(new QStringList());
        mNames->append(name);
        mBaseTypes.insert(name, baseType);
    }
    return mBaseTypes.constFind(name);
}

// ================================================================================================
// One table
// ================================================================================================

TwoDTableData::TwoDTableData(const QStringList* rowNames, const QStringList* columnNames, TwoDTableData* parent)
    : UlmarGenerics::UnitsSensitiveEntity(UlmarGenerics::Units::NoUnits), mRowNames(rowNames),
      mColumnNames(columnNames), mParent(parent)
{
}

// Cells are copied deeply, because each table deletes its own cells on destruction. The name lists
// and the parent are shared by pointer with the source and must outlive the copy too. The copied
// cells are marked as modified whatever their state in the source.
TwoDTableData::TwoDTableData(const TwoDTableData& other)
    : BaseEntity(other), UlmarGenerics::UnitsSensitiveEntity(other), mRowNames(other.mRowNames),
      mColumnNames(other.mColumnNames), mParent(other.mParent), mValueType(other.mValueType),
      mMinValue(other.mMinValue), mMaxValue(other.mMaxValue), mModified(other.mModified)
{
    if (other.mEntries) {
        mEntries.reset(new EntryMap());
        for (auto it = other.mEntries->cbegin(); it != other.mEntries->cend(); ++it)
            mEntries->insert(it.key(), new TwoDTableDataItem(this, it.value()->getValue(), true));
    }
}

TwoDTableData::~TwoDTableData()
{
    if (mEntries)
        qDeleteAll(*mEntries);
}

// An index outside the list, or a missing list, gives an empty name instead of an error. cellKey
// then builds a key with that empty name.
QString TwoDTableData::getRowName(int index) const
{
    return mRowNames && index >= 0 && index < mRowNames->size() ? mRowNames->at(index) : QString();
}

QString TwoDTableData::getColumnName(int index) const
{
    return mColumnNames && index >= 0 && index < mColumnNames->size() ? mColumnNames->at(index) : QString();
}

// Since the key orders its names, row "B" with column "A" reaches the same cell as row "A" with
// column "B". A value therefore needs to be stored only once for both halves of the grid.
_2dEntity TwoDTableData::cellKey(int row, int column) const
{
    return _2dEntity(getRowName(row), getColumnName(column));
}

// Walks from this table up through its parents and returns the first cell found. A stored cell
// ends the walk even when its value is null, which is how a table hides an inherited value. The
// result may belong to a parent, so changing it through this pointer would change the parent's
// table.
TwoDTableDataItem* TwoDTableData::findItem(const _2dEntity& key) const
{
    for (const TwoDTableData* table = this; table; table = table->mParent) {
        if (table->mEntries) {
            if (TwoDTableDataItem* item = table->mEntries->value(key, nullptr))
                return item;
        }
    }
    return nullptr;
}

TwoDTableDataItem* TwoDTableData::getItem(int row, int column) const { return findItem(cellKey(row, column)); }

void TwoDTableData::removeOwnItem(const _2dEntity& key)
{
    // take gives a null pointer for a key that is not there, and deleting null does nothing, so a
    // missing cell needs no test.
    if (mEntries)
        delete mEntries->take(key);
}

void TwoDTableData::removeItem(int row, int column) { removeOwnItem(cellKey(row, column)); }

QVariant TwoDTableData::getValue(int row, int column) const
{
    TwoDTableDataItem* item = getItem(row, column);
    return item ? item->getValue() : QVariant();
}

// Asks the parent by index, and the parent turns the indexes into names through its own lists.
// This relies on both tables listing their entities in the same order.
QVariant TwoDTableData::getParentValue(int row, int column) const
{
    return mParent ? mParent->getValue(row, column) : QVariant();
}

// Stores a cell in this table itself, never in a parent, and returns whether anything changed. It
// leaves the table's own modified flag to the caller: setValue sets it, while reading from a file
// does not.
bool TwoDTableData::setItem(const _2dEntity& key, const QVariant& value)
{
    if (!mEntries)
        mEntries.reset(new EntryMap());
    TwoDTableDataItem* item = mEntries->value(key, nullptr);
    if (!item) {
        mEntries->insert(key, new TwoDTableDataItem(this, value, true));
        // The pointer is cleared before the call, so a table joins its set once only. The cell is
        // already in the map by then, so the table enters the stored ones with its content.
        if (TwoDTableDataSet* set = std::exchange(mJoinsOnWrite, nullptr))
            set->join(this);
        return true;
    }
    // Null and empty values can compare equal, so nullness is compared separately. Without that
    // test, a change from empty to null could be taken for no change.
    if (item->getValue() == value && item->getValue().isNull() == value.isNull())
        return false;
    item->setValue(value);
    item->setModified(true);
    return true;
}

// Keeps a cell of its own only where this table differs from its parent. With 5 in the parent,
// storing 7 makes an own cell, and storing 5 removes it again, so the table then follows the
// parent if that becomes 6.
void TwoDTableData::setValue(int row, int column, const QVariant& value)
{
    const _2dEntity key = cellKey(row, column);
    // A store that changes nothing must not clear the mark of an earlier change: the table
    // would then not be saved.
    bool changed = false;
    // With 5 in the parent, clearing the cell drops the own value, still finds the inherited 5,
    // and stores a null cell to hide it. The parent branch below then calls setItem again, which
    // reports no change, and "|| changed" keeps the earlier result.
    if (value.isNull()) {
        removeOwnItem(key);
        if (!getValue(row, column).isNull())
            changed = setItem(key, value) || changed;
    }
    if (mParent) {
        const QVariant inherited = mParent->getValue(row, column);
        // An equal inherited value makes an own cell redundant, and keeping it would cut the table
        // off from later changes in the parent.
        if (inherited == value && inherited.isNull() == value.isNull())
            removeOwnItem(key);
        else
            changed = setItem(key, value) || changed;
    } else {
        // setItem stands on the left of the "or" on purpose: the other way round, an earlier
        // change would short-circuit the expression and the value would not be stored.
        changed = setItem(key, value) || changed;
    }
    if (changed)
        mModified = true;
}

void TwoDTableData::clearEntries()
{
    if (mEntries)
        qDeleteAll(*mEntries);
    mEntries.reset();
}

// Drops the cells in which either name is in the list. Cells inherited from a parent are not
// touched here; applyEntityChanges calls this for the stored tables one by one.
void TwoDTableData::removeEntities(const QStringList& names)
{
    guarded(0, [&] {
        if (!mEntries)
            return 0;
        for (auto it = mEntries->begin(); it != mEntries->end();) {
            if (names.contains(it.key().first()) || names.contains(it.key().second())) {
                delete it.value();
                // erase returns the next position, so the iterator moves forward only in the other
                // branch. The cell has to be deleted before, as the map holds plain pointers and
                // erase frees only the node.
                it = mEntries->erase(it);
            } else {
                ++it;
            }
        }
        return 0;
    });
}

void TwoDTableData::initFromBaseTypes(const QList<TwoDTableEntities::Position>& positions)
{
    for (const TwoDTableEntities::Position& position : positions)
        initFromBaseType(position);
}

// Gives a new entity the values of its base type. If X has base type B and the table holds (B, C)
// = 4, then X with C becomes 4 as well, overwriting an own cell that is already there. Only this
// table's own cells are copied, not those it inherits.
void TwoDTableData::initFromBaseType(TwoDTableEntities::Position position)
{
    if (!mEntries)
        return;
    const QString entity = position.key();
    const QString baseType = position.value();
    // setItem inserts into the very map being read, which could disturb a running loop or let it
    // meet the cells just added. The values are therefore collected first and stored afterwards.
    QList<QPair<_2dEntity, QVariant>> snapshot;
    for (auto it = mEntries->cbegin(); it != mEntries->cend(); ++it) {
        if (it.value())
            snapshot.append(qMakePair(it.key(), it.value()->getValue()));
    }
    for (const auto& cell : snapshot) {
        if (cell.first.first() == baseType)
            setItem(_2dEntity(entity, cell.first.second()), cell.second);
        else if (cell.first.second() == baseType)
            setItem(_2dEntity(cell.first.first(), entity), cell.second);
    }
}

// Sets the mark on the table and on its own cells, whereas setModified leaves the cells alone.
// Parent tables are not affected.
void TwoDTableData::setModifiedAll(bool flag)
{
    if (mEntries) {
        for (TwoDTableDataItem* item : *mEntries)
            item->setModified(flag);
    }
    mModified = flag;
}

// Looks only at this table's own cells, so an inherited value counts as unmodified here even if it
// was changed in the parent.
bool TwoDTableData::isItemModified(int row, int column) const
{
    if (!mEntries)
        return false;
    TwoDTableDataItem* item = mEntries->value(cellKey(row, column), nullptr);
    return item && item->isModified();
}

// The properties keep pointers to the three strings, which must outlive the reading or writing
// done with them. Both directions use this one list, so the names in the file cannot drift apart.
void TwoDTableData::getEntryProperties(QList<BaseProperty*>& properties, _2dEntity& key, QString& valueText)
{
    properties.append(new TextProperty("m2dTableEntity1", &key.mFirst));
    properties.append(new TextProperty("m2dTableEntity2", &key.mSecond));
    properties.append(new TextProperty("m2dTableValue", &valueText));
}

int TwoDTableData::readFromXML(XmlHelper& xml)
{
    return forEachChildElement(xml, [&](const QString& /*childName*/) {
        _2dEntity read; // the names as stored; the key orders them
        QString valueText;
        PropertyList properties;
        getEntryProperties(properties.items, read, valueText);
        ZELK_STATUS(BaseProperty::readPropertiesFromXML(xml, properties.items));
        // Rebuilding the pair puts the names in order: an entry stored as "Z", "A" becomes the
        // cell ("A", "Z") and is written back that way round. Using setItem stores the value as
        // read, without dropping it for being equal to the parent's. If a cell occurs twice, the
        // later value wins.
        setItem(_2dEntity(read.first(), read.second()), QVariant(valueText));
        mReadOrder.append(_2dEntity(read.first(), read.second()));
        return 0;
    });
}

// Needs existing entries; writeTable leaves empty tables out before it gets here. A null value is
// written as an empty text.
int TwoDTableData::writeEntries(XmlHelper& xml)
{
    ZELK_CHECK_AS(mEntries != nullptr, "mEntries != 0", StatusInternal);
    ZELK_STATUS(xml.openNewNode("TableEntries"));
    // The cells the file held first, in its order, then the new ones in the key's order.
    QMap<_2dEntity, bool> written;
    const auto writeEntry = [&](EntryMap::const_iterator it) {
        // A cell may be offered more than once, from a repeated entry in the read order or again
        // in the final pass over the map. This test lets it through the first time only.
        if (written.contains(it.key()))
            return 0;
        written.insert(it.key(), true);
        _2dEntity key = it.key();
        const QVariant value = it.value() ? it.value()->getValue() : QVariant();
        QString valueText = value.isNull() ? QString() : value.toString();
        PropertyList properties;
        getEntryProperties(properties.items, key, valueText);
        return BaseProperty::writePropertiesToXML(xml, properties.items);
    };
    for (const _2dEntity& read : std::as_const(mReadOrder)) {
        const auto it = mEntries->constFind(read);
        // The read order is not trimmed when cells are removed, so a remembered key may no longer
        // have a cell and is passed over.
        if (it != mEntries->cend())
            ZELK_STATUS(writeEntry(it));
    }
    for (auto it = mEntries->cbegin(); it != mEntries->cend(); ++it)
        ZELK_STATUS(writeEntry(it));
    ZELK_STATUS(xml.closeNewNode("TableEntries"));
    return 0;
}

// ================================================================================================
// The set of tables
// ================================================================================================

TwoDTableContext::~TwoDTableContext() = default;

TwoDTableDataSet::TwoDTableDataSet(TwoDTableContext* parent)
    : UlmarGenerics::UnitsSensitiveEntity(UlmarGenerics::Units::NoUnits), mParent(parent)
{
    setTag("Constraint2DTableSet");
    setUnits(0);
}

// A table sits in the stored or in the unwritten map, not in both, since moving it takes it out of
// the other one. The entity lists by pair and by type come from separate createEntities calls, so
// deleting both collections frees nothing twice.
TwoDTableDataSet::~TwoDTableDataSet()
{
    qDeleteAll(mTables);
    qDeleteAll(mUnwritten);
    for (const auto& pair : mEntitiesByPair) {
        delete pair.first;
        delete pair.second;
    }
    qDeleteAll(mEntitiesByType);
}

void TwoDTableDataSet::getProperties(QList<BaseProperty*>& properties)
{
    properties.append(new TextProperty("mName", &d.mName));
    properties.append(new TextProperty("mUnitsType", &d.mUnitsType));
}

// Returns the two entity types that span a constraint's table. A parent constraint is asked for
// the factors it shares, other constraints for their own. Unless there are exactly two, the pair
// is empty, and makeTable takes that to mean the constraint has no table.
TwoDTableDataSet::TypePair TwoDTableDataSet::getEntityTypes(const KeyType& key)
{
    return guarded(TypePair(), [&] {
        ZELK_ASSERT(mParent != NULL);
        IConstraintDef* constraintDef = mParent->getConstraintDefById(key.mConstraintId);
        ZELK_ASSERT(constraintDef != NULL);
        IConstraintDef::Data* data = constraintDef->data();
        const QStringList types = data->getConstraintType() == ConstraintType::Parent
                                      ? mParent->getSharedAffectingFactors(data->name(), 2)
                                      : mParent->getAffectingFactors(data->name(), 2);
        return types.size() == 2 ? TypePair(types.at(0), types.at(1)) : TypePair();
    });
}

// Builds the list of options with the first term value of each as its base type; options without
// term values are left out. If that leaves none, the object exists but has no name list, a case
// makeTable tests for. The caller owns the result.
TwoDTableEntities* TwoDTableDataSet::createEntities(const QString& entityType)
{
    const QStringList options = mParent->getFactorOptions(entityType);
    if (options.isEmpty())
        return nullptr;
    // Held until it is whole: a lookup below may raise.
    auto entities = std::make_unique<TwoDTableEntities>();
    for (const QString& option : options) {
        const QStringList baseTypes = mParent->getTermValues(option);
        if (!baseTypes.isEmpty())
            entities->add(option, baseTypes.first());
    }
    return entities.release();
}

// Tables of the same type pair share these lists, which is why the result is cached and stays
// owned by the set. The order of the types matters: (A, B) and (B, A) are separate entries.
QPair<TwoDTableEntities*, TwoDTableEntities*> TwoDTableDataSet::getEntities(const TypePair& types)
{
    auto it = mEntitiesByPair.constFind(types);
    if (it != mEntitiesByPair.constEnd())
        return it.value();
    const auto pair = qMakePair(createEntities(types.first), createEntities(types.second));
    mEntitiesByPair.insert(types, pair);
    return pair;
}

// A failed lookup is cached as null as well and is not repeated until updateEntitiesOfType
// replaces the entry. These lists are separate objects from those the tables point at.
TwoDTableEntities* TwoDTableDataSet::getEntitiesOfType(const QString& entityType)
{
    auto it = mEntitiesByType.constFind(entityType);
    if (it != mEntitiesByType.constEnd())
        return it.value();
    TwoDTableEntities* entities = guarded<TwoDTableEntities*>(nullptr, [&] {
        ZELK_ASSERT(mParent != NULL);
        return createEntities(entityType);
    });
    mEntitiesByType.insert(entityType, entities);
    return entities;
}

QString TwoDTableDataSet::getBaseType(const QString& entityType, const QString& entityName)
{
    TwoDTableEntities* entities = getEntitiesOfType(entityType);
    return entities ? entities->getBaseType(entityName) : QString();
}

// Finds the key of the table to inherit from. When there is none, the returned key has no factor
// bytes, and callers test for that. A constraint that stands directly under a group has no parent
// table. Failed checks raise here, so the callers in this class wrap the call in guarded.
KeyType TwoDTableDataSet::getParentKey(const KeyType& key)
{
    KeyType parentKey(FirstTableKeyId);
    ZELK_ASSERT(key.mConstraintId != FirstTableKeyId);
    if (key.mConstraintId == 0 || !mParent)
        return parentKey;
    IConstraintDef* constraintDef = mParent->getConstraintDefById(key.mConstraintId);
    ZELK_ASSERT(constraintDef != NULL);
    const QString groupName = constraintDef->data()->group();
    if (mParent->isGroup(groupName))
        return parentKey;
    IConstraintDef* parentConstraintDef = mParent->getConstraintDef(groupName);
    ZELK_ASSERT(parentConstraintDef != NULL);
    // The parent key reuses the factor bytes unchanged, which makes sense only if both constraints
    // have equally many factors. Constraint 7 under constraint 4, with two factors each, gives id
    // 4 and the same bytes; with three against two there is no parent table.
    if (mParent->getFactorNames(constraintDef->data()->name()).size() ==
        mParent->getFactorNames(parentConstraintDef->data()->name()).size()) {
        parentKey = key;
        parentKey.mConstraintId = parentConstraintDef->data()->getId();
    }
    return parentKey;
}

// Makes a table without registering it; the caller puts it in a map and thereby hands it to the
// set. Units are taken from the set at this moment.
TwoDTableData* TwoDTableDataSet::makeTable(const KeyType& key, TwoDTableData* parentTable)
{
    const TypePair types = getEntityTypes(key);
    if (types.first.isEmpty() && types.second.isEmpty())
        return nullptr;
    const auto entities = getEntities(types);
    if (!entities.first || !entities.second || !entities.first->getEntityNames() || !entities.second->getEntityNames())
        return nullptr;
    auto* table = new TwoDTableData(entities.first->getEntityNames(), entities.second->getEntityNames(), parentTable);
    table->setTableUnits(getUnits());
    return table;
}

// Returns the stored table or makes and stores one, creating missing parent tables first by
// calling itself with the parent key. The recursion ends at a key without factor bytes. Null means
// the constraint can have no table, and in that case nothing is stored for the key.
TwoDTableData* TwoDTableDataSet::getOrCreateTable(const KeyType& key)
{
    if (key.mConstraintId == FirstTableKeyId)
        return nullptr;
    if (TwoDTableData* stored = findTable(key))
        return stored;
    return guarded<TwoDTableData*>(nullptr, [&]() -> TwoDTableData* {
        TwoDTableData* parentTable = nullptr;
        const KeyType parentKey = getParentKey(key);
        if (parentKey.hasFactorBytes())
            parentTable = getOrCreateTable(parentKey);
        // A table that was only shown so far becomes the stored one: whoever shows it sees
        // what is written into it.
        if (TwoDTableData* shown = mUnwritten.take(key)) {
            // The table is being stored right here, so its next write must not make it join again.
            shown->mJoinsOnWrite = nullptr;
            shown->setParentTable(parentTable);
            mTables.insert(key, shown);
            return shown;
        }
        TwoDTableData* table = makeTable(key, parentTable);
        if (table)
            mTables.insert(key, table);
        return table;
    });
}

// Lets a table be looked at without leaving an empty one among the stored tables. The result waits
// in mUnwritten, owned by the set, and moves over on its first stored cell. Repeated calls return
// the same object until then.
TwoDTableData* TwoDTableDataSet::getTableToShow(const KeyType& key)
{
    if (key.mConstraintId == FirstTableKeyId)
        return nullptr;
    if (TwoDTableData* stored = findTable(key))
        return stored;
    return guarded<TwoDTableData*>(nullptr, [&]() -> TwoDTableData* {
        // Only an existing parent table is inherited from; the parent's table is made when
        // this one joins the tables.
        const KeyType parentKey = getParentKey(key);
        TwoDTableData* parentTable = parentKey.hasFactorBytes() ? findTable(parentKey) : nullptr;
        if (TwoDTableData* shown = mUnwritten.value(key, nullptr)) {
            // The parent is looked up afresh on each call, because its table may have been stored
            // or deleted since the last one.
            shown->setParentTable(parentTable);
            return shown;
        }
        TwoDTableData* table = makeTable(key, parentTable);
        if (!table)
            return nullptr;
        table->mJoinsOnWrite = this;
        table->mJoinKey = key;
        mUnwritten.insert(key, table);
        return table;
    });
}

// Called by the table itself from setItem when its first cell is stored. It creates the parent
// table that getTableToShow did not, then moves the table from one map to the other, keeping the
// object and so the pointers held by those who show it.
void TwoDTableDataSet::join(TwoDTableData* table)
{
    const KeyType key = table->mJoinKey;
    // Only the table registered under its key may join; otherwise it could displace another one.
    if (mUnwritten.value(key, nullptr) != table)
        return;
    // Made as getOrCreateTable makes it, so the table is found, written and inherits as before.
    guarded(0, [&] {
        const KeyType parentKey = getParentKey(key);
        if (parentKey.hasFactorBytes() && !table->parentTable())
            table->setParentTable(getOrCreateTable(parentKey));
        return 0;
    });
    mUnwritten.remove(key);
    mTables.insert(key, table);
}

QString TwoDTableDataSet::getConstraintName(const KeyType& key)
{
    if (key.mConstraintId == 0 || !mParent)
        return QString();
    IConstraintDef* definition = mParent->getConstraintDefById(key.mConstraintId);
    return definition ? definition->data()->name() : QString();
}

// Counts stored tables only: one that has merely been shown does not make this true.
bool TwoDTableDataSet::hasTables(const QString& constraintName)
{
    ZELK_ASSERT(mParent != NULL);
    const int id = mParent->getConstraintId(constraintName);
    if (id < 0)
        return false;
    for (auto it = mTables.cbegin(); it != mTables.cend(); ++it) {
        // The cast comes after the test for a negative id. An unknown constraint with id -1 would
        // otherwise turn into 4294967295 and be compared as if it were a real id.
        if (it.key().mConstraintId == static_cast<quint32>(id))
            return true;
    }
    return false;
}

// Tables that inherited from the deleted one are attached to its own parent, so they go on
// inheriting from further up. The table leaves the map first and is freed last, and pointers to it
// held elsewhere end here.
void TwoDTableDataSet::deleteTable(const KeyType& key)
{
    TwoDTableData* table = mTables.take(key);
    if (!table)
        return;
    // A Leaf's table may inherit from this one: it must not point at a deleted table.
    for (const auto* tables : {&mTables, &mUnwritten}) {
        for (TwoDTableData* other : *tables) {
            if (other && other->parentTable() == table)
                other->setParentTable(table->parentTable());
        }
    }
    delete table;
}

// Gives the rule with the new factor values a copy of the old rule's table. Nothing happens if the
// old rule has no table or both value lists give the same key. A table that already exists under
// the new key is kept as it is.
void TwoDTableDataSet::copyTable(const QString& constraintName, const QList<FactorValue*>& oldValues,
                                 const QList<FactorValue*>& newValues)
{
    if (!mParent) {
        logFailedCheck("cRefSet != 0", __FILE__, __LINE__);
        return;
    }
    const KeyType oldKey = mParent->makeRuleKey(constraintName, factorTexts(oldValues), UlmarGenerics::Units::NoUnits);
    const KeyType newKey = mParent->makeRuleKey(constraintName, factorTexts(newValues), UlmarGenerics::Units::NoUnits);
    TwoDTableData* oldTable = findTable(oldKey);
    if (!oldTable || oldKey == newKey)
        return;
    if (!findTable(newKey)) {
        auto* new2dTable = new TwoDTableData(*oldTable);
        mTables.insert(newKey, new2dTable);
    } else if (!(oldValues.count() > newValues.count())) {
        logFailedCheck("oldFactorValues.count() > newFactorValues.count()", __FILE__, __LINE__);
    }
}

void TwoDTableDataSet::removeTable(const QString& constraintName, const QList<FactorValue*>& values)
{
    if (!mParent) {
        logFailedCheck("cRefSet != 0", __FILE__, __LINE__);
        return;
    }
    deleteTable(mParent->makeRuleKey(constraintName, factorTexts(values), UlmarGenerics::Units::NoUnits));
}

void TwoDTableDataSet::pruneTables(const QString& constraintName, const QList<KeyType>& keysToKeep)
{
    if (!mParent) {
        logFailedCheck("cRefSet != 0", __FILE__, __LINE__);
        return;
    }
    const int id = mParent->getConstraintId(constraintName);
    if (id < 0)
        return;
    // deleteTable changes the map, so the loop runs over a copy of the keys and not over the map
    // itself.
    const QList<KeyType> keys = mTables.keys();
    for (const KeyType& key : keys) {
        if (key.mConstraintId == static_cast<quint32>(id) && !keysToKeep.contains(key))
            deleteTable(key);
    }
}

// With an empty list of keys to keep, pruning removes all stored tables of the constraint.
void TwoDTableDataSet::removeTables(const QString& constraintName) { pruneTables(constraintName, QList<KeyType>()); }

// Compares the new names with the old ones and passes the difference on to the tables. Old X, Y
// against new Y, Z gives X as removed and Z as added. With "all" set, all new names count as added
// and none as removed, so the base type values are copied again and oldEntities is not used.
bool TwoDTableDataSet::updateEntities(TwoDTableEntities* newEntities, TwoDTableEntities* oldEntities, bool all)
{
    if (!newEntities || !newEntities->getEntityNames())
        return false;
    const QStringList& newEntityNames = *newEntities->getEntityNames();
    QStringList removed;
    QStringList added;
    if (all) {
        added = newEntityNames;
    } else {
        ZELK_ASSERT(oldEntities != NULL);
        const QStringList* entityNames = oldEntities->getEntityNames();
        ZELK_ASSERT(entityNames != NULL);
        for (const QString& name : *entityNames) {
            if (!newEntityNames.contains(name))
                removed.append(name);
        }
        for (const QString& name : newEntityNames) {
            if (!entityNames->contains(name))
                added.append(name);
        }
        if (removed.isEmpty() && added.isEmpty())
            return false;
    }
    applyEntityChanges(removed, newEntities->findAll(added));
    return true;
}

// Removal runs first, so that cells of a vanished name are gone before the new names copy values
// from their base types. The positions point into the new entity list, which must stay unchanged
// until this returns.
void TwoDTableDataSet::applyEntityChanges(const QStringList& removed, const QList<TwoDTableEntities::Position>& added)
{
    for (TwoDTableData* table : std::as_const(mTables)) {
        checkTable(table);
        table->removeEntities(removed);
        table->initFromBaseTypes(added);
    }
}

// Builds the type's entity list anew and brings the tables and the cached lists in line with it.
// Pointers from an earlier getEntitiesOfType call are invalid afterwards, because that entry is
// deleted and rebuilt.
bool TwoDTableDataSet::updateEntitiesOfType(const QString& entityType, bool all)
{
    if (!mParent)
        return false;
    std::unique_ptr<TwoDTableEntities> fresh(createEntities(entityType));
    bool changed = false;
    for (auto it = mEntitiesByPair.begin(); it != mEntitiesByPair.end(); ++it) {
        if (it.key().first == entityType && it.value().first) {
            // The comparison needs the old list, so the copy into it follows only after the tables
            // are done. If no new list could be made, updateEntities returns false and the null
            // pointer is not dereferenced.
            if (updateEntities(fresh.get(), it.value().first, all)) {
                *it.value().first = *fresh;
                changed = true;
            }
        }
        if (it.key().second == entityType && it.value().second) {
            if (updateEntities(fresh.get(), it.value().second, all)) {
                *it.value().second = *fresh;
                changed = true;
            }
        }
    }
    delete mEntitiesByType.take(entityType);
    mEntitiesByType.insert(entityType, createEntities(entityType));
    return changed;
}

void TwoDTableDataSet::checkTable(TwoDTableData* table) { ZELK_ASSERT(table != NULL); }

// An empty name marks all stored tables including their cells; a given name marks only the flag of
// that constraint's tables. With no stored tables the call returns at once and leaves the set's
// own flag as it was.
void TwoDTableDataSet::setModified(const QString& constraintName, bool flag)
{
    if (mTables.isEmpty())
        return;
    guarded(0, [&] {
        for (auto it = mTables.cbegin(); it != mTables.cend(); ++it) {
            TwoDTableData* table = it.value();
            ZELK_ASSERT(table != NULL);
            if (constraintName.isEmpty()) {
                table->setModifiedAll(flag);
                continue;
            }
            ZELK_ASSERT(mParent != NULL);
            IConstraintDef* constraintDef = mParent->getConstraintDefById(it.key().mConstraintId);
            ZELK_ASSERT(constraintDef != NULL);
            if (constraintDef->data()->name() == constraintName)
                table->setModified(flag);
        }
        return 0;
    });
    mModified = flag;
}

// The set's flag alone is not enough: setModified for one constraint can clear it while tables of
// others are still marked. Tables in mUnwritten are not asked, as storing a first cell moves them
// to mTables.
bool TwoDTableDataSet::isModified()
{
    if (mModified)
        return true;
    for (TwoDTableData* table : std::as_const(mTables)) {
        if (table && table->isModified())
            return true;
    }
    return false;
}

bool TwoDTableDataSet::hasModifiedTableOf(quint32 constraintId) const
{
    // Keys order by their id first: the constraint's tables are one range.
    KeyType first;
    // The remaining fields of this search key must not order after those of a real key, or
    // lowerBound would skip tables. For id 5 the loop starts at the first key with that id and
    // stops at the first one with a higher id.
    first.mConstraintId = constraintId;
    for (auto it = mTables.lowerBound(first); it != mTables.cend() && it.key().mConstraintId == constraintId; ++it)
        if (it.value() && it.value()->isModified())
            return true;
    return false;
}

bool TwoDTableDataSet::isTableModified(const KeyType& key) const
{
    TwoDTableData* table = findTable(key);
    return table && table->isModified();
}

void TwoDTableDataSet::setTableModified(const KeyType& key, bool flag)
{
    if (TwoDTableData* table = findTable(key))
        table->setModified(flag);
}

// ---- The file

int TwoDTableDataSet::readFromXML(XmlHelper& xml)
{
    // Read again (a revert): what the file does not hold must not survive it. The tables stay
    // as objects, unwritten, and those the file holds take their cells again.
    for (auto it = mTables.begin(); it != mTables.end(); it = mTables.erase(it)) {
        // Keeping the objects lets pointers held by a display survive a revert. getOrCreateTable
        // picks them up again by key for the tables found in the file; the others remain unwritten
        // and empty.
        TwoDTableData* table = it.value();
        table->clearEntries();
        table->setModified(false);
        table->mJoinsOnWrite = this;
        table->mJoinKey = it.key();
        mUnwritten.insert(it.key(), table);
    }
    const QString propsNode = BaseProperty::getNODE_PROPS();
    const auto readChild = [&](const QString& childName) -> int {
        if (childName.compare(propsNode, Qt::CaseInsensitive) == 0) {
            PropertyList properties;
            getProperties(properties.items);
            ZELK_STATUS(BaseProperty::readPropertiesFromXML(xml, properties.items));
            // The units have to be known before tables are made, since makeTable copies them from
            // the set. Upper and lower case do not matter; any other text, an empty one included,
            // ends the reading with an error.
            if (d.mUnitsType.compare("Imperial", Qt::CaseInsensitive) == 0)
                setUnits(0);
            else if (d.mUnitsType.compare("Metric", Qt::CaseInsensitive) == 0)
                setUnits(1);
            else {
                logReadPlace(xml, "units must be Imperial or Metric");
                ZELK_CHECK_AS(false, "d.mUnitsType != d.mUnitsType", StatusInternal);
            }
        } else if (childName.compare("TwoDTable", Qt::CaseInsensitive) == 0) {
            ZELK_STATUS(readTable(xml));
        }
        return 0;
    };
    if (const int failed = forEachChildElement(xml, readChild))
        return failed;
    // Storing the cells has marked them as modified, although they match the file. This clears the
    // marks of the tables and cells just read.
    setModified(QString(), false);
    return 0;
}

// The Factors element selects the table and TableEntries fills it, so Factors has to come first.
// The selection lives outside the lambda in order to last from one child element to the next.
int TwoDTableDataSet::readTable(XmlHelper& xml)
{
    if (!mParent)
        return 0;
    QString constraintName;
    ZELK_STATUS(xml.readAttr("mConstraintRef", constraintName, true));
    TwoDTableData* table = nullptr;
    return forEachChildElement(xml, [&](const QString& childName) {
        if (childName.compare("Factors", Qt::CaseInsensitive) == 0) {
            FactorTexts values;
            ZELK_STATUS(readFactors(xml, values));
            const KeyType key = mParent->makeRuleKey(constraintName, values, UlmarGenerics::Units::NoUnits);
            table = getOrCreateTable(key);
            if (!table)
                logReadPlace(xml, "the constraint and factor values can have no table");
            ZELK_CHECK_AS(table != nullptr, "_2dTable != 0", StatusInternal);
            mReadOrder.append(key);
        } else if (childName.compare("TableEntries", Qt::CaseInsensitive) == 0) {
            if (!table)
                logReadPlace(xml, "TableEntries before Factors");
            ZELK_CHECK_AS(table != nullptr, "_2dTable != 0", StatusInternal);
            ZELK_STATUS(table->readFromXML(xml));
        }
        return 0;
    });
}

int TwoDTableDataSet::readFactors(XmlHelper& xml, FactorTexts& values)
{
    return forEachChildElement(xml, [&](const QString& childName) {
        if (childName.compare("Factor", Qt::CaseInsensitive) == 0) {
            QString name;
            QString value;
            ZELK_STATUS(xml.readAttr("mName", name, true));
            ZELK_STATUS(xml.readAttr("mValue", value, true));
            values.append(qMakePair(name, QVariant(value)));
        }
        return 0;
    });
}

// Writes the tables constraint by constraint, matching table keys against the rule keys, because a
// table's factor values are taken from the rule with the same key. Tables whose key has a
// different number of leading factor bytes than the constraint's first rule are left out.
int TwoDTableDataSet::writeToXML(XmlHelper& xml)
{
    ZELK_CHECK_AS(mParent != nullptr, "mParent != 0", StatusInternal);
    ZELK_STATUS(mParent->writeSetProperties(xml));

    QString previousName = "none";
    QList<KeyType> ruleKeys;
    QStringList completed;
    auto byteCountMatches = [&](const KeyType& key) {
        return !ruleKeys.isEmpty() && leadingFactorBytes(key) == leadingFactorBytes(ruleKeys.first());
    };
    // The tables the file held first, in its order, then the new ones in the key's order.
    QList<KeyType> ordered;
    QMap<KeyType, bool> listed;
    // mReadOrder can name tables deleted since, or name a key twice after a second read. Only keys
    // that are still stored and not yet listed are taken.
    for (const KeyType& key : std::as_const(mReadOrder))
        if (mTables.contains(key) && !listed.contains(key)) {
            ordered.append(key);
            listed.insert(key, true);
        }
    for (auto it = mTables.cbegin(); it != mTables.cend(); ++it)
        if (!listed.contains(it.key()))
            ordered.append(it.key());
    for (const KeyType& orderedKey : std::as_const(ordered)) {
        KeyType tableKey = orderedKey;
        const QString name = getConstraintName(tableKey);
        // The rule keys are fetched when the name changes and reused for the following tables of
        // the same constraint.
        if (name != previousName) {
            ruleKeys = mParent->getRuleKeys(name);
            previousName = name;
            if (!byteCountMatches(tableKey))
                continue;
            if (!ruleKeys.contains(tableKey)) {
                const KeyType parentKey = guarded(KeyType(FirstTableKeyId), [&] { return getParentKey(tableKey); });
                if (parentKey.hasFactorBytes()) {
                    tableKey = parentKey;
                } else if (mParent->completeChildRules(name)) {
                    completed.append(name);
                    // The rules in the store have just been replaced by the completed ones, so the
                    // keys fetched before are out of date.
                    ruleKeys = mParent->getRuleKeys(name);
                }
                ZELK_CHECK_AS(ruleKeys.contains(tableKey), "keyToCRefs.contains(tableKey)", StatusInternal);
            }
        } else if (!byteCountMatches(tableKey)) {
            continue;
        }
        ZELK_STATUS(writeTable(xml, tableKey, name, tableKey));
    }
    // The completed rules were needed only to supply factor values for writing and are reduced
    // again once the last table is out.
    for (const QString& name : completed)
        mParent->removeRedundantChildRules(name);
    return 0;
}

// "key" selects the table and "ruleKey" the rule whose factor values are written. An empty table
// leaves no element in the file and counts as success, so the test comes before the first node is
// opened.
int TwoDTableDataSet::writeTable(XmlHelper& xml, const KeyType& key, const QString& constraintName,
                                 const KeyType& ruleKey)
{
    TwoDTableData* table = findTable(key);
    ZELK_CHECK_AS(table != nullptr, "_2dTable != 0", StatusInternal);
    if (table->isEmpty())
        return 0;
    ZELK_STATUS(xml.openNewNode("TwoDTable"));
    ZELK_STATUS(xml.writeAttr("mConstraintRef", constraintName));
    ZELK_STATUS(writeFactors(xml, constraintName, ruleKey));
    ZELK_STATUS(table->writeEntries(xml));
    ZELK_STATUS(xml.closeNewNode("TwoDTable"));
    return 0;
}

// Names and texts are paired by position, so getRuleFactorTexts has to deliver the texts in the
// order of getFactorNames. A missing text is written as an empty value: with three names and two
// texts, the third factor gets one.
int TwoDTableDataSet::writeFactors(XmlHelper& xml, const QString& constraintName, const KeyType& ruleKey)
{
    QStringList texts;
    const bool hasRule = mParent->getRuleFactorTexts(constraintName, ruleKey, texts);
    ZELK_CHECK_AS(hasRule, "cRef != 0", StatusInternal);
    const QStringList names = mParent->getFactorNames(constraintName);
    ZELK_STATUS(xml.openNewNode("Factors"));
    for (int i = 0; i < names.size(); ++i) {
        ZELK_STATUS(xml.openNewNode("Factor"));
        ZELK_STATUS(xml.writeAttr("mName", names.at(i)));
        ZELK_STATUS(xml.writeAttr("mValue", i < texts.size() ? texts.at(i) : QString()));
        ZELK_STATUS(xml.closeNewNode("Factor"));
    }
    ZELK_STATUS(xml.closeNewNode("Factors"));
    return 0;
}

// ================================================================================================
// The context over a rule set
// ================================================================================================

RuleSetTableContext::RuleSetTableContext(ConstraintRefSet* ruleSet) : mRuleSet(ruleSet) {}

// The other methods reach the rule set's data through here, so that a missing rule set fails the
// check at this one place.
ConstraintRefSetData* RuleSetTableContext::store() const
{
    ZELK_ASSERT(mRuleSet != NULL);
    return mRuleSet->data();
}

IConstraintDef* RuleSetTableContext::getConstraintDefById(quint32 id) { return store()->getConstraintDefById(id); }

IConstraintDef* RuleSetTableContext::getConstraintDef(const QString& name) { return store()->getConstraintDef(name); }

int RuleSetTableContext::getConstraintId(const QString& name) { return store()->getConstraintId(name); }

bool RuleSetTableContext::isGroup(const QString& name)
{
    ConstraintDefSet* definitions = store()->constraintDefSet();
    return definitions && definitions->isGroup(name);
}

QStringList RuleSetTableContext::getFactorNames(const QString& constraint)
{
    return store()->getFactorNames(constraint);
}

QStringList RuleSetTableContext::getAffectingFactors(const QString& constraint, int kind)
{
    return store()->getAffectingFactors(constraint, kind);
}

QStringList RuleSetTableContext::getSharedAffectingFactors(const QString& group, int kind)
{
    return store()->getSharedAffectingFactors(group, kind);
}

// An unknown factor gives an empty list, which createEntities turns into "no entities" and
// makeTable into "no table".
QStringList RuleSetTableContext::getFactorOptions(const QString& factor)
{
    FactorDef* definition = store()->getFactorDef(factor);
    return definition ? definition->getKeyOptions() : QStringList();
}

QStringList RuleSetTableContext::getTermValues(const QString& alias)
{
    QStringList values;
    return store()->getTermValues(values, alias);
}

// The list passed on holds plain pointers to values that are freed when this returns, so nothing
// may keep them beyond the call.
KeyType RuleSetTableContext::makeRuleKey(const QString& constraint, const FactorTexts& values, int units)
{
    // The values are owned here, so that a key check that raises (too many factors) frees them.
    std::vector<std::unique_ptr<FactorValue>> owned;
    QList<FactorValue*> list;
    owned.reserve(static_cast<size_t>(values.size()));
    for (const auto& value : values) {
        owned.push_back(std::make_unique<FactorValue>(value.first, value.second, UlmarGenerics::Units::NoUnits));
        list.append(owned.back().get());
    }
    return mRuleSet->makeRuleKey(constraint, list, units);
}

int RuleSetTableContext::writeSetProperties(XmlHelper& xml) { return ZELK::writeSetProperties(store(), xml); }

QList<KeyType> RuleSetTableContext::getRuleKeys(const QString& constraint)
{
    return store()->getFullValueMap(constraint).keys();
}

// Looks the key up in the same map that getRuleKeys lists, so a key from there is found here as
// long as the rules are not replaced in between. On false, "texts" is left untouched.
bool RuleSetTableContext::getRuleFactorTexts(const QString& constraint, const KeyType& key, QStringList& texts)
{
    ConstraintRef* rule = store()->getFullValueMap(constraint).value(key, nullptr);
    if (!rule)
        return false;
    texts.clear();
    for (const QString& name : getFactorNames(constraint))
        texts.append(rule->data()->getFactorValueText(name, UlmarGenerics::Units::NoUnits));
    return true;
}

// Replaces the constraint's rules with the full set collected for it. False means nothing was
// changed: the constraint is unknown, or no rules were collected. removeRedundantChildRules is its
// counterpart.
bool RuleSetTableContext::completeChildRules(const QString& constraint)
{
    IConstraintDef* definition = store()->getConstraintDef(constraint);
    if (!definition)
        return false;
    ParentChildConstraintHandler handler;
    handler.setConstraint(mRuleSet, definition);
    if (!handler.collectChildRules() || handler.getCollectedRules().isEmpty())
        return false;
    store()->replaceRules(constraint, handler.getCollectedRules());
    return true;
}

void RuleSetTableContext::removeRedundantChildRules(const QString& constraint)
{
    if (IConstraintDef* definition = store()->getConstraintDef(constraint))
        store()->removeRedundantChildRules(definition);
}

// The set keeps the address of the context stored beside it, so the two have to stay together in
// one object for their whole life.
RuleSetTwoDTables::RuleSetTwoDTables(ConstraintRefSet* owner) : mContext(owner), mTables(&mContext) {}

RuleSetTwoDTables::~RuleSetTwoDTables() = default;

// The object is created with new and handed over, so whoever receives it has to delete it.
TwoDTableStore* makeRuleSetTwoDTables(ConstraintRefSet* owner) { return new RuleSetTwoDTables(owner); }

namespace {
// Every rule store of the module gets the set's own tables: installed from here, above the store,
// when the module is loaded.
[[maybe_unused]] const bool gTablesInstalled = [] {
    // Only the side effect of this initialiser counts; the constant itself is not read. It runs
    // during static initialisation, whose order across source files is not fixed, so other static
    // initialisers must not count on the hook being set.
    installedModelHooks().makeTwoDTableStore = &makeRuleSetTwoDTables;
    return true;
}();
} // namespace

TwoDTableDataSet* twoDTablesOf(ConstraintRefSet* ruleSet)
{
    if (!ruleSet || !ruleSet->data())
        return nullptr;
    // The store is known only by its interface and may be of another kind. The cast gives null for
    // that case and for a missing store alike, so callers must be ready for null.
    auto* tables = dynamic_cast<RuleSetTwoDTables*>(ruleSet->data()->twoDTables());
    return tables ? &tables->tables() : nullptr;
}

} // namespace ZELK
