/*
 * Provides the editing page for the six rule tables: a tab and view for each table type, the cell
 * editors, and the handling of several rule sets at once. For each type the page keeps a map from
 * set name to a proxy, whose source model owns access to a table manager; tables are made when
 * first asked for and stay until their set is removed, renamed or reloaded. The current set name
 * and current table name together decide which table the slots act on. Edits go from a cell editor
 * into the model, are committed to the rule set by applyTable when a tab is left, and are written
 * out on a save.
 */
#include "zelk_dprstablewidgets.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>

#include "DprsTableEditor_ui.h"
#include "zelk_database.h"
#include "zelk_dprstable.h"
#include "zelk_errors.h"
#include "zelk_iconcache.h"
#include "zelk_inputcheck.h"
#include "zelk_manager.h"
#include "zelk_messagebox.h"

namespace ZELK {

namespace {

const char kComponent[] = "zelk_dprstablewidgets";
const QString kResources = QStringLiteral(":/Resources/Resources/");
const QString kStandardTable = QStringLiteral("STANDARD");
const QString kPackageTypeTerm = QStringLiteral("Package Type");

QString text(int id, const char* english) { return catalogText(kComponent, id, english); }

// Type codes of the columns, as the rule-set library numbers its terms.
bool isNumberColumn(int type)
{
    // createEditor and setModelData both ask this, so the kind of editor made for a column is the
    // kind read back from it.
    return type == UlmarGenerics::TermNumber || type == UlmarGenerics::TermLengthMil || type == 4 || type == 7;
}
bool isTextColumn(int type) { return type == UlmarGenerics::TermText || type == UlmarGenerics::TermSymbol; }

// Whether an entry of the manager's "STANDARD" list is marked changed.
bool anyStandardEntryChanged(const RuleTableManager& manager)
{
    // Null entries are skipped, and the first changed one settles the answer.
    for (const LeadRuleConditionPtr& entry : manager.getLeadRuleConditions(kStandardTable))
        if (entry && entry->dataChanged())
            return true;
    return false;
}

} // namespace

// ================================================================================================
// Models
// ================================================================================================

DprsTableModel::DprsTableModel(RuleTableEditor* parent, int tableType) : RuleTableModel(parent), mTableType(tableType)
{
}

DprsTableModel::~DprsTableModel() = default;

// Gives the model its manager and returns false when the named set is not held or has no rules for
// this table type. An empty name skips the check for existence and goes straight to the lookup.
bool DprsTableModel::createManager(const QString& setName)
{
    SingleToneManager* facade = SingleToneManager::GetInstance();
    // The database answers only for a set it holds.
    if (!setName.isEmpty() && !facade->supplierExists(setName))
        return false;
    UlmarGenerics::LeadRulesSet* rules = facade->getRuleTable(mTableType, setName);
    if (!rules)
        return false;
    // A repeated call keeps the manager the model already has, and with it the edits not yet
    // committed.
    if (mRuleTableManager)
        return true;
    auto manager = std::make_shared<DprsTableManager>(*rules);
    // The type must be set before the load, because the column layout is picked from it.
    manager->setTableType(mTableType);
    manager->loadAllRuleTables();
    // Stored only after loading, so a load that raises does not leave the model with a half-filled
    // manager.
    mRuleTableManager = manager;
    return true;
}

Qt::ItemFlags DprsTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Rule and condition cells are equally editable here; createEditor decides which of them get
    // an editor.
    return Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled;
}

// The numbers here are the same as the tab positions and the indexes of mProxies, so a new type
// has to be added in all of these places. Any other number gives null.
DprsTableModel* createDprsTableModel(int tableType, RuleTableEditor* parent)
{
    switch (tableType) {
    case 0:
        return new ComponentsTableModel(parent);
    case 1:
        return new FiducialsTableModel(parent);
    case 2:
        return new RestrictionsTableModel(parent);
    case 3:
        return new TestPointsTableModel(parent);
    case 4:
        return new HolesTableModel(parent);
    case 5:
        return new IgnoreTableModel(parent);
    default:
        return nullptr;
    }
}

// ================================================================================================
// Delegate
// ================================================================================================

DprsTableItemDelegate::DprsTableItemDelegate(QObject* parent, RuleTableView* view) : RuleTableItemDelegate(parent, view)
{
}

DprsTableItemDelegate::~DprsTableItemDelegate() = default;

// The condition text comes from the caller so that a failure names the caller's own variable. The
// view's model is tested first because showModel detaches it for a while, and getSourceModel is
// then not called.
RuleTableModel* DprsTableItemDelegate::requireSourceModel(const char* condition) const
{
    RuleTableModel* model = mView->model() ? mView->getSourceModel() : nullptr;
    ZELK_ASSERT_AS(model != NULL, condition, StatusInternal);
    return model;
}

std::shared_ptr<RuleTableManager> DprsTableItemDelegate::requireManager(RuleTableModel* model) const
{
    std::shared_ptr<RuleTableManager> dprsMngr = model->getManager();
    ZELK_ASSERT(dprsMngr != NULL);
    return dprsMngr;
}

void DprsTableItemDelegate::setParentInfoText(const QString& infoText) const
{
    if (mParentEditor)
        mParentEditor->setInfoText(infoText);
}

QWidget* DprsTableItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                             const QModelIndex& index) const
{
    // Called by the view: a failure is shown and the cell stays without an editor.
    return guarded(static_cast<QWidget*>(nullptr), [&]() -> QWidget* {
        if (!index.isValid() || !parent || !index.data(RuleTableModel::ConditionRole).isValid())
            return nullptr;
        RuleTableModel* dprsTable = requireSourceModel("dprsTable != NULL");
        const std::shared_ptr<RuleTableManager> dprsMngr = requireManager(dprsTable);
        const int type = dprsMngr->getColumnType(index);
        // Decides below whether a list of options starts with an empty entry.
        const bool conditionColumn = dprsMngr->isConditionColumn(index) != 0;
        setParentInfoText(QString());
        if (type == UlmarGenerics::TermOptions) {
            setParentInfoText(QStringLiteral("Select from availabe options from drop down list"));
            auto* comboBox = new QComboBox(parent);
            ZELK_ASSERT(comboBox != NULL);
            // A condition may be left open, so its list begins with an empty choice; an empty text
            // removes the term in DprsTableManager::setConditionTerm. A rule column offers only
            // its own options.
            if (conditionColumn)
                comboBox->addItem(QString(), true);
            for (const QString& option : dprsMngr->getColumnOptions(index))
                comboBox->addItem(option, true);
            // The drop-down list gets its own minimum width, so long options stay readable in a
            // narrow column.
            comboBox->view()->setMinimumWidth(comboBoxTextWidth(comboBox, mParentEditor) + 20);
            return comboBox;
        }
        if (isNumberColumn(type)) {
            const QString help = QStringLiteral("Enter number ");
            setParentInfoText(help);
            return createNumberEditor(parent, index, QStringLiteral("mil"), help);
        }
        if (isTextColumn(type)) {
            const QString help = QStringLiteral("Enter text up to 255 symbols long");
            setParentInfoText(help);
            return createTextEditor(parent, index, help);
        }
        // A type in none of the three groups leaves the cell without an editor.
        return nullptr;
    });
}

void DprsTableItemDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    guarded(0, [&] {
        if (!index.data(RuleTableModel::ConditionRole).isValid())
            return 0;
        RuleTableModel* dprsTableModel = requireSourceModel("dprsTableModel != NULL");
        const std::shared_ptr<RuleTableManager> dprsMngr = requireManager(dprsTableModel);
        // Only option lists are preselected here; the number and text editors are left as
        // createEditor made them.
        if (dprsMngr->getColumnType(index) != UlmarGenerics::TermOptions)
            return 0;
        auto* comboBox = qobject_cast<QComboBox*>(editor);
        ZELK_ASSERT(comboBox != NULL);
        // The match is exact and case-sensitive: "yes" does not find "Yes". Without a match the
        // box stays on its first entry, which for a condition column is the empty one.
        const int found =
            comboBox->findText(index.data(Qt::DisplayRole).toString(), Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (found >= 0)
            comboBox->setCurrentIndex(found);
        return 0;
    });
}

void DprsTableItemDelegate::setModelData(QWidget* editor, QAbstractItemModel* itemModel, const QModelIndex& index) const
{
    guarded(0, [&] {
        if (!editor || !index.isValid() || !index.data(RuleTableModel::ConditionRole).isValid())
            return 0;
        auto* proxyModel = qobject_cast<RuleTableSortFilterProxyModel*>(mView->model());
        ZELK_ASSERT(proxyModel != NULL);
        RuleTableModel* model = requireSourceModel("model != NULL");
        const std::shared_ptr<RuleTableManager> manager = model->getManager();
        ZELK_ASSERT(manager != NULL);
        // Two kinds of index are in use from here on: the manager needs the cell translated from
        // view to source to manager, while the writes through the proxy take the view's index
        // unchanged.
        const QModelIndex cell = model->managerIndex(mView->mapToSource(index));
        // The old text is read from the manager and not from the view; rule cells are read from
        // the "STANDARD" table.
        const QString current = manager->isConditionColumn(cell) ? manager->getConditionCellText(cell)
                                                                 : manager->getRuleCellText(kStandardTable, cell);
        const int units = mParentEditor ? mParentEditor->getUnits() : 0;
        const int type = manager->getColumnType(cell);
        if (type == UlmarGenerics::TermOptions) {
            auto* comboBox = qobject_cast<QComboBox*>(editor);
            ZELK_ASSERT(comboBox != NULL);
            // Closing the list on the same choice writes nothing, so merely opening an editor does
            // not count as an edit.
            if (comboBox->currentText() != current)
                proxyModel->setCellText(index, comboBox->currentText(), Qt::EditRole);
        } else if (isNumberColumn(type)) {
            auto* lineEdit = qobject_cast<LineEdit*>(editor);
            ZELK_ASSERT(lineEdit != NULL);
            // Page units of 0 pass 2 and units of 1 pass 1. Without a parent editor the units
            // count as 0, so 2 is passed.
            commitLineEditText(lineEdit, itemModel, index, units > 0 ? 1 : 2, type);
        } else if (isTextColumn(type)) {
            auto* qlineEdit = qobject_cast<QLineEdit*>(editor);
            ZELK_ASSERT(qlineEdit != NULL);
            // Refused text is dropped and the cell keeps its former value.
            if (!isRefusedText(qlineEdit))
                proxyModel->setCellValue(index, qlineEdit->text(), 1, Qt::EditRole);
        }
        // The delegate's own signal; the view hands it a const delegate.
        const_cast<DprsTableItemDelegate*>(this)->showInfoText(QString());
        return 0;
    });
}

// Has no guard of its own, so a failed check here goes on to the caller, unlike in the editor
// methods above.
void DprsTableItemDelegate::renameEntryFromEditor(QWidget* editor, QAbstractItemModel*, const QModelIndex& index)
{
    RuleTableModel* ruleTableModel = requireSourceModel("ruleTableModel != NULL");
    ZELK_ASSERT(mParentEditor != NULL);
    const QString setName = mParentEditor->getCurrentSupplier();
    const std::shared_ptr<RuleTableManager> dprsMngr =
        mParentEditor->getManager(setName, mParentEditor->getTableType());
    ZELK_ASSERT(dprsMngr != NULL);
    auto* qlineEdit = qobject_cast<QLineEdit*>(editor);
    ZELK_ASSERT(qlineEdit != NULL);
    const QModelIndex source = ruleTableModel->managerIndex(mView->mapToSource(index));
    // Entries are looked up with the name of their row's condition, as in
    // DprsTableManager::requireEntry, so both calls must be given the same text.
    dprsMngr->setRuleName(kStandardTable, source, qlineEdit->text());
    dprsMngr->renameCondition(source, qlineEdit->text());
}

// ================================================================================================
// The page
// ================================================================================================

DprsEditor::DprsEditor(QWidget* parent, Qt::WindowFlags flags)
    : RuleTableEditor(parent, flags), mUi(new Ui::DprsTableEditor), mParentWidget(parent), mUnitsObject(this)
{
    // The views, labels and buttons exist only after this call, so everything that touches mUi has
    // to follow it.
    mUi->setupUi(this);
    applyFormTexts();
    mRuleFilter = new RuleFilter(QString());
    mUi->testButton->setMaximumSize(84, 24);
    setInfoText(QString());
    // A failure while the sets are loaded is held here, so the signal connections further down are
    // still made.
    guarded(0, [&] {
        const QStringList names = SingleToneManager::GetInstance()->getSupplierNames();
        for (int type = 0; type < TableCount; ++type) {
            // Set before loadSuppliers, because bindView takes the name of the table to load from
            // the view.
            tableView(type)->setTableName(kStandardTable);
            tableView(type)->setParentEditor(this);
        }
        loadSuppliers(names);
        static const int toolTipIds[TableCount] = {497, 501, 505, 509, 513, 517};
        for (int type = 0; type < TableCount; ++type) {
            RuleTableView* view = tableView(type);
            // The delegates are installed when loadSuppliers has already bound the views, so they
            // get the units object here and not from bindView.
            auto* delegate = new DprsTableItemDelegate(this, view);
            view->setItemDelegate(delegate);
            view->setToolTip(
                text(toolTipIds[type], "Press arrow up/down to edit next row value, Tab to edit next cell value"));
            delegate->setParentEditor(this);
            delegate->setUnitsObject(mUnitsObject);
        }
        // Needed when there are no sets: loadSuppliers then returns at once without choosing a
        // table, and getTableType and getCurrentView both depend on this name.
        setCurrentTableName(Database::ruleTableTypeName(0));
        mUi->dprsTabWidget->setCurrentIndex(0);
        return 0;
    });
    for (int type = 0; type < TableCount; ++type)
        connect(this, &DprsEditor::supplierSelected, tableView(type), &RuleTableView::forceResizeRowsToContents);
    // The parent's class is not known here, so its meta-object is asked for the signal first. A
    // parent without it is simply not connected, where a string-based connect would print a
    // warning.
    if (mParentWidget && mParentWidget->metaObject()->indexOfSignal("saveSupplierRequest(QString)") >= 0)
        connect(mParentWidget, SIGNAL(saveSupplierRequest(QString)), this, SLOT(saveSupplierRequestSlot(QString)));
    // A reverted set is read again: its tables are made afresh and the shown one is not left empty.
    if (mParentWidget && mParentWidget->metaObject()->indexOfSignal("reloadSupplierRequest(QString)") >= 0)
        connect(mParentWidget, SIGNAL(reloadSupplierRequest(QString)), this, SLOT(reloadSupplierRequestSlot(QString)));
    // Components, Fiducials, Holes, Restrictions, TestPoints, Ignore.
    for (int type : {0, 1, 4, 2, 3, 5}) {
        RuleTableView* view = tableView(type);
        // The handlers connected here act on the current table and do not look at which view sent
        // the signal.
        connect(view, &TableViewWithFilterboxesHeader::filterableItemListRequest, this,
                &DprsEditor::onRuleTableView_filterableItemListRequest);
        connect(view, &TableViewWithFilterboxesHeader::sortColumnRequest, this,
                &DprsEditor::onRuleTableView_sortColumnRequest);
        connect(view, &TableViewWithFilterboxesHeader::filterChangedNotification, this,
                &DprsEditor::onRuleTableView_filterChangedNotification);
        connect(view, &TableViewWithFilterboxesHeader::filterClearedNotification, this,
                &DprsEditor::onRuleTableView_filterClearedNotification);
        connect(view, &TableViewWithFilterboxesHeader::currentSelectedCellChanged, this,
                &DprsEditor::onRuleTableView_currentSelectedCellChanged);
    }
}

DprsEditor::~DprsEditor()
{
    delete mRuleFilter;
    mRuleFilter = nullptr;
    // The models and proxies go with the page as its children.
    for (auto& proxies : mProxies)
        proxies.clear();
    delete mUi;
}

void DprsEditor::applyFormTexts()
{
    setWindowTitle(text(189, "Form"));
    mUi->rulesInfoLabel->setText(text(190, "TextLabel"));
    mUi->testButton->setText(text(191, "Test"));
    static const char* const titles[TableCount] = {"Components",  "Fiducials", "Restrictions",
                                                   "Test Points", "Holes",     "Ignore"};
    // The catalog ids run on with the tabs: tab 0, "Components", is 192 and tab 5, "Ignore", is
    // 197. The titles must therefore stay in tab order.
    for (int tab = 0; tab < TableCount; ++tab)
        mUi->dprsTabWidget->setTabText(tab, text(192 + tab, titles[tab]));
    mUi->clearFilterToolButton->setToolTip(text(199, "Clear filter in current table"));
}

// Maps a table type to its view, and gives null for a type outside 0 to 5.
RuleTableView* DprsEditor::tableView(int tableType) const
{
    switch (tableType) {
    case 0:
        return mUi->dprsTableViewComponents;
    case 1:
        return mUi->dprsTableViewFiducials;
    case 2:
        return mUi->dprsTableViewRestrictions;
    case 3:
        return mUi->dprsTableViewTestPoints;
    case 4:
        return mUi->dprsTableViewHoles;
    case 5:
        return mUi->dprsTableViewIgnore;
    default:
        return nullptr;
    }
}

void DprsEditor::setUnits(int units)
{
    mUnits = units;
    // Only the shown view is refreshed. The other tabs are given the units object again by
    // bindView when they are next shown.
    RuleTableView* view = getCurrentView();
    QAbstractItemModel* model = view ? view->model() : nullptr;
    if (!model)
        return;
    // Announces every cell as changed so that the view reads the texts again: 3 rows and 6 columns
    // give the range (0,0) to (2,5). An empty model has no such corner cells and is passed over.
    if (model->rowCount() > 0 && model->columnCount() > 0)
        QMetaObject::invokeMethod(model, "dataChanged", Q_ARG(QModelIndex, model->index(0, 0)),
                                  Q_ARG(QModelIndex, model->index(model->rowCount() - 1, model->columnCount() - 1)));
    view->viewport()->repaint();
    if (auto* delegate = qobject_cast<RuleTableItemDelegate*>(view->itemDelegate()))
        delegate->setUnitsObject(mUnitsObject);
    if (RuleTableModel* source = view->getSourceModel())
        if (const std::shared_ptr<RuleTableManager> manager = source->getManager())
            manager->setUnitsObject(mUnitsObject);
}

QString DprsEditor::getCurrentSupplier() { return mCurrentSupplierName; }

// The type is not stored but derived from the current table name, so setCurrentTableName is what
// really switches the table that the slots work on.
int DprsEditor::getTableType() { return Database::ruleTableTypeFromName(mCurrentTableName); }

std::shared_ptr<RuleTableManager> DprsEditor::getManager(const QString& setName, int tableType)
{
    // An empty set name stands for the shown set. A table not made yet is made on the way, and
    // after a failure the caller gets a null pointer and must test for it.
    return guarded(std::shared_ptr<RuleTableManager>(), [&] {
        const QString name = setName.isEmpty() ? mCurrentSupplierName : setName;
        RuleTableSortFilterProxyModel* proxyModel = getOrCreateProxyModel(name, tableType);
        ZELK_ASSERT(proxyModel != NULL);
        RuleTableModel* model = proxyModel->getSourceModel();
        ZELK_ASSERT(model != NULL);
        std::shared_ptr<RuleTableManager> cmpClassMngr = model->getManager();
        ZELK_ASSERT(cmpClassMngr.get() != NULL);
        return cmpClassMngr;
    });
}

void DprsEditor::setInfoText(const QString& infoText) { mUi->rulesInfoLabel->setText(infoText); }

// The return value tells whether any mark is still standing after the reset, so false is the good
// outcome. It is also false for a null model or one without a manager.
bool DprsEditor::resetChanges(RuleTableModel* model)
{
    if (!model)
        return false;
    // A saved table holds no edits: the marks of its rows and of every entry go, so that the
    // page does not go on reporting it changed.
    model->resetChangedFlags();
    model->setModified(false);
    const std::shared_ptr<RuleTableManager> manager = model->getManager();
    if (!manager)
        return false;
    return anyStandardEntryChanged(*manager) || manager->isChanged();
}

bool DprsEditor::hasChanges(const QString& setName)
{
    // A table that was never made holds no edits.
    for (int type : {0, 1, 4, 3, 2, 5})
        if (hasModel(setName, type) && isModelChanged(getModel(setName, type)))
            return true;
    return false;
}

// Makes the table when the set has none yet; callers that only want to look should ask hasModel
// before.
RuleTableModel* DprsEditor::getModel(const QString& setName, int tableType)
{
    RuleTableSortFilterProxyModel* proxy = getOrCreateProxyModel(setName, tableType);
    return proxy ? proxy->getSourceModel() : nullptr;
}

RuleTableSortFilterProxyModel* DprsEditor::getProxyModel(const QString& setName)
{
    return getOrCreateProxyModel(setName, getTableType());
}

void DprsEditor::removeSupplierModels(const QString& setName)
{
    for (auto& proxies : mProxies)
        deleteProxyWithModel(proxies.take(setName));
}

void DprsEditor::renameSupplierModels(const QString& oldName, const QString& newName)
{
    // Called once the facade knows only the new name; the panel has asked to show it first, so
    // tables made for the new name on the way hold none of the edits and go.
    for (auto& proxies : mProxies) {
        // A type without a table under the old name is skipped, and a table made under the new
        // name then stays. Otherwise the old proxy, with its edits, moves to the new key.
        RuleTableSortFilterProxyModel* proxy = proxies.take(oldName);
        if (!proxy)
            continue;
        deleteProxyWithModel(proxies.take(newName));
        proxies.insert(newName, proxy);
    }
    // The page may already show the new name, so both names count as the shown set. It is bound
    // again because the proxy its view was using may just have been deleted.
    if (mCurrentSupplierName == oldName || mCurrentSupplierName == newName) {
        mCurrentSupplierName = newName;
        guarded(0, [&] {
            showModel(getCurrentView(), getTableType(), newName, false);
            return 0;
        });
    }
}

void DprsEditor::reloadSupplier(const QString& setName)
{
    guarded(0, [&] {
        // The old tables must go first: showModel asks getOrCreateProxyModel, which would
        // otherwise return the cached table instead of reading the set again. A set that is not
        // shown is read when next asked for.
        removeSupplierModels(setName);
        if (setName == mCurrentSupplierName)
            showModel(getCurrentView(), getTableType(), setName, false);
        return 0;
    });
}

// Finds the view by comparing the current table name with the name of each type; null when none
// matches, so callers must test the result.
RuleTableView* DprsEditor::getCurrentView()
{
    for (int type = 0; type < TableCount; ++type)
        if (mCurrentTableName == Database::ruleTableTypeName(type))
            return tableView(type);
    return nullptr;
}

void DprsEditor::focusLost(int currentIndex)
{
    guarded(0, [&] {
        // Any other index means that another tab than this page's is now in front, so the shown
        // table is committed. The empty name stands for the shown set and, unlike a named one,
        // sends no editCompleted.
        if (currentIndex != OwnTabIndex) {
            applyTable(QString());
            return 0;
        }
        RuleTableSortFilterProxyModel* proxy = getCurrentProxyModel();
        // Back on this page, only a table with edits is bound and drawn again; an unchanged or
        // missing one is left as it is.
        if (!proxy || !isModelChanged(proxy->getSourceModel()))
            return 0;
        RuleTableView* currentView = getCurrentView();
        ZELK_ASSERT(currentView != NULL);
        showModel(currentView, getTableType(), mCurrentSupplierName, false);
        return 0;
    });
}

void DprsEditor::setSupplierRequestSlot(QString setName)
{
    // Shows the set without itself making it the current one, in contrast to
    // onParentEditor_setSupplierRequest.
    showModel(getCurrentView(), getTableType(), setName, false);
}

// More than a plain query: it asks the base, then the entries of "STANDARD", and when neither
// reports an edit it clears the marks of the manager and of those entries.
bool DprsEditor::isModelChanged(RuleTableModel* model)
{
    if (RuleTableEditor::isModelChanged(model))
        return true;
    const std::shared_ptr<RuleTableManager> manager = model ? model->getManager() : nullptr;
    if (!manager)
        return false;
    // Beyond the base: the "STANDARD" entries' own marks.
    if (anyStandardEntryChanged(*manager))
        return true;
    manager->resetChanged();
    for (const LeadRuleConditionPtr& entry : manager->getLeadRuleConditions(kStandardTable))
        if (entry)
            entry->resetChanged();
    return false;
}

void DprsEditor::loadSuppliers(const QStringList& setNames)
{
    if (setNames.isEmpty())
        return;
    SingleToneManager* facade = SingleToneManager::GetInstance();
    for (const QString& name : setNames) {
        // Sets not loaded yet get their tables when first shown.
        if (!facade->supplierExists(name))
            continue;
        // While no set is current, loadTableIntoView takes the first loaded one as the shown set
        // and binds the views to it. Sets that follow get their rows without touching the views.
        for (int type = 0; type < TableCount; ++type) {
            createTable(name, type);
            loadTableIntoView(name, type);
        }
    }
    // The first name in the list wins over whichever set the loop picked up. It must be set before
    // the call below, which shows the current set.
    mCurrentSupplierName = setNames.first();
    on_dprsTabWidget_currentChanged(0);
}

bool DprsEditor::createTable(const QString& setName, int tableType)
{
    QMap<QString, RuleTableSortFilterProxyModel*>* tableModelMap = getTableModelMap(tableType);
    ZELK_ASSERT(tableModelMap != NULL);
    // A second request keeps the existing table, so uncommitted edits are not lost.
    if (tableModelMap->contains(setName))
        return true;
    // The pointer owns the model until it is handed to the proxy, so a check that fails in between
    // deletes it. The type is known to be valid here, since the map lookup above refuses any
    // other.
    std::unique_ptr<DprsTableModel> model(createDprsTableModel(tableType, this));
    const bool ok = model->createManager(setName);
    ZELK_ASSERT(ok == true);
    model->setUnitsProvider(mUnitsObject);
    auto* ruleTableSortFilterProxyModel = new RuleTableSortFilterProxyModel(this);
    ZELK_ASSERT(ruleTableSortFilterProxyModel != NULL);
    ruleTableSortFilterProxyModel->setModel(model.release());
    ruleTableSortFilterProxyModel->setFilterKeyColumn(3);
    // Entered in the map last, so a table whose making failed leaves nothing behind and the next
    // request tries again.
    tableModelMap->insert(setName, ruleTableSortFilterProxyModel);
    return true;
}

void DprsEditor::loadTableIntoView(const QString& setName, int tableType)
{
    QMap<QString, RuleTableSortFilterProxyModel*>* tableModelMap = getTableModelMap(tableType);
    if (!tableModelMap || !tableModelMap->contains(setName))
        return;
    RuleTableSortFilterProxyModel* proxyModel = tableModelMap->value(setName);
    ZELK_ASSERT(proxyModel != NULL);
    RuleTableModel* model = proxyModel->getSourceModel();
    ZELK_ASSERT(model != NULL);
    // A table made on demand for a set the page does not show (another set's pending-change
    // question, say) gets its rows but leaves the shown set and the views alone.
    if (!mCurrentSupplierName.isEmpty() && setName != mCurrentSupplierName) {
        model->loadTable(setName, kStandardTable, false, false);
        return;
    }
    mCurrentSupplierName = setName;
    RuleTableView* view = tableView(tableType);
    ZELK_ASSERT_AS(view != NULL, "tableView != NULL", StatusInternal);
    // Updates stay off after this method; showModel turns them on again when the table's tab is
    // shown.
    view->setUpdatesEnabled(false);
    bindView(view, proxyModel, setName, false);
}

// Joins a view to one set's table. The rows are loaded before the view gets the proxy, and the
// units object is handed out on each binding because the delegate or the manager may have been
// replaced since the last one.
void DprsEditor::bindView(RuleTableView* view, RuleTableSortFilterProxyModel* proxy, const QString& setName, bool flag)
{
    RuleTableModel* model = proxy->getSourceModel();
    ZELK_ASSERT(model != NULL);
    model->loadTable(setName, view->tableName(), flag, false);
    view->setModel(proxy);
    view->initContextMenu();
    if (auto* delegate = qobject_cast<RuleTableItemDelegate*>(view->itemDelegate()))
        delegate->setUnitsObject(mUnitsObject);
    if (const std::shared_ptr<RuleTableManager> manager = model->getManager())
        manager->setUnitsObject(mUnitsObject);
}

bool DprsEditor::hasModel(const QString& setName, int tableType) const
{
    // The range is tested before indexing, so an unknown type answers false and does not read past
    // mProxies.
    return tableType >= 0 && tableType < TableCount && mProxies[tableType].contains(setName);
}

void DprsEditor::showModel(RuleTableView* view, int tableType, const QString& setName, bool flag)
{
    if (!view)
        return;
    guarded(0, [&] {
        view->setUpdatesEnabled(false);
        // The view is detached while the table is made and loaded, so it does not follow the rows
        // as they arrive. If that fails, the view is left without a model, which the second block
        // below checks for.
        view->setModel(nullptr);
        RuleTableSortFilterProxyModel* proxyModel = getOrCreateProxyModel(setName, tableType);
        ZELK_ASSERT(proxyModel != NULL);
        ZELK_ASSERT_AS(proxyModel->getSourceModel() != NULL, "model != NULL", StatusInternal);
        bindView(view, proxyModel, setName, flag);
        return 0;
    });
    // Also after a failure: a view without updates would show nothing from then on.
    view->setUpdatesEnabled(true);
    guarded(0, [&] {
        view->repaint();
        if (!view->model())
            return 0;
        view->resizeColumnsToContents();
        view->verticalHeader()->setFixedWidth(25);
        alignColumnWidths(view);
        return 0;
    });
}

void DprsEditor::setCurrentTableName(const QString& name) { mCurrentTableName = name; }

QString DprsEditor::getCurrentTableName() const { return mCurrentTableName; }

QMap<QString, RuleTableSortFilterProxyModel*>* DprsEditor::getTableModelMap(int tableType)
{
    // The pointer leads into mProxies itself, so what callers insert is kept by the page. They
    // must handle null for a type out of range.
    return tableType >= 0 && tableType < TableCount ? &mProxies[tableType] : nullptr;
}

void DprsEditor::clearTabMarks()
{
    for (int tab = 0; tab < mUi->dprsTabWidget->count(); ++tab)
        mUi->dprsTabWidget->setTabIcon(tab, QIcon());
}

void DprsEditor::markTab(int tableType)
{
    if (!mTabMarkLoaded) {
        // Set before the file is looked for, so a missing icon is searched for once and not on
        // each call.
        mTabMarkLoaded = true;
        // The parts join to ":/Resources/Resources/editTable.png".
        const QString path =
            QStringLiteral("%1%2%3").arg(kResources, QStringLiteral("editTable"), QStringLiteral(".png"));
        if (QFile::exists(path))
            mTabMark = cachedIcon(path);
    }
    if (mTabMark.isNull())
        return;
    RuleTableView* view = tableView(tableType);
    // The tab is found through the page that holds the view and not from the type number, so a
    // different order of tabs would still mark the right one.
    const int tab = view ? mUi->dprsTabWidget->indexOf(view->parentWidget()) : -1;
    if (tab >= 0)
        mUi->dprsTabWidget->setTabIcon(tab, mTabMark);
}

RuleTableSortFilterProxyModel* DprsEditor::getOrCreateProxyModel(const QString& setName, int tableType)
{
    QMap<QString, RuleTableSortFilterProxyModel*>* tableModelMap = getTableModelMap(tableType);
    ZELK_ASSERT(tableModelMap != NULL);
    // Only a missing table is made and loaded; an existing one is returned as it stands, with its
    // edits and filters.
    if (!tableModelMap->contains(setName)) {
        createTable(setName, tableType);
        loadTableIntoView(setName, tableType);
    }
    return tableModelMap->value(setName, nullptr);
}

RuleTableSortFilterProxyModel* DprsEditor::getCurrentProxyModel()
{
    const int type = getTableType();
    // Never makes a table: null means that the shown set has none of the current type.
    return hasModel(mCurrentSupplierName, type) ? mProxies[type].value(mCurrentSupplierName) : nullptr;
}

// Commits the edits of one set, for the current table type only, into the rule set, and returns
// true only when there was something to commit. Writing the set out is left to saveChangedTables.
bool DprsEditor::applyTable(const QString& setName)
{
    const bool named = !setName.isEmpty();
    const QString name = named ? setName : mCurrentSupplierName;
    // Nothing is shown before the first set is.
    if (name.isEmpty())
        return false;
    const int type = getTableType();
    // A table that was never made holds no edits.
    if (!hasModel(name, type))
        return false;
    RuleTableSortFilterProxyModel* proxyModel = getOrCreateProxyModel(name, type);
    ZELK_ASSERT(proxyModel != NULL);
    RuleTableModel* model = proxyModel->getSourceModel();
    ZELK_ASSERT(model != NULL);
    if (!isModelChanged(model))
        return false;
    // For the shown set the model is taken from the view, so what is committed is the table on
    // screen. A named set may not be on screen, so its model comes from the map.
    if (!named) {
        RuleTableView* currentView = getCurrentView();
        ZELK_ASSERT(currentView != NULL);
        model = currentView->getSourceModel();
        ZELK_ASSERT(model != NULL);
    }
    model->commitToRuleSet(type, false, name);
    if (named)
        emit editCompleted(name);
    return true;
}

// ---- Slots

void DprsEditor::onParentEditor_cmpClassificationDataChanged(QString setName)
{
    guarded(0, [&] {
        const QStringList packageTypes = SingleToneManager::GetInstance()->getPackageTypeNames(setName);
        // Holes have no package-type column.
        for (int type : {0, 1, 2, 3, 5}) {
            // getManager makes a table the set does not have yet, so this slot can create tables.
            // A failed update ends the loop, and the types after it keep their former options.
            const std::shared_ptr<RuleTableManager> manager = getManager(setName, type);
            if (manager)
                ZELK_RAISE_ON_FAILURE(manager->updateTermDefinition(kPackageTypeTerm, packageTypes));
        }
        return 0;
    });
}

void DprsEditor::onParentEditor_setSupplierRequest(QString setName)
{
    // Set before showModel, because loadTableIntoView compares against this name and treats any
    // other set as one that is not shown.
    mCurrentSupplierName = setName;
    // No set chosen (the list emptied): nothing to show.
    if (setName.isEmpty())
        return;
    showModel(getCurrentView(), getTableType(), setName, false);
}

void DprsEditor::dataChangedSlot(QString, bool) {}

void DprsEditor::reloadSupplierRequestSlot(QString setName) { reloadSupplier(setName); }

void DprsEditor::on_dprsTabWidget_currentChanged(int index)
{
    guarded(0, [&] {
        if (index < 0 || index >= TableCount)
            return 0;
        // Must come before the table name changes: applyTable finds its table through that name,
        // so the edits of the tab being left would otherwise be missed.
        applyTable(QString());
        setCurrentTableName(Database::ruleTableTypeName(index));
        if (!mCurrentSupplierName.isEmpty())
            showModel(getCurrentView(), index, mCurrentSupplierName, false);
        // Matters when the slot is called directly, as loadSuppliers does. When the tab widget
        // sent the signal the tab is already current, and setting it again sends nothing.
        mUi->dprsTabWidget->setCurrentIndex(index);
        redrawHeaderFilters(getCurrentView());
        return 0;
    });
}

void DprsEditor::on_clearFilterToolButton_clicked()
{
    if (RuleTableView* view = getCurrentView())
        view->clearAllFilters();
}

void DprsEditor::on_testButton_clicked()
{
    guarded(0, [&] {
        // The test is told only the table type, not the page's models, so open edits are committed
        // before it runs.
        if (hasPendingChanges())
            commitChanges();
        ZELK_RAISE_ON_FAILURE(SingleToneManager::GetInstance()->runDprsTest(getTableType()));
        return 0;
    });
}

// Imperial gives 0 and every other unit gives 1, the two values setModelData later turns into 2
// and 1.
void DprsEditor::parentViewer_unitsChanged(gen_units_enum units) { setUnits(units == GEN_UNITS_IMPERIAL ? 0 : 1); }

int DprsEditor::saveChangedTables(const QString& setName)
{
    // The set is written for this page only when one of its tables holds an edit not yet saved:
    // a save with nothing changed leaves every file of the set as it is.
    SingleToneManager* facade = SingleToneManager::GetInstance();
    const SupplierDef* set = facade->supplierExists(setName) ? facade->getSupplier(setName) : nullptr;
    const IRuleTableSet* tables = set ? set->getTableSet() : nullptr;
    // Returns 0, the value for success, when the set is unknown, has no tables or is unmodified.
    // Edits still in the models do not count here, so they have to be committed beforehand.
    return tables && tables->isModified() ? facade->saveSupplier(setName, 7) : 0;
}

void DprsEditor::saveSupplierRequestSlot(QString setName)
{
    // Reached from the panel's save: a failed save is shown here and keeps the change marks.
    guarded(0, [&] {
        SingleToneManager* facade = SingleToneManager::GetInstance();
        if (!facade->supplierExists(setName))
            return 0;
        // The order matters: commit, save, then clear the marks. One call is enough for the page,
        // since the edits of other tabs are committed when those tabs are left.
        applyTable(setName);
        ZELK_RAISE_ON_FAILURE(saveChangedTables(setName));
        for (int type : {0, 1, 4, 2, 3, 5})
            if (hasModel(setName, type))
                resetChanges(getModel(setName, type));
        return 0;
    });
}

void DprsEditor::onFilterLineEdit_textChanged(QString filterText)
{
    RuleTableView* currentView = getCurrentView();
    if (!currentView) {
        // This slot runs without a guard, so a missing view or proxy is logged and the call ends,
        // where other methods would raise.
        logFailedCheck("currentView != 0", __FILE__, __LINE__);
        return;
    }
    auto* proxyModel = qobject_cast<RuleTableSortFilterProxyModel*>(currentView->model());
    if (!proxyModel) {
        logFailedCheck("proxyModel != 0", __FILE__, __LINE__);
        return;
    }
    // Drawing is held back until the proxy has sorted and filtered again, so the table changes on
    // screen in one step.
    currentView->setUpdatesEnabled(false);
    proxyModel->setFilterText(filterText);
    proxyModel->invalidate();
    currentView->setUpdatesEnabled(true);
    currentView->repaint();
}

void DprsEditor::onRuleTableView_filterableItemListRequest(int column, QStringList& items)
{
    // The list is filled through the reference; without a current table it stays as the view
    // passed it.
    if (RuleTableSortFilterProxyModel* proxy = getCurrentProxyModel())
        proxy->filterableItemList(column, items);
}

void DprsEditor::onRuleTableView_sortColumnRequest(int column, int order) { sortColumn(column, order); }

void DprsEditor::onRuleTableView_filterChangedNotification(int column, QStringList& selectedItems)
{
    RuleTableSortFilterProxyModel* proxy = getCurrentProxyModel();
    if (!proxy)
        return;
    proxy->setColumnFilter(column, selectedItems);
    proxy->invalidate();
    // The box shows the chosen values and the proxy keeps them: the list the column offers
    // would stand for every value and so undo the filter.
    if (RuleTableView* view = getCurrentView())
        view->redrawHeader(column, selectedItems);
    proxy->setColumnFilterList(column, selectedItems);
}

void DprsEditor::onRuleTableView_filterClearedNotification(int column)
{
    RuleTableSortFilterProxyModel* proxy = getCurrentProxyModel();
    if (!proxy)
        return;
    // Takes back both things that setting a filter leaves in the proxy, the filter itself and the
    // remembered list of values, before the rows are sorted out anew.
    proxy->resetColumnFilter(column);
    proxy->removeColumnFilterList(column);
    proxy->invalidate();
}

void DprsEditor::onRuleTableView_currentSelectedCellChanged(QModelIndex, QModelIndex) {}

void DprsEditor::closeEvent(QCloseEvent* event)
{
    // The starting value false means that a failure during the questions keeps the page open, so
    // edits are not lost that way.
    const bool mayClose = guarded(false, [&] {
        SingleToneManager* facade = SingleToneManager::GetInstance();
        const int type = getTableType();
        QStringList changed;
        // Looks at every set but only at the current table type, because changing tabs commits the
        // table being left. Sets without a table of this type are passed over and none is made for
        // them.
        for (const QString& name : facade->getSupplierNames())
            if (hasModel(name, type) && isModelChanged(getModel(name, type)))
                changed << name;
        if (changed.isEmpty())
            return true;
        // QString::arg fills the markers in the order of their numbers, so the first text goes to
        // %1 and the second to %3 although there is no %2.
        const int answer =
            askMessageBox(this, QMessageBox::Warning, QStringLiteral("Analysis Configuration Manager"),
                          QStringLiteral("%1\n%3").arg(text(1339, "Changes have been made."),
                                                       text(1339, "Click 'Apply' to apply data before closing.")),
                          QMessageBox::Apply | QMessageBox::Discard | QMessageBox::Cancel);
        if (answer == QMessageBox::Apply) {
            // Each changed set is committed under its own name, so editCompleted is sent for each
            // one committed, the shown set included.
            for (const QString& name : changed)
                applyTable(name);
            return true;
        }
        if (answer == QMessageBox::Discard) {
            // The edits stay in the models; a missing view or model is shown, the page still closes.
            guarded(0, [&] {
                for (int type = 0; type < TableCount; ++type) {
                    RuleTableView* currentView = tableView(type);
                    ZELK_ASSERT(currentView != NULL);
                    ZELK_ASSERT_AS(currentView->model() && currentView->getSourceModel(), "model != NULL",
                                   StatusInternal);
                }
                return 0;
            });
            return true;
        }
        // Reached on Cancel, and the close event is then ignored.
        return false;
    });
    if (mayClose)
        event->accept();
    else
        event->ignore();
}

} // namespace ZELK
