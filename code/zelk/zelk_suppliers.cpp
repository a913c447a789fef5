/*
 * Shows the classification sets in a table and turns edits, menu actions and dialogs into
 * requests, sent to the owner as signals or to the SingleToneManager facade directly. New, copy
 * and import meet in addSupplier, both deletions in removeDeletedRow, and a typed rename comes in
 * through the table's itemChanged signal. Two members tie this together: mUpdating marks the
 * code's own writes so that the table's signals are not taken for user actions, and
 * mRememberedName keeps the last selected name, which an edited cell no longer shows. Signals that
 * return bool need a directly connected owner, because their answer is used as soon as emit
 * returns.
 */
#include "zelk_suppliers.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QPalette>
#include <QRegularExpression>

#include "StringHelpers.h"
#include "UAcceptDirFileDialog.h"
#include "gen_base_low.h"
#include "zelkSuppliersWidget_ui.h"
#include "zelk_database.h"
#include "zelk_errors.h"
#include "zelk_manager.h"
#include "zelk_messagebox.h"

using ZELK::Database;
using ZELK::guarded;
using ZELK::SingleToneManager;

namespace {

const char kComponent[] = "zelk_suppliers";
constexpr int MaxNameLength = 1000;

QString text(int id, const char* english) { return ZELK::catalogText(kComponent, id, english); }

const QString& myClassifications() { return ZELK::Storage::MyClassifications; }

// Sets the flag for the scope and gives back the value it had.
class UpdatingScope {
public:
    // Restoring the saved value instead of writing false lets scopes nest: recolour opens one
    // inside the scope of handleSelectionChange, and the flag stays true until the outer one ends.
    explicit UpdatingScope(bool& flag) : mFlag(flag), mSaved(flag) { mFlag = true; }
    ~UpdatingScope() { mFlag = mSaved; }
    UpdatingScope(const UpdatingScope&) = delete;
    UpdatingScope& operator=(const UpdatingScope&) = delete;

private:
    bool& mFlag;
    bool mSaved;
};

// Switches sorting off while rows change and sorts again by the same column afterwards.
class SortingPause {
public:
    // A sort column of -1 or beyond the last column means there is nothing to restore, so sorting
    // is then left as it is and resume does nothing.
    explicit SortingPause(QTableWidget* table) : mTable(table)
    {
        mColumn = table->horizontalHeader()->sortIndicatorSection();
        mPaused = mColumn >= 0 && mColumn < table->columnCount();
        if (mPaused)
            table->setSortingEnabled(false);
    }
    ~SortingPause() { resume(); }
    // May be called early, as addSupplier does once its row is filled; mPaused is cleared first,
    // so the destructor's second call returns at once. Rows can move here, so row numbers taken
    // before it no longer hold, while item pointers do.
    void resume()
    {
        if (!mPaused)
            return;
        mPaused = false;
        mTable->setSortingEnabled(true);
        mTable->sortByColumn(mColumn, Qt::AscendingOrder);
    }
    SortingPause(const SortingPause&) = delete;
    SortingPause& operator=(const SortingPause&) = delete;

private:
    QTableWidget* mTable;
    int mColumn = -1;
    bool mPaused = false;
};

bool isChanged(const QTableWidgetItem* item) { return item->data(Qt::UserRole).toBool(); }

} // namespace

// ================================================================================================
// A row
// ================================================================================================

SupplierItem::SupplierItem(const QString& name) : QTableWidgetItem(name, 0) { setData(Qt::UserRole, false); }

// When both texts are "My Classifications" the result is false in either direction. Sorting relies
// on this, since an item must not compare less than its equal.
bool SupplierItem::operator<(const QTableWidgetItem& other) const
{
    if (text() == myClassifications())
        return other.text() != myClassifications();
    if (other.text() == myClassifications())
        return false;
    return text() < other.text();
}

// ================================================================================================
// The list
// ================================================================================================

ZELKSuppliers::ZELKSuppliers(QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), mUi(new Ui::zelkSuppliersWidget)
{
    // The widgets exist only after setupUi, so it comes before every use of them. No connect call
    // is needed for the two on_suppliersTableWidget slots, whose names follow Qt's pattern for
    // connection by object name.
    mUi->setupUi(this);
    setWindowTitle(text(1, "Form"));
    mUi->label_6->setText(text(2, "Classification Sets"));
    mUi->label->setText(text(3, "No suppliers found.\n\nTo get started,\nplease create a new supplier."));
    if (QTableWidgetItem* header = mUi->suppliersTableWidget->horizontalHeaderItem(0))
        header->setText(text(4, "Vendors"));
    showNoSuppliersMessage(true);
    mUi->suppliersTableWidget->horizontalHeader()->setMinimumWidth(130);
    // Sets the header's sort indicator to column 0, which SortingPause later reads to learn the
    // column it has to sort by again.
    mUi->suppliersTableWidget->sortByColumn(0, Qt::AscendingOrder);
}

// Frees only the structure of pointers; the widgets themselves are children of this widget and go
// with it.
ZELKSuppliers::~ZELKSuppliers() { delete mUi; }

// Replaces the whole list. The flag is up while rows are emptied and filled, so no selection or
// rename handling runs on a half-built table.
void ZELKSuppliers::setSupplierNames(const QStringList& names)
{
    QTableWidget* table = mUi->suppliersTableWidget;
    mUpdating = true;
    table->setRowCount(0);
    if (names.isEmpty()) {
        mUpdating = false;
        return;
    }
    {
        // Rows are placed by index; the table sorts once they are all in.
        SortingPause pause(table);
        table->setRowCount(static_cast<int>(names.size()));
        for (int row = 0; row < names.size(); ++row) {
            const QString& name = names.at(row);
            // The first occurrence is already in the table, so a repeat is skipped and its row
            // stays empty. For a, b, a the row with index 2 gets no item and is taken out below.
            if (findItem(name))
                continue;
            auto* item = new SupplierItem(name);
            item->setToolTip(name);
            table->setItem(row, 0, item);
        }
    }
    // A name listed twice left a row without an item; every row holds a set.
    for (int row = table->rowCount() - 1; row >= 0; --row)
        if (!table->item(row, 0))
            table->removeRow(row);
    showNoSuppliersMessage(false);
    mUpdating = false;
    // Comes after the flag is lowered on purpose: selecting the first row must run the selection
    // handler, which sets mRememberedName and tells the owner which set is shown.
    table->setCurrentItem(table->item(0, 0));
}

void ZELKSuppliers::setContextActions(const QList<QAction*>& actions)
{
    // With this policy the table's context menu is made of the actions added to the table, so no
    // menu code is needed here.
    mUi->suppliersTableWidget->setContextMenuPolicy(Qt::ActionsContextMenu);
    mUi->suppliersTableWidget->addActions(actions);
}

// Two matches give null just as none does, so callers that test the result leave the list alone
// when a name is ambiguous.
QTableWidgetItem* ZELKSuppliers::findItem(const QString& name) const
{
    const QList<QTableWidgetItem*> items =
        mUi->suppliersTableWidget->findItems(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    return items.size() == 1 ? items.first() : nullptr;
}

QTableWidgetItem* ZELKSuppliers::selectedItem() const
{
    const QList<QTableWidgetItem*> items = mUi->suppliersTableWidget->selectedItems();
    return items.size() == 1 ? items.first() : nullptr;
}

void ZELKSuppliers::setCurrentSupplier(const QString& name)
{
    mUi->suppliersTableWidget->setCurrentItem(findItem(name));
}

void ZELKSuppliers::renameSupplierItem(const QString& oldName, const QString& newName)
{
    if (QTableWidgetItem* item = findItem(oldName)) {
        // Without the flag, setText would reach the itemChanged slot and be handled as a rename
        // typed by the user.
        UpdatingScope updating(mUpdating);
        item->setText(newName);
    }
}

void ZELKSuppliers::removeSupplierItem(const QString& name)
{
    if (QTableWidgetItem* item = findItem(name))
        mUi->suppliersTableWidget->removeRow(item->row());
}

void ZELKSuppliers::setEditable(bool editable)
{
    mUi->suppliersTableWidget->setEditTriggers(editable ? QAbstractItemView::AllEditTriggers
                                                        : QAbstractItemView::NoEditTriggers);
}

void ZELKSuppliers::showNoSuppliersMessage(bool show)
{
    // Painting is held back between the two visibility changes, so that the table and the message
    // are not drawn together or both missing for a moment.
    setUpdatesEnabled(false);
    mUi->suppliersTableWidget->setVisible(!show);
    mUi->noSuppliersMessageFrame->setVisible(show);
    setUpdatesEnabled(true);
}

// ---- Selection and marks

void ZELKSuppliers::on_suppliersTableWidget_itemSelectionChanged()
{
    if (mUpdating)
        return;
    guarded(0, [&] {
        handleSelectionChange();
        return 0;
    });
}

// Moves the bold mark to the selected row, remembers its name and tells the owner. With no single
// row selected, the owner receives an empty name and mRememberedName keeps its earlier value.
void ZELKSuppliers::handleSelectionChange()
{
    QTableWidget* table = mUi->suppliersTableWidget;
    QString selectedName;
    {
        // Font and colour changes also raise itemChanged, hence the flag. The pause is declared
        // second and so destroyed first, which keeps its sorting under the flag as well.
        UpdatingScope updating(mUpdating);
        SortingPause pause(table);
        for (int row = 0; row < table->rowCount(); ++row) {
            for (int column = 0; column < table->columnCount(); ++column) {
                QTableWidgetItem* item = table->item(row, column);
                ZELK_ASSERT_AS(item, "(L_PTR(item))", ZELK::StatusInternal);
                QFont font = item->font();
                font.setBold(false);
                item->setFont(font);
            }
        }
        if (QTableWidgetItem* item = selectedItem()) {
            QFont font = item->font();
            font.setBold(true);
            item->setFont(font);
            selectedName = item->text();
            // renameByEditing takes this as the old name, because by then the cell already holds
            // the typed text.
            mRememberedName = selectedName;
        }
        recolour();
    }
    // Emitted after the inner block has ended, so the owner's slots find sorting on again and
    // mUpdating back at its earlier value, and may call back into the list.
    emit supplierSelected(selectedName);
}

// Rebuilds all colours from the selection and the changed flags, so it can be called after either
// has altered. A selected changed row gets the highlight background with red text, a selected
// unchanged one white text, and an unselected unchanged one the palette's own text colour.
void ZELKSuppliers::recolour()
{
    UpdatingScope updating(mUpdating);
    QTableWidget* table = mUi->suppliersTableWidget;
    // The palette the lists had before any mark, shared by every list.
    static const QPalette original = table->palette();
    bool changedSelected = false;
    for (const QTableWidgetItem* item : table->selectedItems())
        changedSelected = changedSelected || isChanged(item);
    if (changedSelected) {
        QPalette marked = table->palette();
        // Selected text is painted with the palette's HighlightedText colour and not with the
        // item's foreground, so the red of a changed row has to be set here too.
        marked.setBrush(QPalette::HighlightedText, QBrush(Qt::red));
        table->setPalette(marked);
    } else {
        table->setPalette(original);
    }
    const QPalette palette = table->palette();
    const QColor base = palette.color(QPalette::Base);
    const QColor highlight = palette.color(QPalette::Highlight);
    const QColor textColour = palette.color(QPalette::Text);
    for (int row = 0; row < table->rowCount(); ++row) {
        for (int column = 0; column < table->columnCount(); ++column) {
            QTableWidgetItem* item = table->item(row, column);
            ZELK_ASSERT_AS(item, "(L_PTR(item))", ZELK::StatusInternal);
            const bool selected = item->isSelected();
            item->setBackground(selected ? highlight : base);
            item->setForeground(isChanged(item) ? QColor(Qt::red) : (selected ? QColor(Qt::white) : textColour));
        }
    }
}

// Stores the changed flag in the row of that name and recolours the list. An unknown name changes
// no flag, but the colours are still refreshed.
void ZELKSuppliers::dataChangedSlot(const QString& supplierName, bool changed)
{
    guarded(0, [&] {
        QTableWidget* table = mUi->suppliersTableWidget;
        QTableWidgetItem* current = table->currentItem();
        for (int row = 0; row < table->rowCount(); ++row) {
            QTableWidgetItem* item = table->item(row, 0);
            ZELK_ASSERT_AS(item != nullptr, "(item != NULL)", ZELK::StatusInternal);
            if (item->text() != supplierName)
                continue;
            // The flag is not up yet, so when this moves the selection the handler runs and
            // supplierSelected goes out; putting the former item back after the loop does the same
            // for the earlier set.
            table->setCurrentItem(item);
            UpdatingScope updating(mUpdating);
            item->setData(Qt::UserRole, changed);
            break;
        }
        table->setCurrentItem(current);
        recolour();
        return 0;
    });
}

// Requires exactly one row of that name. Making it current runs the usual selection handling, so
// the owner hears of it through supplierSelected.
void ZELKSuppliers::displaySupplierSlot(const QString& supplierName)
{
    guarded(0, [&] {
        const QList<QTableWidgetItem*> lst =
            mUi->suppliersTableWidget->findItems(supplierName, Qt::MatchExactly | Qt::MatchCaseSensitive);
        ZELK_ASSERT_AS(lst.size() == 1, "(lst.size() == 1)", ZELK::StatusInternal);
        mUi->suppliersTableWidget->setCurrentItem(lst.first());
        return 0;
    });
}

// ---- Names

QString ZELKSuppliers::uniqueSupplierName(const QString& base)
{
    // The base itself is tried first and uncut. If the owner knows "supplier" and "supplier+1",
    // the loop ends at "supplier+2". A base that is free is returned whatever its length, which is
    // why addSupplier still checks the result.
    QString candidate = base;
    const QString stem = base.size() > MaxNameLength - 2 ? base.left(MaxNameLength - 3) : base;
    for (int counter = 1; emit doesSupplierExist(candidate); ++counter)
        candidate = QStringLiteral("%1+%2").arg(stem).arg(counter);
    return candidate;
}

// The first test that fails supplies the message and ends the check; on success message is left
// untouched. It does not ask whether the name is taken: uniqueSupplierName and renameByEditing see
// to that.
bool ZELKSuppliers::checkSupplierName(const QString& name, QString& message)
{
    if (name.isEmpty()) {
        message = text(10, "Classification Set name is empty");
        return false;
    }
    if (name.size() > MaxNameLength) {
        message = QStringLiteral("%1 %2 %3")
                      .arg(text(11, "Classification Set name cannot exceed"))
                      .arg(MaxNameLength)
                      .arg(text(12, "characters"));
        return false;
    }
    if (!UlmarGenerics::StringHelpers::isAscii(name)) {
        message = text(13, "Only ASCII Characters are permitted to be used");
        return false;
    }
    if (!UlmarGenerics::StringHelpers::isValidFileName(name)) {
        message = text(14, "Classification Set name cannot start with a period or contain any of the following "
                           "characters <, >, | , ? , *, : , \",\\,/");
        return false;
    }
    // The database keeps every set in a folder of its own whose name passes whole through the
    // host's commands: a stricter rule than the list's, told after the friendlier messages.
    if (!ZELK::Storage::isSafeSetName(name)) {
        message = QStringLiteral("%1 '%2' %3")
                      .arg(text(15, "Classification Set name"), name,
                           text(16, "cannot be used: a set name has at most 64 printable ASCII characters, "
                                    "does not begin with a blank and holds no , or ="));
        return false;
    }
    return true;
}

// ---- New, copy, import, export

bool ZELKSuppliers::addSupplier(const QString& baseName, const QString& source, Creation creation)
{
    QTableWidget* table = mUi->suppliersTableWidget;
    const QString name = uniqueSupplierName(baseName);
    // Nothing is created under a name the database would refuse as a folder.
    QString message;
    if (!checkSupplierName(name, message)) {
        ZELK::askMessageBox(this, QMessageBox::Warning, text(20, "Classification Sets"), message, QMessageBox::Ok);
        return false;
    }
    // Keeps the new row at the index it was inserted at until its item is in place; with sorting
    // on, the item could move as soon as it is set.
    SortingPause pause(table);
    const int row = table->rowCount();
    table->insertRow(row);
    showNoSuppliersMessage(false);
    {
        UpdatingScope updating(mUpdating);
        auto* item = new SupplierItem(name);
        item->setToolTip(name);
        table->setItem(row, 0, item);
    }
    bool created = false;
    // An import leaves the creation to the owner, which gets the chosen path as source. New and
    // copy go to the facade, with the source set's name or, for a new set, an empty string.
    if (creation == Creation::BySignal) {
        created = emit supplierCreated(name, source);
    } else {
        SingleToneManager* facade = SingleToneManager::GetInstance();
        created = facade->createSupplierFrom(source, name);
        facade->saveSupplier(name);
    }
    // Sorting has to be back before the row is selected and edited. It may have moved the row, so
    // the item is looked up by name and its row read again.
    pause.resume();
    const QList<QTableWidgetItem*> newItems = table->findItems(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    ZELK_ASSERT_AS(newItems.size() == 1, "(newItems.size() == 1)", ZELK::StatusInternal);
    QTableWidgetItem* item = newItems.first();
    if (created) {
        // Selecting the row runs the selection handler, which sets mRememberedName to the new
        // name. A rename typed right afterwards starts from that value.
        table->setCurrentItem(item);
        table->selectRow(item->row());
        return true;
    }
    const int newRow = item->row();
    // The row goes under the flag, so its removal is not handled as a change of selection by the
    // user.
    UpdatingScope updating(mUpdating);
    delete table->takeItem(newRow, 0);
    table->removeRow(newRow);
    return false;
}

// Opens the cell from code, which does not depend on the edit triggers chosen in setEditable. The
// typed text then arrives in on_suppliersTableWidget_itemChanged.
void ZELKSuppliers::editSelectedRow()
{
    if (QTableWidgetItem* item = selectedItem())
        mUi->suppliersTableWidget->editItem(item);
}

void ZELKSuppliers::newSupplierSlot()
{
    guarded(0, [&] {
        // The facade builds the set from the installation's default definitions.
        if (addSupplier(QStringLiteral("supplier"), QString(), Creation::ByFacade))
            editSelectedRow();
        return 0;
    });
}

void ZELKSuppliers::copySupplierSlot()
{
    guarded(0, [&] {
        QTableWidgetItem* item = selectedItem();
        if (!item)
            return 0;
        const QString source = item->text();
        if (emit isSupplierChanged(source)) {
            const int answer = ZELK::askMessageBox(this, QMessageBox::Question, text(20, "Classification Sets"),
                                                   QStringLiteral("%1 %2 %3")
                                                       .arg(text(21, "Classification Set"), source,
                                                            text(22, "has been changed. Changes will not be copied")),
                                                   QMessageBox::Ok | QMessageBox::Cancel);
            if (answer == QMessageBox::Cancel)
                return 0;
        }
        // The copy is read from the set's stored files.
        if (addSupplier(source, source, Creation::ByFacade))
            editSelectedRow();
        return 0;
    });
}

void ZELKSuppliers::importSupplierSlot()
{
    guarded(0, [&] {
        const QString path = chooseFileOrFolder(false, QStringLiteral("*%1").arg(QStringLiteral(".zip")));
        if (path.isEmpty())
            return 0;
        char fileName[1024] = {};
        ZELK_RAISE_ON_FAILURE(gen__fs_parse_dir_get_file_name(QFile::encodeName(path).constData(), fileName));
        // The set is named after the last part of the path: "rules.zip" gives "rules", and a
        // folder called "rules" keeps its name. The ending is matched with case, so "rules.ZIP" is
        // not shortened.
        QString name = QFile::decodeName(fileName);
        if (name.endsWith(QStringLiteral(".zip")))
            name.chop(4);
        if (addSupplier(name, path, Creation::BySignal))
            editSelectedRow();
        return 0;
    });
}

void ZELKSuppliers::exportSupplierSlot()
{
    guarded(0, [&] {
        QTableWidgetItem* item = selectedItem();
        if (!item)
            return 0;
        const QString name = item->text();
        const QString folder = chooseFileOrFolder(true, QStringLiteral("*"));
        if (folder.isEmpty())
            return 0;
        const QString path = QStringLiteral("%1/%2%3").arg(folder, name, QStringLiteral(".zip"));
        // The owner writes the archive and answers with success or failure; a false answer ends in
        // the assertion instead of passing unnoticed.
        const bool ok = emit supplierExported(name, path);
        ZELK_ASSERT_AS(ok, "(ok)", ZELK::StatusInternal);
        return 0;
    });
}

// The dialog reports a folder taken with "Accept Dir" and an ordinary accept by different codes,
// so each is read from its own place. Cancelling, or an accept with nothing selected, gives an
// empty string, which callers treat as no choice.
QString ZELKSuppliers::chooseFileOrFolder(bool directoryMode, const QString& nameFilter)
{
    UAcceptDirFileDialog dialog(this);
    dialog.setModal(true);
    dialog.setWindowTitle(text(30, "Open File or Select Directory with \"Accept Dir\""));
    if (directoryMode) {
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
    } else {
        dialog.setFileMode(QFileDialog::AnyFile);
    }
    dialog.setNameFilter(nameFilter);
    // Choosing a folder has one accept, the dialog's own, which takes the folder typed or shown;
    // "Accept Dir" beside it would be a second one.
    dialog.showAcceptDir(!directoryMode);
    dialog.setDirectory(Database::getSamplesFolder());
    dialog.updateDirectory();
    const int answer = dialog.exec();
    if (answer == UAcceptDirFileDialog::DirAccepted)
        return dialog.getSelectedDir();
    if (answer == UAcceptDirFileDialog::FileAccepted)
        return dialog.selectedFiles().value(0);
    return QString();
}

// ---- Delete

bool ZELKSuppliers::confirmDeletion(const QString& name)
{
    const QString title = text(40, "Classification Set deletion");
    if (name != myClassifications()) {
        return ZELK::askMessageBox(this, QMessageBox::Question, title,
                                   QStringLiteral("%1 '%2'?").arg(text(41, "Delete Classification Set"), name),
                                   QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
    }
    ZELK::askMessageBox(
        this, QMessageBox::Warning, title,
        QStringLiteral("%1 '%2' %3.").arg(text(21, "Classification Set"), name, text(42, "cannot be deleted")),
        QMessageBox::Ok);
    return false;
}

// supplierDeleted returns nothing, so the outcome is learnt by asking whether the set still
// exists. The row number is used after the owner has run, so its slots must not add, remove or
// reorder rows in between.
void ZELKSuppliers::removeDeletedRow(int row, const QString& name)
{
    emit supplierDeleted(name);
    // A deletion the owner refused keeps its row: the list shows the sets the owner holds.
    if (emit doesSupplierExist(name))
        return;
    mUi->suppliersTableWidget->removeRow(row);
}

void ZELKSuppliers::deleteSupplierSlot()
{
    guarded(0, [&] {
        QTableWidgetItem* item = selectedItem();
        if (!item)
            return 0;
        const QString name = item->text();
        if (confirmDeletion(name))
            removeDeletedRow(item->row(), name);
        return 0;
    });
}

void ZELKSuppliers::deleteSupplierSlot(const QString& supplierName)
{
    guarded(0, [&] {
        if (!confirmDeletion(supplierName))
            return 0;
        QTableWidget* table = mUi->suppliersTableWidget;
        // MatchFixedString ignores case here, unlike findItem, so "Abc" also finds "abc". Two rows
        // that differ only in case would fail the count below.
        const QList<QTableWidgetItem*> supplierItems = table->findItems(supplierName, Qt::MatchFixedString);
        ZELK_ASSERT_AS(supplierItems.count() == 1, "(supplierItems.count() == 1)", ZELK::StatusInternal);
        const int row = supplierItems.first()->row();
        ZELK_ASSERT_AS(row >= 0 && row < table->rowCount(),
                       "(row >= 0 && row < this->ui.suppliersTableWidget->rowCount())", ZELK::StatusInternal);
        removeDeletedRow(row, supplierName);
        return 0;
    });
}

// ---- Rename

void ZELKSuppliers::renameSupplierSlot()
{
    guarded(0, [&] {
        editSelectedRow();
        return 0;
    });
}

void ZELKSuppliers::on_suppliersTableWidget_itemChanged(QTableWidgetItem* item)
{
    // Only edits by the user get past this test, since the code's own writes hold the flag.
    if (mUpdating || !item)
        return;
    guarded(0, [&] {
        // Held for the whole rename, so the texts written back or normalised below do not enter
        // this slot again.
        UpdatingScope updating(mUpdating);
        renameByEditing(item);
        return 0;
    });
}

// Sets are renamed in lower case without surrounding blanks: "  Foo " becomes "foo". The tests run
// from harmless to costly, and each refusal puts the old name back in the cell before the owner
// has been asked for anything.
void ZELKSuppliers::renameByEditing(QTableWidgetItem* item)
{
    const QString oldName = mRememberedName;
    SingleToneManager* facade = SingleToneManager::GetInstance();
    facade->setCurrentSupplier(oldName);
    const QString typedName = item->text().trimmed();
    const QString newName = typedName.toLower();
    const bool typedUpperCase = typedName != newName;
    // A change of case alone is no rename. The cell gets its old text back, without a message.
    if (newName.compare(oldName, Qt::CaseInsensitive) == 0) {
        item->setText(oldName);
        return;
    }
    if (oldName == myClassifications()) {
        rejectRename(
            QStringLiteral("%1 '%2' %3.").arg(text(21, "Classification Set"), oldName, text(50, "cannot be renamed")));
        return;
    }
    QString message;
    if (!checkSupplierName(newName, message)) {
        rejectRename(message);
        return;
    }
    // The facade's names are compared without case, and the rows are searched only if that finds
    // nothing.
    bool taken = facade->getSupplierNames().contains(newName, Qt::CaseInsensitive);
    if (!taken) {
        // The cell being edited matches too; another match is a second row of that name.
        const QRegularExpression pattern(
            QRegularExpression::anchoredPattern(QStringLiteral(" *%1 *").arg(QRegularExpression::escape(newName))),
            QRegularExpression::CaseInsensitiveOption);
        QTableWidget* table = mUi->suppliersTableWidget;
        int matches = 0;
        for (int row = 0; row < table->rowCount(); ++row)
            for (int column = 0; column < table->columnCount(); ++column)
                if (const QTableWidgetItem* cell = table->item(row, column);
                    cell && pattern.match(cell->text()).hasMatch())
                    ++matches;
        taken = matches > 1;
    }
    if (taken) {
        // When capitals were typed, the message shows both spellings, as the user would not
        // otherwise see why "Foo" clashes with "foo".
        if (typedUpperCase)
            rejectRename(QStringLiteral("%1 %2 %3 %4 %5")
                             .arg(text(51, "Name of Classification Set"), typedName,
                                  text(52, "cannot be used because it conflicts with existing \""), newName,
                                  QStringLiteral("\" ")));
        else
            rejectRename(
                QStringLiteral("%1 %2 %3").arg(text(21, "Classification Set"), newName, text(53, "already exists")));
        return;
    }
    // The cell shows the final name before the owner is asked. With sorting on, this can move the
    // row, so the code below keeps to the item and uses no row number.
    item->setText(newName);
    emit supplierRenameRequest(oldName, newName);
    // A rename the owner refused leaves the set under its old name, and so does its row.
    if (!(emit doesSupplierExist(newName))) {
        item->setText(oldName);
        return;
    }
    // The selection has not changed, so its handler will not refresh this. Without it, a second
    // edit of the same row would start from a name that no longer exists.
    mRememberedName = newName;
    item->setToolTip(newName);
}

// Relies on the edited cell being the current item and on the caller's flag, which keeps the
// restored text from being handled as another edit.
void ZELKSuppliers::rejectRename(const QString& message)
{
    ZELK::askMessageBox(this, QMessageBox::Warning, text(60, "Classification Set Rename"), message, QMessageBox::Ok);
    if (QTableWidgetItem* current = mUi->suppliersTableWidget->currentItem())
        current->setText(mRememberedName);
}
