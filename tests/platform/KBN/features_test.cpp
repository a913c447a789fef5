// The job model's feature calls on a small job: walking, value records, global changes with their
// counts, feature filters, connectivity, component queries, layer lists and undo.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gen_base_low.h"
#include "gen_base_low_setup.h"
#include "kbn_job_features.h"
#include "kbn_job_model.h"
#include "kbn_job_model_setup.h"

namespace {

// The tests address features on layer "top" by their place in this list: 0 is the GND pad of R1, 1
// the VCC line that starts at that pad's centre, 2 the arc and 3 the GND rectangle. Coordinates
// are in inches while symbol sizes are in mils. Adding or reordering entries shifts the indexes
// and counts expected below.
const char kJob[] = R"({
  "version": 1, "name": "fjob", "units": "inch",
  "attribute_definitions": [
    {"name": ".pad_usage", "type": "option", "entities": ["feature"], "options": ["toeprint", "via"]},
    {"name": ".geometry", "type": "text", "entities": ["feature"]},
    {"name": ".feature_ignore", "type": "boolean", "entities": ["feature"]},
    {"name": ".comp_ignore", "type": "boolean", "entities": ["component"]},
    {"name": ".comp_mount_type", "type": "option", "entities": ["component"], "options": ["other", "smt"]}
  ],
  "layers": [
    {"name": "comp_+_top", "type": "component", "side": "top"},
    {"name": "top", "type": "signal", "side": "top"},
    {"name": "l2", "type": "signal", "side": "inner"},
    {"name": "bottom", "type": "signal", "side": "bottom"},
    {"name": "drill", "type": "drill", "drill": {"type": "through", "from": "top", "to": "bottom"}},
    {"name": "blind", "type": "drill", "drill": {"type": "blind_top", "from": "top", "to": "l2"}},
    {"name": "silk_neg", "type": "silk_screen", "side": "top", "polarity": "negative"}
  ],
  "steps": [{
    "name": "pcb", "nets": ["GND", "VCC"],
    "eda": {
      "packages": [{"name": "R0603", "type": "CHIP", "pitch": 0.06, "leads": 2, "size": [0.06, 0.03]}],
      "components": [
        {"name": "R1", "package": "R0603", "side": "top", "at": [1, 1], "height": 0.0225, "active": true,
         "attributes": {".comp_mount_type": "smt"}},
        {"name": "R2", "package": "R0603", "side": "top", "at": [2, 1], "rotation": 90, "active": false}
      ]
    },
    "layers": {
      "top": {"features": [
        {"type": "pad", "symbol": "r30", "at": [1, 1], "net": "GND", "component": "R1", "attributes": {".geometry": "smd_r30"}},
        {"type": "line", "symbol": "r10", "from": [1, 1], "to": [1.5, 1], "net": "VCC"},
        {"type": "arc", "symbol": "r8", "from": [3, 3], "to": [3.1, 3.1], "center": [3, 3.1], "clockwise": false},
        {"type": "pad", "symbol": "rect20x10", "at": [4, 4], "net": "GND", "attributes": {".pad_usage": "via"}}
      ]}
    }
  }]
})";

// Loads the small job afresh for each test and looks up the ids that the calls need. Tests may
// therefore change attributes and selections freely.
class Features : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The model and the failure switches are program-wide. Without the reset, the job's name
        // would be taken from the second test on, and an armed switch could fail an unrelated
        // call.
        kbn::reset();
        baselow::resetFailures();
        QString error;
        ASSERT_TRUE(kbn::loadJobText(QByteArray(kJob), "fjob.json", &job, &error)) << error.toStdString();
        step = kbn::stepId(job, "pcb");
        top = kbn::layerId(step, "top");
        ASSERT_EQ(kbn__eda_get_edaid(step, &eda), 0);
    }
    // Looks up an attribute's number by name, as numbers are given out at load time and must not
    // be written into the tests. The result starts at -1, so a failed lookup cannot pass for
    // attribute 0.
    int num(const char* name) const
    {
        int n = -1;
        EXPECT_EQ(kbn__atr_num(top, name, -1, &n), 0);
        return n;
    }
    // Reads one attribute of a feature as text in three steps: fetch the feature's values, find
    // the attribute's number, and format the value at that position. The name must be a defined
    // one, because its number is the index into the values.
    std::string text(int layer, int feature, const char* name) const
    {
        // The call fills a record per attribute number, not just for the values that are set, so
        // the array has the full size.
        std::vector<KbnAttrVal> values(KBN_MAX_ATTRIBUTES);
        EXPECT_EQ(kbn__fatr_get_f(layer, -1, feature, values.data()), 0);
        int n = -1;
        EXPECT_EQ(kbn__atr_num(layer, name, -1, &n), 0);
        char out[KBN_VALUE_SIZE] = {};
        EXPECT_EQ(kbn__fatr_get_strs_by_units(layer, &values[static_cast<size_t>(n)], -1, name, 0, out), 0);
        return out;
    }
    int selected() const
    {
        int n = -1;
        EXPECT_EQ(kbn__f_selected_count(top, &n), 0);
        return n;
    }
    int job = -1, step = -1, top = -1, eda = -1;
};

TEST_F(Features, WalkingHandsOutOneRecordPerFeature)
{
    std::vector<int> types;
    // The cursor starts at -1, in front of feature 0, and the call moves it on.
    int cursor = -1;
    for (;;) {
        KbnFeature* f = nullptr;
        ASSERT_EQ(kbn__f_find_next_fn(top, &cursor, &f), 0);
        // The end of the walk is a null record with status 0, not an error.
        if (!f)
            break;
        // The index must equal the number of records seen so far, which proves that the walk goes
        // in order without gaps or repeats.
        EXPECT_EQ(f->index, static_cast<int>(types.size()));
        // The low four bits of the flags hold the feature type.
        types.push_back(f->flags & 0xf);
        char name[KBN_NAME_SIZE] = {};
        // A symbol number is not enough to find the name: bits 4 and 5 of the flags have to go
        // along with it.
        ASSERT_EQ(kbn__fsym_fsym2name(top, 0, (f->flags >> 4) & 3, f->symbol, name), 0);
        if (f->index == 3) {
            EXPECT_STREQ(name, "rect20x10");
        }
        // The walk hands each record over to the caller, who has to free it.
        kbn__f_free(f);
    }
    EXPECT_EQ(types, std::vector<int>({KBN_FEAT_PAD, KBN_FEAT_LINE, KBN_FEAT_ARC, KBN_FEAT_PAD}));
    int index = 0;
    // Feature 3 is the last, so the index form of the walk answers -1, again with status 0.
    cursor = 3;
    ASSERT_EQ(kbn__f_find_next_ind(top, &cursor, &index), 0);
    EXPECT_EQ(index, -1);
    KbnLimits limits{};
    ASSERT_EQ(kbn__f_limits(top, 3, &limits), 0);
    // The limits include the symbol's size. The pad is 20 by 10 mil at (4, 4), so xmin is 4 -
    // 0.010 = 3.99 and ymax is 4 + 0.005 = 4.005.
    EXPECT_NEAR(limits.xmin, 3.99, 1e-9);
    EXPECT_NEAR(limits.ymax, 4.005, 1e-9);
}

TEST_F(Features, ValueRecordsAreTakenOnlyWithTheirFlagAndInRange)
{
    KbnAttrValRec rec{};
    rec.attr_num = num(".pad_usage");
    // Option values count from 0, so 1 is "via", the second of the two options.
    rec.ival = 1;
    EXPECT_EQ(kbn__fatr_set_f(top, &rec, 1, 0, 0), KBN_ERR_ARGS) << "no flag word";
    rec.flag = 1;
    ASSERT_EQ(kbn__fatr_set_f(top, &rec, 1, 0, 0), 0);
    EXPECT_EQ(text(top, 1, ".pad_usage"), "via");
    // With two options the valid values are 0 and 1, which makes 2 the first one out of range.
    rec.ival = 2;
    EXPECT_EQ(kbn__fatr_set_f(top, &rec, 1, 0, 0), KBN_ERR_ARGS) << "an option beyond the list";
    int usage = -1;
    // Feature 0 carries no .pad_usage, so an unset value cannot be told from "toeprint" through
    // this call.
    ASSERT_EQ(kbn__fatr_pad_usage(top, 0, &usage), 0);
    EXPECT_EQ(usage, 0) << "no value reads as the first usage";
    int index = -1;
    // Texts are kept under an index; looking the index up again must give back the same text.
    ASSERT_EQ(kbn__fatr_txt2ind(top, "tp_1", &index), 0);
    char out[KBN_VALUE_SIZE] = {};
    ASSERT_EQ(kbn__fatr_ind2txt(top, index, out), 0);
    EXPECT_STREQ(out, "tp_1");
    ASSERT_EQ(kbn__fatr_del_f(top, num(".pad_usage"), 1, 0), 0);
    EXPECT_EQ(text(top, 1, ".pad_usage"), "");
}

TEST_F(Features, GlobalChangesCountTheFeaturesTheyChange)
{
    KbnFeatureFilter filter;
    // The filter is a plain record without initial values, so the reset has to come before any
    // field is set.
    ASSERT_EQ(kbn__f_filter_reset(&filter), 0);
    filter.types[KBN_FEAT_PAD] = 1;
    int count = -1;
    // Selects the pads 0 and 3. The global changes that follow work on this selection.
    ASSERT_EQ(kbn__f_filter_select(top, &filter, 1, &count), 0);
    EXPECT_EQ(count, 2);
    KbnAttrValRec rec{};
    rec.attr_num = num(".feature_ignore");
    rec.flag = 1;
    ASSERT_EQ(kbn__fglobal_change_atr(top, 4, 0, 0, &rec, &count), 0);
    EXPECT_EQ(count, 2);
    ASSERT_EQ(kbn__fglobal_change_atr(top, 4, 0, 0, &rec, &count), 0);
    EXPECT_EQ(count, 0) << "nothing changes the second time";
    KbnIndList list{};
    ASSERT_EQ(kbn__f_ind_init(&list), 0);
    // Adds 40 entries that name only the features 0 and 1, twenty times each. The deletion below
    // must count a feature once, however often the list names it.
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(kbn__f_ind_add(&list, i % 2 == 0 ? 0 : 1), 0);
    ASSERT_EQ(kbn__fglobal_delete_atr(top, 2, 0, &list, ".feature_ignore", &count), 0);
    EXPECT_EQ(count, 1) << "feature 0 carried it, feature 1 did not";
    ASSERT_EQ(kbn__f_ind_term(&list), 0);
    // Feature 0 lost the attribute in the call before, so of the two selected pads only 3 still
    // has it to lose.
    ASSERT_EQ(kbn__fglobal_delete_atr(top, 4, 0, nullptr, ".feature_ignore", &count), 0);
    EXPECT_EQ(count, 1) << "the selected pad 3";
    ASSERT_EQ(kbn__f_filter_free(&filter), 0);
}

TEST_F(Features, FiltersSelectByTypeSymbolAndComponent)
{
    // A null text leaves that criterion unset. In the third row the bar separates alternative
    // patterns. In the fourth, 762 microns / 25.4 = 30 mil, so "r762" finds the r30 pad. "chip"
    // finds package type "CHIP" in spite of its case, and only pad 0 belongs to such a component.
    // R2 has no feature of its own, hence 0.
    const struct {
        std::vector<int> types;
        const char* syms;
        int units;
        const char* packages;
        const char* components;
        int count;
        const char* what;
    } rows[] = {
        {{KBN_FEAT_PAD, KBN_FEAT_LINE, KBN_FEAT_ARC}, nullptr, 0, nullptr, nullptr, 4, "every type"},
        {{KBN_FEAT_LINE}, nullptr, 0, nullptr, nullptr, 1, "lines"},
        {{KBN_FEAT_PAD}, "r30|rect*", 0, nullptr, nullptr, 2, "symbol patterns"},
        {{KBN_FEAT_PAD}, "r762", 1, nullptr, nullptr, 1, "a symbol in microns"},
        {{KBN_FEAT_PAD}, nullptr, 0, "chip", nullptr, 1, "a package type"},
        {{KBN_FEAT_PAD}, nullptr, 0, nullptr, "R2", 0, "a component without pads"},
    };
    for (const auto& r : rows) {
        // Names the row in each failure message, since all rows run through the same lines.
        SCOPED_TRACE(r.what);
        KbnFeatureFilter filter;
        ASSERT_EQ(kbn__f_filter_reset(&filter), 0);
        for (int t : r.types)
            filter.types[t] = 1;
        if (r.syms) {
            ASSERT_EQ(kbn__f_filter_set_syms(&filter, 0, r.units, r.syms), 0);
        }
        if (r.packages) {
            ASSERT_EQ(kbn__f_filter_set_names(&filter, KBN_FILTER_NAMES_PACKAGE, r.packages, 1), 0);
        }
        if (r.components) {
            ASSERT_EQ(kbn__f_filter_set_names(&filter, KBN_FILTER_NAMES_COMPONENT, r.components, 1), 0);
        }
        int count = -1;
        ASSERT_EQ(kbn__f_filter_select(top, &filter, 1, &count), 0);
        EXPECT_EQ(count, r.count);
        // Features picked by an earlier row must not stay selected, or the later, narrower rows
        // would show too many.
        EXPECT_EQ(selected(), r.count) << "the selection becomes what passes";
        ASSERT_EQ(kbn__f_filter_free(&filter), 0);
    }
}

TEST_F(Features, ConnectivityByLimitsNetsAndTouchingFeatures)
{
    int handle = -1;
    ASSERT_EQ(kbn__fcb_lyr_create(top, 1, 1, &handle), 0);
    // Sorted lists have no destroy call: like the module's, this one lives as long as the program.
    static KbnSortedList* list = nullptr;
    if (!list) {
        ASSERT_EQ(kbn__sil_create(10, 100, &list), 0);
    }
    // The list survives from one run of this test to the next within a program, so old entries
    // have to go first.
    ASSERT_EQ(kbn__sil_clear(list), 0);
    KbnFcgFilter filter{};
    filter.kind = KBN_FCG_NET;
    // Nets are numbered in the order of the step's list, so 0 is GND.
    filter.net = 0;
    filter.flag = 1;
    ASSERT_EQ(kbn__fcg_filter(handle, &filter, list), 0);
    int count = -1;
    ASSERT_EQ(kbn__sil_count(list, &count), 0);
    EXPECT_EQ(count, 2) << "the two GND pads";
    filter = {};
    filter.kind = KBN_FCG_LIMITS;
    filter.limits = {0.9, 0.9, 1.1, 1.1};
    ASSERT_EQ(kbn__fcg_filter(handle, &filter, list), 0);
    ASSERT_EQ(kbn__sil_count(list, &count), 0);
    EXPECT_EQ(count, 2) << "the pad and the line's end";
    int nets[2] = {-1, -1};
    ASSERT_EQ(kbn__fcg_get_nets_by_f(handle, 0, nets, 2, &count), 0);
    EXPECT_EQ(count, 2) << "the pad touches a VCC line";
    // Pad 3 touches nothing, which leaves its own net GND.
    ASSERT_EQ(kbn__fcg_get_nets_by_f(handle, 3, nets, 2, &count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(nets[0], 0);
}

TEST_F(Features, ComponentQueries)
{
    int count = -1;
    // Both components are on the top side; the count includes R2 although it is not active.
    ASSERT_EQ(kbn__eda_get_num_comps(eda, 0, true, &count), 0);
    EXPECT_EQ(count, 2);
    // Starts as true, so a call that wrote nothing would be noticed.
    bool active = true;
    ASSERT_EQ(kbn__eda_is_comp_active(eda, 0, 1, &active), 0);
    EXPECT_FALSE(active);
    KbnComponentRec comp{};
    ASSERT_EQ(kbn__eda_get_comp(eda, 0, 0, &comp), 0);
    char name[KBN_NAME_SIZE] = {};
    // Component records carry an index for the name, which has to be turned into text through the
    // same EDA data.
    ASSERT_EQ(kbn__eda_name(eda, comp.name_index, name), 0);
    EXPECT_STREQ(name, "R1");
    // This is the package's type, "CHIP", and not its name, "R0603".
    ASSERT_EQ(kbn__eda_get_package_type(eda, &comp, name), 0);
    EXPECT_STREQ(name, "CHIP");
    int value = -1;
    ASSERT_EQ(kbn__eda_get_comp_height(eda, 0, 0, 0, &value), 0);
    // The height of 0.0225 inch is 22.5 mil, which rounds up to 23.
    EXPECT_EQ(value, 23) << "mil, rounded";
    ASSERT_EQ(kbn__eda_get_pkg_pitch(eda, comp.package, &value), 0);
    EXPECT_EQ(value, 60);
    KbnAttrVal mount{};
    ASSERT_EQ(kbn__eda_get_attr(eda, &comp, num(".comp_mount_type"), &mount), 0);
    // "smt" is the second option of the definition, thus 1.
    EXPECT_EQ(mount.ival, 1);
    KbnComponentRec turned{};
    ASSERT_EQ(kbn__eda_get_comp(eda, 0, 1, &turned), 0);
    KbnLimits limits{};
    ASSERT_EQ(kbn__eda_comp_limits(eda, &turned, &limits), 0);
    // The package is 0.06 by 0.03 inch; after the turn its short side lies along x.
    EXPECT_NEAR(limits.xmax - limits.xmin, 0.03, 1e-9) << "turned by 90 degrees";
    // Both start at -2, because -1 is a real answer meaning that no component was found.
    int side = -2, index = -2;
    ASSERT_EQ(kbn__eda_find_fid_info(top, 0, &side, &index), 0);
    EXPECT_EQ(side, 0);
    EXPECT_EQ(index, 0);
    ASSERT_EQ(kbn__eda_find_fid_info(top, 1, &side, &index), 0);
    EXPECT_EQ(index, -1);
}

TEST_F(Features, LayerListsDrillSpansPolarityAndUndo)
{
    int* ids = nullptr;
    int count = -1;
    ASSERT_EQ(kbn__lst_lyr_stp_ids(step, "*", 7, 1, 3, &ids, &count), 0);
    // Stops the test here if the list is short, as the next line reads its first entry.
    ASSERT_EQ(count, 2);
    EXPECT_EQ(ids[0], top);
    // The call allocates the list and the caller frees it, before the pointer is used for the next
    // one.
    gen__mem_free(ids);
    ASSERT_EQ(kbn__lst_lyr_stp_ids(step, "silk*", 16, 1, 15, &ids, &count), 0);
    ASSERT_EQ(count, 1);
    int polarity = -1;
    ASSERT_EQ(kbn__lst_lyr_get_pol(ids[0], &polarity), 0);
    EXPECT_EQ(polarity, KBN_POL_NEGATIVE);
    gen__mem_free(ids);
    // "drill" runs from top to bottom and "blind" only from top to l2, so one drill layer reaches
    // the bottom and two reach the top.
    ASSERT_EQ(kbn__lst_lyr_drill_ids(kbn::layerId(step, "bottom"), 64, &ids, &count), 0);
    ASSERT_EQ(count, 1) << "the blind drill does not reach the bottom";
    EXPECT_EQ(ids[0], kbn::layerId(step, "drill"));
    gen__mem_free(ids);
    ASSERT_EQ(kbn__lst_lyr_drill_ids(top, 64, &ids, &count), 0);
    EXPECT_EQ(count, 2);
    gen__mem_free(ids);
    int units = -1;
    ASSERT_EQ(kbn__data_get_default_units(top, &units), 0);
    EXPECT_EQ(units, 0);
    // The count is compared with its earlier value, so the test does not depend on an empty undo
    // list.
    const int before = kbn__data_undo_count();
    int undo = -1;
    const char rec[40] = {};
    ASSERT_EQ(kbn__data_undo_id(step, &undo), 0);
    ASSERT_EQ(kbn__data_undo_push(top, step, undo, 4, rec), 0);
    EXPECT_EQ(kbn__data_undo_count(), before + 1);
    // Here the switch is armed by the name of a single call, and the push that worked above now
    // fails.
    baselow::failNthCall("kbn__data_undo_push", 1);
    EXPECT_EQ(kbn__data_undo_push(top, step, undo, 4, rec), KBN_ERR_FAILED);
}

} // namespace
