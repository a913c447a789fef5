// The demo job through the facade: what each layer and the step collect for the built-in set.
#include <gtest/gtest.h>

#include <QStringList>

#include "TestSupport.h"
#include "gen_base_low_setup.h"
#include "iol_job_paths_setup.h"
#include "kbn_job_model.h"
#include "kbn_job_model_setup.h"
#include "zelk_chklistbuilder.h"
#include "zelk_constraintdef.h"
#include "zelk_factordef.h"
#include "zelk_manager.h"
#include "zelk_proxy.h"

namespace {

// A layer answers its step.
int resolveStep(int id, int* stpid)
{
    *stpid = kbn::entityKind(id) == KBN_KIND_LAYER ? kbn::entityParent(id) : id;
    return 0;
}

// The calls of a build, in the builder's order; one line of what the object found.
QString collect(ZELK::ActionsForLayer& object)
{
    EXPECT_EQ(object.collectConstraints(), 0) << object.getName().toStdString();
    object.collectActions();
    EXPECT_EQ(object.addParameterConstraints(), 0) << object.getName().toStdString();
    EXPECT_EQ(object.collectFactorValues(), 0) << object.getName().toStdString();
    object.keepRelevantConstraints();
    QStringList factors;
    for (const ZELK::LayerFactor* value : object.getFactorValues()) {
        // A detalization factor's value is its whole option list.
        const QStringList options = value->getValue().toString().split('|');
        factors << value->getFactorName() + "=" +
                       (options.size() > 1 ? QString::number(options.size()) + " options" : options.first());
    }
    const QStringList constraints = object.getConstraints();
    return object.getName() + ": actions " + object.getActionNames().join(',') + "; constraints " +
           QString::number(constraints.size()) + " " + constraints.mid(0, 2).join(',') +
           (constraints.size() > 2 ? ".." + constraints.last() : QString()) + "; factors " + factors.join(',');
}

// The checklist's actions as the host read them back: each action's file and its sections.
QStringList builtActions(ZELK::DynamicChecklistBuilder& builder, int step)
{
    QStringList actions;
    if (builder.build({}) != 0)
        return {"the build failed"};
    bool exists = false;
    int chk = -1;
    kbn::ChecklistInfo info;
    if (kbn__data_exists(KBN_KIND_CHECKLIST, builder.getChecklistName().toLocal8Bit().constData(), step, 0, &exists,
                         &chk) != 0 ||
        !kbn::checklistInfo(chk, &info))
        return {"no checklist"};
    for (const kbn::ChecklistActionInfo& action : info.actions) {
        QString text = action.file + "\n";
        for (const auto& [section, lines] : action.sections)
            text += section + "\n" + lines.join('\n') + "\n";
        actions << text;
    }
    // Gone, so that the next build finds no checklist of its name to close.
    kbn__data_close(chk);
    return actions;
}

TEST(DemoJob, EachLayerAndTheStepCollectTheirActionsConstraintsAndFactorValues)
{
    testsupport::TempDir root;
    kbn::reset();
    int job = -1;
    QString error;
    ASSERT_TRUE(kbn::loadJobFile(testsupport::demoDir() + "/jobs/demo_6l/job.json", &job, &error))
        << error.toStdString();
    const int step = kbn::stepId(job, QStringLiteral("pcb"));
    ASSERT_TRUE(testsupport::copyTree(testsupport::demoDir() + "/sets", root.file("sets")));
    baselow::setSetsFolder(root.file("sets").toStdString());
    baselow::setInstallation((testsupport::demoDir() + "/install").toStdString());
    zelk__proxy_set_cb(&resolveStep);
    ZELK::SingleToneManager* facade = ZELK::SingleToneManager::GetInstance();
    ASSERT_TRUE(facade->isOk());
    ASSERT_TRUE(facade->setCurrentSupplier("My Classifications"));

    ZELK::DynamicChecklistBuilder builder;
    builder.setIds(job, step);
    builder.setNames("demo_6l", "pcb");
    builder.setConstraintRefSet(facade->getConstraintRefSet());
    QStringList lines;
    for (const QString& layer : kbn::layerNames(step)) {
        ZELK::ActionsForLayer object(&builder, kbn::layerId(step, layer), layer, {});
        lines << collect(object);
    }
    ZELK::ActionsForDesign design(&builder, step, "pcb", {});
    lines << collect(design);

    // The signal action takes ar_min_via as a parameter: it joins outside the selection.
    ZELK::ActionsForLayer selected(&builder, kbn::layerId(step, "top"), "top", {"width_line_min"});
    ASSERT_EQ(selected.collectConstraints(), 0);
    selected.collectActions();
    ASSERT_EQ(selected.addParameterConstraints(), 0);
    EXPECT_EQ(selected.getConstraints(), (QStringList{"width_line_min", "ar_min_via"}));
    // Outer layers take the outer-only categories too; the solder validation runs once, on the
    // step.
    const QStringList expected{
        "comp_+_top: actions ulmar_assembly_component; constraints 3 "
        "ulmar_assembly_component_c2c_eda,comp_to_board_edge_min..comp_height_max; factors cside_double=4 "
        "options,PMC=Standard,pkg_type=26 options",
        "smt: actions ulmar_analysis_sm; constraints 1 .red_sm_pad_covered; factors PMC=Standard",
        "top: actions ulmar_analysis_signal; constraints 21 ar_min_blind_via,ar_min_buried_via..width_neckdown_min; "
        "factors LayerSide=Outer,PMC=Standard,MinCopperWeight=0.5",
        "l2: actions ; constraints 0 ; factors ",
        "l3: actions ulmar_analysis_signal; constraints 18 ar_min_blind_via,ar_min_buried_via..width_neckdown_min; "
        "factors LayerSide=Inner,PMC=Standard,MinCopperWeight=0.5",
        "l4: actions ulmar_analysis_signal; constraints 18 ar_min_blind_via,ar_min_buried_via..width_neckdown_min; "
        "factors LayerSide=Inner,PMC=Standard,MinCopperWeight=0.5",
        "l5: actions ; constraints 0 ; factors ",
        "bottom: actions ulmar_analysis_signal; constraints 21 ar_min_blind_via,ar_min_buried_via..width_neckdown_min; "
        "factors LayerSide=Outer,PMC=Standard,MinCopperWeight=0.5",
        "smb: actions ulmar_analysis_sm; constraints 1 .red_sm_pad_covered; factors PMC=Standard",
        "comp_+_bot: actions ulmar_assembly_component; constraints 3 "
        "ulmar_assembly_component_c2c_eda,comp_to_board_edge_min..comp_height_max; factors cside_double=4 "
        "options,PMC=Standard,pkg_type=26 options",
        "drill: actions ulmar_analysis_drill; constraints 11 "
        ".red_drill_extra_hole,.red_drill_missing_hole..hole_to_hole_same_net_min; factors "
        "PMC=Standard,DrillLayerType=Through,LayerPlated=True",
        "pcb: actions ulmar_assembly_solder_validation; constraints 4 "
        ".red_solder_missing_rule,solder_heel_fillet_min..solder_toe_fillet_min; factors pin_type=15 "
        "options,PMC=Standard",
    };
    EXPECT_EQ(lines, expected) << lines.join('\n').toStdString();

    // The whole build: one action per layer with something to check and one for the step.
    jobio::setJobsRoot(root.file("jobs"));
    ASSERT_EQ(builder.build({}), 0);
    bool exists = false;
    int chk = -1;
    ASSERT_EQ(kbn__data_exists(KBN_KIND_CHECKLIST, builder.getChecklistName().toLocal8Bit().constData(), step, 0,
                               &exists, &chk),
              0);
    kbn::ChecklistInfo info;
    ASSERT_TRUE(kbn::checklistInfo(chk, &info));
    QStringList files;
    for (const kbn::ChecklistActionInfo& action : info.actions)
        files << action.file;
    EXPECT_EQ(files, (QStringList{"comp_+_top_ulmar_assembly_component.erf", "smt_ulmar_analysis_sm.erf",
                                  "top_ulmar_analysis_signal.erf", "l3_ulmar_analysis_signal.erf",
                                  "l4_ulmar_analysis_signal.erf", "bottom_ulmar_analysis_signal.erf",
                                  "smb_ulmar_analysis_sm.erf", "comp_+_bot_ulmar_assembly_component.erf",
                                  "drill_ulmar_analysis_drill.erf", "pcb_ulmar_assembly_solder_validation.erf"}));
    // One line of each kind, traced to its rule: an increasing and a decreasing value (the rule's
    // value in the middle, the red and green bands around it), an on flag, the catch-all.
    ZELK::ActionsForLayer top(&builder, kbn::layerId(step, "top"), "top", {});
    collect(top);
    const double pth = top.getMaxValue("ar_min_pth");
    const double stub = top.getMaxValue("stub_length_max");
    const QStringList ranges = info.actions[2].section(".ranges");
    const auto line = [&](const QString& name) {
        for (const QString& l : ranges)
            if (l.startsWith(name + " "))
                return l.simplified();
        return QString();
    };
    ZELK::ConstraintRefSetData* rules = facade->getConstraintRefSet()->data();
    const auto band = [](double v, double f) { return QString::number(v * f, 'f', 6); };
    const double red = rules->getRedFactor("ar_min_pth");
    const double green = rules->getGreenFactor("ar_min_pth");
    EXPECT_EQ(line("*:ulmar_analysis_signal_ar_min_pth;outer_Standard"),
              "*:ulmar_analysis_signal_ar_min_pth;outer_Standard = " + band(pth, 1 - red) + ", " + band(pth, 1) + ", " +
                  band(pth, 1 + green));
    EXPECT_EQ(pth, 0.006);
    EXPECT_EQ(stub, 0.05);
    EXPECT_EQ(line("*:ulmar_analysis_signal_stub_length;outer_Standard"),
              "*:ulmar_analysis_signal_stub_length;outer_Standard = " +
                  band(stub, 1 + rules->getRedFactor("stub_length_max")) + ", " + band(stub, 1) + ", " +
                  band(stub, 1 - rules->getGreenFactor("stub_length_max")));
    EXPECT_EQ(line("*:ulmar_analysis_signal_ar_min_pth;*_*"),
              "*:ulmar_analysis_signal_ar_min_pth;*_* = -1.000000, -2.000000, -3.000000");
    EXPECT_EQ(info.actions[1].section(".ranges").value(0).simplified(),
              "*:.red_ulmar_analysis_sm_pad_covered;Standard = -1.000000, -2.000000, -3.000000");

    // Layers alike (top and bottom, l3 and l4, the two solder masks and component layers) take
    // what the first of them worked out: the same rule files as when each layer is worked out on
    // its own, as it is while the log is written.
    ASSERT_EQ(kbn__data_close(chk), 0);
    qputenv("PYXO_ADM_LOG", "1");
    const QStringList alone = builtActions(builder, step);
    qunsetenv("PYXO_ADM_LOG");
    const QStringList alike = builtActions(builder, step);
    EXPECT_EQ(alike, alone);
    ASSERT_EQ(alike.size(), 10);
    const auto rangesOf = [&](int action) { return alike[action].mid(alike[action].indexOf("\n.ranges\n")); };
    EXPECT_EQ(rangesOf(2), rangesOf(5)) << "top and bottom";
    EXPECT_NE(rangesOf(2), rangesOf(3)) << "top and l3";
    EXPECT_EQ(rangesOf(3), rangesOf(4)) << "l3 and l4";
    jobio::setJobsRoot(QString());
    zelk__proxy_set_cb(nullptr);
}

} // namespace
