/*
 * Holds named stages of constraint names, edits them and reads and writes them as XML. The set
 * keeps the stages twice, in a map that owns them by name and in a list that gives their order,
 * while each stage also carries its own order index. Inserting and removing keep map and list in
 * step but leave the other stages' indexes alone, so a caller follows them with shiftOrderIndexes;
 * otherwise writeToXML refuses the set. Constraint edits by stage name go through requireStage to
 * the stage, which expands groups and Parents before changing its list.
 */
#include "zelk_stages.h"

#include <memory>

#include "Properties.h"
#include "XmlHelper.h"
#include "zelk_categorydef.h"
#include "zelk_constraintdef.h"
#include "zelk_errors.h"
#include "zelk_modelcontext.h"
#include "zelk_storage.h"

using UlmarGenerics::XmlHelper;
using UlmarGenerics::Properties::BaseProperty;
using UlmarGenerics::Properties::TextProperty;

namespace ZELK {

namespace {

// Reading and writing share these names, so changing one makes stages in files already saved
// unreadable.
const char* const kStageElement = "RulesStage";
const char* const kStageNameAttr = "mStageName";
const char* const kStageOrderAttr = "mStageOrder";

} // namespace

// ================================================================================================
// AnalysisStage
// ================================================================================================

AnalysisStage::AnalysisStage(const QString& name, int orderIndex) : mName(name), mOrderIndex(orderIndex) {}

AnalysisStage::~AnalysisStage() = default;

void AnalysisStage::getConstraintProperties(QList<BaseProperty*>& properties, QString& constraintName)
{
    // The property holds the address of the caller's string, so that string has to outlive the
    // property.
    properties.append(new TextProperty("mConstraintName", &constraintName));
}

bool AnalysisStage::addConstraint(const QString& name)
{
    // A repeated name leaves the modified flag as it was, so adding what is already there does not
    // make the stage look edited.
    if (mConstraints.contains(name))
        return false;
    mConstraints.append(name);
    mModified = true;
    return true;
}

bool AnalysisStage::removeConstraint(const QString& name)
{
    // setConstraints may have stored duplicates, so every occurrence goes, not just the first.
    if (mConstraints.removeAll(name) == 0)
        return false;
    mModified = true;
    return true;
}

bool AnalysisStage::addConstraints(const QStringList& names)
{
    // Declared outside the guarded run so that names added before a failure still count as a
    // change in the answer.
    bool changed = false;
    guardedRun([&] {
        QSet<QString> expanding;
        applyExpanded(names, expanding, changed, &AnalysisStage::addConstraint);
    });
    return changed;
}

bool AnalysisStage::removeConstraints(const QStringList& names)
{
    bool changed = false;
    guardedRun([&] {
        QSet<QString> expanding;
        applyExpanded(names, expanding, changed, &AnalysisStage::removeConstraint);
    });
    return changed;
}

namespace {

// Whether the name stands for members: a group name, or a Parent definition. A name without a
// definition is reported by getKind and then counts as a plain constraint name.
bool headsMembers(ConstraintDefSetData& definitions, const QString& name)
{
    // The group test comes first, so getKind, which reports names without a definition, is not
    // asked about a group name.
    return definitions.getGroupNames().contains(name) || definitions.getKind(name) == 2;
}

} // namespace

// Walks the definition tree depth first and applies the given add or remove to the plain names it
// reaches. If G holds A and H, and H holds G and B, then G leads to A, then to H, where G is
// skipped as already being expanded, and B follows: A and B are applied.
bool AnalysisStage::applyExpanded(const QStringList& names, QSet<QString>& expanding, bool& changed,
                                  bool (AnalysisStage::*apply)(const QString&))
{
    ConstraintDefSet* cDefSet = modelContext().getConstraintDefSet();
    ZELK_ASSERT(cDefSet != NULL);
    ConstraintDefSetData& definitions = cDefSet->data();
    for (const QString& name : names) {
        if (headsMembers(definitions, name)) {
            if (expanding.contains(name))
                continue;
            expanding.insert(name);
            applyExpanded(definitions.getGroupConstraints(name), expanding, changed, apply);
            // The set holds just the path from the top name down to here, not everything visited.
            // A group reached by two branches is therefore expanded in both; the second pass
            // changes nothing, because addConstraint refuses duplicates and removeConstraint finds
            // nothing left.
            expanding.remove(name);
        } else if ((this->*apply)(name)) {
            changed = true;
        }
    }
    return changed;
}

void AnalysisStage::setConstraints(const QStringList& names)
{
    clear();
    mConstraints = names;
    mModified = true;
}

void AnalysisStage::clear()
{
    // Clearing an empty stage is no edit and leaves the flag alone.
    if (mConstraints.isEmpty())
        return;
    mConstraints.clear();
    mModified = true;
}

void AnalysisStage::decreaseOrderIndex()
{
    if (mOrderIndex > 0)
        --mOrderIndex;
}

int AnalysisStage::readFromXML(XmlHelper& xml)
{
    const QString propsNode = BaseProperty::getNODE_PROPS();
    return forEachChildElement(xml, [&](const QString& childName) {
        if (childName.compare(propsNode, Qt::CaseInsensitive) == 0) {
            // Declared before the property list so that it is destroyed after the properties that
            // point to it.
            QString constraintName;
            PropertyList properties;
            getConstraintProperties(properties.items, constraintName);
            ZELK_STATUS(BaseProperty::readPropertiesFromXML(xml, properties.items));
            // addConstraint drops names repeated in the file and marks the stage modified, so a
            // stage just read with constraints reports changes until setModified(false) is called.
            addConstraint(constraintName);
        }
        return 0;
    });
}

int AnalysisStage::writeToXML(XmlHelper& xml)
{
    // A copy on purpose: the property needs a string it may write to, and the stored list must
    // stay untouched.
    for (QString constraintName : mConstraints) {
        PropertyList properties;
        getConstraintProperties(properties.items, constraintName);
        ZELK_STATUS(BaseProperty::writePropertiesToXML(xml, properties.items));
    }
    return 0;
}

// ================================================================================================
// AnalysisStages
// ================================================================================================

AnalysisStages::AnalysisStages() { setTag("RulesStageSet"); }

AnalysisStages::~AnalysisStages() { deleteAllStages(); }

// Deletes through the map, which owns the stages; the list holds names alone. Pointers handed out
// by getStage or insertStage are invalid afterwards.
void AnalysisStages::deleteAllStages()
{
    qDeleteAll(mStageMap);
    mStageMap.clear();
    mStages.clear();
}

// Raises an assertion for an unknown name, so the methods here call it inside guarded, which turns
// the failure into their fallback answer.
AnalysisStage* AnalysisStages::requireStage(const QString& stageName) const
{
    AnalysisStage* aStage = getStage(stageName);
    ZELK_ASSERT(aStage != NULL);
    return aStage;
}

AnalysisStage* AnalysisStages::insertStage(const QString& name, int index)
{
    return guarded<AnalysisStage*>(nullptr, [&] {
        ZELK_ASSERT(index >= 0);
        mStages.removeAll(name);
        delete mStageMap.take(name);
        auto* stage = new AnalysisStage(name, index);
        mStageMap.insert(name, stage);
        // The position is capped at the end of the list, but the stage keeps the index it was
        // given. With two stages and index 5 it lands at position 2 with order index 5, which
        // writeToXML refuses unless the indexes are put right first.
        mStages.insert(qMin(index, static_cast<int>(mStages.size())), name);
        return stage;
    });
}

void AnalysisStages::removeStage(const QString& name)
{
    delete mStageMap.take(name);
    mStages.removeAll(name);
}

// Rebuilds the order with the new name in the old one's place. Renaming A to C in A, B, C deletes
// the old C and gives C, B. The indexes are not renumbered: renaming C to A instead gives B, A
// with indexes 1 and 2.
void AnalysisStages::renameStage(const QString& oldName, const QString& newName)
{
    for (int i = 0; i < mStages.size(); ++i) {
        if (mStages.at(i) != oldName)
            continue;
        bool displacedOther = false;
        if (AnalysisStage* stage = mStageMap.take(oldName)) {
            stage->setName(newName);
            // The caller refuses a taken name; should one come anyway, the displaced stage is
            // released with its place in the order rather than leaked.
            AnalysisStage* displaced = mStageMap.take(newName);
            if (displaced && displaced != stage) {
                delete displaced;
                displacedOther = true;
            }
            mStageMap.insert(newName, stage);
        }
        QStringList order;
        int position = 0;
        for (int j = 0; j < mStages.size(); ++j) {
            const QString& name = mStages.at(j);
            if (j == i)
                position = order.size();
            else if (name == oldName || (displacedOther && name == newName))
                continue;
            else
                order.append(name);
        }
        order.insert(position, newName);
        mStages = order;
        // Dropped entries may have shortened the list, so the loop resumes from the new name's
        // place. This also ends the loop when old and new name are equal.
        i = position;
    }
}

bool AnalysisStages::addStageConstraints(const QString& stageName, const QStringList& names)
{
    return guarded(false, [&] { return requireStage(stageName)->addConstraints(names); });
}

bool AnalysisStages::removeStageConstraints(const QString& stageName, const QStringList& names)
{
    return guarded(false, [&] { return requireStage(stageName)->removeConstraints(names); });
}

// Takes the lowest free number, so gaps are filled: with name_1 and name_3 present the answer is
// name_2.
QString AnalysisStages::generateStageName() const
{
    // A fixed name would replace the stage made before it.
    for (int n = 1;; ++n) {
        const QString name = QString("name_%1").arg(n);
        if (!mStageMap.contains(name) && !mStages.contains(name))
            return name;
    }
}

QString AnalysisStages::createStage(int index)
{
    const QString name = generateStageName();
    insertStage(name, index);
    return name;
}

QString AnalysisStages::copyStage(const QString& sourceName, int index)
{
    AnalysisStage* source = getStage(sourceName);
    // An unknown source gives an empty new stage rather than a failure.
    const QStringList constraints = source ? source->getConstraints() : QStringList();
    const QString name = createStage(index);
    return guarded(QString(), [&] {
        // Fails when createStage could not insert the stage, as with a negative index; the answer
        // is then an empty name.
        requireStage(name)->setConstraints(constraints);
        return name;
    });
}

void AnalysisStages::setStageConstraints(const QString& stageName, const QStringList& names)
{
    // addStageConstraints merges into what is there, so the old list has to go first for the new
    // names to replace it.
    clearStage(stageName);
    addStageConstraints(stageName, names);
}

void AnalysisStages::clearStage(const QString& stageName)
{
    guarded(0, [&] {
        requireStage(stageName)->clear();
        return 0;
    });
}

QStringList AnalysisStages::getStageConstraints(const QString& stageName)
{
    return guarded(QStringList(), [&] { return requireStage(stageName)->getConstraints(); });
}

QString AnalysisStages::getLastStageName()
{
    return guarded(QString(), [&] {
        AnalysisStage* aStage = mStages.isEmpty() ? nullptr : getStage(mStages.last());
        // The index must match the last position, so with three stages the last one has to carry
        // 2.
        ZELK_ASSERT(aStage != NULL && aStage->getOrderIndex() == (mStages.count() - 1));
        return mStages.last();
    });
}

void AnalysisStages::setModified(bool flag)
{
    for (const QString& name : mStages) {
        if (AnalysisStage* stage = getStage(name))
            stage->setModified(flag);
    }
    mModified = flag;
}

// A constraint edit sets the flag of its stage, not that of the set, so both levels are asked.
// Removing or renaming a stage or shifting indexes sets neither; the caller marks the set with
// setModified.
bool AnalysisStages::isModified() const
{
    if (mModified)
        return true;
    for (const QString& name : mStages) {
        AnalysisStage* stage = getStage(name);
        if (stage && stage->isModified())
            return true;
    }
    return false;
}

// Call it after the list has changed, with the index of the change. Inserting at 1 into indexes 0,
// 1, 2 gives 0, 1, 1, 2, and up raises those after position 1 to reach 0, 1, 2, 3. Removing
// position 1 from 0, 1, 2 leaves 0, 2, and down lowers from position 1 on to reach 0, 1.
void AnalysisStages::shiftOrderIndexes(int index, bool up)
{
    guarded(0, [&] {
        for (int i = 0; i < mStages.size(); ++i) {
            AnalysisStage* aStage = requireStage(mStages.at(i));
            if (up && i > index)
                aStage->increaseOrderIndex();
            else if (!up && i >= index)
                aStage->decreaseOrderIndex();
        }
        return 0;
    });
}

int AnalysisStages::readFromXML(XmlHelper& xml)
{
    const auto readChild = [&](const QString& childName) -> int {
        if (childName.compare(kStageElement, Qt::CaseInsensitive) == 0) {
            QString stageName;
            QString orderText;
            ZELK_STATUS(xml.readAttr(kStageNameAttr, stageName, true));
            ZELK_STATUS(xml.readAttr(kStageOrderAttr, orderText, true));
            bool isNumber = false;
            int order = orderText.toInt(&isNumber, 10);
            // An unreadable order counts as 0 and puts the stage in front; a negative number is
            // refused by insertStage and ends the read with an error.
            if (!isNumber)
                order = 0;
            AnalysisStage* aStage = insertStage(stageName, order);
            ZELK_CHECK_AS(aStage != nullptr, "aStage != 0", StatusInternal);
            ZELK_STATUS(aStage->readFromXML(xml));
        }
        return 0;
    };
    // On failure the stages read so far stay in the set with their stored orders, not renumbered.
    if (const int failed = forEachChildElement(xml, readChild))
        return failed;
    // The stages were placed by their stored orders; orders that are not 0..n-1 in element
    // order would leave indexes that no later save accepts, so each takes its position.
    for (int i = 0; i < mStages.size(); ++i) {
        // Stored orders 0, 0, 1 for A, B, C place them as B, C, A, which then get 0, 1, 2. The
        // index is set directly, without touching a modified flag.
        if (AnalysisStage* stage = getStage(mStages.at(i)))
            stage->mOrderIndex = i;
    }
    return 0;
}

void AnalysisStages::setFileHeader(const QString& setName, const QString& unitsText)
{
    mHeaderSetName = setName;
    mHeaderUnitsText = unitsText;
}

int AnalysisStages::writeToXML(XmlHelper& xml)
{
    // setFileHeader has to be called with a set name before writing.
    ZELK_CHECK_AS(!mHeaderSetName.isEmpty(), "cRefSet != 0", StatusInternal);

    if (const int status = writeSetHeader(xml, mHeaderSetName, mHeaderUnitsText))
        return status;

    // Checks each stage just before writing its element, so a mismatch found later stops the save
    // after earlier stages have already gone to the XML.
    for (int i = 0; i < mStages.size(); ++i) {
        const QString& stageName = mStages.at(i);
        AnalysisStage* aStage = getStage(stageName);
        ZELK_CHECK_AS(aStage != nullptr, "aStage != 0", StatusInternal);
        ZELK_CHECK_AS(aStage->getName().compare(stageName) == 0, "aStage->getName().compare(stageName) == 0",
                      StatusInternal);
        ZELK_CHECK_AS(aStage->getOrderIndex() == i, "aStage->getOrderIndex() == i", StatusInternal);
        ZELK_STATUS(xml.openNewNode(kStageElement));
        ZELK_STATUS(xml.writeAttr(kStageNameAttr, stageName));
        ZELK_STATUS(xml.writeAttr(kStageOrderAttr, i));
        ZELK_STATUS(aStage->writeToXML(xml));
        ZELK_STATUS(xml.closeNewNode(kStageElement));
    }
    return 0;
}

} // namespace ZELK
