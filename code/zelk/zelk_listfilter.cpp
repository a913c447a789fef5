/*
 * Builds a strip of checkable picture buttons and keeps it in step with one column of a table
 * view. setItems fills the strip and connects both directions: a released button leads to
 * applyFilter, which sends the keys of the checked buttons to the view, and the view's
 * notifications check or uncheck the buttons to match. enableDisableItems greys out the buttons
 * whose key the column does not offer now. The buttons hold the state themselves: the key is read
 * back from the button's text through itemKey, so that text must begin with the key and a hyphen.
 */
#include "zelk_listfilter.h"

#include <QFileInfo>
#include <QIcon>
#include <QListWidget>
#include <QRegularExpression>
#include <QTimer>
#include <QToolButton>

#include "ListFilterForFilterableTableWidget_ui.h"
#include "TableViewWithFilterboxesHeader.h"
#include "UlmarGenerics/UtilHelpers.h"
#include "zelk_errors.h"
#include "zelk_iconcache.h"

namespace ZELK {

namespace {

// The icon is 20 pixels smaller than the button, which leaves room for the text under it.
constexpr int kButtonSize = 80;
constexpr int kButtonIconSize = 60;
constexpr int kToolTipLineLength = 50;

// Keys from the buttons are upper-cased by itemKey, while the view's values may be in another
// case; hence the comparison without regard to case.
bool containsKey(const QStringList& keys, const QString& key) { return keys.contains(key, Qt::CaseInsensitive); }

} // namespace

ListFilterForFilterableTable::ListFilterForFilterableTable(QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), mUi(new Ui::ListFilterForFilterableTableWidget)
{
    const bool named = !objectName().isEmpty();
    const QString name = objectName();
    mUi->setupUi(this);
    if (named)
        setObjectName(name);
    setWindowTitle(catalogText("zelk_listfilter", 84, "Form"));
}

ListFilterForFilterableTable::~ListFilterForFilterableTable() { delete mUi; }

template <typename Body>
void ListFilterForFilterableTable::guardedSlot(Body&& body)
{
    guarded(0, [&] {
        body();
        return 0;
    });
}

QString ListFilterForFilterableTable::itemKey(const QString& text)
{
    // smd-Chip gives SMD and smd gives SMD; -Chip, with its hyphen at position 0, stays whole as
    // -CHIP, so the key is not empty.
    const int hyphen = static_cast<int>(text.indexOf(QLatin1Char('-')));
    return (hyphen >= 1 ? text.left(hyphen) : text).toUpper();
}

QString ListFilterForFilterableTable::toolTipText(const QString& description)
{
    const QString trimmed = description.trimmed();
    const int lineEnd = static_cast<int>(trimmed.indexOf(QLatin1Char('\n')));
    const QString head = lineEnd < 0 ? trimmed : trimmed.left(lineEnd);
    const QString rest = lineEnd < 0 ? QString() : trimmed.mid(lineEnd + 1);
    static const QRegularExpression spaces(QStringLiteral("[\r\n\t ]+"));
    QString tip = head + QStringLiteral("\n\n");
    int lineLength = 0;
    for (const QString& word : rest.split(spaces, Qt::SkipEmptyParts)) {
        // lineLength counts the words so far with a space after each: at 45 a word of 5 letters
        // still fits (50), one of 6 starts a new line (51).
        if (word.length() + lineLength > kToolTipLineLength) {
            tip += QLatin1Char('\n');
            lineLength = 0;
        }
        tip += word;
        if (word.endsWith(QLatin1Char('.'))) {
            tip += QLatin1Char('\n');
            lineLength = 0;
        } else {
            tip += QLatin1Char(' ');
            lineLength += static_cast<int>(word.length()) + 1;
        }
    }
    // Removes the last space or line feed, and both line feeds after the head when the description
    // has one line.
    return tip.trimmed();
}

QToolButton* ListFilterForFilterableTable::createItemButton(const QString& label, const QString& description,
                                                            const QString& picture)
{
    auto* button = new QToolButton;
    button->setFixedSize(kButtonSize, kButtonSize);
    button->setIcon(cachedIcon(picture));
    button->setIconSize(QSize(kButtonIconSize, kButtonIconSize));
    button->setText(label);
    button->setToolTip(toolTipText(description));
    button->setCheckable(true);
    button->setChecked(false);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    return button;
}

void ListFilterForFilterableTable::setItems(TableViewWithFilterboxesHeader* view, int column,
                                            const QString& displayNamePrefix, const QString& descriptionPrefix,
                                            const QString& picturePrefix, const QStringList& items,
                                            const QString& pictureSuffixes)
{
    mFilterableView = view;
    mColumn = column;
    if (!items.isEmpty()) {
        const QStringList suffixes = pictureSuffixes.split(QLatin1Char(';'));
        for (const QString& item : items) {
            const QStringList parts = item.split(QLatin1Char('-'));
            const QString key = parts.first();
            QString picture;
            for (const QString& suffix : suffixes) {
                // Files are looked up with the key as written, not upper-cased: prefix :/p/ and
                // key smd with suffixes .png;.svg try :/p/smd.png, then :/p/smd.svg.
                const QString candidate = picturePrefix + key + suffix;
                if (QFileInfo::exists(candidate)) {
                    picture = candidate;
                    break;
                }
            }
            if (picture.isEmpty())
                continue;
            // The display name, when the language folder has one, is what the button shows;
            // the button's value stays the key, which the column is filtered by.
            QString label = key.toUpper() + QLatin1Char('-') + (parts.size() > 1 ? parts.at(1) : QString());
            // Until a name is read the label comes from the item: smd-Chip gives SMD-Chip, smd
            // alone SMD- with nothing after the hyphen.
            QString displayName;
            if (UlmarGenerics::UtilHelpers::readTextFile(displayNamePrefix + key + QStringLiteral(".str"),
                                                         displayName) &&
                !displayName.trimmed().isEmpty())
                label = key.toUpper() + QLatin1Char('-') + displayName.trimmed();
            QString description;
            if (!UlmarGenerics::UtilHelpers::readTextFile(descriptionPrefix + key + QStringLiteral(".str"),
                                                          description))
                description.clear();
            QToolButton* button = createItemButton(label, description, picture);
            auto* listItem = new QListWidgetItem(mUi->filterItemsListWidget);
            // The list item itself is empty; without the hint its row would not be given the
            // button's height.
            listItem->setSizeHint(button->size());
            mUi->filterItemsListWidget->setItemWidget(listItem, button);
            // released comes from the user's press, not from setChecked, so buttons checked by the
            // code do not send a filter back.
            connect(button, &QToolButton::released, this, &ListFilterForFilterableTable::onToolbutton_released);
        }
        uncheckAll();
        enableDisableItems();
    }
    if (!view)
        return;
    connect(view, &TableViewWithFilterboxesHeader::filterChangedNotification, this,
            &ListFilterForFilterableTable::onFilterableEntity_filterChangedNotification);
    connect(view, &TableViewWithFilterboxesHeader::filterClearedNotification, this,
            &ListFilterForFilterableTable::onFilterableEntity_filterClearedNotification);
    // Only a rule-table view announces its model's changes.
    if (view->metaObject()->indexOfSignal("modelDataChanged(QModelIndex)") >= 0)
        connect(view, SIGNAL(modelDataChanged(QModelIndex)), this, SLOT(onDataChanged(QModelIndex)));
}

QList<QToolButton*> ListFilterForFilterableTable::buttons() const
{
    QList<QToolButton*> answer;
    QListWidget* list = mUi->filterItemsListWidget;
    for (int row = 0; row < list->count(); ++row)
        if (auto* button = qobject_cast<QToolButton*>(list->itemWidget(list->item(row))))
            answer << button;
    return answer;
}

void ListFilterForFilterableTable::uncheckAll()
{
    for (QToolButton* button : buttons()) {
        const QSignalBlocker blocker(button);
        button->setChecked(false);
    }
}

void ListFilterForFilterableTable::setCheckedItems(const QStringList& keys)
{
    for (QToolButton* button : buttons()) {
        const QSignalBlocker blocker(button);
        button->setChecked(containsKey(keys, itemKey(button->text())));
    }
}

void ListFilterForFilterableTable::applyFilter()
{
    if (!mFilterableView)
        return;
    QStringList keys;
    for (QToolButton* button : buttons())
        if (button->isChecked())
            keys << itemKey(button->text());
    // No button checked means no filter rather than a filter that matches nothing, so the view
    // gets a clear instead of an empty key list.
    if (keys.isEmpty()) {
        mFilterableView->filterCleared(mColumn);
        mFilterableView->updateHeader();
    } else {
        mFilterableView->filterChanged(mColumn, keys);
    }
}

void ListFilterForFilterableTable::onToolbutton_released()
{
    guardedSlot([&] { applyFilter(); });
}

void ListFilterForFilterableTable::onFilterableEntity_filterChangedNotification(int column, QStringList& selectedItems)
{
    guardedSlot([&] {
        // Another column's filter can change which values this column still offers, so the buttons
        // are enabled anew after the delay; its own column's filter changes which are checked. The
        // strip is the timer's context, so a pending call is dropped if the strip is destroyed
        // first.
        if (column != mColumn)
            QTimer::singleShot(DeferredUpdateMs, this, &ListFilterForFilterableTable::enableDisableItems);
        else
            setCheckedItems(selectedItems);
    });
}

void ListFilterForFilterableTable::onFilterableEntity_filterClearedNotification(int column)
{
    guardedSlot([&] {
        if (column != mColumn)
            QTimer::singleShot(DeferredUpdateMs, this, &ListFilterForFilterableTable::enableDisableItems);
        else
            uncheckAll();
    });
}

void ListFilterForFilterableTable::onDataChanged(QModelIndex index)
{
    guardedSlot([&] {
        if (index.column() == mColumn)
            enableDisableItems();
    });
}

void ListFilterForFilterableTable::enableDisableItems()
{
    guardedSlot([&] {
        if (!mFilterableView)
            return;
        // Read once for the whole pass, so filters applied below do not alter what this pass
        // enables.
        const QStringList present = mFilterableView->filteredItemList(mColumn);
        const QList<QToolButton*> all = buttons();
        for (QToolButton* button : all)
            button->setUpdatesEnabled(false);
        for (QToolButton* button : all) {
            const bool isPresent = containsKey(present, itemKey(button->text()));
            // Checked A and B with just B present: A is unchecked first, since applyFilter reads
            // the checked buttons, and the column is then filtered by B alone.
            if (!isPresent && button->isChecked()) {
                button->setChecked(false);
                applyFilter();
            }
            button->setEnabled(isPresent);
            button->update();
        }
        // Painting was held back for the pass, so the strip changes in one step.
        for (QToolButton* button : all) {
            button->setUpdatesEnabled(true);
            button->update();
        }
    });
}

} // namespace ZELK
