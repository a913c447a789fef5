// Reads a job description into a staged job and commits it only when every part is valid, so a
// failing description never leaves a half-loaded job behind.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>

#include <algorithm>
#include <climits>
#include <cmath>
#include <initializer_list>

#include "model.h"

namespace kbn {

namespace {

// Turns component rotations, given in degrees, into the radians that std::cos and std::sin take in
// addComponentFeatures.
constexpr double Pi = 3.14159265358979323846;

// The exception by which any reading step gives up. It owns its texts, because the Place chain it
// was made from lives on the stack and is gone once the throw has unwound it. loadJob catches it
// and puts the source name in front.
struct LoadError {
    QString place;
    QString message;
};

// Where in the description a value lies; rendered ("steps[0].layers.top") only for an error, so
// reading a large job does not build a text per value.
struct Place {
    // A link to the enclosing place, not owned. The chain runs from a leaf up to Top, so building
    // a child costs a pointer copy and no text.
    const Place* parent = nullptr;
    // The pointer alone is stored, so the characters must outlive the place. String literals fit;
    // the characters of a temporary QByteArray would not.
    const char* name = nullptr; // a member of fixed name
    QString key;                // a member named by the description
    // Any value of 0 or more marks an array element, so -1 has to stay the default for members,
    // and for Top, to be told apart from elements.
    int index = -1;             // an array element

    // Recurses to the root first and then appends its own part on the way back. For the chain Top,
    // "steps", 0, "layers" the results are "", "steps", "steps[0]" and "steps[0].layers".
    QString text() const
    {
        const QString head = parent ? parent->text() : QString();
        // The index is tested before the names because an element sets neither name nor key and
        // would otherwise read as its parent.
        if (index >= 0)
            return head + QStringLiteral("[%1]").arg(index);
        // The empty head is treated apart so that a member of Top reads "units" and not ".units".
        if (name)
            return head.isEmpty() ? QString::fromLatin1(name) : head + "." + QLatin1String(name);
        // A place with no part of its own, as Top is, adds nothing to the text of its parent.
        if (key.isEmpty())
            return head;
        // Keys such as attribute names (".pad_usage") are quoted so the place reads unambiguously.
        static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_+\\-]+$"));
        // A dot is not in the plain set, so a key that holds one is put in brackets: under
        // "attributes" the key ".pad_usage" gives attributes[".pad_usage"], where a joined text
        // would show two dots in a row.
        if (!plain.match(key).hasMatch())
            return head + "[\"" + key + "\"]";
        return head.isEmpty() ? key : head + "." + key;
    }
};

// The members and elements point at their parent place: keep a parent alive while its children
// are used (no place built from a temporary place is stored).
Place member(const Place& at, const char* name)
{
    // The address of the parameter is kept, so the argument must still exist when the place is
    // used. A nested call such as element(member(at, "entities"), i) works because both
    // temporaries last until the end of the full expression.
    Place p;
    p.parent = &at;
    p.name = name;
    return p;
}

// For keys that come from the description itself. The QString is held by value, so the place does
// not depend on the iterator or object the key was taken from.
Place member(const Place& at, const QString& key)
{
    Place p;
    p.parent = &at;
    p.key = key;
    return p;
}

// The index is zero-based, as in the JSON array, so the first step is reported as steps[0].
Place element(const Place& at, int i)
{
    Place p;
    p.parent = &at;
    p.index = i;
    return p;
}

// The root of the place chains that read() builds. It has static storage, so pointers to it stay
// valid for as long as a description is being read.
const Place Top;

// The text is rendered here, while the whole chain of parents is still alive on the stack. Being
// noreturn also lets callers such as choiceAt end in a call to it without a return value.
[[noreturn]] void fail(const Place& place, const QString& message) { throw LoadError{place.text(), message}; }
// A shortcut for top-level members and for commit(), where the place is one fixed word and no
// chain is at hand.
[[noreturn]] void fail(const char* place, const QString& message)
{
    throw LoadError{QString::fromLatin1(place), message};
}

QString quoted(const QString& text) { return "\"" + text + "\""; }

// Names that become parts of file paths (jobs, steps, layers) keep to a safe set of characters.
bool isSafeEntityName(const QString& name)
{
    // The first character has to be a letter or digit, which rules out names such as "." and ".."
    // as well as names that begin with a dash. The expression is static so that it is compiled
    // once, not for each name.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9_+.\\-]*$"));
    return re.match(name).hasMatch();
}

// Refuses a misspelt or misplaced member instead of ignoring it, so that "polarty" is reported and
// does not quietly leave the default in force. Readers call it before they look at the members of
// the object.
void allowKeys(const QJsonObject& o, std::initializer_list<const char*> keys, const Place& at)
{
    // Counting the known keys present is cheap; only a description with an unknown key pays for
    // finding it.
    const auto known = [&](const QString& key) {
        return std::any_of(keys.begin(), keys.end(), [&](const char* k) { return key == QLatin1String(k); });
    };
    // The count works only if the list names each key once. With "a" listed twice, an object
    // holding "a" and an unknown "x" would count 2 present against a size of 2 and pass.
    int present = 0;
    for (const char* k : keys)
        present += o.contains(QLatin1String(k)) ? 1 : 0;
    if (present == o.size())
        return;
    // Reached when the counts differ, to find the first key that is not in the list and report it
    // by name.
    for (auto it = o.begin(); it != o.end(); ++it)
        if (!known(it.key()))
            fail(member(at, it.key()), QStringLiteral("unknown key"));
}

// This and the next few helpers check the JSON type before converting. The Qt conversions return
// an empty or zero value for a wrong type, so without the check a text given for an object would
// read as an object without members.
QJsonObject objectAt(const QJsonValue& v, const Place& at)
{
    if (!v.isObject())
        fail(at, QStringLiteral("must be an object"));
    return v.toObject();
}

QJsonArray arrayAt(const QJsonValue& v, const Place& at)
{
    if (!v.isArray())
        fail(at, QStringLiteral("must be an array"));
    return v.toArray();
}

QString textAt(const QJsonValue& v, const Place& at)
{
    if (!v.isString())
        fail(at, QStringLiteral("must be a text"));
    return v.toString();
}

double numberAt(const QJsonValue& v, const Place& at)
{
    if (!v.isDouble())
        fail(at, QStringLiteral("must be a number"));
    return v.toDouble();
}

// JSON has one number type, so wholeness is tested on the double: 3 and 3.0 pass, 3.5 fails. The
// range test has to come before the cast, because casting a double outside the range of int is
// undefined behaviour.
int integerAt(const QJsonValue& v, const Place& at)
{
    const double d = numberAt(v, at);
    if (d != std::floor(d) || d < INT_MIN || d > INT_MAX)
        fail(at, QStringLiteral("must be a whole number"));
    return static_cast<int>(d);
}

bool boolAt(const QJsonValue& v, const Place& at)
{
    if (!v.isBool())
        fail(at, QStringLiteral("must be true or false"));
    return v.toBool();
}

// Tells a missing member from one of the wrong type: absence gives "is missing", while a number in
// its place gives the message of textAt. An empty text passes here; callers that cannot take one
// test for it themselves.
QString requiredText(const QJsonObject& o, const char* key, const Place& at)
{
    if (!o.contains(QLatin1String(key)))
        fail(member(at, key), QStringLiteral("is missing"));
    return textAt(o.value(QLatin1String(key)), member(at, key));
}

// A name of at most 64 characters (the model's name buffers).
QByteArray nameAt(const QJsonObject& o, const char* key, const Place& at, bool pathSafe)
{
    const QString name = requiredText(o, key, at);
    const Place place = member(at, key);
    if (name.isEmpty())
        fail(place, QStringLiteral("must not be empty"));
    // The length is taken after the conversion to UTF-8, since those bytes are what is stored. A
    // size below KBN_NAME_SIZE leaves room for the terminating zero, so the later qstrncpy does
    // not cut the name.
    const QByteArray bytes = name.toUtf8();
    if (bytes.size() >= KBN_NAME_SIZE)
        fail(place, QStringLiteral("%1 is longer than 64 characters").arg(quoted(name)));
    if (pathSafe && !isSafeEntityName(name))
        fail(place, QStringLiteral("%1 may hold only letters, digits and _ + . - (and start with a "
                                   "letter or digit)")
                        .arg(quoted(name)));
    return bytes;
}

// An enumeration value by name.
template <size_t N>
int choiceAt(const QJsonValue& v, const Place& at, const std::pair<const char*, int> (&table)[N])
{
    // The comparison is exact and case-sensitive, so "Top" is not "top". The list of accepted
    // names is built only on failure, from the same table, and so cannot drift from what is
    // accepted.
    const QString name = textAt(v, at);
    for (const auto& entry : table)
        if (name == QLatin1String(entry.first))
            return entry.second;
    QStringList names;
    for (const auto& entry : table)
        names << QLatin1String(entry.first);
    fail(at, QStringLiteral("%1 is not one of %2").arg(quoted(name), names.join(", ")));
}

// Values are bits, which lets "both" be the union of top and bottom. Code that needs exactly one
// side has to compare for equality, as the component-layer check in readMatrix does.
const std::pair<const char*, int> Sides[] = {
    {"top", KBN_SIDE_TOP},
    {"bottom", KBN_SIDE_BOTTOM},
    {"inner", KBN_SIDE_INNER},
    {"none", KBN_SIDE_NONE},
    {"both", KBN_SIDE_TOP | KBN_SIDE_BOTTOM},
};
const std::pair<const char*, int> Contexts[] = {{"board", KBN_CTX_BOARD}, {"misc", KBN_CTX_MISC}};
const std::pair<const char*, int> Polarities[] = {{"positive", KBN_POL_POSITIVE}, {"negative", KBN_POL_NEGATIVE}};
const std::pair<const char*, int> Subtypes[] = {{"coverlay", KBN_SUBTYPE_COVERLAY},
                                                {"covercoat", KBN_SUBTYPE_COVERCOAT}};
const std::pair<const char*, int> DrillTypes[] = {
    {"through", KBN_DRILL_THROUGH},
    {"blind_top", KBN_DRILL_BLIND_TOP},
    {"blind_bottom", KBN_DRILL_BLIND_BOTTOM},
    {"buried", KBN_DRILL_BURIED},
};
const std::pair<const char*, int> AttrTypes[] = {
    {"boolean", KBN_ATTR_BOOL}, {"text", KBN_ATTR_TEXT},   {"option", KBN_ATTR_OPTION},
    {"integer", KBN_ATTR_INT},  {"float", KBN_ATTR_FLOAT},
};
// Each value is used as a bit: a definition ORs the entities it lists into ent_mask, and
// attributeNumber tests one of these bits against that mask.
const std::pair<const char*, int> EntityTypes[] = {
    {"job", KBN_ENT_JOB}, {"step", KBN_ENT_STEP},           {"layer", KBN_ENT_LAYER},
    {"net", KBN_ENT_NET}, {"component", KBN_ENT_COMPONENT}, {"feature", KBN_ENT_FEATURE},
};
const std::pair<const char*, int> AttrClasses[] = {{"system", KBN_ATTR_CLASS_SYSTEM}, {"user", KBN_ATTR_CLASS_USER}};
// The first four numbers are the same codes that lengthAt passes to convertLength, so a change to
// them here has to be made there too.
const std::pair<const char*, int> Units[] = {
    {"inch", 0}, {"mm", 1}, {"mil", 2}, {"micron", 3}, {"pix", 4}, {"oz/ft^2", 30}, {"g/m^2", 31},
};
// A job is in inch or mm, with the same codes as in Units. read() tests for 1 to choose both of
// its scales.
const std::pair<const char*, int> JobUnits[] = {{"inch", 0}, {"mm", 1}};
// Values are flags: a step may list several kinds and readStep ORs them together.
const std::pair<const char*, int> DesignKinds[] = {
    {"microvia", KindMicrovia},
    {"hdi", KindHdi},
    {"sqa", KindSqa},
    {"backdrill", KindBackdrill},
    {"rigid_flex", KindRigidFlex},
    {"parts_library", KindPartsLibrary},
    {"dfa", KindDfa},
    {"dfa_parts_library", KindDfaPartsLibrary},
};
const std::pair<const char*, int> FeatureTypes[] = {
    {"line", KBN_FEAT_LINE},
    {"pad", KBN_FEAT_PAD},
    {"surface", KBN_FEAT_SURFACE},
    {"arc", KBN_FEAT_ARC},
};
// Unlike Sides, these are indexes into step.components, whose two lists are top at 0 and bottom at
// 1. readEda turns the index into a side bit when it looks for the matching layer.
const std::pair<const char*, int> EdaSides[] = {{"top", 0}, {"bottom", 1}};

// Decides whether a description may repeat a definition the library already holds. Name and number
// are left out, as the caller found the match by name and took over the number. The fields are
// compared after defaults are filled in, so leaving out "min" equals writing the default minimum.
bool sameDefinition(const AttrDef& a, const AttrDef& b)
{
    const KbnAttrDef& x = a.rec;
    const KbnAttrDef& y = b.rec;
    // Option lists are compared in order, because values are stored as option indexes: the same
    // options in another order would change the meaning of an index already in use.
    return x.type == y.type && x.ent_mask == y.ent_mask && x.attr_class == y.attr_class && x.units == y.units &&
           x.int_min == y.int_min && x.int_max == y.int_max && x.int_default == y.int_default &&
           x.float_min == y.float_min && x.float_max == y.float_max && x.float_default == y.float_default &&
           x.default_option == y.default_option && qstrcmp(x.display, y.display) == 0 && a.options == b.options &&
           a.textDefault == b.textDefault;
}

// The counterpart of sameDefinition for summary attributes. The name is not compared since the
// lookup was by name, and the order of the options counts here as well.
bool sameSummary(const SummaryDefinition& a, const SummaryDefinition& b)
{
    return a.display == b.display && a.description == b.description && a.type == b.type && a.units == b.units &&
           a.min == b.min && a.max == b.max && a.text == b.text && a.options == b.options;
}

// One description being read; nothing reaches the model before commit().
class JobReader {
public:
    // The model is borrowed and has to outlive the reader. Call read() once and then commit()
    // once; commit() moves the staged job and steps out, so a reader cannot be used again. If
    // read() throws, dropping the reader drops all that was staged.
    explicit JobReader(Model& m) : mModel(m) {}

    void read(const QJsonObject& root);
    int commit();

private:
    struct StagedStep {
        Step step;
        // Set when the step has an "eda" member, even an empty one. commit() creates the EDA
        // entity from this flag, not from whether packages or components were found.
        bool hasEda = false;
        std::vector<Layer> layers; // by matrix row
    };

    Model& mModel;
    Job mJob;
    // Definitions the library lacks, in the order of their numbers: element i gets the number
    // mModel.attrs.size() + i. commit() must append them in this order for the numbers to stay
    // true.
    std::vector<std::unique_ptr<AttrDef>> mNewAttrs;
    // Holds both new definitions and repeats of known ones. It is the only place attributeNumber
    // looks, so a job can use an attribute only if it lists the definition itself, and commit()
    // derives the job's carried flags from it.
    QHash<QByteArray, int> mAttrNumbers; // every definition this description carries
    std::vector<std::unique_ptr<SummaryDefinition>> mNewSummary;
    // Pointers that are not owned, either into mNewSummary or into the model's own definitions.
    // They stay valid as the vectors grow because the objects are held by unique_ptr and do not
    // move.
    QHash<QByteArray, const SummaryDefinition*> mSummaryDefs;
    std::vector<StagedStep> mSteps;
    // Applied to coordinates, pitch, size and height as they are read, so the staged geometry is
    // in inch whatever the job's units are.
    double mCoordScale = 1.0;    // description units -> inch
    double mSymbolScale = 0.001; // symbol sizes (mil or micron) -> inch

    const AttrDef* attrDef(int num) const;
    void readAttributeDefinitions(const QJsonValue& v, const Place& at);
    void readAttributeDefinition(const QJsonObject& o, const Place& at);
    void readSummaryDefinitions(const QJsonValue& v, const Place& at);
    void readSummaryValues(const QJsonValue& v, const Place& at, QHash<QByteArray, QByteArray>* out);
    void readMatrix(const QJsonValue& v, const Place& at);
    void readDrillSpan(MatrixRow& row, const QJsonObject& o, const Place& at);
    void readSteps(const QJsonValue& v, const Place& at);
    void readStep(StagedStep& s, const QJsonObject& o, const Place& at);
    void readDesignProperties(Step& s, const QJsonValue& v, const Place& at);
    void readEda(StagedStep& s, const QJsonObject& o, const Place& at);
    void readStepLayer(StagedStep& s, Layer& l, const QJsonObject& o, const Place& at);
    void readFeature(StagedStep& s, Layer& l, const QJsonObject& o, const Place& at);
    void addComponentFeatures(StagedStep& s);
    // Entity values: name -> value, for attributes whose mask holds entityBit.
    std::vector<Value> readValues(const QJsonValue& v, const Place& at, int entityBit);
    std::vector<FeatureValue> readFeatureValues(const QJsonValue& v, const Place& at, int mask, Layer& l);
    // One value of a definition into ival/fval/text.
    void readValue(const AttrDef& def, const QJsonValue& v, const Place& at, int* ival, double* fval, QByteArray* text);
    int attributeNumber(const QString& name, const Place& at, int mask);
    std::pair<double, double> pointAt(const QJsonValue& v, const Place& at) const;
    int symbolOf(Step& s, const QJsonObject& o, const Place& at);
    double lengthAt(const QJsonValue& v, const Place& at) const; // a distance with its units, in inch
};

// Resolves a number across the library and the staged definitions. With 40 definitions in the
// library, 39 is found there and 42 is mNewAttrs[2]. This holds only while the library does not
// grow, so it must not be called once commit() has begun to append.
const AttrDef* JobReader::attrDef(int num) const
{
    if (num < static_cast<int>(mModel.attrs.size()))
        return mModel.attrs[static_cast<size_t>(num)].get();
    return mNewAttrs[static_cast<size_t>(num) - mModel.attrs.size()].get();
}

// The order of the sections is fixed by what they depend on: units set the scales that later
// values use, definitions must be known before any attribute value, and the layer matrix before
// the steps that fill it. The order of members in the description does not matter.
void JobReader::read(const QJsonObject& root)
{
    // The accepted members of the root. A new section needs its key here as well as its reader
    // below, or it is refused as unknown.
    allowKeys(root,
              {"version", "name", "units", "attribute_definitions", "summary_definitions", "attributes", "summary",
               "layers", "steps"},
              Top);
    if (!root.contains(QLatin1String("version")))
        fail("version", QStringLiteral("is missing"));
    if (integerAt(root.value(QLatin1String("version")), member(Top, "version")) != 1)
        fail("version", QStringLiteral("must be 1"));

    mJob.name = nameAt(root, "name", Top, true);
    // This name is reserved and is refused before the search through the loaded jobs.
    if (mJob.name == "cartanolib")
        fail("name", QStringLiteral("\"cartanolib\" is the attribute library"));
    // Job names are unique in the model. The test comes early, so a repeated load fails before the
    // layers and features are read.
    for (const auto& j : mModel.jobs)
        if (j->name == mJob.name)
            fail("name", QStringLiteral("a job named %1 is loaded already").arg(quoted(QString::fromUtf8(mJob.name))));

    if (root.contains(QLatin1String("units")))
        mJob.units = choiceAt(root.value(QLatin1String("units")), member(Top, "units"), JobUnits);
    // In an mm job a coordinate of 25.4 becomes 25.4 / 25.4 = 1 inch. Inch jobs, the other choice,
    // keep their numbers as they are.
    mCoordScale = mJob.units == 1 ? 1.0 / 25.4 : 1.0;
    // Symbol sizes use a finer unit than coordinates. In an mm job r500 is 500 / 25400, about
    // 0.0197 inch; in an inch job r10 is 10 * 0.001 = 0.01 inch.
    mSymbolScale = mJob.units == 1 ? 1.0 / 25400.0 : 0.001;

    if (root.contains(QLatin1String("attribute_definitions")))
        readAttributeDefinitions(root.value(QLatin1String("attribute_definitions")),
                                 member(Top, "attribute_definitions"));
    if (root.contains(QLatin1String("summary_definitions")))
        readSummaryDefinitions(root.value(QLatin1String("summary_definitions")), member(Top, "summary_definitions"));
    // Attributes and summary may be left out, but layers and steps are required, so their absence
    // is an error below.
    if (root.contains(QLatin1String("attributes")))
        mJob.values = readValues(root.value(QLatin1String("attributes")), member(Top, "attributes"), KBN_ENT_JOB);
    if (root.contains(QLatin1String("summary")))
        readSummaryValues(root.value(QLatin1String("summary")), member(Top, "summary"), &mJob.summary);
    if (!root.contains(QLatin1String("layers")))
        fail("layers", QStringLiteral("is missing"));
    readMatrix(root.value(QLatin1String("layers")), member(Top, "layers"));
    if (!root.contains(QLatin1String("steps")))
        fail("steps", QStringLiteral("is missing"));
    readSteps(root.value(QLatin1String("steps")), member(Top, "steps"));
}

// Definitions are read in list order, which also gives the new ones their numbers.
void JobReader::readAttributeDefinitions(const QJsonValue& v, const Place& at)
{
    const QJsonArray list = arrayAt(v, at);
    for (int i = 0; i < list.size(); ++i)
        readAttributeDefinition(objectAt(list[i], element(at, i)), element(at, i));
}

// Builds one definition in stages: identity, type and entities, then range and options, then the
// default, which is checked against them. Last it is matched with the library: an equal definition
// reuses the existing number, a different one of the same name fails, and an unknown one is
// staged.
void JobReader::readAttributeDefinition(const QJsonObject& o, const Place& at)
{
    allowKeys(o, {"name", "type", "entities", "class", "display", "units", "min", "max", "default", "options"}, at);
    auto def = std::make_unique<AttrDef>();
    KbnAttrDef& r = def->rec;
    const QByteArray name = nameAt(o, "name", at, false);
    // Catches a repeat within this description. A name that only the library knows is no error
    // here and is dealt with at the end, once the definition is complete and can be compared.
    if (mAttrNumbers.contains(name))
        fail(member(at, "name"), QStringLiteral("%1 is defined twice").arg(quoted(QString::fromUtf8(name))));
    qstrncpy(r.name, name.constData(), KBN_NAME_SIZE);
    if (!o.contains(QLatin1String("type")))
        fail(member(at, "type"), QStringLiteral("is missing"));
    r.type = choiceAt(o.value(QLatin1String("type")), member(at, "type"), AttrTypes);

    if (!o.contains(QLatin1String("entities")))
        fail(member(at, "entities"), QStringLiteral("is missing"));
    const QJsonArray entities = arrayAt(o.value(QLatin1String("entities")), member(at, "entities"));
    // An empty mask would make the attribute unusable, since attributeNumber refuses a name whose
    // mask lacks the bit of the entity being read.
    if (entities.isEmpty())
        fail(member(at, "entities"), QStringLiteral("must name at least one entity type"));
    for (int i = 0; i < entities.size(); ++i)
        r.ent_mask |= choiceAt(entities[i], element(member(at, "entities"), i), EntityTypes);

    r.attr_class = o.contains(QLatin1String("class"))
                       ? choiceAt(o.value(QLatin1String("class")), member(at, "class"), AttrClasses)
                       : KBN_ATTR_CLASS_SYSTEM;
    // Without a display text the name is shown. The length is checked again because a given
    // display text has not been through nameAt.
    const QByteArray display = o.contains(QLatin1String("display"))
                                   ? textAt(o.value(QLatin1String("display")), member(at, "display")).toUtf8()
                                   : name;
    if (display.size() >= KBN_NAME_SIZE)
        fail(member(at, "display"), QStringLiteral("is longer than 64 characters"));
    qstrncpy(r.display, display.constData(), KBN_NAME_SIZE);

    // These defaults are set for all types, also where a type does not use them, so that
    // sameDefinition compares like with like.
    r.units = KBN_UNITS_NONE;
    r.default_option = -1;
    r.int_min = 0;
    r.int_max = INT_MAX;
    r.float_min = 0.0;
    r.float_max = INT_MAX;
    if (o.contains(QLatin1String("units"))) {
        if (r.type != KBN_ATTR_FLOAT)
            fail(member(at, "units"), QStringLiteral("only float attributes have units"));
        r.units = choiceAt(o.value(QLatin1String("units")), member(at, "units"), Units);
    }
    // Both keys are checked together, and the error names "min" if it is present and "max"
    // otherwise, so the place points at a member that really exists.
    if ((o.contains(QLatin1String("min")) || o.contains(QLatin1String("max"))) && r.type != KBN_ATTR_INT &&
        r.type != KBN_ATTR_FLOAT)
        fail(member(at, o.contains(QLatin1String("min")) ? "min" : "max"),
             QStringLiteral("only integer and float attributes have a range"));
    if (r.type == KBN_ATTR_INT) {
        if (o.contains(QLatin1String("min")))
            r.int_min = integerAt(o.value(QLatin1String("min")), member(at, "min"));
        if (o.contains(QLatin1String("max")))
            r.int_max = integerAt(o.value(QLatin1String("max")), member(at, "max"));
        // Equal bounds are allowed and leave a single value. Reversed bounds would refuse every
        // value, so they are stopped here.
        if (r.int_min > r.int_max)
            fail(member(at, "min"), QStringLiteral("is above max"));
    } else if (r.type == KBN_ATTR_FLOAT) {
        if (o.contains(QLatin1String("min")))
            r.float_min = numberAt(o.value(QLatin1String("min")), member(at, "min"));
        if (o.contains(QLatin1String("max")))
            r.float_max = numberAt(o.value(QLatin1String("max")), member(at, "max"));
        if (r.float_min > r.float_max)
            fail(member(at, "min"), QStringLiteral("is above max"));
    }

    if (o.contains(QLatin1String("options"))) {
        // For an option attribute the list is closed and readValue refuses other values. For a
        // text attribute it is not: readValue does not look at the options of a text.
        if (r.type != KBN_ATTR_OPTION && r.type != KBN_ATTR_TEXT)
            fail(member(at, "options"), QStringLiteral("only option and text attributes have options"));
        const QJsonArray options = arrayAt(o.value(QLatin1String("options")), member(at, "options"));
        for (int i = 0; i < options.size(); ++i) {
            const Place optionsPlace = member(at, "options");
            const Place place = element(optionsPlace, i);
            const QByteArray option = textAt(options[i], place).toUtf8();
            if (option.isEmpty() || option.size() >= KBN_VALUE_SIZE)
                fail(place, QStringLiteral("must hold 1 to 63 characters"));
            // Values are stored as the index of the option, found by the first match, so a second
            // equal entry could never be reached.
            if (std::find(def->options.begin(), def->options.end(), option) != def->options.end())
                fail(place, QStringLiteral("%1 is listed twice").arg(quoted(QString::fromUtf8(option))));
            def->options.push_back(option);
        }
    }
    if (r.type == KBN_ATTR_OPTION && def->options.empty())
        fail(member(at, "options"), QStringLiteral("an option attribute needs at least one option"));
    r.num_options = static_cast<int>(def->options.size());

    // Without a given default an option attribute starts at its first option. This relies on the
    // check above that there is at least one.
    if (r.type == KBN_ATTR_OPTION)
        r.default_option = 0;
    // Zero, moved into the range where it lies outside. For 5 to 10 it gives max(5, min(0, 10)) =
    // 5, for -10 to -3 it gives max(-10, min(0, -3)) = -3, and for -1 to 1 it stays 0.
    if (r.type == KBN_ATTR_INT)
        r.int_default = std::max(r.int_min, std::min(0, r.int_max));
    if (r.type == KBN_ATTR_FLOAT)
        r.float_default = std::max(r.float_min, std::min(0.0, r.float_max));
    // Read after range and options are final, because readValue checks the default against them
    // just as it checks any later value.
    if (o.contains(QLatin1String("default"))) {
        const Place place = member(at, "default");
        const QJsonValue d = o.value(QLatin1String("default"));
        QByteArray text;
        int ival = 0;
        double fval = 0.0;
        // Fills only the output that belongs to the type, which is why the three variables start
        // with neutral values and the switch below takes just one of them.
        readValue(*def, d, place, &ival, &fval, &text);
        switch (r.type) {
        case KBN_ATTR_BOOL:
            r.int_default = ival;
            break;
        case KBN_ATTR_INT:
            r.int_default = ival;
            break;
        case KBN_ATTR_FLOAT:
            r.float_default = fval;
            break;
        // For an option, ival is the index into the option list and not a number from the
        // description.
        case KBN_ATTR_OPTION:
            r.default_option = ival;
            break;
        case KBN_ATTR_TEXT: {
            // The text itself is the default; the index is kept besides when the text is also one
            // of the listed options. A text that is not listed is accepted and leaves the index at
            // -1.
            def->textDefault = text;
            auto it = std::find(def->options.begin(), def->options.end(), text);
            r.default_option = it == def->options.end() ? -1 : static_cast<int>(it - def->options.begin());
            break;
        }
        }
    }

    // The library is searched only now, when all fields including defaults are set and the
    // comparison means something.
    const int existing = mModel.attrNum(name);
    if (existing >= 0) {
        const AttrDef& known = *mModel.attrs[static_cast<size_t>(existing)];
        def->rec.num = existing;
        if (!sameDefinition(*def, known))
            fail(at, QStringLiteral("%1 differs from the library's definition of the same name")
                         .arg(quoted(QString::fromUtf8(name))));
        // The new object is dropped on return and the library's own definition stays in use. The
        // number is still recorded, so that the job can use the attribute and commit() marks it as
        // carried.
        mAttrNumbers.insert(name, existing);
        return;
    }
    // Numbers continue after the library and the definitions staged before this one: with 40 in
    // the library and 2 staged, the next is 42. commit() appends in the same order, which puts the
    // definition at exactly that index.
    const int num = static_cast<int>(mModel.attrs.size() + mNewAttrs.size());
    if (num >= KBN_MAX_ATTRIBUTES)
        fail(at, QStringLiteral("the attribute library holds %1 definitions at most").arg(KBN_MAX_ATTRIBUTES));
    def->rec.num = num;
    mAttrNumbers.insert(name, num);
    mNewAttrs.push_back(std::move(def));
}

// Works like the attribute definitions but with looser rules: any type may give min, max, text or
// options, and units are open to integers as well as floats. Summary definitions have no numbers
// while staged and are found by name.
void JobReader::readSummaryDefinitions(const QJsonValue& v, const Place& at)
{
    const QJsonArray list = arrayAt(v, at);
    for (int i = 0; i < list.size(); ++i) {
        const Place place = element(at, i);
        const QJsonObject o = objectAt(list[i], place);
        allowKeys(o, {"name", "type", "display", "description", "units", "min", "max", "text", "options"}, place);
        auto def = std::make_unique<SummaryDefinition>();
        def->name = nameAt(o, "name", place, false);
        if (mSummaryDefs.contains(def->name))
            fail(member(place, "name"),
                 QStringLiteral("%1 is defined twice").arg(quoted(QString::fromUtf8(def->name))));
        if (!o.contains(QLatin1String("type")))
            fail(member(place, "type"), QStringLiteral("is missing"));
        def->type = choiceAt(o.value(QLatin1String("type")), member(place, "type"), AttrTypes);
        // A missing display text falls back to the name, as for attributes.
        def->display = o.contains(QLatin1String("display"))
                           ? textAt(o.value(QLatin1String("display")), member(place, "display")).toUtf8()
                           : def->name;
        if (o.contains(QLatin1String("description")))
            def->description = textAt(o.value(QLatin1String("description")), member(place, "description")).toUtf8();
        if (o.contains(QLatin1String("units"))) {
            if (def->type != KBN_ATTR_INT && def->type != KBN_ATTR_FLOAT)
                fail(member(place, "units"), QStringLiteral("only numeric summary attributes have units"));
            def->units = choiceAt(o.value(QLatin1String("units")), member(place, "units"), Units);
        }
        if (o.contains(QLatin1String("min")))
            def->min = numberAt(o.value(QLatin1String("min")), member(place, "min"));
        if (o.contains(QLatin1String("max")))
            def->max = numberAt(o.value(QLatin1String("max")), member(place, "max"));
        // Runs for all types, with the defaults of SummaryDefinition standing in for a bound that
        // is not given. A min alone that lies above the default max is therefore refused.
        if (def->min > def->max)
            fail(member(place, "min"), QStringLiteral("is above max"));
        if (o.contains(QLatin1String("text"))) {
            def->text = textAt(o.value(QLatin1String("text")), member(place, "text")).toUtf8();
            if (def->text.size() >= KBN_VALUE_SIZE)
                fail(member(place, "text"), QStringLiteral("is longer than 63 characters"));
        }
        if (o.contains(QLatin1String("options"))) {
            const QJsonArray options = arrayAt(o.value(QLatin1String("options")), member(place, "options"));
            for (int k = 0; k < options.size(); ++k) {
                const Place optionsPlace = member(place, "options");
                const Place optionPlace = element(optionsPlace, k);
                const QByteArray option = textAt(options[k], optionPlace).toUtf8();
                if (option.contains('|'))
                    fail(optionPlace, QStringLiteral("an option may not hold \"|\""));
                def->options.append(option);
            }
        }
        // The value -1 stands for an unknown name, so index 0 counts as found.
        const int existing = mModel.summaryByName.value(def->name, -1);
        if (existing >= 0) {
            const SummaryDefinition* known = mModel.summaryDefs[static_cast<size_t>(existing)].get();
            if (!sameSummary(*def, *known))
                fail(place, QStringLiteral("%1 differs from the loaded summary definition of the same name")
                                .arg(quoted(QString::fromUtf8(def->name))));
            // Points at the model's object, because the new one is destroyed at the end of this
            // pass of the loop.
            mSummaryDefs.insert(def->name, known);
            continue;
        }
        // The raw pointer is taken before the move empties def. It stays good afterwards, because
        // moving a unique_ptr does not move the object it owns.
        mSummaryDefs.insert(def->name, def.get());
        mNewSummary.push_back(std::move(def));
    }
}

// Turns each value into the text that is stored, whatever its type: true becomes "yes", an integer
// its decimal digits. Used for the job and for its steps, so the definitions must have been read
// first.
void JobReader::readSummaryValues(const QJsonValue& v, const Place& at, QHash<QByteArray, QByteArray>* out)
{
    const QJsonObject o = objectAt(v, at);
    for (auto it = o.begin(); it != o.end(); ++it) {
        const Place place = member(at, it.key());
        const QByteArray name = it.key().toUtf8();
        // The description's own definitions come first and then those already in the model. This
        // differs from attributes, where a definition known only to the library is not enough.
        const SummaryDefinition* def = mSummaryDefs.value(name, nullptr);
        if (!def) {
            const int known = mModel.summaryByName.value(name, -1);
            if (known < 0)
                fail(place, QStringLiteral("no summary definition of this name"));
            def = mModel.summaryDefs[static_cast<size_t>(known)].get();
        }
        QByteArray text;
        const QJsonValue value = it.value();
        if (def->type == KBN_ATTR_BOOL) {
            text = boolAt(value, place) ? "yes" : "no";
        } else if (def->type == KBN_ATTR_INT) {
            text = QByteArray::number(integerAt(value, place));
        } else if (def->type == KBN_ATTR_FLOAT) {
            text = numberText(numberAt(value, place));
        } else {
            // Text and option values share this branch, and only an option has to be in the list
            // of its definition.
            text = textAt(value, place).toUtf8();
            if (def->type == KBN_ATTR_OPTION && !def->options.contains(text))
                fail(place, QStringLiteral("%1 is not an option of the summary attribute")
                                .arg(quoted(QString::fromUtf8(text))));
        }
        // The metadata text separates its items with ":" and keys from values with "=".
        if (text.contains(':') || text.contains('='))
            fail(place, QStringLiteral("a summary value may hold neither \":\" nor \"=\""));
        // Measured on the final text in UTF-8 bytes, so it covers formatted numbers too.
        if (text.size() >= KBN_VALUE_SIZE)
            fail(place, QStringLiteral("is longer than 63 characters"));
        out->insert(name, text);
    }
}

// Maps a name to its number and checks that the attribute applies to the entity being read. The
// two failures have separate messages, since an unknown name needs a definition while a wrong
// entity needs another attribute or a wider "entities" list.
int JobReader::attributeNumber(const QString& name, const Place& at, int mask)
{
    const int num = mAttrNumbers.value(name.toUtf8(), -1);
    if (num < 0)
        fail(at, QStringLiteral("the job defines no attribute of this name (see attribute_definitions)"));
    // One shared bit is enough: an attribute defined for step and layer passes when the mask is
    // the layer bit alone.
    if ((attrDef(num)->rec.ent_mask & mask) == 0)
        fail(at, QStringLiteral("the attribute is not one of this entity type"));
    return num;
}

// The single check of a value against its definition, used for defaults, entity values and feature
// values. It writes one output: fval for a float, text for a text, and ival for boolean, integer
// and option. The others are left alone, so the caller has to give them a start value.
void JobReader::readValue(const AttrDef& def, const QJsonValue& v, const Place& at, int* ival, double* fval,
                          QByteArray* text)
{
    const KbnAttrDef& r = def.rec;
    switch (r.type) {
    case KBN_ATTR_BOOL:
        *ival = boolAt(v, at) ? 1 : 0;
        return;
    case KBN_ATTR_TEXT:
        *text = textAt(v, at).toUtf8();
        if (text->size() >= KBN_VALUE_SIZE)
            fail(at, QStringLiteral("is longer than 63 characters"));
        return;
    case KBN_ATTR_OPTION: {
        const QByteArray option = textAt(v, at).toUtf8();
        // A linear search whose position becomes the stored value: with options "a", "b", "c" the
        // text "b" is stored as 1.
        auto it = std::find(def.options.begin(), def.options.end(), option);
        if (it == def.options.end()) {
            QStringList names;
            for (const auto& o : def.options)
                names << QString::fromUtf8(o);
            fail(at, QStringLiteral("%1 is not one of %2").arg(quoted(QString::fromUtf8(option)), names.join(", ")));
        }
        *ival = static_cast<int>(it - def.options.begin());
        return;
    }
    case KBN_ATTR_INT:
        *ival = integerAt(v, at);
        // Both bounds belong to the range. The output is written before the test, which does no
        // harm because fail() throws and the caller's value is given up with it.
        if (*ival < r.int_min || *ival > r.int_max)
            fail(at, QStringLiteral("%1 is outside %2 to %3").arg(*ival).arg(r.int_min).arg(r.int_max));
        return;
    case KBN_ATTR_FLOAT:
        *fval = numberAt(v, at);
        if (*fval < r.float_min || *fval > r.float_max)
            fail(at, QStringLiteral("%1 is outside %2 to %3")
                         .arg(QString::fromUtf8(numberText(*fval)), QString::fromUtf8(numberText(r.float_min)),
                              QString::fromUtf8(numberText(r.float_max))));
        return;
    }
}

// A JSON object holds each key once, so the result has no attribute twice and needs no search for
// duplicates. readStepLayer relies on this when it merges by number.
std::vector<Value> JobReader::readValues(const QJsonValue& v, const Place& at, int entityBit)
{
    std::vector<Value> values;
    const QJsonObject o = objectAt(v, at);
    for (auto it = o.begin(); it != o.end(); ++it) {
        const Place place = member(at, it.key());
        Value value;
        value.num = attributeNumber(it.key(), place, entityBit);
        // The text is kept inside the value here, unlike in readFeatureValues, where the layer
        // holds the texts.
        readValue(*attrDef(value.num), it.value(), place, &value.ival, &value.fval, &value.text);
        values.push_back(value);
    }
    return values;
}

// Takes the layer because a feature value has no text of its own. The number returned refers to
// that layer, so the values belong with features of the same layer and must not be moved to
// another.
std::vector<FeatureValue> JobReader::readFeatureValues(const QJsonValue& v, const Place& at, int mask, Layer& l)
{
    std::vector<FeatureValue> values;
    const QJsonObject o = objectAt(v, at);
    for (auto it = o.begin(); it != o.end(); ++it) {
        const Place place = member(at, it.key());
        FeatureValue value;
        value.num = attributeNumber(it.key(), place, mask);
        const AttrDef& def = *attrDef(value.num);
        QByteArray text;
        readValue(def, it.value(), place, &value.ival, &value.fval, &text);
        // The read text is exchanged for the number that the layer's textOf returns, kept in ival.
        // For a text attribute ival is thus a reference, while for the other types it is the value
        // or the option index.
        if (def.rec.type == KBN_ATTR_TEXT)
            value.ival = l.textOf(text);
        values.push_back(value);
    }
    return values;
}

// Fills mJob.matrix in list order, and that order is the stack of rows that drill spans refer to.
// Two passes are needed: a drill layer may be listed before the copper it reaches, so spans wait
// until all rows are present.
void JobReader::readMatrix(const QJsonValue& v, const Place& at)
{
    const QJsonArray list = arrayAt(v, at);
    // Kept in step with mJob.matrix: one entry per row, also for rows that are not drills, so that
    // one index serves both in the second pass.
    std::vector<QJsonObject> drills;
    for (int i = 0; i < list.size(); ++i) {
        const Place place = element(at, i);
        const QJsonObject o = objectAt(list[i], place);
        allowKeys(o, {"name", "type", "side", "context", "polarity", "subtype", "plated", "drill", "attributes"},
                  place);
        MatrixRow row;
        row.name = nameAt(o, "name", place, true);
        // Row names must be unique because drill spans and the "layers" of a step find their row
        // by name.
        for (const auto& other : mJob.matrix)
            if (other.name == row.name)
                fail(member(place, "name"),
                     QStringLiteral("%1 names two layers").arg(quoted(QString::fromUtf8(row.name))));
        if (!o.contains(QLatin1String("type")))
            fail(member(place, "type"), QStringLiteral("is missing"));
        row.type = choiceAt(o.value(QLatin1String("type")), member(place, "type"), kbn::LayerTypeNames);
        // Copper is tested as a bit, since more than one layer type may carry it, while the other
        // types here are compared for equality.
        const bool copper = (row.type & KBN_LYR_COPPER) != 0;
        if (o.contains(QLatin1String("side")))
            row.side = choiceAt(o.value(QLatin1String("side")), member(place, "side"), Sides);
        else if (copper || row.type == KBN_LYR_SOLDER_MASK || row.type == KBN_LYR_COMPONENT)
            fail(member(place, "side"), QStringLiteral("is missing"));
        // Stricter than the table, which also offers "inner", "none" and "both". readEda looks for
        // a component layer by exactly one of the two outer sides.
        if (row.type == KBN_LYR_COMPONENT && row.side != KBN_SIDE_TOP && row.side != KBN_SIDE_BOTTOM)
            fail(member(place, "side"), QStringLiteral("a component layer is on the top or the bottom"));
        if (o.contains(QLatin1String("context")))
            row.context = choiceAt(o.value(QLatin1String("context")), member(place, "context"), Contexts);
        if (o.contains(QLatin1String("polarity")))
            row.polarity = choiceAt(o.value(QLatin1String("polarity")), member(place, "polarity"), Polarities);
        if (o.contains(QLatin1String("subtype"))) {
            if (row.type != KBN_LYR_SOLDER_MASK)
                fail(member(place, "subtype"), QStringLiteral("only solder-mask layers have a subtype"));
            row.subtype = choiceAt(o.value(QLatin1String("subtype")), member(place, "subtype"), Subtypes);
        }
        if (o.contains(QLatin1String("plated"))) {
            if (row.type != KBN_LYR_DRILL && row.type != KBN_LYR_ROUT)
                fail(member(place, "plated"), QStringLiteral("only drill and rout layers are plated"));
            row.plated = boolAt(o.value(QLatin1String("plated")), member(place, "plated"));
        }
        if (o.contains(QLatin1String("drill")) && row.type != KBN_LYR_DRILL)
            fail(member(place, "drill"), QStringLiteral("only drill layers have a drill span"));
        if (o.contains(QLatin1String("attributes")))
            row.values = readValues(o.value(QLatin1String("attributes")), member(place, "attributes"), KBN_ENT_LAYER);
        mJob.matrix.push_back(row);
        drills.push_back(o);
    }
    // Spans name copper rows, so they are read once every row is known.
    for (size_t i = 0; i < mJob.matrix.size(); ++i)
        if (mJob.matrix[i].type == KBN_LYR_DRILL)
            readDrillSpan(mJob.matrix[i], drills[i], element(at, static_cast<int>(i)));
}

// Works out the span of a drill row as one-based row numbers. Without a "drill" member it is a
// through hole over all board copper. The "at" place is the row; the nested object has a place of
// its own.
void JobReader::readDrillSpan(MatrixRow& row, const QJsonObject& o, const Place& at)
{
    int first = -1;
    int last = -1;
    for (size_t i = 0; i < mJob.matrix.size(); ++i) {
        const MatrixRow& r = mJob.matrix[i];
        // Copper with the misc context is left out, as it does not belong to the board. The first
        // and last hits are the outer copper rows, whatever other rows lie between them.
        if ((r.type & KBN_LYR_COPPER) && r.context == KBN_CTX_BOARD) {
            // Row numbers start at 1. With component, mask, top, inner, bottom as rows 1 to 5 this
            // gives first = 3 and last = 5.
            if (first < 0)
                first = static_cast<int>(i) + 1;
            last = static_cast<int>(i) + 1;
        }
    }
    const Place place = member(at, "drill");
    if (first < 0)
        fail(at, QStringLiteral("a drill layer needs copper layers to span"));
    // Set before the early return, so a row without "drill" is complete, and the same values serve
    // as fallbacks when only part of the object is given.
    row.drillType = KBN_DRILL_THROUGH;
    row.drillFrom = first;
    row.drillTo = last;
    if (!o.contains(QLatin1String("drill")))
        return;
    const QJsonObject d = objectAt(o.value(QLatin1String("drill")), place);
    allowKeys(d, {"type", "from", "to"}, place);
    if (d.contains(QLatin1String("type")))
        row.drillType = choiceAt(d.value(QLatin1String("type")), member(place, "type"), DrillTypes);
    // Finds the row number for "from" or "to". A missing key takes the outer copper row, so a
    // blind_top drill needs only "to" and a blind_bottom one only "from".
    auto rowOf = [&](const char* key, int fallback) {
        if (!d.contains(QLatin1String(key)))
            return fallback;
        const Place keyPlace = member(place, QLatin1String(key));
        const QByteArray name = textAt(d.value(QLatin1String(key)), keyPlace).toUtf8();
        for (size_t i = 0; i < mJob.matrix.size(); ++i)
            if (mJob.matrix[i].name == name) {
                // Found by name but not usable. This gives its own message, so that naming a mask
                // layer is not reported as an unknown name.
                if (!(mJob.matrix[i].type & KBN_LYR_COPPER) || mJob.matrix[i].context != KBN_CTX_BOARD)
                    fail(keyPlace,
                         QStringLiteral("%1 is not a copper layer of the board").arg(quoted(QString::fromUtf8(name))));
                return static_cast<int>(i) + 1;
            }
        fail(keyPlace, QStringLiteral("no layer named %1").arg(quoted(QString::fromUtf8(name))));
    };
    row.drillFrom = rowOf("from", first);
    row.drillTo = rowOf("to", last);
    // Row numbers grow downwards, so "from" must be the smaller one. Equal rows fail as well,
    // which means that a "drill" object needs at least two copper rows on the board.
    if (row.drillFrom >= row.drillTo)
        fail(place, QStringLiteral("\"from\" must lie above \"to\""));
    const bool fromTop = row.drillFrom == first;
    const bool toBottom = row.drillTo == last;
    // Type and span must agree in both directions. With first = 3 and last = 5, the span 3 to 4
    // starts at the top but stops short, so it fits blind_top alone. A shortened span without a
    // "type" fails, since the type is then through.
    const bool fits = (row.drillType == KBN_DRILL_THROUGH && fromTop && toBottom) ||
                      (row.drillType == KBN_DRILL_BLIND_TOP && fromTop && !toBottom) ||
                      (row.drillType == KBN_DRILL_BLIND_BOTTOM && !fromTop && toBottom) ||
                      (row.drillType == KBN_DRILL_BURIED && !fromTop && !toBottom);
    if (!fits)
        fail(place, QStringLiteral("the span does not fit the drill type (through: top to bottom copper, "
                                   "blind_top: from the top, blind_bottom: to the bottom, buried: neither)"));
}

void JobReader::readSteps(const QJsonValue& v, const Place& at)
{
    const QJsonArray list = arrayAt(v, at);
    if (list.isEmpty())
        fail(at, QStringLiteral("a job needs at least one step"));
    // Sized once before reading, so the references handed to readStep stay valid through the loop.
    mSteps.resize(static_cast<size_t>(list.size()));
    for (int i = 0; i < list.size(); ++i) {
        const Place place = element(at, i);
        readStep(mSteps[static_cast<size_t>(i)], objectAt(list[i], place), place);
        // Compares with the earlier steps only, which is enough to meet each pair once. It runs
        // after readStep because the name is not known until then.
        for (int k = 0; k < i; ++k)
            if (mSteps[static_cast<size_t>(k)].step.name == mSteps[static_cast<size_t>(i)].step.name)
                fail(member(place, "name"),
                     QStringLiteral("%1 names two steps")
                         .arg(quoted(QString::fromUtf8(mSteps[static_cast<size_t>(i)].step.name))));
    }
}

// Reads one step into its staging slot. Nets come first, then the layers are set up from the
// matrix, then EDA data, then layer features, and last the component outlines. Each stage uses
// what the earlier ones filled in, so they cannot be swapped freely.
void JobReader::readStep(StagedStep& s, const QJsonObject& o, const Place& at)
{
    allowKeys(o, {"name", "attributes", "summary", "design_properties", "design_kinds", "nets", "eda", "layers"}, at);
    Step& step = s.step;
    step.name = nameAt(o, "name", at, true);
    if (o.contains(QLatin1String("attributes")))
        step.values = readValues(o.value(QLatin1String("attributes")), member(at, "attributes"), KBN_ENT_STEP);
    if (o.contains(QLatin1String("summary")))
        readSummaryValues(o.value(QLatin1String("summary")), member(at, "summary"), &step.summary);
    if (o.contains(QLatin1String("design_properties")))
        readDesignProperties(step, o.value(QLatin1String("design_properties")), member(at, "design_properties"));
    if (o.contains(QLatin1String("design_kinds"))) {
        const Place place = member(at, "design_kinds");
        const QJsonArray kinds = arrayAt(o.value(QLatin1String("design_kinds")), place);
        for (int i = 0; i < kinds.size(); ++i)
            step.kinds |= choiceAt(kinds[i], element(place, i), DesignKinds);
    }
    if (o.contains(QLatin1String("nets"))) {
        const Place place = member(at, "nets");
        const QJsonArray nets = arrayAt(o.value(QLatin1String("nets")), place);
        for (int i = 0; i < nets.size(); ++i) {
            const Place netPlace = element(place, i);
            const QByteArray name = textAt(nets[i], netPlace).toUtf8();
            if (name.isEmpty() || name.size() >= KBN_NAME_SIZE)
                fail(netPlace, QStringLiteral("must hold 1 to 64 characters"));
            // The index gives readFeature a direct lookup, and unique names keep it in line with
            // the list.
            if (step.netIndex.contains(name))
                fail(netPlace, QStringLiteral("%1 is listed twice").arg(quoted(QString::fromUtf8(name))));
            // The size before the append is the position the net is about to take. Swapping the
            // two lines would make each index one too high.
            step.netIndex.insert(name, step.nets.size());
            step.nets.append(name);
        }
    }

    // Every step gets a layer for every matrix row, also for rows it never mentions. The vector is
    // not resized afterwards, so references and iterators into it stay valid while readEda and
    // readStepLayer fill it.
    s.layers.resize(mJob.matrix.size());
    for (size_t i = 0; i < mJob.matrix.size(); ++i) {
        const MatrixRow& row = mJob.matrix[i];
        Layer& l = s.layers[i];
        // One-based like the drill spans, so layers[i] is row i + 1.
        l.row = static_cast<int>(i) + 1;
        l.name = row.name;
        l.type = row.type;
        l.context = row.context;
        l.side = row.side;
        l.polarity = row.polarity;
        l.subtype = row.subtype;
        l.plated = row.plated;
        l.drillType = row.drillType;
        l.drillFrom = row.drillFrom;
        l.drillTo = row.drillTo;
        // The step starts from a copy of the row's values. readStepLayer can then replace some of
        // them without touching the other steps.
        l.values = row.values;
    }
    // The EDA data comes before the layers so that features can name their components.
    if (o.contains(QLatin1String("eda")))
        readEda(s, objectAt(o.value(QLatin1String("eda")), member(at, "eda")), member(at, "eda"));
    if (o.contains(QLatin1String("layers"))) {
        const Place place = member(at, "layers");
        const QJsonObject layers = objectAt(o.value(QLatin1String("layers")), place);
        for (auto it = layers.begin(); it != layers.end(); ++it) {
            const Place layerPlace = member(place, it.key());
            const QByteArray name = it.key().toUtf8();
            auto row = std::find_if(s.layers.begin(), s.layers.end(), [&](const Layer& l) { return l.name == name; });
            if (row == s.layers.end())
                fail(layerPlace, QStringLiteral("no layer of this name in the job's layers"));
            readStepLayer(s, *row, objectAt(it.value(), layerPlace), layerPlace);
        }
    }
    // Called also when the step has no "layers", because component features come from the EDA data
    // alone.
    addComponentFeatures(s);
}

// Design properties are keyed by the names in designPropertyNames, and the position in that table
// is the index into designValue and designValid.
void JobReader::readDesignProperties(Step& s, const QJsonValue& v, const Place& at)
{
    const QJsonObject o = objectAt(v, at);
    for (auto it = o.begin(); it != o.end(); ++it) {
        const Place place = member(at, it.key());
        int id = -1;
        for (int i = 0; i < KBN_DESIGN_PROPERTIES; ++i)
            if (it.key() == QLatin1String(designPropertyNames[i]))
                id = i;
        if (id < 0)
            fail(place, QStringLiteral("not a design property of the host"));
        // A null is accepted as "not set": designValid is left untouched, and so is the value. The
        // name is still checked first, so a misspelt property fails even with null.
        if (it.value().isNull())
            continue;
        // A ratio is a plain number without units. Others are texts such as "5mil", which are read
        // as 0.005 inch and then stored multiplied by PixPerInch.
        if (designPropertyIsRatio(id)) {
            s.designValue[id] = numberAt(it.value(), place);
        } else {
            s.designValue[id] = lengthAt(it.value(), place) * PixPerInch;
        }
        s.designValid[id] = true;
    }
}

double JobReader::lengthAt(const QJsonValue& v, const Place& at) const
{
    // The unit is mandatory and the number may have a sign, a fraction and an exponent: "5mil",
    // "-0.2 mm" and ".5inch" match, while "5" and "5.mm" do not.
    static const QRegularExpression re(
        QStringLiteral("^\\s*([-+]?[0-9]*\\.?[0-9]+(?:[eE][-+]?[0-9]+)?)\\s*(inch|mm|mil|micron)\\s*$"));
    const QString text = textAt(v, at);
    const auto match = re.match(text);
    if (!match.hasMatch())
        fail(at, QStringLiteral("%1 is not a distance with its units (inch, mm, mil or micron), e.g. \"5mil\"")
                     .arg(quoted(text)));
    const double number = match.captured(1).toDouble();
    const QString unit = match.captured(2);
    // The expression lets only four units through, so the last branch can stand for micron without
    // a test. The codes are those of the Units table, and 0 as the target is inch.
    const int code = unit == "inch" ? 0 : unit == "mm" ? 1 : unit == "mil" ? 2 : 3;
    return convertLength(number, code, 0);
}

// Packages are read before components because a component refers to its package by index. Each
// component adds two linked records: itself in step.components and a feature on the component
// layer of its side. The layers of the step must already be set up.
void JobReader::readEda(StagedStep& s, const QJsonObject& o, const Place& at)
{
    allowKeys(o, {"packages", "components"}, at);
    s.hasEda = true;
    Step& step = s.step;
    if (o.contains(QLatin1String("packages"))) {
        const Place place = member(at, "packages");
        const QJsonArray list = arrayAt(o.value(QLatin1String("packages")), place);
        for (int i = 0; i < list.size(); ++i) {
            const Place pkgPlace = element(place, i);
            const QJsonObject p = objectAt(list[i], pkgPlace);
            allowKeys(p, {"name", "type", "pitch", "leads", "size"}, pkgPlace);
            Package pkg;
            pkg.name = nameAt(p, "name", pkgPlace, false);
            for (const auto& other : step.packages)
                if (other.name == pkg.name)
                    fail(member(pkgPlace, "name"),
                         QStringLiteral("%1 names two packages").arg(quoted(QString::fromUtf8(pkg.name))));
            if (p.contains(QLatin1String("type"))) {
                pkg.type = textAt(p.value(QLatin1String("type")), member(pkgPlace, "type")).toUtf8();
                if (pkg.type.size() >= KBN_VALUE_SIZE)
                    fail(member(pkgPlace, "type"), QStringLiteral("is longer than 63 characters"));
            }
            if (p.contains(QLatin1String("pitch"))) {
                // Scaled to inch at once. The sign test after it works equally well, since the
                // scale is positive.
                pkg.pitch = numberAt(p.value(QLatin1String("pitch")), member(pkgPlace, "pitch")) * mCoordScale;
                if (pkg.pitch < 0)
                    fail(member(pkgPlace, "pitch"), QStringLiteral("must not be negative"));
            }
            if (p.contains(QLatin1String("leads"))) {
                pkg.leads = integerAt(p.value(QLatin1String("leads")), member(pkgPlace, "leads"));
                if (pkg.leads < 0)
                    fail(member(pkgPlace, "leads"), QStringLiteral("must not be negative"));
            }
            if (p.contains(QLatin1String("size"))) {
                // pointAt is reused because a size is also a pair of numbers in the job's units.
                // It comes back in inch, with width first and length second.
                const auto size = pointAt(p.value(QLatin1String("size")), member(pkgPlace, "size"));
                if (size.first < 0 || size.second < 0)
                    fail(member(pkgPlace, "size"), QStringLiteral("must not be negative"));
                pkg.width = size.first;
                pkg.length = size.second;
            }
            step.packages.push_back(pkg);
        }
    }
    if (!o.contains(QLatin1String("components")))
        return;
    const Place place = member(at, "components");
    const QJsonArray list = arrayAt(o.value(QLatin1String("components")), place);
    for (int i = 0; i < list.size(); ++i) {
        const Place compPlace = element(place, i);
        const QJsonObject c = objectAt(list[i], compPlace);
        allowKeys(c, {"name", "package", "side", "at", "rotation", "height", "active", "attributes"}, compPlace);
        Component comp;
        comp.name = nameAt(c, "name", compPlace, false);
        // Both sides are searched, so a name is unique in the whole step. readFeature can
        // therefore find a component by name alone, without a side.
        for (const auto& side : step.components)
            for (const auto& other : side)
                if (other.name == comp.name)
                    fail(member(compPlace, "name"),
                         QStringLiteral("%1 names two components").arg(quoted(QString::fromUtf8(comp.name))));
        const QByteArray pkgName = requiredText(c, "package", compPlace).toUtf8();
        // Package names are unique, so at most one index matches. If none does, the package stays
        // negative and the test below reports it.
        for (size_t k = 0; k < step.packages.size(); ++k)
            if (step.packages[k].name == pkgName)
                comp.package = static_cast<int>(k);
        if (comp.package < 0)
            fail(member(compPlace, "package"),
                 QStringLiteral("no package named %1").arg(quoted(QString::fromUtf8(pkgName))));
        if (!c.contains(QLatin1String("side")))
            fail(member(compPlace, "side"), QStringLiteral("is missing"));
        const int side = choiceAt(c.value(QLatin1String("side")), member(compPlace, "side"), EdaSides);
        if (!c.contains(QLatin1String("at")))
            fail(member(compPlace, "at"), QStringLiteral("is missing"));
        const auto at2 = pointAt(c.value(QLatin1String("at")), member(compPlace, "at"));
        comp.x = at2.first;
        comp.y = at2.second;
        if (c.contains(QLatin1String("rotation"))) {
            comp.rotation = numberAt(c.value(QLatin1String("rotation")), member(compPlace, "rotation"));
            // The upper end is excluded so that each orientation has one form: 360 is refused and
            // must be written as 0.
            if (comp.rotation < 0 || comp.rotation >= 360)
                fail(member(compPlace, "rotation"), QStringLiteral("must lie in [0, 360)"));
        }
        if (c.contains(QLatin1String("height"))) {
            comp.height = numberAt(c.value(QLatin1String("height")), member(compPlace, "height")) * mCoordScale;
            if (comp.height < 0)
                fail(member(compPlace, "height"), QStringLiteral("must not be negative"));
        }
        if (c.contains(QLatin1String("active")))
            comp.active = boolAt(c.value(QLatin1String("active")), member(compPlace, "active"));
        // The component's feature on its component layer carries its attributes.
        const int layerSide = side == 0 ? KBN_SIDE_TOP : KBN_SIDE_BOTTOM;
        // Takes the first component layer on this side in matrix order. Without one the component
        // would have no feature to carry its attributes, so that is an error.
        auto compLayer = std::find_if(s.layers.begin(), s.layers.end(), [&](const Layer& l) {
            return l.type == KBN_LYR_COMPONENT && l.side == layerSide;
        });
        if (compLayer == s.layers.end())
            fail(member(compPlace, "side"), QStringLiteral("the job has no component layer on this side"));
        Feature f;
        f.type = KBN_FEAT_SURFACE;
        f.compSide = side;
        // Taken before the component is added below, so it is the index the component is about to
        // get.
        f.compIndex = static_cast<int>(step.components[side].size());
        // The texts of these values go to the component layer, the same layer that receives the
        // feature.
        if (c.contains(QLatin1String("attributes")))
            f.values = readFeatureValues(c.value(QLatin1String("attributes")), member(compPlace, "attributes"),
                                         KBN_ENT_COMPONENT, *compLayer);
        // The back link from component to feature, again the size before the push. It has to be
        // set before comp is copied into the list.
        comp.layerFeature = static_cast<int>(compLayer->features.size());
        compLayer->features.push_back(f);
        step.components[side].push_back(comp);
    }
}

// Gives the features that readEda made their four outline points. On a component layer there are
// no others, as readStepLayer refuses "features" there, so compSide and compIndex are valid for
// each one.
void JobReader::addComponentFeatures(StagedStep& s)
{
    // The outline of each component's feature: its package body turned by its rotation.
    for (Layer& l : s.layers) {
        if (l.type != KBN_LYR_COMPONENT)
            continue;
        for (Feature& f : l.features) {
            const Component& c = s.step.components[f.compSide][static_cast<size_t>(f.compIndex)];
            const Package& p = s.step.packages[static_cast<size_t>(c.package)];
            const double a = c.rotation * Pi / 180.0;
            const double hw = p.width / 2;
            const double hl = p.length / 2;
            // The corners run in order round the body, centred on the component's position, so
            // consecutive points form its edges.
            const double corners[4][2] = {{-hw, -hl}, {hw, -hl}, {hw, hl}, {-hw, hl}};
            f.firstPoint = static_cast<int>(l.points.size() / 2);
            f.numPoints = 4;
            for (const auto& corner : corners) {
                // The usual rotation about the centre followed by the shift. At (0, 0) with width
                // 2, length 1 and 90 degrees, the corner (-1, -0.5) goes to x = 0.5 and y = -1.
                l.points.push_back(c.x + corner[0] * std::cos(a) - corner[1] * std::sin(a));
                l.points.push_back(c.y + corner[0] * std::sin(a) + corner[1] * std::cos(a));
            }
        }
    }
}

// Handles what one step says about one layer. The layer arrives already filled from its matrix
// row, so both members are optional and an empty object changes nothing.
void JobReader::readStepLayer(StagedStep& s, Layer& l, const QJsonObject& o, const Place& at)
{
    allowKeys(o, {"attributes", "features"}, at);
    if (o.contains(QLatin1String("attributes"))) {
        // The step's own values replace those of the job's layer row.
        for (const Value& v :
             readValues(o.value(QLatin1String("attributes")), member(at, "attributes"), KBN_ENT_LAYER)) {
            // Matched by attribute number. An attribute the row does not have is added, one it has
            // is overwritten, and the rest of the row's values remain.
            auto same = std::find_if(l.values.begin(), l.values.end(), [&](const Value& x) { return x.num == v.num; });
            if (same != l.values.end())
                *same = v;
            else
                l.values.push_back(v);
        }
    }
    if (!o.contains(QLatin1String("features")))
        return;
    const Place place = member(at, "features");
    // Such features are already present by now, made by readEda. Further ones would have no
    // component behind them, which addComponentFeatures depends on.
    if (l.type == KBN_LYR_COMPONENT)
        fail(place, QStringLiteral("the features of a component layer come from the step's components"));
    const QJsonArray list = arrayAt(o.value(QLatin1String("features")), place);
    l.features.reserve(static_cast<size_t>(list.size()));
    for (int i = 0; i < list.size(); ++i) {
        const Place featurePlace = element(place, i);
        readFeature(s, l, objectAt(list[i], featurePlace), featurePlace);
    }
}

// The one place where coordinate pairs are scaled, so callers must not scale the result again.
std::pair<double, double> JobReader::pointAt(const QJsonValue& v, const Place& at) const
{
    // Done before the type check without harm: toArray() gives an empty array for any other type,
    // and the condition below then reports it.
    const QJsonArray pair = v.toArray();
    if (!v.isArray() || pair.size() != 2 || !pair[0].isDouble() || !pair[1].isDouble())
        fail(at, QStringLiteral("must be a pair of numbers [x, y]"));
    return {pair[0].toDouble() * mCoordScale, pair[1].toDouble() * mCoordScale};
}

// Returns the index of a symbol in the step's table and adds it on first use. Features of all
// layers in the step share the table, so a name is parsed and checked once per step.
int JobReader::symbolOf(Step& s, const QJsonObject& o, const Place& at)
{
    const Place place = member(at, "symbol");
    const QString name = requiredText(o, "symbol", at);
    const QByteArray key = name.toUtf8();
    // Only names that passed every check are in the index, so a hit needs no further validation.
    auto known = s.symbolIndex.constFind(key);
    if (known != s.symbolIndex.constEnd())
        return known.value();
    // Standard symbols: sizes in mil (inch jobs) or micron (mm jobs).
    static const QRegularExpression re(
        QStringLiteral("^(r|s|rect|oval|donut_r)([0-9]*\\.?[0-9]+)(?:x([0-9]*\\.?[0-9]+))?$"));
    const auto match = re.match(name);
    if (!match.hasMatch() || key.size() >= KBN_NAME_SIZE)
        fail(place,
             QStringLiteral("%1 is not a standard symbol (r<d>, s<d>, rect<w>x<h>, oval<w>x<h>, donut_r<od>x<id>)")
                 .arg(quoted(name)));
    Symbol sym;
    sym.name = key;
    const QString form = match.captured(1);
    const bool twoSizes = !match.captured(3).isEmpty();
    const double a = match.captured(2).toDouble() * mSymbolScale;
    const double b = twoSizes ? match.captured(3).toDouble() * mSymbolScale : a;
    // The expression alone would let "r10x20" and "rect10" pass. Comparing the sizes needed with
    // the sizes given refuses both.
    const bool needsTwo = form == "rect" || form == "oval" || form == "donut_r";
    if (needsTwo != twoSizes)
        fail(place,
             QStringLiteral("%1 is not a standard symbol (r<d>, s<d>, rect<w>x<h>, oval<w>x<h>, donut_r<od>x<id>)")
                 .arg(quoted(name)));
    // Sizes of zero match the expression and are refused here. A donut also needs its hole smaller
    // than its outside, so donut_r10x10 fails.
    if (a <= 0 || b <= 0 || (form == "donut_r" && b >= a))
        fail(place, QStringLiteral("%1 has no size").arg(quoted(name)));
    sym.shape = form == "r"      ? SymRound
                : form == "s"    ? SymSquare
                : form == "rect" ? SymRect
                : form == "oval" ? SymOval
                                 : SymDonut;
    sym.width = a;
    // A donut is as high as it is wide, both being the outer size. The size of its hole is not put
    // in height and remains readable in the name.
    sym.height = form == "donut_r" ? a : b;
    // Index first and then the push, so the stored number is the position the symbol takes. In an
    // empty table it stores 0, and the return value 1 - 1 = 0 agrees.
    s.symbolIndex.insert(key, static_cast<int>(s.symbols.size()));
    s.symbols.push_back(sym);
    return static_cast<int>(s.symbols.size()) - 1;
}

// Reads one feature and appends it to the layer as the last act. The type is read before the keys
// are checked, because which keys are allowed depends on it: a pad has "at", a line has "from" and
// "to", and a surface has no symbol.
void JobReader::readFeature(StagedStep& s, Layer& l, const QJsonObject& o, const Place& at)
{
    if (!o.contains(QLatin1String("type")))
        fail(member(at, "type"), QStringLiteral("is missing"));
    Feature f;
    f.type = static_cast<quint8>(choiceAt(o.value(QLatin1String("type")), member(at, "type"), FeatureTypes));
    switch (f.type) {
    case KBN_FEAT_PAD:
        allowKeys(o, {"type", "symbol", "at", "negative", "net", "component", "attributes"}, at);
        break;
    case KBN_FEAT_LINE:
        allowKeys(o, {"type", "symbol", "from", "to", "negative", "net", "component", "attributes"}, at);
        break;
    case KBN_FEAT_ARC:
        allowKeys(o,
                  {"type", "symbol", "from", "to", "center", "clockwise", "negative", "net", "component", "attributes"},
                  at);
        break;
    // Surfaces, the one type left in FeatureTypes.
    default:
        allowKeys(o, {"type", "points", "negative", "net", "component", "attributes"}, at);
        break;
    }
    // Used for points that the type cannot do without, so a missing one is an error here.
    auto point = [&](const char* key) {
        if (!o.contains(QLatin1String(key)))
            fail(member(at, key), QStringLiteral("is missing"));
        return pointAt(o.value(QLatin1String(key)), member(at, key));
    };
    if (f.type == KBN_FEAT_SURFACE) {
        const Place place = member(at, "points");
        if (!o.contains(QLatin1String("points")))
            fail(place, QStringLiteral("is missing"));
        const QJsonArray points = arrayAt(o.value(QLatin1String("points")), place);
        if (points.size() < 3)
            fail(place, QStringLiteral("a surface needs at least three points"));
        // The layer keeps the points of its features in one flat list of x and y, so the count of
        // points is half its size. With 8 numbers present, the next surface starts at point 4.
        f.firstPoint = static_cast<int>(l.points.size() / 2);
        f.numPoints = points.size();
        for (int i = 0; i < points.size(); ++i) {
            const auto p = pointAt(points[i], element(place, i));
            l.points.push_back(p.first);
            l.points.push_back(p.second);
        }
    } else {
        // All types but the surface are drawn with a symbol, so a missing one fails inside
        // symbolOf.
        f.symbol = symbolOf(s.step, o, at);
        if (f.type == KBN_FEAT_PAD) {
            const auto p = point("at");
            f.x1 = p.first;
            f.y1 = p.second;
        } else {
            const auto a = point("from");
            const auto b = point("to");
            f.x1 = a.first;
            f.y1 = a.second;
            f.x2 = b.first;
            f.y2 = b.second;
            if (f.type == KBN_FEAT_ARC) {
                const auto c = point("center");
                f.xc = c.first;
                f.yc = c.second;
                // The direction is optional and keeps the default of Feature when it is not given.
                if (o.contains(QLatin1String("clockwise")))
                    f.clockwise = boolAt(o.value(QLatin1String("clockwise")), member(at, "clockwise"));
            }
        }
    }
    if (o.contains(QLatin1String("negative")))
        f.negative = boolAt(o.value(QLatin1String("negative")), member(at, "negative"));
    if (o.contains(QLatin1String("net"))) {
        const QByteArray net = textAt(o.value(QLatin1String("net")), member(at, "net")).toUtf8();
        // Nets have to be listed in the step beforehand; a name that is not found is an error and
        // does not create a net.
        f.net = s.step.netIndex.value(net, -1);
        if (f.net < 0)
            fail(member(at, "net"),
                 QStringLiteral("%1 is not one of the step's nets").arg(quoted(QString::fromUtf8(net))));
    }
    if (o.contains(QLatin1String("component"))) {
        const QByteArray name = textAt(o.value(QLatin1String("component")), member(at, "component")).toUtf8();
        // The search does not stop at a hit, which is harmless because readEda made component
        // names unique over both sides.
        for (int side = 0; side < 2; ++side)
            for (size_t i = 0; i < s.step.components[side].size(); ++i)
                if (s.step.components[side][i].name == name) {
                    f.compSide = side;
                    f.compIndex = static_cast<int>(i);
                }
        // Relies on compIndex being negative in a new Feature, so a name without a match leaves it
        // that way.
        if (f.compIndex < 0)
            fail(member(at, "component"),
                 QStringLiteral("%1 is not one of the step's components").arg(quoted(QString::fromUtf8(name))));
    }
    if (o.contains(QLatin1String("attributes")))
        f.values =
            readFeatureValues(o.value(QLatin1String("attributes")), member(at, "attributes"), KBN_ENT_FEATURE, l);
    l.features.push_back(std::move(f));
}

// Moves the staged data into the model and returns the id of the new job. The feature count is
// checked before the first change, since a LoadError thrown later would leave part of the job
// behind. Definitions are added before the job, and each parent entity before its children,
// because children need its id.
int JobReader::commit()
{
    Model& m = mModel;
    // Feature ids must stay below INT_MAX.
    long long features = 0;
    for (const auto& s : mSteps)
        for (const auto& l : s.layers)
            features += static_cast<long long>(l.features.size());
    // Summed in long long so that the test itself cannot overflow.
    if (static_cast<long long>(m.nextFeatureId) + features >= INT_MAX)
        fail("steps", QStringLiteral("too many features for the model"));

    for (auto& def : mNewAttrs) {
        // The name and number are read before the move, which leaves def empty. The order of this
        // loop is what makes each number assigned while reading equal to the index in m.attrs.
        m.attrByName.insert(QByteArray(def->rec.name), def->rec.num);
        m.attrs.push_back(std::move(def));
        m.attrs.back()->bindOptions();
    }
    for (auto& def : mNewSummary) {
        // The size before the push is the index the definition will have.
        m.summaryByName.insert(def->name, static_cast<int>(m.summaryDefs.size()));
        m.summaryDefs.push_back(std::move(def));
    }

    auto job = std::make_unique<Job>(std::move(mJob));
    // Sized after the new definitions were appended, so each number in mAttrNumbers is a valid
    // index.
    job->carried.assign(m.attrs.size(), false);
    for (int num : mAttrNumbers)
        job->carried[static_cast<size_t>(num)] = true;
    // The current size of m.jobs is passed because the job is pushed only afterwards and will then
    // have that index. Steps and layers follow the same pattern, so the pushes must stay behind
    // their addEntity calls.
    job->id = m.addEntity(KBN_KIND_JOB, -1, static_cast<int>(m.jobs.size()), job->name);
    job->layerList = m.addEntity(KBN_KIND_LAYER_LIST, job->id, static_cast<int>(m.jobs.size()), job->name);
    // Kept because the move leaves job empty. The object stays at the same address in m.jobs, and
    // its step ids are still to be filled in.
    Job* j = job.get();
    m.jobs.push_back(std::move(job));

    for (auto& staged : mSteps) {
        auto step = std::make_unique<Step>(std::move(staged.step));
        step->job = j->id;
        step->id = m.addEntity(KBN_KIND_STEP, j->id, static_cast<int>(m.steps.size()), step->name);
        j->steps.push_back(step->id);
        for (Layer& stagedLayer : staged.layers) {
            auto layer = std::make_unique<Layer>(std::move(stagedLayer));
            layer->step = step->id;
            layer->id = m.addEntity(KBN_KIND_LAYER, step->id, static_cast<int>(m.layers.size()), layer->name);
            // Each layer takes a consecutive block of ids. If the next id is 1000 and the layer
            // has 3 features, it takes 1000 to 1002 and the next layer starts at 1003.
            layer->featureIdBase = m.nextFeatureId;
            // An empty layer gets a base but no range. It would otherwise share its start with the
            // next layer, and two ranges would begin at the same id.
            if (!layer->features.empty()) {
                m.featureRanges.emplace_back(m.nextFeatureId, layer->id);
                m.nextFeatureId += static_cast<int>(layer->features.size());
            }
            step->layers.push_back(layer->id);
            m.layers.push_back(std::move(layer));
        }
        // Uses the same index as the step, as the step has not been pushed yet. The EDA entity
        // thus refers to the step that holds the data.
        if (staged.hasEda)
            step->eda = m.addEntity(KBN_KIND_EDA, step->id, static_cast<int>(m.steps.size()), step->name);
        m.steps.push_back(std::move(step));
    }
    // Comes after the last change to the entities, so that it sees the finished job.
    publishTable();
    return j->id;
}

// Translates a byte offset into a line and column, both counted from 1. For the text "{\n  x" and
// offset 4, the newline at 1 sets the line to 2 and the start to 2, so the column is 4 - 2 + 1 =
// 3.
int lineOf(const QByteArray& text, int offset, int* column)
{
    int line = 1;
    int start = 0;
    // The second bound guards against an offset beyond the end of the text.
    for (int i = 0; i < offset && i < text.size(); ++i)
        if (text[i] == '\n') {
            ++line;
            start = i + 1;
        }
    *column = offset - start + 1;
    return line;
}

} // namespace

// The entry point. It returns true with the id of the new job, or false with a message that starts
// with the source name. On failure jobId is not written, and both output pointers may be null.
bool loadJob(const QByteArray& json, const QString& source, int* jobId, QString* error)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    // Malformed JSON has no place in the structure yet, so the message gives line and column
    // instead, as in "source:2:3: ...".
    if (parseError.error != QJsonParseError::NoError) {
        if (error) {
            int column = 0;
            const int line = lineOf(json, parseError.offset, &column);
            *error = QStringLiteral("%1:%2:%3: %4").arg(source).arg(line).arg(column).arg(parseError.errorString());
        }
        return false;
    }
    try {
        if (!doc.isObject())
            fail(Top, QStringLiteral("the description must be a JSON object"));
        // The reader lives inside the try block, so when a check fails its staged data is released
        // before the handler runs.
        JobReader reader(model());
        reader.read(doc.object());
        // Reached only if read() accepted the whole description, as any failure leaves by
        // exception.
        const int id = reader.commit();
        if (jobId)
            *jobId = id;
        return true;
    } catch (const LoadError& e) {
        // An empty place means the description as a whole, so it is left out and no stray
        // separator appears. Otherwise the message reads like "source: steps[0].name: is missing".
        if (error)
            *error = e.place.isEmpty() ? QStringLiteral("%1: %2").arg(source, e.message)
                                       : QStringLiteral("%1: %2: %3").arg(source, e.place, e.message);
        return false;
    }
}

} // namespace kbn
