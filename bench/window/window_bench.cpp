// The "Analysis Definition Manager" window on the large installation of bench/support (2,000
// constraints with a category each, 200,000 rules), offscreen, once the database is loaded.
//
// Opening the window as the host does (the open export and the module's own command) is set
// against its floor, a plain Qt window with the same six tabs, a tree of the same items and the
// tables of the same rows (the Classifications tab's, shown on opening, and the constraint
// values), the two opened and closed in turn, pair by pair; the memory the window adds is read
// from the process's resident size. Showing one constraint, selecting the set and a
// keystroke in the tree's filter are timed on the open window.
#include <benchmark/benchmark.h>

#include "BenchFigures.h"
#include "LargeInstallation.h"

#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QMainWindow>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "gen_line_host.h"
#include "zelk_editors.h"
#include "zelk_manager.h"
#include "zelk_messagebox.h"
#include "zelk_proxy.h"

namespace {

using benchsupport::residentKilobytes;

using benchsupport::LargeInstallation;
using Clock = std::chrono::steady_clock;

constexpr int Step = 5;
const char* const BuiltInSet = "My Classifications";
const char* const OtherSet = "Quick Turn Proto";

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Layout, painting into the offscreen surface and whatever else the events queued.
void settle()
{
    QApplication::processEvents();
    QApplication::sendPostedEvents();
    QApplication::processEvents();
}

// What the window shows on opening, for its floor.
struct Shown {
    struct Group {
        QString text;
        QStringList children;
    };
    struct Table {
        QStringList columns;
        std::vector<QStringList> rows;
    };
    std::vector<Group> tree;
    QStringList tabs;
    // The table the Classifications tab shows on opening, and the constraint values table.
    Table classifications;
    Table values;
};

Shown::Table tableOf(const QTableView* view)
{
    Shown::Table out;
    QAbstractItemModel* model = view ? view->model() : nullptr;
    if (!model)
        return out;
    for (int c = 0; c < model->columnCount(); ++c)
        out.columns << model->headerData(c, Qt::Horizontal).toString();
    for (int r = 0; r < model->rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < model->columnCount(); ++c)
            row << model->index(r, c).data().toString();
        out.rows.push_back(row);
    }
    return out;
}

QTableWidget* tableWidgetOf(const Shown::Table& table)
{
    auto* widget = new QTableWidget(int(table.rows.size()), int(table.columns.size()));
    widget->setHorizontalHeaderLabels(table.columns);
    for (int r = 0; r < int(table.rows.size()); ++r)
        for (int c = 0; c < table.rows[r].size(); ++c)
            widget->setItem(r, c, new QTableWidgetItem(table.rows[r].at(c)));
    return widget;
}

class Bench {
public:
    Bench() : mInstallation(benchsupport::InstallationShape{})
    {
        if (!mInstallation.ready())
            return;
        mInstallation.use();
        linehost::reset();
        if (zelk__proxy_add_comms(1) != 0 || linehost::addCommand("get_units", {}, [](linehost::Call& call) {
                                                 call.setResponse("inch");
                                                 return 0;
                                             }) != 0)
            return;
        // A question or an error box would wait for an answer: answered at once and counted.
        PyxoQMessageBox::setAnswerSeam([this](const PyxoQMessageBox&) {
            ++mBoxes;
            return int(QMessageBox::Ok);
        });
        // The database is loaded before anything is timed.
        if (!ZELK::SingleToneManager::GetInstance()->isOk())
            return;
        mReady = true;
    }

    bool ready() const { return mReady && mBoxes == 0; }
    int boxes() const { return mBoxes; }

    ZELK::ZelkAdmWindow* window() const { return ZELK::zelkAdmWindow; }
    ZELK::ZELKEditors* panel() const { return window() ? window()->editor() : nullptr; }

    // Not inlined, so that a profiler can count it alone.
    __attribute__((noinline)) bool open()
    {
        if (zelk__proxy_open_adm_window(Step, "demo_6l", "pcb", &mViewer) != 0 || !panel())
            return false;
        settle();
        return true;
    }
    void close()
    {
        ZELK::ZelkAdmWindow* w = window();
        if (!w)
            return;
        zelk__proxy_close_adm_window(Step);
        delete w;
        settle();
    }

    // The items of the open window's tree (which its tab fills when first shown), its tab texts
    // and the values table's rows.
    Shown shown() const
    {
        Shown out;
        if (auto* pmc = panel()->findChild<QWidget*>(QStringLiteral("editorPMCTab")))
            out.classifications = tableOf(pmc->findChild<QTableView*>(QStringLiteral("tableView")));
        panel()->setCurrentTab(ZELK::ConstraintsTab);
        settle();
        auto* tabs = panel()->findChild<QTabWidget*>(QStringLiteral("tabWidget"));
        for (int i = 0; tabs && i < tabs->count(); ++i)
            out.tabs << tabs->tabText(i);
        auto* tree = panel()->findChild<QTreeWidget*>(QStringLiteral("constraintsTreeWidget"));
        for (int g = 0; tree && g < tree->topLevelItemCount(); ++g) {
            QTreeWidgetItem* group = tree->topLevelItem(g);
            Shown::Group entry{group->text(0), {}};
            for (int c = 0; c < group->childCount(); ++c)
                entry.children << group->child(c)->text(0);
            out.tree.push_back(entry);
        }
        out.values = tableOf(panel()->findChild<QTableView*>(QStringLiteral("valuesTableView")));
        panel()->setCurrentTab(ZELK::ClassificationsTab);
        settle();
        return out;
    }

    QWidget* viewer() { return &mViewer; }

private:
    LargeInstallation mInstallation;
    QMainWindow mViewer;
    int mBoxes = 0;
    bool mReady = false;
};

// Made on first use, and destroyed before the application.
std::unique_ptr<Bench> made;
Bench& bench()
{
    if (!made)
        made = std::make_unique<Bench>();
    return *made;
}

// The floor: a plain window with the tabs, the tree and the table the window shows.
__attribute__((noinline)) std::unique_ptr<QMainWindow> openFloor(const Shown& shown, QWidget* parent)
{
    auto window = std::make_unique<QMainWindow>(parent);
    auto* tabs = new QTabWidget;
    for (int i = 0; i < shown.tabs.size(); ++i) {
        if (i == 0) {
            tabs->addTab(tableWidgetOf(shown.classifications), shown.tabs.at(i));
            continue;
        }
        if (i != 1) {
            tabs->addTab(new QWidget, shown.tabs.at(i));
            continue;
        }
        auto* splitter = new QSplitter;
        auto* tree = new QTreeWidget;
        for (const Shown::Group& group : shown.tree) {
            auto* item = new QTreeWidgetItem(QStringList{group.text});
            for (const QString& child : group.children)
                new QTreeWidgetItem(item, QStringList{child});
            tree->addTopLevelItem(item);
        }
        splitter->addWidget(tree);
        splitter->addWidget(tableWidgetOf(shown.values));
        tabs->addTab(splitter, shown.tabs.at(i));
    }
    window->setCentralWidget(tabs);
    window->show();
    settle();
    return window;
}

// The window and its floor opened and closed in turn. The memory the window adds is read at its
// first opening after the load (window_MB), with all that Qt sets up for the process then, and
// at the others (window_again_MB, what they take beyond the memory freed before).
void BM_OpenWindowVersusFloor(benchmark::State& state)
{
    Bench& b = bench();
    malloc_trim(0);
    const long loaded = residentKilobytes();
    if (!b.ready() || !b.open()) {
        state.SkipWithError("the window could not be opened");
        return;
    }
    const double firstKilobytes = double(residentKilobytes() - loaded);
    // The first opening of each also sets up what Qt keeps for the process (fonts, styles).
    const Shown shown = b.shown();
    b.close();
    openFloor(shown, b.viewer()).reset();
    settle();
    Clock::duration window{}, floor{};
    std::vector<double> ratios;
    double addedKilobytes = 0;
    for (auto _ : state) {
        // Warm memory on both sides, as in a host that has opened windows before.
        Clock::time_point start = Clock::now();
        std::unique_ptr<QMainWindow> plain = openFloor(shown, b.viewer());
        const Clock::duration floorTime = Clock::now() - start;
        plain.reset();
        settle();
        const long before = residentKilobytes();
        start = Clock::now();
        if (!b.open()) {
            state.SkipWithError("the window could not be opened");
            return;
        }
        const Clock::duration windowTime = Clock::now() - start;
        addedKilobytes += double(residentKilobytes() - before);
        b.close();
        floor += floorTime;
        window += windowTime;
        ratios.push_back(double(windowTime.count()) / double(floorTime.count()));
    }
    std::sort(ratios.begin(), ratios.end());
    const double n = double(state.iterations());
    int items = 0;
    for (const Shown::Group& group : shown.tree)
        items += 1 + int(group.children.size());
    state.counters["window_ms"] = milliseconds(window) / n;
    state.counters["floor_ms"] = milliseconds(floor) / n;
    state.counters["ratio"] = ratios.empty() ? 0 : ratios[ratios.size() / 2];
    state.counters["window_MB"] = firstKilobytes / 1024.0;
    state.counters["window_again_MB"] = addedKilobytes / 1024.0 / n;
    state.counters["tree_items"] = items;
    state.counters["classification_rows"] = double(shown.classifications.rows.size());
    state.counters["value_rows"] = double(shown.values.rows.size());
    if (b.boxes() != 0)
        state.SkipWithError("a message box was shown");
}
BENCHMARK(BM_OpenWindowVersusFloor)->Unit(benchmark::kMillisecond)->Iterations(9)->UseRealTime();

// The first showing of each tab after the window opened on the Classifications tab: the work
// the opening leaves to it (the rule-table pages are made then, the constraint tree is styled).
void BM_FirstShowOfEachTab(benchmark::State& state)
{
    Bench& b = bench();
    if (!b.ready()) {
        state.SkipWithError("the window could not be opened");
        return;
    }
    b.close();
    constexpr int Tabs = 6;
    std::vector<Clock::duration> shown(Tabs);
    for (auto _ : state) {
        state.PauseTiming();
        if (!b.open()) {
            state.SkipWithError("the window could not be opened");
            return;
        }
        state.ResumeTiming();
        for (int tab = 1; tab < Tabs; ++tab) {
            const Clock::time_point start = Clock::now();
            b.panel()->setCurrentTab(tab);
            settle();
            shown[tab] += Clock::now() - start;
        }
        state.PauseTiming();
        b.close();
        state.ResumeTiming();
    }
    const char* const names[Tabs] = {
        "", "constraints_ms", "factors_ms", "package_types_ms", "soldering_ms", "attribute_assignment_ms"};
    for (int tab = 1; tab < Tabs; ++tab)
        state.counters[names[tab]] = milliseconds(shown[tab]) / double(state.iterations());
    if (b.boxes() != 0)
        state.SkipWithError("a message box was shown");
}
BENCHMARK(BM_FirstShowOfEachTab)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// Operations on the open window.
struct OpenWindow {
    OpenWindow()
    {
        Bench& b = bench();
        ok = b.ready() && (b.window() || b.open());
    }
    bool ok = false;
};

// Selecting the built-in set after the other one (outside the timing), on the Constraints tab
// once every tab was shown: every page then shows the set.
void BM_SelectSet(benchmark::State& state)
{
    Bench& b = bench();
    if (!OpenWindow().ok) {
        state.SkipWithError("the window could not be opened");
        return;
    }
    for (int tab = 5; tab >= ZELK::ConstraintsTab; --tab)
        b.panel()->setCurrentTab(tab);
    settle();
    for (auto _ : state) {
        state.PauseTiming();
        b.panel()->selectSupplier(QString::fromLatin1(OtherSet));
        settle();
        state.ResumeTiming();
        b.panel()->selectSupplier(QString::fromLatin1(BuiltInSet));
        settle();
    }
    if (b.boxes() != 0)
        state.SkipWithError("a message box was shown");
}
BENCHMARK(BM_SelectSet)->Unit(benchmark::kMillisecond)->Iterations(7)->UseRealTime();

// Showing one constraint, two in turn, on the Constraints tab.
void BM_ShowConstraint(benchmark::State& state)
{
    Bench& b = bench();
    if (!OpenWindow().ok) {
        state.SkipWithError("the window could not be opened");
        return;
    }
    int next = 0;
    for (auto _ : state) {
        b.panel()->showConstraint(QString::fromLatin1(LargeInstallation::constraintName(next++ % 2)));
        settle();
    }
    if (b.boxes() != 0)
        state.SkipWithError("a message box was shown");
}
BENCHMARK(BM_ShowConstraint)->Unit(benchmark::kMillisecond)->Iterations(9)->UseRealTime();

// One keystroke in the tree's filter: a digit typed, then taken back (the time is per keystroke).
void BM_TreeFilterKeystroke(benchmark::State& state)
{
    Bench& b = bench();
    if (!OpenWindow().ok) {
        state.SkipWithError("the window could not be opened");
        return;
    }
    b.panel()->setCurrentTab(ZELK::ConstraintsTab);
    settle();
    auto* filter = b.panel()->findChild<QLineEdit*>(QStringLiteral("filterLineEdit"));
    if (!filter) {
        state.SkipWithError("no filter line");
        return;
    }
    Clock::duration typed{}, erased{};
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        QTest::keyClick(filter, Qt::Key_7);
        settle();
        typed += Clock::now() - start;
        start = Clock::now();
        QTest::keyClick(filter, Qt::Key_Backspace);
        settle();
        erased += Clock::now() - start;
    }
    state.counters["type_ms"] = milliseconds(typed) / double(state.iterations());
    state.counters["erase_ms"] = milliseconds(erased) / double(state.iterations());
    if (b.boxes() != 0)
        state.SkipWithError("a message box was shown");
}
BENCHMARK(BM_TreeFilterKeystroke)->Unit(benchmark::kMillisecond)->Iterations(9)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (made)
        made->close();
    made.reset();
    return 0;
}
