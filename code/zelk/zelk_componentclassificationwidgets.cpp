/*
 * Runs the page on which package types are edited, one table per rule set. The page maps each set
 * name to a proxy over a table model, whose manager works on its own copy of the set. The delegate
 * opens an editor by column type, translates view indexes into manager indexes and writes the
 * result through the proxy or the manager. Edits wait in that copy until commitToRuleSet hands
 * them on, and a save request then has the facade store the set. Making a missing model also shows
 * it, so createTableModels and its callers can change the current set name.
 */
#include "zelk_componentclassificationwidgets.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QLineEdit>

#include "CmpClassEditor_ui.h"
#include "UCheckBoxList.h"
#include "UlmarGenerics/Units.h"
#include "zelk_componentclassification.h"
#include "zelk_errors.h"
#include "zelk_inputcheck.h"
#include "zelk_listfilter.h"
#include "zelk_manager.h"
#include "zelk_messagebox.h"

namespace ZELK {

namespace {

// The page looks its texts up under this catalog component, so the numbers passed to text() have
// to be entries of that component.
const char kComponent[] = "zelk_ruletablewidgets";
const QString kStandardTable = QStringLiteral("STANDARD");
const QString kPackageTypeColumn = QStringLiteral("Package Type");
const QString kJedecColumn = QStringLiteral("JEDEC");
// These numbers travel with commits and saves to say which table is meant: commitSetTable picks 6
// for "STANDARD" and 7 for the three "Level" tables.
constexpr int kPackageTypeTableType = 6;
constexpr int kLeadRulesTableType = 7;
constexpr int kTitleColumn = 1;
constexpr int kSymmetricalColumn = 2;
constexpr int kRowHeaderWidth = 25;
constexpr int kPopupMargin = 20;

QString text(int id, const char* english) { return catalogText(kComponent, id, english); }

// Finds the column by its header text, ignoring case, so the answer follows the title and not a
// column number. A null model gives false.
bool isPackageTypeHeader(const QAbstractItemModel* model, int column)
{
    return model && model->headerData(column, Qt::Horizontal, Qt::DisplayRole)
                            .toString()
                            .compare(kPackageTypeColumn, Qt::CaseInsensitive) == 0;
}

// Tells whether a condition stands behind the cell. The delegate neither opens, fills nor commits
// an editor for a cell without one.
bool hasRowData(const QModelIndex& index) { return index.data(RuleTableModel::ConditionRole).isValid(); }

// Runs a slot's body; a failure is shown in the module's error box.
template <typename Body>
void guardedSlot(Body&& body)
{
    // guarded() wants a body with a result and a value to fall back on; the 0 serves as both, so
    // slots can be written as plain void bodies.
    guarded(0, [&] {
        body();
        return 0;
    });
}

} // namespace

// ================================================================================================
// Table model
// ================================================================================================

CmpClassTableModel::CmpClassTableModel(RuleTableEditor* editor) : RuleTableModel(editor) {}

CmpClassTableModel::~CmpClassTableModel() = default;

// Fails when the facade has no component types for the set. A manager that exists already is kept,
// so a second call, even with another set name, neither reloads anything nor drops edits.
bool CmpClassTableModel::createManager(const QString& setName)
{
    UlmarGenerics::LeadRulesSet* ruleSet = SingleToneManager::GetInstance()->getComponentTypes(setName);
    ZELK_ASSERT_AS(ruleSet != nullptr, "(ruleSet != NULL)", StatusInternal);
    if (!mRuleTableManager)
        mRuleTableManager = std::make_shared<CmpClassManager>(ruleSet);
    return true;
}

// Column 1 is the one column shown without being editable, unless its header reads "Package Type".
// The editable flag merely lets the view ask for an editor; makeEditor can still answer with none,
// for instance in a row the manager has locked.
Qt::ItemFlags CmpClassTableModel::flags(const QModelIndex& index) const
{
    return guardedLogged(Qt::ItemFlags(), [&]() -> Qt::ItemFlags {
        if (!index.isValid())
            return Qt::NoItemFlags;
        const Qt::ItemFlags shown = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
        if (isPackageTypeHeader(this, index.column()) || index.column() != kTitleColumn)
            return shown | Qt::ItemIsEditable;
        return shown;
    });
}

// A row may move only onto a row of the same base type, and both must be editable. The row numbers
// are first turned into manager indexes, because the manager answers for its own rows. Without a
// manager, or after a failure, the move is refused.
bool CmpClassTableModel::canMoveRow(int from, int to)
{
    return guarded(false, [&] {
        if (!mRuleTableManager)
            return false;
        const QModelIndex source = managerIndex(makeIndex(from, 0));
        const QModelIndex destination = managerIndex(makeIndex(to, 0));
        if (!mRuleTableManager->isRowEditable(source) || !mRuleTableManager->isRowEditable(destination))
            return false;
        return mRuleTableManager->haveSameBaseType(source, destination);
    });
}

// ================================================================================================
// Delegate
// ================================================================================================

CmpClassItemDelegate::CmpClassItemDelegate(QObject* parent, RuleTableView* view) : RuleTableItemDelegate(parent, view)
{
}

CmpClassItemDelegate::~CmpClassItemDelegate() = default;

// Matches letters and digits in parts joined by single "." or "-": "SO-8.A" fits, while "SO--8",
// "-SO" and "SO_8" do not fit as a whole. The pattern carries no anchors, so code that uses it
// alone would also find a match inside a longer text.
QRegularExpression CmpClassItemDelegate::packageTypeNamePattern()
{
    return QRegularExpression(QStringLiteral("[a-zA-Z0-9][a-zA-Z0-9]*([\\.\\-][a-zA-Z0-9]+)*"));
}

CmpClassEditor* CmpClassItemDelegate::classificationEditor() const
{
    auto* editor = qobject_cast<CmpClassEditor*>(mParentEditor);
    ZELK_ASSERT_AS(editor != nullptr, "(editor != NULL)", StatusInternal);
    return editor;
}

// Asks the page for the manager of the set it is showing on each call instead of keeping a
// pointer, so the delegate follows a change of set or a replaced model.
std::shared_ptr<CmpClassManager> CmpClassItemDelegate::currentManager() const
{
    CmpClassEditor* editor = classificationEditor();
    std::shared_ptr<CmpClassManager> manager = editor->getCmpClassManager(editor->getCurrentSupplier());
    ZELK_ASSERT_AS(manager != nullptr, "(cmpClassMngr != NULL)", StatusInternal);
    return manager;
}

// Goes from the view's index through the proxy to the source model and from there to the manager.
// The steps matter once the table is sorted or filtered: view row 0 may then be source row 5, and
// a manager call made with the view's index would reach the wrong package type.
QModelIndex CmpClassItemDelegate::managerIndexOf(const QModelIndex& proxyIndex) const
{
    // The view is asked for its source model only while it has a model, since showSupplier and
    // removeSupplierModels take the model away from it at times.
    RuleTableModel* sourceModel = mView->model() ? mView->getSourceModel() : nullptr;
    ZELK_ASSERT_AS(sourceModel != nullptr, "(cmpClassModel != NULL)", StatusInternal);
    return sourceModel->managerIndex(mView->mapToSource(proxyIndex));
}

// A failure while the editor is built gives a null pointer, which Qt takes as no editor, so the
// cell simply stays closed.
QWidget* CmpClassItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                            const QModelIndex& index) const
{
    return guarded(static_cast<QWidget*>(nullptr), [&] { return makeEditor(parent, index); });
}

// Chooses the editor by the manager's column type: 1 is a check list of the column's options, 2
// and 3 are number fields, 5 is a text field, and other types get none. setModelData tells the
// same types apart and casts the editor accordingly, so a new type or another widget class has to
// be entered in both.
QWidget* CmpClassItemDelegate::makeEditor(QWidget* parent, const QModelIndex& index) const
{
    if (!index.isValid() || !parent || !hasRowData(index))
        return nullptr;
    ZELK_ASSERT_AS(mView->model() != nullptr, "(cmpClassModel != NULL)", StatusInternal);
    CmpClassEditor* editor = classificationEditor();
    const std::shared_ptr<CmpClassManager> manager = currentManager();
    const QModelIndex source = managerIndexOf(index);
    // In a row the manager does not let be edited, columns 0 and 2 still open; the other columns
    // give no editor.
    if (!manager->isRowEditable(source) && source.column() != 0 && source.column() != kSymmetricalColumn)
        return nullptr;
    editor->setInfoText(QString());
    const QString shown = index.data(Qt::DisplayRole).toString();
    switch (manager->getColumnType(source)) {
    case 1: {
        const QStringList options = manager->getColumnOptions(source);
        // Without options there is nothing to mark, so no empty list is opened.
        if (options.isEmpty())
            return nullptr;
        auto* box = new UCheckBoxList(parent);
        ZELK_ASSERT_AS(box != nullptr, "(comboBox != NULL)", StatusInternal);
        box->setMinimumSize(50, box->minimumHeight());
        for (const QString& option : options)
            box->addItem(option, true);
        box->view()->setMinimumWidth(comboBoxTextWidth(box, editor) + kPopupMargin);
        editor->setInfoText(RuleTableEditor::columnValueHelpText(9, 0, 0, QString()));
        return box;
    }
    case 2:
    case 3: {
        const QString help = RuleTableEditor::columnValueHelpText(1, 0, 0, QString());
        LineEdit* edit = createNumberEditor(parent, index, QStringLiteral("mil"), help);
        // Types 2 and 3 share the same number field; type 2 additionally narrows it to whole
        // numbers.
        if (manager->getColumnType(source) == 2) {
            // The counts take whole numbers from 1 to 99999, alone, after a comparison or as an
            // interval.
            RuleCellKind kind = edit->cellKind();
            kind.wholeNumbers = true;
            edit->setCellKind(kind);
        }
        editor->setInfoText(help);
        return edit;
    }
    case 5: {
        if (source.column() == kTitleColumn)
            return nullptr;
        const QString help = RuleTableEditor::columnValueHelpText(6, 0, 0, QString());
        QLineEdit* edit = createTextEditor(parent, index, help);
        // Column 0 holds the package type name, so it alone gets the name check. Text that the
        // check turns down is caught again on commit, where isRefusedText keeps it from being
        // written.
        if (source.column() == 0) {
            const QString reason = text(4502, "A package type name is letters and digits, in parts joined by single "
                                              "\".\" or \"-\" (no blanks, no \"_\")");
            InputCheck::install(edit, InputCheck::fromPattern(packageTypeNamePattern().pattern(), reason));
            followRefusals(edit, help);
        }
        editor->setInfoText(help);
        return edit;
    }
    default:
        return nullptr;
    }
}

// Fills only the check lists of type 1 columns. For the other types it returns at once, so their
// content is whatever the editor was given when it was created.
void CmpClassItemDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    guardedSlot([&] {
        if (!hasRowData(index))
            return;
        const std::shared_ptr<CmpClassManager> manager = currentManager();
        const QModelIndex source = managerIndexOf(index);
        if (manager->getColumnType(source) != 1)
            return;
        auto* box = qobject_cast<UCheckBoxList*>(editor);
        ZELK_ASSERT_AS(box != nullptr, "(comboBox != NULL)", StatusInternal);
        // A rule column has no condition term: its marks come from the value it shows, so that
        // confirming an untouched list keeps the value.
        const QString shown = index.data(Qt::DisplayRole).toString();
        // Both sources end up separated by "|". A rule column showing "A; B" becomes "A| B", which
        // the loop below splits and trims to "A" and "B".
        const QString cellText = manager->isConditionColumn(source)
                                     ? manager->getConditionCellText(source)
                                     : QString(shown).replace(QLatin1Char(';'), QLatin1Char('|'));
        // makeEditor adds the items with a state of its own, so each mark is cleared before the
        // cell's values are set; otherwise options the cell does not hold could stay marked.
        for (int item = 0; item < box->count(); ++item)
            box->setItemChecked(item, false);
        int current = -1;
        // Each part has to equal an item exactly, including case; a part without such an item
        // leaves no mark. After the loop, current belongs to the last part, so "A|B" makes B the
        // current item, and an unknown last part makes it -1, which is no selection.
        for (const QString& part : cellText.split(QLatin1Char('|'))) {
            current = box->findText(part.trimmed(), Qt::MatchExactly | Qt::MatchCaseSensitive);
            if (current >= 0)
                box->setItemChecked(current, true);
        }
        box->setCurrentIndex(current);
        box->updateDisplayText();
    });
}

// Writes the editor's content back by column type. Check lists and texts go through the proxy with
// the view's index, while number fields are passed to commitLineEditText together with the units.
void CmpClassItemDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    guardedSlot([&] {
        if (!editor || !index.isValid() || !hasRowData(index))
            return;
        // Tested before the column type, because the package type is stored as the value of a rule
        // and must not take the general path for text cells.
        if (isPackageTypeHeader(model, index.column())) {
            setPackageTypeModelData(editor, index);
            return;
        }
        RuleTableModel* sourceModel = mView->getSourceModel();
        ZELK_ASSERT_AS(sourceModel != nullptr, "(cmpClassModel != NULL)", StatusInternal);
        auto* proxy = qobject_cast<RuleTableSortFilterProxyModel*>(mView->model());
        ZELK_ASSERT_AS(proxy != nullptr, "(cmpProxyClassModel != NULL)", StatusInternal);
        const std::shared_ptr<RuleTableManager> manager = sourceModel->getManager();
        ZELK_ASSERT_AS(manager != nullptr, "(manager != NULL)", StatusInternal);
        const int columnType = manager->getColumnType(managerIndexOf(index));
        // Any unit value above 0 is passed to commitLineEditText as 1, and 0 as 2. Without a
        // parent editor the value counts as 0 and so gives 2.
        const int units = mParentEditor ? mParentEditor->getUnits() : 0;
        if (columnType == 1) {
            auto* box = qobject_cast<UCheckBoxList*>(editor);
            ZELK_ASSERT_AS(box != nullptr, "(comboBox != NULL)", StatusInternal);
            proxy->setCellText(index, box->getDisplayText(), Qt::EditRole);
        } else if (columnType == 2 || columnType == 3) {
            auto* lineEdit = qobject_cast<LineEdit*>(editor);
            ZELK_ASSERT_AS(lineEdit != nullptr, "(lineEdit != NULL)", StatusInternal);
            commitLineEditText(lineEdit, model, index, units > 0 ? 1 : 2, columnType);
        } else if (columnType == 5) {
            auto* lineEdit = qobject_cast<QLineEdit*>(editor);
            ZELK_ASSERT_AS(lineEdit != nullptr, "(qlineEdit != NULL)", StatusInternal);
            if (!isRefusedText(lineEdit))
                proxy->setCellValue(index, lineEdit->text(), 1, Qt::EditRole);
        }
        // Qt declares setModelData const, while showInfoText changes the delegate's state, hence
        // the cast. The help text set by makeEditor is cleared once the edit is finished.
        const_cast<CmpClassItemDelegate*>(this)->showInfoText(QString());
    });
}

// Stores the package type through the manager instead of the proxy. Refused text returns before
// anything is touched, so the row keeps its old name.
void CmpClassItemDelegate::setPackageTypeModelData(QWidget* editor, const QModelIndex& index) const
{
    RuleTableModel* sourceModel = mView->getSourceModel();
    ZELK_ASSERT_AS(sourceModel != nullptr, "(cmpClassModel != NULL)", StatusInternal);
    const std::shared_ptr<RuleTableManager> manager = sourceModel->getManager();
    ZELK_ASSERT_AS(manager != nullptr, "(cmpClassMngr != NULL)", StatusInternal);
    auto* lineEdit = qobject_cast<QLineEdit*>(editor);
    ZELK_ASSERT_AS(lineEdit != nullptr, "(qlineEdit != NULL)", StatusInternal);
    if (isRefusedText(lineEdit))
        return;
    const QModelIndex source = managerIndexOf(index);
    // The package type is the value of the row's "Alias" rule: renaming the rule itself would
    // leave the row without a package type.
    manager->setRuleValue(source, lineEdit->text(), kStandardTable);
    // setRuleValue works on the rule only, so the row's condition is told of the change
    // separately. The row number is checked against the list first, because at() must not be
    // called outside its range.
    ConditionList& rows = manager->getConditionRows();
    if (source.row() >= 0 && source.row() < rows.size())
        rows.at(source.row())->dataChanged(true);
}

// ================================================================================================
// Editor page
// ================================================================================================

CmpClassEditor::CmpClassEditor(QWidget* parent, Qt::WindowFlags flags)
    : RuleTableEditor(parent, flags), mUi(new Ui::CmpClassEditor)
{
    // Made before the sets are loaded below, because showSupplier reads mRuleFilter->isActive()
    // while the constructor is still running.
    mRuleFilter = new RuleFilter(QString());
    mUi->setupUi(this);
    translateForm();
    mUi->testButton->setMaximumSize(84, 24);
    guardedSlot([&] {
        const QStringList names = SingleToneManager::GetInstance()->getSupplierNames();
        RuleTableView* view = mUi->cmpClassTableView;
        // The table name has to be in place before initSupplierModels: showSupplier reads it back
        // from the view and loads the table of that name.
        view->setTableName(kStandardTable);
        view->setParentEditor(this);
        initSupplierModels(names);
        auto* delegate = new CmpClassItemDelegate(this, view);
        view->setItemDelegate(delegate);
        view->setToolTip(text(1216, "Press arrow up/down to edit next row value, Tab to edit next cell value"));
        delegate->setParentEditor(this);
        mTableName = kStandardTable;
        // Comes after initSupplierModels, because it looks up the column in the manager of the
        // current set, whose name is set there.
        setUpJedecFilter();
        connect(this, &CmpClassEditor::supplierSelected, view, &RuleTableView::forceResizeRowsToContents);
        connect(delegate, &RuleTableItemDelegate::modelDataChanged, view, &RuleTableView::onModelDataChanged);
        connect(view, &RuleTableView::filterableItemListRequest, this,
                &CmpClassEditor::onRuleTableView_filterableItemListRequest);
        connect(view, &RuleTableView::sortColumnRequest, this, &CmpClassEditor::onRuleTableView_sortColumnRequest);
        connect(view, &RuleTableView::filterChangedNotification, this,
                &CmpClassEditor::onRuleTableView_filterChangedNotification);
        connect(view, &RuleTableView::filterClearedNotification, this,
                &CmpClassEditor::onRuleTableView_filterClearedNotification);
    });
}

CmpClassEditor::~CmpClassEditor()
{
    // The generated Ui object is a plain holder of pointers; the widgets themselves are children
    // of the page and are deleted by Qt.
    delete mUi;
    delete mRuleFilter;
}

void CmpClassEditor::translateForm()
{
    setWindowTitle(text(132, "Form"));
    mUi->actionClear_Filter->setText(text(133, "Clear Filter"));
    mUi->actionClear_Filter->setToolTip(text(135, "Clear filter"));
    mUi->rulesInfoLabel->setText(text(137, "TextLabel"));
    mUi->clearFilterToolButton->setToolTip(text(139, "Clear all filters"));
    mUi->testButton->setText(text(142, "Test"));
}

// Each item is a two-letter code, a dash and an English name, as in "so-Small Outline".
// setUpJedecFilter passes the list to the filter widget together with the prefixes for texts and
// pictures.
QStringList CmpClassEditor::jedecFilterItems()
{
    return {QStringLiteral("at-Array"),          QStringLiteral("cc-Chip Carrier"), QStringLiteral("cy-Cylinder"),
            QStringLiteral("db-Disc Button"),    QStringLiteral("fm-Flange Mount"), QStringLiteral("fp-Flat Pack"),
            QStringLiteral("ga-Grid Array"),     QStringLiteral("ip-In Line"),      QStringLiteral("lf-Long Form"),
            QStringLiteral("ma-Micro Assembly"), QStringLiteral("pm-Post Mount"),   QStringLiteral("so-Small Outline"),
            QStringLiteral("xc-Connector"),      QStringLiteral("xd-Discrete"),     QStringLiteral("xh-Hardware"),
            QStringLiteral("xs-Switch"),         QStringLiteral("xx-Other")};
}

QString CmpClassEditor::jedecPictureSuffixes() { return QStringLiteral("_body_leaded.jpg;_body_non-leaded.jpg"); }

// Gives the filter list its items, the column it works on and the prefixes of its texts and
// pictures. Without a manager, or in a table without a "JEDEC" column, the widget is left as it
// is.
void CmpClassEditor::setUpJedecFilter()
{
    const QString language = SingleToneManager::getLanguageFolder();
    // With a language folder "L" this gives "L/all/adm/display_names/ctype_", a prefix and not a
    // complete name. Passing the three parts in one arg() call replaces them in a single pass, so
    // a "%1" within the folder name would not be filled in by mistake.
    const QString displayNames =
        QStringLiteral("%1/%2/%3/ctype_").arg(language, QStringLiteral("all/adm"), QStringLiteral("display_names"));
    const QString descriptions =
        QStringLiteral("%1/%2/%3/ctype_").arg(language, QStringLiteral("all/adm"), QStringLiteral("descriptions"));
    const QString pictures =
        QStringLiteral("%1%2").arg(QStringLiteral(":/Resources/Resources/"), QStringLiteral("ctypes/"));
    const std::shared_ptr<CmpClassManager> manager = getCmpClassManager(mCurrentSupplierName);
    if (!manager)
        return;
    const int column = manager->getColumnIndex(kJedecColumn);
    if (column < 0)
        return;
    mUi->listFilterWidget->setItems(mUi->cmpClassTableView, column, displayNames, descriptions, pictures,
                                    jedecFilterItems(), jedecPictureSuffixes());
}

// Repaints the shown table in the new units. mUnits is set first, because code that runs on
// dataChanged and asks the page for its units has to get the new value.
void CmpClassEditor::setUnits(int units)
{
    guardedSlot([&] {
        mUnits = units;
        RuleTableView* view = getCurrentView();
        ZELK_ASSERT_AS(view != nullptr, "(currentView != NULL)", StatusInternal);
        if (view->model()) {
            // Through the proxy, so that its filters see the texts in the new units too.
            RuleTableModel* model = view->getSourceModel();
            // The signal spans the whole table from cell (0, 0) to the last one. An empty table is
            // left out, since its last row would be -1 and the range invalid.
            if (model && model->rowCount() > 0 && model->columnCount() > 0)
                emit model->dataChanged(model->index(0, 0),
                                        model->index(model->rowCount() - 1, model->columnCount() - 1));
            view->repaint();
            passUnitsOn();
        }
    });
}

// Makes the page the source of units for both the delegate and the manager of the shown model. It
// needs a model in the view, so showSupplier calls it after setModel; otherwise the manager's part
// is only logged as a failed check.
void CmpClassEditor::passUnitsOn()
{
    RuleTableView* view = getCurrentView();
    if (auto* delegate = qobject_cast<RuleTableItemDelegate*>(view->itemDelegate()))
        delegate->setUnitsObject(this);
    RuleTableModel* model = view->model() ? view->getSourceModel() : nullptr;
    if (model && model->getManager())
        model->getManager()->setUnitsObject(this);
    else
        logFailedCheck("mngr != 0", __FILE__, __LINE__);
}

QString CmpClassEditor::getCurrentSupplier() { return mCurrentSupplierName; }

int CmpClassEditor::getTableType() { return kPackageTypeTableType; }

void CmpClassEditor::setInfoText(const QString& infoText) { mUi->rulesInfoLabel->setText(infoText); }

bool CmpClassEditor::hasChanges(const QString& setName)
{
    // A set the page holds no model of has no edits here; asking must not read and show it.
    return hasModel(setName) && isModelChanged(getModel(setName, getTableType()));
}

// Not a plain lookup: a set without a model gets one, which also loads and shows it. Use hasModel
// or getProxyModel where asking must change nothing. The table type is ignored, as the page holds
// one model per set.
RuleTableModel* CmpClassEditor::getModel(const QString& setName, int) { return createTableModels(setName); }

// A pure lookup that gives null for a set without a model. The filter and sort slots rely on this
// to do nothing then, instead of creating a model.
RuleTableSortFilterProxyModel* CmpClassEditor::getProxyModel(const QString& setName)
{
    return mModels.value(setName, nullptr);
}

// Drops the set's model together with its uncommitted edits. The entry leaves the map first, so no
// lookup can find the proxy while it is being deleted; a set without a model is ignored.
void CmpClassEditor::removeSupplierModels(const QString& setName)
{
    guardedSlot([&] {
        RuleTableSortFilterProxyModel* proxy = mModels.take(setName);
        if (!proxy)
            return;
        // The view is detached before the deletion if it shows this very proxy; a view showing
        // another set is left alone.
        if (mUi->cmpClassTableView->model() == proxy)
            mUi->cmpClassTableView->setModel(nullptr);
        deleteProxyWithModel(proxy);
    });
}

void CmpClassEditor::renameSupplierModels(const QString& oldName, const QString& newName)
{
    guardedSlot([&] {
        // The facade has renamed the set already: the edits move with the page's model, and a
        // page without one reads the set afresh under its new name when it shows it.
        if (!mModels.contains(oldName))
            return;
        // The panel asks to show the set under its new name before it renames the pages' models:
        // a model read afresh for that request gives way to the one holding the edits.
        removeSupplierModels(newName);
        mModels.insert(newName, mModels.take(oldName));
        // Either name may be current: the old one if the page was showing the set, the new one if
        // the panel has already asked for it. For any other current set, the move happens without
        // changing the view.
        if (mCurrentSupplierName == oldName || mCurrentSupplierName == newName)
            showSupplier(newName, false);
    });
}

void CmpClassEditor::reloadSupplier(const QString& setName)
{
    guardedSlot([&] {
        // showSupplier sets the current set name before it looks for a model, so without this test
        // a reload of a set the page does not hold would still change the current name.
        if (mModels.contains(setName))
            showSupplier(setName, false);
    });
}

RuleTableView* CmpClassEditor::getCurrentView() { return mUi->cmpClassTableView; }

// Hands the set's edits to the rule set and then announces it; after a failure, editCompleted is
// not sent. The function has no guard of its own, so a failure reaches the caller and
// saveSupplierRequestSlot stops before it saves. applySupplierTable is the guarded form for other
// callers.
void CmpClassEditor::commitSetTable(const QString& setName, bool flag)
{
    RuleTableView* view = getCurrentView();
    ZELK_ASSERT_AS(view != nullptr, "(currentView != NULL)", StatusInternal);
    const QString tableName = view->tableName();
    // The type follows from the table name held by the view, even when another set than the shown
    // one is committed. A name outside the known four fails, and nothing is committed.
    int tableType = 0;
    if (tableName == kStandardTable)
        tableType = kPackageTypeTableType;
    else if (tableName == QLatin1String("LevelA") || tableName == QLatin1String("LevelB") ||
             tableName == QLatin1String("LevelC"))
        tableType = kLeadRulesTableType;
    else
        ZELK_ASSERT_AS(false, "(1 != 1)", StatusInternal);
    RuleTableModel* model = getModel(setName, tableType);
    ZELK_ASSERT_AS(model != nullptr, "(model != NULL)", StatusInternal);
    model->commitToRuleSet(tableType, flag, setName);
    emit editCompleted(setName);
}

void CmpClassEditor::applySupplierTable(const QString& setName, bool flag)
{
    guardedSlot([&] { commitSetTable(setName, flag); });
}

// Makes a model for each loaded set, then shows the first name of the list. An empty list leaves
// the view and the current name untouched.
void CmpClassEditor::initSupplierModels(const QStringList& setNames)
{
    if (setNames.isEmpty())
        return;
    SingleToneManager* facade = SingleToneManager::GetInstance();
    for (const QString& name : setNames)
        if (facade->supplierExists(name))
            createTableModels(name);
    // Each createTableModels call above makes its own set current, so the first name has to be set
    // after the loop and not before it.
    mCurrentSupplierName = setNames.first();
    showSupplier(setNames.first(), false);
}

bool CmpClassEditor::hasModel(const QString& setName) { return mModels.contains(setName); }

// Loads the set's table into its held model and puts that model into the view. It never creates a
// model: for a set without one, only the current set name and table name change and the view stays
// as it was. That check also guarantees that getModel below finds the model and does not come back
// here through createTableModels.
void CmpClassEditor::showSupplier(const QString& setName, bool flag)
{
    guardedSlot([&] {
        mCurrentSupplierName = setName;
        RuleTableView* view = mUi->cmpClassTableView;
        ZELK_ASSERT_AS(view != nullptr, "(tableView != NULL)", StatusInternal);
        mTableName = view->tableName();
        if (!mModels.contains(setName))
            return;
        view->setUpdatesEnabled(false);
        // The model is taken out of the view while its table is loaded, so the view does not
        // follow a half-filled table; it comes back once loadTable is done.
        view->setModel(nullptr);
        RuleTableModel* model = getModel(setName, getTableType());
        ZELK_ASSERT_AS(model != nullptr, "(model != NULL)", StatusInternal);
        model->loadTable(setName, mTableName, flag, mRuleFilter->isActive());
        view->setModel(mModels.value(setName));
        view->initContextMenu();
        passUnitsOn();
        view->setUpdatesEnabled(true);
        view->repaint();
        // Column widths depend on the loaded texts and on the units passed on above, so they are
        // worked out last.
        view->resizeColumnsToContents();
        view->verticalHeader()->setFixedWidth(kRowHeaderWidth);
        alignColumnWidths(view);
    });
}

// An empty name stands for the current set. A set without a model gets one on the way, which makes
// that set the shown one, so a call for another set is not free of side effects. The result is
// never null; a failure is raised instead.
std::shared_ptr<CmpClassManager> CmpClassEditor::getCmpClassManager(const QString& setName)
{
    const QString name = setName.isEmpty() ? mCurrentSupplierName : setName;
    RuleTableModel* model = createTableModels(name);
    ZELK_ASSERT_AS(model != nullptr, "(model != NULL)", StatusInternal);
    std::shared_ptr<CmpClassManager> manager = std::dynamic_pointer_cast<CmpClassManager>(model->getManager());
    ZELK_ASSERT_AS(manager.get() != nullptr, "(cmpClassMngr.get() != NULL)", StatusInternal);
    return manager;
}

// Returns the held model, or builds the chain of manager, table model and proxy for a new set. An
// existing model is returned untouched, so its edits survive and repeated calls cost only a
// lookup.
RuleTableModel* CmpClassEditor::createTableModels(const QString& setName)
{
    if (RuleTableSortFilterProxyModel* proxy = mModels.value(setName, nullptr))
        return proxy->getSourceModel();
    // Owned here until stored: a set whose table cannot be read leaves nothing behind.
    auto tableModel = std::make_unique<CmpClassTableModel>(this);
    ZELK_ASSERT_AS(tableModel != nullptr, "(tableModel != NULL)", StatusInternal);
    const bool ok = tableModel->createManager(setName);
    ZELK_ASSERT_AS(ok == true, "(ok == true)", StatusInternal);
    tableModel->setUnitsProvider(this);
    auto* ruleTableSortFilterProxyModel = new RuleTableSortFilterProxyModel(this);
    ZELK_ASSERT_AS(ruleTableSortFilterProxyModel != nullptr, "(ruleTableSortFilterProxyModel != NULL)", StatusInternal);
    // From here the unique_ptr no longer owns the model; proxy and model stay together until
    // removeSupplierModels passes them to deleteProxyWithModel.
    CmpClassTableModel* model = tableModel.release();
    ruleTableSortFilterProxyModel->setModel(model);
    // Stored before the reload: reloadSupplier skips sets that are not in the map, and the
    // getModel call within showSupplier must find this entry instead of building another model.
    mModels.insert(setName, ruleTableSortFilterProxyModel);
    reloadSupplier(setName);
    return model;
}

void CmpClassEditor::supplierCreatedSlot(QString supplier)
{
    guardedSlot([&] { createTableModels(supplier); });
}

// Commits the current set's edits when the user moves to another tab. They reach the rule set only
// and are not saved here; going to the page's own tab or having no edits does nothing.
void CmpClassEditor::focusLost(int currentIndex)
{
    guardedSlot([&] {
        if (currentIndex == OwnTab || !hasChanges(mCurrentSupplierName))
            return;
        RuleTableView* view = getCurrentView();
        ZELK_ASSERT_AS(view != nullptr, "(currentView != NULL)", StatusInternal);
        RuleTableModel* model = view->getSourceModel();
        ZELK_ASSERT_AS(model != nullptr, "(model != NULL)", StatusInternal);
        model->commitToRuleSet(kPackageTypeTableType, false, mCurrentSupplierName);
        emit editCompleted(mCurrentSupplierName);
    });
}

void CmpClassEditor::onParentEditor_setSupplierRequest(QString supplier)
{
    guardedSlot([&] {
        // A set loaded after the page was built gets its model on first request; without one the
        // view would go on showing the previous set's table.
        if (!hasModel(supplier) && SingleToneManager::GetInstance()->supplierExists(supplier))
            createTableModels(supplier);
        mCurrentSupplierName = supplier;
        showSupplier(supplier, false);
    });
}

// Saves in a fixed order: commit the page's edits, let the facade write the set, and only then
// clear the change marks. A set with neither pending edits nor a changed table is not written at
// all.
void CmpClassEditor::saveSupplierRequestSlot(QString supplier)
{
    guardedSlot([&] {
        SingleToneManager* facade = SingleToneManager::GetInstance();
        if (!facade->supplierExists(supplier))
            return;
        // Edits applied on leaving the page wait in the set's table until the set is written.
        const bool pending = hasChanges(supplier);
        const UlmarGenerics::LeadRulesSet* held = facade->getComponentTypes(supplier);
        if (!pending && !(held && held->isChanged()))
            return;
        if (pending)
            commitSetTable(supplier, false);
        // A failed save keeps the change marks, so the set still reads as unsaved.
        ZELK_RAISE_ON_FAILURE(facade->saveSupplier(supplier, kPackageTypeTableType));
        RuleTableModel* model = getModel(supplier, getTableType());
        ZELK_ASSERT_AS(model != nullptr, "(model != NULL)", StatusInternal);
        resetChanges(model);
    });
}

// Only shows a set that already has a model; onParentEditor_setSupplierRequest is the slot that
// makes one when needed.
void CmpClassEditor::setSupplierRequestSlot(QString supplier) { showSupplier(supplier, false); }

void CmpClassEditor::dataChangedSlot(QString, bool) {}

void CmpClassEditor::on_testButton_clicked()
{
    guardedSlot([&] {
        // Pending edits are committed first, so that the rule set already holds them when
        // setPackageType runs.
        if (hasPendingChanges())
            commitChanges();
        ZELK_RAISE_ON_FAILURE(SingleToneManager::GetInstance()->setPackageType());
    });
}

// Imperial becomes 0 and every other unit 1; setModelData later relies on this split between 0 and
// above 0.
void CmpClassEditor::parentViewer_unitsChanged(gen_units_enum units) { setUnits(units == GEN_UNITS_IMPERIAL ? 0 : 1); }

// Filters only the proxy of the current set; as each set has its own proxy, the others keep their
// filters. Painting is off during the change, so the table is redrawn once.
void CmpClassEditor::onFilterLineEdit_textChanged(QString filterText)
{
    guardedSlot([&] {
        RuleTableSortFilterProxyModel* proxy = getProxyModel(mCurrentSupplierName);
        if (!proxy)
            return;
        RuleTableView* view = getCurrentView();
        view->setUpdatesEnabled(false);
        proxy->setFilterText(filterText);
        proxy->invalidate();
        view->setUpdatesEnabled(true);
        view->repaint();
    });
}

// The list comes by reference and is passed on to the proxy, so the answer goes back to the view
// that sent the signal. Without a proxy it stays as it came.
void CmpClassEditor::onRuleTableView_filterableItemListRequest(int column, QStringList& items)
{
    guardedSlot([&] {
        if (RuleTableSortFilterProxyModel* proxy = getProxyModel(mCurrentSupplierName))
            proxy->filterableItemList(column, items);
    });
}

void CmpClassEditor::onRuleTableView_sortColumnRequest(int column, int order)
{
    guardedSlot([&] {
        if (getProxyModel(mCurrentSupplierName))
            sortColumn(column, order);
    });
}

void CmpClassEditor::onRuleTableView_filterChangedNotification(int column, QStringList& selectedItems)
{
    guardedSlot([&] {
        RuleTableSortFilterProxyModel* proxy = getProxyModel(mCurrentSupplierName);
        if (!proxy)
            return;
        proxy->setColumnFilter(column, selectedItems);
        proxy->invalidate();
        // The proxy's column lists are its filters: the header and the stored list show the
        // chosen items, which keeps the filter just set.
        getCurrentView()->redrawHeader(column, selectedItems);
        proxy->setColumnFilterList(column, selectedItems);
    });
}

void CmpClassEditor::onRuleTableView_filterClearedNotification(int column)
{
    guardedSlot([&] {
        RuleTableSortFilterProxyModel* proxy = getProxyModel(mCurrentSupplierName);
        if (!proxy)
            return;
        // Both the filter and the stored list of chosen items are removed before the proxy filters
        // anew; a list left behind would still act as a filter on the column.
        proxy->resetColumnFilter(column);
        proxy->removeColumnFilterList(column);
        proxy->invalidate();
    });
}

void CmpClassEditor::onRuleTableView_currentSelectedCellChanged(QModelIndex, QModelIndex) {}

void CmpClassEditor::on_clearFilterToolButton_clicked()
{
    guardedSlot([&] { getCurrentView()->clearAllFilters(); });
}

void CmpClassEditor::closeEvent(QCloseEvent* event)
{
    guardedSlot([&] {
        SingleToneManager* facade = SingleToneManager::GetInstance();
        bool asked = false;
        int answer = QMessageBox::NoButton;
        for (const QString& name : facade->getSupplierNames()) {
            // A set the facade has not loaded holds no edits of this page.
            if (!facade->supplierExists(name) || !hasChanges(name))
                continue;
            // One question; its answer holds for every changed set.
            if (!asked) {
                const QString question = QStringLiteral("%1\n%3").arg(
                    text(1624, "Changes have been made."), text(1624, "Click 'Apply' to apply data before closing."));
                answer = askMessageBox(this, QMessageBox::Warning, QStringLiteral("Analysis Configuration Manager"),
                                       question, QMessageBox::Apply | QMessageBox::Discard | QMessageBox::Cancel);
                asked = true;
            }
            // The question is asked at the first changed set, so Cancel comes before anything has
            // been applied, and the page stays open.
            if (answer == QMessageBox::Cancel) {
                event->ignore();
                return;
            }
            // Discard has no branch of its own: the loop runs on without applying, and the event
            // stays accepted, as Qt delivers it. Apply commits each changed set with the flag
            // true, unlike the commits on leaving the page or saving, which pass false.
            if (answer == QMessageBox::Apply)
                applySupplierTable(name, true);
        }
    });
}

} // namespace ZELK
