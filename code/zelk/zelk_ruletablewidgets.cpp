/*
 * Implements the rule table widgets: a Qt table model over a RuleTableManager, a filtering proxy,
 * the view with its entry menu and row dragging, the delegate that paints cells and commits typed
 * text, and the base of the editor page. A typed value goes from the delegate through the proxy to
 * the model, which writes it to the manager, marks itself modified and tells the editor. Three row
 * numberings meet here: proxy rows as shown, model rows, and manager rows, which differ from model
 * rows while a rule filter is active. mapToSource and then managerIndex must be applied in that
 * order, each once.
 */
#include "zelk_ruletablewidgets.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QIcon>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QScrollBar>
#include <QShowEvent>

#include "UlmarGenerics/Units.h"
#include "zelk_errors.h"
#include "zelk_iconcache.h"
#include "zelk_inputcheck.h"
#include "zelk_manager.h"
#include "zelk_ruletable.h"
#include "zelk_wrappedtext.h"

// Without a units text the field starts as a length or percent entry. A caller that knows the cell
// narrows this with setCellKind, as createNumberEditor does.
LineEdit::LineEdit(QWidget* parent, int valueKind) : QLineEdit(parent), mValueKind(valueKind)
{
    mCellKind.columnType = UlmarGenerics::TermLengthOrPercent;
    mCellKind.condition = false;
    installCheck();
}

LineEdit::LineEdit(QWidget* parent, int valueKind, const QString& unitsText)
    : QLineEdit(parent), mValueKind(valueKind), mUnitsText(unitsText)
{
    // "%" gives a percent column and "mil" a length in mil. Any other text, an empty one included,
    // gives a plain number.
    mCellKind.columnType = unitsText == QLatin1String("%")     ? UlmarGenerics::TermPercent
                           : unitsText == QLatin1String("mil") ? UlmarGenerics::TermLengthMil
                                                               : UlmarGenerics::TermNumber;
    installCheck();
}

QRegularExpression LineEdit::buildValidatorRegExp(bool percent)
{
    // The validator matches the whole text itself; case matters.
    return QRegularExpression(ZELK::RuleTableValuePatterns::alternatives(percent));
}

void LineEdit::installCheck()
{
    // The value syntax's patterns take any text that starts like a number, "1e3" and "5 abc"
    // among them, which a commit would then cut down to another number; the cell's own reading
    // decides instead.
    connect(this, &QLineEdit::textChanged, this, &LineEdit::onTextChanged);
    // The lambda reads mCellKind at each call rather than a copy taken here, so a later
    // setCellKind changes how the same field judges its text.
    ZELK::InputCheck::install(this,
                              [this](const QString& text) { return ZELK::readTypedRuleValue(text, mCellKind).reason; });
}

// The text itself does not change here, so no textChanged arrives. Without the recheck, the
// refusal mark would still be the one reached under the former kind.
void LineEdit::setCellKind(const ZELK::RuleCellKind& kind)
{
    mCellKind = kind;
    if (ZELK::InputCheck* check = ZELK::InputCheck::of(this))
        check->recheck();
}

// Keeps mValueKind in step with the text on every change, so the kind given to the constructor
// holds only until the text first changes.
void LineEdit::onTextChanged(const QString& text)
{
    // The refusal mark of the text is the input check's.
    mValueKind = ZELK::RuleTableValuePatterns::matchValueType(text);
}

// ---- Rule filter ------------------------------------------------------------------------------

namespace ZELK {

RuleFilter::RuleFilter(const QString& filterText) : StringListFilter(filterText) {}

// Looks at the first text only and accepts it as soon as one parameter matches, so the parameters
// are alternatives. A filter without parameters matches nothing, and so does an empty list.
bool RuleFilter::matches(const QStringList& texts) const
{
    if (paramCount() == 0 || texts.isEmpty())
        return false;
    for (int param = 0; param < paramCount(); ++param)
        if (matchesFilterParam(texts.first(), param))
            return true;
    return false;
}

// Hands the model this filter's own mActive, which decides whether loadTable maps rows. The answer
// is 0 in every case and says nothing about the load.
int RuleFilter::loadModel(RuleTableModel* model, const QString& setName, const QString& tableName, bool flag)
{
    model->loadTable(setName, tableName, flag, mActive);
    return 0;
}

// ---- Model ------------------------------------------------------------------------------------

RuleTableModel::RuleTableModel(RuleTableEditor* editor)
    : QAbstractTableModel(editor), mEditor(editor), mDisplayNames(std::make_unique<DisplayNamesTranslate>())
{
}

RuleTableModel::~RuleTableModel()
{
    // The helper proxy watches this model; it goes first.
    mManagerRows.reset();
}

int RuleTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : mRowCount; }

int RuleTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : mColumnCount; }

// Turns a model row into the manager's row. With mRowMap {0, 3, 5}, row 1 is manager row 3, and
// row 3 gives -1. When rows are not mapped the number comes back unchecked, so callers test its
// range themselves, as data does.
int RuleTableModel::managerRow(int row) const
{
    if (!mRowsMapped)
        return row;
    return row >= 0 && row < mRowMap.size() ? mRowMap.at(row) : -1;
}

// Expects an index in model rows. A result of this method must not be passed in again while rows
// are mapped, since its row would be looked up in mRowMap a second time.
QModelIndex RuleTableModel::managerIndex(const QModelIndex& index) const
{
    if (!index.isValid() || !mRowsMapped)
        return index;
    const int row = managerRow(index.row());
    return row < 0 ? QModelIndex() : createIndex(row, index.column());
}

QVariant RuleTableModel::data(const QModelIndex& index, int role) const
{
    return guardedLogged(QVariant(), [&]() -> QVariant {
        if (!index.isValid() || !mRuleTableManager)
            return QVariant();
        const int row = managerRow(index.row());
        const ConditionList& rows = mRuleTableManager->getConditionRows();
        // An unmapped row reaches this point unchecked, and the table's entries, which set
        // mRowCount, can outnumber the condition rows. Rows past the end show nothing.
        if (row < 0 || row >= rows.size())
            return QVariant();
        if (role == Qt::DisplayRole)
            return cellText(index);
        // The condition travels as a bare pointer that keeps nothing alive, so a receiver may use
        // it only while the row still holds the condition.
        if (role == ConditionRole)
            return QVariant::fromValue(static_cast<void*>(rows.at(row).data()));
        return QVariant();
    });
}

QVariant RuleTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    return guardedLogged(QVariant(), [&]() -> QVariant {
        // Rows are numbered from 1 and padded with blanks to three characters: section 0 gives "
        // 1" and section 41 gives " 42".
        if (orientation == Qt::Vertical && section >= 0)
            return QStringLiteral("%1").arg(section + 1, 3, 10, QLatin1Char(' '));
        if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::ToolTipRole) || !mRuleTableManager)
            return QVariant();
        const QStringList headerList = mRuleTableManager->getColumnNames();
        // A section beyond the names shows nothing rather than failing every repaint.
        ZELK_CHECK_AS(section < headerList.size(), "section < headerList.size()", QVariant());
        return mDisplayNames->internal2external(headerList.at(section));
    });
}

Qt::ItemFlags RuleTableModel::flags(const QModelIndex& index) const
{
    const Qt::ItemFlags defaults = QAbstractTableModel::flags(index);
    return guardedLogged(defaults, [&]() {
        Qt::ItemFlags answer = defaults;
        if (!index.isValid() || !mRuleTableManager || !mRuleTableManager->hasPermittedOptions())
            return answer;
        bool narrowed = false;
        const QStringList options = mRuleTableManager->getTermOptions(managerIndex(index), narrowed);
        // An empty option list alone does not disable a cell. It counts only when the manager also
        // reports that the choice was narrowed, that is, when nothing permitted is left.
        if (narrowed && options.isEmpty())
            answer &= ~Qt::ItemIsEnabled;
        return answer;
    });
}

// The base model creates no manager and says so. Until mRuleTableManager is set, reads answer
// empty, writes answer false, and loadTable stops at its check.
bool RuleTableModel::createManager(const QString&) { return false; }

// Rebuilds the row map and the counts for one table. The unnamed flag plays no part here. The
// supplier is looked up only when the model has an editor.
void RuleTableModel::loadTable(const QString& setName, const QString& tableName, bool, bool filterActive)
{
    guardedRun([&] {
        ZELK_ASSERT(mRuleTableManager != nullptr);
        if (mEditor) {
            SupplierDef* supplierDef = SingleToneManager::GetInstance()->getSupplier(setName);
            ZELK_ASSERT(supplierDef != NULL);
        }
        // Both checks stand before this line, so leaving at one of them leaves no reset open and
        // keeps the former names, map and counts together.
        beginResetModel();
        mSupplierName = setName;
        mTableName = tableName;
        const RuleTableEntries& tables = mRuleTableManager->getRuleTables();
        // value() gives an empty list for a table name that is not there, so an unknown table
        // loads as one with no rows.
        const LeadRuleConditionList entries = tables.value(tableName);
        mRowMap.clear();
        mRowsMapped = filterActive;
        if (filterActive) {
            // Only entries that are rows can be shown; each matching one keeps its manager row.
            RuleFilter* filter = mEditor ? mEditor->getRuleFilter() : nullptr;
            const int rows = mRuleTableManager->getConditionRows().size();
            // Entries 1 and 4 matching gives mRowMap {1, 4} and two rows. The map comes out
            // ascending. Null entries are left out, and with an active filter but no editor to
            // supply it, no row is shown.
            for (int entry = 0; entry < entries.size() && entry < rows; ++entry)
                if (filter && entries.at(entry) && filter->matches(QStringList{entries.at(entry)->getName()}))
                    mRowMap << entry;
            mRowCount = mRowMap.size();
        } else {
            mRowCount = entries.size();
        }
        // Columns are the rule columns followed by the condition columns. Other methods rely on
        // this order when they compare a column with ruleColumnCount.
        mColumnCount = mRuleTableManager->getConditionColumnCount() + mRuleTableManager->getRuleColumnCount();
        endResetModel();
    });
}

// Writes a value together with its kind. The column's conditionFlag decides between a condition
// term and a rule text for the table loaded last. False means that nothing was written.
bool RuleTableModel::setCellValue(const QModelIndex& index, const QString& value, int valueKind, int role)
{
    if (role != Qt::EditRole || !index.isValid() || !mRuleTableManager)
        return false;
    const QModelIndex cell = managerIndex(index);
    const TermDataPtr column = mRuleTableManager->getColumnData(cell);
    ZELK_ASSERT(column != nullptr);
    const ConditionPtr condition = mRuleTableManager->conditionAt(cell, mRuleTableManager->getConditionRows());
    if (column->conditionFlag() == 1) {
        mRuleTableManager->setConditionTerm(mTableName, cell, value, valueKind);
        if (condition)
            condition->dataChanged(true);
        // Takes the model's index, not cell, because setCellOpCode maps it itself. With mRowMap
        // {0, 3, 5}, row 1 is manager row 3, and mapping 3 again would find no row. An emptied
        // cell leaves the op code as it was.
        if (!value.isEmpty())
            setCellOpCode(index, valueKind);
    } else {
        // A rule text is stored under the condition's name, so this branch cannot do without the
        // condition, while the branch above only marks it if it is there.
        ZELK_ASSERT(condition != NULL);
        mRuleTableManager->setRuleCellText(cell, mTableName, condition->getName(), value, column);
        condition->dataChanged(true);
    }
    tellEditor();
    // Views and proxies know the model's own rows, so the signal carries index and not the
    // manager's cell.
    emit dataChanged(index, index);
    return true;
}

// Clears the marks at three levels: the condition rows, the entries of every table and not just
// the one shown, and the manager itself.
void RuleTableModel::resetChangedFlags()
{
    if (!mRuleTableManager)
        return;
    for (const ConditionPtr& row : mRuleTableManager->getConditionRows())
        if (row)
            row->dataChanged(false);
    for (const LeadRuleConditionList& entries : mRuleTableManager->getRuleTables())
        for (const LeadRuleConditionPtr& entry : entries)
            if (entry)
                entry->dataChanged(false);
    mRuleTableManager->resetChanged();
}

void RuleTableModel::setCellOpCode(const QModelIndex& index, int valueKind)
{
    if (mRuleTableManager)
        mRuleTableManager->setCellOpCode(managerIndex(index), valueKind);
}

// Writes the edited tables back: first the conditions, then the rules of each table, and only then
// the rule set built from them. With resetFlags false the rows keep their changed marks, though
// the manager's own mark is cleared. mModified is not touched, so a caller that wants it cleared
// does so itself, as commitChanges does.
void RuleTableModel::commitToRuleSet(int tableType, bool resetFlags, const QString& setName)
{
    if (!mRuleTableManager)
        return;
    if (resetFlags)
        resetChangedFlags();
    mRuleTableManager->setConditions(mRuleTableManager->getConditionRows());
    // QMap keys come in ascending order.
    const QStringList tableNames = mRuleTableManager->getRuleTables().keys();
    for (const QString& name : tableNames)
        mRuleTableManager->commitTableRules(name);
    mRuleTableManager->buildRuleSet(tableType, setName);
    mRuleTableManager->resetChanged();
}

// Writes plain text without a value kind. Columns from ruleColumnCount on are condition columns.
// There ';' is stored as '|', so "a;b" becomes "a|b", while rule columns take the text as typed.
bool RuleTableModel::setCellText(const QModelIndex& index, const QString& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || !mRuleTableManager)
        return false;
    const QModelIndex cell = managerIndex(index);
    if (index.column() >= mRuleTableManager->ruleColumnCount())
        mRuleTableManager->setConditionTermText(cell, QString(value).replace(QLatin1Char(';'), QLatin1Char('|')));
    else
        mRuleTableManager->setRuleValue(cell, value, mTableName);
    tellEditor();
    emit dataChanged(index, index);
    return true;
}

// Must follow each cell write. The mark is set before the editor is notified, so a listener that
// asks isModified in answer already sees true. A model without an editor fails the check, so its
// cells cannot be written this way.
void RuleTableModel::tellEditor()
{
    RuleTableEditor* editor = mEditor;
    ZELK_ASSERT(editor != NULL);
    mModified = true;
    editor->notifyDataChanged(SingleToneManager::GetInstance()->getCurrentSupplierName());
}

namespace {

// The source index of a proxy index; the proxy must be there.
QModelIndex sourceOfProxyIndex(const QModelIndex& proxyIndex)
{
    // An index taken from the model itself fails this check. The entry methods therefore need an
    // index from a view that shows the model through a proxy.
    const auto* proxyModel = qobject_cast<const QAbstractProxyModel*>(proxyIndex.model());
    ZELK_ASSERT(proxyModel != NULL);
    return proxyModel->mapToSource(proxyIndex);
}

// While a rule filter hides entries, the manager is handed a proxy index, as from a view, whose
// source row is the manager's row.
class ManagerRowsProxy : public QAbstractProxyModel {
public:
    // The proxy belongs to the model through mManagerRows, and mModel points back without owning.
    explicit ManagerRowsProxy(RuleTableModel* model) : mModel(model) { setSourceModel(model); }

    QModelIndex mapToSource(const QModelIndex& proxyIndex) const override
    {
        // With mRowMap {0, 3, 5}, proxy row 1 maps to an index with row 3, which is what the
        // manager expects to get from mapToSource.
        return proxyIndex.isValid() ? mModel->managerIndex(mModel->makeIndex(proxyIndex.row(), proxyIndex.column()))
                                    : QModelIndex();
    }
    // The mapping goes one way: this proxy only carries a position to the manager and is not meant
    // to be shown in a view.
    QModelIndex mapFromSource(const QModelIndex&) const override { return QModelIndex(); }
    QModelIndex index(int row, int column, const QModelIndex& = QModelIndex()) const override
    {
        return createIndex(row, column);
    }
    QModelIndex parent(const QModelIndex&) const override { return QModelIndex(); }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : mModel->rowCount();
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : mModel->columnCount();
    }

private:
    RuleTableModel* mModel;
};

} // namespace

bool RuleTableModel::createEntry(const QModelIndex& proxyIndex, int role)
{
    return insertEntry(proxyIndex, role, false);
}

bool RuleTableModel::copyEntry(const QModelIndex& proxyIndex, int role) { return insertEntry(proxyIndex, role, true); }

// Shared by creating and copying. Takes a proxy index and gives false, with nothing announced,
// when the index is invalid, the role is not EditRole or there is no manager.
bool RuleTableModel::insertEntry(const QModelIndex& proxyIndex, int role, bool copy)
{
    if (!proxyIndex.isValid() || role != Qt::EditRole || !mRuleTableManager)
        return false;
    const QModelIndex source = sourceOfProxyIndex(proxyIndex);
    beginInsertRows(source.parent(), source.row(), source.row());
    // The manager maps the proxy index itself; while rows are mapped it gets the manager's row.
    if (mRowsMapped && !mManagerRows)
        mManagerRows = std::make_unique<ManagerRowsProxy>(this);
    // Without mapping, model rows equal manager rows and the caller's index serves as it is.
    const QModelIndex given = mRowsMapped ? mManagerRows->index(source.row(), source.column()) : proxyIndex;
    const bool inserted = copy ? mRuleTableManager->copyEntry(given) : mRuleTableManager->createEntry(given);
    if (inserted) {
        ++mRowCount;
        if (mRowsMapped) {
            // The new row follows its source row in the manager.
            const int newRow = managerRow(source.row()) + 1;
            // Later rows move down before the new one is put in, or the new one would be shifted
            // too. With map {0, 3, 5} and an entry made from row 1, newRow is 4, the 5 becomes 6
            // and the map ends as {0, 3, 4, 6}. The new row is shown whether or not its name
            // matches the filter.
            for (int& row : mRowMap)
                if (row >= newRow)
                    ++row;
            mRowMap.insert(source.row() + 1, newRow);
        }
    }
    endInsertRows();
    return inserted;
}

bool RuleTableModel::deleteEntry(const QModelIndex& proxyIndex)
{
    if (!proxyIndex.isValid() || !mRuleTableManager)
        return false;
    const QModelIndex source = sourceOfProxyIndex(proxyIndex);
    // Taken before the map loses the row, as it is needed below to tell which manager rows move
    // up.
    const int removedRow = managerRow(source.row());
    const bool deleted = mRuleTableManager->deleteEntry(mTableName, managerIndex(source));
    if (deleted) {
        beginRemoveRows(source.parent(), source.row(), source.row());
        --mRowCount;
        if (mRowsMapped) {
            // Deleting row 1 from map {0, 3, 4, 6} first leaves {0, 4, 6}. The rows above manager
            // row 3 then drop by one, which gives {0, 3, 5}.
            mRowMap.remove(source.row());
            for (int& row : mRowMap)
                if (row > removedRow)
                    --row;
        }
        endRemoveRows();
    }
    return deleted;
}

QString RuleTableModel::cellText(const QModelIndex& index) const
{
    if (!mRuleTableManager)
        return QString();
    return mRuleTableManager->getCellText(managerIndex(index), mTableName, mRuleTableManager->getConditionRows());
}

bool RuleTableModel::isRowChanged(const QModelIndex& index)
{
    return mRuleTableManager && mRuleTableManager->isRowChanged(managerIndex(index));
}

void RuleTableModel::setUnitsProvider(UlmarGenerics::UnitsSensitiveEntity_Interface* units) { mUnitsProvider = units; }

QString RuleTableModel::rowInfoText(int) { return QString(); }

// Hands out the manager's own list by reference, so a change made through it changes the manager.
// Unlike the counts below, which answer 0, it requires a manager.
ConditionList& RuleTableModel::getConditionRows()
{
    ZELK_ASSERT(mRuleTableManager != nullptr);
    return mRuleTableManager->getConditionRows();
}

// May be null, so callers test the result before using it. The shared pointer keeps the manager
// alive for as long as the caller holds it.
std::shared_ptr<RuleTableManager> RuleTableModel::getManager() const { return mRuleTableManager; }

int RuleTableModel::ruleColumnCount() const { return mRuleTableManager ? mRuleTableManager->ruleColumnCount() : 0; }

int RuleTableModel::getConditionColumnCount() const
{
    return mRuleTableManager ? mRuleTableManager->getConditionColumnCount() : 0;
}

// Moves within the loaded table. Both rows are model rows and are translated here. The signal
// covers the whole table because a move can change what more than the two named rows show.
void RuleTableModel::moveRow(int from, int to)
{
    guardedRun([&] {
        ZELK_ASSERT(mRuleTableManager != nullptr);
        mRuleTableManager->moveRow(mTableName, managerRow(from), managerRow(to));
        emit dataChanged(index(0, 0), index(mRowCount - 1, mColumnCount - 1));
    });
}

// Moves only the lead conditions of the named table, which need not be the loaded one, and emits
// nothing. The sibling levels are moved through this method.
void RuleTableModel::moveRowInTable(const QString& tableName, int from, int to)
{
    guardedRun([&] {
        ZELK_ASSERT(mRuleTableManager != nullptr);
        mRuleTableManager->moveLeadRuleCondition(tableName, managerRow(from), managerRow(to));
    });
}

QString RuleTableModel::tableName() const { return mTableName; }

// The base allows every move. RuleTableView asks here before it carries out a row drag, so an
// override can refuse one.
bool RuleTableModel::canMoveRow(int, int) { return true; }

// Opens the protected createIndex to ManagerRowsProxy. The row and column are not checked.
QModelIndex RuleTableModel::makeIndex(int row, int column) const { return createIndex(row, column); }

void RuleTableModel::setModified(bool modified) { mModified = modified; }

bool RuleTableModel::isModified() const { return mModified; }

bool RuleTableModel::isLeadTypeColumn(const QModelIndex&) const { return false; }

void RuleTableModel::resetRow(const QModelIndex&) {}

// ---- Proxy ------------------------------------------------------------------------------------

RuleTableSortFilterProxyModel::RuleTableSortFilterProxyModel(QObject* parent) : FilterProxyModel(parent)
{
    setFilterCaseSensitivity(Qt::CaseInsensitive);
}

RuleTableSortFilterProxyModel::~RuleTableSortFilterProxyModel() = default;

// Runs of white space count as one separator, so "ab  cd" gives "ab" and "cd". A leading blank
// gives an empty first word, and an empty text gives a single empty word.
void RuleTableSortFilterProxyModel::setFilterText(const QString& text)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    mFilterWords = text.split(blanks);
}

// Null when there is no source or it is another kind of model. requireModel is the variant for
// calls that cannot go on without one.
RuleTableModel* RuleTableSortFilterProxyModel::getSourceModel() const
{
    return qobject_cast<RuleTableModel*>(sourceModel());
}

void deleteProxyWithModel(RuleTableSortFilterProxyModel* proxy)
{
    if (!proxy)
        return;
    // Read before the proxy goes, since the proxy is the only way to the model here. The proxy is
    // deleted first because it is connected to the model.
    QAbstractItemModel* model = proxy->sourceModel();
    delete proxy;
    delete model;
}

RuleTableModel* RuleTableSortFilterProxyModel::requireModel() const
{
    RuleTableModel* model = getSourceModel();
    ZELK_ASSERT(model != NULL);
    return model;
}

bool RuleTableSortFilterProxyModel::setCellValue(const QModelIndex& proxyIndex, const QString& value, int valueKind,
                                                 int role)
{
    return requireModel()->setCellValue(mapToSource(proxyIndex), value, valueKind, role);
}

bool RuleTableSortFilterProxyModel::setCellText(const QModelIndex& proxyIndex, const QString& value, int role)
{
    return requireModel()->setCellText(mapToSource(proxyIndex), value, role);
}

// Translates both rows before anything moves, since a move may change the mapping between the two
// lookups. A row outside the proxy comes back as -1.
QPair<int, int> RuleTableSortFilterProxyModel::sourceRows(int fromRow, int toRow) const
{
    return {mapToSource(index(fromRow, 0)).row(), mapToSource(index(toRow, 0)).row()};
}

// Rows are those of the proxy. The model then applies its own rule filter mapping, so the numbers
// pass through two translations before they reach the manager.
void RuleTableSortFilterProxyModel::moveRow(int fromRow, int toRow)
{
    guardedRun([&] {
        const QPair<int, int> rows = sourceRows(fromRow, toRow);
        requireModel()->moveRow(rows.first, rows.second);
    });
}

void RuleTableSortFilterProxyModel::moveRowInTable(const QString& tableName, int fromRow, int toRow)
{
    guardedRun([&] {
        const QPair<int, int> rows = sourceRows(fromRow, toRow);
        requireModel()->moveRowInTable(tableName, rows.first, rows.second);
    });
}

// The column lists are the proxy's own column filters, so that the header's boxes, the list
// filter and the page's lists never disagree.
QStringList RuleTableSortFilterProxyModel::columnFilter(int column) const
{
    return FilterProxyModel::columnFilter(column);
}

// Counts the columns that have a filter, not the filter values. With two values set in column 3
// and one in column 5 the answer is 2. Without a source model it is 0.
int RuleTableSortFilterProxyModel::columnFilterCount() const
{
    int count = 0;
    const int columns = sourceModel() ? sourceModel()->columnCount() : 0;
    for (int column = 0; column < columns; ++column)
        if (!FilterProxyModel::columnFilter(column).isEmpty())
            ++count;
    return count;
}

void RuleTableSortFilterProxyModel::setColumnFilterList(int column, const QStringList& list)
{
    setColumnFilter(column, list);
}

void RuleTableSortFilterProxyModel::removeColumnFilterList(int column) { resetColumnFilter(column); }

} // namespace ZELK

// ---- View -------------------------------------------------------------------------------------

namespace {

const char* const kIconFolder = ":/Resources/Resources/";

// The menu is the action's parent and deletes it. A missing icon file leaves an action with text
// only.
QAction* makeEntryAction(QMenu* menu, const QString& text, const QString& iconName)
{
    auto* action = new QAction(text, menu);
    action->setIconVisibleInMenu(true);
    const QString iconPath = QString::fromLatin1(kIconFolder) + iconName + QStringLiteral(".png");
    if (QFileInfo::exists(iconPath))
        action->setIcon(ZELK::cachedIcon(iconPath));
    return action;
}

// The sibling levels whose rows follow a row moved in a soldering level.
QStringList siblingLevels(const QString& tableName)
{
    if (tableName == QLatin1String("LevelA"))
        return {QStringLiteral("LevelB"), QStringLiteral("LevelC")};
    if (tableName == QLatin1String("LevelB"))
        return {QStringLiteral("LevelA"), QStringLiteral("LevelC")};
    if (tableName == QLatin1String("LevelC"))
        return {QStringLiteral("LevelA"), QStringLiteral("LevelB")};
    return {};
}

} // namespace

// Dragging a vertical header section is how the user reorders rows. The header only moves its own
// section, and onVertical_sectionMoved turns that into a move in the model.
RuleTableView::RuleTableView(QWidget* parent) : TableViewWithFilterboxesHeader(parent)
{
    setWordWrap(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    verticalHeader()->setSectionsMovable(true);
    setDragDropOverwriteMode(false);
    connect(verticalHeader(), &QHeaderView::sectionMoved, this, &RuleTableView::onVertical_sectionMoved);
}

// The menu is also a child of the view. Deleting it here takes it off the child list, so it is not
// deleted twice. If no right click ever built it, there is nothing to delete.
RuleTableView::~RuleTableView() { delete mMenu; }

void RuleTableView::initContextMenu()
{
    setContextMenuPolicy(Qt::ActionsContextMenu);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // This method runs at every right click. Without this return each one would add three more
    // actions and connect them again.
    if (mMenu)
        return;
    mMenu = new QMenu(this);
    mCreateAction = makeEntryAction(mMenu, QStringLiteral("Create entry"), QStringLiteral("New"));
    mCopyAction = makeEntryAction(mMenu, QStringLiteral("Copy entry"), QStringLiteral("copy"));
    mDeleteAction = makeEntryAction(mMenu, QStringLiteral("Delete entry"), QStringLiteral("Delete"));
    mCreateAction->setObjectName(QStringLiteral("createEntryAction"));
    mCopyAction->setObjectName(QStringLiteral("copyEntryAction"));
    mDeleteAction->setObjectName(QStringLiteral("deleteEntryAction"));
    // Each action joins both the menu, which showContextMenu pops up, and the view itself, because
    // under ActionsContextMenu Qt builds the context menu from the widget's own actions.
    for (QAction* action : {mCreateAction, mCopyAction, mDeleteAction}) {
        mMenu->addAction(action);
        addAction(action);
    }
    connect(mCreateAction, &QAction::triggered, this, &RuleTableView::newAppletClickedSlot);
    connect(mCopyAction, &QAction::triggered, this, &RuleTableView::copyAppletClickedSlot);
    connect(mDeleteAction, &QAction::triggered, this, &RuleTableView::deleteAppletClickedSlot);
}

void RuleTableView::showContextMenu(const QPoint& point)
{
    initContextMenu();
    mLastMenuPoint = point;
    const QModelIndex index = indexAt(point);
    if (index.isValid() && index.row() % 2 == 0)
        mMenu->popup(viewport()->mapToGlobal(point));
}

void RuleTableView::setPaintToggle(bool toggle) { mPaintToggle = toggle; }

bool RuleTableView::paintToggle() const { return mPaintToggle; }

QString RuleTableView::tableName() const { return mTableName; }

void RuleTableView::setTableName(const QString& name) { mTableName = name; }

void RuleTableView::setParentEditor(ZELK::RuleTableEditor* editor) { mParentEditor = editor; }

// Null while no model is set, as happens in the middle of moveRow, or when the view shows a model
// without this proxy.
ZELK::RuleTableSortFilterProxyModel* RuleTableView::ruleProxy() const
{
    return qobject_cast<ZELK::RuleTableSortFilterProxyModel*>(model());
}

// Works with and without a proxy, but requires that some model is set. Callers that may run
// without one test model() first.
ZELK::RuleTableModel* RuleTableView::getSourceModel() const
{
    if (auto* proxy = ruleProxy())
        return proxy->getSourceModel();
    QAbstractItemModel* model = this->model();
    ZELK_ASSERT(model != NULL);
    return qobject_cast<ZELK::RuleTableModel*>(model);
}

QModelIndex RuleTableView::mapToSource(const QModelIndex& proxyIndex) const
{
    if (auto* proxy = qobject_cast<QAbstractProxyModel*>(model()))
        return proxy->mapToSource(proxyIndex);
    return proxyIndex;
}

// Only condition columns get a filter box. With two rule columns and a filterColumnCount of 6,
// these are columns 2 to 5.
bool RuleTableView::isFilterableColumn(int column) const
{
    if (!model())
        return false;
    const ZELK::RuleTableModel* source = getSourceModel();
    return source && column >= source->ruleColumnCount() && column < filterColumnCount();
}

bool RuleTableView::sortsOnHeaderClick() const { return false; }

// selectedRows lists a row only when all of its cells are selected, so this depends on whole-row
// selection. The answer lies in column 0.
QModelIndex RuleTableView::selectedIndex() const
{
    if (!selectionModel())
        return QModelIndex();
    const QModelIndexList rows = selectionModel()->selectedRows(0);
    return rows.isEmpty() ? QModelIndex() : rows.last();
}

void RuleTableView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::RightButton) {
        TableViewWithFilterboxesHeader::mousePressEvent(event);
        return;
    }
    // A right click selects the row it points at, the one the menu's entry actions then act on
    // (a menu over one row that deleted the row selected before deleted what the user did not
    // point at), and decides whether that row may be deleted. It starts no cell editor.
    ZELK::guarded(0, [&] {
        const QModelIndex index = indexAt(event->position().toPoint());
        if (!index.isValid() || !model())
            return 0;
        // getSourceModel asserts that a model is set, hence the model() test above it.
        ZELK::RuleTableModel* source = getSourceModel();
        if (!source || !source->getManager())
            return 0;
        selectRow(index.row());
        initContextMenu();
        // initContextMenu has to run first, since mDeleteAction does not exist before it. The
        // index goes from proxy to model to manager row, because the manager knows only its own
        // rows.
        mDeleteAction->setVisible(source->getManager()->isRowEditable(source->managerIndex(mapToSource(index))));
        return 0;
    });
}

void RuleTableView::newAppletClickedSlot() { runEntryAction(0); }

void RuleTableView::copyAppletClickedSlot() { runEntryAction(1); }

void RuleTableView::deleteAppletClickedSlot() { runEntryAction(2); }

// Carries out a menu action: 0 creates, 1 copies and anything else deletes. With no row selected
// the index is invalid, the model refuses, and neither the editor nor the selection is touched.
void RuleTableView::runEntryAction(int action)
{
    ZELK::guarded(0, [&] {
        ZELK::RuleTableModel* tableModel = model() ? getSourceModel() : nullptr;
        if (!tableModel) {
            ZELK::logFailedCheck("tableModel != 0", __FILE__, __LINE__);
            return 0;
        }
        setSelectionBehavior(QAbstractItemView::SelectRows);
        setSelectionMode(QAbstractItemView::SingleSelection);
        const QModelIndex index = selectedIndex();
        bool done = false;
        if (action == 0)
            done = tableModel->createEntry(index, Qt::EditRole);
        else if (action == 1)
            done = tableModel->copyEntry(index, Qt::EditRole);
        else
            done = tableModel->deleteEntry(index);
        // The model's entry methods do not call tellEditor as its cell writes do, so the mark and
        // the notice are given here, and only if something was really changed.
        if (done && mParentEditor) {
            tableModel->setModified(true);
            mParentEditor->notifyDataChanged(ZELK::SingleToneManager::GetInstance()->getCurrentSupplierName());
        }
        if (done && action != 2)
            showMadeEntry(index);
        return 0;
    });
}

void RuleTableView::showMadeEntry(const QModelIndex& from)
{
    // A new or copied entry follows the row it was made from: it is selected and scrolled to, so
    // that the user sees what was made.
    ZELK::RuleTableModel* tableModel = getSourceModel();
    // The step to the next row is made in model rows, since a sorted proxy may show the new entry
    // elsewhere. If a column filter hides it, the mapped index is invalid and the selection stays
    // as it is.
    const QModelIndex made = tableModel->index(mapToSource(from).row() + 1, 0);
    const ZELK::RuleTableSortFilterProxyModel* proxy = ruleProxy();
    const QModelIndex shown = proxy ? proxy->mapFromSource(made) : made;
    if (!shown.isValid())
        return;
    setCurrentIndex(shown);
    selectRow(shown.row());
    scrollTo(shown, QAbstractItemView::EnsureVisible);
}

// Only a move to a valid cell is passed on. Losing the current cell, for example when the model is
// taken away, scrolls nowhere and emits nothing.
void RuleTableView::currentChanged(const QModelIndex& current, const QModelIndex&)
{
    ZELK::guarded(0, [&] {
        if (current.isValid()) {
            scrollTo(current, QAbstractItemView::EnsureVisible);
            emit selectionChanged(current);
        }
        return 0;
    });
}

void RuleTableView::onVertical_sectionMoved(int logicalIndex, int oldVisualIndex, int newVisualIndex)
{
    // Putting a refused section back makes the header emit sectionMoved again. The flag swallows
    // exactly that one signal, which would otherwise start another move.
    if (mMoveInProgress) {
        mMoveInProgress = false;
        return;
    }
    moveRow(logicalIndex, oldVisualIndex, newVisualIndex);
}

// Turns a header drag into a move in the model, or undoes it. Because the model is set anew after
// each accepted move, the header stands in model order before the next drag, so the old visual
// index is also the proxy row. With filters on, a move is refused, as a place among the shown rows
// does not fix a place among the hidden ones.
void RuleTableView::moveRow(int logicalIndex, int oldVisualIndex, int newVisualIndex)
{
    ZELK::guarded(0, [&] {
        ZELK::RuleTableSortFilterProxyModel* proxyModel = ruleProxy();
        if (!proxyModel) {
            ZELK::logFailedCheck("proxyModel != 0", __FILE__, __LINE__);
            return 0;
        }
        ZELK::RuleTableModel* source = proxyModel->getSourceModel();
        if (source && source->canMoveRow(logicalIndex, newVisualIndex) && !proxyModel->filtersExist()) {
            // The view is without a model for a moment, so painting stays off until the proxy is
            // back. From here on only the local proxyModel is usable, as ruleProxy gives null
            // meanwhile.
            setUpdatesEnabled(false);
            setModel(nullptr);
            proxyModel->moveRow(oldVisualIndex, newVisualIndex);
            proxyModel->invalidate();
            // Setting the model again puts the header sections back in model order.
            setModel(proxyModel);
            setUpdatesEnabled(true);
            repaint();
            resizeColumnsToContents();
            moveInSiblingLevels(oldVisualIndex, newVisualIndex);
            if (mParentEditor)
                mParentEditor->alignColumnWidths(this);
            return 0;
        }
        // The flag must be set before moveSection, which emits sectionMoved before it returns. A
        // section dragged from 2 to 5 goes back by moveSection(5, 2).
        mMoveInProgress = true;
        verticalHeader()->moveSection(newVisualIndex, oldVisualIndex);
        return 0;
    });
}

// Repeats a move for the other two levels: a drag in LevelA is made again in LevelB and LevelC.
// Tables whose names do not start with "Level" have no siblings and need no editor here.
void RuleTableView::moveInSiblingLevels(int oldVisualIndex, int newVisualIndex)
{
    if (!mTableName.startsWith(QLatin1String("Level")))
        return;
    for (const QString& level : siblingLevels(mTableName)) {
        ZELK::RuleTableEditor* editor = mParentEditor;
        ZELK_ASSERT(editor != NULL);
        // The soldering editor's level views are its own children, named by their tables.
        ZELK::RuleTableSortFilterProxyModel* solderingProxyModel = nullptr;
        for (RuleTableView* view : editor->findChildren<RuleTableView*>())
            if (view != this && view->tableName() == level)
                solderingProxyModel = view->ruleProxy();
        ZELK_ASSERT(solderingProxyModel != NULL);
        // The row numbers are counted in a table without filters. In a filtered sibling they would
        // name other entries, so it is passed over.
        if (solderingProxyModel->filtersExist())
            continue;
        solderingProxyModel->moveRowInTable(level, oldVisualIndex, newVisualIndex);
    }
}

// Catches up on the alignment that alignColumnWidths put off while the view was hidden. Qt already
// counts the widget as visible when this event arrives, so the call now goes through and clears
// the pending flag.
void RuleTableView::showEvent(QShowEvent* event)
{
    TableViewWithFilterboxesHeader::showEvent(event);
    if (mAlignmentPending && mParentEditor)
        ZELK::guarded(0, [&] {
            mParentEditor->alignColumnWidths(this);
            return 0;
        });
}

// Draws the dividing line after the base class has painted, so that it lies over the cells. The
// section numbered by the rule column count is the first condition column. If it starts at 180,
// the line runs at 179.
void RuleTableView::paintEvent(QPaintEvent* event)
{
    TableViewWithFilterboxesHeader::paintEvent(event);
    mPaintToggle = !mPaintToggle;
    ZELK::guarded(0, [&] {
        ZELK::RuleTableSortFilterProxyModel* proxy = ruleProxy();
        ZELK::RuleTableModel* source = proxy ? proxy->getSourceModel() : nullptr;
        if (!source || !source->getManager())
            return 0;
        // The line between the rule columns and the condition columns.
        const int x = horizontalHeader()->sectionViewportPosition(source->getManager()->getRuleColumnCount()) - 1;
        // A row is taken as 30 pixels high. With filters, 4 rows end the line at 120. Without them
        // the last row's top in the viewport counts, so the end follows scrolling: a top at 90
        // gives 120 as well.
        const int bottom = proxy->filtersExist()
                               ? proxy->rowCount() * 30
                               : verticalHeader()->sectionViewportPosition(proxy->rowCount() - 1) + 30;
        QPainter painter(viewport());
        painter.setPen(QPen(Qt::black, 2));
        painter.drawLine(x, 0, x, bottom);
        return 0;
    });
}

// Painting is held back while the heights change, so the rows are redrawn once at their final
// size.
void RuleTableView::forceResizeRowsToContents()
{
    setUpdatesEnabled(false);
    resizeRowsToContents();
    setUpdatesEnabled(true);
    repaint();
}

void RuleTableView::onModelDataChanged(QModelIndex index) { emit modelDataChanged(index); }

// ---- Delegate ---------------------------------------------------------------------------------

namespace ZELK {

namespace {

const QColor kChangedText = Qt::red;
const QColor kCurrentText = Qt::black;
const QColor kLockedBackground(200, 200, 200, 80);
constexpr int kTextInset = 3;

} // namespace

RuleTableItemDelegate::RuleTableItemDelegate(QObject* parent, RuleTableView* view)
    : QStyledItemDelegate(parent), mView(view)
{
}

RuleTableItemDelegate::~RuleTableItemDelegate() = default;

// A changed row is shown in red and bold whatever colour is passed. The colour counts only for
// unchanged rows.
void RuleTableItemDelegate::setCellTextStyle(QStyleOptionViewItem& option, bool changed, const QColor& colour) const
{
    guardedLogged(0, [&] {
        option.palette.setColor(QPalette::Text, changed ? kChangedText : colour);
        option.font.setBold(changed);
        return 0;
    });
}

void RuleTableItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    guardedLogged(0, [&] {
        const QPalette palette = QApplication::palette(mView);
        const QColor highlight = palette.highlight().color();
        QBrush background(palette.base().color());
        QStyleOptionViewItem copy(option);
        initStyleOption(&copy, index);
        QColor textColour = palette.text().color();
        // Compares rows and not cells, so the whole current row is treated alike. Without a
        // current cell its row is -1, which matches no painted index.
        if (index.row() == mView->currentIndex().row()) {
            textColour = kCurrentText;
            copy.palette.setColor(QPalette::Window, highlight);
            background = QBrush(highlight);
        }
        const bool changed = isRowChanged(mView->mapToSource(index));
        // Done before the layout below, since bold letters are wider and can change where the
        // lines break.
        setCellTextStyle(copy, changed, textColour);
        const QVariant display = index.data(Qt::DisplayRole);
        // A value that cannot become a string, such as the empty one the model gives for a row out
        // of range, is left to Qt's own painting.
        if (!display.canConvert<QString>()) {
            QStyledItemDelegate::paint(painter, copy, index);
            return 0;
        }
        painter->save();
        const QString text = display.toString();
        int lineCount = 0;
        int width = 0;
        layoutCellText(text, copy.font, copy, lineCount, width);
        const QPalette::ColorGroup group = !(copy.state & QStyle::State_Enabled)  ? QPalette::Disabled
                                           : !(copy.state & QStyle::State_Active) ? QPalette::Inactive
                                                                                  : QPalette::Active;
        // The selection colours apply to unchanged rows only. A changed row keeps its red text and
        // ordinary background even when selected, so the change stays visible.
        if (!changed && (copy.state & QStyle::State_Selected)) {
            painter->setPen(copy.palette.color(group, QPalette::HighlightedText));
        } else {
            painter->setPen(copy.palette.color(group, QPalette::Text));
            background = backgroundBrush(index);
        }
        painter->fillRect(copy.rect, background);
        // A cell of 100 by 30 at the origin gives a text area that starts at 3, 3 and measures 91
        // by 33. The extra 6 at the bottom let the last line reach past the cell's edge.
        const QRect textRect = copy.rect.adjusted(kTextInset, kTextInset, 0, 0).adjusted(0, 0, -6, 6);
        painter->setFont(copy.font);
        const QString shown = painter->fontMetrics().elidedText(text, Qt::ElideRight, width);
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, shown);
        painter->restore();
        return 0;
    });
}

// Lays the text out with the same helper as paint, so that the height fits the lines drawn. Two
// lines in a font 14 pixels high ask for 34.
QSize RuleTableItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    return guardedLogged(QSize(), [&] {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        const QVariant display = index.data(Qt::DisplayRole);
        if (display.canConvert<QString>()) {
            int lineCount = 0;
            int width = 0;
            layoutCellText(display.toString(), option.font, option, lineCount, width);
            size.setWidth(size.width() + 6);
            size.setHeight(QFontMetrics(option.font).height() * lineCount + 6);
        }
        return size;
    });
}

// The base delegate opens no editor, which leaves cells read-only. createNumberEditor and
// createTextEditor are the ready parts for a delegate that does.
QWidget* RuleTableItemDelegate::createEditor(QWidget*, const QStyleOptionViewItem&, const QModelIndex&) const
{
    return nullptr;
}

void RuleTableItemDelegate::setEditorData(QWidget*, const QModelIndex&) const {}

void RuleTableItemDelegate::setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const {}

void RuleTableItemDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                 const QModelIndex& index) const
{
    QStyledItemDelegate::updateEditorGeometry(editor, option, index);
}

void RuleTableItemDelegate::setUnitsObject(UlmarGenerics::UnitsSensitiveEntity_Interface* units)
{
    mUnitsObject = units;
}

void RuleTableItemDelegate::setParentEditor(RuleTableEditor* editor) { mParentEditor = editor; }

QString RuleTableItemDelegate::emptyText() const { return QString(); }

void RuleTableItemDelegate::showInfoText(const QString& text) { emit infoTextUpdate(text); }

// Expects an index of the source model, not of the proxy, because the model maps it only to the
// manager's rows.
bool RuleTableItemDelegate::isRowChanged(const QModelIndex& sourceIndex) const
{
    RuleTableModel* source = mView->model() ? mView->getSourceModel() : nullptr;
    return source && source->isRowChanged(sourceIndex);
}

// Converts each comma-separated part to mil on its own, after letters, brackets and comparison
// signs are removed. In mode 1, "2.54 mm,1" is read as 2.54 and 1 millimetres, which are 100 and,
// to six decimals, 39.370079 mil.
QString RuleTableItemDelegate::convertValueList(const QString& text, int unitsMode) const
{
    if (text.isEmpty())
        return QString();
    // A typed length means the units the cell shows (mm in units mode 1, mil in mode 2); the
    // rule files keep lengths in mil, as the cells and the runs read them.
    const int typedUnits = unitsMode == 1   ? UlmarGenerics::Units::Millimeter
                           : unitsMode == 2 ? UlmarGenerics::Units::Mil
                                            : UlmarGenerics::Units::NoUnits;
    static const QRegularExpression words(QStringLiteral(" *([A-Za-z_()\\[\\]<>=;]+) *"));
    QStringList values;
    for (QString part : text.split(QLatin1Char(','))) {
        part.remove(words);
        const double value =
            UlmarGenerics::Units::GenUlmarConvertUnits(part.toDouble(), typedUnits, UlmarGenerics::Units::Mil);
        values << UlmarGenerics::Units::GenUlmarRemoveTrailingZeros(QString::number(value, 'f', 6));
    }
    return values.join(QLatin1Char(','));
}

// Commits through the proxy of the view, so the model argument goes unused. An unchanged or
// refused text leaves the cell as it was.
void RuleTableItemDelegate::commitLineEditText(LineEdit* lineEdit, QAbstractItemModel*, const QModelIndex& index,
                                               int unitsMode, int columnType) const
{
    auto* model = qobject_cast<RuleTableSortFilterProxyModel*>(mView->model());
    ZELK_ASSERT(model != NULL);
    const QString typed = lineEdit->text();
    // The shown text is rounded to three decimals: left as it was, it changes nothing.
    if (typed == index.data(Qt::DisplayRole).toString())
        return;
    RuleCellKind cell = cellKindOf(index);
    // cellKindOf does not fill in wholeNumbers, so the editor's own setting is carried over.
    // Column type and units come from the caller and replace what the manager and the page gave.
    cell.wholeNumbers = lineEdit->cellKind().wholeNumbers;
    cell.columnType = columnType;
    cell.shownUnits = unitsMode == 1 ? UlmarGenerics::Units::Millimeter : UlmarGenerics::Units::Mil;
    // The value is stored as the cell reads it, or not at all: no character of it is dropped.
    const TypedRuleValue value = readTypedRuleValue(typed, cell);
    if (!value.taken) {
        // The cast is needed because this method is const while showInfoText, which emits a
        // signal, is not. The reason goes out as the signal and also straight to the editor page,
        // if there is one.
        const_cast<RuleTableItemDelegate*>(this)->showInfoText(value.reason);
        if (mParentEditor)
            mParentEditor->setInfoText(value.reason);
        return;
    }
    model->setCellValue(index, value.value, value.valueKind, Qt::EditRole);
}

// Describes a cell by its column in the manager. Without a manager the default kind is returned.
// Lengths count as shown in millimetres when the page's units are above 0, otherwise, or without a
// page, in mil.
RuleCellKind RuleTableItemDelegate::cellKindOf(const QModelIndex& index) const
{
    RuleCellKind kind;
    RuleTableModel* source = mView->model() ? mView->getSourceModel() : nullptr;
    const std::shared_ptr<RuleTableManager> manager = source ? source->getManager() : nullptr;
    if (!manager)
        return kind;
    const QModelIndex cell = source->managerIndex(mView->mapToSource(index));
    kind.columnType = manager->getColumnType(cell);
    kind.condition = manager->isConditionColumn(cell) != 0;
    const int units = mParentEditor ? mParentEditor->getUnits() : 0;
    kind.shownUnits = units > 0 ? UlmarGenerics::Units::Millimeter : UlmarGenerics::Units::Mil;
    return kind;
}

LineEdit* RuleTableItemDelegate::createNumberEditor(QWidget* parent, const QModelIndex& index, const QString& unitsText,
                                                    const QString& help) const
{
    const QString shown = index.data(Qt::DisplayRole).toString();
    auto* lineEdit = new LineEdit(parent, RuleTableValuePatterns::matchValueType(shown), unitsText);
    // Set before the text, so the shown value is judged by the cell's real kind and not by the one
    // guessed from the units text.
    lineEdit->setCellKind(cellKindOf(index));
    lineEdit->setText(shown);
    lineEdit->selectAll();
    connect(lineEdit, &QLineEdit::returnPressed, this, &RuleTableItemDelegate::runCallback);
    // Connected after setText, so filling in the shown value does not itself write to the page's
    // info line. Only later changes of the reason do.
    followRefusals(lineEdit, help);
    return lineEdit;
}

QLineEdit* RuleTableItemDelegate::createTextEditor(QWidget* parent, const QModelIndex& index, const QString& help) const
{
    auto* lineEdit = new QLineEdit(parent);
    // A text of exactly 255 characters is taken. One of 256 is refused, and its length is named in
    // the message.
    InputCheck::install(lineEdit, [](const QString& text) {
        return text.size() <= 255
                   ? QString()
                   : catalogText("zelk_ruletablewidgets", 4501, "At most 255 characters: this text has %1")
                         .arg(text.size());
    });
    lineEdit->setText(index.data(Qt::DisplayRole).toString());
    lineEdit->selectAll();
    connect(lineEdit, &QLineEdit::returnPressed, this, &RuleTableItemDelegate::runCallback);
    followRefusals(lineEdit, help);
    return lineEdit;
}

void RuleTableItemDelegate::followRefusals(QLineEdit* edit, const QString& help) const
{
    InputCheck* check = InputCheck::of(edit);
    if (!check)
        return;
    // The page may be destroyed while the edit still lives, and the QPointer then turns null. With
    // edit as the connection's context, the connection ends when the edit does.
    QPointer<RuleTableEditor> editor(mParentEditor);
    connect(check, &InputCheck::reasonChanged, edit, [editor, help](const QString& reason) {
        // An empty reason means the text is acceptable again, so the help text takes the place of
        // the refusal.
        if (editor)
            editor->setInfoText(reason.isEmpty() ? help : reason);
    });
}

// White means the row can be worked on. Grey marks a row the manager does not let be edited or, if
// permitted options are in force, one they do not permit. Without a manager the cell stays white.
QBrush RuleTableItemDelegate::backgroundBrush(const QModelIndex& index) const
{
    QBrush brush(Qt::white);
    RuleTableModel* source = mView->model() ? mView->getSourceModel() : nullptr;
    const std::shared_ptr<RuleTableManager> manager = source ? source->getManager() : nullptr;
    if (!manager)
        return brush;
    // The manager addresses its own rows, which a rule filter may have thinned out.
    const QModelIndex cell = source->managerIndex(mView->mapToSource(index));
    if (!manager->isRowEditable(cell))
        return QBrush(kLockedBackground);
    if (manager->hasPermittedOptions() && !manager->isRowPermitted(cell))
        return QBrush(kLockedBackground);
    return brush;
}

// An estimate from the average character width, not a measurement: a longest item of 12 characters
// at 7 pixels gives 84. Text made of wide letters can need more.
int RuleTableItemDelegate::comboBoxTextWidth(QComboBox* comboBox, QWidget* widget) const
{
    if (!comboBox || comboBox->count() == 0)
        return 0;
    const int average = QFontMetrics((widget ? widget : comboBox)->font()).averageCharWidth();
    int widest = 0;
    for (int item = 0; item < comboBox->count(); ++item)
        widest = qMax(widest, average * static_cast<int>(comboBox->itemText(item).length()));
    return widest;
}

// The single place where cell text is wrapped, used by both paint and sizeHint, so the two agree
// on the line count and on the limit of MaxCellLines.
void RuleTableItemDelegate::layoutCellText(const QString& text, const QFont& font, const QStyleOptionViewItem& option,
                                           int& lineCount, int& width) const
{
    layoutWrappedText(text, font, option.rect.width(), MaxCellLines, lineCount, width);
}

void RuleTableItemDelegate::renameEntryFromEditor(QWidget*, QAbstractItemModel*, const QModelIndex&) {}

// Runs when Return is pressed in a cell editor. Giving the focus back to the view takes it from
// the editor.
void RuleTableItemDelegate::runCallback() { mView->setFocus(); }

// ---- Editor base ------------------------------------------------------------------------------

RuleTableEditor::RuleTableEditor(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags) {}

RuleTableEditor::~RuleTableEditor() = default;

int RuleTableEditor::getUnits() const { return mUnits; }

void RuleTableEditor::setUnits(int) {}

void RuleTableEditor::updateRowCountLabel() {}

QString RuleTableEditor::getCurrentSupplier() { return QString(); }

// Together with getCurrentSupplier and getManager this is a neutral answer of the base.
// commitChanges, commitSupplier and redrawHeaderFilters pass the type on to getModel, so an editor
// with several table types has to override it.
int RuleTableEditor::getTableType() { return 0; }

std::shared_ptr<RuleTableManager> RuleTableEditor::getManager(const QString&, int) { return nullptr; }

void RuleTableEditor::setParentEditor(QObject* parent)
{
    // The parent is known only as a QObject, so the signal is looked up by name at run time. A
    // misspelt signature would not stop the build, only leave the connection unmade.
    if (parent)
        connect(parent, SIGNAL(setSupplierRequest(QString)), this, SLOT(onParentEditor_setSupplierRequest(QString)));
    mParentEditor = parent;
}

// Clears the marks without undoing any edit: the values stay as they are. The answer is false on
// every path, so it cannot be used to tell whether anything was cleared.
bool RuleTableEditor::resetChanges(RuleTableModel* model)
{
    if (!model)
        return false;
    if (const std::shared_ptr<RuleTableManager> manager = model->getManager()) {
        for (const ConditionPtr& row : manager->getConditionRows())
            if (row)
                row->dataChanged(false);
        model->setModified(false);
        manager->resetChanged();
    } else {
        model->setModified(false);
    }
    return false;
}

// Asks suppliers one after another and stops at the first with changes. Names that no longer have
// a supplier are skipped.
bool RuleTableEditor::hasPendingChanges()
{
    SingleToneManager* facade = SingleToneManager::GetInstance();
    for (const QString& name : facade->getSupplierNames())
        if (facade->supplierExists(name) && hasChanges(name))
            return true;
    return false;
}

void RuleTableEditor::commitChanges()
{
    const int tableType = getTableType();
    // Comes before hasChanges is asked, so that an edit completed by losing the focus is still
    // counted and committed.
    focusLost(-1);
    SingleToneManager* facade = SingleToneManager::GetInstance();
    for (const QString& name : facade->getSupplierNames()) {
        if (!facade->supplierExists(name) || !hasChanges(name))
            continue;
        // A supplier may have no model for this table type, and it is then passed over. The
        // modified mark is cleared here because commitToRuleSet does not do it.
        if (RuleTableModel* model = getModel(name, tableType)) {
            model->commitToRuleSet(tableType, true, name);
            model->setModified(false);
        }
    }
}

// Commits one supplier without asking whether it changed. Rows keep their changed marks and the
// model stays modified, unlike after commitChanges.
void RuleTableEditor::commitSupplier(const QString& setName)
{
    if (!SingleToneManager::GetInstance()->supplierExists(setName))
        return;
    const int tableType = getTableType();
    if (RuleTableModel* model = getModel(setName, tableType))
        model->commitToRuleSet(tableType, false, setName);
}

void RuleTableEditor::notifyDataChanged(const QString& setName) { emit dataChangedRequest(setName, true); }

RuleFilter* RuleTableEditor::getRuleFilter() { return mRuleFilter; }

// Order 0 sorts ascending, 1 descending, and any other number takes the sorting off. While sorted,
// the proxy keeps re-sorting as data changes, and this is switched off again with the sorting.
void RuleTableEditor::sortColumn(int column, int order)
{
    RuleTableSortFilterProxyModel* proxy = getProxyModel(mCurrentSupplierName);
    if (!proxy)
        return;
    if (order == 0 || order == 1) {
        proxy->setDynamicSortFilter(true);
        proxy->sort(column, order == 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
    } else {
        proxy->setDynamicSortFilter(false);
        // Sorting by no column shows the source model's order again.
        proxy->sort(-1);
        proxy->invalidate();
    }
}

void RuleTableEditor::alignColumnWidths(QTableView* view)
{
    if (!mColumnAlignment || !view)
        return;
    // Each column's width is the layout of every cell's text: the tables of the pages and levels
    // not shown are aligned when they are (a set selection fills all of them).
    if (auto* ruleView = qobject_cast<RuleTableView*>(view); ruleView && !ruleView->isVisible()) {
        // The flag makes the view's showEvent call this method again. Other kinds of table views
        // have no such flag and are aligned at once, even when hidden.
        ruleView->setAlignmentPending(true);
        return;
    }
    if (auto* ruleView = qobject_cast<RuleTableView*>(view))
        ruleView->setAlignmentPending(false);
    QHeaderView* header = view->horizontalHeader();
    // Every resize below emits sectionResized, which would call invalidateAlignedLayout once per
    // column. Disconnecting first also keeps repeated calls from piling up connections.
    disconnect(header, &QHeaderView::sectionResized, this, &RuleTableEditor::invalidateAlignedLayout);
    disconnect(view->horizontalScrollBar(), &QScrollBar::valueChanged, this, &RuleTableEditor::invalidateAlignedLayout);
    header->resizeSections(QHeaderView::ResizeToContents);
    // The wider of header and contents wins: a header hint of 80 and a column width of 95 give 95
    // plus AlignmentMargin.
    for (int section = 0; section < header->count(); ++section)
        header->resizeSection(section,
                              qMax(header->sectionSizeHint(section), view->columnWidth(section)) + AlignmentMargin);
    connect(header, &QHeaderView::sectionResized, this, &RuleTableEditor::invalidateAlignedLayout);
    connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, this, &RuleTableEditor::invalidateAlignedLayout);
}

void RuleTableEditor::redrawHeaderFilters(RuleTableView* view)
{
    if (!view)
        return;
    const QString setName = getCurrentSupplier();
    // The view's own table: another table of the page may have columns this view lacks.
    RuleTableModel* model = getModel(setName, getTableType());
    if (!model || !model->getManager())
        return;
    // The smaller count bounds the loop. With 8 column names and a view of 6 columns, 6 headers
    // are redrawn, and a view without a model gets none.
    const int columns = qMin(static_cast<int>(model->getManager()->getColumnNameList().size()),
                             view->model() ? view->model()->columnCount() : 0);
    RuleTableSortFilterProxyModel* proxy = getProxyModel(setName);
    for (int column = 0; column < columns; ++column)
        view->redrawHeader(column, proxy ? proxy->columnFilter(column) : QStringList());
}

void RuleTableEditor::spareHook() {}

// Goes from the cheapest sign to the widest: the model's own mark, then each row's flag, then the
// manager. A null model counts as unchanged, as does an unmarked one without a manager.
bool RuleTableEditor::isModelChanged(RuleTableModel* model)
{
    if (!model)
        return false;
    if (model->isModified())
        return true;
    const std::shared_ptr<RuleTableManager> manager = model->getManager();
    if (!manager)
        return false;
    for (const ConditionPtr& row : manager->getConditionRows())
        if (row && row->dataChanged())
            return true;
    return manager->isChanged();
}

void RuleTableEditor::applySupplierTable(const QString&, bool) {}

// Chooses the hint shown for a column by its code. Codes 2 and 3 fill the limits into the same
// sentence, 8 returns the caller's own text, and an unknown code gives an empty one.
QString RuleTableEditor::columnValueHelpText(int code, double min, double max, const QString& customText)
{
    const auto help = [](int id, const char* english) { return catalogText("zelk_ruletablewidgets", id, english); };
    const QString range = help(1502, "Enter a value or a range between %1 to %2 by using symbols '>','<','=' or "
                                     "interval symbols '[]','()'");
    switch (code) {
    case 0:
        return help(1500, "Enter number ");
    case 1:
        return help(1501, "Enter a value or a range.  Use symbols '>','<','=' or interval symbols '[]','()'");
    case 2:
        return range.arg(min).arg(max);
    case 3:
        // Whole-number columns show their limits without decimals. The cast cuts rather than
        // rounds, so a limit of 2.9 is shown as 2.
        return range.arg(static_cast<int>(min)).arg(static_cast<int>(max));
    case 4:
    case 5:
        return help(1504, "The following values are out of range");
    case 6:
        return help(1506, "Enter text up to 255 symbols long");
    case 7:
        return help(1507, "Enter positive or negative number between 0 and 100 followed by %");
    case 8:
        return customText;
    case 9:
        return help(1509, "Select from availabe options from drop down list");
    case 10:
        return help(1510, "Enter value in mils/microns or %. Percent values are recognized by % after number. ");
    default:
        return QString();
    }
}

void RuleTableEditor::setSupplierRequestSlot(QString) {}

// Does nothing in the base, though alignColumnWidths connects it to column resizes and horizontal
// scrolling. An editor that keeps something in line with the columns can react here.
void RuleTableEditor::invalidateAlignedLayout() {}

} // namespace ZELK
