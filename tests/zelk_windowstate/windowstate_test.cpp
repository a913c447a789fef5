// Window state kept per window key: geometry, main-window state and the states of its splitters.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QSplitter>
#include <QTemporaryDir>
#include <QtTest>

#include "InternalException.h"
#include "gen_base_low_setup.h"
#include "zelk_windowstate.h"

namespace {

// A main window with an outer splitter holding a label and an inner splitter of two labels.
struct SplitWindow {
    // The window owns the splitters and labels through Qt's parent relation, so the two raw
    // pointers are valid as long as it lives and must not be deleted.
    QMainWindow window;
    QSplitter* outer;
    QSplitter* inner;
    SplitWindow()
    {
        outer = new QSplitter(Qt::Horizontal);
        outer->addWidget(new QLabel("left"));
        inner = new QSplitter(Qt::Vertical);
        inner->addWidget(new QLabel("top"));
        inner->addWidget(new QLabel("bottom"));
        outer->addWidget(inner);
        window.setCentralWidget(outer);
        window.resize(640, 480);
        // Splitters get their real sizes only once the window is shown and laid out; sizes set or
        // read before that would not be dependable.
        window.show();
        QCoreApplication::processEvents();
    }
};

} // namespace

class WindowStateTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function. The folder is shared by all of them, so files
    // written by one remain for the next, and each test saves under its own key.
    void init()
    {
        QVERIFY(mDir.isValid());
        baselow::setInstallation(mDir.path().toStdString());
        baselow::setConfigValue("window_settings_dir", "settings");
    }

    void testSplittersAndGeometryComeBackUnderTheirKey()
    {
        // The sizes are read back after layout, because a splitter may adjust the requested ones
        // to the space it has.
        QList<int> outerSizes;
        QList<int> innerSizes;
        {
            SplitWindow saved;
            saved.outer->setSizes({100, 540});
            saved.inner->setSizes({300, 180});
            QCoreApplication::processEvents();
            outerSizes = saved.outer->sizes();
            innerSizes = saved.inner->sizes();
            ZELK::saveWindowState("ZelkAdmWindow", &saved.window);
        }
        QVERIFY(QFileInfo::exists(mDir.path() + "/settings/ZelkAdmWindow.ini"));
        QSettings file(mDir.path() + "/settings/ZelkAdmWindow.ini", QSettings::IniFormat);
        QVERIFY(file.contains("ZelkAdmWindow.geometry"));
        QVERIFY(file.contains("ZelkAdmWindow.viewState"));
        // Each splitter has its own numbered entry; the outer and the inner one give 0 and 1.
        QVERIFY(file.contains("ZelkAdmWindow.splitterState.0"));
        QVERIFY(file.contains("ZelkAdmWindow.splitterState.1"));

        SplitWindow restored;
        // Starts from even halves, so the saved sizes can only come from the restore.
        restored.outer->setSizes({320, 320});
        restored.inner->setSizes({240, 240});
        ZELK::restoreWindowState("ZelkAdmWindow", &restored.window);
        QCoreApplication::processEvents();
        QCOMPARE(restored.outer->sizes(), outerSizes);
        QCOMPARE(restored.inner->sizes(), innerSizes);
        // Guards against a comparison of two equal halves, which would prove nothing.
        QVERIFY(restored.outer->sizes().first() < restored.outer->sizes().last());

        // Another key has no file: nothing changes.
        SplitWindow other;
        other.outer->setSizes({320, 320});
        QCoreApplication::processEvents();
        const QList<int> before = other.outer->sizes();
        ZELK::restoreWindowState("ZelkAcmWindow", &other.window);
        QCOMPARE(other.outer->sizes(), before);
    }

    void testOnlyMainWindowsTakePart()
    {
        // A plain widget is passed over without an error, and no file appears.
        QWidget plain;
        ZELK::saveWindowState("PlainWidget", &plain);
        QVERIFY(!QFileInfo::exists(mDir.path() + "/settings/PlainWidget.ini"));
    }

    void testAKeyThatLeavesTheSettingsFolderIsRefused()
    {
        SplitWindow window;
        bool raised = false;
        try {
            // From the settings folder this key would lead one level up, to escape.ini beside it.
            ZELK::saveWindowState("../escape", &window.window);
        } catch (const InternalException&) {
            raised = true;
        }
        QVERIFY(raised);
        // The exception alone is not enough: nothing may have been written before it was raised.
        QVERIFY(!QFileInfo::exists(mDir.path() + "/escape.ini"));
    }

private:
    QTemporaryDir mDir;
};

// Provides the main function with the QApplication that widgets need. The moc file is included
// because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(WindowStateTest)
#include "windowstate_test.moc"
