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
#include "zelk_entities.h"
#include "zelk_errors.h"
#include "zelk_factordef.h"
#include "zelk_manager.h"
#include "zelk_proxy.h"
#include "zelk_setfiles.h"

namespace ZELK {

namespace {

using UlmarGenerics::Units::NoUnits;
constexpr int JobFolderMode = 0755;
constexpr int MaxJobFolderBytes = 512;
constexpr int StatusNoClassification = 876101;
// The factor value that stands for any option in a search pattern.
constexpr int WildcardValue = 254;
const char LogFolder[] = "/misc/zelklog/";
// Values below this are no threshold: the category is off for them.
constexpr double SmallestThreshold = 0.0001;
const char DfaSpacingConstraint[] = ".red_ulmar_assembly_component_c2c_dfa";
const char WorkingChecklistName[] = "zelk_chklist";
// The read state a finished checklist is given.
constexpr int ChecklistReadState = 3;

SingleToneManager* facade() { return SingleToneManager::GetInstance(); }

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

QStringList splitNames(const QString& text) { return text.split(QLatin1Char('|'), Qt::SkipEmptyParts); }

QString fixed6(double value) { return QString::number(value, 'f', 6); }

// A rule file's thresholds are few distinct values met on every layer: each one's text is made
// once, found by the value's bits (values that compare equal need not print alike).
QString thresholdText(double value)
{
    static QHash<quint64, QString> texts;
    quint64 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    auto it = texts.constFind(bits);
    if (it == texts.constEnd()) {
        constexpr int MostTexts = 4096;
        if (texts.size() >= MostTexts)
            texts.clear();
        it = texts.insert(bits, fixed6(value));
    }
    return *it;
}

// A value text read as a number; false for empty and non-numeric texts.
bool readNumber(const QString& text, double& number)
{
    bool ok = false;
    number = text.trimmed().toDouble(&ok);
    return ok;
}

bool isNumericVariant(const QVariant& value)
{
    const int type = value.typeId();
    return type == QMetaType::Double || type == QMetaType::Float || type == QMetaType::Int;
}

// The category's analysis action is there and enabled.
bool isActionEnabled(const CategoryDefData& category)
{
    DfmActionSet* actions = facade()->getActionSet();
    DfmAction* action = actions ? actions->getAction(category.getActionId()) : nullptr;
    return action && action->isEnabled();
}

// A log file name is one file-name component made of the characters the host allows in layer and
// step names, so that no name can lead the log outside its folder.
bool isSafeFileComponent(const QString& name)
{
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9_+.\\-]+$"));
    return name != QLatin1String(".") && name != QLatin1String("..") && allowed.match(name).hasMatch();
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

void deleteValues(QList<FactorValue*>& values)
{
    qDeleteAll(values);
    values.clear();
}

} // namespace

bool isRedConstraint(const QString& text) { return isRedConstraintName(text); }
bool isGreenConstraint(const QString& text) { return isGreenConstraintName(text); }
bool isOnValue(const QString& text) { return text.compare(QLatin1String("On"), Qt::CaseInsensitive) == 0; }
bool isOffValue(const QString& text) { return text.compare(QLatin1String("Off"), Qt::CaseInsensitive) == 0; }

bool isAdmLogEnabled() { return zelk__proxy_log_enabled() != 0; }

int makeChecksumName(const QString& text, QString& name)
{
    int sum = 0;
    ZELK_STATUS(gen__str_checksum(text.toLocal8Bit().constData(), &sum));
    name = QString::number(sum);
    return 0;
}

QString makeJobFolder(int jobId, const QString& subPath)
{
    char jobFolder[IOL_PATH_SIZE] = {};
    if (iol__cartano_id2path(jobId, jobFolder) != 0)
        return QString();
    const QByteArray path = QByteArray(jobFolder) + QFile::encodeName(subPath);
    // A longer path would be cut to a different folder: refused instead.
    if (path.size() > MaxJobFolderBytes) {
        gen__log_write("NONE", "Can't create folder = %s", path.constData());
        return QString();
    }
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
} // namespace

int DynamicChecklistBuilder::build(const QStringList& selectedConstraints)
{
    mChecklistName.clear();
    mKeyIndex.reset();
    mKeyIndexSet = nullptr;
    mSharedKeys.clear();
    mNeedingValues.clear();
    mNeedingValuesOf = nullptr;
    ZELK_STATUS(createTempFolder());
    ChecklistHelper helper(this);
    ZELK_STATUS(helper.createChecklist());
    int count = 0;
    ZELK_STATUS(processLayers(helper, selectedConstraints, count));
    ZELK_STATUS(processDesign(helper, selectedConstraints, count));
    if (count < 1) {
        gen__log_write("NONE", "No actions created for this design");
        ZELK_STATUS(kbn__data_close(helper.getChecklistId()));
        return ZELK_ERR_NO_ACTION;
    }
    ZELK_STATUS(helper.finalizeChecklist());
    queueDprsRun();
    return 0;
}

int DynamicChecklistBuilder::createTempFolder()
{
    ++tempFolderCounter;
    const QString path =
        makeJobFolder(mJobId, QStringLiteral("/misc/ZELKChecklist-") + QString::number(tempFolderCounter));
    const QFileInfo dirInfo(path);
    ZELK_CHECK(!path.isEmpty() && dirInfo.exists() == true);
    mTempFolders.append(path);
    return 0;
}

int DynamicChecklistBuilder::processLayers(ChecklistHelper& helper, const QStringList& selected, int& count)
{
    try {
        int cursor = 0;
        for (;;) {
            char name[KBN_NAME_SIZE] = {};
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
        return e.getErrorNumber();
    }
}

namespace {
// A collection step of a layer failed: logged and raised, which ends the layer pass.
void raiseLayerStatus(int status, const char* file, int line)
{
    if (status == 0)
        return;
    logFailedCheck("(status == E_OK)", file, line);
    raiseStatus(status, file, line);
}
} // namespace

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
    raiseLayerStatus(layer->addParameterConstraints(), __FILE__, __LINE__);
    raiseLayerStatus(layer->collectFactorValues(), __FILE__, __LINE__);
    if (layer->getFactorValues().isEmpty()) {
        gen__log_write("NONE", "No Factors Found for Layer - %s", nameText.constData());
        return nullptr;
    }
    if (layer->keepRelevantConstraints() == 0) {
        gen__log_write("NONE", "No Categories Layers Factors Found for Layer - %s", nameText.constData());
        return nullptr;
    }
    return layer;
}

int DynamicChecklistBuilder::processDesign(ChecklistHelper& helper, const QStringList& selected, int& count)
{
    char name[KBN_NAME_SIZE] = {};
    ZELK_STATUS(kbn__data_id2name(mStepId, name));
    try {
        ActionsForDesign design(this, mStepId, QString::fromLocal8Bit(name), selected);
        ZELK_STATUS(design.collectConstraints());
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

std::shared_ptr<DynamicChecklistBuilder::SharedLookups>
DynamicChecklistBuilder::sharedLookups(const ConstraintRefSet* refSet, const QList<FactorValueSign>& values)
{
    for (const SharedKeys& shared : std::as_const(mSharedKeys))
        if (shared.refSet == refSet && shared.values == values)
            return shared.lookups;
    mSharedKeys.append({refSet, values, std::make_shared<SharedLookups>()});
    return mSharedKeys.last().lookups;
}

void DynamicChecklistBuilder::setNames(const QString& jobName, const QString& stepName)
{
    mJobName = jobName;
    mStepName = stepName;
}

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

void DynamicChecklistBuilder::mergePreCommands(DfmAction* action)
{
    if (!action)
        return;
    for (const ActionCommand& command : action->getPreCommands(mStepId))
        if (!mDeferredCommands.contains(command))
            mDeferredCommands.append(command);
}

void DynamicChecklistBuilder::collectDprsGroups(const QStringList& names)
{
    for (const QString& name : names)
        if (!mDprsGroups.contains(name))
            mDprsGroups.append(name);
}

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
    ZELK_ASSERT_AS(mClasses.contains(name), "mClasses.contains(name) == true", StatusInternal);
    return mClasses.value(name);
}

void ConstraintValueEntry::addClass(const QString& name, const QString& option)
{
    ZELK_ASSERT_AS(!mClasses.contains(name), "mClasses.contains(name) == false", StatusInternal);
    mClasses.insert(name, option);
}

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
            if (mRanges.contains(name))
                return false;
            mRanges.insert(name, {first, last});
        }
        first = last + 1;
    }
    return true;
}

QList<KeyType> KeyHelper::getKeys(const QString& constraintName, const KeyType* pattern) const
{
    QList<KeyType> keys;
    const auto range = mRanges.constFind(constraintName);
    if (range == mRanges.constEnd())
        return keys;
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
        if (mLog) {
            mLog->flush();
            written = mLog->status() == QTextStream::Ok;
            mLog.reset();
        }
        written = mLogFile->flush() && written;
        mLogFile->close();
        if (!written || mLogFile->error() != QFileDevice::NoError)
            logStorageFailure("write file", mLogFile->fileName(), mLogFile->errorString());
    }
    qDeleteAll(mFactorsOfLayer);
}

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
    const bool inside = QFileInfo(info.absolutePath()).canonicalFilePath() == QFileInfo(folder).canonicalFilePath();
    auto file = std::make_unique<QFile>(path);
    if (!inside || info.isSymLink() || !file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        gen__log_write("ERROR", "Can't open file %s for write", QFile::encodeName(path).constData());
        return;
    }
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
    const QString filler = QStringLiteral(" ") + QString(title.size() - 1, QLatin1Char('.'));
    *mLog << title << '\n';
    for (const QString& item : items)
        *mLog << filler << '\t' << item << '\n';
    *mLog << "End of " << title << "\n\n";
}

int ActionsForLayer::getEntityType() const { return EntityType::EntityLayer; }

QString ActionsForLayer::getKindText() const { return QStringLiteral("Layer"); }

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

QString ActionsForLayer::getLayerSideName() const
{
    if (mName == QLatin1String("comp_+_top"))
        return QStringLiteral("Top");
    if (mName == QLatin1String("comp_+_bot"))
        return QStringLiteral("Bottom");
    return mName;
}

int ActionsForLayer::gatherCategories(QList<CategoryDef*>& categories) { return layerCategories(categories); }

int ActionsForLayer::layerCategories(QList<CategoryDef*>& categories)
{
    ZELK_CHECK_AS(mLyrId != -1, "inLyrid != -1", StatusInternal);
    CategoryDefSet* set = facade()->getCategoryDefSet();
    if (!set)
        return 0;
    DfmActionSet* actions = facade()->getActionSet();
    int count = 0;
    const QMultiMap<QString, CategoryDef*> map = set->getData().getCategoryMap();
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        ++count;
        CategoryDef* category = it.value();
        if (!category || !isActionEnabled(category->getData()))
            continue;
        const CategoryDefData& data = category->getData();
        DfmAction* action = actions ? actions->getAction(data.getActionId()) : nullptr;
        if (action && action->isSingleRun())
            continue; // it belongs to the step
        if (it.key().isEmpty()) {
            gen__log_write("NONE", "Bad CategoryDef (%d) - no name. Action- %s, Constraint %s", count,
                           data.getActionId().toUtf8().constData(), data.getConstraintRefName().toUtf8().constData());
            ZELK_CHECK_AS(!it.key().isEmpty(), "!key.isEmpty()", StatusInternal);
        }
        if (data.acceptsLayer(mLyrId))
            categories.append(category);
    }
    return 0;
}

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
        QList<CategoryDef*> gathered;
        ZELK_STATUS(gatherCategories(gathered));
        mCategoriesHere = gathered;
        mCategoriesGathered = true;
    }
    categories = mCategoriesHere;
    return 0;
}

int ActionsForLayer::collectConstraints()
{
    QList<CategoryDef*> categories;
    ZELK_STATUS(categoriesHere(categories));
    QStringList found;
    for (CategoryDef* category : std::as_const(categories)) {
        const QString name = category->getData().getConstraintRefName();
        if (isSelectedConstraint(name))
            found.append(name);
    }
    QStringList kept;
    for (const QString& name : std::as_const(found))
        if (passesVirtualGroup(name))
            kept.append(name);
    mConstraints = withoutDuplicates(kept);
    if (!mConstraints.isEmpty())
        logList(QStringLiteral("Constraints Found"), mConstraints);
    return 0;
}

int ActionsForLayer::collectActions() { return collectActionNames(false); }

int ActionsForLayer::collectActionNames(bool singleRun)
{
    QList<CategoryDef*> categories;
    ZELK_STATUS(categoriesHere(categories));
    QStringList names;
    for (CategoryDef* category : std::as_const(categories)) {
        DfmAction* action = getDfmAction(category->getData().getActionId());
        if (action && action->isSingleRun() == singleRun && action->appliesToDesign(getLyrId()))
            names.append(action->getName());
    }
    mActionNames = withoutDuplicates(names);
    logList(QStringLiteral("Actons per Constraints"), mActionNames);
    return static_cast<int>(mActionNames.size());
}

int ActionsForLayer::addParameterConstraints()
{
    DfmActionSet* actionDefSet = facade()->getActionSet();
    ZELK_CHECK(actionDefSet != 0);
    ConstraintRefSetData* rules = refData();
    for (const QString& actionName : std::as_const(mActionNames)) {
        DfmAction* dfmAction = actionDefSet->getAction(actionName);
        ZELK_CHECK(dfmAction != 0);
        for (int i = 0; i < dfmAction->parameterCount(); ++i) {
            ActionParameter* parameter = dfmAction->parameter(i);
            if (!parameter || parameter->getType() != ActionParameterType::Constraint)
                continue;
            for (const QString& name : splitNames(parameter->getValue())) {
                IConstraintDef* definition = rules ? rules->getConstraintDef(name) : nullptr;
                if (!definition) {
                    gen__log_write("ERROR", "Obsolete constraint %s can't be used for action %s as parameter",
                                   name.toUtf8().constData(), actionName.toUtf8().constData());
                } else if (definition->data()->getConstraintType() != ConstraintType::Leaf) {
                    gen__log_write("ERROR", "Parent Constraint %s can't be used for action %s as parameter",
                                   name.toUtf8().constData(), actionName.toUtf8().constData());
                } else if (passesVirtualGroup(name)) {
                    mConstraints.append(name);
                }
            }
        }
    }
    mConstraints = withoutDuplicates(mConstraints);
    return 0;
}

// ================================================================================================
// Factor values
// ================================================================================================

int ActionsForLayer::collectFactorValues()
{
    ConstraintRefSetData* rules = refData();
    QStringList names;
    for (const QString& constraint : std::as_const(mConstraints))
        if (rules)
            names += rules->getFactorNames(constraint);
    names = withoutDuplicates(names);
    logList(QStringLiteral("Factors For All Constraints"), names);

    FactorDefSet* factorSet = facade()->getSupplierFactorDefSet(QString());
    QList<FactorDef*> definitions;
    for (int i = 0; i < names.size(); ++i) {
        if (names[i].isEmpty())
            continue;
        FactorDef* definition = factorSet ? factorSet->getFactor(names[i]) : nullptr;
        if (!definition) {
            logFailedCheck("fDef != NULL", __FILE__, __LINE__);
            gen__log_write("NONE", "Affecting Factor Definition missing: afList[%d] = %s", i,
                           names[i].toUtf8().constData());
            continue;
        }
        definitions.append(definition);
    }
    if (definitions.isEmpty())
        return 0;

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
            for (int j = i; j < values.size(); ++j)
                delete values[j];
            return entered;
        }
    }
    return 0;
}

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

int ActionsForLayer::addClassificationValue(FactorDef* definition, const QVariant& val, QList<LayerFactor*>& values)
{
    if (val.toString().isEmpty()) {
        gen__log_write("ERROR", "No suitable classification found in the Classification Set");
        return StatusNoClassification;
    }
    values.append(new LayerFactor(definition, val, NoUnits));
    return 0;
}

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
            if (name == QLatin1String("LayerSide") || name == QLatin1String("DrillLayerType") ||
                name == QLatin1String("LayerPlated")) {
                if (!val.toString().isEmpty())
                    values.append(new LayerFactor(fDef, val, NoUnits));
                break;
            }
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
    if (mBuilder && !mShared && getConstraintRefSet()) {
        QList<DynamicChecklistBuilder::FactorValueSign> signs;
        for (auto it = mFactorsOfLayerMap.constBegin(); it != mFactorsOfLayerMap.constEnd(); ++it)
            if (it.value())
                signs.append({it.key(), it.value()->getDefinition(), it.value()->getValue()});
        if (signs.size() == mFactorsOfLayerMap.size())
            mShared = mBuilder->sharedLookups(getConstraintRefSet(), signs);
    }
    return mShared.get();
}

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
    return relevant;
}

bool ActionsForLayer::workOutRelevance(const QString& constraintName) const
{
    if (!hasAllFactorValues(constraintName))
        return false;
    const QStringList values = getMatchingValues(constraintName);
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
    return !constraintRules.isEmpty() && constraintRules.first()->data()->has2DTable();
}

int ActionsForLayer::keepRelevantConstraints()
{
    QStringList kept;
    for (const QString& name : std::as_const(mConstraints))
        if (isRelevant(name))
            kept.append(name);
    mConstraints = withoutDuplicates(kept);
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
    FactorDefSet* factors = rules.factorDefSet();
    QStringList names;
    for (const QString& name : rules.getFactorNames(constraintName))
        if (!factors || !factors->isDetalizationFactor(name, 0))
            names.append(name);
    return names;
}
} // namespace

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

QList<KeyType> ActionsForLayer::getMatchingKeys(const QString& constraintName) const
{
    const auto cached = mMatchingKeys.constFind(constraintName);
    if (cached != mMatchingKeys.constEnd())
        return *cached;
    DynamicChecklistBuilder::SharedLookups* lookups = sharedLookups();
    if (lookups) {
        const auto shared = lookups->keys.constFind(constraintName);
        if (shared != lookups->keys.constEnd()) {
            mMatchingKeys.insert(constraintName, *shared);
            return *shared;
        }
    }
    QList<FactorValue*> values;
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
        facade()->sortFactorValuesByConstraint(constraintName, values);
        KeyType pattern = crs->makeRuleKey(constraintName, values, NoUnits);
        QList<KeyType> matching = keyHelper.getKeys(constraintName, &pattern);
        if (!rules->hasNoParentConstraint(constraintName)) {
            IConstraintDef* parent = rules->getParentConstraintDef(constraintName);
            ZELK_ASSERT_AS(parent != nullptr, "(parent)", StatusInternal);
            const quint32 parentId = parent->data()->getId();
            pattern.mConstraintId = parentId;
            const QList<KeyType> own = matching;
            for (const KeyType& parentKey : keyHelper.getKeys(parent->data()->name(), &pattern)) {
                const bool overridden = std::any_of(own.begin(), own.end(), [&](KeyType leafKey) {
                    leafKey.mConstraintId = parentId;
                    return leafKey == parentKey;
                });
                if (!overridden)
                    matching.append(parentKey);
            }
        }
        if (matching.isEmpty() && isRedConstraint(constraintName) && values.size() == 1 &&
            values.first()->getName() == QLatin1String("PMC"))
            matching.append(crs->makeRuleKey(constraintName, values, NoUnits));
        found = true;
        return matching;
    });
    deleteValues(values);
    mMatchingKeys.insert(constraintName, keys);
    // A lookup that failed logs its fault again for the next layer.
    if (found && lookups)
        lookups->keys.insert(constraintName, keys);
    return keys;
}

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
    double max = 0.0;
    for (const QString& name : splitNames(constraintNames)) {
        const QString text = getMaxGroupValue(name);
        double number = 0.0;
        if (!text.isEmpty() && readNumber(text, number) && number >= max)
            max = number;
    }
    return fixed6(max);
}

QList<ConstraintValueEntry> ActionsForLayer::getConstraintValues(const QString& constraintName) const
{
    return guarded(QList<ConstraintValueEntry>(), [&] {
        if (!checkFactorValues(constraintName))
            return QList<ConstraintValueEntry>{ConstraintValueEntry()};
        ConstraintRefSetData* rules = refData();
        ZELK_ASSERT_AS(rules != nullptr, "(crs)", StatusInternal);
        FactorDefSet* factors = rules->factorDefSet();
        QStringList areaOptions;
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
        for (const QString& option : std::as_const(areaOptions))
            if (option != QLatin1String("*"))
                entries += getAreaValues(constraintName, option);
        if (areaOptions.contains(QStringLiteral("*")))
            entries += getAreaValues(constraintName, QStringLiteral("*"));
        return entries;
    });
}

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
            ZELK_ASSERT_AS(detalization || areaFactor || inMap, "(inMap)", StatusInternal);
            if (classifiers.contains(name)) {
                classNames.append(name);
                continue;
            }
            const QVariant value = areaFactor ? QVariant(area)
                                   : inMap    ? mFactorsOfLayerMap.value(name)->getValue()
                                              : QVariant();
            values.append(new FactorValue(name, value, NoUnits));
        }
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
            QList<FactorValue*> keyValues = values;
            for (const QString& name : entry.getClassNames()) {
                added.append(new FactorValue(name, entry.getClass(name), NoUnits));
                keyValues.append(added.last());
            }
            const KeyType key = crs->makeRuleKey(constraintName, keyValues, NoUnits);
            deleteValues(added);
            entry.mArea = area;
            entry.mValue = crs->data()->getValue(key);
        }
        return entries;
    });
}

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
            ZELK_ASSERT_AS(isDet, "(isDet)", StatusInternal);
            FactorDef* factorDef = factors->getFactor(name);
            ZELK_ASSERT_AS(factorDef != nullptr, "(factorDef != NULL)", StatusInternal);
            QVariant scratch;
            const QStringList options = splitNames(factorDef->evaluate(scratch, 0, NoUnits).toString());
            if (options.isEmpty())
                continue;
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

int ActionsForDesign::getEntityType() const { return EntityType::EntityStep; }

QString ActionsForDesign::getKindText() const { return QStringLiteral("Step"); }

int ActionsForDesign::gatherCategories(QList<CategoryDef*>& categories) { return collectDesignCategories(categories); }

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

int ActionsForDesign::reportActionsPerConstraint() { return collectActionNames(true); }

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

// ================================================================================================
// Category range record
// ================================================================================================

int compareWildcardNames(const QString& a, const QString& b)
{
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

void CategoryRange::setAll(double first, double second, double third)
{
    if (!isValid())
        return;
    mFirst = first;
    mSecond = second;
    mThird = third;
}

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

void CategoryRange::setOn()
{
    if (mRangeType >= CategoryDefData::Increasing && mRangeType <= CategoryDefData::all_blue)
        setAll(-1, -2, -3);
    else
        setAll(-3, -2, -1);
}

void CategoryRange::setOff() { setAll(-3, -2, -1); }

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

void CategoryRange::write(QTextStream& stream) const
{
    if (!isValid())
        return;
    stream << mName << " \t\t= " << thresholdText(mFirst) << ", " << thresholdText(mSecond) << ", "
           << thresholdText(mThird) << ' ' << '\n';
}

bool CategoryRange::isAllAny() const
{
    const auto any = [](const QString& text) { return text.isEmpty() || text == QLatin1String("*"); };
    return mArea == QLatin1String("*") && any(mClass1) && any(mClass2) && any(mClass3);
}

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

bool CategoryRange::operator==(const CategoryRange& other) const
{
    return mCategoryName == other.mCategoryName && mArea == other.mArea && mClass1 == other.mClass1 &&
           mClass2 == other.mClass2 && mClass3 == other.mClass3;
}

// ================================================================================================
// Checklist helper: the threshold lines of an analysis action
// ================================================================================================

IChecklistHelper::~IChecklistHelper() = default;

ChecklistHelper::ChecklistHelper(DynamicChecklistBuilder* builder) : mParentDCB(builder) {}

ChecklistHelper::~ChecklistHelper() = default;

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

int ChecklistHelper::addActions(const QString& topFolder, ActionsForLayer* a)
{
    ZELK_CHECK(a != 0);
    ZELK_CHECK(mChecklistDID != -1);
    ZELK_CHECK(a->getLyrId() != -1);
    // A longer folder would have to be cut for the delete, which could then remove another one.
    const QByteArray folder = QFile::encodeName(topFolder);
    ZELK_CHECK_AS(folder.size() <= MaxJobFolderBytes, "topFolder.size() <= 512", StatusInternal);
    for (const QString& actionName : a->getActionNames()) {
        QList<CategoryRange> ranges;
        if (!applicableRanges(actionName, a, ranges))
            continue;
        const QString erfFile = erfFilePath(topFolder, actionName, a->getLyrId());
        ZELK_CHECK(!erfFile.isEmpty());
        const int file = openEmptiedFile(erfFile);
        if (file < 0) {
            gen__log_write("ERROR", "Can't open file %s for write", QFile::encodeName(erfFile).constData());
            return StatusInternal;
        }
        mParentDCB->collectDprsGroups(collectDprsGroups(actionName, a));
        queuePreCommands(actionName);
        const QStringList tests = collectTests(actionName, a);
        KbnActRec record{};
        int status = 0;
        mPrepared = {actionName, a, ranges};
        // The text is made in memory and written at once, every write and the close checked:
        // the host reads the file back, and a file cut short would be a wrong action.
        QByteArray text;
        {
            QTextStream stream(&text, QIODevice::WriteOnly);
            stream.setEncoding(QStringConverter::System);
            status = createAction(stream, a, actionName, &record, tests);
        }
        mPrepared = {};
        const bool written = writeAndClose(file, erfFile, text);
        if (status != 0) {
            logFailedCheck("status == 0", __FILE__, __LINE__);
            continue;
        }
        if (!written)
            return StatusInternal;
        const QByteArray fileName = QFile::encodeName(QFileInfo(erfFile).fileName());
        ZELK_STATUS(kbn__act_chklist_reread_erf_no_validation(&record, folder.constData(), fileName.constData()));
        ZELK_STATUS(kbn__act_add_smart(mChecklistDID, &record));
    }
    return removeRunFolder(topFolder);
}

int ChecklistHelper::removeRunFolder(const QString& topFolder)
{
    if (isAdmLogEnabled())
        return 0;
    // Only the folder this run made is ever removed, whatever the path says.
    char jobFolder[IOL_PATH_SIZE] = {};
    ZELK_STATUS(iol__cartano_id2path(mParentDCB->getJobId(), jobFolder));
    static const QRegularExpression runFolder(QStringLiteral("^/misc/ZELKChecklist-[0-9]+$"));
    const QString jobPath = QFile::decodeName(jobFolder);
    const bool isRunFolder = topFolder.startsWith(jobPath) && runFolder.match(topFolder.mid(jobPath.size())).hasMatch();
    ZELK_CHECK_AS(isRunFolder, "topFolder == <job>/misc/ZELKChecklist-<n>", StatusInternal);
    const QFileInfo info(topFolder);
    // Already gone (an earlier pass removed it and wrote nothing since): nothing to remove.
    if (!info.exists() && !info.isSymLink())
        return 0;
    ZELK_CHECK_AS(info.isDir() && !info.isSymLink(), "topFolder is a folder", StatusInternal);
    ZELK_STATUS(gen__fs_deldir(QFile::encodeName(topFolder).constData(), 0));
    return 0;
}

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
    ZELK_CHECK_AS(fullLength <= 64, "fullLength <= 64", ZELK_ERR_CHKLIST_NAME);
    const QByteArray name = prefix + checksumBytes;
    ZELK_STATUS(zelk__proxy_set_checklist_name(mChecklistDID, name.constData()));
    mName = QString::fromLocal8Bit(name);
    mParentDCB->setChecklistName(mName);
    ZELK_STATUS(kbn__act_set_adm_data(mChecklistDID, setName.toLocal8Bit().constData(),
                                      classification.toLocal8Bit().constData()));
    ZELK_STATUS(kbn__act_chklist_set_read(mChecklistDID, ChecklistReadState));
    return 0;
}

void ChecklistHelper::queuePreCommands(const QString& actionName)
{
    if (mParentDCB)
        mParentDCB->mergePreCommands(mParentDCB->getDfmAction(actionName));
}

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

int ChecklistHelper::createAction(QTextStream& stream, ActionsForLayer* a, const QString& actionName, void* record,
                                  const QStringList& tests)
{
    auto* act_p = static_cast<KbnActRec*>(record);
    ZELK_CHECK(act_p != 0);
    std::memset(act_p, 0, sizeof(KbnActRec));
    const bool prepared = mPrepared.collection == a && mPrepared.action == actionName;
    const QList<CategoryRange> ranges = walkRanges(actionName, a, prepared ? &mPrepared.ranges : nullptr);
    char entityName[KBN_NAME_SIZE] = {};
    ZELK_STATUS(kbn__data_id2name(a->getLyrId(), entityName));
    const QString modelName = getModelName();
    DfmAction* dfmAction = mParentDCB->getDfmAction(actionName);
    ZELK_CHECK(dfmAction != 0);
    KbnActRec created{};
    ZELK_STATUS(kbn__act_create(actionName.toLocal8Bit().constData(), 0, 0, 0, nullptr, &created, 1, 0));
    stream << ".name " << QString::fromLocal8Bit(created.name) << '\n'
           << ".uid " << actionName << '\n'
           << ".model " << modelName << '\n'
           << ".units Inch\n"
           << ".colors 991010 999910 109010\n";
    ZELK_STATUS(dfmAction->loadVars());
    ZELK_STATUS(dfmAction->checkManagerVariables());
    ZELK_STATUS(writeVariables(stream, dfmAction));
    ZELK_STATUS(writeParameterDefinitions(stream, dfmAction, a, tests));
    clearCategories();
    stream << ".ranges\n";
    for (const CategoryRange& range : ranges)
        range.write(stream);
    *act_p = created;
    return 0;
}

int ChecklistHelper::writeVariables(QTextStream& stream, DfmAction* action)
{
    stream << action->getScriptText() << '\n' << ".vars\n";
    QStringList lines = action->getVarLines();
    QStringList extraNames;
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
    stream << lines.join(QLatin1Char('\n')) << '\n' << '\n';
    return 0;
}

int ChecklistHelper::writeParameterDefinitions(QTextStream& stream, DfmAction* action, ActionsForLayer* a,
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
            if (onLayer && !filterName.isEmpty() && parameter->getName() == filterName)
                continue;
            value = parameter->getValue();
            break;
        case ActionParameterType::Tests:
            value = tests.isEmpty() ? parameter->getValue() : tests.join(QLatin1Char(';'));
            break;
        case ActionParameterType::Constant:
            value = parameter->getValue();
            break;
        case ActionParameterType::Constraint: {
            const double x = a->getMaxValueOfConstraints(parameter->getValue()).toDouble();
            const double m = parameter->getFactor().toDouble();
            if (x != 0.0 && m != 0.0)
                value = QString::number(m * x, 'g', 6);
            break;
        }
        case ActionParameterType::Variable:
            value = action->getVariableValue(parameter->getName());
            break;
        case ActionParameterType::Special:
            value = action->getAttributeValue(parameter->getName());
            break;
        default:
            break;
        }
        if (value.isEmpty())
            value = parameter->getDefaultValue();
        stream << parameter->getName() << " = " << value << '\n';
    }
    return 0;
}

QString ChecklistHelper::erfFilePath(const QString& topFolder, const QString& actionName, int entityId)
{
    char entityName[KBN_NAME_SIZE] = {};
    if (entityId <= 0 || kbn__data_id2name(entityId, entityName) != 0)
        return QString();
    const QByteArray folder = QFile::encodeName(topFolder);
    int result = 0;
    if (gen__fs_create_dir(folder.constData(), JobFolderMode, &result, 0) != 0 || result != 0) {
        gen__log_write("NONE", "Can't create folder = %s", folder.constData());
        return QString();
    }
    // The file name comes from the layer's and the action's names: each must be one plain
    // component, and the file must lie in the run's folder.
    const QString entity = QString::fromLocal8Bit(entityName);
    if (!isSafeFileComponent(entity) || !isSafeFileComponent(actionName))
        return QString();
    const QString path = topFolder + QLatin1Char('/') + entity + QLatin1Char('_') + actionName + QStringLiteral(".erf");
    const QFileInfo info(path);
    if (info.isSymLink())
        return QString();
    // A folder named as the top folder is that folder; resolved only when the names differ.
    const QString parent = info.absolutePath();
    if (parent != QFileInfo(topFolder).absoluteFilePath() &&
        QFileInfo(parent).canonicalFilePath() != QFileInfo(topFolder).canonicalFilePath())
        return QString();
    return path;
}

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

QStringList ChecklistHelper::collectTests(const QString& actionName, ActionsForLayer* a)
{
    QStringList tests;
    forEachCategoryOfAction(actionName, a, [&](const QString&, CategoryDef& category) {
        const CategoryDefData& data = category.getData();
        const QString test = data.getTest();
        if (acceptsEntity(data, a->getLyrId()) && !test.isEmpty() && !tests.contains(test, Qt::CaseInsensitive))
            tests.append(test);
    });
    return tests;
}

QStringList ChecklistHelper::collectDprsGroups(const QString& actionName, ActionsForLayer* a)
{
    QStringList groups;
    forEachCategoryOfAction(actionName, a, [&](const QString&, CategoryDef& category) {
        const CategoryDefData& data = category.getData();
        if (!isActionEnabled(data))
            return;
        for (const QString& group : data.getDPRSGroups())
            if (!group.isEmpty() && !groups.contains(group))
                groups.append(group);
    });
    return groups;
}

ConstraintRefSetData* ChecklistHelper::refData() const
{
    ConstraintRefSet* set = mParentDCB ? mParentDCB->getConstraintRefSet() : nullptr;
    return set ? set->data() : nullptr;
}

void ChecklistHelper::indexCategories(const CategoryDefSet* set)
{
    mIndexedSet = set;
    mEntriesOfConstraint.clear();
    mPairsOfAction.clear();
    // As the map would hold them: by constraint name, the category added last first.
    QMap<QString, QList<CategoryDef*>> byConstraint;
    for (CategoryDef* category : set->getData().getCategoryMap())
        if (category)
            byConstraint[category->getData().getConstraintRefName()].prepend(category);
    for (auto it = byConstraint.constBegin(); it != byConstraint.constEnd(); ++it) {
        mEntriesOfConstraint.insert(it.key(), static_cast<int>(it->size()));
        for (CategoryDef* category : *it)
            mPairsOfAction[category->getData().getActionId()].append({it.key(), category});
    }
}

int ChecklistHelper::collectCategories(ActionsForLayer* collection)
{
    CategoryDefSet* set = facade()->getCategoryDefSet();
    if (!set || !collection)
        return mCategoryEntries;
    if (mIndexedSet != set) {
        indexCategories(set);
        mCollected = {};
    }
    const QStringList names = collection->getConstraints();
    if (mCollected.serial != 0 && names == mCollected.names) {
        // The same list from then on: compared at once.
        mCollected.names = names;
    } else {
        mCollected = {names, {}, 0, ++mCollectedSerial};
        for (const QString& name : names) {
            const int entries = mEntriesOfConstraint.value(name);
            if (entries > 0 && !mCollected.withCategories.contains(name)) {
                mCollected.withCategories.insert(name);
                mCollected.entries += entries;
            }
        }
    }
    mCategoryEntries += mCollected.entries;
    if (!mMergedCollections.contains(mCollected.serial)) {
        if (mCategoryKeys.isEmpty())
            mCategoryKeys = mCollected.withCategories;
        else
            mCategoryKeys.unite(mCollected.withCategories);
        mMergedCollections.append(mCollected.serial);
    }
    return mCategoryEntries;
}

void ChecklistHelper::clearCategories()
{
    mCategoryKeys.clear();
    mMergedCollections.clear();
    mCategoryEntries = 0;
}

bool ChecklistHelper::isActionApplicable(const QString& actionName, ActionsForLayer* collection)
{
    QList<CategoryRange> ranges;
    return applicableRanges(actionName, collection, ranges);
}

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

QList<CategoryRange> ChecklistHelper::walkRanges(const QString& actionName, ActionsForLayer* collection,
                                                 const QList<CategoryRange>* known)
{
    QList<CategoryRange> ranges;
    collectCategories(collection);
    // Without a log the walk would give nothing but the records already known.
    if (known && !collection->isLogOpen())
        return *known;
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
    for (const CategoryRange& range : std::as_const(ranges))
        if (!unique.contains(range))
            unique.append(range);
    return unique;
}

QList<CategoryRange> ChecklistHelper::rangesOfCategory(CategoryDef* category, const QList<KeyType>& keys)
{
    // The records follow from the category, the keys and the host's "adm_no_yellow" alone, and
    // layers with the same factor values match the same keys: each is worked out once.
    const bool noYellow = isNoYellow();
    QList<KnownRanges>& known = mKnownRanges[category];
    for (const KnownRanges& entry : std::as_const(known))
        if (entry.noYellow == noYellow && entry.keys == keys)
            return entry.ranges;
    const QList<CategoryRange> ranges = workOutRangesOfCategory(category, keys);
    known.append({keys, noYellow, ranges});
    return ranges;
}

QList<CategoryRange> ChecklistHelper::workOutRangesOfCategory(CategoryDef* category, const QList<KeyType>& keys)
{
    QList<CategoryRange> ranges;
    const CategoryDefData& data = category->getData();
    int nClasses = 0;
    for (const QString& classifier : {data.getFirstClassifier(), data.getSecondClassifier(), data.getThirdClassifier()})
        nClasses += classifier.isEmpty() ? 0 : 1;
    ConstraintRefSetData* rules = refData();
    bool lastAllAny = false;
    for (const KeyType& key : keys) {
        if (rules) {
            ConstraintRef* rule = valueMapOf(constraintNameOfKey(key)).value(key, nullptr);
            if (TwoDTableData* table = tableOfRule(rule))
                ranges += rangesOfTwoDTable(category, table, key, nClasses);
        }
        const CategoryRange range = rangeOfKey(category, key, nClasses);
        if (range.isValid()) {
            ranges.append(range);
            lastAllAny = range.isAllAny();
        }
    }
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
    const QString area = areaNameOfKey(key);
    const QStringList classes = classNamesOfKey(category, key);
    if (nClasses > classes.size())
        return CategoryRange();
    CategoryRange range = rangeOfValue(category, key);
    if (range.isValid())
        range.setNames(area, classes, false);
    return range;
}

CategoryRange ChecklistHelper::rangeOfValue(CategoryDef* category, const KeyType& key)
{
    ConstraintRefSetData* rules = refData();
    const QString text = rules ? rules->getValue(key) : QString();
    if (text.isEmpty())
        return CategoryRange();
    if (isOnValue(text))
        return constraintNameOfKey(key) == QLatin1String(DfaSpacingConstraint) ? makeOffRange(category)
                                                                               : makeOnRange(category);
    if (isOffValue(text))
        return makeOffRange(category);
    double number = 0.0;
    if (!readNumber(text, number))
        return CategoryRange();
    if (number < SmallestThreshold)
        return makeOffRange(category);
    return makeValueRange(category, number, redFactorOfKey(key), greenFactorOfKey(key));
}

QList<CategoryRange> ChecklistHelper::rangesOfTwoDTable(CategoryDef* category, TwoDTableData* table, const KeyType& key,
                                                        int nClasses)
{
    QList<CategoryRange> ranges;
    const QString area = areaNameOfKey(key);
    const QStringList classes = classNamesOfKey(category, key);
    if (nClasses > classes.size() || classes.size() < 2)
        return ranges;
    const double red = redFactorOfKey(key);
    const double green = greenFactorOfKey(key);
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
    if (!numberOf(table->getValue(row, column), number) && !numberOf(table->getParentValue(row, column), number))
        return CategoryRange();
    if (number < SmallestThreshold)
        return makeOffRange(category);
    return makeValueRange(category, number, red, green);
}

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
    if (it == mTables.constEnd())
        it = mTables.insert(rule, rule->data()->has2DTable() ? rule->data()->get2DTable() : nullptr);
    return *it;
}

bool ChecklistHelper::acceptsEntity(const CategoryDefData& data, int id)
{
    const QPair<const CategoryDefData*, int> key(&data, id);
    auto it = mAccepted.constFind(key);
    if (it == mAccepted.constEnd())
        it = mAccepted.insert(key, data.acceptsLayer(id));
    return *it;
}

QString ChecklistHelper::constraintNameOfKey(const KeyType& key) const
{
    ConstraintRefSetData* rules = refData();
    IConstraintDef* definition = rules ? rules->getConstraintDefById(key.mConstraintId) : nullptr;
    return definition ? definition->data()->name() : QString();
}

FactorDef* ChecklistHelper::factorDefOfKey(const KeyType& key, int position)
{
    return guarded<FactorDef*>(nullptr, [&]() -> FactorDef* {
        ConstraintRefSetData* rules = refData();
        const QStringList names = rules ? rules->getFactorNames(constraintNameOfKey(key)) : QStringList();
        if (position < 0 || position >= names.size())
            return nullptr;
        FactorDef* fDef = rules->getFactorDef(names[position]);
        ZELK_ASSERT_AS(fDef != nullptr, "fDef != NULL", StatusInternal);
        return fDef;
    });
}

QString ChecklistHelper::areaNameOfKey(const KeyType& key)
{
    if (key.mConstraintId == 0)
        return QString();
    return guarded(QString(), [&] {
        for (int i = 0; i < ZELK_TOTAL_MAX_FACTORS && key.mFactorBytes[i] != 0; ++i) {
            FactorDef* fDef = factorDefOfKey(key, i);
            if (!fDef || fDef->getEntityType() != EntityType::EntityArea)
                continue;
            const QStringList options = fDef->getKeyOptions();
            const int index = key.mFactorBytes[i] - 1;
            return index < options.size() ? options[index] : QString();
        }
        return QString();
    });
}

QStringList ChecklistHelper::classNamesOfKey(CategoryDef* category, const KeyType& key)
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
    if (key.mConstraintId == 0 || classifier.isEmpty())
        return QString();
    if (classifier == QLatin1String("*"))
        return classifier;
    return guarded(QString(), [&] {
        ConstraintRefSetData* rules = refData();
        ZELK_ASSERT_AS(rules != nullptr, "(crs)", StatusInternal);
        const QStringList names = rules->getFactorNames(constraintNameOfKey(key));
        int keyIndx = static_cast<int>(names.indexOf(classifier));
        if (keyIndx < 0)
            keyIndx = static_cast<int>(names.size()) + position - 1;
        ZELK_ASSERT_AS(keyIndx >= 0 && keyIndx < ZELK_TOTAL_MAX_FACTORS,
                       "keyIndx >= 0 && keyIndx < ZELK_TOTAL_MAX_FACTORS", StatusInternal);
        FactorDefSet* factors = rules->factorDefSet();
        FactorDef* fDef = factors ? factors->getFactor(classifier) : nullptr;
        ZELK_ASSERT_AS(fDef != nullptr, "fDef != NULL", StatusInternal);
        const int byte = key.mFactorBytes[keyIndx];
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
    int value = 0;
    int found = 0;
    return gen__cfg_get("adm_no_yellow", &value, &found) == 0 && value != 0 && found != 0;
}

double ChecklistHelper::redFactorOfKey(const KeyType& key)
{
    if (isNoYellow())
        return 0.0;
    ConstraintRefSetData* rules = refData();
    return rules ? rules->getRedFactor(constraintNameOfKey(key)) : 0.0;
}

double ChecklistHelper::greenFactorOfKey(const KeyType& key)
{
    ConstraintRefSetData* rules = refData();
    return rules ? rules->getGreenFactor(constraintNameOfKey(key)) : 0.0;
}

CategoryRange ChecklistHelper::makeOnRange(CategoryDef* category)
{
    CategoryRange range(category);
    range.setOn();
    return range;
}

CategoryRange ChecklistHelper::makeOffRange(CategoryDef* category) { return CategoryRange(category); }

CategoryRange ChecklistHelper::makeValueRange(CategoryDef* category, double value, double red, double green)
{
    CategoryRange range(category);
    range.setThresholds(value, red, green);
    return range;
}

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
