/*
 * Reads category definitions from XML and answers questions about them by category name,
 * constraint or action. A read passes from CategoryDefSet through its data object to one
 * CategoryDef per element, whose record fills its fields through property objects and then derives
 * the layer filter and range type. Layer checks take the record's filter or that of its action,
 * found through the model context, and share one process-wide cache of parsed filters. Constraint
 * names are compared exactly in getCategoriesOfConstraint and getConstraintsOfActions, but without
 * regard to case in the classifier, entity type and range type lookups.
 */
#include "zelk_categorydef.h"

#include <QHash>
#include <QtAlgorithms>

#include <cstring>

#include "BaseProperty.h"
#include "DoubleProperty.h"
#include "TextProperty.h"
#include "UtilHelpers.h"
#include "XmlHelper.h"
#include "gen_base_low.h"
#include "kbn_job_model.h"
#include "zelk_errors.h"
#include "zelk_modelcontext.h"

namespace ZELK {

namespace {

using UlmarGenerics::Properties::BaseProperty;
using UlmarGenerics::Properties::DoubleProperty;
using UlmarGenerics::Properties::TextProperty;

constexpr int E_OK = 0;
const QString kNone = QStringLiteral("None");

// Only the exact spelling "None" is turned into an empty text here; "none" comes through
// unchanged, which is why appendClassifiersOf tests for it again.
QString withoutNone(const QString& classifier) { return classifier == kNone ? QString() : classifier; }

// The action that runs a category; null when there is no action set or no such action.
DfmAction* actionOf(const CategoryDefData& category)
{
    DfmActionSet* actions = modelContext().getActionSet();
    return actions ? actions->getAction(category.getActionId()) : nullptr;
}

} // namespace

// ---- Virtual category groups --------------------------------------------------------------

VirtualCategoryGroup::VirtualCategoryGroup(const QString& name, const QStringList& names, const QStringList& shortNames)
    : mName(name), mNames(names), mShortNames(shortNames)
{
}

VirtualCategoryGroup::~VirtualCategoryGroup() = default;

QString VirtualCategoryGroup::getName() const { return mName; }

QStringList VirtualCategoryGroup::getNames() const { return mNames; }

QStringList VirtualCategoryGroup::getShortNames() const { return mShortNames; }

IVirtualCategoryHandler::~IVirtualCategoryHandler() = default;

VirtualCategoryGroup* VirtualCategoryHandler::getGroupBySecondName(const QString& name)
{
    return mBySecondName.value(name, nullptr);
}

VirtualCategoryGroup* VirtualCategoryHandler::getGroupByFirstName(const QString& name)
{
    return mByFirstName.value(name, nullptr);
}

VirtualCategoryGroup* VirtualCategoryHandler::findGroup(const QString& groupName)
{
    // Only the second-name map is searched, so a group registered with an empty short name list is
    // not found here, though getGroupByFirstName still finds it.
    for (VirtualCategoryGroup* group : std::as_const(mBySecondName))
        if (group->getName().compare(groupName, Qt::CaseInsensitive) == 0)
            return group;
    return nullptr;
}

void VirtualCategoryHandler::addVirtualGroup(VirtualCategoryGroup* group)
{
    if (!group)
        return;
    // Replacement works name by name: after group A with names x and y, then group B with name y,
    // x still leads to A and y to B.
    for (const QString& name : group->getNames())
        mByFirstName.insert(name, group);
    for (const QString& name : group->getShortNames())
        mBySecondName.insert(name, group);
}

// ---- One category -------------------------------------------------------------------------

CategoryDefData::CategoryDefData() : UlmarGenerics::UnitsSensitiveEntity(0) {}

CategoryDefData::~CategoryDefData() = default;

void CategoryDefData::getProperties(QList<BaseProperty*>& properties)
{
    // The names as literals: a large set's reading makes these for each of its categories.
    properties.reserve(properties.size() + 13);
    // Each property is given the address of a field, so reading the properties fills the record
    // directly and the record must outlive them. The numeric mRangeType is not among them:
    // readFromXML derives it from the text stored under "mRangeType".
    properties << new TextProperty(QStringLiteral("mName"), &mName)
               << new TextProperty(QStringLiteral("mDisplayName"), &mDisplayName)
               << new TextProperty(QStringLiteral("mDesc"), &mDesc)
               << new TextProperty(QStringLiteral("mLayerFilter"), &mLayerFilter)
               << new TextProperty(QStringLiteral("mActionID"), &mActionID)
               << new TextProperty(QStringLiteral("mFirstClassifier"), &mFirstClassifier)
               << new TextProperty(QStringLiteral("mSecondClassifier"), &mSecondClassifier)
               << new TextProperty(QStringLiteral("mThirdClassifier"), &mThirdClassifier)
               << new TextProperty(QStringLiteral("mDPRSGroups"), &mDPRSGroups)
               << new TextProperty(QStringLiteral("mConstraintRefName"), &mConstraintRefName)
               << new TextProperty(QStringLiteral("mRangeType"), &mRangeTypeName)
               << new DoubleProperty(QStringLiteral("mDefaultValue"), &mDefaultValue, getUnits())
               << new TextProperty(QStringLiteral("mTest"), &mTest);
}

int CategoryDefData::readFromXML(UlmarGenerics::XmlHelper& xml)
{
    return forEachChildElement(xml, [&](const QString& node) {
        if (node.compare(BaseProperty::getNODE_PROPS(), Qt::CaseInsensitive) == 0) {
            ZELK_STATUS(readOwnProperties(*this, xml));
            // Both derived values need the properties just read, so these steps have to follow
            // readOwnProperties.
            mLayerFilter = normalizeLayerFilter(mLayerFilter);
            // The present value is the fallback, so in a new record an empty or unknown name
            // leaves Increasing, not Undefined.
            mRangeType = rangeTypeFromName(mRangeTypeName, mRangeType);
        }
        return 0;
    });
}

int CategoryDefData::writeToXML(UlmarGenerics::XmlHelper&) { return 0; }

QString CategoryDefData::normalizeLayerFilter(const QString& filter)
{
    // A part without "=" keeps its dot: ".type=signal;.top" becomes "type=signal&.top". An empty
    // filter splits into one empty part and joins back to an empty text, so getLayerFilter still
    // falls back to the action.
    QStringList parts = filter.split(';');
    for (QString& part : parts)
        if (part.startsWith('.') && part.contains('='))
            part.remove(0, 1);
    return parts.join('&');
}

int CategoryDefData::rangeTypeFromName(const QString& name, int fallback)
{
    // The position in this table is the enum value, so the order must match RangeType: "ALL_RED"
    // matches entry 2 and gives all_red. A new range type needs a name here and a new upper bound
    // in the loop.
    static const char* const names[] = {"Increasing", "Decreasing", "all_red", "all_blue"};
    for (int type = Increasing; type <= all_blue; ++type)
        if (name.compare(QLatin1String(names[type]), Qt::CaseInsensitive) == 0)
            return type;
    return fallback;
}

QString CategoryDefData::getFirstClassifier() const { return withoutNone(mFirstClassifier); }

QString CategoryDefData::getSecondClassifier() const { return withoutNone(mSecondClassifier); }

QString CategoryDefData::getThirdClassifier() const { return withoutNone(mThirdClassifier); }

QStringList CategoryDefData::getDPRSGroups() const { return withoutNone(mDPRSGroups).split('|'); }

QString CategoryDefData::getLayerFilter() const
{
    // A stored filter wins without the action being looked up, so a category that has one can be
    // checked even when its action is missing.
    if (!mLayerFilter.isEmpty())
        return mLayerFilter;
    DfmAction* action = actionOf(*this);
    if (!isPresent(action))
        failAssertion("L_PTR(action)", __FILE__, __LINE__);
    return action->getLayersFilterValue();
}

namespace {
// Parsing a filter text costs several times more than checking a layer against it, the parse
// reads nothing but the text, and a database holds few distinct texts: each is parsed once. Null
// when the text cannot be parsed; failed says which step failed (1 the set-up, 2 the parse).
const KbnLayerFilter* knownLayerFilter(const QString& text, int& failed)
{
    // The key is the exact text, so two spellings of the same filter are parsed separately. Failed
    // texts are not stored and are tried again at the next call. The returned pointer leads into
    // the hash, and a later insertion may move the entries, so callers must use or copy the filter
    // before another text is looked up.
    static QHash<QString, KbnLayerFilter> parsed;
    const auto found = parsed.constFind(text);
    if (found != parsed.constEnd())
        return &*found;
    KbnLayerFilter filter;
    std::memset(&filter, 0, sizeof(filter));
    if (kbn__lst_filter_init_default(&filter) != E_OK) {
        failed = 1;
        return nullptr;
    }
    // The converted bytes are a temporary that lasts until the end of this condition, which covers
    // the call; a pointer to them must not be kept beyond it.
    if (kbn__lst_filter_from_text(text.toLocal8Bit().constData(), -1, &filter) != E_OK) {
        failed = 2;
        return nullptr;
    }
    return &*parsed.insert(text, filter);
}

const KbnLayerFilter& parsedLayerFilter(const QString& text)
{
    int failed = 0;
    const KbnLayerFilter* filter = knownLayerFilter(text, failed);
    // The two checks carry the same message but different line numbers, so a report tells a failed
    // set-up from a failed parse.
    if (!filter && failed == 1)
        failAssertion("status == E_OK", __FILE__, __LINE__);
    if (!filter)
        failAssertion("status == E_OK", __FILE__, __LINE__);
    return *filter;
}
} // namespace

bool CategoryDefData::acceptsLayer(int layerId) const
{
    return guarded(false, [&] {
        const QString text = getLayerFilter();
        // An empty text accepts every layer and returns before the parser, so it never enters the
        // cache.
        if (text.isEmpty())
            return true;
        const KbnLayerFilter& filter = parsedLayerFilter(text);
        int accepted = 0;
        // The status says whether the check itself worked and accepted holds its answer, so a
        // failed check is reported instead of passing for a rejected layer.
        const int status = kbn__lst_filter_check_id(layerId, &filter, &accepted);
        if (status != E_OK)
            failAssertion("status == E_OK", __FILE__, __LINE__);
        return accepted != 0;
    });
}

bool CategoryDefData::resolveLayerFilter(QString& text, KbnLayerFilter& filter) const
{
    // Tested first because getLayerFilter would raise its assertion for a missing action, while
    // this method has to fail silently.
    if (mLayerFilter.isEmpty() && !isPresent(actionOf(*this)))
        return false;
    text = getLayerFilter();
    // Success with an empty text leaves filter untouched, so a caller must look at text before
    // using filter.
    if (text.isEmpty())
        return true;
    int failed = 0;
    const KbnLayerFilter* parsed = knownLayerFilter(text, failed);
    if (parsed)
        filter = *parsed;
    return parsed != nullptr;
}

CategoryDef::CategoryDef() : mData(new CategoryDefData()) {}

CategoryDef::~CategoryDef() = default;

int CategoryDef::readFromXML(UlmarGenerics::XmlHelper& xml) { return mData->readFromXML(xml); }

int CategoryDef::writeToXML(UlmarGenerics::XmlHelper&) { return 0; }

// ---- The set ------------------------------------------------------------------------------

CategoryDefSetData::CategoryDefSetData() : mHandler(new VirtualCategoryHandler()) {}

// One delete for each stored value, so the same category must not be appended twice.
CategoryDefSetData::~CategoryDefSetData() { qDeleteAll(mCategories); }

int CategoryDefSetData::readFromXML(UlmarGenerics::XmlHelper& xml)
{
    return forEachChildElement(xml, [&](const QString& node) -> int {
        if (node.compare("CategoryDef", Qt::CaseInsensitive) == 0) {
            // The pointer owns the category until append has taken it; an early return before
            // release destroys it, and releasing later than append avoids losing it.
            std::unique_ptr<CategoryDef> category(new CategoryDef());
            ZELK_STATUS(category->readFromXML(xml));
            if (!append(category.get())) {
                logFailedCheck("append(catDef) == true", __FILE__, __LINE__);
                return recordStatus(StatusInternal, __FILE__, __LINE__);
            }
            category.release();
        }
        return 0;
    });
}

bool CategoryDefSetData::append(CategoryDef* category)
{
    if (!category)
        return false;
    // The key is the name the record has at this moment, so a category must be read before it is
    // appended; a later change of name would not move it.
    mCategories.insert(category->getData().getName(), category);
    return true;
}

QList<CategoryDef*> CategoryDefSetData::getCategories(const QString& name, bool exact) const
{
    // The exact search looks up the key, while the other one walks the whole map in name order. An
    // empty text is contained in every name and so gives all categories.
    if (exact)
        return mCategories.values(name);
    QList<CategoryDef*> found;
    for (auto it = mCategories.constBegin(); it != mCategories.constEnd(); ++it)
        if (it.key().contains(name, Qt::CaseSensitive))
            found << it.value();
    return found;
}

int CategoryDefSetData::getCategoriesOfConstraint(const QString& constraintName, QList<CategoryDef*>& list) const
{
    for (CategoryDef* category : mCategories)
        if (category->getData().getConstraintRefName() == constraintName && !list.contains(category))
            list << category;
    // The size includes what the caller had in the list before: two earlier entries and one new
    // match give 3.
    return static_cast<int>(list.size());
}

namespace {

void appendClassifiersOf(const CategoryDefData& data, QStringList& list)
{
    for (const QString& classifier :
         {data.getFirstClassifier(), data.getSecondClassifier(), data.getThirdClassifier()}) {
        // The repeat test also covers entries already in the caller's list, and the first spelling
        // stays: "Via" followed by "VIA" leaves only "Via".
        if (classifier.isEmpty() || classifier == "*" || classifier.compare(kNone, Qt::CaseInsensitive) == 0 ||
            list.contains(classifier, Qt::CaseInsensitive))
            continue;
        list << classifier;
    }
}

bool sameConstraint(const CategoryDefData& data, const QString& constraintName)
{
    return data.getConstraintRefName().compare(constraintName, Qt::CaseInsensitive) == 0;
}

// The ASCII lowercase of an all-ASCII name; false for another name.
bool asciiLower(const QString& name, QByteArray& lower)
{
    lower.resize(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        // On a false answer lower is only partly filled and must not be used as a key.
        if (c >= 0x80)
            return false;
        lower[i] = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return true;
}

} // namespace

void CategoryDefSetData::getClassifiersOfConstraint(const QString& constraintName, QStringList& list) const
{
    for (const CategoryDef* category : mCategories)
        if (sameConstraint(category->getData(), constraintName))
            appendClassifiersOf(category->getData(), list);
}

// The index keeps plain pointers, so the set must outlive it, and categories appended later are
// not seen. Each position goes into exactly one of the two lists, in rising order, which the merge
// in appendClassifiers relies on.
CategoryDefSetData::ClassifierIndex::ClassifierIndex(const CategoryDefSetData& set)
{
    QByteArray lower;
    for (const CategoryDef* category : set.mCategories) {
        const int position = int(mOrdered.size());
        mOrdered.push_back(category);
        if (asciiLower(category->getData().getConstraintRefName(), lower))
            mAscii[lower].push_back(position);
        else
            mOthers.push_back(position);
    }
}

void CategoryDefSetData::ClassifierIndex::appendClassifiers(const QString& constraintName, QStringList& list) const
{
    QByteArray lower;
    // A name outside ASCII can still equal an ASCII one when case is ignored, as the Kelvin sign
    // folds to "k", so the hash cannot answer and every category is compared.
    if (!asciiLower(constraintName, lower)) {
        for (const CategoryDef* category : mOrdered)
            if (sameConstraint(category->getData(), constraintName))
                appendClassifiersOf(category->getData(), list);
        return;
    }
    // The indexed matches and the others that match, merged back into the set's order.
    static const std::vector<int> none;
    const auto found = mAscii.constFind(lower);
    // The shared empty vector lets both branches give a reference to a lasting object, so no match
    // list is copied.
    const std::vector<int>& matches = found == mAscii.constEnd() ? none : found.value();
    size_t m = 0;
    size_t o = 0;
    // Takes the lower position each time: with matches 1 and 4 and other 2, the order is 1, 2, 4.
    // The order counts because appendClassifiersOf keeps the first spelling of a repeated
    // classifier.
    while (m < matches.size() || o < mOthers.size()) {
        if (o == mOthers.size() || (m < matches.size() && matches[m] < mOthers[o])) {
            appendClassifiersOf(mOrdered[size_t(matches[m++])]->getData(), list);
            continue;
        }
        const CategoryDefData& data = mOrdered[size_t(mOthers[o++])]->getData();
        if (sameConstraint(data, constraintName))
            appendClassifiersOf(data, list);
    }
}

int CategoryDefSetData::getEntityTypeOfConstraint(const QString& constraintName) const
{
    DfmActionSet* actions = modelContext().getActionSet();
    if (!actions)
        return EntityType::EntityUndefined;
    int constraintEntity = EntityType::EntityUndefined;
    bool first = true;
    for (const CategoryDef* category : mCategories) {
        const CategoryDefData& data = category->getData();
        if (data.getConstraintRefName().compare(constraintName, Qt::CaseInsensitive) != 0)
            continue;
        DfmAction* action = actions->getAction(data.getActionId());
        // One missing action makes the whole answer undefined, even when earlier categories had
        // already settled on a type.
        if (!action)
            return EntityType::EntityUndefined;
        const int categoryEntity = action->isSingleRun() ? EntityType::EntityStep : EntityType::EntityLayer;
        // The first matching category sets the type and the later ones are only compared with it.
        if (first) {
            constraintEntity = categoryEntity;
            first = false;
        } else if (constraintEntity != categoryEntity) {
            failAssertion("constraintEntity == categoryEntity", __FILE__, __LINE__);
        }
    }
    return constraintEntity;
}

int CategoryDefSetData::getRangeTypeOfConstraint(const QString& constraintName) const
{
    int rangeType = CategoryDefData::Undefined;
    bool first = true;
    for (const CategoryDef* category : mCategories) {
        const CategoryDefData& data = category->getData();
        if (data.getConstraintRefName().compare(constraintName, Qt::CaseInsensitive) != 0)
            continue;
        if (first) {
            rangeType = data.getRangeType();
            first = false;
        } else if (data.getRangeType() != rangeType) {
            // One differing category settles the answer: Increasing, Increasing, all_red gives
            // Undefined, the same value as for a constraint without categories.
            return CategoryDefData::Undefined;
        }
    }
    return rangeType;
}

QStringList CategoryDefSetData::getConstraintsOfActions(const QStringList& actionNames) const
{
    QStringList constraints;
    for (const CategoryDef* category : mCategories) {
        const CategoryDefData& data = category->getData();
        // Both comparisons are exact, so "Gap" and "gap" stay two entries here although the
        // classifier and type lookups treat them as one constraint.
        if (actionNames.contains(data.getActionId()) && !constraints.contains(data.getConstraintRefName()))
            constraints << data.getConstraintRefName();
    }
    return constraints;
}

void CategoryDefSetData::addVirtualGroup(VirtualCategoryGroup* group) { mHandler->addVirtualGroup(group); }

CategoryDefSet::CategoryDefSet() : mData(new CategoryDefSetData()) { setTag("CategoryDefSet"); }

CategoryDefSet::~CategoryDefSet() = default;

// Replacing the data object deletes the categories, so references from getData and category
// pointers taken earlier end here. Virtual groups themselves survive, but have to be registered
// again with the new handler.
void CategoryDefSet::clear() { mData = std::make_unique<CategoryDefSetData>(); }

// Adds to what is already held: a second read without clear would leave each category in the map
// twice, since equal names do not replace each other.
int CategoryDefSet::readFromXML(UlmarGenerics::XmlHelper& xml) { return mData->readFromXML(xml); }

int CategoryDefSet::writeToXML(UlmarGenerics::XmlHelper&) { return 0; }

} // namespace ZELK
