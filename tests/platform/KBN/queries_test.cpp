// What the module asks the job model, on the demo job: entities and parents, layers by type and
// side, layer facts, attribute definitions and values with units, features, design properties,
// layer filters, the parts-library vocabulary and the failure switch.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "demo_job.h"
#include "gen_base_low.h"
#include "gen_base_low_setup.h"
#include "kbn_job_model.h"
#include "kbn_job_model_setup.h"

namespace {

// Loads the demo job into the model before a test runs and keeps the ids of that job and its step
// "pcb" for the test body. The tests pass these ids, or layer ids and attribute numbers looked up
// by name, to the kbn__ calls and compare status and outputs with tables of expected rows. The
// entity table and the failure switch are global, so set-up resets both before loading, and
// tear-down resets the switch again. Outputs are often preset to a wrong value, so that a call
// that returns 0 without writing them is noticed.
class DemoJob : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The reset comes before the load, because the entity table outlives a single test and the
        // ids stored below must belong to the job loaded here.
        kbn::reset();
        baselow::resetFailures();
        QString error;
        // A fatal failure in SetUp makes gtest skip the test body, so the bodies can use job and
        // step without checking them again.
        ASSERT_TRUE(kbn::loadJobFile(kbntest::demoJobFile(), &job, &error)) << error.toStdString();
        step = kbn::stepId(job, "pcb");
        ASSERT_GT(step, 0);
    }
    // Runs even when a test stops at a failed ASSERT, so a switch that was armed but not yet used
    // up cannot hit the next test.
    void TearDown() override { baselow::resetFailures(); }

    // Looks the id up afresh at each call and within the demo step only; layers of another job,
    // such as the "plain" one, need kbn::layerId with their own step.
    int layer(const char* name) const { return kbn::layerId(step, name); }
    // Asks the library's attribute table with mask -1, which does not narrow by entity type.
    // EXPECT is used because ASSERT cannot stand in a function that returns a value; if the call
    // fails without writing, the caller gets -1.
    int attrNum(const char* name) const
    {
        int num = -1;
        EXPECT_EQ(kbn__atr_name2num(kbn::attributeTableId(), name, -1, &num), 0);
        return num;
    }
    // Layer names that kbn__lst_lyr_next_id walks for the masks.
    std::vector<std::string> walk(int typeMask, int contextMask, int sideMask) const
    {
        std::vector<std::string> names;
        int cursor = 0;
        // The limit ends the loop should the cursor stop advancing. It is far above the 11 layers
        // of the demo step, so it does not cut a proper walk short.
        for (int guard = 0; guard < 100; ++guard) {
            // Set to "x" again on each round, so the empty name expected at the end must have been
            // written by that last call.
            char name[KBN_NAME_SIZE] = "x";
            int id = 0;
            EXPECT_EQ(kbn__lst_lyr_next_id(step, 0, typeMask, contextMask, sideMask, &cursor, name, &id), 0);
            // The end of the walk is told by id -1 while the status is still 0; testing the status
            // alone would never end the loop.
            if (id == -1) {
                EXPECT_STREQ(name, "");
                break;
            }
            // Name and id come from the same call and must mean the same layer, which the lookup
            // by name confirms.
            EXPECT_EQ(id, layer(name));
            names.push_back(name);
        }
        return names;
    }

    int job = -1;
    int step = -1;
};

TEST_F(DemoJob, EntityTableGivesKindsAndDataValuesGiveNamesAndParents)
{
    struct Row {
        int id;
        int kind;
        int parent;
        const char* name;
    } rows[] = {
        {kbn::libraryJobId(), KBN_KIND_JOB, -1, "cartanolib"},
        {kbn::attributeTableId(), KBN_KIND_ATTR_TABLE, kbn::libraryJobId(), "attr"},
        {job, KBN_KIND_JOB, -1, "demo_6l"},
        {step, KBN_KIND_STEP, job, "pcb"},
        {layer("top"), KBN_KIND_LAYER, step, "top"},
        {layer("comp_+_bot"), KBN_KIND_LAYER, step, "comp_+_bot"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Slot 0 of the table is kept free, as checked after the loop, so usable ids run from 1 to
        // num_kbn_table - 1.
        ASSERT_GT(r.id, 0);
        ASSERT_LT(r.id, num_kbn_table);
        EXPECT_EQ(kbn_table[r.id].kind, r.kind);
        char name[KBN_NAME_SIZE] = {};
        // The preset is 99 and not -1, because -1 is a real answer here: it is the parent of a
        // job.
        int parent = 99;
        int kind = 99;
        // Values are asked for by name and written through the matching pointer, so each target
        // must have the type that the value has: a char buffer for the name, an int for parent and
        // kind.
        KbnDataVal values[] = {{"name", name}, {"parent", &parent}, {"kind", &kind}};
        ASSERT_EQ(kbn__data_getv(r.id, values, 3), 0);
        EXPECT_STREQ(name, r.name);
        EXPECT_EQ(parent, r.parent);
        EXPECT_EQ(kind, r.kind);
        char byId[KBN_NAME_SIZE] = {};
        EXPECT_EQ(kbn__data_id2name(r.id, byId), 0);
        EXPECT_STREQ(byId, r.name);
    }
    EXPECT_EQ(kbn_table[0].kind, KBN_KIND_FREE);

    // The job's layer list counts its copper layers of the board; a step has no "job_lstid".
    int list = -1;
    KbnDataVal lst{"job_lstid", &list};
    ASSERT_EQ(kbn__data_getv(job, &lst, 1), 0);
    EXPECT_EQ(kbn_table[list].kind, KBN_KIND_LAYER_LIST);
    int count = 0;
    // The list id taken from the job serves in place of a step id. The six copper layers are top,
    // l2 to l5 and bottom.
    ASSERT_EQ(kbn__lst_lyr_num(list, 0, KBN_LYR_COPPER, KBN_CTX_BOARD, -1, &count), 0);
    EXPECT_EQ(count, 6);
    ASSERT_EQ(kbn__lst_lyr_num(step, 0, -1, -1, -1, &count), 0);
    EXPECT_EQ(count, 11);
    // The same record that worked for the job is refused for the step, so which names are valid
    // depends on the kind of the entity.
    EXPECT_EQ(kbn__data_getv(step, &lst, 1), KBN_ERR_VALUE_NAME);
    // The table size is the first id past the end.
    EXPECT_EQ(kbn__data_getv(num_kbn_table, &lst, 1), KBN_ERR_ID);
    EXPECT_EQ(kbn__data_id2name(0, nullptr), KBN_ERR_ARGS);
}

TEST_F(DemoJob, DataExistsFindsEntitiesByKindNameAndParent)
{
    // A name that is not there is no error: status 0, exists false and id -1. An error status is
    // kept for a question that makes no sense, such as a step under a step or an unknown parent.
    // "Demo_6l" shows that upper and lower case differ, and "pcb" under the library job shows that
    // the parent counts too.
    struct Row {
        int kind;
        const char* name;
        int parent;
        int status;
        bool exists;
        int id;
    } rows[] = {
        {KBN_KIND_JOB, "demo_6l", -1, 0, true, job},
        {KBN_KIND_JOB, "cartanolib", -1, 0, true, kbn::libraryJobId()},
        {KBN_KIND_JOB, "Demo_6l", -1, 0, false, -1},
        {KBN_KIND_STEP, "pcb", job, 0, true, step},
        {KBN_KIND_STEP, "pcb", kbn::libraryJobId(), 0, false, -1},
        {KBN_KIND_ATTR_TABLE, "attr", kbn::libraryJobId(), 0, true, kbn::attributeTableId()},
        {KBN_KIND_LAYER, "drill", step, 0, true, layer("drill")},
        {KBN_KIND_CHECKLIST, "zelk_chklist", step, 0, false, -1},
        {KBN_KIND_STEP, "pcb", step, KBN_ERR_KIND, false, -1},
        {KBN_KIND_STEP, "pcb", 9999, KBN_ERR_ID, false, -1},
        {KBN_KIND_EDA, "pcb", step, KBN_ERR_ARGS, false, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.name) + " kind " + std::to_string(r.kind));
        // Starts as the opposite of the expected answer, so an output left untouched fails the
        // comparison.
        bool exists = !r.exists;
        int id = -7;
        ASSERT_EQ(kbn__data_exists(r.kind, r.name, r.parent, 0, &exists, &id), r.status);
        // On an error status only the status is checked; the two outputs are not relied on.
        if (r.status == 0) {
            EXPECT_EQ(exists, r.exists);
            EXPECT_EQ(id, r.id);
        }
    }
}

TEST_F(DemoJob, LayersOfAStepByTypeContextAndSideMasks)
{
    using Names = std::vector<std::string>;
    // A mask of -1 leaves that property open, and bits joined with | accept either one. Names are
    // expected in the order of the board's rows, not of the mask: top|bottom gives "top", then
    // "bottom". Signal (top, l3, l4, bottom) and power_ground (l2, l5) together make up the six
    // copper layers. Side mask 15 still finds "drill", although its side is KBN_SIDE_NONE.
    struct Row {
        int type;
        int context;
        int side;
        Names names;
    } rows[] = {
        {KBN_LYR_COPPER, KBN_CTX_BOARD, -1, {"top", "l2", "l3", "l4", "l5", "bottom"}},
        {KBN_LYR_COPPER, KBN_CTX_BOARD, KBN_SIDE_TOP, {"top"}},
        {KBN_LYR_COPPER, KBN_CTX_BOARD, KBN_SIDE_BOTTOM, {"bottom"}},
        {KBN_LYR_COPPER, KBN_CTX_BOARD, KBN_SIDE_TOP | KBN_SIDE_BOTTOM, {"top", "bottom"}},
        {KBN_LYR_COPPER, -1, KBN_SIDE_INNER, {"l2", "l3", "l4", "l5"}},
        {KBN_LYR_SIGNAL, -1, -1, {"top", "l3", "l4", "bottom"}},
        {KBN_LYR_POWER_GROUND, -1, -1, {"l2", "l5"}},
        {KBN_LYR_SOLDER_MASK, -1, 15, {"smt", "smb"}},
        {KBN_LYR_DRILL, -1, 15, {"drill"}},
        {KBN_LYR_COMPONENT, KBN_CTX_BOARD, -1, {"comp_+_top", "comp_+_bot"}},
        {KBN_LYR_COPPER, KBN_CTX_MISC, -1, {}},
        {-1, -1, -1, {"comp_+_top", "smt", "top", "l2", "l3", "l4", "l5", "bottom", "smb", "comp_+_bot", "drill"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE("type " + std::to_string(r.type) + " side " + std::to_string(r.side));
        EXPECT_EQ(walk(r.type, r.context, r.side), r.names);
        int count = -1;
        // Counting and walking are separate calls with the same masks and must agree, also on 0
        // for the empty row.
        ASSERT_EQ(kbn__lst_lyr_num(step, 0, r.type, r.context, r.side, &count), 0);
        EXPECT_EQ(count, static_cast<int>(r.names.size()));
    }
    // A finished walk stays finished; a step is needed.
    int cursor = 0;
    int id = 0;
    // Runs the cursor to the end with an empty body; a null name buffer is accepted when only the
    // id is wanted.
    while (kbn__lst_lyr_next_id(step, 0, KBN_LYR_DRILL, -1, -1, &cursor, nullptr, &id) == 0 && id != -1) {
    }
    EXPECT_EQ(kbn__lst_lyr_next_id(step, 0, KBN_LYR_DRILL, -1, -1, &cursor, nullptr, &id), 0);
    EXPECT_EQ(id, -1);
    // The cursor is set back so that the error below comes from passing a job, not from a walk
    // that has already finished.
    cursor = 0;
    EXPECT_EQ(kbn__lst_lyr_next_id(job, 0, -1, -1, -1, &cursor, nullptr, &id), KBN_ERR_KIND);
}

TEST_F(DemoJob, LayerSidesRecordsDrillTypesPlatingAndSubtypes)
{
    // drillType is compared only where drillStatus is 0. For the other layers the drill query
    // itself answers KBN_ERR_NOT_DRILL, and the 0 in the last column is just a filler.
    struct Row {
        const char* name;
        int side;
        int context;
        int type;
        bool plated;
        int subtype;
        int drillStatus;
        int drillType;
    } rows[] = {
        {"top", KBN_SIDE_TOP, KBN_CTX_BOARD, KBN_LYR_SIGNAL, false, 0, KBN_ERR_NOT_DRILL, 0},
        {"l2", KBN_SIDE_INNER, KBN_CTX_BOARD, KBN_LYR_POWER_GROUND, false, 0, KBN_ERR_NOT_DRILL, 0},
        {"bottom", KBN_SIDE_BOTTOM, KBN_CTX_BOARD, KBN_LYR_SIGNAL, false, 0, KBN_ERR_NOT_DRILL, 0},
        {"smb", KBN_SIDE_BOTTOM, KBN_CTX_BOARD, KBN_LYR_SOLDER_MASK, false, 0, KBN_ERR_NOT_DRILL, 0},
        {"drill", KBN_SIDE_NONE, KBN_CTX_BOARD, KBN_LYR_DRILL, true, 0, 0, KBN_DRILL_THROUGH},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const int id = layer(r.name);
        int side = 0;
        ASSERT_EQ(kbn__lst_lyr_get_side_by_lyrid(id, &side), 0);
        EXPECT_EQ(side, r.side);
        KbnLayerRec rec{};
        bool found = false;
        ASSERT_EQ(kbn__lst_lyrid2lyr_struc(id, &rec, &found), 0);
        ASSERT_TRUE(found);
        // The fourth and fifth words are the two layer-class words.
        const int* words = reinterpret_cast<const int*>(&rec);
        EXPECT_EQ(words[3], r.context);
        EXPECT_EQ(words[4], r.type);
        EXPECT_STREQ(rec.name, r.name);
        bool plated = !r.plated;
        ASSERT_EQ(kbn__stp_is_lyr_plated(id, &plated), 0);
        EXPECT_EQ(plated, r.plated);
        int subtype = -1;
        ASSERT_EQ(kbn__lst_lyr_get_subtype(id, &subtype), 0);
        EXPECT_EQ(subtype, r.subtype);
        int drillType = -1;
        ASSERT_EQ(kbn__lst_lyr_drill_type(id, &drillType), r.drillStatus);
        if (r.drillStatus == 0) {
            EXPECT_EQ(drillType, r.drillType);
        }
    }
    KbnLayerRec rec{};
    // Preset to true because a step id is answered with status 0 and found false; only the flag
    // tells that no layer record was filled.
    bool found = true;
    ASSERT_EQ(kbn__lst_lyrid2lyr_struc(step, &rec, &found), 0);
    EXPECT_FALSE(found);
    KbnLayerRec drill{};
    ASSERT_EQ(kbn__lst_lyrid2lyr_struc(layer("drill"), &drill, &found), 0);
    // Rows count from 1 over the whole board, not over copper alone: comp_+_top is 1, smt 2, top
    // 3, then l2 to l5 are 4 to 7 and bottom is 8.
    EXPECT_EQ(drill.drill_from, 3); // rows of "top" and "bottom"
    EXPECT_EQ(drill.drill_to, 8);

    char name[KBN_NAME_SIZE] = {};
    EXPECT_EQ(kbn__lst_lyr_subtype_to_name(KBN_SUBTYPE_COVERLAY, name), 0);
    EXPECT_STREQ(name, "coverlay");
    EXPECT_EQ(kbn__lst_lyr_subtype_to_name(KBN_SUBTYPE_COVERCOAT, name), 0);
    EXPECT_STREQ(name, "covercoat");
    EXPECT_EQ(kbn__lst_lyr_subtype_to_name(0x4000, name), KBN_ERR_ARGS);
}

TEST_F(DemoJob, EntityAttributeValuesAsTextsInTheRequestedUnits)
{
    // Units -1 writes the value in the units of its definition, which for .board_thickness is
    // units 2. The 62 there becomes 62 / 1000 = 0.062 for units 0, 0.062 x 25.4 = 1.5748 for units
    // 1, and 62 x 10160 = 629920 for units 4. Values that are no lengths, such as options, texts
    // and counts, come out the same whatever units are asked for.
    struct Row {
        int entity;
        const char* attr;
        int units;
        const char* text;
    } rows[] = {
        {job, ".board_thickness", -1, "62"},
        {job, ".board_thickness", 0, "0.062"},
        {job, ".board_thickness", 1, "1.5748"},
        {job, ".board_thickness", 2, "62"},
        {job, ".board_thickness", 3, "1574.8"},
        {job, ".board_thickness", 4, "629920"},
        {job, ".board_thickness", 5, "62"},
        {job, ".producibility_level", -1, "LevelB"},
        {job, ".customer", 0, "Demo Electronics"},
        {job, ".ipc_class", -1, "Class 3"},
        {step, ".revision", -1, "B"},
        {step, ".panel_pieces", 2, "4"},
        {layer("top"), ".copper_weight", -1, "1"},
        {layer("l3"), ".copper_weight", 0, "0.5"}, // copper weight is no length: not converted
        {layer("smt"), ".copper_weight", -1, "1"}, // no value of its own: the default
        {layer("top"), ".layer_hdi_type", -1, "buildup"},
        {layer("l4"), ".layer_hdi_type", -1, "core"},
        {layer("l4"), "user_impedance_class", -1, "diff_100"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.attr) + " units " + std::to_string(r.units));
        int num = -1;
        ASSERT_EQ(kbn__atr_num(r.entity, r.attr, -1, &num), 0);
        // kbn__atr_num answers 0 with number -1 for an attribute it does not find, so the status
        // alone would let a bad number through to the calls below.
        ASSERT_GE(num, 0);
        char text[KBN_VALUE_SIZE] = "x";
        ASSERT_EQ(kbn__etr_get_val_str_by_units(r.entity, num, text, r.units), 0);
        EXPECT_STREQ(text, r.text);
        char longText[KBN_LONG_TEXT_SIZE] = "x";
        // The long-text call takes its last two arguments like the call above and must give the
        // same text.
        ASSERT_EQ(kbn__etr_get_str(r.entity, num, longText, r.units), 0);
        EXPECT_STREQ(longText, r.text);
    }

    // The same through a value record, which owns its text.
    KbnAttrVal value{};
    ASSERT_EQ(kbn__etr_name2val(layer("top"), ".layer_hdi_type", &value), 0);
    char text[KBN_VALUE_SIZE] = {};
    ASSERT_EQ(kbn__atr_get_val_str(layer("top"), &value, text), 0);
    EXPECT_STREQ(text, "buildup");
    ASSERT_EQ(kbn__atr_val_free(layer("top"), &value), 0);
    ASSERT_EQ(kbn__etr_get_val(job, attrNum(".customer"), &value), 0);
    ASSERT_NE(value.text, nullptr);
    EXPECT_STREQ(value.text, "Demo Electronics");
    ASSERT_EQ(kbn__atr_val_free(job, &value), 0);
    // Freeing also clears the pointer, so the record does not keep a dangling text.
    EXPECT_EQ(value.text, nullptr);

    // Defaults of definitions, written in their own units or converted.
    ASSERT_EQ(kbn__atr_def2val(job, attrNum(".board_thickness"), &value), 0);
    // The last two arguments work together: with 0 in the first of them the text stays in the
    // definition's own units, "62"; with 1 it is converted to the units that follow, here 0, which
    // gives "0.062".
    ASSERT_EQ(kbn__atr_get_val_str_by_units2(job, &value, text, 0, 0), 0);
    EXPECT_STREQ(text, "62");
    ASSERT_EQ(kbn__atr_get_val_str_by_units2(job, &value, text, 1, 0), 0);
    EXPECT_STREQ(text, "0.062");
    ASSERT_EQ(kbn__atr_def2val(job, attrNum(".ipc_class"), &value), 0);
    ASSERT_EQ(kbn__atr_get_val_str(job, &value, text), 0);
    // This is the default of the definition; the job's own value, read in the table above, is
    // "Class 3".
    EXPECT_STREQ(text, "Class 2");
    kbn__atr_val_free(job, &value);

    // An attribute of another entity type, or an entity that carries no values.
    char none[KBN_VALUE_SIZE] = {};
    // The attribute exists but is defined for layers only, so asking a step for it is an error and
    // not an empty text.
    EXPECT_EQ(kbn__etr_get_val_str(step, attrNum(".copper_weight"), none), KBN_ERR_ATTR);
    EXPECT_EQ(kbn__etr_get_val_str(kbn::attributeTableId(), attrNum(".copper_weight"), none), KBN_ERR_KIND);
}

TEST_F(DemoJob, AttributeNumbersFollowTheMaskAndWhatTheJobCarries)
{
    const int copper = attrNum(".copper_weight");
    ASSERT_GE(copper, 0);
    // Any value other than the answer would do; later checks rely on num still holding a real
    // number when -1 is expected, which shows that the call wrote it.
    int num = 7;
    ASSERT_EQ(kbn__atr_num(layer("top"), ".copper_weight", KBN_ENT_LAYER, &num), 0);
    EXPECT_EQ(num, copper);
    ASSERT_EQ(kbn__atr_num(layer("top"), ".copper_weight", KBN_ENT_FEATURE, &num), 0);
    EXPECT_EQ(num, -1);
    ASSERT_EQ(kbn__atr_num(layer("top"), ".no_such", -1, &num), 0);
    EXPECT_EQ(num, -1);
    // The mask is matched against the definition and not against the entity asked: "top" is a
    // layer, yet an attribute meant for components and features is found through it.
    ASSERT_EQ(kbn__atr_num(layer("top"), ".is_shield", KBN_ENT_COMPONENT | KBN_ENT_FEATURE, &num), 0);
    EXPECT_EQ(num, attrNum(".is_shield"));

    // A job that does not carry the attribute: its layers have no such attribute, the library has.
    const QByteArray plain =
        R"({"version": 1, "name": "plain", "layers": [{"name": "top", "type": "signal", "side": "top"}],
                                 "steps": [{"name": "pcb"}]})";
    int plainJob = -1;
    // The second job is loaded beside the demo job, and the error text is optional.
    ASSERT_TRUE(kbn::loadJobText(plain, "plain.json", &plainJob, nullptr));
    const int plainTop = kbn::layerId(kbn::stepId(plainJob, "pcb"), "top");
    ASSERT_EQ(kbn__atr_num(plainTop, ".copper_weight", KBN_ENT_LAYER, &num), 0);
    EXPECT_EQ(num, -1);
    char text[KBN_VALUE_SIZE];
    // The number found through the demo job is used on a layer of the other job. Numbers belong to
    // the shared library, but a value can only be read where the job carries the attribute.
    EXPECT_EQ(kbn__etr_get_val_str(plainTop, copper, text), KBN_ERR_ATTR);
    ASSERT_EQ(kbn__atr_num(kbn::libraryJobId(), ".copper_weight", -1, &num), 0);
    EXPECT_EQ(num, copper);
    // Turning a name into a number this way needs the attribute table's id, as attrNum passes;
    // kbn__atr_num is the call that takes an ordinary entity.
    EXPECT_EQ(kbn__atr_name2num(plainTop, ".copper_weight", -1, &num), KBN_ERR_KIND);
}

TEST_F(DemoJob, DefinitionRecordsCarryTypeMaskClassUnitsAndRanges)
{
    // Units of -1 stand for an attribute without units, as the option, flag, count and text rows
    // show. For the system attributes the display text equals the name, while the user attribute
    // has a text of its own.
    struct Row {
        const char* name;
        int type;
        int mask;
        int attrClass;
        int units;
        const char* display;
    } rows[] = {
        {".copper_weight", KBN_ATTR_FLOAT, KBN_ENT_LAYER, KBN_ATTR_CLASS_SYSTEM, 30, ".copper_weight"},
        {".board_thickness", KBN_ATTR_FLOAT, KBN_ENT_JOB, KBN_ATTR_CLASS_SYSTEM, 2, ".board_thickness"},
        {"user_impedance_class", KBN_ATTR_OPTION, KBN_ENT_LAYER, KBN_ATTR_CLASS_USER, -1, "Impedance class"},
        {".is_shield", KBN_ATTR_BOOL, KBN_ENT_COMPONENT | KBN_ENT_FEATURE, KBN_ATTR_CLASS_SYSTEM, -1, ".is_shield"},
        {".panel_pieces", KBN_ATTR_INT, KBN_ENT_STEP, KBN_ATTR_CLASS_SYSTEM, -1, ".panel_pieces"},
        {".geometry", KBN_ATTR_TEXT, KBN_ENT_FEATURE, KBN_ATTR_CLASS_SYSTEM, -1, ".geometry"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        KbnAttrDef* def = nullptr;
        ASSERT_EQ(kbn__atr_num2attr(kbn::attributeTableId(), attrNum(r.name), &def), 0);
        ASSERT_NE(def, nullptr);
        EXPECT_STREQ(def->name, r.name);
        // The record holds its own number, so number to record and back to number must close the
        // circle.
        EXPECT_EQ(def->num, attrNum(r.name));
        EXPECT_EQ(def->type, r.type);
        EXPECT_EQ(def->ent_mask, r.mask);
        EXPECT_EQ(def->attr_class, r.attrClass);
        EXPECT_EQ(def->units, r.units);
        EXPECT_STREQ(def->display, r.display);
        bool exists = false;
        int type = -1;
        ASSERT_EQ(kbn__atr_name2type(r.name, &exists, &type), 0);
        EXPECT_TRUE(exists);
        EXPECT_EQ(type, r.type);
    }
    KbnAttrDef* pieces = nullptr;
    // A step id works here as well as the table's id.
    ASSERT_EQ(kbn__atr_num2attr(step, attrNum(".panel_pieces"), &pieces), 0);
    EXPECT_EQ(pieces->int_min, 1);
    EXPECT_EQ(pieces->int_max, 1000);
    // Preset to -1 because the expected minimum is 0, which a zeroed variable would match by
    // chance.
    double min = -1, max = -1, def = -1;
    int units = 0;
    ASSERT_EQ(kbn__atr_get_float_definition(".board_thickness", &min, &max, &def, &units), 0);
    EXPECT_EQ(min, 0.0);
    EXPECT_EQ(max, 500.0);
    EXPECT_EQ(def, 62.0);
    EXPECT_EQ(units, 2);
    EXPECT_EQ(kbn__atr_get_float_definition(".geometry", &min, &max, &def, &units), KBN_ERR_ATTR_TYPE);
    KbnAttrDef* missing = nullptr;
    // Numbers run below KBN_MAX_ATTRIBUTES, so this is the first one out of range. An unknown
    // number is an error, whereas an unknown name, asked below, gives status 0 and exists false.
    EXPECT_EQ(kbn__atr_num2attr(kbn::attributeTableId(), KBN_MAX_ATTRIBUTES, &missing), KBN_ERR_ATTR);
    bool exists = true;
    int type = 9;
    ASSERT_EQ(kbn__atr_name2type(".no_such", &exists, &type), 0);
    EXPECT_FALSE(exists);
}

TEST_F(DemoJob, OptionListsAndTheWalkOverDefinitions)
{
    char** options = nullptr;
    int count = 0;
    char* current = nullptr;
    // Options count from 0, so "via" is number 1; the feature test below looks for that number in
    // the value's ival.
    ASSERT_EQ(kbn__atr_get_opt_definition(".pad_usage", &options, &count, &current, 0), 0);
    ASSERT_EQ(count, 6);
    EXPECT_STREQ(options[1], "via");
    EXPECT_STREQ(options[4], "tooling_pad");
    EXPECT_STREQ(current, "toeprint");
    EXPECT_EQ(kbn__atr_get_opt_definition(".geometry", &options, &count, &current, 0), KBN_ERR_ATTR_TYPE);

    char** texts = nullptr;
    int index = -2;
    int maxLen = 0;
    // Null is accepted for the outputs the caller does not want; the list, its count and the index
    // are the ones read here.
    ASSERT_EQ(kbn__atr_get_text_with_opts_definition(".ipc_class", nullptr, &maxLen, nullptr, nullptr, nullptr, &texts,
                                                     &count, &index),
              0);
    ASSERT_EQ(count, 3);
    EXPECT_STREQ(texts[2], "Class 3");
    // The index counts from 0 like the list, so 1 means the second of the three texts.
    EXPECT_EQ(index, 1);
    // One less than the buffer size leaves room for the closing zero byte.
    EXPECT_EQ(maxLen, KBN_VALUE_SIZE - 1);
    // A plain text attribute is valid here and just has no options: count 0 and index -1.
    // kbn__atr_get_opt_definition refuses the same attribute with KBN_ERR_ATTR_TYPE.
    ASSERT_EQ(kbn__atr_get_text_with_opts_definition(".geometry", nullptr, nullptr, nullptr, nullptr, nullptr, &texts,
                                                     &count, &index),
              0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(index, -1);

    // The feature attributes of the library, one per call, then -1.
    std::vector<std::string> walked;
    // The position -1 both starts the walk and marks its end, so it has to be tested after the
    // call and not before it.
    int position = -1;
    KbnAttrDef* def = nullptr;
    for (int guard = 0; guard < KBN_MAX_ATTRIBUTES; ++guard) {
        ASSERT_EQ(kbn__atr_next(kbn::attributeTableId(), 1, KBN_ENT_FEATURE, &position, &def), 0);
        if (position == -1)
            break;
        ASSERT_NE(def, nullptr);
        EXPECT_TRUE(def->ent_mask & KBN_ENT_FEATURE);
        EXPECT_EQ(def->num, position);
        walked.push_back(def->name);
    }
    // The last call clears the record pointer. This also fails if the loop ran into its limit
    // instead of reaching the end.
    EXPECT_EQ(def, nullptr);
    EXPECT_EQ(walked.size(), 19u);
    EXPECT_EQ(walked.front(), ".is_shield");
}

TEST_F(DemoJob, FeatureValuesByIndexOrIdAsTexts)
{
    const int top = layer("top");
    // The first via pad on top: its id knows its layer.
    int index = -1;
    // The array is indexed by attribute number and the call is not told its size, so it needs a
    // slot for each possible number.
    std::vector<KbnAttrVal> values(KBN_MAX_ATTRIBUTES);
    const int usage = attrNum(".pad_usage");
    for (int i = 0; i < kbn::featureCount(top) && index < 0; ++i) {
        ASSERT_EQ(kbn__fatr_get_f(top, -1, i, values.data()), 0);
        // A slot counts only if its attr_num equals its own index; ival alone would not show
        // whether the feature has the attribute. Value 1 is the option "via".
        if (values[static_cast<size_t>(usage)].attr_num == usage && values[static_cast<size_t>(usage)].ival == 1)
            index = i;
    }
    ASSERT_GE(index, 0);
    const int id = kbn::featureId(top, index);
    // Feature ids start at KBN_FEATURE_ID_BASE, which lets one argument of kbn__fatr_get_f take
    // either an index on the layer, as in the loop above, or an id, as below.
    ASSERT_GE(id, KBN_FEATURE_ID_BASE);
    int parent = -1;
    int kind = -1;
    KbnDataVal dv[] = {{"parent", &parent}, {"kind", &kind}};
    ASSERT_EQ(kbn__data_getv(id, dv, 2), 0);
    EXPECT_EQ(parent, top);
    EXPECT_EQ(kind, KBN_KIND_FEATURE);
    char name[KBN_NAME_SIZE];
    KbnDataVal byName{"name", name};
    // Parent and kind can be asked of a feature, but a feature has no name.
    EXPECT_EQ(kbn__data_getv(id, &byName, 1), KBN_ERR_VALUE_NAME);

    ASSERT_EQ(kbn__fatr_get_f(top, -1, id, values.data()), 0);
    struct Row {
        const char* attr;
        const char* text;
    } rows[] = {{".pad_usage", "via"}, {".geometry", "via_r24_d12"}, {".is_capped", ""}, {".smd", ""}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.attr);
        char text[KBN_VALUE_SIZE] = "x";
        ASSERT_EQ(kbn__fatr_get_strs_by_units(top, &values[static_cast<size_t>(attrNum(r.attr))], 0, r.attr, 0, text),
                  0);
        EXPECT_STREQ(text, r.text);
    }
    // A value entry of another attribute, a feature of another layer, an index past the end.
    char text[KBN_VALUE_SIZE];
    EXPECT_EQ(kbn__fatr_get_strs_by_units(top, &values[static_cast<size_t>(usage)], 0, ".geometry", 0, text),
              KBN_ERR_ARGS);
    EXPECT_EQ(kbn__fatr_get_f(layer("bottom"), -1, id, values.data()), KBN_ERR_FEATURE);
    // Indexes count from 0, so the feature count itself is the first one past the end.
    EXPECT_EQ(kbn__fatr_get_f(top, -1, kbn::featureCount(top), values.data()), KBN_ERR_FEATURE);
}

TEST_F(DemoJob, DesignPropertiesAndDesignKindsOfTheStep)
{
    // Lengths come back in pix at 10160 to the mil, so 10 mil is expected as 101600, while the
    // ratio is not scaled. A property the board has no value for is no error: status 0, valid
    // false, number 0 and an empty text.
    struct Row {
        int id;
        bool valid;
        double number;
    } rows[] = {
        {3, true, 10 * 10160.0}, // MinArPth, 10 mil in pix
        {4, true, 6 * 10160.0},  // MinArVia
        {12, true, 1.55},        // MaxAspectRatioPth, a ratio
        {0, false, 0.0},         // MinArBlindVia: the board has none
        {37, false, 0.0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.id);
        char text[KBN_VALUE_SIZE] = "x";
        double number = -1;
        bool valid = !r.valid;
        ASSERT_EQ(kbn__stp_get_dprp(step, r.id, text, &number, &valid), 0);
        EXPECT_EQ(valid, r.valid);
        EXPECT_NEAR(number, r.number, 1e-9);
        if (!r.valid) {
            EXPECT_STREQ(text, "");
        }
    }
    double number = 0;
    bool valid = false;
    EXPECT_EQ(kbn__stp_get_dprp(step, KBN_DESIGN_PROPERTIES, nullptr, &number, &valid), KBN_ERR_ARGS);
    EXPECT_EQ(kbn__stp_get_dprp(layer("top"), 3, nullptr, &number, &valid), KBN_ERR_KIND);

    using Query = int (*)(int, int, int, bool*);
    // The five queries share one signature, so they can be run from an array. The flag starts as
    // true for each because false is expected.
    const Query kinds[] = {kbn__stp_is_microvia_design, kbn__stp_is_hdi_design, kbn__stp_is_sqa_design,
                           kbn__stp_is_backdrill_design, kbn__stp_is_rigid_flex_design};
    for (Query q : kinds) {
        bool flag = true;
        ASSERT_EQ(q(step, 0, 0, &flag), 0);
        EXPECT_FALSE(flag);
    }
    bool flag = true;
    ASSERT_EQ(kbn__stp_is_mrk(step, &flag), 0);
    EXPECT_FALSE(flag);
    ASSERT_EQ(kbn__stp_is_dfa(step, 0, &flag), 0);
    EXPECT_TRUE(flag);
    // The second argument changes the answer for the same step: true with 0, false with 1.
    ASSERT_EQ(kbn__stp_is_dfa(step, 1, &flag), 0);
    EXPECT_FALSE(flag);
    int eda = -1;
    ASSERT_EQ(kbn__eda_get_edaid(step, &eda), 0);
    // The id returned is an ordinary entry of the entity table, placed under the step.
    EXPECT_EQ(kbn_table[eda].kind, KBN_KIND_EDA);
    EXPECT_EQ(kbn_table[eda].parent, step);
    // A layer is answered for its step.
    flag = false;
    ASSERT_EQ(kbn__stp_is_dfa(layer("top"), 0, &flag), 0);
    EXPECT_TRUE(flag);
    int layerEda = -1;
    ASSERT_EQ(kbn__eda_get_edaid(layer("comp_+_top"), &layerEda), 0);
    EXPECT_EQ(layerEda, eda);
    // A job stands above its steps and cannot be traced to a single one, so unlike a layer it is
    // refused.
    EXPECT_EQ(kbn__stp_is_sqa_design(job, 0, 0, &flag), KBN_ERR_ID);
}

TEST_F(DemoJob, LayerFiltersFromText)
{
    using Names = std::vector<std::string>;
    const Names all = {"comp_+_top", "smt", "top", "l2", "l3", "l4", "l5", "bottom", "smb", "comp_+_bot", "drill"};
    // Conditions joined by & must all hold, and | separates alternatives within one condition. For
    // "type=signal|power_ground&side=inner" the types give top, l2 to l5 and bottom, and the side
    // then drops top and bottom. Keys and values ignore case, and a text without a key is a name
    // pattern. An empty filter accepts all layers, but a dangling & or | is an error.
    struct Row {
        const char* text;
        int status;
        Names accepted;
    } rows[] = {
        {"", 0, all},
        {"type=signal", 0, {"top", "l3", "l4", "bottom"}},
        {"type=signal|power_ground&side=inner", 0, {"l2", "l3", "l4", "l5"}},
        {"type=copper&side=outer", 0, {"top", "bottom"}},
        {"TYPE=Solder_Mask&polarity=positive", 0, {"smt", "smb"}},
        {"name=l*", 0, {"l2", "l3", "l4", "l5"}},
        {"comp_+_*", 0, {"comp_+_top", "comp_+_bot"}},
        {"type=drill&context=misc", 0, {}},
        {"colour=red", KBN_ERR_FILTER, {}},
        {"type=signal&", KBN_ERR_FILTER, {}},
        {"type=copper|", KBN_ERR_FILTER, {}},
        {"type=wood", KBN_ERR_FILTER, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        KbnLayerFilter filter;
        std::memset(&filter, 0, sizeof(filter));
        // The defaults must be set before a text is parsed; the end of this test shows that a
        // filter which is only zeroed is refused.
        ASSERT_EQ(kbn__lst_filter_init_default(&filter), 0);
        ASSERT_EQ(kbn__lst_filter_from_text(r.text, -1, &filter), r.status);
        if (r.status)
            continue;
        // Gathered in the order of the full list, so the expected names must keep the board's
        // order.
        Names accepted;
        for (const std::string& name : all) {
            int result = -1;
            ASSERT_EQ(kbn__lst_filter_check_id(layer(name.c_str()), &filter, &result), 0);
            if (result)
                accepted.push_back(name);
        }
        EXPECT_EQ(accepted, r.accepted);
    }
    KbnLayerFilter unset;
    std::memset(&unset, 0, sizeof(unset));
    EXPECT_EQ(kbn__lst_filter_from_text("type=signal", -1, &unset), KBN_ERR_FILTER);
}

TEST_F(DemoJob, PartsLibraryVocabulary)
{
    EXPECT_EQ(kbn__eda_get_pkg_lead_form_valid("gullwing"), 0);
    EXPECT_EQ(kbn__eda_get_pkg_lead_form_valid("wing"), KBN_ERR_ARGS);
    // The soldering requirements' lead types by code are known too.
    EXPECT_EQ(kbn__eda_get_pkg_lead_form_valid("G-Gullwing"), 0);
    // The code letter alone is not enough; it has to come with its name, as in "G-Gullwing".
    EXPECT_EQ(kbn__eda_get_pkg_lead_form_valid("G"), KBN_ERR_ARGS);
    // A search that finds nothing still answers 0 and reports it through the count, as
    // "triple_row" shows. Case is ignored, so "bga" finds its type.
    struct Row {
        int (*search)(const char*, int*);
        const char* pattern;
        int count;
    } rows[] = {
        {kbn__eda_search_package_type, "QF*", 2},          {kbn__eda_search_package_type, "bga", 1},
        {kbn__eda_search_package_type, "*", 26 + 17},      {kbn__eda_search_extform_names, "straight", 1},
        {kbn__eda_search_package_type, "cy", 1},           {kbn__eda_search_extform_names, "Open-ring", 1},
        {kbn__eda_search_subtype2character, "E", 1},       {kbn__eda_search_position_names, "corner", 1},
        {kbn__eda_search_subtype2character, "*fine*", 2},  {kbn__eda_search_position_names, "dual_row", 1},
        {kbn__eda_search_position_names, "triple_row", 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.pattern);
        int count = -1;
        ASSERT_EQ(r.search(r.pattern, &count), 0);
        EXPECT_EQ(count, r.count);
    }
    char** names = nullptr;
    int count = 0;
    ASSERT_EQ(kbn__eda_get_mrk_pkg_types(&names, &count), 0);
    ASSERT_EQ(count, 26);
    EXPECT_STREQ(names[13], "BGA");
    // The caller owns the list and its texts and frees both with the count it was given; names
    // must not be used after this.
    gen__str_list_text_free(names, count);
    // The number is the index in the list above, where 13 is "BGA". The text belongs to the caller
    // and is released with gen__mem_free.
    char* description = kbn__eda_mrk_pkg_type_description(13);
    ASSERT_NE(description, nullptr);
    EXPECT_STREQ(description, "Ball grid array");
    gen__mem_free(description);
    // count is still 26, the first number past the list, and the answer for it is null.
    EXPECT_EQ(kbn__eda_mrk_pkg_type_description(count), nullptr);
}

TEST_F(DemoJob, FailureSwitchFailsTheNthCallOfAnyOrOfOneFunction)
{
    char name[KBN_NAME_SIZE];
    // Armed after set-up, so loading the job does not use up the count. The name "kbn" counts
    // calls of any function: the first passes, the second fails and the third passes again,
    // because the switch works once.
    baselow::failNthCall("kbn", 2);
    EXPECT_EQ(kbn__data_id2name(job, name), 0);
    EXPECT_EQ(kbn__data_id2name(job, name), KBN_ERR_FAILED);
    EXPECT_EQ(kbn__data_id2name(job, name), 0);

    // With a full function name only calls of that function count, so the kbn__data_id2name call
    // in between neither fails nor uses up the switch.
    baselow::failNthCall("kbn__lst_lyr_get_side_by_lyrid", 1);
    int side = 0;
    EXPECT_EQ(kbn__data_id2name(job, name), 0);
    EXPECT_EQ(kbn__lst_lyr_get_side_by_lyrid(layer("top"), &side), KBN_ERR_FAILED);
    EXPECT_EQ(kbn__lst_lyr_get_side_by_lyrid(layer("top"), &side), 0);

    baselow::failNthCall("kbn", 1);
    // Number 0 is within the list, so the null comes from the switch: a function that returns a
    // pointer has no status to report a failure with.
    EXPECT_EQ(kbn__eda_mrk_pkg_type_description(0), nullptr);
}

} // namespace

namespace {

// A checklist's actions answer the analysis they run by their number, counted from 1.
TEST_F(DemoJob, ActionsOfAChecklistAnswerTheirAnalysisByNumber)
{
    int chk = -1;
    ASSERT_EQ(kbn__act_chklist_create("uids", step, 0, &chk), 0);
    // The order of adding sets the numbers: signal becomes 1 and drill becomes 2.
    for (const char* analysis : {"ulmar_analysis_signal", "ulmar_analysis_drill"}) {
        KbnActRec rec{};
        ASSERT_EQ(kbn__act_create(analysis, 0, 0, 0, nullptr, &rec, 1, 0), 0);
        // The name in the checklist may differ from the analysis it runs.
        std::strcpy(rec.name, "renamed");
        // Both actions are added under the same name "renamed", so the analysis found below cannot
        // have come from the name.
        ASSERT_EQ(kbn__act_add_smart(chk, &rec), 0);
    }
    char name[KBN_NAME_SIZE];
    ASSERT_EQ(kbn__act_get_uid(chk, 1, name), 0);
    EXPECT_STREQ(name, "ulmar_analysis_signal");
    ASSERT_EQ(kbn__act_get_uid(chk, 2, name), 0);
    EXPECT_STREQ(name, "ulmar_analysis_drill");
    // With two actions the valid numbers are 1 and 2; these are the ones just outside and a
    // negative one.
    for (int act : {0, 3, -1})
        EXPECT_NE(kbn__act_get_uid(chk, act, name), 0) << act;
    EXPECT_NE(kbn__act_get_uid(step, 1, name), 0) << "a step is no checklist";
    EXPECT_NE(kbn__act_get_uid(chk, 1, nullptr), 0);
}

} // namespace

namespace {

// What the host reads back of a rule file: its header values and sections in file order, blank
// lines and line ends dropped.
TEST_F(DemoJob, ARuleFileReadBackIsSplitIntoItsHeaderValuesAndSections)
{
    struct Case {
        const char* text;
        QStringList sections; // "name: line | line"
    };
    // A value on the same line as a header becomes the first line of that section. An unknown
    // dotted line such as ".odd value" does not open a section but stays a line of .pdef, while
    // "#!late" ends .pdef and opens a second "script" section. Line ends and lines of blanks go,
    // yet blanks at the end of a kept line stay, as in "1, 2, 3 ".
    const Case cases[] = {
        {".name chk_a\r\n.uid chk_a\n.model IPC Class\n.units\n#!/bin/analysis\n#!mode fast\n\n.vars\nu_a = 3\r\n"
         "  \n.pdef\n.odd value\npp = 1\n#!late\n.ranges\n*:k \t\t= 1, 2, 3 \n*:k;* \t\t= -1, -2, -3 ",
         {".name: chk_a", ".uid: chk_a", ".model: IPC Class", ".units: ", "script: #!/bin/analysis | #!mode fast",
          ".vars: u_a = 3", ".pdef: .odd value | pp = 1", "script: #!late",
          ".ranges: *:k \t\t= 1, 2, 3  | *:k;* \t\t= -1, -2, -3 "}},
        // Lines before any section keep an unnamed one; script lines in a row stay one section.
        {"free\n#!a\n#!b\n.vars\n", {": free", "script: #!a | #!b", ".vars: "}},
        {"", {}},
        {"\n\r\n\n", {}},
        // Non-ASCII bytes are kept as they are.
        {".model Größe\n.ranges\n*:k_ä \t\t= 1 \n", {".model: Größe", ".ranges: *:k_ä \t\t= 1 "}},
    };
    testsupport::TempDir root;
    int chk = -1;
    ASSERT_EQ(kbn__act_chklist_create("read_back", step, 0, &chk), 0);
    int n = 0;
    for (const Case& c : cases) {
        // The file name carries the case's index, so the loop below can check that the actions
        // kept the order in which they were added.
        const QString file = "f" + QString::number(n++) + ".erf";
        root.write(file, c.text);
        KbnActRec rec{};
        ASSERT_EQ(kbn__act_create("ulmar_analysis_signal", 0, 0, 0, nullptr, &rec, 1, 0), 0);
        ASSERT_EQ(kbn__act_chklist_reread_erf_no_validation(&rec, root.path().toLocal8Bit().constData(),
                                                            file.toLocal8Bit().constData()),
                  0)
            << c.text;
        // The file is read into the record first and the record is added afterwards, so the
        // sections seen through the checklist below must have come along with it.
        ASSERT_EQ(kbn__act_add_smart(chk, &rec), 0);
    }
    KbnActRec missing{};
    ASSERT_EQ(kbn__act_create("ulmar_analysis_signal", 0, 0, 0, nullptr, &missing, 1, 0), 0);
    // A file that does not exist is an error. This record is not added to the checklist, so the
    // number of actions still equals the number of cases.
    EXPECT_NE(kbn__act_chklist_reread_erf_no_validation(&missing, root.path().toLocal8Bit().constData(), "none.erf"),
              0);

    kbn::ChecklistInfo info;
    ASSERT_TRUE(kbn::checklistInfo(chk, &info));
    // Fatal on purpose: the loop below uses the action's index to reach into cases.
    ASSERT_EQ(info.actions.size(), std::size(cases));
    for (qsizetype i = 0; i < info.actions.size(); ++i) {
        QStringList sections;
        // Sections are a list in file order and not a map, since a name such as "script" may occur
        // twice. Each is joined back into the "name: line | line" form of the table.
        for (const auto& [name, lines] : info.actions[i].sections)
            sections << name + ": " + lines.join(" | ");
        EXPECT_EQ(sections, cases[i].sections) << cases[i].text;
        EXPECT_EQ(info.actions[i].file, "f" + QString::number(i) + ".erf");
    }
    EXPECT_EQ(info.actions[0].section(".model"), QStringList{"IPC Class"});
    EXPECT_EQ(info.actions[0].section(".pdef"), (QStringList{".odd value", "pp = 1"}));
    // Asking for a section the file does not have gives an empty list.
    EXPECT_TRUE(info.actions[0].section(".none").isEmpty());
    // The checklist and what was read into it go at once.
    EXPECT_EQ(kbn__data_close(chk), 0);
    // After closing, the old id no longer answers as a checklist.
    EXPECT_FALSE(kbn::checklistInfo(chk, &info));
}

} // namespace
