/*
 * Prepares the setting of the attribute-assignment tests: a one-step job as JSON text, rule tables
 * as XML text, and a fixture that joins them to the host's interpreter. SetUp() resets the shared
 * state, creates the facade, registers recording handlers for the display commands, loads the job
 * and fills the tables. A test then calls run() and reads the outcome through value(), snapshot(),
 * sent or the facade's queries. Tests address features by position in the job text, so inserting
 * an entry shifts their numbers.
 */
#include "DprsFixtures.h"

#include <sstream>

namespace dprstest {

namespace {

// The host's resolver: a step answers itself, a layer its step, anything else (-1 too) no step.
// Which step a command runs in is the interpreter's to say, as in the host.
int resolveStep(int id, int* stpid)
{
    const int kind = kbn::entityKind(id);
    *stpid = kind == KBN_KIND_STEP ? id : kind == KBN_KIND_LAYER ? kbn::entityParent(id) : -1;
    // The result is 0 even when there is no step; the caller learns that from the -1 in *stpid.
    return 0;
}

// A feature's number is its position in its list: top[3] is the via pad at (4, 1), drill[1] the
// unplated hole at (7, 1). Component layers have no list here; their features follow the
// components of that side, which makes R1 comp_+_top[1] and C1 comp_+_bot[0].
std::string buildJob()
{
    // Each piece begins with a comma, so it can only be spliced in behind an existing entry.
    std::ostringstream silkLayers;
    std::ostringstream silkFeatures;
    for (int i = 1; i <= 10; ++i) {
        silkLayers << R"(, {"name": "silk)" << i << R"(", "type": "silk_screen", "side": "top"})";
        silkFeatures << R"(, "silk)" << i << R"(": {"features": [
            {"type": "pad", "symbol": "r40", "at": [1, 3]},
            {"type": "line", "symbol": "r8", "from": [2, 3], "to": [3, 3])"
                     << (i == 1 ? R"(, "attributes": {".feature_ignore": true})" : "") << R"(},
            {"type": "arc", "symbol": "r8", "from": [4, 3], "to": [4.1, 3.1], "center": [4, 3.1], "clockwise": false}]})";
    }
    // Coordinates decide several results. The r40 mask pad on smt sits at (4, 1) and covers the
    // r24 via top[3], but not top[2] at (3, 1). The VCC line starts at (6, 1), on the GND pad
    // top[5], so two nets meet there. TP1 is the net of top[1] alone. Moving one of these changes
    // what the groups accept.
    return R"({
  "version": 1, "name": "tjob", "units": "inch",
  "attribute_definitions": [
    {"name": ".pad_usage", "type": "option", "entities": ["feature"], "options": ["toeprint", "via", "g_fiducial", "l_fiducial", "tooling"]},
    {"name": ".geometry", "type": "text", "entities": ["feature"]},
    {"name": ".drill", "type": "option", "entities": ["feature"], "options": ["plated", "non_plated", "via"]},
    {"name": ".test_point", "type": "boolean", "entities": ["feature"]},
    {"name": ".tooling_hole", "type": "boolean", "entities": ["feature"]},
    {"name": ".mount_hole", "type": "boolean", "entities": ["feature"]},
    {"name": ".feature_ignore", "type": "boolean", "entities": ["feature"]},
    {"name": ".is_capped", "type": "boolean", "entities": ["feature"]},
    {"name": ".is_shield", "type": "boolean", "entities": ["component", "feature"]},
    {"name": ".comp_ignore", "type": "boolean", "entities": ["component", "feature"]},
    {"name": ".is_shadowed", "type": "boolean", "entities": ["component", "feature"]},
    {"name": ".no_trace_under", "type": "boolean", "entities": ["component", "feature"]},
    {"name": ".otherside_keepout", "type": "option", "entities": ["component", "feature"], "options": ["full_area", "pins_only", "pads_only"]},
    {"name": ".num_local_fiducials", "type": "integer", "entities": ["component", "feature"]},
    {"name": ".local_fiducial_dist", "type": "float", "entities": ["component", "feature"], "units": "mm"},
    {"name": ".label_clearance", "type": "text", "entities": ["component", "feature"]},
    {"name": ".comp_mount_type", "type": "option", "entities": ["component"], "options": ["other", "smt", "tht", "pressfit"]}
  ],
  "layers": [
    {"name": "comp_+_top", "type": "component", "side": "top"},
    {"name": "smt", "type": "solder_mask", "side": "top"},
    {"name": "top", "type": "signal", "side": "top"},
    {"name": "bottom", "type": "signal", "side": "bottom"},
    {"name": "smb", "type": "solder_mask", "side": "bottom"},
    {"name": "comp_+_bot", "type": "component", "side": "bottom"},
    {"name": "drill", "type": "drill", "plated": true, "drill": {"type": "through", "from": "top", "to": "bottom"}},
    {"name": "silk_neg", "type": "silk_screen", "side": "top", "polarity": "negative"})" +
           silkLayers.str() + R"(
  ],
  "steps": [{
    "name": "pcb",
    "nets": ["GND", "VCC", "TP1"],
    "eda": {
      "packages": [
        {"name": "FID", "type": "FIDUCIAL", "pitch": 0, "leads": 1, "size": [0.05, 0.05]},
        {"name": "R0603", "type": "CHIP", "pitch": 0.06, "leads": 2, "size": [0.063, 0.031]},
        {"name": "HDR4", "type": "THT_CONNECTOR", "pitch": 0.1, "leads": 4, "size": [0.4, 0.1]}
      ],
      "components": [
        {"name": "FID1", "package": "FID", "side": "top", "at": [5, 1], "height": 0, "active": false},
        {"name": "R1", "package": "R0603", "side": "top", "at": [1.5, 2], "height": 0.022, "active": true,
         "attributes": {".comp_mount_type": "smt"}},
        {"name": "R2", "package": "R0603", "side": "top", "at": [2.5, 2], "height": 0.022, "active": false},
        {"name": "J1", "package": "HDR4", "side": "top", "at": [9, 1], "height": 0.3, "active": true,
         "attributes": {".comp_mount_type": "tht"}},
        {"name": "C1", "package": "R0603", "side": "bottom", "at": [1.5, 2], "height": 0, "active": true,
         "attributes": {".comp_mount_type": "smt"}}
      ]
    },
    "layers": {
      "top": {"features": [
        {"type": "pad", "symbol": "r40", "at": [1, 1], "attributes": {".geometry": "fid_local1"}},
        {"type": "pad", "symbol": "r30", "at": [2, 1], "net": "TP1", "attributes": {".geometry": "tp_1"}},
        {"type": "pad", "symbol": "r24", "at": [3, 1], "net": "GND", "attributes": {".pad_usage": "via", ".geometry": "via_probe1"}},
        {"type": "pad", "symbol": "r24", "at": [4, 1], "net": "GND", "attributes": {".pad_usage": "via"}},
        {"type": "pad", "symbol": "r40", "at": [5, 1], "component": "FID1"},
        {"type": "pad", "symbol": "r30", "at": [6, 1], "net": "GND", "attributes": {".geometry": "fid_tp"}},
        {"type": "line", "symbol": "r8", "from": [6, 1], "to": [6.5, 1], "net": "VCC"},
        {"type": "pad", "symbol": "r30", "at": [7, 1], "attributes": {".pad_usage": "tooling"}},
        {"type": "pad", "symbol": "r24", "at": [8, 1], "net": "GND", "attributes": {".pad_usage": "g_fiducial"}}
      ]},
      "smt": {"features": [{"type": "pad", "symbol": "r40", "at": [4, 1]}]},
      "bottom": {"features": [
        {"type": "pad", "symbol": "r24", "at": [3, 1], "net": "GND", "attributes": {".pad_usage": "via"}}
      ]},
      "drill": {"features": [
        {"type": "pad", "symbol": "r12", "at": [3, 1], "net": "GND", "attributes": {".drill": "plated", ".geometry": "via_probe1"}},
        {"type": "pad", "symbol": "r126", "at": [7, 1], "attributes": {".drill": "non_plated"}},
        {"type": "pad", "symbol": "r20", "at": [8, 1], "attributes": {".drill": "via"}},
        {"type": "pad", "symbol": "r40", "at": [9, 1], "component": "J1", "attributes": {".drill": "plated"}}
      ]})" +
           silkFeatures.str() +
           R"(
    }
  }]
})";
}

} // namespace

const char* smallJob()
{
    // The static string lives until the program ends, so the returned pointer stays valid between
    // calls.
    static const std::string job = buildJob();
    return job.c_str();
}

// The type numbers are 0 components, 1 fiducials, 2 restrictions, 3 test points, 4 holes and 5
// ignore rows. Each rule names the condition it depends on. A later setTable() for one type
// replaces that table and keeps the other five.
void setStandardTables(TableFacade& f, const QString& folder)
{
    const std::string table = R"(<Table name="STANDARD">)";
    // J1 is a THT part and takes the first two rules; the chips R1 and C1 take the last two. The
    // dash of Shadowed must write nothing although its rule matches.
    f.setTable(0, folder, R"(<Conditions>
      <Condition name="Tht" priority="1"><Term name="MountType" value="THT|PRESSFIT" op="IN" type="Options" /></Condition>
      <Condition name="Chip" priority="2"><Term name="Package Type" value="CHIP" op="EQ" type="Options" /></Condition>
    </Conditions>)" + table + R"(
      <Rule name="No Component on Other Side" value="PinsOnly" condition="Tht" type="Options" />
      <Rule name="Label Clearance" value="wide" condition="Tht" type="Text" />
      <Rule name="Component Ignore" value="Yes" condition="Chip" type="Options" />
      <Rule name="Shadowed" value="-" condition="Chip" type="Options" />
    </Table>)");
    // Heights are compared in mils: J1 with 0.3 inch gives 300 and passes, R1 with 0.022 inch
    // gives 22 and fails. C1 has height 0, which is looked up as N/A.
    f.setTable(2, folder, R"(<Conditions>
      <Condition name="Tall" priority="1"><Term name="Height" value="200|MAXINT" op="GE_LT" type="LengthMil" /></Condition>
    </Conditions>)" + table + R"(<Rule name="No Trace Under" value="Yes" condition="Tall" type="Options" /></Table>)");
    f.setTable(1, folder, R"(<Conditions>
      <Condition name="Global" priority="1"><Term name="Package Type" value="FIDUCIAL" op="EQ" type="Options" /></Condition>
      <Condition name="Local" priority="2"><Term name="Padstack" value="fid_*" op="EQ" type="Text" /></Condition>
    </Conditions>)" + table + R"(
      <Rule name="Fiducial" value="Global" condition="Global" type="Options" />
      <Rule name="Fiducial" value="Local" condition="Local" type="Options" />
    </Table>)");
    // The pattern *tp* fits tp_1 but also fid_tp, so top[5] matches this table and the fiducial
    // table. Its nets, not these rules, keep it from becoming a test point.
    f.setTable(3, folder, R"(<Conditions>
      <Condition name="Tp" priority="1"><Term name="Padstack" value="*tp*" op="EQ" type="Text" /></Condition>
      <Condition name="Probe" priority="2"><Term name="Padstack" value="via_probe*" op="EQ" type="Text" /></Condition>
    </Conditions>)" + table + R"(
      <Rule name="Test Point" value="Yes" condition="Tp" type="Options" />
      <Rule name="Test Point" value="Yes" condition="Probe" type="Options" />
    </Table>)");
    // Both terms of Probe must hold, as they do for drill[0] with via_probe1 and r12. Mount takes
    // drill[1], Tool takes drill[3] through J1, and drill[2] fits no condition.
    f.setTable(4, folder, R"(<Conditions>
      <Condition name="Mount" priority="1"><Term name="Drill" value="NPTH" op="EQ" type="Options" /></Condition>
      <Condition name="Tool" priority="2"><Term name="Refdes" value="J*" op="EQ" type="Text" /></Condition>
      <Condition name="Probe" priority="3"><Term name="Padstack" value="via_probe*" op="EQ" type="Text" />
        <Term name="Symbol" value="r12" op="EQ" type="Text" /></Condition>
    </Conditions>)" + table + R"(
      <Rule name="Mounting" value="Yes" condition="Mount" type="Options" />
      <Rule name="Tooling" value="Yes" condition="Tool" type="Options" />
      <Rule name="Test Point" value="Yes" condition="Probe" type="Options" />
    </Table>)");
    // Case matters in these values: Yes sets .feature_ignore, No deletes it, and the lower-case
    // yes of the arcs does neither.
    f.setTable(5, folder, R"(<Conditions>
      <Condition name="SilkPads" priority="1"><Term name="Layer type" value="Silk screen" op="EQ" type="Options" />
        <Term name="Feature type" value="Pad" op="EQ" type="Options" /></Condition>
      <Condition name="SilkLines" priority="2"><Term name="Layer type" value="Silk screen" op="EQ" type="Options" />
        <Term name="Feature type" value="Line" op="EQ" type="Options" /></Condition>
      <Condition name="SilkArcs" priority="3"><Term name="Layer type" value="Silk screen" op="EQ" type="Options" />
        <Term name="Feature type" value="Arc" op="EQ" type="Options" /></Condition>
    </Conditions>)" + table + R"(
      <Rule name="Ignore" value="Yes" condition="SilkPads" type="Options" />
      <Rule name="Ignore" value="No" condition="SilkLines" type="Options" />
      <Rule name="Ignore" value="yes" condition="SilkArcs" type="Options" />
    </Table>)");
}

// The job model, planted failures and command host outlive a fixture, so they are reset before
// anything is added. A failed ASSERT here keeps the test body from running; one inside loadJob()
// ends only that function at once.
void DprsRunTest::SetUp()
{
    kbn::reset();
    baselow::resetFailures();
    ASSERT_TRUE(linehost::reset());
    facade = std::make_unique<TableFacade>();
    zelk__proxy_set_cb(&resolveStep);
    ASSERT_EQ(zelk__proxy_add_comms(1), 0);
    for (const char* name :
         {"sel_clear_feat", "clear_highlight", "multi_layer_disp", "display_layer", "affected_layer"}) {
        std::vector<linehost::Param> params;
        if (std::string(name) == "multi_layer_disp")
            params = {linehost::Param::text("mode"), linehost::Param::option("show_board", {"no", "yes"})};
        else if (std::string(name) == "display_layer")
            params = {linehost::Param::text("name"), linehost::Param::integer("number")};
        else if (std::string(name) == "affected_layer")
            params = {linehost::Param::text("name"), linehost::Param::text("mode"),
                      linehost::Param::option("affected", {"no", "yes"})};
        // The handler gets its own copy of the names, because params ends with this pass of the
        // loop and the handler is called later.
        std::vector<std::string> names;
        for (const auto& p : params)
            names.push_back(p.name);
        ASSERT_EQ(linehost::addCommand(name, params,
                                       [this, names](linehost::Call& call) {
                                           std::string text;
                                           for (const auto& n : names) {
                                               // The kind of a parameter is told from its name
                                               // alone, so a new option or integer parameter needs
                                               // an entry here. The text follows the declared
                                               // order, as in name=silk1,number=1.
                                               const bool isOption = n == "show_board" || n == "affected";
                                               text += (text.empty() ? "" : ",") + n + "=" +
                                                       (n == "number" ? std::to_string(call.integer(n))
                                                        : isOption    ? call.optionName(n)
                                                                      : call.text(n));
                                           }
                                           sent.push_back({call.command(), text});
                                           return 0;
                                       }),
                  0);
    }
    loadJob(smallJob());
    setStandardTables(*facade, dir.path());
}

// The recording handlers hold the address of this fixture, so the host is reset before the fixture
// goes away. A planted failure that was never reached must not hit the next test.
void DprsRunTest::TearDown()
{
    zelk__proxy_set_cb(nullptr);
    facade.reset();
    linehost::reset();
    baselow::resetFailures();
    kbn::reset();
}

// From here on layer(), value(), snapshot() and run() work on the new step. It resets nothing
// itself: a test that loads a variant of the same job calls kbn::reset() first.
void DprsRunTest::loadJob(const std::string& json)
{
    int job = -1;
    QString error;
    ASSERT_TRUE(kbn::loadJobText(QByteArray(json.c_str()), QStringLiteral("tjob.json"), &job, &error))
        << error.toStdString();
    step = kbn::stepId(job, QStringLiteral("pcb"));
    // The host's current step: where what the module sends outside any command runs.
    linehost::setCurrentEntity(step);
    ASSERT_GT(step, 0);
}

// An id of -2 means the fixture's step, which leaves -1 free to be passed on as an id. The result
// is the command's own return code.
int DprsRunTest::run(const std::string& groups, bool overwrite, bool highlight, const std::string& set, int id)
{
    return linehost::runCommand("zelk_dprs_run",
                                {{"groups", groups},
                                 {"supplier", set},
                                 {"overwrite", overwrite ? "yes" : "no"},
                                 {"highlight", highlight ? "yes" : "no"}},
                                id == -2 ? step : id);
}

// An attribute's number is its index in the values read. An attribute the job does not know gives
// ?, so a misspelt name cannot pass for an unset value. The checks are EXPECTs because
// googletest's ASSERTs need a void function.
std::string DprsRunTest::value(const char* layerName, int feature, const char* attribute) const
{
    const int l = layer(layerName);
    std::vector<KbnAttrVal> values(KBN_MAX_ATTRIBUTES);
    EXPECT_EQ(kbn__fatr_get_f(l, -1, feature, values.data()), 0);
    int num = -1;
    EXPECT_EQ(kbn__atr_num(l, attribute, -1, &num), 0);
    if (num < 0)
        return "?";
    char text[KBN_VALUE_SIZE] = {};
    EXPECT_EQ(kbn__fatr_get_strs_by_units(l, &values[static_cast<size_t>(num)], -1, attribute, 0, text), 0);
    return text;
}

// Layers, features and values come in a fixed order, so comparing two texts finds each value
// added, lost or changed. Slots with a negative number hold no value. A line reads like drill[1]
// .mount_hole=yes.
std::string DprsRunTest::snapshot() const
{
    std::string out;
    for (const QString& name : kbn::layerNames(step)) {
        const int l = layer(name.toLatin1().constData());
        for (int i = 0; i < kbn::featureCount(l); ++i) {
            std::vector<KbnAttrVal> values(KBN_MAX_ATTRIBUTES);
            EXPECT_EQ(kbn__fatr_get_f(l, -1, i, values.data()), 0);
            for (const KbnAttrVal& v : values) {
                if (v.attr_num < 0)
                    continue;
                KbnAttrDef* def = nullptr;
                EXPECT_EQ(kbn__atr_num2attr(l, v.attr_num, &def), 0);
                char text[KBN_VALUE_SIZE] = {};
                EXPECT_EQ(kbn__fatr_get_strs_by_units(l, &v, -1, def->name, 0, text), 0);
                out += name.toStdString() + "[" + std::to_string(i) + "] " + def->name + "=" + text + "\n";
            }
        }
    }
    return out;
}

std::vector<std::string> DprsRunTest::sentNames() const
{
    std::vector<std::string> out;
    for (const auto& s : sent)
        out.push_back(s.name);
    return out;
}

} // namespace dprstest
