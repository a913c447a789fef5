/*
 * Looks up facts about components, pads, holes or layer features in rule tables and writes the
 * cells it gets back as feature attributes. The command reads its arguments, makes sure the rule
 * set is loaded, and runs the requested groups in the order given. Most groups follow one path:
 * find the layers, optionally clear what the table governs, build name/value pairs for an item,
 * query, and pass the answer to applyRuleValuesToFeature. The Ignore group instead turns a table
 * row into a feature filter and changes the whole selection at once, and the capped-via group uses
 * no table. A failing status travels up and ends the run, and changes already made are not rolled
 * back here. With highlighting on, changed layers are collected in a shared list and displayed at
 * the end.
 */
#include "zelk_dprsrun.h"

#include <QByteArray>

#include <cstddef>
#include <cstring>
#include <vector>

#include "LeadRulesSet.h"
#include "Units.h"
#include "gen_base_low.h"
#include "kbn_job_features.h"
#include "zelk_errors.h"
#include "zelk_hostservices.h"
#include "zelk_manager.h"

using ZELK::isPresent;

// ================================================================================================
// Attribute-assignment runs
//
// The `zelk_dprs_run` command looks the components and features of a step up in the
// classification set's attribute-assignment tables and writes the results as host attributes.
// ================================================================================================

namespace ZELK {

namespace {

// The union of the two masks below it: 0x40000000 | 0x20000000 = 0x60000000. It is used where an
// attribute may belong to either kind, as in applyRuleValueToAttribute.
constexpr int ComponentOrFeatureMask = 0x60000000;
constexpr int FeatureMask = 0x40000000;
constexpr int ComponentMask = 0x20000000;
constexpr int CopperMask = 7;
constexpr int SolderMaskMask = 8;
constexpr int ComponentLayerMask = 4096;
constexpr int DrillMask = 64;
constexpr int TopSide = 1;
constexpr int BottomSide = 2;
// These three are the term types whose value findConditionTermValue hands out as text. A term of
// another type is passed over as if the row did not have it.
constexpr int OptionListTerm = 1;
constexpr int TextTerm = 5;
constexpr int SymbolTerm = 9;
constexpr int ViaPadUsage = 1;
const char kStandardTable[] = "STANDARD";

// The number beside a name is what gets stored in the option attribute. Fiducial and Tooling both
// write .pad_usage but use different numbers (2 and 3 against 4), and neither uses ViaPadUsage, so
// clearing by these values leaves via pads alone.
const RuleOptionValue kFiducialOptions[] = {{"Local", 3}, {"Global", 2}};
const RuleOptionValue kKeepoutOptions[] = {{"FullArea", 0}, {"PinsOnly", 1}, {"PadsOnly", 2}};
const RuleOptionValue kToolingOptions[] = {{"Yes", 4}};

// One rule may feed several attributes: "Tooling" has two rows, and both are applied for a single
// cell. The fourth column must equal the length of the option array beside it.
// RuleAttributeRowCount has to be raised with a new row: too many rows do not compile, while too
// few would leave rows with null names that the loops over this table still visit.
const RuleAttributeRow kRuleAttributes[RuleAttributeRowCount] = {
    {"Fiducial", ".pad_usage", kFiducialOptions, 2},
    {"Test Point", ".test_point", nullptr, 0},
    {"No Trace Under", ".no_trace_under", nullptr, 0},
    {"No Text Under", ".no_text_under", nullptr, 0},
    {"No Copper Under", ".no_copper_shape_under", nullptr, 0},
    {"No TP Under", ".no_tp_under", nullptr, 0},
    {"No Uncapped Via Under", ".no_uncap_via_under", nullptr, 0},
    {"No Hole Under", ".no_hole_under", nullptr, 0},
    {"No Component on Other Side", ".otherside_keepout", kKeepoutOptions, 3},
    {"Shield", ".is_shield", nullptr, 0},
    {"Component Ignore", ".comp_ignore", nullptr, 0},
    {"Component Ignore Spacing", ".comp_ign_spacing", nullptr, 0},
    {"Shadowed", ".is_shadowed", nullptr, 0},
    {"Label Clearance", ".label_clearance", nullptr, 0},
    {"Fiducial#", ".num_local_fiducials", nullptr, 0},
    {"Center Fiducial Required", ".center_fiducial", nullptr, 0},
    {"Fiducial Distance", ".local_fiducial_dist", nullptr, 0},
    {"Tooling", ".pad_usage", kToolingOptions, 1},
    {"Tooling", ".tooling_hole", nullptr, 0},
    {"Mounting", ".mount_hole", nullptr, 0},
    {"Ignore", ".feature_ignore", nullptr, 0},
};

// Both members are bit masks, so the entries of several layer types can be combined with OR, as
// layersForLayerType does for a row without a layer type.
struct LayerTypeMasks {
    int types;
    int sides;
};

// The lookup maps of translated catalog texts, made on first use (the catalog is the host's and
// is ready only once the library is loaded).
struct DprsMaps {
    QList<QPair<QString, LayerTypeMasks>> layerTypes;
    QList<QPair<QString, int>> featureTypes;
    QList<QPair<QString, int>> units;
    QList<QPair<QString, QString>> ignore;
};

const DprsMaps& dprsMaps()
{
    // The initializer runs once per process, so the texts keep the language they had at the first
    // call. Rows are later matched against these translated texts, not against the English ones.
    static const DprsMaps maps = [] {
        auto text = [](int id, const char* english) { return catalogText("zelk_proxy", id, english); };
        DprsMaps m;
        // The two copper entries share type mask 7 and differ only in their sides: 3 is TopSide |
        // BottomSide, 4 is the remaining inner bit. The other entries take all four side bits, 15.
        m.layerTypes = {{text(60, "Drill"), {64, 15}},        {text(59, "Copper inner"), {7, 4}},
                        {text(58, "Copper outer"), {7, 3}},   {text(57, "Solder mask"), {8, 15}},
                        {text(56, "Solder paste"), {32, 15}}, {text(55, "Silk screen"), {16, 15}}};
        // The numbers are positions in the types array of KbnFeatureFilter, set by
        // makeIgnoreFeatureFilter.
        m.featureTypes = {{text(65, "Pad"), 1}, {text(64, "Arc"), 3}, {text(63, "Line"), 0}};
        m.units = {{text(69, "Imperial"), 0}, {text(68, "Metric"), 1}};
        m.ignore = {{text(72, "ignore"), QStringLiteral(".feature_ignore")}};
        return m;
    }();
    return maps;
}

// Linear search with an exact, case-sensitive match; null when the key is missing. The pointer
// refers into the map itself, so the map must outlive it, which holds for the static maps passed
// here.
template <typename T>
const T* lookup(const QList<QPair<QString, T>>& map, const QString& key)
{
    for (const auto& entry : map)
        if (entry.first == key)
            return &entry.second;
    return nullptr;
}

SingleToneManager* facade() { return SingleToneManager::GetInstance(); }

// The answer is a list of (rule name, cell text) pairs for the facts passed in. It is emptied
// before the query, so a reused list cannot carry over the cells of an earlier item.
int queryDprsTable(int type, const char* set, const RulePairList& pairs, RulePairList* results)
{
    results->clear();
    ZELK_STATUS(
        facade()->readRuleTable(type, QString::fromUtf8(set), pairs, *results, QString::fromLatin1(kStandardTable)));
    return 0;
}

// A value record naming the attribute, with the flag word that makes the library take it.
struct AttrValueRecord {
    KbnAttrValRec rec{};
    explicit AttrValueRecord(int num)
    {
        rec.attr_num = num;
        rec.flag = 1;
    }
};
static_assert(offsetof(KbnAttrValRec, flag) == 8000, "the flag word sits at byte 8000");

// The module-wide sorted index lists of the groups: made on first use, emptied on each later one.
int sortedList(KbnSortedList** list, int initial, int grow)
{
    // The list is created only on the first use; afterwards the same object is emptied and
    // refilled, which avoids an allocation per component or pad. A caller must therefore have
    // finished with the old contents before asking for the list again.
    if (!*list)
        ZELK_STATUS(kbn__sil_create(initial, grow, list));
    else
        ZELK_STATUS(kbn__sil_clear(*list));
    return 0;
}
// The lists are separate because their uses nest: applyRulesToComponentPad walks componentPadList
// while its filter refills netList through countNetFeatures. One common list would be emptied in
// the middle of the walk. They are plain globals without locking, so two runs must not overlap.
KbnSortedList* componentPadList = nullptr;
KbnSortedList* netList = nullptr;
KbnSortedList* cappedViaList = nullptr;

int featureValue(int layer, int feature, int num, KbnAttrVal* value)
{
    // An attr_num below zero tells callers that the feature does not carry the attribute. Setting
    // it first gives that same answer when the attribute number itself is negative, without a host
    // call.
    value->attr_num = -1;
    if (num < 0)
        return 0;
    // The host fills one slot per attribute number, so the value wanted is simply the slot at num.
    // The buffer needs the full KBN_MAX_ATTRIBUTES entries even though a single one is used.
    std::vector<KbnAttrVal> values(KBN_MAX_ATTRIBUTES);
    ZELK_STATUS(kbn__fatr_get_f(layer, -1, feature, values.data()));
    *value = values[static_cast<size_t>(num)];
    return 0;
}

// The first layer of the masks on a side, read; -1 when there is none.
int firstLayer(int step, int typeMask, int side, int* layer)
{
    int cursor = 0;
    *layer = -1;
    ZELK_STATUS(kbn__lst_lyr_next_id(step, 0, typeMask, -1, side, &cursor, nullptr, layer));
    // The features are read here because the callers go on to walk the layer or set attributes on
    // it.
    if (*layer != -1)
        ZELK_STATUS(kbn__f_read(*layer, 0));
    return 0;
}

// Takes over the host's array: the ids are copied out and the array is freed, so the caller must
// not use the pointer again until the host has filled it anew.
QList<int> idList(int* ids, int count)
{
    QList<int> out;
    for (int i = 0; i < count; ++i)
        out << ids[i];
    gen__mem_free(ids);
    return out;
}

// Clears only the attributes whose rules occur in this table of this set; attributes governed by
// other tables stay. A layer of -1 may be passed and is skipped by clearDprsAttributes.
int clearTableAttributes(int tableType, const char* set, std::initializer_list<int> layers)
{
    QStringList names;
    ZELK_STATUS(attributeNamesOfDprsTable(tableType, QString::fromUtf8(set), &names));
    for (int layer : layers)
        ZELK_STATUS(clearDprsAttributes(layer, names));
    return 0;
}

} // namespace

const RuleAttributeRow* ruleAttributeTable() { return kRuleAttributes; }

// ---- Writing rule values ----------------------------------------------------------------------

bool parseFloatAttributeValue(const QString& text, float* value, int units)
{
    // A "pix" cell is a whole count converted to the attribute's unit code. For example
    // "20320000pix" gives 2.0 for code 0, 50.8 for code 1, 2000 for code 2 and 50800 for code 3.
    // Another code is refused, and on refusal the caller's value stays untouched.
    if (text.toLower().endsWith(QLatin1String("pix"))) {
        bool ok = false;
        // Only the three suffix letters are cut off. Blanks left around the number are ignored by
        // the conversion, so "100 pix" works, while "1.5pix" is refused because the count must be
        // an integer.
        const qlonglong n = text.left(text.size() - 3).toLongLong(&ok);
        if (!ok)
            return false;
        const double pix = static_cast<double>(n);
        double v = 0.0;
        switch (units) {
        case 0:
            v = pix / 10160000.0;
            break;
        case 1:
            v = pix * 25.4 / 10160000.0;
            break;
        case 2:
            v = pix / 10160000.0 * 1000.0;
            break;
        case 3:
            v = pix * 25.4 / 10160000.0 * 1000.0;
            break;
        default:
            return false;
        }
        *value = static_cast<float>(v);
        return true;
    }
    bool ok = false;
    // A number without the suffix is taken to be in the attribute's own units already and is not
    // converted. The parse uses the C locale, so the decimal sign is a point.
    const float v = text.toFloat(&ok);
    if (ok)
        *value = v;
    return ok;
}

// Writes one table cell to one attribute, converting the text according to the type the attribute
// has on this layer. An attribute that the layer does not know, or a cell that does not fit the
// type, leaves the feature as it is with status 0 and changed false, so one bad cell does not end
// the run.
int applyRuleValueToAttribute(int layer, int feature, const char* attribute, const QPair<QString, QString>& pair,
                              int optionIndex, bool* changed)
{
    *changed = false;
    int num = -1;
    ZELK_STATUS(kbn__atr_num(layer, attribute, ComponentOrFeatureMask, &num));
    if (num < 0)
        return 0;
    KbnAttrDef* elem = nullptr;
    ZELK_STATUS(kbn__atr_num2attr(layer, num, &elem));
    ZELK_CHECK_PTR(elem);
    const QByteArray value = pair.second.toLocal8Bit();
    const QByteArray rule = pair.first.toLocal8Bit();
    // Returns 0 so that a misfit can be logged and skipped in one statement. The formats must take
    // exactly three strings, in the order value, rule, attribute.
    auto warn = [&](const char* format) {
        gen__log_write("WARNING", format, value.constData(), rule.constData(), attribute);
        return 0;
    };
    AttrValueRecord record(num);
    switch (elem->type) {
    case KBN_ATTR_BOOL:
        // "No" is expressed by removing the attribute, not by storing 0. It counts as a change
        // even if the feature did not carry the attribute, because the delete call does not tell
        // the difference here.
        if (pair.second.compare(QLatin1String("No"), Qt::CaseInsensitive) == 0) {
            ZELK_STATUS(kbn__fatr_del_f(layer, num, feature, 0));
            *changed = true;
            return 0;
        }
        if (pair.second.compare(QLatin1String("Yes"), Qt::CaseInsensitive) != 0)
            return warn("Value <%s> of rule <%s> does not fit boolean attribute %s\n");
        record.rec.ival = 1;
        break;
    case KBN_ATTR_TEXT:
        // Text is stored as an index into the layer's texts, so the string is first turned into an
        // index. Reading it back needs the reverse call on the same layer, as holePairs does with
        // kbn__fatr_ind2txt.
        ZELK_STATUS(kbn__fatr_txt2ind(layer, value.constData(), &record.rec.ival));
        break;
    case KBN_ATTR_OPTION:
        // The index is -1 when the cell matches none of the row's options, and also for a row of
        // kRuleAttributes that lists no options.
        if (optionIndex < 0)
            return warn("Value <%s> of rule <%s> does not fit options of attribute %s\n");
        record.rec.ival = optionIndex;
        break;
    case KBN_ATTR_INT: {
        bool ok = false;
        record.rec.ival = pair.second.toInt(&ok);
        if (!ok)
            return warn("Illegal integer value <%s> of rule <%s> cannot be assigned to attribute %s\n");
        break;
    }
    case KBN_ATTR_FLOAT:
        // elem->units decides the scale of a "pix" value, so the same cell can store different
        // numbers for attributes defined in different units.
        if (!parseFloatAttributeValue(pair.second, &record.rec.fval, elem->units))
            return warn("Illegal float value <%s> of rule <%s> cannot be assigned to attribute %s\n");
        break;
    default:
        // An attribute type outside the five handled above is reported as an internal error and
        // stops the run, unlike a bad cell, since no table content can cause it.
        ZELK_CHECK_AS(false, "elem->type != elem->type", StatusInternal);
    }
    ZELK_STATUS(kbn__fatr_set_f(layer, &record.rec, feature, 0, 0));
    *changed = true;
    return 0;
}

// Applies a query's cells to one feature. Rule names are compared without regard to case, and a
// name that has no row in kRuleAttributes is silently passed over. The feature is selected at most
// once, after all cells are written, and only if at least one of them changed it.
int applyRuleValuesToFeature(const RulePairList& pairs, bool select, int layer, int feature, bool* changed)
{
    *changed = false;
    int changes = 0;
    for (const auto& pair : pairs) {
        // The loop does not stop at the first match, because a rule can have more than one row.
        // "Tooling" with "Yes" is tried first as option 4 on .pad_usage and then as the value of
        // .tooling_hole.
        for (const RuleAttributeRow& row : kRuleAttributes) {
            if (pair.first.compare(QLatin1String(row.rule), Qt::CaseInsensitive) != 0)
                continue;
            // Stays -1 unless the cell names one of the row's options. Zero is a real result:
            // "FullArea" gives 0, so the tests on it must compare with less than zero.
            int index = -1;
            if (row.optionCount > 0) {
                for (int i = 0; i < row.optionCount; ++i) {
                    if (pair.second.compare(QLatin1String(row.options[i].name), Qt::CaseInsensitive) == 0) {
                        index = row.options[i].value;
                        break;
                    }
                }
            }
            // A blank or "-" cell gives no value, whatever the attribute's type.
            const QString trimmed = pair.second.trimmed();
            if (index < 0 && (trimmed.isEmpty() || trimmed == QLatin1String("-")))
                continue;
            bool one = false;
            ZELK_STATUS(applyRuleValueToAttribute(layer, feature, row.attribute, pair, index, &one));
            changes += one ? 1 : 0;
        }
    }
    // The changed flag covers the whole feature: one successful cell is enough, even if other
    // cells were refused with a warning.
    if (changes > 0) {
        *changed = true;
        if (select)
            ZELK_STATUS(kbn__f_select(layer, feature, 1));
    }
    return 0;
}

// Returns the text of the first term with exactly this name and an accepted type; a term with the
// same name but another type does not end the search. An invalid QVariant means the row has no
// such condition, which callers treat differently from a condition that is present with an empty
// text.
QVariant findConditionTermValue(const QList<UlmarGenerics::Term*>& terms, const QString& name)
{
    for (const UlmarGenerics::Term* term : terms) {
        if (!term || term->getName() != name)
            continue;
        const int type = term->getTermType();
        if (type == OptionListTerm || type == TextTerm || type == SymbolTerm)
            return QVariant(term->getStrValue());
    }
    return QVariant();
}

// Turns a row's rules into (attribute, value) pairs, for instance (".feature_ignore", "Yes").
// Blank cells are dropped, so a row with nothing filled in gives an empty list and
// assignIgnoreAttributes skips it.
RulePairList ignoreAttributePairs(const QList<UlmarGenerics::LeadRule*>& rules)
{
    // The Ignore table's rule column is an option list ("Yes"/"No"): option and text rules both count,
    // and the column is found whatever its letter case.
    RulePairList pairs;
    for (const UlmarGenerics::LeadRule* rule : rules) {
        if (!rule || (rule->getTermType() != TextTerm && rule->getTermType() != OptionListTerm))
            continue;
        for (const auto& entry : dprsMaps().ignore) {
            if (rule->getName().compare(entry.first, Qt::CaseInsensitive) != 0)
                continue;
            const QString value = rule->getStrValue().trimmed();
            if (!value.isEmpty())
                pairs << qMakePair(entry.second, value);
            break;
        }
    }
    return pairs;
}

// Gives the ids of the step's layers that an Ignore row applies to. A host failure is recorded and
// answered with an empty list, which makes the caller skip the row and go on with the next one.
QList<int> layersForLayerType(int step, const QList<UlmarGenerics::Term*>& terms)
{
    const QVariant value = findConditionTermValue(terms, QStringLiteral("Layer type"));
    LayerTypeMasks masks{0, 0};
    if (value.isValid()) {
        if (const LayerTypeMasks* found = lookup(dprsMaps().layerTypes, value.toString()))
            masks = *found;
    } else {
        // A row without a layer type means all listed types, so the masks are joined: 64 | 7 | 8 |
        // 32 | 16 = 127 for the types and 15 | 4 | 3 = 15 for the sides.
        for (const auto& entry : dprsMaps().layerTypes) {
            masks.types |= entry.second.types;
            masks.sides |= entry.second.sides;
        }
        // The joined masks must be non-zero and stay within thirteen type bits (8191) and four
        // side bits (15) before they go to the host.
        if (masks.types == 0 || masks.types > 8191 || masks.sides == 0 || masks.sides > 15)
            return {};
    }
    int* ids = nullptr;
    int count = 0;
    if (ZELK_RECORD(kbn__lst_lyr_stp_ids(step, "*", masks.types, 1, masks.sides, &ids, &count)) != 0 || count == 0) {
        gen__mem_free(ids);
        return {};
    }
    QList<int> layers;
    for (int i = 0; i < count; ++i) {
        int polarity = 0;
        // If the polarity of one layer cannot be read, the whole list is given up and not returned
        // in part, so the row is applied to all its layers or to none.
        if (ZELK_RECORD(kbn__lst_lyr_get_pol(ids[i], &polarity)) != 0) {
            gen__mem_free(ids);
            return {};
        }
        // Layers with polarity 1 are left out, so an Ignore row does not touch them even when
        // their type and side match.
        if (polarity != 1)
            layers << ids[i];
    }
    gen__mem_free(ids);
    return layers;
}

// ---- Layer sets, undo and the modified layers -----------------------------------------------------

int outerCopperLayers(int step, int* top, int* bottom)
{
    ZELK_STATUS(firstLayer(step, CopperMask, TopSide, top));
    ZELK_STATUS(firstLayer(step, CopperMask, BottomSide, bottom));
    return 0;
}

// Finds the component layer of both sides and replaces it with the layer the host maps it to, if
// there is one; otherwise the layer found stays. A side without a component layer gives -1.
int componentLayers(int step, int* top, int* bottom)
{
    for (int* layer : {top, bottom}) {
        // The address tells which side is being handled, so the two output pointers must be
        // different variables.
        ZELK_STATUS(firstLayer(step, ComponentLayerMask, layer == top ? TopSide : BottomSide, layer));
        if (*layer == -1)
            continue;
        int mapped = -1;
        ZELK_STATUS(kbn__eda_cad2mrk_lyrid(*layer, &mapped));
        if (mapped != -1)
            *layer = mapped;
    }
    return 0;
}

// Collects the drill layers that reach both outer copper layers, by intersecting the two lists.
// With {5, 6, 9} for the top and {6, 9, 12} for the bottom the result is {6, 9}, in the order of
// the top list. Without outer copper the result is empty.
int throughDrillLayers(int step, QList<int>* layers)
{
    layers->clear();
    int top = -1;
    int bottom = -1;
    ZELK_STATUS(outerCopperLayers(step, &top, &bottom));
    if (top == -1 && bottom == -1)
        return 0;
    int* ids = nullptr;
    int count = 0;
    ZELK_STATUS(kbn__lst_lyr_drill_ids(top != -1 ? top : bottom, DrillMask, &ids, &count));
    const QList<int> first = idList(ids, count);
    // With outer copper on one side only there is nothing to intersect, so the drills of that side
    // are all taken.
    if (top == -1 || bottom == -1) {
        *layers = first;
        return 0;
    }
    ZELK_STATUS(kbn__lst_lyr_drill_ids(bottom, DrillMask, &ids, &count));
    const QList<int> second = idList(ids, count);
    for (int id : first) {
        if (!second.contains(id))
            continue;
        ZELK_STATUS(kbn__f_read(id, 0));
        layers->append(id);
    }
    return 0;
}

// Saves the layers that the component, pad and hole groups write to: outer copper, component and
// through-drill layers. It has to run before the first assignment, or the record would hold
// changed data. A negative id or an id without a step is accepted and does nothing.
int pushUndoForDprs(int id)
{
    if (id < 0)
        return 0;
    int step = -1;
    ZELK_STATUS(zelk__proxy_get_stpid(id, &step));
    if (step == -1)
        return 0;
    // A single undo id is fetched and used for all the layers pushed below, which ties them
    // together as one entry.
    int undoId = -1;
    ZELK_STATUS(kbn__data_undo_id(id, &undoId));
    int copper[2] = {-1, -1};
    int components[2] = {-1, -1};
    QList<int> drills;
    ZELK_STATUS(outerCopperLayers(step, &copper[0], &copper[1]));
    ZELK_STATUS(componentLayers(step, &components[0], &components[1]));
    ZELK_STATUS(throughDrillLayers(step, &drills));
    QList<int> layers{copper[0], copper[1], components[0], components[1]};
    layers << drills;
    const char record[40] = {};
    for (int layer : layers)
        if (layer != -1)
            ZELK_STATUS(kbn__data_undo_push(layer, id, undoId, 4, record));
    return 0;
}

// Adds a layer once; a repeated one is found by the scan and ignored. A null list or null array
// means nobody is collecting, which is the case when highlighting is off.
void addModifiedLayer(int layer, DprsModifiedLayers* list)
{
    if (!list || !list->ids)
        return;
    for (int i = 0; i < list->count; ++i)
        if (list->ids[i] == layer)
            return;
    // A free slot holds -1, while the slot after the last one holds 0. For three layers the array
    // starts as -1, -1, -1, 0, so at count 3 the test fails and nothing is written past the end.
    if (list->ids[list->count] == -1)
        list->ids[list->count++] = layer;
}

// ---- Overwrite --------------------------------------------------------------------------------

int attributeNamesOfDprsTable(int tableType, const QString& set, QStringList* names)
{
    names->clear();
    QStringList rules;
    facade()->getDprsRuleNames(rules, tableType, set);
    // Walking kRuleAttributes and not the table's rules drops rules that have no attribute. An
    // attribute can be listed twice: a table with both Fiducial and Tooling yields .pad_usage two
    // times, and the second clearing then finds nothing left.
    for (const RuleAttributeRow& row : kRuleAttributes)
        if (rules.contains(QLatin1String(row.rule)))
            names->append(QLatin1String(row.attribute));
    return 0;
}

// Removes the named attributes from a layer. For an option attribute only the values listed in
// kRuleAttributes go. For .pad_usage both rows match, so 3 and 2 are removed, then 4, while a via
// pad's value 1 survives. For a row without options the attribute is removed whatever its value.
int clearDprsAttributes(int layer, const QStringList& names)
{
    if (layer == -1)
        return 0;
    for (const QString& name : names) {
        const QByteArray attribute = name.toLatin1();
        for (const RuleAttributeRow& row : kRuleAttributes) {
            if (name != QLatin1String(row.attribute))
                continue;
            QList<int> options;
            for (int i = 0; i < row.optionCount; ++i)
                options << row.options[i].value;
            ZELK_STATUS(removeAttributeFromLayer(layer, attribute.constData(), row.optionCount ? &options : nullptr));
        }
    }
    return 0;
}

// Works in two passes: the walk collects the features that carry the attribute, and one global
// call then deletes it from all of them. With options given, a feature counts only if its current
// value is among them; null options accept any value.
int removeAttributeFromLayer(int layer, const char* attribute, const QList<int>* options)
{
    int num = -1;
    ZELK_STATUS(kbn__atr_num(layer, attribute, ComponentOrFeatureMask, &num));
    if (num < 0)
        return 0;
    KbnIndList list{};
    ZELK_STATUS(kbn__f_ind_init(&list));
    // The work sits in a lambda so that a failing status leaves only the lambda, and the index
    // list is still released below.
    auto run = [&]() -> int {
        int cursor = -1;
        for (;;) {
            int index = -1;
            ZELK_STATUS(kbn__f_find_next_ind(layer, &cursor, &index));
            if (index < 0)
                break;
            KbnAttrVal value{};
            ZELK_STATUS(featureValue(layer, index, num, &value));
            if (value.attr_num < 0 || (options && !options->contains(value.ival)))
                continue;
            ZELK_STATUS(kbn__f_ind_add(&list, index));
        }
        if (list.count > 0)
            ZELK_STATUS(kbn__fglobal_delete_atr(layer, 2, 0, &list, attribute, nullptr));
        return 0;
    };
    // The status of the walk is checked before that of the release, so the first cause is reported
    // if both fail. The release itself happens in either case.
    const int status = run();
    const int term = kbn__f_ind_term(&list);
    ZELK_STATUS(status);
    ZELK_STATUS(term);
    return 0;
}

// ---- Components and pads ----------------------------------------------------------------------

namespace {

using PadFilter = int (*)(int layer, const KbnFeature* pad, int handle, int net, bool* accepted);

// The low four bits of the flags hold the feature kind; the bits above carry other data, so the
// mask is needed before comparing.
bool isPad(const KbnFeature* feature) { return (feature->flags & 0xf) == KBN_FEAT_PAD; }

// Counts the features on one net within the connectivity data of the handle. A missing handle or
// net gives 0, not an error, and the two pad filters below draw opposite conclusions from that 0.
int countNetFeatures(int handle, int net, int* count)
{
    *count = 0;
    if (handle < 0 || net < 0)
        return 0;
    ZELK_STATUS(sortedList(&netList, 100, 100));
    KbnFcgFilter filter{};
    filter.kind = KBN_FCG_NET;
    filter.net = net;
    filter.flag = 1;
    ZELK_STATUS(kbn__fcg_filter(handle, &filter, netList));
    ZELK_STATUS(kbn__sil_count(netList, count));
    return 0;
}

// Accepts a pad that shares its net with no other feature. A count of 1 is the pad alone, and 0
// means it has no single known net; 2 or more means something else is connected, so the pad is
// refused.
int acceptFiducialPad(int, const KbnFeature* pad, int handle, int net, bool* accepted)
{
    *accepted = false;
    if (!isPad(pad))
        return 0;
    int count = 0;
    ZELK_STATUS(countNetFeatures(handle, net, &count));
    *accepted = count < 2;
    return 0;
}

// Accepts a pad whose net has more than one feature. A pad alone on its net passes only if its pad
// usage is 0, and a pad without a known net (count 0) is refused.
int acceptTestpointPad(int layer, const KbnFeature* pad, int handle, int net, bool* accepted)
{
    *accepted = false;
    if (!isPad(pad))
        return 0;
    int count = 0;
    ZELK_STATUS(countNetFeatures(handle, net, &count));
    if (count == 1) {
        int usage = -1;
        ZELK_STATUS(kbn__fatr_pad_usage(layer, pad->index, &usage));
        *accepted = usage == 0;
    } else {
        *accepted = count > 1;
    }
    return 0;
}

// Releases a feature record at the end of a scope.
struct FeatureHolder {
    KbnFeature* feature = nullptr;
    ~FeatureHolder() { kbn__f_free(feature); }
};

// Calls visit (status (const KbnFeature&)) for each pad of the layer, each record released after
// its visit; the first failing status ends the walk.
template <typename Visit>
int forEachPad(int layer, Visit&& visit)
{
    int cursor = -1;
    for (;;) {
        FeatureHolder feature;
        ZELK_STATUS(kbn__f_find_next_fn(layer, &cursor, &feature.feature));
        // A null record marks the end of the layer, so running out of features is a success.
        if (!feature.feature)
            return 0;
        if (isPad(feature.feature))
            ZELK_STATUS(visit(*feature.feature));
    }
}

struct ComponentFacts {
    KbnComponentRec rec{};
    QString packageType;
    QString name;
    int leads = 0;
};

// The component record must be read first, because the later calls take the name index and package
// number from it.
int readComponent(int eda, int side, int index, ComponentFacts* c)
{
    ZELK_STATUS(kbn__eda_get_comp(eda, side, index, &c->rec));
    char text[KBN_NAME_SIZE] = {};
    ZELK_STATUS(kbn__eda_get_package_type(eda, &c->rec, text));
    c->packageType = QString::fromLocal8Bit(text);
    // Emptied between the two uses, so the package type cannot show up as the name if the host
    // writes nothing.
    text[0] = '\0';
    ZELK_STATUS(kbn__eda_name(eda, c->rec.name_index, text));
    c->name = QString::fromLocal8Bit(text);
    ZELK_STATUS(kbn__eda_get_pkg_lead_num(eda, c->rec.package, &c->leads));
    return 0;
}

// An attribute that is not set and a number other than 1 to 3 both give an empty string. The query
// still gets its MountType pair, only with no text in it.
QString mountTypeText(const KbnAttrVal& value)
{
    if (value.attr_num < 0)
        return QString();
    switch (value.ival) {
    case 1:
        return QStringLiteral("SMT");
    case 2:
        return QStringLiteral("THT");
    case 3:
        return QStringLiteral("PRESSFIT");
    default:
        return QString();
    }
}

// How many components the side has (the host's status, for the caller to record); none without
// the step's component data or the side's layer.
int componentsOfSide(int eda, int layer, int side, int* count)
{
    *count = 0;
    if (eda == -1 || layer == -1)
        return 0;
    return kbn__eda_get_num_comps(eda, side, true, count);
}

// Runs one query per active component and writes the answer to the feature that represents the
// component on the component layer. Both component tables, types 0 and 2, come through here with
// the same facts.
int assignComponentRulesOfSide(const char* set, int type, int eda, int layer, int side, bool highlight, bool* changed)
{
    *changed = false;
    int count = 0;
    ZELK_STATUS(componentsOfSide(eda, layer, side, &count));
    if (count == 0)
        return 0;
    int mountTypeNum = -1;
    ZELK_STATUS(kbn__atr_num(layer, ".comp_mount_type", ComponentMask, &mountTypeNum));
    // Unlike the attributes being assigned, a missing mount type definition is an error that ends
    // the run, since the facts for the query could not be completed.
    ZELK_CHECK_AS(mountTypeNum >= 0, "mount_type_atr_num >= 0", StatusInternal);
    for (int i = 0; i < count; ++i) {
        bool active = false;
        ZELK_STATUS(kbn__eda_is_comp_active(eda, side, i, &active));
        if (!active)
            continue;
        ComponentFacts c;
        ZELK_STATUS(readComponent(eda, side, i, &c));
        int pitch = 0;
        int height = 0;
        KbnAttrVal mountType{};
        ZELK_STATUS(kbn__eda_get_pkg_pitch(eda, c.rec.package, &pitch));
        ZELK_STATUS(kbn__eda_get_comp_height(eda, side, 0, i, &height));
        ZELK_STATUS(kbn__eda_get_attr(eda, &c.rec, mountTypeNum, &mountType));
        // These names are the keys under which the facts reach the table. A height of 0 or less is
        // sent as "N/A", whereas the pitch goes out as a number even when it is 0.
        const RulePairList pairs{
            {QStringLiteral("Package Type"), c.packageType},
            {QStringLiteral("Refdes"), c.name},
            {QStringLiteral("Height"), height > 0 ? QString::number(height) : QStringLiteral("N/A")},
            {QStringLiteral("Pitch"), QString::number(pitch)},
            {QStringLiteral("#Leads"), QString::number(c.leads)},
            {QStringLiteral("MountType"), mountTypeText(mountType)},
        };
        RulePairList results;
        ZELK_STATUS(queryDprsTable(type, set, pairs, &results));
        bool one = false;
        ZELK_STATUS(applyRuleValuesToFeature(results, highlight, layer, c.rec.feature, &one));
        *changed = *changed || one;
    }
    return 0;
}

// What a table's run does on both sides of the board: the table's attributes cleared from the
// two layers first when overwriting, then each side assigned (top first), and its layer recorded
// as modified when the assignment changed something there.
template <typename AssignSide>
int assignBothSides(int type, const char* set, int top, int bottom, bool overwrite, DprsModifiedLayers* modified,
                    AssignSide&& assignSide)
{
    // Both layers are cleared before the first side is assigned, so clearing cannot remove
    // anything this run has just written.
    if (overwrite)
        ZELK_STATUS(clearTableAttributes(type, set, {top, bottom}));
    // Sides are counted 0 for top and 1 for bottom here and in the component calls. The layer
    // calls use TopSide 1 and BottomSide 2, so the two numberings must not be mixed.
    for (int side = 0; side < 2; ++side) {
        const int layer = side == 0 ? top : bottom;
        bool changed = false;
        ZELK_STATUS(assignSide(side, layer, &changed));
        if (changed)
            addModifiedLayer(layer, modified);
    }
    return 0;
}

int assignComponentTable(int type, const char* set, int step, bool overwrite, bool highlight,
                         DprsModifiedLayers* modified)
{
    int eda = -1;
    ZELK_STATUS(kbn__eda_get_edaid(step, &eda));
    // Without component data there is nothing to look up, and the function leaves before the
    // clearing step, so existing attributes stay even in an overwriting run.
    if (eda == -1)
        return 0;
    int top = -1;
    int bottom = -1;
    ZELK_STATUS(componentLayers(step, &top, &bottom));
    return assignBothSides(type, set, top, bottom, overwrite, modified, [&](int side, int layer, bool* changed) {
        return assignComponentRulesOfSide(set, type, eda, layer, side, highlight, changed);
    });
}

// Gives the rules to one feature of the component only: the features within its limits are tried
// in list order, and the walk ends at the first one that passes the filter and is really changed.
// A feature on which no cell takes effect does not end it. A null filter accepts all features.
int applyRulesToComponentPad(const RulePairList& results, int layer, int handle, int eda, const KbnComponentRec& comp,
                             PadFilter filter, bool highlight, bool* changed)
{
    *changed = false;
    ZELK_STATUS(sortedList(&componentPadList, 10, 100));
    KbnFcgFilter limits{};
    limits.kind = KBN_FCG_LIMITS;
    ZELK_STATUS(kbn__eda_comp_limits(eda, &comp, &limits.limits));
    ZELK_STATUS(kbn__fcg_filter(handle, &limits, componentPadList));
    int count = 0;
    ZELK_STATUS(kbn__sil_count(componentPadList, &count));
    for (int i = 0; i < count; ++i) {
        int item = -1;
        ZELK_STATUS(kbn__sil_get(componentPadList, i, &item));
        FeatureHolder feature;
        ZELK_STATUS(kbn__fcg_get_f_by_fc(handle, item, &feature.feature));
        if (filter) {
            int net = -1;
            bool accepted = false;
            ZELK_STATUS(kbn__fcg_get_info_by_fc(handle, item, &net));
            ZELK_STATUS(filter(layer, feature.feature, handle, net, &accepted));
            if (!accepted)
                continue;
        }
        ZELK_STATUS(applyRuleValuesToFeature(results, highlight, layer, feature.feature->index, changed));
        if (*changed)
            return 0;
    }
    return 0;
}

// Handles components with at most one lead. Those with more are skipped because
// applyRulesToComponentPad marks a single feature and could not tell which pad of several is
// meant.
int assignPadRulesOfComponents(const char* set, int type, int eda, int layer, int side, bool highlight,
                               PadFilter filter, bool* changed)
{
    *changed = false;
    int count = 0;
    ZELK_STATUS(componentsOfSide(eda, layer, side, &count));
    if (count == 0)
        return 0;
    int handle = -1;
    // The connectivity data covers the whole layer, so it is built once ahead of the loop and
    // reused for all components of the side.
    ZELK_STATUS(kbn__fcb_lyr_create(layer, 1, 1, &handle));
    for (int i = 0; i < count; ++i) {
        ComponentFacts c;
        ZELK_STATUS(readComponent(eda, side, i, &c));
        if (c.leads > 1)
            continue;
        const RulePairList pairs{{QStringLiteral("Package Type"), c.packageType}, {QStringLiteral("Refdes"), c.name}};
        RulePairList results;
        ZELK_STATUS(queryDprsTable(type, set, pairs, &results));
        // An empty answer is dropped here, before the search for the component's pad, which is the
        // costlier part.
        if (results.isEmpty())
            continue;
        bool one = false;
        ZELK_STATUS(applyRulesToComponentPad(results, layer, handle, eda, c.rec, filter, highlight, &one));
        *changed = *changed || one;
    }
    return 0;
}

// Looks pads up by the text of their .geometry attribute, sent as "Padstack". A layer that does
// not define the attribute, and a pad without it or with an empty text, are passed over with
// status 0.
int assignPadRulesOfPadstacks(const char* set, int type, int layer, bool highlight, PadFilter filter, bool* changed)
{
    *changed = false;
    if (layer == -1)
        return 0;
    int geometryNum = -1;
    ZELK_STATUS(kbn__atr_num(layer, ".geometry", FeatureMask, &geometryNum));
    if (geometryNum < 0)
        return 0;
    int handle = -1;
    if (filter)
        ZELK_STATUS(kbn__fcb_lyr_create(layer, 1, 1, &handle));
    return forEachPad(layer, [&](const KbnFeature& pad) -> int {
        KbnAttrVal geometry{};
        ZELK_STATUS(featureValue(layer, pad.index, geometryNum, &geometry));
        if (geometry.attr_num < 0)
            return 0;
        char text[KBN_VALUE_SIZE] = {};
        ZELK_STATUS(kbn__fatr_ind2txt(layer, geometry.ival, text));
        if (!text[0])
            return 0;
        RulePairList results;
        ZELK_STATUS(queryDprsTable(type, set, {{QStringLiteral("Padstack"), QString::fromLocal8Bit(text)}}, &results));
        if (results.isEmpty())
            return 0;
        if (filter) {
            int nets[2] = {-1, -1};
            int count = 0;
            ZELK_STATUS(kbn__fcg_get_nets_by_f(handle, pad.index, nets, 2, &count));
            bool accepted = false;
            // Room for two nets is enough to tell one net from several. With none or more than
            // one, -1 is passed and counts as zero features: the fiducial filter then accepts the
            // pad and the test point filter refuses it.
            ZELK_STATUS(filter(layer, &pad, handle, count == 1 ? nets[0] : -1, &accepted));
            if (!accepted)
                return 0;
        }
        bool one = false;
        ZELK_STATUS(applyRuleValuesToFeature(results, highlight, layer, pad.index, &one));
        *changed = *changed || one;
        return 0;
    });
}

// A step without component data still gets its padstack rules, because componentsOfSide reports no
// components when eda is -1.
int assignPadTable(int type, PadFilter filter, const char* set, int step, bool overwrite, bool highlight,
                   DprsModifiedLayers* modified)
{
    int eda = -1;
    ZELK_STATUS(kbn__eda_get_edaid(step, &eda));
    int top = -1;
    int bottom = -1;
    ZELK_STATUS(outerCopperLayers(step, &top, &bottom));
    return assignBothSides(type, set, top, bottom, overwrite, modified, [&](int side, int layer, bool* changed) {
        bool byComponents = false;
        bool byPadstacks = false;
        ZELK_STATUS(assignPadRulesOfComponents(set, type, eda, layer, side, highlight, filter, &byComponents));
        // Runs after the component rules, so where both give the same attribute of the same pad a
        // value, the padstack's value is the one that remains.
        ZELK_STATUS(assignPadRulesOfPadstacks(set, type, layer, highlight, filter, &byPadstacks));
        *changed = byComponents || byPadstacks;
        return 0;
    });
}

} // namespace

// The first argument picks the rule table. The numbers used in this code are 0 for components, 1
// for fiducials, 2 for restrictions, 3 for test points, 4 for holes and 5 for ignored features.
int assignComponentAttributes(const char* set, int step, bool overwrite, bool highlight, DprsModifiedLayers* modified)
{
    return assignComponentTable(0, set, step, overwrite, highlight, modified);
}

int assignRestrictionAttributes(const char* set, int step, bool overwrite, bool highlight, DprsModifiedLayers* modified)
{
    return assignComponentTable(2, set, step, overwrite, highlight, modified);
}

int assignFiducialAttributes(const char* set, int step, bool overwrite, bool highlight, DprsModifiedLayers* modified)
{
    return assignPadTable(1, acceptFiducialPad, set, step, overwrite, highlight, modified);
}

int assignTestpointAttributes(const char* set, int step, bool overwrite, bool highlight, DprsModifiedLayers* modified)
{
    return assignPadTable(3, acceptTestpointPad, set, step, overwrite, highlight, modified);
}

// ---- Holes, ignored features and capped vias ------------------------------------------------------

namespace {

int optionAttribute(int layer, const char* name, int* num)
{
    ZELK_STATUS(kbn__atr_num(layer, name, FeatureMask, num));
    return 0;
}

// Builds the four facts of a hole. Whatever cannot be determined is sent as an empty text, so the
// query still gets all four pairs.
int holePairs(int layer, int eda, const KbnFeature& feature, int geometryNum, int drillNum, RulePairList* pairs)
{
    QString padstack;
    QString drill;
    KbnAttrVal value{};
    ZELK_STATUS(featureValue(layer, feature.index, geometryNum, &value));
    if (value.attr_num >= 0) {
        char text[KBN_VALUE_SIZE] = {};
        ZELK_STATUS(kbn__fatr_ind2txt(layer, value.ival, text));
        padstack = QString::fromLocal8Bit(text);
    }
    // Only 0 and 1 have a text; an unset attribute or another number leaves the drill text empty.
    ZELK_STATUS(featureValue(layer, feature.index, drillNum, &value));
    if (value.attr_num >= 0 && value.ival == 0)
        drill = QStringLiteral("Plated");
    else if (value.attr_num >= 0 && value.ival == 1)
        drill = QStringLiteral("NPTH");
    QString symbol;
    if (feature.symbol >= 0) {
        char name[KBN_NAME_SIZE] = {};
        // Bits 4 and 5 of the flags go along with the symbol number. For flags 0x21 the low four
        // bits are 1 and (0x21 >> 4) & 3 is 2.
        ZELK_STATUS(kbn__fsym_fsym2name(layer, 0, (feature.flags >> 4) & 3, feature.symbol, name));
        symbol = QString::fromLocal8Bit(name);
    }
    QString refdes;
    if (eda != -1) {
        int side = -1;
        int index = -1;
        ZELK_STATUS(kbn__eda_find_fid_info(layer, feature.index, &side, &index));
        // A negative index means the hole belongs to no component, and the reference name stays
        // empty.
        if (index >= 0) {
            ComponentFacts c;
            ZELK_STATUS(kbn__eda_get_comp(eda, side, index, &c.rec));
            char name[KBN_NAME_SIZE] = {};
            ZELK_STATUS(kbn__eda_name(eda, c.rec.name_index, name));
            refdes = QString::fromLocal8Bit(name);
        }
    }
    *pairs = {{QStringLiteral("Padstack"), padstack},
              {QStringLiteral("Drill"), drill},
              {QStringLiteral("Symbol"), symbol},
              {QStringLiteral("Refdes"), refdes}};
    return 0;
}

// The feature filter of an Ignore row, in a zeroed block of the record's size; null when the
// block cannot be had. The caller frees it with kbn__f_filter_free and gen__mem_free.
KbnFeatureFilter* makeIgnoreFeatureFilter(const QList<UlmarGenerics::Term*>& terms, int step)
{
    // The filter is built on the stack and moved to a host block only when it is complete, so the
    // error paths have just this one object to release.
    KbnFeatureFilter filter;
    if (ZELK_RECORD(kbn__f_filter_reset(&filter)) != 0)
        return nullptr;
    const QVariant type = findConditionTermValue(terms, QStringLiteral("Feature type"));
    if (type.isValid()) {
        const int* found = lookup(dprsMaps().featureTypes, type.toString());
        // A feature type text that is not in the map falls back to position 0, which is the entry
        // for lines.
        filter.types[found ? *found : 0] = 1;
    } else {
        // Without a feature type condition pads, arcs and lines are all switched on, that is
        // positions 1, 3 and 0.
        for (const auto& entry : dprsMaps().featureTypes)
            filter.types[entry.second] = 1;
    }
    int units = 0;
    const QVariant unitsText = findConditionTermValue(terms, QStringLiteral("Units"));
    // The units matter for reading the symbol name below. The row's own units win, and the step's
    // default is asked for only when the row has no such condition.
    if (unitsText.isValid()) {
        const int* found = lookup(dprsMaps().units, unitsText.toString());
        units = found ? *found : 0;
    } else if (ZELK_RECORD(kbn__data_get_default_units(step, &units)) != 0) {
        return nullptr;
    }
    const QByteArray symbol =
        findConditionTermValue(terms, QStringLiteral("Symbol")).toString().trimmed().toLocal8Bit();
    // A missing or blank symbol sets no symbol restriction at all.
    if (!symbol.isEmpty() && ZELK_RECORD(kbn__f_filter_set_syms(&filter, 0, units, symbol.constData())) != 0) {
        kbn__f_filter_free(&filter);
        return nullptr;
    }
    auto* copy = static_cast<KbnFeatureFilter*>(gen__mem_calloc(1, sizeof(KbnFeatureFilter)));
    if (!isPresent(copy)) {
        kbn__f_filter_free(&filter);
        return nullptr;
    }
    // A bytewise copy hands whatever the filter points to over to the new block. The stack object
    // must not be freed after this, or the copy would refer to released memory.
    std::memcpy(copy, &filter, sizeof(KbnFeatureFilter));
    return copy;
}

int addIgnoreNameFilters(const QList<UlmarGenerics::Term*>& terms, KbnFeatureFilter* f_filter_p)
{
    ZELK_CHECK_PTR(f_filter_p);
    // The package type is passed on as soon as the row has that condition, whereas the refdes is
    // trimmed first and passed on only if something is left.
    const QVariant package = findConditionTermValue(terms, QStringLiteral("Package Type"));
    if (package.isValid())
        ZELK_STATUS(kbn__f_filter_set_names(f_filter_p, KBN_FILTER_NAMES_PACKAGE,
                                            package.toString().toLocal8Bit().constData(), 1));
    const QString refdes = findConditionTermValue(terms, QStringLiteral("Refdes")).toString().trimmed();
    if (!refdes.isEmpty())
        ZELK_STATUS(
            kbn__f_filter_set_names(f_filter_p, KBN_FILTER_NAMES_COMPONENT, refdes.toLocal8Bit().constData(), 1));
    return 0;
}

// The (layer, attribute) pairs that an overwriting Ignore run has cleared: each is cleared once,
// before the first row sets it, so later rows add to what earlier ones set.
using ClearedAttributes = QList<QPair<int, QString>>;

// Selects the matching features of a layer first and then changes attributes through global calls
// that take no feature list. A layer where nothing matches is left at once, so it is neither
// cleared nor changed, even in an overwriting run.
int applyIgnoreToLayer(int layer, bool overwrite, const KbnFeatureFilter* filter, const RulePairList& pairs,
                       ClearedAttributes* cleared, QList<int>* changed)
{
    ZELK_STATUS(kbn__f_read(layer, 0));
    int selected = 0;
    ZELK_STATUS(kbn__f_filter_select(layer, filter, 1, &selected));
    if (selected == 0)
        return 0;
    bool any = false;
    for (const auto& pair : pairs) {
        const QByteArray attribute = pair.first.toLatin1();
        int num = -1;
        ZELK_STATUS(kbn__atr_num(layer, attribute.constData(), FeatureMask, &num));
        if (num < 0)
            continue;
        int count = 0;
        // The comparison is exact here: a cell other than "Yes" or "No" in just this spelling
        // changes nothing.
        if (pair.second == QLatin1String("Yes")) {
            if (overwrite && !cleared->contains(qMakePair(layer, pair.first))) {
                ZELK_STATUS(clearDprsAttributes(layer, {pair.first}));
                cleared->append(qMakePair(layer, pair.first));
            }
            AttrValueRecord record(num);
            record.rec.ival = 1;
            ZELK_STATUS(kbn__fglobal_change_atr(layer, 4, 0, 0, &record.rec, &count));
        } else if (pair.second == QLatin1String("No")) {
            ZELK_STATUS(kbn__fglobal_delete_atr(layer, 4, 0, nullptr, attribute.constData(), &count));
        }
        // The layer counts as changed when at least one feature was touched, as reported by the
        // host's count. Clearing alone does not make it changed.
        any = any || count >= 1;
    }
    if (any && !changed->contains(layer))
        changed->append(layer);
    return 0;
}

int applyIgnoreToLayers(const QList<int>& layers, bool overwrite, const KbnFeatureFilter* filter,
                        const RulePairList& pairs, ClearedAttributes* cleared, QList<int>* changed)
{
    for (int layer : layers)
        ZELK_STATUS(applyIgnoreToLayer(layer, overwrite, filter, pairs, cleared, changed));
    return 0;
}

// Sets .is_capped on the via pads of one outer copper layer that have no solder mask feature
// within their limits. It needs both the copper and the mask layer of the side and both
// attributes, and otherwise does nothing. It only sets the mark; a mark from an earlier run is not
// taken away when the mask has changed.
int markCappedViaPadsOfSide(int step, int side)
{
    int copper = -1;
    int mask = -1;
    ZELK_STATUS(firstLayer(step, CopperMask, side, &copper));
    ZELK_STATUS(firstLayer(step, SolderMaskMask, side, &mask));
    if (copper == -1 || mask == -1)
        return 0;
    int usageNum = -1;
    int cappedNum = -1;
    ZELK_STATUS(optionAttribute(copper, ".pad_usage", &usageNum));
    ZELK_STATUS(optionAttribute(copper, ".is_capped", &cappedNum));
    if (usageNum < 0 || cappedNum < 0)
        return 0;
    int handle = -1;
    // The connectivity data is that of the mask layer, while the limits used to search it come
    // from the copper pads. This works because the search goes by position and not by feature
    // number.
    ZELK_STATUS(kbn__fcb_lyr_create(mask, 1, 1, &handle));
    ZELK_STATUS(sortedList(&cappedViaList, 10, 100));
    return forEachPad(copper, [&](const KbnFeature& pad) -> int {
        KbnAttrVal usage{};
        // Depends on .pad_usage being filled already: a pad that does not carry ViaPadUsage at
        // this moment is not considered.
        ZELK_STATUS(featureValue(copper, pad.index, usageNum, &usage));
        if (usage.attr_num < 0 || usage.ival != ViaPadUsage)
            return 0;
        KbnFcgFilter limits{};
        limits.kind = KBN_FCG_LIMITS;
        ZELK_STATUS(kbn__f_limits(copper, pad.index, &limits.limits));
        ZELK_STATUS(kbn__fcg_filter(handle, &limits, cappedViaList));
        int covering = 0;
        ZELK_STATUS(kbn__sil_count(cappedViaList, &covering));
        if (covering > 0)
            return 0;
        AttrValueRecord record(cappedNum);
        record.rec.ival = 1;
        ZELK_STATUS(kbn__fatr_set_f(copper, &record.rec, pad.index, 0, 0));
        return 0;
    });
}

} // namespace

int assignHoleAttributes(const char* set, int step, bool overwrite, bool highlight, DprsModifiedLayers* modified)
{
    QList<int> drills;
    ZELK_STATUS(throughDrillLayers(step, &drills));
    int eda = -1;
    ZELK_STATUS(kbn__eda_get_edaid(step, &eda));
    // All drill layers are cleared before the first is assigned. The names depend on the set's
    // table only, so they are fetched once for all layers.
    if (overwrite) {
        QStringList names;
        ZELK_STATUS(attributeNamesOfDprsTable(4, QString::fromUtf8(set), &names));
        for (int layer : drills)
            ZELK_STATUS(clearDprsAttributes(layer, names));
    }
    for (int layer : drills) {
        int geometryNum = -1;
        int drillNum = -1;
        // A layer that lacks one of these attributes gives -1, which featureValue answers as not
        // set. The hole is then looked up with an empty text for that fact and is not skipped.
        ZELK_STATUS(optionAttribute(layer, ".geometry", &geometryNum));
        ZELK_STATUS(optionAttribute(layer, ".drill", &drillNum));
        bool changed = false;
        int cursor = -1;
        for (;;) {
            RulePairList pairs;
            {
                // The inner block releases the feature record as soon as the facts are taken from
                // it, before the query runs and the feature is written to.
                FeatureHolder feature;
                ZELK_STATUS(kbn__f_find_next_fn(layer, &cursor, &feature.feature));
                if (!feature.feature)
                    break;
                ZELK_STATUS(holePairs(layer, eda, *feature.feature, geometryNum, drillNum, &pairs));
            }
            RulePairList results;
            ZELK_STATUS(queryDprsTable(4, set, pairs, &results));
            bool one = false;
            // The cursor stands on the feature fetched in this round and serves as its index,
            // since the record itself has been released by now.
            ZELK_STATUS(applyRuleValuesToFeature(results, highlight, layer, cursor, &one));
            changed = changed || one;
        }
        if (changed)
            addModifiedLayer(layer, modified);
    }
    return 0;
}

// Works row by row, with the table's conditions deciding which features are meant. The rows run in
// table order, so where two rows select the same feature, the later one decides. The changed
// layers are gathered over all rows and reported only once the whole table is through.
int assignIgnoreAttributes(const char* set, int step, bool overwrite, bool, DprsModifiedLayers* modified)
{
    const QString setName = QString::fromUtf8(set);
    const QStringList conditions = facade()->getRuleTableConditionNames(5, setName);
    QList<int> changed;
    ClearedAttributes cleared;
    for (const QString& condition : conditions) {
        const QList<UlmarGenerics::Term*> terms = facade()->getConditionTerms(5, setName, condition);
        const RulePairList pairs = ignoreAttributePairs(facade()->getStandardRules(5, setName, condition));
        if (pairs.isEmpty())
            continue;
        const QList<int> layers = layersForLayerType(step, terms);
        if (layers.isEmpty())
            continue;
        KbnFeatureFilter* f_filter = makeIgnoreFeatureFilter(terms, step);
        // Failing to build the filter ends the run, unlike a row without rules or without layers,
        // which is merely skipped.
        ZELK_CHECK_PTR(f_filter);
        // The status is kept in a variable and not returned at once, because the filter has to be
        // released first on success and failure alike.
        int status = addIgnoreNameFilters(terms, f_filter);
        if (status == 0)
            status = applyIgnoreToLayers(layers, overwrite, f_filter, pairs, &cleared, &changed);
        // Two releases are needed: the first frees what the filter holds inside, the second the
        // block that makeIgnoreFeatureFilter allocated.
        const int freed = kbn__f_filter_free(f_filter);
        gen__mem_free(f_filter);
        ZELK_STATUS(status);
        ZELK_STATUS(freed);
    }
    for (int layer : changed)
        addModifiedLayer(layer, modified);
    return 0;
}

// The unnamed parameters are there only to fit DprsGroupOperation. This group reads no table,
// clears nothing and does not report the layers it changes.
int markCappedViaPads(const char*, int step, bool, bool, DprsModifiedLayers*)
{
    ZELK_STATUS(markCappedViaPadsOfSide(step, TopSide));
    ZELK_STATUS(markCappedViaPadsOfSide(step, BottomSide));
    return 0;
}

// ---- The command --------------------------------------------------------------------------------

namespace {

struct DprsGroup {
    const char* name;
    DprsGroupOperation operation;
};
// The names are those accepted in the "groups" argument, in any letter case. The position in this
// array has no effect on the order of a run, which follows the argument.
const DprsGroup kDprsGroups[] = {
    {"Fiducial", assignFiducialAttributes},
    {"Testpoint", assignTestpointAttributes},
    {"Restrictions", assignRestrictionAttributes},
    {"Component", assignComponentAttributes},
    {"Holes", assignHoleAttributes},
    {"Ignore", assignIgnoreAttributes},
    {"Mandatory1", markCappedViaPads},
};

// Resets the display first and then shows the changed layers one by one, numbered from 1, making
// each of them an affected layer too. The display takes nine at most; further layers stay changed
// but are not shown.
int showModifiedLayers(const DprsModifiedLayers& modified)
{
    CommandRunner runner(UlmarGenerics::Units::NoUnits);
    ZELK_STATUS(runner.exec(QStringLiteral("multi_layer_disp"),
                            {QStringLiteral("mode=default"), QStringLiteral("show_board=no")}, true));
    for (int i = 0; i < modified.count && i < 9; ++i) {
        char name[KBN_NAME_SIZE] = {};
        ZELK_STATUS(kbn__data_id2name(modified.ids[i], name));
        const QString layer = QString::fromLocal8Bit(name);
        ZELK_STATUS(runner.exec(QStringLiteral("display_layer"),
                                {QStringLiteral("name=") + layer, QStringLiteral("number=%1").arg(i + 1)}, true));
        ZELK_STATUS(runner.exec(
            QStringLiteral("affected_layer"),
            {QStringLiteral("name=") + layer, QStringLiteral("mode=single"), QStringLiteral("affected=yes")}, true));
    }
    return 0;
}

// The run assigns from the set's own tables: a set on disk that was not read yet is read first,
// and a name that is no set is refused (its empty tables would assign nothing, while the
// capped-via rule, which needs no table, still marked the step).
int readSetOfRun(const QString& name)
{
    SingleToneManager* stm = facade();
    ZELK_CHECK_AS(!name.isEmpty() && stm->getSupplierNames().contains(name),
                  "stm.getSupplierNames().contains(supplierName)", ZELK_ERR_UNKNOWN_SET);
    // A known set that is already in memory is used as it stands and is not read again from disk.
    if (!stm->supplierExists(name))
        ZELK_STATUS(stm->load(name, QString()));
    return 0;
}

int runDprsGroups(int ctx, int stpid, int step)
{
    char* groups = nullptr;
    char* supplier = nullptr;
    int32_t overwrite = 0;
    int32_t highlight = 0;
    // line_vals is not local to this function, while the entries point at local variables. They
    // are valid only during this call and must be filled in again before the next use.
    line_vals.entries[0] = {"groups", &groups, nullptr};
    line_vals.entries[1] = {"supplier", &supplier, nullptr};
    line_vals.entries[2] = {"overwrite", &overwrite, nullptr};
    line_vals.entries[3] = {"highlight", &highlight, nullptr};
    line_vals.count = 4;
    ZELK_STATUS(gen__line_get_vals(ctx, line_vals.entries, line_vals.count, -1));
    DprsModifiedLayers modified;
    // Every exit after the values were read releases them and the list.
    struct Release {
        // Holds the addresses of the pointers, not their values. That way the layer array, which
        // is allocated only later, is released as well, on the early returns too.
        char** texts[2];
        DprsModifiedLayers* list;
        ~Release()
        {
            for (char** text : texts)
                if (*text)
                    gen__mem_free(*text);
            gen__mem_free(list->ids);
        }
    } release{{&groups, &supplier}, &modified};
    ZELK_STATUS(readSetOfRun(QString::fromUtf8(supplier ? supplier : "")));

    // Undo, clearing of the old selection and collecting of layers happen only with highlighting
    // on. Without it the groups get a null list and do not select features. The undo record has to
    // come before the groups change anything.
    if (highlight != 0) {
        // An undo record that cannot be made is logged and the run goes on.
        (void)pushUndoForDprs(stpid);
        CommandRunner runner(UlmarGenerics::Units::NoUnits);
        ZELK_STATUS(runner.exec(QStringLiteral("sel_clear_feat"), {}, true));
        ZELK_STATUS(runner.exec(QStringLiteral("clear_highlight"), {}, true));
        int layers = 0;
        ZELK_STATUS(kbn__lst_lyr_num(step, 0, -1, -1, -1, &layers));
        // A step without layers ends the command successfully before any group runs.
        if (layers == 0)
            return 0;
        // One slot per layer is enough since addModifiedLayer stores a layer only once. The extra
        // slot at the end gets 0, not -1, and so acts as the stop mark.
        modified.ids = static_cast<int*>(gen__mem_malloc(static_cast<size_t>(layers + 1) * sizeof(int)));
        ZELK_CHECK_AS(isPresent(modified.ids), "((ullong)(modified_lyrs) > 1000)", StatusInternal);
        for (int i = 0; i < layers; ++i)
            modified.ids[i] = -1;
        modified.ids[layers] = 0;
    }
    // "Fiducial|Holes" runs the two groups in that order, and empty parts are dropped. The order
    // can matter: Mandatory1 reads .pad_usage, which the fiducial group may write, so it sees the
    // values left by the groups named before it.
    const QStringList parts = QString::fromUtf8(groups ? groups : "").split(QLatin1Char('|'), Qt::SkipEmptyParts);
    const char* set = supplier ? supplier : "";
    for (const QString& part : parts) {
        const DprsGroup* group = nullptr;
        for (const DprsGroup& g : kDprsGroups)
            if (part.compare(QLatin1String(g.name), Qt::CaseInsensitive) == 0) {
                group = &g;
                break;
            }
        // An unknown name is logged and passed over, so the remaining groups still run.
        if (!group) {
            gen__log_write("WARNING", "Unsupported DPRS group %s\n", part.toLocal8Bit().constData());
            continue;
        }
        // The first group that fails ends the run: the groups after it are not started and the
        // changed layers are not displayed.
        ZELK_STATUS(group->operation(set, step, overwrite != 0, highlight != 0, highlight != 0 ? &modified : nullptr));
    }
    if (highlight != 0 && modified.count > 0)
        ZELK_STATUS(showModifiedLayers(modified));
    return 0;
}

} // namespace

// Finds the step behind the given id and runs the groups on it. If there is no step, the command
// succeeds without reading its arguments.
int dprsRunCommand(int ctx, int stpid)
{
    int step = -1;
    ZELK_STATUS(zelk__proxy_get_stpid(stpid, &step));
    if (step == -1)
        return 0;
    return runDprsGroups(ctx, stpid, step);
}

} // namespace ZELK
