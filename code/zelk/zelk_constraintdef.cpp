#include "zelk_constraintdef.h"

#include <QMap>
#include <QSet>
#include <QVarLengthArray>
#include <QtAlgorithms>
#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <deque>
#include <iterator>
#include <memory>
#include <numeric>
#include <typeinfo>
#include <unordered_map>
#include <utility>

#include "BaseProperty.h"
#include "DoubleProperty.h"
#include "Properties.h"
#include "TextProperty.h"
#include "Units.h"
#include "UtilHelpers.h"
#include "XmlHelper.h"
#include "gen_base_low.h"
#include "zelk_2dtable.h"
#include "zelk_categorydef.h"
#include "zelk_errors.h"
#include "zelk_factordef.h"
#include "zelk_modelcontext.h"
#include "zelk_storage.h"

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

// QString::simplified without its copy when the text is simple already (no white space at
// either end, none but single blanks inside): a set's reading simplifies every factor name of
// every constraint's list, and they nearly all are.
QString simpleForm(const QString& text)
{
    bool simple = true;
    for (qsizetype i = 0; i < text.size() && simple; ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char(' '))
            simple = i > 0 && i + 1 < text.size() && text[i + 1] != QLatin1Char(' ');
        else
            simple = !c.isSpace();
    }
    return simple ? text : text.simplified();
}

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
        const QString folder = QStringLiteral("%1/%2").arg(Storage::getLanguageFolder(), QStringLiteral("all/adm"));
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
    // The names as literals: a large set's reading makes these for each of its definitions.
    properties.reserve(properties.size() + 13);
    properties << new TextProperty(QStringLiteral("mName"), &mData.name())
               << new TextProperty(QStringLiteral("mGroup"), &mData.group())
               << new TextProperty(QStringLiteral("mDisplayName"), &mData.displayName())
               << new TextProperty(QStringLiteral("mDescription"), &mData.description())
               << new TextProperty(QStringLiteral("ConstraintType"), &mData.constraintTypeName())
               << new TextProperty(QStringLiteral("mValueType"), &mData.valueTypeName())
               << new TextProperty(QStringLiteral("mDefaultValue"), &mData.defaultValue())
               << new TextProperty(QStringLiteral("mActionID"), &mData.actionId())
               << new TextProperty(QStringLiteral("mOptions"), &mData.options())
               << new DoubleProperty(QStringLiteral("mPlusToleranceInPercentage"), &mData.plusTolerance())
               << new DoubleProperty(QStringLiteral("mMinusToleranceInPercentage"), &mData.minusTolerance())
               << new DoubleProperty(QStringLiteral("mMin"), &mData.min())
               << new DoubleProperty(QStringLiteral("mMax"), &mData.max());
}

int ConstraintDef::readFromXML(UlmarGenerics::XmlHelper& xml)
{
    return forEachChildElement(xml, [&](const QString& node) {
        if (node.compare(BaseProperty::getNODE_PROPS(), Qt::CaseInsensitive) == 0) {
            ZELK_STATUS(readOwnProperties(*this, xml));
            mData.setValueType(valueTypeFromName(mData.valueTypeName()));
            mData.setConstraintType(constraintTypeFromName(mData.constraintTypeName()));
            if (mData.getConstraintType() == ConstraintType::Unknown) {
                logFailedCheck("d.getConstraintType() != ConstraintType::ConstraintTypeEnum::Unknown", __FILE__,
                               __LINE__);
                logReadProblem(xml, "constraint without a known ConstraintType:", mData.constraintTypeName());
                return StatusInternal;
            }
        }
        return 0;
    });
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

void ConstraintDefSetData::clear()
{
    qDeleteAll(mOwned);
    mOwned.clear();
    mDefinitions.clear();
    mByName.clear();
    mGroupNames.clear();
    mGroupMembers.clear();
    mById.clear();
    mNamesRemoved = false;
}

bool ConstraintDefSetData::append(IConstraintDef* definition)
{
    if (!definition || !definition->data())
        return false;
    IConstraintDef::Data& d = *definition->data();
    if (contains(d.name()))
        return false;
    mDefinitions.insert(d.name(), definition);
    mByName.insert(d.name(), definition);
    mOwned.insert(definition);
    if (mById.contains(d.getId()))
        return false;
    mById.insert(d.getId(), definition);

    const QString& group = d.group();
    if (d.constraintTypeName() == kParentTypeName || !contains(group)) {
        if (!mGroupNames.contains(group))
            mGroupNames << group;
    } else if (d.constraintTypeName() == kLeafTypeName) {
        if (auto* parent = dynamic_cast<ConstraintDefParent*>(get(group)))
            parent->addChild(definition);
    }
    // A name new to the name index is among the members only when it was removed before (remove
    // keeps the members); else the search is skipped, which makes reading large groups linear.
    QStringList& members = mGroupMembers[group];
    if (!mNamesRemoved || !members.contains(d.name()))
        members << d.name();
    return true;
}

bool ConstraintDefSetData::remove(const QString& name)
{
    if (mDefinitions.remove(name) == 0)
        return false;
    mByName.remove(name);
    mNamesRemoved = true;
    return true;
}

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
    CategoryDefSet* categories = modelContext().getCategoryDefSet();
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
    const CategoryDefSetData::ClassifierIndex categories(categorySet->getData());
    for (auto it = mDefinitions.constBegin(); it != mDefinitions.constEnd(); ++it) {
        QStringList factors;
        if (mGroupMembers.value(it.key()).isEmpty())
            categories.appendClassifiers(it.key(), factors);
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
            ZELK_STATUS(readOwnProperties(*this, xml));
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
    ConstraintDefSet* set = modelContext().getConstraintDefSet();
    if (!set)
        return names;
    for (const QString& name : std::as_const(optionChangedConstraints()))
        if (IConstraintDef* definition = set->get(name))
            names << definition->data()->getDisplayName();
    return names;
}

void ConstraintDefSet::clearFilteredNames() { optionChangedConstraints().clear(); }

} // namespace ZELK

// ================================================================================================
// KeyType
// ================================================================================================

bool KeyType::matches(const KeyType& pattern) const
{
    if (mConstraintId != pattern.mConstraintId)
        return false;
    for (int i = 0; i < ZELK_TOTAL_MAX_FACTORS; ++i) {
        const quint8 wanted = pattern.mFactorBytes[i];
        if (wanted == 0)
            return true;
        if (wanted != 255 && wanted != mFactorBytes[i])
            return false;
    }
    return true;
}

bool KeyType::hasFactorBytes() const
{
    for (quint8 byte : mFactorBytes)
        if (byte != 0)
            return true;
    return false;
}

QString KeyType::toString() const
{
    QString text = QString::number(mConstraintId) + ':';
    for (int i = 0; i < ZELK_TOTAL_MAX_FACTORS; ++i) {
        if (i > 0)
            text += '.';
        text += QString::number(mFactorBytes[i]);
    }
    return text;
}

size_t KeyTypeHash::operator()(const KeyType& key) const noexcept
{
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    std::memcpy(&low, &key, 8);
    std::memcpy(&high, reinterpret_cast<const char*>(&key) + 8, 8);
    // Two rounds of a 64-bit multiplicative mix; the spare bytes are always zero.
    std::uint64_t h = low * 0x9E3779B97F4A7C15ull;
    h ^= (h >> 29) ^ (high * 0xC2B2AE3D27D4EB4Full);
    h *= 0x165667B19E3779F9ull;
    return static_cast<size_t>(h ^ (h >> 32));
}

size_t qHash(const KeyType& key, size_t seed) noexcept { return KeyTypeHash()(key) ^ seed; }

namespace ZELK {

// ================================================================================================
// RuleValueCache
// ================================================================================================

KeyType RuleValueCache::Entry::key() const
{
    KeyType key(mConstraintId);
    std::memcpy(key.mFactorBytes, mFactorBytes, sizeof(mFactorBytes));
    return key;
}

void RuleValueCache::Entry::setText(quint32 index)
{
    mText[0] = quint8(index);
    mText[1] = quint8(index >> 8);
    mText[2] = quint8(index >> 16);
}

namespace {

// Keys and cache entries lay out the id and the factor bytes alike and compare alike.
template <typename A, typename B>
inline bool idAndBytesBefore(const A& a, const B& b)
{
    if (a.mConstraintId != b.mConstraintId)
        return a.mConstraintId < b.mConstraintId;
    return std::memcmp(a.mFactorBytes, b.mFactorBytes, ZELK_TOTAL_MAX_FACTORS) < 0;
}

template <typename A, typename B>
inline bool sameIdAndBytes(const A& a, const B& b)
{
    return a.mConstraintId == b.mConstraintId &&
           std::memcmp(a.mFactorBytes, b.mFactorBytes, ZELK_TOTAL_MAX_FACTORS) == 0;
}

} // namespace

RuleValueCache::Entry RuleValueCache::makeEntry(const KeyType& key, quint32 text)
{
    Entry entry;
    entry.mConstraintId = key.mConstraintId;
    std::memcpy(entry.mFactorBytes, key.mFactorBytes, sizeof(entry.mFactorBytes));
    entry.setText(text);
    return entry;
}

bool RuleValueCache::entryBefore(const Entry& entry, const KeyType& key) { return idAndBytesBefore(entry, key); }

bool RuleValueCache::entryLess(const Entry& a, const Entry& b) { return idAndBytesBefore(a, b); }

bool RuleValueCache::keyBefore(const KeyType& key, const Entry& entry) { return idAndBytesBefore(key, entry); }

void RuleValueCache::clear()
{
    mEntries.clear();
    mPending.clear();
    mPendingSlots.clear();
    mIndexedPending = 0;
    mPendingIds.clear();
    mLastPendingId = FirstTableKeyId;
    mTexts.clear();
    mTextNumbers.clear();
}

quint32 RuleValueCache::intern(const QString& text)
{
    const auto found = mTextNumbers.constFind(text);
    if (found != mTextNumbers.cend())
        return found.value();
    if (mTexts.size() >= NoText) {
        // Texts no entry uses any more (replaced values) go; more live texts than fit in three
        // bytes would need more keys than a set ever holds.
        settle();
        std::vector<QString> live;
        QHash<QString, quint32> numbers;
        for (Entry& entry : mEntries) {
            if (entry.text() == NoText)
                continue;
            const QString& kept = mTexts[entry.text()];
            auto it = numbers.constFind(kept);
            if (it == numbers.cend()) {
                it = numbers.insert(kept, quint32(live.size()));
                live.push_back(kept);
            }
            entry.setText(it.value());
        }
        mTexts.swap(live);
        mTextNumbers.swap(numbers);
        if (mTexts.size() >= NoText)
            failAssertion("distinct rule values < 2^24", __FILE__, __LINE__);
        return intern(text);
    }
    const quint32 number = quint32(mTexts.size());
    mTexts.push_back(text);
    mTextNumbers.insert(text, number);
    return number;
}

void RuleValueCache::settle() const
{
    if (mPending.empty())
        return;
    // Keys wait in runs: a file lists each constraint's keys in order, from the first or (as the
    // module writes them) from the last. Runs turned ascending and put in order by their first
    // keys are sorted as a whole where no two overlap, which is the rule.
    std::vector<std::pair<size_t, size_t>> runs;
    for (size_t begin = 0; begin < mPending.size();) {
        size_t end = begin + 1;
        const bool descending = end < mPending.size() && entryLess(mPending[end], mPending[begin]);
        while (end < mPending.size() &&
               (descending ? entryLess(mPending[end], mPending[end - 1]) : entryLess(mPending[end - 1], mPending[end])))
            ++end;
        if (descending)
            std::reverse(mPending.begin() + std::ptrdiff_t(begin), mPending.begin() + std::ptrdiff_t(end));
        runs.emplace_back(begin, end);
        begin = end;
    }
    std::sort(runs.begin(), runs.end(), [this](const std::pair<size_t, size_t>& a, const std::pair<size_t, size_t>& b) {
        return entryLess(mPending[a.first], mPending[b.first]);
    });
    // Runs that overlap (a constraint's keys listed in no order) form a group that is sorted
    // on its own.
    std::vector<Entry> ordered;
    ordered.reserve(mPending.size());
    size_t groupBegin = 0;
    bool groupSorted = true;
    Entry groupLast{};
    const auto closeGroup = [&]() {
        if (!groupSorted)
            std::sort(ordered.begin() + std::ptrdiff_t(groupBegin), ordered.end(), &entryLess);
    };
    for (const auto& run : runs) {
        const Entry& first = mPending[run.first];
        const Entry& last = mPending[run.second - 1];
        if (!ordered.empty() && !entryLess(groupLast, first)) {
            groupSorted = false;
            if (entryLess(groupLast, last))
                groupLast = last;
        } else {
            closeGroup();
            groupBegin = ordered.size();
            groupSorted = true;
            groupLast = last;
        }
        ordered.insert(ordered.end(), mPending.begin() + std::ptrdiff_t(run.first),
                       mPending.begin() + std::ptrdiff_t(run.second));
    }
    closeGroup();
    if (mEntries.empty()) {
        // A set's first reading: the ordered keys are the whole array, without a copy.
        mEntries.swap(ordered);
    } else {
        std::vector<Entry> merged;
        merged.reserve(mEntries.size() + ordered.size());
        // Keys of the two arrays never coincide: insert refuses a key cached in either.
        std::merge(mEntries.begin(), mEntries.end(), ordered.begin(), ordered.end(), std::back_inserter(merged),
                   &entryLess);
        mEntries.swap(merged);
    }
    mPending.clear();
    mPendingSlots.clear();
    mIndexedPending = 0;
    mPendingIds.clear();
    mLastPendingId = FirstTableKeyId;
}

bool RuleValueCache::addPending(const KeyType& key, quint32 text)
{
    // Finds the key's slot: free (0) or the one of the waiting entry with that key.
    const auto slotOf = [this](const KeyType& k) -> quint32& {
        const size_t mask = mPendingSlots.size() - 1;
        for (size_t i = KeyTypeHash()(k) & mask;; i = (i + 1) & mask) {
            quint32& slot = mPendingSlots[i];
            if (slot == 0 || sameIdAndBytes(mPending[slot - 1], k))
                return slot;
        }
    };
    if ((mPending.size() + 1) * 2 > mPendingSlots.size()) {
        size_t capacity = std::max<size_t>(64, mPendingSlots.size());
        while ((mPending.size() + 1) * 2 > capacity)
            capacity *= 2;
        std::vector<quint32>(capacity).swap(mPendingSlots);
        mIndexedPending = 0;
    }
    // Keys appended unchecked (appendNew) are indexed when a checked one comes.
    for (; mIndexedPending < mPending.size(); ++mIndexedPending)
        slotOf(mPending[mIndexedPending].key()) = quint32(mIndexedPending + 1);
    quint32& slot = slotOf(key);
    if (slot != 0)
        return false;
    appendPending(key, text);
    slot = quint32(mPending.size());
    mIndexedPending = mPending.size();
    return true;
}

void RuleValueCache::appendPending(const KeyType& key, quint32 text) const
{
    mPending.push_back(makeEntry(key, text));
    if (key.mConstraintId != mLastPendingId) {
        mPendingIds.insert(key.mConstraintId);
        mLastPendingId = key.mConstraintId;
    }
}

bool RuleValueCache::hasConstraint(quint32 constraintId) const
{
    if (mPendingIds.count(constraintId) != 0)
        return true;
    const auto first = std::lower_bound(mEntries.begin(), mEntries.end(), KeyType(constraintId), &entryBefore);
    return first != mEntries.end() && first->mConstraintId == constraintId;
}

void RuleValueCache::appendNew(const KeyType& key, quint32 textNumber)
{
    if (mPending.empty() && (mEntries.empty() || entryBefore(mEntries.back(), key)))
        mEntries.push_back(makeEntry(key, textNumber));
    else
        appendPending(key, textNumber);
}

RuleValueCache::Entry* RuleValueCache::findEntry(const KeyType& key) const
{
    settle();
    const auto it = std::lower_bound(mEntries.begin(), mEntries.end(), key, &entryBefore);
    if (it == mEntries.end() || keyBefore(key, *it))
        return nullptr;
    return &*it;
}

const QString* RuleValueCache::find(const KeyType& key) const
{
    const Entry* entry = findEntry(key);
    return entry && entry->text() != NoText ? &mTexts[entry->text()] : nullptr;
}

bool RuleValueCache::insertNumbered(const KeyType& key, quint32 textNumber)
{
    // Keys that come in order (a file of ascending keys, a rebuild) go straight to the end.
    if (mPending.empty() && (mEntries.empty() || entryBefore(mEntries.back(), key))) {
        mEntries.push_back(makeEntry(key, textNumber));
        return true;
    }
    const auto sorted = std::lower_bound(mEntries.begin(), mEntries.end(), key, &entryBefore);
    if (sorted != mEntries.end() && !keyBefore(key, *sorted))
        return false;
    return addPending(key, textNumber);
}

bool RuleValueCache::insert(const KeyType& key, const QString& text)
{
    // Numbered first: numbering may merge the waiting keys. A refused key leaves its text in the
    // table, which only ever grows by the distinct values.
    return insertNumbered(key, intern(text));
}

bool RuleValueCache::replace(const KeyType& key, const QString& text)
{
    Entry* entry = findEntry(key);
    if (!entry)
        return false;
    entry->setText(intern(text));
    return true;
}

bool RuleValueCache::replaceWithoutText(const KeyType& key)
{
    Entry* entry = findEntry(key);
    if (!entry)
        return false;
    entry->setText(NoText);
    return true;
}

bool RuleValueCache::remove(const KeyType& key)
{
    Entry* entry = findEntry(key);
    if (!entry)
        return false;
    mEntries.erase(mEntries.begin() + (entry - mEntries.data()));
    return true;
}

int RuleValueCache::removeConstraint(quint32 constraintId)
{
    settle();
    const auto first = std::lower_bound(mEntries.begin(), mEntries.end(), KeyType(constraintId), &entryBefore);
    auto last = first;
    while (last != mEntries.end() && last->mConstraintId == constraintId)
        ++last;
    const int removed = static_cast<int>(last - first);
    mEntries.erase(first, last);
    return removed;
}

QList<KeyType> RuleValueCache::keys() const
{
    settle();
    QList<KeyType> all;
    all.reserve(static_cast<qsizetype>(mEntries.size()));
    for (const Entry& entry : mEntries)
        if (entry.text() != NoText)
            all.append(entry.key());
    return all;
}

std::pair<size_t, size_t> RuleValueCache::prefixRange(const KeyType& pattern) const
{
    settle();
    // The literal prefix: the bytes before the first 0 (end) or 255 (any value).
    size_t prefix = 0;
    while (prefix < size_t(ZELK_TOTAL_MAX_FACTORS) && pattern.mFactorBytes[prefix] != 0 &&
           pattern.mFactorBytes[prefix] != 255)
        ++prefix;
    const auto below = [&pattern, prefix](const Entry& stored, bool) {
        if (stored.mConstraintId != pattern.mConstraintId)
            return stored.mConstraintId < pattern.mConstraintId;
        return std::memcmp(stored.mFactorBytes, pattern.mFactorBytes, prefix) < 0;
    };
    const auto above = [&pattern, prefix](bool, const Entry& stored) {
        if (stored.mConstraintId != pattern.mConstraintId)
            return pattern.mConstraintId < stored.mConstraintId;
        return std::memcmp(pattern.mFactorBytes, stored.mFactorBytes, prefix) < 0;
    };
    const auto first = std::lower_bound(mEntries.begin(), mEntries.end(), true, below);
    const auto last = std::upper_bound(first, mEntries.end(), true, above);
    return {size_t(first - mEntries.begin()), size_t(last - mEntries.begin())};
}

QList<KeyType> RuleValueCache::matchingKeys(const KeyType& pattern) const
{
    QList<KeyType> found;
    const auto range = prefixRange(pattern);
    for (size_t i = range.first; i < range.second; ++i) {
        const KeyType key = mEntries[i].key();
        if (mEntries[i].text() != NoText && key.matches(pattern))
            found.append(key);
    }
    return found;
}

const QString* RuleValueCache::findFirstMatch(const KeyType& pattern, KeyType* matchedKey) const
{
    const auto range = prefixRange(pattern);
    for (size_t i = range.first; i < range.second; ++i) {
        const KeyType key = mEntries[i].key();
        if (mEntries[i].text() != NoText && key.matches(pattern)) {
            if (matchedKey)
                *matchedKey = key;
            return &mTexts[mEntries[i].text()];
        }
    }
    return nullptr;
}

namespace {

const char* const kComponent = "zelk_constraintdef";
constexpr int StatusUndefinedFactor = 876222;
const QString kFactorNodeName = QStringLiteral("Factor");
const QString kRulesSetNodeName = QStringLiteral("ConstraintRulesSet");
constexpr double kDefaultThreshold = 0.15;
constexpr int kDetalizationMethod = EvaluationMethod::EvaluationMethodDetalization;

TwoDTableStoreMaker& twoDTableStoreMaker()
{
    // Every rule store gets the set's two-dimensional tables unless another maker is installed.
    static TwoDTableStoreMaker maker = &makeRuleSetTwoDTables;
    return maker;
}

QByteArray local8(const QString& text) { return text.toLocal8Bit(); }

bool isNumericType(int valueType) { return valueType == ValueType::DoubleUnits || valueType == ValueType::Double; }

// A text that a numeric value cannot take; an empty one stands for 0, as the editors leave it.
bool isNoNumber(const QString& text)
{
    bool number = false;
    text.toDouble(&number);
    return !number && !text.isEmpty();
}

// Whether a "|"-joined factor list (as getFactorNames splits it: trimmed, empty parts kept)
// holds the name; without building the list, since the reader asks it for every factor.
bool factorListContains(const QString& listText, const QString& name)
{
    const QStringView text = QStringView(listText).trimmed();
    if (text.isEmpty())
        return false;
    qsizetype start = 0;
    while (true) {
        const qsizetype bar = text.indexOf(u'|', start);
        const QStringView part = text.mid(start, bar < 0 ? -1 : bar - start);
        if (part == name)
            return true;
        if (bar < 0)
            return false;
        start = bar + 1;
    }
}

// The number in fixed notation with the decimals, without trailing zeros.
QString fixedText(double value, int decimals)
{
    return UlmarGenerics::Units::GenUlmarRemoveTrailingZeros(
        QStringLiteral("%1").arg(value, 0, 'f', decimals, QChar(' ')));
}

// Owns the factor values of a key while it is built.
struct FactorValueList {
    QList<FactorValue*> values;
    ~FactorValueList() { qDeleteAll(values); }
};

} // namespace

ISupplierDef::~ISupplierDef() = default;
TwoDTableStore::~TwoDTableStore() = default;

TwoDTableStoreMaker setTwoDTableStoreMaker(TwoDTableStoreMaker maker)
{
    const TwoDTableStoreMaker previous = twoDTableStoreMaker();
    twoDTableStoreMaker() = maker;
    return previous;
}

// The key of a constraint id and its factor values, valueAt (i, name, value) giving the i-th
// value (false: none). Shared by makeRuleKey and the records, which build their keys without
// making the value objects.
template <typename ValueAt>
KeyType buildRuleKey(ConstraintRefSetData& store, quint32 id, const QString& constraintName, int count,
                     ValueAt&& valueAt, int units)
{
    KeyType key(id);
    if (count == 0)
        return key;
    // Every constraint allows seven factors besides its detalization factors; the count of
    // those is only needed for longer lists.
    if (count > 7) {
        const int num = count;
        const int maxFactors =
            std::min(static_cast<int>(store.getAffectingFactors(constraintName, 0).size()) + 7, ZELK_TOTAL_MAX_FACTORS);
        ZELK_ASSERT_AS(num <= maxFactors, "num <= maxFactors", StatusInternal);
    }
    try {
        QString name;
        QVariant value;
        for (int i = 0; i < count; ++i) {
            ZELK_ASSERT_AS(valueAt(i, name, value), "fv != NULL", StatusInternal);
            FactorDef* fd = store.getFactorDef(name);
            ZELK_ASSERT_AS(fd, "fd != NULL", StatusInternal);
            key.mFactorBytes[i] = store.keyByteOf(fd, value, units);
        }
    } catch (...) {
        reportCurrentException();
    }
    return key;
}

// ================================================================================================
// ConstraintRefData
// ================================================================================================

ConstraintRefData::ConstraintRefData(ConstraintRefSet* ruleSet)
    : UlmarGenerics::UnitsSensitiveEntity(UlmarGenerics::Units::NoUnits), mParent(ruleSet)
{
}

ConstraintRefData::ConstraintRefData(const ConstraintRefData& other)
    : UlmarGenerics::UnitsSensitiveEntity(other), mName(other.mName), mValueText(other.mValueText),
      mConstraintDef(other.mConstraintDef), mParent(other.mParent), mValue(other.mValue),
      mPreviousValue(other.mPreviousValue), mModified(other.mModified), mRuleNumber(other.mRuleNumber)
{
    for (auto it = other.mFactors.cbegin(); it != other.mFactors.cend(); ++it)
        mFactors.insert(it.key(), it.value() ? new FactorRef(*it.value()) : nullptr);
}

ConstraintRefData::~ConstraintRefData() { qDeleteAll(mFactors); }

ConstraintRefSetData* ConstraintRefData::store() const { return mParent ? mParent->data() : nullptr; }

void ConstraintRefData::setReadValue(const QString& valueText, int units)
{
    setUnits(units);
    mValueText = valueText;
    setValue(mValueText, true);
}

IConstraintDef* ConstraintRefData::getConstraintDef()
{
    if (!mConstraintDef) {
        if (ConstraintRefSetData* rules = store())
            mConstraintDef = rules->getConstraintDef(mName);
    }
    return mConstraintDef;
}

IConstraintDef* ConstraintRefData::requireDefinition(const char* condition)
{
    IConstraintDef* definition = getConstraintDef();
    if (!definition)
        failAssertion(condition, __FILE__, __LINE__);
    return definition;
}

bool ConstraintRefData::setValue(const QString& text, bool quiet)
{
    return guarded(false, [&]() {
        IConstraintDef* definition = requireDefinition("L_PTR(mConstraintDef)");
        bool changed = false;
        switch (definition->data()->getValueType()) {
        case ValueType::DoubleUnits:
        case ValueType::Double:
            // Texts that are no number are kept as they are, never as the 0 they convert to.
            if (text.toDouble() != mValue.toDouble() ||
                ((isNoNumber(text) || isNoNumber(mValue.toString())) && text != mValue.toString())) {
                mValue = text;
                mPreviousValue = mValue;
                mValueText = mValue.toString();
                changed = true;
            }
            break;
        case ValueType::Text:
        case ValueType::TextOptionsType:
        case ValueType::OptionsType:
            if (text != mValue.toString()) {
                mValue = text;
                mPreviousValue = mValue;
                changed = true;
            }
            break;
        case ValueType::Boolean: {
            const bool current = getBoolValue();
            if (text.isEmpty()) {
                mValue = current;
                changed = true;
                break;
            }
            bool on;
            if (text == QLatin1String("On") || text == QLatin1String("true") || text == QLatin1String("yes"))
                on = true;
            else if (text == QLatin1String("Off") || text == QLatin1String("false") || text == QLatin1String("no"))
                on = false;
            else
                on = static_cast<long long>(text.toDouble()) == 1;
            if (on != current || mValue.isNull()) {
                mValue = on;
                mPreviousValue = mValue;
                changed = true;
            }
            break;
        }
        default: // NoValue, Integer, p_mil and unknown types take no value
            break;
        }
        if (changed && !quiet)
            setModified(definition->data()->name(), true);
        return changed;
    });
}

bool ConstraintRefData::hasValueThatIsNoNumber()
{
    IConstraintDef* definition = getConstraintDef();
    return definition && isNumericType(definition->data()->getValueType()) && isNoNumber(mValue.toString());
}

bool ConstraintRefData::getBoolValue()
{
    IConstraintDef* definition = requireDefinition("L_PTR ( mConstraintDef )");
    if (definition->data()->getValueType() != ValueType::Boolean)
        return false;
    if (mValue.isNull())
        return isRedConstraintName(mName) || isGreenConstraintName(mName);
    if (mValue.typeId() == QMetaType::Bool)
        return mValue.toBool();
    return mValue.toString() == QLatin1String("On");
}

QString ConstraintRefData::getValueText(int units, bool withUnitsLabel, int decimals)
{
    IConstraintDef* definition = getConstraintDef();
    if (!definition)
        return catalogText(kComponent, 1068, "mConstraintDef = NULL");
    switch (definition->data()->getValueType()) {
    case ValueType::NoValue:
        return QString();
    case ValueType::DoubleUnits: {
        if (isNoNumber(mValue.toString()))
            return mValue.toString();
        const double value = UlmarGenerics::Units::GenUlmarConvertUnits(mValue.toDouble(), getUnits(), units);
        QString text = fixedText(value, decimals);
        if (withUnitsLabel) {
            QString label = UlmarGenerics::Units::GenUlmarNotification(getUnits(), units);
            if (label == QLatin1String("oz/ft^2"))
                label = QStringLiteral("oz");
            text += ' ' + label;
        }
        return text;
    }
    case ValueType::Double:
        return isNoNumber(mValue.toString()) ? mValue.toString() : fixedText(mValue.toDouble(), decimals);
    case ValueType::Text:
    case ValueType::TextOptionsType:
    case ValueType::OptionsType:
        return mValue.toString();
    case ValueType::Boolean:
        return mValue.toDouble() > 0 ? QStringLiteral("On") : QStringLiteral("Off");
    default:
        return catalogText(kComponent, 1100, "mConstraintDef->getValueType() = UnknownValueType");
    }
}

void ConstraintRefData::restorePreviousValue()
{
    guarded(0, [&]() {
        IConstraintDef* definition = requireDefinition("mConstraintDef != NULL");
        if (mPreviousValue.isValid() && isNumericType(definition->data()->getValueType()))
            mValue = mPreviousValue;
        return 0;
    });
}

bool ConstraintRefData::applyPercentChanges(const QStringList& percentages)
{
    return guarded(false, [&]() {
        IConstraintDef* definition = requireDefinition("mConstraintDef != NULL");
        if (!isNumericType(definition->data()->getValueType()))
            return false;
        double running = mValue.toDouble();
        for (const QString& percentage : percentages)
            running *= 1.0 + percentage.toDouble() / 100.0;
        mPreviousValue = mValue;
        mValue = QString::number(running, 'f', 6);
        return true;
    });
}

// ---- Factor references

int ConstraintRefData::appendFactor(FactorRef* reference, bool quiet)
{
    if (!reference || !reference->getFactorDef() || !mParent)
        return 0;
    const QString factorName = reference->getFactorDef()->getInternalName();
    if (mFactors.contains(factorName))
        return 0;
    mParent->addFactor(mName, factorName, quiet);
    mFactors.insert(factorName, reference);
    if (!quiet)
        setModified(QString(), true);
    return 1;
}

bool ConstraintRefData::removeFactor(const QString& name)
{
    const auto it = mFactors.find(name);
    if (it == mFactors.end())
        return false;
    delete it.value();
    mFactors.erase(it);
    return true;
}

int ConstraintRefData::addFactors(const QStringList& names, ConstraintRef* rule)
{
    ZELK_CHECK_AS(mParent, "mParent != 0", StatusInternal);
    for (const QString& name : names) {
        FactorDef* factorDef = getFactorDef(name);
        ZELK_CHECK_AS(factorDef, "factorDef != 0", StatusInternal);
        QVariant defaultValue;
        factorDef->getDefaultValue(defaultValue, -1, UlmarGenerics::Units::NoUnits);
        auto* factorRef = new FactorRef(rule, factorDef, defaultValue);
        mParent->addFactor(mName, name);
        if (appendFactor(factorRef, true) != 1) {
            delete factorRef;
            logFailedCheck("appendFactor ( factorRef, true ) == true", __FILE__, __LINE__);
            return StatusInternal;
        }
    }
    return 0;
}

bool ConstraintRefData::setFactorValue(const QString& name, const QString& oldText, const QString& newText)
{
    if (!mFactors.contains(name))
        return false;
    return guarded(false, [&]() {
        FactorRef* fRef = mFactors.value(name);
        ZELK_ASSERT_AS(fRef, "fRef != NULL", StatusInternal);
        FactorDef* fDef = fRef->getFactorDef();
        ZELK_ASSERT_AS(fDef && fDef->getKeyOptions().contains(newText),
                       "fDef != NULL && fDef->getOptions().contains(newFValue)", StatusInternal);
        if (fRef->getValueTextAsStored() != oldText)
            return false;
        fRef->setValue(newText);
        return true;
    });
}

QVariant ConstraintRefData::getFactorValue(const QString& name, int units)
{
    return guarded(QVariant(), [&]() {
        FactorRef* reference = mFactors.value(name, nullptr);
        if (!reference) {
            gen__log_write("NONE", "Factor Not Found\n");
            failAssertion("factorInMap", __FILE__, __LINE__);
        }
        return reference->getValueInUnits(units);
    });
}

QString ConstraintRefData::getFactorValueText(const QString& name, int units)
{
    if (FactorRef* reference = mFactors.value(name, nullptr))
        return reference->getValueText(units);
    return catalogText(kComponent, 849, "Factor Not Found");
}

FactorDef* ConstraintRefData::getFactorDef(const QString& name) const
{
    if (name.isEmpty() || !mParent)
        return nullptr;
    return store()->getFactorDef(name);
}

bool ConstraintRefData::hasValidFactors() const
{
    for (auto it = mFactors.cbegin(); it != mFactors.cend(); ++it) {
        FactorRef* reference = it.value();
        if (!reference || !reference->getFactorDef() || reference->getFactorDef()->getInternalName() != it.key() ||
            !reference->isValueInOptions())
            return false;
    }
    return true;
}

int ConstraintRefData::writeFactors(UlmarGenerics::XmlHelper& xml)
{
    for (FactorRef* reference : std::as_const(mFactors)) {
        if (!reference)
            continue;
        ZELK_STATUS(reference->writeToXML(xml));
        reference->setChanged(false);
    }
    return 0;
}

// ---- Keys and order

QList<FactorValue*> ConstraintRefData::getFactorValues(const QStringList& excludedNames)
{
    QList<FactorValue*> values;
    try {
        ZELK_ASSERT_AS(mParent, "mParent", StatusInternal);
        const QStringList names = store()->getFactorNames(mName);
        for (const QString& name : names) {
            if (excludedNames.contains(name))
                continue;
            values.append(new FactorValue(name, getFactorValue(name, getUnits()), getUnits()));
        }
    } catch (...) {
        reportCurrentException();
    }
    return values;
}

KeyType ConstraintRefData::getRuleKey(const QStringList& excludedNames)
{
    return guarded(KeyType(), [&]() {
        ZELK_ASSERT_AS(mParent, "mParent", StatusInternal);
        ConstraintRefSetData* rules = store();
        // The values getFactorValues gives, without making the value objects.
        const QStringList names = rules->getFactorNames(mName);
        QVarLengthArray<int, ZELK_TOTAL_MAX_FACTORS> included;
        for (int i = 0; i < names.size(); ++i)
            if (excludedNames.isEmpty() || !excludedNames.contains(names[i]))
                included.append(i);
        IConstraintDef* definition = getConstraintDef();
        const quint32 id = definition && definition->data()->name() == mName
                               ? definition->data()->getId()
                               : static_cast<quint32>(rules->getConstraintId(mName));
        return buildRuleKey(
            *rules, id, mName, static_cast<int>(included.size()),
            [&](int i, QString& name, QVariant& value) {
                name = names[included[i]];
                value = getFactorValue(name, getUnits());
                return true;
            },
            getUnits());
    });
}

quint32 ConstraintRefData::computeRuleNumber()
{
    return guarded(mRuleNumber, [&]() {
        const KeyType key = getRuleKey();
        FactorValueList values;
        values.values = getFactorValues(QStringList());
        quint32 number = 0;
        for (int i = 0; i < values.values.size() && i < ZELK_TOTAL_MAX_FACTORS; ++i) {
            FactorDef* factorDef = getFactorDef(values.values[i]->getName());
            // A factor without a definition counts as one of 256 values, a byte's range.
            const quint32 optionCount = factorDef ? static_cast<quint32>(factorDef->getKeyOptions().size()) : 256u;
            number = number * optionCount + key.mFactorBytes[i];
        }
        mRuleNumber = number;
        return number;
    });
}

bool ConstraintRefData::lessThan(ConstraintRefData& other, int column)
{
    return guarded(false, [&]() {
        if (column == 0) {
            IConstraintDef* definition = requireDefinition("L_PTR(mConstraintDef)");
            switch (definition->data()->getValueType()) {
            case ValueType::DoubleUnits:
                return UlmarGenerics::Units::units2Units(mValue.toDouble(), getUnits(), 0) <
                       UlmarGenerics::Units::units2Units(other.mValue.toDouble(), other.getUnits(), 0);
            case ValueType::Double:
                return mValue.toDouble() < other.mValue.toDouble();
            default:
                return mValue.toString() < other.mValue.toString();
            }
        }
        if (column < 1 || !store())
            return false;
        const QStringList names = store()->getFactorNames(mName);
        if (column > names.size())
            return false;
        FactorRef* mine = getFactor(names[column - 1]);
        FactorRef* theirs = other.getFactor(names[column - 1]);
        if (!mine || !theirs)
            return false;
        return mine->isLessThan(*theirs);
    });
}

// ---- Relations

bool ConstraintRefData::differsFromParent(ConstraintRef* rule)
{
    return guarded(false, [&]() {
        IConstraintDef* cDef = getConstraintDef();
        ZELK_ASSERT_AS(cDef, "cDef != NULL", StatusInternal);
        ConstraintRefSetData* rules = store();
        if (!rules || !rules->constraintDefSet() || !rules->constraintDefSet()->isUngrouped(cDef->data()->name()))
            return false;
        ZELK_ASSERT_AS(mParent, "mParent != NULL", StatusInternal);
        return rules->ruleDiffersFromParent(rules->getConstraintDef(cDef->data()->group()), rule);
    });
}

bool ConstraintRefData::has2DTable()
{
    return guarded(false, [&]() {
        TwoDTableStore* tables = store() ? store()->twoDTables() : nullptr;
        ZELK_ASSERT_AS(tables, "_2dTables != NULL", StatusInternal);
        return tables->hasTable(getRuleKey());
    });
}

TwoDTableData* ConstraintRefData::get2DTable()
{
    return guarded(static_cast<TwoDTableData*>(nullptr), [&]() {
        TwoDTableStore* tables = store() ? store()->twoDTables() : nullptr;
        ZELK_ASSERT_AS(tables, "_2dTables != NULL", StatusInternal);
        return tables->getOrCreateTable(getRuleKey());
    });
}

// ---- State

void ConstraintRefData::setModified(const QString& constraintName, bool flag)
{
    if (flag && store())
        store()->setModified(constraintName, true);
    mModified = flag;
}

void ConstraintRefData::markSetModified(bool flag)
{
    if (flag && store())
        store()->setModified(QString(), true);
}

// ---- Persistence

int ConstraintRefData::readFromXML(UlmarGenerics::XmlHelper& xml, ConstraintRef* rule)
{
    ZELK_CHECK_AS(mParent, "mParent != 0", StatusInternal);
    QString unitsName;
    ZELK_STATUS(xml.readAttr("mUnits", unitsName));
    setUnits(unitsName.isEmpty() ? UlmarGenerics::Units::NoUnits : UlmarGenerics::Units::name2Enum(unitsName));
    ZELK_STATUS(xml.readAttr("mValue", mValueText));
    setValue(mValueText, true);
    if (hasValueThatIsNoNumber())
        logReadProblem(xml, "Rule value that is no number, left out of the lookups:", mValueText);

    QString node;
    bool end = false;
    while (true) {
        ZELK_STATUS(xml.getNextNode(node, end));
        if (end)
            return 0;
        if (node.compare(kFactorNodeName, Qt::CaseInsensitive) == 0) {
            const int status = readFactor(xml, rule);
            if (status != 0)
                return status;
        }
        ZELK_STATUS(xml.closeExistingNode(node));
    }
}

int ConstraintRefData::readFactor(UlmarGenerics::XmlHelper& xml, ConstraintRef* rule)
{
    auto* factorRef = new FactorRef(rule);
    const int status = factorRef->readFromXML(xml);
    if (status == StatusUndefinedFactor) {
        const QString factorName = factorRef->getName();
        delete factorRef;
        FactorDefSet* factors = store()->factorDefSet();
        if (!factorName.isEmpty() && factors && factors->isObsoleteFactor(factorName)) {
            gen__log_write("WARNING",
                           "Obsolete factor %s for constarint %s is ignored. Check possible rule duplication\n",
                           local8(factorName).constData(), local8(mName).constData());
            return 0;
        }
        return StatusUndefinedFactor;
    }
    if (status != 0) {
        delete factorRef;
        return status;
    }
    FactorDef* factorDef = factorRef->getFactorDef();
    if (mFactors.contains(factorDef->getInternalName())) {
        delete factorRef;
        logFailedCheck("factorExist(factorRef->mFactorDef->getName()) == false", __FILE__, __LINE__);
        return StatusInternal;
    }
    if (!store()->valueInOptions(*factorRef)) {
        const QStringList options = factorDef->getKeyOptions();
        if (options.isEmpty()) {
            delete factorRef;
            logFailedCheck("qsl.count() != 0", __FILE__, __LINE__);
            return StatusInternal;
        }
        gen__log_write("NONE", "Non Existing value %s for Factor = %s replaced with %s\n",
                       local8(factorRef->getValueTextAsStored()).constData(),
                       local8(factorDef->getInternalName()).constData(), local8(options.first()).constData());
        factorRef->setValue(options.first());
    }
    mParent->addFactor(mName, factorDef->getInternalName());
    if (appendFactor(factorRef, true) != 1) {
        delete factorRef;
        logFailedCheck("appendFactor(factorRef, true) == true", __FILE__, __LINE__);
        return StatusInternal;
    }
    return 0;
}

// ================================================================================================
// ConstraintRef
// ================================================================================================

ConstraintRef::ConstraintRef(ConstraintRefSet* ruleSet) : mData(ruleSet) {}

ConstraintRef::ConstraintRef(const ConstraintRef& other) : BaseEntity(other), mData(other.mData)
{
    // The copied references belong to this rule: the one copied may be deleted first.
    for (FactorRef* reference : mData.getFactors())
        if (reference)
            reference->setOwner(this);
}

ConstraintRef::~ConstraintRef() = default;

int ConstraintRef::readFromXML(UlmarGenerics::XmlHelper& xml) { return mData.readFromXML(xml, this); }

int ConstraintRef::writeToXML(UlmarGenerics::XmlHelper&) { return 0; }

bool ConstraintRef::isBefore(const ConstraintRef* other) const
{
    return static_cast<qint32>(mData.getRuleNumber()) < static_cast<qint32>(other->mData.getRuleNumber());
}

int ConstraintRef::writeFactors(UlmarGenerics::XmlHelper& xml) { return mData.writeFactors(xml); }

bool ConstraintRef::differsFromParent() { return mData.differsFromParent(this); }

bool ConstraintRef::lessThan(ConstraintRef* other, int column)
{
    return other && mData.lessThan(*other->data(), column);
}

int ConstraintRef::addFactors(const QStringList& factorNames) { return mData.addFactors(factorNames, this); }

void ConstraintRef::getProperties(QList<UlmarGenerics::Properties::BaseProperty*>& properties)
{
    auto* name = new UlmarGenerics::Properties::TextProperty(QStringLiteral("mRefName"), nullptr);
    name->setValue(mData.getName());
    auto* value = new UlmarGenerics::Properties::TextProperty(QStringLiteral("mValue"), nullptr);
    value->setValue(mData.getStoredValueText());
    properties << name << value;
}

// ================================================================================================
// ConstraintRefSetData
// ================================================================================================

// Per factor: the answers given for its values, kept while its options, units and value type
// are those they were given for. Results that come with a report (a value that cannot be placed)
// are not kept, so the report is made each time.
struct ConstraintRefSetData::Memos {
    static constexpr int Limit = 4096; // distinct values per table before it starts afresh

    struct PerFactor {
        QString options;
        int factorUnits = -1;
        int valueType = -1;
        int keyUnits = -1;
        QHash<QString, quint8> textBytes;
        QHash<quint64, quint8> numberBytes;
        QHash<QString, bool> textInOptions;
        QHash<quint64, bool> numberInOptions;
    };

    PerFactor& of(FactorDef* factor)
    {
        PerFactor& entry = factors[factor];
        const QString options = factor->getOptions();
        if (entry.options != options || entry.factorUnits != factor->getUnits() ||
            entry.valueType != factor->getValueType()) {
            entry = PerFactor();
            entry.options = options;
            entry.factorUnits = factor->getUnits();
            entry.valueType = factor->getValueType();
        }
        return entry;
    }

    template <typename Key, typename Value, typename Compute>
    static Value remembered(QHash<Key, Value>& table, const Key& key, Compute&& compute, const Value& notKept)
    {
        const auto found = table.constFind(key);
        if (found != table.cend())
            return found.value();
        const Value value = compute();
        if (value != notKept) {
            if (table.size() >= Limit)
                table.clear();
            table.insert(key, value);
        }
        return value;
    }
    // The same, every answer kept.
    template <typename Key, typename Value, typename Compute>
    static Value remembered(QHash<Key, Value>& table, const Key& key, Compute&& compute)
    {
        const auto found = table.constFind(key);
        if (found != table.cend())
            return found.value();
        const Value value = compute();
        if (table.size() >= Limit)
            table.clear();
        table.insert(key, value);
        return value;
    }

    static quint64 bitsOf(double number)
    {
        quint64 bits = 0;
        std::memcpy(&bits, &number, sizeof(bits));
        return bits;
    }

    QHash<FactorDef*, PerFactor> factors;
    // Cache texts of numeric rules by (units << 8 | value type), then by the value's text.
    QHash<int, QHash<QString, QString>> valueTexts;
};

quint8 ConstraintRefSetData::keyByteOf(FactorDef* factor, const QVariant& value, int units)
{
    const int type = value.userType();
    if (type != QMetaType::QString && type != QMetaType::Double)
        return factor->valueKeyIndex(value, units);
    Memos::PerFactor& memo = mMemos->of(factor);
    if (memo.keyUnits != units) {
        memo.textBytes.clear();
        memo.numberBytes.clear();
        memo.keyUnits = units;
    }
    const auto compute = [&]() { return factor->valueKeyIndex(value, units); };
    if (type == QMetaType::QString)
        return Memos::remembered(memo.textBytes, value.toString(), compute, quint8(255));
    return Memos::remembered(memo.numberBytes, Memos::bitsOf(value.toDouble()), compute, quint8(255));
}

bool ConstraintRefSetData::valueInOptions(const FactorRef& reference)
{
    FactorDef* factor = reference.getFactorDef();
    const QVariant value = reference.getValue();
    const int type = value.userType();
    if (!factor || (type != QMetaType::QString && type != QMetaType::Double))
        return reference.isValueInOptions();
    Memos::PerFactor& memo = mMemos->of(factor);
    // The answer is kept either way: a value that is no option is reported by the caller.
    const auto compute = [&]() { return reference.isValueInOptions(); };
    if (type == QMetaType::QString)
        return Memos::remembered(memo.textInOptions, value.toString(), compute);
    return Memos::remembered(memo.numberInOptions, Memos::bitsOf(value.toDouble()), compute);
}

QString ConstraintRefSetData::cacheTextOf(ConstraintRefData& rule)
{
    IConstraintDef* definition = rule.getConstraintDef();
    const int valueType = definition ? definition->data()->getValueType() : -1;
    if (!isNumericType(valueType))
        return rule.getValueText(0, false, 6);
    return Memos::remembered(mMemos->valueTexts[rule.getUnits() << 8 | valueType], rule.getValue().toString(),
                             [&]() { return rule.getValueText(0, false, 6); });
}

ConstraintRefSetData::ConstraintRefSetData(FactorDefSet* factorDefs, ConstraintDefSet* constraintDefs,
                                           CategoryDefSet* categoryDefs, ConstraintRefSet* owner)
    : mCatDefSet(categoryDefs), mAFDSet(factorDefs), mAPDSet(constraintDefs), mMemos(std::make_unique<Memos>()),
      mOwner(owner)
{
    if (TwoDTableStoreMaker maker = twoDTableStoreMaker())
        mTwoDTables = maker(owner);
}

ConstraintRefSetData::~ConstraintRefSetData()
{
    for (const RuleList& rules : std::as_const(mRules))
        qDeleteAll(rules);
    delete mTwoDTables;
}

// ---- Rules read and not yet made into records

ConstraintRefSetData::PackedRules::PackedRules() = default;
ConstraintRefSetData::PackedRules::~PackedRules() = default;
ConstraintRefSetData::PackedRules::PackedRules(PackedRules&&) noexcept = default;
ConstraintRefSetData::PackedRules& ConstraintRefSetData::PackedRules::operator=(PackedRules&&) noexcept = default;

void ConstraintRefSetData::makeRecords(const QString& name) const
{
    const auto found = mPacked.find(name);
    if (found == mPacked.end())
        return;
    // Taken out first, so that nothing the records ask of the store finds these rules twice.
    const PackedRules packed = std::move(found->second);
    mPacked.erase(found);
    RuleList made;
    made.reserve(static_cast<qsizetype>(packed.rules.size()));
    // The newest rule first, as addRule would have put them.
    for (auto it = packed.rules.crbegin(); it != packed.rules.crend(); ++it) {
        auto* rule = new ConstraintRef(mOwner);
        ConstraintRefData* data = rule->data();
        data->setName(name);
        data->setConstraintDef(packed.definition);
        data->setReadValue(mPackedTexts[it->value], it->units);
        for (quint32 i = 0; i < it->factorCount; ++i) {
            const PackedFactor& factor = packed.factors[it->firstFactor + i];
            if (factor.made) {
                auto* reference = new FactorRef(*packed.prototypes[factor.slot]);
                reference->setOwner(rule);
                data->adoptReadFactor(reference->getFactorDef()->getInternalName(), reference);
                continue;
            }
            auto* reference = new FactorRef(rule);
            reference->setRead(packed.definitions[factor.slot], packed.internalNames[factor.slot],
                               mPackedTexts[factor.condition], mPackedTexts[factor.value], mPackedTexts[factor.value2],
                               factor.units, factor.dontCare);
            data->adoptReadFactor(packed.internalNames[factor.slot], reference);
        }
        made.append(rule);
    }
    if (made.isEmpty())
        return;
    const auto existing = mRules.find(name);
    if (existing != mRules.end())
        made.append(existing.value());
    mRules.insert(name, made);
}

int ConstraintRefSetData::getPackedConstraintCount() const
{
    return static_cast<int>(
        std::count_if(mPacked.begin(), mPacked.end(), [](const auto& packed) { return !packed.second.rules.empty(); }));
}

void ConstraintRefSetData::makeAllRecords() const
{
    while (!mPacked.empty()) {
        const QString name = mPacked.begin()->first;
        makeRecords(name);
    }
}

// ---- Rules and the key cache

bool ConstraintRefSetData::addRule(ConstraintRef* rule)
{
    if (!rule || !rule->data())
        return false;
    ConstraintRefData* data = rule->data();
    if (!cacheRule(*data))
        return false;
    makeRecords(data->getName());
    mRules[data->getName()].prepend(rule);
    ++mRuleCount;
    return true;
}

bool ConstraintRefSetData::replaceValue(const KeyType& key, const QString& text) { return mCache.replace(key, text); }

bool ConstraintRefSetData::rebuildKeys()
{
    makeAllRecords();
    mCache.clear();
    for (const RuleList& rules : std::as_const(mRules))
        for (ConstraintRef* rule : rules)
            if (rule)
                cacheRule(*rule->data());
    return true;
}

bool ConstraintRefSetData::cacheRule(ConstraintRefData& rule)
{
    const KeyType key = rule.getRuleKey();
    return rule.hasValueThatIsNoNumber() ? mCache.insertWithoutText(key) : mCache.insert(key, cacheTextOf(rule));
}

bool ConstraintRefSetData::recacheRule(ConstraintRefData& rule)
{
    const KeyType key = rule.getRuleKey();
    return rule.hasValueThatIsNoNumber() ? mCache.replaceWithoutText(key) : mCache.replace(key, cacheTextOf(rule));
}

bool ConstraintRefSetData::ensureKeyCache(const KeyType& key)
{
    if (keyCacheIsStale())
        rebuildKeys();
    return mCache.contains(key);
}

QString ConstraintRefSetData::getValue(const KeyType& key)
{
    if (keyCacheIsStale())
        rebuildKeys();
    if (const QString* text = mCache.find(key))
        return *text;
    const int parentId = getParentConstraintId(key.mConstraintId);
    if (parentId >= 0) {
        KeyType parentKey = key;
        parentKey.mConstraintId = static_cast<quint32>(parentId);
        if (const QString* text = mCache.find(parentKey))
            return *text;
    }
    return QString();
}

QList<KeyType> ConstraintRefSetData::getRuleKeys()
{
    if (keyCacheIsStale())
        rebuildKeys();
    return mCache.keys();
}

QList<KeyType> ConstraintRefSetData::findRuleKeys(const KeyType& pattern)
{
    if (keyCacheIsStale())
        rebuildKeys();
    return mCache.matchingKeys(pattern);
}

bool ConstraintRefSetData::findFirstValue(const KeyType& pattern, KeyType& key, QString& text)
{
    if (keyCacheIsStale())
        rebuildKeys();
    const QString* found = mCache.findFirstMatch(pattern, &key);
    if (!found)
        return false;
    text = *found;
    return true;
}

QStringList ConstraintRefSetData::getConstraintNames() const
{
    // Both maps are in name order; a name may be in both.
    QStringList names;
    auto made = mRules.cbegin();
    auto packed = mPacked.cbegin();
    while (made != mRules.cend() || packed != mPacked.cend()) {
        if (packed == mPacked.cend() || (made != mRules.cend() && made.key() < packed->first)) {
            if (!made.value().isEmpty())
                names << made.key();
            ++made;
        } else if (made == mRules.cend() || packed->first < made.key()) {
            if (!packed->second.rules.empty())
                names << packed->first;
            ++packed;
        } else {
            if (!made.value().isEmpty() || !packed->second.rules.empty())
                names << made.key();
            ++made;
            ++packed;
        }
    }
    return names;
}

QList<ConstraintRef*> ConstraintRefSetData::getRules(const QString& name)
{
    return guarded(RuleList(), [&]() {
        ZELK_ASSERT_AS(!name.isEmpty(), "!name.isEmpty()", StatusInternal);
        if (getParentConstraintDef(name))
            return getFullValueMap(name).values();
        makeRecords(name);
        return mRules.value(name);
    });
}

QList<ConstraintRef*> ConstraintRefSetData::getOwnRules(const QString& name) const
{
    if (name.isEmpty())
        return RuleList();
    makeRecords(name);
    return mRules.value(name);
}

int ConstraintRefSetData::getRuleCount(const QString& name) const
{
    const auto packed = mPacked.find(name);
    const int notMade = packed == mPacked.end() ? 0 : static_cast<int>(packed->second.rules.size());
    return static_cast<int>(mRules.value(name).size()) + notMade;
}

QMap<KeyType, ConstraintRef*> ConstraintRefSetData::getFullValueMap(const QString& name)
{
    QMap<KeyType, ConstraintRef*> fullMap;
    try {
        ZELK_ASSERT_AS(!name.isEmpty(), "!name.isEmpty()", StatusInternal);
        const bool merge = mAPDSet && mAPDSet->isUngrouped(name);
        IConstraintDef* base = merge ? getParentConstraintDef(name) : getConstraintDef(name);
        if (!base)
            return fullMap;
        makeRecords(base->data()->name());
        makeRecords(name);
        for (ConstraintRef* rule : mRules.value(base->data()->name()))
            if (rule)
                fullMap.insert(rule->data()->getRuleKey(), rule);
        if (!merge)
            return fullMap;
        const quint32 baseId = base->data()->getId();
        QStringList detalizationNames;
        bool detalizationKnown = false;
        QList<KeyType> inherited;
        for (ConstraintRef* rule : mRules.value(name)) {
            if (!rule)
                continue;
            const KeyType ownKey = rule->data()->getRuleKey();
            KeyType parentKey = ownKey;
            parentKey.mConstraintId = baseId;
            if (!fullMap.contains(parentKey)) {
                if (!detalizationKnown) {
                    detalizationNames = getFactorNamesByEvalMethod(name, kDetalizationMethod);
                    detalizationKnown = true;
                }
                parentKey = rule->data()->getRuleKey(detalizationNames);
                parentKey.mConstraintId = baseId;
                ZELK_ASSERT_AS(fullMap.contains(parentKey), "fullMap.contains(parentKey)", StatusInternal);
            }
            fullMap.insert(ownKey, rule);
            inherited.append(parentKey); // removed once below, however often it repeats
        }
        for (const KeyType& key : std::as_const(inherited))
            fullMap.remove(key);
    } catch (...) {
        reportCurrentException();
    }
    return fullMap;
}

void ConstraintRefSetData::takeOutRule(ConstraintRef* rule)
{
    const auto it = mRules.find(rule->data()->getName());
    if (it == mRules.end())
        return;
    if (it.value().removeOne(rule))
        --mRuleCount;
    if (it.value().isEmpty())
        mRules.erase(it);
}

ConstraintRefSetData::RuleList ConstraintRefSetData::takeConstraintRules(const QString& name)
{
    makeRecords(name);
    const auto it = mRules.find(name);
    if (it == mRules.end())
        return {};
    const RuleList rules = it.value();
    if (!mCache.isEmpty()) {
        if (IConstraintDef* definition = getConstraintDef(name))
            mCache.removeConstraint(definition->data()->getId());
    }
    mRules.erase(it);
    mRuleCount -= static_cast<int>(rules.size());
    return rules;
}

bool ConstraintRefSetData::removeConstraintRules(const QString& name, bool withTables)
{
    if (name.isEmpty())
        return true;
    makeRecords(name);
    if (!mRules.contains(name))
        return true;
    qDeleteAll(takeConstraintRules(name));
    if (withTables && mTwoDTables)
        mTwoDTables->removeTables(name);
    return true;
}

bool ConstraintRefSetData::replaceRules(const QString& name, const QList<ConstraintRef*>& rules)
{
    // Rules of the store handed back in the list stay alive: only the others are deleted.
    for (ConstraintRef* rule : takeConstraintRules(name))
        if (!rules.contains(rule))
            delete rule;
    for (ConstraintRef* rule : rules) {
        if (!rule)
            continue;
        if (rule->data()->getName() != name)
            return false;
        if (!addRule(rule))
            delete rule;
    }
    return true;
}

void ConstraintRefSetData::removeFactorFromRules(const QString& name, const QString& factor)
{
    makeRecords(name);
    for (ConstraintRef* rule : mRules.value(name))
        if (rule)
            rule->data()->removeFactor(factor);
}

int ConstraintRefSetData::removeRedundantChildRules(IConstraintDef* definition)
{
    int removed = 0;
    try {
        ZELK_ASSERT_AS(definition, "cDef != NULL", StatusInternal);
        const QString parentName = definition->data()->name();
        if (definition->data()->getConstraintType() != ConstraintType::Parent || getOwnRules(parentName).isEmpty())
            return 0;
        const QStringList members = mAPDSet ? mAPDSet->getGroupMembers(parentName) : QStringList();
        for (const QString& member : members) {
            IConstraintDef* childDef = getConstraintDef(member);
            ZELK_ASSERT_AS(childDef, "childDef != NULL", StatusInternal);
            removed += removeRulesEqualToParent(definition, childDef);
        }
    } catch (...) {
        reportCurrentException();
    }
    return removed;
}

int ConstraintRefSetData::removeRulesEqualToParent(IConstraintDef* parentDef, IConstraintDef* childDef)
{
    ZELK_ASSERT_AS(parentDef, "parentDef != NULL", StatusInternal);
    ZELK_ASSERT_AS(childDef, "childDef != NULL", StatusInternal);
    int removed = 0;
    makeRecords(childDef->data()->name());
    const RuleList rules = mRules.value(childDef->data()->name());
    for (ConstraintRef* rule : rules) {
        if (!rule || ruleDiffersFromParent(parentDef, rule))
            continue;
        mCache.remove(rule->data()->getRuleKey());
        takeOutRule(rule);
        delete rule;
        ++removed;
    }
    return removed;
}

bool ConstraintRefSetData::ruleDiffersFromParent(IConstraintDef* parentDef, ConstraintRef* rule)
{
    return guarded(false, [&]() {
        ZELK_ASSERT_AS(parentDef, "parentDef != NULL", StatusInternal);
        ZELK_ASSERT_AS(rule, "childRef != NULL", StatusInternal);
        ConstraintRefData* data = rule->data();
        ZELK_ASSERT_AS(data, "childRefData != NULL", StatusInternal);
        IConstraintDef* constraintDef = data->getConstraintDef();
        ZELK_ASSERT_AS(constraintDef, "constraintDef != NULL", StatusInternal);

        const KeyType key = data->getRuleKey();
        if (!ensureKeyCache(key))
            return true;
        const quint32 parentId = parentDef->data()->getId();
        KeyType parentKey = key;
        parentKey.mConstraintId = parentId;
        if (!mCache.contains(parentKey)) {
            parentKey =
                data->getRuleKey(getFactorNamesByEvalMethod(constraintDef->data()->name(), kDetalizationMethod));
            parentKey.mConstraintId = parentId;
        }
        if (!mCache.contains(parentKey)) {
            // Reported, and the rule is kept.
            try {
                failAssertion("mConstraintValueForRule.contains(parentKey)", __FILE__, __LINE__);
            } catch (...) {
                reportCurrentException();
            }
            return true;
        }
        return *mCache.find(key) != *mCache.find(parentKey);
    });
}

bool ConstraintRefSetData::childDiffersFromParent(IConstraintDef* parentDef, const QString& childName)
{
    makeRecords(childName);
    for (ConstraintRef* rule : mRules.value(childName))
        if (ruleDiffersFromParent(parentDef, rule))
            return true;
    return false;
}

QStringList ConstraintRefSetData::getFactorValuesInRules(const QString& name, const QString& factor)
{
    QStringList values;
    makeRecords(name);
    for (ConstraintRef* rule : mRules.value(name)) {
        if (!rule)
            return values;
        if (FactorRef* reference = rule->data()->getFactor(factor))
            values.append(reference->getValueTextAsStored());
    }
    values.removeDuplicates();
    return values;
}

// ---- Factor lists

QStringList ConstraintRefSetData::getFactorNames(const QString& name) const
{
    const auto cached = mFactorNames.constFind(name);
    if (cached != mFactorNames.cend())
        return cached.value();
    const QString text = mFactorLists.value(name).trimmed();
    const QStringList names = text.isEmpty() ? QStringList() : text.split('|', Qt::KeepEmptyParts, Qt::CaseSensitive);
    mFactorNames.insert(name, names);
    return names;
}

bool ConstraintRefSetData::setFactorsList(const QString& name, const QStringList& names)
{
    QStringList simplified;
    simplified.reserve(names.size());
    for (const QString& factor : names)
        simplified << simpleForm(factor);
    IConstraintDef* definition = getConstraintDef(name);
    if (definition && definition->data()->getConstraintType() == ConstraintType::Parent && mAPDSet) {
        // The members keep their own further factors after the Parent's new list.
        const QStringList members = mAPDSet->getGroupConstraints(name);
        QList<QPair<QString, QString>> memberLists;
        for (const QString& member : members) {
            QStringList memberNames = simplified + getOwnFactorNames(member);
            memberNames.removeDuplicates();
            memberLists.append({member, memberNames.join('|').simplified()});
        }
        for (const auto& memberList : std::as_const(memberLists))
            setFactorsListText(memberList.first, memberList.second);
    }
    // Joined names in their simple form are a simple text already. Split again they give the
    // same names, unless a name holds the separator or the list is one empty name.
    const QString text = simplified.join('|');
    mFactorLists.insert(name, text);
    if (text.isEmpty())
        mFactorNames.insert(name, QStringList());
    else if (std::any_of(simplified.cbegin(), simplified.cend(),
                         [](const QString& factor) { return factor.contains(QLatin1Char('|')); }))
        mFactorNames.remove(name);
    else
        mFactorNames.insert(name, simplified);
    return true;
}

bool ConstraintRefSetData::setFactorsListText(const QString& name, const QString& text)
{
    setFactorsList(name, text.split('|', Qt::KeepEmptyParts));
    return true;
}

QStringList ConstraintRefSetData::getOwnFactorNames(const QString& name)
{
    QStringList own;
    try {
        IConstraintDef* definition = getConstraintDef(name);
        if (!definition || definition->data()->getConstraintType() != ConstraintType::Leaf)
            return own;
        const QStringList groupNames = getFactorNames(definition->data()->group());
        for (const QString& factor : getFactorNames(name))
            if (!groupNames.contains(factor))
                own << factor;
    } catch (...) {
        reportCurrentException();
    }
    return own;
}

QStringList ConstraintRefSetData::getFactorNamesByEvalMethod(const QString& name, int method)
{
    QStringList found;
    try {
        for (const QString& factor : getFactorNames(name)) {
            FactorDef* definition = getFactorDef(factor);
            if ((definition ? definition->getEvalMethod() : -1) == method)
                found << factor;
        }
    } catch (...) {
        reportCurrentException();
    }
    return found;
}

QStringList ConstraintRefSetData::getAffectingFactors(const QString& name, int kind)
{
    QStringList affecting;
    try {
        ZELK_ASSERT_AS(mAFDSet, "mAFDSet != NULL", StatusInternal);
        ZELK_ASSERT_AS(mAPDSet, "mAPDSet != NULL", StatusInternal);
        ZELK_ASSERT_AS(mCatDefSet, "mCatDefSet != NULL", StatusInternal);
        const QStringList all = mAFDSet->getDetalizationFactors(kind);
        if (all.isEmpty())
            return affecting;
        if (name.isEmpty())
            return all;
        IConstraintDef* definition = getConstraintDef(name);
        ZELK_ASSERT_AS(definition, "constraintDef != NULL", StatusInternal);
        for (const QString& factor : definition->data()->affectingFactors()) {
            if (all.contains(factor))
                affecting << factor;
            else if (mAFDSet->isDetalizationFactor(factor, kind))
                gen__log_write("ERROR",
                               "Definition files are obsolete. Illegal detalization factor %s for constraint %s\n",
                               local8(factor).constData(), local8(name).constData());
        }
    } catch (...) {
        reportCurrentException();
    }
    return affecting;
}

QStringList ConstraintRefSetData::getCommonAffectingFactors(const QString& group, int kind)
{
    const QStringList members = mAPDSet ? mAPDSet->getGroupMembers(group) : QStringList();
    if (members.isEmpty())
        return QStringList();
    QStringList common = getAffectingFactors(members.first(), kind);
    for (int i = 1; i < members.size(); ++i) {
        const QStringList memberFactors = getAffectingFactors(members[i], kind);
        common.erase(std::remove_if(common.begin(), common.end(),
                                    [&memberFactors](const QString& f) { return !memberFactors.contains(f); }),
                     common.end());
    }
    common.removeDuplicates();
    return common;
}

QStringList ConstraintRefSetData::getSharedAffectingFactors(const QString& group, int kind)
{
    const QStringList members = mAPDSet ? mAPDSet->getGroupMembers(group) : QStringList();
    const QStringList first = getAffectingFactors(members.isEmpty() ? group : members.first(), kind);
    for (int i = 1; i < members.size(); ++i) {
        const QStringList memberFactors = getAffectingFactors(members[i], kind);
        if (memberFactors.size() != first.size())
            return QStringList();
        for (const QString& factor : first)
            if (!memberFactors.contains(factor))
                return QStringList();
    }
    return first;
}

QStringList ConstraintRefSetData::getConstraintsUsingFactor(const QString& factor)
{
    QStringList users;
    try {
        ZELK_ASSERT_AS(mAPDSet, "mAPDSet != NULL", StatusInternal);
        // A Parent's Leaves are no group members but have rules of their own, which name the
        // factor as well; each follows its Parent.
        for (const QString& group : mAPDSet->data().getGroupNames())
            for (const QString& member : mAPDSet->getGroupMembers(group)) {
                QStringList names{member};
                if (mAPDSet->isParent(member) && !mAPDSet->isGroup(member))
                    names << mAPDSet->getGroupMembers(member);
                for (const QString& name : names)
                    if (getFactorNames(name).contains(factor))
                        users << name;
            }
    } catch (...) {
        reportCurrentException();
    }
    return users;
}

// ---- Definitions

IConstraintDef* ConstraintRefSetData::getConstraintDef(const QString& name) const
{
    return mAPDSet ? mAPDSet->get(name) : nullptr;
}

IConstraintDef* ConstraintRefSetData::getConstraintDefById(quint32 id) const
{
    return mAPDSet ? mAPDSet->getById(id) : nullptr;
}

FactorDef* ConstraintRefSetData::getFactorDef(const QString& name) const
{
    return mAFDSet ? mAFDSet->getFactor(name) : nullptr;
}

int ConstraintRefSetData::getConstraintId(const QString& name)
{
    return guarded(-1, [&]() {
        IConstraintDef* cd = getConstraintDef(name);
        ZELK_ASSERT_AS(cd, "cd != NULL", StatusInternal);
        return static_cast<int>(cd->data()->getId());
    });
}

namespace {
// The Parent of a Leaf definition, or null.
IConstraintDef* parentOfLeaf(IConstraintDef* definition, const ConstraintRefSetData& store)
{
    if (!definition || definition->data()->getConstraintType() != ConstraintType::Leaf)
        return nullptr;
    IConstraintDef* parent = store.getConstraintDef(definition->data()->group());
    if (!parent || parent->data()->getConstraintType() != ConstraintType::Parent)
        return nullptr;
    return parent;
}
} // namespace

IConstraintDef* ConstraintRefSetData::getParentConstraintDef(const QString& name) const
{
    return parentOfLeaf(getConstraintDef(name), *this);
}

IConstraintDef* ConstraintRefSetData::getParentConstraintDefById(quint32 id) const
{
    return parentOfLeaf(getConstraintDefById(id), *this);
}

int ConstraintRefSetData::getParentConstraintId(quint32 id) const
{
    IConstraintDef* parent = getParentConstraintDefById(id);
    return parent ? static_cast<int>(parent->data()->getId()) : -1;
}

bool ConstraintRefSetData::hasNoParentConstraint(const QString& name) const { return !getParentConstraintDef(name); }

bool ConstraintRefSetData::hasNoParentById(quint32 id) const { return !getParentConstraintDefById(id); }

// ---- Thresholds

double ConstraintRefSetData::getDefaultThreshold(const QString& name) const
{
    IConstraintDef* definition = getConstraintDef(name);
    if (definition && definition->data()->getPlusTolerance() > 1.0)
        return definition->data()->getPlusTolerance() - 1.0;
    return kDefaultThreshold;
}

QPair<double, double> ConstraintRefSetData::thresholdPair(const QString& name) const
{
    const double fallback = getDefaultThreshold(name);
    IConstraintDef* definition = getConstraintDef(name);
    if (!definition)
        return {fallback, fallback};
    const auto usable = [](const QPair<double, double>& pair) { return pair.first > 0 || pair.second > 0; };
    const int id = static_cast<int>(definition->data()->getId());
    const auto own = mThresholds.constFind(id);
    if (own != mThresholds.cend() && usable(own.value()))
        return own.value();
    const int parentId = getParentConstraintId(static_cast<quint32>(id));
    if (parentId >= 0) {
        const auto inherited = mThresholds.constFind(parentId);
        if (inherited != mThresholds.cend() && usable(inherited.value()))
            return inherited.value();
    }
    return {fallback, fallback};
}

double ConstraintRefSetData::getRedFactor(const QString& name) const { return thresholdPair(name).first; }

double ConstraintRefSetData::getGreenFactor(const QString& name) const { return thresholdPair(name).second; }

bool ConstraintRefSetData::setThreshold(const QString& name, double value, bool red)
{
    return guarded(false, [&]() {
        IConstraintDef* definition = getConstraintDef(name);
        if (!definition)
            return false;
        const int id = static_cast<int>(definition->data()->getId());
        auto it = mThresholds.find(id);
        if (it == mThresholds.end()) {
            const double fallback = getDefaultThreshold(name);
            it = mThresholds.insert(id, {fallback, fallback});
        }
        const double clamped = qBound(0.0, value, 1.0);
        double& stored = red ? it.value().first : it.value().second;
        if (stored == clamped)
            return false;
        stored = clamped;
        setModified(name, true);
        return true;
    });
}

bool ConstraintRefSetData::setRedFactor(const QString& name, double value) { return setThreshold(name, value, true); }

bool ConstraintRefSetData::setGreenFactor(const QString& name, double value)
{
    return setThreshold(name, value, false);
}

bool ConstraintRefSetData::shouldWriteRulesSet(const QString& name)
{
    if (getRuleCount(name) > 0)
        return true;
    const double fallback = getDefaultThreshold(name);
    const QPair<double, double> pair = thresholdPair(name);
    return qAbs(pair.second - fallback) > 0.001 || qAbs(pair.first - fallback) > 0.001;
}

// ---- Analysis

int ConstraintRefSetData::getEntityType(const QString& name)
{
    return guarded(-1, [&]() {
        ZELK_ASSERT_AS(mCatDefSet, "mCatDefSet != NULL", StatusInternal);
        ZELK_ASSERT_AS(mAPDSet, "mAPDSet != NULL", StatusInternal);
        IConstraintDef* definition = getConstraintDef(name);
        if (definition && definition->data()->getValueType() == ValueType::Boolean)
            return static_cast<int>(EntityType::EntityLayer);
        return mAPDSet->getEntityType(name, mCatDefSet);
    });
}

int ConstraintRefSetData::checkCategoryRange(const QString& name)
{
    return guarded(-1, [&]() {
        ZELK_ASSERT_AS(mCatDefSet, "mCatDefSet != NULL", StatusInternal);
        ZELK_ASSERT_AS(mAPDSet, "mAPDSet != NULL", StatusInternal);
        return mAPDSet->checkCategoryRange(name, mCatDefSet);
    });
}

QStringList& ConstraintRefSetData::getTermValues(QStringList& values, const QString& term)
{
    ZELK_ASSERT_AS(mSupplier, "supplier != NULL", StatusInternal);
    values = mSupplier->getBaseTypes(term);
    return values;
}

bool ConstraintRefSetData::isSymmetric(const QString& term)
{
    ZELK_ASSERT_AS(mSupplier, "supplier != NULL", StatusInternal);
    return mSupplier->isSymmetrical(term);
}

// ---- Modified state

ConstraintRefSetData::RuleList ConstraintRefSetData::rulesOfConstraint(const QString& name)
{
    return hasNoParentConstraint(name) ? getRules(name) : getOwnRules(name);
}

bool ConstraintRefSetData::isModified(const QString& name)
{
    if (name.isEmpty())
        return mModified || (mTwoDTables && mTwoDTables->isModified());
    return guarded(false, [&]() {
        for (ConstraintRef* rule : rulesOfConstraint(name)) {
            ZELK_ASSERT_AS(rule, "cRef != NULL", StatusInternal);
            if (rule->isModified())
                return true;
            if (mTwoDTables && mTwoDTables->isTableModified(rule->data()->getRuleKey()))
                return true;
        }
        return false;
    });
}

void ConstraintRefSetData::setModified(const QString& name, bool flag)
{
    // Clearing one constraint's state leaves the set's own flag alone.
    if (name.isEmpty() || flag)
        mModified = flag;
    if (!mTwoDTables)
        return;
    if (name.isEmpty()) {
        mTwoDTables->setModified(QString(), flag);
        return;
    }
    // Reading a set sets each constraint's thresholds before its rules and tables are read.
    if (mTwoDTables->holdsNoTable())
        return;
    for (ConstraintRef* rule : rulesOfConstraint(name)) {
        ZELK_ASSERT_AS(rule, "cRef != NULL", StatusInternal);
        const KeyType key = rule->data()->getRuleKey();
        if (mTwoDTables->hasTable(key))
            mTwoDTables->setTableModified(key, flag);
    }
}

// ================================================================================================
// ConstraintRefSet
// ================================================================================================

int writeSetProperties(ConstraintRefSetData* store, UlmarGenerics::XmlHelper& xml)
{
    return writeSetHeader(xml, store ? store->getNameText() : QString(), store ? store->getUnitsText() : QString());
}

int writeSetHeader(UlmarGenerics::XmlHelper& xml, QString name, QString units)
{
    ZELK_STATUS(writeAdmHeader(xml));
    UlmarGenerics::Properties::TextProperty nameProperty(QStringLiteral("mName"), &name);
    UlmarGenerics::Properties::TextProperty unitsProperty(QStringLiteral("mUnitsType"), &units);
    ZELK_STATUS(UlmarGenerics::Properties::BaseProperty::writePropertiesToXML(xml, {&nameProperty, &unitsProperty}));
    return 0;
}

ConstraintRefSet::ConstraintRefSet(FactorDefSet* factorDefs, ConstraintDefSet* constraintDefs,
                                   CategoryDefSet* categoryDefs)
    : UlmarGenerics::UnitsSensitiveEntity(UlmarGenerics::Units::NoUnits)
{
    setTag(QStringLiteral("ConstraintRefSet"));
    mData.reset(new ConstraintRefSetData(factorDefs, constraintDefs, categoryDefs, this));
    mData->setUnitsText(QStringLiteral("Imperial"));
    setUnits(0);
}

ConstraintRefSet::ConstraintRefSet(WithoutStore) : UlmarGenerics::UnitsSensitiveEntity(UlmarGenerics::Units::NoUnits)
{
    setTag(QStringLiteral("ConstraintRefSet"));
    setUnits(0);
}

ConstraintRefSet::~ConstraintRefSet() = default;

void ConstraintRefSet::getProperties(QList<UlmarGenerics::Properties::BaseProperty*>& properties)
{
    auto* name = new UlmarGenerics::Properties::TextProperty(QStringLiteral("mName"), nullptr);
    auto* units = new UlmarGenerics::Properties::TextProperty(QStringLiteral("mUnitsType"), nullptr);
    if (mData) {
        name->setValue(mData->getNameText());
        units->setValue(mData->getUnitsText());
    }
    properties << name << units;
}

void ConstraintRefSet::copyFrom(ConstraintRefSet*) {}

void ConstraintRefSet::assign(ConstraintRefSet*) {}

ConstraintRefSet* ConstraintRefSet::clone() const { return new ConstraintRefSet(WithoutStore()); }

void ConstraintRefSet::addFactor(const QString& constraint, const QString& factor, bool quiet)
{
    if (factorListContains(mData->getFactorsList(constraint), factor))
        return;
    QStringList names = mData->getFactorNames(constraint);
    names.append(factor);
    mData->setFactorsList(constraint, names);
    if (!quiet)
        mData->setModified(QString(), true);
}

int ConstraintRefSet::addFactors(const QString& constraint, const QStringList& factors)
{
    // A constraint without a list that heads no members takes distinct names in their simple
    // form as its list at once, as adding them one by one would give it (the reader does this
    // for every constraint of a set).
    IConstraintDef* definition = mData->getConstraintDef(constraint);
    const bool single = !factors.isEmpty() && mData->getFactorsList(constraint).trimmed().isEmpty() && definition &&
                        definition->data()->getConstraintType() != ConstraintType::Parent &&
                        std::all_of(factors.begin(), factors.end(), [&](const QString& factor) {
                            return !factor.isEmpty() && factor == simpleForm(factor) &&
                                   !factor.contains(QLatin1Char('|')) && factors.count(factor) == 1;
                        });
    if (single) {
        mData->setFactorsList(constraint, factors);
        mData->setModified(QString(), true);
        return static_cast<int>(factors.size());
    }
    for (const QString& factor : factors)
        addFactor(constraint, factor, false);
    return static_cast<int>(factors.size());
}

void ConstraintRefSet::removeFactor(const QString& constraint, const QString& factor)
{
    QStringList names = mData->getFactorNames(constraint);
    if (names.contains(factor)) {
        names.removeAll(factor);
        mData->setFactorsList(constraint, names);
        mData->setModified(QString(), true);
    }
    mData->removeFactorFromRules(constraint, factor);
}

int ConstraintRefSet::getConstraintCount() const { return static_cast<int>(mData->getConstraintNames().size()); }

bool ConstraintRefSet::setRuleValue(ConstraintRef* rule, const QString& valueText, bool markChanged)
{
    ZELK_ASSERT_AS(rule, "constraint != NULL", StatusInternal);
    ConstraintRefData* data = rule->data();
    data->setValue(valueText, true);
    const bool ok = mData->recacheRule(*data);
    ZELK_ASSERT_AS(ok, "ok == true", StatusInternal);
    if (markChanged)
        data->setModified(data->getName(), true);
    return true;
}

void ConstraintRefSet::sortRules(QList<ConstraintRef*>& rules)
{
    if (rules.isEmpty() || !rules.first())
        return;
    for (ConstraintRef* rule : rules)
        if (rule)
            rule->data()->computeRuleNumber();
    std::sort(rules.begin(), rules.end(), [](const ConstraintRef* a, const ConstraintRef* b) {
        if (!a || !b)
            return a && !b; // stray nulls go last
        return a->isBefore(b);
    });
}

void ConstraintRefSet::sortRulesByColumn(int column, int direction, QList<ConstraintRef*>& rules)
{
    const int count = static_cast<int>(rules.size());
    for (int pass = 0; pass <= count - 2; ++pass) {
        for (int j = 0; j <= count - pass - 2; ++j) {
            ConstraintRef* a = rules[j];
            ConstraintRef* b = rules[j + 1];
            const bool swap = direction == 1 ? a->lessThan(b, column) : b->lessThan(a, column);
            if (swap)
                rules.swapItemsAt(j, j + 1);
        }
    }
}

namespace {

// A text of the form [-]digits[.digits] (what the module writes) as QString::toDouble reads it:
// both round to the nearest double. False for any other text, which toDouble then reads.
bool plainDecimal(const QString& text, double& value)
{
    char bytes[32];
    const qsizetype size = text.size();
    if (size == 0 || size >= qsizetype(sizeof bytes))
        return false;
    bool digits = false;
    bool point = false;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = text[i].unicode();
        if (c >= '0' && c <= '9') {
            digits = true;
        } else if (c == '-' && i == 0) {
        } else if (c == '.' && digits && !point && i + 1 < size) {
            point = true;
            digits = false; // digits must follow the point as well
        } else {
            return false;
        }
        bytes[i] = char(c);
    }
    if (!digits)
        return false;
    const auto [stop, error] = std::from_chars(bytes, bytes + size, value, std::chars_format::fixed);
    return error == std::errc() && stop == bytes + size;
}

} // namespace

int ConstraintRefSet::readThreshold(UlmarGenerics::XmlHelper& xml, const char* attributeName,
                                    const QString& constraintName, double& value)
{
    QString text = QStringLiteral("0.15");
    ZELK_STATUS(xml.readAttr(attributeName, text));
    bool isNumber = false;
    double number = 0.0;
    if (!plainDecimal(text, number))
        number = text.toDouble(&isNumber);
    else
        isNumber = true;
    if (isNumber) {
        value = number;
        return 0;
    }
    value = kDefaultThreshold;
    gen__log_write("NONE", "Threshold Values (%s) for Constraint %s incorrect. Default (%s) applied\n",
                   local8(text).constData(), local8(constraintName).constData(), "0.15");
    return 0;
}

KeyType ConstraintRefSet::makeRuleKey(const QString& constraintName, const QList<FactorValue*>& factorValues, int units)
{
    const quint32 id = static_cast<quint32>(mData->getConstraintId(constraintName));
    return buildRuleKey(
        *mData, id, constraintName, static_cast<int>(factorValues.size()),
        [&factorValues](int i, QString& name, QVariant& value) {
            const FactorValue* fv = factorValues[i];
            if (!fv)
                return false;
            name = fv->getName();
            value = fv->getValue();
            return true;
        },
        units);
}

// ================================================================================================
// Reading the rules of a rule set file
// ================================================================================================

// Reads the "Rule" children of "ConstraintRulesSet" elements straight from the document. A set
// file holds hundreds of thousands of rules, and the walk's text per attribute, a record with its
// references per rule and a factor lookup per reference cost many times the parse. So each
// distinct value text of a factor is looked into once per reading (its key byte, whether it is
// an option, its don't-care mark) and a rule is kept packed in the store (PackedRules). A rule
// holding anything but the constraint's listed factors, each once and with a value, goes through
// the walk and the records' own reading, which reports what is wrong with it; so do all rules of
// an element whose factor list does not suit. Both give the same rules, keys and log lines.
// Lives for one reading of a document: it keeps views of the document's texts.

namespace {

// The NUL-terminated text equals known, of the given length: compared up to known's end, its
// NUL included, so no byte of text past a difference (and so past its own end) is read. One
// test per byte fewer than a comparison up to either NUL: the reader compares each factor's name
// and value this way.
inline bool equalsKnown(const char* text, const char* known, size_t length)
{
    for (size_t i = 0; i <= length; ++i)
        if (text[i] != known[i])
            return false;
    return true;
}

} // namespace

// Texts of a document to records, looked up by the document's own NUL-terminated bytes without
// making a string: open addressing over a power-of-two array. Records keep their place.
template <typename Record>
class DocumentTexts {
public:
    // The record of the text and whether it is new (default-made then).
    std::pair<Record*, bool> find(const char* text)
    {
        const size_t length = std::strlen(text);
        const std::uint64_t hash = hashOf(text, length);
        if ((mRecords.size() + 1) * 2 > mSlots.size())
            grow();
        const size_t mask = mSlots.size() - 1;
        for (size_t i = size_t(hash) & mask;; i = (i + 1) & mask) {
            Slot& slot = mSlots[i];
            if (!slot.text) {
                slot = Slot{text, length, hash, quint32(mRecords.size()), {}};
                std::memcpy(slot.head, text, std::min(length, sizeof slot.head));
                mRecords.emplace_back();
                return {&mRecords.back(), true};
            }
            if (slot.hash == hash && slot.length == length && sameText(slot, text))
                return {&mRecords[slot.record], false};
        }
    }

private:
    // Eight bytes at a time, each step a multiply and a shift: the reader hashes a few short texts
    // per rule, and a byte at a time cost more than the rest of a lookup.
    static std::uint64_t hashOf(const char* text, size_t length)
    {
        constexpr std::uint64_t K = 0x9E3779B97F4A7C15ull;
        std::uint64_t hash = length * K;
        size_t at = 0;
        for (; at + 8 <= length; at += 8) {
            std::uint64_t word;
            std::memcpy(&word, text + at, 8);
            hash = (hash ^ word) * K;
            hash ^= hash >> 29;
        }
        std::uint64_t tail = 0;
        for (size_t i = at; i < length; ++i)
            tail |= std::uint64_t(static_cast<unsigned char>(text[i])) << (8 * (i - at));
        hash = (hash ^ tail) * K;
        return hash ^ (hash >> 32);
    }
    struct Slot {
        const char* text = nullptr;
        size_t length = 0;
        std::uint64_t hash = 0;
        quint32 record = 0;
        // A short text's bytes kept here: the text's first place in the document is far behind
        // the one read, out of the cache, and most texts are short.
        char head[20];
    };
    static bool sameText(const Slot& slot, const char* text)
    {
        if (slot.length <= sizeof slot.head)
            return std::memcmp(slot.head, text, slot.length) == 0;
        return std::memcmp(slot.head, text, sizeof slot.head) == 0 && equalsKnown(text, slot.text, slot.length);
    }
    void grow()
    {
        std::vector<Slot> old(std::max<size_t>(16, mSlots.size() * 2));
        old.swap(mSlots);
        const size_t mask = mSlots.size() - 1;
        for (const Slot& slot : old) {
            if (!slot.text)
                continue;
            size_t i = size_t(slot.hash) & mask;
            while (mSlots[i].text)
                i = (i + 1) & mask;
            mSlots[i] = slot;
        }
    }
    std::vector<Slot> mSlots;
    std::deque<Record> mRecords;
};

// Room for more elements; at least doubling, so that elements of one constraint read one after
// the other do not make each reservation a copy of everything before.
template <typename T>
void reserveMore(std::vector<T>& items, size_t more)
{
    const size_t wanted = items.size() + more;
    if (wanted > items.capacity())
        items.reserve(std::max(wanted, 2 * items.capacity()));
}

// More listed factors need the key's limit checked per rule.
constexpr int kMaxListedFactors = 7;

class RuleFileReader {
public:
    RuleFileReader(ConstraintRefSet& ruleSet, ConstraintRefSetData& store) : mRuleSet(ruleSet), mStore(store)
    {
        if (mStore.mPackedTexts.empty())
            mStore.mPackedTexts.emplace_back(); // 0: an attribute that is not there
    }
    RuleFileReader(const RuleFileReader&) = delete;
    RuleFileReader& operator=(const RuleFileReader&) = delete;

    // The children of the current "ConstraintRulesSet" element, its attributes read.
    int readRules(UlmarGenerics::XmlHelper& xml, const QString& name, IConstraintDef* definition,
                  const QStringList& appended);
    // Merges the keys read into the cache's sorted array, so that the first lookup finds it ready.
    void finish() { mStore.mCache.settle(); }

private:
    static constexpr int NoUnitsYet = -1000;

    // One distinct value text of one factor.
    struct Value {
        quint32 text = 0; // as read
        quint32 kept = 0; // a value that is no option becomes the first option
        bool dontCare = false;
        bool replaced = false;    // logged at every rule, as the records' reading does
        bool unplaceable = false; // and no option to replace it with: the records' reading fails
        QString firstOption;
        std::unique_ptr<FactorRef> holder; // holds the kept value, for the key byte
        int byteUnits = NoUnitsYet;
        quint8 byte = 0;
    };
    struct Factor {
        DocumentTexts<Value> values;
    };
    // The last text met at one place of the file and its number: such texts repeat from rule
    // to rule.
    struct LastText {
        const char* text = nullptr;
        quint32 number = 0;
    };
    // One position of the constraint's factor list: the order of the key's bytes.
    struct Position {
        LastText condition;
        // The last few value texts met here: a factor's values alternate between a few from rule
        // to rule, and comparing them costs less than a lookup.
        struct Recent {
            const char* text = nullptr;
            size_t length = 0;
            Value* value = nullptr;
        };
        std::array<Recent, 4> recent{};
        quint8 nextRecent = 0;
        quint8 lastRecent = 0; // the one met last: most factors keep their value from rule to rule
        QByteArray name;       // UTF-8, compared with "mName"
        size_t nameLength = 0; // up to its first NUL
        FactorDef* definition = nullptr;
        Factor* factor = nullptr; // null for a factor appended to every rule
        quint32 slot = 0;         // into the packed definitions, or the prototypes
        FactorRef* prototype = nullptr;
        int byteUnits = NoUnitsYet;
        quint8 byte = 0;
    };
    // A "Factor" child as found.
    struct Found {
        int position = -1;
        const char* name = nullptr;
        const char* condition = nullptr;
        const char* value = nullptr;
        const char* value2 = nullptr;
        const char* units = nullptr;
        Value* entry = nullptr;
    };
    // A "Rule" element's own attributes.
    struct RuleAttributes {
        const char* value = nullptr;
        const char* units = nullptr;
    };

    bool prepare(const QString& name, IConstraintDef* definition, const QStringList& appended);
    bool collect(pugi::xml_node rule, Found* found, int& count);
    static RuleAttributes attributesOf(pugi::xml_node rule);
    void keep(const RuleAttributes& attributes, const Found* found, int count, const QString& name,
              IConstraintDef* definition);
    int readThroughWalk(UlmarGenerics::XmlHelper& xml, pugi::xml_node rule, const QString& name,
                        IConstraintDef* definition, const QStringList& appended);
    void rekeyReadRules(const QString& name);
    Value& valueOf(const Position& position, const char* text);
    Value* recentValue(Position& position, const char* text);
    Value* otherRecentValue(Position& position, const char* text);
    quint8 keyByte(FactorDef* definition, const FactorRef& holder, int& cachedUnits, quint8& cachedByte, int units);
    quint32 intern(const char* text);
    // The number of a text met at a place of the file where texts repeat; inline, as a few
    // such texts are read per rule and nearly all are the last one again.
    quint32 intern(const char* text, LastText& last);
    quint32 internAnew(const char* text, LastText& last);
    int unitsOf(const char* text, int none);
    quint32 cacheText(quint32 valueText, int units, const QString& name, IConstraintDef* definition);
    // cacheText where its table knows the text already: nearly every rule.
    quint32 knownCacheText(quint32 valueText, int units, const QString& name, IConstraintDef* definition)
    {
        const std::vector<quint32>& numbers = mCacheTexts->numbers;
        if (mStore.mCache.textCount() < mCacheTextCount || units != mCacheTexts->units || valueText >= numbers.size() ||
            numbers[valueText] == kNoCacheText)
            return cacheText(valueText, units, name, definition);
        mCacheTextCount = mStore.mCache.textCount();
        return numbers[valueText];
    }
    static constexpr quint32 kNoCacheText = 0xFFFFFFFFu;
    bool isNoNumberText(quint32 text);

    ConstraintRefSet& mRuleSet;
    ConstraintRefSetData& mStore;
    std::unordered_map<FactorDef*, Factor> mFactors;
    DocumentTexts<quint32> mTexts;
    // Units by name; a name that gives none is not kept, as name2Enum reports it each time.
    DocumentTexts<int> mUnits;
    LastText mRuleUnits;
    // By text number: 0 not asked yet, 1 a number, 2 no number.
    std::vector<quint8> mNoNumberTexts;
    // The element being read.
    bool mFast = false;
    bool mNumericValues = false;
    quint32 mId = 0;
    // While the constraint had no key before this element and its keys come in strict order
    // (each file lists them so), a key cannot be a duplicate: the cache takes it unchecked.
    bool mUnchecked = false;
    int mDirection = 0; // of the keys so far: 1 ascending, -1 descending, 0 one key or none
    bool mHaveLastKey = false;
    KeyType mLastKey;
    std::vector<Position> mPositions;
    int mFileFactors = 0;
    ConstraintRefSetData::PackedRules* mPackedRules = nullptr;
    // While the cache keeps its numbers, the key cache's text numbers of value texts in units (a set's rules nearly all
    // have the same units). A number's text depends on the value type alone, so numeric constraints share one table per
    // type for the whole reading; the others have one per element.
    struct CacheTexts {
        std::vector<quint32> numbers; // by value text
        int units = NoUnitsYet;
    };
    CacheTexts mNumberCacheTexts[2]; // DoubleUnits, Double
    CacheTexts mElementCacheTexts;
    CacheTexts* mCacheTexts = &mElementCacheTexts;
    size_t mCacheTextCount = 0;
    LastText mRuleValue;
};

namespace {

// The text equals the literal byte for byte; stops at the first difference, so no byte past
// the text's end is read. Unrolled for a literal's known length.
template <std::size_t N>
inline bool isLiteral(const char* text, const char (&literal)[N])
{
    for (std::size_t i = 0; i < N; ++i)
        if (text[i] != literal[i])
            return false;
    return true;
}

// ASCII names compared without regard to case, as the walk's readers compare element names;
// the name as written first.
template <std::size_t N>
bool isNamed(const char* name, const char (&wanted)[N])
{
    if (isLiteral(name, wanted))
        return true;
    for (std::size_t i = 0; i < N; ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        char w = wanted[i];
        if (w >= 'A' && w <= 'Z')
            w = char(w - 'A' + 'a');
        if (c != w)
            return false;
    }
    return true;
}

// Byte for byte; inline, since the reader compares a few short texts per attribute.
inline bool sameBytes(const char* a, const char* b)
{
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// Which attribute of a "Factor" element the name is: 0 "mName", 1 "mConditionType", 2 "mValue",
// 3 "mValue2", 4 "mUnits", -1 another.
int factorAttribute(const char* name)
{
    if (name[0] != 'm')
        return -1;
    switch (name[1]) {
    case 'N':
        return isLiteral(name + 2, "ame") ? 0 : -1;
    case 'C':
        return isLiteral(name + 2, "onditionType") ? 1 : -1;
    case 'V':
        if (name[2] != 'a' || name[3] != 'l' || name[4] != 'u' || name[5] != 'e')
            return -1;
        if (name[6] == 0)
            return 2;
        return name[6] == '2' && name[7] == 0 ? 3 : -1;
    case 'U':
        return isLiteral(name + 2, "nits") ? 4 : -1;
    default:
        return -1;
    }
}

// The walks below end at the null handle by what they ask of each node anyway (an attribute's
// name, empty only for the null one; a node's type), not by another call into the library per
// attribute and per node: a set file has millions of them.
inline bool isEnd(pugi::xml_node_type type) { return type == pugi::node_null; }

// Whether the node is an element of that name (isNamed). Below the root of a parsed document only
// elements have names (processing instructions and declarations are not kept), so its type is
// not asked: one call into the library fewer per rule and per factor.
template <std::size_t N>
inline bool isElementNamed(pugi::xml_node node, const char (&wanted)[N])
{
    return isNamed(node.name(), wanted);
}

// The texts of a "Factor" element's attributes by factorAttribute's numbers, null for one not
// there: the first attribute of a name, as a lookup by name finds it.
void factorTexts(pugi::xml_node factor, const char* (&texts)[5])
{
    for (pugi::xml_attribute attribute = factor.first_attribute();; attribute = attribute.next_attribute()) {
        const char* name = attribute.name();
        if (!*name)
            break; // past the last (see isEnd)
        const int which = factorAttribute(name);
        if (which >= 0 && !texts[which])
            texts[which] = attribute.value();
    }
}

// A "Rule" element's own "mValue" and "mUnits" texts, found as factorTexts finds them.
void ruleTexts(pugi::xml_node rule, const char*& value, const char*& units)
{
    for (pugi::xml_attribute attribute = rule.first_attribute();; attribute = attribute.next_attribute()) {
        const char* name = attribute.name();
        if (!*name)
            break;
        if (!units && isLiteral(name, "mUnits"))
            units = attribute.value();
        else if (!value && isLiteral(name, "mValue"))
            value = attribute.value();
    }
}

// Reported once per process as an assertion, and every time in the log; a duplicate's record
// is not kept.
void reportDuplicateRule(const QString& name)
{
    gen__log_write("NONE", "Duplicate rule in  %s \n", name.toLocal8Bit().constData());
    if (!UlmarGenerics::UtilHelpers::wasReportedBefore(__FILE__, __LINE__))
        logFailedCheck("mConstraintRefSetData->append(constraintRef) == true", __FILE__, __LINE__);
}

QString textOfUtf8(const char* text) { return QString::fromUtf8(text, qsizetype(std::strlen(text))); }

// -1, 0 or 1 as a is before, equal to or after b in operator<'s order, with one comparison of the
// factor bytes where operator< twice would make two.
int keyOrder(const KeyType& a, const KeyType& b)
{
    if (a.mConstraintId != b.mConstraintId)
        return a.mConstraintId < b.mConstraintId ? -1 : 1;
    const int bytes = std::memcmp(a.mFactorBytes, b.mFactorBytes, ZELK_TOTAL_MAX_FACTORS);
    return bytes < 0 ? -1 : bytes > 0 ? 1 : 0;
}

} // namespace

quint32 RuleFileReader::intern(const char* text)
{
    if (!text)
        return 0;
    std::vector<QString>& texts = mStore.mPackedTexts;
    const auto found = mTexts.find(text);
    if (!found.second)
        return *found.first;
    *found.first = quint32(texts.size());
    texts.push_back(textOfUtf8(text));
    return *found.first;
}

// Inline, as a few such texts are read per rule and nearly all are the last one again.
inline quint32 RuleFileReader::intern(const char* text, LastText& last)
{
    if (!text)
        return 0;
    // The same text read twice (a rule's value: its number check, then its keeping) is the same
    // place of the document.
    if (last.text && (last.text == text || sameBytes(last.text, text)))
        return last.number;
    return internAnew(text, last);
}

quint32 RuleFileReader::internAnew(const char* text, LastText& last)
{
    last.text = text;
    last.number = intern(text);
    return last.number;
}

int RuleFileReader::unitsOf(const char* text, int none)
{
    if (!text || !*text)
        return none;
    const auto found = mUnits.find(text);
    if (!found.second && *found.first != NoUnitsYet)
        return *found.first;
    const int units = UlmarGenerics::Units::name2Enum(textOfUtf8(text));
    *found.first = units != UlmarGenerics::Units::NoUnits ? units : NoUnitsYet;
    return units;
}

bool RuleFileReader::prepare(const QString& name, IConstraintDef* definition, const QStringList& appended)
{
    mFast = false;
    mPositions.clear();
    mFileFactors = 0;
    mElementCacheTexts = CacheTexts();
    const int valueType = definition ? definition->data()->getValueType() : -1;
    mNumericValues = isNumericType(valueType);
    mCacheTexts = valueType == ValueType::DoubleUnits ? &mNumberCacheTexts[0]
                  : valueType == ValueType::Double    ? &mNumberCacheTexts[1]
                                                      : &mElementCacheTexts;
    const QStringList names = mStore.getFactorNames(name);
    if (!definition || definition->data()->name() != name || names.isEmpty() || names.size() > kMaxListedFactors)
        return false;
    for (const QString& factor : appended)
        if (!names.contains(factor))
            return false;
    for (int i = 0; i < names.size(); ++i)
        for (int j = 0; j < i; ++j)
            if (names[i] == names[j])
                return false;
    std::vector<Position> positions;
    positions.reserve(size_t(names.size()));
    for (const QString& factorName : names) {
        FactorDef* factorDef = mStore.getFactorDef(factorName);
        if (!factorDef || factorDef->getInternalName() != factorName)
            return false;
        switch (factorDef->getValueType()) {
        case ValueType::Double:
        case ValueType::DoubleUnits:
        case ValueType::Text:
        case ValueType::TextOptionsType:
        case ValueType::OptionsType:
            break;
        default:
            return false;
        }
        // A factor appended to every rule takes its default value, which only a detalization
        // factor gives without looking into the job.
        if (appended.contains(factorName) && typeid(*factorDef) != typeid(DetalizationFactorDef))
            return false;
        Position position;
        position.name = factorName.toUtf8();
        position.nameLength = std::strlen(position.name.constData());
        position.definition = factorDef;
        positions.push_back(std::move(position));
    }
    ConstraintRefSetData::PackedRules& packed = mStore.mPacked[name];
    if (packed.definitions.size() + packed.prototypes.size() + positions.size() > ConstraintRefSetData::MaxPackedSlots)
        return false;
    packed.definition = definition;
    mPackedRules = &packed;
    reserveMore(packed.definitions, positions.size());
    reserveMore(packed.internalNames, positions.size());
    for (Position& position : positions) {
        const QString factorName = position.definition->getInternalName();
        if (appended.contains(factorName)) {
            QVariant defaultValue;
            position.definition->getDefaultValue(defaultValue, -1, UlmarGenerics::Units::NoUnits);
            packed.prototypes.push_back(std::make_unique<FactorRef>(nullptr, position.definition, defaultValue));
            position.prototype = packed.prototypes.back().get();
            position.slot = quint32(packed.prototypes.size() - 1);
        } else {
            position.factor = &mFactors[position.definition];
            packed.definitions.push_back(position.definition);
            packed.internalNames.push_back(factorName);
            position.slot = quint32(packed.definitions.size() - 1);
            ++mFileFactors;
        }
    }
    mPositions = std::move(positions);
    mId = definition->data()->getId();
    mUnchecked = !mStore.mCache.hasConstraint(mId);
    mDirection = 0;
    mHaveLastKey = false;
    mFast = true;
    return true;
}

inline RuleFileReader::Value* RuleFileReader::recentValue(Position& position, const char* text)
{
    const Position::Recent& last = position.recent[position.lastRecent];
    if (last.text && equalsKnown(text, last.text, last.length))
        return last.value;
    return otherRecentValue(position, text);
}

RuleFileReader::Value* RuleFileReader::otherRecentValue(Position& position, const char* text)
{
    for (size_t i = 0; i < position.recent.size(); ++i) {
        const Position::Recent& recent = position.recent[i];
        if (i != position.lastRecent && recent.text && equalsKnown(text, recent.text, recent.length)) {
            position.lastRecent = quint8(i);
            return recent.value;
        }
    }
    position.lastRecent = position.nextRecent;
    Position::Recent& replaced = position.recent[position.nextRecent];
    position.nextRecent = quint8((position.nextRecent + 1) % position.recent.size());
    replaced.text = text;
    replaced.length = std::strlen(text);
    replaced.value = &valueOf(position, text);
    return replaced.value;
}

RuleFileReader::Value& RuleFileReader::valueOf(const Position& position, const char* text)
{
    const auto found = position.factor->values.find(text);
    if (!found.second)
        return *found.first;
    Value& value = *found.first;
    FactorDef* factorDef = position.definition;
    value.text = intern(text);
    value.kept = value.text;
    const QString& read = mStore.mPackedTexts[value.text];
    value.dontCare = factorDef->isDontCareValue(QVariant(read));
    value.holder = std::make_unique<FactorRef>(nullptr);
    value.holder->setRead(factorDef, QString(), QString(), read, QString(), UlmarGenerics::Units::NoUnits, false);
    if (!mStore.valueInOptions(*value.holder)) {
        const QStringList options = factorDef->getKeyOptions();
        if (options.isEmpty()) {
            value.unplaceable = true;
            return value;
        }
        value.replaced = true;
        value.firstOption = options.first();
        value.holder->setValue(value.firstOption);
        value.kept = quint32(mStore.mPackedTexts.size());
        mStore.mPackedTexts.push_back(value.firstOption);
    }
    return value;
}

quint8 RuleFileReader::keyByte(FactorDef* factorDef, const FactorRef& holder, int& cachedUnits, quint8& cachedByte,
                               int units)
{
    if (cachedUnits == units)
        return cachedByte;
    const quint8 byte = mStore.keyByteOf(factorDef, holder.getValueInUnits(units), units);
    // A value that cannot be placed is reported each time it is asked for.
    if (byte != 255) {
        cachedUnits = units;
        cachedByte = byte;
    }
    return byte;
}

quint32 RuleFileReader::cacheText(quint32 valueText, int units, const QString& name, IConstraintDef* definition)
{
    constexpr quint32 None = kNoCacheText;
    // All forgotten when the cache renumbered its texts; one table for other units.
    if (mStore.mCache.textCount() < mCacheTextCount) {
        for (CacheTexts& table : mNumberCacheTexts)
            table = CacheTexts();
        mElementCacheTexts = CacheTexts();
    }
    mCacheTextCount = mStore.mCache.textCount();
    std::vector<quint32>& numbers = mCacheTexts->numbers;
    if (units != mCacheTexts->units) {
        numbers.clear();
        mCacheTexts->units = units;
    }
    if (valueText < numbers.size() && numbers[valueText] != None)
        return numbers[valueText];
    // The text that addRule would cache for a record of this value.
    ConstraintRefData record(&mRuleSet);
    record.setName(name);
    record.setConstraintDef(definition);
    record.setReadValue(mStore.mPackedTexts[valueText], units);
    const quint32 number = mStore.mCache.textNumber(mStore.cacheTextOf(record));
    mCacheTextCount = mStore.mCache.textCount();
    if (valueText >= numbers.size())
        numbers.resize(std::max<size_t>(valueText + 1, 2 * numbers.size()), None);
    numbers[valueText] = number;
    return number;
}

bool RuleFileReader::isNoNumberText(quint32 text)
{
    if (text >= mNoNumberTexts.size())
        mNoNumberTexts.resize(std::max<size_t>(text + 1, 2 * mNoNumberTexts.size()), 0);
    quint8& answer = mNoNumberTexts[text];
    if (answer == 0)
        answer = isNoNumber(mStore.mPackedTexts[text]) ? 2 : 1;
    return answer == 2;
}

bool RuleFileReader::collect(pugi::xml_node rule, Found* found, int& count)
{
    count = 0;
    quint32 seen = 0;
    for (pugi::xml_node child = rule.first_child();; child = child.next_sibling()) {
        if (!isElementNamed(child, "Factor")) {
            if (isEnd(child.type()))
                break;
            continue;
        }
        if (count == mFileFactors)
            return false;
        Found& factor = found[count];
        const char* texts[5] = {};
        factorTexts(child, texts);
        factor.name = texts[0];
        factor.condition = texts[1];
        factor.value = texts[2];
        factor.value2 = texts[3];
        factor.units = texts[4];
        if (!factor.name || !factor.value)
            return false;
        // Files list the factors in the list's order, so the next position is tried first.
        int position = -1;
        const size_t guess = size_t(count) < mPositions.size() ? size_t(count) : 0;
        for (size_t n = 0, i = guess; n < mPositions.size() && position < 0; ++n) {
            const Position& candidate = mPositions[i];
            if (candidate.factor && equalsKnown(factor.name, candidate.name.constData(), candidate.nameLength))
                position = int(i);
            if (++i == mPositions.size())
                i = 0;
        }
        if (position < 0 || (seen & (1u << position)))
            return false;
        seen |= 1u << position;
        factor.position = position;
        Position& at = mPositions[size_t(position)];
        factor.entry = recentValue(at, factor.value);
        if (factor.entry->unplaceable)
            return false;
        ++count;
    }
    return count == mFileFactors;
}

RuleFileReader::RuleAttributes RuleFileReader::attributesOf(pugi::xml_node rule)
{
    RuleAttributes attributes;
    ruleTexts(rule, attributes.value, attributes.units);
    return attributes;
}

void RuleFileReader::keep(const RuleAttributes& attributes, const Found* found, int count, const QString& name,
                          IConstraintDef* definition)
{
    // In the order of the records' reading: the rule's units, its value, then each factor's
    // units and the report of a value that is no option; then the key.
    int units;
    const char* unitsText = attributes.units;
    if (unitsText && mRuleUnits.text && sameBytes(mRuleUnits.text, unitsText)) {
        units = int(mRuleUnits.number);
    } else {
        units = unitsOf(unitsText, UlmarGenerics::Units::NoUnits);
        // Only names that give units: name2Enum reports the others each time.
        mRuleUnits.text = units != UlmarGenerics::Units::NoUnits ? unitsText : nullptr;
        mRuleUnits.number = quint32(units);
    }
    const quint32 value = intern(attributes.value, mRuleValue);
    ConstraintRefSetData::PackedRules& packed = *mPackedRules;
    ConstraintRefSetData::PackedRule packedRule{value, units, quint32(packed.factors.size()), 0};
    const Found* atPosition[kMaxListedFactors] = {};
    for (int i = 0; i < count; ++i) {
        const Found& factor = found[i];
        const Position& position = mPositions[size_t(factor.position)];
        atPosition[factor.position] = &factor;
        const int factorUnits =
            factor.units ? unitsOf(factor.units, UlmarGenerics::Units::NoUnits) : UlmarGenerics::Units::NoUnits;
        if (factor.entry->replaced)
            gen__log_write("NONE", "Non Existing value %s for Factor = %s replaced with %s\n",
                           local8(mStore.mPackedTexts[factor.entry->text]).constData(),
                           local8(position.definition->getInternalName()).constData(),
                           local8(factor.entry->firstOption).constData());
        ConstraintRefSetData::PackedFactor packedFactor{};
        packedFactor.condition = intern(factor.condition, mPositions[size_t(factor.position)].condition);
        packedFactor.value = factor.entry->kept;
        packedFactor.value2 = factor.value2 ? intern(factor.value2) : 0;
        packedFactor.units = qint16(factorUnits);
        packedFactor.slot = quint16(position.slot);
        packedFactor.dontCare = factor.entry->dontCare ? 1 : 0;
        packed.factors.push_back(packedFactor);
    }
    KeyType key(mId);
    for (size_t i = 0; i < mPositions.size(); ++i) {
        Position& position = mPositions[i];
        if (position.prototype) {
            ConstraintRefSetData::PackedFactor packedFactor{};
            packedFactor.slot = quint16(position.slot);
            packedFactor.made = 1;
            packed.factors.push_back(packedFactor);
            key.mFactorBytes[i] =
                keyByte(position.definition, *position.prototype, position.byteUnits, position.byte, units);
        } else {
            Value& entry = *atPosition[i]->entry;
            key.mFactorBytes[i] = entry.byteUnits == units
                                      ? entry.byte
                                      : keyByte(position.definition, *entry.holder, entry.byteUnits, entry.byte, units);
        }
    }
    const quint32 cached = knownCacheText(value, units, name, definition);
    if (mUnchecked && mHaveLastKey) {
        const int direction = -keyOrder(mLastKey, key);
        if (direction == 0 || (mDirection != 0 && direction != mDirection))
            mUnchecked = false;
        else
            mDirection = direction;
    }
    bool added = true;
    if (mUnchecked)
        mStore.mCache.appendNew(key, cached);
    else
        added = mStore.mCache.insertNumbered(key, cached);
    mLastKey = key;
    mHaveLastKey = true;
    if (!added) {
        packed.factors.resize(packedRule.firstFactor);
        reportDuplicateRule(name);
        return;
    }
    packedRule.factorCount = quint32(packed.factors.size()) - packedRule.firstFactor;
    packed.rules.push_back(packedRule);
    ++mStore.mRuleCount;
}

int RuleFileReader::readThroughWalk(UlmarGenerics::XmlHelper& xml, pugi::xml_node rule, const QString& name,
                                    IConstraintDef* definition, const QStringList& appended)
{
    ZELK_STATUS(xml.enterChild(rule));
    auto* record = new ConstraintRef(&mRuleSet);
    record->data()->setName(name);
    record->data()->setConstraintDef(definition);
    const QString listBefore = mStore.getFactorsList(name);
    int status = record->readFromXML(xml);
    if (status == 0 && !appended.isEmpty())
        status = record->addFactors(appended);
    if (status != 0) {
        delete record;
        return recordStatus(status, __FILE__, __LINE__);
    }
    if (mStore.getFactorsList(name) != listBefore)
        rekeyReadRules(name);
    if (!mStore.addRule(record)) {
        reportDuplicateRule(name);
        delete record;
    }
    ZELK_STATUS(xml.closeExistingNode(QString::fromUtf8(rule.name())));
    // The rule may have added a factor to the list; its store made the packed rules records.
    prepare(name, definition, appended);
    return 0;
}

// A rule that named a factor its constraint's list lacked has extended the list (a Parent's, its
// members' too): the rules read before it take the keys of the longer list, as they will when
// the set is read again. The first rule of a key in file order stays; a later one is a duplicate.
void RuleFileReader::rekeyReadRules(const QString& name)
{
    QStringList names = {name};
    IConstraintDef* definition = mStore.getConstraintDef(name);
    if (definition && definition->data()->getConstraintType() == ConstraintType::Parent && mStore.constraintDefSet())
        names += mStore.constraintDefSet()->getGroupConstraints(name);
    for (const QString& constraint : std::as_const(names)) {
        IConstraintDef* constraintDef = mStore.getConstraintDef(constraint);
        if (!constraintDef)
            continue;
        mStore.makeRecords(constraint);
        const auto found = mStore.mRules.find(constraint);
        if (found == mStore.mRules.end())
            continue;
        const ConstraintRefSetData::RuleList read = found.value();
        mStore.mCache.removeConstraint(constraintDef->data()->getId());
        ConstraintRefSetData::RuleList kept;
        for (auto it = read.crbegin(); it != read.crend(); ++it) { // the store has the newest first
            if (mStore.cacheRule(*(*it)->data())) {
                kept.prepend(*it);
                continue;
            }
            reportDuplicateRule(constraint);
            delete *it;
            --mStore.mRuleCount;
        }
        if (kept.isEmpty())
            mStore.mRules.erase(found);
        else
            found.value() = kept;
    }
}

int RuleFileReader::readRules(UlmarGenerics::XmlHelper& xml, const QString& name, IConstraintDef* definition,
                              const QStringList& appended)
{
    const pugi::xml_node element = xml.currentElement();
    prepare(name, definition, appended);
    if (mFast) {
        // Room for the element's rules at once: grown rule by rule, the packed arrays were copied
        // about ten times per constraint.
        size_t rules = 0;
        for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
            ++rules;
        reserveMore(mPackedRules->rules, rules);
        reserveMore(mPackedRules->factors, rules * mPositions.size());
    }
    Found found[kMaxListedFactors];
    for (pugi::xml_node child = element.first_child();; child = child.next_sibling()) {
        if (!isElementNamed(child, "Rule")) {
            if (isEnd(child.type()))
                break;
            continue;
        }
        int count = 0;
        if (mFast && collect(child, found, count)) {
            const RuleAttributes attributes = attributesOf(child);
            // A value that is no number is reported with its place by the records' reading.
            if (!mNumericValues || !isNoNumberText(intern(attributes.value, mRuleValue))) {
                keep(attributes, found, count, name, definition);
                continue;
            }
        }
        const int status = readThroughWalk(xml, child, name, definition, appended);
        if (status != 0)
            return status;
    }
    return 0;
}

// ---- Reading

int ConstraintRefSet::readFromXML(UlmarGenerics::XmlHelper& xml)
{
    RuleFileReader reader(*this, *mData);
    mReading = &reader;
    const int status = readSetElements(xml);
    mReading = nullptr;
    reader.finish();
    return status;
}

int ConstraintRefSet::readSetElements(UlmarGenerics::XmlHelper& xml)
{
    const QString propertiesNode = UlmarGenerics::Properties::BaseProperty::getNODE_PROPS();
    QString node;
    bool end = false;
    while (true) {
        ZELK_STATUS(xml.getNextNode(node, end));
        if (end)
            break;
        if (node.compare(propertiesNode, Qt::CaseInsensitive) == 0) {
            // The header's texts are read and not used: the store keeps its own.
            QString name;
            QString units;
            UlmarGenerics::Properties::TextProperty nameProperty(QStringLiteral("mName"), &name);
            UlmarGenerics::Properties::TextProperty unitsProperty(QStringLiteral("mUnitsType"), &units);
            ZELK_STATUS(
                UlmarGenerics::Properties::BaseProperty::readPropertiesFromXML(xml, {&nameProperty, &unitsProperty}));
            const QString& unitsText = mData->getUnitsText();
            if (unitsText.compare(QLatin1String("Imperial"), Qt::CaseInsensitive) == 0) {
                setUnits(0);
            } else if (unitsText.compare(QLatin1String("Metric"), Qt::CaseInsensitive) == 0) {
                setUnits(1);
            } else {
                logFailedCheck("mUnitsType is Imperial or Metric", __FILE__, __LINE__);
                return recordStatus(StatusInternal, __FILE__, __LINE__);
            }
        } else if (node.compare(kRulesSetNodeName, Qt::CaseInsensitive) == 0) {
            ZELK_STATUS(readRulesSet(xml));
        }
        ZELK_STATUS(xml.closeExistingNode(node));
    }
    mData->setModified(QString(), false);
    return 0;
}

int ConstraintRefSet::readRulesSet(UlmarGenerics::XmlHelper& xml)
{
    QString name;
    ZELK_STATUS(xml.readAttr("mConstraintRef", name, true));
    ConstraintDefSet* definitions = mData->constraintDefSet();
    IConstraintDef* definition = definitions ? definitions->get(name) : nullptr;
    if (!definition) {
        gen__log_write("NONE", "ConstraintRef %s not found id Constrain Definition File\n", local8(name).constData());
        ZELK_STATUS(skipRulesSet(name, xml));
        return 0;
    }
    QString listText;
    ZELK_STATUS(xml.readAttr("mFactorsList", listText, true));
    FactorDefSet* factors = mData->factorDefSet();
    if (factors)
        factors->removeObsoleteFactors(listText);
    QStringList names = listText.split('|', Qt::KeepEmptyParts, Qt::CaseSensitive);
    if (names.isEmpty() || (names.size() == 1 && names.first().isEmpty())) {
        gen__log_write("NONE", "No factor defined for constraint %s. Constraint was ignored\n",
                       local8(name).constData());
        return 0;
    }
    QStringList appended;
    for (const QString& factor : mData->getAffectingFactors(name, 0)) {
        if (names.contains(factor) || factor.compare(QLatin1String("pkg_type1"), Qt::CaseInsensitive) == 0 ||
            factor.compare(QLatin1String("pkg_type2"), Qt::CaseInsensitive) == 0)
            continue;
        names.append(factor);
        appended.append(factor);
    }
    addFactors(name, names);
    if (factors)
        ZELK_STATUS(factors->checkReferencedFactors(listText));

    double threshold = kDefaultThreshold;
    ZELK_STATUS(readThreshold(xml, "RedFactor", name, threshold));
    mData->setRedFactor(name, threshold);
    ZELK_STATUS(readThreshold(xml, "GreenFactor", name, threshold));
    mData->setGreenFactor(name, threshold);

    if (mReading)
        return mReading->readRules(xml, name, definition, appended);
    RuleFileReader reader(*this, *mData);
    const int status = reader.readRules(xml, name, definition, appended);
    reader.finish();
    return status;
}

int ConstraintRefSet::skipRulesSet(const QString& constraintName, UlmarGenerics::XmlHelper& xml)
{
    QString listText;
    ZELK_STATUS(xml.readAttr("mFactorsList", listText, true));
    double unused = 0.0;
    ZELK_STATUS(readThreshold(xml, "RedFactor", constraintName, unused));
    ZELK_STATUS(readThreshold(xml, "GreenFactor", constraintName, unused));
    // Its rules are left unread: closing the element leaves them whole.
    return 0;
}

// ---- Writing

int ConstraintRefSet::writeToXML(UlmarGenerics::XmlHelper& xml)
{
    mData->rebuildKeys();
    ZELK_STATUS(writeSetProperties(mData.data(), xml));
    ConstraintDefSet* definitions = mData->constraintDefSet();
    const QStringList names = definitions ? definitions->data().getDefinitionMap().keys() : QStringList();
    for (int pass = 0; pass < 2; ++pass) {
        for (const QString& name : names) {
            // Constraints without a parent first, then the Leaves under a Parent.
            if (mData->hasNoParentConstraint(name) != (pass == 0))
                continue;
            if (!mData->shouldWriteRulesSet(name) || mData->getFactorsList(name).isEmpty())
                continue;
            IConstraintDef* definition = mData->getConstraintDef(name);
            if (definition && definition->data()->constraintTypeName() == QLatin1String("Leaf")) {
                if (IConstraintDef* parent = mData->getConstraintDef(definition->data()->group()))
                    mData->removeRedundantChildRules(parent);
            }
            ZELK_STATUS(writeRulesSet(xml, name));
        }
    }
    mData->setModified(QString(), false);
    return 0;
}

int ConstraintRefSet::writeRulesSet(UlmarGenerics::XmlHelper& xml, const QString& constraintName)
{
    ZELK_STATUS(xml.openNewNode("ConstraintRulesSet"));
    ZELK_STATUS(xml.writeAttr("mConstraintRef", constraintName));
    ZELK_STATUS(xml.writeAttr("mFactorsList", mData->getFactorsList(constraintName)));
    const double red =
        UlmarGenerics::Units::GenUlmarConvertUnits(mData->getRedFactor(constraintName), getUnits(), getUnits());
    ZELK_STATUS(xml.writeAttr("RedFactor", fixedText(red, 6)));
    const double green =
        UlmarGenerics::Units::GenUlmarConvertUnits(mData->getGreenFactor(constraintName), getUnits(), getUnits());
    ZELK_STATUS(xml.writeAttr("GreenFactor", fixedText(green, 6)));
    for (ConstraintRef* rule : mData->getOwnRules(constraintName)) {
        if (!rule)
            continue;
        ConstraintRefData* data = rule->data();
        ZELK_STATUS(xml.openNewNode("Rule"));
        ZELK_STATUS(xml.writeAttr("mValue", data->getValue()));
        ZELK_STATUS(xml.writeAttr("mUnits", UlmarGenerics::Units::enum2Name(data->getUnits())));
        ZELK_STATUS(rule->writeFactors(xml));
        ZELK_STATUS(xml.closeNewNode());
        data->setModified(QString(), false);
    }
    ZELK_STATUS(xml.closeNewNode());
    return 0;
}

int ConstraintRefSet::updateFactorOptions(const QString& factorName, const QStringList& newOptions)
{
    return RuleOptionMaintenance(this).updateFactorOptions(factorName, newOptions);
}

void ConstraintRefSet::onFactorChanged(QString& factorName, QStringList& optList)
{
    updateFactorOptions(factorName, optList);
}

} // namespace ZELK

namespace ZELK {

namespace {

const int kStoredUnits = UlmarGenerics::Units::NoUnits;

QStringList missingFrom(const QStringList& list, const QStringList& other)
{
    QStringList missing;
    for (const QString& item : list) {
        if (!other.contains(item))
            missing.append(item);
    }
    return missing;
}

} // namespace

RuleOptionMaintenance::RuleOptionMaintenance(ConstraintRefSet* ruleSet)
    : mRuleSet(ruleSet), mTables(twoDTablesOf(ruleSet))
{
}

RuleOptionMaintenance::~RuleOptionMaintenance() = default;

QStringList RuleOptionMaintenance::constraintNames() const
{
    ConstraintDefSet* definitions = mRuleSet->data()->constraintDefSet();
    return definitions ? definitions->data().getDefinitionMap().keys() : QStringList();
}

int RuleOptionMaintenance::updateFactorOptions(const QString& factor, const QStringList& newOptions)
{
    ZELK_CHECK(mRuleSet != nullptr);
    FactorDef* definition = mRuleSet->data()->getFactorDef(factor);
    ZELK_CHECK(definition != nullptr);
    return applyFactorOptions(factor, definition->getKeyOptions(), newOptions);
}

int RuleOptionMaintenance::applyFactorOptions(const QString& factor, const QStringList& oldOptions,
                                              const QStringList& newOptions)
{
    ZELK_CHECK(mRuleSet != nullptr);
    ConstraintRefSetData* store = mRuleSet->data();
    FactorDef* definition = store->getFactorDef(factor);
    ZELK_CHECK(definition != nullptr);

    // The removed options follow from what the factor actually took: a refused list leaves the
    // factor's options as they were, and their rules must stay.
    QString message;
    QStringList taken = definition->setOptions(newOptions, kStoredUnits, message);
    if (taken.isEmpty()) {
        const QStringList formatted = definition->getOptionsList(newOptions, kStoredUnits, kStoredUnits);
        if (formatted != oldOptions && newOptions != oldOptions) {
            gen__log_write("WARNING", "%s: options of %s refused: %s\n", "applyFactorOptions",
                           factor.toLocal8Bit().constData(), message.toLocal8Bit().constData());
            return recordStatus(StatusInternal, __FILE__, __LINE__);
        }
        taken = oldOptions;
    }

    const QStringList removed = missingFrom(oldOptions, taken);
    const QStringList added = missingFrom(taken, oldOptions);
    const bool rename = removed.size() == 1 && added.size() == 1;
    if (rename) {
        ZELK_STATUS(renameOptionInAll(factor, removed.first(), added.first()));
    } else {
        if (!removed.isEmpty() || !added.isEmpty())
            optionChangedConstraints().clear();
        ZELK_STATUS(removeOptionsFromAll(factor, removed));
        ZELK_STATUS(addOptionsToAll(factor, added));
    }
    store->rebuildKeys();
    if (!removed.isEmpty() && !rename)
        ZELK_STATUS(prune2DTables());
    store->setModified(QString(), true);
    return 0;
}

int RuleOptionMaintenance::renameOptionInAll(const QString& factor, const QString& oldOption, const QString& newOption)
{
    for (const QString& name : constraintNames())
        ZELK_STATUS(renameOptionInRules(mRuleSet->data()->getOwnRules(name), factor, oldOption, newOption));
    return 0;
}

int RuleOptionMaintenance::renameOptionInRules(const QList<ConstraintRef*>& rules, const QString& factor,
                                               const QString& oldOption, const QString& newOption)
{
    for (ConstraintRef* cRef : rules) {
        ZELK_CHECK_AS(cRef != nullptr, "cRef != 0", StatusInternal);
        cRef->data()->setFactorValue(factor, oldOption, newOption);
    }
    return 0;
}

bool RuleOptionMaintenance::isPackageTypePair(const QString& constraint, const QString& factor)
{
    return factor == QLatin1String("pkg_type") && mRuleSet->data()->getAffectingFactors(constraint, 2).size() == 2;
}

int RuleOptionMaintenance::removeOptionsFromAll(const QString& factor, const QStringList& removed)
{
    if (removed.isEmpty())
        return 0;
    for (const QString& name : constraintNames())
        ZELK_STATUS(removeOptionsFromConstraint(name, factor, removed));
    mRuleSet->data()->setModified(QString(), true);
    return 0;
}

int RuleOptionMaintenance::removeOptionsFromConstraint(const QString& constraint, const QString& factor,
                                                       const QStringList& removed)
{
    ConstraintRefSetData* store = mRuleSet->data();
    const QList<ConstraintRef*> ownRules = store->getOwnRules(constraint);
    const QStringList factorNames = store->getFactorNames(constraint);
    if (ownRules.isEmpty() || factorNames.isEmpty())
        return 0;
    if (isPackageTypePair(constraint, factor))
        optionChangedConstraints().append(constraint);
    if (factorNames.contains(factor)) {
        optionChangedConstraints().append(constraint);
        store->replaceRules(constraint, rulesWithoutOptions(ownRules, factor, removed));
    }
    return 0;
}

int RuleOptionMaintenance::addOptionsToAll(const QString& factor, const QStringList& added)
{
    if (added.isEmpty())
        return 0;
    ConstraintRefSetData* store = mRuleSet->data();
    const QStringList names = constraintNames();
    for (const QString& name : names) {
        if (store->hasNoParentConstraint(name))
            ZELK_STATUS(addOptionsToConstraint(name, factor, added));
    }
    for (const QString& name : names) {
        if (!store->hasNoParentConstraint(name))
            ZELK_STATUS(addOptionsToConstraint(name, factor, added));
    }
    store->setModified(QString(), true);
    return 0;
}

int RuleOptionMaintenance::addOptionsToConstraint(const QString& constraint, const QString& factor,
                                                  const QStringList& added)
{
    ConstraintRefSetData* store = mRuleSet->data();
    const QStringList factorNames = store->getFactorNames(constraint);
    if (factorNames.isEmpty())
        return 0;
    if (isPackageTypePair(constraint, factor))
        optionChangedConstraints().append(constraint);
    if (!factorNames.contains(factor))
        return 0;
    optionChangedConstraints().append(constraint);
    const QList<ConstraintRef*> ownRules = store->getOwnRules(constraint);
    QList<ConstraintRef*> newRules;
    if (!ownRules.isEmpty())
        newRules = rulesWithAddedOptions(ownRules, factor, added);
    else if (store->hasNoParentConstraint(constraint))
        newRules = buildRulesForFactors(constraint, factorNames);
    if (!newRules.isEmpty())
        store->replaceRules(constraint, newRules);
    return 0;
}

QList<ConstraintRef*> RuleOptionMaintenance::rulesWithoutOptions(const QList<ConstraintRef*>& rules,
                                                                 const QString& factor, const QStringList& removed)
{
    QList<ConstraintRef*> kept;
    if (rules.isEmpty() || removed.isEmpty())
        return kept;
    for (ConstraintRef* rule : rules) {
        if (!rule)
            continue;
        if (!removed.contains(rule->data()->getFactorValueText(factor, kStoredUnits)))
            kept.append(new ConstraintRef(*rule));
    }
    return kept;
}

QList<ConstraintRef*> RuleOptionMaintenance::rulesWithAddedOptions(const QList<ConstraintRef*>& rules,
                                                                   const QString& factor, const QStringList& added)
{
    QList<ConstraintRef*> result;
    if (rules.isEmpty() || added.isEmpty())
        return result;
    QMap<KeyType, ConstraintRef*> seen;
    for (ConstraintRef* rule : rules) {
        if (!rule || seen.contains(rule->data()->getRuleKey()))
            continue;
        result.append(new ConstraintRef(*rule));
        for (const QString& option : added) {
            auto* copy = new ConstraintRef(*rule);
            if (FactorRef* reference = copy->data()->getFactor(factor))
                reference->setValue(option);
            copy->data()->setValue(QStringLiteral("0.0"), true);
            const KeyType key = copy->data()->getRuleKey();
            if (seen.contains(key)) {
                delete copy;
                continue;
            }
            result.append(copy);
            seen.insert(key, copy);
        }
    }
    return result;
}

int RuleOptionMaintenance::prune2DTables()
{
    if (!mTables)
        return 0;
    ConstraintRefSetData* store = mRuleSet->data();
    const QList<KeyType> keys = store->getRuleKeys();
    for (const QString& name : constraintNames()) {
        if (!mTables->hasTables(name))
            continue;
        const int id = store->getConstraintId(name);
        QList<KeyType> ownKeys;
        for (const KeyType& key : keys) {
            if (id >= 0 && key.mConstraintId == static_cast<quint32>(id))
                ownKeys.append(key);
        }
        if (!ownKeys.isEmpty())
            mTables->pruneTables(name, ownKeys);
    }
    return 0;
}

QList<ConstraintRef*> RuleOptionMaintenance::buildRulesForFactors(const QString& constraint,
                                                                  const QStringList& factorNames)
{
    ConstraintRefHandler handler(mRuleSet);
    handler.setTables(mTables);
    return handler.buildRulesForFactors(constraint, factorNames);
}

// ================================================================================================
// ConstraintRefHandler
// ================================================================================================

namespace {

// Counts the values of a found by name in b; a matches b when every value of the shorter list
// is matched.
bool factorListMatches(const QList<FactorValue*>& a, const QList<FactorValue*>& b)
{
    int equal = 0;
    for (const FactorValue* value : a) {
        for (const FactorValue* other : b) {
            if (other->getName() == value->getName()) {
                if (other->getValue() == value->getValue())
                    ++equal;
                break;
            }
        }
    }
    return equal == (a.size() <= b.size() ? a.size() : b.size());
}

void deleteLists(QList<QList<FactorValue*>>& lists)
{
    for (QList<FactorValue*>& list : lists)
        qDeleteAll(list);
    lists.clear();
}

} // namespace

ConstraintRefHandler::ConstraintRefHandler(ConstraintRefSet* ruleSet)
    : mRuleSet(ruleSet), mTables(twoDTablesOf(ruleSet))
{
}

ConstraintRefHandler::~ConstraintRefHandler() = default;

bool ConstraintRefHandler::setConstraint(const QString& constraintName)
{
    mName = constraintName;
    mConstraintDef = mRuleSet ? mRuleSet->data()->getConstraintDef(constraintName) : nullptr;
    return isValid();
}

ConstraintRefHandler* ConstraintRefHandler::handlerFor(const QString& constraintName) const
{
    auto* handler = new ConstraintRefHandler(mRuleSet);
    handler->setTables(mTables);
    handler->setConstraint(constraintName);
    return handler;
}

QStringList ConstraintRefHandler::factorOptions(const QString& factor) const
{
    FactorDef* definition = mRuleSet->data()->getFactorDef(factor);
    return definition ? definition->getKeyOptions() : QStringList();
}

ConstraintRefHandler::FactorValueLists ConstraintRefHandler::factorValueLists()
{
    FactorValueLists lists;
    for (ConstraintRef* rule : mRuleSet->data()->getRules(mName)) {
        if (!rule)
            continue;
        QList<FactorValue*> values = rule->data()->getFactorValues(QStringList());
        if (!values.isEmpty())
            lists.append(values);
    }
    return lists;
}

int ConstraintRefHandler::setAffectingFactors(const QStringList& newNames, bool& changed)
{
    changed = false;
    ZELK_CHECK(isValid());
    ConstraintRefSetData* store = mRuleSet->data();
    const QStringList current = store->getFactorNames(mName);
    if (newNames.isEmpty()) {
        if (!current.isEmpty()) {
            const bool ok = clearAffectingFactors();
            if (!ok) {
                logFailedCheck("ok", __FILE__, __LINE__);
                return recordStatus(StatusInternal, __FILE__, __LINE__);
            }
            changed = true;
        }
        return 0;
    }
    if (newNames.size() > store->getAffectingFactors(mName, 0).size() + 7)
        return 876009;
    int areaFactors = 0;
    for (const QString& name : newNames) {
        FactorDef* definition = store->getFactorDef(name);
        if (definition && definition->getSupportedEntityTypes() == QStringList(QStringLiteral("Area")))
            ++areaFactors;
    }
    if (areaFactors >= 2)
        return 876010;

    FactorValueLists snapshot;
    const bool withTables = mTables && mTables->hasTables(mName);
    if (withTables)
        snapshot = factorValueLists();

    const QStringList detalization = store->getAffectingFactors(QString(), 0);
    QStringList removed;
    for (const QString& name : current) {
        if (!newNames.contains(name) && !detalization.contains(name))
            removed.append(name);
    }
    if (!removed.isEmpty()) {
        if (!removeFactorsFromRules(removed, false)) {
            deleteLists(snapshot);
            return 876008;
        }
        changed = true;
    }
    const QStringList now = store->getFactorNames(mName);
    QStringList added;
    for (const QString& name : newNames) {
        if (!now.contains(name))
            added.append(name);
    }
    if (!added.isEmpty()) {
        if (!addFactorsToRules(added)) {
            deleteLists(snapshot);
            return 876007;
        }
        changed = true;
    }
    propagateRemovalToChildren(removed);
    int status = 0;
    if (withTables)
        status = restore2DTables(snapshot);
    deleteLists(snapshot);
    if (status != 0)
        return recordStatus(status, __FILE__, __LINE__);
    return 0;
}

bool ConstraintRefHandler::clearAffectingFactors()
{
    ConstraintRefSetData* store = mRuleSet->data();
    if (mConstraintDef->data()->getConstraintType() == ConstraintType::Parent) {
        for (IConstraintDef* child : mConstraintDef->getChildren()) {
            const QString childName = child->data()->name();
            if (!store->getOwnRules(childName).isEmpty())
                store->removeConstraintRules(childName, true);
        }
    }
    removeFactorsFromRules(store->getFactorNames(mName), false);
    return store->removeConstraintRules(mName, true);
}

bool ConstraintRefHandler::removeFactorsFromRules(const QStringList& removed, bool clearAll)
{
    if (removed.isEmpty())
        return true;
    ConstraintRefSetData* store = mRuleSet->data();
    if (clearAll)
        return store->removeConstraintRules(mName, false);
    const QStringList current = store->getFactorNames(mName);
    for (const QString& factor : current)
        mRuleSet->removeFactor(mName, factor);
    QStringList remaining;
    for (const QString& factor : current) {
        if (!removed.contains(factor))
            remaining.append(factor);
    }
    return addFactorsOneByOne(remaining, QList<ConstraintRef*>());
}

bool ConstraintRefHandler::addFactorsToRules(const QStringList& added)
{
    if (added.isEmpty())
        return true;
    return guarded(false, [&] {
        ZELK_ASSERT(mConstraintDef != NULL);
        const QStringList detalization = mRuleSet->data()->getAffectingFactors(QString(), 0);
        QStringList csFactors;
        for (const QString& name : added) {
            if (detalization.contains(name))
                csFactors.append(name);
        }
        if (csFactors.isEmpty())
            return addFactorsOneByOne(added, mRuleSet->data()->getRules(mName));
        const QStringList& factorNames = added;
        ZELK_ASSERT(factorNames.size() == csFactors.size());
        // The rules built from the full value map are this handler's; the extended ones are new.
        const QList<ConstraintRef*> baseRules = buildRulesFromFullMap();
        const bool added_ = addFactorsOneByOne(added, baseRules);
        qDeleteAll(baseRules);
        return added_;
    });
}

QList<ConstraintRef*> ConstraintRefHandler::buildRulesFromFullMap()
{
    ConstraintRefSetData* store = mRuleSet->data();
    ConstraintDefSet* definitions = store->constraintDefSet();
    IConstraintDef* base = mConstraintDef;
    if (definitions && definitions->isUngrouped(mName)) {
        if (IConstraintDef* parent = store->getConstraintDef(mConstraintDef->data()->group()))
            base = parent;
    }
    const quint32 baseId = base->data()->getId();
    const QMap<KeyType, ConstraintRef*> full = store->getFullValueMap(mName);
    QList<ConstraintRef*> generated = buildRulesForFactors(mName, store->getFactorNames(mName));
    QList<ConstraintRef*> copies;
    for (ConstraintRef* g : generated) {
        const KeyType key = g->data()->getRuleKey();
        KeyType baseKey = key;
        baseKey.mConstraintId = baseId;
        ConstraintRef* giver = full.contains(key) ? full.value(key) : full.value(baseKey, nullptr);
        if (!full.contains(key) && !full.contains(baseKey))
            continue;
        ConstraintRef* parentCRef = giver;
        ZELK_ASSERT(parentCRef != NULL);
        auto* copy = new ConstraintRef(*g);
        copy->data()->setValue(giver->data()->getStoredValueText(), false);
        copies.append(copy);
    }
    qDeleteAll(generated);
    return copies;
}

bool ConstraintRefHandler::addFactorsOneByOne(const QStringList& factors, QList<ConstraintRef*> rules)
{
    ConstraintRefSetData* store = mRuleSet->data();
    for (const QString& factor : factors) {
        const QStringList options = factorOptions(factor);
        mRuleSet->addFactor(mName, factor, false);
        bool success = false;
        if (rules.isEmpty()) {
            success = storeRules(createRulesForFactor(mName, factor, options, false));
        } else {
            success = storeRules(extendRules(factor, rules, options, false));
            if (success && mConstraintDef->data()->getConstraintType() != ConstraintType::Leaf) {
                for (IConstraintDef* child : mConstraintDef->getChildren()) {
                    const QString childName = child->data()->name();
                    const QList<ConstraintRef*> own = store->getOwnRules(childName);
                    if (own.isEmpty())
                        continue;
                    std::unique_ptr<ConstraintRefHandler> childHandler(handlerFor(childName));
                    mRuleSet->addFactor(childName, factor, false);
                    childHandler->storeRules(childHandler->extendRules(factor, own, options, false));
                }
            }
        }
        if (!success) {
            guarded(0, [] {
                const bool success = false;
                ZELK_ASSERT(success == true);
                return 0;
            });
            return false;
        }
        rules = store->getRules(mName);
    }
    return true;
}

void ConstraintRefHandler::initNewRule(ConstraintRef* rule, const QString& constraintName, bool)
{
    ConstraintRefData* data = rule->data();
    data->setName(constraintName);
    IConstraintDef* definition = mRuleSet->data()->getConstraintDef(constraintName);
    data->setConstraintDef(definition);
    const bool mil = definition && definition->data()->valueTypeName() == QLatin1String("mil");
    data->setUnits(mil ? UlmarGenerics::Units::Mil : UlmarGenerics::Units::NoUnits);
    data->setValue(QString(), true);
}

bool ConstraintRefHandler::addFactorValue(const QString& factor, const QString& value, ConstraintRef* rule, bool)
{
    FactorDef* definition = mRuleSet->data()->getFactorDef(factor);
    if (!definition)
        return false;
    auto* factorRef = new FactorRef(rule, definition, value);
    if (rule->data()->appendFactor(factorRef, true) == 1)
        return true;
    delete factorRef;
    return false;
}

QList<ConstraintRef*> ConstraintRefHandler::createRulesForFactor(const QString& constraintName, const QString& factor,
                                                                 const QStringList& options, bool mark)
{
    QList<ConstraintRef*> rules;
    for (const QString& option : options) {
        auto* rule = new ConstraintRef(mRuleSet);
        initNewRule(rule, constraintName, mark);
        if (!addFactorValue(factor, option, rule, mark)) {
            delete rule;
            qDeleteAll(rules);
            guarded(0, [] {
                const bool success = false;
                ZELK_ASSERT(success == true);
                return 0;
            });
            return QList<ConstraintRef*>();
        }
        rules.append(rule);
    }
    return rules;
}

QList<ConstraintRef*> ConstraintRefHandler::extendRules(const QString& factor, const QList<ConstraintRef*>& rules,
                                                        const QStringList& options, bool mark)
{
    if (options.isEmpty()) {
        QList<ConstraintRef*> copies;
        for (ConstraintRef* rule : rules)
            copies.append(new ConstraintRef(*rule));
        return copies;
    }
    QList<ConstraintRef*> extended;
    for (const QString& option : options) {
        for (ConstraintRef* rule : rules) {
            auto* copy = new ConstraintRef(*rule);
            if (addFactorValue(factor, option, copy, mark))
                extended.append(copy);
            else
                delete copy;
        }
    }
    return extended;
}

bool ConstraintRefHandler::storeRules(const QList<ConstraintRef*>& rules)
{
    ConstraintRefSetData* store = mRuleSet->data();
    if (!store->constraintDefSet() || !store->factorDefSet() || rules.isEmpty()) {
        qDeleteAll(rules);
        return false;
    }
    return store->replaceRules(mName, rules);
}

bool ConstraintRefHandler::propagateRemovalToChildren(const QStringList& removed)
{
    if (removed.isEmpty() || mConstraintDef->data()->getConstraintType() == ConstraintType::Leaf)
        return true;
    ConstraintRefSetData* store = mRuleSet->data();
    for (IConstraintDef* child : mConstraintDef->getChildren()) {
        const QString childName = child->data()->name();
        if (!store->getOwnRules(childName).isEmpty())
            store->removeConstraintRules(childName, false);
    }
    return true;
}

QList<ConstraintRef*> ConstraintRefHandler::buildRulesForFactors(const QString& constraintName,
                                                                 const QStringList& factorNames)
{
    ConstraintDefSet* definitions = mRuleSet ? mRuleSet->data()->constraintDefSet() : nullptr;
    const bool mark = definitions && definitions->isUngrouped(constraintName);
    QList<ConstraintRef*> rules;
    for (int i = 0; i < factorNames.size(); ++i) {
        const QStringList options = factorOptions(factorNames.at(i));
        QList<ConstraintRef*> next = i == 0 ? createRulesForFactor(constraintName, factorNames.at(i), options, mark)
                                            : extendRules(factorNames.at(i), rules, options, mark);
        if (i > 0)
            qDeleteAll(rules);
        rules = next;
        if (rules.isEmpty())
            return rules;
    }
    return rules;
}

int ConstraintRefHandler::restore2DTables(const FactorValueLists& snapshot)
{
    ZELK_CHECK_AS(mTables != nullptr, "constraints2dTables != 0", StatusInternal);
    QStringList names(mName);
    if (mConstraintDef->data()->getConstraintType() != ConstraintType::Leaf) {
        for (IConstraintDef* child : mConstraintDef->getChildren())
            names.append(child->data()->name());
    }
    FactorValueLists now = factorValueLists();
    bool copy = true;
    if (snapshot.size() == now.size()) {
        QSet<int> recorded;
        bool corresponds = true;
        for (const QList<FactorValue*>& s : snapshot) {
            for (int j = 0; j < now.size(); ++j) {
                if (s.size() == now.at(j).size() && factorListMatches(s, now.at(j))) {
                    if (recorded.contains(j))
                        corresponds = false;
                    recorded.insert(j);
                }
            }
        }
        if (corresponds && recorded.size() == snapshot.size()) {
            deleteLists(now);
            return 0;
        }
        copy = false;
    }
    if (copy) {
        for (const QList<FactorValue*>& n : now) {
            for (const QList<FactorValue*>& s : snapshot) {
                if (!factorListMatches(n, s))
                    continue;
                for (const QString& name : names)
                    mTables->copyTable(name, s, n);
                break;
            }
        }
    }
    for (const QList<FactorValue*>& s : snapshot) {
        for (const QString& name : names)
            mTables->removeTable(name, s);
    }
    deleteLists(now);
    return 0;
}

// ================================================================================================
// ParentChildConstraintHandler
// ================================================================================================

ParentChildConstraintHandler::~ParentChildConstraintHandler() = default;

void ParentChildConstraintHandler::setConstraint(ConstraintRefSet* ruleSet, IConstraintDef* definition)
{
    mRuleSet = ruleSet;
    mConstraintDef = definition;
    mRules.clear();
    mCollectedRules.clear();
}

bool ParentChildConstraintHandler::addMissingFactors()
{
    return guarded(false, [&] {
        ZELK_ASSERT(mConstraintDef != NULL);
        ZELK_ASSERT(mRuleSet != NULL);
        ConstraintRefSetData* store = mRuleSet->data();
        const QString name = mConstraintDef->data()->name();
        const QStringList factorNames = store->getFactorNames(name);
        if (factorNames.isEmpty())
            return true;
        const QStringList detalization = mConstraintDef->data()->getConstraintType() == ConstraintType::Leaf
                                             ? store->getAffectingFactors(name, 1)
                                             : store->getCommonAffectingFactors(name, 1);
        const QStringList missing = missingFrom(detalization, factorNames);
        if (!missing.isEmpty()) {
            ConstraintRefHandler handler(mRuleSet);
            handler.setConstraint(name);
            bool changed = false;
            const int status = handler.setAffectingFactors(factorNames + missing, changed);
            if (status != 0 && status != 876009)
                raiseStatus(status, __FILE__, __LINE__);
        }
        return true;
    });
}

bool ParentChildConstraintHandler::collectChildRules()
{
    if (!mConstraintDef || !mRuleSet)
        return false;
    return guarded(false, [&] {
        ConstraintRefSetData* store = mRuleSet->data();
        const QString name = mConstraintDef->data()->name();
        mRules = store->getRules(name);
        if (mRules.isEmpty())
            return false;
        QMap<KeyType, ConstraintRef*> byKey;
        for (ConstraintRef* rule : mRules) {
            IConstraintDef* own = rule->data()->getConstraintDef();
            if (!own || own->data()->getConstraintType() != ConstraintType::Leaf) {
                // Inherited from the Parent: a copy, so that the Leaf may own it.
                auto* copy = new ConstraintRef(*rule);
                byKey.insert(copy->data()->getRuleKey(), copy);
            } else {
                byKey.insert(rule->data()->getRuleKey(), rule);
            }
        }
        const QStringList ownFactors = store->getOwnFactorNames(name);
        QList<ConstraintRef*> result;
        if (ownFactors.isEmpty()) {
            result = byKey.values();
        } else {
            IConstraintDef* cd = store->getConstraintDef(mConstraintDef->data()->group());
            ZELK_ASSERT(cd != NULL);
            QMap<KeyType, ConstraintRef*> fullMap = byKey;
            for (ConstraintRef* rule : store->getRules(cd->data()->name())) {
                const KeyType key = rule->data()->getRuleKey();
                if (!fullMap.contains(key))
                    fullMap.insert(key, rule);
            }
            ConstraintRefHandler handler(mRuleSet);
            QList<ConstraintRef*> generated = handler.buildRulesForFactors(name, store->getFactorNames(name));
            QMap<KeyType, ConstraintRef*> ordered;
            for (ConstraintRef* g : generated) {
                KeyType key = g->data()->getRuleKey();
                ConstraintRef* parentCRef = fullMap.value(key, nullptr);
                if (!fullMap.contains(key)) {
                    key = g->data()->getRuleKey(ownFactors);
                    key.mConstraintId = cd->data()->getId();
                    ZELK_ASSERT(fullMap.contains(key));
                    parentCRef = fullMap.value(key, nullptr);
                }
                ZELK_ASSERT(parentCRef != NULL);
                g->data()->setValue(parentCRef->data()->getStoredValueText(), false);
                ordered.insert(g->data()->getRuleKey(), g);
            }
            // The copies made above that no generated rule replaced are not handed out.
            for (ConstraintRef* rule : std::as_const(byKey)) {
                if (!mRules.contains(rule))
                    delete rule;
            }
            result = ordered.values();
        }
        for (ConstraintRef* rule : result) {
            rule->data()->setConstraintDef(mConstraintDef);
            rule->data()->setName(name);
            mCollectedRules.append(rule);
        }
        return true;
    });
}

} // namespace ZELK
