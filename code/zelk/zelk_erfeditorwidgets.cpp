/*
 * Shows and edits the analysis variables of the classification sets in a table window. Each set
 * has a model holding pointers to records owned by the set's values; a proxy narrows the rows by
 * typed words, and the delegate paints cells and turns typed text into stored values. An edit runs
 * from the delegate's setModelData through the proxy to setData, which writes the record, marks it
 * modified and has the window signal the change. Because the models hold bare pointers,
 * releaseValues must detach them before a set frees its records.
 */
#include "zelk_erfeditorwidgets.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpression>
#include <QScopedValueRollback>
#include <QStatusBar>
#include <QTableWidgetItem>
#include <QTextStream>
#include <QToolBar>
#include <QToolButton>

#include <cmath>
#include <exception>

#include "ErfVarEditor_ui.h"
#include "Units.h"
#include "UtilHelpers.h"
#include "XmlHelper.h"
#include "gui_qt_about.h"
#include "gui_view_shell.h"
#include "zelk_database.h"
#include "zelk_erfeditor.h"
#include "zelk_errors.h"
#include "zelk_inputcheck.h"
#include "zelk_manager.h"
#include "zelk_messagebox.h"
#include "zelk_storage.h"
#include "zelk_suppliers.h"
#include "zelk_typedvalues.h"
#include "zelk_wrappedtext.h"

namespace ZELK {

namespace {

namespace Units = UlmarGenerics::Units;

const char kComponent[] = "zelk_erfeditor";
const QString kWindowKey = QStringLiteral("acmeditor");
const QString kValuesRoot = QStringLiteral("VariableRef");
constexpr int StatusFileProblem = 876003;
// Folders of the text dump are made with the mode 0755.
constexpr int DumpFolderMode = 493;
// A cell's text is laid out in at most this many lines.
constexpr int MaxTextLines = 100;
// The text sits this far inside its cell, on each side.
constexpr int TextMargin = 3;

QString text(int id, const char* english) { return catalogText(kComponent, id, english); }

// The windows alive: a set that frees its values reaches their models through them.
QList<ErfVarEditor*>& liveWindows()
{
    // The list itself is never deleted, so a window destroyed late in the program's exit can still
    // take itself off it.
    static QList<ErfVarEditor*>* const windows = new QList<ErfVarEditor*>();
    return *windows;
}

// Updates of a widget off for the scope.
class UpdatesOff {
public:
    // The destructor switches updates on whatever their state was before, so two of these must not
    // be nested on one widget: the inner one would end the quiet period early.
    explicit UpdatesOff(QWidget* widget) : mWidget(widget) { mWidget->setUpdatesEnabled(false); }
    ~UpdatesOff() { mWidget->setUpdatesEnabled(true); }
    UpdatesOff(const UpdatesOff&) = delete;
    UpdatesOff& operator=(const UpdatesOff&) = delete;

private:
    QWidget* mWidget;
};

// A name that becomes part of a file name must stay one name inside its folder.
bool isOneFileName(const QString& name)
{
    // An empty name fails too, and so does ".." anywhere in the name: "a..b" is refused although
    // it holds no separator.
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           !name.contains(QLatin1String("..")) && !name.contains(QChar(0));
}

// A plain decimal number ("12", "-0.5", ".5"), blanks around it allowed; false for anything else.
bool readDecimal(const QString& text, double& value) { return readPlainNumber(text.trimmed(), &value); }

// Lengths are shown in mil with imperial host units and in micron with metric ones.
int lengthDisplayUnits(int units)
{
    // Other unit codes pass through unchanged, so a window set to one particular unit shows
    // lengths in that unit.
    if (units == Units::Imperial)
        return Units::DisplayImperial;
    if (units == Units::Metric)
        return Units::DisplayMetric;
    return units;
}

QString unitsLabel(int from, int to)
{
    // The copper weight label "oz/ft^2" is cut to "oz"; other labels are shown as the units
    // library gives them.
    const QString label = Units::GenUlmarNotification(from, to);
    return label == QLatin1String("oz/ft^2") ? QStringLiteral("oz") : label;
}

// The editor's text when it was opened: closed unchanged, it commits nothing.
const char* const kShownTextProperty = "zelkShownText";
const int MaxStringLength = 255;

// What a typed value of a variable stands for: the text to store, or why it cannot be taken.
struct TypedVariableValue {
    // A non-empty reason means the text was refused. Test this field and not stored: an accepted
    // empty string also leaves stored empty.
    QString reason;
    QString stored;
};

// A length typed in the window's units, or with a unit of its own; stored in mil.
TypedVariableValue readTypedLength(const QString& typed, int windowUnits)
{
    // The first group takes neither letters nor blanks, the second letters alone. "2.5mm" and "2.5
    // mm" both split into "2.5" and "mm", while "1e3" does not match because digits follow the
    // letter, so exponents are refused as no length.
    static const QRegularExpression parts(QStringLiteral("^([^A-Za-z\\s]*)\\s*([A-Za-z]*)$"));
    const int shownUnits = lengthDisplayUnits(windowUnits);
    const QString example = text(1500, "Type a length, such as 2.5 or 2.5 %1; a unit may be mil, micron, inch or mm")
                                .arg(unitsLabel(Units::Mil, shownUnits));
    const QRegularExpressionMatch match = parts.match(typed.trimmed());
    double number = 0;
    // A blank entry gets just the example as its reason; other bad text is quoted in front of it.
    // The number part may match the pattern and still fail here, as a lone "-" or an empty part
    // before a unit does.
    if (!match.hasMatch() || !readDecimal(match.captured(1), number) || !std::isfinite(number))
        return {typed.trimmed().isEmpty() ? example : text(1501, "\"%1\" is not a length. %2").arg(typed, example), {}};
    // A number without a unit counts as the unit the table shows, which is mil for imperial and
    // micron for metric windows. A typed unit overrides that.
    int from = shownUnits;
    if (const QString unit = match.captured(2); !unit.isEmpty()) {
        // The value -1 marks a unit not recognised yet. Names are compared without regard to case,
        // so "MM" is taken like "mm".
        from = -1;
        for (int code : {Units::Inch, Units::Millimeter, Units::Mil, Units::Micron})
            if (unit.compare(Units::enum2Name(code), Qt::CaseInsensitive) == 0)
                from = code;
        if (from < 0)
            return {text(1502, "\"%1\" is no unit of length. %2").arg(unit, example), {}};
    }
    // Stored lengths are in mil whatever was typed, with six decimals before trailing zeros are
    // trimmed. Typing "1 mm" gives 1 / 0.0254 = 39.3700787..., stored as 39.370079.
    return {{},
            Units::GenUlmarRemoveTrailingZeros(
                QStringLiteral("%1").arg(Units::GenUlmarConvertUnits(number, from, Units::Mil), 0, 'f', 6))};
}

// Both the live check of the line edit and the commit in setModelData call this function, so a
// text marked as wrong while typing is the same text that is refused at the end. Types without a
// line edit, such as Radio, fall to the default case.
TypedVariableValue readTypedValue(const QString& typed, int type, int windowUnits)
{
    switch (type) {
    case ErfVarDef::PMil:
        return readTypedLength(typed, windowUnits);
    case ErfVarDef::Double: {
        double number = 0;
        if (!readDecimal(typed, number) || !std::isfinite(number))
            return {text(1503, "\"%1\" is not a number: type one such as 0.5 or -2").arg(typed), {}};
        // The number is checked but not rewritten: "0.500" is stored as "0.500", without the
        // blanks around it.
        return {{}, typed.trimmed()};
    }
    case ErfVarDef::Int: {
        static const QRegularExpression whole(QStringLiteral("^[-+]?[0-9]+$"));
        bool inRange = false;
        // The converted number is thrown away; the call serves to test the range of a 32-bit int.
        // 2147483647 is accepted and 2147483648 is refused, while the pattern below limits the
        // text to an optional sign and the digits 0 to 9.
        typed.trimmed().toInt(&inRange, 10);
        if (!whole.match(typed.trimmed()).hasMatch() || !inRange)
            return {text(1504, "\"%1\" is not a whole number: type one such as 500").arg(typed), {}};
        return {{}, typed.trimmed()};
    }
    case ErfVarDef::String:
        if (typed.size() > MaxStringLength)
            return {text(1505, "At most %1 characters (%2 typed)").arg(MaxStringLength).arg(typed.size()), {}};
        // Blanks at either end belong to a string value, so nothing is trimmed here.
        return {{}, typed};
    default:
        return {text(1506, "This value cannot be edited"), {}};
    }
}

} // namespace

// ================================================================================================
// The variables filter
// ================================================================================================

ErfVariablesFilter::ErfVariablesFilter(const QString& text) : UlmarGenerics::StringListFilter(text) {}

// One matching filter entry is enough, and just the first string of the list is looked at;
// fillRows passes a record's action and name joined into that string.
bool ErfVariablesFilter::matches(const QStringList& strings)
{
    // A filter without entries matches nothing. Showing all rows is therefore done by switching
    // the filter off, not by emptying it.
    if (paramCount() == 0 || strings.isEmpty())
        return false;
    for (int i = 0; i < paramCount(); ++i)
        if (matchesFilterParam(strings.first(), i))
            return true;
    return false;
}

// ================================================================================================
// The table model
// ================================================================================================

ErfVarTableModel::ErfVarTableModel(ErfVarEditor* parent) : QAbstractTableModel(parent), mEditor(parent) {}

ErfVarTableModel::~ErfVarTableModel() = default;

// A model that was given no units object shows its values as imperial.
int ErfVarTableModel::getUnits() const { return mUnitsObject ? mUnitsObject->getUnits() : Units::Imperial; }

// Fills the model for one set. With reload false, records already in memory are used, so unsaved
// edits survive; with reload true they are read again from the set's file and the edits are lost.
// With filterOn, rows the variables filter does not match are left out.
void ErfVarTableModel::loadData(const QString& setName, bool reload, bool filterOn)
{
    // The rows go first: the records of a set read again are freed by the read.
    beginResetModel();
    mShown.clear();
    mAll.clear();
    mValues = nullptr;
    // An exception is held here until endResetModel has run. If it left the function between the
    // two reset calls, the attached proxy and view would stay in the middle of a reset.
    std::exception_ptr failure;
    try {
        if (mEditor)
            fillRows(setName, reload, filterOn);
    } catch (...) {
        failure = std::current_exception();
        // A failed load shows no rows: none of them would have a record behind it.
        mShown.clear();
        mAll.clear();
        mValues = nullptr;
    }
    // The name is kept after a failed load as well, since the delegate looks up the set's
    // definitions by it.
    mSupplierName = setName;
    // The row count is a stored copy and rowCount returns it, so each change of mShown has to
    // update it inside the same reset, as detach does too.
    mRowCount = static_cast<int>(mShown.size());
    mColumnCount = 3;
    endResetModel();
    // Told once the views see a consistent table: the box lets them paint.
    if (failure) {
        guardedRun([&] { std::rethrow_exception(failure); });
    }
}

// Raises on failure and leaves the clean-up to loadData, which clears the half-filled lists. It
// must run between loadData's two reset calls, because it changes the rows without telling the
// views.
void ErfVarTableModel::fillRows(const QString& setName, bool reload, bool filterOn)
{
    SingleToneManager* facade = SingleToneManager::GetInstance();
    SupplierDef* supplierDef = setName.isEmpty() ? nullptr : facade->getSupplier(setName);
    ZELK_ASSERT_AS(supplierDef != nullptr, "(supplierDef != NULL)", StatusInternal);
    ErfVarRef* erfVarRef = supplierDef->getErfVarRef();
    ZELK_ASSERT_AS(erfVarRef != nullptr, "(erfVarRef != NULL)", StatusInternal);
    // A set with at least one record in memory is not read again, which is what keeps edits when
    // the user switches sets or filters. A set that has no records is read at each load.
    if (erfVarRef->count() < 1 || reload) {
        QString path;
        erfVarRef->buildFilePath(setName, path);
        // A revert takes the file as it is: values changed since are dropped even where the set
        // has no file yet.
        ZELK_RAISE_ON_FAILURE(reload ? erfVarRef->revertFromFile(path, kValuesRoot)
                                     : erfVarRef->readFromFile(path, kValuesRoot));
    }
    mAll = erfVarRef->items();
    // Remembering which values the rows came from lets releaseValues find this model when those
    // values are about to be freed.
    mValues = erfVarRef;
    if (!filterOn) {
        mShown = mAll;
        return;
    }
    ErfVariablesFilter* filter = mEditor->getVariablesFilter();
    for (ErfVarRefItem* item : mAll) {
        // The key is the action followed directly by the name: action "A1" and name "W" give
        // "A1W". The window builds its filter entries in the same order, so changing one side
        // alone would make the filter miss rows.
        if (filter && filter->matches(QStringList{item->action + item->name})) {
            mShown.append(item);
            // Dump lines are written as a side effect of a filtered load. The unfiltered path has
            // returned before this loop and writes none, and a second filtered load with the dump
            // still open appends the records again.
            writeDumpLines(item);
        }
    }
}

// Adds one record to the open text dump and does nothing when no dump is open. A failed write is
// logged and the load goes on.
void ErfVarTableModel::writeDumpLines(const ErfVarRefItem* item)
{
    QFile* file = mEditor->getDumpFile();
    if (!file || !file->isOpen())
        return;
    QTextStream out(file);
    out << QStringLiteral("Name: %1\n\tDisplay Name: %2\n\tDescription: %3\n")
               .arg(item->name, item->display, item->description);
    // The stream buffers its output, so it is flushed before its status and the file's error are
    // read; otherwise a full disk would go unnoticed here.
    out.flush();
    if (out.status() != QTextStream::Ok || file->error() != QFileDevice::NoError)
        gen__log_write("ERROR", "Can't write file %s: %s\n", QFile::encodeName(file->fileName()).constData(),
                       file->errorString().toLocal8Bit().constData());
}

// Drops the pointers to the records without touching the records themselves. Call it before they
// are freed. The set's name stays, and the next loadData fills the model again.
void ErfVarTableModel::detach()
{
    beginResetModel();
    mShown.clear();
    mAll.clear();
    mValues = nullptr;
    mRowCount = 0;
    endResetModel();
}

void ErfVarTableModel::refreshAll()
{
    // Announcing changed cells instead of a reset keeps the selection and the scroll position. An
    // empty table announces nothing, as it has no valid corner cells to name.
    if (mRowCount > 0 && mColumnCount > 0)
        emit dataChanged(index(0, 0), index(mRowCount - 1, mColumnCount - 1));
}

int ErfVarTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : mRowCount; }

int ErfVarTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : mColumnCount; }

// The row is a position in mShown, so the index must belong to this model: map an index of the
// proxy first, or it can yield another variable's record. An invalid or outdated row gives null.
ErfVarRefItem* ErfVarTableModel::record(const QModelIndex& index) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= mShown.size())
        return nullptr;
    return mShown.at(index.row());
}

// Answers the display text and the record pointer. Qt::EditRole gets no value, which is why the
// delegate fills its editors from the display text or from the record.
QVariant ErfVarTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    if (role == Qt::DisplayRole) {
        const QString cell = cellText(index);
        // A null string becomes an invalid variant, while an empty but non-null one stays a valid
        // text. The delegate draws the first through its base class and the second itself.
        return cell.isNull() ? QVariant() : QVariant(cell);
    }
    if (role == RecordRole) {
        ErfVarRefItem* item = record(index);
        // The pointer travels as void* so that the delegate can get the record through the proxy
        // without mapping indexes. It stays good just as long as the set keeps its records, so
        // fetch it anew for each use.
        return item ? QVariant::fromValue(static_cast<void*>(item)) : QVariant();
    }
    return QVariant();
}

QVariant ErfVarTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical)
        return role == Qt::DisplayRole ? QVariant(QString::number(section)) : QVariant();
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return QVariant();
    // Headings and their tips have catalogue numbers of their own, so a translation can word them
    // differently although the English texts are equal.
    const bool tip = role == Qt::ToolTipRole;
    switch (section) {
    case 0:
        return tip ? text(787, "Name") : text(765, "Name");
    case 1:
        return tip ? text(791, "Value") : text(769, "Value");
    case 2:
        return tip ? text(795, "Description") : text(773, "Description");
    default:
        return QString();
    }
}

Qt::ItemFlags ErfVarTableModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    // The value column alone can be edited; setData and createEditor test for the same column.
    if (index.column() == 1)
        flags |= Qt::ItemIsEditable;
    return flags;
}

// Stores the text as it comes. Whether it suits the variable's type is checked before, in the
// delegate's setModelData, so other callers have to check it themselves. A call with an unchanged
// value still marks the record modified.
bool ErfVarTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || index.column() != 1)
        return false;
    return guarded(false, [&] {
        ErfVarRefItem* item = record(index);
        if (!item)
            return false;
        ZELK_ASSERT_AS(mEditor != nullptr, "(editor != NULL)", StatusInternal);
        const QString typed = value.toString();
        // An empty text is stored as a null string, so cells showing the stored text have no
        // display value afterwards.
        item->value = typed.isEmpty() ? QString() : typed;
        item->modified = true;
        // The signal this raises names the window's current set, not this model's own, so edits
        // are expected on the table being shown.
        mEditor->notifyDataChanged(true);
        emit dataChanged(index, index);
        return true;
    });
}

// Expects an index of this model, not of the proxy.
bool ErfVarTableModel::isModified(const QModelIndex& index) const
{
    const ErfVarRefItem* item = record(index);
    if (!item) {
        // Asked while painting: logged, never a box.
        logFailedCheck("(erfData != NULL)", __FILE__, __LINE__);
        return false;
    }
    return item->modified;
}

QString ErfVarTableModel::formatValue(const ErfVarRefItem* item, int units, bool withLabel)
{
    if (!item)
        return QString();
    double number = 0;
    // A value that is no number is shown as it is stored, never as a number it is not.
    const bool isNumber = readDecimal(item->value, number);
    switch (ErfVarDef::valueTypeName2Enum(item->type)) {
    case ErfVarDef::PMil: {
        if (!isNumber)
            return item->value;
        // An imperial window shows mil, so an imperial cell differs from the stored text by
        // rounding and label alone.
        const int shownUnits = lengthDisplayUnits(units);
        QString shown = Units::GenUlmarRemoveTrailingZeros(
            QStringLiteral("%1").arg(Units::GenUlmarConvertUnits(number, Units::Mil, shownUnits), 0, 'f', 2));
        if (withLabel)
            shown += QLatin1Char(' ') + unitsLabel(Units::Mil, shownUnits);
        return shown;
    }
    case ErfVarDef::Double:
        if (!isNumber)
            return item->value;
        return Units::GenUlmarRemoveTrailingZeros(QStringLiteral("%1").arg(number, 0, 'f', 2));
    case ErfVarDef::String:
    case ErfVarDef::Radio:
        return item->value;
    case ErfVarDef::Int: {
        bool ok = false;
        // The number is written afresh from its integer value, so a stored "+5" or "005" is shown
        // as 5 while the record keeps its text.
        const qlonglong integer = item->value.trimmed().toLongLong(&ok, 10);
        if (!ok)
            return item->value;
        return Units::GenUlmarRemoveTrailingZeros(QString::number(integer));
    }
    default:
        return text(887, "mConstraintDef->getValueType() = UnknownValueType");
    }
}

// Column 1 is the formatted value with its unit. Columns 0 and 2 come from a translation file if
// one can be read, and otherwise from the record. Since nothing is cached, each pass of the word
// filter or of the row sizing may open two files for a row.
QString ErfVarTableModel::cellText(const QModelIndex& index) const
{
    const ErfVarRefItem* item = record(index);
    if (!item)
        return QString();
    if (index.column() == 1)
        return formatValue(item, getUnits(), true);
    if (index.column() != 0 && index.column() != 2)
        return QString();
    const bool names = index.column() == 0;
    const QString& stored = names ? item->display : item->description;
    // Read at every request: a translation dropped into the folder shows at once.
    const QString fileName = item->action + item->name;
    // The action and name become part of a path, so a pair that would lead out of the folder is
    // not looked up and the record's own text is shown.
    if (!isOneFileName(fileName))
        return stored;
    const QString root = QStringLiteral("%1/%2").arg(SingleToneManager::getLanguageFolder(), QStringLiteral("all/acm"));
    // For action "A1" and name "W" the display name is looked for in display_names/A1W.str below
    // the root. All parts go into one arg call, so a percent sign in a name is not taken for a
    // place marker.
    const QString path = QStringLiteral("%1/%2/%3%4%5")
                             .arg(root, names ? QStringLiteral("display_names") : QStringLiteral("descriptions"),
                                  item->action, item->name, QStringLiteral(".str"));
    QString translated;
    if (UlmarGenerics::UtilHelpers::readTextFile(path, translated))
        return translated;
    return stored;
}

} // namespace ZELK

// ================================================================================================
// The word filter
// ================================================================================================

ErfVarSortFilterProxyModel::ErfVarSortFilterProxyModel(QObject* parent) : QSortFilterProxyModel(parent)
{
    setFilterCaseSensitivity(Qt::CaseInsensitive);
}

void ErfVarSortFilterProxyModel::setVariablesModel(ZELK::ErfVarTableModel* model)
{
    if (!model)
        return;
    // Setting a source model resets the proxy and the view on it, so this is skipped when the
    // model is in place already.
    if (sourceModel() != model)
        setSourceModel(model);
    mModel = model;
}

ZELK::ErfVarTableModel* ErfVarSortFilterProxyModel::variablesModel() const { return mModel.data(); }

// Blanks at the start or end yield an empty word: "gap " splits into "gap" and "". Each text
// contains the empty word, so it hides no rows, and an emptied filter line shows the whole table.
void ErfVarSortFilterProxyModel::setFilterText(const QString& text)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    mWords = text.split(blanks);
    invalidateFilter();
}

// A row stays when it contains each of the words, in whichever column and order, without regard to
// case. Because the displayed texts are searched, a word can also match a value or its unit label,
// and the result can change with the units.
bool ErfVarSortFilterProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const QAbstractItemModel* source = sourceModel();
    if (!source || mWords.isEmpty())
        return true;
    QString rowText;
    // The blank put before each cell keeps a word from matching across the end of one cell and the
    // start of the next.
    for (int column = 0; column < source->columnCount(sourceParent); ++column)
        rowText += QLatin1Char(' ') + source->index(sourceRow, column, sourceParent).data(Qt::DisplayRole).toString();
    for (const QString& word : mWords)
        if (!rowText.contains(word, Qt::CaseInsensitive))
            return false;
    return true;
}

// ================================================================================================
// The view
// ================================================================================================

ErfVarTableView::ErfVarTableView(QWidget* parent) : QTableView(parent)
{
    setWordWrap(true);
    // Every row's height is the layout of its wrapped texts: a hidden view has its rows sized
    // when it is shown.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, &ErfVarTableView::resizeRowsWhenShown);
}

// Finds the variables model whether it sits under the proxy or directly in the view, and gives
// null while the view has neither.
ZELK::ErfVarTableModel* ErfVarTableView::variablesModel() const
{
    if (auto* proxy = qobject_cast<ErfVarSortFilterProxyModel*>(model()))
        return proxy->variablesModel();
    return qobject_cast<ZELK::ErfVarTableModel*>(model());
}

// An index that is not the proxy's own is returned as it is, because mapToSource may be given
// indexes of its proxy alone.
QModelIndex ErfVarTableView::mapToVariablesModel(const QModelIndex& index) const
{
    auto* proxy = qobject_cast<ErfVarSortFilterProxyModel*>(model());
    if (!proxy || index.model() != proxy)
        return index;
    return proxy->mapToSource(index);
}

// Runs at each move of the current cell. The signal carries an index of the view's model, which is
// normally the proxy, so receivers have to map it before they use it on the variables model.
void ErfVarTableView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    // The base commits and closes the editor of the cell left; the whole row is highlighted, so
    // the whole table is painted again.
    QTableView::currentChanged(current, previous);
    ZELK::guarded(0, [&] {
        if (current.isValid()) {
            scrollTo(current);
            emit selectionChanged(current);
        }
        viewport()->update();
        return 0;
    });
}

void ErfVarTableView::resizeRowsWhenShown()
{
    if (isVisible())
        resizeRowsToContents();
}

void ErfVarTableView::showEvent(QShowEvent* event)
{
    QTableView::showEvent(event);
    if (!isVisible())
        return;
    resizeRowsToContents();
    // Filters the rows again, because the texts the words are matched against may have changed
    // while the view was hidden.
    if (auto* proxy = qobject_cast<ErfVarSortFilterProxyModel*>(model()))
        proxy->invalidate();
}

namespace ZELK {

// ================================================================================================
// The delegate
// ================================================================================================

ErfVarItemDelegate::ErfVarItemDelegate(ErfVarEditor* parent, ErfVarTableView* view)
    : QStyledItemDelegate(parent), mEditor(parent), mView(view)
{
}

// Painting and size hints share this layout, so the height a row gets fits the lines later drawn
// in it. lineCount and width are results; the available width is that of the option's rectangle.
void ErfVarItemDelegate::layoutText(const QString& text, const QFont& font, const QStyleOptionViewItem& option,
                                    int& lineCount, int& width) const
{
    layoutWrappedText(text, font, option.rect.width(), MaxTextLines, lineCount, width);
}

// Red goes into the Text colour role alone, so paint must draw with that role for the mark to be
// seen.
void ErfVarItemDelegate::setModifiedStyle(QStyleOptionViewItem& option, bool modified, const QColor& textColour) const
{
    guarded(0, [&] {
        option.palette.setColor(QPalette::All, QPalette::Text, modified ? QColor(Qt::red) : textColour);
        option.font.setBold(modified);
        return 0;
    });
}

// Takes an index of the view's model and maps it, since the table model knows its own rows only.
bool ErfVarItemDelegate::isModified(const QModelIndex& index) const
{
    const ErfVarTableModel* model = mView ? mView->variablesModel() : nullptr;
    if (!model)
        return false;
    return model->isModified(mView->mapToVariablesModel(index));
}

void ErfVarItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QPalette palette = mView ? QApplication::palette(mView) : QApplication::palette();
    const QColor highlight = palette.color(QPalette::Highlight);
    QBrush background(palette.color(QPalette::Base), Qt::SolidPattern);
    QColor textColour = palette.color(QPalette::Text);
    QStyleOptionViewItem copy(option);
    initStyleOption(&copy, index);
    // The test compares rows, not cells, so each cell of the current row gets the highlight
    // although just one of them is current.
    if (mView && mView->currentIndex().isValid() && index.row() == mView->currentIndex().row()) {
        textColour = QColor(Qt::white);
        copy.palette.setColor(QPalette::Window, highlight);
        background = QBrush(highlight, Qt::SolidPattern);
    }
    const bool modified = isModified(index);
    setModifiedStyle(copy, modified, textColour);
    const QVariant display = index.data(Qt::DisplayRole);
    // Cells without a text are left to the base class, with the colours and font already set in
    // the copy.
    if (!display.isValid() || !display.canConvert<QString>()) {
        QStyledItemDelegate::paint(painter, copy, index);
        return;
    }
    const QString cell = display.toString();
    // The painter is shared by all cells of the table, so its pen and font are restored at the
    // end; a bold or red cell would otherwise colour the ones painted after it.
    painter->save();
    int lines = 0;
    int width = 0;
    layoutText(cell, copy.font, copy, lines, width);
    QPalette::ColorGroup group = QPalette::Active;
    if (!(copy.state & QStyle::State_Enabled))
        group = QPalette::Disabled;
    else if (!(copy.state & QStyle::State_Active))
        group = QPalette::Inactive;
    // A modified cell keeps the Text role even when selected, because setModifiedStyle put the red
    // there; HighlightedText would hide the mark on the selected cell.
    QPalette::ColorRole role = QPalette::Text;
    if (!modified && (copy.state & QStyle::State_Selected))
        role = QPalette::HighlightedText;
    painter->setPen(copy.palette.color(group, role));
    // This branch does not call the base class, so the cell has to paint its own background before
    // the text.
    painter->fillRect(copy.rect, background);
    QRect textRect = copy.rect;
    textRect.setLeft(textRect.left() + TextMargin);
    textRect.setTop(textRect.top() + TextMargin);
    textRect.setWidth(textRect.width() - 2 * TextMargin);
    textRect.setHeight(textRect.height() + 2 * TextMargin);
    // The option's font: a changed value is bold as well as red.
    painter->setFont(copy.font);
    const QString elided = painter->fontMetrics().elidedText(cell, Qt::ElideRight, width);
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, elided);
    painter->restore();
}

QSize ErfVarItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    const QVariant display = index.data(Qt::DisplayRole);
    if (display.isValid() && display.canConvert<QString>()) {
        int lines = 0;
        int width = 0;
        layoutText(display.toString(), option.font, option, lines, width);
        size.setWidth(size.width() + 2 * TextMargin);
        // Three lines in a font 16 pixels high need 3 * 16 + 2 * 3 = 54 pixels. The height of the
        // base class is replaced, while its width is just widened by the margins.
        size.setHeight(QFontMetrics(option.font).height() * lines + 2 * TextMargin);
    }
    return size;
}

// Makes a combo box for Radio variables and a checked line edit for lengths, numbers and strings.
// Null means that the cell cannot be edited: a wrong column, no record, too short a definition or
// a type without an editor.
QWidget* ErfVarItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& /*option*/,
                                          const QModelIndex& index) const
{
    return guarded<QWidget*>(nullptr, [&]() -> QWidget* {
        if (!index.isValid() || !parent || index.column() != 1)
            return nullptr;
        const auto* item = static_cast<const ErfVarRefItem*>(index.data(ErfVarTableModel::RecordRole).value<void*>());
        if (!item)
            return nullptr;
        const ErfVarTableModel* model = mView ? mView->variablesModel() : nullptr;
        // The definitions come from the set the shown model belongs to; the window's current set
        // is used just when the view has no model. The call loads a set that is not in memory yet.
        ErfVarRef* erfVarRef =
            mEditor ? mEditor->getErfVarRef(model ? model->supplierName() : mEditor->getCurrentSupplierName())
                    : nullptr;
        ZELK_ASSERT_AS(erfVarRef != nullptr, "(erfVarRef != NULL)", StatusInternal);
        const QStringList properties = erfVarRef->definitions().getVariableProperties(item->name);
        if (properties.size() < 5)
            return nullptr;
        // The type is taken from the definitions here, whereas setEditorData and setModelData go
        // by the type in the record. The two have to agree, or the editor is not the widget those
        // methods cast it to.
        const int type = ErfVarDef::valueTypeName2Enum(properties.at(2));
        if (type == ErfVarDef::Radio) {
            auto* combo = new QComboBox(parent);
            for (const QString& option : ErfVarDef::splitOptions(properties.at(3)))
                combo->addItem(option, true);
            return combo;
        }
        if (type != ErfVarDef::PMil && type != ErfVarDef::Double && type != ErfVarDef::Int && type != ErfVarDef::String)
            return nullptr;
        auto* edit = new QLineEdit(parent);
        const QString shown = index.data(Qt::DisplayRole).toString();
        edit->setText(shown);
        // The shown text is rounded, so committing it unchanged would alter the value: a stored
        // 39.370079 is shown as 39.37 mil and would come back as 39.37. setModelData compares with
        // this property to avoid that.
        edit->setProperty(kShownTextProperty, shown);
        edit->selectAll();
        // A text the variable cannot take stays as typed, marked, with the reason; it is never
        // stored, nor any part of it.
        const ErfVarEditor* window = mEditor;
        // The units are asked for at each check, so a change of units while the editor is open
        // applies to a number typed without a unit.
        InputCheck::install(edit, [type, window](const QString& typed) {
            return readTypedValue(typed, type, window ? window->getUnits() : Units::Imperial).reason;
        });
        return edit;
    });
}

// Handles the combo box alone. Line edits get their text in createEditor, and leaving them out
// here keeps a later refresh of the cell from overwriting what the user is typing.
void ErfVarItemDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    guarded(0, [&] {
        const auto* item = static_cast<const ErfVarRefItem*>(index.data(ErfVarTableModel::RecordRole).value<void*>());
        if (!item || ErfVarDef::valueTypeName2Enum(item->type) != ErfVarDef::Radio)
            return 0;
        auto* comboBox = qobject_cast<QComboBox*>(editor);
        ZELK_ASSERT_AS(comboBox != nullptr, "(comboBox != NULL)", StatusInternal);
        // A stored value that is none of the options is kept until the user picks one.
        const int found = comboBox->findText(item->value, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (found < 0)
            comboBox->setPlaceholderText(item->value);
        // With found at -1 no option is selected, and setModelData then writes nothing.
        comboBox->setCurrentIndex(found);
        return 0;
    });
}

// The last step of an edit. It returns without writing when the text is refused, when nothing was
// picked or when the value did not change, so the record keeps both its value and its mark. The
// model passed in is the view's, and the proxy hands setData on to the variables model.
void ErfVarItemDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    guarded(0, [&] {
        if (!editor || !index.isValid() || index.column() != 1)
            return 0;
        const auto* item = static_cast<const ErfVarRefItem*>(index.data(ErfVarTableModel::RecordRole).value<void*>());
        if (!item)
            return 0;
        QAbstractItemModel* erfModel = model;
        ZELK_ASSERT_AS(erfModel != nullptr, "(erfModel != NULL)", StatusInternal);
        const int type = ErfVarDef::valueTypeName2Enum(item->type);
        QString value;
        if (type == ErfVarDef::Radio) {
            auto* comboBox = qobject_cast<QComboBox*>(editor);
            ZELK_ASSERT_AS(comboBox != nullptr, "(comboBox != NULL)", StatusInternal);
            if (comboBox->currentIndex() < 0)
                return 0;
            value = comboBox->currentText();
        } else if (type == ErfVarDef::PMil || type == ErfVarDef::Double || type == ErfVarDef::Int ||
                   type == ErfVarDef::String) {
            auto* lineEdit = qobject_cast<QLineEdit*>(editor);
            ZELK_ASSERT_AS(lineEdit != nullptr, "(lineEdit != NULL)", StatusInternal);
            // Closed as it was shown: the value stays as stored, unmarked.
            if (isRefusedText(lineEdit) || lineEdit->text() == lineEdit->property(kShownTextProperty).toString())
                return 0;
            // Read again at the commit, because the meaning of a bare number depends on the
            // window's units at this moment.
            const TypedVariableValue typed =
                readTypedValue(lineEdit->text(), type, mEditor ? mEditor->getUnits() : Units::Imperial);
            if (!typed.reason.isEmpty())
                return 0;
            value = typed.stored;
        } else {
            return 0;
        }
        // setData marks a record modified even for an equal value, so equal values stop here.
        // Values are compared as text: a double stored as "2.5" and retyped as "2.50" counts as a
        // change.
        if (value != item->value)
            erfModel->setData(index, value, Qt::EditRole);
        return 0;
    });
}

void ErfVarItemDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                              const QModelIndex& index) const
{
    QStyledItemDelegate::updateEditorGeometry(editor, option, index);
}

// ================================================================================================
// The window
// ================================================================================================

ErfVarEditor::ErfVarEditor(QWidget* parentViewer, Qt::WindowFlags flags)
    : QMainWindow(parentViewer, flags), mUi(new Ui::ErfVarEditor), mParentViewer(parentViewer), mUnitsObject(this),
      mVariablesFilter(std::make_unique<ErfVariablesFilter>(QString()))
{
    // From here on releaseValues reaches this window, so its models are cleared when a set frees
    // its values.
    liveWindows().append(this);
    mUi->setupUi(this);
    translateForm();
    guarded(0, [&] {
        SingleToneManager::GetInstance()->restoreWindowState(this, kWindowKey);
        return 0;
    });
    // Must follow setupUi, since it fills the form's widgets. The links are read last because
    // nothing before needs them; they serve setVariablesFilter and the lookups by action and
    // constraint.
    initialize();
    loadVarsToConstraints();
}

ErfVarEditor::~ErfVarEditor()
{
    // Taken off the list first, so that releaseValues cannot walk into the models of a window
    // being destroyed.
    liveWindows().removeAll(this);
    // The view lets go of the proxy and the models before they go.
    view()->setModel(nullptr);
    // The models are also children of the window. Deleting them here takes them out of its
    // children, so they are not deleted twice, and they go while the window's own members still
    // exist.
    qDeleteAll(mModels);
    mModels.clear();
    delete mUi;
}

ErfVarTableView* ErfVarEditor::view() const { return mUi->erfTableView; }

void ErfVarEditor::translateForm()
{
    setWindowTitle(text(158, "Analysis Configuration Manager"));
    mUi->actionExit->setText(text(159, "Close Analysis Configuration Manager"));
    mUi->actionSave->setText(text(160, "Save"));
    mUi->actionView_Help->setText(text(161, "View Help"));
    mUi->actionAbout->setText(text(162, "About"));
    mUi->actionClear_Filter->setText(text(163, "Clear Filter"));
    mUi->actionClear_Filter->setToolTip(text(165, "Clear filter"));
    mUi->menuFile->setTitle(text(167, "File"));
    mUi->menuEdit->setTitle(text(168, "Edit"));
    mUi->menuHelp->setTitle(text(169, "Help"));
    mUi->toolBar->setWindowTitle(text(170, "toolBar"));
    // The style sheet goes through the catalogue like the other texts, so a translated entry has
    // to remain a valid style sheet.
    mUi->statusbar->setStyleSheet(text(172, "QStatusBar QLabel {\n    border: 0px solid black;\n}"));
}

void ErfVarEditor::initialize()
{
    guarded(0, [&] {
        view()->setContextMenuPolicy(Qt::ActionsContextMenu);
        mDelegate = new ErfVarItemDelegate(this, view());
        view()->setItemDelegate(mDelegate);
        mDelegate->setParentEditor(this);
        fillSupplierList();
        mUi->erfListWidget->setEditable(false);
        // The labels and the filter line do not exist yet at this point, which is why
        // updateRowsCounter tests its label before using it.
        addSupplierModels();

        mUnitsLabel = new QLabel(this);
        statusBar()->addWidget(mUnitsLabel);
        showUnits(QString());
        mRowsLabel = new QLabel(this);
        statusBar()->addWidget(mRowsLabel);
        updateRowsCounter();

        QToolBar* toolBar = mUi->toolBar;
        toolBar->addWidget(new QLabel(text(994, "       Filter: "), toolBar));
        mFilterLine = new QLineEdit(toolBar);
        mFilterLine->setObjectName(QStringLiteral("erfVarFilterLineEdit"));
        mFilterLine->setMinimumWidth(200);
        mFilterLine->setToolTip(text(1001, "Type strings, separated by spaces, to filter the list of variables.\n"
                                           "Variables containing all of the strings will be shown."));
        toolBar->addWidget(mFilterLine);
        auto* clearButton = new QToolButton(toolBar);
        // The button runs the same action as Clear Filter in the form, so both share its text, tip
        // and handler.
        clearButton->setDefaultAction(mUi->actionClear_Filter);
        toolBar->addWidget(clearButton);
        toolBar->layout()->setSpacing(3);
        connect(mFilterLine, &QLineEdit::textChanged, this, &ErfVarEditor::onErfVarFilterLineEdit_textChanged);
        // The list follows the set's changed state through this signal, which is raised on edits,
        // saves and reverts.
        connect(this, &ErfVarEditor::dataChangedRequest, mUi->erfListWidget, &ZELKSuppliers::dataChangedSlot);
        return 0;
    });
}

void ErfVarEditor::fillSupplierList()
{
    mUi->erfListWidget->setSupplierNames(SingleToneManager::GetInstance()->getSupplierNames());
}

// ---- Vars2Constraints.xml

void ErfVarEditor::loadVarsToConstraints()
{
    guarded(0, [&] {
        const QString systemDataPath = SingleToneManager::getSystemFolder();
        ZELK_ASSERT_AS(!systemDataPath.isEmpty(), "(!systemDataPath.isEmpty())", StatusFileProblem);
        QString path = systemDataPath + QStringLiteral("/Vars2Constraints.xml");
        bool plainAllowed = false;
        // The result decides whether readFromFile gives the XML reader a decryptor.
        const bool stored = Storage::applyEncPolicy(path, plainAllowed, Storage::DefaultPolicy);
        ZELK_RAISE_ON_FAILURE(mLinks.readFromFile(path, stored));
        return 0;
    });
}

// Each Variable element ties one variable, one constraint and one action together, and fills three
// maps from that. Two elements for variable W and action A with constraints C1 and C2 list W once
// under A, C1 and C2 under A, and the pair (A, W) under each constraint. The maps are not cleared
// first, and a failure midway leaves what was read so far.
int ErfVariableLinks::readFromFile(const QString& path, bool stored)
{
    // Declared before the reader that holds a pointer to it, so that it is destroyed after it.
    DatabaseDecryptor decryptor;
    UlmarGenerics::XmlHelper xml(stored ? &decryptor : nullptr, -1, nullptr);
    ZELK_STATUS(xml.openExitingFile(path));
    ZELK_STATUS(xml.startTraversion(QStringLiteral("VarsDefSet")));
    ZELK_STATUS(forEachChildElement(xml, [&](const QString& name) {
        // Elements of other names are skipped; returning 0 lets the walk go on.
        if (name.compare(QLatin1String("Variable"), Qt::CaseInsensitive) != 0)
            return 0;
        QString variable;
        QString constraint;
        QString action;
        ZELK_STATUS(xml.readAttr("name", variable, true));
        ZELK_STATUS(xml.readAttr("constraint", constraint, true));
        ZELK_STATUS(xml.readAttr("action", action, true));
        QList<QPair<QString, QString>>& ofConstraint = variablesOfConstraints[constraint];
        if (!ofConstraint.contains(qMakePair(action, variable)))
            ofConstraint.append(qMakePair(action, variable));
        QStringList& ofAction = variablesOfActions[action];
        if (!ofAction.contains(variable))
            ofAction.append(variable);
        QStringList& constraints = constraintsOfActions[action];
        if (!constraints.contains(constraint))
            constraints.append(constraint);
        return 0;
    }));
    ZELK_STATUS(xml.endTraversionAndCloseDoc());
    return 0;
}

// ---- Switching sets

void ErfVarEditor::on_suppliersTableWidget_itemSelectionChanged()
{
    // While the window itself changes the list, mUpdating is set and the list's signals are
    // ignored; without this a selection set by the code would start a second switch.
    if (mUpdating)
        return;
    guarded(0, [&] {
        switchToSelectedSupplier();
        return 0;
    });
}

// Makes the selected set the current one, loading it first if it is not in memory. A failed load
// puts the list's selection back and raises, so mCurrentSupplier changes for loaded sets alone.
// With nothing selected it returns without a signal.
void ErfVarEditor::switchToSelectedSupplier()
{
    QString selected;
    {
        const QScopedValueRollback<bool> updating(mUpdating, true);
        QTableWidgetItem* item = mUi->erfListWidget->selectedItem();
        if (!item)
            return;
        QFont font = item->font();
        font.setBold(true);
        item->setFont(font);
        selected = item->text();
        SingleToneManager* facade = SingleToneManager::GetInstance();
        if (!facade->supplierExists(selected)) {
            const int status = facade->load(selected, QString());
            if (status != 0) {
                // The window stays on the set it shows, and so does the list.
                mUi->erfListWidget->setCurrentSupplier(mCurrentSupplier);
                ZELK_ASSERT_AS(status == 0, "(status == E_OK)", StatusInternal);
            }
        }
        mCurrentSupplier = selected;
        showSupplierTable(selected, false);
    }
    // Sent after mUpdating has been restored, so a receiver that selects another set in response
    // is followed normally.
    emit supplierSelected(selected);
}

void ErfVarEditor::on_suppliersTableWidget_itemChanged(QTableWidgetItem* item)
{
    if (!item || mUpdating)
        return;
    guarded(0, [&] {
        followChangedItem(item);
        return 0;
    });
}

// mRenamedFrom and mRenamedTo are filled just while supplierRenamedSlot renames the row, so item
// changes at other times end at the test below.
void ErfVarEditor::followChangedItem(QTableWidgetItem* item)
{
    // The list is read-only here and marks, colours and bolds its rows itself (also the row of
    // a set being selected): only the new text of a rename the panel made, on the row of the
    // set this window shows, renames the window's set.
    if (mRenamedFrom.isEmpty() || mRenamedFrom != mCurrentSupplier || item->text() != mRenamedTo)
        return;
    const QScopedValueRollback<bool> updating(mUpdating, true);
    const QString oldName = mCurrentSupplier;
    QString newName = item->text();
    if (newName != oldName)
        emit supplierRenameRequest(oldName, newName);
    // The name is compared again after the signal; if it then equals the old one, the row gets its
    // old text back. The guard above keeps that setText from coming back in here.
    if (newName != oldName) {
        mCurrentSupplier = newName;
        item->setToolTip(newName);
    } else {
        item->setText(oldName);
    }
}

// Loads the set's model and puts it behind the proxy the view shows. A name without a model, such
// as the empty one before a first selection, leaves the window as it is. This does not change
// mCurrentSupplier; callers set it first.
void ErfVarEditor::showSupplierTable(const QString& name, bool reload)
{
    ErfVarTableModel* model = mModels.value(name, nullptr);
    if (!model)
        return;
    {
        UpdatesOff updatesOff(view());
        model->loadData(name, reload, mVariablesFilter->getSwitch());
        // The proxy is made with the first table and then kept, so the typed words stay in force
        // when another set is shown. Until then the view has no model.
        if (!mErfVarSortFilterProxyModel) {
            mErfVarSortFilterProxyModel = new ErfVarSortFilterProxyModel(this);
            ZELK_ASSERT_AS(mErfVarSortFilterProxyModel != nullptr, "(this->mErfVarSortFilterProxyModel != NULL)",
                           StatusInternal);
            view()->setModel(mErfVarSortFilterProxyModel);
        }
        mErfVarSortFilterProxyModel->setVariablesModel(model);
        if (mDelegate)
            mDelegate->setUnitsObject(mUnitsObject);
    }
    view()->viewport()->update();
    view()->resizeRowsWhenShown();
    updateRowsCounter();
}

// Fills the set's model again from memory, keeping unsaved edits. Unlike showSupplierTable it
// leaves the proxy on the model it has, so another set can be refreshed without being shown.
void ErfVarEditor::refreshSupplierTable(const QString& name)
{
    guarded(0, [&] {
        const QString setName = name.isEmpty() ? mCurrentSupplier : name;
        ErfVarTableModel* model = mModels.value(setName, nullptr);
        if (!model)
            return 0;
        model->loadData(setName, false, mVariablesFilter->getSwitch());
        view()->resizeRowsWhenShown();
        updateRowsCounter();
        return 0;
    });
}

void ErfVarEditor::setSupplier(const QString& name)
{
    guarded(0, [&] {
        // A name the list does not hold leaves the window on the set it shows.
        if (mUi->erfListWidget->findItem(name))
            mUi->erfListWidget->setCurrentSupplier(name);
        return 0;
    });
}

// Gives the set's values, loading the set if needed, and raises instead of returning null. Call it
// inside a guarded block. An empty name stands for the current set.
ErfVarRef* ErfVarEditor::getErfVarRef(const QString& name) const
{
    const QString setName = name.isEmpty() ? mCurrentSupplier : name;
    SingleToneManager* facade = SingleToneManager::GetInstance();
    if (!setName.isEmpty() && !facade->supplierExists(setName))
        ZELK_RAISE_ON_FAILURE(facade->load(setName, QString()));
    SupplierDef* supplier = setName.isEmpty() ? nullptr : facade->getSupplier(setName);
    ErfVarRef* erfVarRef = supplier ? supplier->getErfVarRef() : nullptr;
    ZELK_ASSERT_AS(erfVarRef != nullptr, "(erfVarRef != NULL)", StatusInternal);
    return erfVarRef;
}

void ErfVarEditor::notifyDataChanged(bool changed) { emit dataChangedRequest(mCurrentSupplier, changed); }

// ---- The variables filter

QStringList ErfVarEditor::variablesOfActions(const QStringList& actions) const
{
    // Action "A1" with variable "W" gives the entry "A1W" in quotation marks, the same joined key
    // that fillRows tests. An action without links adds nothing.
    QStringList keys;
    for (const QString& action : actions)
        for (const QString& variable : mLinks.variablesOfActions.value(action))
            keys << QStringLiteral("\"%1%2\"").arg(action, variable);
    return keys;
}

QStringList ErfVarEditor::variablesOfConstraints(const QStringList& constraints) const
{
    QStringList keys;
    for (const QString& constraint : constraints)
        for (const auto& link : mLinks.variablesOfConstraints.value(constraint))
            keys << QStringLiteral("\"%1%2\"").arg(link.first, link.second);
    return keys;
}

QString ErfVarEditor::variablesFilterText(const QStringList& actions, const QStringList& constraints) const
{
    // The entries are joined with "|". A variable reached both by its action and by a constraint
    // appears twice, which does no harm as one match is enough.
    return (variablesOfActions(actions) + variablesOfConstraints(constraints)).join(QLatin1Char('|'));
}

QString ErfVarEditor::constraintsOfActions(const QStringList& actions) const
{
    QStringList constraints;
    for (const QString& action : actions)
        constraints << mLinks.constraintsOfActions.value(action);
    return constraints.join(QLatin1Char('|'));
}

// Limits the table to the variables linked to the given actions or constraints. Two empty lists
// switch the filter off.
void ErfVarEditor::setVariablesFilter(const QStringList& actions, const QStringList& constraints)
{
    guarded(0, [&] {
        QString filterText;
        if (!actions.isEmpty() || !constraints.isEmpty()) {
            filterText = variablesFilterText(actions, constraints);
            if (filterText.isEmpty())
                filterText = QStringLiteral("NO_ERF_VARIABLES");
        }
        // Clearing the line also clears the words in the proxy through its textChanged signal, so
        // old words do not hide rows of the new selection.
        if (mFilterLine)
            mFilterLine->clear();
        applyVariablesFilter(filterText);
        return 0;
    });
}

// Switching off leaves the old text in the filter object, so it is the switch that says whether
// the filter counts. The table is then filled again from memory, without losing edits.
void ErfVarEditor::applyVariablesFilter(const QString& filterText)
{
    if (!filterText.isEmpty()) {
        mVariablesFilter->setFilter(filterText, QString());
        mVariablesFilter->setSwitch(true);
    } else {
        mVariablesFilter->setSwitch(false);
    }
    showSupplierTable(mCurrentSupplier, false);
}

void ErfVarEditor::onErfVarFilterLineEdit_textChanged(const QString& filterText)
{
    guarded(0, [&] {
        {
            UpdatesOff updatesOff(view());
            if (mErfVarSortFilterProxyModel)
                mErfVarSortFilterProxyModel->setFilterText(filterText);
        }
        view()->viewport()->update();
        view()->resizeRowsToContents();
        updateRowsCounter();
        return 0;
    });
}

void ErfVarEditor::on_actionClear_Filter_triggered()
{
    guarded(0, [&] {
        // Works in two steps: the first use clears the typed words, and a use with the line
        // already empty switches off the filter by actions and constraints.
        if (mFilterLine && !mFilterLine->text().isEmpty())
            mFilterLine->clear();
        else
            applyVariablesFilter(QString());
        return 0;
    });
}

// The total is the number of rows the variables filter let through, not the size of the set. If 12
// of 40 variables pass that filter and the typed words leave 3, the text says 3 rows out of 12.
QString ErfVarEditor::rowsCounterText() const
{
    const ErfVarTableModel* model = view()->variablesModel();
    int shown = 0;
    if (mErfVarSortFilterProxyModel)
        shown = mErfVarSortFilterProxyModel->rowCount();
    else if (model && mVariablesFilter->getSwitch())
        shown = model->rowCount();
    const int total = model ? model->rowCount() : 0;
    return text(1089, "%1  rows (out of  %2)").arg(shown).arg(total);
}

void ErfVarEditor::updateRowsCounter()
{
    if (mRowsLabel)
        mRowsLabel->setText(rowsCounterText());
}

// ---- The text dump

bool ErfVarEditor::writeTextDump(const QString& folder, const QString& name)
{
    // A dump opened before is closed first, so after a failure none is open and later loads write
    // no lines. On success the file stays open and empty; filtered loads fill it until
    // closeDumpFile is called.
    closeDumpFile();
    const QByteArray folderBytes = QFile::encodeName(folder);
    int result = -1;
    // The folder counts as present when both the call's return value and its result argument are
    // zero.
    if (folder.isEmpty() || gen__fs_create_dir(folderBytes.constData(), DumpFolderMode, &result, 0) != 0 ||
        result != 0) {
        gen__log_write("NONE", "Can't create folder = %s\n", folderBytes.constData());
        return false;
    }
    // The file is one file of that folder: a constraint name with a separator or ".." would
    // write elsewhere.
    const QString path = QDir(folder).filePath(name + QStringLiteral(".txt"));
    const QByteArray pathBytes = QFile::encodeName(path);
    // A symbolic link of that name is refused too, since opening it with Truncate would empty the
    // file it points to.
    if (!isOneFileName(name) || QFileInfo(path).isSymLink() || !Storage::isPathInsideFolder(path, folder)) {
        gen__log_write("ERROR", "Can't open file %s for write: \"%s\" is no file name of the folder\n",
                       pathBytes.constData(), name.toLocal8Bit().constData());
        return false;
    }
    // The file stays in a local pointer until it is open, so a failed open leaves mDumpFile empty.
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        gen__log_write("ERROR", "Can't open file %s for write\n", pathBytes.constData());
        return false;
    }
    mDumpFile = std::move(file);
    return true;
}

void ErfVarEditor::closeDumpFile()
{
    if (mDumpFile && mDumpFile->isOpen())
        mDumpFile->close();
    mDumpFile.reset();
}

void ErfVarEditor::resizeColumns()
{
    if (!view())
        return;
    // The widths come from the layout of every cell's text: a hidden window (it is made with
    // the Analysis Definition Manager and shown on request) has them set when it is shown.
    mColumnsPending = !view()->isVisible();
    if (mColumnsPending)
        return;
    // Columns come first, because the rows take their heights from the wrapping in the final
    // widths. The header's resizeSections is a protected slot, so it is called by name.
    view()->resizeColumnsToContents();
    // The stretched last column takes what the others leave now (the header would only do so
    // later, without a signal), and each row the lines its texts wrap to in the new widths.
    QMetaObject::invokeMethod(view()->horizontalHeader(), "resizeSections");
    view()->resizeRowsToContents();
}

void ErfVarEditor::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // The base class has run, so the view can count as visible now; resizeColumns resets the flag
    // itself once it does the work.
    if (mColumnsPending)
        guarded(0, [&] {
            resizeColumns();
            return 0;
        });
}

// ---- Saving, reverting, closing

void ErfVarEditor::on_actionSave_triggered()
{
    guarded(0, [&] {
        // A cell editor that loses the focus commits its text, so a value still being typed is
        // part of the save.
        UlmarGenerics::UtilHelpers::clearCurrentFocus();
        saveSupplier(mCurrentSupplier);
        // Fills the table again so that saved values lose their red. A failed save raises before
        // this point.
        showSupplierTable(mCurrentSupplier, false);
        return 0;
    });
}

// Raises when the save fails, so code after a call runs for saved sets alone; maybeClose relies on
// that to stop closing.
void ErfVarEditor::saveSupplier(const QString& name)
{
    // A set not in memory is read first; one without values is an internal error.
    getErfVarRef(name);
    // Through the database: the set's file is written as its saves write it, and the set's own
    // save later knows the file as this program's.
    const int status = SingleToneManager::GetInstance()->saveSupplierVariables(name);
    if (status != 0) {
        logFailedCheck("(status == E_OK)", __FILE__, __LINE__);
        // What failed is in the log; the box says what it means for the user's values.
        throw InternalException(StatusFileProblem,
                                text(1507, "The analysis variables of the classification set \"%1\" were not saved; "
                                           "they stay changed here. The log says why.")
                                    .arg(name));
    }
    // Reached after a successful save only, so the set keeps its changed mark as long as its
    // values are unsaved.
    emit dataChangedRequest(name, false);
}

// Reads the set's values from its file again and drops the edits. An empty name stands for the
// current set.
void ErfVarEditor::revertSupplier(const QString& name)
{
    const QString setName = name.isEmpty() ? mCurrentSupplier : name;
    // The view stays on the current set: another set's model is read again where it is.
    if (setName == mCurrentSupplier)
        showSupplierTable(setName, true);
    else if (ErfVarTableModel* model = mModels.value(setName, nullptr))
        model->loadData(setName, true, mVariablesFilter->getSwitch());
    emit dataChangedRequest(setName, false);
}

bool ErfVarEditor::isSupplierModified(const QString& name) const
{
    SingleToneManager* facade = SingleToneManager::GetInstance();
    // A set that is not in memory cannot have unsaved edits, so it is not loaded for the question.
    if (!facade->supplierExists(name))
        return false;
    SupplierDef* supplier = facade->getSupplier(name);
    const ErfVarRef* erfVarRef = supplier ? supplier->getErfVarRef() : nullptr;
    return erfVarRef && erfVarRef->isModified();
}

int ErfVarEditor::askSaveChanges()
{
    const QString message = QStringLiteral("%1\n%3").arg(text(1427, "Changes have been made."),
                                                         text(1427, "Click 'Save' to save data before closing."));
    return askMessageBox(this, QMessageBox::Warning, QStringLiteral("Analysis Configuration Manager"), message,
                         QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
}

// Asks once and applies the answer to each changed set: with three changed sets and Save, one box
// appears and three sets are written. Cancel stops the closing at once. If the second save fails,
// the first set stays saved and the window stays open.
bool ErfVarEditor::maybeClose(QCloseEvent* event)
{
    const bool mayClose = guarded(false, [&] {
        const QStringList names = SingleToneManager::GetInstance()->getSupplierNames();
        // NoButton means that the user has not been asked yet, so no box appears when nothing has
        // changed.
        int answer = QMessageBox::NoButton;
        for (const QString& name : names) {
            if (!isSupplierModified(name))
                continue;
            if (answer == QMessageBox::NoButton)
                answer = askSaveChanges();
            if (answer == QMessageBox::Save)
                saveSupplier(name);
            else if (answer == QMessageBox::Discard)
                revertSupplier(name);
            else
                return false;
        }
        return true;
    });
    // A save that failed keeps the window open with its values.
    if (!mayClose)
        event->ignore();
    return mayClose;
}

void ErfVarEditor::closeEvent(QCloseEvent* event)
{
    guarded(0, [&] {
        // The window state is stored before the question, so it is kept even when the user then
        // cancels the closing.
        SingleToneManager::GetInstance()->saveWindowState(this, kWindowKey);
        return 0;
    });
    if (maybeClose(event))
        event->accept();
}

void ErfVarEditor::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    view()->resizeRowsWhenShown();
}

void ErfVarEditor::on_actionUndo_triggered()
{
    guarded(0, [&] {
        // Ends an open cell editor first, so that its text counts as a change in the test below
        // and is reverted with the rest.
        UlmarGenerics::UtilHelpers::clearCurrentFocus();
        const QString title = text(1616, "Analysis Configuration Manager");
        if (!isSupplierModified(mCurrentSupplier)) {
            askMessageBox(this, QMessageBox::Warning, title,
                          QStringLiteral("%1 %2.").arg(text(1626, "No changes were made to Classification Set"),
                                                       mCurrentSupplier),
                          QMessageBox::Ok);
            return 0;
        }
        const int answer =
            askMessageBox(this, QMessageBox::Warning, title,
                          QStringLiteral("%1 %2 ?").arg(text(1621, "Revert all changes made to Classification Set"),
                                                        mCurrentSupplier),
                          QMessageBox::Ok | QMessageBox::Cancel);
        if (answer == QMessageBox::Ok)
            revertSupplier(mCurrentSupplier);
        return 0;
    });
}

void ErfVarEditor::on_actionExit_triggered()
{
    // Commits a value still being typed before closing, so that maybeClose finds the set changed
    // and asks about it.
    UlmarGenerics::UtilHelpers::clearCurrentFocus();
    close();
}

void ErfVarEditor::on_actionView_Help_triggered() { gui__util_help_show("Analysis Configuration Manager"); }

void ErfVarEditor::on_actionAbout_triggered()
{
    guarded(0, [&] {
        // The box belongs to this window: closing it must not end a host that quits with its
        // last window.
        ZELK_RAISE_ON_FAILURE(gns__ver_show_about_dialog(this, gui__qt_show_about_window));
        return 0;
    });
}

void ErfVarEditor::on_erfTableView_selectionChanged(const QModelIndex& /*current*/) {}

// ---- Following the editor panel

void ErfVarEditor::addSupplierModels()
{
    for (const QString& name : SingleToneManager::GetInstance()->getSupplierNames()) {
        // Models that exist are kept with their rows. A new one stays empty until its set is shown
        // or refreshed, so sets are not read in advance.
        if (mModels.contains(name))
            continue;
        auto* model = new ErfVarTableModel(this);
        model->setUnitsObject(mUnitsObject);
        mModels.insert(name, model);
    }
    showSupplierTable(mCurrentSupplier, false);
    resizeColumns();
}

void ErfVarEditor::removeSupplierModel(const QString& name)
{
    ErfVarTableModel* model = mModels.take(name);
    if (!model)
        return;
    // The proxy has to let go of the model before it is deleted; the view then shows an empty
    // table until another set is shown.
    if (mErfVarSortFilterProxyModel && mErfVarSortFilterProxyModel->sourceModel() == model)
        mErfVarSortFilterProxyModel->setSourceModel(nullptr);
    delete model;
    updateRowsCounter();
}

void ErfVarEditor::renameSupplierModel(const QString& oldName, const QString& newName)
{
    // Does nothing if the old name has no model or the new one has: inserting over an existing
    // entry would lose the pointer to that model. The rows stay as they are, since the records are
    // the same.
    if (!mModels.contains(oldName) || mModels.contains(newName))
        return;
    ErfVarTableModel* model = mModels.take(oldName);
    model->setSupplierName(newName);
    mModels.insert(newName, model);
}

void ErfVarEditor::supplierCreatedSlot(const QString& name)
{
    guarded(0, [&] {
        // Copied before the list is filled, because a change of selection during the refill can
        // change mCurrentSupplier.
        const QString current = mCurrentSupplier;
        fillSupplierList();
        // The list is filled afresh: the window stays on the set it showed.
        if (!current.isEmpty() && mUi->erfListWidget->findItem(current))
            mUi->erfListWidget->setCurrentSupplier(current);
        addSupplierModels();
        // A named new set is saved at once, which also loads its values if they are not in memory.
        // The overload without a name skips this step.
        if (!name.isEmpty())
            saveSupplier(name);
        return 0;
    });
}

void ErfVarEditor::supplierCreatedSlot() { supplierCreatedSlot(QString()); }

void ErfVarEditor::supplierDeletedSlot(const QString& name)
{
    guarded(0, [&] {
        removeSupplierModel(name);
        mUi->erfListWidget->removeSupplierItem(name);
        return 0;
    });
}

void ErfVarEditor::supplierRenamedSlot(const QString& oldName, const QString& newName)
{
    guarded(0, [&] {
        // These names have to be set before the row is renamed, because the item change raised by
        // the rename is judged against them in followChangedItem. They are cleared directly after,
        // so a later change of text is not taken for a rename. The model moves to the new name
        // last.
        mRenamedFrom = oldName;
        mRenamedTo = newName;
        mUi->erfListWidget->renameSupplierItem(oldName, newName);
        mRenamedFrom.clear();
        mRenamedTo.clear();
        renameSupplierModel(oldName, newName);
        return 0;
    });
}

void ErfVarEditor::supplierSavedSlot(const QString& name)
{
    // The panel's save writes the set's variable values too: the set's mark and its red values
    // follow what is still unsaved.
    guarded(0, [&] {
        followSavedOrReverted(name);
        return 0;
    });
}

void ErfVarEditor::supplierRevertedSlot(const QString& name)
{
    // The set's values were read again: its model let go of the old ones and shows the new.
    guarded(0, [&] {
        followSavedOrReverted(name);
        return 0;
    });
}

void ErfVarEditor::followSavedOrReverted(const QString& name)
{
    if (name == mCurrentSupplier)
        showSupplierTable(name, false);
    // The mark is taken from the values themselves and not assumed to be cleared, so edits still
    // unsaved keep it.
    emit dataChangedRequest(name, isSupplierModified(name));
}

// Call this before the values are freed. It goes through the models of each live window, since
// several windows can show the same set, and empties those whose rows point into the values.
void ErfVarEditor::releaseValues(const ErfVarRef* values)
{
    for (ErfVarEditor* window : liveWindows())
        for (ErfVarTableModel* model : window->mModels)
            if (model->shows(values)) {
                model->detach();
                window->updateRowsCounter();
            }
}

// ---- Units

void ErfVarEditor::parentViewer_unitsChanged(gen_units_enum units) { unitsChanged(units == 0 ? 0 : 1); }

void ErfVarEditor::unitsChanged(int units)
{
    guarded(0, [&] {
        // Set before the refresh, because the cells and the typed-value checks ask the window for
        // its units while they are being formatted.
        mUnits = units;
        ErfVarTableModel* model = view()->variablesModel();
        if (!model)
            return 0;
        // Stored values stay in mil; a change of units alters just the displayed text, so no set
        // becomes modified by it.
        model->refreshAll();
        view()->viewport()->update();
        if (mDelegate)
            mDelegate->setUnitsObject(mUnitsObject);
        QString name;
        if (units == Units::Imperial) {
            name = text(1190, "Imperial");
        } else if (units == Units::Metric) {
            name = text(1191, "Metric");
        } else {
            const QByteArray unitsName = Units::enum2Name(units).toUtf8();
            name = QString::fromUtf8(gen__ulmar_get_Units_str(gen__ulmar_get_str_units(unitsName.constData())));
        }
        showUnits(name);
        return 0;
    });
}

void ErfVarEditor::showUnits(const QString& name)
{
    if (!mUnitsLabel)
        return;
    // An empty name reads as Imperial, which is what the window shows before the units are first
    // changed.
    mUnitsLabel->setText(
        QStringLiteral("%1%2    ").arg(text(1185, " Units: "), name.isEmpty() ? text(1190, "Imperial") : name));
}

QString ErfVarEditor::unitsText() const { return mUnitsLabel ? mUnitsLabel->text() : QString(); }

} // namespace ZELK
