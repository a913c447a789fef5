// The constraints page's buttons and tree actions: which of them a constraint allows (with the
// reason as tool-tip), the affecting-factors dialog with its limits, the tolerances dialog, the
// stages window, the windows narrowed to the selected constraints, and the copying of a changed
// two-dimensional cell into the tables of the constraint's other sides.
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTreeWidget>

#include "ConstraintsEditorUI_ui.h"
#include "zelk_2dtable.h"
#include "zelk_2dtablewidgets.h"
#include "zelk_acmodel.h"
#include "zelk_afeditor.h"
#include "zelk_classificationattributemodel.h"
#include "zelk_constraintdef.h"
#include "zelk_constraintswidgets.h"
#include "zelk_errors.h"
#include "zelk_manager.h"
#include "zelk_messagebox.h"
#include "zelk_proxy.h"
#include "zelk_rulestore.h"
#include "zelk_stageseditor.h"

namespace ZELK {

namespace {

constexpr const char* kComponent = "zelk_constraintswidgets";
// Status of the facade's affecting-factor limits: the dialog opens again after the warning.
constexpr int StatusTooManyFactors = 876009;
constexpr int StatusTooManyAreaFactors = 876010;
// Here the two maxima just fill in the warning texts. Whether a limit is exceeded is decided
// behind setConstraintAffectingFactors, which answers with one of the two statuses above, so these
// numbers have to agree with the limits applied there.
constexpr int MaxFactors = 7;
constexpr int MaxAreaFactors = 1;
// The factor whose value text is a pair such as "Leaded-Unleaded". copyCellToOtherSides finds the
// constraint's other sides by it.
const QString kSideFactor = QStringLiteral("cside_double");

QString text(int id, const char* english) { return catalogText(kComponent, id, english); }

SingleToneManager* manager() { return SingleToneManager::GetInstance(); }

QString nameOf(const QTreeWidgetItem* item) { return item->data(0, ACTableModel::RuleRole).toString(); }

// The rule data is asked of the manager at each call and not kept, as another set can become
// current between two calls. A missing set or missing data ends in the assertion, so callers use
// the pointer without testing it.
ConstraintRefSetData* currentRules()
{
    ConstraintRefSet* rules = manager()->getConstraintRefSet();
    ZELK_ASSERT_AS(rules != nullptr && rules->data() != nullptr, "(constraintRefSet != NULL)", StatusInternal);
    return rules->data();
}

void setButton(QPushButton* button, bool enabled, const QString& tip)
{
    button->setEnabled(enabled);
    button->setToolTip(tip);
}

// The sides ("Leaded-Unleaded" and the like) that a cell between the two package types shares with
// the side given: a symmetrical package type looks alike leaded or not.
QStringList sidesSharingTheCell(const QString& side, bool firstSymmetrical, bool secondSymmetrical)
{
    // A text that is not two parts around one hyphen gives an empty list, which
    // copyCellToOtherSides takes as nothing to copy.
    const QStringList parts = side.split(QLatin1Char('-'));
    if (parts.size() != 2)
        return {};
    // The result says whether the word was recognised, and the reference receives which of the two
    // it is. An unknown word thus makes the whole list empty instead of counting as unleaded.
    auto leaded = [](const QString& part, bool& isLeaded) {
        if (part.compare(QLatin1String("leaded"), Qt::CaseInsensitive) == 0)
            isLeaded = true;
        else if (part.compare(QLatin1String("unleaded"), Qt::CaseInsensitive) == 0)
            isLeaded = false;
        else
            return false;
        return true;
    };
    bool first = false;
    bool second = false;
    if (!leaded(parts.at(0), first) || !leaded(parts.at(1), second))
        return {};
    // The sides are built with these spellings whatever the case of the text given.
    // copyCellToOtherSides compares them case-sensitively with the factor texts of the other
    // rules, so another spelling here would find no rule.
    const QString l = QStringLiteral("Leaded");
    const QString u = QStringLiteral("Unleaded");
    QStringList sides;
    auto add = [&sides](const QString& s) {
        if (!sides.contains(s))
            sides << s;
    };
    if (firstSymmetrical && secondSymmetrical) {
        for (const QString& a : {l, u})
            for (const QString& b : {l, u})
                add(a + '-' + b);
        return sides;
    }
    // The first half varies and the second is kept: "Unleaded-Leaded" gives "Leaded-Leaded" and
    // "Unleaded-Leaded".
    if (firstSymmetrical) {
        add(l + '-' + (second ? l : u));
        add(u + '-' + (second ? l : u));
    }
    // The mirror case keeps the first half: "Leaded-Unleaded" gives "Leaded-Leaded" and
    // "Leaded-Unleaded".
    if (secondSymmetrical) {
        add((first ? l : u) + '-' + l);
        add((first ? l : u) + '-' + u);
    }
    return sides;
}

} // namespace

// ---- Enabling

void ACEditor::updateButtons(const QString& name, bool isGroup)
{
    ConstraintDefSet* definitions = manager()->getConstraintDefSet();
    ZELK_ASSERT_AS(definitions != nullptr, "(constraintDefSet != NULL)", StatusInternal);
    // Counted as the set holds them: counting makes no rule (the values table makes a shown
    // constraint's rules, and the buttons are set again after it).
    bool hasValues = false;
    // A failed count is reported and taken as no values, so the buttons are still set for this
    // constraint and do not stay as the previous one left them.
    try {
        ConstraintRefSetData* rules = currentRules();
        if (isGroup) {
            for (const QString& member : definitions->getGroupMembers(name))
                hasValues = hasValues || rules->getRuleCount(member) > 0;
        } else {
            hasValues = rules->getRuleCount(name) > 0;
        }
    } catch (...) {
        reportCurrentException();
        hasValues = false;
    }

    IConstraintDef* definition = isGroup ? nullptr : definitions->get(name);
    if (isGroup) {
        setButton(mUi->editAffectingFactorsPushButton, false,
                  text(2090, "Factors cannot be defined for a Constraint Group"));
    } else if (definition && definition->data()->constraintTypeName() == QLatin1String("Leaf") &&
               !definitions->isGroup(definition->data()->group())) {
        // A Leaf is refused when its group() is not a group of the definition set, that is, when
        // it stands under a parent constraint. A Leaf standing directly in a group passes the test
        // and may have factors.
        setButton(mUi->editAffectingFactorsPushButton, false,
                  text(2109, "Factors can only be defined for Parent Constraints"));
    } else {
        setButton(mUi->editAffectingFactorsPushButton, true,
                  text(2109, "Add or remove the Factors affecting the constraint values."));
    }

    mUi->editStagesPushButton->setToolTip(isGroup ? text(2127, "Design stages cannot be defined for a Constraint Group")
                                                  : text(2147, "Add or remove constraints to design stages."));

    // The order of these tests matters: the rule data is asked for a range after groups and
    // constraints without values have been turned away.
    if (isGroup) {
        setButton(mUi->classificationAttributePushButton, false,
                  text(2184, "Classification is not available for a Constraint Group"));
    } else if (!hasValues) {
        setButton(mUi->classificationAttributePushButton, false,
                  text(2201, "Range tolerances editing is not available for a Constraint which its values are not "
                             "defined"));
    } else {
        // The range of the set being edited: its rule data knows the constraint's categories.
        const int range = guarded(-1, [&] { return currentRules()->checkCategoryRange(name); });
        if (range == 2 || range == 3)
            setButton(mUi->classificationAttributePushButton, false,
                      text(2192, "No range exists for boolean (on/off) constraints."));
        else
            setButton(mUi->classificationAttributePushButton, true,
                      text(2196, "Edit range tolerances for the current selected Constraint"));
    }

    // A group can be run as soon as one of its members has values, since hasValues is gathered
    // over the members.
    if (hasValues)
        setButton(mUi->runConstraintsPushButton, true, text(2172, "Run Analysis for the current selected Constraint"));
    else
        setButton(mUi->runConstraintsPushButton, false,
                  text(2172, "Analysis cannot be ran for a Constraint which its values are not defined"));
}

void ACEditor::updateButtonsForSelection()
{
    const QList<QTreeWidgetItem*> selected = mUi->constraintsTreeWidget->selectedItems();
    if (selected.isEmpty()) {
        mUi->editAffectingFactorsPushButton->setEnabled(false);
        mUi->classificationAttributePushButton->setEnabled(false);
        return;
    }
    // With several items selected the current one decides, as it is also the one that the factors
    // and tolerances dialogs work on.
    QTreeWidgetItem* item = selected.size() == 1 ? selected.first() : mUi->constraintsTreeWidget->currentItem();
    if (!item)
        return;
    updateButtons(nameOf(item), item->type() == GroupItemType);
}

void ACEditor::on_constraintsTreeWidget_itemSelectionChanged()
{
    // The slots run their work inside guarded, so that a failed assertion or status does not
    // travel as an exception through Qt's signal delivery. guarded hands back a value, which is
    // why the lambdas return 0.
    guarded(0, [&] {
        updateButtonsForSelection();
        return 0;
    });
}

// ---- Affecting factors

void ACEditor::on_editAffectingFactorsPushButton_clicked()
{
    guarded(0, [&] {
        editAffectingFactors();
        return 0;
    });
}

// Works in rounds: the dialog is filled from the current rules, the ticked factors are merged with
// those the constraint holds, and the result is offered to the facade. A limit status leads to a
// warning and another round; cancelling, success or a raised failure ends the loop. Nothing is
// stored before the facade accepts the merged list.
void ACEditor::editAffectingFactors()
{
    QTreeWidgetItem* item = mUi->constraintsTreeWidget->currentItem();
    if (!item)
        return;
    const QString name = nameOf(item);
    const QString shown = item->text(0);
    if (!mFactorsDialog) {
        mFactorsDialog = new AffectingFactorsDialog(this, Qt::WindowTitleHint | Qt::WindowSystemMenuHint);
        mFactorsDialog->setWindowIcon(mUi->editAffectingFactorsPushButton->icon());
    }
    SingleToneManager* facade = manager();
    // Job and Area factors; a step constraint adds Step ones, a layer constraint Step and Layer.
    int mask = 1 + 32;
    // The numbers are bits that are added up: 33 for an ordinary constraint, 35 for entity type 2
    // and 43 for entity type 8.
    const int entityType = facade->getConstraintEntityType(name);
    if (entityType == 2)
        mask = 1 + 2 + 32;
    else if (entityType == 8)
        mask = 1 + 2 + 8 + 32;
    // A warning about a limit opens the dialog again, prepared afresh from the constraint's rules.
    QStringList offered;
    for (;;) {
        const QString setName = facade->getCurrentSupplierName();
        if (!setName.isEmpty()) {
            offered = QStringList{QStringLiteral("PMC")} + facade->getSupplierFactorNames(setName, mask);
            for (const QString& fixed : facade->getAffectingFactors(QString(), 0))
                offered.removeAll(fixed);
            // These two are not offered, which also protects them: a constraint that holds one
            // keeps it in the merge below, because a factor missing from the offer cannot be
            // unticked.
            offered.removeAll(QStringLiteral("LayerCount"));
            offered.removeAll(QStringLiteral("MinCopperWeight"));
            mFactorsDialog->setFactors(shown, offered, currentRules()->getFactorNames(name));
        }
        if (runModalDialog(*mFactorsDialog) != QDialog::Accepted)
            return;
        if (mModel)
            mModel->resetColumnCache();
        // The entries handed out by the dialog belong to this method, so the ticked names are
        // copied before qDeleteAll frees them.
        QList<AffectingFactorsDialog::FactorEntry*> entries;
        mFactorsDialog->checkedFactors(entries);
        QStringList picked;
        for (const AffectingFactorsDialog::FactorEntry* entry : entries)
            if (entry->checked)
                picked << entry->name;
        qDeleteAll(entries);
        // A factor the dialog does not offer stays the constraint's (dropping it would drop the
        // values by it); those it keeps stay in their order, the new ones follow.
        QStringList checked;
        // Example: the constraint holds A, B, C, of which C is not offered, and the user ticks B
        // and D. A was offered and not ticked, so it goes; B and C stay in their order and D
        // follows, giving B, C, D.
        for (const QString& held : currentRules()->getFactorNames(name))
            if (picked.contains(held) || !offered.contains(held))
                checked << held;
        for (const QString& factor : picked)
            if (!checked.contains(factor))
                checked << factor;
        bool changed = false;
        const int status = facade->setConstraintAffectingFactors(name, checked, &changed);
        QString warning;
        if (status == StatusTooManyFactors) {
            warning = QStringLiteral("%1 %2")
                          .arg(text(1406, "Maximum number of Factors per Constraint permitted is "))
                          .arg(MaxFactors);
        } else if (status == StatusTooManyAreaFactors) {
            warning =
                QStringLiteral("%1 %2.\n")
                    .arg(text(1410, "Maximum number of Area Factors per Constraint permitted is "))
                    .arg(MaxAreaFactors) +
                QStringLiteral("%1 %2").arg(text(1411, "Area Factors selected: "),
                                            facade->getAreaFactorNames(checked, setName).join(QStringLiteral(", ")));
        } else {
            // The two limit statuses are dealt with above; another failure leaves here as an
            // exception, before the table and the tree are refreshed.
            ZELK_RAISE_ON_FAILURE(status);
            if (changed)
                emit dataChangedRequest(setName, true);
            // The buttons come last, because showing the values can make the constraint's rules
            // for its new factors, and updateButtons counts those rules.
            showConstraintValues(item);
            updateTreeStyles();
            updateButtons(name, false);
            return;
        }
        askMessageBox(mParentEditor ? mParentEditor : this, QMessageBox::Warning, text(1414, "Constraints"), warning,
                      QMessageBox::Ok);
    }
}

// ---- Tolerances

void ACEditor::on_classificationAttributePushButton_clicked()
{
    guarded(0, [&] {
        QTreeWidgetItem* item = mUi->constraintsTreeWidget->currentItem();
        if (!item)
            return 0;
        const QString name = nameOf(item);
        if (!mTolerancesDialog) {
            mTolerancesDialog =
                new ClassificationAttributeEditor(this, Qt::WindowTitleHint | Qt::WindowSystemMenuHint, name);
            mTolerancesDialog->setWindowIcon(mUi->classificationAttributePushButton->icon());
        } else {
            mTolerancesDialog->setConstraintName(name);
        }
        // As the dialog's own exec, through the one modal runner; however it closes, the values
        // table shows the stored values again.
        mTolerancesDialog->prepare();
        runModalDialog(*mTolerancesDialog);
        mTolerancesDialog->showStoredValues();
        return 0;
    });
}

// ---- Stages

void ACEditor::on_editStagesPushButton_clicked()
{
    guarded(0, [&] {
        openStagesEditor();
        return 0;
    });
}

void ACEditor::on_actionEditStages_triggered() { on_editStagesPushButton_clicked(); }

void ACEditor::openStagesEditor()
{
    QStringList names;
    for (QTreeWidgetItem* item : mUi->constraintsTreeWidget->selectedItems())
        names << nameOf(item);
    // The window is made at first use and its signals are connected along with it; connecting at
    // each call would deliver one change several times. It is not modal, so the page goes on
    // telling it which constraint and row are current.
    if (!mStagesEditor) {
        mStagesEditor =
            new StagesEditorDialog(this, Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
        mStagesEditor->setWindowIcon(mUi->actionEditStages->icon());
        connect(mStagesEditor, &StagesEditorDialog::dataChangedRequest, this, &ACEditor::onStagesEditor_dataChanged);
        connect(mStagesEditor, &StagesEditorDialog::setConstraintFilterRequest, this,
                &ACEditor::setConstraintFilterSlot);
    }
    mStagesEditor->setSelectedConstraints(names);
    mStagesEditor->show();
}

void ACEditor::onStagesEditor_dataChanged() { emit dataChangedRequest(manager()->getCurrentSupplierName(), true); }

// ---- Windows narrowed to the selected constraints

void ACEditor::on_actionOpenACM_triggered()
{
    guarded(0, [&] {
        openFilteredWindow(true);
        return 0;
    });
}

void ACEditor::on_actionAssign_Attributes_triggered()
{
    guarded(0, [&] {
        openFilteredWindow(false);
        return 0;
    });
}

void ACEditor::openFilteredWindow(bool configuration)
{
    QStringList names;
    for (QTreeWidgetItem* item : mUi->constraintsTreeWidget->selectedItems())
        names << nameOf(item);
    // The names travel as one text, for example "a|b". Both byte arrays are named locals because
    // the pointers from constData have to stay valid until the call returns.
    const QByteArray constraints = names.join(QLatin1Char('|')).toLocal8Bit();
    const QByteArray setName = manager()->getCurrentSupplierName().toLocal8Bit();
    ZELK_RAISE_ON_FAILURE(configuration
                              ? zelk__proxy_open_filtered_acm(nullptr, constraints.constData(), setName.constData())
                              : zelk__proxy_open_filtered_dprs(constraints.constData(), setName.constData()));
}

// ---- A changed two-dimensional cell

void ACEditor::on_twoDDataModelChanged(int row, const QString& type1, int col, const QString& type2, const QString&)
{
    guarded(0, [&] {
        copyCellToOtherSides(row, type1, col, type2);
        return 0;
    });
}

void ACEditor::copyCellToOtherSides(int row, const QString& type1, int col, const QString& type2)
{
    // The grid is disabled while two or more rows are selected, so the first row here is the one
    // whose table was edited.
    const QModelIndexList rows = selectedValueRows();
    if (rows.isEmpty())
        return;
    auto* rule = static_cast<ConstraintRef*>(rows.first().data(ACTableModel::RuleRole).value<void*>());
    ConstraintRefData* ruleData = rule ? rule->data() : nullptr;
    ConstraintRefSet* ruleSet = manager()->getConstraintRefSet();
    ConstraintRefSetData* rules = ruleSet ? ruleSet->data() : nullptr;
    TwoDTableDataSet* tables = manager()->getTwoDTableDataSet();
    if (!ruleData || !rules || !tables)
        return;
    const bool firstSymmetrical = rules->isSymmetric(type1);
    const bool secondSymmetrical = rules->isSymmetric(type2);
    if (!firstSymmetrical && !secondSymmetrical)
        return;
    const QString constraint = ruleData->getName();
    // Without the side factor the constraint has no tables for other sides, so there is nowhere to
    // copy to.
    if (!rules->getFactorNames(constraint).contains(kSideFactor))
        return;
    if (!ruleData->getFactor(kSideFactor))
        return;
    const QStringList sides =
        sidesSharingTheCell(ruleData->getFactorValueText(kSideFactor, mUnits), firstSymmetrical, secondSymmetrical);
    if (sides.isEmpty())
        return;
    // The value as the edited table stores it (in the set's units), not as it was typed.
    TwoDTableData* edited = tables->findTable(ruleData->getRuleKey());
    // The edited table is looked up without being made, since a missing one has no value to copy.
    // A table of another side is made in the loop if needed, so that it can take the value.
    if (!edited)
        return;
    const QVariant value = edited->getValue(row, col);
    // Only the edited constraint's own factor combinations take it.
    const QMap<KeyType, ConstraintRef*> values = rules->getFullValueMap(constraint);
    // Example: the edited rule has the side "Leaded-Unleaded" and the first type is symmetrical.
    // Rules of this constraint with "Unleaded-Unleaded" take the cell too, while those with
    // "Leaded-Leaded" are passed over.
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (it.key() == ruleData->getRuleKey() || it.key().mConstraintId != ruleData->getRuleKey().mConstraintId)
            continue;
        ConstraintRefData* other = it.value() ? it.value()->data() : nullptr;
        if (!other || !other->getFactor(kSideFactor) ||
            !sides.contains(other->getFactorValueText(kSideFactor, mUnits), Qt::CaseSensitive))
            continue;
        TwoDTableData* table = tables->getOrCreateTable(it.key());
        if (!table)
            break;
        // Row and column are used unchanged, so the tables of one constraint must list the package
        // types in the same order.
        table->setValue(row, col, value);
    }
}

} // namespace ZELK
