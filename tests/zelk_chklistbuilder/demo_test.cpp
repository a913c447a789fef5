// The demo job through the facade: what each layer and the step collect for the built-in set.
#include <gtest/gtest.h>

#include <QStringList>

#include "TestSupport.h"
#include "gen_base_low_setup.h"
#include "kbn_job_model.h"
#include "kbn_job_model_setup.h"
#include "zelk_chklistbuilder.h"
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
        "comp_+_top: actions ulmar_assembly_component; constraints 3 ulmar_assembly_component_c2c_eda,comp_to_board_edge_min..comp_height_max; factors cside_double=4 options,PMC=Standard,pkg_type=26 options",
        "smt: actions ulmar_analysis_sm; constraints 1 .red_sm_pad_covered; factors PMC=Standard",
        "top: actions ulmar_analysis_signal; constraints 21 ar_min_blind_via,ar_min_buried_via..width_neckdown_min; factors LayerSide=Outer,PMC=Standard,MinCopperWeight=0.5",
        "l2: actions ; constraints 0 ; factors ",
        "l3: actions ulmar_analysis_signal; constraints 18 ar_min_blind_via,ar_min_buried_via..width_neckdown_min; factors LayerSide=Inner,PMC=Standard,MinCopperWeight=0.5",
        "l4: actions ulmar_analysis_signal; constraints 18 ar_min_blind_via,ar_min_buried_via..width_neckdown_min; factors LayerSide=Inner,PMC=Standard,MinCopperWeight=0.5",
        "l5: actions ; constraints 0 ; factors ",
        "bottom: actions ulmar_analysis_signal; constraints 21 ar_min_blind_via,ar_min_buried_via..width_neckdown_min; factors LayerSide=Outer,PMC=Standard,MinCopperWeight=0.5",
        "smb: actions ulmar_analysis_sm; constraints 1 .red_sm_pad_covered; factors PMC=Standard",
        "comp_+_bot: actions ulmar_assembly_component; constraints 3 ulmar_assembly_component_c2c_eda,comp_to_board_edge_min..comp_height_max; factors cside_double=4 options,PMC=Standard,pkg_type=26 options",
        "drill: actions ulmar_analysis_drill; constraints 11 .red_drill_extra_hole,.red_drill_missing_hole..hole_to_hole_same_net_min; factors PMC=Standard,DrillLayerType=Through,LayerPlated=True",
        "pcb: actions ulmar_assembly_solder_validation; constraints 4 .red_solder_missing_rule,solder_heel_fillet_min..solder_toe_fillet_min; factors pin_type=15 options,PMC=Standard",
    };
    EXPECT_EQ(lines, expected) << lines.join('\n').toStdString();
    zelk__proxy_set_cb(nullptr);
}

} // namespace
