/*
 * Turns the constraint values that apply to a layer into threshold records and writes them, with
 * an action's variables and parameters, as rule files that the host reads back as checklist
 * actions. createChecklist must come first, because addActions needs the checklist id it stores;
 * finalizeChecklist then names the finished checklist. For an action, collectCategories merges the
 * constraints of the layer's collection, walkRanges turns the matching keys into CategoryRange
 * records, and createAction puts the text together. The merged constraints are shared state: the
 * walks for tests and groups read them, and createAction empties them before the next action. Much
 * of the rest is caches, keyed so that layers with the same inputs reuse ranges, tests, groups and
 * text.
 */
#include "zelk_chklisthelper.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QVariant>

#include <algorithm>
#include <cstring>

#include <sys/stat.h>

#include "InternalException.h"
#include "gen_base_low.h"
#include "gen_line.h"
#include "iol_job_paths.h"
#include "kbn_job_model.h"
#include "zelk_2dtable.h"
#include "zelk_categorydef.h"
#include "zelk_chklistbuilder.h"
#include "zelk_chklistcommon.h"
#include "zelk_entities.h"
#include "zelk_errors.h"
#include "zelk_factordef.h"
#include "zelk_hostservices.h"
#include "zelk_manager.h"
#include "zelk_setfiles.h"

namespace ZELK {

using namespace chklist;

namespace {

// This constraint is handled in reverse: rangeOfValue gives an off range when its value reads as
// on. Its presence among the merged constraints also makes writeVariables ask for one more
// variable.
const char DfaSpacingConstraint[] = ".red_ulmar_assembly_component_c2c_dfa";
const char WorkingChecklistName[] = "zelk_chklist";
// The read state a finished checklist is given.
constexpr int ChecklistReadState = 3;

// A rule file's thresholds are few distinct values met on every layer: each one's text is made
// once, found by the value's bits (values that compare equal need not print alike).
const QByteArray& thresholdText(double value)
{
    // The returned reference points into this table, so it holds only until a later call adds an
    // entry or clears the table. Append or copy the text before asking for another one; the
    // chained << in CategoryRange::write does so, as C++17 evaluates it from left to right.
    static QHash<quint64, QByteArray> texts;
    quint64 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    auto it = texts.constFind(bits);
    if (it == texts.constEnd()) {
        constexpr int MostTexts = 4096;
        // The table is emptied before the insert, not after it, so that the text about to be
        // returned is still there. This also keeps it at 4096 entries at most.
        if (texts.size() >= MostTexts)
            texts.clear();
        it = texts.insert(bits, QString::number(value, 'f', 6).toLatin1());
    }
    return *it;
}

// A category of the helper's map; a missing one ends the pass (InternalException 876001).
CategoryDef& requireCategory(CategoryDef* cat)
{
    if (!cat) {
        logFailedCheck("cat != NULL", __FILE__, __LINE__);
        raiseStatus(StatusInternal, __FILE__, __LINE__);
    }
    return *cat;
}

} // namespace

// ================================================================================================
// Rule file text
// ================================================================================================

ErfText& ErfText::operator<<(QStringView text)
{
    // Plain ASCII text is copied unit by unit straight into the grown buffer, with no temporary
    // byte array. That works because one UTF-16 unit below 0x80 is exactly one byte in the file.
    const qsizetype at = mBytes.size();
    mBytes.resize(at + text.size());
    char* out = mBytes.data() + at;
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) {
            // The first non-ASCII character ends the quick copy. Cutting back to the old size
            // drops what was copied of this text, but keeps all that was written before it; then
            // the whole text is converted at once, since its byte length may differ from its
            // character count.
            mBytes.resize(at);
            mBytes.append(text.toLocal8Bit());
            return *this;
        }
        *out++ = static_cast<char>(c.unicode());
    }
    return *this;
}

// The bytes must end in a zero and must not be null, as strlen measures them. Pure ASCII needs no
// decoding; other bytes are decoded from the local encoding, and operator<< encodes them again on
// the way into the buffer.
ErfText& ErfText::appendLocal8Bit(const char* bytes)
{
    const qsizetype size = static_cast<qsizetype>(std::strlen(bytes));
    if (std::all_of(bytes, bytes + size, [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return *this << QLatin1String(bytes, size);
    return *this << QString::fromLocal8Bit(bytes, size);
}

// ================================================================================================
// Category range record
// ================================================================================================

int compareWildcardNames(const QString& a, const QString& b)
{
    // The wildcard sorts behind all other names, so specific records come before catch-all ones:
    // comparing "*" with "abc" gives 1, "abc" with "*" gives -1, and two wildcards are equal.
    // Plain string order would put "*" ahead of the letters.
    const bool anyA = a == QLatin1String("*");
    const bool anyB = b == QLatin1String("*");
    if (anyA && anyB)
        return 0;
    if (anyA)
        return 1;
    if (anyB)
        return -1;
    return a.compare(b);
}

// A record starts as off, and stays so until setOn or setThresholds is called. If the category's
// name leads to a virtual group, the group's name takes its place both in the written line and in
// comparisons, so categories that lead to the same group give records that can compare equal.
CategoryRange::CategoryRange(CategoryDef* category)
{
    if (category) {
        const CategoryDefData& data = category->getData();
        mRangeType = data.getRangeType();
        mName = data.getName();
        CategoryDefSet* set = facade()->getCategoryDefSet();
        IVirtualCategoryHandler* handler = set ? set->getData().getVirtualCategoryHandler() : nullptr;
        if (VirtualCategoryGroup* group = handler ? handler->getGroupByFirstName(mName) : nullptr)
            mName = group->getName();
        mCategoryName = mName;
    }
    setOff();
}

// An invalid record ignores new thresholds, so callers may set them without asking first.
void CategoryRange::setAll(double first, double second, double third)
{
    if (!isValid())
        return;
    mFirst = first;
    mSecond = second;
    mThird = third;
}

// The middle number is the value itself; the outer two lie a fraction to either side. With base
// 10, first 0.2 and second 0.5, Increasing gives 8, 10, 15 and Decreasing gives 12, 10, 5. The
// other range types ignore the base and take a fixed triple. makeValueRange passes the red factor
// as first and the green factor as second.
void CategoryRange::setThresholds(double base, double first, double second)
{
    switch (mRangeType) {
    case CategoryDefData::Increasing:
        setAll((1 - first) * base, base, (1 + second) * base);
        break;
    case CategoryDefData::Decreasing:
        setAll((1 + first) * base, base, (1 - second) * base);
        break;
    case CategoryDefData::all_red:
        setAll(-1, -2, -3);
        break;
    default:
        setAll(-3, -2, -1);
        break;
    }
}

// The test relies on the order of the enum values: a new range type placed between Increasing and
// all_blue is treated as one of them here. Types outside that span get the same triple as setOff.
void CategoryRange::setOn()
{
    if (mRangeType >= CategoryDefData::Increasing && mRangeType <= CategoryDefData::all_blue)
        setAll(-1, -2, -3);
    else
        setAll(-3, -2, -1);
}

void CategoryRange::setOff() { setAll(-3, -2, -1); }

// Builds the left side of the rule line. Name "gap", area "top" and classes "a" and "b" give
// "top:gap;a_b"; with no area and no classes it is "*:gap". Call it once per record, because it
// extends mName in place and a second call would add the prefix again. Classes after the third are
// ignored.
void CategoryRange::setNames(const QString& area, const QStringList& classes, bool anyClass)
{
    if (!isValid())
        return;
    QString* classSlots[] = {&mClass1, &mClass2, &mClass3};
    QStringList texts;
    for (int i = 0; i < classes.size() && i < 3; ++i) {
        *classSlots[i] = anyClass ? QStringLiteral("*") : classes[i];
        texts.append(*classSlots[i]);
    }
    const QString classText = texts.join(QLatin1Char('_'));
    mArea = area.isEmpty() ? QStringLiteral("*") : area;
    mName = mArea + QLatin1Char(':') + mName;
    if (!classText.isEmpty())
        mName += QLatin1Char(';') + classText;
}

// An invalid record writes nothing. A valid one gives one line with six decimals per threshold,
// such as "top:gap;a_b", a blank, two tabs, then "= 8.000000, 10.000000, 15.000000" and a trailing
// blank.
void CategoryRange::write(ErfText& text) const
{
    if (!isValid())
        return;
    text << mName << " \t\t= " << thresholdText(mFirst) << ", " << thresholdText(mSecond) << ", "
         << thresholdText(mThird) << ' ' << '\n';
}

// The area must be a literal "*", while an unused class may also be empty. As setNames turns an
// empty area into "*", the answer is meaningful only after it has run. workOutRangesOfCategory
// uses it to decide whether a catch-all record is still needed.
bool CategoryRange::isAllAny() const
{
    const auto any = [](const QString& text) { return text.isEmpty() || text == QLatin1String("*"); };
    return mArea == QLatin1String("*") && any(mClass1) && any(mClass2) && any(mClass3);
}

// Thresholds take no part in the order: category name first, then area and the three classes, with
// wildcards last at each of these four steps. Records that differ only in thresholds are
// equivalent, and a stable sort leaves them in the order they were made.
bool CategoryRange::operator<(const CategoryRange& other) const
{
    const int names = mCategoryName.compare(other.mCategoryName);
    if (names != 0)
        return names < 0;
    const QString* mine[] = {&mArea, &mClass1, &mClass2, &mClass3};
    const QString* theirs[] = {&other.mArea, &other.mClass1, &other.mClass2, &other.mClass3};
    for (int i = 0; i < 4; ++i) {
        const int c = compareWildcardNames(*mine[i], *theirs[i]);
        if (c != 0)
            return c < 0;
    }
    return false;
}

// Thresholds are left out here as well, so two records for the same category, area and classes
// count as duplicates even if their numbers differ. walkRanges then keeps the one it met first.
bool CategoryRange::operator==(const CategoryRange& other) const
{
    return mCategoryName == other.mCategoryName && mArea == other.mArea && mClass1 == other.mClass1 &&
           mClass2 == other.mClass2 && mClass3 == other.mClass3;
}

// ================================================================================================
// Checklist helper: the threshold lines of an analysis action
// ================================================================================================

IChecklistHelper::~IChecklistHelper() = default;

// A null builder is accepted at this point; createChecklist and finalizeChecklist check for it and
// fail.
ChecklistHelper::ChecklistHelper(DynamicChecklistBuilder* builder) : mParentDCB(builder) {}

ChecklistHelper::~ChecklistHelper() = default;

// Works under a fixed name until finalizeChecklist gives the final one. A checklist of that name
// already on the step is closed first, so that the create call does not meet it. The id is stored
// only after the host has reported success.
int ChecklistHelper::createChecklist()
{
    ZELK_CHECK_AS(mParentDCB != nullptr, "mParentDCB", StatusInternal);
    const int stpid = mParentDCB->getStepId();
    ZELK_CHECK(stpid != -1);
    mName = QLatin1String(WorkingChecklistName);
    bool exists = false;
    int oldId = -1;
    ZELK_STATUS(kbn__act_chklist_exists(WorkingChecklistName, stpid, &exists, nullptr, &oldId));
    if (exists)
        ZELK_STATUS(kbn__data_close(oldId));
    int id = -1;
    ZELK_STATUS(kbn__act_chklist_create(WorkingChecklistName, stpid, 0, &id));
    mChecklistDID = id;
    ZELK_CHECK(mChecklistDID != -1);
    return 0;
}

// Handles the actions of one collection in turn: ranges, file, text, then the host's reading of
// the file. An action whose text can't be made is reported to the builder and left out, and the
// loop goes on; a file that can't be opened or written, or a host call that fails, ends the whole
// pass. The run's folder is removed at the end of a pass that got through.
int ChecklistHelper::addActions(const QString& topFolder, ActionsForLayer* a)
{
    ZELK_CHECK(a != 0);
    ZELK_CHECK(mChecklistDID != -1);
    ZELK_CHECK(a->getLyrId() != -1);
    // A longer folder would have to be cut for the delete, which could then remove another one.
    const QByteArray folder = QFile::encodeName(topFolder);
    ZELK_CHECK_AS(folder.size() <= MaxJobFolderBytes, "topFolder.size() <= 512", StatusInternal);
    struct Pass {
        ChecklistHelper* helper;
        explicit Pass(ChecklistHelper* h) : helper(h) { helper->mInPass = true; }
        ~Pass()
        {
            // A destructor does this so that early returns reset the state too. The folder is
            // removed at the end of a pass, so what was learned about it must not be believed by
            // the next one, which has to make and check it again.
            helper->mInPass = false;
            helper->mFolderOfPass.clear();
            helper->mFolderMadeByPass = false;
            helper->mFolderOfPassHoldsFiles = false;
        }
    } pass(this);
    // The pass's texts are made in memory, one at a time in the build's one buffer, and each is
    // written at once, every write and the close checked: the host reads the file back, and a
    // file cut short would be a wrong action.
    ErfText& text = mText;
    for (const QString& actionName : a->getActionNames()) {
        QList<CategoryRange> ranges;
        // Asked before the file is opened, so an action without ranges leaves no empty file
        // behind. The call also merges the collection's constraints into mCategoryKeys, which the
        // walks below depend on.
        if (!applicableRanges(actionName, a, ranges))
            continue;
        const QString erfFile = erfFilePath(topFolder, actionName, a->getLyrId());
        ZELK_CHECK(!erfFile.isEmpty());
        const int file = openEmptiedFile(erfFile);
        if (file < 0) {
            gen__log_write("ERROR", "Can't open file %s for write", QFile::encodeName(erfFile).constData());
            return StatusInternal;
        }
        // Groups and tests must be collected before createAction, which empties mCategoryKeys;
        // after that the walk would visit nothing and both lists would come out empty.
        mParentDCB->collectDprsGroups(collectDprsGroups(actionName, a));
        queuePreCommands(actionName);
        const QStringList tests = collectTests(actionName, a);
        KbnActRec record{};
        int status = 0;
        // Hands the ranges just worked out to createAction, which would otherwise walk the
        // categories a second time. It is emptied right after the call, so that a later call with
        // the same collection and action can't pick up old ranges.
        mPrepared = {actionName, a, ranges, walkMemo(actionName, a)};
        text.clear();
        status = createAction(text, a, actionName, &record, tests);
        mPrepared = {};
        // Runs even when createAction failed, because this call also closes the file. Its result
        // is looked at only after the status, so a failed text counts as an action left out and
        // not as a write error.
        const bool written = writeAndClose(file, erfFile, text.bytes());
        if (status != 0) {
            logFailedCheck("status == 0", __FILE__, __LINE__);
            mParentDCB->noteActionLeftOut(actionName, a->getName(), status);
            continue;
        }
        if (!written)
            return StatusInternal;
        // The host takes the folder and the bare file name as two arguments, so the directory part
        // is cut off here.
        const QByteArray fileName = QFile::encodeName(QFileInfo(erfFile).fileName());
        ZELK_STATUS(kbn__act_chklist_reread_erf_no_validation(&record, folder.constData(), fileName.constData()));
        ZELK_STATUS(kbn__act_add_smart(mChecklistDID, &record));
    }
    return removeRunFolder(topFolder);
}

int ChecklistHelper::removeRunFolder(const QString& topFolder)
{
    // With the log enabled the rule files stay on disk, where they can be read after the run.
    if (isAdmLogEnabled())
        return 0;
    // Only the folder this run made is ever removed, whatever the path says.
    ZELK_STATUS(removeRunFolderOfJob(mParentDCB->getJobId(), topFolder));
    return 0;
}

// The final name is the prefix followed by a checksum text made from
// "<supplier>:<classification>", so the same supplier and step classification lead to the same
// name. A missing prefix counts as empty.
int ChecklistHelper::finalizeChecklist()
{
    ZELK_CHECK_AS(mParentDCB != nullptr, "mParentDCB", StatusInternal);
    const char* prefixText = gen__ulmar_get_zelk_prefix();
    const QByteArray prefix = prefixText ? QByteArray(prefixText) : QByteArray();
    const QString setName = facade()->getCurrentSupplierName();
    const QString classification = facade()->getStepClassificationName(mParentDCB->getStepId());
    QString checksum;
    ZELK_STATUS(makeChecksumName(setName + QLatin1Char(':') + classification, checksum));
    const QByteArray checksumBytes = checksum.toLocal8Bit();
    const qsizetype fullLength = prefix.size() + checksumBytes.size();
    // The limit is counted in bytes of the local encoding, not in characters. A 30-byte prefix
    // with a 34-byte checksum text makes 64 and still passes; one byte more is refused before the
    // host sees the name.
    ZELK_CHECK_AS(fullLength <= 64, "fullLength <= 64", ZELK_ERR_CHKLIST_NAME);
    const QByteArray name = prefix + checksumBytes;
    ZELK_STATUS(zelk__proxy_set_checklist_name(mChecklistDID, name.constData()));
    mName = QString::fromLocal8Bit(name);
    mParentDCB->setChecklistName(mName);
    ZELK_STATUS(kbn__act_set_adm_data(mChecklistDID, setName.toLocal8Bit().constData(),
                                      classification.toLocal8Bit().constData()));
    // Comes last, so that a checklist whose naming or data call failed is not given the finished
    // state.
    ZELK_STATUS(kbn__act_chklist_set_read(mChecklistDID, ChecklistReadState));
    return 0;
}

void ChecklistHelper::queuePreCommands(const QString& actionName)
{
    if (mParentDCB)
        mParentDCB->mergePreCommands(mParentDCB->getDfmAction(actionName));
}

// Takes the classification up to its first blank: "Inner Core" gives "Inner". An empty
// classification gives "ADM", and one that starts with a blank is used whole, because the blank
// must lie after position 0. The answer is kept, so the step is asked about once per helper.
QString ChecklistHelper::getModelName()
{
    if (mModelName.isEmpty()) {
        const QString classification = facade()->getStepClassificationName(mParentDCB ? mParentDCB->getStepId() : -1);
        const qsizetype blank = classification.indexOf(QLatin1Char(' '));
        if (classification.isEmpty())
            mModelName = QStringLiteral("ADM");
        else
            mModelName = blank > 0 ? classification.left(blank) : classification;
    }
    return mModelName;
}

// Writes the sections in a fixed order: the header, the action's script, .vars, .pdef and .ranges.
// The record must point to a KbnActRec; it is zeroed at the start and filled only at the very end,
// so after a failure the caller holds a blank record, not a half-made one.
int ChecklistHelper::createAction(ErfText& stream, ActionsForLayer* a, const QString& actionName, void* record,
                                  const QStringList& tests)
{
    auto* act_p = static_cast<KbnActRec*>(record);
    ZELK_CHECK(act_p != 0);
    std::memset(act_p, 0, sizeof(KbnActRec));
    // Both the collection and the action must match what addActions prepared. For other calls the
    // ranges are walked in full and no shared text is used.
    const bool prepared = mPrepared.collection == a && mPrepared.action == actionName;
    // Needed before writeVariables even when the ranges are known already, since walkRanges first
    // merges the collection's constraints into mCategoryKeys, and writeVariables looks there.
    const QList<CategoryRange> ranges = walkRanges(actionName, a, prepared ? &mPrepared.ranges : nullptr);
    char entityName[KBN_NAME_SIZE] = {};
    ZELK_STATUS(kbn__data_id2name(a->getLyrId(), entityName));
    const QString modelName = getModelName();
    DfmAction* dfmAction = mParentDCB->getDfmAction(actionName);
    ZELK_CHECK(dfmAction != 0);
    KbnActRec created{};
    ZELK_STATUS(kbn__act_create(actionName.toLocal8Bit().constData(), 0, 0, 0, nullptr, &created, 1, 0));
    stream << ".name ";
    // The name is the one the host put into the new record, as bytes in the local encoding, while
    // .uid keeps the action's own name.
    stream.appendLocal8Bit(created.name) << '\n'
                                         << ".uid " << actionName << '\n'
                                         << ".model " << modelName << '\n'
                                         << ".units Inch\n"
                                         << ".colors 991010 999910 109010\n";
    // Both steps come before the writers, as writeVariables and writeParameterDefinitions read the
    // action's variables.
    ZELK_STATUS(dfmAction->loadVars());
    ZELK_STATUS(dfmAction->checkManagerVariables());
    ZELK_STATUS(writeVariables(stream, dfmAction));
    ZELK_STATUS(writeParameterDefinitions(stream, dfmAction, a, tests));
    // From here on the merged constraints are no longer needed. Left in place, they would leak
    // into the next action, whose walks would then also visit constraints merged for this one.
    clearCategories();
    stream << ".ranges\n";
    // Layers that share a memo have the same ranges, so the text of the section is made for the
    // first of them and copied for the rest. The memo carries no ranges if the walk met something
    // peculiar to this layer; then its own records are written directly.
    WalkMemo* memo = prepared ? mPrepared.memo.get() : nullptr;
    if (memo && memo->hasRanges) {
        if (!memo->hasRangesText) {
            ErfText lines;
            for (const CategoryRange& range : ranges)
                range.write(lines);
            memo->rangesText = lines.bytes();
            memo->hasRangesText = true;
        }
        stream << memo->rangesText;
    } else {
        for (const CategoryRange& range : ranges)
            range.write(stream);
    }
    *act_p = created;
    return 0;
}

// Merges two sources of variable lines: the action's own, and those it derives for the step. A
// derived line replaces the own line for the same variable in its old place; one without such a
// partner goes to the end.
int ChecklistHelper::writeVariables(ErfText& stream, DfmAction* action)
{
    stream << action->getScriptText() << '\n' << ".vars\n";
    QStringList lines = action->getVarLines();
    QStringList extraNames;
    // Reads the merged constraints, which is why createAction may empty them only after this
    // method has returned.
    if (mCategoryKeys.contains(QLatin1String(DfaSpacingConstraint)))
        extraNames << QStringLiteral("u_sub_cat_local");
    action->setDataDeterminedVariables(extraNames);
    for (const QString& extra : action->getErfLines(mParentDCB->getStepId())) {
        const qsizetype equals = extra.indexOf(QLatin1Char('='));
        const QString name = equals > 0 ? extra.left(equals).trimmed() : QString();
        bool replaced = false;
        for (QString& line : lines) {
            if (name.isEmpty() || !line.startsWith(name) || line.size() <= name.size())
                continue;
            // The character after the name must end it, or a longer name would match. For the
            // derived line "size = 4", the line "size=3" is replaced, while "size_max = 9" stays
            // because "_" follows.
            const QChar next = line.at(name.size());
            if (next == QLatin1Char(' ') || next == QLatin1Char('=')) {
                line = extra;
                replaced = true;
                break;
            }
        }
        if (!replaced)
            lines.append(extra);
    }
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            stream << '\n';
        stream << lines[i];
    }
    // The loop puts line feeds only between lines, so the first one here ends the last line and
    // the second leaves a blank line before .pdef.
    stream << '\n' << '\n';
    return 0;
}

// Writes one "name = value" line per parameter, taking the value from a source that depends on the
// parameter's type. For a layer collection, the action's layer filter is written first, with the
// layer's side name.
int ChecklistHelper::writeParameterDefinitions(ErfText& stream, DfmAction* action, ActionsForLayer* a,
                                               const QStringList& tests)
{
    stream << ".pdef\n";
    const bool onLayer = a->getEntityType() == EntityType::EntityLayer;
    const QString filterName = action->getLayersFilterName();
    if (onLayer && !filterName.isEmpty())
        stream << filterName << " = " << a->getLayerSideName() << '\n';
    for (int i = 0; i < action->parameterCount(); ++i) {
        ActionParameter* parameter = action->parameter(i);
        if (!parameter)
            continue;
        QString value;
        switch (parameter->getType()) {
        case ActionParameterType::Layer:
            // The filter parameter was written above the loop already. This continue leaves the
            // switch and moves on to the next parameter, so that the name isn't defined twice.
            if (onLayer && !filterName.isEmpty() && parameter->getName() == filterName)
                continue;
            value = parameter->getValue();
            break;
        case ActionParameterType::Tests:
            // Tests collected from the categories take priority over the parameter's own value and
            // are joined as in "t1;t2".
            value = tests.isEmpty() ? parameter->getValue() : tests.join(QLatin1Char(';'));
            break;
        case ActionParameterType::Constant:
            value = parameter->getValue();
            break;
        case ActionParameterType::Constraint:
            value = scaledValue(a->getMaxValueOfConstraints(parameter->getValue()), parameter->getFactor());
            break;
        case ActionParameterType::Variable:
            value = action->getVariableValue(parameter->getName());
            break;
        case ActionParameterType::Special:
            value = action->getAttributeValue(parameter->getName());
            break;
        default:
            break;
        }
        // One fallback for all types: an unset value, a parameter type not handled above, and a
        // constraint whose scaled value came back empty all end with the default.
        if (value.isEmpty())
            value = parameter->getDefaultValue();
        stream << parameter->getName() << " = " << value << '\n';
    }
    return 0;
}

// Multiplies the two texts as numbers and prints six significant digits: "0.1" and "1.5" give
// "0.15". A text that is no number reads as 0, and a zero on either side gives an empty text,
// which makes the caller use the parameter's default.
QString ChecklistHelper::scaledValue(const QString& largest, const QString& factor)
{
    // The same few texts on every layer's file: each pair is read and written out once a build.
    const QPair<QString, QString> texts(largest, factor);
    auto it = mScaledValues.constFind(texts);
    if (it == mScaledValues.constEnd()) {
        const double x = largest.toDouble();
        const double m = factor.toDouble();
        it = mScaledValues.insert(texts, x != 0.0 && m != 0.0 ? QString::number(m * x, 'g', 6) : QString());
    }
    return *it;
}

// Gives "<topFolder>/<layer>_<action>.erf", for example "top_gap.erf" for layer "top" and action
// "gap". An empty result means refusal: an unknown entity, a folder that can't be made, a name
// that is no plain component, a link in the file's place, or a file outside the folder.
QString ChecklistHelper::erfFilePath(const QString& topFolder, const QString& actionName, int entityId)
{
    char entityName[KBN_NAME_SIZE] = {};
    if (entityId <= 0 || kbn__data_id2name(entityId, entityName) != 0)
        return QString();
    const QByteArray folder = QFile::encodeName(topFolder);
    // Made or found once for the files of a pass: the pass itself removes it only at its end.
    if (topFolder != mFolderOfPass) {
        struct stat there {};
        // Has to be asked before the create call, as afterwards the folder exists in both cases.
        // Only a folder that was not there before counts as made by the pass and is spared the
        // look for links.
        const bool existed = ::stat(folder.constData(), &there) == 0;
        int result = 0;
        if (gen__fs_create_dir(folder.constData(), JobFolderMode, &result, 0) != 0 || result != 0) {
            gen__log_write("NONE", "Can't create folder = %s", folder.constData());
            return QString();
        }
        // Outside a pass nothing is remembered, so the next call goes through the folder checks
        // again.
        mFolderOfPass = mInPass ? topFolder : QString();
        mFolderMadeByPass = mInPass && !existed;
        mFolderOfPassHoldsFiles = false;
    }
    // The file name comes from the layer's and the action's names: each must be one plain
    // component, and the file must lie in the run's folder.
    const QString entity = QString::fromLocal8Bit(entityName);
    if (!isSafeComponent(entity) || !isSafeComponent(actionName))
        return QString();
    const QString path = topFolder + QLatin1Char('/') + entity + QLatin1Char('_') + actionName + QStringLiteral(".erf");
    // A link in the file's place could lead the write anywhere (one look, never followed); a
    // folder this pass made holds only the pass's own files.
    struct stat link {};
    const bool ownFolder = mFolderMadeByPass && topFolder == mFolderOfPass;
    // A failing lstat is the normal case: nothing lies at the path yet, and the file will be
    // created.
    if (!ownFolder && ::lstat(QFile::encodeName(path).constData(), &link) == 0 && S_ISLNK(link.st_mode))
        return QString();
    // The file name is one plain component, so whether the file lies in the top folder follows
    // from the top folder alone: asked once for the files of a pass.
    if (mInPass && topFolder == mFolderOfPass && mFolderOfPassHoldsFiles)
        return path;
    const QFileInfo info(path);
    // A folder named as the top folder is that folder; resolved only when the names differ.
    const QString parent = info.absolutePath();
    if (parent != QFileInfo(topFolder).absoluteFilePath() &&
        QFileInfo(parent).canonicalFilePath() != QFileInfo(topFolder).canonicalFilePath())
        return QString();
    mFolderOfPassHoldsFiles = mInPass && topFolder == mFolderOfPass;
    return path;
}

bool ChecklistHelper::isSafeComponent(const QString& name)
{
    // The same few layer and action names on every pass.
    auto it = mSafeComponents.constFind(name);
    if (it == mSafeComponents.constEnd())
        it = mSafeComponents.insert(name, isSafeFileComponent(name));
    return *it;
}

// Visits an action's categories in the order set by indexCategories: by constraint name, with the
// category added last coming first. Constraints not merged by collectCategories, or not selected
// in the collection, are passed over. The visitor must not cause a new indexing, since the list
// being walked belongs to the index.
template <typename Visit>
void ChecklistHelper::forEachCategoryOfAction(const QString& actionName, ActionsForLayer* a, Visit visit)
{
    const auto pairs = mPairsOfAction.constFind(actionName);
    if (pairs == mPairsOfAction.constEnd())
        return;
    for (const auto& [constraintName, category] : *pairs)
        if (mCategoryKeys.contains(constraintName) && a->isSelectedConstraint(constraintName))
            visit(constraintName, requireCategory(category));
}

// Needs the constraints merged beforehand. Tests come from the categories that accept the layer,
// and names that differ only in case count as one, with the first spelling kept: "Gap" followed by
// "gap" leaves "Gap".
QStringList ChecklistHelper::collectTests(const QString& actionName, ActionsForLayer* a)
{
    const std::shared_ptr<WalkMemo> memo = walkMemo(actionName, a);
    if (memo && memo->hasTests)
        return memo->tests;
    QStringList tests;
    // A disabled category's answer for the layer is not among what makes layers alike.
    bool allEnabled = true;
    forEachCategoryOfAction(actionName, a, [&](const QString&, CategoryDef& category) {
        const CategoryDefData& data = category.getData();
        allEnabled = allEnabled && isActionEnabled(data);
        const QString test = data.getTest();
        if (acceptsEntity(data, a->getLyrId()) && !test.isEmpty() && !tests.contains(test, Qt::CaseInsensitive))
            tests.append(test);
    });
    // Stored for similar layers only if all visited categories were enabled; otherwise the list is
    // worked out again for the next layer.
    if (memo && allEnabled) {
        memo->tests = tests;
        memo->hasTests = true;
    }
    return tests;
}

// Unlike collectTests, this skips disabled categories and doesn't ask whether they accept the
// layer. Nothing in the result is particular to the one layer, so it can be stored without a
// further condition. Group names are compared with regard to case.
QStringList ChecklistHelper::collectDprsGroups(const QString& actionName, ActionsForLayer* a)
{
    const std::shared_ptr<WalkMemo> memo = walkMemo(actionName, a);
    if (memo && memo->hasGroups)
        return memo->groups;
    QStringList groups;
    forEachCategoryOfAction(actionName, a, [&](const QString&, CategoryDef& category) {
        const CategoryDefData& data = category.getData();
        if (!isActionEnabled(data))
            return;
        for (const QString& group : data.getDPRSGroups())
            if (!group.isEmpty() && !groups.contains(group))
                groups.append(group);
    });
    if (memo) {
        memo->groups = groups;
        memo->hasGroups = true;
    }
    return groups;
}

// The selected constraints are part of the key but not of the hash. That is allowed, as equal keys
// still hash alike; keys that differ only there share a hash value and are left to the equality
// comparison.
size_t qHash(const ChecklistHelper::WalkKey& key, size_t seed) noexcept
{
    return qHashMulti(seed, key.action, key.merged, key.lookups, key.categories);
}

// Finds the storage shared by layers that must give the same answers for an action. Null means
// that nothing may be shared: the collection is no layer, its log is open and needs its own lines,
// its lookups or categories have no common class, or the action is a single run. Callers then work
// everything out afresh.
std::shared_ptr<ChecklistHelper::WalkMemo> ChecklistHelper::walkMemo(const QString& actionName,
                                                                     ActionsForLayer* collection)
{
    if (!collection || collection->getEntityType() != EntityType::EntityLayer || collection->isLogOpen() ||
        collection->categoriesClass() < 0 || !collection->likeLookups())
        return nullptr;
    // The layer's categories say which categories of a layer's own actions accept it.
    DfmAction* action = mParentDCB ? mParentDCB->getDfmAction(actionName) : nullptr;
    if (!action || action->isSingleRun())
        return nullptr;
    // The merged collections are part of the key, so this must be asked after collectCategories.
    // Asked earlier, it would find the storage for a different set of constraints.
    WalkKey key{actionName, mMergedCollections, collection->getSelectedConstraints(), collection->likeLookups(),
                collection->categoriesClass()};
    // This reference into the table is good only until the table changes. The shared pointer
    // returned from it keeps the memo alive even if indexCategories clears the table.
    std::shared_ptr<WalkMemo>& memo = mWalks[key];
    if (!memo)
        memo = std::make_shared<WalkMemo>();
    return memo;
}

ConstraintRefSetData* ChecklistHelper::refData() const
{
    ConstraintRefSet* set = mParentDCB ? mParentDCB->getConstraintRefSet() : nullptr;
    return set ? set->data() : nullptr;
}

// Builds the two lookups by constraint and by action, and drops the walks and name lists that were
// derived from the previous set.
void ChecklistHelper::indexCategories(const CategoryDefSet* set)
{
    mIndexedSet = set;
    mWalks.clear();
    mCollectedLists.clear();
    mEntriesOfConstraint.clear();
    mPairsOfAction.clear();
    // As the map would hold them: by constraint name, the category added last first.
    QMap<QString, QList<CategoryDef*>> byConstraint;
    // Prepending turns the order round: categories added as A, then B under one constraint are
    // listed as B, A. The order matters later, because walkRanges keeps the first of two equal
    // records.
    for (CategoryDef* category : set->getData().getCategoryMap())
        if (category)
            byConstraint[category->getData().getConstraintRefName()].prepend(category);
    for (auto it = byConstraint.constBegin(); it != byConstraint.constEnd(); ++it) {
        mEntriesOfConstraint.insert(it.key(), static_cast<int>(it->size()));
        for (CategoryDef* category : *it)
            mPairsOfAction[category->getData().getActionId()].append({it.key(), category});
    }
}

// Merges the constraints that have categories into mCategoryKeys and returns a running total of
// category entries. The total grows on each call, the merged set does not: a collection with 3
// entries gives 3, then 6 when passed again, with the same constraints.
int ChecklistHelper::collectCategories(ActionsForLayer* collection)
{
    CategoryDefSet* set = facade()->getCategoryDefSet();
    if (!set || !collection)
        return mCategoryEntries;
    // Sets are told apart by address, so categories added to a set that is already indexed are not
    // noticed here.
    if (mIndexedSet != set) {
        indexCategories(set);
        mCollected = {};
    }
    const QStringList names = collection->getConstraints();
    // Serial 0 means that no list has been collected yet. The search goes from cheap to dear: the
    // list used last, then the lists met before, then a new count.
    if (mCollected.serial != 0 && names == mCollected.names) {
        // The same list from then on: compared at once.
        mCollected.names = names;
    } else if (const auto met = mCollectedLists.constFind(names); met != mCollectedLists.constEnd()) {
        mCollected = *met;
    } else {
        // Each distinct list of names gets its own serial. The counter goes on after a new
        // indexing, so an old serial is not given to another list.
        mCollected = {names, {}, 0, ++mCollectedSerial};
        for (const QString& name : names) {
            const int entries = mEntriesOfConstraint.value(name);
            // A constraint named twice is counted once, and one without categories isn't recorded
            // at all.
            if (entries > 0 && !mCollected.withCategories.contains(name)) {
                mCollected.withCategories.insert(name);
                mCollected.entries += entries;
            }
        }
        mCollectedLists.insert(names, mCollected);
    }
    mCategoryEntries += mCollected.entries;
    // The serial tells whether this list is already in the set, which saves merging it again for
    // each walk of the same action.
    if (!mMergedCollections.contains(mCollected.serial)) {
        if (mCategoryKeys.isEmpty())
            mCategoryKeys = mCollected.withCategories;
        else
            mCategoryKeys.unite(mCollected.withCategories);
        mMergedCollections.append(mCollected.serial);
    }
    return mCategoryEntries;
}

// The three belong together. If the serials stayed while the constraints went, the next
// collectCategories would take its list as merged already and leave mCategoryKeys empty.
void ChecklistHelper::clearCategories()
{
    mCategoryKeys.clear();
    mMergedCollections.clear();
    mCategoryEntries = 0;
}

// The question has a side effect: the walk behind it merges the collection's constraints until
// clearCategories is called.
bool ChecklistHelper::isActionApplicable(const QString& actionName, ActionsForLayer* collection)
{
    QList<CategoryRange> ranges;
    return applicableRanges(actionName, collection, ranges);
}

// An action applies if it is enabled and at least one record comes out of the walk. If the action
// is missing or disabled, the list passed in is left as it was.
bool ChecklistHelper::applicableRanges(const QString& actionName, ActionsForLayer* collection,
                                       QList<CategoryRange>& ranges)
{
    DfmAction* action = mParentDCB ? mParentDCB->getDfmAction(actionName) : nullptr;
    if (!action || !action->isEnabled())
        return false;
    ranges = collectRanges(actionName, collection);
    return !ranges.isEmpty();
}

QList<CategoryRange> ChecklistHelper::collectRanges(const QString& actionName, ActionsForLayer* collection)
{
    return walkRanges(actionName, collection, nullptr);
}

// The one walk behind collectRanges, applicableRanges and createAction. When known is given, the
// records are settled and the categories are visited only to bring the log lines out again; the
// known list is then returned unchanged.
QList<CategoryRange> ChecklistHelper::walkRanges(const QString& actionName, ActionsForLayer* collection,
                                                 const QList<CategoryRange>* known)
{
    QList<CategoryRange> ranges;
    // Must come first: forEachCategoryOfAction and the key of walkMemo both depend on what is
    // merged here.
    collectCategories(collection);
    // Without a log the walk would give nothing but the records already known.
    if (known && !collection->isLogOpen())
        return *known;
    const std::shared_ptr<WalkMemo> memo = known ? nullptr : walkMemo(actionName, collection);
    if (memo && memo->hasRanges)
        return memo->ranges;
    // Remembers the count of lookups that hold for this collection alone. If it has risen by the
    // end of the walk, the ranges rest on something other layers don't share, and they are not
    // stored in the memo.
    const int unshared = collection->unsharedLookups();
    QString lastLooked;
    bool looked = false;
    forEachCategoryOfAction(actionName, collection, [&](const QString& constraintName, CategoryDef& cat) {
        const CategoryDefData& data = cat.getData();
        if (!isActionEnabled(data))
            return;
        if (collection->getEntityType() == EntityType::EntityLayer && !acceptsEntity(data, collection->getLyrId()))
            return;
        // Only for its log lines: a constraint with a factor missing here says which.
        if (collection->isLogOpen() && (!looked || constraintName != lastLooked)) {
            collection->getConstraintValues(constraintName);
            lastLooked = constraintName;
            looked = true;
        }
        if (!known)
            ranges += rangesOfCategory(&cat, collection->getMatchingKeys(constraintName));
    });
    if (known)
        return *known;
    QList<CategoryRange> unique;
    // Equality ignores thresholds, so when two records name the same category, area and classes,
    // the earlier one decides the numbers in the file.
    for (const CategoryRange& range : std::as_const(ranges))
        if (!unique.contains(range))
            unique.append(range);
    if (memo && collection->unsharedLookups() == unshared) {
        memo->ranges = unique;
        memo->hasRanges = true;
    }
    return unique;
}

QList<CategoryRange> ChecklistHelper::rangesOfCategory(CategoryDef* category, const QList<KeyType>& keys)
{
    // The records follow from the category and the keys alone (the host's "adm_no_yellow" stays
    // as it was for the build), and layers with the same factor values match the same keys: each
    // is worked out once.
    QList<KnownRanges>& known = mKnownRanges[category];
    for (const KnownRanges& entry : std::as_const(known))
        if (entry.keys == keys)
            return entry.ranges;
    const QList<CategoryRange> ranges = workOutRangesOfCategory(category, keys);
    known.append({keys, ranges});
    return ranges;
}

// For each key, the records of its two-dimensional table come first, then the key's own record.
// The sort at the end moves wildcards behind specific names, so the order of the keys matters only
// between records with equal names.
QList<CategoryRange> ChecklistHelper::workOutRangesOfCategory(CategoryDef* category, const QList<KeyType>& keys)
{
    QList<CategoryRange> ranges;
    const CategoryDefData& data = category->getData();
    int nClasses = 0;
    for (const QString& classifier : {data.getFirstClassifier(), data.getSecondClassifier(), data.getThirdClassifier()})
        nClasses += classifier.isEmpty() ? 0 : 1;
    ConstraintRefSetData* rules = refData();
    bool lastAllAny = false;
    for (const KeyType& keyType : keys) {
        const ResolvedKey key = resolveKey(keyType);
        // Most keys have no table: the rules' records are made only for a key that has one.
        TwoDTableStore* tables = rules ? rules->twoDTables() : nullptr;
        // Without a table store there is no quick answer, so the rule itself is looked up and
        // asked. With a store, keys that have no table skip the value map altogether.
        if (rules && (!tables || tables->hasTable(keyType))) {
            ConstraintRef* rule = valueMapOf(key.constraintName).value(keyType, nullptr);
            if (TwoDTableData* table = tableOfRule(rule))
                ranges += rangesOfTwoDTable(category, table, key, nClasses);
        }
        const CategoryRange range = rangeOfKey(category, key, nClasses);
        if (range.isValid()) {
            ranges.append(range);
            lastAllAny = range.isAllAny();
        }
    }
    // A category with classifiers gets a final on record for whatever its keys did not name,
    // unless the last valid key record covers everything already. With two classifiers its name
    // ends up as "*:<name>;*_*".
    if (!keys.isEmpty() && nClasses >= 1 && !lastAllAny) {
        CategoryRange catchAll = makeOnRange(category);
        catchAll.setNames(QStringLiteral("*"), QStringList(nClasses, QStringLiteral("*")), false);
        ranges.append(catchAll);
    }
    std::stable_sort(ranges.begin(), ranges.end());
    return ranges;
}

CategoryRange ChecklistHelper::rangeOfKey(CategoryDef* category, const KeyType& key, int nClasses)
{
    return rangeOfKey(category, resolveKey(key), nClasses);
}

CategoryRange ChecklistHelper::rangeOfKey(CategoryDef* category, const ResolvedKey& key, int nClasses)
{
    const QString area = areaNameOfKey(key);
    const QStringList classes = classNamesOfKey(category, key);
    // nClasses counts all classifiers that are set, while the names stop at the first gap. With
    // the first and third set but not the second, 2 stands against 1 name, and the key gives no
    // record.
    if (nClasses > classes.size())
        return CategoryRange();
    CategoryRange range = rangeOfValue(category, key);
    if (range.isValid())
        range.setNames(area, classes, false);
    return range;
}

CategoryRange ChecklistHelper::rangeOfValue(CategoryDef* category, const KeyType& key)
{
    return rangeOfValue(category, resolveKey(key));
}

// Tries the readings in a fixed order: no text gives an invalid record, then on, then off, then a
// number. Text that fits none of these is also invalid. A number below the smallest threshold,
// such as 0.00005 or a negative one, means off.
CategoryRange ChecklistHelper::rangeOfValue(CategoryDef* category, const ResolvedKey& key)
{
    ConstraintRefSetData* rules = refData();
    const QString text = rules ? rules->getValue(key.key) : QString();
    if (text.isEmpty())
        return CategoryRange();
    if (isOnValue(text))
        return key.constraintName == QLatin1String(DfaSpacingConstraint) ? makeOffRange(category)
                                                                         : makeOnRange(category);
    if (isOffValue(text))
        return makeOffRange(category);
    double number = 0.0;
    if (!readNumber(text, number))
        return CategoryRange();
    if (number < SmallestThreshold)
        return makeOffRange(category);
    return makeValueRange(category, number, key.red, key.green);
}

QList<CategoryRange> ChecklistHelper::rangesOfTwoDTable(CategoryDef* category, TwoDTableData* table, const KeyType& key,
                                                        int nClasses)
{
    return rangesOfTwoDTable(category, table, resolveKey(key), nClasses);
}

// Makes one record per filled cell on or above the diagonal. Both names of a pair come from the
// row names, so the table is read as one list of classes against itself: 3 rows and 3 columns give
// at most 6 records. A key needs at least two class names to be used here.
QList<CategoryRange> ChecklistHelper::rangesOfTwoDTable(CategoryDef* category, TwoDTableData* table,
                                                        const ResolvedKey& key, int nClasses)
{
    QList<CategoryRange> ranges;
    const QString area = areaNameOfKey(key);
    const QStringList classes = classNamesOfKey(category, key);
    if (nClasses > classes.size() || classes.size() < 2)
        return ranges;
    const double red = key.red;
    const double green = key.green;
    for (int i = 0; i < table->rowCount(); ++i) {
        const QString first = table->getRowName(i);
        if (first.isEmpty())
            continue;
        for (int j = i; j < table->columnCount(); ++j) {
            const QString second = table->getRowName(j);
            if (second.isEmpty())
                continue;
            CategoryRange range = rangeOfTwoDCell(category, table, i, j, red, green);
            if (!range.isValid())
                continue;
            QStringList names;
            // With a third class the pair is put into alphabetical order, ignoring case, and the
            // code is turned to match. Cell "sig", "gnd" with code "wn" becomes "gnd", "sig",
            // "nw". Without a third class the pair stays in table order.
            if (classes.size() > 2 && first.compare(second, Qt::CaseInsensitive) > 0) {
                names = QStringList{second, first, swapPairCode(classes[2])};
            } else {
                names = QStringList{first, second};
                if (classes.size() > 2)
                    names.append(classes[2]);
            }
            range.setNames(area, names, false);
            ranges.append(range);
        }
    }
    return ranges;
}

CategoryRange ChecklistHelper::rangeOfTwoDCell(CategoryDef* category, TwoDTableData* table, int row, int column,
                                               double red, double green)
{
    const auto numberOf = [](const QVariant& value, double& number) {
        return value.isValid() && readNumber(value.toString(), number);
    };
    double number = 0.0;
    // The cell's own value wins, and the parent's is read only when the own one is missing or no
    // number. An own 0 is a number: it switches the pair off and doesn't fall through to the
    // parent.
    if (!numberOf(table->getValue(row, column), number) && !numberOf(table->getParentValue(row, column), number))
        return CategoryRange();
    if (number < SmallestThreshold)
        return makeOffRange(category);
    return makeValueRange(category, number, red, green);
}

// The full map of a constraint is fetched once and then kept, so rule values changed afterwards
// are not seen here. Without rules an empty map is stored.
const QMap<KeyType, ConstraintRef*>& ChecklistHelper::valueMapOf(const QString& constraintName)
{
    auto it = mValueMaps.find(constraintName);
    if (it == mValueMaps.end()) {
        ConstraintRefSetData* rules = refData();
        it = mValueMaps.insert(constraintName,
                               rules ? rules->getFullValueMap(constraintName) : QMap<KeyType, ConstraintRef*>());
    }
    return *it;
}

TwoDTableData* ChecklistHelper::tableOfRule(ConstraintRef* rule)
{
    if (!rule)
        return nullptr;
    auto it = mTables.constFind(rule);
    // The answer "no table" is stored too, as a null pointer, so a rule without one is also asked
    // just once.
    if (it == mTables.constEnd())
        it = mTables.insert(rule, rule->data()->has2DTable() ? rule->data()->get2DTable() : nullptr);
    return *it;
}

// The cache goes by the address of the category data. Pass the data held by the category itself: a
// temporary copy would miss the cache, and its address could later belong to something else.
bool ChecklistHelper::acceptsEntity(const CategoryDefData& data, int id)
{
    const QPair<const CategoryDefData*, int> key(&data, id);
    auto it = mAccepted.constFind(key);
    if (it == mAccepted.constEnd())
        it = mAccepted.insert(key, mParentDCB ? mParentDCB->acceptsLayer(data, id) : data.acceptsLayer(id));
    return *it;
}

ChecklistHelper::ResolvedKey ChecklistHelper::resolveKey(const KeyType& key)
{
    // All that is looked up follows from the key's constraint, and a category's keys share one:
    // looked up once per constraint for the build.
    ConstraintRefSetData* rules = refData();
    // What is stored comes from one rules object. When another takes its place, all of it is
    // dropped before the first lookup.
    if (rules != mResolvedOf) {
        mResolvedConstraints.clear();
        mResolvedOf = rules;
    }
    auto it = mResolvedConstraints.constFind(key.mConstraintId);
    if (it == mResolvedConstraints.constEnd())
        it = mResolvedConstraints.insert(key.mConstraintId, resolveConstraintOf(rules, key));
    ResolvedKey resolved = *it;
    // The stored entry still carries the key it was first made for, so the caller's key is set on
    // the copy. Without this, all keys of a constraint would be read with the first one's factor
    // bytes.
    resolved.key = key;
    return resolved;
}

ChecklistHelper::ResolvedKey ChecklistHelper::resolveConstraintOf(ConstraintRefSetData* rules, const KeyType& key)
{
    ResolvedKey resolved;
    resolved.key = key;
    IConstraintDef* definition = rules ? rules->getConstraintDefById(key.mConstraintId) : nullptr;
    if (definition)
        resolved.constraintName = definition->data()->name();
    if (rules) {
        resolved.factorNames = rules->getFactorNames(resolved.constraintName);
        // With yellow switched off, the red factor becomes 0 and the first threshold falls
        // together with the value: for 10, an Increasing range begins 10, 10 where a factor of 0.2
        // would give 8, 10.
        resolved.red = isNoYellow() ? 0.0 : rules->getRedFactor(resolved.constraintName);
        resolved.green = rules->getGreenFactor(resolved.constraintName);
    }
    return resolved;
}

FactorDef* ChecklistHelper::factorDefOfKey(const ResolvedKey& key, int position)
{
    return guarded<FactorDef*>(nullptr, [&]() -> FactorDef* {
        ConstraintRefSetData* rules = refData();
        if (!rules || position < 0 || position >= key.factorNames.size())
            return nullptr;
        FactorDef* fDef = rules->getFactorDef(key.factorNames[position]);
        ZELK_ASSERT_AS(fDef != nullptr, "fDef != NULL", StatusInternal);
        return fDef;
    });
}

QString ChecklistHelper::areaNameOfKey(const KeyType& key) { return areaNameOfKey(resolveKey(key)); }

// The first factor of area type decides. Factor bytes count from 1, and a 0 ends the list, so byte
// 3 picks options[2]. A byte beyond the options, or a key without an area factor, gives an empty
// name, which setNames writes as "*".
QString ChecklistHelper::areaNameOfKey(const ResolvedKey& key)
{
    if (key.key.mConstraintId == 0)
        return QString();
    return guarded(QString(), [&] {
        for (int i = 0; i < ZELK_TOTAL_MAX_FACTORS && key.key.mFactorBytes[i] != 0; ++i) {
            FactorDef* fDef = factorDefOfKey(key, i);
            if (!fDef || fDef->getEntityType() != EntityType::EntityArea)
                continue;
            const QStringList options = fDef->getKeyOptions();
            const int index = key.key.mFactorBytes[i] - 1;
            return index < options.size() ? options[index] : QString();
        }
        return QString();
    });
}

QStringList ChecklistHelper::classNamesOfKey(CategoryDef* category, const KeyType& key)
{
    return classNamesOfKey(category, resolveKey(key));
}

// Stops at the first empty classifier, so the list can be shorter than the number of classifiers
// set. Positions are passed on counting from 1.
QStringList ChecklistHelper::classNamesOfKey(CategoryDef* category, const ResolvedKey& key)
{
    const CategoryDefData& data = category->getData();
    const QString classifiers[] = {data.getFirstClassifier(), data.getSecondClassifier(), data.getThirdClassifier()};
    QStringList names;
    for (int i = 0; i < 3 && !classifiers[i].isEmpty(); ++i)
        names.append(classNameOfKey(key, classifiers[i], i + 1));
    return names;
}

QString ChecklistHelper::classNameOfKey(const KeyType& key, const QString& classifier, int position)
{
    return classNameOfKey(resolveKey(key), classifier, position);
}

QString ChecklistHelper::classNameOfKey(const ResolvedKey& key, const QString& classifier, int position)
{
    if (key.key.mConstraintId == 0 || classifier.isEmpty())
        return QString();
    if (classifier == QLatin1String("*"))
        return classifier;
    return guarded(QString(), [&] {
        ConstraintRefSetData* rules = refData();
        ZELK_ASSERT_AS(rules != nullptr, "(crs)", StatusInternal);
        const QStringList& names = key.factorNames;
        // A classifier that is among the constraint's factors uses the byte of that factor. Others
        // have their bytes after the factors, by position: with 2 factors, the first classifier
        // reads byte index 2 and the third reads index 4.
        int keyIndx = static_cast<int>(names.indexOf(classifier));
        if (keyIndx < 0)
            keyIndx = static_cast<int>(names.size()) + position - 1;
        ZELK_ASSERT_AS(keyIndx >= 0 && keyIndx < ZELK_TOTAL_MAX_FACTORS,
                       "keyIndx >= 0 && keyIndx < ZELK_TOTAL_MAX_FACTORS", StatusInternal);
        FactorDefSet* factors = rules->factorDefSet();
        FactorDef* fDef = factors ? factors->getFactor(classifier) : nullptr;
        ZELK_ASSERT_AS(fDef != nullptr, "fDef != NULL", StatusInternal);
        const int byte = key.key.mFactorBytes[keyIndx];
        // A 0 means the key leaves this class open. Other bytes count from 1, so 2 picks
        // options[1]; unlike for areas, the option's description is returned and not the option
        // itself.
        if (byte == 0)
            return QStringLiteral("*");
        const QStringList options = fDef->getKeyOptions();
        const int optIndx = byte - 1;
        ZELK_ASSERT_AS(optIndx < options.count(), "optIndx < options.count()", StatusInternal);
        return fDef->getOptionDescription(options[optIndx]);
    });
}

bool ChecklistHelper::isNoYellow()
{
    // A negative value means not asked yet. A failed read or a missing setting counts as no and is
    // remembered like a real answer, so the host is asked once.
    if (mNoYellow < 0) {
        int value = 0;
        int found = 0;
        mNoYellow = gen__cfg_get("adm_no_yellow", &value, &found) == 0 && value != 0 && found != 0 ? 1 : 0;
    }
    return mNoYellow == 1;
}

double ChecklistHelper::redFactorOfKey(const KeyType& key) { return resolveKey(key).red; }

double ChecklistHelper::greenFactorOfKey(const KeyType& key) { return resolveKey(key).green; }

CategoryRange ChecklistHelper::makeOnRange(CategoryDef* category)
{
    CategoryRange range(category);
    range.setOn();
    return range;
}

// The constructor already leaves the record off, so nothing more has to be set.
CategoryRange ChecklistHelper::makeOffRange(CategoryDef* category) { return CategoryRange(category); }

CategoryRange ChecklistHelper::makeValueRange(CategoryDef* category, double value, double red, double green)
{
    CategoryRange range(category);
    range.setThresholds(value, red, green);
    return range;
}

// Turns a two-letter code round when the classes it describes change places: "wn" becomes "nw",
// and "ab" becomes "ba". Codes of another length or with two equal letters stay as they are. A
// leading "w" is swapped only with an n, so "wx" is returned unchanged.
QString ChecklistHelper::swapPairCode(const QString& text)
{
    if (text.size() != 2 || text[0] == text[1])
        return text;
    const QChar a = text[0];
    const QChar b = text[1];
    bool swap = true;
    if (a == QLatin1Char('w') || b == QLatin1Char('W'))
        swap = b == QLatin1Char('n') || b == QLatin1Char('N');
    else if (a == QLatin1Char('n') || b == QLatin1Char('N'))
        swap = b == QLatin1Char('w') || b == QLatin1Char('W');
    return swap ? QString(b) + a : text;
}

} // namespace ZELK
