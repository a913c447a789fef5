#include "zelk_host_viewer.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>

#include "InternalException.h"
#include "gen_base_low.h"
#include "kbn_job_model_setup.h"
#include "zelk_classificationattributemodel.h"
#include "zelk_constraintswidgets.h"
#include "zelk_editors.h"
#include "zelk_erfeditorwidgets.h"
#include "zelk_host_run.h"
#include "zelk_manager.h"
#include "zelk_messagebox.h"
#include "zelk_proxy.h"
#include "zelk_stageseditor.h"

namespace zelkhost {

namespace {
// Pictures keep one size, the one the window opens at, so that they compare from run to run.
// Status of render_adm and render_acm when a picture cannot be written.
constexpr int HostErrPicture = 7010;
const QString kSpacing = QStringLiteral("ulmar_assembly_component_c2c");
// A Parent whose leaves some stages hold in full, some in part.
const QString kAnnularRing = QStringLiteral("ar_min");
constexpr int StagesPictureWidth = 640;
constexpr int StagesPictureHeight = 560;

// The component spacing, whose value depends on the package types of both components, with the
// rule of the "Standard" classification chosen in the values table.
void showSpacingGrid(ZELK::ZELKEditors& editor)
{
    editor.showConstraint(kSpacing);
    auto* values = editor.findChild<QTableView*>(QStringLiteral("valuesTableView"));
    if (!values || !values->model())
        return;
    QAbstractItemModel* model = values->model();
    for (int row = 0; row < model->rowCount(); ++row)
        for (int column = 1; column < model->columnCount(); ++column)
            if (model->index(row, column).data().toString() == QLatin1String("Standard")) {
                values->selectRow(row);
                return;
            }
}

// The tolerances dialog of the shown spacing as it opens, with its preview in the values table
// put back afterwards.
bool writeTolerancesPicture(ZELK::ZELKEditors& editor, const QString& path)
{
    auto* page = editor.findChild<ZELK::ACEditor*>();
    if (!page)
        return false;
    ZELK::ClassificationAttributeEditor dialog(page, Qt::WindowTitleHint | Qt::WindowSystemMenuHint, kSpacing);
    try {
        dialog.prepare();
    } catch (const InternalException&) {
        return false;
    }
    const bool saved = dialog.grab().save(path);
    dialog.showStoredValues();
    return saved;
}

// The dialogs that the buttons of a tab open, each pictured as it opens and closed unchanged:
// the object name of the action or button, the picture, and optionally a choice made in one of
// the dialog's combo boxes first (its object name and the item's text).
struct DialogOpener {
    const char* control;
    const char* picture;
    const char* combo = nullptr;
    const char* choice = nullptr;
};

bool writeDialogPictures(QWidget& tab, const QList<DialogOpener>& openers, const QDir& folder, QStringList& written)
{
    bool saved = true;
    QString path;
    const DialogOpener* shown = nullptr;
    ZELK::setDialogSeam([&](QDialog& dialog) {
        if (shown && shown->combo)
            if (auto* combo = dialog.findChild<QComboBox*>(QString::fromLatin1(shown->combo)))
                combo->setCurrentText(QString::fromLatin1(shown->choice));
        dialog.show();
        QApplication::processEvents();
        saved = saved && dialog.grab().save(path);
        dialog.hide();
        return int(QDialog::Rejected);
    });
    for (const DialogOpener& opener : openers) {
        shown = &opener;
        path = folder.absoluteFilePath(QString::fromLatin1(opener.picture));
        const QString name = QString::fromLatin1(opener.control);
        if (auto* action = tab.findChild<QAction*>(name))
            action->trigger();
        else if (auto* button = tab.findChild<QAbstractButton*>(name))
            button->click();
        else
            saved = false;
        written << path;
    }
    ZELK::setDialogSeam(nullptr);
    return saved;
}

// The stages window as the Stages button opens it on the annular ring: the stages holding all or
// some of its leaves, with the candidates and included constraints of the first; closed again.
bool writeStagesPicture(ZELK::ZELKEditors& editor, const QString& path)
{
    auto* page = editor.findChild<ZELK::ACEditor*>();
    if (!page)
        return false;
    editor.showConstraint(kAnnularRing);
    page->on_editStagesPushButton_clicked();
    ZELK::StagesEditorDialog* stages = page->stagesEditor();
    if (!stages)
        return false;
    stages->resize(StagesPictureWidth, StagesPictureHeight);
    const bool saved = stages->grab().save(path);
    stages->close();
    showSpacingGrid(editor);
    return saved;
}

// Status of show_constraint and action_failed when the step's checklist has no such action.
constexpr int HostErrNoAction = 7011;
// The Analysis Configuration Manager's pictures keep one size too.
constexpr int AcmPictureWidth = 1100;
constexpr int AcmPictureHeight = 860; // every variable of the demo, each kind of value among them

const char kBuiltInSet[] = "My Classifications";

// The action of the step's newest checklist that a person names by the layer (or the step) and
// the analysis, as run_constraints prints them; an unknown one is said in plain words.
int namedAction(const HostCommands& host, linehost::Call& call, int* checklist, int* action)
{
    const int step = host.currentStep();
    if (step < 0)
        return HostErrNoStep;
    const std::string entity = call.text("layer").empty() ? kbn::entityName(step).toStdString() : call.text("layer");
    *action = findChecklistAction(step, entity, call.text("analysis"), checklist);
    if (*action < 0) {
        gen__log_write("ERROR", "%s: the step's newest checklist has no action %s on %s\n", call.command().c_str(),
                       call.text("analysis").c_str(), entity.c_str());
        return HostErrNoAction;
    }
    return 0;
}

// The open Analysis Configuration Manager: the one of the definitions window, else the host's
// own request's window.
ZELK::ErfVarEditor* shownConfigurationWindow()
{
    if (ZELK::zelkAdmWindow && ZELK::zelkAdmWindow->getErfVarEditor())
        return ZELK::zelkAdmWindow->getErfVarEditor();
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<ZELK::ErfVarEditor*>(widget); window && window->isVisible())
            return window;
    return nullptr;
}

// What the definitions window shows: its set and the constraint chosen on the Constraints tab.
std::string describeConstraintsTab()
{
    ZELK::ZELKEditors* panel = ZELK::zelkAdmWindow ? ZELK::zelkAdmWindow->editor() : nullptr;
    auto* tabs = panel ? panel->findChild<QTabWidget*>(QStringLiteral("tabWidget")) : nullptr;
    auto* tree = panel ? panel->findChild<QTreeWidget*>(QStringLiteral("constraintsTreeWidget")) : nullptr;
    if (!tabs || !tree)
        return "no Analysis Definition Manager";
    const QString constraint =
        tree->currentItem() ? tree->currentItem()->data(0, Qt::UserRole + 1).toString() : QStringLiteral("none");
    return QStringLiteral("Analysis Definition Manager: set %1, tab %2, constraint %3")
        .arg(ZELK::SingleToneManager::GetInstance()->getCurrentSupplierName(), tabs->tabText(tabs->currentIndex()),
             constraint)
        .toStdString();
}

// What the configuration window shows: its set and the variables of its table.
std::string describeConfigurationWindow()
{
    ZELK::ErfVarEditor* window = shownConfigurationWindow();
    auto* view = window ? window->findChild<QTableView*>(QStringLiteral("erfTableView")) : nullptr;
    if (!view || !view->model())
        return "no Analysis Configuration Manager";
    QStringList names;
    for (int row = 0; row < view->model()->rowCount(); ++row)
        names << view->model()->index(row, 0).data().toString();
    return QStringLiteral("Analysis Configuration Manager: set %1, %2 variables: %3")
        .arg(window->getCurrentSupplierName())
        .arg(names.size())
        .arg(names.join(QStringLiteral(", ")))
        .toStdString();
}

// Opens the window through the export on the built-in set, narrowed to the actions, and writes
// its picture.
int renderConfigurationWindow(const ModuleHost& module, const char* actions, const QString& path)
{
    if (const int status = module.exports().zelk__proxy_open_filtered_acm(actions, nullptr, kBuiltInSet))
        return status;
    ZELK::ErfVarEditor* window = shownConfigurationWindow();
    if (!window)
        return HostErrPicture;
    window->resize(AcmPictureWidth, AcmPictureHeight);
    // The layout settles (rows, scroll bars) before the picture is taken.
    QApplication::processEvents();
    return window->grab().save(path) ? 0 : int(HostErrPicture);
}
} // namespace

Viewer::Viewer(HostCommands& host) : mHost(host) { setObjectName(QStringLiteral("hostViewer")); }

void Viewer::adm_unitsChanged(gen_units_enum units) { mHost.setUnits(units == GEN_UNITS_IMPERIAL ? "inch" : "mm"); }

int openAdmWindow(const ModuleHost& module, const HostCommands& host, Viewer& viewer)
{
    const int step = host.currentStep();
    if (step < 0)
        return HostErrNoStep;
    const QByteArray job = kbn::entityName(host.currentJob()).toUtf8();
    const QByteArray stepName = kbn::entityName(step).toUtf8();
    return module.exports().zelk__proxy_open_adm_window(step, job.constData(), stepName.constData(), &viewer);
}

namespace {

// open_acm, show_constraint, action_failed and render_acm.
int registerConfigurationCommands(const ModuleHost& module, HostCommands& host, Viewer& viewer)
{
    using linehost::Param;
    const auto textOrNull = [](const std::string& text) { return text.empty() ? nullptr : text.c_str(); };
    if (const int status =
            linehost::addCommand("open_acm", {Param::text("actions"), Param::text("constraints"), Param::text("set")},
                                 [&module, textOrNull](linehost::Call& call) {
                                     const std::string set = call.text("set").empty() ? kBuiltInSet : call.text("set");
                                     const std::string actions = call.text("actions");
                                     const std::string constraints = call.text("constraints");
                                     return module.exports().zelk__proxy_open_filtered_acm(
                                         textOrNull(actions), textOrNull(constraints), set.c_str());
                                 }))
        return status;
    // From a checklist action to its constraint on the Constraints tab (the window opens first),
    // and to the variables of its analysis.
    if (const int status = linehost::addCommand(
            "show_constraint", {Param::text("layer"), Param::text("analysis"), Param::text("constraint")},
            [&module, &host, &viewer](linehost::Call& call) {
                int checklist = -1;
                int action = -1;
                if (const int status = namedAction(host, call, &checklist, &action))
                    return status;
                if (const int status = openAdmWindow(module, host, viewer))
                    return status;
                const std::string constraint = call.text("constraint");
                if (const int status = module.exports().zelk__proxy_show_constraint(
                        host.currentStep(), checklist, action, host.currentStep(), constraint.c_str()))
                    return status;
                call.setResponse(describeConstraintsTab());
                return 0;
            }))
        return status;
    if (const int status = linehost::addCommand(
            "action_failed", {Param::text("layer"), Param::text("analysis")}, [&module, &host](linehost::Call& call) {
                int checklist = -1;
                int action = -1;
                if (const int status = namedAction(host, call, &checklist, &action))
                    return status;
                if (const int status = module.exports().zelk__proxy_action_failed(checklist, action))
                    return status;
                call.setResponse(describeConfigurationWindow());
                return 0;
            }))
        return status;
    return linehost::addCommand("render_acm", {Param::text("folder")}, [&](linehost::Call& call) {
        if (const int status = openAdmWindow(module, host, viewer))
            return status;
        const QDir folder(QString::fromStdString(call.text("folder")));
        if (!QDir().mkpath(folder.absolutePath()))
            return int(HostErrPicture);
        const QStringList written = {folder.absoluteFilePath(QStringLiteral("acm_window.png")),
                                     folder.absoluteFilePath(QStringLiteral("acm_window_signal.png"))};
        if (const int status = renderConfigurationWindow(module, nullptr, written.at(0)))
            return status;
        if (const int status = renderConfigurationWindow(module, "ulmar_analysis_signal", written.at(1)))
            return status;
        // The window is left with every variable.
        if (const int status = renderConfigurationWindow(module, nullptr, written.at(0)))
            return status;
        call.setResponse(written.join(QLatin1Char('\n')).toStdString());
        return 0;
    });
}

} // namespace

int registerViewerCommands(const ModuleHost& module, HostCommands& host, Viewer& viewer)
{
    using linehost::Param;
    if (const int status =
            linehost::addCommand("open_adm", {}, [&](linehost::Call&) { return openAdmWindow(module, host, viewer); }))
        return status;
    if (const int status = registerConfigurationCommands(module, host, viewer))
        return status;
    return linehost::addCommand("render_adm", {Param::text("folder")}, [&](linehost::Call& call) {
        if (const int status = openAdmWindow(module, host, viewer))
            return status;
        ZELK::ZelkAdmWindow* window = ZELK::zelkAdmWindow;
        auto* tabs = window->findChild<QTabWidget*>(QStringLiteral("tabWidget"));
        const QDir folder(QString::fromStdString(call.text("folder")));
        if (!tabs || !QDir().mkpath(folder.absolutePath()))
            return HostErrPicture;
        window->resize(ZELK::ZelkAdmWindow::openingSize());
        QStringList written;
        for (int tab = 0; tab < tabs->count(); ++tab) {
            window->setCurrentTab(tab);
            // The Constraints tab is shown as a user sees it: a constraint chosen, with its
            // illustration and values, and the grid of the package-type pairs of one of them.
            if (tab == ZELK::ConstraintsTab && window->editor())
                showSpacingGrid(*window->editor());
            // The Classifications tab with its Test pressed: which classification the step gets.
            auto* test =
                tab == ZELK::ClassificationsTab
                    ? tabs->widget(tab)->findChild<QPushButton*>(QStringLiteral("testClassificationsPushButton"))
                    : nullptr;
            if (test)
                test->setChecked(true);
            const QString name = tabs->widget(tab)->objectName();
            const QString path = folder.absoluteFilePath(QStringLiteral("adm_tab%1_%2.png").arg(tab).arg(name));
            // Drawn as a user sees it once the event loop has run: the tree's column fitted to
            // the names the chosen constraint's group shows, then the view's scroll bars laid
            // out for that column (a pass each).
            for (int pass = 0; pass < 2; ++pass)
                QApplication::processEvents();
            const bool saved = window->grab().save(path);
            if (test)
                test->setChecked(false);
            if (!saved)
                return HostErrPicture;
            written << path;
            if (tab == ZELK::ClassificationsTab) {
                // Renaming works on the chosen classification.
                if (auto* types = tabs->widget(tab)->findChild<QTableView*>(QStringLiteral("tableView")))
                    types->selectColumn(1);
                if (!writeDialogPictures(*tabs->widget(tab),
                                         {{"actionAdd_Classification", "add_classification_dialog.png"},
                                          {"actionRename_Classification", "rename_classification_dialog.png"},
                                          {"editAffectingFactorsPushButton", "affecting_factors_dialog.png"}},
                                         folder, written))
                    return HostErrPicture;
            }
            if (tab == ZELK::FactorsTab &&
                !writeDialogPictures(*tabs->widget(tab),
                                     {{"actionAdd_Factor", "add_factor_dialog.png", "entityTypeComboBox", "Layer"}},
                                     folder, written))
                return HostErrPicture;
            if (tab == ZELK::ConstraintsTab && window->editor()) {
                const QString dialogPath = folder.absoluteFilePath(QStringLiteral("tolerances_dialog.png"));
                if (!writeTolerancesPicture(*window->editor(), dialogPath))
                    return HostErrPicture;
                written << dialogPath;
                const QString stagesPath = folder.absoluteFilePath(QStringLiteral("stages_window.png"));
                if (!writeStagesPicture(*window->editor(), stagesPath))
                    return HostErrPicture;
                written << stagesPath;
            }
        }
        window->setCurrentTab(ZELK::ClassificationsTab);
        call.setResponse(written.join(QLatin1Char('\n')).toStdString());
        return 0;
    });
}

const std::vector<CommandHelp>& viewerCommandHelp()
{
    static const std::vector<CommandHelp> help = {
        {"open_adm", "", "opens the Analysis Definition Manager window on the current step, as the host does"},
        {"render_adm", "folder=..", "opens the window and writes a picture of each tab into the folder"},
        {"open_acm", "actions=,constraints=,set=",
         "opens the Analysis Configuration Manager through the module's export on a set (default \"My "
         "Classifications\"), narrowed to the variables of the actions and constraints (names joined by |)"},
        {"show_constraint", "layer=,analysis=,constraint=",
         "from an action of the step's newest checklist (the analysis on a layer, or on the step by its name, as "
         "run_constraints prints them) to its constraint: opens the Analysis Definition Manager on the checklist's "
         "set with the constraint shown on the Constraints tab (constraint: the checklist's name for it; name* "
         "for every constraint that contains name)"},
        {"action_failed", "layer=,analysis=",
         "a failed action of the step's newest checklist: opens the Analysis Configuration Manager on the "
         "variables of its analysis"},
        {"render_acm", "folder=..",
         "opens the Analysis Configuration Manager from the definitions window and writes pictures of it (all "
         "variables, and those of ulmar_analysis_signal) into the folder"},
    };
    return help;
}

} // namespace zelkhost
