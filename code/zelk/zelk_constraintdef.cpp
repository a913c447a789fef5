#include "zelk_constraintdef.h"

#include <QtAlgorithms>

#include <memory>

#include "BaseProperty.h"
#include "DoubleProperty.h"
#include "TextProperty.h"
#include "UtilHelpers.h"
#include "XmlHelper.h"
#include "gen_base_low.h"
#include "zelk_database.h"
#include "zelk_errors.h"

namespace ZELK {

namespace {

using UlmarGenerics::Properties::BaseProperty;
using UlmarGenerics::Properties::DoubleProperty;
using UlmarGenerics::Properties::TextProperty;

// Every "Constraint" element read takes the next number; never reset, so a second read in the
// same process goes on counting.
quint32 nextConstraintId = 1;

const QString kParentTypeName = QStringLiteral("Parent");
const QString kLeafTypeName = QStringLiteral("Leaf");

// The name becomes part of a ".str" path, so it has to stay one file name inside its folder.
bool isFileNameSafe(const QString& name)
{
    return !name.contains('/') && !name.contains('\\') && !name.contains(QLatin1String(".."));
}

// Said once per name and folder: the texts are asked for at every repaint of a list.
void reportUnsafeName(const QString& name, const QString& folderWord)
{
    static QSet<QString>* const reported = new QSet<QString>();
    const QString key = folderWord + '/' + name;
    if (reported->contains(key))
        return;
    reported->insert(key);
    gen__log_write("WARNING", "Constraint name \"%s\" cannot name a file of %s; its stored text is used\n",
                   name.toLocal8Bit().constData(), folderWord.toLocal8Bit().constData());
}

// The text of "<language folder>/all/adm/<folderWord>/<name>.str", else the stored text.
QString localizedText(const QString& folderWord, const QString& name, const QString& stored)
{
    return guarded(stored, [&] {
        if (!isFileNameSafe(name)) {
            reportUnsafeName(name, folderWord);
            return stored;
        }
        const QString folder = QStringLiteral("%1/%2").arg(Database::getLanguageFolder(), QStringLiteral("all/adm"));
        const QString path = QStringLiteral("%1/%2/%3%4").arg(folder, folderWord, name, QStringLiteral(".str"));
        QString text;
        if (UlmarGenerics::UtilHelpers::readTextFile(path, text))
            return text;
        return stored;
    });
}

// For a read that fails on its own check, where it failed.
void logReadProblem(UlmarGenerics::XmlHelper& xml, const char* what, const QString& value)
{
    gen__log_write("ERROR", "%s: %s \"%s\"\n", xml.currentPlace().toLocal8Bit().constData(), what,
                   value.toLocal8Bit().constData());
}

} // namespace

bool isRedConstraintName(const QString& name) { return name.startsWith(QLatin1String(".red"), Qt::CaseInsensitive); }

bool isGreenConstraintName(const QString& name)
{
    return name.startsWith(QLatin1String(".green"), Qt::CaseInsensitive);
}

QStringList& optionChangedConstraints()
{
    static QStringList* const names = new QStringList();
    return *names;
}

// ---- The value record ---------------------------------------------------------------------

IConstraintDef::~IConstraintDef() = default;

IConstraintDef::data::data() = default;

IConstraintDef::data::~data() = default;

QString& IConstraintDef::data::name() { return mName; }
QString& IConstraintDef::data::group() { return mGroup; }
void IConstraintDef::data::setId(quint32 id) { mId = id; }
quint32 IConstraintDef::data::getId() const { return mId; }
QString& IConstraintDef::data::displayName() { return mDisplayName; }
QString IConstraintDef::data::getDisplayName() const
{
    return localizedText(QStringLiteral("display_names"), mName, mDisplayName);
}
QString& IConstraintDef::data::actionId() { return mActionID; }
double IConstraintDef::data::getPlusTolerance() const { return mPlusToleranceInPercentage; }
double& IConstraintDef::data::plusTolerance() { return mPlusToleranceInPercentage; }
void IConstraintDef::data::setPlusTolerance(double tolerance) { mPlusToleranceInPercentage = tolerance; }
double IConstraintDef::data::getMinusTolerance() const { return mMinusToleranceInPercentage; }
double& IConstraintDef::data::minusTolerance() { return mMinusToleranceInPercentage; }
void IConstraintDef::data::setMinusTolerance(double tolerance) { mMinusToleranceInPercentage = tolerance; }
QStringList IConstraintDef::data::getOptions() const { return mOptions.split('|'); }
QString& IConstraintDef::data::options() { return mOptions; }
QString& IConstraintDef::data::valueTypeName() { return mValueTypeName; }
double IConstraintDef::data::getMin() const { return mMin; }
double& IConstraintDef::data::min() { return mMin; }
double IConstraintDef::data::getMax() const { return mMax; }
double& IConstraintDef::data::max() { return mMax; }
QString& IConstraintDef::data::defaultValue() { return mDefaultValue; }
QString IConstraintDef::data::getDescription() const
{
    return localizedText(QStringLiteral("descriptions"), mName, mDescription);
}
QString& IConstraintDef::data::description() { return mDescription; }
QString& IConstraintDef::data::constraintTypeName() { return mConstraintTypeName; }
void IConstraintDef::data::setValueType(int type) { mValueType = type; }
int IConstraintDef::data::getValueType() const { return mValueType; }
int IConstraintDef::data::getConstraintType() const { return mConstraintType; }
void IConstraintDef::data::setConstraintType(int type) { mConstraintType = type; }
void IConstraintDef::data::setAvailable(bool available) { mAvailable = available; }
bool IConstraintDef::data::isAvailable() const { return mAvailable; }
void IConstraintDef::data::setAffectingFactors(const QStringList& factors) { mAffectingFactors = factors; }
QStringList& IConstraintDef::data::affectingFactors() { return mAffectingFactors; }

// ---- Definitions --------------------------------------------------------------------------

ConstraintDef::ConstraintDef() = default;

ConstraintDef::~ConstraintDef() = default;

bool ConstraintDef::isEqual(IConstraintDef* other)
{
    if (!other || !other->data())
        return false;
    Data& o = *other->data();
    return mData.name() == o.name() && mData.getDisplayName() == o.getDisplayName() &&
           mData.getDescription() == o.getDescription() && mData.getValueType() == o.getValueType() &&
           mData.defaultValue() == o.defaultValue() && mData.actionId() == o.actionId() &&
           mData.getPlusTolerance() == o.getPlusTolerance() && mData.getMinusTolerance() == o.getMinusTolerance() &&
           mData.getConstraintType() == o.getConstraintType();
}

void ConstraintDef::getProperties(QList<BaseProperty*>& properties)
{
    properties << new TextProperty("mName", &mData.name()) << new TextProperty("mGroup", &mData.group())
               << new TextProperty("mDisplayName", &mData.displayName())
               << new TextProperty("mDescription", &mData.description())
               << new TextProperty("ConstraintType", &mData.constraintTypeName())
               << new TextProperty("mValueType", &mData.valueTypeName())
               << new TextProperty("mDefaultValue", &mData.defaultValue())
               << new TextProperty("mActionID", &mData.actionId()) << new TextProperty("mOptions", &mData.options())
               << new DoubleProperty("mPlusToleranceInPercentage", &mData.plusTolerance())
               << new DoubleProperty("mMinusToleranceInPercentage", &mData.minusTolerance())
               << new DoubleProperty("mMin", &mData.min()) << new DoubleProperty("mMax", &mData.max());
}

int ConstraintDef::readFromXML(UlmarGenerics::XmlHelper& xml)
{
    for (;;) {
        QString node;
        bool end = false;
        ZELK_STATUS(xml.getNextNode(node, end));
        if (end)
            return 0;
        if (node.compare(BaseProperty::getNODE_PROPS(), Qt::CaseInsensitive) == 0) {
            QList<BaseProperty*> properties;
            getProperties(properties);
            const int status = BaseProperty::readPropertiesFromXML(xml, properties);
            qDeleteAll(properties);
            ZELK_STATUS(status);
            mData.setValueType(valueTypeFromName(mData.valueTypeName()));
            mData.setConstraintType(constraintTypeFromName(mData.constraintTypeName()));
            if (mData.getConstraintType() == ConstraintType::Unknown) {
                logFailedCheck("d.getConstraintType() != ConstraintType::ConstraintTypeEnum::Unknown", __FILE__,
                               __LINE__);
                logReadProblem(xml, "constraint without a known ConstraintType:", mData.constraintTypeName());
                return StatusInternal;
            }
        }
        ZELK_STATUS(xml.closeExistingNode(node));
    }
}

int ConstraintDef::writeToXML(UlmarGenerics::XmlHelper&) { return 0; }

const QList<IConstraintDef*>& ConstraintDef::getChildren()
{
    static const QList<IConstraintDef*>* const none = new QList<IConstraintDef*>();
    return *none;
}

ConstraintDefParent::ConstraintDefParent(ConstraintDef& source) : mData(*source.data())
{
    mData.setConstraintType(ConstraintType::Parent);
    mData.setValueType(source.data()->getValueType());
}

ConstraintDefParent::~ConstraintDefParent() = default;

bool ConstraintDefParent::isEqual(IConstraintDef*) { return true; }

int ConstraintDefParent::readFromXML(UlmarGenerics::XmlHelper&) { return 1; }

int ConstraintDefParent::writeToXML(UlmarGenerics::XmlHelper&) { return 1; }

void ConstraintDefParent::addChild(IConstraintDef* child)
{
    if (child && !mChildren.contains(child))
        mChildren << child;
}

// ---- The storage of the set ---------------------------------------------------------------

ConstraintDefSetData::ConstraintDefSetData() = default;

ConstraintDefSetData::~ConstraintDefSetData() { qDeleteAll(mOwned); }

bool ConstraintDefSetData::append(IConstraintDef* definition)
{
    if (!definition || !definition->data())
        return false;
    IConstraintDef::Data& d = *definition->data();
    if (mDefinitions.contains(d.name()))
        return false;
    mDefinitions.insert(d.name(), definition);
    mOwned.insert(definition);
    if (mById.contains(d.getId()))
        return false;
    mById.insert(d.getId(), definition);

    const QString& group = d.group();
    if (d.constraintTypeName() == kParentTypeName || !mDefinitions.contains(group)) {
        if (!mGroupNames.contains(group))
            mGroupNames << group;
    } else if (d.constraintTypeName() == kLeafTypeName) {
        if (auto* parent = dynamic_cast<ConstraintDefParent*>(mDefinitions.value(group)))
            parent->addChild(definition);
    }
    QStringList& members = mGroupMembers[group];
    if (!members.contains(d.name()))
        members << d.name();
    return true;
}

bool ConstraintDefSetData::remove(const QString& name) { return mDefinitions.remove(name) > 0; }

QStringList ConstraintDefSetData::getDisplayNames() const
{
    QStringList names;
    for (IConstraintDef* definition : mDefinitions)
        names << definition->data()->getDisplayName();
    return names;
}

int ConstraintDefSetData::getKind(const QString& name) const
{
    return guarded(-1, [&] {
        IConstraintDef* cDef = get(name);
        if (!cDef)
            failAssertion("cDef != NULL", __FILE__, __LINE__);
        IConstraintDef::Data* cData = cDef->data();
        if (!cData)
            failAssertion("cData != NULL", __FILE__, __LINE__);
        if (cData->constraintTypeName() == kParentTypeName)
            return 2;
        return mGroupNames.contains(cData->group()) ? 1 : 0;
    });
}

void ConstraintDefSetData::collectCategories(const QString& name, QList<CategoryDef*>& list)
{
    CategoryDefSet* categories = definitionSetSource()->categoryDefSet();
    if (!categories)
        return;
    QSet<QString> expanded;
    collectCategoriesOf(name, list, categories->getData(), expanded);
}

void ConstraintDefSetData::collectCategoriesOf(const QString& name, QList<CategoryDef*>& list,
                                               const CategoryDefSetData& categories, QSet<QString>& expanded)
{
    if (getKind(name) == 0) {
        categories.getCategoriesOfConstraint(name, list);
        return;
    }
    // A Parent may be listed among its own members, or two Parents under each other: each name
    // is expanded once, so such a tree ends instead of recursing for ever.
    if (expanded.contains(name))
        return;
    expanded.insert(name);
    for (const QString& member : mGroupMembers.value(name))
        collectCategoriesOf(member, list, categories, expanded);
}

QStringList ConstraintDefSetData::getDPRSGroups(const QString& name)
{
    QList<CategoryDef*> categories;
    collectCategories(name, categories);
    QStringList groups;
    for (const CategoryDef* category : categories) {
        const QStringList own = category->getData().getDPRSGroups();
        if (!own.isEmpty())
            groups << own;
    }
    groups.removeDuplicates();
    return groups;
}

void ConstraintDefSetData::updateAffectingFactors(CategoryDefSet* categorySet)
{
    if (!categorySet)
        failAssertion("cDef != NULL", __FILE__, __LINE__);
    const CategoryDefSetData& categories = categorySet->getData();
    for (auto it = mDefinitions.constBegin(); it != mDefinitions.constEnd(); ++it) {
        QStringList factors;
        if (mGroupMembers.value(it.key()).isEmpty())
            categories.getClassifiersOfConstraint(it.key(), factors);
        it.value()->data()->setAffectingFactors(factors);
    }
}

void ConstraintDefSetData::updateAvailability(CategoryDefSet* categorySet, DfmActionSet* actionSet)
{
    for (IConstraintDef* definition : std::as_const(mDefinitions))
        definition->data()->setAvailable(false);
    if (categorySet && actionSet) {
        for (const CategoryDef* category : categorySet->getData().getCategoryMap()) {
            const CategoryDefData& data = category->getData();
            if (!actionSet->getAction(data.getActionId()))
                continue;
            if (IConstraintDef* definition = get(data.getConstraintRefName()))
                definition->data()->setAvailable(true);
        }
    }
    for (IConstraintDef* definition : std::as_const(mDefinitions)) {
        if (definition->data()->getConstraintType() != ConstraintType::Parent)
            continue;
        for (IConstraintDef* child : definition->getChildren())
            if (child->data()->isAvailable()) {
                definition->data()->setAvailable(true);
                break;
            }
    }
}

// ---- The set ------------------------------------------------------------------------------

ConstraintDefSet::ConstraintDefSet() { setTag("ConstraintDefSet"); }

ConstraintDefSet::~ConstraintDefSet() = default;

int ConstraintDefSet::readFromXML(UlmarGenerics::XmlHelper& xml)
{
    for (;;) {
        QString node;
        bool end = false;
        ZELK_STATUS(xml.getNextNode(node, end));
        if (end)
            return 0;
        if (node.compare("Group", Qt::CaseInsensitive) == 0)
            ZELK_STATUS(readGroup(xml));
        ZELK_STATUS(xml.closeExistingNode(node));
    }
}

int ConstraintDefSet::readGroup(UlmarGenerics::XmlHelper& xml)
{
    for (;;) {
        QString node;
        bool end = false;
        ZELK_STATUS(xml.getNextNode(node, end));
        if (end)
            return 0;
        if (node.compare(BaseProperty::getNODE_PROPS(), Qt::CaseInsensitive) == 0) {
            // A group is only a name its members carry: its own properties are read and dropped.
            QList<BaseProperty*> properties;
            getProperties(properties);
            const int status = BaseProperty::readPropertiesFromXML(xml, properties);
            qDeleteAll(properties);
            ZELK_STATUS(status);
        } else if (node.compare("Constraint", Qt::CaseInsensitive) == 0) {
            std::unique_ptr<ConstraintDef> read(new ConstraintDef());
            ZELK_STATUS(read->readFromXML(xml));
            read->data()->setId(nextConstraintId++);
            if (!mData.contains(read->data()->name())) {
                std::unique_ptr<IConstraintDef> definition;
                const char* appendCheck = "append(apd) == true";
                if (read->data()->getConstraintType() == ConstraintType::Parent) {
                    definition.reset(new ConstraintDefParent(*read));
                    appendCheck = "append(apdParent) == true";
                } else {
                    definition = std::move(read);
                }
                const bool appended = append(definition.get());
                // A definition that reached the name index belongs to the set even when refused.
                if (mData.owns(definition.get()))
                    definition.release();
                if (!appended) {
                    logFailedCheck(appendCheck, __FILE__, __LINE__);
                    logReadProblem(xml, "constraint refused by the set:", node);
                    return recordStatus(StatusInternal, __FILE__, __LINE__);
                }
            }
        }
        ZELK_STATUS(xml.closeExistingNode(node));
    }
}

int ConstraintDefSet::writeToXML(UlmarGenerics::XmlHelper&) { return 0; }

bool ConstraintDefSet::contains(const QString& name) { return mData.contains(name); }

IConstraintDef* ConstraintDefSet::getById(quint32 id) { return mData.getById(id); }

IConstraintDef* ConstraintDefSet::get(const QString& name) { return mData.get(name); }

bool ConstraintDefSet::append(IConstraintDef* definition) { return definition && mData.append(definition); }

bool ConstraintDefSet::remove(const QString& name) { return mData.remove(name); }

QStringList ConstraintDefSet::getDisplayNames() { return mData.getDisplayNames(); }

QStringList ConstraintDefSet::getGroupMembers(const QString& name) { return mData.getGroupMembers(name); }

QStringList ConstraintDefSet::getGroupConstraints(const QString& name) { return mData.getGroupConstraints(name); }

bool ConstraintDefSet::isGroup(const QString& name) { return mData.getGroupNames().contains(name); }

bool ConstraintDefSet::isParent(const QString& name) { return isGroup(name) || mData.getKind(name) == 2; }

bool ConstraintDefSet::isUngrouped(const QString& name) { return !isGroup(name) && mData.getKind(name) == 0; }

QStringList ConstraintDefSet::getDPRSGroups(const QString& name)
{
    if (!mData.contains(name))
        return QStringList();
    return mData.getDPRSGroups(name);
}

int ConstraintDefSet::getEntityType(const QString& name, CategoryDefSet* categorySet)
{
    if (name.isEmpty() || !categorySet)
        return EntityType::EntityUndefined;
    return guarded(static_cast<int>(EntityType::EntityUndefined), [&] {
        const CategoryDefSetData& categories = categorySet->getData();
        int entity = categories.getEntityTypeOfConstraint(name);
        for (const QString& member : mData.getGroupMembers(name)) {
            const int memberEntity = categories.getEntityTypeOfConstraint(member);
            if (entity == EntityType::EntityUndefined)
                entity = memberEntity;
            else if (memberEntity != entity)
                return static_cast<int>(EntityType::EntityUndefined);
        }
        return entity;
    });
}

int ConstraintDefSet::checkCategoryRange(const QString& name, CategoryDefSet* categorySet)
{
    if (name.isEmpty() || !categorySet)
        return CategoryDefData::Undefined;
    return guarded(static_cast<int>(CategoryDefData::Undefined), [&] {
        const CategoryDefSetData& categories = categorySet->getData();
        int rangeType = categories.getRangeTypeOfConstraint(name);
        const QStringList members = mData.getGroupMembers(name);
        for (const QString& member : members) {
            const int memberRange = categories.getRangeTypeOfConstraint(member);
            if (rangeType == CategoryDefData::Undefined)
                rangeType = memberRange;
            else if (memberRange != rangeType)
                return static_cast<int>(CategoryDefData::Undefined);
        }
        if (members.isEmpty() && rangeType == CategoryDefData::Undefined)
            failAssertion("rangeType != CategoryDefData::Undefined", __FILE__, __LINE__);
        const bool boolConstraint = isGreenConstraintName(name) || isRedConstraintName(name);
        if (rangeType == CategoryDefData::Undefined)
            return rangeType;
        if ((rangeType == CategoryDefData::Increasing || rangeType == CategoryDefData::Decreasing) && boolConstraint)
            failAssertion("boolConstraint == false", __FILE__, __LINE__);
        if ((rangeType == CategoryDefData::all_red || rangeType == CategoryDefData::all_blue) && !boolConstraint)
            failAssertion("boolConstraint == true", __FILE__, __LINE__);
        return rangeType;
    });
}

QStringList ConstraintDefSet::getFilteredNames()
{
    QStringList names;
    ConstraintDefSet* set = definitionSetSource()->constraintDefSet();
    if (!set)
        return names;
    for (const QString& name : std::as_const(optionChangedConstraints()))
        if (IConstraintDef* definition = set->get(name))
            names << definition->data()->getDisplayName();
    return names;
}

void ConstraintDefSet::clearFilteredNames() { optionChangedConstraints().clear(); }

} // namespace ZELK
