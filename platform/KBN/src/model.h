// The in-memory job model behind the kbn__* functions: plain structs owned by one process-wide
// registry, with the entity table that the module reads directly.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QRegularExpression>
#include <QString>
#include <QVector>

#include <memory>
#include <utility>
#include <vector>

#include "kbn_job_model.h"
#include "kbn_job_model_setup.h"

namespace kbn {

constexpr double PixPerInch = 10160000.0;
// The layer types by name, as job files and layer filters write them.
inline constexpr std::pair<const char*, int> LayerTypeNames[] = {
    {"signal", KBN_LYR_SIGNAL},
    {"power_ground", KBN_LYR_POWER_GROUND},
    {"mixed", KBN_LYR_MIXED},
    {"solder_mask", KBN_LYR_SOLDER_MASK},
    {"silk_screen", KBN_LYR_SILK_SCREEN},
    {"solder_paste", KBN_LYR_SOLDER_PASTE},
    {"drill", KBN_LYR_DRILL},
    {"rout", KBN_LYR_ROUT},
    {"document", KBN_LYR_DOCUMENT},
    {"component", KBN_LYR_COMPONENT},
};
// Length units codes 0 to 4 in pix per unit; 0 for every other code.
double pixPerUnit(int units);
bool isLengthUnits(int units);
// v in units from, answered in units to; unchanged unless both are length units.
double convertLength(double v, int from, int to);
// Name patterns: "*" stands for any run of characters, every other character for itself; case is
// ignored.
bool globMatches(const QString& pattern, const QString& name);
// The same pattern made once, for matching it against many names.
class GlobPattern {
public:
    explicit GlobPattern(const QString& pattern);
    bool matches(const QString& name) const;

private:
    QRegularExpression mExpression;
};
// Texts of values: numbers in C notation with up to ten significant digits.
QByteArray numberText(double v);

// A value of a job, step or layer attribute.
struct Value {
    int num = -1;
    int ival = 0;
    double fval = 0.0;
    QByteArray text;
};

// A value carried by a feature; a text value is an index into its layer's texts.
struct FeatureValue {
    int num = -1;
    int ival = 0;
    double fval = 0.0;
};

struct AttrDef {
    KbnAttrDef rec{};
    std::vector<QByteArray> options;
    std::vector<char*> optionPointers; // into options, handed out by the option calls
    QByteArray textDefault;            // default of a text definition
    // Makes optionPointers point at options; call once the definition has its final place.
    void bindOptions();
};

enum SymbolShape { SymRound, SymSquare, SymRect, SymOval, SymDonut };
struct Symbol {
    QByteArray name;
    int shape = SymRound;
    double width = 0.0; // inch
    double height = 0.0;
};

struct Feature {
    quint8 type = 0; // KBN_FEAT_*
    bool negative = false;
    bool clockwise = false;
    bool selected = false;
    int symbol = -1; // index in the step's symbols
    int net = -1;    // index in the step's nets
    int compSide = -1;
    int compIndex = -1;
    double x1 = 0.0, y1 = 0.0; // pad centre, line or arc start (inch)
    double x2 = 0.0, y2 = 0.0; // line or arc end
    double xc = 0.0, yc = 0.0; // arc centre
    int firstPoint = 0;        // surface outline in the layer's points
    int numPoints = 0;
    std::vector<FeatureValue> values;
    const FeatureValue* value(int num) const;
};

struct Layer {
    int id = -1;
    int step = -1;
    int row = 0;
    QByteArray name;
    int type = 0;
    int context = KBN_CTX_BOARD;
    int side = KBN_SIDE_NONE;
    int polarity = KBN_POL_POSITIVE;
    int subtype = KBN_SUBTYPE_NONE;
    bool plated = false;
    int drillType = -1;
    int drillFrom = -1;
    int drillTo = -1;
    std::vector<Value> values;
    std::vector<Feature> features;
    std::vector<double> points; // x, y pairs of surface outlines
    QList<QByteArray> texts;    // texts of the features' text values
    QHash<QByteArray, int> textIndex;
    int featureIdBase = 0;
    int textOf(const QByteArray& text); // index of the text, added when new
};

struct Package {
    QByteArray name;
    QByteArray type;    // package type text
    double pitch = 0.0; // inch
    int leads = 0;
    double width = 0.0; // body, inch
    double length = 0.0;
};

struct Component {
    QByteArray name;
    int package = -1;
    double x = 0.0, y = 0.0; // inch
    double rotation = 0.0;
    double height = 0.0;
    bool active = true;
    int layerFeature = -1; // its feature on the component layer of its side
};

enum DesignKind {
    KindMicrovia = 1,
    KindHdi = 2,
    KindSqa = 4,
    KindBackdrill = 8,
    KindRigidFlex = 16,
    KindPartsLibrary = 32,
    KindDfa = 64,
    KindDfaPartsLibrary = 128,
};

struct Step {
    int id = -1;
    int job = -1;
    QByteArray name;
    std::vector<int> layers; // ids in matrix order
    std::vector<Value> values;
    double designValue[KBN_DESIGN_PROPERTIES] = {};
    bool designValid[KBN_DESIGN_PROPERTIES] = {};
    int kinds = 0;
    int eda = -1; // id of its EDA data, -1 none
    std::vector<Symbol> symbols;
    QHash<QByteArray, int> symbolIndex;
    QList<QByteArray> nets;
    QHash<QByteArray, int> netIndex;
    std::vector<Package> packages;
    std::vector<Component> components[2]; // top, bottom
    QHash<QByteArray, QByteArray> summary;
};

struct MatrixRow {
    QByteArray name;
    int type = 0;
    int context = KBN_CTX_BOARD;
    int side = KBN_SIDE_NONE;
    int polarity = KBN_POL_POSITIVE;
    int subtype = KBN_SUBTYPE_NONE;
    bool plated = false;
    int drillType = -1;
    int drillFrom = -1;
    int drillTo = -1;
    std::vector<Value> values;
};

// An analysis action of a checklist: its record's name and the rule file read back. A run adds
// hundreds of actions and the next one frees them: the file is kept as the bytes read, with its
// sections as places in them, instead of a text per line.
struct Action {
    // Bytes [start, start + size) of the text.
    struct Span {
        qsizetype start = 0;
        qsizetype size = 0;
    };
    // A header value or a section: its name (a place in the text, or a name of the reader's own
    // for the script lines and for lines before any section) and its lines.
    struct Section {
        const char* ownName = nullptr;
        Span name;
        qsizetype firstLine = 0;
        qsizetype lineCount = 0;
    };
    QByteArray name;
    QByteArray uid;                // the analysis it runs
    QByteArray file;               // the rule file's name, without its folder
    QByteArray text;               // the rule file as read
    std::vector<Section> sections; // in file order
    std::vector<Span> lines;       // every section's lines, in file order
};

struct Checklist {
    int id = -1;
    int readState = 0;
    QByteArray setName;
    QByteArray classification;
    std::vector<Action> actions;
};

struct Job {
    int id = -1;
    int layerList = -1;
    QByteArray name;
    int units = 0;             // 0 imperial, 1 metric
    bool carriesAll = false;   // the library job
    std::vector<bool> carried; // by attribute number
    std::vector<MatrixRow> matrix;
    std::vector<int> steps;
    std::vector<Value> values;
    QHash<QByteArray, QByteArray> summary;
    bool carries(int num) const;
};

class Model {
public:
    QVector<KbnEntity> table;
    std::vector<std::unique_ptr<Job>> jobs;
    std::vector<std::unique_ptr<Step>> steps;
    std::vector<std::unique_ptr<Layer>> layers;
    std::vector<std::unique_ptr<AttrDef>> attrs;
    QHash<QByteArray, int> attrByName;
    std::vector<std::unique_ptr<SummaryDefinition>> summaryDefs;
    QHash<QByteArray, int> summaryByName;
    int libraryJob = -1;
    int attrTable = -1;
    int nextFeatureId = KBN_FEATURE_ID_BASE;
    std::vector<std::pair<int, int>> featureRanges;     // (first feature id, layer id), ascending
    std::vector<std::unique_ptr<Checklist>> checklists; // by serial
    // Actions made by kbn__act_create, by record serial, until added to a checklist.
    QHash<int, Action> pendingActions;
    int nextActionSerial = 1;

    // A new table entry; answers its id.
    int addEntity(int kind, int parent, int serial, const QByteArray& name);
    const KbnEntity* entity(int id) const;

    Job* job(int id);
    Step* step(int id);
    Layer* layer(int id);
    Step* stepOfEda(int id);
    Checklist* checklist(int id);
    // A step itself, or the step of a layer; null for any other id.
    Step* stepOrLayerStep(int id);
    // The job that an entity (features included) belongs to, null when none.
    Job* jobOf(int id);
    // A feature id: its layer and index; false when the id is no feature.
    bool featureOfId(int id, int* layer, int* index) const;
    // Index of a feature given by index or id on the layer, -1 when none.
    int featureIndex(const Layer& l, int feature) const;
    const AttrDef* attr(int num) const;
    int attrNum(const QByteArray& name) const;
};

Model& model();
// Points kbn_table and num_kbn_table at the model's table again.
void publishTable();
// The failure switch: true when this call of the function must fail.
bool failHere(const char* function);

// Leaves a kbn__* call with KBN_ERR_FAILED when the failure switch says so.
#define KBN_GATE(name)             \
    do {                           \
        if (::kbn::failHere(name)) \
            return KBN_ERR_FAILED; \
    } while (0)
// Copies a text into a caller's buffer of size bytes; KBN_ERR_TOO_LONG (buffer emptied) when it
// does not fit.
int copyText(char* out, int size, const QByteArray& text);

// Value texts (shared by the entity and feature calls).
int valueText(const AttrDef& def, int ival, double fval, const QByteArray& text, int units, QByteArray* out);

// The loader (loader.cpp).
bool loadJob(const QByteArray& json, const QString& source, int* jobId, QString* error);

// Design-property names (id = index).
extern const char* const designPropertyNames[KBN_DESIGN_PROPERTIES];
bool designPropertyIsRatio(int id);

} // namespace kbn
