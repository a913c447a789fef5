// The widget pieces shared by the rule-table editors: the line edit of numeric cells, which
// accepts only texts of the value syntax (RuleTableValuePatterns) and remembers the kind of
// what was typed; the table model, proxy and view of a rule table; the cell delegate; and the
// base of the editor pages.
#pragma once

#include <QAbstractProxyModel>
#include <QAbstractTableModel>
#include <QLineEdit>
#include <QPoint>
#include <QRegularExpression>
#include <QString>
#include <QStyledItemDelegate>
#include <QVector>

#include <memory>

#include "FilterProxyModel.h"
#include "TableViewWithFilterboxesHeader.h"
#include "UlmarGenerics/StringListFilter.h"
#include "UlmarGenerics/UnitsSensitiveEntity_Interface.h"
#include "zelk_entities.h"
#include "zelk_ruletable.h"
#include "zelk_typedvalues.h"

// The line edit of a numeric cell. It keeps every keystroke and takes only a text that the cell
// reads exactly as it stands (readTypedRuleValue); any other text stays, marked with the reason,
// and is not committed (InputCheck).
class LineEdit : public QLineEdit {
    Q_OBJECT

public:
    // A percentage cell (a result that takes a length or a percentage); no units text.
    LineEdit(QWidget* parent, int valueKind);
    // A number or length cell (a condition until setCellKind says otherwise); the units text
    // ("mil", "%") stays with the edit for its delegate and is not shown.
    LineEdit(QWidget* parent, int valueKind, const QString& unitsText);

    // The value syntax's expression of one pattern table: its alternatives, each to match the
    // whole text.
    static QRegularExpression buildValidatorRegExp(bool percent);

    int valueKind() const { return mValueKind; }
    const QString& unitsText() const { return mUnitsText; }
    // What the cell takes; the text is checked again.
    void setCellKind(const ZELK::RuleCellKind& kind);
    const ZELK::RuleCellKind& cellKind() const { return mCellKind; }

public slots:
    void onTextChanged(const QString& text);

private:
    void installCheck();

    int mValueKind;
    QString mUnitsText;
    ZELK::RuleCellKind mCellKind;
};

class QAction;
class QComboBox;
class QMenu;
class QTableView;
class RuleTableView;

namespace ZELK {

class RuleTableEditor;
class RuleTableModel;

// The name filter an editor applies to its tables' entries when it loads them.
class RuleFilter : public UlmarGenerics::StringListFilter {
public:
    explicit RuleFilter(const QString& filterText);

    void setActive(bool active) { mActive = active; }
    bool isActive() const { return mActive; }
    // True when the first text matches one of the alternatives; false without alternatives.
    using UlmarGenerics::StringListFilter::matches;
    bool matches(const QStringList& texts) const;
    // Loads the model's table with this filter's active flag; answers 0.
    int loadModel(RuleTableModel* model, const QString& setName, const QString& tableName, bool flag);

private:
    bool mActive = false;
};

// A table model over one named rule table of one manager: rows are the manager's rows, columns
// its rule columns followed by its condition columns. Subclasses create the manager.
class RuleTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The row's condition object, as an untyped pointer.
    static constexpr int ConditionRole = Qt::UserRole + 1;

    explicit RuleTableModel(RuleTableEditor* editor);
    ~RuleTableModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    virtual bool createManager(const QString& setName);
    virtual void loadTable(const QString& setName, const QString& tableName, bool flag, bool filterActive);
    virtual bool setCellValue(const QModelIndex& index, const QString& value, int valueKind, int role);
    virtual void resetChangedFlags();
    virtual void setCellOpCode(const QModelIndex& index, int valueKind);
    virtual void commitToRuleSet(int tableType, bool resetFlags, const QString& setName);
    virtual bool setCellText(const QModelIndex& index, const QString& value, int role);
    virtual bool createEntry(const QModelIndex& proxyIndex, int role);
    virtual bool copyEntry(const QModelIndex& proxyIndex, int role);
    virtual bool deleteEntry(const QModelIndex& proxyIndex);
    virtual QString cellText(const QModelIndex& index) const;
    virtual bool isRowChanged(const QModelIndex& index);
    virtual void setUnitsProvider(UlmarGenerics::UnitsSensitiveEntity_Interface* units);
    virtual QString rowInfoText(int row);
    virtual ConditionList& getConditionRows();
    virtual std::shared_ptr<RuleTableManager> getManager() const;
    virtual int ruleColumnCount() const;
    virtual int getConditionColumnCount() const;
    virtual void moveRow(int from, int to);
    virtual void moveRowInTable(const QString& tableName, int from, int to);
    virtual QString tableName() const;
    virtual bool canMoveRow(int from, int to);
    virtual QModelIndex makeIndex(int row, int column) const;
    virtual void setModified(bool modified);
    virtual bool isModified() const;
    virtual bool isLeadTypeColumn(const QModelIndex& index) const;
    virtual void resetRow(const QModelIndex& index);

    // The index of this model's cell as the manager addresses it: while the rule filter hides
    // entries, the model's rows are a subset of the manager's rows.
    QModelIndex managerIndex(const QModelIndex& index) const;
    UlmarGenerics::UnitsSensitiveEntity_Interface* unitsProvider() const { return mUnitsProvider; }

protected:
    // Marks the model modified and tells the editor about the current set.
    void tellEditor();
    // A new or copied entry after the proxy index's row.
    bool insertEntry(const QModelIndex& proxyIndex, int role, bool copy);
    int managerRow(int row) const;

    RuleTableEditor* mEditor;
    int mColumnCount = 0;
    int mRowCount = 0;
    std::shared_ptr<RuleTableManager> mRuleTableManager;
    QString mSupplierName;
    QString mTableName;
    UlmarGenerics::UnitsSensitiveEntity_Interface* mUnitsProvider = nullptr;
    std::unique_ptr<DisplayNamesTranslate> mDisplayNames;
    bool mModified = false;
    // Model row -> manager row while a filter hides entries; empty when rows are the manager's.
    QVector<int> mRowMap;
    bool mRowsMapped = false;
    std::unique_ptr<QAbstractProxyModel> mManagerRows;
};

// The sort/filter proxy through which views and delegates address a rule-table model.
class RuleTableSortFilterProxyModel : public FilterProxyModel {
    Q_OBJECT
public:
    explicit RuleTableSortFilterProxyModel(QObject* parent);
    ~RuleTableSortFilterProxyModel() override;

    virtual void setFilterText(const QString& text);
    virtual bool setCellValue(const QModelIndex& proxyIndex, const QString& value, int valueKind, int role);
    virtual bool setCellText(const QModelIndex& proxyIndex, const QString& value, int role);
    virtual void moveRow(int fromRow, int toRow);
    virtual void moveRowInTable(const QString& tableName, int fromRow, int toRow);
    virtual QStringList columnFilter(int column) const;
    virtual int columnFilterCount() const;
    virtual void setColumnFilterList(int column, const QStringList& list);
    virtual void removeColumnFilterList(int column);

    RuleTableModel* getSourceModel() const;
    const QStringList& filterWords() const { return mFilterWords; }

private:
    RuleTableModel* requireModel() const;
    QPair<int, int> sourceRows(int fromRow, int toRow) const;

    QStringList mFilterWords;
    QMap<int, QStringList> mColumnFilters;
};

// Deletes a page's proxy and the table model made for it alone (the model is the page's child,
// not the proxy's). Null does nothing.
void deleteProxyWithModel(RuleTableSortFilterProxyModel* proxy);

} // namespace ZELK

// The table view of a rule table: filter boxes in the header, a right-click menu that creates,
// copies and deletes entries, and rows reordered by dragging their header.
class RuleTableView : public TableViewWithFilterboxesHeader {
    Q_OBJECT
public:
    explicit RuleTableView(QWidget* parent = nullptr);
    ~RuleTableView() override;

    virtual void initContextMenu();
    virtual void showContextMenu(const QPoint& point);
    virtual void setPaintToggle(bool toggle);
    virtual bool paintToggle() const;
    virtual QString tableName() const;
    virtual void setTableName(const QString& name);
    virtual void setParentEditor(ZELK::RuleTableEditor* editor);
    virtual ZELK::RuleTableModel* getSourceModel() const;
    virtual QModelIndex mapToSource(const QModelIndex& proxyIndex) const;
    virtual void moveRow(int logicalIndex, int oldVisualIndex, int newVisualIndex);

    bool isFilterableColumn(int column) const override;
    bool sortsOnHeaderClick() const override;

    // The last selected row's index in column 0; invalid when nothing is selected.
    QModelIndex selectedIndex() const;
    QMenu* contextMenu() const { return mMenu; }
    QAction* createAction() const { return mCreateAction; }
    QAction* copyAction() const { return mCopyAction; }
    QAction* deleteAction() const { return mDeleteAction; }
    // An alignment of the columns put off while the view was hidden, done when it is shown.
    void setAlignmentPending(bool pending) { mAlignmentPending = pending; }
    bool alignmentPending() const { return mAlignmentPending; }

signals:
    void selectionChanged(QModelIndex index);
    void rowOrderChanged(int oldColumnIndex, int newColumnIndex);
    void modelDataChanged(QModelIndex index);

public slots:
    void forceResizeRowsToContents();
    void newAppletClickedSlot();
    void copyAppletClickedSlot();
    void deleteAppletClickedSlot();
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void onVertical_sectionMoved(int logicalIndex, int oldVisualIndex, int newVisualIndex);
    void onModelDataChanged(QModelIndex index);

protected:
    // The view's own selection handler stays beside the signal of the same name.
    using TableViewWithFilterboxesHeader::selectionChanged;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // 0 create, 1 copy, 2 delete.
    void runEntryAction(int action);
    void showMadeEntry(const QModelIndex& from);
    void moveInSiblingLevels(int oldVisualIndex, int newVisualIndex);
    ZELK::RuleTableSortFilterProxyModel* ruleProxy() const;

    QString mTableName;
    bool mPaintToggle = true;
    QMenu* mMenu = nullptr;
    QAction* mCreateAction = nullptr;
    QAction* mCopyAction = nullptr;
    QAction* mDeleteAction = nullptr;
    QPoint mLastMenuPoint;
    ZELK::RuleTableEditor* mParentEditor = nullptr;
    bool mMoveInProgress = false;
    bool mAlignmentPending = false;
};

namespace ZELK {

// The cell delegate of every rule-table view: paints wrapped cell text with the change and
// permission colours and offers the pieces the table kinds build their editors from.
class RuleTableItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int MaxCellLines = 100;

    RuleTableItemDelegate(QObject* parent, RuleTableView* view);
    ~RuleTableItemDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

    virtual void setCellTextStyle(QStyleOptionViewItem& option, bool changed, const QColor& colour) const;
    virtual void setUnitsObject(UlmarGenerics::UnitsSensitiveEntity_Interface* units);
    virtual void setParentEditor(RuleTableEditor* editor);
    virtual QString emptyText() const;
    virtual void showInfoText(const QString& text);
    virtual bool isRowChanged(const QModelIndex& sourceIndex) const;
    virtual QString convertValueList(const QString& text, int unitsMode) const;
    virtual void commitLineEditText(LineEdit* lineEdit, QAbstractItemModel* model, const QModelIndex& index,
                                    int unitsMode, int columnType) const;
    virtual QBrush backgroundBrush(const QModelIndex& index) const;
    virtual int comboBoxTextWidth(QComboBox* comboBox, QWidget* widget) const;
    virtual void layoutCellText(const QString& text, const QFont& font, const QStyleOptionViewItem& option,
                                int& lineCount, int& width) const;
    virtual void renameEntryFromEditor(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index);

    // What a cell of the view takes when it is typed into, in the units the editor shows.
    RuleCellKind cellKindOf(const QModelIndex& index) const;
    // The line edit of a numeric cell, with the cell's shown text all selected, its text checked
    // as the cell reads it; the editor's information line shows the help, or the reason while
    // the text is refused. Return hands the focus back to the view.
    LineEdit* createNumberEditor(QWidget* parent, const QModelIndex& index, const QString& unitsText,
                                 const QString& help) const;
    // The line edit of a text cell of at most 255 characters, likewise.
    QLineEdit* createTextEditor(QWidget* parent, const QModelIndex& index, const QString& help) const;
    // Shows the help on the editor's information line, or the reason while the edit's text is
    // refused.
    void followRefusals(QLineEdit* edit, const QString& help) const;

signals:
    void infoTextUpdate(QString text);
    void modelDataChanged(QModelIndex index);

public slots:
    void runCallback();

protected:
    UlmarGenerics::UnitsSensitiveEntity_Interface* mUnitsObject = nullptr;
    RuleTableEditor* mParentEditor = nullptr;
    RuleTableView* mView;
};

// The base of the rule-table editor pages: pending changes and their commit over every set the
// facade knows, sorting, column widths and the header's filter boxes.
class RuleTableEditor : public QWidget, public UlmarGenerics::UnitsSensitiveEntity_Interface {
    Q_OBJECT
public:
    static constexpr int AlignmentMargin = 20;

    explicit RuleTableEditor(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~RuleTableEditor() override;

    int getUnits() const override;
    void setUnits(int units) override;

    virtual void updateRowCountLabel();
    virtual QString getCurrentSupplier();
    virtual int getTableType();
    virtual std::shared_ptr<RuleTableManager> getManager(const QString& setName, int tableType);
    virtual void setParentEditor(QObject* parent);
    virtual void setInfoText(const QString& text) = 0;
    virtual bool resetChanges(RuleTableModel* model);
    virtual bool hasPendingChanges();
    virtual bool hasChanges(const QString& setName) = 0;
    virtual void commitChanges();
    virtual RuleTableModel* getModel(const QString& setName, int tableType) = 0;
    virtual RuleTableSortFilterProxyModel* getProxyModel(const QString& setName) = 0;
    virtual void removeSupplierModels(const QString& setName) = 0;
    virtual void renameSupplierModels(const QString& oldName, const QString& newName) = 0;
    virtual void reloadSupplier(const QString& setName) = 0;
    virtual void commitSupplier(const QString& setName);
    virtual void notifyDataChanged(const QString& setName);
    virtual RuleFilter* getRuleFilter();
    virtual void sortColumn(int column, int order);
    virtual void alignColumnWidths(QTableView* view);
    virtual void redrawHeaderFilters(RuleTableView* view);
    virtual void spareHook();
    virtual RuleTableView* getCurrentView() = 0;
    virtual bool isModelChanged(RuleTableModel* model);
    virtual void applySupplierTable(const QString& setName, bool flag);

    // The information line's help for a kind of cell value (0 to 10); empty for other codes.
    static QString columnValueHelpText(int code, double min, double max, const QString& customText);

signals:
    void dataChangedRequest(QString supplier, bool changed);

public slots:
    virtual void focusLost(int currentIndex) = 0;

private slots:
    virtual void setSupplierRequestSlot(QString supplier);
    void invalidateAlignedLayout();

protected:
    QObject* mParentEditor = nullptr;
    int mUnits = 0;
    RuleFilter* mRuleFilter = nullptr;
    QString mCurrentSupplierName;
    bool mColumnAlignment = true;
};

} // namespace ZELK
