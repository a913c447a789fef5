/*
 * Keeps one in-memory model of jobs, steps, layers and features and answers queries on it by
 * integer id. An id indexes the entity table; the entry's kind selects a list of owned objects and
 * its serial the position in that list. Features are instead found through sorted id ranges that
 * lead to a layer. The model is built on first use with a library job already in it, and its table
 * is exposed through two C globals that must be refreshed after the table grows. A reset replaces
 * the whole model, so pointers taken earlier no longer hold.
 */
#include "model.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cstring>

#include "gen_base_low_setup.h"

// Readers of kbn_table step through it by this size, so a changed struct layout stops the build
// here.
static_assert(sizeof(KbnEntity) == 96, "entity table entries are 96 bytes");
static_assert(offsetof(KbnLayerRec, context) == 3 * sizeof(int), "context is the fourth word");
static_assert(offsetof(KbnLayerRec, type) == 4 * sizeof(int), "type is the fifth word");

extern "C" {
// Borrowed view of the model's own table; null, with a count of zero, until publishTable() first
// runs.
KbnEntity* kbn_table = nullptr;
int num_kbn_table = 0;
}

namespace kbn {

namespace {

const char* const LibraryJobName = "cartanolib";
const char* const AttrTableName = "attr";

void createLibrary(Model& m)
{
    // Entry 0 is never an entity.
    KbnEntity none{};
    none.kind = KBN_KIND_FREE;
    none.parent = -1;
    m.table.push_back(none);

    auto lib = std::make_unique<Job>();
    lib->name = LibraryJobName;
    lib->carriesAll = true;
    // Serial 0 must be this job's index in m.jobs, which holds because the model is new and this
    // is the first job pushed. job() uses that number to get back to the object.
    lib->id = m.addEntity(KBN_KIND_JOB, -1, 0, lib->name);
    m.libraryJob = lib->id;
    m.jobs.push_back(std::move(lib));
    m.attrTable = m.addEntity(KBN_KIND_ATTR_TABLE, m.libraryJob, 0, AttrTableName);
}

// Assigning the holder destroys the previous model, and kbn_table keeps its old address until the
// caller runs publishTable().
Model& freshModel(std::unique_ptr<Model>& holder)
{
    holder = std::make_unique<Model>();
    createLibrary(*holder);
    return *holder;
}

std::unique_ptr<Model>& holder()
{
    static std::unique_ptr<Model> m;
    return m;
}

} // namespace

Model& model()
{
    auto& h = holder();
    if (!h) {
        freshModel(h);
        publishTable();
    }
    return *h;
}

// Growing m.table may move its storage and addEntity() does not call this, so it has to run after
// entities are added and before kbn_table is read again. The holder must already contain a model.
void publishTable()
{
    auto& m = *holder();
    kbn_table = m.table.data();
    num_kbn_table = m.table.size();
}

bool failHere(const char* function)
{
    // Both questions are asked before the answers are combined; a single || expression would skip
    // the second whenever the first is true.
    const bool any = baselow::shouldFail("kbn");
    const bool own = baselow::shouldFail(function);
    return any || own;
}

// size counts the terminator: with size 4, "abc" fits, while "abcd" returns KBN_ERR_TOO_LONG and
// leaves an empty string rather than a cut one.
int copyText(char* out, int size, const QByteArray& text)
{
    if (!out || size <= 0)
        return KBN_ERR_ARGS;
    if (text.size() >= size) {
        out[0] = '\0';
        return KBN_ERR_TOO_LONG;
    }
    std::memcpy(out, text.constData(), static_cast<size_t>(text.size()));
    out[text.size()] = '\0';
    return 0;
}

// The result 0.0 marks a code that is not a length, which is what isLengthUnits() tests for.
double pixPerUnit(int units)
{
    switch (units) {
    case 0:
        return PixPerInch;
    case 1:
        return PixPerInch / 25.4;
    case 2:
        return PixPerInch / 1000.0;
    case 3:
        return PixPerInch / 25400.0;
    case 4:
        return 1.0;
    default:
        return 0.0;
    }
}

bool isLengthUnits(int units) { return pixPerUnit(units) > 0.0; }

// Converts by way of pixels, so one factor per unit is enough: 25.4 from code 1 to code 0 gives
// 25.4 * (PixPerInch / 25.4) / PixPerInch = 1. Codes that are not lengths, such as 30, return the
// value unchanged, which also keeps a zero factor out of the division.
double convertLength(double v, int from, int to)
{
    if (from == to || !isLengthUnits(from) || !isLengthUnits(to))
        return v;
    return v * pixPerUnit(from) / pixPerUnit(to);
}

QByteArray numberText(double v)
{
    if (v == 0.0)
        return "0"; // also for -0.0
    // Ten significant digits drop binary rounding noise, so 0.1 + 0.2 is written as 0.3.
    return QByteArray::number(v, 'g', 10);
}

// Only '*' is special. "sig*.a" is split into "sig" and ".a", each part is escaped, and they are
// rejoined with ".*" between them, so the dot stays literal. Anchoring makes the whole name count:
// without a '*' the pattern is a plain comparison that ignores case.
GlobPattern::GlobPattern(const QString& pattern)
{
    QStringList parts = pattern.split('*');
    for (QString& part : parts)
        part = QRegularExpression::escape(part);
    mExpression = QRegularExpression(QRegularExpression::anchoredPattern(parts.join(".*")),
                                     QRegularExpression::CaseInsensitiveOption);
}

bool GlobPattern::matches(const QString& name) const { return mExpression.match(name).hasMatch(); }

// Builds the expression anew on each call; to test many names against one pattern, keep a
// GlobPattern instead.
bool globMatches(const QString& pattern, const QString& name) { return GlobPattern(pattern).matches(name); }

QByteArray unitsName(int code)
{
    switch (code) {
    case 0:
        return "inch";
    case 1:
        return "mm";
    case 2:
        return "mil";
    case 3:
        return "micron";
    case 4:
        return "pix";
    case 30:
        return "oz/ft^2";
    case 31:
        return "g/m^2";
    default:
        return QByteArray();
    }
}

// The attribute's type decides which input counts: ival for booleans, options and integers, fval
// for floats, text for text. units affects floats only, whose fval is taken to be in
// def.rec.units. On an error *out is left untouched.
int valueText(const AttrDef& def, int ival, double fval, const QByteArray& text, int units, QByteArray* out)
{
    switch (def.rec.type) {
    case KBN_ATTR_BOOL:
        *out = ival ? "yes" : "no";
        return 0;
    case KBN_ATTR_TEXT:
        *out = text;
        return 0;
    case KBN_ATTR_OPTION:
        if (ival < 0 || ival >= static_cast<int>(def.options.size()))
            return KBN_ERR_ARGS;
        *out = def.options[static_cast<size_t>(ival)];
        return 0;
    case KBN_ATTR_INT:
        *out = QByteArray::number(ival);
        return 0;
    case KBN_ATTR_FLOAT:
        *out = numberText(convertLength(fval, def.rec.units, units));
        return 0;
    default:
        return KBN_ERR_ATTR_TYPE;
    }
}

// The pointers lead into the buffers held by options, so this must run again after options
// changes. The closing null marks the end for readers without a count and makes the list one
// longer than options.
void AttrDef::bindOptions()
{
    optionPointers.clear();
    for (auto& o : options)
        optionPointers.push_back(o.data());
    optionPointers.push_back(nullptr);
}

const FeatureValue* Feature::value(int num) const
{
    for (const auto& v : values)
        if (v.num == num)
            return &v;
    return nullptr;
}

// Stores equal strings once and returns their index: adding "a", "b", "a" to an empty layer gives
// 0, 1, 0. Indexes already handed out stay valid because new texts go at the end.
int Layer::textOf(const QByteArray& text)
{
    auto it = textIndex.constFind(text);
    if (it != textIndex.constEnd())
        return it.value();
    texts.append(text);
    textIndex.insert(text, texts.size() - 1);
    return texts.size() - 1;
}

// carried may be shorter than the attribute list; a number past its end counts as not carried.
// With carriesAll set, the answer is true even for numbers that no attribute has.
bool Job::carries(int num) const
{
    if (num < 0)
        return false;
    if (carriesAll)
        return true;
    return num < static_cast<int>(carried.size()) && carried[static_cast<size_t>(num)];
}

// Appends an entry and returns its index as the id. The name is cut to KBN_NAME_SIZE - 1 bytes,
// and the zeroed struct supplies the terminator. Growth may move the table, so pointers from
// entity() should not be kept across this call.
int Model::addEntity(int kind, int parent, int serial, const QByteArray& name)
{
    KbnEntity e{};
    e.kind = kind;
    e.parent = parent;
    e.serial = serial;
    const int n = std::min<int>(name.size(), KBN_NAME_SIZE - 1);
    std::memcpy(e.name, name.constData(), static_cast<size_t>(n));
    table.push_back(e);
    return table.size() - 1;
}

const KbnEntity* Model::entity(int id) const
{
    if (id < 1 || id >= table.size() || table[id].kind == KBN_KIND_FREE)
        return nullptr;
    return &table[id];
}

// serial is the index into checklists and is range-checked here. job(), step() and layer() index
// their lists directly, so for those kinds the object must be in its list before the id is looked
// up.
Checklist* Model::checklist(int id)
{
    const KbnEntity* e = entity(id);
    if (!e || e->kind != KBN_KIND_CHECKLIST || e->serial < 0 || e->serial >= int(checklists.size()))
        return nullptr;
    return checklists[static_cast<size_t>(e->serial)].get();
}

Job* Model::job(int id)
{
    const KbnEntity* e = entity(id);
    return e && e->kind == KBN_KIND_JOB ? jobs[static_cast<size_t>(e->serial)].get() : nullptr;
}

Step* Model::step(int id)
{
    const KbnEntity* e = entity(id);
    return e && e->kind == KBN_KIND_STEP ? steps[static_cast<size_t>(e->serial)].get() : nullptr;
}

Layer* Model::layer(int id)
{
    const KbnEntity* e = entity(id);
    return e && e->kind == KBN_KIND_LAYER ? layers[static_cast<size_t>(e->serial)].get() : nullptr;
}

Step* Model::stepOfEda(int id)
{
    const KbnEntity* e = entity(id);
    return e && e->kind == KBN_KIND_EDA ? step(e->parent) : nullptr;
}

Step* Model::stepOrLayerStep(int id)
{
    if (Step* s = step(id))
        return s;
    const Layer* l = layer(id);
    return l ? step(l->step) : nullptr;
}

// Climbs the parent links until it meets a job. A feature id is first swapped for its layer's id,
// since the climb reads table entries. The attribute table, for example, reaches the library job
// on the second round.
Job* Model::jobOf(int id)
{
    int layerId = -1;
    if (featureOfId(id, &layerId, nullptr))
        id = layerId;
    // The bound ends the climb even if parent links form a loop.
    for (int guard = 0; guard < 8; ++guard) {
        const KbnEntity* e = entity(id);
        if (!e)
            return nullptr;
        if (e->kind == KBN_KIND_JOB)
            return job(id);
        id = e->parent;
    }
    return nullptr;
}

bool Model::featureOfId(int id, int* layerId, int* index) const
{
    if (id < KBN_FEATURE_ID_BASE || featureRanges.empty())
        return false;
    // INT32_MAX as second member sorts after any layer id, so this finds the first range starting
    // beyond id and the one before it is the candidate. With ranges starting at B and B + 500, id
    // B + 500 picks the second range at index 0. featureRanges must stay sorted for this.
    auto it = std::upper_bound(featureRanges.begin(), featureRanges.end(), std::make_pair(id, INT32_MAX));
    if (it == featureRanges.begin())
        return false;
    --it;
    const KbnEntity* e = entity(it->second);
    if (!e || e->kind != KBN_KIND_LAYER)
        return false;
    const Layer& l = *layers[static_cast<size_t>(e->serial)];
    const int i = id - it->first;
    // Ranges store only their start, so an id in a gap after a layer's last feature is refused
    // here.
    if (i < 0 || i >= static_cast<int>(l.features.size()))
        return false;
    if (layerId)
        *layerId = it->second;
    if (index)
        *index = i;
    return true;
}

// Accepts either a position in the layer or a feature id, trying the position first. An id that
// belongs to another layer gives -1.
int Model::featureIndex(const Layer& l, int feature) const
{
    if (feature >= 0 && feature < static_cast<int>(l.features.size()))
        return feature;
    int layerId = -1;
    int index = -1;
    if (featureOfId(feature, &layerId, &index) && layerId == l.id)
        return index;
    return -1;
}

const AttrDef* Model::attr(int num) const
{
    if (num < 0 || num >= static_cast<int>(attrs.size()))
        return nullptr;
    return attrs[static_cast<size_t>(num)].get();
}

// The -1 for an unknown name can go straight into attr(), which answers it with null.
int Model::attrNum(const QByteArray& name) const { return attrByName.value(name, -1); }

// ---- Setup and inspection -------------------------------------------------------------------

bool loadJobText(const QByteArray& json, const QString& source, int* jobId, QString* error)
{
    return loadJob(json, source, jobId, error);
}

// The path doubles as the source name given to the loader. If the file cannot be opened, *jobId is
// not written; error may be null for that case.
bool loadJobFile(const QString& path, int* jobId, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("%1: cannot be read: %2").arg(path, f.errorString());
        return false;
    }
    return loadJob(f.readAll(), path, jobId, error);
}

void reset()
{
    freshModel(holder());
    publishTable();
}

// Compares full UTF-8 names exactly, case included, unlike the glob patterns. The library job is
// in the same list, so its name is found too.
int jobId(const QString& name)
{
    const QByteArray n = name.toUtf8();
    for (const auto& j : model().jobs)
        if (j->name == n)
            return j->id;
    return -1;
}

int stepId(int job, const QString& name)
{
    Job* j = model().job(job);
    if (!j)
        return -1;
    const QByteArray n = name.toUtf8();
    // The lookup result is used without a null check, so a job's steps list must hold only ids of
    // existing steps; layerId() relies on the same for layers.
    for (int id : j->steps)
        if (model().step(id)->name == n)
            return id;
    return -1;
}

int layerId(int step, const QString& name)
{
    Step* s = model().step(step);
    if (!s)
        return -1;
    const QByteArray n = name.toUtf8();
    for (int id : s->layers)
        if (model().layer(id)->name == n)
            return id;
    return -1;
}

int libraryJobId() { return model().libraryJob; }
int attributeTableId() { return model().attrTable; }

// Feature ranges are consulted before the table. The result -2 covers ids found in neither,
// including 0 and free entries.
int entityKind(int id)
{
    if (model().featureOfId(id, nullptr, nullptr))
        return KBN_KIND_FEATURE;
    const KbnEntity* e = model().entity(id);
    return e ? e->kind : -2;
}

QString entityName(int id)
{
    const KbnEntity* e = model().entity(id);
    return e ? QString::fromUtf8(e->name) : QString();
}

int entityParent(int id)
{
    int layer = -1;
    if (model().featureOfId(id, &layer, nullptr))
        return layer;
    const KbnEntity* e = model().entity(id);
    return e ? e->parent : -1;
}

QStringList layerNames(int step)
{
    QStringList names;
    if (Step* s = model().step(step))
        for (int id : s->layers)
            names << QString::fromUtf8(model().layer(id)->name);
    return names;
}

int featureCount(int layer, int type)
{
    Layer* l = model().layer(layer);
    if (!l)
        return 0;
    if (type < 0)
        return static_cast<int>(l->features.size());
    return static_cast<int>(
        std::count_if(l->features.begin(), l->features.end(), [type](const Feature& f) { return f.type == type; }));
}

// Inverse of featureOfId(), provided the layer's range in featureRanges starts at the same
// featureIdBase.
int featureId(int layer, int index)
{
    Layer* l = model().layer(layer);
    if (!l || index < 0 || index >= static_cast<int>(l->features.size()))
        return -1;
    return l->featureIdBase + index;
}

// A side other than 0 or 1 means both sides together, whereas componentNames() returns an empty
// list for it.
int componentCount(int step, int side)
{
    Step* s = model().step(step);
    if (!s)
        return 0;
    if (side == 0 || side == 1)
        return static_cast<int>(s->components[side].size());
    return static_cast<int>(s->components[0].size() + s->components[1].size());
}

QStringList componentNames(int step, int side)
{
    QStringList names;
    Step* s = model().step(step);
    if (s && (side == 0 || side == 1))
        for (const auto& c : s->components[side])
            names << QString::fromUtf8(c.name);
    return names;
}

QStringList netNames(int step)
{
    QStringList names;
    if (Step* s = model().step(step))
        for (const auto& n : s->nets)
            names << QString::fromUtf8(n);
    return names;
}

QStringList packageNames(int step)
{
    QStringList names;
    if (Step* s = model().step(step))
        for (const auto& p : s->packages)
            names << QString::fromUtf8(p.name);
    return names;
}

const SummaryDefinition* summaryDefinition(const QByteArray& name)
{
    auto& m = model();
    const int i = m.summaryByName.value(name, -1);
    return i < 0 ? nullptr : m.summaryDefs[static_cast<size_t>(i)].get();
}

// A step's value takes precedence over the job's. A known step without the entry falls back to the
// job, but an unknown step name fails outright. An empty step asks the job alone, and *value is
// written only on success.
bool summaryValue(const QByteArray& job, const QByteArray& step, const QByteArray& name, QByteArray* value)
{
    Job* j = model().job(jobId(QString::fromUtf8(job)));
    if (!j)
        return false;
    if (!step.isEmpty()) {
        Step* s = model().step(stepId(j->id, QString::fromUtf8(step)));
        if (!s)
            return false;
        auto it = s->summary.constFind(name);
        if (it != s->summary.constEnd()) {
            *value = it.value();
            return true;
        }
    }
    auto it = j->summary.constFind(name);
    if (it == j->summary.constEnd())
        return false;
    *value = it.value();
    return true;
}

// The position in this list is the property id, so the order matters: designPropertyIsRatio()
// counts on the four MaxAspectRatio names staying at 10 to 13.
const char* const designPropertyNames[KBN_DESIGN_PROPERTIES] = {
    "MinArBlindVia",
    "MinArBuriedVia",
    "MinArPressfitPth",
    "MinArPth",
    "MinArVia",
    "MinHoleToHole",
    "MinSoldermaskClearanceBgaPads",
    "MinSoldermaskClearanceNpth",
    "MinSoldermaskClearancePthPads",
    "MinSoldermaskClearanceSmdPads",
    "MaxAspectRatioBlindVia",
    "MaxAspectRatioBurriedVia",
    "MaxAspectRatioPth",
    "MaxAspectRatioNpth",
    "TypicalTraceToTrace",
    "TypicalTraceToTraceInner",
    "TypicalTraceToTraceOuter",
    "TypicalTraceWidth",
    "TypicalTraceWidthInner",
    "TypicalTraceWidthOuter",
    "TypicalTraceToPad",
    "TypicalTraceToPadInner",
    "TypicalTraceToPadOuter",
    "TypicalPadToPad",
    "TypicalPadToPadInner",
    "TypicalPadToPadOuter",
    "MinNpthHoleToCopper",
    "MinPthHoleToCopper",
    "MinViaHoleToCopper",
    "MinBoardEdgeToCopper",
    "EdaMinPartPitch",
    "EdaMinPackageSize",
    "EdaMinSpacingBetweenPackages",
    "MrkMinPartPitch",
    "MrkMinPackageSize",
    "MrkMinSpacingBetweenPackages",
    "StackedMicroVias",
    "StaggeredMicroVias",
};

bool designPropertyIsRatio(int id) { return id >= 10 && id <= 13; }

} // namespace kbn
