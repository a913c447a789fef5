// Entities, layer lists, layer filters and step queries.
#include <QString>

#include <cstring>

#include "model.h"

using kbn::failHere;
using kbn::model;

namespace {

// A mask of -1 accepts any value, even 0, which no other mask accepts. Otherwise one shared bit is
// enough: value 4 passes mask 6, since 4 & 6 is 4, but not mask 3. A mask of 0 accepts nothing.
bool matches(int value, int mask) { return mask == -1 || (value & mask) != 0; }

// All three masks must accept the layer; pass -1 for a property that does not matter.
bool layerMatches(const kbn::Layer& l, int typeMask, int contextMask, int sideMask)
{
    return matches(l.type, typeMask) && matches(l.context, contextMask) && matches(l.side, sideMask);
}

using FilterValue = std::pair<const char*, int>;
// Besides the layer types, a filter may name all copper layers at once.
const FilterValue CopperValue[] = {{"copper", KBN_LYR_COPPER}};
// "outer" is the union of two bits, so a filter with it accepts a layer on either outer side.
const FilterValue SideValues[] = {
    {"top", KBN_SIDE_TOP},
    {"bottom", KBN_SIDE_BOTTOM},
    {"inner", KBN_SIDE_INNER},
    {"none", KBN_SIDE_NONE},
    {"outer", KBN_SIDE_TOP | KBN_SIDE_BOTTOM},
};
// These words are compared without regard to case, like those of the other tables.
const FilterValue ContextValues[] = {{"board", KBN_CTX_BOARD}, {"misc", KBN_CTX_MISC}};
// Polarity values are stored as bits 1 (positive) and 2 (negative) in the filter.
const FilterValue PolarityValues[] = {{"positive", 1}, {"negative", 2}};

// The numbers are stored in the caller's filter between building and checking. None of them is 0,
// so a term that was merely zeroed is not taken for a valid one.
enum FilterKey { KeyType = 1, KeySide = 2, KeyContext = 3, KeyPolarity = 4, KeyName = 5 };

// The bits of the values by the tables' names, case ignored; false for a value no table names.
template <typename... Tables>
bool valueMask(const QStringList& values, int* mask, const Tables&... tables)
{
    *mask = 0;
    // The bits of all values are joined, which makes "top|bottom" accept either side. On a false
    // return the mask may be half built and must not be used.
    for (const QString& v : values) {
        bool found = false;
        // The search does not stop at a hit: every table is looked through, and each matching
        // entry adds its bits.
        const auto look = [&](const auto& table) {
            for (const FilterValue& entry : table)
                if (v.compare(QLatin1String(entry.first), Qt::CaseInsensitive) == 0) {
                    *mask |= entry.second;
                    found = true;
                }
        };
        (look(tables), ...);
        if (!found)
            return false;
    }
    return true;
}

int writeFlag(bool* flag, bool value)
{
    if (!flag)
        return KBN_ERR_ARGS;
    *flag = value;
    return 0;
}

// A layer is answered for its step: the module asks the design tests of the entity it works on.
int designKind(int stepId, int kind, bool* flag)
{
    if (!flag)
        return KBN_ERR_ARGS;
    // kinds holds the design kinds as bits, so a step may be of several kinds at once and each
    // test looks at its own bit.
    kbn::Step* s = model().stepOrLayerStep(stepId);
    if (!s)
        return KBN_ERR_ID;
    *flag = (s->kinds & kind) != 0;
    return 0;
}

} // namespace

// ---- Entities ---------------------------------------------------------------------------------

extern "C" int kbn__data_exists(int kind, const char* name, int parent, int, bool* exists, int* id)
{
    KBN_GATE("kbn__data_exists");
    if (!name || !exists || !id)
        return KBN_ERR_ARGS;
    auto& m = model();
    // The switch fixes what kind of entity the parent must be; -1 stands for no parent.
    int parentKind = -1;
    switch (kind) {
    case KBN_KIND_JOB:
        // A job has no parent, so the parent argument is neither checked nor compared.
        parentKind = -1;
        break;
    case KBN_KIND_STEP:
        parentKind = KBN_KIND_JOB;
        break;
    case KBN_KIND_LAYER:
    case KBN_KIND_CHECKLIST:
        parentKind = KBN_KIND_STEP;
        break;
    case KBN_KIND_ATTR_TABLE:
        parentKind = KBN_KIND_JOB;
        break;
    // Other kinds cannot be looked up by name through this call.
    default:
        return KBN_ERR_ARGS;
    }
    // The parent is checked before the outputs are touched, so a bad parent leaves them unchanged.
    if (parentKind >= 0) {
        const KbnEntity* p = m.entity(parent);
        if (!p)
            return KBN_ERR_ID;
        if (p->kind != parentKind)
            return KBN_ERR_KIND;
    }
    *exists = false;
    *id = -1;
    // The search begins at row 1, so row 0 is never reported. The comparison is exact, case
    // included, and the first hit ends the search. A name that is not found gives status 0 with
    // exists false and id -1.
    for (int i = 1; i < m.table.size(); ++i) {
        const KbnEntity& e = m.table[i];
        if (e.kind == kind && (parentKind < 0 || e.parent == parent) && std::strcmp(e.name, name) == 0) {
            *exists = true;
            *id = i;
            break;
        }
    }
    return 0;
}

extern "C" int kbn__data_id2name(int id, char* name)
{
    KBN_GATE("kbn__data_id2name");
    if (!name)
        return KBN_ERR_ARGS;
    const KbnEntity* e = model().entity(id);
    // The id may be of any kind in the entity table.
    if (!e)
        return KBN_ERR_ID;
    return kbn::copyText(name, KBN_NAME_SIZE, QByteArray(e->name));
}

extern "C" int kbn__data_getv(int id, KbnDataVal* values, int n)
{
    KBN_GATE("kbn__data_getv");
    if (!values || n < 0)
        return KBN_ERR_ARGS;
    auto& m = model();
    int featureLayer = -1;
    const bool feature = m.featureOfId(id, &featureLayer, nullptr);
    // For a feature e stays null, so the code below may use it only after the feature case is
    // dealt with.
    const KbnEntity* e = feature ? nullptr : m.entity(id);
    if (!feature && !e)
        return KBN_ERR_ID;
    // Values are written in turn; those before a failing entry stay written.
    for (int i = 0; i < n; ++i) {
        const char* key = values[i].name;
        void* dest = values[i].value;
        if (!key || !dest)
            return KBN_ERR_ARGS;
        // The caller must supply an int behind each numeric key and a buffer of KBN_NAME_SIZE
        // bytes behind "name", as the types cannot be checked here.
        auto writeInt = [dest](int v) { *static_cast<int*>(dest) = v; };
        if (std::strcmp(key, "kind") == 0) {
            writeInt(feature ? KBN_KIND_FEATURE : e->kind);
        } else if (std::strcmp(key, "parent") == 0) {
            writeInt(feature ? featureLayer : e->parent);
        } else if (feature) {
            // Features know just "kind" and "parent". This branch also shields the ones below,
            // which read e.
            return KBN_ERR_VALUE_NAME;
        } else if (std::strcmp(key, "name") == 0) {
            const int status = kbn::copyText(static_cast<char*>(dest), KBN_NAME_SIZE, QByteArray(e->name));
            if (status)
                return status;
        } else if (std::strcmp(key, "job_lstid") == 0 && e->kind == KBN_KIND_JOB) {
            // The condition has established that the id is a job, so the lookup is not tested. For
            // another kind of entity the key falls through to KBN_ERR_VALUE_NAME.
            writeInt(m.job(id)->layerList);
        } else if (std::strcmp(key, "units") == 0 && e->kind == KBN_KIND_JOB) {
            writeInt(m.job(id)->units);
        } else {
            return KBN_ERR_VALUE_NAME;
        }
    }
    return 0;
}

// ---- Layer lists --------------------------------------------------------------------------

extern "C" int kbn__lst_lyr_next_id(int step, int, int typeMask, int contextMask, int sideMask, int* cursor, char* name,
                                    int* lyrId)
{
    KBN_GATE("kbn__lst_lyr_next_id");
    if (!cursor || !lyrId)
        return KBN_ERR_ARGS;
    kbn::Step* s = model().step(step);
    if (!s)
        return model().entity(step) ? KBN_ERR_KIND : KBN_ERR_ID;
    // A negative cursor would turn into a huge index when cast to size_t.
    if (*cursor < 0)
        return KBN_ERR_ARGS;
    // The cursor is the index to look at next, so a walk starts with 0. If the match is at index
    // 2, the cursor becomes 3 and the next call goes on from there. A cursor at or past the end
    // skips the loop.
    for (size_t i = static_cast<size_t>(*cursor); i < s->layers.size(); ++i) {
        const kbn::Layer& l = *model().layer(s->layers[i]);
        if (!layerMatches(l, typeMask, contextMask, sideMask))
            continue;
        if (name) {
            // The name is copied before the id and cursor are set, so a failed copy does not move
            // the walk past this layer.
            const int status = kbn::copyText(name, KBN_NAME_SIZE, l.name);
            if (status)
                return status;
        }
        *lyrId = l.id;
        *cursor = static_cast<int>(i) + 1;
        return 0;
    }
    // The end of the walk is not an error: the status is 0 and the id is -1, so a caller's loop
    // must test the id.
    if (name)
        name[0] = '\0';
    *lyrId = -1;
    *cursor = static_cast<int>(s->layers.size());
    return 0;
}

extern "C" int kbn__lst_lyr_num(int stepOrList, int, int typeMask, int contextMask, int sideMask, int* count)
{
    KBN_GATE("kbn__lst_lyr_num");
    if (!count)
        return KBN_ERR_ARGS;
    auto& m = model();
    const KbnEntity* e = m.entity(stepOrList);
    if (!e)
        return KBN_ERR_ID;
    int n = 0;
    // A step is counted by its own layers, a layer list by the rows of the job's matrix, so the
    // two can give different numbers.
    if (e->kind == KBN_KIND_STEP) {
        for (int id : m.step(stepOrList)->layers)
            n += layerMatches(*m.layer(id), typeMask, contextMask, sideMask) ? 1 : 0;
    } else if (e->kind == KBN_KIND_LAYER_LIST) {
        // The parent of a layer list is its job. Matrix rows are not Layer objects, so the three
        // tests are written out instead of calling layerMatches.
        const kbn::Job* j = m.job(e->parent);
        for (const auto& row : j->matrix)
            n +=
                matches(row.type, typeMask) && matches(row.context, contextMask) && matches(row.side, sideMask) ? 1 : 0;
    } else {
        return KBN_ERR_KIND;
    }
    *count = n;
    return 0;
}

extern "C" int kbn__lst_lyr_get_side_by_lyrid(int layer, int* side)
{
    KBN_GATE("kbn__lst_lyr_get_side_by_lyrid");
    if (!side)
        return KBN_ERR_ARGS;
    kbn::Layer* l = model().layer(layer);
    // An id that exists but is no layer gives KBN_ERR_KIND, an unknown one KBN_ERR_ID.
    if (!l)
        return model().entity(layer) ? KBN_ERR_KIND : KBN_ERR_ID;
    *side = l->side;
    return 0;
}

extern "C" int kbn__lst_lyrid2lyr_struc(int layer, KbnLayerRec* rec, bool* found)
{
    KBN_GATE("kbn__lst_lyrid2lyr_struc");
    if (!rec || !found)
        return KBN_ERR_ARGS;
    kbn::Layer* l = model().layer(layer);
    *found = l != nullptr;
    // Unlike the neighbouring calls, this one answers an id that is no layer with status 0 and
    // found false, and leaves rec as it was.
    if (!l)
        return 0;
    // The record is built in a zeroed local and copied out whole, so no field keeps an old value
    // from the caller.
    KbnLayerRec r{};
    r.id = l->id;
    r.step = l->step;
    r.row = l->row;
    r.context = l->context;
    r.type = l->type;
    r.side = l->side;
    r.polarity = l->polarity;
    r.subtype = l->subtype;
    r.plated = l->plated ? 1 : 0;
    r.drill_type = l->drillType;
    r.drill_from = l->drillFrom;
    r.drill_to = l->drillTo;
    kbn::copyText(r.name, KBN_NAME_SIZE, l->name);
    *rec = r;
    return 0;
}

extern "C" int kbn__lst_lyr_drill_type(int layer, int* drillType)
{
    KBN_GATE("kbn__lst_lyr_drill_type");
    if (!drillType)
        return KBN_ERR_ARGS;
    kbn::Layer* l = model().layer(layer);
    if (!l)
        return model().entity(layer) ? KBN_ERR_KIND : KBN_ERR_ID;
    // The drill type has meaning for drill layers alone; any other layer gets an error of its own
    // and the output stays untouched.
    if (l->type != KBN_LYR_DRILL)
        return KBN_ERR_NOT_DRILL;
    *drillType = l->drillType;
    return 0;
}

extern "C" int kbn__lst_lyr_get_subtype(int layer, int* subtype)
{
    KBN_GATE("kbn__lst_lyr_get_subtype");
    if (!subtype)
        return KBN_ERR_ARGS;
    kbn::Layer* l = model().layer(layer);
    if (!l)
        return model().entity(layer) ? KBN_ERR_KIND : KBN_ERR_ID;
    *subtype = l->subtype;
    return 0;
}

extern "C" int kbn__lst_lyr_subtype_to_name(int subtype, char* name)
{
    KBN_GATE("kbn__lst_lyr_subtype_to_name");
    if (!name)
        return KBN_ERR_ARGS;
    // Just these two subtypes have names. Any other number is an argument error and leaves the
    // buffer unchanged.
    switch (subtype) {
    case KBN_SUBTYPE_COVERLAY:
        return kbn::copyText(name, KBN_NAME_SIZE, "coverlay");
    case KBN_SUBTYPE_COVERCOAT:
        return kbn::copyText(name, KBN_NAME_SIZE, "covercoat");
    default:
        return KBN_ERR_ARGS;
    }
}

// ---- Layer filters --------------------------------------------------------------------------

extern "C" int kbn__lst_filter_init_default(KbnLayerFilter* filter)
{
    KBN_GATE("kbn__lst_filter_init_default");
    if (!filter)
        return KBN_ERR_ARGS;
    // Zeroing leaves no terms, and a filter without terms accepts every layer.
    std::memset(filter, 0, sizeof(*filter));
    // The mark tells the other filter calls that the structure was initialised; without it they
    // return KBN_ERR_FILTER.
    filter->ready = 1;
    return 0;
}

extern "C" int kbn__lst_filter_from_text(const char* text, int, KbnLayerFilter* filter)
{
    KBN_GATE("kbn__lst_filter_from_text");
    if (!text || !filter)
        return KBN_ERR_ARGS;
    // The filter must have been through kbn__lst_filter_init_default first, although its old terms
    // are not kept.
    if (!filter->ready)
        return KBN_ERR_FILTER;
    // The new filter is built aside and stored at the end, so bad text leaves the caller's filter
    // as it was.
    KbnLayerFilter built{};
    built.ready = 1;
    const QString all = QString::fromLocal8Bit(text).trimmed();
    // Empty or blank text is valid and gives a filter without terms.
    if (!all.isEmpty()) {
        // Terms joined by "&" must all hold, values joined by "|" are alternatives. "type=copper &
        // side=top|bottom" gives two terms, the second with the bits of both sides.
        for (const QString& rawTerm : all.split('&')) {
            const QString term = rawTerm.trimmed();
            // A doubled, leading or trailing "&" leaves an empty term and fails the whole text.
            if (term.isEmpty())
                return KBN_ERR_FILTER;
            // The limit is tested before the next term is addressed, as the array has a fixed
            // length.
            if (built.num_terms == KBN_FILTER_TERMS)
                return KBN_ERR_FILTER;
            auto& t = built.terms[built.num_terms];
            const int eq = term.indexOf('=');
            // A term without "=" is a name pattern: "sig*" means the same as "name=sig*".
            // Otherwise the first "=" divides the term, and any later one belongs to the value.
            const QString key = eq < 0 ? QStringLiteral("name") : term.left(eq).trimmed().toLower();
            const QString value = eq < 0 ? term : term.mid(eq + 1).trimmed();
            QStringList values = value.split('|');
            for (QString& v : values)
                v = v.trimmed();
            // This catches an empty alternative, as in "top||bottom", and a missing value, as in
            // "side=".
            if (values.contains(QString()))
                return KBN_ERR_FILTER;
            bool ok = true;
            if (key == "type") {
                t.key = KeyType;
                // Two tables are searched, so the names of single layer types and "copper" may be
                // mixed in one term.
                ok = valueMask(values, &t.mask, kbn::LayerTypeNames, CopperValue);
            } else if (key == "side") {
                t.key = KeySide;
                ok = valueMask(values, &t.mask, SideValues);
            } else if (key == "context") {
                t.key = KeyContext;
                ok = valueMask(values, &t.mask, ContextValues);
            } else if (key == "polarity") {
                t.key = KeyPolarity;
                ok = valueMask(values, &t.mask, PolarityValues);
            } else if (key == "name") {
                t.key = KeyName;
                // The patterns are joined again after trimming, with the separator that
                // kbn__lst_filter_check_id splits at.
                const QByteArray patterns = values.join('|').toLocal8Bit();
                // The size must be strictly below the limit because the copy takes one byte more,
                // the terminator QByteArray keeps after its data.
                ok = patterns.size() < KBN_FILTER_PATTERN_SIZE;
                if (ok)
                    std::memcpy(t.patterns, patterns.constData(), static_cast<size_t>(patterns.size()) + 1);
            } else {
                ok = false;
            }
            if (!ok)
                return KBN_ERR_FILTER;
            // The term counts once it is complete; until then its slot is not part of the filter.
            ++built.num_terms;
        }
    }
    *filter = built;
    return 0;
}

extern "C" int kbn__lst_filter_check_id(int layer, const KbnLayerFilter* filter, int* result)
{
    KBN_GATE("kbn__lst_filter_check_id");
    if (!filter || !result)
        return KBN_ERR_ARGS;
    // The filter lies in the caller's memory, so the count is checked before it is used to index
    // the terms.
    if (!filter->ready || filter->num_terms < 0 || filter->num_terms > KBN_FILTER_TERMS)
        return KBN_ERR_FILTER;
    kbn::Layer* l = model().layer(layer);
    if (!l)
        return model().entity(layer) ? KBN_ERR_KIND : KBN_ERR_ID;
    bool accepted = true;
    // The terms are joined by "and", so the loop ends at the first one that rejects the layer.
    // Later terms are then not examined, not even for an unknown key.
    for (int i = 0; i < filter->num_terms && accepted; ++i) {
        const auto& t = filter->terms[i];
        switch (t.key) {
        case KeyType:
            accepted = (l->type & t.mask) != 0;
            break;
        case KeySide:
            accepted = (l->side & t.mask) != 0;
            break;
        case KeyContext:
            accepted = (l->context & t.mask) != 0;
            break;
        case KeyPolarity:
            // A layer is negative or else counts as positive. With "polarity=negative" the mask is
            // 2, so a positive layer gives 1 & 2 = 0 and is rejected.
            accepted = ((l->polarity == KBN_POL_NEGATIVE ? 2 : 1) & t.mask) != 0;
            break;
        case KeyName: {
            // Within a name term one matching pattern is enough, so the start value is reversed
            // here.
            accepted = false;
            const QString name = QString::fromUtf8(l->name);
            const QString patterns = QString::fromLocal8Bit(t.patterns);
            for (const QString& p : patterns.split('|'))
                accepted = accepted || kbn::globMatches(p, name);
            break;
        }
        default:
            // Reached for a key outside FilterKey, 0 included; result is then left unwritten.
            return KBN_ERR_FILTER;
        }
    }
    *result = accepted ? 1 : 0;
    return 0;
}

// ---- Steps --------------------------------------------------------------------------------

extern "C" int kbn__stp_is_microvia_design(int step, int, int, bool* flag)
{
    KBN_GATE("kbn__stp_is_microvia_design");
    // The two unnamed int arguments have no influence on the answer; this holds for the design
    // tests that follow as well.
    return designKind(step, kbn::KindMicrovia, flag);
}

extern "C" int kbn__stp_is_hdi_design(int step, int, int, bool* flag)
{
    KBN_GATE("kbn__stp_is_hdi_design");
    return designKind(step, kbn::KindHdi, flag);
}

extern "C" int kbn__stp_is_sqa_design(int step, int, int, bool* flag)
{
    KBN_GATE("kbn__stp_is_sqa_design");
    return designKind(step, kbn::KindSqa, flag);
}

extern "C" int kbn__stp_is_backdrill_design(int step, int, int, bool* flag)
{
    KBN_GATE("kbn__stp_is_backdrill_design");
    return designKind(step, kbn::KindBackdrill, flag);
}

extern "C" int kbn__stp_is_rigid_flex_design(int step, int, int, bool* flag)
{
    KBN_GATE("kbn__stp_is_rigid_flex_design");
    return designKind(step, kbn::KindRigidFlex, flag);
}

extern "C" int kbn__stp_is_mrk(int step, bool* flag)
{
    KBN_GATE("kbn__stp_is_mrk");
    // A parts library is held as one more design kind of the step.
    return designKind(step, kbn::KindPartsLibrary, flag);
}

extern "C" int kbn__stp_is_dfa(int step, int kind, bool* flag)
{
    KBN_GATE("kbn__stp_is_dfa");
    // kind chooses between two bits: 0 asks about the step's design, 1 about its parts library.
    // Other numbers are refused, not taken as true.
    if (kind != 0 && kind != 1)
        return KBN_ERR_ARGS;
    return designKind(step, kind == 0 ? kbn::KindDfa : kbn::KindDfaPartsLibrary, flag);
}

extern "C" int kbn__stp_is_lyr_plated(int layer, bool* flag)
{
    KBN_GATE("kbn__stp_is_lyr_plated");
    if (!flag)
        return KBN_ERR_ARGS;
    // This call takes the id of a layer, not of a step, despite its place among the step queries.
    kbn::Layer* l = model().layer(layer);
    if (!l)
        return model().entity(layer) ? KBN_ERR_KIND : KBN_ERR_ID;
    return writeFlag(flag, l->plated);
}

extern "C" int kbn__stp_get_dprp(int step, int propId, char* text, double* number, bool* valid)
{
    KBN_GATE("kbn__stp_get_dprp");
    // The text output may be null; number and valid are required.
    if (!number || !valid)
        return KBN_ERR_ARGS;
    // The property id is an index into the step's arrays, so it must be in range before they are
    // read.
    if (propId < 0 || propId >= KBN_DESIGN_PROPERTIES)
        return KBN_ERR_ARGS;
    kbn::Step* s = model().step(step);
    if (!s)
        return model().entity(step) ? KBN_ERR_KIND : KBN_ERR_ID;
    // A property that is not set is no error: the status is 0, valid is false, the number 0.0 and
    // the text empty. Callers must look at valid to tell this from a real zero.
    const bool isValid = s->designValid[propId];
    const double value = isValid ? s->designValue[propId] : 0.0;
    if (text) {
        // The text is written first, so a failed copy leaves number and valid untouched.
        const int status = kbn::copyText(text, KBN_VALUE_SIZE, isValid ? kbn::numberText(value) : QByteArray());
        if (status)
            return status;
    }
    *number = value;
    *valid = isValid;
    return 0;
}
