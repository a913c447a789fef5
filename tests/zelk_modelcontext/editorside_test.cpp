// What the model reaches of the editors: nothing in a program made of the model alone, and
// exactly what the editors hand over once they do.
#include <gtest/gtest.h>

#include <QString>

#include "zelk_manager.h"
#include "zelk_modelcontext.h"
#include "zelk_proxy.h"

namespace {

// The fake hooks in the test capture nothing, so the keys they receive are put in this object,
// where the test can read them afterwards.
struct Calls {
    QString restoredKey;
    QString savedKey;
};
Calls calls;

int closeWindow(int /*stpid*/) { return 0; }

class NoDatabaseFacade : public ZELK::SingleToneManager {
public:
    // The tag picks the base constructor that does without a database; the test needs only the two
    // window-state calls.
    NoDatabaseFacade() : SingleToneManager(WithoutDatabase{}) {}
};

// Asks for the table afresh at each call, so the result shows the hooks installed at that moment.
// The test calls it before, during and after the installation.
ZelkProxyCallbacks callbackTable()
{
    ZelkProxyCallbacks table;
    EXPECT_EQ(zelk__proxy_get_callbacks(reinterpret_cast<void**>(&table)), 0);
    return table;
}

TEST(EditorSide, TheModelAloneLeavesTheWindowEntriesEmptyAndTheEditorsFillThem)
{
    ASSERT_EQ(ZELK::editorSide().addWindowCallbacks, nullptr) << "this program links the model alone";
    ZelkProxyCallbacks table = callbackTable();
    EXPECT_NE(table.is_manager_ok, nullptr);
    EXPECT_EQ(table.show_constraint, nullptr);
    EXPECT_EQ(table.close, nullptr);
    EXPECT_EQ(table.close_adm_window, nullptr);
    EXPECT_EQ(table.open_adm_window, nullptr);
    EXPECT_EQ(table.is_adm_window_open_by_another_step, nullptr);
    EXPECT_EQ(table.open_filtered_adm, nullptr);
    NoDatabaseFacade facade;
    facade.restoreWindowState(nullptr, "ZelkAdmWindow"); // nothing to do, and no crash
    facade.saveWindowState(nullptr, "ZelkAdmWindow");

    ZELK::EditorSide side;
    side.addWindowCallbacks = [](ZelkProxyCallbacks* t) { t->close_adm_window = closeWindow; };
    side.restoreWindowState = [](QMainWindow*, const QString& key) { calls.restoredKey = key; };
    side.saveWindowState = [](QMainWindow*, const QString& key) { calls.savedKey = key; };
    // A copy, taken before the assignment below, so the former hooks can be put back at the end.
    const ZELK::EditorSide before = ZELK::editorSide();
    ZELK::installedModelHooks().editors = side;
    table = callbackTable();
    EXPECT_EQ(table.close_adm_window, &closeWindow);
    EXPECT_NE(table.is_manager_ok, nullptr) << "the model's own entries stay";
    facade.restoreWindowState(nullptr, "ZelkAdmWindow");
    facade.saveWindowState(nullptr, "ZelkAcmWindow");
    EXPECT_EQ(calls.restoredKey, "ZelkAdmWindow");
    EXPECT_EQ(calls.savedKey, "ZelkAcmWindow");
    // The installed hooks outlive this test. The checks since the installation are EXPECTs, which
    // do not leave the function, so this line is reached even when one of them fails.
    ZELK::installedModelHooks().editors = before;
    EXPECT_EQ(callbackTable().close_adm_window, nullptr);
}

} // namespace
