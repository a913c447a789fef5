/*
 * Lets the user edit the facade's current classification set as a table. A typed condition passes
 * from the line edit through a loose pattern match and a strict reading to the delegate, which
 * tests the range again and hands values and kind to the model; a refused text ends in the info
 * label with its reason. The page serves its buttons, dialogs and the parent panel's requests by
 * changing the set through the facade, then refreshes the table and reports the change. Column n
 * stands for type n - 1, column 0 for the factors. The view has no model until a first set is
 * shown.
 */
#include "zelk_pmcwidgets.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMap>
#include <QMetaObject>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>

#include "EditClassificationDialog_ui.h"
#include "PMCEditorUI_ui.h"
#include "UCheckBoxList.h"
#include "Units.h"
#include "zelk_afeditor.h"
#include "zelk_entities.h"
#include "zelk_errors.h"
#include "zelk_iconcache.h"
#include "zelk_inputcheck.h"
#include "zelk_manager.h"
#include "zelk_messagebox.h"
#include "zelk_pmcmodel.h"
#include "zelk_technology.h"
#include "zelk_typedvalues.h"

namespace ZELK {

namespace {

namespace Units = UlmarGenerics::Units;

const char kComponent[] = "zelk_pmcwidgets";

// An id alone does not tell the text: 287 and 1012 are each used with several English texts, so
// the English wording is part of what is asked for.
QString catalog(int id, const char* english) { return catalogText(kComponent, id, english); }

SingleToneManager* facade() { return SingleToneManager::GetInstance(); }

// The codes of getRuleKindValueType that have an editor here. For another code makeEditor gives no
// editor and commit stores nothing.
constexpr int DoubleUnitsValue = 1;
constexpr int DoubleValue = 2;
constexpr int OptionsValue = 5;

// Both numeric types are edited in a CustomLineEdit and have exactly two allowed values, the lower
// and the upper bound.
bool isNumericValueType(int valueType) { return valueType == DoubleUnitsValue || valueType == DoubleValue; }

// readTypedCondition cuts the operator off a typed text by the length of this text, so it must be
// as long as the operator the user types.
QString operatorText(int kind) { return conditionTypeNames()->value(kind); }

} // namespace

// ================================================================================================
// Reading a typed condition
// ================================================================================================

TypedCondition readTypedCondition(const QString& typed)
{
    // Reads in two stages: the loose patterns choose the kind, then the number reading decides
    // whether the whole text is acceptable. The result either is taken with its values, or is
    // refused with a reason and without values.
    TypedCondition reading;
    reading.kind = CustomLineEdit::conditionKind(typed);
    const QString trimmed = typed.trimmed();
    // Values gathered before the refusal are dropped, so a caller cannot pick up half an interval:
    // "[5, abc1]" must not leave the 5 behind. The kind stays as recognised.
    auto refuse = [&](const QString& reason) {
        reading.taken = false;
        reading.reason = reason;
        reading.values.clear();
        return reading;
    };
    auto notANumber = [&](const QString& value) { return refuse(catalog(901, "\"%1\" is not a number").arg(value)); };
    const QString intervalHint =
        catalog(902, "An interval has a lower and an upper value between brackets, for instance [5, 10]");
    // The kind -1 means that no pattern fits. A text opening with a bracket is then answered with
    // the hint on intervals, since that is most likely what was begun.
    switch (reading.kind) {
    case -1:
        if (trimmed.isEmpty())
            return refuse(catalog(903, "Type a value, a comparison such as >= 5, an interval such as [5, 10] or N/A"));
        if (trimmed.startsWith(QLatin1Char('(')) || trimmed.startsWith(QLatin1Char('[')))
            return refuse(intervalHint);
        return refuse(catalog(904, "\"%1\" is no condition: type a value, a comparison such as >= 5, an interval "
                                   "such as [5, 10] or N/A")
                          .arg(trimmed));
    // "N/A" is taken with an empty value list; the kind alone carries the condition.
    case ConditionType::NotApplicable:
        break;
    case ConditionType::NotEqual:
        // A numeric rule is a range: "not equal" cannot be stored in it.
        return refuse(catalog(905, "A classification cannot test \"!=\"; use <, > or an interval"));
    case ConditionType::Equal:
    case ConditionType::Greater:
    case ConditionType::GreaterOrEqual:
    case ConditionType::Less:
    case ConditionType::LessOrEqual: {
        // For ">= 5" the operator text has two characters, which leaves " 5" and, trimmed, "5".
        const QString value = trimmed.mid(operatorText(reading.kind).size()).trimmed();
        // The pattern lets through whatever follows the first digits, as in ">5 abc", so the
        // remainder has to be read as a number in full.
        if (!readPlainNumber(value))
            return notANumber(value);
        reading.values << value;
        break;
    }
    case BareValueKind:
        if (!readPlainNumber(trimmed)) {
            // "5:10" begins like a number and so arrives here as a bare value; it gets a hint on
            // the interval notation instead of the plain "not a number".
            if (trimmed.contains(QLatin1Char(':')))
                return refuse(catalog(906, "Write a range as an interval, for instance [5, 10]"));
            return notANumber(trimmed);
        }
        reading.values << trimmed;
        break;
    default: {
        // An interval: the patterns end with the closing bracket.
        const QStringList parts = trimmed.mid(1, trimmed.size() - 2).split(QLatin1Char(','));
        // The number pattern also swallows commas, so "[1, 2, 3]" is recognised as an interval and
        // is turned away only by this count.
        if (parts.size() != 2)
            return refuse(intervalHint);
        double bounds[2] = {0.0, 0.0};
        for (int i = 0; i < 2; ++i) {
            const QString value = parts.at(i).trimmed();
            if (!readPlainNumber(value, &bounds[i]))
                return notANumber(value);
            reading.values << value;
        }
        // Equal bounds pass: "[5, 5]" is taken with both values, "[10, 5]" is refused.
        if (bounds[1] < bounds[0])
            return refuse(catalog(907, "The upper value %1 is below the lower value %2")
                              .arg(reading.values.at(1), reading.values.at(0)));
        break;
    }
    }
    // Reached only by the cases that break out of the switch; each refusal has returned before.
    reading.taken = true;
    return reading;
}

// ================================================================================================
// CustomLineEdit
// ================================================================================================

const QList<QPair<QString, int>>& CustomLineEdit::conditionPatterns()
{
    // Built once, on the first call, and shared by all line edits of the process.
    static const QList<QPair<QString, int>> patterns = [] {
        // Blanks, a sign, at least one digit, then dots, more digits and any remainder. "5.25" and
        // "5 abc" both fit, while ".5" does not, having no digit before the dot.
        const QString number = QStringLiteral(" *([-+]?[0-9]+)\\.*([0-9]*).*");
        const QString separator = QStringLiteral(" *%1 *").arg(QLatin1Char(','));
        // Sorted by pattern text, the order in which they are tried.
        QMap<QString, int> table;
        const QList<QPair<QString, int>> operators = {
            {QStringLiteral("="), ConditionType::Equal},   {QStringLiteral("!="), ConditionType::NotEqual},
            {QStringLiteral(">"), ConditionType::Greater}, {QStringLiteral(">="), ConditionType::GreaterOrEqual},
            {QStringLiteral("<"), ConditionType::Less},    {QStringLiteral("<="), ConditionType::LessOrEqual},
        };
        for (const auto& [op, kind] : operators)
            table.insert(QStringLiteral("%1%2").arg(op, number), kind);
        const QList<QPair<QPair<QString, QString>, int>> brackets = {
            {{QStringLiteral("\\("), QStringLiteral("\\)")}, ConditionType::RangeExclusive},
            {{QStringLiteral("\\["), QStringLiteral("\\)")}, ConditionType::RangeLowInclusive},
            {{QStringLiteral("\\("), QStringLiteral("\\]")}, ConditionType::RangeHighInclusive},
            {{QStringLiteral("\\["), QStringLiteral("\\]")}, ConditionType::RangeInclusive},
        };
        // Lower bracket, number, comma, number, upper bracket, then trailing blanks. The bracket
        // pair gives the kind: "[5, 10)" is RangeLowInclusive.
        for (const auto& [pair, kind] : brackets)
            table.insert(QStringLiteral("%1%2%3%4%5 *").arg(pair.first, number, separator, number, pair.second), kind);
        // The patterns are case-sensitive, hence the two spellings; a mixed "N/a" fits neither.
        table.insert(QStringLiteral("N/A"), ConditionType::NotApplicable);
        table.insert(QStringLiteral("n/a"), ConditionType::NotApplicable);
        table.insert(number, BareValueKind);
        QList<QPair<QString, int>> ordered;
        for (auto it = table.cbegin(); it != table.cend(); ++it)
            ordered.append({it.key(), it.value()});
        return ordered;
    }();
    return patterns;
}

// Gives the kind of the pattern that covers the whole text, or -1. The compiled expressions are
// kept, as this runs on each change of a line edit's text.
int CustomLineEdit::conditionKind(const QString& text)
{
    static const QList<QPair<QRegularExpression, int>> expressions = [] {
        QList<QPair<QRegularExpression, int>> list;
        // Anchored so that a pattern must cover the text from start to end; otherwise the bare
        // number would be found inside "[5, 10]" too.
        for (const auto& [pattern, kind] : conditionPatterns())
            list.append({QRegularExpression(QRegularExpression::anchoredPattern(pattern)), kind});
        return list;
    }();
    for (const auto& [expression, kind] : expressions)
        if (expression.match(text).hasMatch())
            return kind;
    return -1;
}

CustomLineEdit::CustomLineEdit(QWidget* parent, int kind) : QLineEdit(parent), mKind(kind)
{
    // textChanged is also emitted for a text set by code, so the kind follows the initial text as
    // well as what the user types.
    connect(this, &QLineEdit::textChanged, this, &CustomLineEdit::onTextChanged);
    // The condition patterns take any text that starts like a number ("5:10", "1e3", "5 abc");
    // the reading of the whole text decides, and keeps what it cannot take as typed.
    InputCheck::install(this, [this](const QString& typed) { return check(typed).reason; });
}

// The bounds may arrive after the text, as they do in makeEditor, so the text already in the line
// is judged again. Until this is called, check() tests no range.
void CustomLineEdit::setLegalBounds(double lower, double upper)
{
    mHasBounds = true;
    mLower = lower;
    mUpper = upper;
    if (InputCheck* inputCheck = InputCheck::of(this))
        inputCheck->recheck();
}

// The full judgement on a text: the reading first, then the bounds if they are set. Both the input
// check and reading() go through here, so the reason shown and the decision to store agree.
TypedCondition CustomLineEdit::check(const QString& typed) const
{
    TypedCondition reading = readTypedCondition(typed);
    if (!reading.taken || !mHasBounds)
        return reading;
    QStringList outside;
    // The bounds themselves are legal. With bounds 0 and 10, "[5, 12]" is refused for "12", while
    // "[0, 10]" is taken. "N/A" has no values and therefore passes.
    for (const QString& value : reading.values)
        if (value.toDouble() < mLower || value.toDouble() > mUpper)
            outside << value;
    if (!outside.isEmpty()) {
        reading.taken = false;
        reading.values.clear();
        reading.reason = QStringLiteral("%1 :%2 (%3 - %4)")
                             .arg(catalog(427, "The following values are out of range"),
                                  outside.join(QStringLiteral(", ")), QString::number(mLower), QString::number(mUpper));
    }
    return reading;
}

// Read anew from the present text at each call; nothing is kept from the last change.
TypedCondition CustomLineEdit::reading() const { return check(text()); }

void CustomLineEdit::setInitialText(const QString& text)
{
    // Remembered before setText, whose change signal runs the checks at once. destroyEditor
    // compares against this text to tell whether the user changed anything.
    mInitialText = text;
    setText(text);
}

void CustomLineEdit::onTextChanged(const QString& typed)
{
    // The refusal mark of the text is the input check's.
    const int kind = conditionKind(typed);
    // A half-typed text such as "[5," fits no pattern; the last recognised kind is kept meanwhile.
    if (kind != -1)
        mKind = kind;
}

// ================================================================================================
// ClassificationsItemDelegate
// ================================================================================================

ClassificationsItemDelegate::ClassificationsItemDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

int ClassificationsItemDelegate::units() const { return mUnitsObject ? mUnitsObject->getUnits() : int(Units::NoUnits); }

QString ClassificationsItemDelegate::helpText(const QString& lower, const QString& upper)
{
    // All eight parts go into one arg call, so a percent sign with a digit inside a translated
    // part is not taken for a marker. For 0 and 100 the English text reads "Enter a value or a
    // range between 0 to 100 by using symbols >,<,=, or interval symbols [,(,),]".
    return QStringLiteral("%1 %2 %3 %4 %5 %6, %7 %8")
        .arg(catalog(287, "Enter a value or a range between"), lower, catalog(287, "to"), upper,
             catalog(287, "by using symbols"), QStringLiteral(">,<,="), catalog(287, "or interval symbols"),
             QStringLiteral("[,(,),]"));
}

QWidget* ClassificationsItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& /*option*/,
                                                   const QModelIndex& index) const
{
    // makeEditor may raise, and Qt calls this from its event handling, so the call is wrapped. The
    // null pointer is the fallback; to Qt it means that no editor opens.
    return guarded(static_cast<QWidget*>(nullptr), [&] { return makeEditor(parent, index); });
}

// Builds the editor already filled with the cell's condition: a line edit for numeric factors, a
// check list for options. Null means the cell cannot be edited, as for the factor column, an index
// past the table, or another value type.
QWidget* ClassificationsItemDelegate::makeEditor(QWidget* parent, const QModelIndex& index) const
{
    // The index must come directly from a PMCTableModel; one from a proxy model gets no editor.
    const auto* model = qobject_cast<const PMCTableModel*>(index.model());
    if (!index.isValid() || !model || index.column() == 0)
        return nullptr;
    const QStringList factors = model->factorNames(false);
    if (index.row() < 0 || index.row() >= factors.size())
        return nullptr;
    SingleToneManager* manager = facade();
    // The types are those of the facade's current set, not of the model's set name, so the column
    // numbers are right only while the shown set is the current one.
    const QStringList types = manager->getTechnologyTypeNames(manager->getCurrentSupplierName());
    if (index.column() - 1 >= types.size())
        return nullptr;
    const QString type = types.at(index.column() - 1);
    const QString factor = factors.at(index.row());
    const int systemUnits = units();
    int unitKind = Units::NoUnits;
    QStringList values;
    int kind = ConditionType::NotApplicable;
    // Without a rule the values stay empty and the kind stays NotApplicable: the line starts
    // empty, or no box is checked.
    const bool hasRule = manager->hasTechnologyRule(type, factor);
    if (hasRule)
        ZELK_RAISE_ON_FAILURE(
            manager->getTechnologyRuleValueList(type, factor, systemUnits, &values, &kind, &unitKind));
    QStringList legalValues;
    // A separate variable, so that the units given with the allowed values do not replace the
    // rule's unit kind, which formatCondition needs below.
    int legalUnits = unitKind;
    ZELK_RAISE_ON_FAILURE(manager->getRuleKindAllowedValues(factor, systemUnits, &legalValues, &legalUnits));
    const int valueType = manager->getRuleKindValueType(factor);
    // Qt declares the delegate's functions const, but emitting infoTextUpdate needs a non-const
    // object.
    auto* self = const_cast<ClassificationsItemDelegate*>(this);
    if (isNumericValueType(valueType)) {
        // Entry 0 is the lower bound and entry 1 the upper one; both are used by index below.
        ZELK_ASSERT(legalValues.size() == 2);
        QString unitsText =
            classificationUnitsNotation(manager->getTechnologyRuleUnits(systemUnits, type, factor), systemUnits);
        QString start;
        if (hasRule) {
            // Changes kind and unitsText too. The line edit therefore starts with the normalised
            // kind, for instance "=" for an interval whose bounds are equal.
            start = model->formatCondition(values, legalValues, unitKind, kind, unitsText);
            // Without units there is no notation to strip from the start text.
            if (unitKind == Units::NoUnits || unitKind == -1)
                unitsText.clear();
        }
        auto* edit = new CustomLineEdit(parent, kind);
        // Takes out each occurrence, so both bounds of an interval lose their notation. What is
        // left has to be readable as plain numbers, or the untouched text would count as refused.
        if (!unitsText.isEmpty())
            start.remove(unitsText);
        edit->setInitialText(start);
        edit->setLegalBounds(legalValues.at(0).toDouble(), legalValues.at(1).toDouble());
        const QString help = helpText(legalValues.at(0), legalValues.at(1));
        // The line shows why a text is not taken while it is not, the help otherwise.
        connect(InputCheck::of(edit), &InputCheck::reasonChanged, self,
                [self, help](const QString& reason) { emit self->infoTextUpdate(reason.isEmpty() ? help : reason); });
        // The text and the bounds were set before the connection above existed, so the first state
        // is sent by hand.
        const QString reason = edit->refusal();
        emit self->infoTextUpdate(reason.isEmpty() ? help : reason);
        return edit;
    }
    if (valueType == OptionsValue) {
        auto* list = new UCheckBoxList(parent);
        // Text and data of an item are the same string; commit reads the data back, not the text.
        // A stored value that is not among the allowed ones has no box and so is not written back.
        for (int i = 0; i < legalValues.size(); ++i) {
            list->addItem(legalValues.at(i), QVariant());
            list->setItemInfo(i, values.contains(legalValues.at(i), Qt::CaseSensitive), legalValues.at(i));
        }
        list->updateDisplayText();
        return list;
    }
    return nullptr;
}

// makeEditor has already filled the editor. Qt calls this after creating an editor and again when
// the cell's data change; doing nothing then keeps what the user has typed.
void ClassificationsItemDelegate::setEditorData(QWidget* /*editor*/, const QModelIndex& /*index*/) const {}

void ClassificationsItemDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                               const QModelIndex& index) const
{
    guarded(0, [&] {
        commit(editor, model, index);
        return 0;
    });
}

// Stores the editor's content through the model's setData. The factor is looked up again by row,
// and its value type decides which editor class is expected.
void ClassificationsItemDelegate::commit(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (!editor || !model || !index.isValid() || index.column() == 0)
        return;
    const auto* table = qobject_cast<const PMCTableModel*>(model);
    ZELK_ASSERT(table != nullptr);
    const QStringList factors = table->factorNames(false);
    ZELK_ASSERT(index.row() >= 0 && index.row() < factors.size());
    const QString factor = factors.at(index.row());
    const int valueType = facade()->getRuleKindValueType(factor);
    auto* self = const_cast<ClassificationsItemDelegate*>(this);
    QString info;
    if (valueType == OptionsValue) {
        auto* list = qobject_cast<UCheckBoxList*>(editor);
        ZELK_ASSERT(list != nullptr);
        // Collects the data of the checked boxes in list order. With no box checked an empty list
        // is passed on to the model.
        QStringList checked;
        for (int i = 0; i < list->count(); ++i) {
            bool isChecked = false;
            QVariant data;
            list->itemInfo(i, isChecked, data);
            if (!isChecked)
                continue;
            // Holds because makeEditor stores each allowed value as a string; another type would
            // mean a foreign list.
            ZELK_ASSERT(data.typeId() == QMetaType::QString);
            checked << data.toString();
        }
        model->setData(index, checked, Qt::EditRole);
    } else if (isNumericValueType(valueType)) {
        auto* edit = qobject_cast<CustomLineEdit*>(editor);
        ZELK_ASSERT(edit != nullptr);
        const TypedCondition reading = edit->reading();
        // A text the cell cannot take is never stored, nor any part of it.
        if (!reading.taken)
            return;
        QStringList outOfRange;
        // A second range test, against the bounds the facade gives now in the present units; those
        // in the line edit date from its opening.
        if (!checkRange(factor, reading.values, outOfRange)) {
            info = QStringLiteral("%1 :%2").arg(catalog(427, "The following values are out of range"),
                                                outOfRange.join(QStringLiteral(", ")));
        } else {
            // The values first, the kind last: "[5, 10]" becomes "5", "10", RangeInclusive, and
            // "7" becomes "7", Equal. "N/A" gives a list with the kind alone. Within this block
            // the list hides the line edit of the same name.
            QVariantList edit;
            for (const QString& value : reading.values)
                edit << value;
            // A bare value is stored as "=".
            edit << (reading.kind == BareValueKind ? int(ConditionType::Equal) : reading.kind);
            model->setData(index, edit, Qt::EditRole);
        }
    } else {
        return;
    }
    // An empty text after a stored value clears the help from the info label.
    emit self->infoTextUpdate(info);
}

void ClassificationsItemDelegate::destroyEditor(QWidget* editor, const QModelIndex& index) const
{
    const auto* edit = qobject_cast<const CustomLineEdit*>(editor);
    // Speaks up only if the user changed the text and left it unacceptable. A stored condition
    // that was unreadable from the start can be opened and closed without a message. This must run
    // before the base class disposes of the editor, whose text and reason it reads.
    if (edit && edit->text() != edit->initialText() && isRefusedText(edit)) {
        auto* self = const_cast<ClassificationsItemDelegate*>(this);
        emit self->infoTextUpdate(
            QStringLiteral("%1: %2").arg(catalog(908, "The cell was not changed"), edit->refusal()));
    }
    QStyledItemDelegate::destroyEditor(editor, index);
}

// Adds the values outside the allowed range to outOfRange, without emptying the list first, and
// returns false if there were any. The bounds count as inside. Factors that are not numeric always
// pass.
bool ClassificationsItemDelegate::checkRange(const QString& factor, const QStringList& values,
                                             QStringList& outOfRange) const
{
    if (!isNumericValueType(facade()->getRuleKindValueType(factor)))
        return true;
    QStringList legalValues;
    int unitKind = Units::NoUnits;
    ZELK_RAISE_ON_FAILURE(facade()->getRuleKindAllowedValues(factor, units(), &legalValues, &unitKind));
    ZELK_ASSERT(legalValues.size() == 2);
    const double lower = legalValues.at(0).toDouble();
    const double upper = legalValues.at(1).toDouble();
    bool within = true;
    for (const QString& value : values) {
        // A text that is no number counts as 0.
        const double number = value.toDouble();
        if (number < lower || number > upper) {
            outOfRange << value;
            within = false;
        }
    }
    return within;
}

// ================================================================================================
// The views
// ================================================================================================

ClassificationHeaderView::ClassificationHeaderView(QTableView* view) : QHeaderView(Qt::Horizontal, view)
{
    // Connected by name because the view comes in as a plain QTableView, which has no such slot.
    // The slot is looked up at run time, so renaming it in ClassificationTableView breaks the
    // connection without a compile error.
    connect(this, SIGNAL(sectionMoved(int, int, int)), view, SLOT(onHorizontalHeader_sectionMoved(int, int, int)));
}

ClassificationTableView::ClassificationTableView(QWidget* parent) : QTableView(parent)
{
    // Done in the constructor's body, where the object already is a ClassificationTableView and
    // the header can find its slot by name.
    setHorizontalHeader(new ClassificationHeaderView(this));
}

void ClassificationTableView::onHorizontalHeader_sectionMoved(int logicalIndex, int oldVisualIndex, int newVisualIndex)
{
    // Passed on as a signal of the view itself, which lets the page's slot be bound by Qt's naming
    // rule for objects and their signals.
    emit horizontalHeaderSectionMoved(logicalIndex, oldVisualIndex, newVisualIndex);
}

void ClassificationTableView::onColumnsMovedSlot(int from, int to)
{
    QHeaderView* header = horizontalHeader();
    // Without the block, moving the section would emit sectionMoved again, which the page answers
    // with another move, and so on. The former blocking state is restored afterwards, not simply
    // switched off.
    const bool blocked = header->blockSignals(true);
    header->moveSection(from, to);
    header->blockSignals(blocked);
}

// ================================================================================================
// The name dialogs
// ================================================================================================

EditClassificationDialog::EditClassificationDialog(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), mUi(new Ui::EditClassificationDialog)
{
    mUi->setupUi(this);
    setWindowTitle(catalog(96, "Edit Classification"));
    mUi->label->setText(catalog(97, "Classification:"));
    // Needs the form's line edit, so it comes after setupUi.
    initNameValidator();
}

EditClassificationDialog::~EditClassificationDialog() { delete mUi; }

void EditClassificationDialog::initNameValidator()
{
    // A character the pattern does not take stays typed: the name is refused with the reason.
    InputCheck::install(mUi->classificationNameLineEdit, [this](const QString& typed) { return refusal(typed); });
    mUi->classificationNameLineEdit->clear();
}

// Gives the reason a name cannot be used, or an empty string. It tests the characters and the
// length first, then whether the current set has the name already.
QString EditClassificationDialog::refusal(const QString& typed) const
{
    // The look-ahead limits the length to 1 to 1000 characters; the rest wants words of letters,
    // digits, "-" and "_". "Fine Pitch_2" passes, "a.b" does not. The match runs on the untrimmed
    // text, so blanks around the name count towards the length.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("(^(?=.{1,%1}$)(%2)+)").arg(QStringLiteral("1000"), QStringLiteral(" *([A-Za-z0-9-_]+) *"))));
    const QString name = typed.trimmed();
    // An empty name is no refusal: Ok with it only closes the dialog.
    if (name.isEmpty())
        return QString();
    if (!pattern.match(typed).hasMatch())
        return catalog(909, "A classification name is made of letters, digits, '-' and '_', with blanks between "
                            "words, at most 1000 characters");
    const QStringList types = facade()->getTechnologyTypeNames(facade()->getCurrentSupplierName());
    // Letter case makes no difference: with "Dense" in the set, "dense" is refused. In a rename
    // the type's present name counts as taken as well.
    if (types.contains(name, Qt::CaseInsensitive))
        return QStringLiteral("%1 \"%2\" %3")
            .arg(catalog(1012, "Classification name"), name, catalog(1012, "already exists"));
    return QString();
}

void EditClassificationDialog::on_buttonBox_clicked(QAbstractButton* button)
{
    guarded(0, [&] {
        // Buttons other than Ok and Apply choose no name.
        const QDialogButtonBox::StandardButton which = mUi->buttonBox->standardButton(button);
        if (which != QDialogButtonBox::Ok && which != QDialogButtonBox::Apply)
            return 0;
        // The name as the duplicate check saw it: blanks around it are no part of it.
        const QString name = mUi->classificationNameLineEdit->text().trimmed();
        // Asked again here, since the buttons are disabled only on a text change, and a text set
        // with signals blocked causes none.
        if (!refusal(mUi->classificationNameLineEdit->text()).isEmpty())
            return 0;
        if (!name.isEmpty())
            nameChosen(name);
        return 0;
    });
}

void EditClassificationDialog::on_classificationNameLineEdit_textChanged(const QString& /*text*/)
{
    guarded(0, [&] {
        const QString reason = refusal(mUi->classificationNameLineEdit->text());
        // A button the form does not have comes back null and is passed over.
        for (QDialogButtonBox::StandardButton which : {QDialogButtonBox::Ok, QDialogButtonBox::Apply})
            if (QPushButton* button = mUi->buttonBox->button(which))
                button->setEnabled(reason.isEmpty());
        mUi->infoLabel->setText(reason);
        return 0;
    });
}

AddClassificationDialog::AddClassificationDialog(QWidget* parent, Qt::WindowFlags flags)
    : EditClassificationDialog(parent, flags)
{
    setWindowTitle(catalog(1021, "Add Classification"));
}

RenameClassificationDialog::RenameClassificationDialog(const QString& currentName, QWidget* parent,
                                                       Qt::WindowFlags flags)
    : EditClassificationDialog(parent, flags)
{
    setWindowTitle(catalog(1057, "Rename Classification"));
    QLineEdit* edit = mUi->classificationNameLineEdit;
    // The present name is in the set already, so the change handler would report it as a duplicate
    // and disable the buttons before the user has typed. With the name unchanged, Ok still chooses
    // nothing, as on_buttonBox_clicked asks refusal() itself.
    const bool blocked = edit->blockSignals(true);
    edit->setText(currentName);
    edit->blockSignals(blocked);
}

// ================================================================================================
// PMCEditor
// ================================================================================================

namespace {
// Alternates on every click or activation that finds the info label holding a text.
bool gInfoLabelToggle = false;
// The page's dialogs: a title and a system menu.
constexpr Qt::WindowFlags kDialogFlags = Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
} // namespace

PMCEditor::PMCEditor(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags), mUi(new Ui::PMCEditorUI)
{
    mUi->setupUi(this);
    // The form's pictures, read once for every panel of the process.
    mUi->editAffectingFactorsPushButton->setIcon(cachedIcon(QStringLiteral(":/Resources/Resources/Customization.png")));
    mUi->testClassificationsPushButton->setIcon(
        cachedIcon(QStringLiteral(":/Resources/Resources/test_constraint.png")));
    mUi->actionAdd_Classification->setIcon(cachedIcon(QStringLiteral(":/Resources/Resources/Add Table Column.png")));
    mUi->actionRemove_Classification->setIcon(
        cachedIcon(QStringLiteral(":/Resources/Resources/Remove Table Column.png")));
    mUi->actionRename_Classification->setIcon(cachedIcon(QStringLiteral(":/Resources/Resources/editTable.png")));
    applyFormTexts();
    // The view does not take ownership of a delegate; the delegate lives as long as the view
    // because the view is its parent.
    auto* delegate = new ClassificationsItemDelegate(mUi->tableView);
    mUi->tableView->setItemDelegate(delegate);
    connect(delegate, &ClassificationsItemDelegate::infoTextUpdate, this, &PMCEditor::updateInfoTextRequestSlot);
    // The way back for a dragged column: on_tableView_horizontalHeaderSectionMoved emits the
    // signal with the positions exchanged.
    connect(this, &PMCEditor::columnsMovedSignal, mUi->tableView, &ClassificationTableView::onColumnsMovedSlot);
    initialise();
}

PMCEditor::~PMCEditor()
{
    // Both dialogs have this page as parent. Deleting them here takes them off its list of
    // children, so they are not deleted twice.
    delete mNameDialog;
    delete mFactorsDialog;
    delete mUi;
}

// Must run before initialise(), where bindToolButton saves the button texts and tool-tips set here
// and the info label's placeholder text is cleared.
void PMCEditor::applyFormTexts()
{
    setWindowTitle(catalog(169, "Form"));
    mUi->actionAdd_Classification->setText(catalog(170, "Add Classification"));
    mUi->actionAdd_Classification->setToolTip(catalog(172, "Add classification"));
    mUi->actionRemove_Classification->setText(catalog(174, "Remove Classification"));
    mUi->actionRemove_Classification->setToolTip(catalog(176, "Remove classification"));
    mUi->actionRename_Classification->setText(catalog(178, "Rename Classification"));
    mUi->rulesInfoLabel->setText(catalog(179, "TextLabel"));
    mUi->editAffectingFactorsPushButton->setText(catalog(183, "Factors"));
    mUi->editAffectingFactorsPushButton->setToolTip(catalog(181, "Customize affecting factors for current constraint"));
    mUi->testClassificationsPushButton->setText(catalog(187, "Test"));
    mUi->testClassificationsPushButton->setToolTip(
        catalog(185, "Test which Classifications match the current design model"));
    mUi->addClassificationToolButton->setToolTip(catalog(189, "Add classification"));
    mUi->removeClassificationToolButton->setToolTip(catalog(193, "Remove classification"));
    mUi->renameClassificationToolButton->setText(catalog(196, "..."));
}

void PMCEditor::initialise()
{
    mUnits = Units::NoUnits;
    // The model is not given to the view yet; setSupplier does that. Until then the view's model
    // is null and tableModel() raises.
    mModel = new PMCTableModel(this);
    // The page itself is the model's units source. The model's question thus ends in getUnits(),
    // which prefers the object given to setUnitsObject.
    mModel->setUnitsObject(this);
    connect(mModel, &QAbstractItemModel::dataChanged, this, &PMCEditor::onPCMModel_dataChanged);
    QHeaderView* header = mUi->tableView->horizontalHeader();
    header->setSectionsMovable(true);
    header->setSectionsClickable(true);
    header->setHighlightSections(true);
    mUi->tableView->addAction(mUi->actionAdd_Classification);
    mUi->tableView->addAction(mUi->actionRemove_Classification);
    mUi->tableView->addAction(mUi->actionRename_Classification);
    bindToolButton(mUi->addClassificationToolButton, mUi->actionAdd_Classification);
    bindToolButton(mUi->removeClassificationToolButton, mUi->actionRemove_Classification);
    bindToolButton(mUi->renameClassificationToolButton, mUi->actionRename_Classification);
    mUi->rulesInfoLabel->clear();
}

void PMCEditor::bindToolButton(QToolButton* button, QAction* action)
{
    // The button keeps its own text and tool-tip.
    const QString text = button->text();
    const QString toolTip = button->toolTip();
    // setDefaultAction puts the action's text, icon and tool-tip on the button. The first and the
    // last are put back below; the icon stays the action's.
    button->setDefaultAction(action);
    button->setText(text);
    button->setToolTip(toolTip);
}

void PMCEditor::setUnitsObject(UlmarGenerics::UnitsSensitiveEntity_Interface* units)
{
    // The model needs no call, since it asks this page. The delegate holds its own pointer and
    // must be told, or the editors would work in other units than the cells. The object is not
    // owned and has to outlive its use here.
    mUnitsObject = units;
    if (auto* delegate = qobject_cast<ClassificationsItemDelegate*>(mUi->tableView->itemDelegate()))
        delegate->setUnitsObject(units);
}

void PMCEditor::setParentEditor(QWidget* panel)
{
    // The panel is known only as a QWidget, so its three signals are found by name at run time and
    // must keep these names and parameters.
    connect(panel, SIGNAL(setSupplierRequest(QString)), this, SLOT(setSupplierRequestSlot(QString)));
    connect(panel, SIGNAL(saveSupplierRequest(QString)), this, SLOT(saveSupplierRequestSlot(QString)));
    connect(panel, SIGNAL(reloadSupplierRequest(QString)), this, SLOT(reloadSupplierRequestSlot(QString)));
    mParentEditor = panel;
}

// The units object comes first; mUnits, set by unitsChanged, counts only without one.
int PMCEditor::getUnits() const { return mUnitsObject ? mUnitsObject->getUnits() : mUnits; }

void PMCEditor::setUnits(int units) { unitsChanged(units); }

void PMCEditor::unitsChanged(int units)
{
    mUnits = units;
    // Null before the first set is shown; the new units are then simply used when the cells are
    // first drawn.
    QAbstractItemModel* model = mUi->tableView->model();
    if (!model || model->rowCount() == 0 || model->columnCount() == 0)
        return;
    // Every cell is drawn again in the new units, which take another width.
    QMetaObject::invokeMethod(model, "dataChanged", Q_ARG(QModelIndex, model->index(0, 0)),
                              Q_ARG(QModelIndex, model->index(model->rowCount() - 1, model->columnCount() - 1)));
    resizeColumns();
}

PMCTableModel* PMCEditor::tableModel() const
{
    // Taken from the view, not from mModel, so the call also checks that a set has been shown.
    // Callers rely on the raise and do not test for null.
    auto* model = qobject_cast<PMCTableModel*>(mUi->tableView->model());
    ZELK_ASSERT(model != nullptr);
    return model;
}

void PMCEditor::setSupplier(const QString& name)
{
    if (name.isEmpty())
        return;
    QTableView* view = mUi->tableView;
    // No painting while the model changes its set. The model gets the set before the view gets the
    // model, so that the first attachment already finds the rows and columns.
    view->setUpdatesEnabled(false);
    mModel->setSupplier(name);
    view->setModel(mModel);
    view->setUpdatesEnabled(true);
    view->repaint();
    resizeColumns();
}

void PMCEditor::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    resizeColumns();
}

void PMCEditor::resizeColumns()
{
    // Called after each step that can alter the width of texts: a new set, new units, an edited
    // cell or a renamed type.
    QTableView* view = mUi->tableView;
    // The widths come from the layout of every cell's text; a hidden page has them set when it
    // is shown (showEvent).
    if (!view->isVisible())
        return;
    view->resizeColumnsToContents();
    // Fixed at the widths the contents gave, so that later changes do not make them jump.
    for (int column = 0; view->model() && column < view->model()->columnCount(); ++column)
        view->setColumnWidth(column, view->columnWidth(column));
}

void PMCEditor::setSupplierChanged(bool changed, const QString& name)
{
    // Reports changes only; the unchanged state is announced by saveSupplierRequestSlot, which
    // emits dataChangedRequest with false itself. An empty name stands for the current set.
    if (!changed)
        return;
    const QString setName = name.isEmpty() ? facade()->getCurrentSupplierName() : name;
    emit dataChangedRequest(setName, true);
    // A test result no longer fits the changed rules. If the button was down, releasing it runs
    // the toggled slot, which asks for the results to be reset.
    mUi->testClassificationsPushButton->setChecked(false);
}

void PMCEditor::resetClassificationTest()
{
    // setChecked emits toggled only if the button was down, so the request below is sent in any
    // case; after a running test it goes out twice.
    mUi->testClassificationsPushButton->setChecked(false);
    emit resetClassificationTestResultsRequest();
}

void PMCEditor::onPCMModel_dataChanged(const QModelIndex& /*topLeft*/, const QModelIndex& /*bottomRight*/)
{
    guarded(0, [&] {
        // dataChanged comes from unitsChanged as well as from edits, hence the question to the
        // model.
        if (tableModel()->isModified()) {
            setSupplierChanged(true, QString());
            resizeColumns();
        }
        return 0;
    });
}

void PMCEditor::setSupplierRequestSlot(const QString& name)
{
    guarded(0, [&] {
        setSupplier(name);
        // The results of a test belong to the set shown before.
        resetClassificationTest();
        return 0;
    });
}

void PMCEditor::saveSupplierRequestSlot(const QString& name)
{
    guarded(0, [&] {
        // The request names the set to save, which need not be the shown one; a set whose
        // classifications did not change is not written for them.
        const bool shown = name.isEmpty() || name == mModel->supplierName();
        const QString setName = shown ? mModel->supplierName() : name;
        // The set name is empty when nothing has been shown yet and the request names no set.
        if (setName.isEmpty() || !facade()->isTechnologyChanged(setName))
            return 0;
        // The model writes the shown set and clears its change marks itself. For another set both
        // steps are done here, and a failed write raises before the mark is cleared, so that the
        // set still counts as changed.
        if (shown) {
            if (!mModel->save())
                return 0;
        } else {
            ZELK_RAISE_ON_FAILURE(facade()->saveSupplier(setName, 1));
            facade()->setTechnologyChanged(setName, false);
        }
        emit dataChangedRequest(setName, false);
        return 0;
    });
}

void PMCEditor::reloadSupplierRequestSlot(const QString& name)
{
    guarded(0, [&] {
        // Only the shown set is read again here: the page shows the facade's current set, and
        // a reverted set that is not current would put another set's name over its data.
        if (name != facade()->getCurrentSupplierName())
            return 0;
        setSupplier(name);
        // Unlike setSupplierRequestSlot, this sends a reset request only if the test button was
        // down.
        mUi->testClassificationsPushButton->setChecked(false);
        return 0;
    });
}

void PMCEditor::on_testClassificationsPushButton_toggled(bool checked)
{
    // Also runs when code releases the button, which is how a change to the set withdraws the test
    // results.
    if (checked)
        emit testClassificationsRequest();
    else
        emit resetClassificationTestResultsRequest();
}

// ---- Add, rename, remove

void PMCEditor::replaceNameDialog(EditClassificationDialog* dialog)
{
    // A name dialog is kept after it closes and is deleted when the next one takes its place, or
    // with the page. Deleting a null pointer does nothing.
    delete mNameDialog;
    mNameDialog = dialog;
}

void PMCEditor::on_actionAdd_Classification_triggered()
{
    guarded(0, [&] {
        addClassification();
        return 0;
    });
}

void PMCEditor::addClassification()
{
    // The former dialog goes before the new one is made. The set is changed in the connected slot
    // while the dialog is still open, so Apply can add several types in one run.
    replaceNameDialog(nullptr);
    auto* dialog = new AddClassificationDialog(this, kDialogFlags);
    connect(dialog, &AddClassificationDialog::classificationAdded, this,
            &PMCEditor::onAddclassificationDialog_classificationAdded);
    runNameDialog(dialog, mUi->actionAdd_Classification);
}

void PMCEditor::runNameDialog(EditClassificationDialog* dialog, const QAction* action)
{
    replaceNameDialog(dialog);
    dialog->setWindowIcon(action->icon());
    runModalDialog(*dialog);
    // Sent after the dialog closes whatever its outcome, even when no name was chosen.
    emit classificationChanged();
}

void PMCEditor::onAddclassificationDialog_classificationAdded(const QString& name)
{
    guarded(0, [&] {
        SingleToneManager* manager = facade();
        const QString setName = manager->getCurrentSupplierName();
        // A refused name (the set has a type of that name) changes nothing.
        if (!manager->addTechnologyType(name, setName))
            return 0;
        manager->resetClassifications();
        // A new type means a new column, so the table has to be read again, not just repainted.
        refreshClassifications(true);
        return 0;
    });
}

// With reload the set is shown afresh, as needed when the number of columns changes. Without it
// the cells and headers are only repainted, which is enough for a changed name. Both ways report
// the current set as changed.
void PMCEditor::refreshClassifications(bool reload)
{
    if (reload) {
        setSupplier(facade()->getCurrentSupplierName());
    } else {
        mUi->tableView->viewport()->update();
        mUi->tableView->horizontalHeader()->viewport()->update();
        resizeColumns();
    }
    setSupplierChanged(true, QString());
}

// The distinct columns of the selected cells, in the order the selection gives them. A fully
// selected column counts once. Raises before a set is shown, as the view has no selection model
// then.
QList<int> PMCEditor::selectedColumns() const
{
    QList<int> columns;
    const QItemSelectionModel* selection = mUi->tableView->selectionModel();
    ZELK_ASSERT(selection != nullptr);
    for (const QModelIndex& index : selection->selectedIndexes())
        if (!columns.contains(index.column()))
            columns.append(index.column());
    return columns;
}

QStringList PMCEditor::selectedClassifications() const
{
    const QStringList types = facade()->getTechnologyTypeNames(facade()->getCurrentSupplierName());
    QStringList names;
    // Column 0 holds the factors and names no type, so column 3 gives types.at(2) and column 0
    // gives nothing.
    for (int column : selectedColumns())
        if (column >= 1 && column - 1 < types.size())
            names << types.at(column - 1);
    return names;
}

void PMCEditor::on_actionRename_Classification_triggered()
{
    guarded(0, [&] {
        // Called only for its check: it raises when no set is shown.
        tableModel();
        const QList<int> columns = selectedColumns();
        if (columns.size() != 1) {
            askMessageBox(this, QMessageBox::Warning, catalog(630, "Classifications"),
                          catalog(631, "Select one classification to rename"), QMessageBox::Ok);
            return 0;
        }
        const QStringList types = facade()->getTechnologyTypeNames(facade()->getCurrentSupplierName());
        // A selection in the factor column gives -1 here, and nothing happens.
        const int type = columns.first() - 1;
        if (type >= 0 && type < types.size())
            renameClassification(types.at(type));
        return 0;
    });
}

void PMCEditor::renameClassification(const QString& currentName)
{
    replaceNameDialog(nullptr);
    auto* dialog = new RenameClassificationDialog(currentName, this, kDialogFlags);
    connect(dialog, &RenameClassificationDialog::classificationRenamed, this,
            &PMCEditor::onRenameclassificationDialog_classificationRenamed);
    runNameDialog(dialog, mUi->actionRename_Classification);
}

void PMCEditor::onRenameclassificationDialog_classificationRenamed(const QString& name)
{
    guarded(0, [&] {
        // The type is found by the selected column, not by the name the dialog was opened with.
        // After Apply the same column yields the new name, so a second Apply renames the right
        // type. The repaint without reload leaves the selection in place for this.
        const QStringList selected = selectedClassifications();
        ZELK_ASSERT(selected.size() == 1);
        if (facade()->renameTechnologyType(selected.first(), name))
            refreshClassifications(false);
        return 0;
    });
}

void PMCEditor::on_actionRemove_Classification_triggered()
{
    guarded(0, [&] {
        removeClassification();
        return 0;
    });
}

void PMCEditor::removeClassification()
{
    SingleToneManager* manager = facade();
    const QString setName = manager->getCurrentSupplierName();
    const QStringList types = manager->getTechnologyTypeNames(setName);
    // The last type cannot be removed alone. The page does not delete the set itself; on Ok it
    // asks for that by a signal and leaves the type in place.
    if (types.size() < 2) {
        const int answer = askMessageBox(
            this, QMessageBox::Warning, catalog(572, "Classifications"),
            catalog(573, "A Classification Set must contain at least one classification.\n Removing it will cause "
                         "the deletion of the Classification Set.\n Continue ?"),
            QMessageBox::Ok | QMessageBox::Cancel);
        if (answer == QMessageBox::Ok)
            emit deleteSupplierRequest(setName);
        return;
    }
    // Removal goes by the current cell, whereas renaming goes by the selected columns.
    const QModelIndex current = mUi->tableView->currentIndex();
    // The "Factor" column names no type (a type may be called "Factor" all the same).
    if (!current.isValid() || current.column() < 1)
        return;
    const QString name = tableModel()->headerData(current.column(), Qt::Horizontal).toString();
    if (!manager->removeTechnologyType(name, setName))
        return;
    // The table is read again before the signals go out, so that receivers find the page without
    // the removed column.
    setSupplier(setName);
    emit classificationChanged();
    setSupplierChanged(true, setName);
}

// ---- Reordering

void PMCEditor::on_tableView_horizontalHeaderSectionMoved(int /*logicalIndex*/, int oldVisualIndex, int newVisualIndex)
{
    guarded(0, [&] {
        // The view puts the section back: the model's order is the view's.
        emit columnsMovedSignal(newVisualIndex, oldVisualIndex);
        // A move from or to the factor column is only undone.
        if (oldVisualIndex < 1 || newVisualIndex < 1)
            return 0;
        const QStringList types = facade()->getTechnologyTypeNames(facade()->getCurrentSupplierName());
        ZELK_ASSERT(oldVisualIndex - 1 < types.size());
        // With types A, B, C, dragging column 1 to column 3 calls moveType for A with target index
        // 2. The move is the asserted expression itself, so ZELK_ASSERT has to evaluate it in
        // every build.
        ZELK_ASSERT(tableModel()->moveType(types.at(oldVisualIndex - 1), newVisualIndex - 1));
        mUi->tableView->selectColumn(newVisualIndex);
        setSupplierChanged(true, QString());
        return 0;
    });
}

// ---- Affecting factors

void PMCEditor::on_editAffectingFactorsPushButton_clicked()
{
    guarded(0, [&] {
        editAffectingFactors();
        return 0;
    });
}

// Internal names, since they are compared with the dialog's entries and passed to the facade;
// display names would not serve.
QStringList PMCEditor::currentFactors() const { return tableModel()->factorNames(false); }

void PMCEditor::editAffectingFactors()
{
    // Made on first use and kept; its factors are set anew before each run, as the set may have
    // changed in between.
    if (!mFactorsDialog)
        mFactorsDialog = new AffectingFactorsDialog(this, kDialogFlags);
    prepareAffectingFactorsDialog();
    if (runModalDialog(*mFactorsDialog) == QDialog::Accepted)
        applyAffectingFactors();
}

void PMCEditor::prepareAffectingFactorsDialog()
{
    const QStringList current = currentFactors();
    const QString setName = facade()->getCurrentSupplierName();
    if (setName.isEmpty())
        return;
    // Job, Step, Summary and Generic factors: those a classification of a step can test.
    constexpr int classificationFactorMask = 1 + 2 + 16 + 64;
    QStringList offered = facade()->getSupplierFactorNames(setName, classificationFactorMask);
    offered.removeAll(CSupplierTechnologyTypes::ClassificationFactorName);
    mFactorsDialog->setFactors(catalog(805, "Classification Types"), offered, current);
}

// Brings the rows in line with the check boxes. Only differences reach the facade: with rows A and
// B shown and B and C checked, C is added, A is removed and B keeps its conditions.
void PMCEditor::applyAffectingFactors()
{
    SingleToneManager* manager = facade();
    const QStringList current = currentFactors();
    // Declared before the owner below, which holds a reference to it; the owner is destroyed first
    // and still finds the list.
    QList<AffectingFactorsDialog::FactorEntry*> entries;
    // The dialog's records are ours.
    struct Owner {
        QList<AffectingFactorsDialog::FactorEntry*>& list;
        // Runs on each way out, including a raise from one of the facade calls in the loop.
        ~Owner() { qDeleteAll(list); }
    } owner{entries};
    mFactorsDialog->checkedFactors(entries);
    bool changed = false;
    for (const AffectingFactorsDialog::FactorEntry* entry : entries) {
        const bool shown = current.contains(entry->name, Qt::CaseSensitive);
        if (entry->checked && !shown) {
            // A row spans all types, so a factor is added to each of them, in the units the page
            // shows.
            ZELK_RAISE_ON_FAILURE(manager->addTechnologyRuleToAllTypes(entry->name, getUnits()));
            changed = true;
        } else if (!entry->checked && shown) {
            ZELK_RAISE_ON_FAILURE(manager->removeTechnologyRule(entry->name));
            changed = true;
        }
    }
    if (!changed)
        return;
    // Once after the loop, not per factor; when nothing differed the set is neither read again nor
    // reported as changed.
    manager->resetClassifications();
    setSupplier(manager->getCurrentSupplierName());
    setSupplierChanged(true, QString());
}

void PMCEditor::factorRemovedSlot(const QString& factor)
{
    guarded(0, [&] {
        // A failure raises here, and the table is then not read again.
        ZELK_RAISE_ON_FAILURE(facade()->removeTechnologyRule(factor));
        setSupplier(facade()->getCurrentSupplierName());
        return 0;
    });
}

// ---- The info label

void PMCEditor::updateInfoTextRequestSlot(const QString& text) { mUi->rulesInfoLabel->setText(text); }

void PMCEditor::clearInfoLabel()
{
    if (mUi->rulesInfoLabel->text().isEmpty())
        return;
    // A text outlasts one click and goes with the next: starting from false, the first call keeps
    // it and the second clears it. The switch is shared by all pages of the process and is not
    // reset by a new text; calls that find the label empty do not count.
    const bool wasSet = gInfoLabelToggle;
    gInfoLabelToggle = !gInfoLabelToggle;
    if (wasSet)
        mUi->rulesInfoLabel->clear();
}

// Click and activation count separately, so a mouse action that causes both signals advances the
// switch twice.
void PMCEditor::on_tableView_clicked(const QModelIndex& /*index*/) { clearInfoLabel(); }

void PMCEditor::on_tableView_activated(const QModelIndex& /*index*/) { clearInfoLabel(); }

} // namespace ZELK
