// Attribute-assignment runs: the `zelk_dprs_run` command writes the results of a classification
// set's six attribute-assignment tables (and the fixed capped-via rule) onto the components and
// features of a job step as host attributes. These are the pieces the command and its tests reach.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace UlmarGenerics {
class Term;
class LeadRule;
} // namespace UlmarGenerics

namespace ZELK {

using RulePairList = QList<QPair<QString, QString>>;

// One row of the fixed table of rule columns and the feature attributes they set.
struct RuleOptionValue {
    const char* name;
    int value;
};
struct RuleAttributeRow {
    const char* rule;
    const char* attribute;
    const RuleOptionValue* options;
    int optionCount;
};
constexpr int RuleAttributeRowCount = 21;
const RuleAttributeRow* ruleAttributeTable();

// The `zelk_dprs_run` handler.
int dprsRunCommand(int ctx, int stpid);

// Writes a feature's attributes from (rule column, value) pairs; *changed tells whether any was
// written. With select a changed feature is selected.
int applyRuleValuesToFeature(const RulePairList& pairs, bool select, int layer, int feature, bool* changed);
int applyRuleValueToAttribute(int layer, int feature, const char* attribute, const QPair<QString, QString>& pair,
                              int optionIndex, bool* changed);
// The float of a value text; "<n>pix" in the units of the attribute (0 inch, 1 mm, 2 mil, 3 micron).
bool parseFloatAttributeValue(const QString& text, float* value, int units);
QVariant findConditionTermValue(const QList<UlmarGenerics::Term*>& terms, const QString& name);
RulePairList ignoreAttributePairs(const QList<UlmarGenerics::LeadRule*>& rules);
// The step's layers for a condition's "Layer type" term (all kinds without one), negative ones left out.
QList<int> layersForLayerType(int step, const QList<UlmarGenerics::Term*>& terms);

// The modified-layer list of a run with highlight.
struct DprsModifiedLayers {
    int* ids = nullptr; // (layers of the step + 1) entries: -1 free, the closing 0
    int count = 0;
};
void addModifiedLayer(int layer, DprsModifiedLayers* list);

// Every group operation: (set, step, overwrite, highlight, modified layers or null).
using DprsGroupOperation = int (*)(const char* set, int step, bool overwrite, bool highlight,
                                   DprsModifiedLayers* modified);
int assignFiducialAttributes(const char* set, int step, bool overwrite, bool highlight, DprsModifiedLayers* modified);
int assignTestpointAttributes(const char* set, int step, bool overwrite, bool highlight, DprsModifiedLayers* modified);
int assignRestrictionAttributes(const char* set, int step, bool overwrite, bool highlight,
                                DprsModifiedLayers* modified);
int assignComponentAttributes(const char* set, int step, bool overwrite, bool highlight, DprsModifiedLayers* modified);
int assignHoleAttributes(const char* set, int step, bool overwrite, bool highlight, DprsModifiedLayers* modified);
int assignIgnoreAttributes(const char* set, int step, bool overwrite, bool highlight, DprsModifiedLayers* modified);
int markCappedViaPads(const char* set, int step, bool overwrite, bool highlight, DprsModifiedLayers* modified);

// Outer copper, component and through drill layers of a step (-1 where there is none).
int outerCopperLayers(int step, int* top, int* bottom);
int componentLayers(int step, int* top, int* bottom);
int throughDrillLayers(int step, QList<int>* layers);
int pushUndoForDprs(int id);

// Overwrite: the attributes the rule columns of a set's table set, and their removal from a layer.
int attributeNamesOfDprsTable(int tableType, const QString& set, QStringList* names);
int clearDprsAttributes(int layer, const QStringList& names);
int removeAttributeFromLayer(int layer, const char* attribute, const QList<int>* options);

} // namespace ZELK
