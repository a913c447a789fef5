// The host's entry points that open, close and narrow the editor windows, and the module's
// commands that do the work on them: the proxy's part that lives with the editors.
#include "zelk_proxy.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <initializer_list>

#include "Units.h"
#include "gen_base_low.h"
#include "gen_line.h"
#include "kbn_job_model.h"
#include "zelk_categorydef.h"
#include "zelk_constraintdef.h"
#include "zelk_editors.h"
#include "zelk_erfeditorwidgets.h"
#include "zelk_errors.h"
#include "zelk_manager.h"
#include "zelk_messagebox.h"
#include "zelk_modelcontext.h"
#include "zelk_windowstate.h"

using ZELK::isPresent;

namespace ZELK {

ZelkAdmWindow* zelkAdmWindow = nullptr;

} // namespace ZELK

// ================================================================================================
// Editor windows and filtered views
//
// The exports open, close and narrow the "Analysis Definition Manager" window; the work on the
// step's panel runs in the module's own commands, which the host interpreter routes back here.
// ================================================================================================

namespace {

constexpr int OpEditorNone = 0;
constexpr int OpEditorOpen = 1;
constexpr int OpEditorHide = 2;
constexpr int OpEditorClose = 3;

// The text values of the running command by parameter name, in the order asked (empty when a
// value was not given).
int readTextValues(int ctx, std::initializer_list<const char*> names, QStringList& values)
{
    char* texts[ZELK::LineValueCapacity] = {};
    const int n = static_cast<int>(names.size());
    ZELK_CHECK(n <= ZELK::LineValueCapacity);
    int i = 0;
    for (const char* name : names) {
        ZELK::line_vals.entries[i] = {name, &texts[i], nullptr};
        ++i;
    }
    ZELK::line_vals.count = n;
    const int status = gen__line_get_vals(ctx, ZELK::line_vals.entries, ZELK::line_vals.count, -1);
    values.clear();
    for (int k = 0; k < n; ++k) {
        values << QString::fromUtf8(texts[k] ? texts[k] : "");
        if (texts[k])
            gen__mem_free(texts[k]);
    }
    ZELK_STATUS(status);
    return 0;
}

QStringList splitNames(const QString& joined) { return joined.split(QLatin1Char('|'), Qt::SkipEmptyParts); }

} // namespace

namespace ZELK {

// The Constraints tab's filter text for "|"-joined constraint names: each distinct name's display
// name in double quotes, joined by "|".
QString constraintFilterText(const QString& names)
{
    QStringList list = splitNames(names);
    list.removeDuplicates();
    return SingleToneManager::GetInstance()->getIcDefFilter(list);
}

QString resolveVirtualCategory(const QString& name, int stpid)
{
    return guarded(QString(), [&] {
        SingleToneManager* facade = SingleToneManager::GetInstance();
        CategoryDefSet* set = facade->getCategoryDefSet();
        IVirtualCategoryHandler* handler = set ? set->getData().getVirtualCategoryHandler() : nullptr;
        VirtualCategoryGroup* group = handler && !name.isEmpty() ? handler->findGroup(name) : nullptr;
        ConstraintRefSet* refSet = facade->getConstraintRefSet();
        if (!group || !refSet)
            return QString();
        for (const QString& member : group->getNames())
            if (group->isApplicable(member, stpid, refSet))
                return member;
        return QString();
    });
}

} // namespace ZELK

namespace ZELK {

int constraintsEditorHandler(int ctx, int stpid)
{
    int32_t op = OpEditorNone;
    ZELK::line_vals.entries[0] = {"op", &op, nullptr};
    ZELK::line_vals.count = 1;
    ZELK_STATUS(gen__line_get_vals(ctx, ZELK::line_vals.entries, ZELK::line_vals.count, -1));
    ZELK_CHECK_AS(ZELK::SingleToneManager::GetInstance()->isOk(), "zelkManager.isOk()", ZELK_ERR_DB_NOT_LOADED);
    ZELK::EditorManager* edtManager = ZELK::EditorManager::GetInstance();
    switch (op) {
    case OpEditorNone:
        return 0;
    case OpEditorOpen: {
        ZELK::ZELKEditors* editor = edtManager->getEditor(stpid);
        ZELK_CHECK_PTR(editor);
        QString units;
        ZELK_STATUS(ZELK::sendCommandLine(QStringLiteral("get_units"), {}, stpid, -1, 0, &units));
        editor->unitsChanged(units.compare(QLatin1String("inch"), Qt::CaseInsensitive) == 0 ? 0 : 1);
        const QByteArray address = QByteArray::number(static_cast<qulonglong>(reinterpret_cast<quintptr>(editor)));
        ZELK_STATUS(gen__line_set_response(address.constData()));
        return 0;
    }
    case OpEditorHide: {
        ZELK::ZELKEditors* editor = edtManager->getEditor(stpid);
        ZELK_CHECK_PTR(editor);
        editor->hide();
        return 0;
    }
    case OpEditorClose:
        edtManager->removeEditor(stpid);
        return 0;
    default:
        ZELK_CHECK_AS(false, "0!=0", ZELK_ERR_INTERNAL);
    }
    return 0;
}

int filterConstraintsHandler(int ctx, int stpid)
{
    QStringList values;
    ZELK_STATUS(readTextValues(ctx, {"constraints"}, values));
    ZELK::EditorManager* edtManager = ZELK::EditorManager::GetInstance();
    ZELK_CHECK_PTR_OR(edtManager, ZELK_ERR_NO_EDITOR);
    ZELK_CHECK_AS(edtManager->isEditorExist(stpid), "edtManager->isEditorExist(group) == true", ZELK_ERR_NO_EDITOR);
    ZELK::ZELKEditors* edt = edtManager->getEditor(stpid);
    ZELK_CHECK_PTR_OR(edt, ZELK_ERR_NO_EDITOR);
    return ZELK::guardedStatus([&] {
        edt->setConstraintFilter(ZELK::constraintFilterText(values.at(0)));
        return 0;
    });
}

int openAdmHandler(int ctx, int stpid)
{
    QStringList values;
    ZELK_STATUS(readTextValues(ctx, {"actions", "supplier"}, values));
    const QStringList actions = splitNames(values.at(0));
    if (actions.isEmpty())
        return 0;
    return ZELK::guardedStatus([&] {
        ZELK::CategoryDefSet* categoryDefSet = ZELK::SingleToneManager::GetInstance()->getCategoryDefSet();
        ZELK_CHECK_PTR(categoryDefSet);
        const QString constraints = categoryDefSet->getData().getConstraintsOfActions(actions).join(QLatin1Char('|'));
        ZELK::ZELKEditors* edt = ZELK::EditorManager::GetInstance()->getEditor(stpid);
        ZELK_CHECK_PTR(edt);
        edt->selectSupplier(values.at(1));
        edt->setConstraintFilter(ZELK::constraintFilterText(constraints));
        return 0;
    });
}

int openSetAttrHandler(int ctx, int /*stpid*/)
{
    QStringList values;
    ZELK_STATUS(readTextValues(ctx, {"constraints", "supplier"}, values));
    // The tables are marked on the open window; without one there is nothing to show them on.
    ZELK_CHECK_PTR_OR(ZELK::zelkAdmWindow, ZELK_ERR_INTERNAL);
    return ZELK::guardedStatus([&] {
        ZELK::ConstraintDefSet* constraintDefSet = ZELK::SingleToneManager::GetInstance()->getConstraintDefSet();
        ZELK_CHECK_PTR(constraintDefSet);
        const QStringList groups = constraintDefSet->getDPRSGroups(values.at(0));
        ZELK::zelkAdmWindow->setCurrentTab(ZELK::AttributeAssignmentTab);
        ZELK::zelkAdmWindow->setConstraintsFilter(groups);
        return 0;
    });
}

// The "Analysis Configuration Manager" the host's requests open: the one of the "Analysis
// Definition Manager" window while that is open, else one window of its own, kept until the user
// closes it.
ErfVarEditor* configurationWindow()
{
    if (zelkAdmWindow)
        return zelkAdmWindow->getErfVarEditor();
    static QPointer<ErfVarEditor> standalone;
    if (!standalone) {
        standalone = new ErfVarEditor(nullptr, Qt::WindowFlags());
        standalone->setAttribute(Qt::WA_DeleteOnClose);
        // Not left for the process's end, when the application that owns its widgets is gone.
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, standalone.data(),
                         [] { delete standalone.data(); });
    }
    return standalone;
}

int openAcmHandler(int ctx, int stpid)
{
    QStringList values;
    ZELK_STATUS(readTextValues(ctx, {"actions", "constraints", "supplier", "outputfolder"}, values));
    const QString& supplier = values.at(2);
    // A name that is no set would leave the window on another set's values.
    if (!SingleToneManager::GetInstance()->getSupplierNames().contains(supplier)) {
        gen__log_write("ERROR", "zelk_open_acm: \"%s\" is no classification set\n", supplier.toUtf8().constData());
        return ZELK_ERR_UNKNOWN_SET;
    }
    ErfVarEditor* erfVarEditor = configurationWindow();
    ZELK_CHECK_PTR_OR(erfVarEditor, ZELK_ERR_INTERNAL);
    const int status = guardedStatus([&] {
        erfVarEditor->setSupplier(supplier);
        const QStringList constraints = splitNames(values.at(1));
        if (!values.at(3).isEmpty()) {
            if (constraints.size() == 1)
                erfVarEditor->writeTextDump(values.at(3), constraints.first());
            else
                gen__log_write("WARNING",
                               "In order to save constraint variables in file, only a single constrant should be "
                               "selected\n");
        }
        const QStringList actions = splitNames(values.at(0));
        erfVarEditor->setVariablesFilter(actions, SingleToneManager::GetInstance()->expandConstraintNames(constraints));
        erfVarEditor->show();
        erfVarEditor->raise();
        erfVarEditor->resizeColumns();
        if (actions.isEmpty())
            return 0;
        ZELKEditors* edt = EditorManager::GetInstance()->getEditor(stpid);
        ZELK_CHECK_PTR(edt);
        edt->selectSupplier(supplier);
        CommandRunner runner(UlmarGenerics::Units::NoUnits);
        ZELK_STATUS(runner.exec(QStringLiteral("zelk_filter_constraints"),
                                {QStringLiteral("constraints=") + erfVarEditor->constraintsOfActions(actions)}, false));
        ZELK_CHECK(runner.response().isEmpty());
        return 0;
    });
    // The dump holds what the filter kept; the host reads it once the command is done.
    erfVarEditor->closeDumpFile();
    return status;
}

// The categories a checklist's constraint text names: "name*" those whose constraint contains
// name, any other text those whose constraint is that text; in the set's order.
QList<CategoryDef*> categoriesOfConstraintText(const CategoryDefSetData& categories, const QString& text)
{
    const bool pattern = text.endsWith(QLatin1Char('*'));
    const QString part = pattern ? text.left(text.size() - 1) : text;
    QList<CategoryDef*> found;
    for (CategoryDef* category : categories.getCategoryMap()) {
        const QString reference = category->getData().getConstraintRefName();
        if (pattern ? reference.contains(part) : reference == part)
            found << category;
    }
    return found;
}

// The analysis an action of a checklist runs.
int actionAnalysis(int chk_id, int act_id, QString& analysis)
{
    char uid[KBN_NAME_SIZE] = {};
    ZELK_STATUS(kbn__act_get_uid(chk_id, act_id, uid));
    analysis = QString::fromUtf8(uid);
    return 0;
}

// The classification set a checklist was made for; empty when it was never tagged.
int checklistSet(int chk_id, QString& set)
{
    char* name = nullptr;
    ZELK_STATUS(kbn__act_get_adm_data(chk_id, &name, nullptr));
    set = QString::fromUtf8(name ? name : "");
    gen__mem_free(name);
    return 0;
}

namespace {

void addWindowCallbacks(ZelkProxyCallbacks* table)
{
    table->show_constraint = zelk__proxy_show_constraint;
    table->close = zelk__proxy_close;
    table->close_adm_window = zelk__proxy_close_adm_window;
    table->open_adm_window = zelk__proxy_open_adm_window;
    table->is_adm_window_open_by_another_step = zelk__proxy_is_adm_window_open_by_another_step;
    table->open_filtered_adm = zelk__proxy_open_filtered_adm;
}

// Everything the editors give the model, installed when the module (or a program made with the
// editors) is loaded: the boxes of the model's reports and questions, and the line-mode commands,
// callback table and window-state calls of the editor windows.
[[maybe_unused]] const bool gEditorHooksInstalled = [] {
    ModelHooks& hooks = installedModelHooks();
    hooks.presentErrorBox = presentErrorBox;
    hooks.askSolderingDeleteForAllLevels = askSolderingDeleteForAllLevels;
    EditorSide& side = hooks.editors;
    side.restoreWindowState = [](QMainWindow* window, const QString& key) { restoreWindowState(key, window); };
    side.saveWindowState = [](QMainWindow* window, const QString& key) { saveWindowState(key, window); };
    side.constraintsEditorHandler = constraintsEditorHandler;
    side.filterConstraintsHandler = filterConstraintsHandler;
    side.openSetAttrHandler = openSetAttrHandler;
    side.openAdmHandler = openAdmHandler;
    side.openAcmHandler = openAcmHandler;
    side.addWindowCallbacks = addWindowCallbacks;
    side.releasingVariableValues = ErfVarEditor::releaseValues;
    setEditorWindowFinder(
        []() -> QWidget* { return zelkAdmWindow && zelkAdmWindow->isVisible() ? zelkAdmWindow : nullptr; });
    return true;
}();

} // namespace

} // namespace ZELK

namespace {

// The filtered views share one form: the supplier is required, the parameters go in the order
// actions, constraints, supplier, and any response of the command is a failure.
int openFiltered(const char* command, const char* actions, const char* constraints, const char* supplier, bool flag)
{
    const QString supplierStr = QString::fromLocal8Bit(supplier ? supplier : "");
    ZELK_CHECK_AS(!supplierStr.isEmpty(), "!supplierStr.isEmpty()", ZELK_ERR_UNKNOWN_SET);
    QStringList params;
    if (actions && *actions)
        params << QStringLiteral("actions=") + QString::fromLocal8Bit(actions);
    if (constraints && *constraints)
        params << QStringLiteral("constraints=") + QString::fromLocal8Bit(constraints);
    params << QStringLiteral("supplier=") + supplierStr;
    ZELK::CommandRunner runner(UlmarGenerics::Units::NoUnits);
    ZELK_STATUS(runner.exec(QString::fromLatin1(command), params, flag));
    ZELK_CHECK(runner.response().isEmpty());
    return 0;
}

} // namespace

extern "C" {

int zelk__proxy_open_adm_window(int stpid, const char* job, const char* step, QWidget* parent)
{
    using ZELK::zelkAdmWindow;
    if (zelkAdmWindow) {
        // Kept on the step it was first opened for; the host may rely on that.
        zelkAdmWindow->setCurrentTab(ZELK::ConstraintsTab);
        zelkAdmWindow->show();
        return 0;
    }
    zelkAdmWindow = new ZELK::ZelkAdmWindow(stpid, parent, Qt::WindowFlags());
    ZELK_CHECK_PTR_OR(zelkAdmWindow, ZELK_ERR_WINDOW);
    zelkAdmWindow->setWindowTitle(
        QStringLiteral("%1 %2").arg(zelkAdmWindow->windowTitle(),
                                    ZELK::catalogText("zelk_proxy", 3473, "[Job: %1; Step: %2]")
                                        .arg(QString::fromUtf8(job ? job : ""), QString::fromUtf8(step ? step : ""))));
    QString response;
    const int status = ZELK::sendCommandLine(QStringLiteral("zelk_constraints_editor"),
                                             {{QStringLiteral("op"), QStringLiteral("open")}}, stpid, -1, 0, &response);
    // The panel comes from the registry; the answer only confirms which one was opened.
    ZELK::ZELKEditors* editor = nullptr;
    if (status == 0 && ZELK::EditorManager::GetInstance()->isEditorExist(stpid)) {
        ZELK::ZELKEditors* registered = ZELK::EditorManager::GetInstance()->getEditor(stpid);
        bool numeric = false;
        if (response.toULongLong(&numeric) == static_cast<qulonglong>(reinterpret_cast<quintptr>(registered)) &&
            numeric)
            editor = registered;
    }
    if (!editor) {
        ZELK::askMessageBox(parent, QMessageBox::Critical, ZELK::catalogText("zelk_proxy", 3480, "Error"),
                            ZELK::catalogText("zelk_proxy", 3482,
                                              "Error opening Analysis Definitions Editor window.\n"
                                              "Check log file for further information."),
                            QMessageBox::Ok);
        // A window without a panel would answer every later open empty.
        delete zelkAdmWindow;
        zelkAdmWindow = nullptr;
        return ZELK_ERR_INTERNAL;
    }
    zelkAdmWindow->setEditor(editor);
    zelkAdmWindow->show();
    return 0;
}

int zelk__proxy_close_adm_window(int stpid)
{
    if (!ZELK::zelkAdmWindow)
        return 0;
    ZELK::zelkAdmWindow = nullptr;
    ZELK_STATUS(ZELK::sendCommandLine(QStringLiteral("zelk_constraints_editor"),
                                      {{QStringLiteral("op"), QStringLiteral("close")}}, stpid, -1, 0, nullptr));
    return 0;
}

int zelk__proxy_is_adm_window_open_by_another_step(int stpid, bool* is_open)
{
    ZELK_CHECK_PTR(is_open);
    *is_open = ZELK::zelkAdmWindow && ZELK::zelkAdmWindow->getStepId() != stpid;
    return 0;
}

int zelk__proxy_close(int edt_num, bool* can_close)
{
    ZELK_CHECK_PTR(can_close);
    ZELK::EditorManager* edtManager = ZELK::EditorManager::GetInstance();
    ZELK_CHECK_PTR(edtManager);
    *can_close = edtManager->isEditorExist(edt_num) ? edtManager->getEditor(edt_num)->maybeClose() : true;
    return 0;
}

int zelk__proxy_open_filtered_adm(const char* actions, const char* supplier)
{
    return openFiltered("zelk_open_adm", actions, nullptr, supplier, true);
}

int zelk__proxy_open_filtered_dprs(const char* constraints, const char* supplier)
{
    return openFiltered("zelk_open_set_attr", nullptr, constraints, supplier, false);
}

int zelk__proxy_open_filtered_acm(const char* actions, const char* constraints, const char* supplier)
{
    return openFiltered("zelk_open_acm", actions, constraints, supplier, false);
}

int zelk__proxy_action_failed(int chk_id, int act_id)
{
    QString analysis;
    ZELK_STATUS(ZELK::actionAnalysis(chk_id, act_id, analysis));
    // The variables of the set the checklist was made for; the current set for a checklist that
    // names none.
    QString set;
    ZELK_STATUS(ZELK::checklistSet(chk_id, set));
    if (set.isEmpty())
        set = ZELK::SingleToneManager::GetInstance()->getCurrentSupplierName();
    const QByteArray actions = analysis.toLocal8Bit();
    const QByteArray supplier = set.toLocal8Bit();
    ZELK_STATUS(zelk__proxy_open_filtered_acm(actions.constData(), nullptr, supplier.constData()));
    return 0;
}

int zelk__proxy_show_constraint(int edt_num, int chk_id, int act_id, int stpid, const char* constraint)
{
    if (stpid == -1 && !constraint)
        return zelk__proxy_action_failed(chk_id, act_id);
    QString set;
    ZELK_STATUS(ZELK::checklistSet(chk_id, set));
    ZELK::EditorManager* edtManager = ZELK::EditorManager::GetInstance();
    ZELK_CHECK_PTR(edtManager);
    ZELK_CHECK_AS(edtManager->isEditorExist(edt_num), "edtManager->isEditorExist ( edt_num ) == true",
                  ZELK_ERR_INTERNAL);
    ZELK::ZELKEditors* panel = edtManager->getEditor(edt_num);
    const QString text = QString::fromUtf8(constraint ? constraint : "");
    return ZELK::guardedStatus([&] {
        panel->selectSupplier(set);
        ZELK::CategoryDefSet* categoryDefSet = ZELK::SingleToneManager::GetInstance()->getCategoryDefSet();
        ZELK_CHECK_PTR(categoryDefSet);
        QString name = ZELK::resolveVirtualCategory(text, stpid);
        if (name.isEmpty()) {
            QString analysis;
            ZELK_STATUS(ZELK::actionAnalysis(chk_id, act_id, analysis));
            for (ZELK::CategoryDef* category : ZELK::categoriesOfConstraintText(categoryDefSet->getData(), text))
                if (category->getData().getActionId() == analysis) {
                    name = category->getData().getConstraintRefName();
                    break;
                }
            if (name.isEmpty() && analysis == QLatin1String("ulmar_assembly_solder_validation"))
                name = QStringLiteral(".red_ulmar_assembly_solder_validation_all");
            ZELK_CHECK_AS(!name.isEmpty(), "categoryDef != 0", ZELK_ERR_INTERNAL);
        }
        panel->setConstraintFilter(ZELK::constraintFilterText(name));
        panel->showConstraint(name);
        return 0;
    });
}

} // extern "C"
