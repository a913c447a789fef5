/*
 * Loads variable definitions and one set's values, fills in what the set lacks with defaults, and
 * writes the set back as differences from those defaults. The definitions must be read before the
 * values: a stored value takes its display text, description and type from them, and the defaults
 * are made by walking them. Defaults are computed from the action set of the model context, when
 * loading and again when writing. Value records are owned by the value list but handed out as raw
 * pointers, so the hook from editorSide() is called before they are freed. Loading leaves the
 * modified flags false, and a save goes ahead only if one of them is set.
 */
#include "zelk_erfeditor.h"

#include <QFile>
#include <QRegularExpression>

#include <memory>

#include "Properties.h"
#include "Units.h"
#include "XmlHelper.h"
#include "gen_base_low.h"
#include "zelk_errors.h"
#include "zelk_modelcontext.h"
#include "zelk_storage.h"

namespace ZELK {

using UlmarGenerics::XmlHelper;
using UlmarGenerics::Properties::BaseProperty;
using UlmarGenerics::Properties::TextProperty;

namespace {

// Reported when the root name for reading is empty and when the target path of a save is refused
// as a linked file.
constexpr int StatusFileProblem = 876003;
// Root element of the documents that saveToFile creates; readers pass their root name themselves.
const QString kValuesRoot = QStringLiteral("VariableRef");

} // namespace

// ---- Definitions --------------------------------------------------------------------------

ErfVarDefData::~ErfVarDefData() { qDeleteAll(items); }

ErfVarDef::ErfVarDef() : UlmarGenerics::UnitsSensitiveEntity(UlmarGenerics::Units::NoUnits) {}

ErfVarDef::~ErfVarDef() = default;

int ErfVarDef::valueTypeName2Enum(const QString& typeName)
{
    static const QList<QPair<QString, int>> types = {
        {QStringLiteral("p_mil"), PMil},  {QStringLiteral("double"), Double}, {QStringLiteral("string"), String},
        {QStringLiteral("radio"), Radio}, {QStringLiteral("int"), Int},
    };
    for (const auto& type : types) {
        if (typeName.compare(type.first, Qt::CaseInsensitive) == 0)
            return type.second;
    }
    return Unknown;
}

bool ErfVarDef::getIntegerPattern(QString& pattern)
{
    // Gives "^( *([-+]?[0-9]+)\.*([0-9]*).*)$". For "-12.5" group 1 is the whole text, group 2 is
    // "-12" and group 3 is "5". The closing ".*" lets any tail through, so "12abc" matches as
    // well.
    pattern = QStringLiteral("^(%1)$").arg(QStringLiteral(" *([-+]?[0-9]+)\\.*([0-9]*).*"));
    return true;
}

QStringList ErfVarDef::splitOptions(const QString& range)
{
    // Splitting an empty text while keeping empty parts would give one empty option, and
    // getDefaultValue could no longer tell "no options" from a blank one.
    if (range.isEmpty())
        return QStringList();
    return range.split(QLatin1Char('|'), Qt::KeepEmptyParts);
}

QStringList ErfVarDef::getVariableProperties(const QString& variableName) const
{
    for (const ErfVarDefItem* item : mData.items) {
        // The action plays no part in this match: if two actions define the same name, the entry
        // earlier in the file is the one found.
        if (item->name == variableName)
            return {item->display, item->description, item->type, item->range, item->action};
    }
    return QStringList();
}

int ErfVarDef::readFromFile(UlmarGenerics::XML_Interface* entity, const QString& fromPath, const QString& rootNodeName)
{
    return Storage::readEntityFromPath(entity, fromPath, rootNodeName, Storage::DefaultPolicy);
}

int ErfVarDef::readFromXML(XmlHelper& xml)
{
    const QString propsNode = BaseProperty::getNODE_PROPS();
    return forEachChildElement(xml, [&](const QString& childName) {
        if (childName.compare(propsNode, Qt::CaseInsensitive) == 0)
            ZELK_STATUS(readItems(xml));
        return 0;
    });
}

// Items are appended and earlier ones stay, so several property nodes add up to one list.
int ErfVarDef::readItems(XmlHelper& xml)
{
    const QString propNode = BaseProperty::getNODE_PROP();
    return forEachChildElement(xml, [&](const QString& childName) {
        if (childName.compare(propNode, Qt::CaseInsensitive) == 0) {
            // Held by the smart pointer until the list takes it, so that an exception while the
            // attributes are read does not leak the record.
            auto item = std::make_unique<ErfVarDefItem>();
            readItem(xml, *item);
            mData.items.append(item.release());
        }
        // Every child is left again, so that an element of another name cannot derail the walk.
        return 0;
    });
}

void ErfVarDef::readItem(XmlHelper& xml, ErfVarDefItem& item)
{
    const auto optional = [&xml](const char* name) {
        // A fresh string for each attribute, so nothing carries over from the one read before. The
        // trimming matters later: names and actions are compared exactly.
        QString value;
        xml.readAttr(name, value, false);
        return value.trimmed();
    };
    item.name = optional("name");
    item.display = optional("display");
    item.type = optional("type");
    item.range = optional("range");
    item.description = optional("description");
    item.action = optional("action");
}

int ErfVarDef::writeToXML(XmlHelper& /*xml*/) { return 0; }

// ---- Values -------------------------------------------------------------------------------

ErfVarRefData::~ErfVarRefData() { clear(); }

void ErfVarRefData::clear()
{
    // qDeleteAll frees the records but leaves their pointers in the list, hence the clear that
    // follows; without it a second call would free them twice.
    qDeleteAll(items);
    items.clear();
}

ErfVarRef::ErfVarRef() : UlmarGenerics::UnitsSensitiveEntity(UlmarGenerics::Units::NoUnits) {}

ErfVarRef::~ErfVarRef()
{
    // The destructor body runs before the members are destroyed, so the records are still valid
    // while the hook looks at them. The value list then frees them itself.
    if (const auto released = editorSide().releasingVariableValues)
        released(this);
}

void ErfVarRef::releaseItems()
{
    if (const auto released = editorSide().releasingVariableValues)
        released(this);
    mData.clear();
}

void ErfVarRef::getProperties(QList<BaseProperty*>& properties)
{
    // Both properties point at the same two members of this object, so they must not be used after
    // it is gone.
    properties.append(new TextProperty(QStringLiteral("name"), &mPropertyName));
    properties.append(new TextProperty(QStringLiteral("value"), &mPropertyValue));
}

// Call this before readFromFile. Without definitions, stored values keep only what the file says,
// no defaults are added, and a save would write every value.
int ErfVarRef::readDefinitions(const QString& definitionsPath)
{
    return ErfVarDef::readFromFile(&mDefinitions, definitionsPath, QStringLiteral("VariableDef"));
}

void ErfVarRef::buildFilePath(const QString& setName, QString& path)
{
    QString folder;
    ZELK_RAISE_ON_FAILURE(Storage::readRulesFolder(folder));
    path = folder + "/";
    // The built-in set is named by its literal name everywhere, also on a translated host.
    if (setName != Storage::MyClassifications)
        path += setName + "/";
    path += QStringLiteral("variableRef.xml");
}

int ErfVarRef::readFromFile(const QString& fromPath, const QString& rootNodeName)
{
    ZELK_CHECK(fromPath.isEmpty() == false);
    // The policy may change this copy, which serves only to test whether the file exists; the read
    // below gets the original path.
    QString resolved = fromPath;
    bool plainAllowed = false;
    Storage::applyEncPolicy(resolved, plainAllowed, Storage::DefaultPolicy);
    if (QFile::exists(resolved)) {
        // Done here as well as in readValueItems, because a file without a property node would
        // otherwise leave the old values in place. When no file exists this step is skipped, and
        // the values already held stay.
        releaseItems();
        ZELK_CHECK_OR(rootNodeName.isEmpty() == false, StatusFileProblem);
        ZELK_STATUS(Storage::readEntityFromPath(this, fromPath, rootNodeName, Storage::DefaultPolicy));
    }
    addMissingDefaults();
    return 0;
}

int ErfVarRef::revertFromFile(const QString& fromPath, const QString& rootNodeName)
{
    ZELK_CHECK(fromPath.isEmpty() == false);
    releaseItems();
    return readFromFile(fromPath, rootNodeName);
}

int ErfVarRef::readFromXML(XmlHelper& xml)
{
    const QString propsNode = BaseProperty::getNODE_PROPS();
    return forEachChildElement(xml, [&](const QString& childName) {
        if (childName.compare(propsNode, Qt::CaseInsensitive) == 0)
            ZELK_STATUS(readValueItems(xml));
        return 0;
    });
}

// Each property node starts the list afresh, unlike the definitions, which add up.
int ErfVarRef::readValueItems(XmlHelper& xml)
{
    releaseItems();
    return forEachChildElement(xml, [&](const QString& /*childName*/) {
        auto item = std::make_unique<ErfVarRefItem>();
        readValueItem(xml, *item);
        mData.items.append(item.release());
        return 0;
    });
}

void ErfVarRef::readValueItem(XmlHelper& xml, ErfVarRefItem& item)
{
    QString storedName;
    xml.readAttr("name", storedName, false);
    const QStringList parts = storedName.split(QLatin1Char(':'), Qt::KeepEmptyParts);
    // "A:x" gives action "A" and name "x". Text with no colon or with more than one, such as
    // "A:x:y", stays whole as the name, and the action can then come only from a definition.
    if (parts.size() == 2) {
        item.action = parts.at(0);
        item.name = parts.at(1);
    } else {
        item.name = storedName;
    }
    xml.readAttr("value", item.value, false);

    // Positions follow getVariableProperties: 0 display, 1 description, 2 type, 4 action. The
    // range at 3 is not kept in a value. An action given in the file wins over the defined one.
    const QStringList defined = mDefinitions.getVariableProperties(item.name.trimmed());
    if (!defined.isEmpty()) {
        item.display = defined.at(0);
        item.description = defined.at(1);
        item.type = defined.at(2);
        if (item.action.isEmpty())
            item.action = defined.at(4);
    }
    for (QString* text : {&item.name, &item.display, &item.value, &item.description, &item.action, &item.type})
        *text = text->trimmed();
    item.modified = false;
}

QStringList ErfVarRef::getStoredNames() const
{
    QStringList names;
    for (const ErfVarRefItem* item : mData.items)
        names.append(joinedName(item->action, item->name));
    return names;
}

void ErfVarRef::addMissingDefaults()
{
    const QStringList stored = getStoredNames();
    for (const ErfVarDefItem* ldata : mDefinitions.getItems()) {
        ZELK_ASSERT((ldata != NULL));
        // Action and name are compared together, so a stored "A:x" does not hold back the default
        // for "B:x".
        if (stored.contains(joinedName(ldata->action, ldata->name)))
            continue;
        // The modified flag keeps its initial false, so filling in defaults does not by itself
        // cause a save.
        auto item = std::make_unique<ErfVarRefItem>();
        item->name = ldata->name.trimmed();
        item->display = ldata->display.trimmed();
        item->description = ldata->description.trimmed();
        item->type = ldata->type.trimmed();
        item->action = ldata->action.trimmed();
        item->value = getDefaultValue(ldata).trimmed();
        mData.items.append(item.release());
    }
}

QString ErfVarRef::getDefaultValue(const ErfVarDefItem* definition) const
{
    return guarded(QString(), [&] {
        ZELK_ASSERT(isPresent(definition));
        DfmActionSet* actionDefSet = modelContext().getActionSet();
        ZELK_ASSERT(actionDefSet != NULL);
        // Stays "0" when the action set does not know the action; a radio or string variable then
        // starts from that text too.
        QString raw = QStringLiteral("0");
        // The ".vars" value itself: the action's current value may be the set's own, taken in
        // for a run, and a default equal to it would drop that value from the next save.
        if (const DfmAction* action = actionDefSet->getAction(definition->action))
            raw = action->getVars().value(definition->name);
        static const QRegularExpression comment(QStringLiteral("#.*$"));
        // What stood before a comment is the value: the blank before "#" is no part of it,
        // or a default would never equal the trimmed value it is compared with.
        raw = raw.remove(comment).trimmed();

        switch (ErfVarDef::valueTypeName2Enum(definition->type)) {
        case ErfVarDef::PMil:
        // Text that is not a number counts as 0. "3.14159" becomes "3.14" before trailing zeros
        // are removed.
        case ErfVarDef::Double: {
            bool isNumber = false;
            double number = raw.toDouble(&isNumber);
            if (!isNumber)
                number = 0;
            return UlmarGenerics::Units::GenUlmarRemoveTrailingZeros(QString::number(number, 'f', 2));
        }
        // Only whole numbers parse here: "7" gives 7, while "7.5" fails and gives 0.
        case ErfVarDef::Int: {
            bool isNumber = false;
            int number = raw.toInt(&isNumber, 10);
            if (!isNumber)
                number = 0;
            return UlmarGenerics::Units::GenUlmarRemoveTrailingZeros(QString::number(number));
        }
        // With the range "a|b", a raw "b" is kept and a raw "c" falls back to "a". The comparison
        // is exact, including case and blanks around an option.
        case ErfVarDef::Radio: {
            const QStringList options = ErfVarDef::splitOptions(definition->range);
            if (options.contains(raw))
                return raw;
            return options.isEmpty() ? QString() : options.first();
        }
        default:
            return raw;
        }
    });
}

QMap<QString, QString> ErfVarRef::getDefaultValues() const
{
    QMap<QString, QString> defaults;
    for (const ErfVarDefItem* ldata : mDefinitions.getItems()) {
        ZELK_ASSERT((ldata != NULL));
        defaults.insert(joinedName(ldata->action, ldata->name), getDefaultValue(ldata));
    }
    return defaults;
}

bool ErfVarRef::isModified() const
{
    for (const ErfVarRefItem* item : mData.items) {
        if (item->modified)
            return true;
    }
    return false;
}

int ErfVarRef::clearModified(bool flag)
{
    for (ErfVarRefItem* item : mData.items)
        item->modified = flag;
    return 0;
}

// The pointers are good only until the values are released, which a reload or a revert does.
QList<ErfVarRefItem*> ErfVarRef::collectValues(const QString& actionName) const
{
    QList<ErfVarRefItem*> values;
    for (ErfVarRefItem* item : mData.items) {
        if (item->action == actionName)
            values.append(item);
    }
    return values;
}

int ErfVarRef::writeToXML(XmlHelper& xml)
{
    const QMap<QString, QString> defaults = getDefaultValues();
    PropertyList properties;
    for (const ErfVarRefItem* item : mData.items) {
        const QString key = joinedName(item->action, item->name);
        const auto found = defaults.constFind(key);
        // A text comparison: with a default of "2.5", the value "2.5" is left out but "2.50" is
        // written. A value left out comes back through addMissingDefaults on the next load, and so
        // follows later changes of the default.
        if (found != defaults.constEnd() && found.value() == item->value)
            continue;
        // A stored name that is no "<action>:<name>" got no action: it is written as it was read,
        // which an action's ":" in front would change at every save.
        auto* property = new TextProperty(item->action.isEmpty() ? item->name : key, nullptr);
        property->fromText(item->value);
        properties.items.append(property);
    }
    return BaseProperty::writePropertiesToXML(xml, properties.items);
}

int ErfVarRef::saveToFile(const QString& path, bool enciphered)
{
    // Declared before the helper that receives its address, so it is destroyed after it.
    DatabaseEncryptor encryptor;
    XmlHelper xml(enciphered ? &encryptor : nullptr, -1, nullptr);
    ZELK_STATUS(xml.createNewDoc(kValuesRoot));
    ZELK_STATUS(writeToXML(xml));
    if (Storage::refusesLinkedFile(path, true))
        return ZELK_RECORD(StatusFileProblem);
    ZELK_STATUS(xml.saveAndCloseDoc(path));
    // Reached only after the document is saved, so the flags mean "differs from what was last
    // written".
    clearModified(false);
    return 0;
}

int ErfVarRef::save(const QString& setName)
{
    // A set's file is written only for a change: an unchanged set leaves its file as it is.
    if (!isModified())
        return 0;
    // A failure is shown and also answered: the set must not count as saved.
    return guardedStatus([&] {
        QString path;
        // This can raise an exception, which is why it runs inside guardedStatus.
        buildFilePath(setName, path);
        QString stored = path;
        bool plainAllowed = false;
        const bool switched = Storage::applyEncPolicy(stored, plainAllowed, Storage::DefaultPolicy);
        // The plain file is written if the policy permits it or leaves the path unswitched; the
        // enciphered variant is written in either case.
        if (plainAllowed || !switched)
            ZELK_STATUS(saveToFile(path, false));
        ZELK_STATUS(saveToFile(Storage::storedVariantPath(path), true));
        return 0;
    });
}

} // namespace ZELK
