// Logging, catalog, configuration and folders of the low-level stand-in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "gen_base_low.h"
#include "gen_base_low_setup.h"

using testsupport::LogCapture;
using testsupport::TempDir;

// One message has to arrive in two places: as category and text at the capture, and as a line in
// the log file.
TEST(BaseLowLog, CategoriesAndFormatReachTheSinkAndTheFile)
{
    TempDir dir;
    const QString logFile = dir.file("host.log");
    baselow::setLogFile(logFile.toStdString());
    {
        // The inner block ends the capture before the file is read back.
        LogCapture log;
        gen__log_write("INTERNAL", "(%s) at %s %d\n", "x > 0", "zelk_entities.cpp", 42);
        gen__log_write("WARNING", "Read rules from %s", "/a/b.xml");
        // This has to be an ASSERT, because the next lines index into the captured list.
        ASSERT_EQ(log.lines().size(), 2u);
        EXPECT_EQ(log.lines()[0].category, "INTERNAL");
        EXPECT_EQ(log.lines()[0].text, "(x > 0) at zelk_entities.cpp 42\n");
        EXPECT_TRUE(log.contains("WARNING", "/a/b.xml"));
    }
    baselow::setLogFile("");
    const QByteArray written = testsupport::readFile(logFile);
    EXPECT_TRUE(written.contains("INTERNAL: (x > 0) at zelk_entities.cpp 42\n"));
    // The message was written without a newline, yet its line in the file ends with one.
    EXPECT_TRUE(written.contains("WARNING: Read rules from /a/b.xml\n"));
}

// The check returns the status it was given, so it can be wrapped around a call without changing
// the result. Zero leaves no trace. Any other status tested here is logged as INTERNAL with its
// number in the text.
TEST(BaseLowLog, StatusCheckRecordsOnlyFailuresAndPassesThem)
{
    LogCapture log;
    EXPECT_EQ(gen__log_status_check(0, "f.cpp", 1), 0);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(gen__log_status_check(876003, "f.cpp", 7), 876003);
    EXPECT_TRUE(log.contains("INTERNAL", "876003"));
}

TEST(BaseLowLog, ErrorSoundIsCounted)
{
    // The count outlives a single test, so it is cleared before anything is measured.
    baselow::resetErrorSoundCount();
    gen__err_sound();
    gen__err_sound();
    EXPECT_EQ(baselow::errorSoundCount(), 2);
}

// A key holds four fields, each led by the separator @$@#, and the last one is the text to show.
// Only the first four separators split, so a text "a@$@#b" keeps its own. A string without the
// leading separator comes back unchanged.
TEST(BaseLowCatalog, AnswersTheEnglishFieldOfAKey)
{
    struct Row {
        const char* key;
        const char* shown;
    } rows[] = {
        {"@$@#zelk_database.cpp@$@#GENERAL@$@#12@$@#Changes have been made.", "Changes have been made."},
        {"@$@#f@$@#GENERAL@$@#1@$@#", ""},
        {"@$@#f@$@#GENERAL@$@#1@$@#a@$@#b", "a@$@#b"},
        {"plain text", "plain text"},
    };
    for (const auto& r : rows)
        EXPECT_STREQ(gen__nls_nlst(r.key), r.shown) << r.key;
    // The answer stays valid: the same pointer for the same key.
    EXPECT_EQ(gen__nls_nlst(rows[0].key), gen__nls_nlst(rows[0].key));
}

TEST(BaseLowConfig, ReadsTheInstallationFileAndFolders)
{
    TempDir dir;
    // The lines cover a comment, spaces around the equals sign, a relative folder and a line
    // without an equals sign, which must not upset the reading of the others.
    dir.write("inst/all/host.cfg", "# comment\nadm_no_yellow = 1\nlanguage=0\nzelk_sets_dir = ../sets\nbad\n");
    baselow::setInstallation(dir.file("inst").toStdString());
    int value = 0, found = 0;
    ASSERT_EQ(gen__cfg_get("adm_no_yellow", &value, &found), 0);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(value, 1);
    // A missing name is not an error: the status stays 0 and only found tells it apart from a
    // setting whose value is 0.
    ASSERT_EQ(gen__cfg_get("missing", &value, &found), 0);
    EXPECT_EQ(found, 0);

    EXPECT_STREQ(gen__ulmar_get_epath(), dir.file("inst").toUtf8().constData());
    EXPECT_STREQ(gen__nls_get_lang_text(gen__nls_lang()), "english");
    // The folder calls are given no buffer length, so providing enough room is up to the caller.
    char folder[1024];
    bool configured = false;
    ASSERT_EQ(gen__ulmar_zelk_supplier_dir(folder, &configured), 0);
    EXPECT_TRUE(configured);
    // A relative folder counts from the installation folder and not from the folder of host.cfg:
    // inst/../sets is sets beside inst, whereas starting in inst/all would give inst/sets.
    EXPECT_STREQ(folder, dir.file("sets").toUtf8().constData());

    // This folder was never created, so there is no host.cfg in it. The supplier folder then
    // reports itself as not configured, still with status 0.
    baselow::setInstallation(dir.file("none").toStdString());
    ASSERT_EQ(gen__ulmar_zelk_supplier_dir(folder, &configured), 0);
    EXPECT_FALSE(configured);
    ASSERT_EQ(gen__ulmar_zelk_dir(2, folder), 0);
    EXPECT_STREQ(folder, dir.file("none/all/adm_sets").toUtf8().constData());
}

// The site's design centres come from the installation's configuration.
TEST(BaseLowConfig, DesignCentres)
{
    // The list and the current centre are checked together because one depends on the other. Names
    // are trimmed and empty parts dropped. The current centre is the first in the list unless
    // design_centre names another, and a name outside the list, such as North beside East, is
    // reported as unknown.
    struct Row {
        const char* config; // the host.cfg lines
        std::vector<std::string> list;
        int currentStatus;
        const char* current;
    };
    const std::vector<Row> rows = {
        {"design_centres = East | West\n", {"East", "West"}, 0, "East"},
        {"design_centres = East|West||\ndesign_centre = West\n", {"East", "West"}, 0, "West"},
        {"design_centres = East\ndesign_centre = North\n", {"East"}, GEN_DC_ERR_UNKNOWN, ""},
        {"adm_no_yellow = 0\n", {}, GEN_DC_ERR_UNKNOWN, ""},
    };
    TempDir dir;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.config);
        // The file is rewritten first and the installation set again after it, so each row works
        // with its own lines.
        dir.write("inst/all/host.cfg", row.config);
        baselow::setInstallation(dir.file("inst").toStdString());
        // A null start value would prove nothing for the row with an empty list. This non-null
        // start value shows that the call itself sets the pointer to null.
        char** names = reinterpret_cast<char**>(1);
        int count = -1;
        ASSERT_EQ(gen__ulmar_get_dc_list(&names, &count), 0);
        std::vector<std::string> list;
        for (int i = 0; i < count; ++i)
            list.push_back(names[i]);
        EXPECT_EQ(list, row.list);
        EXPECT_EQ(names == nullptr, count == 0);
        // The free call also runs for the empty list, with a null pointer and a count of 0.
        gen__str_list_text_free(names, count);
        // The filler shows that a failing call empties the name instead of leaving old text in it.
        char name[GEN_DC_NAME_SIZE] = "untouched";
        EXPECT_EQ(gen__ulmar_get_current_dc(name), row.currentStatus);
        EXPECT_STREQ(name, row.current);
    }
    // The next "dc" call is made to fail, and the names pointer must then still be null, so the
    // caller has nothing to free.
    baselow::failNthCall("dc", 1);
    char** names = nullptr;
    int count = 0;
    EXPECT_EQ(gen__ulmar_get_dc_list(&names, &count), GEN_DC_ERR_FAILED);
    EXPECT_EQ(names, nullptr);
    baselow::resetFailures();
    EXPECT_EQ(gen__ulmar_get_dc_list(nullptr, &count), GEN_DC_ERR_ARGS);
    EXPECT_EQ(gen__ulmar_get_current_dc(nullptr), GEN_DC_ERR_ARGS);
    baselow::setInstallation(dir.file("none").toStdString());
}

// The value is a copy the caller must release with gen__mem_free. For an unset variable the call
// fails and sets the pointer to null, so the address freed just before does not linger in it.
TEST(BaseLowEnv, VariableCopiesAreOwnedByTheCaller)
{
    ::setenv("ZELK_TEST_VAR", "on", 1);
    char* value = nullptr;
    ASSERT_EQ(gen__ulmar_get_env_var("ZELK_TEST_VAR", &value), 0);
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value, "on");
    gen__mem_free(value);
    ::unsetenv("ZELK_TEST_VAR");
    EXPECT_NE(gen__ulmar_get_env_var("ZELK_TEST_VAR", &value), 0);
    EXPECT_EQ(value, nullptr);
}

// Calls are counted separately for each kind, and the switch fires once: with 3 set, calls one and
// two pass, the third fails, and the fourth and fifth pass again.
TEST(BaseLowFailureSwitch, FailsExactlyTheNthCallOfItsKind)
{
    baselow::resetFailures();
    baselow::failNthCall("write", 3);
    std::vector<bool> fails;
    for (int i = 0; i < 5; ++i)
        fails.push_back(baselow::shouldFail("write"));
    EXPECT_EQ(fails, (std::vector<bool>{false, false, true, false, false}));
    EXPECT_FALSE(baselow::shouldFail("open"));
}

TEST(BaseLowStrings, BoundedCopyAndChecksum)
{
    char buf[4];
    // The size counts the closing zero, so a buffer of 4 keeps three characters of "abcdef".
    gen__str_ncpy(buf, "abcdef", sizeof buf);
    EXPECT_STREQ(buf, "abc");
    int a = 0, b = 0;
    // Equal texts must give equal sums. The differing pair further down shows only that the text
    // after the colon counts, not that two texts can never share a sum.
    ASSERT_EQ(gen__str_checksum("My Classifications:HDI", &a), 0);
    ASSERT_EQ(gen__str_checksum("My Classifications:HDI", &b), 0);
    EXPECT_EQ(a, b);
    ASSERT_EQ(gen__str_checksum("My Classifications:Standard", &b), 0);
    EXPECT_NE(a, b);
}
