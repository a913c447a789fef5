/*
 * Keeps one editor panel per analysis step, and gives the main window that hosts a panel its
 * toolbar, units and closing behaviour. An action in the window becomes a window signal, then a
 * panel slot, then a panel signal to the set list; the list answers through the panel's
 * on_zelkEditorsSuppliersWidget slots, which change the facade and tell the pages. The facade's
 * current set and the panel's units are the state they share. Three rule-table pages are made only
 * when their tab is first shown, then caught up with the units, set and marks they missed. Edits
 * can wait inside those pages, so saving commits them first, and reverting drops the page models
 * before the set is loaded again.
 */
#include "zelk_editors.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QResource>
#include <QScreen>
#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>

#include "Units.h"
#include "UtilHelpers.h"
#include "ZELKEditors_ui.h"
#include "gui_qt_about.h"
#include "gui_view_shell.h"
#include "zelkAdmMainWindow_ui.h"
#include "zelk_componentclassificationwidgets.h"
#include "zelk_constraintswidgets.h"
#include "zelk_database.h"
#include "zelk_dprstablewidgets.h"
#include "zelk_erfeditorwidgets.h"
#include "zelk_errors.h"
#include "zelk_factoreditor.h"
#include "zelk_iconcache.h"
#include "zelk_manager.h"
#include "zelk_messagebox.h"
#include "zelk_pmcwidgets.h"
#include "zelk_proxy.h"
#include "zelk_solderingwidgets.h"
#include "zelk_suppliers.h"

namespace ZELK {

namespace {

const char kComponent[] = "zelk_editors";
// File names are appended directly, so the closing slash is needed. Paths under this prefix
// resolve once the resource file is registered, which the panel's constructor does.
const char kResourcePrefix[] = ":/Resources/Resources/";

// The forms and the fixed messages share this one catalog component. Window texts count up from 1,
// panel texts from 100, and the fixed messages here use numbers from 201 on, so a new text must
// take a number that no other text reaches.
QString text(int id, const char* english) { return catalogText(kComponent, id, english); }

// The form's texts are English; every visible one is shown through the message catalog, numbered
// from base in the order met.
void translateTexts(QObject* root, int base)
{
    // A number is used up only when a text is really looked up. With base 100 and a window title,
    // the title gets 100, the first action's text 101, its own tooltip 102 and the next action
    // 103. Adding or reordering a form text therefore shifts the numbers of all texts after it.
    int id = base;
    // The UTF-8 buffer made for each lookup is a temporary that lives until the end of the full
    // expression, so its pointer stays valid during the call to text().
    if (auto* widget = qobject_cast<QWidget*>(root); widget && !widget->windowTitle().isEmpty())
        widget->setWindowTitle(text(id++, widget->windowTitle().toUtf8().constData()));
    // The search is recursive. Both constructors translate before the panel, or a rule-table page,
    // is added, so the texts of those later children do not take numbers here.
    for (QAction* action : root->findChildren<QAction*>()) {
        // A menu owns an action that stands for the menu itself and carries its title. It is
        // skipped because the menu loop below translates that title; otherwise it would be looked
        // up twice, under two numbers.
        if (qobject_cast<QMenu*>(action->parent()) && action->menu() == action->parent())
            continue;
        action->setText(text(id++, action->text().toUtf8().constData()));
        // When no tooltip is set, Qt derives one from the text just assigned, without mnemonic
        // marks. A plain text therefore compares equal and takes no second number, while a text
        // such as "&New" yields "New", differs, and takes one.
        if (!action->toolTip().isEmpty() && action->toolTip() != action->text())
            action->setToolTip(text(id++, action->toolTip().toUtf8().constData()));
    }
    for (QMenu* menu : root->findChildren<QMenu*>())
        menu->setTitle(text(id++, menu->title().toUtf8().constData()));
    for (QTabWidget* tabs : root->findChildren<QTabWidget*>()) {
        // Tab texts belong to the tab widget and are reached by index, so the searches for actions
        // and menus do not find them.
        for (int tab = 0; tab < tabs->count(); ++tab) {
            tabs->setTabText(tab, text(id++, tabs->tabText(tab).toUtf8().constData()));
            if (!tabs->tabToolTip(tab).isEmpty())
                tabs->setTabToolTip(tab, text(id++, tabs->tabToolTip(tab).toUtf8().constData()));
        }
    }
}

} // namespace

// ================================================================================================
// The registry
// ================================================================================================

EditorManager* EditorManager::GetInstance()
{
    // Lives until the process ends, as the panels it holds.
    static EditorManager* instance = new EditorManager();
    return instance;
}

// Returns the step's panel, making it on the first request. The panel starts without a parent
// widget; the window that shows it becomes its parent through setEditor().
ZELKEditors* EditorManager::getEditor(int stepId)
{
    auto it = mEditors.constFind(stepId);
    if (it != mEditors.constEnd())
        return it.value();
    auto* editor = new ZELKEditors(nullptr, Qt::WindowFlags());
    // The step is known only from here on: the constructor has already run initialise() without
    // it.
    editor->setStepId(stepId);
    mEditors.insert(stepId, editor);
    return editor;
}

// Only looks, whereas getEditor() would make a panel for an unknown step.
bool EditorManager::isEditorExist(int stepId) { return mEditors.contains(stepId); }

// Drops the entry without deleting the panel. The result is false when the step had no entry, and
// a later getEditor() for the step makes a new panel.
bool EditorManager::removeEditor(int stepId) { return mEditors.remove(stepId) > 0; }

// ================================================================================================
// The editor panel
// ================================================================================================

ZELKEditors::ZELKEditors(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags), mUi(new Ui::ZELKEditors)
{
    // Registered before setupUi(), so that pictures the form names under ":/" can be found while
    // its widgets are built. A failure is only logged, and the panel is still built.
    const QString resourceFile = QStringLiteral("%1/all/zelk_qrc.rcc").arg(QString::fromUtf8(gen__ulmar_get_epath()));
    if (!QResource::registerResource(resourceFile, QString()))
        gen__log_write("ERROR", "Unable to load ZELK resource file\n");
    mUi->setupUi(this);
    translateForm();
    // The pages take the room the set list does not need.
    mUi->splitter->setStretchFactor(0, 0);
    mUi->splitter->setStretchFactor(1, 1);
    // QSplitter spreads the width it really gets by the relative weight of these sizes, so they
    // set the starting proportion of list to pages rather than fixed widths.
    mUi->splitter->setSizes({200, 688});
    // The value held until units are first set. catchUpRulePage() tests for this same 5 and then
    // passes no units to a new page, so the two places must change together.
    int units = 5;
    initialise(&units);
}

// The form object holds only pointers to the widgets; the widgets themselves are children of the
// panel and are deleted by the QWidget destructor that runs afterwards.
ZELKEditors::~ZELKEditors() { delete mUi; }

void ZELKEditors::translateForm() { translateTexts(this, 100); }

int ZELKEditors::getUnits() const { return mUnits; }

void ZELKEditors::setUnits(int units) { unitsChanged(units); }

// Loads the sets, ties the set list and the pages together, and takes over the starting units. It
// is written so that it can run again without doubling a connection; units must not be null.
void ZELKEditors::initialise(int* units)
{
    guarded(0, [&] {
        // A failed load is shown but does not end the setup, since the list and the pages need
        // their connections in any case. The exception object is made only for its message and is
        // not thrown.
        const int status = SingleToneManager::GetInstance()->load(QString(), QString());
        if (status != 0)
            showErrorBox(InternalException(status).getMessage());
        ZELKSuppliers* list = mUi->zelkEditorsSuppliersWidget;
        // The panel's requests carry no set name; the list applies them to its own selection.
        // Without Qt::UniqueConnection, a second run of this method would make each request reach
        // the list twice.
        connect(this, &ZELKEditors::newSupplierRequest, list, &ZELKSuppliers::newSupplierSlot, Qt::UniqueConnection);
        connect(this, &ZELKEditors::importSupplierRequest, list, &ZELKSuppliers::importSupplierSlot,
                Qt::UniqueConnection);
        connect(this, &ZELKEditors::exportSupplierRequest, list, &ZELKSuppliers::exportSupplierSlot,
                Qt::UniqueConnection);
        connect(this, &ZELKEditors::copySupplierRequest, list, &ZELKSuppliers::copySupplierSlot, Qt::UniqueConnection);
        // The slot has two overloads. This request names no set and takes the one without
        // arguments, while the Classifications page further down names the set to delete.
        connect(this, &ZELKEditors::deleteSupplierRequest, list, qOverload<>(&ZELKSuppliers::deleteSupplierSlot),
                Qt::UniqueConnection);
        connect(this, &ZELKEditors::renameSupplierRequest, list, &ZELKSuppliers::renameSupplierSlot,
                Qt::UniqueConnection);
        connect(this, &ZELKEditors::selectSupplierRequest, list, &ZELKSuppliers::displaySupplierSlot,
                Qt::UniqueConnection);
        PMCEditor* classifications = mUi->editorPMCTab;
        FactorEditor* factors = mUi->factorEditorTab;
        ACEditor* constraints = mUi->editorConstraintsTab;
        // Connected once: the pages hear the set, save and reload requests in this order.
        if (!mPagesConnected) {
            classifications->setParentEditor(this);
            factors->setParentEditor(this);
            constraints->setParentEditor(this);
            mPagesConnected = true;
        }
        // The Constraints page is told about changed classifications and factors by the pages that
        // edit them.
        connect(classifications, &PMCEditor::classificationChanged, constraints,
                &ACEditor::onParentEditor_classificationChanged, Qt::UniqueConnection);
        connect(factors, &FactorEditor::factorChanged, constraints, &ACEditor::onParentEditor_factorChanged,
                Qt::UniqueConnection);
        connect(classifications, &PMCEditor::deleteSupplierRequest, list,
                qOverload<const QString&>(&ZELKSuppliers::deleteSupplierSlot), Qt::UniqueConnection);
        // Edits on the three pages of the form are reported to the set list here. The rule-table
        // pages make the same connection themselves when they are placed.
        connect(classifications, &PMCEditor::dataChangedRequest, list, &ZELKSuppliers::dataChangedSlot,
                Qt::UniqueConnection);
        connect(factors, &FactorEditor::dataChangedRequest, list, &ZELKSuppliers::dataChangedSlot,
                Qt::UniqueConnection);
        connect(constraints, &ACEditor::dataChangedRequest, list, &ZELKSuppliers::dataChangedSlot,
                Qt::UniqueConnection);
        connect(factors, &FactorEditor::factorRemovedSignal, classifications, &PMCEditor::factorRemovedSlot,
                Qt::UniqueConnection);
        // A factor no page can remove shows the constraint that uses it on the Constraints tab.
        connect(factors, &FactorEditor::displayConstraintRequest, this, &ZELKEditors::displayConstraintSlot,
                Qt::UniqueConnection);
        // Second half of a detour: the Factors page asks the panel, displayConstraintSlot() brings
        // the Constraints tab to the front, and only then does this signal let the page show the
        // constraint.
        connect(this, &ZELKEditors::displayConstraintRequest, constraints, &ACEditor::displayConstraintSlot,
                Qt::UniqueConnection);
        // Sent by onCmpClassEditor_editCompleted() once an edit on the package types page is
        // complete. The Attribute Assignment page connects to the same signal when it is made.
        connect(this, &ZELKEditors::cmpClassificationDataChanged, factors,
                &FactorEditor::onParentEditor_cmpClassificationDataChanged, Qt::UniqueConnection);
        connect(this, &ZELKEditors::setConstraintFilterRequest, constraints, &ACEditor::setConstraintFilterSlot,
                Qt::UniqueConnection);
        connect(this, &ZELKEditors::selectConstraint, constraints, &ACEditor::displayConstraintSlot,
                Qt::UniqueConnection);
        clearTabIcons();
        classifications->setUnitsObject(this);
        constraints->setUnitsObject(this);
        factors->setUnitsObject(this);
        // The rule-table pages are made when their tab is first shown: each reads and lays out
        // its tables for every set as it is made, which opening the window need not wait for.
        // Until then a page has no edits, so the panel's questions to it have their answers.
        connect(this, &ZELKEditors::setSupplierRequest, this, &ZELKEditors::rememberRequestedSet, Qt::UniqueConnection);
        // The filter makes the page when its tab gets its first Show event. Installing the same
        // filter again only moves it in Qt's order, so a repeated run does not make it act twice.
        for (QWidget* tab : {mUi->componentDefinitionTab, mUi->solderingParametersTab, mUi->attributeAssignmentTab})
            tab->installEventFilter(this);
        // An empty list of names is not passed on, so the set list then keeps what it shows.
        const QStringList names = SingleToneManager::GetInstance()->getSupplierNames();
        if (!names.isEmpty())
            list->setSupplierNames(names);
        ZELK_ASSERT(units != nullptr);
        // Only stored: the units label and the pages stay as they are until unitsChanged() is
        // called.
        mUnits = *units;
        return 0;
    });
}

void ZELKEditors::setStepId(int stepId) { mStepId = stepId; }

int ZELKEditors::getStepId() const { return mStepId; }

QString ZELKEditors::unitsText() const { return mUi->unitsLabel->text(); }

// Takes 0 for imperial, 1 for metric, and other values whose display name comes from the units
// library. Rule-table pages that do not exist yet are passed over and get mUnits from
// catchUpRulePage() when they are made.
void ZELKEditors::unitsChanged(int units)
{
    // Stored before the pages are told, so that a page calling getUnits() while it switches gets
    // the new value.
    mUnits = units;
    QString name;
    if (units == 0) {
        name = text(201, "Imperial");
    } else if (units == 1) {
        name = text(202, "Metric");
    } else {
        // The number is turned into its enum name, the name into the library's units value, and
        // that value into the text shown.
        const QByteArray unitsName = UlmarGenerics::Units::enum2Name(units).toUtf8();
        name = QString::fromUtf8(gen__ulmar_get_Units_str(gen__ulmar_get_str_units(unitsName.constData())));
    }
    mUi->unitsLabel->setText(QStringLiteral("%1: %2").arg(text(203, "Units"), name));
    mUi->editorConstraintsTab->setUnits(units);
    mUi->editorPMCTab->setUnits(units);
    mUi->factorEditorTab->setUnits(units);
    // This page is given only 0 or 1. With units 3, for example, it gets 1 while the other pages
    // get 3.
    if (mCmpClassEditor)
        mCmpClassEditor->setUnits(units == 0 ? 0 : 1);
    if (mDprsEditor)
        mDprsEditor->setUnits(units);
    if (mSolderingEditor)
        mSolderingEditor->setUnits(units);
}

void ZELKEditors::setSupplierListActions(const QList<QAction*>& actions)
{
    // The set list shows them as its context menu.
    mUi->zelkEditorsSuppliersWidget->setContextActions(actions);
}

void ZELKEditors::clearTabIcons()
{
    for (int tab = 0; tab < mUi->tabWidget->count(); ++tab)
        mUi->tabWidget->setTabIcon(tab, QIcon());
}

void ZELKEditors::clearAttributeTableMarks()
{
    // Marks are kept twice, in this set for a page not yet made and in the page itself, so both
    // copies have to be cleared.
    mMarkedTables.clear();
    if (mDprsEditor)
        mDprsEditor->clearTabMarks();
}

// Marks a table of the Attribute Assignment page, whether or not the page exists yet. Type 2
// marked before the tab was ever opened is remembered and applied by
// placeAttributeAssignmentPage().
void ZELKEditors::markAttributeTable(int tableType)
{
    // Only types 0 to 5 are remembered. Another number, such as 7, is not kept for later, though a
    // page that already exists is still given it.
    if (tableType >= 0 && tableType <= 5)
        mMarkedTables.insert(tableType);
    if (mDprsEditor)
        mDprsEditor->markTab(tableType);
}

// Brings a tab to the front and puts the marker icon on it. Returns false for an index outside the
// range, which ends at AttributeAssignmentTab; a tab added behind that one needs this limit
// raised.
bool ZELKEditors::setCurrentTab(int index)
{
    // The icon is read on first use and kept. If the picture is not found it stays null, the next
    // call looks again, and the tab is shown without a marker.
    if (mMarkerIcon.isNull()) {
        const QString path = QStringLiteral("%1%2%3").arg(QLatin1String(kResourcePrefix), QStringLiteral("editTable"),
                                                          QStringLiteral(".png"));
        if (QFile::exists(path))
            mMarkerIcon = cachedIcon(path);
    }
    // Done before the range check, so a refused index also takes away the earlier marker.
    clearTabIcons();
    if (index < 0 || index > AttributeAssignmentTab)
        return false;
    // The tab becomes current before it gets the marker: the tab-change handling clears icons.
    mUi->tabWidget->setCurrentIndex(index);
    if (!mMarkerIcon.isNull())
        mUi->tabWidget->setTabIcon(index, mMarkerIcon);
    return true;
}

// Qt ties this slot to the tab widget by its name. It makes the page if needed, clears marks that
// no longer apply, and tells the existing rule-table pages which tab is now current.
void ZELKEditors::on_tabWidget_currentChanged(int index)
{
    guarded(0, [&] {
        // Must come first, so that the calls below already find the page. A page made by this very
        // call is not reached by its own currentChanged connection, because Qt leaves connections
        // made during an emission out of that emission; the direct focusLost() call reaches it.
        ensureRulePage(index);
        handleTabChange(index);
        if (mCmpClassEditor) {
            mCmpClassEditor->focusLost(index);
            if (index == PackageTypesTab)
                mCmpClassEditor->redrawHeaderFilters(mCmpClassEditor->getCurrentView());
        }
        if (mDprsEditor) {
            mDprsEditor->focusLost(index);
            if (index == AttributeAssignmentTab)
                mDprsEditor->redrawHeaderFilters(mDprsEditor->getCurrentView());
        }
        if (mSolderingEditor) {
            mSolderingEditor->focusLost(index);
            if (index == SolderingTab)
                mSolderingEditor->redrawHeaderFilters(mSolderingEditor->getCurrentView());
        }
        return 0;
    });
}

void ZELKEditors::placeSolderingPage()
{
    // The page is first placed and connected and only then caught up, so that whatever it signals
    // while it takes the current set already has its receivers. Adding it to the layout also makes
    // it a child of the layout's widget, which then deletes it.
    ZELKSuppliers* list = mUi->zelkEditorsSuppliersWidget;
    mSolderingEditor = new SolderingEditor(nullptr);
    mUi->gridLayout_4->addWidget(mSolderingEditor, 0, 0);
    mSolderingEditor->setParentEditor(this);
    // Plain connections are enough here, because ensureRulePage() calls this method only while the
    // page pointer is null.
    connect(mSolderingEditor, &SolderingEditor::dataChangedRequest, list, &ZELKSuppliers::dataChangedSlot);
    connect(mUi->tabWidget, &QTabWidget::currentChanged, mSolderingEditor, &SolderingEditor::focusLost);
    mSolderingEditor->setInfoText(QString());
    connect(this, &ZELKEditors::supplierCreated, mSolderingEditor, &SolderingEditor::supplierCreatedSlot);
    connect(mSolderingEditor, &SolderingEditor::editCompleted, this, &ZELKEditors::onSolderingEditor_editCompleted);
    // A connection by text is resolved at run time. Renaming the signal or the slot would still
    // compile, and the page would then no longer be asked to save.
    connect(this, SIGNAL(saveSupplierRequest(QString)), mSolderingEditor, SLOT(saveSupplierRequestSlot(QString)));
    catchUpRulePage(mSolderingEditor, mUnits);
}

void ZELKEditors::placePackageTypesPage()
{
    // Placed in the same order as the soldering page: layout, connections, then catching up. In
    // addition it saves and reloads by itself.
    ZELKSuppliers* list = mUi->zelkEditorsSuppliersWidget;
    mCmpClassEditor = new CmpClassEditor(nullptr, Qt::WindowFlags());
    mCmpClassEditor->setObjectName(QStringLiteral("cmpClassEditor"));
    mUi->gridLayout_2->addWidget(mCmpClassEditor, 0, 0);
    mCmpClassEditor->setParentEditor(this);
    connect(mCmpClassEditor, &CmpClassEditor::dataChangedRequest, list, &ZELKSuppliers::dataChangedSlot);
    connect(mUi->tabWidget, &QTabWidget::currentChanged, mCmpClassEditor, &CmpClassEditor::focusLost);
    connect(this, &ZELKEditors::supplierCreated, mCmpClassEditor, &CmpClassEditor::supplierCreatedSlot);
    connect(mCmpClassEditor, &CmpClassEditor::editCompleted, this, &ZELKEditors::onCmpClassEditor_editCompleted);
    // The page writes its table itself: no other page saves a set for a package-type edit.
    connect(this, SIGNAL(saveSupplierRequest(QString)), mCmpClassEditor, SLOT(saveSupplierRequestSlot(QString)));
    mCmpClassEditor->setInfoText(QString());
    // A reverted set drops its page model; the shown set is read again at once rather
    // than leaving the tab empty until another set is chosen.
    CmpClassEditor* page = mCmpClassEditor;
    // The page is also the context object of the connection, so Qt drops the connection when the
    // page is destroyed and the captured pointer is not used after that.
    connect(this, &ZELKEditors::reloadSupplierRequest, page, [page](const QString& name) {
        guarded(0, [&] {
            // revertSupplierData() has removed the model and loaded the set before it sends this
            // signal, so a reverted set that is on show meets all three conditions. A set that is
            // not on show, or whose model is still there, is left alone.
            if (name == page->getCurrentSupplier() && !page->hasModel(name) &&
                SingleToneManager::GetInstance()->supplierExists(name))
                page->createTableModels(name);
            return 0;
        });
    });
    // With mUnits still at 5 the argument comes out as 1, but catchUpRulePage() tests mUnits
    // itself and then passes nothing on.
    catchUpRulePage(mCmpClassEditor, mUnits == 0 ? 0 : 1);
}

void ZELKEditors::placeAttributeAssignmentPage()
{
    // Made with the panel as its parent widget, so that it saves with the panel's sets, then
    // placed on its tab.
    mDprsEditor = new DprsEditor(this);
    mUi->attributeAssignmentTab->layout()->addWidget(mDprsEditor);
    mDprsEditor->setParentEditor(this);
    connect(mDprsEditor, &RuleTableEditor::dataChangedRequest, mUi->zelkEditorsSuppliersWidget,
            &ZELKSuppliers::dataChangedSlot);
    connect(mUi->tabWidget, &QTabWidget::currentChanged, mDprsEditor, &DprsEditor::focusLost);
    // Attribute assignments follow the package types, so this page hears of completed edits there,
    // as the Factors page does.
    connect(this, SIGNAL(cmpClassificationDataChanged(QString)), mDprsEditor,
            SLOT(onParentEditor_cmpClassificationDataChanged(QString)));
    mDprsEditor->setInfoText(QString());
    catchUpRulePage(mDprsEditor, mUnits);
    // Applies the marks that markAttributeTable() collected while there was no page, after the
    // page has taken its units and set. The const view keeps the loop from detaching a copy of the
    // set.
    for (int tableType : std::as_const(mMarkedTables))
        mDprsEditor->markTab(tableType);
}

// Brings a new page up to date. The units argument is the value in the form this page takes, while
// mUnits decides whether units were set at all.
void ZELKEditors::catchUpRulePage(RuleTableEditor* page, int units)
{
    // A widget added to a shown tab would be shown only once the event loop runs.
    page->show();
    // What the panel told the pages before this one was made: the units, and the set shown.
    if (mUnits != 5)
        page->setUnits(units);
    // The slot is found by name, so that name has to stay in step with the page class. The direct
    // call runs it at once, so the page has taken up the set when this returns. An empty
    // mRequestedSet means that no set has been requested yet.
    if (!mRequestedSet.isEmpty())
        QMetaObject::invokeMethod(page, "onParentEditor_setSupplierRequest", Qt::DirectConnection,
                                  Q_ARG(QString, mRequestedSet));
}

// Makes a rule-table page when its tab is shown, in addition to the tab-change slot. Both paths
// may run for the same tab, since ensureRulePage() does nothing once the page exists.
bool ZELKEditors::eventFilter(QObject* watched, QEvent* event)
{
    // A rule-table tab shown while current from the start (the form's own choice) changed no tab.
    if (event->type() == QEvent::Show) {
        guarded(0, [&] {
            // indexOf() gives -1 for a widget that is not one of the tabs, and ensureRulePage()
            // then makes nothing.
            ensureRulePage(mUi->tabWidget->indexOf(qobject_cast<QWidget*>(watched)));
            return 0;
        });
    }
    // The event is only observed. Returning true here would keep it from reaching the tab.
    return QWidget::eventFilter(watched, event);
}

void ZELKEditors::ensureRulePage(int index)
{
    // Each page pointer doubles as the mark that the page was made. The place methods set it in
    // their first steps, so a call arriving while a page is still being set up does not make a
    // second one.
    if (index == PackageTypesTab && !mCmpClassEditor)
        placePackageTypesPage();
    else if (index == SolderingTab && !mSolderingEditor)
        placeSolderingPage();
    else if (index == AttributeAssignmentTab && !mDprsEditor)
        placeAttributeAssignmentPage();
}

// Drops what belongs to the earlier view. It is also called with ConstraintsTab when a set is
// chosen or all sets are reverted; no tab is switched then, and only the clearing is wanted.
void ZELKEditors::handleTabChange(int index)
{
    // Table marks and tab icons last only while the Attribute Assignment tab stays in front.
    if (index != AttributeAssignmentTab) {
        clearTabIcons();
        clearAttributeTableMarks();
    }
    if (index == ConstraintsTab)
        mUi->editorConstraintsTab->showConstraintValues(nullptr);
}

void ZELKEditors::on_editorConstraintsTab_runConstraintsRequest(const QStringList& constraints)
{
    guarded(0, [&] {
        // Running constraints needs a step, so a negative number counts as an internal error here,
        // while the classification test below simply does nothing.
        ZELK_ASSERT_AS(mStepId >= 0, "(edtNum >= 0)", StatusInternal);
        ZELK_RAISE_ON_FAILURE(SingleToneManager::GetInstance()->runConstraints(mStepId, constraints));
        return 0;
    });
}

void ZELKEditors::on_editorPMCTab_testClassificationsRequest()
{
    guarded(0, [&] {
        if (mStepId < 0)
            return 0;
        SingleToneManager* facade = SingleToneManager::GetInstance();
        // Read before the test runs, so that the page afterwards shows the set that was current
        // when the test was asked for.
        const QString name = facade->getCurrentSupplierName();
        ZELK_RAISE_ON_FAILURE(facade->testClassifications(mStepId));
        mUi->editorPMCTab->setSupplier(name);
        return 0;
    });
}

void ZELKEditors::on_editorPMCTab_resetClassificationTestResultsRequest()
{
    guarded(0, [&] {
        SingleToneManager* facade = SingleToneManager::GetInstance();
        const QString name = facade->getCurrentSupplierName();
        facade->resetClassifications();
        mUi->editorPMCTab->setSupplier(name);
        return 0;
    });
}

void ZELKEditors::selectSupplier(const QString& name)
{
    guarded(0, [&] {
        // The name must match in upper and lower case. For a set "Default", asking for "default"
        // gives the warning, although on_zelkEditorsSuppliersWidget_doesSupplierExist() would
        // answer yes.
        if (SingleToneManager::GetInstance()->getSupplierNames().contains(name, Qt::CaseSensitive)) {
            emit selectSupplierRequest(name);
            return 0;
        }
        askMessageBox(
            this, QMessageBox::Warning, text(210, "Show Constraint"),
            QStringLiteral("%1 \"%2\" %3").arg(text(211, "The Classification Set"), name, text(212, "does not exist.")),
            QMessageBox::Ok);
        return 0;
    });
}

void ZELKEditors::setConstraintFilter(const QString& filter)
{
    // The tab is switched first because arriving on the Constraints tab resets the values shown
    // there; the filter then applies to the page in its fresh state.
    setCurrentTab(ConstraintsTab);
    emit setConstraintFilterRequest(filter);
}

void ZELKEditors::showConstraint(const QString& name)
{
    // The order matters: the tab change calls showConstraintValues(nullptr), which after the
    // selection would undo the display of the chosen constraint.
    setCurrentTab(ConstraintsTab);
    emit selectConstraint(name);
}

void ZELKEditors::displayConstraintSlot(const QString& name)
{
    setCurrentTab(ConstraintsTab);
    emit displayConstraintRequest(name);
}

void ZELKEditors::onCmpClassEditor_editCompleted(const QString& name) { emit cmpClassificationDataChanged(name); }

void ZELKEditors::onSolderingEditor_editCompleted(const QString& name) { emit solderingDataChanged(name); }

bool ZELKEditors::anySupplierModified()
{
    // Asks the facade only. Edits still waiting inside a rule-table page are the concern of
    // anyRulePageChanged(), and maybeClose() needs both answers.
    SingleToneManager* facade = SingleToneManager::GetInstance();
    for (const QString& name : facade->getSupplierNames())
        if (facade->isSupplierModified(name))
            return true;
    return false;
}

// A page that was never opened is null and counts as having no edits.
bool ZELKEditors::anyRulePageChanged()
{
    // The first page with edits answers.
    if (mCmpClassEditor && mCmpClassEditor->hasPendingChanges())
        return true;
    if (mDprsEditor && mDprsEditor->hasPendingChanges())
        return true;
    if (mSolderingEditor && mSolderingEditor->hasPendingChanges())
        return true;
    return false;
}

// Hands over the waiting edits of the pages that exist. Saving calls it first, so that what the
// user typed last is part of what is written.
void ZELKEditors::commitRulePages()
{
    if (mCmpClassEditor)
        mCmpClassEditor->commitChanges();
    if (mDprsEditor)
        mDprsEditor->commitChanges();
    if (mSolderingEditor)
        mSolderingEditor->commitChanges();
}

// Used after a set is deleted and before it is reverted. In both cases the page models, with their
// edits, no longer match the set.
void ZELKEditors::removeSupplierFromRulePages(const QString& name)
{
    if (mCmpClassEditor)
        mCmpClassEditor->removeSupplierModels(name);
    if (mDprsEditor)
        mDprsEditor->removeSupplierModels(name);
    if (mSolderingEditor)
        mSolderingEditor->removeSupplierModels(name);
}

void ZELKEditors::renameSupplierInRulePages(const QString& oldName, const QString& newName)
{
    // Called after the facade renamed the set, when the old name is gone: a page keeps the
    // set's models, and their edits, under the new name.
    if (mCmpClassEditor)
        mCmpClassEditor->renameSupplierModels(oldName, newName);
    if (mDprsEditor)
        mDprsEditor->renameSupplierModels(oldName, newName);
    if (mSolderingEditor)
        mSolderingEditor->renameSupplierModels(oldName, newName);
}

// Answers whether closing may go on. Without edits it is true and no question is asked; Save and
// Discard deal with the edits and give true; Cancel gives false and changes nothing.
bool ZELKEditors::maybeClose()
{
    return guarded(false, [&] {
        if (!anySupplierModified() && !anyRulePageChanged())
            return true;
        const int answer =
            askMessageBox(this, QMessageBox::Warning, text(220, "Analysis Definition Manager"),
                          text(221, "Changes have been made.\nClick 'Save' to save data before closing."),
                          QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
        if (answer == QMessageBox::Save) {
            // Comes before the save, so that edits from the pages are already in place when
            // saveModifiedSuppliers() asks which sets are modified.
            commitRulePages();
            saveModifiedSuppliers();
            return true;
        }
        if (answer == QMessageBox::Discard) {
            // The edits are held in the facade and not just in this panel, so discarding has to
            // load the sets again; otherwise the changed data would still be there after closing.
            revertAllSuppliers();
            return true;
        }
        return false;
    });
}

void ZELKEditors::saveSupplier(const QString& name)
{
    // The pages are asked to write by the signal that follows, so waiting edits have to be
    // committed before it.
    commitRulePages();
    // Each page writes its part of the named set, current or not.
    emit saveSupplierRequest(name);
    // The Attribute Assignment page writes the set when its tables hold an unsaved edit; until
    // the page is made (it then holds no edits of its own) the panel does, on the same terms.
    // The set's analysis variable values (the configuration manager's) are no page's: the
    // panel writes them when one changed and no page's save took them along.
    guarded(0, [&] {
        if (!mDprsEditor)
            ZELK_RAISE_ON_FAILURE(DprsEditor::saveChangedTables(name));
        SingleToneManager* facade = SingleToneManager::GetInstance();
        // saveCurrentSupplier() can arrive here with an empty name when no set is current. No
        // variables are written for an empty or unknown name.
        if (!name.isEmpty() && facade->supplierExists(name))
            ZELK_RAISE_ON_FAILURE(facade->saveSupplierVariables(name));
        return 0;
    });
    // The configuration manager listens to this signal. It is sent for an empty or unknown name as
    // well.
    emit supplierSaved(name);
}

void ZELKEditors::saveCurrentSupplier() { saveSupplier(SingleToneManager::GetInstance()->getCurrentSupplierName()); }

void ZELKEditors::saveModifiedSuppliers()
{
    SingleToneManager* facade = SingleToneManager::GetInstance();
    // The Soldering page is asked about each set separately, so a set with edits only there is
    // saved even when the facade does not count it as modified.
    for (const QString& name : facade->getSupplierNames())
        if (facade->supplierExists(name) &&
            (facade->isSupplierModified(name) || (mSolderingEditor && mSolderingEditor->hasChanges(name))))
            saveSupplier(name);
}

// Throws away the edits of one set and reads it again. The set need not be the current one:
// reverting B while A is current leaves A current at the end.
void ZELKEditors::revertSupplierData(const QString& name)
{
    SingleToneManager* facade = SingleToneManager::GetInstance();
    // Remembered because unloading and loading may change which set is current.
    const QString current = facade->getCurrentSupplierName();
    // The page models go first, so that no page keeps old edits over the new data. The signals
    // come last, when the loaded set can be read; the package types page relies on its model being
    // gone by then.
    removeSupplierFromRulePages(name);
    facade->unloadSupplier(name);
    ZELK_RAISE_ON_FAILURE(facade->load(name, QString()));
    if (!current.isEmpty())
        facade->setCurrentSupplier(current);
    emit reloadSupplierRequest(name);
    emit supplierReverted(name);
}

void ZELKEditors::revertAllSuppliers()
{
    SingleToneManager* facade = SingleToneManager::GetInstance();
    const QString current = facade->getCurrentSupplierName();
    // Sets are reverted whether modified or not, so that edits held only in a page model are
    // dropped too.
    for (const QString& name : facade->getSupplierNames())
        if (facade->supplierExists(name))
            revertSupplierData(name);
    if (!current.isEmpty())
        facade->setCurrentSupplier(current);
    // No tab is switched; this clears the marks and the constraint values, which came from the
    // data just thrown away.
    handleTabChange(ConstraintsTab);
}

void ZELKEditors::saveSupplierSlot()
{
    guarded(0, [&] {
        commitRulePages();
        saveCurrentSupplier();
        return 0;
    });
}

void ZELKEditors::revertSupplierSlot()
{
    // The work is in a separate method because reverting can raise a failure, and the slot runs it
    // inside guarded().
    guarded(0, [&] {
        revertSupplier();
        return 0;
    });
}

void ZELKEditors::revertSupplier()
{
    SingleToneManager* facade = SingleToneManager::GetInstance();
    const QString name = facade->getCurrentSupplierName();
    // Without changes in the facade the user only gets a notice. The question about reverting,
    // which offers Cancel, comes only for a modified set.
    if (!facade->isSupplierModified(name)) {
        askMessageBox(this, QMessageBox::Warning, text(230, "Analysis Constraints Manager"),
                      QStringLiteral("%1 %2.").arg(text(231, "No changes were made to Classification Set"), name),
                      QMessageBox::Ok);
        return;
    }
    const int answer =
        askMessageBox(this, QMessageBox::Warning, text(230, "Analysis Constraints Manager"),
                      QStringLiteral("%1 %2 ?").arg(text(232, "Revert all changes made to Classification Set"), name),
                      QMessageBox::Ok | QMessageBox::Cancel);
    if (answer == QMessageBox::Ok)
        revertSupplierData(name);
}

// ---- Answers to the set list

void ZELKEditors::on_zelkEditorsSuppliersWidget_supplierSelected(const QString& supplierName)
{
    guarded(0, [&] {
        // No single row selected: the facade keeps its current set.
        if (supplierName.isEmpty())
            return 0;
        // The facade is switched before the signal goes out, so that a page asking for the current
        // set in its slot gets the new one. rememberRequestedSet() hears the same signal and keeps
        // the name for pages made later.
        SingleToneManager::GetInstance()->setCurrentSupplier(supplierName);
        emit setSupplierRequest(supplierName);
        handleTabChange(ConstraintsTab);
        return 0;
    });
}

// Loads a set from the given path for the list and returns whether that worked.
bool ZELKEditors::on_zelkEditorsSuppliersWidget_supplierCreated(const QString& supplierName, const QString& path)
{
    return guarded(false, [&] {
        SingleToneManager* facade = SingleToneManager::GetInstance();
        QString message;
        bool loaded = false;
        ZELK_RAISE_ON_FAILURE(facade->loadDatabase(supplierName, path, message, &loaded));
        // The message and the outcome are independent: a text is shown whether or not the set was
        // loaded, and only loaded decides about the steps below.
        if (!message.isEmpty())
            askMessageBox(this, QMessageBox::Warning, text(240, "Classification Sets"), message, QMessageBox::Ok);
        if (loaded) {
            // A set the facade knows under this name is written out at once; a name it does not
            // know is only made current. Listeners are told in both cases.
            if (facade->supplierExists(supplierName))
                ZELK_RAISE_ON_FAILURE(facade->saveSupplier(supplierName));
            else
                facade->setCurrentSupplier(supplierName);
            emit supplierCreated(supplierName);
        }
        return loaded;
    });
}

void ZELKEditors::on_zelkEditorsSuppliersWidget_supplierRenameRequest(const QString& supplierName,
                                                                      const QString& newName)
{
    guarded(0, [&] {
        // The facade comes first: if the rename fails, no signal is sent and the pages keep their
        // models under the old name.
        ZELK_RAISE_ON_FAILURE(SingleToneManager::GetInstance()->renameSupplier(supplierName, newName));
        emit supplierRenamed(supplierName, newName);
        // Moves the pages over to the new name, and with them mRequestedSet, so that a page made
        // later does not ask for the old one.
        emit setSupplierRequest(newName);
        renameSupplierInRulePages(supplierName, newName);
        return 0;
    });
}

void ZELKEditors::on_zelkEditorsSuppliersWidget_supplierDeleted(const QString& supplierName)
{
    guarded(0, [&] {
        // Pages drop their models only after the facade has deleted the set, so a failed deletion
        // costs no edits.
        ZELK_RAISE_ON_FAILURE(SingleToneManager::GetInstance()->deleteSupplier(supplierName));
        emit supplierDeleted(supplierName);
        removeSupplierFromRulePages(supplierName);
        return 0;
    });
}

bool ZELKEditors::on_zelkEditorsSuppliersWidget_doesSupplierExist(const QString& supplierName)
{
    // An empty name counts as existing, so a caller checking whether a new name is free is told it
    // is taken. Case is ignored: with a set "Top", the name "TOP" is taken as well.
    return guarded(true, [&] {
        return supplierName.isEmpty() ||
               SingleToneManager::GetInstance()->getSupplierNames().contains(supplierName, Qt::CaseInsensitive);
    });
}

bool ZELKEditors::on_zelkEditorsSuppliersWidget_isSupplierChanged(const QString& supplierName)
{
    return guarded(false, [&] {
        SingleToneManager* facade = SingleToneManager::GetInstance();
        // The set must be one the facade lists, with case ignored; an unknown name is an internal
        // error and not an unmodified set.
        ZELK_ASSERT_AS(facade->getSupplierNames().contains(supplierName, Qt::CaseInsensitive),
                       "(SingleToneManager::GetInstance().getSupplierNames().contains(supplierName, "
                       "Qt::CaseInsensitive))",
                       StatusInternal);
        return facade->isSupplierModified(supplierName);
    });
}

bool ZELKEditors::on_zelkEditorsSuppliersWidget_supplierExported(const QString& supplierName, const QString& path)
{
    return guarded(false, [&] { return exportSupplier(supplierName, path); });
}

bool ZELKEditors::exportSupplier(const QString& name, const QString& path)
{
    // The status by which the facade reports that the target file already exists. It is the one
    // failure answered with a question instead of being raised.
    constexpr int StatusFileExists = 2024;
    SingleToneManager* facade = SingleToneManager::GetInstance();
    // The first attempt must not overwrite. For a set "Top" and an existing "Top.zip" it returns
    // 2024, the user is asked, and after OK the second attempt runs with overwriting allowed.
    int status = facade->exportSupplier(name, path, false);
    if (status == StatusFileExists) {
        const int answer =
            askMessageBox(this, QMessageBox::Warning, text(240, "Classification Sets"),
                          QStringLiteral("%1 %2\n%3")
                              .arg(text(241, "The folder already contains a file with the name"),
                                   QStringLiteral("%1%2").arg(name, QStringLiteral(".zip")), text(242, "Replace it?")),
                          QMessageBox::Ok | QMessageBox::Cancel);
        // Declining is a normal end, so the answer is true and the existing file stays as it is.
        if (answer != QMessageBox::Ok)
            return true;
        status = facade->exportSupplier(name, path, true);
    }
    // Checks the status of whichever attempt ran last.
    ZELK_RAISE_ON_FAILURE(status);
    return true;
}

// These slots only pass the window's requests on. The set list works out which set is meant and
// comes back through the on_zelkEditorsSuppliersWidget slots.
void ZELKEditors::newSupplierSlot() { emit newSupplierRequest(); }
void ZELKEditors::importSupplierSlot() { emit importSupplierRequest(); }
void ZELKEditors::exportSupplierSlot() { emit exportSupplierRequest(); }
void ZELKEditors::deleteSupplierSlot() { emit deleteSupplierRequest(); }
void ZELKEditors::renameSupplierSlot() { emit renameSupplierRequest(); }

void ZELKEditors::copySupplierSlot()
{
    // The list is connected directly and has finished its slot when the second signal goes out.
    // The name of the copy is not known here, so listeners get an empty one.
    emit copySupplierRequest();
    emit supplierCopied(QString());
}

// ================================================================================================
// The window
// ================================================================================================

ZelkAdmWindow::ZelkAdmWindow(int stepId, QWidget* viewer, Qt::WindowFlags flags)
    : QMainWindow(viewer, flags), mUi(new Ui::zelkAdmMainWindow), mStepId(stepId)
{
    mUi->setupUi(this);
    // The form's pictures, read once for the process: a window opened again reads none.
    setWindowIcon(cachedIcon(QLatin1String(kResourcePrefix) + QStringLiteral("adm_16.png")));
    // Each action is paired with its picture file. The action pointers exist only after setupUi(),
    // so the table cannot be built before it.
    const std::pair<QAction*, const char*> pictures[] = {{mUi->actionNew, "New.png"},
                                                         {mUi->actionSave, "Save.png"},
                                                         {mUi->actionImport, "import.png"},
                                                         {mUi->actionExport, "export.png"},
                                                         {mUi->actionCopy, "copy.png"},
                                                         {mUi->actionDelete, "Delete.png"},
                                                         {mUi->actionRename, "Edit12x12.png"},
                                                         {mUi->actionToggle_Units, "unit conversion.png"},
                                                         {mUi->actionRevertChanges, "revert.png"}};
    for (const auto& [action, picture] : pictures)
        action->setIcon(cachedIcon(QLatin1String(kResourcePrefix) + QLatin1String(picture)));
    translateForm();
    // Save answers the platform's standard key (Ctrl+S).
    mUi->actionSave->setShortcuts(QKeySequence::Save);
    // The form's size shows two rows of the Constraints values and cuts the pages' tables.
    QSize size = openingSize();
    // Each dimension is limited on its own: with 1366 by 728 available, 1280 by 860 becomes 1280
    // by 728.
    if (const QScreen* shown = screen())
        size = size.boundedTo(shown->availableGeometry().size());
    resize(size);
    // The viewer is known only as a widget, so its signal and slot are looked up by signature at
    // run time. A host that has just one of them is connected in that direction only.
    if (viewer) {
        // The host's viewer and this window follow each other's units.
        const QMetaObject* meta = viewer->metaObject();
        if (meta->indexOfSignal("unitsChanged(gen_units_enum)") >= 0)
            connect(viewer, SIGNAL(unitsChanged(gen_units_enum)), this,
                    SLOT(parentViewer_unitsChanged(gen_units_enum)));
        if (meta->indexOfSlot("adm_unitsChanged(gen_units_enum)") >= 0)
            connect(this, SIGNAL(unitsChanged(gen_units_enum)), viewer, SLOT(adm_unitsChanged(gen_units_enum)));
    }
}

ZelkAdmWindow::~ZelkAdmWindow()
{
    // Deleted here while the window is still whole, and not later among its children. Deleting a
    // child also takes it off its parent's list, so it is not deleted twice, and null is allowed.
    delete mErfVarEditor;
    delete mUi;
}

QSize ZelkAdmWindow::openingSize() { return QSize(1280, 860); }

void ZelkAdmWindow::translateForm() { translateTexts(this, 1); }

// Puts a panel into the window and connects the actions to it. The connections are plain ones, so
// calling this again with the same panel would make each action run twice.
void ZelkAdmWindow::setEditor(ZELKEditors* editor)
{
    ZELK_CHECK_VOID(isPresent(editor));
    // The layout makes the panel a child inside this window. To outlive the window, the panel has
    // to be taken out before the window is deleted.
    mUi->gridLayout->addWidget(editor, 0, 0, 1, 1);
    mEditor = editor;
    // The list's context menu shares the action objects of the window, so choosing an entry there
    // runs the same triggered slots.
    mEditor->setSupplierListActions({mUi->actionNew, mUi->actionSave, mUi->actionImport, mUi->actionExport,
                                     mUi->actionCopy, mUi->actionDelete, mUi->actionRename});
    connect(this, &ZelkAdmWindow::saveSupplierRequest, editor, &ZELKEditors::saveSupplierSlot);
    connect(this, &ZelkAdmWindow::newSupplierRequest, editor, &ZELKEditors::newSupplierSlot);
    connect(this, &ZelkAdmWindow::importSupplierRequest, editor, &ZELKEditors::importSupplierSlot);
    connect(this, &ZelkAdmWindow::exportSupplierRequest, editor, &ZELKEditors::exportSupplierSlot);
    connect(this, &ZelkAdmWindow::copySupplierRequest, editor, &ZELKEditors::copySupplierSlot);
    connect(this, &ZelkAdmWindow::deleteSupplierRequest, editor, &ZELKEditors::deleteSupplierSlot);
    connect(this, &ZelkAdmWindow::renameSupplierRequest, editor, &ZELKEditors::renameSupplierSlot);
    connect(this, &ZelkAdmWindow::revertSupplierRequest, editor, &ZELKEditors::revertSupplierSlot);
    // Through setCurrentTab() the first tab also gets its marker icon.
    mEditor->setCurrentTab(ClassificationsTab);
}

ErfVarEditor* ZelkAdmWindow::getErfVarEditor()
{
    // The configuration manager is made when first asked for, not with the panel: it reads and
    // lays out the variables of the shown set, which opening the window need not wait for. Made
    // later, it reads the sets as they are then.
    if (!mErfVarEditor && mEditor) {
        // Requiring a panel also ensures the order: setEditor() has then connected the panel to
        // newSupplierRequest, and Qt calls slots in the order of their connection.
        mErfVarEditor = createErfVarEditor();
        // After the panel's own: the new set exists when the configuration manager hears of it.
        if (mErfVarEditor)
            connect(this, &ZelkAdmWindow::newSupplierRequest, mErfVarEditor,
                    qOverload<>(&ErfVarEditor::supplierCreatedSlot));
    }
    // Null as long as setEditor() has not been called.
    return mErfVarEditor;
}

ErfVarEditor* ZelkAdmWindow::createErfVarEditor()
{
    auto* acm = new ErfVarEditor(this, Qt::WindowFlags());
    if (mEditor) {
        // Units set before the manager existed never reached it, so it takes the panel's present
        // value; later changes come through setUnits().
        acm->unitsChanged(mEditor->getUnits());
        // Created and copied sets end in the same slot of the manager. A copied set arrives there
        // with an empty name.
        connect(mEditor, &ZELKEditors::supplierCreated, acm,
                qOverload<const QString&>(&ErfVarEditor::supplierCreatedSlot));
        connect(mEditor, &ZELKEditors::supplierCopied, acm,
                qOverload<const QString&>(&ErfVarEditor::supplierCreatedSlot));
        connect(mEditor, &ZELKEditors::supplierDeleted, acm, &ErfVarEditor::supplierDeletedSlot);
        connect(mEditor, &ZELKEditors::supplierSaved, acm, &ErfVarEditor::supplierSavedSlot);
        connect(mEditor, &ZELKEditors::supplierReverted, acm, &ErfVarEditor::supplierRevertedSlot);
        connect(mEditor, &ZELKEditors::supplierRenamed, acm, &ErfVarEditor::supplierRenamedSlot);
    }
    return acm;
}

bool ZelkAdmWindow::setCurrentTab(int index) { return mEditor ? mEditor->setCurrentTab(index) : false; }

bool ZelkAdmWindow::setConstraintsFilter(const QStringList& tableNames)
{
    return guarded(true, [&] {
        if (!mEditor)
            return true;
        // Marks are replaced and not added to, so an empty list of names simply clears them. A
        // name whose type falls outside 0 to 5 is not remembered for a page that is still to be
        // made.
        mEditor->clearAttributeTableMarks();
        for (const QString& name : tableNames)
            mEditor->markAttributeTable(Database::ruleTableTypeFromName(name));
        return true;
    });
}

void ZelkAdmWindow::setUnits(int units)
{
    // The window knows only two systems: 0 stays 0, and another value such as 4 becomes 1.
    const int value = units != 0 ? 1 : 0;
    if (mEditor)
        mEditor->unitsChanged(value);
    if (mErfVarEditor)
        mErfVarEditor->unitsChanged(value);
}

// setUnits() does not emit unitsChanged, so a change coming from the viewer is not sent back to it
// and the two cannot call each other in a circle.
void ZelkAdmWindow::parentViewer_unitsChanged(gen_units_enum units) { setUnits(static_cast<int>(units)); }

// Common path of the toolbar actions, which does nothing without a panel. The signal is given as a
// member pointer, so one body serves every request.
template <typename Signal>
void ZelkAdmWindow::requestFromPanel(Signal signal)
{
    if (!mEditor)
        return;
    // Taking the focus away ends editing in the active field, so the value typed last is handed
    // over before the request acts on the data.
    UlmarGenerics::UtilHelpers::clearCurrentFocus();
    emit(this->*signal)();
}

// These slots are tied to the actions by name: on_actionNew_triggered belongs to the object
// actionNew and its signal triggered. Renaming an action in the form would cut the tie without a
// compile error.
void ZelkAdmWindow::on_actionNew_triggered() { requestFromPanel(&ZelkAdmWindow::newSupplierRequest); }
void ZelkAdmWindow::on_actionSave_triggered() { requestFromPanel(&ZelkAdmWindow::saveSupplierRequest); }
void ZelkAdmWindow::on_actionImport_triggered() { requestFromPanel(&ZelkAdmWindow::importSupplierRequest); }
void ZelkAdmWindow::on_actionExport_triggered() { requestFromPanel(&ZelkAdmWindow::exportSupplierRequest); }
void ZelkAdmWindow::on_actionCopy_triggered() { requestFromPanel(&ZelkAdmWindow::copySupplierRequest); }
void ZelkAdmWindow::on_actionDelete_triggered() { requestFromPanel(&ZelkAdmWindow::deleteSupplierRequest); }
void ZelkAdmWindow::on_actionRename_triggered() { requestFromPanel(&ZelkAdmWindow::renameSupplierRequest); }
void ZelkAdmWindow::on_actionRevertChanges_triggered() { requestFromPanel(&ZelkAdmWindow::revertSupplierRequest); }

void ZelkAdmWindow::on_actionAnalysis_Configuration_Manager_triggered()
{
    guarded(0, [&] {
        if (!mEditor)
            return 0;
        // The check also does work that the next line depends on: getErfVarEditor() makes the
        // manager on first use and sets mErfVarEditor.
        ZELK_ASSERT_AS(getErfVarEditor() != nullptr, "(mErfVarEditor != NULL)", 876002);
        mErfVarEditor->refreshSupplierTable(QString());
        // Held in a variable so that the character pointer passed to the proxy stays valid during
        // the call.
        const QByteArray setName = SingleToneManager::GetInstance()->getCurrentSupplierName().toLocal8Bit();
        ZELK_RAISE_ON_FAILURE(zelk__proxy_open_filtered_acm(nullptr, nullptr, setName.constData()));
        return 0;
    });
}

void ZelkAdmWindow::on_actionToggle_Units_triggered()
{
    guarded(0, [&] {
        if (!mEditor)
            return 0;
        const QByteArray name = UlmarGenerics::Units::enum2Name(mEditor->getUnits()).toUtf8();
        // The current units go through their enum name to the library's value. If that is 0 the
        // new units are 1, and for another value they are 0, so imperial and metric take turns.
        const int units = gen__ulmar_get_str_units(name.constData()) == 0 ? 1 : 0;
        setUnits(units);
        // Tells the host's viewer, if it has the matching slot. This is needed here because
        // setUnits() reaches only the panel and the configuration manager.
        emit unitsChanged(static_cast<gen_units_enum>(units));
        return 0;
    });
}

void ZelkAdmWindow::on_actionHelp_triggered() { gui__util_help_show("Analysis Definition Manager"); }

void ZelkAdmWindow::on_actionAbout_triggered()
{
    guarded(0, [&] {
        // The box belongs to this window: closing it must not end a host that quits with its
        // last window.
        ZELK_RAISE_ON_FAILURE(gns__ver_show_about_dialog(this, gui__qt_show_about_window));
        return 0;
    });
}

void ZelkAdmWindow::on_actionQuit_triggered()
{
    // close() leads to closeEvent(), where the decision is made; this slot does not end the window
    // by itself.
    UlmarGenerics::UtilHelpers::clearCurrentFocus();
    close();
}

// The window closes only if the proxy agrees for this step. Clearing the focus first lets a
// half-finished entry count as an edit, also when the window is closed from its title bar.
void ZelkAdmWindow::closeEvent(QCloseEvent* event)
{
    const bool mayClose = guarded(false, [&] {
        UlmarGenerics::UtilHelpers::clearCurrentFocus();
        // Starts as false, so closing needs an explicit yes from the proxy.
        bool canClose = false;
        ZELK_RAISE_ON_FAILURE(zelk__proxy_close(mStepId, &canClose));
        return canClose;
    });
    if (mayClose)
        event->accept();
    else
        event->ignore();
}

void ZelkAdmWindow::mousePressEvent(QMouseEvent* event)
{
    // A press that no child widget accepted lands here, for example on an empty area. Dropping the
    // focus ends the edit in progress, as a click outside a field is expected to.
    UlmarGenerics::UtilHelpers::clearCurrentFocus();
    QMainWindow::mousePressEvent(event);
}

} // namespace ZELK
