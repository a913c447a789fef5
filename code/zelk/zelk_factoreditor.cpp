/*
 * Shows the factors of the facade's current supplier in an editable table and lets the user add,
 * change and remove them. The page puts a FactorModel behind a filtering proxy; the delegate opens
 * the cell editors, checks typed text and signals hints and refusals to the page's info label.
 * Adding goes through a dialog the page keeps and reuses; it creates the factor itself and reports
 * by signal, with an empty name for a failed try. The page passes changes on as
 * dataChangedRequest, with true after an edit and false after a save or reload. The model exists
 * only once the facade's load has succeeded.
 */
#include "zelk_factoreditor.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QMetaObject>
#include <QPushButton>
#include <QRegularExpression>
#include <QShowEvent>
#include <QTableView>
#include <QTextEdit>
#include <QToolButton>

#include <algorithm>
#include <utility>

#include "AddFactorDialog_ui.h"
#include "FactorEditor_ui.h"
#include "StringHelpers.h"
#include "Units.h"
#include "gen_base_low.h"
#include "zelk_constraintdef.h"
#include "zelk_database.h"
#include "zelk_entities.h"
#include "zelk_errors.h"
#include "zelk_factormodel.h"
#include "zelk_iconcache.h"
#include "zelk_inputcheck.h"
#include "zelk_manager.h"
#include "zelk_messagebox.h"
#include "zelk_typedvalues.h"

namespace ZELK {

namespace {

namespace Units = UlmarGenerics::Units;

const char kComponent[] = "zelk_factoreditor";

QString catalog(int id, const char* english) { return catalogText(kComponent, id, english); }

SingleToneManager* facade() { return SingleToneManager::GetInstance(); }

// updateRemoveState and removeCurrentFactor both compare with this name, so the factor is refused
// at the button and again at the deletion itself.
const QString kAssemblyAreas = QStringLiteral("AssemblyProcessMapAreas");

// The options are kept and typed with this many decimals.
constexpr int OptionDecimals = 6;

// The name comes from a role of its own, so an index in any column of the row will do and the
// shown text plays no part. An invalid index gives an empty string.
QString factorNameOf(const QModelIndex& index) { return index.data(FactorModel::FactorNameRole).toString(); }

// The non-empty parts of a typed option list, without blanks around them.
QStringList typedOptions(const QString& typed)
{
    // "0.1; ;0.2;" gives the two parts "0.1" and "0.2": the blank part and the one after the last
    // separator are dropped, so a trailing ";" is no error. A text of blanks and separators alone
    // gives an empty list, which optionsRefusal turns down.
    QStringList parts;
    for (const QString& part : typed.split(QLatin1Char(';')))
        if (!part.trimmed().isEmpty())
            parts.append(part.trimmed());
    return parts;
}

// The label of option values with units, as the table shows it behind the list.
QString optionsUnitsLabel(int factorUnits, int optionUnits)
{
    const QString label = Units::GenUlmarNotification(factorUnits, optionUnits);
    return label == QLatin1String("oz/ft^2") ? QStringLiteral("oz") : label;
}

QString asciiRefusal(const QString& typed)
{
    // An empty result means the text is accepted, a non-empty one is the reason to show. Every
    // check handed to InputCheck in this code keeps to that.
    return UlmarGenerics::StringHelpers::isAscii(typed)
               ? QString()
               : catalog(650, "Only ASCII characters can be used: \"%1\" is not taken").arg(typed);
}

// The text a cell's line edit opened with: a Return on a refused text resets the edit's own
// modified flag.
const char kOpenedWith[] = "zelkOpenedWith";

QString notTakenText(const QLineEdit* edit)
{
    // The edit must have an InputCheck installed, so callers test isRefusedText first. Both values
    // go into one arg() call, which replaces the markers in a single pass: a typed "%2" stays as
    // typed instead of being filled with the reason.
    return catalog(653, "Not taken: \"%1\": %2").arg(edit->text(), InputCheck::of(edit)->reason());
}

// One hint-seen flag serves every Factors page: a hint survives the first table click after it
// appeared and goes at the second.
bool gHintSeen = false;

} // namespace

// ================================================================================================
// The cell editors
// ================================================================================================

FactorItemDelegate::FactorItemDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

int FactorItemDelegate::optionUnits() const
{
    // Without a units object, or with any units other than Imperial, the options are read and
    // written in the metric page units. The editor's text, the hint and the range check all take
    // their units from here, so they agree on what a typed number means.
    return mUnitsObject && mUnitsObject->getUnits() == Units::Imperial ? Units::ImperialPage : Units::MetricPage;
}

void FactorItemDelegate::announce(const QString& text) const
{
    // The signal is the delegate's news, whichever of its const operations has it.
    emit const_cast<FactorItemDelegate*>(this)->infoTextUpdate(text);
}

QString FactorItemDelegate::infoText(const QString& factorName, const QString& setName, int units, int column) const
{
    // Hints exist for the options column alone. For the other columns the empty text is useful
    // too: createEditor announces it, which clears a hint left from an earlier cell.
    if (column != FactorModel::OptionsColumn)
        return QString();
    QString hint;
    guarded(0, [&] {
        const int valueType = facade()->getFactorValueType(factorName, setName);
        if (valueType == ValueType::TextOptionsType) {
            hint = catalog(641, "Enter text values seperated by \";\"");
            return 0;
        }
        if (valueType != ValueType::DoubleUnits && valueType != ValueType::Double)
            return 0;
        double min = 0;
        double max = 2147483647;
        int factorUnits = Units::NoUnits;
        // The range comes back in the factor's own units. The hint is assigned only after this
        // call, so a failure raised here leaves it empty rather than showing the start values as
        // if they were the range.
        ZELK_RAISE_ON_FAILURE(facade()->getFactorRange(factorName, &min, &max, &factorUnits, setName));
        // Only a DoubleUnits factor has units to convert. Plain Double bounds are shown as they
        // are read.
        if (valueType == ValueType::DoubleUnits && factorUnits != units) {
            min = Units::GenUlmarConvertUnits(min, factorUnits, units);
            max = Units::GenUlmarConvertUnits(max, factorUnits, units);
        }
        const auto bound = [](double value) {
            // Fixed notation keeps large bounds out of exponent form: 0.5 is first written as
            // "0.500000", then handed on to have its trailing zeros removed.
            return Units::GenUlmarRemoveTrailingZeros(QStringLiteral("%1").arg(value, 0, 'f', OptionDecimals));
        };
        hint = QStringLiteral("%1 %2 %3 %4")
                   .arg(catalog(639, "Enter values seperated by \";\" within the range of"), bound(min),
                        catalog(639, "to"), bound(max));
        return 0;
    });
    return hint;
}

// Gives the reason a typed option list cannot be taken, or an empty string when it can. The list
// is judged as a whole, so the first part that fails decides the message. The units are those
// createEditor used for the text in the edit. A factor that is not found, or whose range cannot be
// read, gives no refusal here.
QString FactorItemDelegate::optionsRefusal(const QString& factorName, const QString& typed) const
{
    const QString setName = facade()->getCurrentSupplierName();
    const QStringList parts = typedOptions(typed);
    const FactorDef* factor = facade()->getSupplierFactor(factorName, setName);
    if (!factor)
        return QString();
    const QString hint = infoText(factorName, setName, optionUnits(), FactorModel::OptionsColumn);
    // A factor has at least one option.
    if (parts.isEmpty())
        return hint;
    const int valueType = factor->getValueType();
    if (valueType == ValueType::TextOptionsType && !factor->hasUnits()) {
        // One or more words with blanks between them: "top-side 2" matches, "top,side" does not
        // because of the comma. Leading and trailing blanks were already taken off by
        // typedOptions.
        static const QRegularExpression words(QStringLiteral("^[A-Za-z0-9_-]+( +[A-Za-z0-9_-]+)*$"));
        for (const QString& part : parts)
            if (!words.match(part).hasMatch())
                return catalog(651, "\"%1\" is not taken: an option is made of words of letters, digits, '-' and "
                                    "'_'. %2")
                    .arg(part, hint);
        return QString();
    }
    // A text-option factor with units holds numbers, so each part must read as a plain number. No
    // range is applied to it, unlike the numeric factors below.
    if (valueType == ValueType::TextOptionsType) {
        for (const QString& part : parts)
            if (!readPlainNumber(part))
                return catalog(652, "\"%1\" is not a number. %2").arg(part, hint);
        return QString();
    }
    double min = 0;
    double max = 2147483647;
    int factorUnits = Units::NoUnits;
    if (facade()->getFactorRange(factorName, &min, &max, &factorUnits, setName) != 0)
        return QString();
    QString label;
    if (valueType == ValueType::DoubleUnits) {
        // The bounds are brought into the units the user types in, so each part can be compared as
        // typed and the message quotes the same units the table shows. Plain Double factors skip
        // this and get no units label.
        min = Units::GenUlmarConvertUnits(min, factorUnits, optionUnits());
        max = Units::GenUlmarConvertUnits(max, factorUnits, optionUnits());
        label = optionsUnitsLabel(factorUnits, optionUnits());
    }
    for (const QString& part : parts) {
        // The decimals limit is the one the hint uses for its bounds, so a bound copied from the
        // hint is not refused for having too many decimals.
        const QString reason = numberRefusal(part, min, max, OptionDecimals, label);
        if (!reason.isEmpty())
            return reason;
    }
    return QString();
}

// Chooses the editor by column: a line edit for name, description and options, a combo box for the
// rounding direction. Returning null leaves the cell uneditable, as for options of other value
// types and for rounding of a factor that is not numeric. The editor is filled here because
// setEditorData does nothing.
QWidget* FactorItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const
{
    if (!index.isValid() || !index.model())
        return nullptr;
    const QVariant nameData = index.data(FactorModel::FactorNameRole);
    if (!nameData.isValid())
        return nullptr;
    const QString name = nameData.toString();
    const QString set = facade()->getCurrentSupplierName();
    QWidget* editor = nullptr;
    switch (index.column()) {
    case FactorModel::FactorColumn:
    case FactorModel::DescriptionColumn: {
        auto* edit = new QLineEdit(parent);
        edit->setText(index.data(Qt::DisplayRole).toString());
        // destroyEditor compares the final text with this copy to tell a typed text from one that
        // was merely opened.
        edit->setProperty(kOpenedWith, edit->text());
        edit->selectAll();
        InputCheck* check = InputCheck::install(edit, asciiRefusal);
        connect(check, &InputCheck::reasonChanged, this, [this](const QString& reason) { announce(reason); });
        editor = edit;
        break;
    }
    case FactorModel::OptionsColumn: {
        const int valueType = facade()->getFactorValueType(name, set);
        if (valueType != ValueType::DoubleUnits && valueType != ValueType::Double &&
            valueType != ValueType::TextOptionsType)
            return nullptr;
        QStringList options = facade()->getFactorOptionsInUnits(name, optionUnits(), set);
        const FactorDef* factor = facade()->getSupplierFactor(name, QString());
        // The "any area" option is the set's, not the user's: it is not offered with its separator.
        if (valueType == ValueType::TextOptionsType && !(factor && factor->hasUnits())) {
            // The marker is taken out of every option, and an option that was only "*" becomes
            // empty and is then removed: "*;top" opens as "top". Text options with units are
            // numbers and are left as they are.
            for (QString& option : options)
                option.remove(QLatin1Char('*'));
            options.removeAll(QString());
        }
        const QString text = options.join(QLatin1Char(';'));
        auto* edit = new QLineEdit(parent);
        // The text is set before the check is installed and its signal connected, so opening the
        // cell announces no reason while the edit is still being prepared.
        edit->setText(text);
        edit->setProperty(kOpenedWith, text);
        edit->selectAll();
        // Nothing typed is dropped: a list the factor cannot take stays, marked, with the reason
        // on the info line, and Return does not commit it.
        InputCheck* check =
            InputCheck::install(edit, [this, name](const QString& typed) { return optionsRefusal(name, typed); });
        const QString hint = infoText(name, set, optionUnits(), FactorModel::OptionsColumn);
        // When a refused list becomes acceptable again the reason turns empty, and the range or
        // separator hint returns to the info line instead of leaving it blank.
        connect(check, &InputCheck::reasonChanged, this,
                [this, hint](const QString& reason) { announce(reason.isEmpty() ? hint : reason); });
        editor = edit;
        break;
    }
    case FactorModel::RoundingColumn: {
        const int valueType = facade()->getFactorValueType(name, QString());
        if (valueType == ValueType::DoubleUnits || valueType == ValueType::Double) {
            auto* box = new QComboBox(parent);
            box->addItems(roundingDirectionNames());
            // The cell shows the direction by name, so the current entry is found by its text. A
            // name that is not in the list gives -1, and the box then opens with nothing selected.
            box->setCurrentIndex(static_cast<int>(roundingDirectionNames().indexOf(index.data().toString())));
            editor = box;
        }
        break;
    }
    default:
        return nullptr;
    }
    // Comes after the editor is built so that the hint is the last thing announced. For name,
    // description and rounding the text is empty and clears the line.
    announce(infoText(name, set, optionUnits(), index.column()));
    return editor;
}

// Left empty on purpose: createEditor has already filled the editor. Qt calls this on opening and
// again when the cell's data changes while it is being edited, and the base version would then
// write the model's value over the user's typing.
void FactorItemDelegate::setEditorData(QWidget*, const QModelIndex&) const {}

// Writes the editor's value to the model and announces the outcome. The message stays empty on
// success, so a commit also clears the hint or reason shown while typing; a refusal by the check
// or by the model puts its text there instead.
void FactorItemDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    QString message;
    guarded(0, [&] {
        ZELK_ASSERT_AS(editor != nullptr, "editor != NULL", StatusInternal);
        ZELK_ASSERT_AS(index.isValid(), "index.isValid()", StatusInternal);
        ZELK_ASSERT_AS(model != nullptr, "factorModel != NULL", StatusInternal);
        // Refused text never reaches the model, whatever made the view commit. The cell keeps its
        // old value and the info line tells why.
        if (auto* edit = qobject_cast<QLineEdit*>(editor); edit && isRefusedText(edit)) {
            message = notTakenText(edit);
            return 0;
        }
        switch (index.column()) {
        case FactorModel::RoundingColumn: {
            auto* box = qobject_cast<QComboBox*>(editor);
            ZELK_ASSERT_AS(box != nullptr, "cb != NULL", StatusInternal);
            model->setData(index, box->currentText(), Qt::EditRole);
            return 0;
        }
        case FactorModel::FactorColumn:
        case FactorModel::OptionsColumn:
        case FactorModel::DescriptionColumn: {
            auto* edit = qobject_cast<QLineEdit*>(editor);
            ZELK_ASSERT_AS(edit != nullptr, "le != NULL", StatusInternal);
            // A name corrected only in its capitals is a change too.
            if (index.column() == FactorModel::FactorColumn && edit->text() == index.data(Qt::DisplayRole).toString())
                return 0;
            // The model answers false when it does not take the value, and then holds its reason
            // under RefusalRole of the same index. It has to be read right after the failed
            // setData, before another edit can replace it.
            if (model->setData(index, edit->text(), Qt::EditRole))
                return 0;
            const QVariant refusal = index.data(FactorModel::RefusalRole);
            ZELK_ASSERT_AS(refusal.isValid() && refusal.canConvert<QString>(), "setDataResp != NULL", StatusInternal);
            message = refusal.toString();
            return 0;
        }
        default:
            return 0;
        }
    });
    announce(message);
}

// Qt calls this for every closing editor, also after Escape, when setModelData was not called. The
// announcement must come before the base call, which disposes of the editor whose text is quoted.
void FactorItemDelegate::destroyEditor(QWidget* editor, const QModelIndex& index) const
{
    // Closed another way than Return (a click elsewhere, Tab, Escape) with a typed text the cell
    // cannot take: the cell keeps its value, and the info line says so.
    if (auto* edit = qobject_cast<QLineEdit*>(editor);
        edit && edit->text() != edit->property(kOpenedWith).toString() && isRefusedText(edit))
        announce(notTakenText(edit));
    QStyledItemDelegate::destroyEditor(editor, index);
}

void FactorItemDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                              const QModelIndex& index) const
{
    QStyledItemDelegate::updateEditorGeometry(editor, option, index);
}

// ================================================================================================
// The add factor dialog
// ================================================================================================

namespace {

// The entity choices in their order: the records they search and the entity types they offer.
struct EntityChoice {
    const char* text;
    int id;
    bool templates;
    QList<int> types;
};

const QList<EntityChoice>& entityChoices()
{
    // "Area" has to stay last, because isAreaChoice recognises it by position. The list is static
    // and constant, so the pointers choiceOf returns stay valid and can be compared by address.
    static const QList<EntityChoice> choices = {
        {"Product Model",
         166,
         false,
         {EntityType::EntityJob, EntityType::EntityStep, EntityType::EntitySummary, EntityType::EntityGeneric}},
        {"Layer", 167, false, {EntityType::EntityLayer}},
        {"Calculated",
         168,
         true,
         {EntityType::EntityJob, EntityType::EntityStep, EntityType::EntityLayer, EntityType::EntityGeneric}},
        {"Area", 169, false, {}},
    };
    return choices;
}

QString choiceText(const EntityChoice& choice) { return catalog(choice.id, choice.text); }

// The choice shown as the text; null for another text.
const EntityChoice* choiceOf(const QString& text)
{
    // The choice is found by its displayed, translated text, so combo box items must be made with
    // choiceText. If the texts have changed since the box was filled, the result is null and
    // refresh fills the box again.
    for (const EntityChoice& choice : entityChoices())
        if (choiceText(choice) == text)
            return &choice;
    return nullptr;
}

bool isAreaChoice(const EntityChoice* choice) { return choice && choice == &entityChoices().last(); }

// The numbers of the default names, by entity choice, for the module's lifetime.
QMap<QString, int>& defaultNameCounters()
{
    // The key is the displayed entity text. The numbers outlive a dialog, so a new one goes on
    // from the last number reached instead of trying from 1 again.
    static QMap<QString, int> counters;
    return counters;
}

// 1 when a calculated-factor template of the entity type has the name, else 0.
int templateMethod(int entityType, const QString& name)
{
    FactorTemplates* calcFactorCreator = FactorTemplates::instance();
    ZELK_ASSERT_AS(calcFactorCreator != nullptr, "calcFactorCreator != NULL", StatusInternal);
    return calcFactorCreator->contains(entityType, name) ? EvaluationMethod::EvaluationMethodCalculate
                                                         : EvaluationMethod::EvaluationMethodAttribute;
}

// createFactor treats this status of addUserFactor as an ordinary answer to the user, with a
// warning box; any other non-zero status is raised.
constexpr int StatusNameInUse = 876102;

} // namespace

AddFactorDialog::AddFactorDialog(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), mUi(new Ui::AddFactorDialog), mParent(parent)
{
    mUi->setupUi(this);
    applyFormTexts();
    initialise();
}

AddFactorDialog::~AddFactorDialog() { delete mUi; }

void AddFactorDialog::applyFormTexts()
{
    setWindowTitle(catalog(160, "Add Factor"));
    mUi->label_4->setText(catalog(161, "Options"));
    mUi->label_2->setText(catalog(162, "Entity:"));
    mUi->attributesLabel->setText(catalog(163, "Attribute:"));
    mUi->label->setText(catalog(164, "Factor:"));
    mUi->label_5->setText(catalog(165, "Description:"));
}

// Loads the records, fills the entity box and proposes a name for its first entry. It also serves
// refresh when the shown entity text is no longer known.
void AddFactorDialog::initialise()
{
    loadAttributeLists();
    mUi->attributeFactorNameLineEdit->setEnabled(true);
    // Clearing and refilling the box would fire its index slot and rebuild the attributes along
    // the way. With its signals held, fillAttributes runs once, called explicitly below.
    const QSignalBlocker blocker(mUi->entityTypeComboBox);
    mUi->entityTypeComboBox->clear();
    for (const EntityChoice& choice : entityChoices())
        mUi->entityTypeComboBox->addItem(choiceText(choice));
    const QString entity = mUi->entityTypeComboBox->currentText();
    if (!entity.isEmpty())
        fillAttributes(entity);
    const QString attribute = mUi->attributesComboBox->currentText();
    mUi->attributeFactorNameLineEdit->setText(attribute.isEmpty() ? defaultFactorName() : attribute);
}

// Collects the records of five entity types into two lists, one of host attributes and one of
// calculated templates. Sorting is done within each type, so the lists are grouped by type first
// and ordered by display name inside each group. A choice with several types shows its attributes
// in those groups.
void AddFactorDialog::loadAttributeLists()
{
    mAttributes.clear();
    mTemplates.clear();
    const auto byDisplayText = [](const FactorName& a, const FactorName& b) {
        return a.getDisplayName() < b.getDisplayName();
    };
    for (int type : {EntityType::EntityJob, EntityType::EntityStep, EntityType::EntityLayer, EntityType::EntitySummary,
                     EntityType::EntityGeneric}) {
        QList<FactorName> records;
        facade()->getHostAttributeCandidates(type, records);
        std::stable_sort(records.begin(), records.end(), byDisplayText);
        mAttributes.append(records);
        records.clear();
        facade()->getCalculatedFactorTemplates(type, records);
        std::stable_sort(records.begin(), records.end(), byDisplayText);
        mTemplates.append(records);
    }
}

// Offers the attributes of the chosen entity that can still get a factor. Each item shows the
// display name and carries the internal name as its data, which is what lookups and creation use.
// The attribute box is not blocked, so its index slot runs as the items arrive and proposes the
// factor name. An unknown entity text leaves the box empty.
void AddFactorDialog::fillAttributes(const QString& entityText)
{
    QComboBox* attributes = mUi->attributesComboBox;
    attributes->clear();
    const EntityChoice* choice = choiceOf(entityText);
    if (!choice)
        return;
    FactorDefSet* factorSet = facade()->getSupplierFactorDefSet(QString());
    const QList<FactorName>& records = choice->templates ? mTemplates : mAttributes;
    for (const FactorName& record : records) {
        if (!choice->types.contains(record.getEntityType()))
            continue;
        const QString name = record.getName();
        if (factorSet) {
            // An attribute that has a factor of its entity type, or whose old factor the set
            // holds, is not offered again.
            if (FactorDef* factor = factorSet->getFactor(name)) {
                if (factor->getEntityType() == record.getEntityType())
                    continue;
            } else if (const QString old = oldFactorAttributeName(name); !old.isEmpty() && factorSet->getFactor(old)) {
                continue;
            }
        }
        attributes->addItem(record.getDisplayName(), name);
    }
    const bool offered = attributes->count() > 0;
    // With nothing to choose, as always for Area, the label and the box are both hidden. A refill
    // that finds attributes shows them again.
    mUi->attributesLabel->setVisible(offered);
    attributes->setVisible(offered);
    updateButtons();
}

QString AddFactorDialog::refusal() const
{
    // An Area factor needs no attribute, so an empty box is normal there and gives no refusal. For
    // the other choices an empty box means there is nothing to create.
    const EntityChoice* choice = choiceOf(mUi->entityTypeComboBox->currentText());
    if (!choice || isAreaChoice(choice) || mUi->attributesComboBox->count() > 0)
        return QString();
    return catalog(830, "Every attribute of %1 has a factor already: there is none left to add a factor for.")
        .arg(choiceText(*choice));
}

void AddFactorDialog::updateButtons()
{
    // With no attribute left nothing can be created: the buttons say so rather than an error.
    const QString reason = refusal();
    for (QDialogButtonBox::StandardButton which : {QDialogButtonBox::Ok, QDialogButtonBox::Apply})
        if (QPushButton* button = mUi->buttonBox->button(which)) {
            button->setEnabled(reason.isEmpty());
            button->setToolTip(reason);
        }
    mUi->reasonLabel->setText(reason);
    mUi->reasonLabel->setVisible(!reason.isEmpty());
}

void AddFactorDialog::on_entityTypeComboBox_currentIndexChanged(int index)
{
    guarded(0, [&] {
        fillAttributes(mUi->entityTypeComboBox->itemText(index));
        return 0;
    });
}

// Prepares the form for the chosen attribute: a proposed name, the options it would have and an
// empty description. Clearing the attribute box also lands here with index -1, whose text is
// empty, and then a default name is proposed.
void AddFactorDialog::on_attributesComboBox_currentIndexChanged(int index)
{
    guarded(0, [&] {
        mUi->attributeOptionsListWidget->clear();
        mUi->attributeFactorDescriptionTextEdit->clear();
        const QString text = mUi->attributesComboBox->itemText(index);
        if (text.isEmpty()) {
            mUi->attributeFactorNameLineEdit->setText(defaultFactorName());
            return 0;
        }
        mUi->attributeFactorNameLineEdit->setText(text);
        const QString attr = mUi->attributesComboBox->itemData(index).toString();
        const int type = entityTypeOf(mUi->entityTypeComboBox->currentText(), attr);
        // The options depend on how the factor will be evaluated, so the method is worked out with
        // the same rules as in createFactor. An entity type outside these cases leaves the option
        // list empty.
        int method = 0;
        switch (type) {
        case EntityType::EntityJob:
        case EntityType::EntityStep:
        case EntityType::EntityLayer:
        case EntityType::EntityGeneric:
            method = templateMethod(type, attr);
            break;
        case EntityType::EntitySummary:
            method = EvaluationMethod::EvaluationMethodSummary;
            break;
        default:
            return 0;
        }
        mUi->attributeOptionsListWidget->addItems(facade()->getFactorValueOptions(attr, Units::NoUnits, method));
        return 0;
    });
}

// Finds the entity type of an attribute, given by its internal name, under the chosen entity. Area
// has no records, so it is answered before the search. EntityUndefined means the choice or the
// attribute is unknown, and createFactor refuses to go on with it.
int AddFactorDialog::entityTypeOf(const QString& entityText, const QString& attribute) const
{
    const EntityChoice* choice = choiceOf(entityText);
    if (!choice)
        return EntityType::EntityUndefined;
    if (isAreaChoice(choice))
        return EntityType::EntityArea;
    // Only the records of the chosen entity: a layer attribute is never given the entity of a
    // job attribute of the same name.
    for (const FactorName& record : choice->templates ? mTemplates : mAttributes)
        if (record.getName() == attribute && choice->types.contains(record.getEntityType()))
            return record.getEntityType();
    return EntityType::EntityUndefined;
}

// Builds names such as "Area_Factor_1" and moves the number on while the set already uses the
// name: with 1 and 2 taken the result is "Area_Factor_3" and the counter stays at 3. Asking again
// without adding a factor gives the same name, so the proposal in the form and a later call from
// createFactor agree.
QString AddFactorDialog::defaultFactorName() const
{
    const QString choice = mUi->entityTypeComboBox->currentText();
    QMap<QString, int>& counters = defaultNameCounters();
    if (!counters.contains(choice))
        counters.insert(choice, 1);
    FactorDefSet* factors = facade()->getSupplierFactorDefSet(QString());
    ZELK_ASSERT_AS(factors != nullptr, "factors != NULL", StatusInternal);
    QString name = QStringLiteral("%1_Factor_%2").arg(choice).arg(counters.value(choice));
    while (!factors->isInternalNameFree(name)) {
        counters[choice] += 1;
        name = QStringLiteral("%1_Factor_%2").arg(choice).arg(counters.value(choice));
    }
    return name;
}

void AddFactorDialog::on_buttonBox_clicked(QAbstractButton* button)
{
    const QDialogButtonBox::StandardButton which = mUi->buttonBox->standardButton(button);
    if (which == QDialogButtonBox::Ok || which == QDialogButtonBox::Apply)
        createFactor();
}

// Creates the factor and always ends in factorAdded: with the name on success, with empty strings
// when the name is in use or an error occurs. The page relies on that signal to know whether to
// show the dialog again, which is why errors are caught here and answered with it.
void AddFactorDialog::createFactor()
{
    try {
        QString name = mUi->attributeFactorNameLineEdit->text();
        const QString description = mUi->attributeFactorDescriptionTextEdit->toPlainText();
        QString attr = mUi->attributesComboBox->currentData().toString();
        // Area has no attribute, so a generated name stands in for it. An empty name field then
        // takes the attribute's internal name, so the factor is never created without a name.
        if (attr.isEmpty())
            attr = defaultFactorName();
        if (name.isEmpty())
            name = attr;
        const QString entityText = mUi->entityTypeComboBox->currentText();
        const QString attributeText = mUi->attributesComboBox->currentText();
        const QString set = facade()->getCurrentSupplierName();
        const int type = entityTypeOf(entityText, attr);
        ZELK_ASSERT_AS(type != EntityType::EntityUndefined, "entityType != EntityType::EntityUndefined",
                       StatusInternal);
        int method = 0;
        if (type == EntityType::EntitySummary)
            method = EvaluationMethod::EvaluationMethodSummary;
        else if (type == EntityType::EntityArea)
            method = EvaluationMethod::EvaluationMethodArea;
        else
            method = templateMethod(type, attr);
        const int status = facade()->addUserFactor(FactorName(name, attr, type), description, method, set);
        if (status == StatusNameInUse) {
            askMessageBox(mParent, QMessageBox::Warning, catalog(828, "Factors"),
                          QStringLiteral("%1 \"%2\" %3")
                              .arg(catalog(829, "A factor with the name"), name, catalog(829, "already exists")),
                          QMessageBox::Ok);
            emit factorAdded(QString(), QString(), QString());
            return;
        }
        if (status != 0)
            raiseStatus(status, __FILE__, __LINE__);
        // The attribute used leaves the list; the next one is proposed.
        const int used = mUi->attributesComboBox->findData(attr);
        // Removing the current item moves the box to a neighbour and runs its index slot, which
        // rewrites the name field and clears the description. The values needed for the signal
        // were therefore read at the start.
        if (used >= 0) {
            mUi->attributesComboBox->removeItem(used);
            if (mUi->attributesComboBox->count() == 0) {
                mUi->attributesLabel->setVisible(false);
                mUi->attributesComboBox->setVisible(false);
            }
        }
        updateButtons();
        emit factorAdded(name, entityText, attributeText);
    } catch (...) {
        reportCurrentException();
        emit factorAdded(QString(), QString(), QString());
    }
}

// Brings a reused dialog up to date with the current factor set while keeping the user's entity
// and attribute where they still exist. The records loaded earlier are kept; only the filter
// against the set's factors is applied again, so an attribute whose factor was removed can come
// back.
void AddFactorDialog::refresh()
{
    guarded(0, [&] {
        QComboBox* entities = mUi->entityTypeComboBox;
        if (!choiceOf(entities->currentText())) {
            initialise();
            return 0;
        }
        const QString entity = entities->currentText();
        const QString attribute = mUi->attributesComboBox->currentText();
        {
            const QSignalBlocker blocker(entities);
            entities->clear();
            for (const EntityChoice& choice : entityChoices())
                entities->addItem(choiceText(choice));
        }
        const int found = entities->findText(entity, Qt::MatchExactly | Qt::MatchCaseSensitive);
        QString shown = entity;
        if (found >= 0) {
            const QSignalBlocker blocker(entities);
            entities->setCurrentIndex(found);
        } else {
            shown = entities->currentText();
            if (shown.isEmpty())
                return 0;
        }
        fillAttributes(shown);
        QString attributeText = mUi->attributesComboBox->currentText();
        if (found >= 0) {
            // An attribute that has got a factor meanwhile is no longer in the box. The first one
            // offered stays selected then, and its text becomes the proposed name.
            const int kept = mUi->attributesComboBox->findText(attribute, Qt::MatchExactly | Qt::MatchCaseSensitive);
            if (kept >= 0) {
                mUi->attributesComboBox->setCurrentIndex(kept);
                attributeText = attribute;
            }
        }
        // Set explicitly because the index slot does not run when the kept attribute is already
        // the current one, and a name typed earlier would remain. For Area a new default name is
        // worked out, as the last one may be in use by now.
        mUi->attributeFactorNameLineEdit->setText(
            isAreaChoice(choiceOf(shown)) || attributeText.isEmpty() ? defaultFactorName() : attributeText);
        return 0;
    });
}

// ================================================================================================
// The proxy
// ================================================================================================

FactorsSortFilterProxyModel::FactorsSortFilterProxyModel(QObject* parent) : QSortFilterProxyModel(parent) {}

// A null model is ignored, so the proxy keeps the source it has. mSource holds the same model for
// the filter and the headers, and must be changed together with the base's source.
void FactorsSortFilterProxyModel::setSourceModel(QAbstractItemModel* model)
{
    if (!model)
        return;
    QSortFilterProxyModel::setSourceModel(model);
    mSource = model;
}

bool FactorsSortFilterProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    if (!mSource)
        return false;
    // A row is kept as soon as one of its columns has a display value, and hidden when none has.
    // An empty string is still a valid value and keeps the row.
    for (int column = 0; column < mSource->columnCount(sourceParent); ++column)
        if (mSource->index(sourceRow, column, sourceParent).data(Qt::DisplayRole).isValid())
            return true;
    return false;
}

QVariant FactorsSortFilterProxyModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Rows are numbered by their place in the proxy, so the numbers run from 1 without gaps when
    // rows are hidden. The number is padded to three characters: row 0 gives "  1".
    if (orientation == Qt::Vertical && role == Qt::DisplayRole)
        return QStringLiteral("%1").arg(section + 1, 3);
    return mSource ? mSource->headerData(section, orientation, role) : QVariant();
}

// ================================================================================================
// The page
// ================================================================================================

FactorEditor::FactorEditor(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags), mUi(new Ui::FactorEditor)
{
    mUi->setupUi(this);
    // The form's pictures, read once for every panel of the process.
    mUi->addFactorToolButton->setIcon(cachedIcon(QStringLiteral(":/Resources/Resources/Add Table Row.png")));
    mUi->removeFactorToolButton->setIcon(cachedIcon(QStringLiteral(":/Resources/Resources/Remove Table Row.png")));
    mUi->actionAdd_Factor->setIcon(cachedIcon(QStringLiteral(":/Resources/Resources/Add Table Row.png")));
    mUi->actionRemove_Factor->setIcon(cachedIcon(QStringLiteral(":/Resources/Resources/Remove Table Row.png")));
    // The texts go in before initialise, which reads the buttons' text and tool-tips and puts them
    // back after giving the buttons their actions.
    applyFormTexts();
    // The view does not take ownership of its delegate, so the view is made its parent. The page
    // acts as the delegate's units object until setUnitsObject names another.
    auto* delegate = new FactorItemDelegate(mUi->factorsTableView);
    delegate->setUnitsObject(this);
    mUi->factorsTableView->setItemDelegate(delegate);
    mUi->factorsTableView->setEditTriggers(QAbstractItemView::DoubleClicked);
    connect(delegate, &FactorItemDelegate::infoTextUpdate, this, &FactorEditor::updateInfoTextRequestSlot);
    initialise(Units::NoUnits);
}

FactorEditor::~FactorEditor()
{
    // The dialog is also a child of the page. Deleting it here takes it off the page's child list,
    // so the base destructor does not delete it a second time; when the dialog was never opened
    // the pointer is null and nothing happens.
    delete mDialog;
    delete mUi;
}

void FactorEditor::applyFormTexts()
{
    setWindowTitle(catalog(108, "Form"));
    mUi->actionAdd_Factor->setText(catalog(109, "Add Factor"));
    mUi->actionAdd_Factor->setToolTip(catalog(111, "Add factor"));
    mUi->actionRemove_Factor->setText(catalog(113, "Remove Factor"));
    mUi->actionRemove_Factor->setToolTip(catalog(115, "Remove factor"));
    mUi->addFactorToolButton->setToolTip(catalog(118, "Add factor"));
    mUi->removeFactorToolButton->setToolTip(catalog(122, "Remove factor"));
    mUi->factorsInfoLabel->setText(catalog(125, "TextLabel"));
}

// Loads the database, then builds the model and wires the view. If the load fails, mModel stays
// null and the buttons are disabled; refreshTable and the save slot test for that null and do
// nothing.
void FactorEditor::initialise(int units)
{
    mUnits = units;
    const int status = facade()->load(QString(), QString());
    if (status != 0) {
        recordStatus(status, __FILE__, __LINE__);
        // The page says why it stays empty, not only the log.
        mUi->factorsInfoLabel->setText(
            catalog(126, "The rules database could not be loaded, so no factors can be shown. Check the log "
                         "file for further information."));
        mUi->addFactorToolButton->setEnabled(false);
        mUi->actionAdd_Factor->setEnabled(false);
        setRemoveEnabled(false);
        return;
    }
    mModel = new FactorModel(this);
    mModel->setUnitsObject(this);
    // Connected to the model and not to the proxy, so edits made in the table are reported as
    // changes while the redraw signal that setUnits sends on the proxy is not.
    connect(mModel, &QAbstractItemModel::dataChanged, this, &FactorEditor::onFactorModel_dataChanged);
    QTableView* view = mUi->factorsTableView;
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->addAction(mUi->actionAdd_Factor);
    view->addAction(mUi->actionRemove_Factor);
    // Each button keeps its own text and tool-tip, which its default action would replace.
    for (auto [button, action] : {std::pair{mUi->addFactorToolButton, mUi->actionAdd_Factor},
                                  std::pair{mUi->removeFactorToolButton, mUi->actionRemove_Factor}}) {
        const QString text = button->text();
        const QString toolTip = button->toolTip();
        button->setDefaultAction(action);
        button->setText(text);
        button->setToolTip(toolTip);
    }
    setRemoveEnabled(false);
    refreshTable();
}

void FactorEditor::setParentEditor(QWidget* panel)
{
    // The panel is known here only as a QWidget, so its signals are connected by their text. The
    // signatures are checked at run time: after renaming a signal or slot the code still compiles,
    // and Qt merely logs a warning.
    connect(panel, SIGNAL(setSupplierRequest(QString)), this, SLOT(onParentEditor_setSupplierRequest(QString)));
    connect(panel, SIGNAL(saveSupplierRequest(QString)), this, SLOT(onParentEditor_saveSupplierRequest(QString)));
    connect(panel, SIGNAL(reloadSupplierRequest(QString)), this, SLOT(reloadSupplierRequestSlot(QString)));
    mParentEditor = panel;
}

void FactorEditor::setUnitsObject(UlmarGenerics::UnitsSensitiveEntity_Interface* units)
{
    // The model keeps asking the page, whose getUnits forwards to this object, while the delegate
    // is pointed at it directly. Both must follow the same source, or the editors would open in
    // other units than the table shows. Nothing is redrawn here.
    mUnitsObject = units;
    if (auto* delegate = qobject_cast<FactorItemDelegate*>(mUi->factorsTableView->itemDelegate()))
        delegate->setUnitsObject(units);
}

int FactorEditor::getUnits() const { return mUnitsObject ? mUnitsObject->getUnits() : mUnits; }

void FactorEditor::setUnits(int units)
{
    mUnits = units;
    QTableView* view = mUi->factorsTableView;
    QAbstractItemModel* shown = view->model();
    // Leaves before a model is attached, and also for an empty table, where rowCount() - 1 would
    // be -1 and give an invalid index for the signal.
    if (!shown || shown->rowCount() == 0)
        return;
    // The view's model is the proxy: the cells are drawn again without an edit being reported.
    QMetaObject::invokeMethod(shown, "dataChanged", Q_ARG(QModelIndex, shown->index(0, 0)),
                              Q_ARG(QModelIndex, shown->index(shown->rowCount() - 1, shown->columnCount() - 1)));
    fitColumns();
}

void FactorEditor::fitColumns()
{
    QTableView* view = mUi->factorsTableView;
    // Columns of a hidden view are not measured yet: the flag defers the work to showEvent.
    // Several refreshes while hidden thus cost one resize, and a call on a visible view clears the
    // flag.
    mColumnsPending = !view->isVisible();
    if (!mColumnsPending)
        view->resizeColumnsToContents();
}

void FactorEditor::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (mColumnsPending)
        guarded(0, [&] {
            fitColumns();
            return 0;
        });
}

// Puts the facade's current set into the table and clears the info line. With no current set, or
// after a failed load, the table is left as it is. It can be called as often as needed, since the
// proxy is created and attached only on the first run.
void FactorEditor::refreshTable()
{
    const QString name = facade()->getCurrentSupplierName();
    if (name.isEmpty() || !mModel)
        return;
    mModel->setSupplier(name);
    mModel->setUnitsObject(this);
    QTableView* view = mUi->factorsTableView;
    view->setUpdatesEnabled(false);
    if (!mProxy)
        mProxy = new FactorsSortFilterProxyModel(this);
    // Attached once: the model's reset reaches the view through the proxy, and a view given a
    // model again keeps its old selection model.
    if (view->model() != mProxy) {
        // The proxy gets its source before the view gets the proxy. Until mSource is set the
        // filter rejects every row, so a view attached earlier could ask for rows too soon.
        mProxy->setSourceModel(mModel);
        view->setModel(mProxy);
    }
    view->setUpdatesEnabled(true);
    view->update();
    fitColumns();
    mUi->factorsInfoLabel->clear();
}

void FactorEditor::onParentEditor_setSupplierRequest(const QString&)
{
    guarded(0, [&] {
        // The page always shows the facade's current set.
        refreshTable();
        // The remove state was worked out for a row of the table before the refresh. It stays off
        // until a row is clicked or activated again.
        setRemoveEnabled(false);
        return 0;
    });
}

void FactorEditor::setRemoveEnabled(bool enabled)
{
    mUi->removeFactorToolButton->setEnabled(enabled);
    mUi->actionRemove_Factor->setEnabled(enabled);
}

void FactorEditor::updateRemoveState(const QModelIndex& index)
{
    const QString name = factorNameOf(index);
    // Both conditions must hold: the factor is not evaluated by detalization and is not the
    // assembly areas factor. removeCurrentFactor repeats the test, so a change to the rule belongs
    // in both places.
    const bool removable =
        facade()->getFactorEvalMethod(name) != EvaluationMethod::EvaluationMethodDetalization && name != kAssemblyAreas;
    setRemoveEnabled(removable);
    mUi->removeFactorToolButton->setToolTip(removable ? catalog(163, "Remove Factor")
                                                      : catalog(163, "Detalization factors cannot be removed"));
    expireInfoText();
}

void FactorEditor::expireInfoText()
{
    // An empty line does not count as a click on a hint. Otherwise the first click sets the flag
    // and leaves the text, and the second clears the text and the flag, ready for the next hint.
    if (mUi->factorsInfoLabel->text().isEmpty())
        return;
    if (gHintSeen) {
        mUi->factorsInfoLabel->clear();
        gHintSeen = false;
    } else {
        gHintSeen = true;
    }
}

void FactorEditor::on_factorsTableView_activated(const QModelIndex& index)
{
    guarded(0, [&] {
        updateRemoveState(index);
        return 0;
    });
}

void FactorEditor::on_factorsTableView_clicked(const QModelIndex& index)
{
    guarded(0, [&] {
        updateRemoveState(index);
        return 0;
    });
}

void FactorEditor::on_actionRemove_Factor_triggered()
{
    guarded(0, [&] {
        removeCurrentFactor();
        return 0;
    });
    // Runs whether the factor was removed, refused or failed to be removed, so the next removal
    // needs a newly clicked or activated row.
    setRemoveEnabled(false);
}

// Deletes the factor of the current row unless a constraint uses it. In that case nothing is
// changed: the user is told of the first such constraint, and displayConstraintRequest asks for it
// to be shown.
void FactorEditor::removeCurrentFactor()
{
    const QModelIndex currIndex = mUi->factorsTableView->currentIndex();
    ZELK_ASSERT(currIndex.isValid());
    // The name is copied out first, because refreshTable resets the model and the index can no
    // longer be used when the signals are sent.
    const QString name = factorNameOf(currIndex);
    // The set's built-in factors stay, also when the action is triggered another way.
    if (name.isEmpty() || name == kAssemblyAreas ||
        facade()->getFactorEvalMethod(name) == EvaluationMethod::EvaluationMethodDetalization)
        return;
    const QString set = facade()->getCurrentSupplierName();
    const QStringList users = facade()->getConstraintsUsingFactor(name, set);
    if (users.isEmpty()) {
        const int status = facade()->deleteFactor(name, set);
        if (status != 0)
            raiseStatus(status, __FILE__, __LINE__);
        refreshTable();
        emit factorRemovedSignal(name);
        emit dataChangedRequest(facade()->getCurrentSupplierName(), true);
        return;
    }
    const QString first = users.first();
    askMessageBox(this, QMessageBox::Warning, catalog(331, "Factors"),
                  QStringLiteral("%1 \"%2\" %3 \"%4\"")
                      .arg(catalog(332, "Factor "), facade()->getFactorDisplayName(name, QString()),
                           catalog(332, "can not be removed because it is a factor of Constraint "),
                           facade()->getIcDefText(first, set)),
                  QMessageBox::Ok);
    emit displayConstraintRequest(first);
}

void FactorEditor::on_actionAdd_Factor_triggered()
{
    guarded(0, [&] {
        // The flag is cleared before each run, so a success from the last time the dialog was open
        // cannot end the loop below.
        mAdded = false;
        if (!mDialog) {
            mDialog = new AddFactorDialog(this, Qt::WindowTitleHint | Qt::WindowSystemMenuHint);
            mDialog->setWindowIcon(mUi->actionAdd_Factor->icon());
            connect(mDialog, &AddFactorDialog::factorAdded, this, &FactorEditor::onAddFactorDialog_factorAdded);
        } else {
            mDialog->refresh();
        }
        // Ok after a failed creation shows the dialog again.
        while (runModalDialog(*mDialog) == QDialog::Accepted && !mAdded) {
        }
        return 0;
    });
}

void FactorEditor::onAddFactorDialog_factorAdded(const QString& factorName, const QString&, const QString&)
{
    // An empty name is the dialog's report of a failed try. The table and the listeners are then
    // left alone, and only mAdded changes.
    const bool added = !factorName.isEmpty();
    if (added) {
        guarded(0, [&] {
            refreshTable();
            return 0;
        });
        emit dataChangedRequest(facade()->getCurrentSupplierName(), true);
    }
    mAdded = added;
}

void FactorEditor::onFactorModel_dataChanged(const QModelIndex&, const QModelIndex&)
{
    // The name is empty because the model's signal gives a range of cells and not a factor. The
    // package type slot below sends real names instead.
    emit factorChanged(QString());
    emit dataChangedRequest(facade()->getCurrentSupplierName(), true);
}

// Saves the named set, or the shown one when the request gives no name. The shown set goes through
// the model and any other set straight through the facade. Sets without changes are not written,
// and dataChangedRequest with false is sent only after a save that worked.
void FactorEditor::onParentEditor_saveSupplierRequest(const QString& supplier)
{
    guarded(0, [&] {
        if (!mModel)
            return 0;
        // The request names the set to save, which need not be the shown one.
        const QString name = supplier.isEmpty() ? mModel->supplierName() : supplier;
        if (name.isEmpty() || !facade()->supplierExists(name))
            return 0;
        FactorDefSet* factorSet = facade()->getSupplierFactorDefSet(name);
        const bool shown = name == mModel->supplierName();
        if (!factorSet || !factorSet->isChanged()) {
            // Another page may have written the set: its marks go from the table.
            if (shown)
                mUi->factorsTableView->viewport()->update();
            return 0;
        }
        if (shown) {
            // When the model reports that it did not save, the slot ends without a signal, so
            // listeners go on treating the set as changed.
            if (!mModel->save())
                return 0;
        } else {
            const int status = facade()->saveSupplier(name, 5);
            if (status != 0)
                raiseStatus(status, __FILE__, __LINE__);
            // This path does not go through the model, so the changed mark is taken off by hand.
            // It comes after the status check: a failed save raises first and the set stays
            // marked.
            factorSet->setChanged(false);
        }
        emit dataChangedRequest(name, false);
        return 0;
    });
}

void FactorEditor::reloadSupplierRequestSlot(const QString& supplier)
{
    guarded(0, [&] {
        // A reverted set is read again on the page when it is the one shown, the facade's current
        // set; the page never makes another set current.
        if (mModel && supplier == facade()->getCurrentSupplierName())
            refreshTable();
        return 0;
    });
    // Sent for any reverted set, shown or not, and also when the refresh above was skipped,
    // because listeners need to know that the set no longer has unsaved changes.
    emit dataChangedRequest(supplier, false);
}

// Passes a supplier's new package types to its rules and its factors, and gathers the names of the
// factors that changed so that each is reported once. When nothing changed, there is neither a
// redraw nor a signal.
void FactorEditor::onParentEditor_cmpClassificationDataChanged(const QString& supplier)
{
    guarded(0, [&] {
        SingleToneManager* manager = facade();
        if (supplier.isEmpty() || !manager->supplierExists(supplier))
            return 0;
        // The package types of that set changed: its factors and its rules take them.
        const QStringList types = manager->getPackageTypeNames(supplier);
        SupplierDef* set = manager->getSupplier(supplier);
        ConstraintRefSet* constraintRefSet = set ? set->getRuleSet() : nullptr;
        ZELK_ASSERT_AS(constraintRefSet != nullptr, "constraintRefSet != NULL", StatusInternal);
        FactorDefSet* factorDefSet = manager->getSupplierFactorDefSet(supplier);
        ZELK_ASSERT_AS(factorDefSet != nullptr, "factorDefSet != NULL", StatusInternal);
        const FactorDef* packageType = factorDefSet->getFactor(QStringLiteral("pkg_type"));
        // A copy of the options from before the update. updateFactorOptions returns a status and
        // not whether anything changed, so the change is found by comparing with this copy
        // afterwards.
        const QString before = packageType ? packageType->getOptions() : QString();
        // A failure here is recorded and not raised, so the factors still receive the new types
        // below.
        if (const int status = constraintRefSet->updateFactorOptions(QStringLiteral("pkg_type"), types))
            recordStatus(status, __FILE__, __LINE__);
        QStringList changed;
        if (packageType && packageType->getOptions() != before)
            changed.append(QStringLiteral("pkg_type"));
        for (const QString& name : factorDefSet->setPackageTypeOptions(types, false))
            if (!changed.contains(name))
                changed.append(name);
        if (changed.isEmpty())
            return 0;
        if (mModel && supplier == mModel->supplierName())
            mUi->factorsTableView->viewport()->update();
        // The other pages show the current set: they hear of the changes of that set only.
        if (supplier == manager->getCurrentSupplierName())
            for (const QString& name : changed)
                emit factorChanged(name);
        return 0;
    });
}

// Takes the delegate's hints, reasons and refusals; an empty text clears the line.
void FactorEditor::updateInfoTextRequestSlot(const QString& text) { mUi->factorsInfoLabel->setText(text); }

} // namespace ZELK
