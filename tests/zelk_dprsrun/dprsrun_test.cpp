// Attribute-assignment runs on a small job: rule values written by attribute type, layer
// selection, the command's dispatch, highlight and overwrite, and each group's choice of
// components and features.
#include "DprsFixtures.h"

#include <cmath>

namespace dprstest {
namespace {

using Pairs = ZELK::RulePairList;

// Gives rule pairs straight to applyRuleValuesToFeature(), without a table or a run. A value that
// does not fit must leave its attribute unset, report no change and log a warning, yet the call
// still returns 0. A dash is skipped without a warning.
TEST_F(DprsRunTest, RuleValuesAreWrittenByTheAttributesType)
{
    struct Case {
        const char* what;
        Pairs pairs;
        bool changed;
        std::vector<std::pair<const char*, std::string>> values; // attribute, value afterwards
        const char* warning;                                     // part of a WARNING line, or null
    };
    // 200000pix is 200000 / 10160000 inch, about 0.0197 inch or 0.5 mm, the unit in which
    // .local_fiducial_dist is defined. A fraction of a pix is refused. The lower-case tooling
    // finds its row all the same and fills two attributes.
    const std::vector<Case> cases = {
        {"tooling sets two attributes",
         {{"tooling", "yes"}},
         true,
         {{".pad_usage", "tooling"}, {".tooling_hole", "yes"}},
         nullptr},
        {"a dash skips an option row", {{"Fiducial", "-"}}, false, {{".pad_usage", ""}}, nullptr},
        {"a dash skips a boolean row", {{"Shield", " - "}}, false, {{".is_shield", ""}}, nullptr},
        {"an option outside the row warns",
         {{"Fiducial", "Other"}},
         false,
         {{".pad_usage", ""}},
         "Value <Other> of rule <Fiducial> does not fit options of attribute .pad_usage"},
        {"a boolean takes only yes and no",
         {{"Shield", "maybe"}},
         false,
         {{".is_shield", ""}},
         "Value <maybe> of rule <Shield> does not fit boolean attribute .is_shield"},
        {"integers", {{"Fiducial#", "2"}}, true, {{".num_local_fiducials", "2"}}, nullptr},
        {"a bad integer warns",
         {{"Fiducial#", "2x"}},
         false,
         {{".num_local_fiducials", ""}},
         "Illegal integer value <2x> of rule <Fiducial#> cannot be assigned to attribute .num_local_fiducials"},
        {"pix values in the attribute's units",
         {{"Fiducial Distance", "200000pix"}},
         true,
         {{".local_fiducial_dist", "0.5"}},
         nullptr},
        {"a bad float warns",
         {{"Fiducial Distance", "25.5pix"}},
         false,
         {{".local_fiducial_dist", ""}},
         "Illegal float value <25.5pix> of rule <Fiducial Distance> cannot be assigned"},
        {"texts", {{"Label Clearance", "wide"}}, true, {{".label_clearance", "wide"}}, nullptr},
        {"an option by name",
         {{"No Component on Other Side", "padsonly"}},
         true,
         {{".otherside_keepout", "pads_only"}},
         nullptr},
        {"a rule no row knows", {{"Colour", "red"}}, false, {}, nullptr},
    };
    const int top = layer("top");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, a warning from one case would fail the next case that expects none.
        log.clear();
        // Feature 0 of the top layer carries none of these attributes before each case.
        for (const char* a : {".pad_usage", ".tooling_hole", ".is_shield", ".num_local_fiducials",
                              ".local_fiducial_dist", ".label_clearance", ".otherside_keepout"}) {
            int num = -1;
            ASSERT_EQ(kbn__atr_num(top, a, -1, &num), 0);
            ASSERT_EQ(kbn__fatr_del_f(top, num, 0, 0), 0);
        }
        // Starts as the opposite of the expected answer, so a call that leaves the flag unwritten
        // fails.
        bool changed = !c.changed;
        ASSERT_EQ(ZELK::applyRuleValuesToFeature(c.pairs, false, top, 0, &changed), 0);
        EXPECT_EQ(changed, c.changed);
        for (const auto& v : c.values)
            EXPECT_EQ(value("top", 0, v.first), v.second) << v.first;
        if (c.warning)
            EXPECT_TRUE(log.contains("WARNING", c.warning)) << log.allLines();
        else
            EXPECT_TRUE(log.texts("WARNING").empty()) << log.allLines();
    }
}

// A boolean is removed by no, not stored as no. The first call supplies the value to delete and
// selects nothing, so the one selected feature at the end comes from the second call, whose second
// argument is true. A removal counts as a change.
TEST_F(DprsRunTest, NoDeletesABooleanAndSelectMarksTheChangedFeature)
{
    const int top = layer("top");
    bool changed = false;
    ASSERT_EQ(ZELK::applyRuleValuesToFeature({{"Shield", "Yes"}}, false, top, 1, &changed), 0);
    ASSERT_EQ(value("top", 1, ".is_shield"), "yes");
    int selected = -1;
    ASSERT_EQ(kbn__f_selected_count(top, &selected), 0);
    EXPECT_EQ(selected, 0);
    ASSERT_EQ(ZELK::applyRuleValuesToFeature({{"shield", "no"}}, true, top, 1, &changed), 0);
    EXPECT_TRUE(changed);
    EXPECT_EQ(value("top", 1, ".is_shield"), "");
    ASSERT_EQ(kbn__f_selected_count(top, &selected), 0);
    EXPECT_EQ(selected, 1);
}

// One inch is 10160000 pix. Units code 0 gives inches, 1 mm, 2 mils and 3 microns: 10160pix is
// 0.001 inch, so 1 mil or 25.4 microns. Code 4 makes a pix text fail. A number without the suffix
// is taken unconverted.
TEST(DprsFloatValues, PixTextsConvertIntoTheUnitsCode)
{
    struct Case {
        const char* text;
        int units;
        bool ok;
        double value;
    };
    const Case cases[] = {
        {"25pix", 1, true, 25 * 25.4 / 10160000.0},
        {"25PIX", 0, true, 25 / 10160000.0},
        {"10160pix", 2, true, 1.0},
        {"10160pix", 3, true, 25.4},
        {"25.5pix", 1, false, 0},
        {"25pix", 4, false, 0},
        {"1.5", 3, true, 1.5},
        {"wide", 0, false, 0},
    };
    for (const Case& c : cases) {
        float v = -7.0f;
        EXPECT_EQ(ZELK::parseFloatAttributeValue(QString::fromLatin1(c.text), &v, c.units), c.ok) << c.text;
        // The tolerance scales with the value: 25pix is only about 0.0000025 inch, for which a
        // fixed 1e-6 would be far too wide.
        if (c.ok)
            EXPECT_NEAR(v, c.value, std::fabs(c.value) * 1e-6) << c.text << " units " << c.units;
        else
            EXPECT_EQ(v, -7.0f) << c.text << ": a failed text leaves the value alone";
    }
}

// The names are compared in the order returned, so the order of the job's layers must be kept too.
// Without a layer type term the result holds all layers but the two component layers and the
// negative silk_neg.
TEST_F(DprsRunTest, LayerTypeTermsSelectLayersByMasksAndDropNegativeOnes)
{
    auto names = [](const QList<int>& ids) {
        QStringList out;
        for (int id : ids)
            out << kbn::entityName(id);
        return out.join(',').toStdString();
    };
    std::string silk;
    for (int i = 1; i <= 10; ++i)
        silk += (i > 1 ? ",silk" : "silk") + std::to_string(i);
    const struct {
        const char* type; // null: no "Layer type" term
        std::string layers;
    } cases[] = {
        {"Copper outer", "top,bottom"},
        {"Solder mask", "smt,smb"},
        {"Drill", "drill"},
        {"Silk screen", silk},
        {"Copper inner", ""},
        {"Board outline", ""},
        {nullptr, "smt,top,bottom,smb,drill," + silk},
    };
    for (const auto& c : cases) {
        // The list holds plain pointers to these locals, which outlive the call. The feature type
        // term is in every list and must not influence the choice of layers.
        UlmarGenerics::Term other(QStringLiteral("Feature type"), QStringLiteral("Pad"), QStringLiteral("EQ"),
                                  QString(), 1);
        UlmarGenerics::Term term(QStringLiteral("Layer type"), QString::fromLatin1(c.type ? c.type : ""),
                                 QStringLiteral("EQ"), QString(), 1);
        QList<UlmarGenerics::Term*> terms{&other};
        if (c.type)
            terms << &term;
        EXPECT_EQ(names(ZELK::layersForLayerType(step, terms)), c.layers) << (c.type ? c.type : "(none)");
    }
}

TEST_F(DprsRunTest, GroupsRunInOrderWithoutRegardToCaseAndUnknownOnesWarn)
{
    ASSERT_EQ(run("ignore||HOLES|Vias"), 0);
    // Neighbouring queries of equal type collapse into one entry, so the four holes leave a single
    // 4. Ignore leaves none, because it reads conditions and rules from the facade and does not go
    // through readRuleTable().
    std::vector<int> types;
    for (const auto& q : facade->queries)
        if (types.empty() || types.back() != q.type)
            types.push_back(q.type);
    EXPECT_EQ(types, std::vector<int>({4})) << "Ignore reads its rows, Holes queries its table";
    EXPECT_EQ(value("silk1", 0, ".feature_ignore"), "yes") << "the Ignore group ran";
    EXPECT_EQ(value("drill", 1, ".mount_hole"), "yes") << "the Holes group ran";
    EXPECT_TRUE(log.contains("WARNING", "Unsupported DPRS group Vias")) << log.allLines();
    EXPECT_TRUE(sent.empty()) << "without highlight nothing is cleared or displayed";
    EXPECT_EQ(kbn__data_undo_count(), 0);
    int selected = -1;
    ASSERT_EQ(kbn__f_selected_count(layer("drill"), &selected), 0);
    EXPECT_EQ(selected, 0) << "without highlight nothing is selected";
}

// Positions in sent prove the order: the two clearing commands, the display mode, then the changed
// layers numbered from 1 to 9, and last the affected layer.
TEST_F(DprsRunTest, HighlightPushesUndoClearsTheSelectionAndShowsAtMostNineLayers)
{
    ASSERT_EQ(run("Ignore", false, true), 0);
    EXPECT_EQ(kbn__data_undo_count(), 5) << "two copper, no component layers mapped away, two component, one drill";
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent[0].name, "sel_clear_feat");
    EXPECT_EQ(sent[1].name, "clear_highlight");
    EXPECT_EQ(sent[2].name, "multi_layer_disp");
    EXPECT_EQ(sent[2].params, "mode=default,show_board=no");
    std::vector<std::string> shown;
    for (const auto& s : sent)
        if (s.name == "display_layer")
            shown.push_back(s.params);
    ASSERT_EQ(shown.size(), 9u) << "ten silk layers changed, nine are shown";
    EXPECT_EQ(shown.front(), "name=silk1,number=1");
    EXPECT_EQ(shown.back(), "name=silk9,number=9");
    // The affected layer is the last one displayed, not silk10, though that layer changed too.
    EXPECT_EQ(sent.back().name, "affected_layer");
    EXPECT_EQ(sent.back().params, "name=silk9,mode=single,affected=yes");
}

// The tables are still in the facade, so the empty query list is due to the job having no layers.
// Such a run still succeeds and clears the old selection.
TEST_F(DprsRunTest, HighlightOnAStepWithoutLayersRunsNoGroup)
{
    loadJob(R"({"version": 1, "name": "bare", "layers": [], "steps": [{"name": "pcb"}]})");
    ASSERT_EQ(run("Holes|Mandatory1", false, true), 0);
    EXPECT_TRUE(facade->queries.empty());
    EXPECT_EQ(sentNames(), std::vector<std::string>({"sel_clear_feat", "clear_highlight"}));
}

// The failure is planted here because SetUp() clears such failures. The clearing commands go out
// before the first group and so are still recorded; the display commands follow the last group and
// are never reached.
TEST_F(DprsRunTest, AFailingGroupStopsTheRunAndNothingIsShown)
{
    baselow::failNthCall("kbn__fcb_lyr_create", 1);
    EXPECT_EQ(run("Fiducial|Ignore", false, true), KBN_ERR_FAILED);
    EXPECT_EQ(value("silk1", 0, ".feature_ignore"), "") << "the groups after the failing one do not run";
    EXPECT_EQ(sentNames(), std::vector<std::string>({"sel_clear_feat", "clear_highlight"}));
}

// Each query becomes one line, the table type first and then its pairs as asked, so a lost or
// reordered pair shows. Both groups ask the same questions, top side before bottom.
TEST_F(DprsRunTest, ComponentsAndRestrictionsLookUpActiveComponentsOnly)
{
    ASSERT_EQ(run("Component|Restrictions"), 0);
    std::vector<std::string> looked;
    for (const auto& q : facade->queries) {
        std::string line = std::to_string(q.type) + ":";
        for (const auto& p : q.pairs)
            line += " " + p.first.toStdString() + "=" + p.second.toStdString();
        looked.push_back(line);
    }
    // Lengths are passed in mils: 0.022 inch becomes 22 and a pitch of 0.06 inch becomes 60.
    // Height 0 becomes N/A. FID1 and R2 are absent because they are inactive.
    const std::vector<std::string> expected = {
        "0: Package Type=CHIP Refdes=R1 Height=22 Pitch=60 #Leads=2 MountType=SMT",
        "0: Package Type=THT_CONNECTOR Refdes=J1 Height=300 Pitch=100 #Leads=4 MountType=THT",
        "0: Package Type=CHIP Refdes=C1 Height=N/A Pitch=60 #Leads=2 MountType=SMT",
        "2: Package Type=CHIP Refdes=R1 Height=22 Pitch=60 #Leads=2 MountType=SMT",
        "2: Package Type=THT_CONNECTOR Refdes=J1 Height=300 Pitch=100 #Leads=4 MountType=THT",
        "2: Package Type=CHIP Refdes=C1 Height=N/A Pitch=60 #Leads=2 MountType=SMT",
    };
    EXPECT_EQ(looked, expected);
    // The components' features on the component layers, in the order of their side.
    EXPECT_EQ(value("comp_+_top", 1, ".comp_ignore"), "yes");
    EXPECT_EQ(value("comp_+_top", 1, ".is_shadowed"), "") << "a dash writes nothing";
    EXPECT_EQ(value("comp_+_top", 2, ".comp_ignore"), "") << "R2 is not active";
    EXPECT_EQ(value("comp_+_top", 3, ".otherside_keepout"), "pins_only");
    EXPECT_EQ(value("comp_+_top", 3, ".label_clearance"), "wide");
    // This comes from the restrictions table, as 300 mils is at least 200; the two values above
    // come from the component table.
    EXPECT_EQ(value("comp_+_top", 3, ".no_trace_under"), "yes");
    EXPECT_EQ(value("comp_+_bot", 0, ".comp_ignore"), "yes");
}

// A matching padstack is not enough for a test point: fid_tp on top[5] fits both tables, but the
// VCC line starts on this GND pad. Feature 6 has no row because it is that line and no pad.
TEST_F(DprsRunTest, FiducialsAndTestPointsGoToTheAcceptedPads)
{
    ASSERT_EQ(run("Fiducial|Testpoint"), 0);
    // The usage via of features 2 and 3 stems from the job. A probe via keeps it and gains only
    // the test point.
    const struct {
        int feature;
        const char* usage;
        const char* testPoint;
        const char* why;
    } rows[] = {
        {0, "l_fiducial", "", "a fiducial padstack without a net"},
        {1, "", "yes", "the only feature of its net, a toeprint"},
        {2, "via", "yes", "a probe via on a net of several features"},
        {3, "via", "", "no padstack"},
        {4, "g_fiducial", "", "the pad of a one-lead fiducial component (inactive ones too)"},
        {5, "l_fiducial", "", "two nets: a fiducial candidate and no test point"},
        {7, "tooling", "", "untouched without overwrite"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(value("top", r.feature, ".pad_usage"), r.usage) << r.feature << ": " << r.why;
        EXPECT_EQ(value("top", r.feature, ".test_point"), r.testPoint) << r.feature << ": " << r.why;
    }
}

TEST_F(DprsRunTest, AComponentsRulesGoOntoTheFirstAcceptedPadOnly)
{
    // A second pad inside the fiducial component's outline: only the first one gets the result.
    std::string job = smallJob();
    // Must equal the entry in buildJob() to the letter, comma included, because find() uses it to
    // place the new pad.
    const std::string fidPad = R"({"type": "pad", "symbol": "r40", "at": [5, 1], "component": "FID1"},)";
    job.insert(job.find(fidPad) + fidPad.size(), R"({"type": "pad", "symbol": "r20", "at": [5.01, 1]},)");
    // Removes the job from SetUp(), whose name the variant shares. The facade keeps its tables.
    kbn::reset();
    loadJob(job);
    ASSERT_EQ(run("Fiducial"), 0);
    EXPECT_EQ(value("top", 4, ".pad_usage"), "g_fiducial");
    EXPECT_EQ(value("top", 5, ".pad_usage"), "");
}

// Clearing goes by value: the usage via sits in the same attribute and survives. No fiducial rule
// matches top[7] or top[8], so they stay empty once cleared, while top[0] is filled through its
// padstack.
TEST_F(DprsRunTest, OverwriteClearsTheFiducialAndToolingUsagesFirst)
{
    ASSERT_EQ(run("Fiducial", true), 0);
    EXPECT_EQ(value("top", 7, ".pad_usage"), "") << "tooling shares the attribute with the fiducial row";
    EXPECT_EQ(value("top", 8, ".pad_usage"), "");
    EXPECT_EQ(value("top", 3, ".pad_usage"), "via") << "other usages stay";
    EXPECT_EQ(value("top", 0, ".pad_usage"), "l_fiducial");
}

// Every hole is asked for with all four keys, even where a text is empty. The .drill values plated
// and non_plated become Plated and NPTH, while via gives an empty text.
TEST_F(DprsRunTest, HolesAreLookedUpByPadstackPlatingSymbolAndRefdes)
{
    ASSERT_EQ(run("Holes"), 0);
    std::vector<std::string> looked;
    for (const auto& q : facade->queries) {
        std::string line;
        for (const auto& p : q.pairs)
            line += p.first.toStdString() + "=" + p.second.toStdString() + ";";
        looked.push_back(line);
    }
    EXPECT_EQ(looked, std::vector<std::string>({
                          "Padstack=via_probe1;Drill=Plated;Symbol=r12;Refdes=;",
                          "Padstack=;Drill=NPTH;Symbol=r126;Refdes=;",
                          "Padstack=;Drill=;Symbol=r20;Refdes=;",
                          "Padstack=;Drill=Plated;Symbol=r40;Refdes=J1;",
                      }));
    EXPECT_EQ(value("drill", 0, ".test_point"), "yes");
    EXPECT_EQ(value("drill", 1, ".mount_hole"), "yes");
    // The single Tooling rule, matched by refdes J1, writes this attribute and the next.
    EXPECT_EQ(value("drill", 3, ".pad_usage"), "tooling");
    EXPECT_EQ(value("drill", 3, ".tooling_hole"), "yes");
}

// The line of silk1 had the attribute from the start, so its empty value proves the deletion. On
// silk2 to silk10 there was nothing to delete, and No must not add anything.
TEST_F(DprsRunTest, IgnoreRowsSetAndDeleteWithExactValuesOnTheirLayers)
{
    ASSERT_EQ(run("Ignore"), 0);
    for (int i = 1; i <= 10; ++i) {
        const std::string name = "silk" + std::to_string(i);
        EXPECT_EQ(value(name.c_str(), 0, ".feature_ignore"), "yes") << name << ": pads get Yes";
        EXPECT_EQ(value(name.c_str(), 1, ".feature_ignore"), "") << name << ": lines get No";
        EXPECT_EQ(value(name.c_str(), 2, ".feature_ignore"), "") << name << ": a lower-case yes changes nothing";
    }
    EXPECT_EQ(kbn::featureCount(layer("silk_neg")), 0);
    EXPECT_EQ(value("top", 0, ".feature_ignore"), "") << "copper is no silk screen";
}

// Blanks around a symbol are ignored, so the first row finds drill[1]. With metric units a
// symbol's size is in microns: r30 is 30 mils, and 30 times 25.4 is 762. The r40 of top[0] would
// be 1016 and stays unmarked.
TEST_F(DprsRunTest, IgnoreFiltersBySymbolPackageAndRefdes)
{
    facade->setTable(5, dir.path(), R"(<Conditions>
      <Condition name="BySymbol" priority="1"><Term name="Layer type" value="Drill" op="EQ" type="Options" />
        <Term name="Symbol" value=" r126 " op="EQ" type="Symbol" /></Condition>
      <Condition name="ByRefdes" priority="2"><Term name="Layer type" value="Drill" op="EQ" type="Options" />
        <Term name="Refdes" value="J*" op="EQ" type="Text" /><Term name="Package Type" value="THT_CONNECTOR" op="EQ" type="Options" /></Condition>
      <Condition name="ByPackage" priority="3"><Term name="Layer type" value="Copper outer" op="EQ" type="Options" />
        <Term name="Package Type" value="FIDUCIAL" op="EQ" type="Options" /><Term name="Units" value="Metric" op="EQ" type="Options" /></Condition>
      <Condition name="MetricSymbol" priority="4"><Term name="Layer type" value="Copper outer" op="EQ" type="Options" />
        <Term name="Units" value="Metric" op="EQ" type="Options" /><Term name="Symbol" value="r762" op="EQ" type="Symbol" /></Condition>
    </Conditions><Table name="STANDARD">
      <Rule name="Ignore" value="Yes" condition="BySymbol" type="Options" />
      <Rule name="Ignore" value="Yes" condition="ByRefdes" type="Options" />
      <Rule name="Ignore" value="Yes" condition="ByPackage" type="Options" />
      <Rule name="Ignore" value="Yes" condition="MetricSymbol" type="Options" />
    </Table>)");
    ASSERT_EQ(run("Ignore"), 0);
    EXPECT_EQ(value("drill", 0, ".feature_ignore"), "");
    EXPECT_EQ(value("drill", 1, ".feature_ignore"), "yes") << "symbol r126";
    EXPECT_EQ(value("drill", 2, ".feature_ignore"), "");
    EXPECT_EQ(value("drill", 3, ".feature_ignore"), "yes") << "refdes J1 of a connector";
    EXPECT_EQ(value("top", 4, ".feature_ignore"), "yes") << "the fiducial component's pad";
    EXPECT_EQ(value("top", 1, ".feature_ignore"), "yes") << "r30 is 762 microns";
    EXPECT_EQ(value("top", 0, ".feature_ignore"), "");
}

// Both rows work on the same silk layers. Were a layer cleared again for the second row, the pads
// marked by the first would lose the attribute.
TEST_F(DprsRunTest, OverwritingIgnoreRowsClearALayerOnceSoEveryRowKeepsItsFeatures)
{
    facade->setTable(5, dir.path(), R"(<Conditions>
      <Condition name="Pads" priority="1"><Term name="Layer type" value="Silk screen" op="EQ" type="Options" />
        <Term name="Feature type" value="Pad" op="EQ" type="Options" /></Condition>
      <Condition name="Arcs" priority="2"><Term name="Layer type" value="Silk screen" op="EQ" type="Options" />
        <Term name="Feature type" value="Arc" op="EQ" type="Options" /></Condition>
    </Conditions><Table name="STANDARD">
      <Rule name="Ignore" value="Yes" condition="Pads" type="Options" />
      <Rule name="Ignore" value="Yes" condition="Arcs" type="Options" />
    </Table>)");
    ASSERT_EQ(run("Ignore", true), 0);
    EXPECT_EQ(value("silk1", 0, ".feature_ignore"), "yes") << "the earlier row's features keep the attribute";
    EXPECT_EQ(value("silk1", 2, ".feature_ignore"), "yes");
    // This line has the attribute in the job and neither row selects lines, so the clearing must
    // have removed it.
    EXPECT_EQ(value("silk1", 1, ".feature_ignore"), "") << "what no row selects is cleared";
}

// The second selection fails, not the first, so the error comes when part of the group's work is
// done. It must still become the group's result and keep Holes from running.
TEST_F(DprsRunTest, AFailingIgnoreLayerFailsTheGroup)
{
    baselow::failNthCall("kbn__f_filter_select", 2);
    EXPECT_EQ(run("Ignore|Holes"), KBN_ERR_FAILED);
    EXPECT_EQ(value("drill", 1, ".mount_hole"), "") << "the run stops at the failing group";
}

// No rule in the tables names .is_capped; the mask on the pad's own side decides. The r40 mask pad
// at (4, 1) covers the r24 via there, while smb has no features, so the bottom via is capped.
TEST_F(DprsRunTest, OnlyUncoveredViaPadsAreCapped)
{
    ASSERT_EQ(run("Mandatory1"), 0);
    EXPECT_EQ(value("top", 2, ".is_capped"), "yes") << "no mask feature over it";
    EXPECT_EQ(value("top", 3, ".is_capped"), "") << "the mask covers it";
    EXPECT_EQ(value("top", 8, ".is_capped"), "") << "no via";
    EXPECT_EQ(value("top", 7, ".is_capped"), "") << "tooling pads are never marked";
    EXPECT_EQ(value("bottom", 0, ".is_capped"), "yes");
}

// The second run starts from the results of the first, so clearing and writing again must arrive
// at the same values.
TEST_F(DprsRunTest, TwoOverwritingRunsLeaveTheSameJob)
{
    const std::string all = "Fiducial|Testpoint|Restrictions|Component|Holes|Ignore|Mandatory1";
    ASSERT_EQ(run(all, true, true), 0);
    const std::string first = snapshot();
    // Proves that the first run wrote something; two untouched snapshots would be equal as well.
    EXPECT_NE(first.find("drill[1] .mount_hole=yes"), std::string::npos) << first;
    ASSERT_EQ(run(all, true, true), 0);
    EXPECT_EQ(snapshot(), first);
}

// The set name must match exactly, case included. The refusal comes before the clearing commands,
// though highlight is on, and before overwrite removes anything.
TEST_F(DprsRunTest, AnUnknownSetIsRefusedAndChangesNothing)
{
    const std::string before = snapshot();
    for (const char* set : {"No Such Set", "set a", ""}) {
        SCOPED_TRACE(set);
        EXPECT_EQ(run("Fiducial|Testpoint|Restrictions|Component|Holes|Ignore|Mandatory1", true, true, set), 876204);
        EXPECT_EQ(snapshot(), before);
        EXPECT_TRUE(sent.empty()) << "nothing was selected or shown";
    }
    // A set without tables of its own assigns nothing from them.
    ASSERT_EQ(run("Fiducial|Testpoint|Restrictions|Component|Holes|Ignore", true, false, "Set B"), 0);
    EXPECT_EQ(snapshot(), before);
}

// The type number picks the group, 4 being Holes, and the rules come from the facade's current
// set, Set A. A number without a table returns 0.
TEST_F(DprsRunTest, TheFacadesTableTestRunsTheGroupOfTheTableType)
{
    EXPECT_EQ(facade->runDprsTest(9), 0);
    EXPECT_TRUE(facade->queries.empty() && sent.empty()) << "no table of that type, no run";
    ASSERT_EQ(facade->runDprsTest(4), 0);
    ASSERT_FALSE(facade->queries.empty());
    EXPECT_EQ(facade->queries.front().type, 4);
    EXPECT_EQ(value("drill", 1, ".mount_hole"), "yes");
    EXPECT_EQ(sentNames().front(), "sel_clear_feat") << "a table test highlights what it changed";
}

// The proxy function works for the set it is given, the facade's method for the current one. Once
// a property is named as component type, no command is sent and an error is logged, but the call
// still returns 0.
TEST_F(DprsRunTest, PackageTypesAreAssignedForTheSetGivenUnlessItUsesAProperty)
{
    std::vector<std::string> assigned;
    // The handler writes to a local of this test by reference, so it may run only while the test
    // body does.
    ASSERT_EQ(linehost::addCommand("set_package_type",
                                   {linehost::Param::text("supplier"), linehost::Param::text("attr_name")},
                                   [&](linehost::Call& call) {
                                       assigned.push_back(call.text("supplier") + "/" + call.text("attr_name"));
                                       return 0;
                                   }),
              0);
    ASSERT_EQ(zelk__proxy_set_package_type("Set B"), 0);
    EXPECT_EQ(facade->propertyAskedFor, QStringList{"Set B"}) << "the given set's property, not the current one's";
    EXPECT_EQ(assigned, std::vector<std::string>({"Set B/.package_type"}));
    ASSERT_EQ(facade->setPackageType(), 0);
    EXPECT_EQ(assigned.back(), "Set A/.package_type");
    facade->componentTypeProperty = QStringLiteral("user_pkg");
    ASSERT_EQ(zelk__proxy_set_package_type("Set B"), 0);
    EXPECT_EQ(assigned.size(), 2u);
    EXPECT_TRUE(
        log.contains("ERROR", "Property user_pkg is used as component type. No package type assignment supported."));
}

} // namespace
} // namespace dprstest
