/*
 * Turns the rules of one constraint into table rows and writes edits of the value column back to
 * the rule set. setConstraints fills the model: it tidies the set's rules, then keeps them in two
 * lists, mAllRules in the set's order and mShownRules in the order on screen, from which rows are
 * read. Factor columns are found by position in a name list and remembered in a process-wide cache
 * keyed by constraint and set name. data reads through cellData, while setData branches on the
 * value type, compares with the current value and passes real changes to storeValue.
 */
#include "zelk_acmodel.h"

#include <QColor>
#include <QFont>

#include "Units.h"
#include "zelk_constraintdef.h"
#include "zelk_errors.h"
#include "zelk_factordef.h"
#include "zelk_manager.h"

namespace ZELK {

namespace Units = UlmarGenerics::Units;

namespace {

constexpr const char* kComponent = "zelk_acmodel";

SingleToneManager* facade() { return SingleToneManager::GetInstance(); }

ConstraintRefSet* requireRuleSet()
{
    ConstraintRefSet* ruleSet = facade()->getConstraintRefSet();
    ZELK_ASSERT_AS(ruleSet != nullptr, "constraints != NULL", StatusInternal);
    return ruleSet;
}

FactorDefSet* requireFactorDefSet()
{
    FactorDefSet* factors = facade()->getSupplierFactorDefSet(QString());
    ZELK_ASSERT_AS(factors != nullptr, "fDefSet != NULL", StatusInternal);
    return factors;
}

} // namespace

// ---- The column cache

void ACTableColumnCache::setKey(const QString& constraint, const QString& set)
{
    // An empty constraint name fails this test even when the cached name is empty too, so setKey
    // with empty strings is the way to force the columns to be forgotten.
    if (!constraint.isEmpty() && constraint == constraintName && set == setName)
        return;
    constraintName = constraint;
    setName = set;
    // -1 means not counted yet; 0 is a valid count for a constraint without factor columns.
    factorColumnCount = -1;
    factorsByColumn.clear();
}

// One cache serves all models, so a model that sets another key drops the columns remembered for
// the previous one. Callers therefore set their key before each read.
ACTableColumnCache& ACTableColumnCache::instance()
{
    static ACTableColumnCache cache;
    return cache;
}

// ---- The values model

ACTableModel::ACTableModel(QObject* parent)
    : QAbstractTableModel(parent), mParentChildHandler(new ParentChildConstraintHandler)
{
}

// The handler is owned by this model alone; copying is deleted in the header, so it can't be freed
// twice.
ACTableModel::~ACTableModel() { delete mParentChildHandler; }

int ACTableModel::getUnits() const { return mUnitsObject ? mUnitsObject->getUnits() : Units::NoUnits; }

int ACTableModel::displayUnits() const
{
    // Anything but imperial counts as metric, including NoUnits when no units object is set.
    return getUnits() == Units::Imperial ? Units::DisplayImperial : Units::DisplayMetric;
}

void ACTableModel::setConstraints(IConstraintDef* definition)
{
    guarded(0, [&]() {
        mConstraint = definition;
        ConstraintRefSet* ruleSet = requireRuleSet();
        mAllRules.clear();
        if (definition) {
            const QString name = definition->data()->name();
            // The factor definitions the cache points at belong to the set as it was read: a set
            // read again, or another facade, has new ones, so each rebuild looks them up anew.
            ACTableColumnCache::instance().setKey(QString(), QString());
            ACTableColumnCache::instance().setKey(name, facade()->getCurrentSupplierName());
            // Tidying only re-states what the set holds: a set shown without an edit stays
            // unchanged, so it is neither reported nor saved.
            const bool wasModified = ruleSet->data()->isModified(QString());
            // Removal and tidying both come before getRules below, because they can change which
            // rules the set holds and the lists keep plain pointers to them.
            if (definition->data()->getConstraintType() == ConstraintType::Parent)
                ruleSet->data()->removeRedundantChildRules(definition);
            tidyParentChild(ruleSet, definition);
            if (!wasModified && ruleSet->data()->isModified(QString()))
                ruleSet->data()->setModified(QString(), false);
            mAllRules = ruleSet->data()->getRules(name);
        } else {
            ACTableColumnCache::instance().setKey(QString(), QString());
        }
        beginResetModel();
        // Only the shown list is sorted. mAllRules keeps the set's order, which restoreRuleOrder
        // copies back. With a null definition both lists are empty and the table has no rows.
        mShownRules = mAllRules;
        ruleSet->sortRules(mShownRules);
        endResetModel();
        return 0;
    });
}

void ACTableModel::tidyParentChild(ConstraintRefSet* ruleSet, IConstraintDef* definition)
{
    if (!mParentChildHandler)
        mParentChildHandler = new ParentChildConstraintHandler;
    mParentChildHandler->setConstraint(ruleSet, definition);
    if (!mParentChildHandler->addMissingFactors())
        return;
    // Factors may have been added for any constraint, but only an ungrouped one goes on to have
    // its rules replaced by the collected ones.
    if (!facade()->isUngroupedConstraint(definition->data()->name()))
        return;
    // The collected list must be non-empty as well, otherwise the replacement would leave the
    // constraint without rules.
    if (mParentChildHandler->collectChildRules() && !mParentChildHandler->getCollectedRules().isEmpty())
        ruleSet->data()->replaceRules(definition->data()->name(), mParentChildHandler->getCollectedRules());
}

void ACTableModel::clear()
{
    beginResetModel();
    mConstraint = nullptr;
    mShownRules.clear();
    mAllRules.clear();
    endResetModel();
    // The cache outlives the model's content, so its factor pointers are dropped along with the
    // constraint.
    ACTableColumnCache::instance().setKey(QString(), QString());
}

ConstraintRef* ACTableModel::getConstraintRef(const QModelIndex& index) const
{
    const int row = index.row();
    // An invalid index has row -1 and gives null, as does a row past the end; callers must check
    // for it.
    return row >= 0 && row < mShownRules.size() ? mShownRules.at(row) : nullptr;
}

void ACTableModel::resetColumnCache() { ACTableColumnCache::instance().setKey(QString(), QString()); }

void ACTableModel::restoreRuleOrder()
{
    beginResetModel();
    mShownRules = mAllRules;
    endResetModel();
}

int ACTableModel::rowCount(const QModelIndex&) const { return mShownRules.size(); }

int ACTableModel::columnCount(const QModelIndex&) const
{
    // Without a rule set the value column stays, so the view keeps its header.
    return guarded(1, [&]() {
        requireRuleSet();
        if (!mConstraint)
            return 0;
        ACTableColumnCache& cache = ACTableColumnCache::instance();
        cache.setKey(mConstraint->data()->name(), facade()->getCurrentSupplierName());
        // Views ask for the column count very often, so the name lists are built only once per
        // key.
        if (cache.factorColumnCount < 0)
            cache.factorColumnCount = getColumnFactorNames().size();
        return cache.factorColumnCount + 1;
    });
}

// The set's factor names for the constraint, less those the facade returns as affecting with
// argument 2. The order left over defines the columns: with A, B, C and B taken out, A is column
// 1, C is column 2 and columnCount gives 3.
QStringList ACTableModel::getColumnFactorNames() const
{
    if (!mConstraint)
        return {};
    const QString name = mConstraint->data()->name();
    QStringList names = requireRuleSet()->data()->getFactorNames(name);
    const QStringList detailed = facade()->getAffectingFactors(name, 2);
    for (const QString& factor : detailed)
        names.removeAll(factor);
    return names;
}

FactorDef* ACTableModel::getColumnFactor(int column) const
{
    const QStringList names = getColumnFactorNames();
    // Column 0 is the value, so factor columns run from 1 to the number of names, and column n
    // reads entry n - 1. With two names, 1 and 2 are valid while 0 and 3 give null.
    if (column < 1 || column > names.size())
        return nullptr;
    return requireFactorDefSet()->getFactor(names.at(column - 1));
}

QVariant ACTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= mShownRules.size())
        return {};
    // The view asks while it paints: a failure shows in the cell, never in a box.
    try {
        return cellData(index, role);
    } catch (const InternalException& e) {
        return role == Qt::DisplayRole ? QVariant(QStringLiteral("<%1>").arg(QString::fromUtf8(e.what()))) : QVariant();
    } catch (...) {
        return role == Qt::DisplayRole ? QVariant(QStringLiteral("<?>")) : QVariant();
    }
}

QVariant ACTableModel::cellData(const QModelIndex& index, int role) const
{
    ConstraintRef* rule = mShownRules.at(index.row());
    if (!rule)
        return {};
    ConstraintRefData* ruleData = rule->data();
    const int column = index.column();
    // Answered before the column is looked at, so the rule can be had from any cell of its row.
    if (role == RuleRole)
        return QVariant::fromValue(static_cast<void*>(rule));
    if (column == 0) {
        switch (role) {
        case Qt::DisplayRole: {
            const QString text = ruleData->getDisplayValueText(displayUnits());
            return text.isNull() ? QVariant() : QVariant(text);
        }
        case Qt::FontRole:
            // Bold marks a modified rule or one that differs from its parent, whereas red below
            // marks only a modified one. An unmodified rule that differs is thus bold in the
            // default colour.
            if (rule->isModified() || rule->differsFromParent()) {
                QFont font;
                font.setBold(true);
                return font;
            }
            return {};
        case Qt::ForegroundRole:
            return rule->isModified() ? QVariant(QColor(Qt::red)) : QVariant();
        // The text for an editor has a role of its own; Qt::EditRole falls to the default and gets
        // nothing.
        case EditTextRole:
            return ruleData->getValueText(displayUnits(), false, 6);
        default:
            return {};
        }
    }
    if (role != Qt::DisplayRole && role != EditTextRole)
        return {};
    ACTableColumnCache& cache = ACTableColumnCache::instance();
    cache.setKey(ruleData->getName(), facade()->getCurrentSupplierName());
    FactorDef* factor = cache.factorsByColumn.value(column, nullptr);
    // A factor that isn't found is not cached, so the next paint looks it up again.
    if (!factor) {
        factor = getColumnFactor(column);
        if (factor)
            cache.factorsByColumn.insert(column, factor);
    }
    if (!factor)
        return QString();
    return ruleData->getFactorValueText(factor->getInternalName(), displayUnits());
}

QVariant ACTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    if (section == 0) {
        if (role == Qt::DisplayRole)
            return catalogText(kComponent, 227, "Value");
        return mConstraint ? mConstraint->data()->getDescription() : QString();
    }
    // Headers are asked for during painting too, so a failed lookup gives an empty text instead of
    // letting the exception out.
    try {
        FactorDef* factor = getColumnFactor(section);
        if (!factor)
            return QString();
        return role == Qt::DisplayRole ? factor->getDisplayName() : factor->getDescription();
    } catch (...) {
        return QString();
    }
}

Qt::ItemFlags ACTableModel::flags(const QModelIndex& index) const
{
    if (index.isValid() && index.column() == 0 && index.row() < mShownRules.size())
        return Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled;
    return QAbstractTableModel::flags(index);
}

bool ACTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || index.column() != 0)
        return false;
    ConstraintRef* rule = getConstraintRef(index);
    if (!rule)
        return false;
    IConstraintDef* definition = rule->data()->getConstraintDef();
    if (!definition)
        return false;
    // Stays false when the entry equals the current value, so no dataChanged is sent and the
    // caller sees that nothing was stored.
    bool stored = false;
    switch (definition->data()->getValueType()) {
    case ValueType::DoubleUnits: {
        // Numbers are typed in the units the table shows them in (mil or micron), so that a copied
        // edit text pastes back as the same value.
        int entryUnits = Units::NoUnits;
        if (mUnitsObject)
            entryUnits = Units::name2Enum(Units::GenUlmarNotification(rule->data()->getUnits(), displayUnits()));
        stored = setNumericValue(rule, value.toDouble(), entryUnits);
        break;
    }
    case ValueType::Double:
        stored = setNumericValue(rule, value.toDouble(), Units::NoUnits);
        break;
    case ValueType::OptionsType:
        if (value.toString() != rule->data()->getValue().toString())
            stored = storeValue(rule, value.toString());
        break;
    case ValueType::Boolean:
        // Any text other than exactly "On" switches the rule off.
        stored = setOnOffValue(rule, value.toString() == QLatin1String("On"));
        break;
    default:
        return false;
    }
    if (stored)
        emit dataChanged(index, index);
    return stored;
}

bool ACTableModel::setNumericValue(ConstraintRef* rule, double number, int entryUnits)
{
    const int ruleUnits = rule->data()->getUnits();
    double current = rule->data()->getValue().toDouble();
    if (entryUnits != Units::NoUnits && entryUnits != ruleUnits)
        current = Units::units2Units(current, ruleUnits, entryUnits);
    // The current value is rounded to three decimals before comparing. If it is 1.23456, entering
    // 1.235 counts as unchanged and the full precision is kept, while 1.24 is stored.
    if (number == QString::number(current, 'f', 3).toDouble())
        return false;
    return storeValue(rule, Units::units2Units(number, entryUnits, ruleUnits));
}

bool ACTableModel::setOnOffValue(ConstraintRef* rule, bool on)
{
    const int current = static_cast<int>(rule->data()->getValue().toDouble());
    // The value is cut to a whole number first. One that is neither 0 nor 1, such as 2, matches
    // neither state, so both choices get written.
    if (current == (on ? 1 : 0))
        return false;
    return storeValue(rule, on ? QStringLiteral("On") : QStringLiteral("Off"));
}

bool ACTableModel::storeValue(ConstraintRef* rule, const QVariant& value)
{
    return guarded(false, [&]() {
        // The write goes to the set that owns the rule, not to the facade's current set. Without
        // an owner, nothing is stored.
        ConstraintRefSet* owner = rule->data()->getRuleSet();
        if (!owner)
            return false;
        return owner->setRuleValue(rule, value.toString(), false);
    });
}

// Bubble sort of the shown list only, comparing neighbours with lessThan. Ascending 3, 1, 2
// becomes 1, 3, 2 and then 1, 2, 3 in the first pass. Pairs for which lessThan is false stay put.
// mSorting turns away a sort that is requested while one is running.
void ACTableModel::sort(int column, Qt::SortOrder order)
{
    if (mSorting)
        return;
    mSorting = true;
    const int n = mShownRules.size();
    for (int i = 0; i + 1 < n; ++i) {
        for (int j = 0; j + 1 < n - i; ++j) {
            ConstraintRef* a = mShownRules.at(j);
            ConstraintRef* b = mShownRules.at(j + 1);
            const bool swap = order == Qt::AscendingOrder ? b->lessThan(a, column) : a->lessThan(b, column);
            if (swap)
                mShownRules.swapItemsAt(j, j + 1);
        }
    }
    beginResetModel();
    endResetModel();
    mSorting = false;
}

bool ACTableModel::applyPercentChanges(const QStringList& percentages)
{
    for (ConstraintRef* rule : std::as_const(mShownRules))
        rule->data()->applyPercentChanges(percentages);
    // Any rule may have changed, so the whole block is reported. The guard matters because an
    // empty list would give a last row of -1. The result says only that there were rows, not that
    // a value changed.
    if (!mShownRules.isEmpty())
        emit dataChanged(index(0, 0), index(mShownRules.size() - 1, columnCount() - 1));
    return !mShownRules.isEmpty();
}

void ACTableModel::restorePreviousValues()
{
    // Unlike applyPercentChanges, this sends no dataChanged, so refreshing the view is up to the
    // caller.
    for (ConstraintRef* rule : std::as_const(mShownRules))
        rule->data()->restorePreviousValue();
}

bool ACTableModel::isModified()
{
    return guarded(false, [&]() {
        ConstraintRefSet* ruleSet = requireRuleSet();
        if (ruleSet->data()->isModified(QString()))
            return true;
        FactorDefSet* factors = ruleSet->data()->factorDefSet();
        // Obsolete factors count as a modification even when no rule was edited.
        return factors && factors->hasObsoleteFactors();
    });
}

void ACTableModel::saveValues()
{
    guarded(0, [&]() {
        ZELK_RAISE_ON_FAILURE(facade()->saveSupplier(facade()->getCurrentSupplierName(), 2));
        // Reached only after a successful save. Bold and red depend on the rules' state, so the
        // reset makes views read every cell again.
        beginResetModel();
        endResetModel();
        return 0;
    });
}

// ---- The proxy

ConstraintsFilterProxyModel::ConstraintsFilterProxyModel(QObject* parent) : FilterProxyModel(parent)
{
    // With this off, the proxy does not filter or sort again by itself when source data changes,
    // so a row being edited stays in place.
    setDynamicSortFilter(false);
}

} // namespace ZELK
