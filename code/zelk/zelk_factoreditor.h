// The Factors tab: the page that lists the factor definitions of the current classification set
// (model: zelk_factormodel.h) with the cell editors of their display names, options, rounding
// and descriptions, the dialog that adds a user factor, and the removal of a factor no
// constraint uses.
#pragma once

#include <QDialog>
#include <QList>
#include <QSortFilterProxyModel>
#include <QString>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QWidget>

#include "UnitsSensitiveEntity_Interface.h"
#include "zelk_factordef.h"

class QAbstractButton;
class QLineEdit;

namespace Ui {
class AddFactorDialog;
class FactorEditor;
} // namespace Ui

namespace ZELK {

class FactorModel;

// ================================================================================================
// The cell editors
// ================================================================================================

class FactorItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit FactorItemDelegate(QObject* parent = nullptr);

    void setUnitsObject(UlmarGenerics::UnitsSensitiveEntity_Interface* units) { mUnitsObject = units; }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Each editor is filled when it is made.
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
    // An editor closed with a text its cell cannot take says on the info line that it was not taken.
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override;

    // The info line's hint for an editor of the column: the range of a numeric option list
    // (in the page's units), the separator of a text list; empty for the other columns.
    QString infoText(const QString& factorName, const QString& setName, int units, int column) const;
    // Why the typed option list cannot be taken; empty when it can.
    QString optionsRefusal(const QString& factorName, const QString& typed) const;

signals:
    void infoTextUpdate(const QString& text);

private:
    // 78 with imperial host units, else 79.
    int optionUnits() const;
    void announce(const QString& text) const;

    UlmarGenerics::UnitsSensitiveEntity_Interface* mUnitsObject = nullptr;
};

// ================================================================================================
// The add factor dialog
// ================================================================================================

class AddFactorDialog : public QDialog {
    Q_OBJECT
public:
    explicit AddFactorDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~AddFactorDialog() override;
    AddFactorDialog(const AddFactorDialog&) = delete;
    AddFactorDialog& operator=(const AddFactorDialog&) = delete;

    // Before a later run: the lists are filled again, the choices kept while they are offered.
    void refresh();
    Ui::AddFactorDialog* form() const { return mUi; }
    // The entity type of a new factor of the choice and attribute: that of the choice's record of
    // that name (an entity type the choice offers), 32 for "Area"; -1 when there is none.
    int entityTypeOf(const QString& entityText, const QString& attribute) const;
    // "<choice>_Factor_<n>" with the first n whose name no factor of the set has.
    QString defaultFactorName() const;
    // Why Ok and Apply are off; empty while they can create a factor.
    QString refusal() const;

signals:
    void factorAdded(const QString& factorName, const QString& entityName, const QString& attributeName);

public slots:
    void on_entityTypeComboBox_currentIndexChanged(int index);
    void on_attributesComboBox_currentIndexChanged(int index);
    void on_buttonBox_clicked(QAbstractButton* button);

private:
    void initialise();
    void loadAttributeLists();
    void fillAttributes(const QString& entityText);
    void updateButtons();
    void createFactor();
    void applyFormTexts();

    Ui::AddFactorDialog* mUi;
    QWidget* mParent;
    QList<FactorName> mAttributes;
    QList<FactorName> mTemplates;
};

// ================================================================================================
// The page
// ================================================================================================

// Hides the rows with nothing to show and numbers the others.
class FactorsSortFilterProxyModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit FactorsSortFilterProxyModel(QObject* parent = nullptr);

    void setSourceModel(QAbstractItemModel* model) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    QAbstractItemModel* mSource = nullptr;
};

class FactorEditor : public QWidget, public UlmarGenerics::UnitsSensitiveEntity_Interface {
    Q_OBJECT
public:
    explicit FactorEditor(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~FactorEditor() override;
    FactorEditor(const FactorEditor&) = delete;
    FactorEditor& operator=(const FactorEditor&) = delete;

    // Connects the panel's set, save and reload requests (by signature: any panel that has them).
    void setParentEditor(QWidget* panel);
    void setUnitsObject(UlmarGenerics::UnitsSensitiveEntity_Interface* units);
    // The units object's units, else the page's own.
    int getUnits() const override;
    // Every cell is drawn again in the units.
    void setUnits(int units) override;

    Ui::FactorEditor* form() const { return mUi; }
    FactorModel* model() const { return mModel; }
    AddFactorDialog* addFactorDialog() const { return mDialog; }

signals:
    void dataChangedRequest(const QString& supplier, bool changed);
    void displayConstraintRequest(const QString& constraint);
    void factorRemovedSignal(const QString& factor);
    void factorChanged(const QString& factor = QString());

public slots:
    void onParentEditor_setSupplierRequest(const QString& supplier);
    void onParentEditor_saveSupplierRequest(const QString& supplier);
    void onParentEditor_cmpClassificationDataChanged(const QString& supplier);
    void onFactorModel_dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight);
    void on_actionAdd_Factor_triggered();
    void on_actionRemove_Factor_triggered();
    void on_factorsTableView_activated(const QModelIndex& index);
    void on_factorsTableView_clicked(const QModelIndex& index);
    void onAddFactorDialog_factorAdded(const QString& factorName, const QString& entityName,
                                       const QString& attributeName);
    void reloadSupplierRequestSlot(const QString& supplier);
    void updateInfoTextRequestSlot(const QString& text);

protected:
    // Sizes the columns when a sizing was put off while the page was hidden.
    void showEvent(QShowEvent* event) override;

private:
    // The columns sized to their contents now when the page is shown, else when it is shown:
    // the widths are the layout of every cell's text, which opening the window on another tab
    // need not wait for.
    void fitColumns();
    void initialise(int units);
    void applyFormTexts();
    void refreshTable();
    void updateRemoveState(const QModelIndex& index);
    void expireInfoText();
    void setRemoveEnabled(bool enabled);
    void removeCurrentFactor();

    Ui::FactorEditor* mUi;
    AddFactorDialog* mDialog = nullptr;
    QWidget* mParentEditor = nullptr;
    FactorModel* mModel = nullptr;
    FactorsSortFilterProxyModel* mProxy = nullptr;
    UlmarGenerics::UnitsSensitiveEntity_Interface* mUnitsObject = nullptr;
    int mUnits = 5;
    bool mAdded = false;
    bool mColumnsPending = false;
};

} // namespace ZELK
