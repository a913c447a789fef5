/*
 * Builds a checklist of analysis actions for one step of a job, going over the step's layers one
 * at a time and then over the step itself. DynamicChecklistBuilder drives the run and holds the
 * caches, ActionsForLayer does the work for one layer, and ActionsForDesign reuses that work for
 * the step by overriding how categories, actions and factor values are gathered. The stages run in
 * a fixed order, constraints, actions, parameter constraints, factor values, relevance, because
 * each reads what the earlier ones left. Objects with something left are handed to
 * ChecklistHelper. Layers with equal categories or equal factor values share answers through the
 * builder, and faults raised as InternalException become status codes again in the two passes.
 */
#include "zelk_chklistbuilder.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QVariant>

#include <algorithm>
#include <cstring>

#include "InternalException.h"
#include "gen_base_low.h"
#include "gen_line.h"
#include "iol_job_paths.h"
#include "kbn_job_model.h"
#include "zelk_2dtable.h"
#include "zelk_categorydef.h"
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

using UlmarGenerics::Units::NoUnits;
// Returned when a classification factor comes out empty; it ends the collection of factor values
// for the whole layer or step, not just for that factor.
constexpr int StatusNoClassification = 876101;
// The factor value that stands for any option in a search pattern.
constexpr int WildcardValue = 254;
// The leading slash joins it to the job's path and the trailing one lets openLog append the file
// name directly.
const char LogFolder[] = "/misc/zelklog/";

// Keeps the first occurrence of each text and the order: B, A, B, C becomes B, A, C. The order
// counts, since lists of names serve as cache keys and two orders of the same names are different
// keys.
QStringList withoutDuplicates(const QStringList& list)
{
    QStringList out;
    QSet<QString> seen;
    seen.reserve(list.size());
    for (const QString& item : list) {
        if (seen.contains(item))
            continue;
        seen.insert(item);
        out.append(item);
    }
    return out;
}

// Empty parts are dropped, so "A||B|" gives A and B, and an empty text gives an empty list instead
// of one empty name.
QStringList splitNames(const QString& text) { return text.split(QLatin1Char('|'), Qt::SkipEmptyParts); }

// Gives six digits after a decimal point whatever the locale, so 0.25 becomes "0.250000".
QString fixed6(double value) { return QString::number(value, 'f', 6); }

// Wider integer types and numbers held as text do not count as numeric here; addNumericRuleValue
// stores such values as they are and without units.
bool isNumericVariant(const QVariant& value)
{
    const int type = value.typeId();
    return type == QMetaType::Double || type == QMetaType::Float || type == QMetaType::Int;
}

// For lists that own their values. The list is emptied as well, so no deleted pointer stays behind
// and a second call does nothing.
void deleteValues(QList<FactorValue*>& values)
{
    qDeleteAll(values);
    values.clear();
}

} // namespace

bool isRedConstraint(const QString& text) { return isRedConstraintName(text); }
bool isGreenConstraint(const QString& text) { return isGreenConstraintName(text); }
// The whole text is compared and only case is ignored: "ON" is accepted, "On " with a trailing
// blank is not.
bool isOnValue(const QString& text) { return text.compare(QLatin1String("On"), Qt::CaseInsensitive) == 0; }
bool isOffValue(const QString& text) { return text.compare(QLatin1String("Off"), Qt::CaseInsensitive) == 0; }

// The switch governs more than the per-layer logs: while it is on, build leaves its run folder in
// place.
bool isAdmLogEnabled() { return zelk__proxy_log_enabled() != 0; }

// The sum is taken over the local 8-bit form, so text outside ASCII may get another name under
// another locale. Two texts can share a sum, so the name alone does not prove that the texts are
// equal.
int makeChecksumName(const QString& text, QString& name)
{
    int sum = 0;
    ZELK_STATUS(gen__str_checksum(text.toLocal8Bit().constData(), &sum));
    name = QString::number(sum);
    return 0;
}

// Returns an empty string on every failure, which callers must test for. The sub path is appended
// to the job's path as it stands, so it has to begin with a slash, and a trailing slash is kept in
// the result.
QString makeJobFolder(int jobId, const QString& subPath)
{
    char jobFolder[IOL_PATH_SIZE] = {};
    if (iol__cartano_id2path(jobId, jobFolder) != 0)
        return QString();
    // Built as encoded bytes because the limit below counts bytes: a name with letters outside
    // ASCII can take more bytes than it has characters.
    const QByteArray path = QByteArray(jobFolder) + QFile::encodeName(subPath);
    // A longer path would be cut to a different folder: refused instead.
    if (path.size() > MaxJobFolderBytes) {
        gen__log_write("NONE", "Can't create folder = %s", path.constData());
        return QString();
    }
    // Creation counts as done only when both the call's return value and this result are zero.
    int result = 0;
    if (gen__fs_create_dir(path.constData(), JobFolderMode, &result, 0) != 0 || result != 0) {
        gen__log_write("NONE", "Can't create folder = %s", path.constData());
        return QString();
    }
    return QFile::decodeName(path);
}

// ================================================================================================
// The run's context
// ================================================================================================

DynamicChecklistBuilder::DynamicChecklistBuilder()
    : UlmarGenerics::UnitsSensitiveEntity(0), mKnownDprsGroups{QStringLiteral("Fiducial"), QStringLiteral("Testpoint"),
                                                               QStringLiteral("Restrictions"),
                                                               QStringLiteral("Component"), QStringLiteral("Holes")},
      mAlwaysRunDprsGroups{QStringLiteral("Ignore"), QStringLiteral("Mandatory1")}
{
}

DynamicChecklistBuilder::~DynamicChecklistBuilder() = default;

namespace {
// Numbers the temporary folders of every build of the process.
int tempFolderCounter = 0;
// Numbers tried for a run folder before the build gives up: names taken by the user's own files
// or by the kept folders of earlier runs are passed over.
constexpr int MaxRunFolderTries = 10000;
// The pattern in removeRunFolderOfJob spells this prefix out again. Change both together, or the
// removal will refuse the folders that createTempFolder makes.
const char kRunFolderPrefix[] = "/misc/ZELKChecklist-";
} // namespace

// Removes a run folder after checking that the path is the job's own path followed by a run folder
// name and nothing else. The check matters because the path is handed on for deletion as it is.
int chklist::removeRunFolderOfJob(int jobId, const QString& topFolder)
{
    char jobFolder[IOL_PATH_SIZE] = {};
    ZELK_STATUS(iol__cartano_id2path(jobId, jobFolder));
    // Anchored at both ends, so the whole rest of the path must match and not merely a part of it.
    static const QRegularExpression runFolder(
        QRegularExpression::anchoredPattern(QStringLiteral("/misc/ZELKChecklist-[0-9]+")));
    const QString jobPath = QFile::decodeName(jobFolder);
    // For a job at /jobs/a, the path /jobs/a/misc/ZELKChecklist-12 passes, while
    // /jobs/a/misc/ZELKChecklist-12/sub and a name without digits are refused.
    const bool isRunFolder = topFolder.startsWith(jobPath) && runFolder.match(topFolder.mid(jobPath.size())).hasMatch();
    ZELK_CHECK_AS(isRunFolder, "topFolder == <job>/misc/ZELKChecklist-<n>", StatusInternal);
    // QFileInfo::exists follows links and is false for a link whose target is gone, so the link
    // itself has to be asked about separately.
    const QFileInfo info(topFolder);
    // Already gone (an earlier pass removed it and wrote nothing since): nothing to remove.
    if (!info.exists() && !info.isSymLink())
        return 0;
    // isDir is also true for a link to a folder, so without the second test a link leading
    // elsewhere would be accepted.
    ZELK_CHECK_AS(info.isDir() && !info.isSymLink(), "topFolder is a folder", StatusInternal);
    ZELK_STATUS(gen__fs_deldir(QFile::encodeName(topFolder).constData(), 0));
    return 0;
}

// Runs one whole build. A nonzero status does not always mean that there is no checklist: when
// single actions were left out, the checklist is still finalized and the DPRS run queued before
// the first recorded status is returned. ZELK_ERR_NO_ACTION means that nothing was added and
// nothing was left out.
int DynamicChecklistBuilder::build(const QStringList& selectedConstraints)
{
    // Several of these caches use addresses of definitions or rule sets as keys. Between builds
    // such an address may come to belong to another object, and a stale entry would then match it,
    // so each build starts with empty caches.
    mChecklistName.clear();
    mActionsLeftOut.clear();
    mKeyIndex.reset();
    mKeyIndexSet = nullptr;
    mSharedKeys.clear();
    mCategoriesClasses.clear();
    mCandidatesOf = nullptr;
    mLayerFilters.clear();
    mLayerFilterOfText.clear();
    mLayerFilterOfCategory.clear();
    mFactorNames.clear();
    mFactorNamesOf = nullptr;
    mClassConstraints.clear();
    mClassActions.clear();
    mNeedingValues.clear();
    mNeedingValuesOf = nullptr;
    // Must come before the remover below is set up, since that takes the last entry of
    // mTempFolders; a build that fails here has added no folder.
    ZELK_STATUS(createTempFolder());
    // The passes remove the folder as they end; a build that stops on the way removes it here.
    struct FolderRemover {
        DynamicChecklistBuilder* builder;
        ~FolderRemover()
        {
            // With the log switched on the folder stays, and createTempFolder passes over its name
            // later. A destructor cannot return a status, so the result of the removal is dropped.
            if (!isAdmLogEnabled())
                (void)removeRunFolderOfJob(builder->mJobId, builder->mTempFolders.last());
        }
    } remover{this};
    // Declared after the remover and therefore destroyed before it, so the helper is gone by the
    // time the run folder is removed.
    ChecklistHelper helper(this);
    ZELK_STATUS(helper.createChecklist());
    // Counts the layers, plus the step, that were handed to the helper, not the single actions.
    int count = 0;
    ZELK_STATUS(processLayers(helper, selectedConstraints, count));
    ZELK_STATUS(processDesign(helper, selectedConstraints, count));
    // If actions were left out, the build goes on even with a count of zero, so that the caller
    // gets the status of the first one instead of being told there was nothing to do.
    if (count < 1 && mActionsLeftOut.isEmpty()) {
        gen__log_write("NONE", "No actions created for this design");
        // The empty checklist is closed without being finalized. If closing fails, that status is
        // returned in place of ZELK_ERR_NO_ACTION.
        ZELK_STATUS(kbn__data_close(helper.getChecklistId()));
        return ZELK_ERR_NO_ACTION;
    }
    ZELK_STATUS(helper.finalizeChecklist());
    queueDprsRun();
    if (!mActionsLeftOut.isEmpty()) {
        gen__log_write("ERROR", "The checklist %s lacks %d analysis action(s) that could not be made\n",
                       mChecklistName.toLocal8Bit().constData(), static_cast<int>(mActionsLeftOut.size()));
        // Only the first recorded status can be returned; the others are found in the log lines
        // that noteActionLeftOut wrote.
        ZELK_STATUS(mActionsLeftOut.first().status);
    }
    return 0;
}

// Records the failure instead of ending the build, so the remaining actions still reach the
// checklist. The order of the calls matters, because build returns the status of the first entry.
void DynamicChecklistBuilder::noteActionLeftOut(const QString& action, const QString& entity, int status)
{
    gen__log_write("ERROR", "Analysis action %s of %s left out of the checklist: status %d\n",
                   action.toLocal8Bit().constData(), entity.toLocal8Bit().constData(), status);
    mActionsLeftOut.append({action, entity, status});
}

// The counter is shared by the builders of the process and does not go back, so a number is not
// tried twice in one process. A new process starts again at 1: with folders 1 and 2 present, its
// first build gets 3.
int DynamicChecklistBuilder::createTempFolder()
{
    // The job's folder for the run's files, and in it a folder of a name nothing has yet: a
    // folder of the user's, a file or a link of that name is never used (nor later removed).
    char jobFolder[IOL_PATH_SIZE] = {};
    ZELK_STATUS(iol__cartano_id2path(mJobId, jobFolder));
    QString path;
    for (int tries = 0; tries < MaxRunFolderTries && path.isEmpty(); ++tries) {
        ++tempFolderCounter;
        const QString subPath = QLatin1String(kRunFolderPrefix) + QString::number(tempFolderCounter);
        const QFileInfo taken(QFile::decodeName(jobFolder) + subPath);
        if (taken.exists() || taken.isSymLink())
            continue;
        // A failure to create the folder ends the search at once, while a taken name leads on to
        // the next number.
        path = makeJobFolder(mJobId, subPath);
        if (path.isEmpty())
            break;
    }
    // Catches both ends of the loop that leave no folder, the tries used up and a failed creation,
    // and also a folder that was reported as made but is not there.
    const QFileInfo dirInfo(path);
    ZELK_CHECK(!path.isEmpty() && dirInfo.exists() == true);
    // The last entry is the current run's folder; both passes and the remover in build rely on
    // that.
    mTempFolders.append(path);
    return 0;
}

// Goes over the step's layers with a cursor that the listing call moves on. Layers with nothing to
// check are skipped, while the first error ends the pass. Each layer object lives for one turn of
// the loop only, so the helper gets it on loan.
int DynamicChecklistBuilder::processLayers(ChecklistHelper& helper, const QStringList& selected, int& count)
{
    try {
        int cursor = 0;
        for (;;) {
            char name[KBN_NAME_SIZE] = {};
            // Set anew on every turn, because a value still at -1 after the call marks the end of
            // the listing.
            int layerId = -1;
            ZELK_STATUS(kbn__lst_lyr_next_id(mStepId, 0, -1, 1, -1, &cursor, name, &layerId));
            if (layerId == -1)
                return 0;
            std::unique_ptr<ActionsForLayer> layer = processLayer(layerId, selected);
            if (!layer)
                continue;
            ZELK_STATUS(helper.addActions(mTempFolders.last(), layer.get()));
            ++count;
        }
    } catch (const InternalException& e) {
        // processLayer returns an object and so reports its errors by raising; here they become a
        // status again.
        return e.getErrorNumber();
    }
}

namespace {
// A collection step of a layer failed: logged and raised, which ends the layer pass.
void raiseLayerStatus(int status, const char* file, int line)
{
    if (status == 0)
        return;
    // The file and line are the caller's, so the log points to the collection step that failed and
    // not to this function.
    logFailedCheck("(status == E_OK)", file, line);
    raiseStatus(status, file, line);
}
} // namespace

// Takes one layer through the stages and returns null as soon as one of them leaves nothing; that
// is logged but is not an error. Real failures are raised, since null already has this other
// meaning.
std::unique_ptr<ActionsForLayer> DynamicChecklistBuilder::processLayer(int layerId, const QStringList& selected)
{
    char name[KBN_NAME_SIZE] = {};
    raiseLayerStatus(kbn__data_id2name(layerId, name), __FILE__, __LINE__);
    const QString layerName = QString::fromLocal8Bit(name);
    const QByteArray nameText = QFile::encodeName(layerName);
    auto layer = std::make_unique<ActionsForLayer>(this, layerId, layerName, selected);
    raiseLayerStatus(layer->collectConstraints(), __FILE__, __LINE__);
    if (layer->getConstraints().isEmpty()) {
        gen__log_write("NONE", "No Categories Found for Layer - %s", nameText.constData());
        return nullptr;
    }
    if (layer->collectActions() == 0) {
        gen__log_write("NONE", "No Actions found for Layer - %s", nameText.constData());
        return nullptr;
    }
    // Has to stand between its neighbours: it reads the action names found by collectActions and
    // extends the constraint list from which collectFactorValues takes its factor names.
    raiseLayerStatus(layer->addParameterConstraints(), __FILE__, __LINE__);
    raiseLayerStatus(layer->collectFactorValues(), __FILE__, __LINE__);
    if (layer->getFactorValues().isEmpty()) {
        gen__log_write("NONE", "No Factors Found for Layer - %s", nameText.constData());
        return nullptr;
    }
    // Comes last because relevance is judged by rule lookups that need the factor values.
    if (layer->keepRelevantConstraints() == 0) {
        gen__log_write("NONE", "No Categories Layers Factors Found for Layer - %s", nameText.constData());
        return nullptr;
    }
    return layer;
}

// Takes the step through the same stages as a layer. A step with nothing to check returns 0 and
// leaves the count as it was.
int DynamicChecklistBuilder::processDesign(ChecklistHelper& helper, const QStringList& selected, int& count)
{
    char name[KBN_NAME_SIZE] = {};
    ZELK_STATUS(kbn__data_id2name(mStepId, name));
    try {
        ActionsForDesign design(this, mStepId, QString::fromLocal8Bit(name), selected);
        ZELK_STATUS(design.collectConstraints());
        // The actions are collected only if there are constraints, as the right side of the test
        // is not run otherwise.
        if (design.getConstraints().isEmpty() || design.collectActions() < 1)
            return 0;
        ZELK_STATUS(design.addParameterConstraints());
        ZELK_STATUS(design.collectFactorValues());
        if (!design.getFactorValues().isEmpty() && design.keepRelevantConstraints() > 0) {
            ZELK_STATUS(helper.addActions(mTempFolders.last(), &design));
            ++count;
        }
        return 0;
    } catch (const InternalException& e) {
        return e.getErrorNumber();
    }
}

// Keeps one index, for the rule set asked about last. The pointer belongs to the builder and is
// void once another set is asked for or a new build starts. A failed init leaves nothing cached,
// so the next call tries again and null is returned meanwhile.
const KeyHelper* DynamicChecklistBuilder::keyIndex(ConstraintRefSet* refSet)
{
    if (mKeyIndex && mKeyIndexSet == refSet)
        return mKeyIndex.get();
    mKeyIndex.reset();
    mKeyIndexSet = nullptr;
    auto made = std::make_unique<KeyHelper>(refSet);
    if (!made->init())
        return nullptr;
    mKeyIndex = std::move(made);
    mKeyIndexSet = refSet;
    return mKeyIndex.get();
}

// Finds the answers shared by layers whose factor values are alike, or makes an empty store for
// them. The rule set and the whole list of signs, each a name, a definition and a value, must be
// equal: two layers that both have value 1 for a factor share a store, a third with 2 gets its
// own.
std::shared_ptr<DynamicChecklistBuilder::SharedLookups>
DynamicChecklistBuilder::sharedLookups(const ConstraintRefSet* refSet, const QList<FactorValueSign>& values)
{
    for (const SharedKeys& shared : std::as_const(mSharedKeys))
        if (shared.refSet == refSet && shared.values == values)
            return shared.lookups;
    mSharedKeys.append({refSet, values, std::make_shared<SharedLookups>()});
    return mSharedKeys.last().lookups;
}

// Makes the tests that do not depend on a layer once for the whole set: the category must be
// enabled and its action must not be a single-run one. Unnamed categories stay in the list so that
// layerCategories can report them.
QList<DynamicChecklistBuilder::LayerCandidate> DynamicChecklistBuilder::layerCandidatesOf(CategoryDefSet* set)
{
    QList<LayerCandidate> candidates;
    DfmActionSet* actions = facade()->getActionSet();
    int count = 0;
    const QMultiMap<QString, CategoryDef*> map = set->getData().getCategoryMap();
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        // Counted before the tests below, so the position in the log is the place in the whole
        // map, starting at 1, and not the place among the candidates.
        ++count;
        CategoryDef* category = it.value();
        if (!category || !isActionEnabled(category->getData()))
            continue;
        // A category whose action cannot be found stays a candidate: its constraint is still
        // collected, while collectActionNames passes over the missing action.
        DfmAction* action = actions ? actions->getAction(category->getData().getActionId()) : nullptr;
        if (action && action->isSingleRun())
            continue; // it belongs to the step
        candidates.append({category, count, it.key().isEmpty()});
    }
    return candidates;
}

// The list is made once for a category set, and each candidate's layer filter is resolved with it.
// The reference stays good until another set is asked for.
const QList<DynamicChecklistBuilder::LayerCandidate>& DynamicChecklistBuilder::layerCandidates(CategoryDefSet* set)
{
    if (mCandidatesOf != set) {
        mCandidates = layerCandidatesOf(set);
        mCandidatesOf = set;
        for (LayerCandidate& candidate : mCandidates)
            candidate.filter = layerFilterOf(candidate.category->getData());
    }
    return mCandidates;
}

// One resolved filter with its answer for a single layer. One is enough because a layer is checked
// against all candidates before the next layer comes, so categories with the same filter text cost
// one check per layer.
struct DynamicChecklistBuilder::LayerFilterOfBuild {
    KbnLayerFilter filter{};
    int layerId = -1; // the layer last checked
    int status = 0;
    bool accepted = false;
};

// Gives a category the number of its filter in mLayerFilters, TakesEveryLayer if its filter text
// is empty, or AskTheCategory if the filter cannot be resolved. Three categories with the texts
// "a", "a" and "b" get 0, 0 and 1.
int DynamicChecklistBuilder::layerFilterOf(const CategoryDefData& data)
{
    // The key is the address of the category's data, so the definitions must stay where they are
    // during a build.
    const auto known = mLayerFilterOfCategory.constFind(&data);
    if (known != mLayerFilterOfCategory.constEnd())
        return *known;
    QString text;
    auto resolved = std::make_unique<LayerFilterOfBuild>();
    int filter = AskTheCategory;
    if (data.resolveLayerFilter(text, resolved->filter)) {
        filter = TakesEveryLayer;
        if (!text.isEmpty()) {
            auto same = mLayerFilterOfText.constFind(text);
            if (same == mLayerFilterOfText.constEnd()) {
                // The size before push_back is the index the new filter will have, so the number
                // must be taken first.
                same = mLayerFilterOfText.insert(text, static_cast<int>(mLayerFilters.size()));
                mLayerFilters.push_back(std::move(resolved));
            }
            filter = *same;
        }
    }
    mLayerFilterOfCategory.insert(&data, filter);
    return filter;
}

// Answers for one layer from the filter number that layerFilterOf gave, asking the category itself
// only where the number or the remembered check cannot decide.
bool DynamicChecklistBuilder::acceptsLayer(const CategoryDefData& data, int filter, int layerId)
{
    if (filter == TakesEveryLayer)
        return true;
    // A number that is no index into mLayerFilters leaves the question to the category.
    if (filter < 0 || filter >= static_cast<int>(mLayerFilters.size()))
        return data.acceptsLayer(layerId);
    LayerFilterOfBuild& known = *mLayerFilters[static_cast<size_t>(filter)];
    if (known.layerId != layerId) {
        int accepted = 0;
        known.status = kbn__lst_filter_check_id(layerId, &known.filter, &accepted);
        known.accepted = accepted != 0;
        // Noted even when the check failed, so a failing filter is not run again for the same
        // layer by each category that shares it.
        known.layerId = layerId;
    }
    // A failed check is the category's to report, as it always was.
    return known.status == 0 ? known.accepted : data.acceptsLayer(layerId);
}

// Joins the factor names of all the constraints in the order first met, each once. Without rules
// the result is empty.
QStringList DynamicChecklistBuilder::factorNamesIn(ConstraintRefSetData* rules, const QStringList& constraints)
{
    QStringList names;
    for (const QString& constraint : constraints)
        if (rules)
            names += rules->getFactorNames(constraint);
    return withoutDuplicates(names);
}

// Cached for one rule set at a time. The key is the constraint list with its order, so the same
// constraints in another order are worked out anew.
QStringList DynamicChecklistBuilder::factorNamesOf(ConstraintRefSetData* rules, const QStringList& constraints)
{
    if (mFactorNamesOf != rules) {
        mFactorNames.clear();
        mFactorNamesOf = rules;
    }
    auto it = mFactorNames.constFind(constraints);
    if (it == mFactorNames.constEnd())
        it = mFactorNames.insert(constraints, factorNamesIn(rules, constraints));
    return *it;
}

// Returns the constraints already found for a class and selection, or null if they are not known
// yet. A known empty list is an answer and not null. The pointer leads into the cache, so copy the
// list before anything is added.
const QStringList* DynamicChecklistBuilder::constraintsOfClass(int categoriesClass, const QStringList& selected) const
{
    if (categoriesClass < 0)
        return nullptr;
    for (const ClassConstraints& known : mClassConstraints)
        if (known.categoriesClass == categoriesClass && known.selected == selected)
            return &known.constraints;
    return nullptr;
}

// Does not look for an earlier entry; collectConstraints asks constraintsOfClass first. A negative
// class stands for none and is not stored.
void DynamicChecklistBuilder::rememberConstraintsOfClass(int categoriesClass, const QStringList& selected,
                                                         const QStringList& constraints)
{
    if (categoriesClass >= 0)
        mClassConstraints.append({categoriesClass, selected, constraints});
}

// Null means not known yet, while a pointer to an empty list means that the class has no actions.
// The pointer holds only until the next insertion.
const QList<DfmAction*>* DynamicChecklistBuilder::actionsOfClass(int categoriesClass) const
{
    const auto it = mClassActions.constFind(categoriesClass);
    return categoriesClass < 0 || it == mClassActions.constEnd() ? nullptr : &*it;
}

void DynamicChecklistBuilder::rememberActionsOfClass(int categoriesClass, const QList<DfmAction*>& actions)
{
    if (categoriesClass >= 0)
        mClassActions.insert(categoriesClass, actions);
}

// Numbers the distinct category lists in the order met: the first gets 0, a different one 1, and
// the first list coming again gets 0 again. Lists are equal if they hold the same pointers in the
// same order.
int DynamicChecklistBuilder::categoriesClass(const QList<CategoryDef*>& categories)
{
    auto it = mCategoriesClasses.constFind(categories);
    if (it == mCategoriesClasses.constEnd())
        it = mCategoriesClasses.insert(categories, static_cast<int>(mCategoriesClasses.size()));
    return *it;
}

void DynamicChecklistBuilder::setNames(const QString& jobName, const QString& stepName)
{
    mJobName = jobName;
    mStepName = stepName;
}

// Must be called before build, which finds the run folder through the job id and lists the layers
// of the step id.
void DynamicChecklistBuilder::setIds(int jobId, int stepId)
{
    mJobId = jobId;
    mStepId = stepId;
}

DfmAction* DynamicChecklistBuilder::getDfmAction(const QString& actionName) const
{
    DfmActionSet* actions = facade()->getActionSet();
    return actions ? actions->getAction(actionName) : nullptr;
}

// A command that several actions ask for is queued once, at the place where it was first asked
// for. A null action is passed over.
void DynamicChecklistBuilder::mergePreCommands(DfmAction* action)
{
    if (!action)
        return;
    for (const ActionCommand& command : action->getPreCommands(mStepId))
        if (!mDeferredCommands.contains(command))
            mDeferredCommands.append(command);
}

// Gathers names without judging them; which of them are passed on is settled in queueDprsRun.
void DynamicChecklistBuilder::collectDprsGroups(const QStringList& names)
{
    for (const QString& name : names)
        if (!mDprsGroups.contains(name))
            mDprsGroups.append(name);
}

// Passes on the collected groups in the order of the known list, not in the order collected, drops
// names outside that list and adds the groups that always run. Holes and Fiducial collected in
// that order give Fiducial|Holes|Ignore|Mandatory1.
void DynamicChecklistBuilder::queueDprsRun()
{
    QStringList groups;
    for (const QString& known : mKnownDprsGroups)
        if (mDprsGroups.contains(known))
            groups.append(known);
    groups += mAlwaysRunDprsGroups;
    // Quoted as the interpreter reads values, so a set name with "," or "=" stays one value.
    const QString parameters = QStringLiteral("groups=%1,supplier=%2")
                                   .arg(genline::quoteValue(groups.join(QLatin1Char('|'))),
                                        genline::quoteValue(facade()->getCurrentSupplierName()));
    mDeferredCommands.append({QStringLiteral("zelk_dprs_run"), parameters});
}

// ================================================================================================
// Constraint value entries and the key index
// ================================================================================================

QString ConstraintValueEntry::getClass(const QString& name) const
{
    // The check is needed because value() would quietly give an empty option for a class that was
    // not set.
    ZELK_ASSERT_AS(mClasses.contains(name), "mClasses.contains(name) == true", StatusInternal);
    return mClasses.value(name);
}

void ConstraintValueEntry::addClass(const QString& name, const QString& option)
{
    // Each class is set once per entry; expandClasses therefore copies an entry for every option
    // before adding to it.
    ZELK_ASSERT_AS(!mClasses.contains(name), "mClasses.contains(name) == false", StatusInternal);
    mClasses.insert(name, option);
}

// Finds for each constraint name the stretch of the key list that holds its keys, so getKeys need
// not search the whole list. Keys with the ids 5, 5, 7 give the ranges 0 to 1 and 2 to 2. This
// needs the keys of one constraint to stand together.
bool KeyHelper::init()
{
    mKeys.clear();
    mRanges.clear();
    ConstraintRefSetData* data = mRefSet ? mRefSet->data() : nullptr;
    if (!data)
        return false;
    mKeys = data->getRuleKeys();
    int first = 0;
    while (first < mKeys.size()) {
        const quint32 id = mKeys[first].mConstraintId;
        int last = first;
        while (last + 1 < mKeys.size() && mKeys[last + 1].mConstraintId == id)
            ++last;
        // Keys of no constraint (the tables' own id) name no group.
        if (IConstraintDef* definition = data->getConstraintDefById(id)) {
            const QString name = definition->data()->name();
            // A name met a second time means that its keys lie in two stretches, which a single
            // range cannot describe, so the index is refused.
            if (mRanges.contains(name))
                return false;
            mRanges.insert(name, {first, last});
        }
        first = last + 1;
    }
    return true;
}

// Without a pattern all keys of the constraint are returned. A constraint that has no range gives
// an empty list, which is not an error.
QList<KeyType> KeyHelper::getKeys(const QString& constraintName, const KeyType* pattern) const
{
    QList<KeyType> keys;
    const auto range = mRanges.constFind(constraintName);
    if (range == mRanges.constEnd())
        return keys;
    // Both ends of the range belong to it, hence the comparison with "or equal".
    for (int i = range->first; i <= range->second; ++i)
        if (!pattern || mKeys[i].matches(*pattern))
            keys.append(mKeys[i]);
    return keys;
}

// ================================================================================================
// Layer and design objects: lists, log, categories
// ================================================================================================

ActionsForLayer::ActionsForLayer(DynamicChecklistBuilder* builder, int layerId, const QString& layerName,
                                 const QStringList& selectedConstraints)
    : UlmarGenerics::UnitsSensitiveEntity(NoUnits), mBuilder(builder), mLyrId(layerId), mName(layerName),
      mSelectedConstraints(selectedConstraints)
{
    openLog();
}

ActionsForLayer::~ActionsForLayer()
{
    if (mLogFile) {
        // A log that could not be written whole is said to be so; the run it logs stands.
        bool written = true;
        // The stream writes into the file object, so it is flushed and released before the file is
        // closed. Its status is read after the flush, because buffered text may fail only then.
        if (mLog) {
            mLog->flush();
            written = mLog->status() == QTextStream::Ok;
            mLog.reset();
        }
        // flush stands first so that it runs even if the stream has already reported a failure.
        written = mLogFile->flush() && written;
        mLogFile->close();
        if (!written || mLogFile->error() != QFileDevice::NoError)
            logStorageFailure("write file", mLogFile->fileName(), mLogFile->errorString());
    }
    // This list owns the factor values; mFactorsOfLayerMap holds the same pointers and must not
    // delete them again.
    qDeleteAll(mFactorsOfLayer);
}

// Every failure here leaves mLog empty, and the logging methods then do nothing: a log that cannot
// be opened does not stop the run.
void ActionsForLayer::openLog()
{
    if (mName.isEmpty() || !isAdmLogEnabled())
        return;
    // The name becomes a file name: one safe component only, or no log.
    if (!isSafeFileComponent(mName)) {
        gen__log_write("ERROR", "Can't open file %s for write",
                       (QString::fromLatin1(LogFolder) + mName + ".log").toUtf8().constData());
        return;
    }
    const QString folder = makeJobFolder(getJobId(), QString::fromLatin1(LogFolder));
    if (folder.isEmpty())
        return;
    const QString path = folder + mName + QStringLiteral(".log");
    const QFileInfo info(path);
    // Compares the folders with links resolved. The parent folder is taken because the log file
    // may not exist yet, and canonicalFilePath is empty for a missing file.
    const bool inside = QFileInfo(info.absolutePath()).canonicalFilePath() == QFileInfo(folder).canonicalFilePath();
    auto file = std::make_unique<QFile>(path);
    // Opening follows a link and would empty the file it leads to, so a link of this name is
    // refused before open is called.
    if (!inside || info.isSymLink() || !file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        gen__log_write("ERROR", "Can't open file %s for write", QFile::encodeName(path).constData());
        return;
    }
    // The file is owned here and the stream only refers to it, which is why the destructor
    // releases the stream first.
    mLogFile = std::move(file);
    mLog = std::make_unique<QTextStream>(mLogFile.get());
}

void ActionsForLayer::logLine(const QString& first, const QString& second)
{
    if (mLog)
        *mLog << first << '\t' << second << '\n';
}

void ActionsForLayer::logList(const QString& title, const QStringList& items)
{
    if (!mLog)
        return;
    if (items.isEmpty()) {
        *mLog << title << ":\t"
              << "Empty List" << '\n';
        return;
    }
    // As wide as the title, so the items stand in the next column: a title of five letters gives a
    // blank and four dots.
    const QString filler = QStringLiteral(" ") + QString(title.size() - 1, QLatin1Char('.'));
    *mLog << title << '\n';
    for (const QString& item : items)
        *mLog << filler << '\t' << item << '\n';
    *mLog << "End of " << title << "\n\n";
}

// The step overrides this, and categoriesHere uses the answer to give a categories class to layers
// alone.
int ActionsForLayer::getEntityType() const { return EntityType::EntityLayer; }

QString ActionsForLayer::getKindText() const { return QStringLiteral("Layer"); }

// An empty selection means that every constraint is selected.
bool ActionsForLayer::isSelectedConstraint(const QString& name) const
{
    return mSelectedConstraints.isEmpty() || mSelectedConstraints.contains(name);
}

DfmAction* ActionsForLayer::getDfmAction(const QString& actionName) const
{
    return mBuilder ? mBuilder->getDfmAction(actionName) : nullptr;
}

int ActionsForLayer::getJobId() const { return mBuilder ? mBuilder->getJobId() : -1; }

ConstraintRefSet* ActionsForLayer::getConstraintRefSet() const
{
    return mBuilder ? mBuilder->getConstraintRefSet() : nullptr;
}

ConstraintRefSetData* ActionsForLayer::refData() const
{
    ConstraintRefSet* set = getConstraintRefSet();
    return set ? set->data() : nullptr;
}

// Names other than these two are returned unchanged.
QString ActionsForLayer::getLayerSideName() const
{
    if (mName == QLatin1String("comp_+_top"))
        return QStringLiteral("Top");
    if (mName == QLatin1String("comp_+_bot"))
        return QStringLiteral("Bottom");
    return mName;
}

// Overridden for the step, which gathers other categories; categoriesHere calls it without knowing
// which of the two it has.
int ActionsForLayer::gatherCategories(QList<CategoryDef*>& categories) { return layerCategories(categories); }

int ActionsForLayer::layerCategories(QList<CategoryDef*>& categories)
{
    // The step passes -1 as its layer id to this class, so this way of gathering is closed to it.
    ZELK_CHECK_AS(mLyrId != -1, "inLyrid != -1", StatusInternal);
    CategoryDefSet* set = facade()->getCategoryDefSet();
    if (!set)
        return 0;
    // Held in a variable so that the loop can go over either this list or the builder's cached one
    // by reference; it has to outlive the loop.
    const QList<DynamicChecklistBuilder::LayerCandidate> own =
        mBuilder ? QList<DynamicChecklistBuilder::LayerCandidate>() : DynamicChecklistBuilder::layerCandidatesOf(set);
    for (const DynamicChecklistBuilder::LayerCandidate& candidate : mBuilder ? mBuilder->layerCandidates(set) : own) {
        const CategoryDefData& data = candidate.category->getData();
        // One unnamed category makes the gathering fail; its position, action and constraint are
        // logged first so that it can be found.
        if (candidate.unnamed) {
            gen__log_write("NONE", "Bad CategoryDef (%d) - no name. Action- %s, Constraint %s", candidate.position,
                           data.getActionId().toUtf8().constData(), data.getConstraintRefName().toUtf8().constData());
            ZELK_CHECK_AS(!candidate.unnamed, "!key.isEmpty()", StatusInternal);
        }
        if (mBuilder ? mBuilder->acceptsLayer(data, candidate.filter, mLyrId) : data.acceptsLayer(mLyrId))
            categories.append(candidate.category);
    }
    // Tells categoriesHere that the list came through the layer filters and may be given a class.
    mCategoriesFiltered = true;
    return 0;
}

// A constraint outside every virtual group passes. Inside one, the group decides for this layer,
// and a fault raised while it does so counts as a refusal.
bool ActionsForLayer::passesVirtualGroup(const QString& constraintName) const
{
    CategoryDefSet* set = facade()->getCategoryDefSet();
    IVirtualCategoryHandler* handler = set ? set->getData().getVirtualCategoryHandler() : nullptr;
    VirtualCategoryGroup* group = handler ? handler->getGroupByFirstName(constraintName) : nullptr;
    if (!group)
        return true;
    return guarded(false, [&] { return group->isApplicable(constraintName, getLyrId(), getConstraintRefSet()); });
}

int ActionsForLayer::categoriesHere(QList<CategoryDef*>& categories)
{
    // The definitions do not change while the object lives: gathered once.
    if (!mCategoriesGathered) {
        // Gathered into a local list first, so after a failure the members are unchanged and the
        // next call tries again.
        QList<CategoryDef*> gathered;
        ZELK_STATUS(gatherCategories(gathered));
        mCategoriesHere = gathered;
        mCategoriesGathered = true;
        // The class number lets layers with the same categories share constraints and actions
        // through the builder. Without one, nothing is shared that way.
        if (mBuilder && mCategoriesFiltered && getEntityType() == EntityType::EntityLayer)
            mCategoriesClass = mBuilder->categoriesClass(mCategoriesHere);
    }
    categories = mCategoriesHere;
    return 0;
}

int ActionsForLayer::collectConstraints()
{
    QList<CategoryDef*> categories;
    ZELK_STATUS(categoriesHere(categories));
    // Layers that the same categories accept have the same constraints, unless a virtual group
    // asks the layer itself.
    const QStringList* known =
        mBuilder ? mBuilder->constraintsOfClass(mCategoriesClass, mSelectedConstraints) : nullptr;
    if (known) {
        mConstraints = *known;
    } else {
        // First the selected constraints of the categories are taken, then the virtual groups are
        // asked, and duplicates go last.
        QStringList found;
        for (CategoryDef* category : std::as_const(categories)) {
            const QString name = category->getData().getConstraintRefName();
            if (isSelectedConstraint(name))
                found.append(name);
        }
        CategoryDefSet* set = facade()->getCategoryDefSet();
        IVirtualCategoryHandler* handler = set ? set->getData().getVirtualCategoryHandler() : nullptr;
        bool grouped = false;
        QStringList kept;
        for (const QString& name : std::as_const(found)) {
            // Once a single name belongs to a virtual group, the list depends on this layer and is
            // not remembered for the class.
            grouped = grouped || (handler && handler->getGroupByFirstName(name));
            if (passesVirtualGroup(name))
                kept.append(name);
        }
        mConstraints = withoutDuplicates(kept);
        if (mBuilder && !grouped)
            mBuilder->rememberConstraintsOfClass(mCategoriesClass, mSelectedConstraints, mConstraints);
    }
    // This copy shares its storage with mConstraints until one of them changes;
    // addParameterConstraints compares the storage addresses to learn whether the list is still as
    // made here.
    mUniqueConstraints = mConstraints;
    if (!mConstraints.isEmpty())
        logList(QStringLiteral("Constraints Found"), mConstraints);
    return 0;
}

int ActionsForLayer::collectActions() { return collectActionNames(false); }

// Collects the names of the actions of one sort, single-run or per-layer, and returns how many
// apply. Running it again replaces the earlier names.
int ActionsForLayer::collectActionNames(bool singleRun)
{
    QList<CategoryDef*> categories;
    ZELK_STATUS(categoriesHere(categories));
    // The actions of the same categories are the same, once each in order met: only whether
    // each applies here is asked of the layer.
    const QList<DfmAction*>* known = mBuilder && !singleRun ? mBuilder->actionsOfClass(mCategoriesClass) : nullptr;
    QList<DfmAction*> actions;
    if (!known) {
        QSet<QString> met;
        for (CategoryDef* category : std::as_const(categories)) {
            DfmAction* action = getDfmAction(category->getData().getActionId());
            // Several categories can lead to the same action, which is taken once, at its first
            // place.
            if (action && action->isSingleRun() == singleRun && !met.contains(action->getName())) {
                met.insert(action->getName());
                actions.append(action);
            }
        }
        // The remembered lists hold per-layer actions only, so the step's single-run collection
        // neither reads nor writes them.
        if (mBuilder && !singleRun)
            mBuilder->rememberActionsOfClass(mCategoriesClass, actions);
    }
    QStringList names;
    // Asked even for a remembered list: layers of one class have the same actions, but an action
    // may apply to one of them and not to another.
    for (DfmAction* action : known ? *known : actions)
        if (action->appliesToDesign(getLyrId()))
            names.append(action->getName());
    mActionNames = names;
    logList(QStringLiteral("Actons per Constraints"), mActionNames);
    return static_cast<int>(mActionNames.size());
}

// Adds the constraints that the collected actions name in their parameters. collectActions must
// have run, or there are no names to go through; a name without a definition in the action set is
// an error.
int ActionsForLayer::addParameterConstraints()
{
    DfmActionSet* actionDefSet = facade()->getActionSet();
    ZELK_CHECK(actionDefSet != 0);
    ConstraintRefSetData* rules = refData();
    // The list as collectConstraints made it holds no name twice: only the added names are looked
    // for in it, instead of a set made of the whole list on every layer.
    const bool unique =
        mConstraints.constData() == mUniqueConstraints.constData() && mConstraints.size() == mUniqueConstraints.size();
    QStringList added;
    for (const QString& actionName : std::as_const(mActionNames)) {
        DfmAction* dfmAction = actionDefSet->getAction(actionName);
        ZELK_CHECK(dfmAction != 0);
        for (int i = 0; i < dfmAction->parameterCount(); ++i) {
            ActionParameter* parameter = dfmAction->parameter(i);
            if (!parameter || parameter->getType() != ActionParameterType::Constraint)
                continue;
            // One parameter can name several constraints, separated by "|".
            for (const QString& name : splitNames(parameter->getValue())) {
                IConstraintDef* definition = rules ? rules->getConstraintDef(name) : nullptr;
                // Names without a definition and constraints that are not leaves are logged and
                // left out, while the action keeps its place.
                if (!definition) {
                    gen__log_write("ERROR", "Obsolete constraint %s can't be used for action %s as parameter",
                                   name.toUtf8().constData(), actionName.toUtf8().constData());
                } else if (definition->data()->getConstraintType() != ConstraintType::Leaf) {
                    gen__log_write("ERROR", "Parent Constraint %s can't be used for action %s as parameter",
                                   name.toUtf8().constData(), actionName.toUtf8().constData());
                } else if (passesVirtualGroup(name)) {
                    added.append(name);
                }
            }
        }
    }
    if (unique) {
        // contains also sees the names appended by earlier turns, so repeats among the added ones
        // are caught: A, B with B, C, C added gives A, B, C.
        for (const QString& name : std::as_const(added))
            if (!mConstraints.contains(name))
                mConstraints.append(name);
    } else {
        mConstraints = withoutDuplicates(mConstraints + added);
    }
    return 0;
}

// ================================================================================================
// Factor values
// ================================================================================================

int ActionsForLayer::collectFactorValues()
{
    ConstraintRefSetData* rules = refData();
    const QStringList names = mBuilder ? mBuilder->factorNamesOf(rules, mConstraints)
                                       : DynamicChecklistBuilder::factorNamesIn(rules, mConstraints);
    logList(QStringLiteral("Factors For All Constraints"), names);

    FactorDefSet* factorSet = facade()->getSupplierFactorDefSet(QString());
    QList<FactorDef*> definitions;
    for (int i = 0; i < names.size(); ++i) {
        if (names[i].isEmpty())
            continue;
        // A factor without a definition is logged and passed over. It gets no value, so a
        // constraint that needs it later fails hasAllFactorValues and drops out.
        FactorDef* definition = factorSet ? factorSet->getFactor(names[i]) : nullptr;
        if (!definition) {
            logFailedCheck("fDef != NULL", __FILE__, __LINE__);
            gen__log_write("NONE", "Affecting Factor Definition missing: afList[%d] = %s", i,
                           names[i].toUtf8().constData());
            continue;
        }
        definitions.append(definition);
    }
    // Having no definitions is no error, and the caller sees an empty list of factor values.
    // Definitions that yield no values at all are treated as an internal fault further down.
    if (definitions.isEmpty())
        return 0;

    // These objects belong to this function until enterFactorValue accepts them, so each failure
    // below has to delete those not yet handed over.
    QList<LayerFactor*> values;
    const int status = guardedStatus([&] { return classify(definitions, values); });
    if (status != 0) {
        qDeleteAll(values);
        return recordStatus(status, __FILE__, __LINE__);
    }
    if (values.isEmpty()) {
        logFailedCheck("mFactorsOfLayer.isEmpty() == false", __FILE__, __LINE__);
        return StatusInternal;
    }
    logLine(QStringLiteral("Factors Values"), QStringLiteral("For ") + getKindText());
    for (int i = 0; i < values.size(); ++i) {
        const int entered = enterFactorValue(values[i], i);
        if (entered != 0) {
            // Values before i already belong to mFactorsOfLayer. If entry 2 of five fails, 0 and 1
            // stay there and 2, 3 and 4 are deleted here.
            for (int j = i; j < values.size(); ++j)
                delete values[j];
            return entered;
        }
    }
    return 0;
}

// Takes over the value on success; on failure it remains the caller's. A second value for the same
// factor name is refused, since the map can hold one per name.
int ActionsForLayer::enterFactorValue(LayerFactor* value, int position)
{
    const QString fName = value->getFactorName();
    if (mFactorsOfLayerMap.contains(fName)) {
        logFailedCheck("!mFactorsOfLayerMap.contains(fName)", __FILE__, __LINE__);
        return StatusInternal;
    }
    logLine(QStringLiteral("  %1 %2").arg(position).arg(fName), value->getValue().toString());
    mFactorsOfLayer.append(value);
    mFactorsOfLayerMap.insert(fName, value);
    // The keys depend on the values: found again from now on.
    mMatchingKeys.clear();
    mShared = nullptr;
    return 0;
}

// Numbers go through the factor's checkValue and keep the given units; other values are stored
// unchanged and without units.
void ActionsForLayer::addNumericRuleValue(FactorDef* definition, const QVariant& val, int units,
                                          QList<LayerFactor*>& values)
{
    if (!isNumericVariant(val)) {
        values.append(new LayerFactor(definition, val, NoUnits));
        return;
    }
    bool inOptions = false;
    values.append(new LayerFactor(definition, definition->checkValue(QVariant(val.toDouble()), inOptions), units));
}

// An empty text ends the collection with an error instead of leaving the factor out.
int ActionsForLayer::addClassificationValue(FactorDef* definition, const QVariant& val, QList<LayerFactor*>& values)
{
    if (val.toString().isEmpty()) {
        gen__log_write("ERROR", "No suitable classification found in the Classification Set");
        return StatusNoClassification;
    }
    values.append(new LayerFactor(definition, val, NoUnits));
    return 0;
}

// Works out a value for each factor according to its kind code. A factor for which no branch adds
// a value stays out of the map, and constraints that need it are then found irrelevant.
int ActionsForLayer::classify(const QList<FactorDef*>& definitions, QList<LayerFactor*>& values)
{
    ZELK_CHECK_AS(mLyrId != -1, "mLyrId != -1", 0);
    for (FactorDef* fDef : definitions) {
        ZELK_ASSERT_AS(fDef != nullptr, "(fDef != NULL)", StatusInternal);
        QVariant scratch;
        QVariant val = fDef->evaluate(scratch, mLyrId, NoUnits);
        switch (fDef->getKindCode()) {
        case 1: {
            const QString name = fDef->getInternalName();
            // These three factors have text values. An empty text leaves the factor without a
            // value, unlike the classification case, where it is an error.
            if (name == QLatin1String("LayerSide") || name == QLatin1String("DrillLayerType") ||
                name == QLatin1String("LayerPlated")) {
                if (!val.toString().isEmpty())
                    values.append(new LayerFactor(fDef, val, NoUnits));
                break;
            }
            // The other factors of this kind are taken only if their type is numeric, and their
            // value is stored without units.
            const int type = fDef->getValueType();
            if (type == ValueType::DoubleUnits || type == ValueType::Double || type == ValueType::Integer ||
                type == ValueType::p_mil) {
                bool inOptions = false;
                values.append(new LayerFactor(fDef, fDef->checkValue(QVariant(val.toDouble()), inOptions), NoUnits));
            }
            break;
        }
        case 2:
            ZELK_STATUS(addClassificationValue(fDef, val, values));
            break;
        case 3: {
            QVariant again;
            // The first evaluation was made without units; this kind is evaluated again in the
            // factor's own units, which are then stored with the value.
            val = fDef->evaluate(again, mLyrId, fDef->getUnits());
            addNumericRuleValue(fDef, val, fDef->getUnits(), values);
            break;
        }
        default:
            break;
        }
    }
    return 0;
}

// ================================================================================================
// Relevance
// ================================================================================================

DynamicChecklistBuilder::SharedLookups* ActionsForLayer::sharedLookups() const
{
    // Found on first use and kept until enterFactorValue drops it, because the store is chosen by
    // the factor values.
    if (mBuilder && !mShared && getConstraintRefSet()) {
        QList<DynamicChecklistBuilder::FactorValueSign> signs;
        for (auto it = mFactorsOfLayerMap.constBegin(); it != mFactorsOfLayerMap.constEnd(); ++it)
            if (it.value())
                signs.append({it.key(), it.value()->getDefinition(), it.value()->getValue()});
        // A factor without a value object gives no sign, and the remaining signs would not prove
        // that two layers are alike; in that case nothing is shared.
        if (signs.size() == mFactorsOfLayerMap.size())
            mShared = mBuilder->sharedLookups(getConstraintRefSet(), signs);
    }
    return mShared.get();
}

// Uses the answer of a layer with equal factor values if there is one, or else works it out. An
// answer that is not shared raises mUnsharedRelevance, by which relevantConstraints sees that its
// list rests on this layer's own lookup.
bool ActionsForLayer::isRelevant(const QString& constraintName) const
{
    DynamicChecklistBuilder::SharedLookups* lookups = sharedLookups();
    if (lookups) {
        const auto shared = lookups->relevant.constFind(constraintName);
        if (shared != lookups->relevant.constEnd())
            return *shared;
    }
    const bool relevant = workOutRelevance(constraintName);
    // Shared once its keys were found without a fault (or none were needed).
    if (lookups && (lookups->keys.contains(constraintName) || !hasAllFactorValues(constraintName)))
        lookups->relevant.insert(constraintName, relevant);
    else
        ++mUnsharedRelevance;
    return relevant;
}

QStringList ActionsForLayer::relevantConstraints() const
{
    // Layers alike keep the same constraints of the same list, unless an answer was their own.
    DynamicChecklistBuilder::SharedLookups* lookups = sharedLookups();
    if (lookups) {
        const auto known = lookups->keptOf.constFind(mConstraints);
        if (known != lookups->keptOf.constEnd())
            return *known;
    }
    // Compared again at the end: if the counter went from 4 to 5, one answer could not be shared,
    // and so the list is not shared either.
    const int unshared = mUnsharedRelevance;
    QStringList kept;
    for (const QString& name : std::as_const(mConstraints))
        if (isRelevant(name))
            kept.append(name);
    kept = withoutDuplicates(kept);
    if (lookups && mUnsharedRelevance == unshared)
        lookups->keptOf.insert(mConstraints, kept);
    return kept;
}

// A constraint is irrelevant if a needed factor has no value; this is asked first, before any keys
// are searched. After that one usable value is enough, and a 2D table counts where no number does.
bool ActionsForLayer::workOutRelevance(const QString& constraintName) const
{
    if (!hasAllFactorValues(constraintName))
        return false;
    const QStringList values = getMatchingValues(constraintName);
    // For red and green constraints a single "On" decides; numbers and tables are not looked at.
    if (isRedConstraint(constraintName) || isGreenConstraint(constraintName))
        return std::any_of(values.begin(), values.end(), [](const QString& v) { return isOnValue(v); });
    for (const QString& value : values) {
        double number = 0.0;
        if (readNumber(value, number) && number >= SmallestThreshold)
            return true;
    }
    ConstraintRefSetData* rules = refData();
    if (!rules)
        return false;
    const QList<ConstraintRef*> constraintRules = rules->getRules(constraintName);
    // Only the first rule is asked, and the emptiness test must come before first().
    return !constraintRules.isEmpty() && constraintRules.first()->data()->has2DTable();
}

// Replaces the constraint list with its relevant part and returns the new size. The action names
// stay as they are.
int ActionsForLayer::keepRelevantConstraints()
{
    mConstraints = relevantConstraints();
    logList(QStringLiteral("Relevant Only Constraints"), mConstraints);
    return static_cast<int>(mConstraints.size());
}

// ================================================================================================
// Constraint value lookup
// ================================================================================================

namespace {
// The factors of the constraint that a layer or step must have a value of: all but the
// detalization factors.
QStringList factorsNeedingValues(ConstraintRefSetData& rules, const QString& constraintName)
{
    // Without a factor definition set no factor can be recognized as a detalization factor, so
    // every name counts as needed.
    FactorDefSet* factors = rules.factorDefSet();
    QStringList names;
    for (const QString& name : rules.getFactorNames(constraintName))
        if (!factors || !factors->isDetalizationFactor(name, 0))
            names.append(name);
    return names;
}
} // namespace

// Remembers the answer per constraint for one rule set at a time. The rules must not be null;
// hasAllFactorValues tests that first. The call inside names the namespace because this method's
// own name hides the free function.
QStringList DynamicChecklistBuilder::factorsNeedingValues(ConstraintRefSetData* rules, const QString& constraintName)
{
    if (mNeedingValuesOf != rules) {
        mNeedingValues.clear();
        mNeedingValuesOf = rules;
    }
    auto it = mNeedingValues.constFind(constraintName);
    if (it == mNeedingValues.constEnd())
        it = mNeedingValues.insert(constraintName, ZELK::factorsNeedingValues(*rules, constraintName));
    return *it;
}

// A constraint without needed factors passes, as all_of is true for an empty list. Without rules
// the answer is no.
bool ActionsForLayer::hasAllFactorValues(const QString& constraintName) const
{
    ConstraintRefSetData* rules = refData();
    if (!rules)
        return false;
    const QStringList names =
        mBuilder ? mBuilder->factorsNeedingValues(rules, constraintName) : factorsNeedingValues(*rules, constraintName);
    return std::all_of(names.begin(), names.end(),
                       [&](const QString& name) { return mFactorsOfLayerMap.contains(name); });
}

// The same test as hasAllFactorValues, but a failure is logged with the factor names. The names
// logged include the detalization factors, which are not needed for the test.
bool ActionsForLayer::checkFactorValues(const QString& constraintName) const
{
    if (hasAllFactorValues(constraintName))
        return true;
    gen__log_write("NONE", "Factor Value for Constraint %s not found in %s %s.Factor names are:",
                   constraintName.toUtf8().constData(), getKindText().toUtf8().constData(), mName.toUtf8().constData());
    ConstraintRefSetData* rules = refData();
    const QStringList names = rules ? rules->getFactorNames(constraintName) : QStringList();
    for (int i = 0; i < names.size(); ++i)
        gen__log_write("NONE", "    %d - %s", i, names[i].toUtf8().constData());
    return false;
}

// Makes the values for a search pattern; the caller must delete them. With factor F1 at 3, an area
// factor F2 that has a value and a classifier F3, the pattern holds 3, 254 and 254, so keys with
// any area or class can match. Other factors without a value are left out.
QList<FactorValue*> ActionsForLayer::getPatternFactorValues(const QString& constraintName) const
{
    QList<FactorValue*> values;
    ConstraintRefSetData* rules = refData();
    if (!rules)
        return values;
    const QStringList classifiers = rules->getAffectingFactors(constraintName, 0);
    for (const QString& name : rules->getFactorNames(constraintName)) {
        QVariant value;
        if (classifiers.contains(name)) {
            value = WildcardValue;
        } else {
            LayerFactor* computed = mFactorsOfLayerMap.value(name, nullptr);
            if (!computed)
                continue;
            FactorDef* definition = computed->getDefinition();
            value = definition && definition->getEntityType() == EntityType::EntityArea ? QVariant(WildcardValue)
                                                                                        : computed->getValue();
        }
        values.append(new FactorValue(name, value, NoUnits));
    }
    return values;
}

// Looks in this object's cache, then in the store shared by layers alike, and only then searches
// the key index. The result joins the constraint's own keys with those of its parent that it does
// not override.
QList<KeyType> ActionsForLayer::getMatchingKeys(const QString& constraintName) const
{
    const auto cached = mMatchingKeys.constFind(constraintName);
    if (cached != mMatchingKeys.constEnd()) {
        // Keys found by a lookup that failed count each time they are used, so
        // getMaxValueOfConstraints notices that its result rests on them.
        if (!mUnsharedKeys.isEmpty() && mUnsharedKeys.contains(constraintName))
            ++mUnsharedLookups;
        return *cached;
    }
    DynamicChecklistBuilder::SharedLookups* lookups = sharedLookups();
    if (lookups) {
        const auto shared = lookups->keys.constFind(constraintName);
        if (shared != lookups->keys.constEnd()) {
            mMatchingKeys.insert(constraintName, *shared);
            return *shared;
        }
    }
    // Declared outside the guarded block so that the values are deleted below even if the block is
    // left by an exception.
    QList<FactorValue*> values;
    // Set as the last step of the search; it tells a search that found no keys from one that
    // failed, as both give an empty list.
    bool found = false;
    QList<KeyType> keys = guarded(QList<KeyType>(), [&] {
        ZELK_ASSERT_AS(isPresent(mBuilder), "(mParent)", StatusInternal);
        ConstraintRefSet* crs = getConstraintRefSet();
        ZELK_ASSERT_AS(isPresent(crs), "(crs)", StatusInternal);
        ConstraintRefSetData* rules = crs->data();
        const KeyHelper* index = mBuilder->keyIndex(crs);
        ZELK_ASSERT_AS(index != nullptr, "(keyHelper.init())", StatusInternal);
        const KeyHelper& keyHelper = *index;
        values = getPatternFactorValues(constraintName);
        // The order of the values has to be set before the key is made from them.
        facade()->sortFactorValuesByConstraint(constraintName, values);
        KeyType pattern = crs->makeRuleKey(constraintName, values, NoUnits);
        QList<KeyType> matching = keyHelper.getKeys(constraintName, &pattern);
        if (!rules->hasNoParentConstraint(constraintName)) {
            IConstraintDef* parent = rules->getParentConstraintDef(constraintName);
            ZELK_ASSERT_AS(parent != nullptr, "(parent)", StatusInternal);
            const quint32 parentId = parent->data()->getId();
            // Keys carry their constraint's id, so the pattern needs the parent's id to find the
            // parent's keys.
            pattern.mConstraintId = parentId;
            // The list grows in the loop below, so the comparison uses a copy with only the
            // constraint's own keys.
            const QList<KeyType> own = matching;
            for (const KeyType& parentKey : keyHelper.getKeys(parent->data()->name(), &pattern)) {
                // The key is taken by value so that its id can be set to the parent's for the
                // comparison without changing the list. With own keys for cases 1 and 2 and parent
                // keys for 2 and 3, the result is own 1, own 2 and parent 3.
                const bool overridden = std::any_of(own.begin(), own.end(), [&](KeyType leafKey) {
                    leafKey.mConstraintId = parentId;
                    return leafKey == parentKey;
                });
                if (!overridden)
                    matching.append(parentKey);
            }
        }
        // A red constraint whose single factor is PMC gets a key even though none was found, so
        // its value is still asked of the rule set.
        if (matching.isEmpty() && isRedConstraint(constraintName) && values.size() == 1 &&
            values.first()->getName() == QLatin1String("PMC"))
            matching.append(crs->makeRuleKey(constraintName, values, NoUnits));
        found = true;
        return matching;
    });
    deleteValues(values);
    // The empty result of a failed search is kept as well, so this object does not repeat the
    // search.
    mMatchingKeys.insert(constraintName, keys);
    // A lookup that failed logs its fault again for the next layer.
    if (found && lookups) {
        lookups->keys.insert(constraintName, keys);
    } else {
        mUnsharedKeys.insert(constraintName);
        ++mUnsharedLookups;
    }
    return keys;
}

// Gives one text per key in the order of the keys; equal texts are not merged.
QStringList ActionsForLayer::getMatchingValues(const QString& constraintName) const
{
    QStringList texts;
    ConstraintRefSetData* rules = refData();
    if (!rules)
        return texts;
    for (const KeyType& key : getMatchingKeys(constraintName))
        texts.append(rules->getValue(key));
    return texts;
}

// Starts from 0, so texts that are not numbers, negative numbers and an empty list all end in 0.
// The texts "0.1" and "0.25" give 0.25.
double ActionsForLayer::getMaxValue(const QString& constraintName) const
{
    double max = 0.0;
    for (const QString& text : getMatchingValues(constraintName)) {
        double number = 0.0;
        if (readNumber(text, number) && number > max)
            max = number;
    }
    return max;
}

// Takes the largest value of the constraint and the members of its group, as text with six
// decimals. An empty text means that the lookup failed, while "0.000000" means that nothing larger
// was found.
QString ActionsForLayer::getMaxGroupValue(const QString& constraintName) const
{
    return guarded(QString(), [&] {
        ZELK_ASSERT_AS(isPresent(mBuilder), "(mParent)", StatusInternal);
        ConstraintRefSetData* rules = refData();
        ZELK_ASSERT_AS(rules != nullptr, "(crs)", StatusInternal);
        ConstraintDefSet* cds = rules->constraintDefSet();
        ZELK_ASSERT_AS(cds != nullptr, "(cds)", StatusInternal);
        double max = getMaxValue(constraintName);
        for (const QString& member : cds->getGroupConstraints(constraintName)) {
            const double memberMax = getMaxValue(member);
            if (memberMax >= max)
                max = memberMax;
        }
        return fixed6(max);
    });
}

QString ActionsForLayer::getMaxValueOfConstraints(const QString& constraintNames) const
{
    // Layers alike find the same largest value, unless a lookup failed and reports itself.
    DynamicChecklistBuilder::SharedLookups* lookups = sharedLookups();
    if (lookups) {
        const auto shared = lookups->maxValues.constFind(constraintNames);
        if (shared != lookups->maxValues.constEnd())
            return *shared;
    }
    // An unchanged counter at the end shows that no lookup in between had failed, which is the
    // condition for sharing the result.
    const int unshared = mUnsharedLookups;
    bool failed = false;
    double max = 0.0;
    for (const QString& name : splitNames(constraintNames)) {
        const QString text = getMaxGroupValue(name);
        // A name whose lookup failed adds nothing to the maximum, but it keeps the result from
        // being stored for other layers.
        failed = failed || text.isEmpty();
        double number = 0.0;
        if (!text.isEmpty() && readNumber(text, number) && number >= max)
            max = number;
    }
    const QString text = fixed6(max);
    if (lookups && !failed && mUnsharedLookups == unshared)
        lookups->maxValues.insert(constraintNames, text);
    return text;
}

// Looks the constraint up for each area option of its factors. If a needed factor value is
// missing, the result is one blank entry rather than an empty list, so callers must be ready for
// an entry without a value.
QList<ConstraintValueEntry> ActionsForLayer::getConstraintValues(const QString& constraintName) const
{
    return guarded(QList<ConstraintValueEntry>(), [&] {
        if (!checkFactorValues(constraintName))
            return QList<ConstraintValueEntry>{ConstraintValueEntry()};
        ConstraintRefSetData* rules = refData();
        ZELK_ASSERT_AS(rules != nullptr, "(crs)", StatusInternal);
        FactorDefSet* factors = rules->factorDefSet();
        QStringList areaOptions;
        // The first factor that has area options decides, and the rest are not asked. Detalization
        // factors are passed over because they need not have an entry in the map.
        for (const QString& fName : rules->getFactorNames(constraintName)) {
            if (factors && factors->isDetalizationFactor(fName, 0))
                continue;
            ZELK_ASSERT_AS(mFactorsOfLayerMap.contains(fName), "(mFactorsOfLayerMap.contains(fName))", StatusInternal);
            areaOptions = mFactorsOfLayerMap.value(fName)->areaOptions();
            if (!areaOptions.isEmpty())
                break;
        }
        if (areaOptions.isEmpty())
            return getAreaValues(constraintName, QStringLiteral("*"));
        QList<ConstraintValueEntry> entries;
        // The "*" option is put off to the end: the options *, A, B give the entries of A, then B,
        // then *.
        for (const QString& option : std::as_const(areaOptions))
            if (option != QLatin1String("*"))
                entries += getAreaValues(constraintName, option);
        if (areaOptions.contains(QStringLiteral("*")))
            entries += getAreaValues(constraintName, QStringLiteral("*"));
        return entries;
    });
}

// Splits the factors into classifiers, which are looked up option by option, and the rest, which
// get fixed values for this area.
QList<ConstraintValueEntry> ActionsForLayer::getAreaValues(const QString& constraintName, const QString& area) const
{
    QList<FactorValue*> values;
    QList<ConstraintValueEntry> entries = guarded(QList<ConstraintValueEntry>(), [&] {
        ConstraintRefSetData* rules = refData();
        if (!checkFactorValues(constraintName) || !rules)
            return QList<ConstraintValueEntry>();
        FactorDefSet* factors = rules->factorDefSet();
        const QStringList classifiers = rules->getAffectingFactors(constraintName, 0);
        const QStringList names = rules->getFactorNames(constraintName);
        QStringList classNames;
        for (const QString& name : names) {
            const bool detalization = factors && factors->isDetalizationFactor(name, 0);
            const bool areaFactor = factors && factors->isAreaFactor(name);
            const bool inMap = mFactorsOfLayerMap.contains(name);
            // A factor must be a detalization factor, be an area factor or have a value here;
            // otherwise the key would lack a value and the lookup is given up.
            ZELK_ASSERT_AS(detalization || areaFactor || inMap, "(inMap)", StatusInternal);
            if (classifiers.contains(name)) {
                classNames.append(name);
                continue;
            }
            // An area factor takes the area asked for, even if the layer has a value for it.
            const QVariant value = areaFactor ? QVariant(area)
                                   : inMap    ? mFactorsOfLayerMap.value(name)->getValue()
                                              : QVariant();
            values.append(new FactorValue(name, value, NoUnits));
        }
        // Each name went either to classNames or to values, so fewer values than names means that
        // classifiers were set aside. Their entries are put before the one looked up without them.
        if (values.size() < names.size()) {
            QList<ConstraintValueEntry> found = lookupClassifiedValues(constraintName, area, classNames, values);
            found += lookupValue(constraintName, area, values);
            return found;
        }
        return lookupValue(constraintName, area, values);
    });
    deleteValues(values);
    return entries;
}

// Returns one entry or none: an empty value in the rules gives no entry.
QList<ConstraintValueEntry> ActionsForLayer::lookupValue(const QString& constraintName, const QString& area,
                                                         const QList<FactorValue*>& values) const
{
    return guarded(QList<ConstraintValueEntry>(), [&] {
        ConstraintRefSet* crs = getConstraintRefSet();
        ZELK_ASSERT_AS(isPresent(crs), "(crs)", StatusInternal);
        const QString value = crs->data()->getValue(crs->makeRuleKey(constraintName, values, NoUnits));
        QList<ConstraintValueEntry> entries;
        if (!value.isEmpty()) {
            ConstraintValueEntry entry;
            entry.mArea = area;
            entry.mValue = value;
            entries.append(entry);
        }
        return entries;
    });
}

// Looks up one value for each combination of class options. Without class names or options it
// falls back to the plain lookup.
QList<ConstraintValueEntry> ActionsForLayer::lookupClassifiedValues(const QString& constraintName, const QString& area,
                                                                    const QStringList& classNames,
                                                                    const QList<FactorValue*>& values) const
{
    if (classNames.isEmpty())
        return lookupValue(constraintName, area, values);
    QList<ConstraintValueEntry> entries;
    expandClasses(classNames, entries, 0);
    if (entries.isEmpty())
        return lookupValue(constraintName, area, values);
    return guarded(QList<ConstraintValueEntry>(), [&] {
        ConstraintRefSet* crs = getConstraintRefSet();
        ZELK_ASSERT_AS(isPresent(crs), "(crs)", StatusInternal);
        for (ConstraintValueEntry& entry : entries) {
            QList<FactorValue*> added;
            // Copies pointers only: the objects in values still belong to the caller, and only
            // those in added are deleted here, after the key has been made.
            QList<FactorValue*> keyValues = values;
            for (const QString& name : entry.getClassNames()) {
                added.append(new FactorValue(name, entry.getClass(name), NoUnits));
                keyValues.append(added.last());
            }
            const KeyType key = crs->makeRuleKey(constraintName, keyValues, NoUnits);
            deleteValues(added);
            entry.mArea = area;
            // Entries with an empty value are kept here, unlike in lookupValue, so the list has
            // one entry for each combination.
            entry.mValue = crs->data()->getValue(key);
        }
        return entries;
    });
}

// Builds every combination of the options of the given classes. With a1, a2 for the first class
// and b1, b2, b3 for the second there are six entries, beginning a1 b1, a2 b1, a1 b2. The count is
// the product of the option counts, so it grows fast with more classes.
void ActionsForLayer::expandClasses(const QStringList& classNames, QList<ConstraintValueEntry>& entries,
                                    int position) const
{
    guarded(0, [&] {
        ConstraintRefSetData* rules = refData();
        ZELK_ASSERT_AS(rules != nullptr, "(crs)", StatusInternal);
        FactorDefSet* factors = rules->factorDefSet();
        for (int i = position; i < classNames.size(); ++i) {
            const QString& name = classNames[i];
            const bool isDet = factors && factors->isDetalizationFactor(name, 0);
            // Also covers a missing factor set, since isDet is false then; the set can be used
            // below without another test.
            ZELK_ASSERT_AS(isDet, "(isDet)", StatusInternal);
            FactorDef* factorDef = factors->getFactor(name);
            ZELK_ASSERT_AS(factorDef != nullptr, "(factorDef != NULL)", StatusInternal);
            QVariant scratch;
            const QStringList options = splitNames(factorDef->evaluate(scratch, 0, NoUnits).toString());
            // A class without options is passed over; multiplying by it would leave no entries at
            // all.
            if (options.isEmpty())
                continue;
            // The first class with options starts the list, as there is nothing yet to combine it
            // with.
            if (entries.isEmpty()) {
                for (const QString& option : options) {
                    ConstraintValueEntry entry;
                    entry.addClass(name, option);
                    entries.append(entry);
                }
                continue;
            }
            QList<ConstraintValueEntry> blocks;
            for (const QString& option : options) {
                // Each entry is copied on purpose: the same one is extended once per option, and
                // addClass refuses a class that is already set.
                for (ConstraintValueEntry entry : std::as_const(entries)) {
                    entry.addClass(name, option);
                    blocks.append(entry);
                }
            }
            entries = blocks;
        }
        return 0;
    });
}

// ================================================================================================
// The step
// ================================================================================================

ActionsForDesign::ActionsForDesign(DynamicChecklistBuilder* builder, int stepId, const QString& stepName,
                                   const QStringList& selectedConstraints)
    : ActionsForLayer(builder, -1, stepName, selectedConstraints), mStpId(stepId)
{
}

// As this is not EntityLayer, categoriesHere gives the step no categories class.
int ActionsForDesign::getEntityType() const { return EntityType::EntityStep; }

QString ActionsForDesign::getKindText() const { return QStringLiteral("Step"); }

int ActionsForDesign::gatherCategories(QList<CategoryDef*>& categories) { return collectDesignCategories(categories); }

// The counterpart of layerCandidatesOf: it takes the enabled categories whose action runs once for
// the whole step. A category whose action cannot be found is left out here, though it stays a
// candidate for layers.
int ActionsForDesign::collectDesignCategories(QList<CategoryDef*>& categories)
{
    CategoryDefSet* set = facade()->getCategoryDefSet();
    DfmActionSet* actions = facade()->getActionSet();
    if (!set || !actions)
        return 0;
    const QMultiMap<QString, CategoryDef*> map = set->getData().getCategoryMap();
    for (CategoryDef* category : map) {
        if (!category || !isActionEnabled(category->getData()))
            continue;
        DfmAction* action = actions->getAction(category->getData().getActionId());
        if (action && action->isSingleRun())
            categories.append(category);
    }
    return 0;
}

int ActionsForDesign::collectActions() { return reportActionsPerConstraint(); }

// True selects the single-run actions, the ones that layers leave out.
int ActionsForDesign::reportActionsPerConstraint() { return collectActionNames(true); }

// The step's version of the factor evaluation, asked with the step id. The kinds are the same, but
// factors that belong to layers are treated apart, as a step is no layer.
int ActionsForDesign::classify(const QList<FactorDef*>& definitions, QList<LayerFactor*>& values)
{
    ZELK_CHECK_AS(mStpId != -1, "mStpId != -1", 0);
    for (FactorDef* fDef : definitions) {
        ZELK_ASSERT_AS(fDef != nullptr, "(fDef != NULL)", StatusInternal);
        const bool layerFactor = fDef->getEntityType() == EntityType::EntityLayer;
        QVariant scratch;
        switch (fDef->getKindCode()) {
        case 1:
            if (layerFactor) {
                // A layer factor of this kind gets its default value here instead of being
                // evaluated.
                addNumericRuleValue(fDef, fDef->getDefaultValue(scratch, mStpId, NoUnits), fDef->getUnits(), values);
            } else if (fDef->getInternalName() == QLatin1String("LayerCount")) {
                bool inOptions = false;
                const double count = fDef->evaluate(scratch, mStpId, NoUnits).toDouble();
                values.append(new LayerFactor(fDef, fDef->checkValue(QVariant(count), inOptions), NoUnits));
            }
            break;
        case 2:
            ZELK_STATUS(addClassificationValue(fDef, fDef->evaluate(scratch, mStpId, NoUnits), values));
            break;
        case 3: {
            // The same split as in case 1, but here factors that are not layer factors are
            // evaluated too, in their own units.
            const QVariant val = layerFactor ? fDef->getDefaultValue(scratch, mStpId, fDef->getUnits())
                                             : fDef->evaluate(scratch, mStpId, fDef->getUnits());
            addNumericRuleValue(fDef, val, fDef->getUnits(), values);
            break;
        }
        default:
            break;
        }
    }
    return 0;
}

} // namespace ZELK
