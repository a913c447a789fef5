// What the model's files ask of the layers above them, in one place (ModelHooks): the
// classification sets and definitions that the facade holds (ModelContext, which the facade
// implements and installs for its lifetime), the two-dimensional tables of a rule store, and what
// the editors give (boxes, window state, the commands that open the editor windows). Model files
// ask these, never the facade or a widget, so each can be built and tested without them.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

class QMainWindow;
struct ZelkProxyCallbacks;

namespace ZELK {

class CategoryDefSet;
class ConstraintDefSet;
class ConstraintRefSet;
class DfmActionSet;
class ErfVarRef;
class FactorDef;
class FactorDefSet;
class TwoDTableStore;

// Where nothing else is said an empty set name is the current set. The defaults answer that
// there is no facade: nothing, with a warning once per question.
class ModelContext {
public:
    virtual ~ModelContext();

    // ---- The definition sets (not owned)
    virtual DfmActionSet* getActionSet();
    virtual CategoryDefSet* getCategoryDefSet();
    virtual ConstraintDefSet* getConstraintDefSet();

    // ---- The classification sets
    virtual QString getCurrentSupplierName();
    // The classification chosen for a step id under the current set; empty when there is none.
    virtual QString getClassificationName(int stepId);
    // The set's factor definitions, and one of them (not owned); null when missing.
    virtual FactorDefSet* getSupplierFactorDefSet(const QString& setName);
    virtual FactorDef* getSupplierFactor(const QString& factorName, const QString& setName);
    // The options of the set's factor in the units, with the precision of the rule keys; empty
    // without the factor.
    virtual QStringList getFactorOptionsInUnits(const QString& factorName, int units, const QString& setName);
    // The names of the set's technology types in list order, and of one type's rules.
    virtual QStringList getTechnologyTypeNames(const QString& setName);
    virtual QStringList getTechnologyRuleNames(const QString& typeName, const QString& setName);
    // The values the set gives the analysis variables of an action.
    virtual QMap<QString, QString> getErfVariableValues(const QString& actionName, const QString& setName);
    // The set's value of "u_component_type_property" (analysis "ulmar_common"), trimmed; empty
    // when the set gives none.
    virtual QString getComponentTypeProperty(const QString& setName);
    // The set's lead-rules file for mode 0 or 1; empty for any other mode.
    virtual QString getLeadRulesFilePath(const QString& setName, int mode);
    // The options a rule table offers for a term mapped to the factor, as its key texts; false
    // when there are no factor definitions or no such factor. Without a current set the
    // built-in set's factors answer, so that reading a set's tables needs no current set.
    virtual bool getRuleTableFactorOptions(const QString& factorName, QStringList& options);
};

// The context in use; never null.
ModelContext& modelContext();
// Installs a context (not owned; null restores the default); answers the one replaced.
ModelContext* setModelContext(ModelContext* context);

// What the model reaches of the editors, which are built on it: the window-state helper and the
// line-mode commands and host entry points that open and narrow the editor windows.
struct EditorSide {
    void (*restoreWindowState)(QMainWindow* window, const QString& key) = nullptr;
    void (*saveWindowState)(QMainWindow* window, const QString& key) = nullptr;
    int (*constraintsEditorHandler)(int ctx, int stpid) = nullptr;
    int (*filterConstraintsHandler)(int ctx, int stpid) = nullptr;
    int (*openSetAttrHandler)(int ctx, int stpid) = nullptr;
    int (*openAdmHandler)(int ctx, int stpid) = nullptr;
    // Puts the host's entry points that open, close and narrow the editor windows into the
    // callback table.
    void (*addWindowCallbacks)(ZelkProxyCallbacks* table) = nullptr;
    int (*openAcmHandler)(int ctx, int stpid) = nullptr;
    // Told before a set's analysis-variable records are freed (read again or the set dropped),
    // so that a window showing them lets go first.
    void (*releasingVariableValues)(const ErfVarRef* values) = nullptr;
};
// Everything the model's files reach of the layers above them. The module fills it in once, when
// it is loaded: the model's own upper files their part (zelk_2dtable.cpp the tables of a rule
// store), the editors everything they give (zelk_proxywindows.cpp). A program made of the model
// alone has the model's part only; tests put in their own for a while and restore them.
using TwoDTableStoreMaker = TwoDTableStore* (*)(ConstraintRefSet* owner);
struct ModelHooks {
    // The facade while it lives (setModelContext); null: a context that answers nothing.
    ModelContext* context = nullptr;
    // Makes the two-dimensional tables of a new rule store (the owner is the store's rule set);
    // null: the store has none.
    TwoDTableStoreMaker makeTwoDTableStore = nullptr;
    // Shows an error report in a box with one Ok button and an arrow cursor; null: the log
    // line is all.
    void (*presentErrorBox)(const QString& message) = nullptr;
    // Asks whether a soldering entry is deleted for all its levels ("The entry will be deleted
    // for all the levels"); null: it is not.
    bool (*askSolderingDeleteForAllLevels)() = nullptr;
    // The editors' part; all null without them.
    EditorSide editors;
};
// The hooks in use.
const ModelHooks& modelHooks();
// The hooks to fill in (see ModelHooks).
ModelHooks& installedModelHooks();
// The editors' part of the hooks.
inline const EditorSide& editorSide() { return modelHooks().editors; }

} // namespace ZELK
