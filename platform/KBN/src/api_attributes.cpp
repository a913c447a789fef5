// Attribute definitions and the attribute values of entities and features.
#include <cstring>

#include "gen_base_low.h"
#include "model.h"

using kbn::failHere;
using kbn::model;

namespace {

// A mask of -1 accepts every definition; otherwise one shared bit is enough. With ent_mask 6, mask
// 2 fits and mask 1 does not, and a mask of 0 fits nothing.
bool fitsMask(const KbnAttrDef& d, int mask) { return mask == -1 || (d.ent_mask & mask) != 0; }

// The attribute table and the library job are two ids for the same set of definitions, so both are
// accepted.
bool isAttributeTable(int id)
{
    const auto& m = model();
    return id == m.attrTable || id == m.libraryJob;
}

// The values of a job, step or layer, with the entity-type bit its attributes need.
struct EntityValues {
    // Points into the model's own record of the entity; nothing here owns it.
    std::vector<kbn::Value>* values = nullptr;
    int bit = 0;
    // Asked by carriedDefinition which attributes it carries; without a job no attribute is found.
    kbn::Job* job = nullptr;
};

// Fails with KBN_ERR_ID for an unknown id and KBN_ERR_KIND for an entity that is no job, step or
// layer. The bit set here must match the kind, because carriedDefinition tests it against the
// definition's ent_mask.
int entityValues(int id, EntityValues* out)
{
    auto& m = model();
    const KbnEntity* e = m.entity(id);
    if (!e)
        return KBN_ERR_ID;
    switch (e->kind) {
    case KBN_KIND_JOB:
        out->values = &m.job(id)->values;
        out->bit = KBN_ENT_JOB;
        break;
    case KBN_KIND_STEP:
        out->values = &m.step(id)->values;
        out->bit = KBN_ENT_STEP;
        break;
    case KBN_KIND_LAYER:
        out->values = &m.layer(id)->values;
        out->bit = KBN_ENT_LAYER;
        break;
    default:
        return KBN_ERR_KIND;
    }
    out->job = m.jobOf(id);
    return 0;
}

// The definition of an attribute that the entity can carry.
int carriedDefinition(const EntityValues& ev, int num, const kbn::AttrDef** def)
{
    // An unknown number, a missing job, an attribute the job does not carry and one not meant for
    // this kind of entity all give the same error. *def is written only on success.
    const kbn::AttrDef* d = model().attr(num);
    if (!d || !ev.job || !ev.job->carries(num) || (d->rec.ent_mask & ev.bit) == 0)
        return KBN_ERR_ATTR;
    *def = d;
    return 0;
}

void defaultValue(const kbn::AttrDef& d, int* ival, double* fval, QByteArray* text)
{
    *ival = 0;
    *fval = 0.0;
    // All three outputs are cleared first, so the ones the type does not use hold zero or empty
    // text rather than the caller's old content.
    text->clear();
    switch (d.rec.type) {
    case KBN_ATTR_BOOL:
    case KBN_ATTR_INT:
        *ival = d.rec.int_default;
        break;
    // An option's value is its index in the option list, held in ival like booleans and integers.
    case KBN_ATTR_OPTION:
        *ival = d.rec.default_option;
        break;
    case KBN_ATTR_FLOAT:
        *fval = d.rec.float_default;
        break;
    case KBN_ATTR_TEXT:
        *text = d.textDefault;
        break;
    default:
        break;
    }
}

void fillValue(const kbn::AttrDef& d, int ival, double fval, const QByteArray& text, KbnAttrVal* v)
{
    // Old content is overwritten without being freed, so a record that still owns a text must go
    // through kbn__atr_val_free before it is filled again.
    std::memset(v, 0, sizeof(*v));
    v->attr_num = d.rec.num;
    v->type = d.rec.type;
    v->ival = ival;
    v->fval = fval;
    // Only text attributes get a copy, which then belongs to the caller and is released by
    // kbn__atr_val_free.
    v->text = d.rec.type == KBN_ATTR_TEXT ? gen__str_dup_fn(text.constData()) : nullptr;
}

// The value of an entity's attribute: its own, or the definition's default.
int entityValue(int entity, int num, const kbn::AttrDef** def, int* ival, double* fval, QByteArray* text)
{
    EntityValues ev;
    int status = entityValues(entity, &ev);
    if (status)
        return status;
    // The definition is checked before the values are searched, so *def is valid for both ways out
    // below.
    status = carriedDefinition(ev, num, def);
    if (status)
        return status;
    for (const kbn::Value& v : *ev.values)
        if (v.num == num) {
            *ival = v.ival;
            *fval = v.fval;
            *text = v.text;
            return 0;
        }
    // Having no own value is not an error: the caller gets the default and cannot tell it from a
    // stored value.
    defaultValue(**def, ival, fval, text);
    return 0;
}

// The size must be the real size of the caller's buffer; the exported functions pass a fixed one,
// so their callers have to provide that much.
int entityValueText(int entity, int num, int units, char* out, int size)
{
    if (!out)
        return KBN_ERR_ARGS;
    const kbn::AttrDef* def = nullptr;
    int ival = 0;
    double fval = 0.0;
    QByteArray text;
    int status = entityValue(entity, num, &def, &ival, &fval, &text);
    if (status)
        return status;
    QByteArray shown;
    status = kbn::valueText(*def, ival, fval, text, units, &shown);
    return status ? status : kbn::copyText(out, size, shown);
}

// Text of a value record; a text value without its own copy is a text index of the layer.
int recordText(int entity, const KbnAttrVal* value, int units, char* out)
{
    if (!value || !out)
        return KBN_ERR_ARGS;
    const kbn::AttrDef* def = model().attr(value->attr_num);
    if (!def)
        return KBN_ERR_ATTR;
    // The id may be an entity or a feature. For attributes other than text this check is its only
    // use, since the value comes from the record.
    if (!model().entity(entity) && !model().featureOfId(entity, nullptr, nullptr))
        return KBN_ERR_ID;
    QByteArray text;
    if (def->rec.type == KBN_ATTR_TEXT) {
        if (value->text) {
            text = value->text;
        } else {
            // A text index has meaning only within the texts of one layer, so any other id is
            // refused here, though it would do for a record with its own text.
            const kbn::Layer* l = model().layer(entity);
            if (!l)
                return KBN_ERR_KIND;
            // With three texts on the layer, indexes 0 to 2 pass and 3 is refused.
            if (value->ival < 0 || value->ival >= l->texts.size())
                return KBN_ERR_ARGS;
            text = l->texts[value->ival];
        }
    }
    QByteArray shown;
    const int status = kbn::valueText(*def, value->ival, value->fval, text, units, &shown);
    return status ? status : kbn::copyText(out, KBN_VALUE_SIZE, shown);
}

const kbn::AttrDef* definitionByName(const char* name)
{
    return name ? model().attr(model().attrNum(QByteArray(name))) : nullptr;
}

} // namespace

// ---- Definitions ------------------------------------------------------------------------------

extern "C" int kbn__atr_name2num(int table, const char* name, int mask, int* num)
{
    KBN_GATE("kbn__atr_name2num");
    if (!name || !num)
        return KBN_ERR_ARGS;
    if (!isAttributeTable(table))
        return model().entity(table) ? KBN_ERR_KIND : KBN_ERR_ID;
    // An unknown name or a mask that does not fit still returns 0, with *num set to -1, so callers
    // must check the number as well as the status.
    const kbn::AttrDef* d = definitionByName(name);
    *num = d && fitsMask(d->rec, mask) ? d->rec.num : -1;
    return 0;
}

extern "C" int kbn__atr_num(int entity, const char* name, int mask, int* num)
{
    KBN_GATE("kbn__atr_num");
    if (!name || !num)
        return KBN_ERR_ARGS;
    kbn::Job* job = model().jobOf(entity);
    if (!job)
        return model().entity(entity) || model().featureOfId(entity, nullptr, nullptr) ? KBN_ERR_KIND : KBN_ERR_ID;
    // Stricter than kbn__atr_name2num: the entity's job must also carry the attribute, otherwise
    // the number is -1.
    const kbn::AttrDef* d = definitionByName(name);
    *num = d && job->carries(d->rec.num) && fitsMask(d->rec, mask) ? d->rec.num : -1;
    return 0;
}

extern "C" int kbn__atr_num2attr(int table, int num, KbnAttrDef** def)
{
    KBN_GATE("kbn__atr_num2attr");
    if (!def)
        return KBN_ERR_ARGS;
    // The id only has to exist; whether its job carries the attribute is not checked.
    if (!model().entity(table) && !model().featureOfId(table, nullptr, nullptr))
        return KBN_ERR_ID;
    // The caller receives a pointer to the model's own record, not a copy. It must not be freed,
    // nor used after kbn::reset has dropped the definitions.
    kbn::AttrDef* d = const_cast<kbn::AttrDef*>(model().attr(num));
    if (!d)
        return KBN_ERR_ATTR;
    *def = &d->rec;
    return 0;
}

extern "C" int kbn__atr_next(int table, int, int entMask, int* position, KbnAttrDef** def)
{
    KBN_GATE("kbn__atr_next");
    if (!position || !def)
        return KBN_ERR_ARGS;
    auto& m = model();
    // Either table id walks the attributes of the library job; any other id walks those of the job
    // it belongs to.
    const kbn::Job* job = isAttributeTable(table) ? m.job(m.libraryJob) : m.jobOf(table);
    if (!job)
        return m.entity(table) ? KBN_ERR_KIND : KBN_ERR_ID;
    // The position is the last number returned, and -1 starts the walk. If only 1 and 3 fit,
    // successive calls give 1, 3 and then -1 with a null definition. A lower start would index
    // before the first definition.
    if (*position < -1)
        return KBN_ERR_ARGS;
    for (int num = *position + 1; num < static_cast<int>(m.attrs.size()); ++num) {
        kbn::AttrDef& d = *m.attrs[static_cast<size_t>(num)];
        if (job->carries(num) && fitsMask(d.rec, entMask)) {
            *position = num;
            *def = &d.rec;
            return 0;
        }
    }
    *position = -1;
    *def = nullptr;
    return 0;
}

extern "C" int kbn__atr_name2type(const char* name, bool* exists, int* type)
{
    KBN_GATE("kbn__atr_name2type");
    if (!name || !exists || !type)
        return KBN_ERR_ARGS;
    const kbn::AttrDef* d = definitionByName(name);
    *exists = d != nullptr;
    // For an unknown name *type keeps the caller's value, so *exists has to be read first.
    if (d)
        *type = d->rec.type;
    return 0;
}

extern "C" int kbn__atr_get_float_definition(const char* name, double* min, double* max, double* def, int* units)
{
    KBN_GATE("kbn__atr_get_float_definition");
    if (!name)
        return KBN_ERR_ARGS;
    const kbn::AttrDef* d = definitionByName(name);
    if (!d)
        return KBN_ERR_ATTR;
    if (d->rec.type != KBN_ATTR_FLOAT)
        return KBN_ERR_ATTR_TYPE;
    // Each output is optional; a null pointer skips it.
    if (min)
        *min = d->rec.float_min;
    if (max)
        *max = d->rec.float_max;
    if (def)
        *def = d->rec.float_default;
    if (units)
        *units = d->rec.units;
    return 0;
}

extern "C" int kbn__atr_get_opt_definition(const char* name, char*** options, int* count, char** current, int)
{
    KBN_GATE("kbn__atr_get_opt_definition");
    if (!name || !options || !count || !current)
        return KBN_ERR_ARGS;
    kbn::AttrDef* d = const_cast<kbn::AttrDef*>(definitionByName(name));
    if (!d)
        return KBN_ERR_ATTR;
    // The default option's number indexes optionPointers directly below, so it must lie within the
    // option list. The list and its strings stay owned by the definition.
    if (d->rec.type != KBN_ATTR_OPTION)
        return KBN_ERR_ATTR_TYPE;
    *options = d->optionPointers.data();
    *count = d->rec.num_options;
    *current = d->optionPointers[static_cast<size_t>(d->rec.default_option)];
    return 0;
}

extern "C" int kbn__atr_get_text_with_opts_definition(const char* name, int* minLen, int* maxLen, char** defaultText,
                                                      void*, void*, char*** texts, int* count, int* index)
{
    KBN_GATE("kbn__atr_get_text_with_opts_definition");
    if (!name)
        return KBN_ERR_ARGS;
    kbn::AttrDef* d = const_cast<kbn::AttrDef*>(definitionByName(name));
    if (!d)
        return KBN_ERR_ATTR;
    if (d->rec.type != KBN_ATTR_TEXT)
        return KBN_ERR_ATTR_TYPE;
    if (minLen)
        *minLen = 0;
    // One less than the value buffer, which leaves room for the terminating zero.
    if (maxLen)
        *maxLen = KBN_VALUE_SIZE - 1;
    if (defaultText)
        *defaultText = d->textDefault.data();
    // A text attribute without options gives a null list and a count of 0.
    if (texts)
        *texts = d->rec.num_options > 0 ? d->optionPointers.data() : nullptr;
    if (count)
        *count = d->rec.num_options;
    if (index)
        *index = d->rec.default_option;
    return 0;
}

extern "C" int kbn__atr_def2val(int entity, int num, KbnAttrVal* value)
{
    KBN_GATE("kbn__atr_def2val");
    if (!value)
        return KBN_ERR_ARGS;
    // The entity is only checked for existence; the value comes from the definition alone, even
    // where the entity has its own.
    if (!model().entity(entity) && !model().featureOfId(entity, nullptr, nullptr))
        return KBN_ERR_ID;
    const kbn::AttrDef* d = model().attr(num);
    if (!d)
        return KBN_ERR_ATTR;
    int ival = 0;
    double fval = 0.0;
    QByteArray text;
    defaultValue(*d, &ival, &fval, &text);
    fillValue(*d, ival, fval, text, value);
    return 0;
}

extern "C" int kbn__atr_get_val_str(int entity, const KbnAttrVal* value, char* text)
{
    KBN_GATE("kbn__atr_get_val_str");
    return recordText(entity, value, KBN_UNITS_NONE, text);
}

extern "C" int kbn__atr_get_val_str_by_units2(int entity, const KbnAttrVal* value, char* text, int convert, int units)
{
    KBN_GATE("kbn__atr_get_val_str_by_units2");
    // Without convert the units argument is ignored and the result equals that of
    // kbn__atr_get_val_str.
    return recordText(entity, value, convert ? units : KBN_UNITS_NONE, text);
}

extern "C" int kbn__atr_val_free(int, KbnAttrVal* value)
{
    KBN_GATE("kbn__atr_val_free");
    if (!value)
        return KBN_ERR_ARGS;
    gen__mem_free(value->text);
    // Clearing the pointer keeps the record from referring to freed memory, and number -1 marks it
    // as empty, as kbn__fatr_get_f does.
    value->text = nullptr;
    value->attr_num = -1;
    return 0;
}

// ---- Values of jobs, steps and layers -----------------------------------------------------------

namespace {

// The value record of an entity's attribute (its own value or the definition's default).
int entityValueRecord(int entity, int num, KbnAttrVal* value)
{
    const kbn::AttrDef* def = nullptr;
    int ival = 0;
    double fval = 0.0;
    QByteArray text;
    const int status = entityValue(entity, num, &def, &ival, &fval, &text);
    if (status)
        return status;
    // Reached only on success, so a failed call leaves the caller's record untouched.
    fillValue(*def, ival, fval, text, value);
    return 0;
}

} // namespace

extern "C" int kbn__etr_name2val(int entity, const char* name, KbnAttrVal* value)
{
    KBN_GATE("kbn__etr_name2val");
    if (!name || !value)
        return KBN_ERR_ARGS;
    // An unknown name is refused by carriedDefinition, after the entity has been checked, so a bad
    // entity id is reported first.
    return entityValueRecord(entity, model().attrNum(QByteArray(name)), value);
}

extern "C" int kbn__etr_get_val(int entity, int num, KbnAttrVal* value)
{
    KBN_GATE("kbn__etr_get_val");
    if (!value)
        return KBN_ERR_ARGS;
    return entityValueRecord(entity, num, value);
}

extern "C" int kbn__etr_get_val_str(int entity, int num, char* text)
{
    KBN_GATE("kbn__etr_get_val_str");
    return entityValueText(entity, num, KBN_UNITS_NONE, text, KBN_VALUE_SIZE);
}

extern "C" int kbn__etr_get_val_str_by_units(int entity, int num, char* text, int units)
{
    KBN_GATE("kbn__etr_get_val_str_by_units");
    return entityValueText(entity, num, units, text, KBN_VALUE_SIZE);
}

extern "C" int kbn__etr_get_str(int entity, int num, char* text, int units)
{
    KBN_GATE("kbn__etr_get_str");
    // The buffer must hold KBN_LONG_TEXT_SIZE bytes here, not KBN_VALUE_SIZE as in the two
    // functions above.
    return entityValueText(entity, num, units, text, KBN_LONG_TEXT_SIZE);
}

// ---- Values of features -------------------------------------------------------------------------

extern "C" int kbn__fatr_get_f(int layer, int, int feature, KbnAttrVal* values)
{
    KBN_GATE("kbn__fatr_get_f");
    if (!values)
        return KBN_ERR_ARGS;
    auto& m = model();
    kbn::Layer* l = m.layer(layer);
    if (!l)
        return m.entity(layer) ? KBN_ERR_KIND : KBN_ERR_ID;
    const int index = m.featureIndex(*l, feature);
    if (index < 0)
        return KBN_ERR_FEATURE;
    // The caller's array needs one record for each definition in the model, not just for those the
    // feature has.
    const size_t n = m.attrs.size();
    for (size_t i = 0; i < n; ++i) {
        std::memset(&values[i], 0, sizeof(KbnAttrVal));
        values[i].attr_num = -1;
    }
    for (const kbn::FeatureValue& v : l->features[static_cast<size_t>(index)].values) {
        // The attribute number is the array index: with five definitions and a single value for
        // number 3, values[3] is filled and the other four keep -1.
        KbnAttrVal& out = values[static_cast<size_t>(v.num)];
        out.attr_num = v.num;
        out.type = m.attrs[static_cast<size_t>(v.num)]->rec.type;
        // For a text attribute this is the index into the layer's texts. The record's text stays
        // null, which is how recordText knows to look it up.
        out.ival = v.ival;
        out.fval = v.fval;
    }
    return 0;
}

extern "C" int kbn__fatr_get_strs_by_units(int layer, const KbnAttrVal* value, int units, const char* name, int,
                                           char* text)
{
    KBN_GATE("kbn__fatr_get_strs_by_units");
    if (!value || !name || !text)
        return KBN_ERR_ARGS;
    auto& m = model();
    if (!m.layer(layer))
        return m.entity(layer) ? KBN_ERR_KIND : KBN_ERR_ID;
    const int num = m.attrNum(QByteArray(name));
    if (num < 0)
        return KBN_ERR_ATTR;
    // An empty record from kbn__fatr_get_f gives an empty text and success, but only after the
    // name has proved to be known.
    if (value->attr_num == -1)
        return kbn::copyText(text, KBN_VALUE_SIZE, QByteArray());
    // The record must belong to the named attribute, since recordText formats by the record's
    // number and never sees the name.
    if (value->attr_num != num)
        return KBN_ERR_ARGS;
    return recordText(layer, value, units, text);
}
