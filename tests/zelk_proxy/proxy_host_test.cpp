// The module's boundary seen from a host: the built module library is loaded at run time and
// connected exactly as the stand-in host program does it, with the demo job in the job model.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "gen_base_low.h"
#include "gen_base_low_setup.h"
#include "gen_line.h"
#include "gen_line_host.h"
#include "kbn_job_model.h"
#include "kbn_job_model_setup.h"
#include "zelk_host_commands.h"
#include "zelk_module_host.h"

namespace {

using zelkhost::ModuleHost;

// Names both the folder below the demo's jobs that holds job.json and the value passed to the host
// program's --job. Some command lines further down spell demo_6l out in their text, so a change of
// the job has to reach those as well.
const char* const kDemoJob = "demo_6l";
// The boundary's checks are logged at its files: the proxy's, the host services' below the model,
// the attribute-assignment run's and the window exports' on the editor side.
const char* const kCheckSources[] = {") at code/zelk/zelk_proxy ", ") at code/zelk/zelk_hostservices ",
                                     ") at code/zelk/zelk_dprsrun ", ") at code/zelk/zelk_proxywindows "};

// The build passes both folders in the environment; the compiled-in ones stand in when a test
// runner does not hand that environment on.
QString fromEnvironment(const char* name, const char* fallback)
{
    // getenv gives null for an unset variable and an empty text for one set to nothing. Both lead
    // to the fallback, so an empty ZELK_BIN_DIR cannot turn into paths that start at the root
    // folder.
    const char* dir = std::getenv(name);
    return QString::fromUtf8(dir && *dir ? dir : fallback);
}
// The fallback macros must expand to string literals. The build has to define them for this file
// even when it also sets the environment variables, because both names are compiled in.
QString binDir() { return fromEnvironment("ZELK_BIN_DIR", ZELK_FALLBACK_BIN_DIR); }
QString demoDir() { return fromEnvironment("ZELK_DEMO_DIR", ZELK_FALLBACK_DEMO_DIR); }

// Holds two lifetimes of state. The loaded module and the copied installation are static and
// shared by the whole suite, so what one test leaves in the module is there for the next. The job,
// the step, the host commands and the log capture belong to one test and are built anew in SetUp.
// A test that changes module state, such as the step resolver, puts it back itself.
class ModuleBoundary : public ::testing::Test {
protected:
    // Runs once before the first test. It makes no assertions but keeps its results in loaded,
    // loadError and copied, which SetUp then asserts, so that each test reports the cause instead
    // of running on a module that is not there.
    static void SetUpTestSuite()
    {
        // A copy of the demo installation and its sets: the facade may load and save them.
        installation = new testsupport::TempDir;
        // Install and sets are placed side by side, as they are in the demo folder. The second
        // copy is tried only when the first worked, and copied is true only when both did.
        copied = testsupport::copyTree(demoDir() + "/install", installation->file("install")) &&
                 testsupport::copyTree(demoDir() + "/sets", installation->file("sets"));
        // The installation is pointed at the copy before the module is loaded, so no module code
        // can run while another folder is set.
        baselow::setInstallation(installation->file("install").toStdString());
        module = new ModuleHost;
        QString error;
        // The module is looked up in the bin folder below binDir(). The error text is kept as a
        // std::string in a static because the local QString is gone by the time SetUp wants to
        // print it.
        loaded = module->load(ModuleHost::defaultModulePath(binDir() + "/bin"), &error);
        loadError = error.toStdString();
    }

    // Brings the host side to a known state in a fixed order: old commands and models are dropped,
    // the job is loaded, the module is connected, and then the host's own commands are added. A
    // failed ASSERT leaves SetUp at once. Googletest then skips the test body but still calls
    // TearDown.
    void SetUp() override
    {
        ASSERT_TRUE(loaded) << loadError;
        ASSERT_TRUE(copied);
        // Without this reset the commands registered for the previous test would still be in the
        // interpreter when the module and the host register theirs again.
        ASSERT_TRUE(linehost::reset());
        baselow::resetFailures();
        kbn::reset();
        QString error;
        const QString jobFile = demoDir() + "/jobs/" + kDemoJob + "/job.json";
        ASSERT_TRUE(kbn::loadJobFile(jobFile, &job, &error)) << error.toStdString();
        step = kbn::stepId(job, "pcb");
        // The step is looked up by name in the job just loaded. A negative id means there is no
        // such step, and every layer lookup in the tests would then fail in a less obvious way.
        ASSERT_GE(step, 0);
        // Connecting comes after the interpreter's reset and before registerAll. The test of the
        // command table expects the module's eight commands at the front of the list, which holds
        // only while the host's commands are added later.
        ASSERT_EQ(module->connect(1), 0);
        host = std::make_unique<zelkhost::HostCommands>(*module);
        host->setCurrent(job, step);
        ASSERT_EQ(host->registerAll(), 0);
        // The sound count and the log are cleared last, so that whatever loading and connecting
        // produced is not counted. Several tests expect an empty log or a count of exactly 0 or 1.
        baselow::resetErrorSoundCount();
        log.clear();
    }

    void TearDown() override
    {
        // Googletest destroys the fixture, and with it host, only after TearDown returns.
        // Resetting the interpreter here means it is cleared while the object behind the host's
        // commands still exists.
        linehost::reset();
        // The environment belongs to the process, so a value set by the log switch test would
        // otherwise still be there for the tests after it.
        unsetenv("PYXO_ADM_LOG");
    }

    const zelkhost::ModuleExports& x() const { return module->exports(); }
    // Resolves the name within the current step, so it gives useful ids only after SetUp has found
    // that step.
    int layer(const char* name) const { return kbn::layerId(step, name); }
    // Looks for a failed check by its condition text. Each source begins with the closing bracket,
    // so "id != -1" becomes "(id != -1) at code/zelk/zelk_proxy ". The space at the end closes the
    // file name, which is why zelk_proxywindows needs an entry of its own and is not matched by
    // the zelk_proxy one.
    bool checkLogged(const std::string& condition) const
    {
        for (const char* source : kCheckSources)
            if (log.contains("INTERNAL", "(" + condition + source))
                return true;
        return false;
    }
    // A failing status of a callee recorded at the boundary.
    bool statusLogged(int status) const
    {
        // For status 5 the text sought is "status 5 at code/zelk/zelk_proxy" or the same with
        // zelk_hostservices. There is no space at the end here, so any file whose name begins with
        // either word matches, zelk_proxywindows included.
        const std::string text = "status " + std::to_string(status) + " at code/zelk/";
        return log.contains("INTERNAL", text + "zelk_proxy") || log.contains("INTERNAL", text + "zelk_hostservices");
    }
    // Whether a handler of the parameter rows below ran (and read its values).
    bool handlerRan() const
    {
        // Recognises the handlers of zelk_open_acm and zelk_dprs_run by the lines they log once
        // they look at their values. The answer covers everything since the log was last cleared,
        // so the caller has to clear it before the command it asks about.
        return log.contains("ERROR", " is no classification set") ||
               log.contains("WARNING", "Unsupported DPRS group") ||
               checkLogged("stm.getSupplierNames().contains(supplierName)");
    }

    // These are static because SetUpTestSuite is a static function and fills them before any
    // fixture object exists.
    static ModuleHost* module;
    static bool loaded;
    static std::string loadError;
    static testsupport::TempDir* installation;
    static bool copied;

    // Both ids start at -1, which is no entity, until SetUp has resolved them.
    int job = -1;
    int step = -1;
    std::unique_ptr<zelkhost::HostCommands> host;
    // Captures the log for one test. The helpers above search this object, so text logged in an
    // earlier test cannot satisfy them.
    testsupport::LogCapture log;
};

ModuleHost* ModuleBoundary::module = nullptr;
bool ModuleBoundary::loaded = false;
std::string ModuleBoundary::loadError;
testsupport::TempDir* ModuleBoundary::installation = nullptr;
bool ModuleBoundary::copied = false;

// ---- Exports and the callback table -----------------------------------------------------------

TEST_F(ModuleBoundary, ExportsTheFortySixFunctionsAndNotTheCallbackOnlyOnes)
{
    // The set drops duplicates, so a list of 46 entries with one name given twice would have the
    // right length but leave only 45 in the set.
    const auto names = zelkhost::exportNames();
    EXPECT_EQ(names.size(), 46u);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 46u);
    for (const auto& name : names)
        EXPECT_NE(module->symbol(name.c_str()), nullptr) << name;
    // These three must stay out of the library's symbols. A host gets at them through the slots of
    // the callback table, which the next test looks at.
    for (const char* name :
         {"zelk__proxy_is_manager_ok", "zelk__proxy_supplier_summary", "zelk__proxy_set_current_suppliers"})
        EXPECT_EQ(module->symbol(name), nullptr) << name << " is reached only through the callback table";
}

TEST_F(ModuleBoundary, CallbackTableFillsSixteenSlotsInOrderAndNothingBeyond)
{
    // Four guard slotNames after the table must stay as they were.
    void* table[20];
    // Each byte of the table gets the same pattern, and guard is one pointer made of that pattern.
    // A slot that nobody wrote therefore compares equal to guard.
    std::memset(table, 0xab, sizeof table);
    void* guard;
    std::memset(&guard, 0xab, sizeof guard);
    ASSERT_EQ(x().zelk__proxy_get_callbacks(table), 0);

    // The order of this list is the layout of the table: the index is the slot number a host
    // relies on. A null entry marks a slot whose function has no exported name to compare with, so
    // inserting or moving a line changes what is asked of every slot after it.
    const std::vector<const char*> slotNames = {
        "zelk__proxy_show_constraint",
        "zelk__proxy_close",
        "zelk__proxy_close_adm_window",
        "zelk__proxy_open_adm_window",
        nullptr /* is_manager_ok */,
        "zelk__proxy_get_supplier_names",
        "zelk__proxy_is_adm_window_open_by_another_step",
        "zelk__proxy_get_supplier_name_from_chklist",
        "zelk__proxy_open_filtered_adm",
        nullptr /* supplier_summary */,
        "zelk__proxy_get_image_for_category",
        nullptr /* set_current_suppliers */,
        "zelk__proxy_get_analysis_stages",
        "zelk__proxy_get_package_type_table",
        "zelk__proxy_add_comms",
        "zelk__proxy_set_cb",
    };
    // Collects the addresses of all exported functions. A callback-only slot has no symbol to
    // compare with, so it is tested the other way round: its address must not be among these.
    std::set<void*> exported;
    for (const auto& name : zelkhost::exportNames())
        exported.insert(module->symbol(name.c_str()));
    for (size_t i = 0; i < slotNames.size(); ++i) {
        SCOPED_TRACE("slot " + std::to_string(i));
        // Stops the test at the first null slot, since the comparisons below say little about a
        // table that was not filled.
        ASSERT_NE(table[i], nullptr);
        if (slotNames[i]) {
            EXPECT_EQ(table[i], module->symbol(slotNames[i])) << slotNames[i];
        } else {
            EXPECT_EQ(exported.count(table[i]), 0u) << "a callback-only function";
        }
    }
    // With 16 slots defined, 16 to 19 still have to hold the pattern. A table that grew by one
    // function would overwrite slot 16 and fail here.
    for (size_t i = 16; i < 20; ++i)
        EXPECT_EQ(table[i], guard) << "slot " << i << " lies outside the table";
}

// Every check, status and pass-through of the boundary, one row each.
TEST_F(ModuleBoundary, ExportConventions)
{
    bool flag = true;
    // 42 is a marker for outputs: the loop sets it again before each row, and a refused or failed
    // call must leave it in place.
    int number = 42;
    void* record = nullptr;
    char text[64] = "untouched";
    // The checks ask for an address greater than 1000, so 1000 itself is the highest value they
    // still refuse. It is no real object and is passed only to calls whose check turns it away
    // before it is used.
    auto* const pointer1000 = reinterpret_cast<bool*>(static_cast<uintptr_t>(1000));
    // The calls are stored as functions that refer to the locals above, so they run in the loop
    // and not while the table is built. This lets the loop reset number and text just before each
    // call.
    struct Row {
        const char* what;
        std::function<int()> call;
        int status;        // -2: any non-zero status other than 876001
        std::string check; // the INTERNAL condition logged, empty: none
        std::string error; // an ERROR line logged, empty: none asked for
    };
    // The rows run in this order and share one module. The successful is_manager_ok row near the
    // top loads the facade's database, which get_supplier_names and the rows that look up a set
    // further down build on.
    const std::vector<Row> rows = {
        {"is_manager_ok(null)", [&] { return module->callbacks().is_manager_ok(nullptr); }, 876001,
         "((ullong)(is_ok) > 1000)", ""},
        {"is_manager_ok(1000)", [&] { return module->callbacks().is_manager_ok(pointer1000); }, 876001,
         "((ullong)(is_ok) > 1000)", ""},
        {"is_manager_ok(&flag)", [&] { return module->callbacks().is_manager_ok(&flag); }, 0, "", ""},
        {"get_library_id(null)", [&] { return x().zelk__proxy_get_library_id(nullptr); }, 876001,
         "((ullong)(libid) > 1000)", ""},
        {"get_attr_id(1)", [&] { return x().zelk__proxy_get_attr_id(reinterpret_cast<int*>(1)); }, 876001,
         "((ullong)(atrid_p) > 1000)", ""},
        {"get_attr_num(out null)", [&] { return x().zelk__proxy_get_attr_num(-1, ".smd", nullptr); }, 876001,
         "((ullong)(attr_num_p) > 1000)", ""},
        {"get_attr_info(id null)", [&] { return x().zelk__proxy_get_attr_info(0, nullptr, &record); }, 876001,
         "((ullong)(attr_id_p) > 1000)", ""},
        {"get_attr_info(record null)", [&] { return x().zelk__proxy_get_attr_info(0, &number, nullptr); }, 876001,
         "((ullong)(attr_elem_struc) > 1000)", ""},
        {"get_attr_general_info(name null)",
         [&] { return x().zelk__proxy_get_attr_general_info(-1, nullptr, &record); }, 876001,
         "((ullong)(attr_name) > 1000)", ""},
        {"get_attr_general_info(out null)", [&] { return x().zelk__proxy_get_attr_general_info(-1, ".smd", nullptr); },
         876001, "((ullong)(attr_elem_struc_p) > 1000)", ""},
        {"get_attr_general_info(unknown)",
         [&] { return x().zelk__proxy_get_attr_general_info(-1, ".nothing", &record); }, 876001, "attr_num > -1", ""},
        {"get_attr_units(out null)", [&] { return x().zelk__proxy_get_attr_units(0, nullptr); }, 876001,
         "((ullong)(units_p) > 1000)", ""},
        {"is_user_attr(out null)", [&] { return x().zelk__proxy_is_user_attr(-1, ".smd", nullptr); }, 876001,
         "((ullong)(is_user_attr) > 1000)", ""},
        {"get_parent_id(-1)", [&] { return x().zelk__proxy_get_parent_id(-1, &number); }, 876001, "id != -1", ""},
        {"attr_name_to_option(name null)", [&] { return x().zelk__proxy_attr_name_to_option(nullptr, text, 10); },
         876001, "((ullong)(attr_name) > 1000) && ((ullong)(opt_name) > 1000)", ""},
        {"get_fattr_val(unknown)",
         [&] {
             return x().zelk__proxy_get_fattr_val(0x40000000, kbn::featureId(layer("top"), 0), ".nothing", -1, text);
         },
         876001, "attr_num > -1", ""},
        {"get_attr_val(no entity)", [&] { return x().zelk__proxy_get_attr_val(999999, 0, -1, text); }, -2, "", ""},
        {"get_parent_id(no entity)", [&] { return x().zelk__proxy_get_parent_id(999999, &number); }, -2, "", ""},
        {"get_attr_info(no attribute)", [&] { return x().zelk__proxy_get_attr_info(5000, &number, &record); }, -2, "",
         ""},
        {"free_list(null)", [&] { return x().zelk__proxy_free_list(nullptr, 0); }, 0, "", ""},
        {"free_text(null)",
         [&] {
             // This call's result is not looked at, so the function returns 0 to fit the table.
             // What the row really tests is that a null text causes no check and no error sound.
             x().zelk__proxy_free_text(nullptr);
             return 0;
         },
         0, "", ""},
        {"set_run_zelk_chklist_cb",
         [&] { return x().zelk__proxy_set_run_zelk_chklist_cb(&ModuleHost::checklistReady); }, 0, "", ""},
        // is_manager_ok above has loaded the facade's database.
        {"get_supplier_names",
         [&] {
             // The module allocates the list, and it has to go back through the module's own
             // free_list together with its count. The status is saved first so that the release
             // cannot replace it.
             char** names = nullptr;
             int count = 0;
             const int status = x().zelk__proxy_get_supplier_names(&names, &count);
             x().zelk__proxy_free_list(names, count);
             return status;
         },
         0, "", ""},
        // The set is checked before any window is made.
        {"open_filtered_acm(unknown set)",
         [&] { return x().zelk__proxy_open_filtered_acm("a1", nullptr, "No such set"); }, 876204, "",
         "zelk_open_acm: \"No such set\" is no classification set"},
        {"open_filtered_acm(no set)", [&] { return x().zelk__proxy_open_filtered_acm(nullptr, nullptr, ""); }, 876204,
         "!supplierStr.isEmpty()", ""},
        {"action_failed(no checklist)", [&] { return x().zelk__proxy_action_failed(step, 1); }, -2, "", ""},
        {"show_constraint(no checklist)", [&] { return x().zelk__proxy_show_constraint(step, step, 1, step, "x"); }, -2,
         "", ""},
        {"is_adm_window_open_by_another_step(null)",
         [&] { return x().zelk__proxy_is_adm_window_open_by_another_step(step, nullptr); }, 876001,
         "((ullong)(is_open) > 1000)", ""},
        {"close(1000)", [&] { return x().zelk__proxy_close(step, pointer1000); }, 876001,
         "((ullong)(can_close) > 1000)", ""},
        {"open_filtered_dprs(no set)", [&] { return x().zelk__proxy_open_filtered_dprs("c1", ""); }, 876204,
         "!supplierStr.isEmpty()", ""},
        {"open_filtered_adm(null set)", [&] { return x().zelk__proxy_open_filtered_adm("a1", nullptr); }, 876204,
         "!supplierStr.isEmpty()", ""},
        {"supplier_summary",
         [&] {
             // Both texts are fresh copies made by gen__str_dup_fn, not literals, and this test
             // does not release them after the call.
             return module->callbacks().supplier_summary(gen__str_dup_fn("My Classifications"), gen__str_dup_fn(""));
         },
         0, "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Log, sound count and outputs are reset for each row. Otherwise a check logged by one row
        // would satisfy the next, and the count of exactly one sound would add up over the table.
        log.clear();
        baselow::resetErrorSoundCount();
        number = 42;
        std::strcpy(text, "untouched");
        const int status = row.call();
        // For these rows the exact code belongs to the function behind the boundary. It is enough
        // that the call fails, that the code is not the boundary's own 876001, and that the same
        // code was recorded on the way out.
        if (row.status == -2) {
            EXPECT_NE(status, 0);
            EXPECT_NE(status, 876001) << "the callee's status passes unchanged";
            EXPECT_TRUE(statusLogged(status));
            EXPECT_EQ(number, 42) << "a failed call leaves its output untouched";
        } else {
            EXPECT_EQ(status, row.status);
        }
        // A failed check sounds once, whatever status it returns: the rows for an empty set name
        // return 876204 and still sound. A failure without a check stays silent, such as the
        // unknown set or the callee errors marked -2.
        if (!row.check.empty()) {
            EXPECT_TRUE(checkLogged(row.check)) << "expected the check " << row.check;
            EXPECT_EQ(baselow::errorSoundCount(), 1);
            EXPECT_EQ(number, 42) << "an output is not touched";
        } else {
            EXPECT_EQ(baselow::errorSoundCount(), 0);
        }
        if (!row.error.empty()) {
            EXPECT_TRUE(log.contains("ERROR", row.error)) << log.allLines();
        }
    }
    EXPECT_TRUE(flag) << "the facade loaded the installation";
}

// The library check reads and verifies the definitions and the built-in set in a database of
// its own; the facade's database is left as it is, whatever the check finds.
TEST_F(ModuleBoundary, LibraryCheckUsesADatabaseOfItsOwn)
{
    // The facade's database is loaded first. Only then can the end of each row show that the
    // library check has left it loaded.
    bool ok = false;
    ASSERT_EQ(module->callbacks().is_manager_ok(&ok), 0);
    ASSERT_TRUE(ok);
    // On an intact installation the check has to be quiet as well as successful, which gives the
    // failing rows below something to be compared with.
    EXPECT_EQ(linehost::runLine("zelk_load_library", step), 0) << log.allLines();
    EXPECT_TRUE(log.texts("ERROR").empty()) << log.allLines();
    EXPECT_TRUE(log.texts("INTERNAL").empty()) << log.allLines();

    struct Row {
        const char* what;
        const char* moved; // a file or folder of the installation taken away
        int status;        // -2: any failing status
    };
    // The paths are relative to the copied installation, where install and sets are neighbours. A
    // missing system folder has a status of its own, 876203. For a missing file only a failure is
    // asked for.
    const std::vector<Row> rows = {
        {"no system folder", "install/all/adm", 876203},
        {"no constraint definitions", "install/all/adm/ConstraintDefSet.xml", -2},
        {"no factor definitions", "sets/FactorDefSet.xml", -2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const QString path = installation->file(row.moved);
        // The file is moved aside and put back around a single command. No assertion stands
        // between the two renames, so a failing check cannot leave the shared copy incomplete for
        // later rows and tests.
        ASSERT_TRUE(QFile::rename(path, path + ".away"));
        log.clear();
        const int status = linehost::runLine("zelk_load_library", step);
        ASSERT_TRUE(QFile::rename(path + ".away", path));
        if (row.status == -2) {
            EXPECT_NE(status, 0);
        } else {
            EXPECT_EQ(status, row.status);
        }
        // Recorded by the check and again by the handler.
        EXPECT_GE(log.texts("INTERNAL").size(), 2u) << log.allLines();
        // Set to false first, so that the true expected below must have been written by the call.
        ok = false;
        EXPECT_EQ(module->callbacks().is_manager_ok(&ok), 0);
        EXPECT_TRUE(ok) << "the facade's database stays loaded";
    }
}

TEST_F(ModuleBoundary, StepIdGoesThroughTheHostResolverOnly)
{
    // Without a resolver: 876001, nothing logged, the output as it was.
    x().zelk__proxy_set_cb(nullptr);
    // The marker 42 shows that a call without a resolver leaves the output alone.
    int stpid = 42;
    EXPECT_EQ(x().zelk__proxy_get_stpid(layer("top"), &stpid), 876001);
    EXPECT_EQ(stpid, 42);
    EXPECT_TRUE(log.lines().empty());

    // Through the callback table's setter, as the host program does.
    module->callbacks().set_cb(&ModuleHost::resolveStepId);
    // With the resolver in place, the id of a layer is turned into the id of the step that
    // contains it.
    EXPECT_EQ(x().zelk__proxy_get_stpid(layer("top"), &stpid), 0);
    EXPECT_EQ(stpid, step);

    // Arguments and status pass through unchanged.
    static int seenId;
    static int* seenOut;
    x().zelk__proxy_set_cb([](int id, int* out) {
        seenId = id;
        seenOut = out;
        return 5;
    });
    // The resolver returns 5 and writes no output. Seeing 5 here, together with the same id and
    // the same address, shows that the boundary neither translates the status nor puts a buffer of
    // its own in between.
    EXPECT_EQ(x().zelk__proxy_get_stpid(1234, &stpid), 5);
    EXPECT_EQ(seenId, 1234);
    EXPECT_EQ(seenOut, &stpid);
    // The resolver is kept in the module, which outlives this test, so the test's own one is
    // replaced before the test ends.
    x().zelk__proxy_set_cb(&ModuleHost::resolveStepId);
}

TEST_F(ModuleBoundary, LogSwitchFollowsTheEnvironment)
{
    struct Row {
        const char* value; // null: unset
        int enabled;
    };
    // Presence decides, not content: an empty text and even "no" switch the log on, and only an
    // unset variable switches it off. The rows also show that the variable is looked up again at
    // each call, since one process sees all four states.
    for (const Row& row : {Row{nullptr, 0}, Row{"1", 1}, Row{"", 1}, Row{"no", 1}}) {
        SCOPED_TRACE(row.value ? row.value : "(unset)");
        if (row.value)
            setenv("PYXO_ADM_LOG", row.value, 1);
        else
            unsetenv("PYXO_ADM_LOG");
        EXPECT_EQ(x().zelk__proxy_log_enabled(), row.enabled);
    }
}

// ---- The command table in the interpreter ---------------------------------------------------

TEST_F(ModuleBoundary, EightCommandsAreRegisteredWithTheirParameterTypes)
{
    const std::vector<std::string> commands = {"zelk_load_library",       "zelk_run",      "zelk_constraints_editor",
                                               "zelk_filter_constraints", "zelk_open_acm", "zelk_open_set_attr",
                                               "zelk_open_adm",           "zelk_dprs_run"};
    const auto registered = linehost::commandNames();
    // This has to be an ASSERT. The next line builds a range from begin() to begin() + 8, which
    // would run past the end of a shorter list.
    ASSERT_GE(registered.size(), commands.size());
    EXPECT_EQ(std::vector<std::string>(registered.begin(), registered.begin() + 8), commands)
        << "the module's commands come first, in table order";

    // Each parameter through the interpreter: what it accepts reaches the handler, what it refuses
    // never does.
    struct Row {
        // A row describes either a text or an option list, and the loop tells them apart by
        // whether options is empty. Text rows use maxLength and, where it is not null,
        // refusedChar. In option rows maxLength is 0 and is not read.
        const char* command;
        const char* param;
        int maxLength;                    // texts
        const char* refusedChar;          // texts with allowed characters
        std::vector<std::string> options; // option lists
    };
    // The two refused values differ in kind: "Demo" has a capital letter, while the step name is
    // quoted and holds a space. The quotes let the space arrive as part of the value, so it is the
    // parameter's own rule that refuses it.
    const std::vector<Row> rows = {
        {"zelk_run", "supplier", 64, nullptr, {}},
        {"zelk_run", "stages", 1400, nullptr, {}},
        {"zelk_run", "constraints", 1400, nullptr, {}},
        {"zelk_run", "job", 64, "Demo", {}},
        {"zelk_run", "step", 64, "\"p b\"", {}},
        {"zelk_run", "mode", 0, nullptr, {"create", "run"}},
        {"zelk_open_acm", "actions", 64, nullptr, {}},
        {"zelk_open_acm", "constraints", 1400, nullptr, {}},
        {"zelk_open_acm", "supplier", 64, nullptr, {}},
        {"zelk_open_acm", "outputfolder", 1400, nullptr, {}},
        {"zelk_dprs_run", "groups", 1400, nullptr, {}},
        {"zelk_dprs_run", "supplier", 64, nullptr, {}},
        {"zelk_dprs_run", "overwrite", 0, nullptr, {"no", "yes"}},
        {"zelk_dprs_run", "highlight", 0, nullptr, {"no", "yes"}},
    };
    // Clearing the log first makes handlerRan and the text searches speak of this one line. Each
    // runs on the current step.
    auto run = [&](const std::string& line) {
        log.clear();
        return linehost::runLine(line, step);
    };
    for (const Row& row : rows) {
        const std::string prefix = std::string(row.command) + "," + row.param + "=";
        SCOPED_TRACE(prefix);
        // zelk_run's values are followed through in the run tests; the attribute-assignment run
        // and the configuration manager's command are given a set they do not know and refuse it
        // by name (the latter before it makes any window).
        const std::string command = row.command;
        const bool setParam = std::string(row.param) == "supplier";
        const bool acm = command == "zelk_open_acm";
        // The status of a command whose parameters were accepted. zelk_dprs_run gives 876204 when
        // the supplier under test is a row of a's, and 0 when groups or an option is tested with a
        // known set. zelk_open_acm gives 876204 for each of its rows, and zelk_run gives 876001.
        const int handled = command == "zelk_dprs_run" ? (setParam ? 876204 : 0) : (acm ? 876204 : 876001);
        std::string suffix;
        // Every parameter other than supplier needs a set beside it for the handler to get far
        // enough to be recognised. The known set lets the run finish, and its spaces are why the
        // value is quoted.
        if (command == "zelk_dprs_run" && !setParam)
            suffix = ",supplier=\"My Classifications\"";
        if (acm && !setParam)
            suffix = ",supplier=\"No such set\"";
        if (row.options.empty()) {
            // A text of exactly the permitted length. For a limit of 64, a value of 64 letters
            // must reach the handler, and the same value with one more letter, 65, must be
            // refused.
            const std::string longest(static_cast<size_t>(row.maxLength), 'a');
            EXPECT_EQ(run(prefix + longest + suffix), handled);
            if (acm) {
                // When the supplier itself is under test, the refused name is the long text, so
                // the error line has to repeat all 64 letters. For the other parameters it is the
                // fixed name from the suffix.
                const std::string set = setParam ? longest : "No such set";
                EXPECT_TRUE(log.contains("ERROR", "zelk_open_acm: \"" + set + "\" is no classification set"))
                    << "reached the handler";
            } else if (std::string(row.param) == "groups") {
                // The warning quotes the group as it was received, so finding all 1400 letters in
                // it shows that nothing was cut off on the way.
                EXPECT_TRUE(log.contains("WARNING", "Unsupported DPRS group " + longest)) << "reached the handler";
            } else if (command == "zelk_dprs_run") {
                EXPECT_TRUE(checkLogged("stm.getSupplierNames().contains(supplierName)")) << "reached the handler";
            }
            EXPECT_EQ(run(prefix + longest + "a"), GEN_LINE_ERR_TOO_LONG);
            // A refusal must come from the interpreter alone. If any of the handler's lines were
            // in the log, the value would have been passed on before its length was looked at.
            EXPECT_FALSE(handlerRan());
            if (row.refusedChar) {
                EXPECT_EQ(run(prefix + row.refusedChar), GEN_LINE_ERR_BAD_CHAR);
                EXPECT_FALSE(handlerRan());
            }
        } else {
            for (const auto& option : row.options) {
                // Each option, the first one included, has to give the same status as an accepted
                // text would for this command.
                EXPECT_EQ(run(prefix + option + suffix), handled) << option;
            }
            // "maybe" is in none of the option lists, so it is refused before the handler runs,
            // even without the suffix that names a set.
            EXPECT_EQ(run(prefix + "maybe"), GEN_LINE_ERR_UNKNOWN_OPTION);
            EXPECT_FALSE(handlerRan());
            // Not given, an option list reads as its first option.
            EXPECT_EQ(run(row.command + suffix), handled);
        }
        EXPECT_EQ(run(std::string(row.command) + ",no_such_param=1"), GEN_LINE_ERR_UNKNOWN_PARAM);
        EXPECT_FALSE(handlerRan());
    }
}

// The editor-window commands do their work at once; the interpreter refuses what their
// parameters do not allow before they run.
TEST_F(ModuleBoundary, EditorWindowCommandsRefuseWhatTheirParametersDoNotAllow)
{
    struct Row {
        const char* line;
        int status;
    };
    // One refused line for each kind of mistake. The last row is the exception: it is accepted,
    // reaches its handler and succeeds because it names no actions.
    const std::vector<Row> rows = {
        {"zelk_constraints_editor,op=maybe", GEN_LINE_ERR_UNKNOWN_OPTION},
        {"zelk_constraints_editor,no_such_param=1", GEN_LINE_ERR_UNKNOWN_PARAM},
        {"zelk_filter_constraints,no_such_param=1", GEN_LINE_ERR_UNKNOWN_PARAM},
        {"zelk_open_set_attr,no_such_param=1", GEN_LINE_ERR_UNKNOWN_PARAM},
        {"zelk_open_adm,no_such_param=1", GEN_LINE_ERR_UNKNOWN_PARAM},
        // Without actions nothing is shown.
        {"zelk_open_adm,supplier=x", 0},
    };
    for (const Row& row : rows)
        EXPECT_EQ(linehost::runLine(row.line, step), row.status) << row.line;
    // Only the first length beyond each limit is tried, for example 5001 letters for
    // zelk_filter_constraints. The longest permitted text would run the command, and these
    // commands open windows.
    const std::vector<std::pair<std::string, int>> limits = {
        {"zelk_filter_constraints,constraints=", 5000},
        {"zelk_open_set_attr,constraints=", 1400},
        {"zelk_open_set_attr,supplier=", 64},
        {"zelk_open_adm,actions=", 64},
        {"zelk_open_adm,supplier=", 64},
    };
    for (const auto& [prefix, maxLength] : limits)
        EXPECT_EQ(linehost::runLine(prefix + std::string(static_cast<size_t>(maxLength) + 1, 'a'), step),
                  GEN_LINE_ERR_TOO_LONG)
            << prefix;
}

TEST_F(ModuleBoundary, QuotedValuesArriveWholeInLinesAndInTheModulesOwnCommands)
{
    // From a host line.
    EXPECT_EQ(linehost::runLine("zelk_open_acm,supplier=\"Set, A=B\",actions=\"a=1,b\"", step), 876204);
    // The error quotes the set name with its comma and equals sign. Had the line been split at
    // either one, the name would have ended at "Set" or been reported as an unknown parameter.
    EXPECT_TRUE(log.contains("ERROR", "zelk_open_acm: \"Set, A=B\" is no classification set")) << log.allLines();

    // From the module's own command: a set name cannot add or change a parameter.
    log.clear();
    // A split set name would bring an unknown parameter or group; whole, the run finds no such set
    // and refuses it.
    EXPECT_EQ(x().zelk__proxy_dprs_run_test("Set, A=B,overwrite=no", "Component|Ignore"), 876204);
    EXPECT_FALSE(log.contains("WARNING", "Unsupported DPRS group")) << log.allLines();
    EXPECT_FALSE(log.contains("ERROR", "Line mode")) << log.allLines();
}

// ---- Queries on the demo job ------------------------------------------------------------------

TEST_F(ModuleBoundary, EntityKindsAndParentsOfTheDemoJob)
{
    // The three flags are the expected answers of the three kind queries. The attribute table
    // answers no to all of them although it is a valid entity with a parent.
    struct Row {
        const char* what;
        int id;
        bool isJob, isStep, isLayer;
        int parent; // -3: not asked
    };
    const int attrTable = kbn::attributeTableId();
    // The parents form a chain from layer to step to job, and a job ends it with -1. The attribute
    // table hangs below the library job instead. The last three rows try ids at and beyond the
    // ends of the table, where the kind queries must answer no.
    const std::vector<Row> rows = {
        {"job", job, true, false, false, -1},
        {"step", step, false, true, false, job},
        {"layer top", layer("top"), false, false, true, step},
        {"layer drill", layer("drill"), false, false, true, step},
        {"attribute table", attrTable, false, false, false, kbn::libraryJobId()},
        {"id 0", 0, false, false, false, -3},
        {"id -5", -5, false, false, false, -3},
        {"id num_kbn_table", num_kbn_table, false, false, false, -3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(x().zelk__proxy_is_job(row.id), row.isJob);
        EXPECT_EQ(x().zelk__proxy_is_step(row.id), row.isStep);
        EXPECT_EQ(x().zelk__proxy_is_layer(row.id), row.isLayer);
        if (row.parent != -3) {
            int parent = 42;
            EXPECT_EQ(x().zelk__proxy_get_parent_id(row.id, &parent), 0);
            EXPECT_EQ(parent, row.parent);
        }
    }
    // No line at all may have been logged, which includes the ids that are no entities: asking for
    // the kind of such an id is an ordinary question and not a failed check.
    EXPECT_TRUE(log.lines().empty());
    int library = -1;
    int table = -1;
    EXPECT_EQ(x().zelk__proxy_get_library_id(&library), 0);
    EXPECT_EQ(library, kbn::libraryJobId());
    EXPECT_EQ(x().zelk__proxy_get_attr_id(&table), 0);
    EXPECT_EQ(table, attrTable);
}

TEST_F(ModuleBoundary, AttributeDefinitionsOfTheDemoLibrary)
{
    // A null current means that get_attr_options leaves the caller's pointer alone, which is not
    // the same as an empty text. Units of -1 stand for an attribute without units.
    struct Row {
        const char* name;
        int mask;
        int type;
        int units;
        bool user;
        std::vector<std::string> options;
        const char* current; // null: not written
        const char* optionName;
    };
    const std::vector<Row> rows = {
        {".is_shield", 0x40000000, KBN_ATTR_BOOL, -1, false, {"True", "False"}, nullptr, "isshield"},
        {".no_trace_under", 0x20000000, KBN_ATTR_BOOL, -1, false, {"True", "False"}, nullptr, "notraceunder"},
        {".pad_usage",
         0x40000000,
         KBN_ATTR_OPTION,
         -1,
         false,
         {"toeprint", "via", "g_fiducial", "l_fiducial", "tooling_pad", "bga"},
         "toeprint",
         ""},
        {".ipc_class", 1, KBN_ATTR_TEXT, -1, false, {"Class 1", "Class 2", "Class 3"}, "Class 2", ""},
        {".board_thickness", 1, KBN_ATTR_FLOAT, 2 /* mil */, false, {}, nullptr, ""},
        {".panel_pieces", 2, KBN_ATTR_INT, -1, false, {}, nullptr, ""},
        {"user_impedance_class", 8, KBN_ATTR_OPTION, -1, true, {"none", "single_50", "diff_100"}, "none", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        int number = -1;
        ASSERT_EQ(x().zelk__proxy_get_attr_num(row.mask, row.name, &number), 0);
        ASSERT_GE(number, 0);
        int other = 42;
        // Asks again with a mask that does not fit the attribute: 2 where the row's mask is 1,
        // otherwise 1. The call still succeeds and reports the miss as number -1, so callers have
        // to look at the number and not only at the status.
        EXPECT_EQ(x().zelk__proxy_get_attr_num(row.mask == 1 ? 2 : 1, row.name, &other), 0);
        EXPECT_EQ(other, -1) << "the entity mask must fit";

        void* record = nullptr;
        // The record comes back as an untyped pointer because the exports name no model types.
        // Here it points to a KbnAttrDef of the job model, and the cast is valid only for that
        // type.
        ASSERT_EQ(x().zelk__proxy_get_attr_general_info(row.mask, row.name, &record), 0);
        const auto* def = static_cast<const KbnAttrDef*>(record);
        EXPECT_STREQ(def->name, row.name);
        EXPECT_EQ(def->type, row.type);
        int units = 42;
        EXPECT_EQ(x().zelk__proxy_get_attr_units(number, &units), 0);
        EXPECT_EQ(units, row.units);
        // Starts as the opposite of the expected answer, so a call that succeeds without writing
        // it is noticed.
        bool user = !row.user;
        EXPECT_EQ(x().zelk__proxy_is_user_attr(row.mask, row.name, &user), 0);
        EXPECT_EQ(user, row.user);

        char** options = nullptr;
        int count = -1;
        // The address of this array is what matters. Where no current value is expected, the
        // pointer itself must be unchanged, which comparing texts would not show.
        char sentinel[] = "untouched";
        char* current = sentinel;
        ASSERT_EQ(x().zelk__proxy_get_attr_options(row.name, &options, &count, &current), 0);
        // The count has to match before the loop below may use it to index both lists.
        ASSERT_EQ(count, static_cast<int>(row.options.size()));
        for (int i = 0; i < count; ++i)
            EXPECT_STREQ(options[i], row.options[static_cast<size_t>(i)].c_str());
        if (row.current) {
            EXPECT_STREQ(current, row.current);
        } else {
            EXPECT_EQ(current, sentinel);
        }

        // The buffer has 64 bytes but 63 is passed, because the length counts characters and
        // leaves the terminator out. The buffer is filled with x, so the terminator has to come
        // from the call.
        char option[64];
        std::memset(option, 'x', sizeof option);
        EXPECT_EQ(x().zelk__proxy_attr_name_to_option(row.name, option, 63), 0);
        // The option name is the attribute name without its dot and underscores: .no_trace_under
        // becomes notraceunder. Only the boolean attributes here have one, and the others give an
        // empty text with status 0.
        EXPECT_STREQ(option, row.optionName);
    }
    // The lookups that ended in -1 above are normal answers and must not have sounded like failed
    // checks.
    EXPECT_EQ(baselow::errorSoundCount(), 0);
}

TEST_F(ModuleBoundary, OptionNameIntoATooSmallBufferFailsEmptyAndStaysInside)
{
    // The buffer holds opt_name_len characters and the terminator; nothing beyond is written.
    struct Row {
        int length;
        const char* result;
        bool checked;
    };
    const std::string name = ".is_shield"; // 10 characters, "isshield" 8
    // The limit is set by the attribute's name and not by the result. ".is_shield" has 10
    // characters, so a length of 9 is refused although "isshield" would need only 8, and 10 is the
    // first that works.
    for (const Row& row : {Row{0, "", true}, Row{5, "", true}, Row{9, "", true}, Row{10, "isshield", false}}) {
        SCOPED_TRACE(row.length);
        log.clear();
        char buffer[32];
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(x().zelk__proxy_attr_name_to_option(name.c_str(), buffer, row.length), row.checked ? 876001 : 0)
            << "a short buffer is a failure, not an empty option name";
        // A refused call still ends the text at its first byte, even with length 0, where the
        // terminator is the one byte that may be written.
        EXPECT_STREQ(buffer, row.result);
        EXPECT_EQ(checkLogged("opt_name_len >= attr_name_len"), row.checked);
        // The call may use the bytes 0 to length, the last one for the terminator. With length 10
        // the bytes 11 to 31 must still be x, and with length 0 everything from byte 1 on.
        for (size_t i = static_cast<size_t>(row.length) + 1; i < sizeof buffer; ++i)
            ASSERT_EQ(buffer[i], 'x') << "byte " << i;
    }
}

TEST_F(ModuleBoundary, AttributeWalkEndsWithMinusOne)
{
    int table = -1;
    ASSERT_EQ(x().zelk__proxy_get_attr_id(&table), 0);
    std::vector<std::string> names;
    // The value -1 has two meanings: passed in, it starts the walk, and received back, it says
    // that there are no more attributes.
    int position = -1;
    // Limits the walk to 100 steps, so a position that never returns to -1 makes the test fail and
    // not hang.
    for (int guard = 0; guard < 100; ++guard) {
        void* record = nullptr;
        ASSERT_EQ(x().zelk__proxy_get_next_attr(table, 12345, 8 /* layer */, &position, &record), 0);
        // The end is tested before the record is read, because the call that reports the end
        // supplies no attribute to go with it.
        if (position == -1)
            break;
        names.push_back(static_cast<const KbnAttrDef*>(record)->name);
    }
    // Tells a proper end from a loop that merely used up its 100 steps.
    EXPECT_EQ(position, -1);
    EXPECT_EQ(names, (std::vector<std::string>{".copper_weight", ".layer_hdi_type", "user_impedance_class"}));
}

TEST_F(ModuleBoundary, AttributeValuesOfEntitiesAndFeatures)
{
    // Looks a number up with mask -1, which has every bit set and so fits an attribute of any
    // entity. It uses EXPECT because an ASSERT returns without a value and cannot stand in a
    // function that returns one.
    auto number = [&](const char* name) {
        int n = -1;
        EXPECT_EQ(x().zelk__proxy_get_attr_num(-1, name, &n), 0);
        return n;
    };
    struct Row {
        const char* what;
        int entity;
        const char* attr;
        int units;
        const char* value;
        const char* byDefault;
    };
    // The board thickness is asked for in two units: 62 mil times 0.0254 gives 1.5748 mm. The
    // default stays "62" in both rows, so the units act on the value but not on the default.
    const std::vector<Row> rows = {
        {"job option", job, ".producibility_level", -1, "LevelB", "LevelA"},
        {"job text", job, ".ipc_class", -1, "Class 3", "Class 2"},
        {"job length in mil", job, ".board_thickness", 2, "62", "62"},
        {"job length in mm", job, ".board_thickness", 1, "1.5748", "62"},
        {"step integer", step, ".panel_pieces", -1, "4", "1"},
        {"layer option", layer("l2"), ".layer_hdi_type", -1, "core", "core"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        char value[KBN_VALUE_SIZE] = "untouched";
        char byDefault[KBN_VALUE_SIZE] = "untouched";
        // The value and the default are read by separate calls into separate buffers. Where the
        // two differ, as with LevelB and LevelA, exchanging them would be noticed.
        EXPECT_EQ(x().zelk__proxy_get_attr_val(row.entity, number(row.attr), row.units, value), 0);
        EXPECT_STREQ(value, row.value);
        EXPECT_EQ(x().zelk__proxy_get_attr_default_val(row.entity, number(row.attr), row.units, byDefault), 0);
        EXPECT_STREQ(byDefault, row.byDefault);
    }

    // Feature attributes: pad 40 of the top layer is a BGA pad.
    const int pad = kbn::featureId(layer("top"), 40);
    // The feature queries below need a real pad. Without this, a job with fewer features would
    // show up as wrong attribute values.
    ASSERT_GE(pad, 0);
    char text[64] = "untouched";
    EXPECT_EQ(x().zelk__proxy_get_fattr_val(0x40000000, pad, ".pad_usage", -1, text), 0);
    EXPECT_STREQ(text, "bga");
    EXPECT_EQ(x().zelk__proxy_get_fattr_val(0x40000000, pad, ".geometry", -1, text), 0);
    EXPECT_STREQ(text, "bga_r16");
    // A component's values are not read from the job: no value, the empty text.
    EXPECT_EQ(x().zelk__proxy_get_fattr_val(0x20000000, pad, ".is_shield", -1, text), 0);
    // The buffer still held "bga_r16" from the call before, so an empty text shows that the call
    // wrote its answer and did not merely return 0.
    EXPECT_STREQ(text, "");
}

TEST_F(ModuleBoundary, FoldersAndPackageTypeDescriptions)
{
    testsupport::TempDir dir;
    // The file sits one folder deeper than the folder that is renamed, so moving and deleting have
    // to cope with nested content.
    dir.write("a/b/c.txt", "x");
    const QByteArray from = dir.file("a").toUtf8();
    const QByteArray to = dir.file("z").toUtf8();
    EXPECT_EQ(x().zelk__proxy_rename_folder(from.constData(), to.constData()), 0);
    EXPECT_TRUE(QFileInfo::exists(dir.file("z/b/c.txt")));
    // The same call a second time has no source any more and must report it. The folder z from the
    // first rename is still there at this point.
    EXPECT_NE(x().zelk__proxy_rename_folder(from.constData(), to.constData()), 0) << "a is gone";
    EXPECT_EQ(x().zelk__proxy_delete_folder(to.constData()), 0);
    EXPECT_FALSE(QFileInfo::exists(dir.file("z")));
    // Only folders are deleted: a file stays.
    const QByteArray file = dir.write("f.txt", "x").toUtf8();
    EXPECT_NE(x().zelk__proxy_delete_folder(file.constData()), 0);
    EXPECT_TRUE(QFileInfo::exists(dir.file("f.txt")));
    // z was deleted a few lines up, so this is a missing folder. The failure must be returned to
    // the caller and also recorded at the boundary.
    const int status = x().zelk__proxy_delete_folder(to.constData());
    EXPECT_NE(status, 0);
    EXPECT_TRUE(statusLogged(status));

    char description[ZELK_PKG_TYPE_DESCRIPTION_SIZE] = {};
    EXPECT_EQ(x().zelk__proxy_eda_mrk_pkg_type_description(1, description), 0);
    EXPECT_GT(std::strlen(description), 0u);
    std::strcpy(description, "untouched");
    // Type -7 is refused with the status of a pointer check although the buffer passed in is a
    // valid one, and that buffer has to keep its earlier text.
    EXPECT_EQ(x().zelk__proxy_eda_mrk_pkg_type_description(-7, description), 876001);
    EXPECT_TRUE(checkLogged("((ullong)(description) > 1000)"));
    EXPECT_STREQ(description, "untouched");
}

TEST_F(ModuleBoundary, HostAnswersTheCommandsTheModuleSends)
{
    // Begins with a text that is none of the expected answers, so that an answer has to be written
    // to pass.
    std::string response = "x";
    EXPECT_EQ(linehost::runLine("get_units", step, &response), 0);
    EXPECT_EQ(response, "inch") << "the demo job is imperial";
    // The change must show in the very next answer, so the units are not fixed at the time the
    // commands are registered.
    host->setUnits("mm");
    EXPECT_EQ(linehost::runLine("get_units", step, &response), 0);
    EXPECT_EQ(response, "mm");

    // A step is in an editor group once it is open, and only then.
    const std::string group = "editor_group,job=demo_6l,is_step=yes,name=pcb";
    // The step given to the interpreter is -1 because the line itself names the job and the step.
    // An empty response with status 0 means that the step is in no group yet, and "0" after
    // opening it is a group number.
    EXPECT_EQ(linehost::runLine(group, -1, &response), 0);
    EXPECT_EQ(response, "");
    EXPECT_EQ(linehost::runLine("open_step,job=demo_6l,name=pcb,iconic=yes,hidden=yes", -1), 0);
    EXPECT_EQ(linehost::runLine(group, -1, &response), 0);
    EXPECT_EQ(response, "0");
    // An unknown job and an unknown step have different statuses, and the job is the one reported
    // when it is wrong, even though the step name is a known one.
    EXPECT_EQ(linehost::runLine("open_step,job=other,name=pcb", -1), zelkhost::HostErrNoJob);
    EXPECT_EQ(linehost::runLine("open_step,job=demo_6l,name=panel", -1), zelkhost::HostErrNoStep);

    for (const char* line : {"adm_open,adm=zelk_chklist", "adm_run,adm=zelk_chklist,nact=a,area=profile",
                             "adm_close,adm=zelk_chklist,mode=destroy", "set_package_type,supplier=\"A, B\"",
                             "display_layer,name=top,number=1", "affected_layer,name=top,mode=single,affected=yes"})
        EXPECT_EQ(linehost::runLine(line, step), 0) << line;
    // Guards the front, back and size() - 3 accesses below, which are undefined on a list that is
    // too short.
    ASSERT_GE(host->calls().size(), 3u);
    EXPECT_EQ(host->calls().front(), "get_units");
    // Calls are recorded in the order they arrive, as the command, a space and its parameters.
    EXPECT_EQ(host->calls().back(), "affected_layer name=top,mode=single,affected=yes");
    // Of the six lines just sent, set_package_type is the fourth and so the third from the end.
    // The record quotes the value with the comma again and lists attr_name, which was not given,
    // with an empty value.
    EXPECT_EQ(host->calls()[host->calls().size() - 3], "set_package_type supplier=\"A, B\",attr_name=");
}

// ---- The host program -------------------------------------------------------------------------

struct HostRun {
    // A value of -1 means that the program did not end by itself: it crashed or ran out of time.
    // The codes the tests ask for are 0, 1 and 2.
    int exitCode;
    QString out;
    QString err;
};

// Runs the host program on an installation (the demo's by default) and the demo job.
HostRun runHost(const QStringList& args, const QByteArray& input = QByteArray(), QString install = QString(),
                bool withJob = true)
{
    QProcess process;
    process.setProgram(binDir() + "/bin/zelk-host");
    const QString demo = demoDir();
    // install is taken by value so that it can be filled in here. It cannot be a default argument
    // because the demo folder is known only at run time.
    if (install.isEmpty())
        install = demo + "/install";
    QStringList all{"--install", install};
    if (withJob)
        all << QStringList{"--jobs", demo + "/jobs", "--job", kDemoJob};
    // The caller's arguments come after the standard ones, so commands stand behind all options,
    // and an option given again, such as --job, is the later of the two.
    process.setArguments(all + args);
    process.start();
    process.write(input);
    // Closing the channel after the write gives the program an end of input once everything has
    // been sent. A host that reads its commands from standard input would otherwise wait for more
    // until the time limit.
    process.closeWriteChannel();
    // Waits up to 60 seconds. If the program is still running then, leaving the function destroys
    // the QProcess, which kills it.
    if (!process.waitForFinished(60000))
        return {-1, QString(), QString()};
    // The exit code has a meaning only after a normal exit, so a crash is turned into -1.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}

// Puts both outputs into one text for failure messages, since an expectation on one stream is
// often explained by the other.
std::string shown(const HostRun& run) { return (run.out + "\n--- stderr:\n" + run.err).toStdString(); }

// A copy of the demo installation with its sets, which the host may change.
class HostInstallation {
public:
    HostInstallation()
    {
        // The result goes into ok because an ASSERT cannot be used in a constructor. Each test
        // that makes this object asserts ok first.
        ok = testsupport::copyTree(demoDir() + "/install", dir.file("install")) &&
             testsupport::copyTree(demoDir() + "/sets", dir.file("sets"));
    }
    QString install() const { return dir.file("install"); }
    // The tests hand the host only the install folder of this copy and then look for changes here,
    // so sets has to stay its neighbour under this name.
    QString sets(const QString& relative) const { return dir.file("sets/" + relative); }
    testsupport::TempDir dir;
    bool ok = false;
};

TEST(HostProgram, RunsCommandsAndReportsAFailureWithItsReason)
{
    // Both commands are given as arguments. Each is echoed after "> " with its response on the
    // next lines, which is the form the texts below rely on.
    const HostRun ok = runHost({"show_entity,layer=top", "show_attr,name=.is_shield"});
    EXPECT_EQ(ok.exitCode, 0) << shown(ok);
    EXPECT_TRUE(ok.out.contains("> show_entity,layer=top\ntop: id ")) << shown(ok);
    EXPECT_TRUE(ok.out.contains(", layer, parent ")) << shown(ok);
    EXPECT_TRUE(ok.out.contains("option name isshield")) << shown(ok);

    // The failing command stands between two that work, so the number of show_entity echoes tells
    // whether the session went on: 2 if it did and 1 if it stopped. The comment line is neither
    // run nor counted.
    const QByteArray input = "show_entity\n# a comment\nzelk_open_acm,supplier=x\nshow_entity\n";
    const std::string reason = "ERROR: zelk_open_acm: \"x\" is no classification set";
    struct Row {
        const char* what;
        QStringList args;
        QByteArray input;
        int shownEntities; // how often "> show_entity" is printed
        bool logFile;
    };
    testsupport::TempDir logs;
    const std::vector<Row> rows = {
        // From standard input the session goes on after a failure; the exit status tells of it.
        {"input", {}, input, 2, false},
        {"input, stop on error", {"--stop-on-error"}, input, 1, false},
        {"arguments stop at the failure", {"zelk_open_acm,supplier=x", "show_entity"}, QByteArray(), 0, false},
        {"log file", {"--log", logs.file("host.log")}, input, 2, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const HostRun run = runHost(row.args, row.input);
        // One failed command makes the exit status 1, even where the session went on and its last
        // command succeeded.
        EXPECT_EQ(run.exitCode, 1) << shown(run);
        EXPECT_EQ(run.out.count("> show_entity"), row.shownEntities) << shown(run);
        EXPECT_TRUE(run.out.contains("> zelk_open_acm,supplier=x\n")) << shown(run);
        EXPECT_FALSE(run.out.contains("status 876204")) << "the status goes to standard error";
        EXPECT_TRUE(run.err.contains("status 876204")) << shown(run);
        // The reason: on standard error in every case; after the status when the log has a file.
        const int reasonAt = static_cast<int>(run.err.indexOf(QString::fromStdString(reason)));
        EXPECT_GE(reasonAt, 0) << shown(run);
        if (row.logFile) {
            EXPECT_GT(reasonAt, run.err.indexOf("status 876204")) << shown(run);
            EXPECT_FALSE(run.err.contains("WARNING:")) << "only the reason, the rest is in the file";
            EXPECT_TRUE(testsupport::readFile(logs.file("host.log")).contains(reason.c_str()));
        }
    }

    const HostRun help = runHost({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* word : {"--install", "--sets", "--jobs", "--job", "--log", "--units", "--stop-on-error",
                             "zelk_run", "zelk_dprs_run", "get_units", "list_sets", "import_set", "export_set"})
        EXPECT_TRUE(help.out.contains(word)) << word;
    // Every command is there, the ways from a checklist to the windows among them.
    EXPECT_FALSE(help.out.contains("not available")) << help.out.toStdString();
    for (const char* word : {"open_acm,actions=,constraints=,set=", "show_constraint,layer=,analysis=,constraint=",
                             "action_failed,layer=,analysis=", "render_acm,folder=.."})
        EXPECT_TRUE(help.out.contains(word)) << word;

    // A job that cannot be found gives 2, apart from the 1 of a failed command. runHost has
    // already passed the demo job, so this also depends on the later --job taking effect.
    EXPECT_EQ(runHost({"--job", "no_such_job"}).exitCode, 2);
}

// The set commands go through the facade and change the sets folder as the editors would.
TEST(HostProgram, SetCommandsWorkOnTheSetsFolder)
{
    HostInstallation installation;
    ASSERT_TRUE(installation.ok);
    const QString zip = installation.dir.file("fresh.zip");
    // One session in which each command works on what the earlier ones left. Fresh is copied,
    // shown, exported and renamed, the zip brings it back as Back, and Renamed is deleted. The
    // order matters: the import needs the zip written before, and the export of Fresh has to come
    // before its renaming.
    const QByteArray input = "list_sets\n"
                             "copy_set,from=,to=Fresh\n"
                             "show_constraints,supplier=Fresh,layer=top\n"
                             "list_sets\n"
                             "export_set,name=Fresh,zip=" +
                             zip.toUtf8() +
                             "\n"
                             "export_set,name=Fresh,zip=" +
                             zip.toUtf8() +
                             "\n"
                             "export_set,name=Fresh,zip=" +
                             zip.toUtf8() +
                             ",overwrite=yes\n"
                             "rename_set,name=Fresh,new_name=Renamed\n"
                             "import_set,name=Back,zip=" +
                             zip.toUtf8() +
                             "\n"
                             "delete_set,name=Renamed\n"
                             "save_set,name=Back\n"
                             "list_sets\n";
    // The log goes to a file so that standard error carries only the failures and their reasons.
    // The count of status lines below depends on that.
    const HostRun run = runHost({"--log", installation.dir.file("host.log")}, input, installation.install());
    EXPECT_TRUE(run.out.contains("> list_sets\n  My Classifications\n  Quick Turn Proto\n")) << shown(run);
    EXPECT_TRUE(run.out.contains("copied the installation's definitions to set Fresh")) << shown(run);
    // After Fresh has been copied and shown it is listed with a star. The list is sorted by name,
    // so the new set comes first.
    EXPECT_TRUE(run.out.contains("> list_sets\n* Fresh\n  My Classifications\n  Quick Turn Proto\n")) << shown(run);
    EXPECT_TRUE(run.out.contains("exported set Fresh to " + zip)) << shown(run);
    // The second export without overwrite is declined (the stand-in's answer is no).
    EXPECT_TRUE(run.err.contains("status 2024")) << shown(run);
    // Exactly one command may fail. The third export meets the same existing zip but says
    // overwrite=yes, so it must not add a second status.
    EXPECT_EQ(run.err.count("status "), 1) << shown(run);
    EXPECT_TRUE(run.out.contains("renamed set Fresh to Renamed")) << shown(run);
    EXPECT_TRUE(run.out.contains("imported set Back")) << shown(run);
    EXPECT_TRUE(run.out.contains("deleted set Renamed")) << shown(run);
    EXPECT_TRUE(run.out.contains("saved set Back")) << shown(run);
    // The last list has no star, and neither Fresh nor Renamed is left in it.
    EXPECT_TRUE(run.out.contains("> list_sets\n  Back\n  My Classifications\n  Quick Turn Proto\n")) << shown(run);
    EXPECT_TRUE(QFileInfo(zip).isFile());
    // The folder is checked as well as the printed list, so the import must have put the set's
    // files on disk.
    EXPECT_TRUE(QFileInfo(installation.sets("Back/RuleSet.xml")).isFile());
    EXPECT_FALSE(QFileInfo::exists(installation.sets("Renamed")));
    EXPECT_FALSE(QFileInfo::exists(installation.sets("Fresh")));
}

TEST(HostProgram, ConstraintReportSaysWhatItCannotShow)
{
    HostInstallation installation;
    ASSERT_TRUE(installation.ok);
    // A set whose constraint values do not read, and one without its technology types.
    ASSERT_TRUE(testsupport::copyTree(installation.sets("Quick Turn Proto"), installation.sets("Broken")));
    QFile ruleSet(installation.sets("Broken/RuleSet.xml"));
    ASSERT_TRUE(ruleSet.open(QIODevice::Append));
    // An unfinished tag at the end makes the XML malformed while everything before it stays
    // readable. The file is closed right after so that the text is on disk before the host program
    // opens it.
    ruleSet.write("<Rule");
    ruleSet.close();
    ASSERT_TRUE(testsupport::copyTree(installation.sets("Quick Turn Proto"), installation.sets("NoTypes")));
    // This set is complete except for one file, so the report has to name the missing file, where
    // Broken has a file that is there but cannot be read.
    ASSERT_TRUE(QFile::remove(installation.sets("NoTypes/TechnologySet.xml")));

    struct Row {
        const char* what;
        QStringList args;
        bool withJob;
        // The status the host prints for a failed command, not its exit code, which is 1 for each
        // of these failures.
        int status;               // 0: success
        std::vector<QString> out; // texts of the response
        QString err;              // a text of standard error
    };
    // Refusals come first, then reports. Their explanation is expected on standard output and the
    // status on standard error. The imperial row shows lengths in mil. The metric row asks for the
    // same kind of report with --units mm and expects micron, where 114.3 micron is 4.5 mil.
    const std::vector<Row> rows = {
        {"no job", {"show_constraints"}, false, 7105, {"show_constraints needs a job"}, ""},
        {"no job for the sets", {"list_sets"}, false, 7105, {"list_sets needs a job"}, ""},
        {"no such set", {"show_constraints,supplier=Nope"}, true, 7102, {"no set Nope"}, ""},
        {"damaged file",
         {"show_constraints,supplier=Broken"},
         true,
         7106,
         {"set Broken exists but could not be loaded: a file of "},
         "Broken/RuleSet.xml: line "},
        {"missing file", {"show_constraints,supplier=NoTypes"}, true, 7106, {"NoTypes has no TechnologySet.xml;"}, ""},
        {"imperial",
         {"show_constraints,layer=comp_+_top"},
         true,
         0,
         {"Max Component Height (comp_height_max): by pkg_type: 62.500 mil for CHIP; no rule (definition default "
          "250.000 mil) for MELF,",
          "125.000 mil for BGA"},
         ""},
        {"metric",
         {"--units", "mm", "show_constraints,layer=top"},
         true,
         0,
         {"Min Annular Ring Via (ar_min_via): 114.3 micron"},
         ""},
        // The library check's own database leaves the facade's as it was.
        {"after the library check",
         {"show_constraints,layer=top", "zelk_load_library", "show_constraints,layer=top"},
         true,
         0,
         {"> zelk_load_library\n> show_constraints,layer=top\nset My Classifications, step pcb: classification "
          "Standard (accepted: Standard, Default), key byte 2\n  layer top:\n    Lead without"},
         ""},
        {"parent",
         {"show_constraints,supplier=Quick Turn Proto,layer=top"},
         true,
         0,
         {"Min Annular Ring Blind Via (ar_min_blind_via): 6.250 mil (Parent's rule)"},
         ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row starts a new host process, so no loaded set carries over. The installation copy
        // is shared, which works because the commands in these rows only read it.
        const HostRun run = runHost(row.args, QByteArray(), installation.install(), row.withJob);
        EXPECT_EQ(run.exitCode, row.status ? 1 : 0) << shown(run);
        if (row.status) {
            EXPECT_TRUE(run.err.contains(QStringLiteral("status %1").arg(row.status))) << shown(run);
        }
        // Each text must occur somewhere in the output, but their order is not compared. Where the
        // order matters, as after the library check, the row gives one long text that spans the
        // lines.
        for (const QString& text : row.out)
            EXPECT_TRUE(run.out.contains(text)) << text.toStdString() << "\n" << shown(run);
        if (!row.err.isEmpty()) {
            EXPECT_TRUE(run.err.contains(row.err)) << shown(run);
        }
    }
}

} // namespace
