/*
 * Gives the model a context to ask even when no facade is installed. modelContext reads the
 * installed hooks at each call and falls back to one shared default ModelContext, whose methods
 * answer null, empty or false, many of them with a warning through ZELK_NO_FACADE. setModelContext
 * just swaps the pointer in the hooks, so whoever installs a context must keep it alive until it
 * is replaced.
 */
#include "zelk_modelcontext.h"

#include "UtilHelpers.h"
#include "gen_base_low.h"

namespace ZELK {

namespace {

// A question no facade answers is logged once per place, not at every call.
void reportNoFacade(const char* what, const char* file, int line)
{
    if (!UlmarGenerics::UtilHelpers::wasReportedBefore(file, line))
        gen__log_write("WARNING", "The facade gives no %s yet\n", what);
}
// A macro, so that __FILE__ and __LINE__ name the method that asks; inside the function every
// question would count as the same place and just the first would be logged.
#define ZELK_NO_FACADE(what) reportNoFacade(what, __FILE__, __LINE__)

ModelContext& defaultContext()
{
    // Never deleted, so a reference handed out by modelContext stays valid while other statics are
    // destroyed at exit.
    static ModelContext* const context = new ModelContext();
    return *context;
}

} // namespace

ModelContext::~ModelContext() = default;

DfmActionSet* ModelContext::getActionSet()
{
    ZELK_NO_FACADE("analysis-action set");
    return nullptr;
}

CategoryDefSet* ModelContext::getCategoryDefSet()
{
    ZELK_NO_FACADE("category definition set");
    return nullptr;
}

ConstraintDefSet* ModelContext::getConstraintDefSet()
{
    ZELK_NO_FACADE("constraint definition set");
    return nullptr;
}

QString ModelContext::getCurrentSupplierName()
{
    ZELK_NO_FACADE("current classification set");
    return QString();
}

QString ModelContext::getClassificationName(int /*stepId*/)
{
    ZELK_NO_FACADE("classification of a step");
    return QString();
}

FactorDefSet* ModelContext::getSupplierFactorDefSet(const QString& /*setName*/)
{
    ZELK_NO_FACADE("factor definition set");
    return nullptr;
}

FactorDef* ModelContext::getSupplierFactor(const QString& /*factorName*/, const QString& /*setName*/)
{
    ZELK_NO_FACADE("factor definition");
    return nullptr;
}

QStringList ModelContext::getFactorOptionsInUnits(const QString& /*factorName*/, int /*units*/,
                                                  const QString& /*setName*/)
{
    ZELK_NO_FACADE("factor definition");
    return QStringList();
}

QStringList ModelContext::getTechnologyTypeNames(const QString& /*setName*/)
{
    ZELK_NO_FACADE("technology types");
    return QStringList();
}

QStringList ModelContext::getTechnologyRuleNames(const QString& /*typeName*/, const QString& /*setName*/)
{
    ZELK_NO_FACADE("technology rules");
    return QStringList();
}

QMap<QString, QString> ModelContext::getErfVariableValues(const QString& /*actionName*/, const QString& /*setName*/)
{
    return QMap<QString, QString>();
}

QString ModelContext::getComponentTypeProperty(const QString& setName)
{
    // Asks through the virtual getErfVariableValues, so a context that overrides just that method
    // changes this answer too; a missing key gives an empty text.
    return getErfVariableValues(QStringLiteral("ulmar_common"), setName)
        .value(QStringLiteral("u_component_type_property"))
        .trimmed();
}

QString ModelContext::getLeadRulesFilePath(const QString& /*setName*/, int /*mode*/) { return QString(); }

bool ModelContext::getRuleTableFactorOptions(const QString& /*factorName*/, QStringList& options)
{
    options.clear();
    return false;
}

// Made on first use: the files that fill it in at load time may run before this file's own
// initialisation.
ModelHooks& installedModelHooks()
{
    static ModelHooks hooks;
    return hooks;
}

const ModelHooks& modelHooks() { return installedModelHooks(); }

ModelContext& modelContext()
{
    ModelContext* context = modelHooks().context;
    return context ? *context : defaultContext();
}

ModelContext* setModelContext(ModelContext* context)
{
    // Read before the hook is overwritten. With nothing installed this is the default context and
    // not null, so the caller can pass the answer back later to restore what was in use.
    ModelContext* replaced = &modelContext();
    installedModelHooks().context = context;
    return replaced;
}

} // namespace ZELK
