/*
 * Shows and edits the soldering rules of the loaded rule sets on a page with three tabs, one per
 * level. Each set gets one table model behind one sort/filter proxy, made on first use and kept in
 * mSupplierModels; the three level views share that proxy, and the model holds the rows of the
 * level loaded last. So switching tab or set goes through showSupplier, which reloads the model.
 * An edit runs from the delegate through the proxy into the model's manager, is then committed to
 * the rule set, and reaches storage with the save request. A set that is committed but not yet
 * saved is remembered in mUnsavedSets, so hasChanges still reports it once its model is
 * unmodified.
 */
#include "zelk_solderingwidgets.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMetaObject>
#include <QRegularExpression>
#include <QTabWidget>

#include "LeadRulesSet.h"
#include "SolderingEditor_ui.h"
#include "zelk_errors.h"
#include "zelk_inputcheck.h"
#include "zelk_manager.h"
#include "zelk_messagebox.h"
#include "zelk_soldering.h"

namespace ZELK {

namespace {

const char kComponent[] = "zelk_solderingwidgets";
// The form's texts are the rule-table widgets' catalog messages.
const char kFormComponent[] = "zelk_ruletablewidgets";

// The strip of lead types finds its column in the manager by this name.
const QString kLeadType = QStringLiteral("LeadType");
// The position here is the level number used throughout the page: it must match the order of
// levelViews() and of the tabs, because tab index, view and table name are converted into each
// other by position alone.
const QStringList kLevels = {QStringLiteral("LevelA"), QStringLiteral("LevelB"), QStringLiteral("LevelC")};

// Column types: the rule-set model's term types.
constexpr int kOptions = UlmarGenerics::TermOptions;
constexpr int kText = UlmarGenerics::TermText;
constexpr int kPercent = UlmarGenerics::TermPercent;
constexpr int kLengthOrPercent = UlmarGenerics::TermLengthOrPercent;
// Result columns up to "Side" are cleaned here; later numeric columns are conditions.

QString text(int id, const char* english) { return catalogText(kComponent, id, english); }

// The info-line help of a cell editor, by the rule-table help code.
QString helpText(int kind)
{
    // The codes are shared with showHelp and the editors' help texts. A code without a case gives
    // an empty text, which blanks the info line.
    switch (kind) {
    case 0:
        return text(1801, "Enter number ");
    case 1:
        return text(1802, "Enter a value or a range.  Use symbols '>','<','=' or interval symbols '[]','()'");
    case 6:
        return text(1806, "Enter text up to 255 symbols long");
    case 7:
        return text(1807, "Enter positive or negative number between 0 and 100 followed by %");
    case 9:
        return text(1809, "Select from availabe options from drop down list");
    case 10:
        return text(1810, "Enter value in mils/microns or %. Percent values are recognized by % after number. ");
    default:
        return QString();
    }
}

// Numbers and lengths: the line edit of the number patterns.
bool isLineEditType(int type)
{
    // These types share one branch in createEditor and one in setModelData; a type added to the
    // list changes both at once. Percentages are handled beside it, since their editor gets
    // another unit and another Return behaviour.
    return type == UlmarGenerics::TermNumber || type == UlmarGenerics::TermLengthMil ||
           type == UlmarGenerics::TermLengthMm || type == UlmarGenerics::TermLengthPix;
}

// An option as the combo shows it: a lead type by its code letter ("A-Post Terminal" is "A").
QString shownOption(const QString& option, bool leadType)
{
    if (!leadType)
        return option;
    // Cuts at the first hyphen, so "J-J Bend" (hyphen at 1) becomes "J". With no hyphen (-1) or
    // one in front (0) the option is shown whole, which avoids an empty entry that would look like
    // the blank choice.
    const int hyphen = static_cast<int>(option.indexOf(QLatin1Char('-')));
    return hyphen > 0 ? option.left(hyphen) : option;
}

} // namespace

// ================================================================================================
// Table model
// ================================================================================================

SolderingTableModel::SolderingTableModel(RuleTableEditor* editor) : RuleTableModel(editor) {}

SolderingTableModel::~SolderingTableModel() = default;

// Every valid cell counts as editable here. Whether an editor really opens is decided in
// SolderingItemDelegate::createEditor, which returns null for cells the rules exclude.
Qt::ItemFlags SolderingTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled;
}

// False means that no rule set was found for the name; getModel then discards this model. A second
// call on a model that already has its manager keeps that manager, with its edits and its set
// name, and still returns true.
bool SolderingTableModel::createManager(const QString& setName)
{
    // A set without its own soldering file starts from the installation's, as the set loading
    // does for the other sets: the page never meets a set without a table.
    UlmarGenerics::LeadRulesSet* rules = SingleToneManager::GetInstance()->getLeadRulesWithFallback(setName);
    if (!rules)
        return false;
    if (!mRuleTableManager) {
        mRuleTableManager = std::make_shared<SolderingManager>(*rules);
        mRuleTableManager->setSupplierName(setName);
    }
    return true;
}

// False as long as createManager has not given the model a manager.
bool SolderingTableModel::isLeadTypeColumn(const QModelIndex& index) const
{
    return mRuleTableManager && mRuleTableManager->isLeadTypeColumn(index);
}

// Blanks the condition cells of one row, for a change of lead type: values entered for the old
// type need not fit the new one. The index belongs to this source model, not to the proxy.
void SolderingTableModel::resetRow(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    const std::shared_ptr<RuleTableManager> solderingMngr = mRuleTableManager;
    ZELK_ASSERT(solderingMngr != NULL);
    // The edited cell takes its new value right after; the entry's name is no term and stays.
    if (solderingMngr->getColumnType(managerIndex(index)) != kOptions)
        return;
    // Starts after the rule columns, which keep their values. With 3 rule columns out of 10,
    // columns 3 to 9 are blanked, the lead-type cell among them; the caller must therefore write
    // the new type after this call, not before.
    for (int column = solderingMngr->ruleColumnCount(); column < columnCount(); ++column)
        setCellText(this->index(index.row(), column), QString(), Qt::EditRole);
}

// ================================================================================================
// Delegate
// ================================================================================================

SolderingItemDelegate::SolderingItemDelegate(RuleTableEditor* editor, RuleTableView* view)
    : RuleTableItemDelegate(editor, view)
{
}

SolderingItemDelegate::~SolderingItemDelegate() = default;

// Null while the view has no model, which happens during showSupplier and after dropModels. The
// view's model is tested first because getSourceModel is asked of a view that has one.
SolderingTableModel* SolderingItemDelegate::tableModel() const
{
    return mView->model() ? qobject_cast<SolderingTableModel*>(mView->getSourceModel()) : nullptr;
}

// The caller passes the text of its own check, so that the log names the condition that failed
// there. The result is used without a null test by the caller.
std::shared_ptr<RuleTableManager> SolderingItemDelegate::requireManager(const char* text) const
{
    SolderingTableModel* solderingTableModel = tableModel();
    ZELK_ASSERT(solderingTableModel != NULL);
    const std::shared_ptr<RuleTableManager> manager = solderingTableModel->getManager();
    if (!manager)
        failAssertion(text, __FILE__, __LINE__);
    return manager;
}

// Two translations are needed: the proxy index is first mapped to the source row, undoing sorting
// and filtering, then the model turns it into the manager's own cell index. Handing a proxy index
// straight to the manager would address another row as soon as the table is sorted or filtered.
// Without a model the result is an invalid index.
QModelIndex SolderingItemDelegate::managerCell(const QModelIndex& proxyIndex) const
{
    SolderingTableModel* model = tableModel();
    return model ? model->managerIndex(mView->mapToSource(proxyIndex)) : QModelIndex();
}

// The parent editor takes precedence over the separately set units object. Units of 1 give mode 1;
// any other value, and no units source at all, give mode 2. The cast gives both branches of the
// choice the same pointer type.
int SolderingItemDelegate::unitsMode() const
{
    const UlmarGenerics::UnitsSensitiveEntity_Interface* units =
        mParentEditor ? static_cast<UlmarGenerics::UnitsSensitiveEntity_Interface*>(mParentEditor) : mUnitsObject;
    return units && units->getUnits() == 1 ? 1 : 2;
}

void SolderingItemDelegate::showHelp(int kind) const
{
    if (mParentEditor)
        mParentEditor->setInfoText(helpText(kind));
}

// Chooses the editor by the column's type. A null result means that the view opens no editor,
// which is how cells that the option rules exclude stay closed. The lambda names its return type
// because the branches return different widget classes and null.
QWidget* SolderingItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                             const QModelIndex& index) const
{
    return guarded(static_cast<QWidget*>(nullptr), [&]() -> QWidget* {
        if (!index.isValid() || !index.data(RuleTableModel::ConditionRole).isValid() || !parent)
            return nullptr;
        const std::shared_ptr<RuleTableManager> solderingMngr = requireManager("(solderingMngr != NULL)");
        const QModelIndex cell = managerCell(index);
        const int type = solderingMngr->getColumnType(cell);
        if (mParentEditor)
            mParentEditor->setInfoText(QString());
        const QString shown = index.data(Qt::DisplayRole).toString();
        if (type == kOptions) {
            showHelp(9);
            if (solderingMngr->hasPermittedOptions()) {
                // The flag separates two kinds of empty list: narrowed and empty means that the
                // rules leave nothing to choose, so no editor opens; empty without narrowing means
                // that no rule applies, and the combo is still offered.
                bool narrowed = false;
                const QStringList permitted = solderingMngr->getTermOptions(cell, narrowed);
                if (narrowed && permitted.isEmpty())
                    return nullptr;
            }
            auto* comboBox = new QComboBox(parent);
            comboBox->setMinimumSize(50, comboBox->minimumHeight());
            const bool leadType = solderingMngr->isLeadTypeColumn(cell);
            // The blank entry comes first so that a value can be taken back, and because
            // setEditorData falls back to index 0 when the cell's text is not in the list.
            comboBox->addItem(QString(), true);
            // The items come from the column's whole option list; the permitted list above serves
            // just to decide whether the editor opens. Lead types are shortened here, so the text
            // later read from the combo is the code letter.
            for (const QString& option : solderingMngr->getColumnOptions(cell))
                comboBox->addItem(shownOption(option, leadType), true);
            // Widens the popup to its longest text plus 20 pixels, so that options are readable
            // even where the column is narrow.
            comboBox->view()->setMinimumWidth(comboBoxTextWidth(comboBox, mParentEditor) + 20);
            return comboBox;
        }
        if (isLineEditType(type)) {
            if (!solderingMngr->isRowPermitted(cell))
                return nullptr;
            // Rule columns hold a plain number (help 0); condition columns accept a value or a
            // range (help 1). The same code feeds the info line and the editor's own help, so the
            // two agree.
            const int kind = solderingMngr->isRuleColumn(cell) ? 0 : 1;
            showHelp(kind);
            return createNumberEditor(parent, index, QStringLiteral("mil"), helpText(kind));
        }
        if (type == kText) {
            showHelp(6);
            if (!solderingMngr->isRowPermitted(cell))
                return nullptr;
            return createTextEditor(parent, index, helpText(6));
        }
        if (type == kPercent || type == kLengthOrPercent) {
            const int kind = type == kPercent ? 7 : 10;
            showHelp(kind);
            if (!solderingMngr->isRowPermitted(cell))
                return nullptr;
            // A pure percentage column gets "%" as its unit. The mixed column gets none, since
            // there the typed text itself tells whether it is a length or a percentage.
            LineEdit* lineEdit =
                createNumberEditor(parent, index, type == kPercent ? QStringLiteral("%") : QString(), helpText(kind));
            // Return is left to the view here, as it was.
            disconnect(lineEdit, &QLineEdit::returnPressed, this, &RuleTableItemDelegate::runCallback);
            return lineEdit;
        }
        if (mParentEditor)
            mParentEditor->setInfoText(QString());
        return nullptr;
    });
}

// Fills option combos only; for other column types it returns without touching the editor. Cells
// without condition data are skipped, as in createEditor.
void SolderingItemDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    guarded(0, [&] {
        if (!index.data(RuleTableModel::ConditionRole).isValid())
            return 0;
        const QString shown = index.data(Qt::DisplayRole).toString();
        SolderingTableModel* solderingTableModel = tableModel();
        ZELK_ASSERT(solderingTableModel != NULL);
        const std::shared_ptr<RuleTableManager> ruleTableMngr = solderingTableModel->getManager();
        ZELK_ASSERT(ruleTableMngr != NULL);
        if (ruleTableMngr->getColumnType(managerCell(index)) != kOptions)
            return 0;
        auto* comboBox = qobject_cast<QComboBox*>(editor);
        ZELK_ASSERT(comboBox != NULL);
        // The cell's displayed text is compared with the item texts, exactly and with case. For
        // lead types both must therefore be in the short form that shownOption produces. A text
        // that is not found gives -1 and selects the blank entry.
        const int item = comboBox->findText(shown, Qt::MatchExactly | Qt::MatchCaseSensitive);
        comboBox->setCurrentIndex(item >= 0 ? item : 0);
        return 0;
    });
}

// Writes the editor's content back by column type, mirroring the branches of createEditor: the
// widget class expected here is the one created there, and a mismatch fails the check in that
// branch. A new column type needs a branch in both.
void SolderingItemDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (!editor || !index.isValid() || !index.data(RuleTableModel::ConditionRole).isValid())
        return;
    guardedRun([&] {
        SolderingTableModel* solderingModel = tableModel();
        ZELK_ASSERT_AS(solderingModel != NULL, "model != NULL", StatusInternal);
        auto* ruleProxyModel = qobject_cast<RuleTableSortFilterProxyModel*>(mView->model());
        ZELK_ASSERT(ruleProxyModel != NULL);
        const std::shared_ptr<RuleTableManager> manager = solderingModel->getManager();
        ZELK_ASSERT(manager != NULL);
        const QModelIndex cell = managerCell(index);
        // Read before anything is written, as the lead-type branch compares the new choice with
        // it.
        const QString previous = manager->getConditionCellText(cell);
        const int type = manager->getColumnType(cell);
        const int mode = unitsMode();
        if (type == kOptions) {
            auto* comboBox = qobject_cast<QComboBox*>(editor);
            ZELK_ASSERT(comboBox != NULL);
            const QString chosen = comboBox->currentText();
            // The row is blanked first and the new type stored afterwards; in the other order the
            // reset would wipe the type just chosen. Leaving the combo on its old value clears
            // nothing. resetRow wants the source index, while the proxy's setCellText below takes
            // the proxy index.
            if (chosen != previous && manager->isLeadTypeColumn(cell))
                solderingModel->resetRow(mView->mapToSource(index));
            ruleProxyModel->setCellText(index, chosen, Qt::EditRole);
        } else if (isLineEditType(type) || type == kPercent || type == kLengthOrPercent) {
            // Lengths typed without a unit are in the shown units, "mm" or "ml"/"mil" after the
            // number say which; a percentage keeps its "%". Nothing of the text is dropped: a
            // text the cell cannot read is not stored.
            auto* lineEdit = qobject_cast<LineEdit*>(editor);
            ZELK_ASSERT(lineEdit != NULL);
            commitLineEditText(lineEdit, model, index, mode, type);
        } else if (type == kText) {
            auto* qlineEdit = qobject_cast<QLineEdit*>(editor);
            ZELK_ASSERT(qlineEdit != NULL);
            // A refused text is left out, so the cell keeps its former value.
            if (!isRefusedText(qlineEdit))
                ruleProxyModel->setCellValue(index, qlineEdit->text(), 1, Qt::EditRole);
        }
    });
    // The override is const by Qt's interface while the signals are not, hence the cast. The
    // signals come after the guarded write: the first blanks the info line, the second is what the
    // level's view listens to in onModelDataChanged.
    auto* self = const_cast<SolderingItemDelegate*>(this);
    emit self->infoTextUpdate(QString());
    emit self->modelDataChanged(index);
}

// Renames in two steps on the same cell: the rule in the level now loaded, then the condition. It
// has no guarded wrapper of its own, unlike the other editing methods here, so a failed check is
// left to the caller.
void SolderingItemDelegate::renameEntryFromEditor(QWidget* editor, QAbstractItemModel*, const QModelIndex& index)
{
    auto* lineEdit = qobject_cast<QLineEdit*>(editor);
    ZELK_ASSERT(lineEdit != NULL);
    SolderingTableModel* model = tableModel();
    ZELK_ASSERT(model != NULL);
    const std::shared_ptr<RuleTableManager> manager = model->getManager();
    ZELK_ASSERT(manager != NULL);
    const QModelIndex cell = managerCell(index);
    manager->setRuleName(model->tableName(), cell, lineEdit->text());
    manager->renameCondition(cell, lineEdit->text());
}

// ================================================================================================
// Editor page
// ================================================================================================

SolderingEditor::SolderingEditor(QWidget* parent, Qt::WindowFlags flags)
    : RuleTableEditor(parent, flags), mUi(new Ui::SolderingEditor), mParentWidget(parent)
{
    // Must exist before initialise, which shows the first set and loads it through this filter. An
    // empty text makes a filter that can be handed to the loading from the start, so mRuleFilter
    // needs no null test.
    mRuleFilter = new RuleFilter(QString());
    mUi->setupUi(this);
    translateForm();
    guarded(0, [&] {
        initialise();
        return 0;
    });
}

// The order matters: the views are detached while the proxies are alive, the proxies are deleted
// next, and mUi goes last because levelViews() reads the view pointers from it.
SolderingEditor::~SolderingEditor()
{
    delete mRuleFilter;
    mRuleFilter = nullptr;
    // The views let go of the proxies before these go.
    for (RuleTableView* view : levelViews())
        view->setModel(nullptr);
    qDeleteAll(mSupplierModels);
    mSupplierModels.clear();
    delete mUi;
}

// The tab numbers 0 to 2 follow the order of kLevels. The English text goes along with each
// message number to the catalog lookup.
void SolderingEditor::translateForm()
{
    auto form = [](int id, const char* english) { return catalogText(kFormComponent, id, english); };
    setWindowTitle(form(137, "Form"));
    mUi->rulesInfoLabel->setText(form(138, "TextLabel"));
    mUi->clearFilterToolButton->setToolTip(form(140, "Clear all filters"));
    mUi->solderingTabWidget->setTabText(0, form(143, "Level A"));
    mUi->solderingTabWidget->setTabText(1, form(144, "Level B"));
    mUi->solderingTabWidget->setTabText(2, form(145, "Level C"));
}

// Same order as kLevels and the tabs; callers index this list with the level or tab number.
QList<RuleTableView*> SolderingEditor::levelViews() const
{
    return {mUi->solderingTableView_LevelA, mUi->solderingTableView_LevelB, mUi->solderingTableView_LevelC};
}

// Names the views first, because loading a level asks the view for its table name; with the names
// unset, initSupplierModels would not load the right levels.
void SolderingEditor::initialise()
{
    const QStringList names = SingleToneManager::GetInstance()->getSupplierNames();
    const QList<RuleTableView*> views = levelViews();
    for (int level = 0; level < views.size(); ++level) {
        views.at(level)->setTableName(kLevels.at(level));
        views.at(level)->setParentEditor(this);
    }
    // Runs before the delegates below are attached, so showSupplier must cope with a view that
    // does not have its soldering delegate yet. Each delegate then gets its units source through
    // setParentEditor.
    initSupplierModels(names);
    const int toolTipIds[] = {1830, 1834, 1838};
    for (int level = 0; level < views.size(); ++level) {
        RuleTableView* view = views.at(level);
        auto* delegate = new SolderingItemDelegate(this, view);
        view->setItemDelegate(delegate);
        view->setToolTip(
            text(toolTipIds[level], "Press arrow up/down to edit next row value, Tab to edit next cell value"));
        delegate->setParentEditor(this);
        connect(this, &SolderingEditor::supplierSelected, view, &RuleTableView::forceResizeRowsToContents);
        connect(delegate, &SolderingItemDelegate::modelDataChanged, view, &RuleTableView::onModelDataChanged);
        connect(view, &RuleTableView::filterableItemListRequest, this,
                &SolderingEditor::onRuleTableView_filterableItemListRequest);
        connect(view, &RuleTableView::sortColumnRequest, this, &SolderingEditor::onRuleTableView_sortColumnRequest);
        connect(view, &RuleTableView::filterChangedNotification, this,
                &SolderingEditor::onRuleTableView_filterChangedNotification);
        connect(view, &RuleTableView::filterClearedNotification, this,
                &SolderingEditor::onRuleTableView_filterClearedNotification);
    }
    mUi->solderingTabWidget->setCurrentIndex(0);
}

// ---- Units

void SolderingEditor::setUnits(int units) { unitsChanged(units); }

// The new units are kept even if no level view is current, since they are stored before the view
// is required. After that the visible view is told to redraw, and its delegate and manager are
// pointed at this page as the source of units.
void SolderingEditor::unitsChanged(int units)
{
    guarded(0, [&] {
        mUnits = units;
        RuleTableView* currentView = requireCurrentView();
        if (QAbstractItemModel* model = currentView->model()) {
            const int rows = model->rowCount();
            const int columns = model->columnCount();
            // Raises the model's dataChanged over the whole table, so that displayed lengths are
            // fetched again; the empty role list stands for all roles. A table of 4 rows and 9
            // columns reports (0,0) to (3,8). An empty table has no such corners and is skipped.
            if (rows > 0 && columns > 0)
                QMetaObject::invokeMethod(model, "dataChanged", Q_ARG(QModelIndex, model->index(0, 0)),
                                          Q_ARG(QModelIndex, model->index(rows - 1, columns - 1)),
                                          Q_ARG(QList<int>, QList<int>()));
        }
        currentView->update();
        if (auto* delegate = qobject_cast<RuleTableItemDelegate*>(currentView->itemDelegate()))
            delegate->setUnitsObject(this);
        if (currentView->model())
            if (RuleTableModel* model = currentView->getSourceModel())
                if (const std::shared_ptr<RuleTableManager> manager = model->getManager())
                    manager->setUnitsObject(this);
        return 0;
    });
}

// Reduces the viewer's enum to the two values used here: 0 stays 0, anything else becomes 1.
void SolderingEditor::parentViewer_unitsChanged(gen_units_enum units) { unitsChanged(units != 0 ? 1 : 0); }

// ---- What the base asks

QString SolderingEditor::getCurrentSupplier() { return mCurrentSupplierName; }

int SolderingEditor::getTableType() { return TableType; }

void SolderingEditor::setInfoText(const QString& text) { mUi->rulesInfoLabel->setText(text); }

// Two states count as changed: committed to the rule set but not saved, and edited in the model
// but not committed. The second test goes through getModel, so asking about a set without a model
// creates and loads one; the first test avoids that for sets already marked.
bool SolderingEditor::hasChanges(const QString& setName)
{
    return mUnsavedSets.contains(setName) || isModelChanged(getModel(setName, TableType));
}

void SolderingEditor::commitChanges()
{
    // The panel commits every page before it saves, and the facade does not count rule tables
    // as modifications: a set changed only here is saved by this page's save request.
    SingleToneManager* facade = SingleToneManager::GetInstance();
    // The marks are set before the base commits, because hasChanges partly relies on the model's
    // modified state, which does not outlast a commit in applySupplierTable either.
    for (const QString& name : facade->getSupplierNames())
        if (facade->supplierExists(name) && hasChanges(name))
            mUnsavedSets.insert(name);
    RuleTableEditor::commitChanges();
}

// Returns the set's source model and builds it on first use; the type argument is ignored, as this
// page has one kind of table. The first use is visible: it switches to the first tab and puts the
// views on the new set. A caller that wants another set on screen has to show that one afterwards.
RuleTableModel* SolderingEditor::getModel(const QString& setName, int)
{
    if (!mSupplierModels.contains(setName)) {
        auto* solderingTableModel = new SolderingTableModel(this);
        ZELK_ASSERT(solderingTableModel != NULL);
        const bool ok = solderingTableModel->createManager(setName);
        // Deleted before the check below reports the failure, so that a set without rules leaves
        // neither a model nor an entry in mSupplierModels.
        if (!ok)
            delete solderingTableModel;
        ZELK_ASSERT(ok == true);
        solderingTableModel->setUnitsProvider(this);
        auto* ruleTableSortFilterProxyModel = new RuleTableSortFilterProxyModel(this);
        ZELK_ASSERT(ruleTableSortFilterProxyModel != NULL);
        ruleTableSortFilterProxyModel->setSourceModel(solderingTableModel);
        // The entry must be in the map before reloadSupplier: that method ignores unknown sets,
        // and showSupplier calls getModel again, which without the entry would start building a
        // second model.
        mSupplierModels.insert(setName, ruleTableSortFilterProxyModel);
        reloadSupplier(setName);
    }
    return mSupplierModels.value(setName)->getSourceModel();
}

// Pure lookup, null for an unknown set; unlike getModel it never creates anything, so filter slots
// can call it without side effects.
RuleTableSortFilterProxyModel* SolderingEditor::getProxyModel(const QString& setName)
{
    return mSupplierModels.value(setName, nullptr);
}

void SolderingEditor::removeSupplierModels(const QString& setName)
{
    guarded(0, [&] {
        if (!mSupplierModels.contains(setName))
            return 0;
        mUnsavedSets.remove(setName);
        // Takes the proxy out of the map before it is deleted, so no lookup can return it any
        // more. The unsaved mark has gone just before, or the page would go on reporting changes
        // for a removed set.
        dropModels(mSupplierModels.take(setName));
        return 0;
    });
}

void SolderingEditor::renameSupplierModels(const QString& oldName, const QString& newName)
{
    guarded(0, [&] {
        if (!mSupplierModels.contains(oldName))
            return 0;
        // The panel asks the pages to show the new name before it renames their models: a
        // model made for the new name on the way holds none of the edits and goes.
        dropModels(mSupplierModels.take(newName));
        // The proxy moves to the new key with its model and manager, so pending edits survive the
        // renaming. The unsaved mark below moves as well; otherwise a committed but unsaved set
        // would no longer be saved under its new name.
        mSupplierModels.insert(newName, mSupplierModels.take(oldName));
        if (mUnsavedSets.remove(oldName))
            mUnsavedSets.insert(newName);
        // Either name can be the current one, depending on whether the switch to the new name has
        // already happened. In both cases the views are put back on the surviving model.
        if (mCurrentSupplierName == oldName || mCurrentSupplierName == newName) {
            mCurrentSupplierName = newName;
            showCurrentSupplier();
        }
        return 0;
    });
}

// Accepts null, which is what taking an absent key from the map yields. Views still on the proxy
// are detached before it is deleted together with its source model, so none is left pointing at
// it.
void SolderingEditor::dropModels(RuleTableSortFilterProxyModel* proxy)
{
    if (!proxy)
        return;
    for (RuleTableView* view : levelViews())
        if (view->model() == proxy)
            view->setModel(nullptr);
    deleteProxyWithModel(proxy);
}

void SolderingEditor::reloadSupplier(const QString& setName)
{
    guarded(0, [&] {
        if (!mSupplierModels.contains(setName))
            return 0;
        // The tab has to go along with the load: getCurrentView and getTableName derive the level
        // from the tab, while the shared model is about to hold the rows of LevelA.
        mUi->solderingTabWidget->setCurrentIndex(0);
        showSupplier(mUi->solderingTableView_LevelA, setName, false);
        return 0;
    });
}

// Null when the tab index is out of range, for example -1 for no current tab.
RuleTableView* SolderingEditor::getCurrentView()
{
    const int tab = mUi->solderingTabWidget->currentIndex();
    const QList<RuleTableView*> views = levelViews();
    return tab >= 0 && tab < views.size() ? views.at(tab) : nullptr;
}

QString SolderingEditor::getTableName()
{
    const int tab = mUi->solderingTabWidget->currentIndex();
    return tab >= 0 && tab < kLevels.size() ? kLevels.at(tab) : QString();
}

// An unknown table name gives index -1 and thus null.
RuleTableView* SolderingEditor::viewOfLevel(const QString& tableName) const
{
    const int level = static_cast<int>(kLevels.indexOf(tableName));
    return level >= 0 ? levelViews().at(level) : nullptr;
}

// For callers that cannot go on without a view: a missing one is a failed check. currentViewOrLog
// logs it and returns null instead, and plain getCurrentView stays silent. The cast is needed
// because getCurrentView is not const.
RuleTableView* SolderingEditor::requireCurrentView() const
{
    RuleTableView* currentView = const_cast<SolderingEditor*>(this)->getCurrentView();
    ZELK_ASSERT(currentView != NULL);
    return currentView;
}

RuleTableView* SolderingEditor::currentViewOrLog(const char* file, int line)
{
    RuleTableView* currentView = getCurrentView();
    if (!currentView)
        logFailedCheck("currentView != 0", file, line);
    return currentView;
}

bool SolderingEditor::hasModel(const QString& setName) { return mSupplierModels.contains(setName); }

void SolderingEditor::moveModelKey() {}

// An empty name stands for the current set. The model is created if needed, and its manager must
// really be a SolderingManager: the cast gives null for any other kind, which fails the check.
std::shared_ptr<SolderingManager> SolderingEditor::getManager(const QString& setName)
{
    const QString name = setName.isEmpty() ? mCurrentSupplierName : setName;
    SingleToneManager::GetInstance()->getSupplier(name);
    RuleTableModel* model = getModel(name, TableType);
    ZELK_ASSERT(model != NULL);
    const std::shared_ptr<SolderingManager> manager = std::dynamic_pointer_cast<SolderingManager>(model->getManager());
    ZELK_ASSERT(manager != NULL);
    return manager;
}

std::shared_ptr<RuleTableManager> SolderingEditor::getManager(const QString& setName, int)
{
    return getManager(setName);
}

// ---- Showing sets and levels

void SolderingEditor::initSupplierModels(const QStringList& setNames)
{
    // Builds a model for each listed set that exists, then makes the first name the current set
    // and shows it.
    guarded(0, [&] {
        if (setNames.isEmpty())
            return 0;
        SingleToneManager* facade = SingleToneManager::GetInstance();
        for (const QString& name : setNames)
            if (facade->supplierExists(name))
                getModel(name, TableType);
        const QString first = setNames.first();
        mCurrentSupplierName = first;
        // The three views end up on the set's proxy, the model holding the first level.
        for (int level = kLevels.size() - 1; level >= 0; --level) {
            if (!mSupplierModels.contains(first))
                continue;
            RuleTableModel* model = getModel(first, TableType);
            ZELK_ASSERT(model != NULL);
            RuleTableView* view = levelViews().at(level);
            view->setUpdatesEnabled(false);
            view->setModel(nullptr);
            showLevel(level);
        }
        // Comes last because it takes the column index from the current set's manager, which
        // exists only once the models are built.
        setUpLeadTypeFilter();
        return 0;
    });
}

void SolderingEditor::setUpLeadTypeFilter()
{
    if (!mSupplierModels.contains(mCurrentSupplierName))
        return;
    const std::shared_ptr<SolderingManager> manager = getManager(mCurrentSupplierName);
    const int column = manager->getColumnIndex(kLeadType);
    // Without a "LeadType" column there is nothing to filter on, and the strip is left as it is.
    if (column < 0)
        return;
    const QString language = SingleToneManager::getLanguageFolder();
    // The parts form a path prefix that ends in "ltype_". For a language folder "x" it is
    // "x/all/adm/display_names/ltype_", and the descriptions differ just in the folder before it.
    const QString names =
        QStringLiteral("%1/%2/%3/ltype_").arg(language, QStringLiteral("all/adm"), QStringLiteral("display_names"));
    const QString descriptions =
        QStringLiteral("%1/%2/%3/ltype_").arg(language, QStringLiteral("all/adm"), QStringLiteral("descriptions"));
    const QString pictures =
        QStringLiteral("%1%2").arg(QStringLiteral(":/Resources/Resources/"), QStringLiteral("ltypes/"));
    // The entries have the form that shownOption cuts for the cell combos: code letter, hyphen,
    // name. The strip is given them whole.
    const QStringList leadTypes = {"A-Post Terminal", "B-Ball",       "C-C Bend", "F-Flat",
                                   "G-Gullwing",      "J-J Bend",     "L-L Bend", "M-Column",
                                   "N-No Lead",       "R-Wraparound", "S-S Bend", "U-J Inverted"};
    ListFilterForFilterableTable* filter = mUi->listFilterWidget;
    filter->setItems(mUi->solderingTableView_LevelA, column, names, descriptions, pictures, leadTypes,
                     QStringLiteral(".jpg"));
    // The other levels' header filters move the strip too; it keeps filtering through the
    // LevelA view, whose proxy the levels share.
    filter->setItems(mUi->solderingTableView_LevelB, column, names, descriptions, pictures, {}, QString());
    filter->setItems(mUi->solderingTableView_LevelC, column, names, descriptions, pictures, {}, QString());
}

// Central step of each switch of set or level: refills the set's model with the rows of the view's
// level and puts the views on its proxy. The set must already be in mSupplierModels; an unknown
// one is ignored and the view keeps what it shows. The flag is passed on to the filter's loading.
void SolderingEditor::showSupplier(RuleTableView* view, const QString& setName, bool flag)
{
    guarded(0, [&] {
        if (!mSupplierModels.contains(setName))
            return 0;
        ZELK_ASSERT(view != NULL);
        // The view is frozen and has no model while the rows are replaced, so it does not follow
        // the refill step by step. Both are undone further down, and resizing needs the new rows
        // in place.
        view->setUpdatesEnabled(false);
        view->setModel(nullptr);
        RuleTableModel* model = getModel(setName, TableType);
        ZELK_ASSERT(model != NULL);
        mRuleFilter->loadModel(model, setName, view->tableName(), flag);
        RuleTableSortFilterProxyModel* proxy = mSupplierModels.value(setName);
        view->setModel(proxy);
        view->initContextMenu();
        // The other levels follow the set: a row moved in one level moves in the others of the
        // same set, and the lead-type strip filters the set shown.
        for (RuleTableView* level : levelViews())
            if (level != view && level->model() != proxy)
                level->setModel(proxy);
        auto* delegate = qobject_cast<RuleTableItemDelegate*>(view->itemDelegate());
        if (delegate)
            delegate->setUnitsObject(this);
        const std::shared_ptr<RuleTableManager> mngr = model->getManager();
        ZELK_ASSERT(mngr != NULL);
        mngr->setUnitsObject(this);
        view->setUpdatesEnabled(true);
        view->repaint();
        view->resizeColumnsToContents();
        view->verticalHeader()->setFixedWidth(25);
        alignColumnWidths(view);
        return 0;
    });
}

void SolderingEditor::showLevel(int index)
{
    // The tab is set before the view is fetched, because getCurrentView reads the tab. Called from
    // the tab-change slot, the index is already current, so setting it again raises no further
    // change and no loop arises.
    mUi->solderingTabWidget->setCurrentIndex(index);
    RuleTableView* view = getCurrentView();
    if (!view)
        return;
    showSupplier(view, mCurrentSupplierName, false);
    redrawHeaderFilters(view);
}

void SolderingEditor::showCurrentSupplier()
{
    if (RuleTableView* view = getCurrentView())
        showSupplier(view, mCurrentSupplierName, false);
}

// Reloads the rows of the visible level without taking the view off its proxy, unlike
// showSupplier. An empty name stands for the current set.
void SolderingEditor::refreshSupplier(const QString& setName)
{
    guarded(0, [&] {
        const QString name = setName.isEmpty() ? mCurrentSupplierName : setName;
        RuleTableView* view = requireCurrentView();
        RuleTableModel* model = getModel(name, TableType);
        ZELK_ASSERT(model != NULL);
        view->setUpdatesEnabled(false);
        mRuleFilter->loadModel(model, name, view->tableName(), false);
        view->setUpdatesEnabled(true);
        view->repaint();
        view->resizeColumnsToContents();
        return 0;
    });
}

void SolderingEditor::applyFilterText(const QString& text)
{
    if (!text.isEmpty()) {
        // Replaced at once by a new filter, because showSupplier and refreshSupplier use the
        // pointer without a test. For an empty text the old filter stays and is only switched off.
        // Either way the rows must be loaded again, as this filter acts during loading.
        delete mRuleFilter;
        mRuleFilter = new RuleFilter(text);
        mRuleFilter->setActive(true);
    } else {
        mRuleFilter->setActive(false);
    }
    if (currentViewOrLog(__FILE__, __LINE__))
        showCurrentSupplier();
}

// ---- Applying edits

void SolderingEditor::applySupplierTable(const QString& setName, bool)
{
    // Commits the model's edits to the rule set but does not save them. The unsaved mark replaces
    // the model's modified state that is cleared here, so hasChanges stays true until
    // saveSupplierRequestSlot succeeds.
    guarded(0, [&] {
        RuleTableView* currentView = requireCurrentView();
        const QString table = currentView->tableName();
        // The table type follows from the visible view's table name. The level names give
        // TableType, and a name that matches neither case is a failed check rather than a guess.
        int tableType = 0;
        if (table == QLatin1String("STANDARD"))
            tableType = 6;
        else if (kLevels.contains(table))
            tableType = TableType;
        else
            failAssertion("1 != 1", __FILE__, __LINE__);
        RuleTableModel* model = getModel(setName, tableType);
        ZELK_ASSERT(model != NULL);
        model->commitToRuleSet(tableType, true, setName);
        model->setModified(false);
        mUnsavedSets.insert(setName);
        emit editCompleted(setName);
        return 0;
    });
}

// Commits the current set when the panel moves to another page; the page's own index changes
// nothing. It leaves the set marked as unsaved, as applySupplierTable does, but emits no
// editCompleted.
void SolderingEditor::focusLost(int currentIndex)
{
    guarded(0, [&] {
        if (currentIndex == OwnTab)
            return 0;
        // Nothing to apply before a set was shown.
        if (mCurrentSupplierName.isEmpty() || !isModelChanged(getModel(mCurrentSupplierName, TableType)))
            return 0;
        RuleTableView* currentView = requireCurrentView();
        Q_UNUSED(currentView);
        RuleTableModel* model = getModel(mCurrentSupplierName, TableType);
        ZELK_ASSERT(model != NULL);
        model->commitToRuleSet(TableType, true, mCurrentSupplierName);
        model->setModified(false);
        mUnsavedSets.insert(mCurrentSupplierName);
        return 0;
    });
}

void SolderingEditor::saveSupplierRequestSlot(const QString& supplierName)
{
    guarded(0, [&] {
        if (!hasChanges(supplierName))
            return 0;
        RuleTableModel* model = getModel(supplierName, TableType);
        ZELK_ASSERT(model != NULL);
        // Open edits have to be in the rule set before it is saved. A set that was committed
        // earlier has an unmodified model and goes straight to saving.
        if (isModelChanged(model))
            applySupplierTable(supplierName, false);
        // A failed save keeps the set changed, so that closing still asks.
        ZELK_RAISE_ON_FAILURE(SingleToneManager::GetInstance()->saveSupplier(supplierName, 8));
        resetChanges(model);
        mUnsavedSets.remove(supplierName);
        return 0;
    });
}

// Asks at most once for all changed sets and applies the answer to each. With two changed sets,
// Apply shows one box and commits both; Discard lets the loop run on and closes; any other answer
// skips the remaining sets and keeps the page open. Apply commits only, so the sets stay marked as
// unsaved.
void SolderingEditor::closeEvent(QCloseEvent* event)
{
    guarded(0, [&] {
        SingleToneManager* facade = SingleToneManager::GetInstance();
        int answer = QMessageBox::Cancel;
        bool asked = false;
        bool ignored = false;
        for (const QString& name : facade->getSupplierNames()) {
            if (ignored || !hasChanges(name))
                continue;
            if (!asked) {
                // The two texts fill the markers in ascending order of their numbers, so the
                // second one lands at %3.
                answer = askMessageBox(
                    this, QMessageBox::Warning, text(2373, "Analysis Configuration Manager"),
                    QStringLiteral("%1\n%3").arg(text(2373, "Changes have been made."),
                                                 text(2373, "Click 'Apply' to apply data before closing.")),
                    QMessageBox::Apply | QMessageBox::Discard | QMessageBox::Cancel);
                asked = true;
            }
            if (answer == QMessageBox::Apply)
                applySupplierTable(name, false);
            else if (answer != QMessageBox::Discard)
                ignored = true;
        }
        if (ignored)
            event->ignore();
        else
            QWidget::closeEvent(event);
        return 0;
    });
}

// ---- Slots

void SolderingEditor::supplierCreatedSlot(const QString& supplierName)
{
    guarded(0, [&] {
        // Called for its effect: it builds the model of the new set, and the returned pointer is
        // not needed.
        getModel(supplierName, TableType);
        return 0;
    });
}

void SolderingEditor::onParentEditor_setSupplierRequest(const QString& supplierName)
{
    guarded(0, [&] {
        mCurrentSupplierName = supplierName;
        // A set loaded after the page was built gets its model now: otherwise the views would
        // go on showing, and taking edits for, the set shown before.
        if (!hasModel(supplierName) && !supplierName.isEmpty() &&
            SingleToneManager::GetInstance()->supplierExists(supplierName))
            getModel(supplierName, TableType);
        // After the model is there, since showSupplier ignores a set without one. An empty or
        // unknown name therefore leaves the views as they were.
        showCurrentSupplier();
        return 0;
    });
}

// The name is ignored: the slot shows the current set again, which
// onParentEditor_setSupplierRequest has to change beforehand.
void SolderingEditor::setSupplierRequestSlot(QString) { showCurrentSupplier(); }

void SolderingEditor::dataChangedSlot(const QString&, bool) {}

// Each tab change loads the level anew, because the model shared by the three views holds one
// level at a time.
void SolderingEditor::on_solderingTabWidget_currentChanged(int index)
{
    guarded(0, [&] {
        showLevel(index);
        return 0;
    });
}

void SolderingEditor::on_tabWidget_currentChanged(int index)
{
    guarded(0, [&] {
        showLevel(index);
        showCurrentSupplier();
        return 0;
    });
}

void SolderingEditor::on_testButton_clicked()
{
    guarded(0, [&] {
        ZELK_RAISE_ON_FAILURE(SingleToneManager::GetInstance()->setPackageType());
        return 0;
    });
}

// Filters in the proxy, so rows are hidden without reloading the model, in contrast to
// applyFilterText. The text is given to the current set's proxy alone, and invalidate makes it
// evaluate its rows again.
void SolderingEditor::onFilterLineEdit_textChanged(const QString& text)
{
    guarded(0, [&] {
        RuleTableView* currentView = currentViewOrLog(__FILE__, __LINE__);
        RuleTableSortFilterProxyModel* proxy = getProxyModel(mCurrentSupplierName);
        if (!currentView || !proxy)
            return 0;
        currentView->setUpdatesEnabled(false);
        proxy->setFilterText(text);
        proxy->invalidate();
        currentView->setUpdatesEnabled(true);
        return 0;
    });
}

// The list is filled in place by the proxy; without a proxy for the current set it stays as the
// caller passed it.
void SolderingEditor::onRuleTableView_filterableItemListRequest(int column, QStringList& items)
{
    guarded(0, [&] {
        if (RuleTableSortFilterProxyModel* proxy = getProxyModel(mCurrentSupplierName))
            proxy->filterableItemList(column, items);
        return 0;
    });
}

void SolderingEditor::onRuleTableView_sortColumnRequest(int column, int order)
{
    guarded(0, [&] {
        sortColumn(column, order);
        return 0;
    });
}

void SolderingEditor::onRuleTableView_filterChangedNotification(int column, QStringList& selectedItems)
{
    guarded(0, [&] {
        RuleTableSortFilterProxyModel* proxy = getProxyModel(mCurrentSupplierName);
        if (!proxy)
            return 0;
        proxy->setColumnFilterList(column, selectedItems);
        proxy->invalidate();
        // The header is redrawn from the filter read back from the proxy, after it was stored, so
        // its mark shows what is really in force for the column.
        if (RuleTableView* currentView = getCurrentView())
            currentView->redrawHeader(column, proxy->columnFilter(column));
        return 0;
    });
}

// Counterpart of the change slot: drops the column's list and has the rows evaluated again,
// leaving the filters of other columns in place.
void SolderingEditor::onRuleTableView_filterClearedNotification(int column)
{
    guarded(0, [&] {
        RuleTableSortFilterProxyModel* proxy = getProxyModel(mCurrentSupplierName);
        if (!proxy)
            return 0;
        proxy->removeColumnFilterList(column);
        proxy->invalidate();
        return 0;
    });
}

void SolderingEditor::onRuleTableView_currentSelectedCellChanged(const QModelIndex&, const QModelIndex&) {}

void SolderingEditor::on_clearFilterToolButton_clicked()
{
    guarded(0, [&] {
        if (RuleTableView* currentView = getCurrentView())
            currentView->clearAllFilters();
        return 0;
    });
}

} // namespace ZELK
