// The strip of picture buttons that filters one column of a rule-table view by the values the
// user presses, and follows the column's filter when it is set or cleared elsewhere.
#pragma once

#include <QModelIndex>
#include <QString>
#include <QStringList>
#include <QWidget>

class QToolButton;
class TableViewWithFilterboxesHeader;

namespace Ui {
class ListFilterForFilterableTableWidget;
}

namespace ZELK {

class ListFilterForFilterableTable : public QWidget {
    Q_OBJECT
public:
    // Delay of the button update after another column's filter changed.
    static constexpr int DeferredUpdateMs = 25;

    explicit ListFilterForFilterableTable(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~ListFilterForFilterableTable() override;

    // Items are "key-words" texts; a picture prefix + key + suffix that exists is the picture
    // (suffixes separated by ";", the first that exists wins); an item without one is left out.
    void setItems(TableViewWithFilterboxesHeader* view, int column, const QString& displayNamePrefix,
                  const QString& descriptionPrefix, const QString& picturePrefix, const QStringList& items,
                  const QString& pictureSuffixes);

    // The upper-cased text before the first "-" (when one stands at position 1 or later).
    static QString itemKey(const QString& text);
    // The description's first line, two line feeds, then its other words in lines of at most
    // about 50 characters, a sentence ending its line.
    static QString toolTipText(const QString& description);

    QList<QToolButton*> buttons() const;

private slots:
    void onToolbutton_released();
    void onFilterableEntity_filterChangedNotification(int column, QStringList& selectedItems);
    void onFilterableEntity_filterClearedNotification(int column);
    void enableDisableItems();
    void onDataChanged(QModelIndex index);

private:
    QToolButton* createItemButton(const QString& label, const QString& description, const QString& picture);
    void applyFilter();
    void uncheckAll();
    void setCheckedItems(const QStringList& keys);
    // Runs a slot's body; a failure is shown in the module's error box.
    template <typename Body>
    void guardedSlot(Body&& body);

    Ui::ListFilterForFilterableTableWidget* mUi;
    TableViewWithFilterboxesHeader* mFilterableView = nullptr;
    int mColumn = -1;
};

} // namespace ZELK
