/*
 * A combo box whose items can each be checked and whose closed face shows the texts of the checked
 * ones, joined by a bar. The constructor listens to the model: new rows become checkable, and a
 * changed check rebuilds mDisplayText, which paintEvent draws in place of the current item. The
 * connections belong to the model present at construction.
 */
#include "UCheckBoxList.h"

#include <QStandardItemModel>
#include <QStyleOptionComboBox>
#include <QStylePainter>

UCheckBoxList::UCheckBoxList(QWidget* parent) : QComboBox(parent)
{
    // Items become checkable as they are added.
    connect(model(), &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
        auto* items = qobject_cast<QStandardItemModel*>(model());
        // The loop ends at once if the model is not a QStandardItemModel, as the cast then gives
        // null.
        for (int row = first; items && row <= last; ++row) {
            QStandardItem* item = items->item(row);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            // An item shows a check box only once it has a check state, so unchecked is stored
            // explicitly.
            item->setData(Qt::Unchecked, Qt::CheckStateRole);
        }
    });
    // A click on an item of the open list checks or unchecks it there (the list's own delegate);
    // the shown text follows every change of a check.
    connect(model(), &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
                // An empty role list means that any role may have changed.
                if (roles.isEmpty() || roles.contains(Qt::CheckStateRole))
                    updateDisplayText();
            });
    connect(this, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        setItemChecked(index, !isItemChecked(index));
        updateDisplayText();
    });
}

bool UCheckBoxList::setItemInfo(int index, bool checked, const QVariant& data)
{
    if (index < 0 || index >= count())
        return false;
    setItemChecked(index, checked);
    setItemData(index, data, Qt::UserRole);
    return true;
}

// For an index out of range it returns false and leaves checked and data as they were.
bool UCheckBoxList::itemInfo(int index, bool& checked, QVariant& data) const
{
    if (index < 0 || index >= count())
        return false;
    checked = isItemChecked(index);
    data = itemData(index, Qt::UserRole);
    return true;
}

void UCheckBoxList::setItemChecked(int index, bool checked)
{
    if (index >= 0 && index < count())
        setItemData(index, checked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
}

// A missing check state converts to 0, which is Unchecked, so an index out of range reads as not
// checked.
bool UCheckBoxList::isItemChecked(int index) const
{
    return itemData(index, Qt::CheckStateRole).toInt() == Qt::Checked;
}

void UCheckBoxList::updateDisplayText()
{
    QStringList checked;
    for (int index = 0; index < count(); ++index)
        if (isItemChecked(index))
            checked << itemText(index);
    // With A and C checked out of A, B and C the text is "A|C"; with nothing checked it is empty.
    mDisplayText = checked.join(QLatin1Char('|'));
    update();
}

QString UCheckBoxList::getDisplayText() const { return mDisplayText; }

void UCheckBoxList::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // Replaces the text of the current item, which initStyleOption has just filled in.
    option.currentText = mDisplayText;
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}
