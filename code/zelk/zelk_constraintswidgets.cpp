#include "zelk_constraintswidgets.h"

#include <QComboBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QTableView>

#include "Properties.h"
#include "Units.h"
#include "zelk_acmodel.h"
#include "zelk_constraintdef.h"
#include "zelk_errors.h"

namespace ZELK {

namespace Units = UlmarGenerics::Units;

namespace {

ConstraintRef* ruleOf(const QModelIndex& index)
{
    return static_cast<ConstraintRef*>(index.data(ACTableModel::RuleRole).value<void*>());
}

} // namespace

ConstraintsItemDelegate::ConstraintsItemDelegate(QTableView* view) : QStyledItemDelegate(view), mTableView(view) {}

ConstraintsItemDelegate::~ConstraintsItemDelegate() = default;

QWidget* ConstraintsItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                               const QModelIndex& index) const
{
    if (!index.isValid() || index.column() != 0)
        return nullptr;
    ConstraintRef* rule = ruleOf(index);
    if (!rule || !rule->data())
        return nullptr;
    ConstraintRefData* ruleData = rule->data();
    IConstraintDef* definition = ruleData->getConstraintDef();
    if (!definition)
        return nullptr;
    IConstraintDef::Data* def = definition->data();
    const int valueType = def->getValueType();
    if (valueType == ValueType::DoubleUnits || valueType == ValueType::Double) {
        const bool withUnits = valueType == ValueType::DoubleUnits;
        const int hostUnits = withUnits ? (mUnitsObject ? mUnitsObject->getUnits() : ruleData->getUnits())
                                        : Units::NoUnits;
        const int entryUnits = withUnits ? Units::name2Enum(Units::GenUlmarNotification(ruleData->getUnits(), hostUnits))
                                         : Units::NoUnits;
        const double min = withUnits ? Units::units2Units(def->getMin(), Units::Inch, entryUnits) : def->getMin();
        const double max = withUnits ? Units::units2Units(def->getMax(), Units::Inch, entryUnits) : def->getMax();
        UlmarGenerics::Properties::DoubleProperty bounds(QString(), QString(), QString(), true, nullptr,
                                                         withUnits ? entryUnits : ruleData->getUnits(), nullptr,
                                                         min, max);
        auto* edit = new QLineEdit(parent);
        edit->setValidator(bounds.inputValidator(withUnits ? entryUnits : Units::NoUnits, 3, edit));
        edit->setText(Units::GenUlmarRemoveTrailingZeros(ruleData->getValueText(hostUnits, false, 3)));
        connect(edit, &QLineEdit::returnPressed, this, &ConstraintsItemDelegate::runCallback);
        return edit;
    }
    if (valueType == ValueType::OptionsType) {
        auto* box = new QComboBox(parent);
        const QStringList options = def->getOptions();
        box->addItems(options);
        const int current = options.indexOf(ruleData->getValueText(Units::NoUnits, false, 3));
        if (current >= 0)
            box->setCurrentIndex(current);
        return box;
    }
    if (valueType == ValueType::Boolean) {
        auto* box = new QComboBox(parent);
        box->addItems({QStringLiteral("Off"), QStringLiteral("On")});
        box->setCurrentIndex(ruleData->getValue().toDouble() > 0 ? 1 : 0);
        return box;
    }
    return nullptr;
}

void ConstraintsItemDelegate::setEditorData(QWidget*, const QModelIndex&) const {}

void ConstraintsItemDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (!editor || !index.isValid() || index.column() != 0)
        return;
    ConstraintRef* rule = ruleOf(index);
    if (!rule || !rule->data())
        return;
    guarded(0, [&]() {
        ConstraintRefData* ruleData = rule->data();
        IConstraintDef* definition = ruleData->getConstraintDef();
        ZELK_ASSERT_AS(definition != nullptr, "constraintDef != NULL", StatusInternal);
        auto* proxy = qobject_cast<ConstraintsFilterProxyModel*>(model);
        ZELK_ASSERT_AS(proxy != nullptr, "proxyModel != NULL", StatusInternal);
        QString text;
        switch (definition->data()->getValueType()) {
        case ValueType::DoubleUnits:
        case ValueType::Double: {
            auto* edit = qobject_cast<QLineEdit*>(editor);
            ZELK_ASSERT_AS(edit != nullptr, "le != NULL", StatusInternal);
            text = edit->text();
            break;
        }
        case ValueType::OptionsType:
        case ValueType::Boolean: {
            auto* box = qobject_cast<QComboBox*>(editor);
            ZELK_ASSERT_AS(box != nullptr, "cb != NULL", StatusInternal);
            text = box->currentText();
            break;
        }
        default:
            break;
        }
        const QModelIndexList targets = selectedValueIndexes();
        ZELK_ASSERT_AS(targets.contains(index), "selectedIndexes.contains(index)", StatusInternal);
        bool changed = false;
        for (const QModelIndex& target : targets)
            changed = proxy->setData(target, text, Qt::EditRole) || changed;
        if (!changed)
            return 0;
        ruleData->setModified(ruleData->getName(), true);
        if (auto* page = dynamic_cast<ConstraintTreeStyles*>(proxy->QObject::parent()))
            page->updateTreeStyles();
        return 0;
    });
}

QModelIndexList ConstraintsItemDelegate::selectedValueIndexes() const
{
    QModelIndexList targets;
    guarded(0, [&]() {
        auto* view = qobject_cast<QTableView*>(QObject::parent());
        ZELK_ASSERT_AS(view != nullptr, "parentTableView != NULL", StatusInternal);
        QItemSelectionModel* selection = view->selectionModel();
        ZELK_ASSERT_AS(selection != nullptr, "selectionModel != NULL", StatusInternal);
        for (const QModelIndex& selected : selection->selectedIndexes())
            if (selected.column() == 0)
                targets.append(selected);
        return 0;
    });
    return targets;
}

void ConstraintsItemDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                   const QModelIndex& index) const
{
    QStyledItemDelegate::updateEditorGeometry(editor, option, index);
}

void ConstraintsItemDelegate::runCallback()
{
    if (mTableView)
        mTableView->setFocus();
}

} // namespace ZELK
