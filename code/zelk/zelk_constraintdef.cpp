/*
 * Reads constraint definitions and the rules that give them values, keeps both in memory and
 * writes the rules back. The definition set has to be filled first, because a rule finds its value
 * type, id and group there. Rule elements then come in by walking the XML or from a parsed
 * document, and both ways meet in startRulesSet and a RuleFileReader. A rule's record holds its
 * value and factor references and turns them, in the order of the constraint's factor list, into
 * the key its store works with. Reading and editing mark the store as modified, and a completed
 * read or write of the whole set takes the mark off.
 */
#include "zelk_constraintdef.h"

#include <QFile>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QVarLengthArray>
#include <QtAlgorithms>
#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <iterator>
#include <memory>
#include <numeric>
#include <typeinfo>
#include <unistd.h>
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
#include "zelk_categorydef.h"
#include "zelk_errors.h"
#include "zelk_factordef.h"
#include "zelk_modelcontext.h"
#include "zelk_rulefilereader.h"
#include "zelk_rulehelpers.h"
#include "zelk_storage.h"
#include "zelk_xmldocument.h"

namespace ZELK {

using namespace rulehelpers;

namespace {

using UlmarGenerics::Properties::BaseProperty;
using UlmarGenerics::Properties::DoubleProperty;
using UlmarGenerics::Properties::TextProperty;

// Every "Constraint" element read takes the next number; never reset, so a second read in the
// same process goes on counting.
quint32 nextConstraintId = 1;

// Compared exactly, case included, with the type text the definition file gave, not with the
// numeric type that readFromXML derives from it.
const QString kParentTypeName = QStringLiteral("Parent");
const QString kLeafTypeName = QStringLiteral("Leaf");

// The name becomes part of a ".str" path, so it has to stay one file name inside its folder.
bool isFileNameSafe(const QString& name)
{
    // One pass: asked for every constraint whenever a tree of them is filled.
    QChar previous;
    // Refuses both slashes and two dots in a row, so "../x" and "a..b" fail, while single dots
    // pass: names such as ".red_x" need them.
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || (c == QLatin1Char('.') && previous == c))
            return false;
        previous = c;
    }
    return true;
}

// Said once per name and folder: the texts are asked for at every repaint of a list.
void reportUnsafeName(const QString& name, const QString& folderWord)
{
    // Held by pointer and not destroyed at exit, so a text asked for while other statics are being
    // torn down still finds it.
    static QSet<QString>* const reported = new QSet<QString>();
    // The folder word is part of the key, so one name can be reported once for the display names
    // and once for the descriptions.
    const QString key = folderWord + '/' + name;
    if (reported->contains(key))
        return;
    reported->insert(key);
    gen__log_write("WARNING", "Constraint name \"%s\" cannot name a file of %s; its stored text is used\n",
                   name.toLocal8Bit().constData(), folderWord.toLocal8Bit().constData());
}

// "<language folder>/all/adm/", remembered while the installation stays where it is (the
// language is the process's).
const QByteArray& admLanguageFolder()
{
    // Both statics describe the last installation path seen. A null path counts as an empty one,
    // and root starts empty too, so it is the test on folder that makes the first call build the
    // path.
    static QByteArray root;
    static QByteArray folder;
    const char* now = gen__ulmar_get_epath();
    if (folder.isEmpty() || root != (now ? now : "")) {
        root = now ? now : "";
        folder = QFile::encodeName(Storage::getLanguageFolder() + QStringLiteral("/all/adm/"));
    }
    return folder;
}

// The file names of the folders listed for the living batches, by folder path.
struct ListedFolders {
    // The number of LanguageTextBatch objects alive. Listings are filled only while it is above
    // zero and dropped when it returns to zero, so they cannot go stale between batches.
    int batches = 0;
    // The names that have a ".str" file in the folder of each word, listed on first need while
    // a batch lives.
    QHash<QString, QSet<QString>> names;
};
ListedFolders& listedFolders()
{
    static ListedFolders listed;
    return listed;
}

// Lists a folder once per batch period. The returned reference points into the hash, so use it
// before another folder is listed or the last batch ends.
const QSet<QString>& listingOf(const QString& folderWord)
{
    ListedFolders& listed = listedFolders();
    auto it = listed.names.constFind(folderWord);
    if (it == listed.names.cend()) {
        QSet<QString> names;
        const QByteArray folder = admLanguageFolder() + folderWord.toLatin1();
        // A folder that cannot be opened still gets an empty set stored below. Its names then all
        // give the stored text, and the folder is not tried again until the listings are cleared.
        if (DIR* dir = ::opendir(folder.constData())) {
            while (const dirent* entry = ::readdir(dir)) {
                const QByteArray file(entry->d_name);
                // Cuts the four characters of the suffix: "gap.str" is listed as "gap", the form
                // in which localizedText asks for it.
                if (file.endsWith(".str"))
                    names.insert(QFile::decodeName(file.chopped(4)));
            }
            ::closedir(dir);
        }
        it = listed.names.insert(folderWord, names);
    }
    return *it;
}

// The text of "<language folder>/all/adm/<folderWord>/<name>.str", else the stored text.
QString localizedText(const QString& folderWord, const QString& name, const QString& stored)
{
    // The stored text is the fallback in each branch: for a name that cannot be a file name, for a
    // missing file and for one that cannot be read.
    return guarded(stored, [&] {
        if (!isFileNameSafe(name)) {
            reportUnsafeName(name, folderWord);
            return stored;
        }
        // Asked for every constraint whenever a tree of them is filled, and most have no file:
        // a missing one costs a look into the batch's listing, or one failed open, not the file
        // class's reading machinery.
        if (listedFolders().batches > 0 && !listingOf(folderWord).contains(name))
            return stored;
        const QByteArray path =
            admLanguageFolder() + folderWord.toLatin1() + '/' + QFile::encodeName(name) + QByteArrayLiteral(".str");
        // Without a batch there is no listing, so opening the file stands in for it. The
        // descriptor is closed at once, since readTextFile opens the path by itself.
        if (listedFolders().batches == 0) {
            const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                return stored;
            ::close(fd);
        }
        QString text;
        if (UlmarGenerics::UtilHelpers::readTextFile(QFile::decodeName(path), text))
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

// Batches may nest or overlap, since they are only counted. While one lives, language files added
// to an already listed folder go unnoticed.
LanguageTextBatch::LanguageTextBatch() { ++listedFolders().batches; }

LanguageTextBatch::~LanguageTextBatch()
{
    ListedFolders& listed = listedFolders();
    // Only the end of the last batch clears the listings; an inner batch that ends first leaves
    // them to the outer one.
    if (--listed.batches == 0)
        listed.names.clear();
}

// Tests the start of the name, dot included and in either case: ".RED_x" counts, "red_x" does not.
// Such names mark boolean constraints in checkCategoryRange and default to On in getBoolValue.
bool isRedConstraintName(const QString& name) { return name.startsWith(QLatin1String(".red"), Qt::CaseInsensitive); }

bool isGreenConstraintName(const QString& name)
{
    return name.startsWith(QLatin1String(".green"), Qt::CaseInsensitive);
}

// One list for the whole process, handed out for change. getFilteredNames turns its names into
// display names and clearFilteredNames empties it, whichever set they are called on.
QStringList& optionChangedConstraints()
{
    static QStringList* const names = new QStringList();
    return *names;
}

// ---- The value record ---------------------------------------------------------------------

IConstraintDef::~IConstraintDef() = default;

IConstraintDef::data::data() = default;

IConstraintDef::data::~data() = default;

// Gives out the field itself, because getProperties passes its address to the property reader.
// Changing the name of a definition that a set already holds would leave the set's indexes under
// the old name.
QString& IConstraintDef::data::name() { return mName; }
QString& IConstraintDef::data::group() { return mGroup; }
// Has to be set before the definition is appended, since the set indexes it by this id and refuses
// an id it already has.
void IConstraintDef::data::setId(quint32 id) { mId = id; }
quint32 IConstraintDef::data::getId() const { return mId; }
QString& IConstraintDef::data::displayName() { return mDisplayName; }
// The text is looked up by the internal name, not by the stored display name; displayName() gives
// the stored text without a look at the language files.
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
// Parts are not trimmed, and an empty text gives a list with one empty string, not an empty list:
// test the text itself to see whether there are options.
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
// Kept beside the type's text, not derived from it on the fly: whoever changes valueTypeName() has
// to set this as well, as readFromXML does. The same holds for the constraint type.
void IConstraintDef::data::setValueType(int type) { mValueType = type; }
int IConstraintDef::data::getValueType() const { return mValueType; }
int IConstraintDef::data::getConstraintType() const { return mConstraintType; }
void IConstraintDef::data::setConstraintType(int type) { mConstraintType = type; }
void IConstraintDef::data::setAvailable(bool available) { mAvailable = available; }
bool IConstraintDef::data::isAvailable() const { return mAvailable; }
// Replaces the whole list; ConstraintDefSetData::updateAffectingFactors passes an empty one to
// drop what an earlier category set gave.
void IConstraintDef::data::setAffectingFactors(const QStringList& factors) { mAffectingFactors = factors; }
QStringList& IConstraintDef::data::affectingFactors() { return mAffectingFactors; }

// ---- Definitions --------------------------------------------------------------------------

ConstraintDef::ConstraintDef() = default;

ConstraintDef::~ConstraintDef() = default;

// Compares display name and description as shown, so two definitions of one name match there
// whenever a language file supplies the text. Tolerances must be exactly equal. Group, options,
// limits, id and availability are left out: definitions that differ in those alone count as equal.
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

// Each property points into mData, so the list must not outlive the definition. The property names
// are what the definition files contain; renaming one here would leave its field unread.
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

// The two type texts become numbers only after the properties are read, since that is when the
// texts arrive. An unknown constraint type ends the read with an error, as the set decides by it
// how to store the definition.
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

// Writes nothing and reports success.
int ConstraintDef::writeToXML(UlmarGenerics::XmlHelper&) { return 0; }

// A plain definition has no children. The empty list is static because the method returns a
// reference, which has to stay valid after the call.
const QList<IConstraintDef*>& ConstraintDef::getChildren()
{
    static const QList<IConstraintDef*>* const none = new QList<IConstraintDef*>();
    return *none;
}

// Copies the whole record, name and id included, so the source may be deleted afterwards, as
// readGroup does. Members are not copied; append adds them as Leaves arrive.
ConstraintDefParent::ConstraintDefParent(ConstraintDef& source) : mData(*source.data())
{
    mData.setConstraintType(ConstraintType::Parent);
    mData.setValueType(source.data()->getValueType());
}

ConstraintDefParent::~ConstraintDefParent() = default;

// Equal to whatever it is given, null included, so the answer says nothing about the contents.
bool ConstraintDefParent::isEqual(IConstraintDef*) { return true; }

// Gives a nonzero status without touching the XML: a Parent is built from a ConstraintDef that has
// already been read, not read by itself.
int ConstraintDefParent::readFromXML(UlmarGenerics::XmlHelper&) { return 1; }

int ConstraintDefParent::writeToXML(UlmarGenerics::XmlHelper&) { return 1; }

// Keeps the pointer without owning it: the set that holds both deletes them. Null and repeated
// children are ignored.
void ConstraintDefParent::addChild(IConstraintDef* child)
{
    if (child && !mChildren.contains(child))
        mChildren << child;
}

// ---- The storage of the set ---------------------------------------------------------------

ConstraintDefSetData::ConstraintDefSetData() = default;

// Goes through mOwned and not the name map, because mOwned also holds definitions that were
// removed by name or refused for their id.
ConstraintDefSetData::~ConstraintDefSetData() { qDeleteAll(mOwned); }

// Deletes every definition of the set, so each pointer handed out before is dead afterwards, the
// definition pointers that rules have cached among them. All the indexes have to go together, as
// they share those objects.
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

// False does not mean that the caller still owns the definition. A null or a known name is refused
// before anything is stored; a known id is refused after the set has taken ownership. Ask owns()
// before deleting, as readGroup does.
bool ConstraintDefSetData::append(IConstraintDef* definition)
{
    if (!definition || !definition->data())
        return false;
    IConstraintDef::Data& d = *definition->data();
    if (contains(d.name()))
        return false;
    // Name indexes and ownership come before the id check, so a definition with a repeated id
    // stays findable by name but gets no id entry and no place in a group.
    mDefinitions.insert(d.name(), definition);
    mByName.insert(d.name(), definition);
    mOwned.insert(definition);
    if (mById.contains(d.getId()))
        return false;
    mById.insert(d.getId(), definition);

    const QString& group = d.group();
    // Decides whether the group is a plain name or a Parent. If "P" is defined as a Parent first,
    // a later Leaf of group "P" becomes its child. If the Leaf comes first, "P" is not yet known,
    // so it is recorded as a group name and no child link is made. Parents therefore have to
    // precede their Leaves.
    if (d.constraintTypeName() == kParentTypeName || !contains(group)) {
        if (!mGroupNames.contains(group))
            mGroupNames << group;
    } else if (d.constraintTypeName() == kLeafTypeName) {
        // A group may share its name with a definition that is no Parent; the cast then gives null
        // and the Leaf is left without a parent link.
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

// Takes the name out of both name indexes but keeps the object alive, so pointers held by a Parent
// or a rule stay valid. Id entry and group membership remain too.
bool ConstraintDefSetData::remove(const QString& name)
{
    if (mDefinitions.remove(name) == 0)
        return false;
    mByName.remove(name);
    // From now on append has to search the members, since the name may come back while it is still
    // listed in its group.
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

// Gives 2 for a Parent, 1 for a definition whose group is a recorded group name and 0 for the
// rest, such as a Leaf whose group is known just as a Parent. The fallback for an unknown name is
// -1, so callers should test for the exact kind they want.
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

// Adds to the list and does not clear it. Without a category set in the model context the list
// stays as it was.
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
    // Kind 0 is looked up directly. Other kinds, the fallback -1 of a bare group name included,
    // are replaced by the members listed under that name, each of which goes through the same
    // test.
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

// Joins the groups of all categories found for the name and its members, keeping the first place
// of each: A,B and B,C give A,B,C.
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

// Has to run again whenever the category set changes, as the lists are stored in the definitions.
// The index is built once before the loop instead of searching the categories for each definition.
void ConstraintDefSetData::updateAffectingFactors(CategoryDefSet* categorySet)
{
    if (!categorySet)
        failAssertion("cDef != NULL", __FILE__, __LINE__);
    const CategoryDefSetData::ClassifierIndex categories(categorySet->getData());
    for (auto it = mDefinitions.constBegin(); it != mDefinitions.constEnd(); ++it) {
        QStringList factors;
        // A name that heads members gets an empty list, which is still stored so that an older one
        // does not survive.
        if (mGroupMembers.value(it.key()).isEmpty())
            categories.appendClassifiers(it.key(), factors);
        it.value()->data()->setAffectingFactors(factors);
    }
}

// Works in three steps whose order matters: all marks are cleared, categories whose action is in
// the action set mark their constraints, and then Parents take the mark from their children. If
// either set is null, everything stays unavailable.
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
    // One available child is enough. A Parent that a category marked directly keeps its mark even
    // when no child has one.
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
    return forEachChildElement(xml, [&](const QString& node) -> int {
        if (node.compare("Group", Qt::CaseInsensitive) == 0)
            ZELK_STATUS(readGroup(xml));
        return 0;
    });
}

// Reads each constraint as a plain definition first, because its type is known only afterwards,
// and then stores either that object or a Parent made from it.
int ConstraintDefSet::readGroup(UlmarGenerics::XmlHelper& xml)
{
    return forEachChildElement(xml, [&](const QString& node) -> int {
        if (node.compare(BaseProperty::getNODE_PROPS(), Qt::CaseInsensitive) == 0) {
            // A group is only a name its members carry: its own properties are read and dropped.
            ZELK_STATUS(readOwnProperties(*this, xml));
        } else if (node.compare("Constraint", Qt::CaseInsensitive) == 0) {
            std::unique_ptr<ConstraintDef> read(new ConstraintDef());
            ZELK_STATUS(read->readFromXML(xml));
            // Must come before the Parent is built below, since that copies the id. A number is
            // also used up by a constraint that is then dropped for its name, so ids may have
            // gaps.
            read->data()->setId(nextConstraintId++);
            // The first definition of a name wins; a later one is freed without an error, in the
            // same group or another.
            if (!mData.contains(read->data()->name())) {
                std::unique_ptr<IConstraintDef> definition;
                const char* appendCheck = "append(apd) == true";
                // append finds the owner of a Leaf by casting to ConstraintDefParent, so a Parent
                // stored as a plain ConstraintDef would never receive children.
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
                // The log comes after the release above, so the error return neither leaks the
                // definition nor deletes one that the set holds.
                if (!appended) {
                    logFailedCheck(appendCheck, __FILE__, __LINE__);
                    logReadProblem(xml, "constraint refused by the set:", node);
                    return recordStatus(StatusInternal, __FILE__, __LINE__);
                }
            }
        }
        return 0;
    });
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

// Covers both forms of a head: a bare group name, which may have no definition, and a definition
// of type Parent.
bool ConstraintDefSet::isParent(const QString& name) { return isGroup(name) || mData.getKind(name) == 2; }

// True for a definition that is no Parent and whose group is not a recorded group name. This
// includes a Leaf under a Parent, provided the Parent's name was not recorded as a group:
// differsFromParent relies on that to reach the Parent through group().
bool ConstraintDefSet::isUngrouped(const QString& name) { return !isGroup(name) && mData.getKind(name) == 0; }

QStringList ConstraintDefSet::getDPRSGroups(const QString& name)
{
    if (!mData.contains(name))
        return QStringList();
    return mData.getDPRSGroups(name);
}

// Gives one entity type for the name and its members together. The first defined type found is
// taken over and a different one makes the result undefined: two members of type A give A, while A
// and B give EntityUndefined.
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

// Merges the range types of the name and its members as getEntityType merges entities, then checks
// that the result suits the name.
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
        // A constraint without members must have a range of its own. One with members may end up
        // without any, which is returned as Undefined and not treated as an error.
        if (members.isEmpty() && rangeType == CategoryDefData::Undefined)
            failAssertion("rangeType != CategoryDefData::Undefined", __FILE__, __LINE__);
        // Names that start with ".red" or ".green" go with all_red and all_blue, other names with
        // Increasing and Decreasing. A ".red_x" with an Increasing category fails the first check
        // below, a "gap" with all_red the second.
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

// Resolves the names against the set of the model context, not against this object. Names without
// a definition there are left out, so the result may be shorter than the list.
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

namespace {

const char* const kComponent = "zelk_constraintdef";
// Has to equal the status FactorRef::readFromXML gives for a factor without a definition:
// readFactor tells obsolete factors from real failures by it.
constexpr int StatusUndefinedFactor = 876222;
const QString kFactorNodeName = QStringLiteral("Factor");
const QString kRulesSetNodeName = QStringLiteral("ConstraintRulesSet");

// Whether a "|"-joined factor list (as getFactorNames splits it: trimmed, empty parts kept)
// holds the name; without building the list, since the reader asks it for every factor.
bool factorListContains(const QString& listText, const QString& name)
{
    // Only the ends of the whole text are trimmed, parts are compared as they stand: " a|b " holds
    // "b", but "a| b" holds " b" and not "b".
    const QStringView text = QStringView(listText).trimmed();
    if (text.isEmpty())
        return false;
    qsizetype start = 0;
    while (true) {
        const qsizetype bar = text.indexOf(u'|', start);
        // A length of -1 takes the rest of the text, for the part after the last bar. With a
        // trailing bar, as in "a|", that part is empty and matches an empty name.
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
    // getFactorValues returns objects made with new and no owner. Holding them here frees them on
    // every way out, also when a check fails in between.
    QList<FactorValue*> values;
    ~FactorValueList() { qDeleteAll(values); }
};

} // namespace

// The key of a constraint id and its factor values, valueAt (i, name, value) giving the i-th
// value (false: none). Shared by makeRuleKey and the records, which build their keys without
// making the value objects.
template <typename ValueAt>
KeyType buildRuleKey(ConstraintRefSetData& store, quint32 id, const QString& constraintName, int count,
                     ValueAt&& valueAt, int units)
{
    // A key starts as the bare constraint id; a constraint without factors is found by that alone.
    KeyType key(id);
    if (count == 0)
        return key;
    // Every constraint allows seven factors besides its detalization factors; the count of
    // those is only needed for longer lists.
    if (count > 7) {
        const int num = count;
        // Worked example: nine factors on a constraint with three affecting ones are within 3 + 7
        // = 10, unless ZELK_TOTAL_MAX_FACTORS is lower. That constant also bounds the byte array
        // filled below.
        const int maxFactors =
            std::min(static_cast<int>(store.getAffectingFactors(constraintName, 0).size()) + 7, ZELK_TOTAL_MAX_FACTORS);
        ZELK_ASSERT_AS(num <= maxFactors, "num <= maxFactors", StatusInternal);
    }
    guardedRun([&] {
        QString name;
        QVariant value;
        // Byte i belongs to the i-th value handed in, so a lookup key matches a rule's key only if
        // both list the factors in the same order.
        for (int i = 0; i < count; ++i) {
            ZELK_ASSERT_AS(valueAt(i, name, value), "fv != NULL", StatusInternal);
            FactorDef* fd = store.getFactorDef(name);
            ZELK_ASSERT_AS(fd, "fd != NULL", StatusInternal);
            // No value (a listed factor the rule lacks): the byte of a value no factor can place.
            key.mFactorBytes[i] = value.isValid() ? store.keyByteOf(fd, value, units) : quint8(255);
        }
    });
    return key;
}

// ================================================================================================
// ConstraintRefData
// ================================================================================================

ConstraintRefData::ConstraintRefData(ConstraintRefSet* ruleSet)
    : UlmarGenerics::UnitsSensitiveEntity(UlmarGenerics::Units::NoUnits), mParent(ruleSet)
{
}

// Definition and rule set are shared with the source, while factor references are copied one by
// one because each record deletes its own. The copies still name the old rule as their owner until
// ConstraintRef's copy constructor corrects it.
ConstraintRefData::ConstraintRefData(const ConstraintRefData& other)
    : UlmarGenerics::UnitsSensitiveEntity(other), mName(other.mName), mValueText(other.mValueText),
      mConstraintDef(other.mConstraintDef), mParent(other.mParent), mValue(other.mValue),
      mPreviousValue(other.mPreviousValue), mModified(other.mModified), mRuleNumber(other.mRuleNumber)
{
    for (auto it = other.mFactors.cbegin(); it != other.mFactors.cend(); ++it)
        mFactors.insert(it.key(), it.value() ? new FactorRef(*it.value()) : nullptr);
}

// The record owns its factor references; a pointer obtained from it ends with it or with
// removeFactor.
ConstraintRefData::~ConstraintRefData() { qDeleteAll(mFactors); }

// Null when the rule belongs to no set. Methods that can run on such a rule test the result before
// they use it.
ConstraintRefSetData* ConstraintRefData::store() const { return mParent ? mParent->data() : nullptr; }

// The text is stored before setValue runs, because setValue leaves it alone when the number does
// not change: reading "5.0" over a value of 5 keeps "5.0" for writing.
void ConstraintRefData::setReadValue(const QString& valueText, int units)
{
    setUnits(units);
    mValueText = valueText;
    setValue(mValueText, true);
}

// Found by name on first use and then kept. A failed search is not remembered, so a definition
// added later is still found.
IConstraintDef* ConstraintRefData::getConstraintDef()
{
    if (!mConstraintDef) {
        if (ConstraintRefSetData* rules = store())
            mConstraintDef = rules->getConstraintDef(mName);
    }
    return mConstraintDef;
}

// For use inside guarded code: a missing definition becomes a failed assertion with the caller's
// own condition text, and the result needs no null check.
IConstraintDef* ConstraintRefData::requireDefinition(const char* condition)
{
    IConstraintDef* definition = getConstraintDef();
    if (!definition)
        failAssertion(condition, __FILE__, __LINE__);
    return definition;
}

// Returns whether the value changed, which for most types means differing from the one held. Quiet
// suppresses just the modified marks, so a reader can fill in values without making the set look
// edited. Store lookups are not refreshed here; setRuleValue does that through recacheRule.
bool ConstraintRefData::setValue(const QString& text, bool quiet)
{
    return guarded(false, [&]() {
        IConstraintDef* definition = requireDefinition("L_PTR(mConstraintDef)");
        bool changed = false;
        switch (definition->data()->getValueType()) {
        // The value text (what a file holds) follows every change, so that a rule is written as it
        // was read until its value changes, and then as the value it was given.
        case ValueType::DoubleUnits:
        // Numbers are compared as numbers: "1.50" given to a value of 1.5 is no change and the
        // older text stays. If either side is no number, the texts decide as well, since both
        // could convert to 0.
        case ValueType::Double:
            // Texts that are no number are kept as they are, never as the 0 they convert to.
            if (text.toDouble() != mValue.toDouble() ||
                ((isNoNumber(text) || isNoNumber(mValue.toString())) && text != mValue.toString())) {
                mValue = text;
                // Takes the new value, not the old one: it is the point that restorePreviousValue
                // returns to after applyPercentChanges.
                mPreviousValue = mValue;
                mValueText = mValue.toString();
                changed = true;
            } else if (mValue.isNull() && !text.isEmpty()) {
                // A first value equal to no value (0) is the value read, not a change.
                mValue = text;
                mValueText = text;
            }
            break;
        case ValueType::Text:
        case ValueType::TextOptionsType:
        case ValueType::OptionsType:
            if (text != mValue.toString()) {
                mValue = text;
                mPreviousValue = mValue;
                mValueText = text;
                changed = true;
            }
            break;
        case ValueType::Boolean: {
            const bool current = getBoolValue();
            // An empty text fixes the value that already applies. A ".red" or ".green" constraint
            // without a value becomes On and another one Off; from then on it no longer depends on
            // the name.
            if (text.isEmpty()) {
                mValue = current;
                mValueText = current ? QStringLiteral("On") : QStringLiteral("Off");
                changed = true;
                break;
            }
            const bool on = readBooleanText(text) == BooleanText::True;
            // The null test stores a first value even when it equals the default: "Off" given to a
            // plain constraint without a value is recorded and counts as a change.
            if (on != current || mValue.isNull()) {
                mValue = on;
                mPreviousValue = mValue;
                // The text as it stands: "On" and "Off" as the page writes them, a read one
                // (true, 1, even one that reads as Off) as the file holds it.
                mValueText = text;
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

// Such a value is kept and written back as read, so the reader asks here in order to report it.
bool ConstraintRefData::hasValueThatIsNoNumber()
{
    IConstraintDef* definition = getConstraintDef();
    return definition && isNumericType(definition->data()->getValueType()) && isNoNumber(mValue.toString());
}

// Asserts the definition, so call it inside guarded code, as setValue does. Constraints of another
// type give false.
bool ConstraintRefData::getBoolValue()
{
    IConstraintDef* definition = requireDefinition("L_PTR ( mConstraintDef )");
    if (definition->data()->getValueType() != ValueType::Boolean)
        return false;
    // Without a value the name decides: ".red" and ".green" constraints are on by default, others
    // off.
    if (mValue.isNull())
        return isRedConstraintName(mName) || isGreenConstraintName(mName);
    // setValue stores a bool, while a value that came in another way may be a text; of those only
    // "On", in either case, counts as true.
    if (mValue.typeId() == QMetaType::Bool)
        return mValue.toBool();
    return mValue.toString().compare(QLatin1String("On"), Qt::CaseInsensitive) == 0;
}

// Looks at the text, not the value: setValue has already turned an unreadable word into false, so
// the text is the one place where it can still be seen.
bool ConstraintRefData::hasBooleanValueThatIsNoWord()
{
    IConstraintDef* definition = getConstraintDef();
    return definition && definition->data()->getValueType() == ValueType::Boolean &&
           readBooleanText(mValueText) == BooleanText::Unknown;
}

// Converts from the rule's own units to those asked for; the stored value stays as it is. Units
// play a part for DoubleUnits alone.
QString ConstraintRefData::getValueText(int units, bool withUnitsLabel, int decimals)
{
    IConstraintDef* definition = getConstraintDef();
    if (!definition)
        return catalogText(kComponent, 1068, "mConstraintDef = NULL");
    switch (definition->data()->getValueType()) {
    case ValueType::NoValue:
        return QString();
    case ValueType::DoubleUnits: {
        // A text that is no number is shown as it stands, since converting it would show a 0 that
        // nobody entered.
        if (isNoNumber(mValue.toString()))
            return mValue.toString();
        const double value = UlmarGenerics::Units::GenUlmarConvertUnits(mValue.toDouble(), getUnits(), units);
        QString text = fixedText(value, decimals);
        if (withUnitsLabel) {
            // The label is made for the pair of units, the rule's and the requested one, and
            // "oz/ft^2" is shortened to "oz" for display.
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

// Undoes the last applyPercentChanges, or has no effect if a value was set since. The saved value
// is kept, so a second call changes nothing more. The modified flag is left alone.
void ConstraintRefData::restorePreviousValue()
{
    guarded(0, [&]() {
        IConstraintDef* definition = requireDefinition("mConstraintDef != NULL");
        if (mPreviousValue.isValid() && isNumericType(definition->data()->getValueType())) {
            mValue = mPreviousValue;
            mValueText = mValue.toString();
        }
        return 0;
    });
}

// Percentages compound in the order given: 100 with "10" and "-10" becomes 100 * 1.1 * 0.9 = 99,
// stored as "99.000000". A text that is no number converts to 0 and leaves the value as it was.
bool ConstraintRefData::applyPercentChanges(const QStringList& percentages)
{
    return guarded(false, [&]() {
        IConstraintDef* definition = requireDefinition("mConstraintDef != NULL");
        if (!isNumericType(definition->data()->getValueType()))
            return false;
        double running = mValue.toDouble();
        for (const QString& percentage : percentages)
            running *= 1.0 + percentage.toDouble() / 100.0;
        // Saved before the overwrite and replaced by each call, so after two calls
        // restorePreviousValue goes back one step, not to the start.
        mPreviousValue = mValue;
        mValue = QString::number(running, 'f', 6);
        mValueText = mValue.toString();
        return true;
    });
}

// ---- Factor references

int ConstraintRefData::appendFactor(FactorRef* reference, bool quiet)
{
    // Returns 1 when the record has taken the reference over. With 0, for a null, a reference
    // without definition, a record without a set or a factor already present, the caller still
    // owns it and has to delete it.
    if (!reference || !reference->getFactorDef() || !mParent)
        return 0;
    const QString factorName = reference->getFactorDef()->getInternalName();
    if (mFactors.contains(factorName))
        return 0;
    // Puts the factor on the constraint's list as well: keys are built from that list, so a factor
    // held by the rule alone would have no part in them.
    mParent->addFactor(mName, factorName, quiet);
    mFactors.insert(factorName, reference);
    if (!quiet)
        setModified(QString(), true);
    return 1;
}

// Touches this rule alone; the factor stays on the constraint's list.
// ConstraintRefSet::removeFactor takes it off the list and out of the rules together.
bool ConstraintRefData::removeFactor(const QString& name)
{
    const auto it = mFactors.find(name);
    if (it == mFactors.end())
        return false;
    delete it.value();
    mFactors.erase(it);
    return true;
}

// Gives the rule each named factor with its default value. A factor the rule already has counts as
// a failure, and factors added before a failure stay.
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

// Replaces one option by another, but only if the rule still holds the old text. This lets a
// caller run it over many rules and change just the ones concerned; false means that nothing was
// changed.
bool ConstraintRefData::setFactorValue(const QString& name, const QString& oldText, const QString& newText)
{
    if (!mFactors.contains(name))
        return false;
    return guarded(false, [&]() {
        FactorRef* fRef = mFactors.value(name);
        ZELK_ASSERT_AS(fRef, "fRef != NULL", StatusInternal);
        FactorDef* fDef = fRef->getFactorDef();
        // The new text has to be an option of the factor already, so when options are renamed the
        // definition must be updated before the rules.
        ZELK_ASSERT_AS(fDef && fDef->getKeyOptions().contains(newText),
                       "fDef != NULL && fDef->getOptions().contains(newFValue)", StatusInternal);
        if (fRef->getValueTextAsStored() != oldText)
            return false;
        fRef->setValue(newText);
        return true;
    });
}

// Treats a missing factor as an error. keyValueOf tests for the factor first, so that incomplete
// rules do not fail here for each key.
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

// True when each reference has a definition, is filed under that definition's internal name and
// holds one of its options. A rule without factors passes; whether listed factors are missing is
// for missingListedFactors to tell.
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
    // In the order of the constraint's factor list, as files write them; any other factor after.
    QStringList order = store() ? store()->getFactorNames(mName) : QStringList();
    for (auto it = mFactors.cbegin(); it != mFactors.cend(); ++it)
        if (!order.contains(it.key()))
            order.append(it.key());
    for (const QString& name : std::as_const(order)) {
        FactorRef* reference = mFactors.value(name, nullptr);
        // A listed factor that the rule lacks is left out of the file and not written with an
        // invented value.
        if (!reference)
            continue;
        ZELK_STATUS(reference->writeToXML(xml));
        // Cleared once the factor has been written, so a failed write leaves the mark in place.
        reference->setChanged(false);
    }
    return 0;
}

// ---- Keys and order

QStringList ConstraintRefData::missingListedFactors() const
{
    QStringList missing;
    if (!mParent)
        return missing;
    for (const QString& name : store()->getFactorNames(mName))
        if (!mFactors.contains(name))
            missing << name;
    return missing;
}

QVariant ConstraintRefData::keyValueOf(const QString& name)
{
    // A listed factor the rule lacks has no value: the key takes no byte for it (reported once,
    // where the rule is read), never a box per key.
    if (!mFactors.contains(name))
        return QVariant();
    // Asked for in the rule's own units, the same that getRuleKey hands to buildRuleKey with the
    // value.
    return getFactorValue(name, getUnits());
}

// One value per listed factor in list order, excluded ones left out and missing ones present
// without a value. The caller has to delete the objects.
QList<FactorValue*> ConstraintRefData::getFactorValues(const QStringList& excludedNames)
{
    QList<FactorValue*> values;
    guardedRun([&] {
        ZELK_ASSERT_AS(mParent, "mParent", StatusInternal);
        const QStringList names = store()->getFactorNames(mName);
        for (const QString& name : names) {
            if (excludedNames.contains(name))
                continue;
            values.append(new FactorValue(name, keyValueOf(name), getUnits()));
        }
    });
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
        // Keeps positions in the list, so the remaining factors move up without a gap: a, b, c
        // without b gives byte 0 to a and byte 1 to c. Such a key compares only with keys that
        // leave out the same factors.
        for (int i = 0; i < names.size(); ++i)
            if (excludedNames.isEmpty() || !excludedNames.contains(names[i]))
                included.append(i);
        IConstraintDef* definition = getConstraintDef();
        // The cached definition saves a search by name, but only while it still bears this rule's
        // constraint name.
        const quint32 id = definition && definition->data()->name() == mName
                               ? definition->data()->getId()
                               : static_cast<quint32>(rules->getConstraintId(mName));
        return buildRuleKey(
            *rules, id, mName, static_cast<int>(included.size()),
            [&](int i, QString& name, QVariant& value) {
                name = names[included[i]];
                value = keyValueOf(name);
                return true;
            },
            getUnits());
    });
}

// Numbers the rule by its factor options, for sortRules. The number is kept in the record, so it
// has to be computed again after a factor value or an option list changes.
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
            // Counts like digits of differing bases, the first factor weighing most. With 3 and 4
            // options and key bytes 2 and 1: 0 * 3 + 2 = 2, then 2 * 4 + 1 = 9. The result is kept
            // modulo 2^32.
            number = number * optionCount + key.mFactorBytes[i];
        }
        mRuleNumber = number;
        return number;
    });
}

// Column 0 compares the values and column n the n-th factor of the constraint's list, so column 2
// is names[1]. A column out of range or a factor missing on either side gives false both ways,
// which sorting takes as equal.
bool ConstraintRefData::lessThan(ConstraintRefData& other, int column)
{
    return guarded(false, [&]() {
        if (column == 0) {
            IConstraintDef* definition = requireDefinition("L_PTR(mConstraintDef)");
            switch (definition->data()->getValueType()) {
            case ValueType::DoubleUnits:
                // Both sides are brought to one unit first, since each rule keeps its own and the
                // bare numbers could order wrongly.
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
        // Only for a definition that is no Parent and whose group is not a recorded group name;
        // group() is then taken as the name of the constraint to compare with.
        if (!rules || !rules->constraintDefSet() || !rules->constraintDefSet()->isUngrouped(cDef->data()->name()))
            return false;
        ZELK_ASSERT_AS(mParent, "mParent != NULL", StatusInternal);
        return rules->ruleDiffersFromParent(rules->getConstraintDef(cDef->data()->group()), rule);
    });
}

// Only looks for the table, while get2DTable makes one if there is none. Use this one for a
// question, or the store fills with empty tables.
bool ConstraintRefData::has2DTable()
{
    return guarded(false, [&]() {
        TwoDTableStore* tables = store() ? store()->twoDTables() : nullptr;
        ZELK_ASSERT_AS(tables, "_2dTables != NULL", StatusInternal);
        return tables->hasTable(getRuleKey());
    });
}

// The table hangs on the rule's key, that is, on its present factor values: after one of them
// changes, this call asks for another table.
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
    // Only true is passed on to the store. Clearing one rule must not clear the whole set, in
    // which other rules may still be changed.
    if (flag && store())
        store()->setModified(constraintName, true);
    mModified = flag;
}

// Marks the set without marking this rule; false has no effect.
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
    // Units come before the value, which is to be understood in them. A rule without the attribute
    // has no units.
    setUnits(unitsName.isEmpty() ? UlmarGenerics::Units::NoUnits : UlmarGenerics::Units::name2Enum(unitsName));
    ZELK_STATUS(xml.readAttr("mValue", mValueText));
    setValue(mValueText, true);
    if (hasValueThatIsNoNumber())
        logReadProblem(xml, "Rule value that is no number, left out of the lookups:", mValueText);
    if (hasBooleanValueThatIsNoWord())
        logReadProblem(xml, "Rule value that is neither On nor Off (nor a number), read as Off:", mValueText);

    const auto readChild = [&](const QString& node) -> int {
        if (node.compare(kFactorNodeName, Qt::CaseInsensitive) == 0) {
            const int status = readFactor(xml, rule);
            if (status != 0)
                return status;
        }
        return 0;
    };
    if (const int failed = forEachChildElement(xml, readChild))
        return failed;
    // Can be told only after all child elements are read. The rule is kept all the same, so that
    // writing the set does not lose it.
    for (const QString& missing : missingListedFactors())
        logReadProblem(xml, "Rule without a factor of its constraint's list, found by no lookup:", missing);
    return 0;
}

// Owns the new reference until appendFactor takes it over, so each way out before that deletes it.
int ConstraintRefData::readFactor(UlmarGenerics::XmlHelper& xml, ConstraintRef* rule)
{
    auto* factorRef = new FactorRef(rule);
    const int status = factorRef->readFromXML(xml);
    if (status == StatusUndefinedFactor) {
        // The name is copied before the reference is deleted, as both the check and the log need
        // it.
        const QString factorName = factorRef->getName();
        delete factorRef;
        FactorDefSet* factors = store()->factorDefSet();
        // A factor listed as obsolete is dropped and the rule goes on without it, so older files
        // still load. Two rules that differed in that factor alone then become alike, which is why
        // the message speaks of duplication.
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
    // A value the factor does not offer becomes its first option, as a key cannot place it
    // otherwise: with options "A" and "B", a stored "C" is read as "A". Without any options there
    // is nothing to fall back on and the read fails.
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

// Writes nothing: ConstraintRefSet::writeRulesSet writes the rule's element and asks this class
// just for the factors.
int ConstraintRef::writeToXML(UlmarGenerics::XmlHelper&) { return 0; }

// Compares as signed numbers: from 2^31 on they count as negative and come first, an order that a
// comparison of the unsigned numbers would change. Both rules need a number from
// computeRuleNumber.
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

// The properties are made without a field to point at and hold copies, so setting one does not
// change the rule. The value is the text as stored for writing.
void ConstraintRef::getProperties(QList<UlmarGenerics::Properties::BaseProperty*>& properties)
{
    auto* name = new UlmarGenerics::Properties::TextProperty(QStringLiteral("mRefName"), nullptr);
    name->setValue(mData.getName());
    auto* value = new UlmarGenerics::Properties::TextProperty(QStringLiteral("mValue"), nullptr);
    value->setValue(mData.getStoredValueText());
    properties << name << value;
}

// ================================================================================================
// ConstraintRefSet
// ================================================================================================

int writeSetProperties(ConstraintRefSetData* store, UlmarGenerics::XmlHelper& xml)
{
    // Without a store the header is still written, with empty name and units.
    return writeSetHeader(xml, store ? store->getNameText() : QString(), store ? store->getUnitsText() : QString());
}

// Takes the texts by value because the properties need the address of a changeable string; they
// live just as long as this call.
int writeSetHeader(UlmarGenerics::XmlHelper& xml, QString name, QString units)
{
    ZELK_STATUS(writeAdmHeader(xml));
    UlmarGenerics::Properties::TextProperty nameProperty(QStringLiteral("mName"), &name);
    UlmarGenerics::Properties::TextProperty unitsProperty(QStringLiteral("mUnitsType"), &units);
    ZELK_STATUS(UlmarGenerics::Properties::BaseProperty::writePropertiesToXML(xml, {&nameProperty, &unitsProperty}));
    return 0;
}

// A new set is Imperial until a header says otherwise. The units text and the units number state
// the same thing and have to be changed together, as readSetHeader does.
ConstraintRefSet::ConstraintRefSet(FactorDefSet* factorDefs, ConstraintDefSet* constraintDefs,
                                   CategoryDefSet* categoryDefs)
    : UlmarGenerics::UnitsSensitiveEntity(UlmarGenerics::Units::NoUnits)
{
    setTag(QStringLiteral("ConstraintRefSet"));
    mData.reset(new ConstraintRefSetData(factorDefs, constraintDefs, categoryDefs, this));
    mData->setUnitsText(QStringLiteral("Imperial"));
    setUnits(0);
}

// Leaves the set without a store. Most methods use the store without a test, so such an object
// must not be asked for rules or factors.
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

// Neither this nor assign copies anything.
void ConstraintRefSet::copyFrom(ConstraintRefSet*) {}

void ConstraintRefSet::assign(ConstraintRefSet*) {}

// Gives a new set without store, name or rules, not a copy of the contents; the caller owns it.
ConstraintRefSet* ConstraintRefSet::clone() const { return new ConstraintRefSet(WithoutStore()); }

// Adding a listed factor again does nothing and sets no mark, so callers need not check first.
// Quiet leaves out the modified mark but still extends the list.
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
    return addFactorsOf(constraint, factors, mData->getConstraintDef(constraint));
}

int ConstraintRefSet::addFactorsOf(const QString& constraint, const QStringList& factors, IConstraintDef* definition)
{
    // A constraint without a list that heads no members takes distinct names in their simple
    // form as its list at once, as adding them one by one would give it (the reader does this
    // for every constraint of a set).
    const bool single = !factors.isEmpty() && mData->getFactorsList(constraint).trimmed().isEmpty() && definition &&
                        definition->data()->getConstraintType() != ConstraintType::Parent &&
                        std::all_of(factors.begin(), factors.end(), [&](const QString& factor) {
                            // A name that contains a bar would fall into two parts in the joined
                            // list, and a repeated one would be listed twice; either sends the
                            // whole call down the slower way below.
                            return !factor.isEmpty() && factor == simpleForm(factor) &&
                                   !factor.contains(QLatin1Char('|')) && factors.count(factor) == 1;
                        });
    if (single) {
        mData->setFactorsList(constraint, factors, definition);
        mData->setModified(QString(), true);
        return static_cast<int>(factors.size());
    }
    for (const QString& factor : factors)
        addFactor(constraint, factor, false);
    // Counts the names handed in, not the ones that were new to the list.
    return static_cast<int>(factors.size());
}

// The rules are gone through even when the list no longer names the factor, so references left
// behind in them are taken out too.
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

// The way to change the value of a rule that is already in the store. Calling setValue on the
// record alone would leave out the recaching.
bool ConstraintRefSet::setRuleValue(ConstraintRef* rule, const QString& valueText, bool markChanged)
{
    ZELK_ASSERT_AS(rule, "constraint != NULL", StatusInternal);
    ConstraintRefData* data = rule->data();
    data->setValue(valueText, true);
    const bool ok = mData->recacheRule(*data);
    ZELK_ASSERT_AS(ok, "ok == true", StatusInternal);
    // Marked after the recaching has succeeded, because setValue was called quietly above.
    if (markChanged)
        data->setModified(data->getName(), true);
    return true;
}

void ConstraintRefSet::sortRules(QList<ConstraintRef*>& rules)
{
    // A null in first place leaves the whole list unsorted; nulls further on are moved to the end.
    if (rules.isEmpty() || !rules.first())
        return;
    // Computed anew each time, since options may have been added or reordered since the last sort.
    // Rules with equal numbers may come out in either order.
    for (ConstraintRef* rule : rules)
        if (rule)
            rule->data()->computeRuleNumber();
    std::sort(rules.begin(), rules.end(), [](const ConstraintRef* a, const ConstraintRef* b) {
        if (!a || !b)
            return a && !b; // stray nulls go last
        return a->isBefore(b);
    });
}

// Swaps neighbours only when one is clearly less than the other, so equal rules keep their order
// and sorting by a second column preserves the first. It also copes with rules that do not compare
// for lack of a factor. The list must hold no nulls.
void ConstraintRefSet::sortRulesByColumn(int column, int direction, QList<ConstraintRef*>& rules)
{
    const int count = static_cast<int>(rules.size());
    for (int pass = 0; pass <= count - 2; ++pass) {
        for (int j = 0; j <= count - pass - 2; ++j) {
            ConstraintRef* a = rules[j];
            ConstraintRef* b = rules[j + 1];
            // Direction 1 puts larger values first: 3, 5 is swapped because 3 is less than 5. Any
            // other direction sorts upwards.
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
    thresholdOf(text, constraintName, value);
    return 0;
}

// Does not fail: a text that is no number, an empty one included, is logged and replaced by
// kDefaultThreshold, so one bad threshold does not stop the reading of a set.
void ConstraintRefSet::thresholdOf(const QString& text, const QString& constraintName, double& value)
{
    bool isNumber = false;
    double number = 0.0;
    if (!plainDecimal(text, number))
        number = text.toDouble(&isNumber);
    else
        isNumber = true;
    if (isNumber) {
        value = number;
        return;
    }
    value = kDefaultThreshold;
    gen__log_write("NONE", "Threshold Values (%s) for Constraint %s incorrect. Default (%s) applied\n",
                   local8(text).constData(), local8(constraintName).constData(), "0.15");
}

// Builds the key of a lookup from loose values. They have to follow the order of the constraint's
// factor list to meet the keys of the rules. A null entry is an error, while an entry without a
// value gets the byte for "no value".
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

// ---- Reading

int ConstraintRefSet::readFromXML(UlmarGenerics::XmlHelper& xml)
{
    RuleFileReader reader(*this, *mData);
    // While this is set, readRulesSet uses the shared reader and startRulesSet its remembered
    // lists. It must be null again before the reader goes out of scope.
    mReading = &reader;
    const int status = readSetElements(xml);
    mReading = nullptr;
    // Runs on a failed read as well, so the reader gets to finish what it took in before the
    // failure.
    reader.finish();
    return status;
}

int ConstraintRefSet::readFromDocument(XmlDocument& document)
{
    // One factor list per defined constraint is the expected number, since constraints without a
    // definition are skipped.
    if (ConstraintDefSet* definitions = mData->constraintDefSet())
        mData->reserveFactorLists(definitions->data().getDefinitionMap().size());
    RuleFileReader reader(*this, *mData);
    mReading = &reader;
    const int status = readDocumentElements(document);
    mReading = nullptr;
    reader.finish();
    return status;
}

// Sets the units number from the text. Without a units text the one already held stays, Imperial
// in a new set. Any word but Imperial or Metric, in either case, ends the read, since values could
// not be converted.
int ConstraintRefSet::readSetHeader(const QString& nameText, const QString& unitsText)
{
    mData->setNameText(nameText);
    if (!unitsText.isEmpty())
        mData->setUnitsText(unitsText);
    const QString& units = mData->getUnitsText();
    if (units.compare(QLatin1String("Imperial"), Qt::CaseInsensitive) == 0) {
        setUnits(0);
    } else if (units.compare(QLatin1String("Metric"), Qt::CaseInsensitive) == 0) {
        setUnits(1);
    } else {
        logFailedCheck("mUnitsType is Imperial or Metric", __FILE__, __LINE__);
        return recordStatus(StatusInternal, __FILE__, __LINE__);
    }
    return 0;
}

int ConstraintRefSet::readSetElements(UlmarGenerics::XmlHelper& xml)
{
    const QString propertiesNode = UlmarGenerics::Properties::BaseProperty::getNODE_PROPS();
    const auto readChild = [&](const QString& node) -> int {
        if (node.compare(propertiesNode, Qt::CaseInsensitive) == 0) {
            // The set's name as the file writes it is kept, so that it is written again as it was
            // (the store's own name starts empty).
            QString name;
            QString units;
            UlmarGenerics::Properties::TextProperty nameProperty(QStringLiteral("mName"), &name);
            UlmarGenerics::Properties::TextProperty unitsProperty(QStringLiteral("mUnitsType"), &units);
            ZELK_STATUS(
                UlmarGenerics::Properties::BaseProperty::readPropertiesFromXML(xml, {&nameProperty, &unitsProperty}));
            return readSetHeader(name, units);
        }
        if (node.compare(kRulesSetNodeName, Qt::CaseInsensitive) == 0)
            ZELK_STATUS(readRulesSet(xml));
        return 0;
    };
    if (const int failed = forEachChildElement(xml, readChild))
        return failed;
    // Filling the factor lists marks the set as modified, so the mark is taken off once everything
    // is read. A failed read returns earlier and keeps it.
    mData->setModified(QString(), false);
    return 0;
}

namespace {

// The text of an attribute as the XML helper reads it: the first of that name, absent null.
QString attributeText(pugi::xml_node element, const char* name)
{
    // Absent and empty stay distinct: an absent attribute gives a null string, an empty one a
    // string that is empty but not null.
    const pugi::xml_attribute attribute = element.attribute(name);
    return attribute ? QString::fromUtf8(attribute.value()) : QString();
}

// A mandatory attribute that is missing, reported as the walk reports it: with the file, the
// line and the element.
int missingAttribute(XmlDocument& document, int place, const char* name)
{
    // Moves the XML helper to the element and repeats the read there, so that the helper can
    // report the place. The result is nonzero in every case; callers rely on it to leave.
    UlmarGenerics::XmlHelper* xml = document.walkTo({place});
    ZELK_CHECK_PTR(xml);
    QString unused;
    const int status = xml->readAttr(name, unused, true);
    return status != 0 ? status : StatusInternal;
}

// The set's name and units from its "Properties" element, read as the property reader reads a
// text property: the first "name" and "value" of each "Property" child, both present.
void headerTexts(pugi::xml_node properties, QString& name, QString& units)
{
    const QString propertyNode = UlmarGenerics::Properties::BaseProperty::getNODE_PROP();
    for (pugi::xml_node child = properties.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element || !sameNameIgnoringCase(child.name(), propertyNode))
            continue;
        // Element names are compared without regard to case, property names exactly. If a property
        // is repeated, the last one counts.
        const pugi::xml_attribute property = child.attribute("name");
        const pugi::xml_attribute value = child.attribute("value");
        if (!property || !value)
            continue;
        if (std::strcmp(property.value(), "mName") == 0)
            name = QString::fromUtf8(value.value());
        else if (std::strcmp(property.value(), "mUnitsType") == 0)
            units = QString::fromUtf8(value.value());
    }
}

} // namespace

int ConstraintRefSet::readDocumentElements(XmlDocument& document)
{
    const QString propertiesNode = UlmarGenerics::Properties::BaseProperty::getNODE_PROPS();
    int place = 0;
    for (pugi::xml_node child = document.root().first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element)
            continue;
        // Counts elements of all names and skips text and comments, as walkTo needs the position
        // among the element children to find this one again.
        const int at = place++;
        if (sameNameIgnoringCase(child.name(), propertiesNode)) {
            QString name;
            QString units;
            headerTexts(child, name, units);
            ZELK_STATUS(readSetHeader(name, units));
        } else if (sameNameIgnoringCase(child.name(), kRulesSetNodeName)) {
            ZELK_STATUS(readRulesElement(document, child, at));
        }
    }
    mData->setModified(QString(), false);
    return 0;
}

// The part both ways of reading share: settles a constraint's factor list before its rules are
// read. "read" stays false, with status 0, when there is no factor and the rules are to be
// skipped. The list text is taken by value because obsolete factors are cut out of it here.
int ConstraintRefSet::startRulesSet(const QString& name, IConstraintDef* definition, QString listText,
                                    QStringList& appended, bool& read)
{
    read = false;
    FactorDefSet* factors = mData->factorDefSet();
    if (factors)
        factors->removeObsoleteFactors(listText);
    // The facts are kept per list text, so constraints with the same list share one split and one
    // check.
    RuleFileReader::ListFacts* facts = mReading ? &mReading->listFacts(listText) : nullptr;
    QStringList names = facts ? facts->names : listText.split('|', Qt::KeepEmptyParts, Qt::CaseSensitive);
    // Splitting an empty text gives one empty name, hence the second test.
    if (names.isEmpty() || (names.size() == 1 && names.first().isEmpty())) {
        gen__log_write("NONE", "No factor defined for constraint %s. Constraint was ignored\n",
                       local8(name).constData());
        return 0;
    }
    // Adds factors the categories ask for but the file does not list: "a|b" with affecting b and c
    // becomes a, b, c, and "appended" holds c for the reader of the rules. The two pkg_type names
    // are not added this way.
    for (const QString& factor : mData->getAffectingFactors(name, definition, 0)) {
        if (names.contains(factor) || factor.compare(QLatin1String("pkg_type1"), Qt::CaseInsensitive) == 0 ||
            factor.compare(QLatin1String("pkg_type2"), Qt::CaseInsensitive) == 0)
            continue;
        names.append(factor);
        appended.append(factor);
    }
    // The list goes into the store before any rule is read, because the keys of the rules are
    // built from it.
    addFactorsOf(name, names, definition);
    // A list whose names were all found once needs no second look (a missing one is reported
    // for every element that names it).
    if (factors && !(facts && facts->defined)) {
        ZELK_STATUS(factors->checkReferencedFactors(listText));
        if (facts)
            facts->defined = true;
    }
    read = true;
    return 0;
}

// The walking counterpart of readRulesElement; both must keep the same checks and the same order,
// so that a file gives the same result and messages either way.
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
    QStringList appended;
    bool read = false;
    ZELK_STATUS(startRulesSet(name, definition, listText, appended, read));
    if (!read)
        return 0;

    double threshold = kDefaultThreshold;
    ZELK_STATUS(readThreshold(xml, "RedFactor", name, threshold));
    mData->setRedFactor(name, threshold);
    ZELK_STATUS(readThreshold(xml, "GreenFactor", name, threshold));
    mData->setGreenFactor(name, threshold);

    // The shared reader is there only inside readFromXML or readFromDocument. For a single element
    // a reader of its own is made and finished here.
    if (mReading)
        return mReading->readRulesThroughWalk(xml, name, definition, appended);
    RuleFileReader reader(*this, *mData);
    const int status = reader.readRulesThroughWalk(xml, name, definition, appended);
    reader.finish();
    return status;
}

// Works on the parsed element; the position is needed just for messages. Even for an unknown
// constraint the factor list is still required, as skipRulesSet requires it on the walk.
int ConstraintRefSet::readRulesElement(XmlDocument& document, pugi::xml_node element, int place)
{
    if (!element.attribute("mConstraintRef"))
        ZELK_STATUS(missingAttribute(document, place, "mConstraintRef"));
    const QString name = attributeText(element, "mConstraintRef");
    ConstraintDefSet* definitions = mData->constraintDefSet();
    IConstraintDef* definition = definitions ? definitions->get(name) : nullptr;
    if (!definition)
        gen__log_write("NONE", "ConstraintRef %s not found id Constrain Definition File\n", local8(name).constData());
    if (!element.attribute("mFactorsList"))
        ZELK_STATUS(missingAttribute(document, place, "mFactorsList"));
    const auto threshold = [&](const char* attributeName) {
        const QString text = attributeText(element, attributeName);
        double value = kDefaultThreshold;
        // An absent threshold takes "0.15" without a message, while an empty one is no number and
        // gets logged on its way to the default.
        thresholdOf(text.isNull() ? QStringLiteral("0.15") : text, name, value);
        return value;
    };
    if (!definition) {
        // Its rules are left unread; the thresholds are looked at as the walk does.
        threshold("RedFactor");
        threshold("GreenFactor");
        return 0;
    }
    QStringList appended;
    bool read = false;
    ZELK_STATUS(startRulesSet(name, definition, attributeText(element, "mFactorsList"), appended, read));
    if (!read)
        return 0;
    // Evaluated in a statement of its own so that a message about RedFactor comes before one about
    // GreenFactor.
    const double red = threshold("RedFactor");
    mData->setThresholds(name, definition, red, threshold("GreenFactor"));
    ZELK_CHECK_PTR(mReading);
    return mReading->readRules(document, element, place, name, definition, appended);
}

// Leaves out the rules of an unknown constraint but still reads its attributes, so a missing
// factor list is an error here too and bad thresholds are logged.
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
    // Done before anything is written, so that the redundancy check of child rules below works on
    // keys that fit the present factor values.
    mData->rebuildKeys();
    ZELK_STATUS(writeSetProperties(mData.data(), xml));
    ConstraintDefSet* definitions = mData->constraintDefSet();
    const QStringList names = definitions ? definitions->data().getDefinitionMap().keys() : QStringList();
    // With a Parent P, its Leaf L and a single constraint S, the first pass writes P and S if they
    // have no parent constraint, the second writes L. A reader of the file thus meets a Parent's
    // rules before those of its Leaves.
    for (int pass = 0; pass < 2; ++pass) {
        for (const QString& name : names) {
            // Constraints without a parent first, then the Leaves under a Parent.
            if (mData->hasNoParentConstraint(name) != (pass == 0))
                continue;
            if (!mData->shouldWriteRulesSet(name) || mData->getFactorsList(name).isEmpty())
                continue;
            IConstraintDef* definition = mData->getConstraintDef(name);
            // Changes the store, not just the file: rules of the Leaves that the Parent makes
            // redundant are removed before the Leaf is written.
            if (definition && definition->data()->constraintTypeName() == QLatin1String("Leaf")) {
                if (IConstraintDef* parent = mData->getConstraintDef(definition->data()->group()))
                    mData->removeRedundantChildRules(parent);
            }
            ZELK_STATUS(writeRulesSet(xml, name));
        }
    }
    // Reached only when all was written; after a failure the set still counts as modified and can
    // be saved again.
    mData->setModified(QString(), false);
    return 0;
}

// Writes one constraint with its thresholds and its own rules; the attribute names are those that
// readRulesSet and readRulesElement look for.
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
    // The store keeps the newest rule first: written oldest first, a constraint's rules stay in
    // the order they were read in, and rules added since follow them.
    const QList<ConstraintRef*> rules = mData->getOwnRules(constraintName);
    for (auto it = rules.crbegin(); it != rules.crend(); ++it) {
        ConstraintRef* rule = *it;
        if (!rule)
            continue;
        ConstraintRefData* data = rule->data();
        ZELK_STATUS(xml.openNewNode("Rule"));
        // The value as the file wrote it ("On", "0"), or as it was last given.
        const QString& valueText = data->getStoredValueText();
        ZELK_STATUS(xml.writeAttr("mValue", valueText.isNull() ? data->getValue() : QVariant(valueText)));
        // The rule's own units, which may differ from those of the set, since its value text is in
        // them.
        ZELK_STATUS(xml.writeAttr("mUnits", UlmarGenerics::Units::enum2Name(data->getUnits())));
        ZELK_STATUS(rule->writeFactors(xml));
        ZELK_STATUS(xml.closeNewNode());
        // Cleared rule by rule after the element is closed. An empty name and false leave the mark
        // of the set alone until writeToXML has finished.
        data->setModified(QString(), false);
    }
    ZELK_STATUS(xml.closeNewNode());
    return 0;
}

// The maintenance object lives for this call only; it works on this set and its status is returned
// unchanged.
int ConstraintRefSet::updateFactorOptions(const QString& factorName, const QStringList& newOptions)
{
    return RuleOptionMaintenance(this).updateFactorOptions(factorName, newOptions);
}

// Passes the change on and drops the status, so a caller who has to know about a failure should
// call updateFactorOptions. The arguments are not changed despite their types.
void ConstraintRefSet::onFactorChanged(QString& factorName, QStringList& optList)
{
    updateFactorOptions(factorName, optList);
}

} // namespace ZELK
