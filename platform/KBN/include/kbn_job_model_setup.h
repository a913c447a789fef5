// Control and inspection of the job-model stand-in by the host program, the tests and the sibling
// stand-ins (job paths, attribute metadata). Nothing here goes through the failure switch.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace kbn {

// Loads a job description (JSON, see the library's README). On success the job and its steps,
// layers, features and EDA data are in the model, its attribute and summary definitions are added
// to the libraries, and *jobId (may be null) is its id. On failure the model is unchanged and
// *error (may be null) names the source, the place in the description and the problem.
bool loadJobFile(const QString& path, int* jobId, QString* error);
bool loadJobText(const QByteArray& json, const QString& source, int* jobId, QString* error);

// Drops every job and definition; the attribute library is created afresh (ids restart at 1).
void reset();

// ---- Inspection ---------------------------------------------------------------------------
// Ids by name (exact), -1 when none.
int jobId(const QString& name);
int stepId(int job, const QString& name);
int layerId(int step, const QString& name);
int libraryJobId();
int attributeTableId();

// Kind of an entity (KBN_KIND_*; features included), or -2 for an unknown id.
int entityKind(int id);
QString entityName(int id);
int entityParent(int id);

QStringList layerNames(int step);
// Features of a layer, all (type -1) or of one type (KBN_FEAT_* of kbn_job_model.h).
int featureCount(int layer, int type = -1);
// Entity id of the feature of that index on the layer, -1 when none.
int featureId(int layer, int index);
// Components of a step's EDA data on a side (0 top, 1 bottom, -1 both).
int componentCount(int step, int side = -1);
QStringList componentNames(int step, int side);
QStringList netNames(int step);
QStringList packageNames(int step);

// Checklists of a step (ids in creation order) and what one holds.
struct ChecklistActionInfo {
    QString name;
    // The analysis it runs; kbn__act_get_uid answers it for the action's number (from 1).
    QString uid;
    QString file;
    // Section name (".name", ".uid", ".model", ".units", ".colors", "script", ".vars", ".pdef",
    // ".ranges") and its lines; a header line's value is its one line.
    QList<QPair<QString, QStringList>> sections;
    QStringList section(const QString& name) const;
};
struct ChecklistInfo {
    int id = -1;
    int step = -1;
    QString name;
    bool temporary = false;
    int readState = 0;
    QString setName;
    QString classification;
    QList<ChecklistActionInfo> actions;
};
QList<int> checklistIds(int step);
bool checklistInfo(int id, ChecklistInfo* info);

// ---- For the attribute-metadata stand-in: summary attributes ------------------------------
struct SummaryDefinition {
    QByteArray name;
    QByteArray display;
    QByteArray description;
    int type = 0;   // as attribute definitions: 0 boolean, 1 text, 2 option, 3 integer, 4 float
    int units = -1; // units code, -1 none
    double min = 0.0;
    double max = 0.0;
    QByteArray text; // the typical value, as text
    QList<QByteArray> options;
};
// The definition of a summary attribute, null when none.
const SummaryDefinition* summaryDefinition(const QByteArray& name);
// The summary value of a job's step (an empty step: of the job; a step without its own value has
// the job's). False when the job, the step or the value is missing.
bool summaryValue(const QByteArray& job, const QByteArray& step, const QByteArray& name, QByteArray* value);

// Name of a units code as descriptions and texts write it ("inch", "mm", "mil", "micron", "pix",
// "oz/ft^2", "g/m^2"); empty for -1 and unknown codes.
QByteArray unitsName(int code);

} // namespace kbn
