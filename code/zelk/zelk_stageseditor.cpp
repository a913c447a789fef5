/*
 * Shows which analysis stages hold the selected constraints and lets the user edit, add, copy,
 * rename, delete and save those stages. The selection is expanded to single constraints, and each
 * stage goes into one of two lists depending on whether it holds any of them. Stage contents are
 * cached by stage name in mStageContents and unsaved edits marked in mEditMarks; an edit updates
 * cache, mark and the shared AnalysisStages object, after which the lists are rebuilt or patched.
 * While mUpdating is set, most list handlers ignore signals that the code itself causes. A reload
 * or a close resets the stages object and empties both maps, so that the next refresh reads the
 * stages anew.
 */
#include "zelk_stageseditor.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QStatusBar>

#include <utility>

#include "StageEditorDialog_ui.h"
#include "StringHelpers.h"
#include "gui_qt_about.h"
#include "gui_view_shell.h"
#include "zelk_constraintdef.h"
#include "zelk_errors.h"
#include "zelk_manager.h"
#include "zelk_messagebox.h"
#include "zelk_stages.h"

namespace ZELK {

namespace {

constexpr const char* kComponent = "zelk_stageseditor";
// How long a refused rename is explained on the status line before the membership note returns.
constexpr int kPassingMessageMs = 6000;

QString text(int id, const char* english) { return catalogText(kComponent, id, english); }

// A stage item's stage: its name as stored, also while the in-place editor changes its text.
QString stageName(const QListWidgetItem* item) { return item->data(StagesEditorDialog::StoredNameRole).toString(); }

SingleToneManager* facade() { return SingleToneManager::GetInstance(); }

// Both texts are escaped, so quotes or angle brackets in them appear as typed. Each fills its own
// copy of the paragraph template, so a "%1" inside the first text is not replaced by the second.
QString richTip(const QString& first, const QString& second)
{
    const QString paragraph = QStringLiteral(
        "<p style=\"margin:0px;\"><span style=\"font-family:'Calibri,sans-serif'; font-size:11pt;\">%1</span></p>");
    return QStringLiteral("<html><body>") + paragraph.arg(first.toHtmlEscaped()) +
           paragraph.arg(second.toHtmlEscaped()) + QStringLiteral("</body></html>");
}

} // namespace

StagesEditorDialog::StagesEditorDialog(QWidget* parent, Qt::WindowFlags flags)
    : QMainWindow(parent, flags), mUi(new Ui::StageEditorDialog)
{
    // The form's by-name connections come first, then the explicit ones below.
    mUi->setupUi(this);
    // Needs the widgets that setupUi has just created, and replaces the texts the form gave them.
    applyFormTexts();
    if (parent) {
        // The parent is known here as a plain QWidget, so these connections go by signature and
        // are checked at run time. A parent without the signals costs a Qt warning and the
        // connection, not a build error.
        connect(parent, SIGNAL(saveDataRequest(QString)), this, SLOT(onParentEditor_saveDataRequest(QString)));
        connect(parent, SIGNAL(reloadDataRequest(QString)), this, SLOT(onParentEditor_reloadDataRequest(QString)));
    }
    for (QListWidget* list : {mUi->stagesAffectedListWidget, mUi->stagesNotAffectedListWidget}) {
        connect(list, &QListWidget::itemClicked, this, &StagesEditorDialog::show_constraintsClicked);
        connect(list, &QListWidget::itemChanged, this, &StagesEditorDialog::show_constraintsItemChanged);
        // This is how the text typed into the in-place editor reaches renameCurrentStage: the
        // delegate hands over its editor as it closes.
        connect(list->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
                &StagesEditorDialog::listWidgetEditEnd);
        list->addActions({mUi->actionNew, mUi->actionCopy, mUi->actionRename, mUi->actionDelete});
    }
    // Runs after the by-name currentRowChanged slot of the same list, since Qt calls slots in the
    // order they were connected.
    connect(mUi->stagesAffectedListWidget, &QListWidget::currentRowChanged, this,
            &StagesEditorDialog::show_affected_constraints);
    connect(mUi->stagesNotAffectedListWidget, &QListWidget::currentRowChanged, this,
            &StagesEditorDialog::show_not_affected_constraints);
    // After a passing message the status line shows the membership note again.
    connect(mUi->statusbar, &QStatusBar::messageChanged, this, [this](const QString& message) {
        // The message is empty when a timed message runs out. Showing the note raises this signal
        // again, but with a non-empty text, so it ends there.
        if (message.isEmpty() && !mMembershipNote.isEmpty())
            mUi->statusbar->showMessage(mMembershipNote);
    });
}

StagesEditorDialog::~StagesEditorDialog()
{
    // The lists' signals raised while the widgets go are not the user's.
    mUpdating = true;
    // Frees the form's set of pointers; the widgets themselves are children of the window and go
    // with its base class.
    delete mUi;
    mUi = nullptr;
}

// The window title and the two stage headings set here last until setTitles puts the constraint
// names into them.
void StagesEditorDialog::applyFormTexts()
{
    setWindowTitle(text(307, "MainWindow"));
    mUi->actionSave->setText(text(308, "Save"));
    mUi->actionSave->setToolTip(text(310, "Save stages"));
    mUi->actionClose->setText(text(312, "Close"));
    mUi->actionNew->setText(text(313, "New Stage"));
    mUi->actionNew->setIconText(text(314, "New Stage"));
    mUi->actionNew->setToolTip(text(316, "Create new stage"));
    mUi->actionCopy->setText(text(318, "Copy Stage"));
    mUi->actionCopy->setToolTip(text(320, "Copy selected stage"));
    mUi->actionDelete->setText(text(322, "Delete stage"));
    mUi->actionDelete->setToolTip(text(324, "Delete selected stage"));
    mUi->actionRename->setText(text(326, "Rename Stage"));
    mUi->actionRename->setToolTip(text(328, "Rename selected stage"));
    mUi->actionView_Help->setText(text(330, "View Help"));
    mUi->actionAbout->setText(text(331, "About"));
    mUi->actionSave_All->setText(text(332, "Save All"));
    mUi->actionSave_All->setToolTip(text(334, "Save all stages"));
    mUi->stageAffectedLabelNames->setText(text(336, "Stages with X"));
    mUi->stageNotAffectedLabelNames->setText(text(337, "Stages without X"));
    mUi->label->setToolTip(
        richTip(text(339, "Candidate Constraints."),
                text(339, "To add a constraint to a selected stage choose it and press the down arrow.")));
    mUi->label->setText(text(341, "Candidate Constraints"));
    mUi->addButton->setToolTip(text(343, "Add constraints from \"Candidate Constraints\" to current stage."));
    mUi->deleteButton->setToolTip(text(347, "Remove selected constraints from current stage.\nIf none are selected, "
                                            "all \"Candidate Constraints\" will be removed."));
    mUi->label_3->setToolTip(
        richTip(text(352, "Included Constraints."),
                text(352, "To remove a constraint from a selected stage choose it and press the up arrow.")));
    mUi->label_3->setText(text(354, "Included Constraints"));
    mUi->menuNew->setTitle(text(355, "File"));
    mUi->menuEdit->setTitle(text(356, "Edit"));
    mUi->menuHelp->setTitle(text(357, "Help"));
    mUi->toolBar->setWindowTitle(text(358, "toolBar"));
}

// ---- Model access

AnalysisStages* StagesEditorDialog::requireStages() const
{
    // Fetched anew each time: a reload replaces the object.
    AnalysisStages* stages = facade()->getAnalysisStages();
    ZELK_ASSERT_AS(stages != nullptr, "(aStages != NULL)", StatusInternal);
    return stages;
}

ConstraintDefSet* StagesEditorDialog::requireDefinitions() const
{
    ConstraintDefSet* definitions = facade()->getConstraintDefSet();
    ZELK_ASSERT_AS(definitions != nullptr, "(cDefSet != NULL)", StatusInternal);
    return definitions;
}

QString StagesEditorDialog::displayName(const QString& constraint)
{
    // A constraint without a definition is shown under its internal name.
    IConstraintDef* definition = requireDefinitions()->get(constraint);
    const QString shown = definition ? definition->data()->getDisplayName() : constraint;
    mDisplayNames.insert(constraint, shown);
    return shown;
}

QStringList StagesEditorDialog::displayNames(const QStringList& constraints)
{
    QStringList shown;
    for (const QString& name : constraints)
        shown << displayName(name);
    return shown;
}

// Replaces each group by its members, depth first, and keeps order and duplicates: with G holding
// B and A, the list A, G becomes A, B, A. A group without members adds nothing, so the result can
// be empty for a non-empty input.
QStringList StagesEditorDialog::expandConstraints(const QStringList& names) const
{
    ConstraintDefSet* definitions = requireDefinitions();
    QStringList leaves;
    QSet<QString> expanding;
    // A definition tree that names itself among its members ends instead of recursing for ever.
    auto expand = [&](const QStringList& list, auto& self) -> void {
        for (const QString& name : list) {
            // The definition is looked up before its kind is asked for, so a name without a
            // definition that is no group counts as a single constraint.
            const bool heads = definitions->isGroup(name) ||
                               (definitions->get(name) != nullptr && definitions->data().getKind(name) == 2);
            if (!heads) {
                leaves << name;
                continue;
            }
            // The set holds the groups on the path from the top to here. If G lists G and B, the
            // inner G is skipped and the result is B.
            if (expanding.contains(name))
                continue;
            expanding.insert(name);
            self(definitions->getGroupConstraints(name), self);
            // Taken off the path again, so that a group reached a second time through a sibling is
            // expanded there too.
            expanding.remove(name);
        }
    };
    expand(names, expand);
    return leaves;
}

// Tells how a stage stands to the selection: 1 if it holds every expanded constraint, 0 if none, 2
// if some, -1 if the selection expands to nothing. createStageItem puts 1 and 2 into the affected
// list, 0 and -1 into the other.
int StagesEditorDialog::stageRelation(const QString& stage)
{
    // The stage is read from the model once; from then on the cached contents count. Code that
    // changes a stage's constraints in the model must therefore change the cache as well, or the
    // window goes on showing the old ones.
    if (!mStageContents.contains(stage))
        mStageContents.insert(stage, requireStages()->getStageConstraints(stage));
    const QStringList& members = mStageContents[stage];
    const QStringList related = expandConstraints(mSelected);
    if (related.isEmpty())
        return -1;
    // The first constraint sets the expectation and one that differs makes the relation partial.
    // For a stage with A and B, the selection A, C starts with true, meets false at C and gives 2.
    const bool first = members.contains(related.first());
    for (const QString& name : related)
        if (members.contains(name) != first)
            return 2;
    return first ? 1 : 0;
}

// ---- What the window shows

void StagesEditorDialog::setTitles(const QStringList& constraints)
{
    ConstraintDefSet* definitions = requireDefinitions();
    QStringList shown;
    // Constraints without a definition are left out of the headings, although displayName would
    // have a text for them.
    for (const QString& name : constraints)
        if (definitions->get(name))
            shown << displayName(name);
    const QString joined = shown.join(QStringLiteral(", "));
    // Both values go in with one arg call, so a percent sign and digit in a display name is not
    // taken for a placeholder.
    setWindowTitle(QStringLiteral("%1 %2").arg(text(689, "Selected constraint:"), joined));
    mUi->stageAffectedLabelNames->setText(QStringLiteral("%1 %2").arg(text(692, "Stages containing"), joined));
    mUi->stageNotAffectedLabelNames->setText(QStringLiteral("%1 %2").arg(text(695, "Stages without"), joined));
}

// Red marks a stage with unsaved edits, black one without; a stage with no mark keeps its colour.
// Setting the colour of an item already in a list raises itemChanged, so callers set mUpdating
// first.
void StagesEditorDialog::colourStageItem(QListWidgetItem* item) const
{
    const auto mark = mEditMarks.constFind(stageName(item));
    if (mark == mEditMarks.constEnd())
        return;
    item->setForeground(*mark ? QBrush(Qt::red) : QBrush(Qt::black));
}

void StagesEditorDialog::clearStageLists()
{
    // clear() deletes the items, so the pointer is dropped before it can dangle.
    mCurrentStageItem = nullptr;
    mUi->stagesAffectedListWidget->clear();
    mUi->stagesNotAffectedListWidget->clear();
}

void StagesEditorDialog::showNote(const QString& note)
{
    // The note is stored before it is shown. An empty message makes the status bar report an empty
    // text, and the handler from the constructor would otherwise bring the previous note back.
    mMembershipNote = note;
    mUi->statusbar->showMessage(note);
}

// Rebuilds both stage lists for the current selection and makes the same stage current again, even
// if it has moved to the other list. All stage items are replaced, so item pointers taken before
// the call are invalid after it.
void StagesEditorDialog::refresh()
{
    setTitles(mSelected);
    const bool wasUpdating = std::exchange(mUpdating, true);
    // Puts the flag back on every way out, including the early return below and an exception. It
    // restores the former value rather than false, so a refresh inside another update does not end
    // that update's protection.
    struct Restore {
        bool& flag;
        bool value;
        ~Restore() { flag = value; }
    } restore{mUpdating, wasUpdating};
    // The name and the fact that there was a current stage are read now, because the items are
    // about to be deleted and createStageItem changes mCurrentStageItem for each stage it adds.
    const QString remembered = mCurrentStageItem ? stageName(mCurrentStageItem) : QString();
    const bool hadCurrent = mCurrentStageItem != nullptr;
    clearStageLists();
    AnalysisStages* stages = requireStages();
    QStringList partial;
    const QStringList names = stages->getStageNames();
    for (int i = 0; i < names.size(); ++i) {
        const QString& name = names.at(i);
        const int relation = stageRelation(name);
        // Each new item becomes the current one in turn, so after the loop the last stage is
        // current until the choice below.
        QListWidgetItem* item = createStageItem(name, i);
        if (relation == 2)
            partial << name;
        // A stage seen for the first time counts as unedited; an existing mark stays, so edited
        // stages remain red through a refresh.
        if (!mEditMarks.contains(name))
            mEditMarks.insert(name, false);
        colourStageItem(item);
    }
    if (partial.isEmpty())
        showNote(QString());
    else
        showNote(QStringLiteral("%1 %2: %3")
                     .arg(text(763, "Not all constraints belong to"),
                          partial.size() == 1 ? text(763, "stage") : text(763, "stages"),
                          partial.join(QStringLiteral(", "))));
    QListWidgetItem* chosen = nullptr;
    // Both lists are searched by stored name, because an added or removed constraint may have
    // moved the stage across.
    for (QListWidget* list : {mUi->stagesAffectedListWidget, mUi->stagesNotAffectedListWidget}) {
        if (chosen || !hadCurrent)
            break;
        for (int row = 0; row < list->count() && !chosen; ++row)
            if (stageName(list->item(row)) == remembered)
                chosen = list->item(row);
    }
    // Else the first stage that holds the constraints, else the first of the others.
    for (QListWidget* list : {mUi->stagesAffectedListWidget, mUi->stagesNotAffectedListWidget})
        if (!chosen)
            chosen = list->item(0);
    if (!chosen)
        return;
    chosen->listWidget()->setCurrentItem(chosen);
    // Set by hand, because setCurrentItem raises no signal when the item is already the current
    // one.
    mCurrentStageItem = chosen;
    showStageConstraints(QString());
}

// Here row is the position among all stages, not a row of the list; rowInList converts it. The
// list follows from stageRelation, so for a new stage its cached contents and its model entry must
// exist before the call.
QListWidgetItem* StagesEditorDialog::createStageItem(const QString& stage, int row)
{
    const int relation = stageRelation(stage);
    auto* item = new QListWidgetItem(stage);
    // Must be set before the colouring, which finds the edit mark by the stored name.
    item->setData(StoredNameRole, stage);
    item->setFlags(item->flags() | Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled);
    QListWidget* list =
        relation == 1 || relation == 2 ? mUi->stagesAffectedListWidget : mUi->stagesNotAffectedListWidget;
    ZELK_ASSERT_AS(list != nullptr, "(listWidget != NULL)", StatusInternal);
    // Covers the colouring and the insertion but not the setCurrentItem below, whose handlers are
    // meant to run unless an outer update is going on.
    const bool wasUpdating = std::exchange(mUpdating, true);
    colourStageItem(item);
    list->insertItem(rowInList(list, row), item);
    mUpdating = wasUpdating;
    // Making it current runs the current-row handlers, which take the current item of the other list.
    list->setCurrentItem(item);
    mCurrentStageItem = item;
    showStageConstraints(QString());
    return item;
}

// Fills the two constraint lists from the cached contents. For a stage with A, B, C and the
// selection B, D, the candidates are D, and the included list shows B in bold, then A and C. An
// empty argument means the current stage; without a current stage nothing changes.
void StagesEditorDialog::showStageConstraints(const QString& stage)
{
    if (!mCurrentStageItem)
        return;
    const QString name = stage.isEmpty() ? stageName(mCurrentStageItem) : stage;
    const QStringList members = mStageContents.value(name);
    const QStringList related = expandConstraints(mSelected);
    QStringList candidates;
    QSet<QString> includedRelated;
    for (const QString& constraint : related) {
        if (members.contains(constraint))
            includedRelated.insert(constraint);
        else if (!candidates.contains(constraint))
            candidates << constraint;
    }
    // Items carry their internal names: two constraints may share a display name.
    auto addItem = [this](QListWidget* list, const QString& constraint, bool bold) {
        auto* item = new QListWidgetItem(QLatin1Char(' ') + displayName(constraint), list);
        item->setData(ConstraintNameRole, constraint);
        // Bold is more than looks: on_constraintsInStage_currentItemChanged reads it to decide
        // whether the constraint can be removed.
        if (bold) {
            QFont font = item->font();
            font.setBold(true);
            item->setFont(font);
        }
    };
    mUi->relatedConstraints->clear();
    for (const QString& constraint : candidates)
        addItem(mUi->relatedConstraints, constraint, false);
    mUi->constraintsInStage->clear();
    // Two passes put the constraints that belong to the selection on top; within each part the
    // stage's own order is kept.
    for (const QString& constraint : members)
        if (includedRelated.contains(constraint))
            addItem(mUi->constraintsInStage, constraint, true);
    for (const QString& constraint : members)
        if (!includedRelated.contains(constraint))
            addItem(mUi->constraintsInStage, constraint, false);
    QListWidget* list = mCurrentStageItem->listWidget();
    if (!list)
        return;
    // Colouring is no edit of the item: it must not start the in-place editor.
    const bool wasUpdating = std::exchange(mUpdating, true);
    for (int row = 0; row < list->count(); ++row) {
        QListWidgetItem* item = list->item(row);
        if (!item) {
            // Restored before the assertion, so that a failure leaving the function here does not
            // leave the handlers switched off.
            mUpdating = wasUpdating;
            ZELK_ASSERT_AS(item != nullptr, "(item != NULL)", StatusInternal);
        }
        colourStageItem(item);
        // Called for its side effect: it loads the stage's constraints into the cache if they are
        // not there yet.
        stageRelation(stageName(item));
    }
    mUpdating = wasUpdating;
}

// Mode 1 means a candidate was chosen and allows adding; mode 2 means an included constraint was
// chosen and allows removing; other modes go by what is selected in the two lists. A constraint
// without a definition changes neither headings nor buttons.
void StagesEditorDialog::updateButtons(const QString& constraint, int mode)
{
    if (!requireDefinitions()->get(constraint))
        return;
    setTitles({constraint});
    switch (mode) {
    case 1:
        mUi->addButton->setEnabled(true);
        mUi->deleteButton->setEnabled(false);
        break;
    case 2:
        mUi->addButton->setEnabled(false);
        mUi->deleteButton->setEnabled(true);
        break;
    default: {
        if (!mCurrentStageItem)
            break;
        // With nothing selected both buttons are enabled, since addOrDelete then works on the
        // whole selection. A selected candidate alone leaves Add, a selected included constraint
        // leaves Delete.
        const bool included = !mUi->constraintsInStage->selectedItems().isEmpty();
        const bool candidate = !mUi->relatedConstraints->selectedItems().isEmpty();
        mUi->addButton->setEnabled(!included);
        mUi->deleteButton->setEnabled(included || !candidate);
        break;
    }
    }
}

void StagesEditorDialog::updateActions()
{
    // Copy, rename and delete need a non-empty stage list with the keyboard focus, so moving the
    // focus to a constraint list and choosing there disables them.
    const bool enabled =
        (mUi->stagesAffectedListWidget->hasFocus() && mUi->stagesAffectedListWidget->count() > 0) ||
        (mUi->stagesNotAffectedListWidget->hasFocus() && mUi->stagesNotAffectedListWidget->count() > 0);
    for (QAction* action : {mUi->actionCopy, mUi->actionRename, mUi->actionDelete})
        action->setEnabled(enabled);
}

// Turns a position among all stages into a row of one list. With the order S0, S1, S2, S3 and a
// list showing S0 and S3, position 2 gives row 1: S0 comes before it, S3 does not.
int StagesEditorDialog::rowInList(const QListWidget* list, int orderIndex) const
{
    // A list holds some of the stages: the row after those that come before in the stages' order.
    const QStringList order = requireStages()->getStageNames();
    int row = 0;
    while (row < list->count()) {
        const int position = order.indexOf(stageName(list->item(row)));
        // An item whose stage the model does not know has position -1 and ends the search, so the
        // new item goes in front of it.
        if (position < 0 || position >= orderIndex)
            break;
        ++row;
    }
    return row;
}

QListWidget* StagesEditorDialog::otherStageList(const QListWidget* list) const
{
    return list == mUi->stagesAffectedListWidget ? mUi->stagesNotAffectedListWidget : mUi->stagesAffectedListWidget;
}

QStringList StagesEditorDialog::readBackNames(const QList<QListWidgetItem*>& items) const
{
    QStringList names;
    for (const QListWidgetItem* item : items) {
        // Reads the internal name, since the visible text is a blank plus the display name and
        // could not be looked up. Items without one are skipped.
        const QString name = item->data(ConstraintNameRole).toString();
        if (!name.isEmpty())
            names << name;
    }
    return names;
}

// ---- Operations the constraints page calls

void StagesEditorDialog::setSelectedConstraints(const QStringList& names) { mSelected = names; }

void StagesEditorDialog::show()
{
    // QWidget::show is not virtual, so a call through a QWidget pointer shows the window without
    // this refresh.
    guarded(0, [&] {
        refresh();
        return 0;
    });
    QMainWindow::show();
    raise();
    activateWindow();
    // Enabled whatever has the focus; this lasts until the next updateActions.
    for (QAction* action : {mUi->actionCopy, mUi->actionRename, mUi->actionDelete})
        action->setEnabled(true);
}

void StagesEditorDialog::setSelectedConstraint(const QString& name)
{
    guarded(0, [&] {
        mSelected = QStringList{name};
        // The stages are divided for the constraint the headings name.
        if (isVisible())
            refresh();
        updateButtons(name, 0);
        showStageConstraints(QString());
        return 0;
    });
}

void StagesEditorDialog::onValuesTableView_currentSelectedCellChanged(const QModelIndex& current)
{
    if (!current.isValid())
        return;
    const QVariant value = current.data(Qt::UserRole + 1);
    if (!value.isValid())
        return;
    // The model passes the rule as an untyped pointer. The cast checks nothing, so the cell must
    // hold exactly a ConstraintRef pointer under this role; an empty one is caught below.
    auto* rule = static_cast<ConstraintRef*>(value.value<void*>());
    if (!rule || !rule->data())
        return;
    setSelectedConstraint(rule->data()->getName());
}

// ---- List handlers

void StagesEditorDialog::stageListCurrentItemChanged(QListWidgetItem* current)
{
    // The code itself is moving the current item, and acting here would overwrite the stage it is
    // about to set.
    if (mUpdating)
        return;
    guarded(0, [&] {
        updateActions();
        mCurrentStageItem = current;
        // The list lost its current item, so no stage is current and the constraint lists must not
        // go on showing the old one.
        if (!current) {
            mUi->relatedConstraints->clear();
            mUi->constraintsInStage->clear();
            return 0;
        }
        if (mSelected.size() == 1)
            updateButtons(mSelected.first(), 0);
        showStageConstraints(QString());
        return 0;
    });
}

void StagesEditorDialog::on_stagesAffectedListWidget_currentItemChanged(QListWidgetItem* current, QListWidgetItem*)
{
    stageListCurrentItemChanged(current);
}

void StagesEditorDialog::on_stagesNotAffectedListWidget_currentItemChanged(QListWidgetItem* current, QListWidgetItem*)
{
    stageListCurrentItemChanged(current);
}

// Keeps one current stage across both lists. Unlike the other stage handlers it does not test
// mUpdating, so it also clears the other list while refresh and createStageItem choose items.
void StagesEditorDialog::stageListCurrentRowChanged(QListWidget* list, int row)
{
    // A negative row means this list has just lost its current item, often through the call below
    // for the other list. Returning here stops the two lists from clearing each other in turn.
    if (row < 0)
        return;
    guarded(0, [&] {
        QListWidgetItem* item = list->item(row);
        ZELK_ASSERT_AS(item != nullptr, "(item != NULL)", StatusInternal);
        // The other list gives up its current item; that is no choice of the user's.
        QListWidget* other = otherStageList(list);
        // Without the flag the other list's currentItemChanged would set mCurrentStageItem to null
        // and empty the constraint lists.
        const bool wasUpdating = std::exchange(mUpdating, true);
        other->setCurrentItem(nullptr);
        other->clearSelection();
        mUpdating = wasUpdating;
        mCurrentStageItem = item;
        showStageConstraints(QString());
        return 0;
    });
}

void StagesEditorDialog::on_stagesAffectedListWidget_currentRowChanged(int row)
{
    stageListCurrentRowChanged(mUi->stagesAffectedListWidget, row);
}

void StagesEditorDialog::on_stagesNotAffectedListWidget_currentRowChanged(int row)
{
    stageListCurrentRowChanged(mUi->stagesNotAffectedListWidget, row);
}

// A null list means that the current stage stays and its constraints are just shown again; the
// click and change handlers pass it with row 0 to get past the test for a negative row.
void StagesEditorDialog::showStageOfRow(QListWidget* list, int row)
{
    if (mUpdating || row < 0)
        return;
    guarded(0, [&] {
        if (list)
            mCurrentStageItem = list->item(row);
        showStageConstraints(QString());
        return 0;
    });
}

void StagesEditorDialog::show_affected_constraints(int row) { showStageOfRow(mUi->stagesAffectedListWidget, row); }

void StagesEditorDialog::show_not_affected_constraints(int row)
{
    showStageOfRow(mUi->stagesNotAffectedListWidget, row);
}

void StagesEditorDialog::show_constraintsClicked(QListWidgetItem*) { showStageOfRow(nullptr, 0); }

void StagesEditorDialog::show_constraintsItemChanged(QListWidgetItem*) { showStageOfRow(nullptr, 0); }

void StagesEditorDialog::startRename(QListWidgetItem* item)
{
    if (!item || !item->listWidget())
        return;
    // Set before the editor opens, because the typed name comes back through listWidgetEditEnd,
    // and renameCurrentStage applies it to whatever stage is current then.
    mCurrentStageItem = item;
    item->listWidget()->editItem(item);
}

void StagesEditorDialog::stageItemChanged(QListWidgetItem* item)
{
    if (mUpdating || !item || !item->listWidget())
        return;
    // The editor that changed the text is still open while it commits: no second one.
    QListWidget* list = item->listWidget();
    if (list->indexWidget(list->indexFromItem(item)))
        return;
    startRename(item);
}

void StagesEditorDialog::on_stagesAffectedListWidget_itemChanged(QListWidgetItem* item) { stageItemChanged(item); }

void StagesEditorDialog::on_stagesNotAffectedListWidget_itemChanged(QListWidgetItem* item) { stageItemChanged(item); }

void StagesEditorDialog::on_constraintsInStage_currentItemChanged(QListWidgetItem* current, QListWidgetItem*)
{
    guarded(0, [&] {
        if (!mSelected.isEmpty())
            updateButtons(mSelected.first(), 2);
        // Must follow updateButtons, which enables the button for any included constraint. This
        // narrows it to constraints shown in bold, those of the current selection.
        mUi->deleteButton->setEnabled(current && current->font().bold());
        updateActions();
        return 0;
    });
}

void StagesEditorDialog::on_relatedConstraints_currentItemChanged(QListWidgetItem*, QListWidgetItem*)
{
    guarded(0, [&] {
        if (!mSelected.isEmpty())
            updateButtons(mSelected.first(), 1);
        updateActions();
        return 0;
    });
}

void StagesEditorDialog::on_addButton_clicked()
{
    guarded(0, [&] {
        addOrDelete(true);
        // addOrDelete has rebuilt the constraint lists, so nothing is selected in them and mode 0
        // enables both buttons again.
        if (mSelected.size() == 1)
            updateButtons(mSelected.first(), 0);
        return 0;
    });
}

void StagesEditorDialog::on_deleteButton_clicked()
{
    guarded(0, [&] {
        addOrDelete(false);
        if (mSelected.size() == 1)
            updateButtons(mSelected.first(), 0);
        return 0;
    });
}

// Runs when an in-place editor closes. By then the item's text may already be the typed one, while
// its stored name is still the old one; renameCurrentStage relies on that difference.
void StagesEditorDialog::listWidgetEditEnd(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    // Escape leaves the name as it was.
    if (hint == QAbstractItemDelegate::RevertModelCache)
        return;
    auto* edit = qobject_cast<QLineEdit*>(editor);
    if (!edit)
        return;
    const QString typed = edit->text();
    guarded(0, [&] {
        renameCurrentStage(typed);
        return 0;
    });
}

// ---- Actions

void StagesEditorDialog::on_actionAbout_triggered()
{
    guarded(0, [&] {
        ZELK_RAISE_ON_FAILURE(gns__ver_show_about_dialog(this, gui__qt_show_about_window));
        return 0;
    });
}

void StagesEditorDialog::on_actionView_Help_triggered() { gui__util_help_show("Selected constraint*"); }

void StagesEditorDialog::on_actionSave_triggered()
{
    guarded(0, [&] { return saveStages() ? 0 : 1; });
}

void StagesEditorDialog::on_actionSave_All_triggered() { on_actionSave_triggered(); }

void StagesEditorDialog::on_actionNew_triggered()
{
    guarded(0, [&] {
        addNewStage();
        return 0;
    });
}

void StagesEditorDialog::on_actionDelete_triggered()
{
    guarded(0, [&] {
        deleteCurrentStage();
        return 0;
    });
}

void StagesEditorDialog::on_actionCopy_triggered()
{
    guarded(0, [&] {
        copyCurrentStage();
        return 0;
    });
}

void StagesEditorDialog::on_actionRename_triggered()
{
    if (mCurrentStageItem && mCurrentStageItem->listWidget())
        startRename(mCurrentStageItem);
}

void StagesEditorDialog::on_actionClose_triggered() { close(); }

// ---- Stage operations

void StagesEditorDialog::addOrDelete(bool add)
{
    if (!mCurrentStageItem)
        return;
    QList<QListWidgetItem*> items = mUi->relatedConstraints->selectedItems();
    if (!add && items.isEmpty())
        items = mUi->constraintsInStage->selectedItems();
    QStringList names = expandConstraints(readBackNames(items));
    // Nothing chosen: every candidate is added, every related constraint removed.
    if (names.isEmpty())
        names = expandConstraints(mSelected);
    const QString stage = stageName(mCurrentStageItem);
    // Works on a copy of the cached list, which then goes back to the cache and to the model. Both
    // are needed: the window shows the cache, while other users of the stages see the model.
    QStringList members = mStageContents.value(stage);
    UlmarGenerics::StringHelpers::mergeLists(add ? 1 : 0, names, members);
    mStageContents.insert(stage, members);
    showStageConstraints(QString());
    // Marked before the refresh, which colours by this mark; saveStages also picks its stages by
    // it.
    mEditMarks.insert(stage, true);
    requireStages()->setStageConstraints(stage, members);
    refresh();
}

void StagesEditorDialog::addNewStage() { newStage(false); }

void StagesEditorDialog::copyCurrentStage() { newStage(true); }

// Adds an empty stage or a copy of the current one right behind the current stage, or at the front
// if there is none. The cache, the mark and the model are filled before the item is made, because
// placing and colouring it reads all three.
void StagesEditorDialog::newStage(bool copy)
{
    AnalysisStages* stages = requireStages();
    const QString current = mCurrentStageItem ? stageName(mCurrentStageItem) : QString();
    if (copy && !mCurrentStageItem)
        return;
    const QString base = copy ? current : QStringLiteral("NewStage");
    const QStringList members = copy ? mStageContents.value(current) : QStringList();
    // A name the window knows or the stages hold is taken: inserting it would replace that stage.
    const QStringList held = stages->getStageNames();
    QString name;
    // The number is appended directly to the base: new stages become NewStage0, NewStage1 and so
    // on, and a copy of S1 is called S10, or S11 if S10 is taken.
    for (int n = 0;; ++n) {
        name = base + QString::number(n);
        if (!mEditMarks.contains(name) && !held.contains(name))
            break;
    }
    mStageContents.insert(name, members);
    mEditMarks.insert(name, true);
    AnalysisStage* currentStage = current.isEmpty() ? nullptr : stages->getStage(current);
    // With the current stage at order index 2, the new stage goes to 3.
    const int index = currentStage ? currentStage->getOrderIndex() + 1 : 0;
    ZELK_ASSERT_AS(stages->insertStage(name, index) != nullptr, "(aStage != NULL)", StatusInternal);
    // The copy's constraints are the stage's at once, so that a run by stages sees what the window shows.
    if (copy && !members.isEmpty())
        stages->setStageConstraints(name, members);
    stages->setModified(true);
    QListWidgetItem* item = nullptr;
    if (!copy) {
        item = createStageItem(name, index);
    } else {
        // A copy has the same constraints as its source, so it belongs in the source's list and
        // the relation need not be worked out again.
        QListWidget* list = mCurrentStageItem->listWidget();
        ZELK_ASSERT_AS(list != nullptr, "(listWidget != NULL)", StatusInternal);
        item = new QListWidgetItem(name);
        item->setData(StoredNameRole, name);
        item->setFlags(item->flags() | Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled);
        const bool wasUpdating = std::exchange(mUpdating, true);
        colourStageItem(item);
        list->insertItem(rowInList(list, index), item);
        mUpdating = wasUpdating;
        list->setCurrentItem(item);
        mCurrentStageItem = item;
        showStageConstraints(QString());
    }
    reassignIndexes(index, true);
    QListWidget* list = item->listWidget();
    list->setFocus();
    // The item is already current, and choosing it again would raise no signal. Dropping it first
    // makes the handlers run once more, now with the focus on the list, so updateActions can
    // enable the stage actions.
    list->setCurrentItem(nullptr);
    list->setCurrentItem(item);
}

void StagesEditorDialog::renameCurrentStage(const QString& newName)
{
    if (!mCurrentStageItem)
        return;
    // The item's text cannot tell the old name, since the editor may have changed it; the stored
    // name can.
    QListWidgetItem* item = mCurrentStageItem;
    const QString old = item->data(StoredNameRole).toString();
    AnalysisStages* stages = requireStages();
    if (old == newName)
        return;
    auto putBack = [&](const QString& reason) {
        // setText raises itemChanged, which would otherwise open the editor again through
        // stageItemChanged.
        const bool wasUpdating = std::exchange(mUpdating, true);
        item->setText(old);
        mUpdating = wasUpdating;
        mUi->statusbar->showMessage(reason, kPassingMessageMs);
    };
    // A name of blanks alone is refused; blanks around other text are kept as typed.
    if (newName.trimmed().isEmpty()) {
        putBack(text(771, "A stage needs a name: the stage keeps its name."));
        return;
    }
    // Both places are checked, because the rename moves the cached contents to the new name and
    // would overwrite those of a stage already there.
    if (mStageContents.contains(newName) || stages->getStage(newName)) {
        putBack(text(772, "A stage named %1 exists already: the stage keeps its name.").arg(newName));
        return;
    }
    stages->renameStage(old, newName);
    stages->setModified(true);
    // Moves the contents under the new name in one step, so unsaved constraint edits survive the
    // rename.
    mStageContents.insert(newName, mStageContents.take(old));
    mEditMarks.remove(old);
    mEditMarks.insert(newName, true);
    const bool wasUpdating = std::exchange(mUpdating, true);
    item->setText(newName);
    // Needed before the refresh, which finds the current stage again by its stored name. With the
    // old name no item would match and the first stage would be chosen instead. The refresh then
    // deletes this item.
    item->setData(StoredNameRole, newName);
    mUpdating = wasUpdating;
    refresh();
}

void StagesEditorDialog::deleteCurrentStage()
{
    AnalysisStages* stages = requireStages();
    if (!mCurrentStageItem)
        return;
    const QString name = stageName(mCurrentStageItem);
    AnalysisStage* stage = stages->getStage(name);
    ZELK_ASSERT_AS(stage != nullptr, "(aStage != NULL)", StatusInternal);
    if (askMessageBox(this, QMessageBox::Warning, text(213, "Remove stage"),
                      text(214, "Are you sure to delete stage %1?").arg(name), QMessageBox::Ok | QMessageBox::Cancel,
                      QMessageBox::Cancel) != QMessageBox::Ok)
        return;
    // Read while the stage is still in the model; the indexes are shifted from this position after
    // the removal.
    const int order = stage->getOrderIndex();
    stages->removeStage(name);
    stages->setModified(true);
    mStageContents.remove(name);
    mEditMarks.remove(name);
    QListWidgetItem* item = mCurrentStageItem;
    QListWidget* list = item->listWidget();
    ZELK_ASSERT_AS(list != nullptr, "(listWidget != NULL)", StatusInternal);
    // The list's next current item reaches the handlers; this one is gone.
    mCurrentStageItem = nullptr;
    // takeItem hands the item over to the caller, who has to delete it. It may also make a
    // neighbour current, so mCurrentStageItem must not be reset after this line.
    delete list->takeItem(list->row(item));
    reassignIndexes(order, false);
    if (list->count() == 0)
        mUi->actionDelete->setEnabled(false);
    updateActions();
}

// The index is where a stage was inserted or removed, and the flag tells which of the two
// happened.
void StagesEditorDialog::reassignIndexes(int index, bool added)
{
    guarded(0, [&] {
        requireStages()->shiftOrderIndexes(index, added);
        return 0;
    });
}

// Returns true if the stages are stored or nothing was modified, false if storing failed;
// closeEvent keeps the window open on false.
bool StagesEditorDialog::saveStages()
{
    AnalysisStages* stages = requireStages();
    if (!stages->isModified())
        return true;
    QStringList edited;
    // Passes on stages that are marked as edited and still in the model. Their names are collected
    // so that the marks can be cleared later, once the save has succeeded.
    for (auto mark = mEditMarks.cbegin(); mark != mEditMarks.cend(); ++mark)
        if (mark.value() && stages->getStage(mark.key())) {
            stages->addStageConstraints(mark.key(), mStageContents.value(mark.key()));
            edited << mark.key();
        }
    // A failure is shown and changes nothing: the marks and the change flags stay.
    const int status = facade()->saveAnalysisStages(stages);
    if (status != 0) {
        // The failure is raised inside its own guarded call, so that this function can still
        // return false to its caller.
        guarded(0, [&] {
            ZELK_RAISE_ON_FAILURE(status);
            return 0;
        });
        return false;
    }
    stages->setModified(false);
    for (const QString& name : edited)
        mEditMarks.insert(name, false);
    // Recolours the saved stages from red to black.
    refresh();
    return true;
}

void StagesEditorDialog::onParentEditor_saveDataRequest(const QString&)
{
    guarded(0, [&] { return saveStages() ? 0 : 1; });
}

void StagesEditorDialog::onParentEditor_reloadDataRequest(const QString&)
{
    guarded(0, [&] {
        // The reset comes before the clearing, so a failure raised here leaves the cached contents
        // and marks in place.
        ZELK_RAISE_ON_FAILURE(facade()->resetAnalysisStages());
        // What the window held are the edits the reload dropped: it shows the stored stages.
        mStageContents.clear();
        mEditMarks.clear();
        if (isVisible())
            refresh();
        return 0;
    });
}

void StagesEditorDialog::closeEvent(QCloseEvent* event)
{
    // The lambda's result decides whether the window closes. Save closes if saveStages succeeds,
    // Close drops the edits, and any other answer keeps the window open.
    const bool closing = guarded(false, [&] {
        AnalysisStages* stages = requireStages();
        if (stages->isModified()) {
            const int answer = askMessageBox(this, QMessageBox::Warning, text(334, "Stage Editor"),
                                             text(335, "Stages are not saved. Do you want to quit without saving?"),
                                             QMessageBox::Save | QMessageBox::Close | QMessageBox::Cancel);
            if (answer == QMessageBox::Save) {
                // A save that failed keeps the window and its edits.
                if (!saveStages())
                    return false;
            } else if (answer != QMessageBox::Close) {
                return false;
            }
        }
        // Runs after a save as well as after dropped edits, so the next opening starts from a
        // freshly reset stages object in each case.
        ZELK_RAISE_ON_FAILURE(facade()->resetAnalysisStages());
        // Nothing unsaved remains: the stored stages are what the window shows next time.
        mStageContents.clear();
        // The selection goes too. If the window is shown again before a new one is set,
        // stageRelation gives -1 for each stage and they all land in the list of stages without
        // the constraint.
        mSelected.clear();
        mEditMarks.clear();
        return true;
    });
    if (!closing) {
        event->ignore();
        return;
    }
    event->accept();
}

} // namespace ZELK
