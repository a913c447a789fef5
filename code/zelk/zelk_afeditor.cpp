/*
 * Shows a list of factors with check boxes and hands the user's choice back as records. setFactors
 * fills the list from the names it is given, asking the manager for texts and types in the current
 * supplier set, and checkedFactors turns the items into entries. The list widget is the only store
 * between the two calls, so the entries reflect the last setFactors call plus the user's clicks.
 */
#include "zelk_afeditor.h"

#include <QListWidgetItem>

#include "AffectingFactorsDialog_ui.h"
#include "zelk_entities.h"
#include "zelk_errors.h"
#include "zelk_manager.h"
#include "zelk_technology.h"

namespace ZELK {

namespace {

const char kComponent[] = "zelk_afeditor";

QString text(int id, const char* english) { return catalogText(kComponent, id, english); }

} // namespace

AffectingFactorsDialog::AffectingFactorsDialog(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), mUi(new Ui::AffectingFactorsDialog)
{
    mUi->setupUi(this);
    setWindowTitle(text(87, "Customize Affecting Factors"));
    mUi->label->setText(text(88, "Select factors that affect "));
    mUi->dialogTitleLabel->setText(text(89, "Constraint"));
    setAttribute(Qt::WA_DeleteOnClose, false);
}

AffectingFactorsDialog::~AffectingFactorsDialog() { delete mUi; }

void AffectingFactorsDialog::setFactors(const QString& title, const QStringList& factors, const QStringList& checked)
{
    mUi->dialogTitleLabel->setText(title);
    QListWidget* list = mUi->factorsListWidget;
    list->clear();
    SingleToneManager* facade = SingleToneManager::GetInstance();
    const QString setName = facade->getCurrentSupplierName();
    // With no current set the dialog keeps the new title over an empty list, because the old items
    // are already gone.
    if (setName.isEmpty())
        return;
    for (const QString& name : factors) {
        // Fresh variables for each factor, so that one the set lacks does not show the texts of
        // the factor before it.
        int valueType = 0;
        QString displayName;
        QString description;
        // A factor the set lacks is listed with an empty text.
        facade->getFactorInfo(name, valueType, displayName, description, setName);
        auto* item = new QListWidgetItem(displayName);
        // The item shows the display name, so the factor's own name travels in the user role,
        // where checkedFactors reads it back.
        item->setData(Qt::UserRole, name);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(checked.contains(name, Qt::CaseSensitive) ? Qt::Checked : Qt::Unchecked);
        const QString entityType = entityTypeNames()->value(facade->getFactorEntityType(name, setName));
        item->setToolTip(QStringLiteral("%1 %2: \"%3\"").arg(entityType, text(53, "Factor"), displayName));
        // The classification factor heads the list; the others keep the order given.
        if (name == CSupplierTechnologyTypes::ClassificationFactorName)
            list->insertItem(0, item);
        else
            list->addItem(item);
    }
}

void AffectingFactorsDialog::checkedFactors(QList<FactorEntry*>& entries) const
{
    entries.clear();
    const QListWidget* list = mUi->factorsListWidget;
    for (int row = 0; row < list->count(); ++row) {
        const QListWidgetItem* item = list->item(row);
        auto* entry = new FactorEntry;
        entry->name = item->data(Qt::UserRole).toString();
        entry->displayName = item->text();
        entry->kind = 0;
        entry->checked = item->checkState() == Qt::Checked;
        entries.append(entry);
    }
}

} // namespace ZELK
