// The classification-set, stage, package-type and category-image services on the demo
// installation through the facade (a binary of its own: the facade it creates stays).
#include <gtest/gtest.h>

#include <QFile>

#include <cstring>
#include <map>

#include "SyscallFaults.h"
#include "TestSupport.h"
#include "gen_base_low.h"
#include "gen_base_low_setup.h"
#include "gen_line.h"
#include "gen_line_host.h"
#include "kbn_job_features.h"
#include "kbn_job_model_setup.h"
#include "zelk_constraintdef.h"
#include "zelk_dprsrun.h"
#include "zelk_manager.h"
#include "zelk_proxy.h"

namespace {

// The suite shares one demo job, one copy of the sets and one facade, all made in SetUpTestSuite,
// so state that a test leaves in them is there for the next. The host is reset around each test,
// and the log capture is new for each.
class DemoServices : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        root = new testsupport::TempDir;
        // The demo job brings the host attributes the set definitions name.
        kbn::reset();
        QString error;
        ASSERT_TRUE(kbn::loadJobFile(testsupport::demoDir() + "/jobs/demo_6l/job.json", nullptr, &error))
            << error.toStdString();
        // The sets are copied into the temporary folder and the folder setting points at the copy,
        // so whatever the tests do to the sets leaves the demo tree alone. Both settings are made
        // before the first GetInstance call, which creates the facade.
        ASSERT_TRUE(testsupport::copyTree(testsupport::demoDir() + "/sets", root->file("sets")));
        baselow::setSetsFolder(root->file("sets").toStdString());
        baselow::setInstallation((testsupport::demoDir() + "/install").toStdString());
        // The fixture's own log belongs to a test object, and none exists yet in this static
        // function, so a local capture supplies the messages if the facade fails to start.
        testsupport::LogCapture capture;
        ASSERT_TRUE(ZELK::SingleToneManager::GetInstance()->isOk()) << capture.allLines();
    }
    static void TearDownTestSuite()
    {
        delete root;
        root = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(linehost::reset()); }
    void TearDown() override { linehost::reset(); }

    // Owned by the suite: allocated in SetUpTestSuite, freed in TearDownTestSuite, and valid in
    // every test body between the two.
    static testsupport::TempDir* root;
    testsupport::LogCapture log;
};
testsupport::TempDir* DemoServices::root = nullptr;

TEST_F(DemoServices, SetNamesAreCopiesTheHostReleases)
{
    // The facade's own list is the reference, so the test checks that the proxy returns the same
    // names in the same order. The next check keeps an empty list from passing as a match.
    const QStringList expected = ZELK::SingleToneManager::GetInstance()->getSupplierNames();
    ASSERT_TRUE(expected.contains("My Classifications"));
    char** names = nullptr;
    // Starts at -1, so a call that reports success without writing the count fails the comparison
    // below.
    int count = -1;
    ASSERT_EQ(zelk__proxy_get_supplier_names(&names, &count), 0);
    ASSERT_EQ(count, expected.size());
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(QString::fromLocal8Bit(names[i]), expected[i]);
    EXPECT_EQ(zelk__proxy_free_list(names, count), 0);
    EXPECT_EQ(zelk__proxy_get_supplier_names(nullptr, &count), ZELK_ERR_INTERNAL);
}

TEST_F(DemoServices, CurrentSetsAreLoadedInTurnAndThePreviousOneComesBack)
{
    ZELK::SingleToneManager* facade = ZELK::SingleToneManager::GetInstance();
    ASSERT_TRUE(facade->setCurrentSupplier("My Classifications"));
    // The proxy fills this struct through a plain pointer array, hence the cast. Zeroing it first
    // leaves any entry that is not filled in as null.
    ZelkProxyCallbacks callbacks{};
    ASSERT_EQ(zelk__proxy_get_callbacks(reinterpret_cast<void**>(&callbacks)), 0);
    auto zelk__proxy_set_current_suppliers = callbacks.set_current_suppliers;
    char empty[] = "";
    char other[] = "Quick Turn Proto";
    // The empty and null entries stand before the real name, so the call must pass over both and
    // still load the third to meet the checks below.
    char* names[] = {empty, nullptr, other};
    EXPECT_EQ(zelk__proxy_set_current_suppliers(names, 3), 0);
    // Loading another set must not change the current one: the name chosen at the start of the
    // test is still in force afterwards.
    EXPECT_EQ(facade->getCurrentSupplierName(), "My Classifications");
    EXPECT_TRUE(facade->getSupplier("Quick Turn Proto") != nullptr);
    EXPECT_EQ(zelk__proxy_set_current_suppliers(names, 0), 0);
}

TEST_F(DemoServices, StagesFitOrFailWithTheFirstCharacters)
{
    char buffer[256];
    // The filler shows which bytes the call wrote. Without it, a missing terminator or a write
    // past the given size could go unnoticed.
    std::memset(buffer, 'x', sizeof buffer);
    ASSERT_EQ(zelk__proxy_get_analysis_stages(buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "Quick Pre-Check|Fabrication Analysis|Assembly Analysis");
    std::memset(buffer, 'x', sizeof buffer);
    // With a size of 5 there is room for four characters and the terminator, so "Quic" fills bytes
    // 0 to 3, the terminator is byte 4, and byte 5 must keep its filler.
    EXPECT_EQ(zelk__proxy_get_analysis_stages(buffer, 5), ZELK_ERR_INTERNAL) << "a cut list is no answer";
    EXPECT_STREQ(buffer, "Quic");
    EXPECT_EQ(buffer[5], 'x');
    EXPECT_TRUE(log.contains("INTERNAL", "<= (buf_sz - 1)")) << log.allLines();
    EXPECT_EQ(zelk__proxy_get_analysis_stages(nullptr, 5), ZELK_ERR_INTERNAL);
}

TEST_F(DemoServices, CategoryImagesAndDescriptions)
{
    ZELK::ConstraintDefSet* definitions = ZELK::SingleToneManager::GetInstance()->getConstraintDefSet();
    ASSERT_TRUE(definitions && definitions->get("ar_min_via"));
    // The expected text is read from the loaded definition, so rewording the description in the
    // demo data does not break the test.
    const std::string description = definitions->get("ar_min_via")->data()->getDescription().toStdString();
    // The first two rows show that a trailing star finds the same image as the full name. The
    // third falls back to the action's general image for an unknown constraint. The fifth repeats
    // a constraint that has an image under another action, so the answer depends on the pair and
    // not on the constraint alone.
    const struct {
        const char* action;
        const char* constraint;
        const char* image; // null: buffers untouched
        std::string text;
    } rows[] = {
        {"ulmar_analysis_signal", "ar_min_via", ":/Resources/Resources/ar_min_via.jpg", description},
        {"ulmar_analysis_signal", "ar_min_vi*", ":/Resources/Resources/ar_min_via.jpg", description},
        {"ulmar_assembly_solder_validation", "nothing",
         ":/Resources/Resources/.red_ulmar_assembly_solder_validation_all.jpg", ""},
        {"ulmar_assembly_component", "c2c", ":/Resources/Resources/ulmar_assembly_component_c2c_general.jpg", ""},
        {"ulmar_analysis_drill", "ar_min_via", nullptr, ""},
        {"ulmar_assembly_component", "no_such_constraint*", nullptr, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.action) + " " + row.constraint);
        char image[ZELK_IMAGE_PATH_SIZE] = "untouched";
        char text[ZELK_CATEGORY_TEXT_SIZE] = "untouched";
        // A pair without an image also returns 0, so a caller can tell that case only by buffers
        // that still hold what was put there before the call.
        ASSERT_EQ(zelk__proxy_get_image_for_category(row.action, row.constraint, image, text), 0);
        EXPECT_STREQ(image, row.image ? row.image : "untouched");
        EXPECT_EQ(std::string(text), row.image ? row.text : std::string("untouched"));
    }
}

// Works on the copy helper alone, so it needs no fixture, job or facade. Unlike the stage list, a
// text that is cut here still counts as success.
TEST(BoundedCopies, LongTextsAreCutAfterAWholeCharacter)
{
    char out[8];
    std::memset(out, 'x', sizeof out);
    // Size 6 leaves five bytes for text and one for the terminator at index 5, so index 6 is the
    // first byte that must stay as it was.
    ASSERT_EQ(ZELK::copyBoundedText(out, 6, QStringLiteral("abcdefgh")), 0);
    EXPECT_STREQ(out, "abcde");
    EXPECT_EQ(out[6], 'x');
    // The accented letter takes two bytes, which would fill indexes 4 and 5 and leave no room for
    // the terminator. The copy stops there and does not move the following z up into the free
    // byte.
    ASSERT_EQ(ZELK::copyBoundedText(out, 6, QString::fromUtf8("abcd\xc3\xa9z")), 0);
    EXPECT_STREQ(out, "abcd") << "a two-byte character that does not fit is left out whole";
    // This character is four bytes in UTF-8 but two units in a QString, so a copy that went unit
    // by unit could cut between them.
    ASSERT_EQ(ZELK::copyBoundedText(out, 6, QString::fromUtf8("abcd\xf0\x9f\x98\x80")), 0);
    EXPECT_STREQ(out, "abcd") << "nor half of a surrogate pair";
    // A size of zero has no room even for the terminator, so it is an error and not a cut text.
    EXPECT_EQ(ZELK::copyBoundedText(out, 0, QStringLiteral("a")), ZELK_ERR_INTERNAL);
}

TEST_F(DemoServices, SummaryNamesTheSetsFactorsAndWritesThemAsLines)
{
    ZELK::SupplierDef* set = ZELK::SingleToneManager::GetInstance()->getSupplier("My Classifications");
    ASSERT_TRUE(set);
    // Builds the expected response in the order the summary must keep: the factor attributes
    // first, then the summary ones, each as name, colon, kind and a closing bar.
    std::string expected;
    for (const QString& name : set->getAttributeFactorAttributes())
        expected += name.toStdString() + ":attr|";
    for (const QString& name : set->getSummaryFactorAttributes())
        expected += name.toStdString() + ":summary|";
    // The demo sets' technology rules test no host attributes yet: then the text is empty.
    const QString path = root->file("summary.txt");
    ZelkProxyCallbacks callbacks{};
    ASSERT_EQ(zelk__proxy_get_callbacks(reinterpret_cast<void**>(&callbacks)), 0);
    // Each call gets freshly duplicated strings, and the test keeps no pointer to them and does
    // not release them afterwards. Do not share one pair between calls.
    ASSERT_EQ(callbacks.supplier_summary(gen__str_dup_fn("My Classifications"),
                                         gen__str_dup_fn(path.toLocal8Bit().constData())),
              0);
    EXPECT_EQ(linehost::lastResponse(), expected);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file holds the response with each bar turned into a line break, plus one more at the
    // end. So "a:attr|b:summary|" becomes two lines followed by an empty one, and an empty
    // response becomes a single line break.
    std::string lines = expected;
    for (char& c : lines)
        if (c == '|')
            c = '\n';
    EXPECT_EQ(file.readAll().toStdString(), lines + "\n");
    // A summary the host cannot read back whole is a failure, whichever call fails.
    for (syscallfaults::Call call :
         {syscallfaults::Call::Open, syscallfaults::Call::Write, syscallfaults::Call::Close}) {
        SCOPED_TRACE(syscallfaults::callName(call));
        // Lives for one pass of the loop, so each kind of call is made to fail by itself. The
        // summary file lies under the folder given here.
        const syscallfaults::Armed full(call, root->path(), 1);
        EXPECT_EQ(callbacks.supplier_summary(gen__str_dup_fn("My Classifications"),
                                             gen__str_dup_fn(path.toLocal8Bit().constData())),
                  ZELK_ERR_INTERNAL);
    }

    // An unknown set has an error code of its own, while an empty set name below gives the general
    // one.
    EXPECT_EQ(callbacks.supplier_summary(gen__str_dup_fn("No Such Set"), gen__str_dup_fn("")), ZELK_ERR_UNKNOWN_SET);
    EXPECT_EQ(callbacks.supplier_summary(gen__str_dup_fn("My Classifications"), gen__str_dup_fn("/")), ZELK_ERR_INTERNAL)
        << "a root is no file";
    EXPECT_EQ(callbacks.supplier_summary(gen__str_dup_fn(""), gen__str_dup_fn("")), ZELK_ERR_INTERNAL);
    EXPECT_EQ(zelk__proxy_delete_folder("/"), ZELK_ERR_INTERNAL);
    EXPECT_EQ(zelk__proxy_delete_folder(""), ZELK_ERR_INTERNAL);
    EXPECT_EQ(zelk__proxy_rename_folder(root->file("a").toLocal8Bit().constData(), "/"), ZELK_ERR_INTERNAL);
}

TEST_F(DemoServices, PackageTypesOfTheGivenSet)
{
    // The handler below holds a reference to this vector, so it must be declared first and outlive
    // the calls that reach the handler.
    std::vector<std::string> sent;
    ASSERT_EQ(linehost::addCommand("set_package_type",
                                   {linehost::Param::text("supplier"), linehost::Param::text("attr_name")},
                                   [&](linehost::Call& call) {
                                       sent.push_back(call.text("supplier") + "/" + call.text("attr_name"));
                                       return 0;
                                   }),
              0);
    ZELK::SingleToneManager* facade = ZELK::SingleToneManager::GetInstance();
    const QString property = facade->getComponentTypeProperty("Quick Turn Proto");
    ASSERT_EQ(zelk__proxy_set_package_type("Quick Turn Proto"), 0);
    // The host is asked for the default attribute, exactly once, only when the set names no
    // component type property. If it names one, the host must not be asked at all.
    if (property.isEmpty())
        EXPECT_EQ(sent, std::vector<std::string>({"Quick Turn Proto/.package_type"}));
    else
        EXPECT_TRUE(sent.empty());
    // Starts as a non-null value that is no real table, so the comparison below can pass only if
    // the call wrote its result, even where the facade's answer is null.
    void* table = reinterpret_cast<void*>(1);
    ASSERT_EQ(zelk__proxy_get_package_type_table("My Classifications", &table), 0);
    // The caller gets the facade's own pointer and not a copy, so the test does not release it.
    EXPECT_EQ(table, facade->getComponentTypes("My Classifications"));
    // An unknown set counts as success with a null table, whereas an empty name is an error.
    ASSERT_EQ(zelk__proxy_get_package_type_table("No Such Set", &table), 0);
    EXPECT_EQ(table, nullptr);
    EXPECT_EQ(zelk__proxy_get_package_type_table("", &table), ZELK_ERR_INTERNAL);
}

} // namespace

namespace {

// Given to the proxy as its callback for finding the step of an entity. A layer yields its parent;
// any other id is returned as it is, without a check that it is a step. The output pointer must
// not be null.
int resolveStep(int id, int* stpid)
{
    *stpid = kbn::entityKind(id) == KBN_KIND_LAYER ? kbn::entityParent(id) : id;
    return 0;
}

// Per layer, the number of features that carry each attribute the run writes.
std::map<std::string, int> attributeCounts(int step)
{
    // Keys are the layer name, a space and the attribute. An entry appears with its first hit, so
    // an attribute that no feature carries is absent rather than zero.
    std::map<std::string, int> counts;
    for (const QString& name : kbn::layerNames(step)) {
        const int layer = kbn::layerId(step, name);
        for (int i = 0; i < kbn::featureCount(layer); ++i) {
            // Attribute values are indexed by attribute number, so the buffer needs room for the
            // highest possible one. A fresh buffer for each feature keeps values from carrying
            // over from the one before.
            std::vector<KbnAttrVal> values(KBN_MAX_ATTRIBUTES);
            EXPECT_EQ(kbn__fatr_get_f(layer, -1, i, values.data()), 0);
            for (int r = 0; r < ZELK::RuleAttributeRowCount; ++r) {
                const ZELK::RuleAttributeRow& row = ZELK::ruleAttributeTable()[r];
                int num = -1;
                EXPECT_EQ(kbn__atr_num(layer, row.attribute, -1, &num), 0);
                // The number is tested before it is used as an index. The pad usage attribute can
                // stand in several table rows, so it is counted from row 0 only; otherwise one
                // feature would be counted once per such row.
                if (num < 0 || values[static_cast<size_t>(num)].attr_num < 0 ||
                    (r > 0 && std::string(row.attribute) == ".pad_usage"))
                    continue;
                ++counts[name.toStdString() + " " + row.attribute];
            }
            int capped = -1;
            // Counted by a lookup of its own, apart from the rule table's rows.
            EXPECT_EQ(kbn__atr_num(layer, ".is_capped", -1, &capped), 0);
            if (capped >= 0 && values[static_cast<size_t>(capped)].attr_num >= 0)
                ++counts[name.toStdString() + " .is_capped"];
        }
    }
    return counts;
}

TEST_F(DemoServices, TheDemoJobsAssignmentRunGivesTheSameJobTwice)
{
    const int job = kbn::jobId(QStringLiteral("demo_6l"));
    const int step = kbn::stepId(job, QStringLiteral("pcb"));
    ASSERT_GT(step, 0);
    zelk__proxy_set_cb(&resolveStep);
    ASSERT_EQ(zelk__proxy_add_comms(1), 0);
    const std::vector<std::pair<std::string, std::string>> params = {
        {"groups", "Fiducial|Testpoint|Restrictions|Component|Holes|Ignore|Mandatory1"},
        {"supplier", "My Classifications"},
        {"overwrite", "yes"},
    };
    // Taken before the run so that the test can later prove the attributes came from the run and
    // were not already in the loaded job.
    const auto before = attributeCounts(step);
    ASSERT_EQ(linehost::runCommand("zelk_dprs_run", params, step), 0) << log.allLines();
    const auto first = attributeCounts(step);
    // The map iterates in sorted key order, so this text is the same on each run and can be
    // compared as one string.
    std::string table;
    for (const auto& [what, n] : first)
        table += what + " " + std::to_string(n) + "\n";
    // Via pads of both outer layers are capped (no mask over them), the local fiducial takes its
    // usage, the probe pads are test points, the two 126 mil unplated holes tooling holes, and the
    // active components get their component and restriction attributes.
    EXPECT_EQ(table, "bottom .is_capped 20\n"
                     "bottom .pad_usage 24\n"
                     "comp_+_bot .comp_ignore 7\n"
                     "comp_+_top .comp_ignore 10\n"
                     "comp_+_top .is_shadowed 1\n"
                     "comp_+_top .local_fiducial_dist 1\n"
                     "comp_+_top .no_trace_under 1\n"
                     "comp_+_top .num_local_fiducials 1\n"
                     "comp_+_top .otherside_keepout 1\n"
                     "drill .pad_usage 2\n"
                     "drill .tooling_hole 2\n"
                     "top .is_capped 20\n"
                     "top .pad_usage 44\n"
                     "top .test_point 2\n");
    EXPECT_NE(first, before);
    // The second run has the same parameters, overwrite included, and starts from a job that
    // already carries the results. Equal counts show that repeating it is harmless.
    ASSERT_EQ(linehost::runCommand("zelk_dprs_run", params, step), 0) << log.allLines();
    EXPECT_EQ(attributeCounts(step), first) << "nothing doubled, nothing lost";
    zelk__proxy_set_cb(nullptr);
}

TEST_F(DemoServices, ASetOnDiskIsReadBeforeItsTablesAssignAndAnUnknownOneIsRefused)
{
    const QString quick = QStringLiteral("Quick Turn Proto");
    ZELK::SingleToneManager* facade = ZELK::SingleToneManager::GetInstance();
    ASSERT_TRUE(facade->getSupplierNames().contains(quick));
    // The set must not be loaded yet, or the run below would not show that it reads the set from
    // disk by itself.
    ASSERT_FALSE(facade->supplierExists(quick)) << "the set is on disk, not read";
    const int step = kbn::stepId(kbn::jobId(QStringLiteral("demo_6l")), QStringLiteral("pcb"));
    zelk__proxy_set_cb(&resolveStep);
    ASSERT_EQ(zelk__proxy_add_comms(1), 0);
    // Only the set name varies between runs; the groups, the overwrite choice and the step stay
    // the same, so differences in the outcome come from the set.
    auto run = [step](const std::string& set) {
        return linehost::runCommand("zelk_dprs_run",
                                    {{"groups", "Fiducial|Testpoint|Restrictions|Component|Holes|Ignore|Mandatory1"},
                                     {"supplier", set},
                                     {"overwrite", "yes"}},
                                    step);
    };
    ASSERT_EQ(run(quick.toStdString()), 0) << log.allLines();
    EXPECT_TRUE(log.texts("INTERNAL").empty()) << log.allLines();
    EXPECT_TRUE(facade->supplierExists(quick));
    const auto unread = attributeCounts(step);
    // A map's count is 0 or 1, so this asks whether any drill feature got the attribute, not how
    // many did.
    EXPECT_EQ(unread.count("drill .tooling_hole"), 1u) << "the set's Holes table assigned";
    // Once read, the same run leaves the same job.
    ASSERT_EQ(run(quick.toStdString()), 0) << log.allLines();
    EXPECT_EQ(attributeCounts(step), unread);

    // Cleared so that the check after the loop can be met only by messages from the refused runs.
    log.clear();
    // The first name differs from a real set only in letter case, so names must match exactly.
    // Both runs must fail without changing the attribute counts that the good runs left.
    for (const char* set : {"quick turn proto", "No Such Set"}) {
        EXPECT_EQ(run(set), 876204) << set;
        EXPECT_EQ(attributeCounts(step), unread) << set;
    }
    EXPECT_TRUE(log.contains("INTERNAL", "stm.getSupplierNames().contains(supplierName)")) << log.allLines();
    zelk__proxy_set_cb(nullptr);
}

} // namespace
