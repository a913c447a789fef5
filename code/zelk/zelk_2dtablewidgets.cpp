/*
 * Shows a rule's package-pair table in a grid and lets the user edit, copy and paste its cells.
 * The widget finds the table through the rule, attaches it to the model and gives the view a
 * delegate, which makes the editors and writes one entry into all selected cells. Edits and pastes
 * both end in the model's setData and, if something changed, in one reportChange, which marks the
 * table set modified and tells the page. The page's signals then drive saving and reloading.
 * connectParentEditor must run before a rule is set, because it creates the model that loadTable
 * needs.
 */
#include "zelk_2dtablewidgets.h"

#include <QComboBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QSet>

#include "Properties.h"
#include "TwoDimensionalTableWidget_ui.h"
#include "Units.h"
#include "UtilHelpers.h"
#include "zelk_2dtable.h"
#include "zelk_2dtablemodel.h"
#include "zelk_database.h"
#include "zelk_errors.h"
#include "zelk_factordef.h"
#include "zelk_iconcache.h"
#include "zelk_inputcheck.h"
#include "zelk_manager.h"
#include "zelk_typedvalues.h"

namespace Units = UlmarGenerics::Units;

// ================================================================================================
// The view
// ================================================================================================

TwoDimensionalTableView::TwoDimensionalTableView(QWidget* parent) : QTableView(parent) {}

// The signal carries the newly selected cells or, when there are none, the cells that remain.
// Shrinking a selection from two cells to one thus reports the one left, where Qt's own arguments
// would hold an empty selection and the image could not follow.
void TwoDimensionalTableView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    QTableView::selectionChanged(selected, deselected);
    if (!selected.indexes().isEmpty()) {
        emit invokeSelectionChangedSignal(selected, deselected);
        return;
    }
    // A pure deselection: what stays selected, one cell a range.
    QItemSelection remaining;
    if (selectionModel())
        for (const QModelIndex& index : selectionModel()->selectedIndexes())
            remaining.select(index, index);
    emit invokeSelectionChangedSignal(remaining, deselected);
}

void TwoDimensionalTableView::keyPressEvent(QKeyEvent* event)
{
    // Ignoring the event passes it on to the parent widget, where
    // TwoDimensionalTableWidget::keyPressEvent copies or pastes whole blocks. The base class would
    // take Copy for itself and put just the current cell's text on the system clipboard.
    if (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::Paste)) {
        event->ignore();
        return;
    }
    QTableView::keyPressEvent(event);
}

namespace ZELK {

namespace {

constexpr const char* kComponent = "zelk_2dtablewidgets";
const QString kResources = QStringLiteral(":/Resources/Resources/");

SingleToneManager* facade() { return SingleToneManager::GetInstance(); }

// The package-pair factors that detail a rule's constraint (a Parent's: those its Leaves share).
QStringList packagePairFactors(ConstraintRefData* ruleData)
{
    ConstraintRefSetData* store = ruleData->store();
    ZELK_ASSERT_AS(store != nullptr, "(cRefSet != NULL)", StatusInternal);
    IConstraintDef* definition = ruleData->getConstraintDef();
    if (definition && definition->data()->getConstraintType() == ConstraintType::Parent)
        return store->getSharedAffectingFactors(ruleData->getName(), 2);
    return store->getAffectingFactors(ruleData->getName(), 2);
}

// The tables of the rule's own classification set.
TwoDTableDataSet* tablesOfRule(ConstraintRefData* ruleData)
{
    // Goes by the rule's own set, whereas requireTables asks the manager for its set; changes are
    // marked through this one.
    TwoDTableDataSet* tables = twoDTablesOf(ruleData->getRuleSet());
    ZELK_ASSERT_AS(tables != nullptr, "(_2dTables != NULL)", StatusInternal);
    return tables;
}

} // namespace

// ================================================================================================
// The delegate
// ================================================================================================

TwoDimensionalTableWidgetItemDelegate::TwoDimensionalTableWidgetItemDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

int TwoDimensionalTableWidgetItemDelegate::units() const
{
    return mUnitsObject ? mUnitsObject->getUnits() : Units::NoUnits;
}

// Gives the units for the editor's bounds and label. Anything but Metric counts as imperial, also
// the NoUnits that units() returns without a units object; a table without units stays without
// them whatever the page shows.
int TwoDimensionalTableWidgetItemDelegate::shownUnits(int tableUnits) const
{
    if (tableUnits == Units::NoUnits || tableUnits == -1)
        return Units::NoUnits;
    // A set's tables hold lengths as its rules do, mil in an imperial set and micron in a metric
    // one; the grid shows them in the page's system (the model converts between the systems).
    return units() == Units::Metric ? Units::DisplayMetric : Units::DisplayImperial;
}

QSize TwoDimensionalTableWidgetItemDelegate::sizeHint(const QStyleOptionViewItem& option,
                                                      const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // An empty cell gives an invalid value, which does not convert to a string, so the extra width
    // goes to cells with text. The column widths set in resetView and setUnits build on this hint.
    if (index.data(Qt::DisplayRole).canConvert<QString>())
        size.setWidth(size.width() + 6);
    return size;
}

// Returning null means that no editor opens. The editor is filled here and not in setEditorData,
// and its checks are installed here too, so applyText can later ask the edit itself whether its
// text was refused.
QWidget* TwoDimensionalTableWidgetItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                                             const QModelIndex& index) const
{
    if (!index.isValid())
        return nullptr;
    // The cast needs the table model itself as the index's model; with a proxy model in between it
    // gives null and no cell could be edited.
    auto* model = qobject_cast<const TwoDTableModel*>(index.model());
    // The attached table gives the bounds and the value type, also for a cell that holds no
    // value yet (which has no item to ask); cells below the diagonal are not served.
    if (!model || !model->table() || !model->isCellServed(index, TwoDTableModel::ItemRole))
        return nullptr;
    TwoDTableData* table = model->table();
    double min = table->getMinValue();
    double max = table->getMaxValue();
    const QString shown = model->displayText(index.row(), index.column(), 3).toString();
    switch (table->getValueType()) {
    case ValueType::Boolean: {
        auto* box = new QComboBox(parent);
        // The blank third entry is how a user clears an on/off cell: its empty text takes the
        // clearing path in setData.
        box->addItems({QStringLiteral("Off"), QStringLiteral("On"), QString()});
        box->setCurrentIndex(shown == QLatin1String("On") ? 1 : 0);
        box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        return box;
    }
    case ValueType::DoubleUnits: {
        // The definition's bounds are inch, as the values table takes them.
        const int entryUnits = shownUnits(table->getUnits());
        // The bounds are converted because the user types in shown units; a table without units
        // keeps them as they are.
        if (entryUnits != Units::NoUnits) {
            min = Units::units2Units(min, Units::Inch, entryUnits);
            max = Units::units2Units(max, Units::Inch, entryUnits);
        }
        // Numbers with and without units share the same line edit; they differ in the converted
        // bounds above and in the units label below.
        [[fallthrough]];
    }
    case ValueType::Double: {
        auto* edit = new QLineEdit(parent);
        edit->setText(shown.isEmpty() ? QString() : Units::GenUlmarRemoveTrailingZeros(shown));
        // The bounds' validator decides; a text it does not take stays as typed, with the reason
        // on the edit and the status line, and Return does not commit it. An empty text clears
        // the cell.
        UlmarGenerics::Properties::DoubleProperty bounds(QString(), QString(), QString(), true, nullptr, Units::NoUnits,
                                                         nullptr, min, max);
        const QString unitsLabel = table->getValueType() == ValueType::DoubleUnits
                                       ? Units::toNotification(shownUnits(table->getUnits()))
                                       : QString();
        // The values are captured by copy because the check runs while the user types, long after
        // this method has returned.
        const TextCheck explain = [min, max, unitsLabel](const QString& typed) {
            return typed.trimmed().isEmpty() ? QString() : numberRefusal(typed, min, max, 3, unitsLabel);
        };
        const TextCheck byBounds = InputCheck::fromValidator(bounds.inputValidator(Units::NoUnits, 3, edit), explain,
                                                             numberRefusal(QString(), min, max, 3, unitsLabel));
        // The test for a blank text stands in front of byBounds, since a validator for numbers
        // need not take an empty text, and clearing a cell must stay possible.
        InputCheck::install(
            edit, [byBounds](const QString& typed) { return typed.trimmed().isEmpty() ? QString() : byBounds(typed); });
        return edit;
    }
    default:
        return nullptr;
    }
}

// Left empty because createEditor has already filled the editor. The base class would write the
// edit role's value into it, also when the model reports a change while the editor is open, and so
// replace what the user has typed.
void TwoDimensionalTableWidgetItemDelegate::setEditorData(QWidget*, const QModelIndex&) const {}

void TwoDimensionalTableWidgetItemDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                                         const QModelIndex& index) const
{
    guarded(0, [&] {
        applyText(editor, model, index);
        return 0;
    });
}

// Writes the editor's text into every selected cell, not just the edited one, which is what the
// multi-cell hint promises. With (0, 1), (0, 2) and (2, 1) selected, typing 5 stores it in the
// first two, while setData refuses the third as it lies below the diagonal. A cell that already
// shows the value is refused as well and sends no signal.
void TwoDimensionalTableWidgetItemDelegate::applyText(QWidget* editor, QAbstractItemModel* model,
                                                      const QModelIndex& index) const
{
    ZELK_ASSERT_AS(editor != nullptr, "(editor != NULL)", StatusInternal);
    ZELK_ASSERT_AS(index.isValid(), "(index.isValid())", StatusInternal);
    auto* tableModel = qobject_cast<TwoDTableModel*>(model);
    if (!tableModel || !tableModel->table())
        return;
    QString text;
    switch (tableModel->table()->getValueType()) {
    case ValueType::DoubleUnits:
    case ValueType::Double: {
        auto* edit = qobject_cast<QLineEdit*>(editor);
        ZELK_ASSERT_AS(edit != nullptr, "(le != NULL)", StatusInternal);
        // A refused text is never written, into no cell.
        if (isRefusedText(edit))
            return;
        text = edit->text();
        break;
    }
    case ValueType::Boolean: {
        auto* box = qobject_cast<QComboBox*>(editor);
        ZELK_ASSERT_AS(box != nullptr, "(cb != NULL)", StatusInternal);
        text = box->currentText();
        break;
    }
    default:
        break;
    }
    // The delegate has no other way to the selection than its parent, so it must be created with
    // the view as its parent.
    auto* view = qobject_cast<QAbstractItemView*>(parent());
    ZELK_ASSERT_AS(view != nullptr, "(parentTableView != NULL)", StatusInternal);
    QItemSelectionModel* selection = view->selectionModel();
    ZELK_ASSERT_AS(selection != nullptr, "(selectionModel != NULL)", StatusInternal);
    // The list is a copy, so the signals that setData sends cannot disturb the loop below.
    const QModelIndexList selected = selection->selectedIndexes();
    ZELK_ASSERT_AS(selected.contains(index), "(selectedIndexes.contains(index))", StatusInternal);
    bool changed = false;
    for (const QModelIndex& cell : selected) {
        if (tableModel->setData(cell, text, Qt::EditRole)) {
            changed = true;
            emit dataModelChanged(cell, text);
        }
    }
    // The page hears of the change once, after the loop, however many cells were written;
    // dataModelChanged has already gone out for the single cells.
    if (!changed || !mOwningWidget)
        return;
    auto* widget = qobject_cast<TwoDimensionalTableWidget*>(mOwningWidget);
    ZELK_ASSERT_AS(widget != nullptr, "(tw != NULL)", StatusInternal);
    widget->reportChange();
}

void TwoDimensionalTableWidgetItemDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                                 const QModelIndex& index) const
{
    QStyledItemDelegate::updateEditorGeometry(editor, option, index);
}

// ================================================================================================
// The widget
// ================================================================================================

TwoDimensionalTableWidget::TwoDimensionalTableWidget(QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), mUi(new Ui::TwoDimensionalTableWidget)
{
    // Registers the type under the name used in the signal signatures, as Qt needs it to carry a
    // KeyType through a queued connection.
    qRegisterMetaType<KeyType>("KeyType");
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("TwoDimensionalTableWidget"));
    mUi->setupUi(this);
    setWindowTitle(catalogText(kComponent, 73, "Form"));
    // The two actions have no explicit connect here. Their slots follow Qt's naming pattern for
    // automatic connection, on_ then the object's name then the signal, so an action and its slot
    // must be renamed together.
    mUi->actionCopyValues->setText(catalogText(kComponent, 74, "Copy Values"));
    mUi->actionCopyValues->setIcon(cachedIcon(kResources + "copy.png"));
    mUi->actionPasteValues->setText(catalogText(kComponent, 75, "Paste Values"));
    mUi->actionPasteValues->setIcon(cachedIcon(kResources + "paste.png"));
    // The view has to be the parent, because applyText casts parent() to find the selection.
    auto* delegate = new TwoDimensionalTableWidgetItemDelegate(mUi->twoDimensionalTableView);
    // The widget stands in as the units object until setItemDelegateData names the real one; its
    // getUnits gives NoUnits until then.
    delegate->setUnitsObject(this);
    delegate->setOwningWidget(this);
    mUi->twoDimensionalTableView->setItemDelegate(delegate);
    connect(delegate, &TwoDimensionalTableWidgetItemDelegate::dataModelChanged, this,
            &TwoDimensionalTableWidget::onDataModelChanged);
}

TwoDimensionalTableWidget::~TwoDimensionalTableWidget()
{
    // The view must not keep a model that is deleted before it.
    mUi->twoDimensionalTableView->setModel(nullptr);
    // The model is created without a parent, so nothing else deletes it; it is still null if
    // connectParentEditor never ran. The form goes last, because the view is reached through it.
    delete mModel;
    delete mUi;
}

// Creates the model on the first call, but does not give it to the view: that happens in
// resetView, once there is a table. Connections are added on each call, so a second call for the
// same page would run the slots twice per signal.
int TwoDimensionalTableWidget::connectParentEditor(QObject* page)
{
    if (!mModel) {
        mModel = new TwoDTableModel;
        mModel->setUnitsObject(this);
    }
    // There is nothing to paste until copyValues or the page's clipboard request fills mClipboard
    // and enables the action.
    mUi->actionPasteValues->setEnabled(false);
    mUi->twoDimensionalTableView->addAction(mUi->actionCopyValues);
    mUi->twoDimensionalTableView->addAction(mUi->actionPasteValues);
    // The page is known just as a QObject, so these connections go by text and are matched at run
    // time. A changed signature on either side still compiles, but no longer connects.
    connect(page, SIGNAL(saveDataRequest(QString)), this, SLOT(onParentEditor_saveDataRequest(QString)));
    connect(page, SIGNAL(reloadDataRequest(QString)), this, SLOT(onParentEditor_reloadDataRequest(QString)));
    connect(mUi->twoDimensionalTableView, &TwoDimensionalTableView::invokeSelectionChangedSignal, this,
            &TwoDimensionalTableWidget::onTwoDimensionalTableView_selectionChanged);
    return 0;
}

// Tells the widget and the delegate, but not the model: the model keeps asking the widget, whose
// getUnits passes the question on to the object set here.
void TwoDimensionalTableWidget::setItemDelegateData(UlmarGenerics::UnitsSensitiveEntity_Interface* units)
{
    mUnitsObject = units;
    if (auto* delegate =
            qobject_cast<TwoDimensionalTableWidgetItemDelegate*>(mUi->twoDimensionalTableView->itemDelegate()))
        delegate->setUnitsObject(units);
}

int TwoDimensionalTableWidget::getUnits() const { return mUnitsObject ? mUnitsObject->getUnits() : Units::NoUnits; }

// The argument is not used, since the model asks the units object when it makes a text. What is
// needed here is to report all cells as changed, so that the view fetches them again in the new
// units.
void TwoDimensionalTableWidget::setUnits(int)
{
    guarded(0, [&] {
        QAbstractItemModel* model = mUi->twoDimensionalTableView->model();
        if (!model)
            return 0;
        // Without rows or columns the last index would be built from -1, so an empty grid is just
        // repainted.
        if (model->rowCount() > 0 && model->columnCount() > 0)
            QMetaObject::invokeMethod(
                model, "dataChanged", Q_ARG(QModelIndex, model->index(0, 0)),
                Q_ARG(QModelIndex, model->index(model->rowCount() - 1, model->columnCount() - 1)));
        mUi->twoDimensionalTableView->viewport()->update();
        // A number has another length in the other units, so the old widths no longer fit.
        mUi->twoDimensionalTableView->resizeColumnsToContents();
        return 0;
    });
}

void TwoDimensionalTableWidget::setVisible(bool visible)
{
    // Hiding the widget clears the shown table's modified marks, so its cells are not red when it
    // appears again.
    if (!visible && mModel)
        guarded(0, [&] {
            mModel->refresh();
            return 0;
        });
    QWidget::setVisible(visible);
}

// Accepts a rule with exactly two package-pair factors, one for the rows and one for the columns.
// True says that the rule fits this grid, false that it does not or that the work failed.
bool TwoDimensionalTableWidget::setConstraintRef(ConstraintRef* rule)
{
    return guarded(false, [&] {
        ZELK_ASSERT_AS(rule != nullptr, "(cRef != NULL)", StatusInternal);
        ConstraintRefData* ruleData = rule->data();
        ZELK_ASSERT_AS(ruleData != nullptr, "(cRefData != NULL)", StatusInternal);
        ZELK_ASSERT_AS(ruleData->getRuleSet() != nullptr, "(cRefSet != NULL)", StatusInternal);
        // Tested before mCRef is touched, so a rule that does not fit leaves the earlier one in
        // place.
        if (packagePairFactors(ruleData).size() != 2)
            return false;
        mCRef = rule;
        loadTable();
        return true;
    });
}

void TwoDimensionalTableWidget::clearConstraintRef()
{
    // The table goes too, also after a revert forgot the rule: its set may be gone.
    mCRef = nullptr;
    if (mModel && mModel->table()) {
        mModel->setTable(nullptr);
        resetView();
    }
}

void TwoDimensionalTableWidget::loadTable()
{
    if (!mCRef)
        return;
    ConstraintRefData* ruleData = mCRef->data();
    ZELK_ASSERT_AS(ruleData != nullptr, "(cRefData != NULL)", StatusInternal);
    // Shown, not made: the set holds a table for the rule only once a cell is written.
    TwoDTableData* table = tablesOfRule(ruleData)->getTableToShow(ruleData->getRuleKey());
    if (!table)
        return;
    // Bounds and value type come from the constraint's definition and must be in the table before
    // setTable: the model picks its hint by the value type, and the delegate reads all three when
    // an editor opens.
    if (IConstraintDef* definition = ruleData->getConstraintDef()) {
        table->setMinValue(definition->data()->getMin());
        table->setMaxValue(definition->data()->getMax());
        table->setValueType(definition->data()->getValueType());
    }
    // The model exists once connectParentEditor has run, which therefore has to come before the
    // first rule.
    ZELK_ASSERT_AS(mModel != nullptr, "(this->mModel != NULL)", StatusInternal);
    mModel->setTable(table);
    resetView();
}

// Takes the model off the view and puts it back, because Qt ignores setModel with the model that
// is already set. This makes the view read rows, columns and headers anew, and it also drops the
// selection.
void TwoDimensionalTableWidget::resetView()
{
    TwoDimensionalTableView* view = mUi->twoDimensionalTableView;
    QItemSelectionModel* before = view->selectionModel();
    // Updates are off while the view has no model, so that the empty grid in between is not
    // painted.
    view->setUpdatesEnabled(false);
    view->setModel(nullptr);
    QItemSelectionModel* between = view->selectionModel();
    view->setModel(mModel);
    view->setUpdatesEnabled(true);
    view->update();
    // The view makes a selection model per model and keeps the old ones.
    for (QItemSelectionModel* old : {before, between})
        if (old && old != view->selectionModel())
            old->deleteLater();
    for (int column = 0; column < (mModel ? mModel->columnCount() : 0); ++column)
        view->resizeColumnToContents(column);
}

TwoDTableDataSet* TwoDimensionalTableWidget::requireTables() const
{
    TwoDTableDataSet* tables = facade()->getTwoDTableDataSet();
    ZELK_ASSERT_AS(tables != nullptr, "(_2dTables != NULL)", StatusInternal);
    return tables;
}

// Succeeds for a single selected cell on or above the diagonal. In the other cases the two texts
// are left untouched, so callers have to look at the result first.
bool TwoDimensionalTableWidget::currentCellInfo(QString& type1, QString& type2)
{
    return guarded(false, [&] {
        QItemSelectionModel* selection = mUi->twoDimensionalTableView->selectionModel();
        if (!selection || !mCRef)
            return false;
        const QModelIndexList selected = selection->selectedIndexes();
        if (selected.size() != 1 || selected.first().row() > selected.first().column())
            return false;
        const QStringList info = cellImageInfo(selected.first().row(), selected.first().column());
        type1 = info.at(0);
        type2 = info.at(1);
        return true;
    });
}

// The list holds three entries in a fixed order, the base types of the row and column entities and
// then the side; callers read them by position. An entry may be empty, as the side is when the
// rule has no such factor.
QStringList TwoDimensionalTableWidget::cellImageInfo(int row, int column)
{
    ZELK_ASSERT_AS(mCRef != nullptr, "(mCRef != NULL)", StatusInternal);
    ConstraintRefData* ruleData = mCRef->data();
    ZELK_ASSERT_AS(ruleData != nullptr, "(cRefData != NULL)", StatusInternal);
    QString side;
    if (FactorRef* reference = ruleData->getFactor(QStringLiteral("cside_double")))
        side = reference->getValueText(Units::NoUnits);
    TwoDTableDataSet* tables = requireTables();
    const QString rowName = mModel ? mModel->headerData(row, Qt::Vertical).toString() : QString();
    const QString columnName = mModel ? mModel->headerData(column, Qt::Horizontal).toString() : QString();
    return {tables->getBaseType(QStringLiteral("pkg_type1"), rowName),
            tables->getBaseType(QStringLiteral("pkg_type2"), columnName), side};
}

// Chooses how much the page's image can show. Cell (0, 2) sends the constraint with both base
// types and the side; cell (2, 0), below the diagonal, or a block of cells sends the constraint's
// name alone.
void TwoDimensionalTableWidget::onTwoDimensionalTableView_selectionChanged(const QItemSelection& selected,
                                                                           const QItemSelection&)
{
    guarded(0, [&] {
        if (!mModel)
            return 0;
        const QModelIndexList indexes = selected.indexes();
        // Nothing selected (a revert or a reset clears the selection): nothing to show, and no
        // rule is needed for it.
        if (indexes.isEmpty())
            return 0;
        ZELK_ASSERT_AS(mCRef != nullptr, "(mCRef != NULL)", StatusInternal);
        const QString constraint = mCRef->data()->getName();
        if (indexes.size() == 1) {
            const QModelIndex cell = indexes.first();
            if (cell.row() < 0 || cell.column() < 0)
                return 0;
            if (cell.row() <= cell.column()) {
                const QStringList info = cellImageInfo(cell.row(), cell.column());
                emit updateConstraintImage(constraint, info.at(0), info.at(1), info.at(2));
            } else {
                emit updateConstraintImage(constraint);
            }
            return 0;
        }
        emit updateConstraintImage(constraint);
        return 0;
    });
}

// Turns a model index into numbers and entity names, so that receivers need no access to the
// model. It is fed by the delegate, once per stored cell; a paste writes to the model directly and
// is reported through reportChange alone.
void TwoDimensionalTableWidget::onDataModelChanged(const QModelIndex& index, const QString& val)
{
    if (index.row() < 0 || index.column() < 0 || !mModel)
        return;
    emit twoDDataModelChanged(index.row(), mModel->headerData(index.row(), Qt::Vertical).toString(), index.column(),
                              mModel->headerData(index.column(), Qt::Horizontal).toString(), val);
}

// Called after an edit or a paste that stored something. The mark is set before the signal goes
// out, so a receiver that asks for a save at once finds the set modified;
// onParentEditor_saveDataRequest skips a set without that mark.
void TwoDimensionalTableWidget::reportChange()
{
    const QString setName = facade()->getCurrentSupplierName();
    ZELK_ASSERT_AS(mCRef != nullptr && mCRef->data() != nullptr, "(cRefData != NULL)", StatusInternal);
    tablesOfRule(mCRef->data())->setModified(mCRef->data()->getName(), true);
    // Nothing reads the key: its factor bytes are cleared and the id left as it is.
    emit dataChangedRequest(setName, KeyType(), true);
}

// ---- Copy and paste

void TwoDimensionalTableWidget::on_actionCopyValues_triggered()
{
    guarded(0, [&] {
        copyValues();
        return 0;
    });
}

void TwoDimensionalTableWidget::on_actionPasteValues_triggered()
{
    guarded(0, [&] {
        pasteValues();
        return 0;
    });
}

// Receives the copy and paste keys that the view ignored. They work without regard to the paste
// action being disabled; with nothing copied, pasteValues finds an empty clipboard and returns.
void TwoDimensionalTableWidget::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy))
        on_actionCopyValues_triggered();
    else if (event->matches(QKeySequence::Paste))
        on_actionPasteValues_triggered();
    else
        QWidget::keyPressEvent(event);
}

// Gives the selected cells with the top row and left column of the rectangle around them. For an
// empty selection it returns before position and model are filled in, so callers test the cells
// first.
TwoDimensionalTableWidget::SelectedBlock TwoDimensionalTableWidget::selectedBlock() const
{
    SelectedBlock block;
    QItemSelectionModel* selection = mUi->twoDimensionalTableView->selectionModel();
    ZELK_ASSERT_AS(selection != nullptr, "(selection != NULL)", StatusInternal);
    block.cells = selection->selectedIndexes();
    if (block.cells.isEmpty())
        return block;
    block.top = UlmarGenerics::UtilHelpers::getMinIndexesRow(block.cells);
    block.left = UlmarGenerics::UtilHelpers::getMinIndexesCol(block.cells);
    block.model = qobject_cast<TwoDTableModel*>(mUi->twoDimensionalTableView->model());
    ZELK_ASSERT_AS(block.model != nullptr, "(model != NULL)", StatusInternal);
    return block;
}

// Stores texts by their position relative to the block's corner. With rows 1 and 2 and columns 1
// and 2 selected, cell (1, 2) goes to row 0, column 1 of the clipboard, and cell (2, 1), below the
// diagonal, becomes "-" at row 1, column 0. Numbers are copied as shown, rounded to three
// decimals.
void TwoDimensionalTableWidget::copyValues()
{
    const SelectedBlock selected = selectedBlock();
    if (selected.cells.isEmpty())
        return;
    // Cleared after the test for an empty selection, so that copying nothing keeps the earlier
    // block.
    mClipboard.clear();
    for (const QModelIndex& index : selected.cells) {
        const int row = index.row() - selected.top;
        const int column = index.column() - selected.left;
        ZELK_ASSERT_AS(row >= 0, "(row >= 0)", StatusInternal);
        ZELK_ASSERT_AS(column >= 0, "(col >= 0)", StatusInternal);
        // The selection lists its cells in no promised order, so rows and columns are added as
        // they are met.
        while (mClipboard.size() <= row)
            mClipboard.append(QVector<QString>());
        QVector<QString>& texts = mClipboard[row];
        if (texts.size() <= column)
            texts.resize(column + 1);
        // "-" marks a cell that is not served: pasting it leaves the target as it is.
        texts[column] = selected.model->isCellServed(index, -1)
                            ? selected.model->displayText(index.row(), index.column(), 3).toString()
                            : QStringLiteral("-");
    }
    mUi->actionPasteValues->setEnabled(true);
    // The page's clipboard holds one text per row, so it gets the first column of the block; the
    // full block stays in mClipboard.
    QStringList firstTexts;
    for (const QVector<QString>& texts : std::as_const(mClipboard))
        firstTexts.append(texts.isEmpty() ? QString() : texts.first());
    emit updateConstraintsClipboard(firstTexts);
}

// Takes the page's texts as a block one column wide, replacing whatever was copied here. Two texts
// give a block of height 2 and width 1, which pasteValues can repeat over several selected
// columns.
void TwoDimensionalTableWidget::onParentEditor_updateClipboardRequest(const QStringList& textList)
{
    mClipboard.clear();
    for (const QString& text : textList)
        mClipboard.append(QVector<QString>{text});
    mUi->actionPasteValues->setEnabled(true);
}

// Repeats the copied block as often as it fits whole into the selection. A block of 2 rows and 1
// column over a selection of 4 rows and 3 columns is pasted 2 times 3, so 6 times. Over 3 rows the
// division 3 / 2 gives 1, and a selection smaller than the block still gets it once, in full, from
// the top left cell.
void TwoDimensionalTableWidget::pasteValues()
{
    const SelectedBlock selected = selectedBlock();
    if (selected.cells.isEmpty())
        return;
    const int height = static_cast<int>(mClipboard.size());
    // Also keeps the divisions below from dividing by zero.
    if (height == 0 || mClipboard.first().isEmpty())
        return;
    const int width = static_cast<int>(mClipboard.first().size());
    // Sets count each row and column once, however many of its cells are selected.
    QSet<int> rows;
    QSet<int> columns;
    for (const QModelIndex& index : selected.cells) {
        rows.insert(index.row());
        columns.insert(index.column());
    }
    const int vertical = static_cast<int>(rows.size()) / height > 1 ? static_cast<int>(rows.size()) / height : 1;
    const int horizontal = static_cast<int>(columns.size()) / width > 1 ? static_cast<int>(columns.size()) / width : 1;
    bool changed = false;
    for (int k = 0; k < vertical; ++k)
        for (int j = 0; j < horizontal; ++j) {
            const QModelIndex corner = selected.model->index(selected.top + k * height, selected.left + j * width);
            // Holds because k * height stays below the number of selected rows, and j * width
            // below that of the columns, so the corner cannot lie past the last selected cell.
            ZELK_ASSERT_AS(corner.isValid(), "(runningIndex.isValid())", StatusInternal);
            // The paste stands on the left of the ||, so it runs even when an earlier block has
            // already changed something.
            changed = pasteBlock(corner.row(), corner.column()) || changed;
        }
    if (changed)
        reportChange();
}

// Writes the clipboard once with its corner at the given cell and tells whether any cell changed.
// It goes through setData, so texts are read in the shown units, an empty text clears its target,
// and texts that do not fit a number table are left out.
bool TwoDimensionalTableWidget::pasteBlock(int top, int left)
{
    bool changed = false;
    for (int r = 0; r < mClipboard.size(); ++r) {
        const QVector<QString>& texts = mClipboard.at(r);
        for (int c = 0; c < texts.size(); ++c) {
            // The index is invalid outside the table, so the part of a block that hangs over the
            // edge is dropped.
            const QModelIndex target = mModel->index(top + r, left + c);
            if (!target.isValid())
                continue;
            // Only "-" itself marks an unserved cell: a negative number is pasted like any other.
            if (texts.at(c) == QLatin1String("-"))
                continue;
            changed = mModel->setData(target, texts.at(c), Qt::EditRole) || changed;
        }
    }
    return changed;
}

// ---- Save, revert and entity changes

void TwoDimensionalTableWidget::onParentEditor_saveDataRequest(const QString& supplier)
{
    guarded(0, [&] {
        // The tables of the set the request names (the page's close check saves every modified
        // set, shown or not; an empty name is the current set). A set that is not in memory has
        // nothing to save.
        SupplierDef* set = facade()->getSupplier(supplier);
        // A missing set gives null tables without an error; a set that exists must have its
        // tables, which the next check demands.
        TwoDTableDataSet* tables = set ? twoDTablesOf(set->getRuleSet()) : nullptr;
        ZELK_ASSERT_AS(tables != nullptr || !set, "(_2dTables != NULL)", StatusInternal);
        if (tables && tables->isModified()) {
            // Saves under the set's own name, because the name in the request may be empty. The
            // mark is cleared afterwards, so a save that raises leaves the set modified and it can
            // be saved again.
            ZELK_RAISE_ON_FAILURE(facade()->saveSupplier(set->getName(), 3));
            tables->setModified(QString(), false);
        }
        ZELK_ASSERT_AS(mModel != nullptr, "(this->mModel != NULL)", StatusInternal);
        // The shown table keeps marks of its own for the red cells; refresh clears them and has
        // the view read the cells again.
        if (mModel->hasModifiedTable())
            mModel->refresh();
        return 0;
    });
}

void TwoDimensionalTableWidget::onParentEditor_reloadDataRequest(const QString& supplier)
{
    guarded(0, [&] {
        ZELK_RAISE_ON_FAILURE(facade()->read2DTables(supplier));
        // With the rule forgotten, currentCellInfo returns false until setConstraintRef is given a
        // rule again.
        mCRef = nullptr;
        ZELK_ASSERT_AS(mModel != nullptr, "(this->mModel != NULL)", StatusInternal);
        loadTable();
        mModel->refresh();
        return 0;
    });
}

// Carries a changed list of entities over into the tables. By then the rule set's own factor
// definitions must hold the same names as the current ones, so this may run only after they have
// been brought up to date.
void TwoDimensionalTableWidget::onParentEditor_entitiesChanged(const QString& entityType)
{
    guarded(0, [&] {
        FactorDefSet* factors = facade()->getSupplierFactorDefSet(QString());
        ZELK_ASSERT_AS(factors != nullptr, "(fDefSet != NULL)", StatusInternal);
        FactorDef* factor = factors->getFactor(entityType);
        ZELK_ASSERT_AS(factor != nullptr, "(fDef != NULL)", StatusInternal);
        if (!factor->isOptionsChanged())
            return 0;
        const QStringList entityNames = factor->getOptionsInUnits(Units::NoUnits, 6);
        TwoDTableDataSet* tables = facade()->getTwoDTableDataSet();
        ZELK_ASSERT_AS(tables != nullptr, "(_2dTables != NULL)", StatusInternal);
        ConstraintRefSet* ruleSet = facade()->getConstraintRefSet();
        ZELK_ASSERT_AS(ruleSet != nullptr, "(refSet != NULL)", StatusInternal);
        bool changed = false;
        if (FactorDefSet* ruleFactors = ruleSet->data()->factorDefSet())
            if (FactorDef* ruleFactor = ruleFactors->getFactor(entityType)) {
                const QStringList names = ruleFactor->getOptionsInUnits(Units::NoUnits, 6);
                // The two loops check both directions, so a name missing on either side stops the
                // update before the tables are touched; the order of the names does not matter.
                for (const QString& name : entityNames)
                    ZELK_ASSERT_AS(names.contains(name), "(names.contains(entityNames[i]))", StatusInternal);
                for (const QString& name : names)
                    ZELK_ASSERT_AS(entityNames.contains(name), "(entityNames.contains(names[i]))", StatusInternal);
                // True when the grid shows nothing, for want of a model, rows or columns.
                const bool all = !mModel || mModel->rowCount() == 0 || mModel->columnCount() == 0;
                changed = tables->updateEntitiesOfType(entityType, all);
            }
        // Rows or columns may have come or gone while the model itself sent no signal, so the view
        // is attached anew to read their number again.
        if (mModel && mModel->table() && changed)
            resetView();
        return 0;
    });
}

} // namespace ZELK
