// A whole checklist build over the two-layer job, the checklist's final name and its
// replacement, and the run-constraints road: zelk_run's selection of stages and constraints,
// the current set restored at every exit, mode "run", and the export handing the checklist to
// the host's callback.
#include <QDir>
#include <QFileInfo>

#include <string>
#include <vector>

#include "BuilderFixtures.h"
#include "SyscallFaults.h"
#include "gen_base_low.h"
#include "gen_base_low_setup.h"
#include "gen_line.h"
#include "gen_line_host.h"
#include "kbn_job_model.h"
#include "kbn_job_model_setup.h"
#include "zelk_proxy.h"
#include "zelk_setfiles.h"

namespace {

using namespace builderfixtures;

// One call of the host's checklist callback. The name is held as a std::string, so it can still be
// compared after the export has returned and its buffer may be gone.
struct CallbackCall {
    int stpid;
    int chk;
    int info;
    std::string name;
};
// Global because the callback is a plain function pointer and cannot carry the fixture. It
// outlives a single test, hence the clearing in SetUp and before checks that count calls.
std::vector<CallbackCall> callbackCalls;
// A null name is recorded as empty text, since building a std::string from null is undefined. The
// answer 0 reports success to the export.
int recordCallback(int stpid, int chk, int info, const char* name)
{
    callbackCalls.push_back({stpid, chk, info, name ? name : ""});
    return 0;
}
// Step lookup for the export that hands the id straight back, so the tests pass the step's own id
// and expect that same id in the recorded callback.
int sameStep(int id, int* stpid)
{
    *stpid = id;
    return 0;
}

class BuildTest : public BuilderTest {
protected:
    void SetUp() override
    {
        // The base goes first: it loads the job, creates the factor set and connects the facade
        // and the builder, which the following lines fill.
        BuilderTest::SetUp();
        // The factor has to be in the set before loadRules, because the rule below refers to
        // user_finish by name.
        addOptionsFactor("user_finish", {"enig", "hasl"});
        loadActions({{"chk_a", ""}});
        loadCategories(category("k_gap", "chk_a", "r_gap", "type=signal", "Increasing", "Holes"));
        // The single rule asks for user_finish "hasl". The job gives that attribute the default
        // "hasl" and sets nothing on its layers, so "top" meets the rule and gets the value 4.
        loadRules(constraint("r_gap", "Extra", "Group", "Double"),
                  rulesSet("r_gap", "user_finish", rule("4", factor("user_finish", "hasl"), "")));
        // Three of the stages get no constraints of their own. "Empty 1" and "Empty 2" select
        // nothing, whereas "All" puts no limit on the selection, as the rows of
        // RunSelectsStagesAndConstraints show.
        stages.insertStage("Stage A", 0);
        stages.addStageConstraints("Stage A", {"r_gap"});
        stages.insertStage("Empty 1", 1);
        stages.insertStage("Empty 2", 2);
        stages.insertStage("All", 3);
        facade.stages = &stages;
        ASSERT_TRUE(linehost::reset());
        // zelk_run of the module; the host's commands recorded.
        ASSERT_EQ(gen__line_add_comms(&ZELK::commandTable()[1], 1, 1), 0);
        // The six commands share one union of parameter names, so a single loop can register them.
        // Which parameters a call really passed is sorted out by isSet in the handler.
        for (const char* name : {"editor_group", "open_step", "adm_open", "adm_run", "adm_close", "zelk_dprs_run"}) {
            std::vector<linehost::Param> params;
            for (const char* p :
                 {"job", "is_step", "name", "iconic", "hidden", "adm", "nact", "area", "mode", "groups", "supplier"})
                params.push_back(linehost::Param::text(p));
            ASSERT_EQ(
                linehost::addCommand(name, params,
                                     [this, name](linehost::Call& call) {
                                         // Each call becomes one line: the command, then the
                                         // parameters that were set, in this fixed order, for
                                         // example "editor_group job=tjob name=pcb". Parameters
                                         // outside this shorter list, such as iconic or area, are
                                         // accepted but not recorded, so expectations do not
                                         // depend on them.
                                         std::string line = name;
                                         for (const char* p : {"job", "name", "adm", "mode", "groups", "supplier"})
                                             if (call.isSet(p))
                                                 line += std::string(" ") + p + "=" + call.text(p);
                                         hostCalls.push_back(line);
                                         // The answer to editor_group is what tells the code under
                                         // test whether an editor shows the step.
                                         if (std::string(name) == "editor_group")
                                             call.setResponse(editorGroup);
                                         // The call is recorded before it fails, so a refused
                                         // command still appears in hostCalls. 7777 is a status
                                         // the tests can recognise as coming from the host.
                                         return failing == name ? 7777 : 0;
                                     }),
                0);
        }
        callbackCalls.clear();
        zelk__proxy_set_cb(&sameStep);
        zelk__proxy_set_run_zelk_chklist_cb(&recordCallback);
    }
    // Undoes process-wide state (callbacks, environment variable, configured prefix) so that it
    // does not reach the next test. The command handlers capture this fixture, so the host is
    // reset while the fixture still exists.
    void TearDown() override
    {
        zelk__proxy_set_run_zelk_chklist_cb(nullptr);
        zelk__proxy_set_cb(nullptr);
        linehost::reset();
        qunsetenv("PYXO_ADM_LOG");
        baselow::setConfigValue("zelk_prefix", "");
        BuilderTest::TearDown();
    }
    // The final name is the prefix followed by the checksum of "set:classification", using the
    // facade's default set and classification. Runs of the same set on the same step therefore
    // share a name, which is why a later one replaces the earlier.
    QString expectedName(const QString& prefix = QStringLiteral("zelk_"))
    {
        int sum = 0;
        gen__str_checksum("My Classifications:Standard", &sum);
        return prefix + QString::number(sum);
    }
    // Looks the checklist up by name among those of the step. When there is none the result is a
    // default info, whose id the tests compare with -1 and whose action list is empty.
    kbn::ChecklistInfo checklist(const QString& name)
    {
        kbn::ChecklistInfo info;
        for (int id : kbn::checklistIds(step))
            if (kbn::checklistInfo(id, &info) && info.name == name)
                return info;
        return kbn::ChecklistInfo();
    }
    // Clears the record first, so that hostCalls afterwards holds the commands of this one line.
    // Calls made directly to a builder or the proxy do not clear it and keep adding.
    int run(const std::string& line, std::string* response = nullptr)
    {
        hostCalls.clear();
        return linehost::runLine(line, -1, response);
    }

    // The facade keeps a pointer to this object, so tests may add stages after SetUp and the next
    // run sees them.
    ZELK::AnalysisStages stages;
    std::vector<std::string> hostCalls;
    // Text answered to editor_group: a number from 0 up stands for an editor showing the step;
    // empty text, "none" and "-1" stand for no editor.
    std::string editorGroup;
    // Name of the host command that is to fail; empty lets each of them succeed.
    std::string failing;
};

// Plants a leftover working checklist, builds once, then builds again with a second builder over
// the same step. The first build shows what a checklist contains; the second shows how folders are
// numbered and how a checklist of the same final name is replaced.
TEST_F(BuildTest, BuildMakesTheChecklistAfreshWithOneActionPerApplicableAction)
{
    int older = -1;
    ASSERT_EQ(kbn__act_chklist_create("zelk_chklist", step, 0, &older), 0);
    ASSERT_EQ(builder.build({}), 0) << log.allLines();
    EXPECT_EQ(kbn::entityKind(older), -2) << "the older working checklist was closed";
    EXPECT_EQ(builder.getChecklistName(), expectedName());
    // The lookup by final name also proves that the rename at the end of the build took place, as
    // the checklist is created as "zelk_chklist".
    const kbn::ChecklistInfo info = checklist(expectedName());
    ASSERT_NE(info.id, -1);
    EXPECT_TRUE(info.temporary);
    EXPECT_EQ(info.readState, 3);
    EXPECT_EQ(info.setName, "My Classifications");
    EXPECT_EQ(info.classification, "Standard");
    ASSERT_EQ(info.actions.size(), 1);
    EXPECT_EQ(info.actions[0].file, "top_chk_a.erf");
    // The rule's 4 stands in the middle and the outer limits lie 0.6, or 15 percent, to either
    // side: 3.4 and 4.6. The range type "Increasing" puts the lower limit first.
    EXPECT_EQ(info.actions[0].section(".ranges"), QStringList{"*:k_gap \t\t= 3.400000, 4.000000, 4.600000 "});
    // The filter "type=signal" refuses the solder mask layer, which is why the checklist has one
    // action and not two.
    EXPECT_TRUE(log.contains("NONE", "No Categories Found for Layer - smt"));
    // The folder went with the last pass; the attribute-assignment run is queued last.
    EXPECT_FALSE(QFileInfo::exists(builder.getTempFolders().last()));
    // build() queues this command instead of sending it. Holes comes from the mDPRSGroups of
    // k_gap, and the set name is quoted because it goes into a command line.
    ASSERT_FALSE(builder.deferredCommands().isEmpty());
    EXPECT_EQ(builder.deferredCommands().last().first, "zelk_dprs_run");
    EXPECT_EQ(builder.deferredCommands().last().second,
              "groups=Holes|Ignore|Mandatory1,supplier=\"My Classifications\"");

    // A second build numbers its folder on, and its checklist replaces the first one.
    ZELK::DynamicChecklistBuilder second;
    second.setIds(job, step);
    second.setNames("tjob", "pcb");
    second.setConstraintRefSet(rules.get());
    // Tells the rename that an editor shows the step, so the replaced checklist's window has to be
    // closed in the host as well.
    editorGroup = "0";
    qputenv("PYXO_ADM_LOG", "1");
    ASSERT_EQ(second.build({}), 0) << log.allLines();
    const QString first = builder.getTempFolders().last();
    const QString next = second.getTempFolders().last();
    // The number after the last "-" is compared, so a folder ending in 7 must be followed by one
    // ending in 8.
    EXPECT_EQ(next.section('-', -1).toInt(), first.section('-', -1).toInt() + 1);
    EXPECT_TRUE(QFileInfo::exists(next + "/top_chk_a.erf")) << "kept while the log is on";
    EXPECT_EQ(kbn::entityKind(info.id), -2) << "the older checklist of that name is gone";
    EXPECT_NE(checklist(expectedName()).id, -1);
    // hostCalls was not cleared since SetUp, so this equality also shows that the first build,
    // having nothing to replace, sent no command, and that neither build ran its queued commands
    // itself.
    EXPECT_EQ(hostCalls, (std::vector<std::string>{"editor_group job=tjob name=pcb",
                                                   "adm_close adm=" + expectedName().toStdString() + " mode=destroy"}));
}

// Layers alike take the rule files the first of them got; layers that differ only in their
// factor values, or only in the categories that accept them, get their own.
TEST_F(BuilderTest, LayersAlikeGetTheRuleFilesEachWouldGetAlone)
{
    // Layers b and d agree in both finish and accepting categories. Layer c is accepted by the
    // same categories but has the finish "hasl"; a and e share the finish of b, yet k_inner
    // refuses them because they are outer layers. Sharing that looked at just one of the two
    // aspects would give some layer the wrong ranges.
    const QByteArray fourLayers = R"({"version": 1, "name": "ajob", "units": "inch",
      "attribute_definitions": [{"name": "user_finish", "type": "option", "entities": ["layer"], "class": "user",
                                 "options": ["enig", "hasl"], "default": "hasl"}],
      "layers": [{"name": "a", "type": "signal", "side": "top", "attributes": {"user_finish": "enig"}},
                 {"name": "b", "type": "signal", "side": "inner", "attributes": {"user_finish": "enig"}},
                 {"name": "c", "type": "signal", "side": "inner", "attributes": {"user_finish": "hasl"}},
                 {"name": "d", "type": "signal", "side": "inner", "attributes": {"user_finish": "enig"}},
                 {"name": "e", "type": "signal", "side": "bottom", "attributes": {"user_finish": "enig"}}],
      "steps": [{"name": "pcb"}]})";
    int alikeJob = -1;
    QString error;
    ASSERT_TRUE(kbn::loadJobText(fourLayers, QStringLiteral("ajob.json"), &alikeJob, &error)) << error.toStdString();
    const int alikeStep = kbn::stepId(alikeJob, QStringLiteral("pcb"));
    // Turns the builder from the fixture's job to this one. The test uses the plain BuilderTest,
    // so there are no host commands or stages here.
    builder.setIds(alikeJob, alikeStep);
    builder.setNames(QStringLiteral("ajob"), QStringLiteral("pcb"));
    addOptionsFactor("user_finish", {"enig", "hasl"});
    loadActions({{"chk_a", ""}});
    loadCategories(category("k_all", "chk_a", "r_fin", "type=signal") +
                   category("k_inner", "chk_a", "r_fin", "side=inner", "Decreasing"));
    // With the factors 0.1 and 0.2 the value 4 gives 4 - 0.4 = 3.6 and 4 + 0.8 = 4.8 for the
    // increasing k_all. The decreasing k_inner mirrors this: 4 + 0.4 = 4.4 and 4 - 0.8 = 3.2. The
    // value 5 of "hasl" gives 4.5 and 6, or 5.5 and 4.
    loadRules(constraint("r_fin", "Extra", "Group", "Double"),
              rulesSet("r_fin", "user_finish",
                       rule("4", factor("user_finish", "enig"), "") + rule("5", factor("user_finish", "hasl"), ""),
                       RuleThresholds));
    // Builds and flattens the checklist to one text per action, so two builds can be compared as
    // lists, order included.
    const auto build = [&] {
        QStringList files;
        EXPECT_EQ(builder.build({}), 0) << log.allLines();
        kbn::ChecklistInfo info;
        // The loop stops at the first checklist that can be read and leaves its data in info.
        for (int id : kbn::checklistIds(alikeStep))
            if (kbn::checklistInfo(id, &info))
                break;
        for (const kbn::ChecklistActionInfo& action : info.actions)
            files << action.file + ": " + action.section(".ranges").join(" | ");
        // Closing the checklist lets the next build start with none, so the loop above cannot pick
        // up the result of the previous one.
        EXPECT_EQ(kbn__data_close(info.id), 0);
        return files;
    };
    // While the log is written each layer is worked out on its own.
    qputenv("PYXO_ADM_LOG", "1");
    // This build is the reference: it shares nothing between layers, and the build without the log
    // must match it text for text.
    const QStringList alone = build();
    qunsetenv("PYXO_ADM_LOG");
    EXPECT_EQ(build(), alone);
    // The category added last comes first.
    EXPECT_EQ(alone, (QStringList{"a_chk_a.erf: *:k_all \t\t= 3.600000, 4.000000, 4.800000 ",
                                  "b_chk_a.erf: *:k_inner \t\t= 4.400000, 4.000000, 3.200000  | "
                                  "*:k_all \t\t= 3.600000, 4.000000, 4.800000 ",
                                  "c_chk_a.erf: *:k_inner \t\t= 5.500000, 5.000000, 4.000000  | "
                                  "*:k_all \t\t= 4.500000, 5.000000, 6.000000 ",
                                  "d_chk_a.erf: *:k_inner \t\t= 4.400000, 4.000000, 3.200000  | "
                                  "*:k_all \t\t= 3.600000, 4.000000, 4.800000 ",
                                  "e_chk_a.erf: *:k_all \t\t= 3.600000, 4.000000, 4.800000 "}));
}

// Filtering by a name no category refers to leaves no action to make. The build then answers
// 876104 and takes back the checklist it had started, so neither an empty checklist nor a name
// remains. Unlike zelk_run, build() does not refuse the unknown name beforehand.
TEST_F(BuildTest, NothingApplicableClosesTheChecklist)
{
    EXPECT_EQ(builder.build({"no_such_constraint"}), 876104);
    EXPECT_TRUE(log.contains("NONE", "No actions created for this design"));
    EXPECT_TRUE(kbn::checklistIds(step).isEmpty());
    EXPECT_TRUE(builder.getChecklistName().isEmpty());
}

TEST_F(BuildTest, RunFoldersPassOverNamesTakenAndFailedBuildsLeaveNone)
{
    ASSERT_EQ(builder.build({}), 0) << log.allLines();
    // The numbers below are relative to this one, as earlier builds in the same process may have
    // advanced the count. If it is 7, then 8, 9 and 10 are occupied and the next build must take
    // 11.
    const int used = builder.getTempFolders().last().section('-', -1).toInt();
    const QString misc = root.file("tjob/misc/ZELKChecklist-");
    // The next three names are taken: the user's folder with a file, a link to a folder outside
    // the job, a file.
    root.write("tjob/misc/ZELKChecklist-" + QString::number(used + 1) + "/keep.txt", "mine");
    ASSERT_TRUE(QDir().mkpath(root.file("outside")));
    // A link would be followed by a plain check for a usable folder, and the build would then
    // write or delete outside the job.
    ASSERT_TRUE(QFile::link(root.file("outside"), misc + QString::number(used + 2)));
    root.write("tjob/misc/ZELKChecklist-" + QString::number(used + 3), "a file");

    ZELK::DynamicChecklistBuilder next;
    next.setIds(job, step);
    next.setNames("tjob", "pcb");
    next.setConstraintRefSet(rules.get());
    ASSERT_EQ(next.build({}), 0) << log.allLines();
    // All three kinds of occupied name are passed over, the first free one being used + 4.
    EXPECT_EQ(next.getTempFolders().last(), misc + QString::number(used + 4));
    EXPECT_FALSE(QFileInfo::exists(next.getTempFolders().last()));
    QFile kept(misc + QString::number(used + 1) + "/keep.txt");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly)) << "the user's folder and file stay";
    EXPECT_EQ(kept.readAll(), "mine");
    EXPECT_TRUE(QFileInfo(misc + QString::number(used + 2)).isSymLink());
    // The link itself must survive, and its target must have received no file.
    EXPECT_TRUE(QDir(root.file("outside")).isEmpty()) << "nothing written through the link";
    EXPECT_TRUE(QFileInfo(misc + QString::number(used + 3)).isFile());

    // Builds that fail after making their folder remove it.
    auto folderOfFailedBuild = [&](const QStringList& selected, const char* failure, int status) {
        // Each case gets a builder of its own, so the first entry of its folder list is the folder
        // of this build. A null failure means no injected fault: the selection alone makes the
        // build fail.
        ZELK::DynamicChecklistBuilder b;
        b.setIds(job, step);
        b.setNames("tjob", "pcb");
        b.setConstraintRefSet(rules.get());
        baselow::resetFailures();
        if (failure)
            baselow::failNthCall(failure, 1);
        EXPECT_EQ(b.build(selected), status) << (failure ? failure : "no action");
        // Disarms the fault, so that one never reached cannot strike in a later build.
        baselow::resetFailures();
        // value(0) answers an empty text when no folder was made. Callers check for that first,
        // since "no longer exists" would prove nothing about a folder never created.
        return b.getTempFolders().value(0);
    };
    // This build gets through the layers and fails for lack of actions; the next one fails
    // earlier, when the checklist is created. Both must clean up.
    const QString none = folderOfFailedBuild({"no_such_constraint"}, nullptr, 876104);
    ASSERT_FALSE(none.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(none));
    const QString created = folderOfFailedBuild({}, "kbn__act_chklist_create", KBN_ERR_FAILED);
    ASSERT_FALSE(created.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(created));
    // With the host's log on, the folder stays for a look.
    qputenv("PYXO_ADM_LOG", "1");
    EXPECT_TRUE(QFileInfo::exists(folderOfFailedBuild({"no_such_constraint"}, nullptr, 876104)));
}

// Losing one action must not lose the others, but the result may not pass for complete either: the
// run fails, still answers the checklist's name, and does not start the checklist.
TEST_F(BuildTest, AnActionThatCannotBeMadeIsLeftOutAndTheRunFailsWithTheRestBuilt)
{
    loadActions({{"chk_a", ""}, {"chk_b", ""}});
    // A second category on the same constraint gives "top" a second action, chk_b, which remains
    // when chk_a fails.
    loadCategories(category("k_gap_b", "chk_b", "r_gap", "type=signal", "Increasing", "Holes"));
    // The first creation is that of chk_a, as the surviving chk_b below shows.
    baselow::failNthCall("kbn__act_create", 1);
    std::string response;
    const int status = run("zelk_run,supplier=\"My Classifications\",job=tjob,step=pcb,mode=run", &response);
    EXPECT_EQ(status, KBN_ERR_FAILED);
    EXPECT_EQ(response, expectedName().toStdString()) << "the checklist is named and answered";
    const kbn::ChecklistInfo info = checklist(expectedName());
    ASSERT_EQ(info.actions.size(), 1) << log.allLines();
    EXPECT_EQ(info.actions[0].file, "top_chk_b.erf");
    EXPECT_TRUE(log.contains("ERROR", "Analysis action chk_a of top left out of the checklist")) << log.allLines();
    EXPECT_TRUE(log.contains("ERROR", "lacks 1 analysis action(s)")) << log.allLines();
    // The queued assignment ran; an incomplete checklist is not run in the host.
    ASSERT_FALSE(hostCalls.empty());
    // The assignment command being the last one recorded proves that no adm_open or adm_run
    // followed, although mode=run was asked for. rfind with position 0 tests for a prefix, so the
    // supplier after the groups is not compared.
    EXPECT_EQ(hostCalls.back().rfind("zelk_dprs_run groups=Holes|Ignore|Mandatory1", 0), 0u) << hostCalls.back();
    // The export does not hand an incomplete checklist to the host.
    callbackCalls.clear();
    // The earlier fault was used up by the run above, so it is armed again for the export.
    baselow::failNthCall("kbn__act_create", 1);
    EXPECT_EQ(zelk__proxy_run_constraints(step, "My Classifications", ""), KBN_ERR_FAILED);
    EXPECT_TRUE(callbackCalls.empty());
}

// The limit is on the whole name, prefix and checksum together: 63 bytes pass, 64 and 65 do not.
TEST_F(BuildTest, FinalNameLengthIsLimited)
{
    // Length of the checksum alone, from which the prefix lengths are derived. With five digits,
    // for instance, prefixes of 58, 59 and 60 characters give names of 63, 64 and 65.
    const int digits = static_cast<int>(expectedName(QString()).toLocal8Bit().size());
    struct Row {
        int prefixLength;
        int status;
    } rows[] = {{63 - digits, 0}, {64 - digits, 876103}, {65 - digits, 876103}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.prefixLength);
        const std::string prefix(static_cast<size_t>(row.prefixLength), 'p');
        baselow::setConfigValue("zelk_prefix", prefix);
        ZELK::DynamicChecklistBuilder b;
        b.setIds(job, step);
        b.setNames("tjob", "pcb");
        b.setConstraintRefSet(rules.get());
        EXPECT_EQ(b.build({}), row.status);
        // The length is found out at the rename, after the checklist was filled, so a refused one
        // is still there under its working name.
        if (row.status != 0)
            EXPECT_NE(checklist("zelk_chklist").id, -1) << "keeps its working name";
        else
            EXPECT_EQ(b.getChecklistName().size(), 63);
    }
}

TEST_F(BuildTest, RenameRefusesLongNamesAndQuotesTheNameInCommands)
{
    int chk = -1;
    ASSERT_EQ(kbn__act_chklist_create("zelk_chklist", step, 0, &chk), 0);
    // One character over the limit. The refusal comes before any command to the host, which the
    // exact list of hostCalls further down confirms.
    EXPECT_EQ(zelk__proxy_set_checklist_name(chk, std::string(64, 'n').c_str()), 876103);
    EXPECT_TRUE(log.contains("ERROR", "name of checklist too long"));
    EXPECT_NE(checklist("zelk_chklist").id, -1);
    // A name with "," and "=" stays one value of the host's command.
    int old = -1;
    ASSERT_EQ(kbn__act_chklist_create("a,mode=keep", step, 0, &old), 0);
    editorGroup = "2";
    ASSERT_EQ(zelk__proxy_set_checklist_name(chk, "a,mode=keep"), 0);
    // The recorded adm value is the complete name and mode is "destroy". Had the name gone into
    // the line unquoted, it would have been split at the comma and its "mode=keep" read as a
    // parameter.
    EXPECT_EQ(hostCalls,
              (std::vector<std::string>{"editor_group job=tjob name=pcb", "adm_close adm=a,mode=keep mode=destroy"}));
    EXPECT_EQ(kbn::entityKind(old), -2);
    EXPECT_TRUE(checklist("a,mode=keep").temporary);
}

// Guards the order of steps in a rename: the older checklist may be closed only once the new one
// really bears the name. The other way round, a failure in between would leave the user with
// neither.
TEST_F(BuildTest, AFailedRenameKeepsTheOlderChecklist)
{
    int chk = -1;
    int old = -1;
    ASSERT_EQ(kbn__act_chklist_create("zelk_chklist", step, 0, &chk), 0);
    ASSERT_EQ(kbn__act_chklist_create("final", step, 0, &old), 0);
    // Makes the writing of the new name fail, at a point where a checklist called "final" already
    // exists.
    baselow::failNthCall("kbn__data_setv", 1);
    EXPECT_EQ(zelk__proxy_set_checklist_name(chk, "final"), 876001);
    EXPECT_TRUE(log.contains("ERROR", "error occurred while creating checklist - final"));
    EXPECT_EQ(kbn::entityKind(old), KBN_KIND_CHECKLIST) << "the old checklist stays when the rename fails";
    EXPECT_EQ(kbn::entityName(chk), "zelk_chklist");
}

// ---- zelk_run ------------------------------------------------------------------------------------

TEST_F(BuildTest, RunSelectsStagesAndConstraints)
{
    // Constraints narrow what the stages select and never widen it: "Stage A" with "r_gap|spacing"
    // still gives one action, while the empty stages with "r_gap" give none. Selecting nothing
    // through stages is no error; the run answers "_" with status 0.
    struct Row {
        const char* stages;
        const char* constraints;
        const char* answer; // "name": the checklist's name
        int actions;
    } rows[] = {
        {"", "", "name", 1},
        {"", "r_gap", "name", 1},
        {"All", "", "name", 1},
        {"Empty 1|All", "r_gap", "name", 1},
        {"Stage A", "", "name", 1},
        {"Stage A", "r_gap|spacing", "name", 1},
        {"Empty 1|Empty 2", "", "_", 0},
        {"Empty 1|Empty 2", "r_gap", "_", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.stages) + " / " + row.constraints);
        facade.setsMadeCurrent.clear();
        // Starts from a set other than the one the run asks for, since otherwise a missing restore
        // would go unnoticed.
        facade.supplier = "Other";
        std::string response;
        const std::string line = std::string("zelk_run,supplier=\"My Classifications\",job=tjob,step=pcb,stages=\"") +
                                 row.stages + "\",constraints=\"" + row.constraints + "\"";
        EXPECT_EQ(run(line, &response), 0) << log.allLines();
        // The real name depends on the checksum and cannot stand in the table, so "name" is
        // replaced here.
        const std::string answer = std::string(row.answer) == "name" ? expectedName().toStdString() : row.answer;
        EXPECT_EQ(response, answer);
        EXPECT_EQ(facade.supplier, "Other") << "the previous set is current again";
        if (row.actions > 0) {
            EXPECT_EQ(checklist(expectedName()).actions.size(), row.actions);
            EXPECT_EQ(hostCalls.back().rfind("zelk_dprs_run groups=Holes|Ignore|Mandatory1", 0), 0u)
                << hostCalls.back();
        } else {
            // With nothing selected the run ends before the queue is worked off, so not even
            // zelk_dprs_run reaches the host.
            EXPECT_TRUE(hostCalls.empty());
        }
    }
    // A stage of no such name fails the run.
    EXPECT_EQ(run("zelk_run,supplier=\"My Classifications\",job=tjob,step=pcb,stages=Nope"), 876001);
    // The unknown stage is an error, but the previous set must be put back on this exit too.
    EXPECT_EQ(facade.supplier, "Other");
}

TEST_F(BuildTest, RunRefusesSetsJobsAndStepsItDoesNotKnow)
{
    // Set names are matched with regard to case, so "my classifications" counts as unknown and
    // gives 876204. A missing supplier, an unknown job or step, and an undefined constraint give
    // the general 876001.
    const std::pair<const char*, int> rows[] = {
        {"zelk_run,supplier=\"my classifications\",job=tjob,step=pcb", 876204},
        {"zelk_run,supplier=Unknown,job=tjob,step=pcb", 876204},
        {"zelk_run,job=tjob,step=pcb", 876001},
        {"zelk_run,supplier=Other,job=nojob,step=pcb", 876001},
        {"zelk_run,supplier=Other,job=tjob,step=nostep", 876001},
        // A misspelt constraint beside a known one is refused, not left out.
        {"zelk_run,supplier=Other,job=tjob,step=pcb,constraints=r_gap|r_gpa", 876001},
    };
    for (const auto& [line, status] : rows) {
        EXPECT_EQ(run(line), status) << line;
        // The list is never cleared in this test, so it being empty after each row shows that
        // these refusals come before the current set is changed.
        EXPECT_TRUE(facade.setsMadeCurrent.isEmpty()) << line;
        EXPECT_TRUE(kbn::checklistIds(step).isEmpty()) << line;
    }
    EXPECT_TRUE(log.contains("INTERNAL", "(every constraint named is defined)")) << log.allLines();
    // The status of a failed database load is passed on unchanged as the result of the run.
    facade.loadStatus = 876003;
    EXPECT_EQ(run("zelk_run,supplier=Other,job=tjob,step=pcb"), 876003);
}

TEST_F(BuildTest, ThePreviousSetIsCurrentAgainAfterAFailureAtEachStep)
{
    // Calls spread over the run, from the look for an older checklist through layers and actions
    // to the final settings. Failing the first use of each takes the run out at a different point.
    const char* const failures[] = {"kbn__act_chklist_exists", "kbn__act_chklist_create",  "kbn__lst_lyr_next_id",
                                    "kbn__data_id2name",       "kbn__act_add_smart",       "kbn__data_setv",
                                    "kbn__act_set_adm_data",   "kbn__act_chklist_set_read"};
    for (const char* failure : failures) {
        SCOPED_TRACE(failure);
        facade.supplier = "Other";
        baselow::resetFailures();
        baselow::failNthCall(failure, 1);
        // Which status comes back depends on the call that failed, so the test asks merely for a
        // failure.
        EXPECT_NE(run("zelk_run,supplier=\"My Classifications\",job=tjob,step=pcb"), 0);
        EXPECT_EQ(facade.supplier, "Other");
        EXPECT_EQ(facade.setsMadeCurrent.last(), "Other");
    }
    // A failing queued command still leaves the checklist's name as the answer.
    baselow::resetFailures();
    failing = "zelk_dprs_run";
    std::string response;
    // The checklist was finished before the queue was worked off, so the host's status becomes the
    // result of the run while the response still names the checklist.
    EXPECT_EQ(run("zelk_run,supplier=\"My Classifications\",job=tjob,step=pcb", &response), 7777);
    EXPECT_EQ(response, expectedName().toStdString());
    EXPECT_EQ(facade.supplier, "Other");
}

TEST_F(BuildTest, ModeRunOpensTheStepOnlyWhenNoEditorShowsIt)
{
    const std::string line = "zelk_run,supplier=\"My Classifications\",job=tjob,step=pcb,mode=run";
    const std::string name = expectedName().toStdString();
    const std::vector<std::string> open = {"editor_group job=tjob name=pcb", "open_step job=tjob name=pcb",
                                           "adm_open adm=" + name, "adm_run adm=" + name};
    // The answers are texts: empty, "none" and a negative number mean that no editor shows the
    // step, while 0 is already a valid editor and must not be taken for "none".
    const std::pair<const char*, bool> rows[] = {{"", true}, {"none", true}, {"-1", true}, {"0", false}, {"3", false}};
    for (const auto& [answer, opens] : rows) {
        SCOPED_TRACE(answer);
        editorGroup = answer;
        ASSERT_EQ(run(line), 0) << log.allLines();
        std::vector<std::string> expected = open;
        // open_step is the second entry; with an editor present the other three commands stay in
        // the same order.
        if (!opens)
            expected.erase(expected.begin() + 1);
        // After the queued attribute-assignment run (and the replaced checklist's window).
        ASSERT_GE(hostCalls.size(), expected.size());
        // Only the tail is compared, because from the second row on the previous row's checklist
        // is replaced first, which adds commands at the front. The size check above keeps the
        // iterator from going before the start of the vector.
        EXPECT_EQ(std::vector<std::string>(hostCalls.end() - static_cast<long>(expected.size()), hostCalls.end()),
                  expected);
    }
}

// Follows the export from a finished checklist to the recorded callback, then the way back, where
// the host asks a checklist for its set, and last the exits without a callback and without a
// checklist.
TEST_F(BuildTest, TheExportHandsTheChecklistToTheHost)
{
    ASSERT_EQ(zelk__proxy_run_constraints(step, "My Classifications", ""), 0) << log.allLines();
    ASSERT_EQ(callbackCalls.size(), 1u);
    const kbn::ChecklistInfo info = checklist(expectedName());
    EXPECT_EQ(callbackCalls[0].stpid, step);
    EXPECT_EQ(callbackCalls[0].chk, info.id);
    EXPECT_EQ(callbackCalls[0].info, 1) << "its number of actions";
    EXPECT_EQ(callbackCalls[0].name, expectedName().toStdString());

    // The host asks the checklist which set it was made for; one never tagged answers the empty
    // text, and an id that is no checklist fails.
    char* setName = nullptr;
    // The text belongs to the caller, who gives it back through zelk__proxy_free_text; this holds
    // for the empty text further down as well.
    ASSERT_EQ(zelk__proxy_get_supplier_name_from_chklist(info.id, &setName), 0);
    EXPECT_STREQ(setName, "My Classifications");
    zelk__proxy_free_text(setName);
    int untagged = -1;
    ASSERT_EQ(kbn__act_chklist_create("untagged", step, 0, &untagged), 0);
    ASSERT_EQ(zelk__proxy_get_supplier_name_from_chklist(untagged, &setName), 0);
    EXPECT_STREQ(setName, "");
    zelk__proxy_free_text(setName);
    EXPECT_NE(zelk__proxy_get_supplier_name_from_chklist(step, &setName), 0);
    // The pointer still held the text freed above, so null here shows that the failing call sets
    // its output and leaves nothing stale to be freed twice.
    EXPECT_EQ(setName, nullptr);

    // The facade's run goes the same road.
    EXPECT_EQ(facade.runConstraints(step, {"r_gap"}), 0);
    EXPECT_EQ(callbackCalls.size(), 2u);

    // Without a callback the checklist is made and the export fails.
    zelk__proxy_set_run_zelk_chklist_cb(nullptr);
    EXPECT_EQ(zelk__proxy_run_constraints(step, "My Classifications", ""), 876001);
    EXPECT_TRUE(log.contains("INTERNAL", "((ullong)(run_zelk_chklist_cb) > 1000)"));
    // Nothing built: the empty answer fails the check.
    zelk__proxy_set_run_zelk_chklist_cb(&recordCallback);
    // "spacing" is a defined constraint, so it is not refused as unknown, but k_gap refers to
    // r_gap and no action results. The status is the one build() gives for an empty checklist.
    EXPECT_EQ(zelk__proxy_run_constraints(step, "My Classifications", "spacing"), 876104);
}

TEST_F(BuildTest, ARuleFileThatIsNotWrittenWholeFailsTheRunAndIsNamed)
{
    using syscallfaults::Action;
    using syscallfaults::Call;
    // The host reads a rule file back at once: one cut short by a full job folder, or one whose
    // close fails, would be an action without its thresholds. Each call of the run in the job's
    // folder fails in turn.
    const struct {
        // The short write is listed beside the failing one because it reports no error by itself:
        // part of the data is written, and the writer has to notice the difference.
        Call call;
        Action action;
    } faults[] = {{Call::Mkdir, Action::Fail},
                  {Call::Open, Action::Fail},
                  {Call::Write, Action::ShortWrite},
                  {Call::Write, Action::Fail},
                  {Call::Close, Action::Fail}};
    for (const auto& fault : faults) {
        // The number of calls is measured rather than written down, so the test keeps covering
        // each of them when the run makes more or fewer.
        int calls = 0;
        {
            // Position 0 counts the calls under the job's folder without failing one, as the
            // successful run on the next line shows.
            const syscallfaults::Armed counting(fault.call, root.path(), 0);
            ASSERT_EQ(zelk__proxy_run_constraints(step, "My Classifications", ""), 0) << log.allLines();
            calls = syscallfaults::count();
        }
        // Without this check a count of 0 would skip the loop below and the row would pass with
        // nothing tested.
        EXPECT_GT(calls, 0) << syscallfaults::callName(fault.call);
        // With a count of 3, for example, three runs follow, in which the first, the second and
        // the third call fail in turn.
        for (int n = 1; n <= calls; ++n) {
            SCOPED_TRACE(std::string(syscallfaults::callName(fault.call)) + " #" + std::to_string(n));
            callbackCalls.clear();
            // Otherwise the message of an earlier round could satisfy the checks below.
            log.clear();
            {
                // The block ends the fault together with the run, so the checks and the next round
                // work with normal calls again.
                const syscallfaults::Armed full(fault.call, root.path(), n, fault.action);
                EXPECT_NE(zelk__proxy_run_constraints(step, "My Classifications", ""), 0);
            }
            EXPECT_TRUE(callbackCalls.empty()) << "no checklist is handed to the host";
            // A failed write or close must name the rule file and give the system's reason. For a
            // folder or file that could not be made, some message under ERROR or NONE is enough.
            if (fault.call == Call::Write || fault.call == Call::Close) {
                EXPECT_TRUE(log.contains("ERROR", "Can't write file " + root.path().toStdString()) &&
                            log.contains("ERROR",
                                         "_chk_a.erf: " +
                                             ZELK::systemReason(syscallfaults::defaultError(fault.call)).toStdString()))
                    << log.allLines();
            } else {
                EXPECT_FALSE(log.texts("ERROR").empty() && log.texts("NONE").empty()) << log.allLines();
            }
        }
    }
    // Written whole, the same run succeeds.
    callbackCalls.clear();
    // Shows that the faults left nothing behind, such as a half-written file or an open checklist,
    // that would hinder a later run.
    ASSERT_EQ(zelk__proxy_run_constraints(step, "My Classifications", ""), 0) << log.allLines();
    EXPECT_EQ(callbackCalls.size(), 1u);
}

} // namespace
