// The "Analysis Configuration Manager" window: the analysis (ERF) variables of each
// classification set in a table of name, value and description, with the set list on the left,
// a word filter in the tool bar and a narrowing to the variables of given analysis actions and
// constraints (linked in "Vars2Constraints.xml"). The values themselves are the database's
// (zelk_erfeditor.h); this file holds the table model, the filters, the view, the cell delegate
// and the window.
#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QPair>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QString>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QTableView>

#include <memory>

#include "IFilter.h"
#include "StringListFilter.h"
#include "UnitsSensitiveEntity_Interface.h"
#include "gen_base_low.h"

class QCloseEvent;
class QFile;
class QLabel;
class QLineEdit;
class QResizeEvent;
class QShowEvent;
class QTableWidgetItem;
class QTextLayout;

namespace Ui {
class ErfVarEditor;
} // namespace Ui

namespace ZELK {

class ErfVarEditor;
class ErfVarRef;
struct ErfVarRefItem;

// The variables of given actions and constraints: one alternative per variable key (the action
// name directly followed by the variable name) in double quotes, so that each stands for exactly
// that key. Off until the window gives it a text.
class ErfVariablesFilter : public UlmarGenerics::StringListFilter, public UlmarGenerics::IFilter<QStringList> {
public:
    explicit ErfVariablesFilter(const QString& text = QString());

    // Whether the first string matches one of the alternatives; false without alternatives.
    bool matches(const QStringList& strings) override;
    using UlmarGenerics::StringListFilter::matches;

    void setSwitch(bool on) { mSwitch = on; }
    bool getSwitch() const { return mSwitch; }

private:
    bool mSwitch = false;
};

// The links of "Vars2Constraints.xml" between analysis variables, the constraints they serve and
// the actions that own them; each pair kept once, in the file's order.
struct ErfVariableLinks {
    // constraint -> (action, variable)
    QMap<QString, QList<QPair<QString, QString>>> variablesOfConstraints;
    // action -> variables
    QMap<QString, QStringList> variablesOfActions;
    // action -> constraints
    QMap<QString, QStringList> constraintsOfActions;

    // Reads the file (its ".adm" form deciphered when stored); the XML reader's status at the
    // first failure, the links read before it kept.
    int readFromFile(const QString& path, bool stored);
};

// One classification set's variables, one row each: column 0 the display name, 1 the value in
// the window's units, 2 the description. The records are the set's own (not owned); the model
// lets go of them before the set frees them (detach).
class ErfVarTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The row's record, as a void pointer.
    static constexpr int RecordRole = Qt::UserRole + 1;

    explicit ErfVarTableModel(ErfVarEditor* parent);
    ~ErfVarTableModel() override;

    void setUnitsObject(UlmarGenerics::UnitsSensitiveEntity_Interface* units) { mUnitsObject = units; }
    // Shows the set's variables (those the window's variables filter keeps when filterOn),
    // reading its "variableRef.xml" again when asked to or when the set holds none. A failure
    // is shown in the error box and leaves the table empty.
    void loadData(const QString& setName, bool reload, bool filterOn);
    // Forgets the records (the table becomes empty), for a set that is about to free them.
    void detach();
    // Whether the rows show these values.
    bool shows(const ErfVarRef* values) const { return values && values == mValues; }
    QString supplierName() const { return mSupplierName; }
    void setSupplierName(const QString& name) { mSupplierName = name; }
    // Every cell reported changed (the units changed).
    void refreshAll();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    bool isModified(const QModelIndex& index) const;
    ErfVarRefItem* record(const QModelIndex& index) const;
    // The value as the table shows it in the units (0 imperial, 1 metric host units; a length
    // is shown in mil or micron), with the units label when asked for.
    static QString formatValue(const ErfVarRefItem* item, int units, bool withLabel);
    QString cellText(const QModelIndex& index) const;

private:
    void fillRows(const QString& setName, bool reload, bool filterOn);
    void writeDumpLines(const ErfVarRefItem* item);
    int getUnits() const;

    int mColumnCount = 0;
    int mRowCount = 0;
    QList<ErfVarRefItem*> mShown;
    QList<ErfVarRefItem*> mAll;
    ErfVarEditor* mEditor;
    UlmarGenerics::UnitsSensitiveEntity_Interface* mUnitsObject = nullptr;
    QString mSupplierName;
    // The values object the records belong to; null while the model holds none.
    const ErfVarRef* mValues = nullptr;
};

} // namespace ZELK

// The word filter between a set's model and the view: a row passes when its texts (all columns
// together) contain every word, in any case.
class ErfVarSortFilterProxyModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit ErfVarSortFilterProxyModel(QObject* parent);

    void setVariablesModel(ZELK::ErfVarTableModel* model);
    ZELK::ErfVarTableModel* variablesModel() const;
    // The words are the parts of the text between runs of white space.
    void setFilterText(const QString& text);
    QStringList filterWords() const { return mWords; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    // Dropped with its set.
    QPointer<ZELK::ErfVarTableModel> mModel;
    QStringList mWords;
};

class ErfVarTableView : public QTableView {
    Q_OBJECT
public:
    explicit ErfVarTableView(QWidget* parent = nullptr);

    // The table model behind the proxy, null without one.
    ZELK::ErfVarTableModel* variablesModel() const;
    // A view index as an index of the table model; the index itself without a proxy.
    QModelIndex mapToVariablesModel(const QModelIndex& index) const;
    // Sizes the rows to their contents now when the view is shown; a hidden view does it when
    // it is shown.
    void resizeRowsWhenShown();

signals:
    void selectionChanged(const QModelIndex& current);

protected slots:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

protected:
    using QTableView::selectionChanged;
    void showEvent(QShowEvent* event) override;
};

namespace ZELK {

// Paints the variables table (the current row highlighted, changed values red and bold, texts
// wrapped) and edits the Value column by the variable's type.
class ErfVarItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    ErfVarItemDelegate(ErfVarEditor* parent, ErfVarTableView* view);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
    // Red and bold for a changed value, else the colour given and a normal font.
    virtual void setModifiedStyle(QStyleOptionViewItem& option, bool modified, const QColor& textColour) const;

    void setParentEditor(ErfVarEditor* editor) { mEditor = editor; }
    void setUnitsObject(UlmarGenerics::UnitsSensitiveEntity_Interface* units) { mUnitsObject = units; }
    bool isModified(const QModelIndex& index) const;
    // Lays the text out in the option's width, at most 100 lines: the number of lines and the
    // width the lines take.
    void layoutText(const QString& text, const QFont& font, const QStyleOptionViewItem& option, int& lineCount,
                    int& width) const;

private:
    UlmarGenerics::UnitsSensitiveEntity_Interface* mUnitsObject = nullptr;
    ErfVarEditor* mEditor;
    ErfVarTableView* mView;
};

class ErfVarEditor : public QMainWindow, public UlmarGenerics::UnitsSensitiveEntity_Interface {
    Q_OBJECT
public:
    explicit ErfVarEditor(QWidget* parentViewer = nullptr, Qt::WindowFlags flags = {});
    ~ErfVarEditor() override;

    // Units interface: 0 imperial, 1 metric; setUnits is unitsChanged.
    int getUnits() const override { return mUnits; }
    void setUnits(int units) override { unitsChanged(units); }
    void unitsChanged(int units);

    // ---- What the "Analysis Definition Manager" window and the host interface call
    void refreshSupplierTable(const QString& name);
    void setSupplier(const QString& name);
    // Opens "<folder>/<name>.txt" for the dump of the next loads; false (logged) when the folder
    // cannot be made, the name is no single file name or the file cannot be opened.
    bool writeTextDump(const QString& folder, const QString& name);
    void setVariablesFilter(const QStringList& actions, const QStringList& constraints);
    void resizeColumns();
    QString constraintsOfActions(const QStringList& actions) const;
    const ErfVariableLinks& variableLinks() const { return mLinks; }
    QFile* getDumpFile() const { return mDumpFile.get(); }
    // Closes the dump file (the host does once the filter is applied).
    void closeDumpFile();

    // ---- What the model and the delegate call
    ErfVariablesFilter* getVariablesFilter() const { return mVariablesFilter.get(); }
    void notifyDataChanged(bool changed);
    QString getCurrentSupplierName() const { return mCurrentSupplier; }
    // The set's values (empty name: the current set), the set read first when not in memory.
    ErfVarRef* getErfVarRef(const QString& name) const;

    // ---- The variables filter's texts
    QString variablesFilterText(const QStringList& actions, const QStringList& constraints) const;
    QStringList variablesOfActions(const QStringList& actions) const;
    QStringList variablesOfConstraints(const QStringList& constraints) const;
    void applyVariablesFilter(const QString& text);

    // ---- Sets
    void showSupplierTable(const QString& name, bool reload);
    ErfVarTableModel* supplierModel(const QString& name) const { return mModels.value(name, nullptr); }
    void addSupplierModels();
    void removeSupplierModel(const QString& name);
    void renameSupplierModel(const QString& oldName, const QString& newName);
    // Writes the set's "variableRef.xml" when a value changed; a failure is raised as 876003.
    void saveSupplier(const QString& name);
    // Reads the set's values again from its file (empty name: the current set).
    void revertSupplier(const QString& name);
    bool isSupplierModified(const QString& name) const;
    // False when the user chose Cancel, or a save failed; the event is then ignored.
    bool maybeClose(QCloseEvent* event);
    // Asks to revert the current set; the window offers no entry for it.
    void on_actionUndo_triggered();
    // Every model of every window showing these values lets go of them (they are about to be
    // freed).
    static void releaseValues(const ErfVarRef* values);

    void updateRowsCounter();
    QString rowsCounterText() const;
    QString unitsText() const;

signals:
    void dataChangedRequest(const QString& supplier, bool changed);
    void supplierSelected(const QString& supplierName);
    void supplierRenameRequest(const QString& supplierName, QString& newName);

public slots:
    void on_suppliersTableWidget_itemSelectionChanged();
    void on_suppliersTableWidget_itemChanged(QTableWidgetItem* item);
    void onErfVarFilterLineEdit_textChanged(const QString& text);
    void on_actionClear_Filter_triggered();
    void on_actionSave_triggered();
    void on_actionView_Help_triggered();
    void on_actionAbout_triggered();
    void on_actionExit_triggered();
    void on_erfTableView_selectionChanged(const QModelIndex& current);
    void parentViewer_unitsChanged(gen_units_enum units);
    void supplierCreatedSlot(const QString& name);
    void supplierCreatedSlot();
    void supplierDeletedSlot(const QString& name);
    void supplierRenamedSlot(const QString& oldName, const QString& newName);
    void supplierSavedSlot(const QString& name);
    void supplierRevertedSlot(const QString& name);

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Sizes the columns when a resizing was put off while the window was hidden.
    void showEvent(QShowEvent* event) override;

private:
    void translateForm();
    void initialize();
    void loadVarsToConstraints();
    void switchToSelectedSupplier();
    void followChangedItem(QTableWidgetItem* item);
    int askSaveChanges();
    void showUnits(const QString& name);
    // The set's table and its mark in the list after the panel saved or read it again.
    void followSavedOrReverted(const QString& name);
    void fillSupplierList();
    ErfVarTableView* view() const;

    QMap<QString, ErfVarTableModel*> mModels;
    bool mColumnsPending = false;
    Ui::ErfVarEditor* mUi;
    QString mCurrentSupplier;
    QWidget* mParentViewer;
    int mUnits = 0;
    QLabel* mUnitsLabel = nullptr;
    QLabel* mRowsLabel = nullptr;
    UlmarGenerics::UnitsSensitiveEntity_Interface* mUnitsObject;
    QLineEdit* mFilterLine = nullptr;
    ErfVarSortFilterProxyModel* mErfVarSortFilterProxyModel = nullptr;
    ErfVarItemDelegate* mDelegate = nullptr;
    ErfVariableLinks mLinks;
    std::unique_ptr<ErfVariablesFilter> mVariablesFilter;
    std::unique_ptr<QFile> mDumpFile;
    bool mUpdating = false;
    // While the panel's rename of a set reaches the list: its old and new names.
    QString mRenamedFrom;
    QString mRenamedTo;
};

} // namespace ZELK
