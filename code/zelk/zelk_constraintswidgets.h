// The widgets of the constraints page: the item delegate of the values table, whose editors
// write one edit into every selected value cell.
#pragma once

#include <QStyledItemDelegate>

#include "UnitsSensitiveEntity_Interface.h"

class QTableView;

namespace ZELK {

// What the delegate asks of the page that owns the values proxy: its constraint tree restyled
// after an edit changed values.
class ConstraintTreeStyles {
public:
    virtual ~ConstraintTreeStyles() = default;
    virtual void updateTreeStyles() = 0;
};

class ConstraintsItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // The view is also the delegate's parent.
    explicit ConstraintsItemDelegate(QTableView* view);
    ~ConstraintsItemDelegate() override;

    void setUnitsObject(UlmarGenerics::UnitsSensitiveEntity_Interface* units) { mUnitsObject = units; }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The editor is filled when it is made.
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

protected slots:
    // Return in a line edit: the focus goes back to the view, which ends and commits the edit.
    virtual void runCallback();

private:
    QModelIndexList selectedValueIndexes() const;

    UlmarGenerics::UnitsSensitiveEntity_Interface* mUnitsObject = nullptr;
    QTableView* mTableView;
};

} // namespace ZELK
