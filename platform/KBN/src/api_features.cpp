// Feature calls of the job model: walking, attributes, global changes, filters, selection,
// limits, symbols, connectivity, component queries, layer lists and undo.
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gen_base_low.h"
#include "kbn_job_features.h"
#include "model.h"

using kbn::model;

// Nothing here sorts: the order of items is the order in which they were pushed. kbn__fcg_filter
// walks the features by rising index, so the lists it fills come out ascending.
struct KbnSortedList {
    std::vector<int> items;
    int grow = 1;
};

namespace {

// One counter for the whole process, not one per job or layer. kbn__data_undo_push raises it, and
// kbn__data_undo_id derives the next number from it.
int undoPushes = 0;

// Turns a layer id into a pointer and tells two failures apart: an id that names some other entity
// gives KBN_ERR_KIND, an id that names nothing gives KBN_ERR_ID. On either failure *out is null.
int layerOf(int id, kbn::Layer** out)
{
    auto& m = model();
    *out = m.layer(id);
    if (!*out)
        return m.entity(id) ? KBN_ERR_KIND : KBN_ERR_ID;
    return 0;
}

// The layer and the index of a feature on it.
int featureOf(int layerId, int feature, kbn::Layer** l, int* index)
{
    // The layer must resolve first, because the feature lookup dereferences it. Callers therefore
    // see a layer error before a feature error.
    if (int status = layerOf(layerId, l))
        return status;
    *index = model().featureIndex(**l, feature);
    return *index < 0 ? KBN_ERR_FEATURE : 0;
}

// Builds a detached copy of the feature's main fields. Changing the record does not change the
// layer, and the caller has to release it with kbn__f_free.
KbnFeature* newRecord(const kbn::Layer& l, int index)
{
    auto* rec = static_cast<KbnFeature*>(gen__mem_calloc(1, sizeof(KbnFeature)));
    if (!rec)
        return nullptr;
    const kbn::Feature& f = l.features[static_cast<size_t>(index)];
    rec->layer = l.id;
    rec->index = index;
    // Type and polarity share one field: the type value is kept as it is and the negative flag is
    // or-ed on top, so readers have to mask the flag off before comparing types.
    rec->flags = f.type | (f.negative ? KBN_FEATF_NEGATIVE : 0);
    rec->symbol = f.symbol;
    rec->net = f.net;
    return rec;
}

// Bounding box of a feature, grown by the size of its symbol. Selection by area and the net search
// both compare these boxes instead of true shapes, so a change here changes what they find.
KbnLimits featureLimits(const kbn::Layer& l, const kbn::Feature& f)
{
    const kbn::Step& s = *model().step(l.step);
    // A feature without a symbol keeps zero width and height, so its box shrinks to its bare
    // points.
    double w = 0.0, h = 0.0;
    if (f.symbol >= 0) {
        w = s.symbols[static_cast<size_t>(f.symbol)].width;
        h = s.symbols[static_cast<size_t>(f.symbol)].height;
    }
    KbnLimits r{};
    switch (f.type) {
    case KBN_FEAT_PAD:
        // A pad is centred on its first point. At x1 = 1 with a symbol 0.06 wide, the box runs
        // from 0.97 to 1.03.
        r = {f.x1 - w / 2, f.y1 - h / 2, f.x1 + w / 2, f.y1 + h / 2};
        break;
    case KBN_FEAT_SURFACE: {
        // The box starts inside out so that the first point replaces all four sides. A surface
        // without points keeps this inverted box, and meets() then finds it touching nothing.
        r = {1e300, 1e300, -1e300, -1e300};
        for (int i = 0; i < f.numPoints; ++i) {
            // Points are stored flat as x, y pairs while firstPoint counts whole points, hence the
            // factor 2: point 3 has its x at position 6 and its y at 7.
            const double x = l.points[2 * static_cast<size_t>(f.firstPoint + i)];
            const double y = l.points[2 * static_cast<size_t>(f.firstPoint + i) + 1];
            r = {std::min(r.xmin, x), std::min(r.ymin, y), std::max(r.xmax, x), std::max(r.ymax, y)};
        }
        break;
    }
    default: {
        // Only the symbol's width counts here, taken as a pen width added on every side. A line
        // from (0, 0) to (1, 0) with width 0.01 gives x from -0.005 to 1.005 and y from -0.005 to
        // 0.005.
        const double half = w / 2;
        r = {std::min(f.x1, f.x2) - half, std::min(f.y1, f.y2) - half, std::max(f.x1, f.x2) + half,
             std::max(f.y1, f.y2) + half};
        if (f.type == KBN_FEAT_ARC) {
            // The whole circle of the arc: enough for the questions asked of it.
            const double radius = std::hypot(f.x1 - f.xc, f.y1 - f.yc) + half;
            // This replaces the box of the two end points, which an arc can bulge out of. With
            // centre (0, 0), start (3, 4) and half a width of 0.5, the radius is 5.5 and the box
            // spans -5.5 to 5.5 both ways.
            r = {f.xc - radius, f.yc - radius, f.xc + radius, f.yc + radius};
        }
        break;
    }
    }
    return r;
}

// Two boxes meet when they overlap or merely touch on both axes; a gap on one axis is enough to
// separate them.
bool meets(const KbnLimits& a, const KbnLimits& b)
{
    // The slack lets edges that should coincide still touch after rounding. Without it, two boxes
    // sharing the edge 0.3 could be separated by the last bit of a double.
    constexpr double eps = 1e-9;
    return a.xmin <= b.xmax + eps && b.xmin <= a.xmax + eps && a.ymin <= b.ymax + eps && b.ymin <= a.ymax + eps;
}

bool featureCarries(const kbn::Layer& l, int num)
{
    // The tests run in order: the job must exist before it is asked about the attribute, and the
    // definition must exist before its mask is read.
    const kbn::Job* j = model().jobOf(l.id);
    // Component attributes live on the components' features of the component layers.
    return j && j->carries(num) && model().attr(num) &&
           (model().attr(num)->rec.ent_mask & (KBN_ENT_FEATURE | KBN_ENT_COMPONENT));
}

// Sets (or replaces) a feature's value; true when it changed.
bool setValue(kbn::Feature& f, int num, int ival, double fval)
{
    // Replacing in place keeps one entry per attribute number. deleteValue depends on that, since
    // it erases just the first match.
    for (auto& v : f.values) {
        if (v.num == num) {
            // Writing the same value again counts as no change, which is what lets
            // kbn__fglobal_change_atr report real changes only.
            const bool changed = v.ival != ival || v.fval != fval;
            v.ival = ival;
            v.fval = fval;
            return changed;
        }
    }
    // A first value is a change even if it is zero, because having a value differs from having
    // none.
    f.values.push_back({num, ival, fval});
    return true;
}

// Returns false when the feature had no such value, so callers can count actual removals rather
// than attempts.
bool deleteValue(kbn::Feature& f, int num)
{
    auto it =
        std::find_if(f.values.begin(), f.values.end(), [num](const kbn::FeatureValue& v) { return v.num == num; });
    if (it == f.values.end())
        return false;
    f.values.erase(it);
    return true;
}

// Checks a caller's record against the attribute's definition and reduces it to the ival and fval
// pair that setValue stores. The outputs are written before the range tests, so they mean
// something only when the status is 0.
int checkRecord(const kbn::Layer& l, const KbnAttrValRec* rec, int* ival, double* fval)
{
    if (!rec || rec->flag != 1)
        return KBN_ERR_ARGS;
    if (!featureCarries(l, rec->attr_num))
        return KBN_ERR_ATTR;
    // featureCarries has just confirmed that this definition exists, so the pointer needs no test
    // of its own.
    const KbnAttrDef& d = model().attr(rec->attr_num)->rec;
    *ival = rec->ival;
    *fval = d.type == KBN_ATTR_FLOAT ? static_cast<double>(rec->fval) : 0.0;
    // For a boolean the presence of the entry is what matters: a record with ival 0 is still
    // stored as 1. Taking the attribute away is done by deletion.
    if (d.type == KBN_ATTR_BOOL)
        *ival = 1;
    // Options are numbered from 0, so with num_options 3 the values 0, 1 and 2 pass and 3 is
    // refused.
    if (d.type == KBN_ATTR_OPTION && (*ival < 0 || *ival >= d.num_options))
        return KBN_ERR_ARGS;
    // A text attribute stores a position in this layer's own text table, as given by
    // kbn__fatr_txt2ind. An index obtained from another layer may be out of range or point at a
    // different text.
    if (d.type == KBN_ATTR_TEXT && (*ival < 0 || *ival >= l.texts.size()))
        return KBN_ERR_ARGS;
    return 0;
}

// Tries the text against a list of glob patterns separated by bars or white space, so "r10|r20 s5"
// holds three patterns. Empty pieces are dropped, and a list made only of separators matches
// nothing.
bool anyMatches(const char* names, const QByteArray& text)
{
    for (const QString& pattern :
         QString::fromLocal8Bit(names).split(QRegularExpression(QStringLiteral("[|\\s]+")), Qt::SkipEmptyParts))
        if (kbn::globMatches(pattern, QString::fromLocal8Bit(text)))
            return true;
    return false;
}

// A symbol's name written in mil (units 0) or microns (units 1).
QByteArray symbolNameIn(const kbn::Symbol& s, int units)
{
    // Symbol sizes are held in inches, and one inch is 1000 mil or 25400 microns. A round symbol
    // of 0.01 is therefore named r10 in mil and r254 in microns.
    const double scale = units == 1 ? 25400.0 : 1000.0;
    // Rounding to three decimals removes the noise of the multiplication, which would otherwise
    // end up in the name and defeat an exact pattern.
    const QByteArray w = kbn::numberText(std::round(s.width * scale * 1000.0) / 1000.0);
    const QByteArray h = kbn::numberText(std::round(s.height * scale * 1000.0) / 1000.0);
    switch (s.shape) {
    case kbn::SymRound:
        return "r" + w;
    case kbn::SymSquare:
        return "s" + w;
    case kbn::SymRect:
        return "rect" + w + "x" + h;
    case kbn::SymOval:
        return "oval" + w + "x" + h;
    // Other shapes have no name built from their size, so they keep the stored one whatever the
    // units.
    default:
        return s.name;
    }
}

// Follows a feature's link to its component, which is a side and a position rather than a pointer.
// Null means the link is unset or out of range; callers treat that as belonging to no component.
const kbn::Component* componentOf(const kbn::Step& s, const kbn::Feature& f)
{
    if (f.compSide < 0 || f.compSide > 1 || f.compIndex < 0 ||
        f.compIndex >= static_cast<int>(s.components[f.compSide].size()))
        return nullptr;
    return &s.components[f.compSide][static_cast<size_t>(f.compIndex)];
}

// A feature passes when it meets every criterion that is set; a null list sets no condition. The
// type table works the other way round: it starts all zero after a reset, so nothing passes until
// the caller switches types on.
bool passes(const kbn::Layer& l, const kbn::Feature& f, const KbnFeatureFilter& filter)
{
    // The range test has to come first, because the type is used as an index into the filter's
    // table.
    if (f.type >= KBN_FILTER_TYPES || !filter.types[f.type])
        return false;
    const kbn::Step& s = *model().step(l.step);
    if (filter.syms) {
        if (f.symbol < 0)
            return false;
        const kbn::Symbol& sym = s.symbols[static_cast<size_t>(f.symbol)];
        // A symbol can match by its stored name or by the name built from its size, so a pattern
        // such as r10 also finds a round symbol of 10 mil that was stored under another name.
        if (!anyMatches(filter.syms, sym.name) && !anyMatches(filter.syms, symbolNameIn(sym, filter.sym_units)))
            return false;
    }
    if (filter.packages || filter.components) {
        // Package and component names both come from the linked component, so a feature without
        // one fails as soon as either list is set.
        const kbn::Component* c = componentOf(s, f);
        if (!c)
            return false;
        if (filter.packages && !anyMatches(filter.packages, s.packages[static_cast<size_t>(c->package)].type))
            return false;
        if (filter.components && !anyMatches(filter.components, c->name))
            return false;
    }
    return true;
}

char* dupText(const char* text)
{
    if (!text)
        return nullptr;
    return gen__str_dup_fn(text);
}

// The counterpart of layerOf for component data: it resolves the id to its step and separates a
// wrong kind of id from an unknown one.
int edaStep(int eda, kbn::Step** s)
{
    *s = model().stepOfEda(eda);
    if (!*s)
        return model().entity(eda) ? KBN_ERR_KIND : KBN_ERR_ID;
    return 0;
}

// Looks up a component by side (0 or 1) and position. The result points into the step's own
// vector, so it must not be kept across a change to that vector.
int componentAt(int eda, int side, int index, kbn::Step** s, const kbn::Component** c)
{
    if (int status = edaStep(eda, s))
        return status;
    if (side < 0 || side > 1 || index < 0 || index >= static_cast<int>((*s)->components[side].size()))
        return KBN_ERR_ARGS;
    *c = &(*s)->components[side][static_cast<size_t>(index)];
    return 0;
}

int packageAt(int eda, int package, const kbn::Package** p)
{
    kbn::Step* s = nullptr;
    if (int status = edaStep(eda, &s))
        return status;
    if (package < 0 || package >= static_cast<int>(s->packages.size()))
        return KBN_ERR_ARGS;
    *p = &s->packages[static_cast<size_t>(package)];
    return 0;
}

// Converts inches to whole mil, rounding to the nearest: 0.0197 becomes 20. Component heights and
// package pitches are reported through it, so fractions of a mil are lost.
int mil(double inch) { return static_cast<int>(std::lround(inch * 1000.0)); }

// Hands a list of ids to the caller as a block from the gen allocator, which the caller then owns.
// An empty list is a success with a null pointer and a count of 0, so there is nothing to release.
int allocIds(const std::vector<int>& found, int** ids, int* count)
{
    *ids = nullptr;
    *count = static_cast<int>(found.size());
    if (found.empty())
        return 0;
    *ids = static_cast<int*>(gen__mem_malloc(found.size() * sizeof(int)));
    if (!*ids)
        return KBN_ERR_FAILED;
    std::memcpy(*ids, found.data(), found.size() * sizeof(int));
    return 0;
}

} // namespace

extern "C" {

// ---- Features ---------------------------------------------------------------------------------

int kbn__f_read(int layer, int)
{
    KBN_GATE("kbn__f_read");
    kbn::Layer* l = nullptr;
    // Features are already held in the model, so reading a layer comes down to checking that the
    // id names one.
    return layerOf(layer, &l);
}

// Walks the features one call at a time. Start with the cursor at -1: with two features it goes to
// 0, then 1, then 2 with a null feature, which marks the end. Each record handed out belongs to
// the caller.
int kbn__f_find_next_fn(int layer, int* cursor, KbnFeature** feature)
{
    KBN_GATE("kbn__f_find_next_fn");
    kbn::Layer* l = nullptr;
    if (!cursor || !feature || *cursor < -1)
        return KBN_ERR_ARGS;
    if (int status = layerOf(layer, &l))
        return status;
    *feature = nullptr;
    const int next = *cursor + 1;
    // At the end the cursor is set to the feature count, so further calls keep reporting the end
    // instead of running on.
    if (next >= static_cast<int>(l->features.size())) {
        *cursor = static_cast<int>(l->features.size());
        return 0;
    }
    *feature = newRecord(*l, next);
    // The cursor has not moved yet, so after a failed allocation the same call can be repeated
    // without skipping a feature.
    if (!*feature)
        return KBN_ERR_FAILED;
    *cursor = next;
    return 0;
}

// The same walk as kbn__f_find_next_fn without allocating records; here an index of -1 marks the
// end.
int kbn__f_find_next_ind(int layer, int* cursor, int* index)
{
    KBN_GATE("kbn__f_find_next_ind");
    kbn::Layer* l = nullptr;
    if (!cursor || !index || *cursor < -1)
        return KBN_ERR_ARGS;
    if (int status = layerOf(layer, &l))
        return status;
    const int next = *cursor + 1;
    if (next >= static_cast<int>(l->features.size())) {
        *cursor = static_cast<int>(l->features.size());
        *index = -1;
        return 0;
    }
    *cursor = next;
    *index = next;
    return 0;
}

int kbn__f_free(KbnFeature* feature)
{
    gen__mem_free(feature);
    return 0;
}

int kbn__f_select(int layer, int feature, int mode)
{
    KBN_GATE("kbn__f_select");
    kbn::Layer* l = nullptr;
    int index = -1;
    if (int status = featureOf(layer, feature, &l, &index))
        return status;
    // Mode 1 selects and every other mode deselects; no mode is refused.
    l->features[static_cast<size_t>(index)].selected = mode == 1;
    return 0;
}

int kbn__f_selected_count(int layer, int* count)
{
    KBN_GATE("kbn__f_selected_count");
    kbn::Layer* l = nullptr;
    if (!count)
        return KBN_ERR_ARGS;
    if (int status = layerOf(layer, &l))
        return status;
    *count = static_cast<int>(
        std::count_if(l->features.begin(), l->features.end(), [](const kbn::Feature& f) { return f.selected; }));
    return 0;
}

int kbn__f_limits(int layer, int feature, KbnLimits* limits)
{
    KBN_GATE("kbn__f_limits");
    kbn::Layer* l = nullptr;
    int index = -1;
    if (!limits)
        return KBN_ERR_ARGS;
    if (int status = featureOf(layer, feature, &l, &index))
        return status;
    *limits = featureLimits(*l, l->features[static_cast<size_t>(index)]);
    return 0;
}

int kbn__fsym_fsym2name(int layer, int, int kind, int symbol, char* name)
{
    KBN_GATE("kbn__fsym_fsym2name");
    kbn::Layer* l = nullptr;
    if (!name || kind != 0)
        return KBN_ERR_ARGS;
    if (int status = layerOf(layer, &l))
        return status;
    // The layer serves only to find its step, since symbol numbers are positions in a table shared
    // by the step's layers.
    const kbn::Step& s = *model().step(l->step);
    if (symbol < 0 || symbol >= static_cast<int>(s.symbols.size()))
        return KBN_ERR_ARGS;
    // The caller's buffer has to hold KBN_NAME_SIZE characters, as no length is passed in.
    return kbn::copyText(name, KBN_NAME_SIZE, s.symbols[static_cast<size_t>(symbol)].name);
}

// ---- Index lists --------------------------------------------------------------------------------

int kbn__f_ind_init(KbnIndList* list)
{
    // Needed before the first kbn__f_ind_add, which reads all the fields. It forgets any array
    // without releasing it, so a filled list goes through kbn__f_ind_term instead.
    if (!list)
        return KBN_ERR_ARGS;
    *list = {};
    return 0;
}

int kbn__f_ind_add(KbnIndList* list, int index)
{
    KBN_GATE("kbn__f_ind_add");
    if (!list || list->count < 0 || list->count > list->capacity)
        return KBN_ERR_ARGS;
    if (list->count == list->capacity) {
        // Doubling keeps repeated adds cheap: the capacity goes 16, 32, 64 and so on, with 16 as
        // the start for an empty list.
        const int capacity = list->capacity ? list->capacity * 2 : 16;
        auto* items = static_cast<int*>(gen__mem_malloc(static_cast<size_t>(capacity) * sizeof(int)));
        // The old array is still in place at this point, so a failed allocation leaves the list as
        // it was.
        if (!items)
            return KBN_ERR_FAILED;
        // An empty list has no array yet, and memcpy must not be given a null source even for zero
        // bytes.
        if (list->count)
            std::memcpy(items, list->items, static_cast<size_t>(list->count) * sizeof(int));
        gen__mem_free(list->items);
        list->items = items;
        list->capacity = capacity;
    }
    list->items[list->count++] = index;
    return 0;
}

int kbn__f_ind_term(KbnIndList* list)
{
    if (!list)
        return KBN_ERR_ARGS;
    // The fields are cleared after the release so that no stale pointer stays behind and the list
    // can be filled again.
    gen__mem_free(list->items);
    *list = {};
    return 0;
}

int kbn__sil_create(int initial, int grow, KbnSortedList** list)
{
    // The initial size only reserves room; the new list still has a count of 0.
    if (!list || initial < 0 || grow < 1)
        return KBN_ERR_ARGS;
    *list = new KbnSortedList;
    (*list)->items.reserve(static_cast<size_t>(initial));
    (*list)->grow = grow;
    return 0;
}

int kbn__sil_clear(KbnSortedList* list)
{
    if (!list)
        return KBN_ERR_ARGS;
    list->items.clear();
    return 0;
}

int kbn__sil_count(const KbnSortedList* list, int* count)
{
    if (!list || !count)
        return KBN_ERR_ARGS;
    *count = static_cast<int>(list->items.size());
    return 0;
}

int kbn__sil_get(const KbnSortedList* list, int position, int* index)
{
    // Valid positions run from 0 to one less than the count from kbn__sil_count. On a refusal
    // *index is left untouched.
    if (!list || !index || position < 0 || position >= static_cast<int>(list->items.size()))
        return KBN_ERR_ARGS;
    *index = list->items[static_cast<size_t>(position)];
    return 0;
}

// ---- Feature attributes ---------------------------------------------------------------------------

int kbn__fatr_set_f(int layer, const KbnAttrValRec* rec, int feature, int, int)
{
    KBN_GATE("kbn__fatr_set_f");
    kbn::Layer* l = nullptr;
    int index = -1;
    if (int status = featureOf(layer, feature, &l, &index))
        return status;
    int ival = 0;
    double fval = 0.0;
    // Everything is checked before the feature is written, so a refused record changes nothing.
    // This also proves rec non-null for the call below.
    if (int status = checkRecord(*l, rec, &ival, &fval))
        return status;
    setValue(l->features[static_cast<size_t>(index)], rec->attr_num, ival, fval);
    return 0;
}

int kbn__fatr_del_f(int layer, int num, int feature, int)
{
    KBN_GATE("kbn__fatr_del_f");
    kbn::Layer* l = nullptr;
    int index = -1;
    if (int status = featureOf(layer, feature, &l, &index))
        return status;
    // An attribute unknown to the model is an error, but deleting a known one that the feature
    // does not have succeeds quietly.
    if (!model().attr(num))
        return KBN_ERR_ATTR;
    deleteValue(l->features[static_cast<size_t>(index)], num);
    return 0;
}

int kbn__fatr_txt2ind(int layer, const char* text, int* index)
{
    KBN_GATE("kbn__fatr_txt2ind");
    kbn::Layer* l = nullptr;
    if (!text || !index)
        return KBN_ERR_ARGS;
    if (int status = layerOf(layer, &l))
        return status;
    // A text needs room for its terminator, so the longest one accepted has KBN_VALUE_SIZE - 1
    // characters. That way kbn__fatr_ind2txt can return it whole in a buffer of that size.
    if (std::strlen(text) >= KBN_VALUE_SIZE)
        return KBN_ERR_TOO_LONG;
    *index = l->textOf(QByteArray(text));
    return 0;
}

int kbn__fatr_ind2txt(int layer, int index, char* text)
{
    KBN_GATE("kbn__fatr_ind2txt");
    kbn::Layer* l = nullptr;
    if (!text)
        return KBN_ERR_ARGS;
    if (int status = layerOf(layer, &l))
        return status;
    if (index < 0 || index >= l->texts.size())
        return KBN_ERR_ARGS;
    return kbn::copyText(text, KBN_VALUE_SIZE, l->texts[index]);
}

int kbn__fatr_pad_usage(int layer, int pad, int* usage)
{
    KBN_GATE("kbn__fatr_pad_usage");
    kbn::Layer* l = nullptr;
    int index = -1;
    if (!usage)
        return KBN_ERR_ARGS;
    if (int status = featureOf(layer, pad, &l, &index))
        return status;
    // The attribute is looked up by name on every call. An undefined attribute, a pad without a
    // value and a stored 0 all read as 0.
    const int num = model().attrNum(".pad_usage");
    const kbn::FeatureValue* v = num >= 0 ? l->features[static_cast<size_t>(index)].value(num) : nullptr;
    *usage = v ? v->ival : 0;
    return 0;
}

int kbn__fglobal_change_atr(int layer, int mode, int, int, const KbnAttrValRec* rec, int* count)
{
    KBN_GATE("kbn__fglobal_change_atr");
    kbn::Layer* l = nullptr;
    // Mode 4 works on the selected features and is the one mode accepted here.
    if (mode != 4)
        return KBN_ERR_ARGS;
    if (int status = layerOf(layer, &l))
        return status;
    int ival = 0;
    double fval = 0.0;
    // One check is enough for the whole layer, because the rules depend on the record and the
    // layer, not on the single feature.
    if (int status = checkRecord(*l, rec, &ival, &fval))
        return status;
    int n = 0;
    // The count covers features whose value really changed: with five selected and two already
    // holding the value, it is 3.
    for (auto& f : l->features)
        if (f.selected && setValue(f, rec->attr_num, ival, fval))
            ++n;
    if (count)
        *count = n;
    return 0;
}

int kbn__fglobal_delete_atr(int layer, int mode, int, const KbnIndList* list, const char* name, int* count)
{
    KBN_GATE("kbn__fglobal_delete_atr");
    kbn::Layer* l = nullptr;
    // Mode 2 works on the given index list and mode 4 on the selection, so the list may be null in
    // mode 4.
    if (!name || (mode != 2 && mode != 4) || (mode == 2 && !list))
        return KBN_ERR_ARGS;
    if (int status = layerOf(layer, &l))
        return status;
    const int num = model().attrNum(QByteArray(name));
    if (num < 0)
        return KBN_ERR_ATTR;
    int n = 0;
    if (mode == 2) {
        for (int i = 0; i < list->count; ++i) {
            const int index = model().featureIndex(*l, list->items[i]);
            if (index < 0)
                return KBN_ERR_FEATURE;
            // An index listed twice counts once, since the second deletion finds nothing left to
            // remove.
            n += deleteValue(l->features[static_cast<size_t>(index)], num) ? 1 : 0;
        }
    } else {
        for (auto& f : l->features)
            if (f.selected)
                n += deleteValue(f, num) ? 1 : 0;
    }
    if (count)
        *count = n;
    return 0;
}

// ---- Feature filters ----------------------------------------------------------------------------

int kbn__f_filter_reset(KbnFeatureFilter* filter)
{
    if (!filter)
        return KBN_ERR_ARGS;
    // Clears pointers without releasing them, so a filter that already holds names goes through
    // kbn__f_filter_free first. The ready mark set next is what the setters and the selection
    // insist on.
    std::memset(filter, 0, sizeof(KbnFeatureFilter));
    filter->ready = 1;
    return 0;
}

int kbn__f_filter_set_syms(KbnFeatureFilter* filter, int, int units, const char* names)
{
    KBN_GATE("kbn__f_filter_set_syms");
    if (!filter || !filter->ready || !names || (units != 0 && units != 1))
        return KBN_ERR_ARGS;
    // Each call replaces the earlier list. The old pointer is released here, which is why the
    // filter must have been reset before its first use.
    gen__mem_free(filter->syms);
    filter->syms = dupText(names);
    filter->sym_units = units;
    return filter->syms ? 0 : KBN_ERR_FAILED;
}

int kbn__f_filter_set_names(KbnFeatureFilter* filter, int kind, const char* names, int)
{
    KBN_GATE("kbn__f_filter_set_names");
    if (!filter || !filter->ready || !names)
        return KBN_ERR_ARGS;
    // Picking the field by address lets one piece of code replace either list; an unknown kind
    // leaves the slot null and is refused.
    char** slot = kind == KBN_FILTER_NAMES_PACKAGE     ? &filter->packages
                  : kind == KBN_FILTER_NAMES_COMPONENT ? &filter->components
                                                       : nullptr;
    if (!slot)
        return KBN_ERR_ARGS;
    gen__mem_free(*slot);
    *slot = dupText(names);
    return *slot ? 0 : KBN_ERR_FAILED;
}

int kbn__f_filter_select(int layer, const KbnFeatureFilter* filter, int mode, int* count)
{
    KBN_GATE("kbn__f_filter_select");
    kbn::Layer* l = nullptr;
    if (!filter || !filter->ready || mode != 1)
        return KBN_ERR_FILTER;
    if (int status = layerOf(layer, &l))
        return status;
    int n = 0;
    for (auto& f : l->features) {
        // The selection is replaced, not extended: features that fail the filter lose a selection
        // they had before. The count is thus also the layer's new number of selected features.
        f.selected = passes(*l, f, *filter);
        n += f.selected ? 1 : 0;
    }
    if (count)
        *count = n;
    return 0;
}

int kbn__f_filter_free(KbnFeatureFilter* filter)
{
    if (!filter)
        return KBN_ERR_ARGS;
    gen__mem_free(filter->syms);
    gen__mem_free(filter->packages);
    gen__mem_free(filter->components);
    // Null pointers mean no condition, so the filter stays usable afterwards; its type table and
    // ready mark are kept.
    filter->syms = filter->packages = filter->components = nullptr;
    return 0;
}

// ---- Connectivity -------------------------------------------------------------------------------

int kbn__fcb_lyr_create(int layer, int, int, int* handle)
{
    KBN_GATE("kbn__fcb_lyr_create");
    kbn::Layer* l = nullptr;
    if (!handle)
        return KBN_ERR_ARGS;
    // The handle is simply the layer id, so nothing is built and nothing has to be released. The
    // calls that take a handle resolve it as a layer again and read the current features.
    if (int status = layerOf(layer, &l))
        return status;
    *handle = layer;
    return 0;
}

int kbn__fcg_filter(int handle, const KbnFcgFilter* filter, KbnSortedList* list)
{
    KBN_GATE("kbn__fcg_filter");
    kbn::Layer* l = nullptr;
    if (!filter || !list || (filter->kind != KBN_FCG_NET && filter->kind != KBN_FCG_LIMITS))
        return KBN_ERR_ARGS;
    if (int status = layerOf(handle, &l))
        return status;
    // The list is emptied only after all checks, so a failed call leaves the earlier result in
    // place.
    list->items.clear();
    for (size_t i = 0; i < l->features.size(); ++i) {
        const kbn::Feature& f = l->features[i];
        // Asking for a negative net finds nothing, rather than every feature without a net. A net
        // query with flag unset also gives an empty list and status 0.
        const bool hit = filter->kind == KBN_FCG_NET ? (filter->flag && f.net == filter->net && f.net >= 0)
                                                     : meets(featureLimits(*l, f), filter->limits);
        if (hit)
            list->items.push_back(static_cast<int>(i));
    }
    return 0;
}

int kbn__fcg_get_f_by_fc(int handle, int item, KbnFeature** feature)
{
    KBN_GATE("kbn__fcg_get_f_by_fc");
    kbn::Layer* l = nullptr;
    int index = -1;
    if (!feature)
        return KBN_ERR_ARGS;
    if (int status = featureOf(handle, item, &l, &index))
        return status;
    *feature = newRecord(*l, index);
    return *feature ? 0 : KBN_ERR_FAILED;
}

int kbn__fcg_get_info_by_fc(int handle, int item, int* net)
{
    KBN_GATE("kbn__fcg_get_info_by_fc");
    kbn::Layer* l = nullptr;
    int index = -1;
    if (!net)
        return KBN_ERR_ARGS;
    if (int status = featureOf(handle, item, &l, &index))
        return status;
    *net = l->features[static_cast<size_t>(index)].net;
    return 0;
}

// Collects the nets of features whose bounding boxes meet that of the given feature. Boxes stand
// in for shapes, so a diagonal line can report a net it only passes near.
int kbn__fcg_get_nets_by_f(int handle, int feature, int* nets, int max, int* count)
{
    KBN_GATE("kbn__fcg_get_nets_by_f");
    kbn::Layer* l = nullptr;
    int index = -1;
    // A null array is allowed when max is 0, which lets a caller ask for the count alone.
    if (!count || max < 0 || (max > 0 && !nets))
        return KBN_ERR_ARGS;
    if (int status = featureOf(handle, feature, &l, &index))
        return status;
    const KbnLimits own = featureLimits(*l, l->features[static_cast<size_t>(index)]);
    std::vector<int> found;
    for (size_t i = 0; i < l->features.size(); ++i) {
        const kbn::Feature& f = l->features[i];
        // These cheap tests come before the box is worked out. Features without a net or of
        // negative polarity add nothing, and a net already found is not listed twice.
        if (f.net < 0 || f.negative || std::find(found.begin(), found.end(), f.net) != found.end())
            continue;
        // The feature itself is accepted by index, so its own net is reported even when it is a
        // surface without points, whose box meets nothing.
        if (static_cast<int>(i) == index || meets(own, featureLimits(*l, f)))
            found.push_back(f.net);
    }
    // At most max nets are written while the count gives the full number. With five found and max
    // 3, three are stored and the count is 5, which tells the caller to retry with more room.
    for (int i = 0; i < std::min<int>(max, static_cast<int>(found.size())); ++i)
        nets[i] = found[static_cast<size_t>(i)];
    *count = static_cast<int>(found.size());
    return 0;
}

// ---- Components ---------------------------------------------------------------------------------

int kbn__eda_get_num_comps(int eda, int side, bool, int* count)
{
    KBN_GATE("kbn__eda_get_num_comps");
    kbn::Step* s = nullptr;
    if (!count || side < 0 || side > 1)
        return KBN_ERR_ARGS;
    // Inactive components are included in the count; kbn__eda_is_comp_active tells them apart.
    if (int status = edaStep(eda, &s))
        return status;
    *count = static_cast<int>(s->components[side].size());
    return 0;
}

int kbn__eda_is_comp_active(int eda, int side, int index, bool* active)
{
    KBN_GATE("kbn__eda_is_comp_active");
    kbn::Step* s = nullptr;
    const kbn::Component* c = nullptr;
    if (!active)
        return KBN_ERR_ARGS;
    if (int status = componentAt(eda, side, index, &s, &c))
        return status;
    *active = c->active;
    return 0;
}

int kbn__eda_get_comp(int eda, int side, int index, KbnComponentRec* comp)
{
    KBN_GATE("kbn__eda_get_comp");
    kbn::Step* s = nullptr;
    const kbn::Component* c = nullptr;
    if (!comp)
        return KBN_ERR_ARGS;
    if (int status = componentAt(eda, side, index, &s, &c))
        return status;
    // The record works as a key for the calls that take one: they read back side and index and
    // look the component up again.
    comp->side = side;
    comp->index = index;
    // Names are numbered top side first.
    comp->name_index = side == 0 ? index : static_cast<int>(s->components[0].size()) + index;
    comp->package = c->package;
    comp->feature = c->layerFeature;
    return 0;
}

int kbn__eda_name(int eda, int name_index, char* name)
{
    KBN_GATE("kbn__eda_name");
    kbn::Step* s = nullptr;
    if (!name)
        return KBN_ERR_ARGS;
    if (int status = edaStep(eda, &s))
        return status;
    // Undoes the numbering used by kbn__eda_get_comp. With 10 components on top, name index 12 is
    // position 2 on the bottom side.
    const int top = static_cast<int>(s->components[0].size());
    const int side = name_index < top ? 0 : 1;
    const int index = side == 0 ? name_index : name_index - top;
    // A negative name index falls into the top side above, so it has to be refused here before it
    // is used as a position.
    if (name_index < 0 || index >= static_cast<int>(s->components[side].size()))
        return KBN_ERR_ARGS;
    return kbn::copyText(name, KBN_NAME_SIZE, s->components[side][static_cast<size_t>(index)].name);
}

int kbn__eda_get_package_type(int eda, const KbnComponentRec* comp, char* type)
{
    KBN_GATE("kbn__eda_get_package_type");
    kbn::Step* s = nullptr;
    const kbn::Component* c = nullptr;
    if (!comp || !type)
        return KBN_ERR_ARGS;
    if (int status = componentAt(eda, comp->side, comp->index, &s, &c))
        return status;
    return kbn::copyText(type, KBN_NAME_SIZE, s->packages[static_cast<size_t>(c->package)].type);
}

int kbn__eda_get_comp_height(int eda, int side, int, int index, int* height)
{
    KBN_GATE("kbn__eda_get_comp_height");
    kbn::Step* s = nullptr;
    const kbn::Component* c = nullptr;
    if (!height)
        return KBN_ERR_ARGS;
    if (int status = componentAt(eda, side, index, &s, &c))
        return status;
    *height = mil(c->height);
    return 0;
}

int kbn__eda_get_pkg_pitch(int eda, int package, int* pitch)
{
    KBN_GATE("kbn__eda_get_pkg_pitch");
    const kbn::Package* p = nullptr;
    if (!pitch)
        return KBN_ERR_ARGS;
    if (int status = packageAt(eda, package, &p))
        return status;
    *pitch = mil(p->pitch);
    return 0;
}

int kbn__eda_get_pkg_lead_num(int eda, int package, int* count)
{
    KBN_GATE("kbn__eda_get_pkg_lead_num");
    const kbn::Package* p = nullptr;
    if (!count)
        return KBN_ERR_ARGS;
    if (int status = packageAt(eda, package, &p))
        return status;
    *count = p->leads;
    return 0;
}

int kbn__eda_get_attr(int eda, const KbnComponentRec* comp, int num, KbnAttrVal* value)
{
    KBN_GATE("kbn__eda_get_attr");
    kbn::Step* s = nullptr;
    const kbn::Component* c = nullptr;
    if (!comp || !value)
        return KBN_ERR_ARGS;
    if (int status = componentAt(eda, comp->side, comp->index, &s, &c))
        return status;
    const kbn::AttrDef* def = model().attr(num);
    if (!def)
        return KBN_ERR_ATTR;
    std::memset(value, 0, sizeof(KbnAttrVal));
    // Returning 0 with attr_num still -1 means the component has no value for this attribute. An
    // attribute the model does not know is an error instead.
    value->attr_num = -1;
    // Components use side numbers 0 and 1 while layers hold a side mask, so the number is
    // translated before the two are compared.
    const int top = comp->side == 0 ? KBN_SIDE_TOP : KBN_SIDE_BOTTOM;
    for (int id : s->layers) {
        const kbn::Layer& l = *model().layer(id);
        // A component's values sit on its feature in the component layer of its side. Layers of
        // another type or side, or too short to hold that feature, are passed over.
        if (l.type != KBN_LYR_COMPONENT || !(l.side & top) || c->layerFeature < 0 ||
            c->layerFeature >= static_cast<int>(l.features.size()))
            continue;
        if (const kbn::FeatureValue* v = l.features[static_cast<size_t>(c->layerFeature)].value(num)) {
            value->attr_num = num;
            value->type = def->rec.type;
            value->ival = v->ival;
            value->fval = v->fval;
        }
        // The first fitting layer decides, even if its feature lacks the value; later layers are
        // not searched.
        break;
    }
    return 0;
}

int kbn__eda_comp_limits(int eda, const KbnComponentRec* comp, KbnLimits* limits)
{
    KBN_GATE("kbn__eda_comp_limits");
    kbn::Step* s = nullptr;
    const kbn::Component* c = nullptr;
    if (!comp || !limits)
        return KBN_ERR_ARGS;
    if (int status = componentAt(eda, comp->side, comp->index, &s, &c))
        return status;
    const kbn::Package& p = s->packages[static_cast<size_t>(c->package)];
    // A quarter turn swaps the package's sides: 90, 270 and -90 all leave 90 here. The comparison
    // is exact, so 45 degrees keeps the unturned box.
    const bool turned = std::fmod(std::fabs(c->rotation), 180.0) == 90.0;
    // Half sizes around the component's position. A package 0.1 wide and 0.2 long, turned by 90
    // degrees, reaches 0.1 to each side in x and 0.05 in y.
    const double w = (turned ? p.length : p.width) / 2;
    const double h = (turned ? p.width : p.length) / 2;
    *limits = {c->x - w, c->y - h, c->x + w, c->y + h};
    return 0;
}

int kbn__eda_find_fid_info(int layer, int feature, int* side, int* index)
{
    KBN_GATE("kbn__eda_find_fid_info");
    kbn::Layer* l = nullptr;
    int i = -1;
    if (!side || !index)
        return KBN_ERR_ARGS;
    if (int status = featureOf(layer, feature, &l, &i))
        return status;
    const kbn::Feature& f = l->features[static_cast<size_t>(i)];
    // A feature without a valid component is not an error: both outputs become -1 and the status
    // is 0.
    const bool has = componentOf(*model().step(l->step), f) != nullptr;
    *side = has ? f.compSide : -1;
    *index = has ? f.compIndex : -1;
    return 0;
}

int kbn__eda_cad2mrk_lyrid(int layer, int* mapped)
{
    KBN_GATE("kbn__eda_cad2mrk_lyrid");
    kbn::Layer* l = nullptr;
    if (!mapped)
        return KBN_ERR_ARGS;
    if (int status = layerOf(layer, &l))
        return status;
    *mapped = -1;
    return 0;
}

// ---- Layer lists ------------------------------------------------------------------------------

int kbn__lst_lyr_stp_ids(int step, const char* pattern, int type_mask, int context_mask, int side_mask, int** ids,
                         int* count)
{
    KBN_GATE("kbn__lst_lyr_stp_ids");
    if (!pattern || !ids || !count)
        return KBN_ERR_ARGS;
    kbn::Step* s = model().step(step);
    if (!s)
        return model().entity(step) ? KBN_ERR_KIND : KBN_ERR_ID;
    // A mask of -1 accepts everything. It needs its own test because a value of 0 shares no bit
    // with any mask and would be rejected otherwise; a mask of 0 rejects everything.
    auto matches = [](int v, int mask) { return mask == -1 || (v & mask) != 0; };
    std::vector<int> found;
    for (int id : s->layers) {
        const kbn::Layer& l = *model().layer(id);
        if (matches(l.type, type_mask) && matches(l.context, context_mask) && matches(l.side, side_mask) &&
            kbn::globMatches(QString::fromLocal8Bit(pattern), QString::fromLocal8Bit(l.name)))
            found.push_back(id);
    }
    return allocIds(found, ids, count);
}

int kbn__lst_lyr_get_pol(int layer, int* polarity)
{
    KBN_GATE("kbn__lst_lyr_get_pol");
    kbn::Layer* l = nullptr;
    if (!polarity)
        return KBN_ERR_ARGS;
    if (int status = layerOf(layer, &l))
        return status;
    *polarity = l->polarity;
    return 0;
}

int kbn__lst_lyr_drill_ids(int layer, int type, int** ids, int* count)
{
    KBN_GATE("kbn__lst_lyr_drill_ids");
    kbn::Layer* l = nullptr;
    if (!ids || !count)
        return KBN_ERR_ARGS;
    if (int status = layerOf(layer, &l))
        return status;
    std::vector<int> found;
    for (int id : model().step(l->step)->layers) {
        const kbn::Layer& d = *model().layer(id);
        // The type is a mask, and the layer's row has to lie within the drill's span, both ends
        // included: a drill from row 2 to row 5 is listed for rows 2, 3, 4 and 5. A negative
        // drillFrom means no span.
        if ((d.type & type) && d.drillFrom >= 0 && d.drillFrom <= l->row && l->row <= d.drillTo)
            found.push_back(id);
    }
    return allocIds(found, ids, count);
}

int kbn__data_get_default_units(int id, int* units)
{
    KBN_GATE("kbn__data_get_default_units");
    if (!units)
        return KBN_ERR_ARGS;
    // Units are kept per job, so id is first traced to its job; a layer id works as well as the
    // job's own.
    const kbn::Job* j = model().jobOf(id);
    if (!j)
        return KBN_ERR_ID;
    *units = j->units;
    return 0;
}

// ---- Undo -------------------------------------------------------------------------------------

int kbn__data_undo_id(int id, int* undo_id)
{
    KBN_GATE("kbn__data_undo_id");
    if (!undo_id)
        return KBN_ERR_ARGS;
    // The id only has to exist; the number does not depend on which entity is asked about. After
    // two pushes it is 3, and asking again without a push gives 3 again.
    if (!model().entity(id))
        return KBN_ERR_ID;
    *undo_id = undoPushes + 1;
    return 0;
}

int kbn__data_undo_push(int layer, int, int, int mode, const void* rec)
{
    KBN_GATE("kbn__data_undo_push");
    kbn::Layer* l = nullptr;
    if (!rec || mode != 4)
        return KBN_ERR_ARGS;
    if (int status = layerOf(layer, &l))
        return status;
    // Counted only after every check has passed, so a refused push does not use up the number that
    // kbn__data_undo_id gave out.
    ++undoPushes;
    return 0;
}

int kbn__data_undo_count(void) { return undoPushes; }

} // extern "C"
