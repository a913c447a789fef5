// Constraint definitions: what every classification set shares about a constraint (name,
// group, texts, value type, default, options, bounds, tolerances, action, its place in the
// Group/Parent/Leaf tree), read once from "ConstraintDefSet.xml"; display names and descriptions
// can be replaced per language by ".str" files. Then the constraint values of a classification
// set: rule records keyed by factor values and the rule set that reads and writes "RuleSet.xml".
// The rule key and its value cache (zelk_rulekey.h), the rule store (zelk_rulestore.h) and the
// editing of a constraint's affecting factors with the rule maintenance on option changes
// (zelk_rulehandlers.h) are in files of their own, which this header includes.
#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "UnitsSensitiveEntity.h"
#include "zelk_categorydef.h"
#include "zelk_entities.h"
#include "zelk_rulehandlers.h"
#include "zelk_rulekey.h"
#include "zelk_rulestore.h"
#include "zelk_storage.h"

namespace pugi {
class xml_node;
}

namespace UlmarGenerics {
class XmlHelper;
namespace Properties {
class BaseProperty;
}
} // namespace UlmarGenerics

namespace ZELK {

// Names beginning with ".red" or ".green" (any case) mark the boolean threshold constraints.
bool isRedConstraintName(const QString& name);
bool isGreenConstraintName(const QString& name);

// While one lives, the display-name and description files of the language folder are looked
// for in a listing of their folders made once, not file by file: for a caller that asks for the
// texts of thousands of constraints at once (a tree of them). A file's text is read as always.
class LanguageTextBatch {
public:
    LanguageTextBatch();
    ~LanguageTextBatch();
    LanguageTextBatch(const LanguageTextBatch&) = delete;
    LanguageTextBatch& operator=(const LanguageTextBatch&) = delete;
};

// The constraints whose rules the option maintenance rebuilt, for the constraints editor;
// process-wide, empty at start.
QStringList& optionChangedConstraints();

class IConstraintDef {
public:
    // The value record of one definition, held by value inside it.
    class data;
    using Data = class data;

    virtual ~IConstraintDef();
    virtual bool isEqual(IConstraintDef* other) = 0;
    virtual Data* data() = 0;
    virtual int readFromXML(UlmarGenerics::XmlHelper& xml) = 0;
    virtual int writeToXML(UlmarGenerics::XmlHelper& xml) = 0;
    virtual const QList<IConstraintDef*>& getChildren() = 0;
};

class IConstraintDef::data {
public:
    data();
    virtual ~data();
    data(const data&) = default;
    data& operator=(const data&) = default;

    virtual QString& name();
    virtual QString& group();
    virtual void setId(quint32 id);
    virtual quint32 getId() const;
    virtual QString& displayName();
    // The ".str" text of the language folder when there is one, else the stored text.
    virtual QString getDisplayName() const;
    virtual QString& actionId();
    virtual double getPlusTolerance() const;
    virtual double& plusTolerance();
    virtual void setPlusTolerance(double tolerance);
    virtual double getMinusTolerance() const;
    virtual double& minusTolerance();
    virtual void setMinusTolerance(double tolerance);
    // Split at "|", empty parts kept: an empty text gives one empty entry.
    virtual QStringList getOptions() const;
    virtual QString& options();
    virtual QString& valueTypeName();
    virtual double getMin() const;
    virtual double& min();
    virtual double getMax() const;
    virtual double& max();
    virtual QString& defaultValue();
    virtual QString getDescription() const;
    virtual QString& description();
    virtual QString& constraintTypeName();
    virtual void setValueType(int type);
    virtual int getValueType() const;
    virtual int getConstraintType() const;
    virtual void setConstraintType(int type);
    virtual void setAvailable(bool available);
    virtual bool isAvailable() const;
    virtual void setAffectingFactors(const QStringList& factors);
    virtual QStringList& affectingFactors();

private:
    QString mName;
    quint32 mId = 0;
    QString mGroup;
    QString mDisplayName;
    QString mDescription;
    QString mConstraintTypeName;
    QString mValueTypeName;
    QString mDefaultValue;
    QString mActionID;
    QString mOptions;
    double mMin = 0.0;
    double mMax = 0.0;
    double mPlusToleranceInPercentage = 0.0;
    double mMinusToleranceInPercentage = 0.0;
    int mConstraintType = ConstraintType::Unknown;
    int mValueType = -1;
    QStringList mAffectingFactors;
    bool mAvailable = false;
};

// A Group or Leaf definition; every definition is first read as one.
class ConstraintDef : public IConstraintDef, public BaseEntity {
public:
    ConstraintDef();
    ~ConstraintDef() override;

    // Same name, localized texts, value type, default, action, tolerances and constraint type.
    bool isEqual(IConstraintDef* other) override;
    Data* data() override { return &mData; }
    int readFromXML(UlmarGenerics::XmlHelper& xml) override;
    int writeToXML(UlmarGenerics::XmlHelper& xml) override;
    const QList<IConstraintDef*>& getChildren() override;
    // The thirteen stored properties; the caller owns them.
    void getProperties(QList<UlmarGenerics::Properties::BaseProperty*>& properties) override;

private:
    Data mData;
};

// A definition with children (its Leaves, which it does not own).
class ConstraintDefParent : public IConstraintDef, public BaseEntity {
public:
    explicit ConstraintDefParent(ConstraintDef& source);
    ~ConstraintDefParent() override;

    bool isEqual(IConstraintDef* other) override;
    Data* data() override { return &mData; }
    // A Parent is never read or written as itself: both answer 1.
    int readFromXML(UlmarGenerics::XmlHelper& xml) override;
    int writeToXML(UlmarGenerics::XmlHelper& xml) override;
    const QList<IConstraintDef*>& getChildren() override { return mChildren; }
    // Ignores null and a child already registered.
    void addChild(IConstraintDef* child);

private:
    Data mData;
    QList<IConstraintDef*> mChildren;
};

// The storage of the set: the definitions by name (owned) and by id, the group names and the
// members under each group or Parent name.
class ConstraintDefSetData {
public:
    ConstraintDefSetData();
    virtual ~ConstraintDefSetData();
    ConstraintDefSetData(const ConstraintDefSetData&) = delete;
    ConstraintDefSetData& operator=(const ConstraintDefSetData&) = delete;

    IConstraintDef* get(const QString& name) const { return mByName.value(name, nullptr); }
    IConstraintDef* getById(quint32 id) const { return mById.value(id, nullptr); }
    bool contains(const QString& name) const { return mByName.contains(name); }
    // Registers a definition under the tree rules. A definition that reached the name index is
    // owned by the set from then on, even when the id index refuses it (see owns).
    bool append(IConstraintDef* definition);
    // Takes the name out of the name index only: the definition stays alive and reachable by
    // its id, in the group members and among its Parent's children.
    bool remove(const QString& name);
    bool owns(const IConstraintDef* definition) const { return mOwned.contains(definition); }
    // Deletes every definition and forgets the groups.
    void clear();
    // Localized display names in name order.
    QStringList getDisplayNames() const;
    QStringList getGroupConstraints(const QString& name) const { return mGroupMembers.value(name); }
    QStringList getGroupMembers(const QString& name) const { return mGroupMembers.value(name); }
    const QStringList& getGroupNames() const { return mGroupNames; }
    // 2 a Parent, 1 placed directly in a group, 0 placed under another definition; -1 (shown in
    // the error box) for a name without a definition.
    int getKind(const QString& name) const;
    // Adds the categories of the name: its own for kind 0, else those of its members, each once.
    virtual void collectCategories(const QString& name, QList<CategoryDef*>& list);
    // The attribute-assignment groups of the name's categories, each once.
    QStringList getDPRSGroups(const QString& name);
    // A definition without members gets the classifiers of its categories; the others none.
    // A missing category set is an assertion (InternalException 876001 to the caller).
    void updateAffectingFactors(CategoryDefSet* categorySet);
    // Available: a constraint that a category of a present action names, and a Parent with an
    // available child.
    void updateAvailability(CategoryDefSet* categorySet, DfmActionSet* actionSet);
    QMap<QString, IConstraintDef*> getDefinitionMap() const { return mDefinitions; }

private:
    void collectCategoriesOf(const QString& name, QList<CategoryDef*>& list, const CategoryDefSetData& categories,
                             QSet<QString>& expanded);

    QMap<QString, IConstraintDef*> mDefinitions;
    // The same by hash, for the lookups: a rule set's reading asks for its constraint some ten
    // times, and the names of a large set share long beginnings.
    QHash<QString, IConstraintDef*> mByName;
    QStringList mGroupNames;
    QMap<QString, QStringList> mGroupMembers;
    QHash<quint32, IConstraintDef*> mById;
    QSet<const IConstraintDef*> mOwned;
    bool mNamesRemoved = false;
};

class ConstraintDefSet : public TaggedBaseEntity {
public:
    ConstraintDefSet();
    ~ConstraintDefSet() override;
    ConstraintDefSet(const ConstraintDefSet&) = delete;
    ConstraintDefSet& operator=(const ConstraintDefSet&) = delete;

    // Reads the "Group" elements of the root element; the first definition of a name wins.
    int readFromXML(UlmarGenerics::XmlHelper& xml) override;
    int writeToXML(UlmarGenerics::XmlHelper& xml) override;

    virtual bool contains(const QString& name);
    virtual IConstraintDef* getById(quint32 id);
    virtual IConstraintDef* get(const QString& name);
    // Refuses null; otherwise the tree rules of the data.
    virtual bool append(IConstraintDef* definition);
    virtual bool remove(const QString& name);
    virtual QStringList getDisplayNames();
    virtual QStringList getGroupMembers(const QString& name);
    virtual QStringList getGroupConstraints(const QString& name);
    // One of the group names.
    virtual bool isGroup(const QString& name);
    // A name that heads members: a group name or a Parent.
    virtual bool isParent(const QString& name);
    // A definition placed under another definition (a Leaf under its Parent).
    virtual bool isUngrouped(const QString& name);
    virtual ConstraintDefSetData& data() { return mData; }
    // Empty when no definition has the name.
    virtual QStringList getDPRSGroups(const QString& name);

    // Reads one "Group" element.
    int readGroup(UlmarGenerics::XmlHelper& xml);
    // 2 step, 8 layer, -1 unknown or mixed among the constraint and its members.
    int getEntityType(const QString& name, CategoryDefSet* categorySet);
    // The range type of the constraint's categories, checked against its being boolean; -1
    // (failed checks shown in the error box) when undefined or unfit.
    int checkCategoryRange(const QString& name, CategoryDefSet* categorySet);

    // Display names of the constraints in optionChangedConstraints (through the facade's set).
    static QStringList getFilteredNames();
    static void clearFilteredNames();

private:
    ConstraintDefSetData mData;
};

} // namespace ZELK

namespace ZELK {

class RuleFileReader;

// ================================================================================================
// Rule records
// ================================================================================================

// One value of one constraint for one combination of factor values. The units are those of
// the value (5 until read).
class ConstraintRefData : public UlmarGenerics::UnitsSensitiveEntity {
public:
    explicit ConstraintRefData(ConstraintRefSet* ruleSet);
    // Copies everything; each factor reference is copied anew.
    ConstraintRefData(const ConstraintRefData& other);
    ConstraintRefData& operator=(const ConstraintRefData&) = delete;
    ~ConstraintRefData() override;

    // ---- Identity and value
    const QString& getName() const { return mName; }
    void setName(const QString& name) { mName = name; }
    void setConstraintDef(IConstraintDef* definition) { mConstraintDef = definition; }
    // The definition, looked up by name through the rule store on first use; null when unknown.
    IConstraintDef* getConstraintDef();
    QVariant getValue() const { return mValue; }
    const QString& getStoredValueText() const { return mValueText; }
    // A numeric constraint's value that reads as no number ("abc", an unexpanded entity): kept as
    // written, so that the editors show it and a save keeps it, and never taken for 0.
    bool hasValueThatIsNoNumber();
    // Whether a Boolean value's stored text is none of the words it is read by, nor a number.
    bool hasBooleanValueThatIsNoWord();
    // The names of the constraint's listed factors the rule holds no reference of.
    QStringList missingListedFactors() const;
    // Answers whether the value changed; unless quiet a change marks the constraint modified.
    bool setValue(const QString& text, bool quiet);
    // Throws when the definition is missing.
    bool getBoolValue();
    QString getValueText(int units, bool withUnitsLabel, int decimals);
    QString getDisplayValueText(int units) { return getValueText(units, true, 3); }
    void restorePreviousValue();
    bool applyPercentChanges(const QStringList& percentages);

    // ---- Factor references (owned, by the internal name of their factor)
    bool factorExist(const QString& name) const { return mFactors.contains(name); }
    FactorRef* getFactor(const QString& name) const { return mFactors.value(name, nullptr); }
    QList<FactorRef*> getFactors() const { return mFactors.values(); }
    // 1 when added (the record owns it then), 0 when refused (the caller keeps it).
    int appendFactor(FactorRef* reference, bool quiet);
    bool removeFactor(const QString& name);
    // New references with the factors' default values; 0 or 876001.
    int addFactors(const QStringList& names, ConstraintRef* rule);
    bool setFactorValue(const QString& name, const QString& oldText, const QString& newText);
    QVariant getFactorValue(const QString& name, int units);
    // The value a key is built from: the factor's value in the rule's units, none for a listed
    // factor the rule lacks.
    QVariant keyValueOf(const QString& name);
    QString getFactorValueText(const QString& name, int units);
    FactorDef* getFactorDef(const QString& name) const;
    bool hasValidFactors() const;
    int writeFactors(UlmarGenerics::XmlHelper& xml);

    // ---- Keys and order
    // In the order of the constraint's factor list, without the excluded names; the caller owns
    // the values.
    QList<FactorValue*> getFactorValues(const QStringList& excludedNames);
    KeyType getRuleKey(const QStringList& excludedNames = QStringList());
    quint32 computeRuleNumber();
    quint32 getRuleNumber() const { return mRuleNumber; }
    // Column 0 orders by value, column c by the c-th factor of the constraint's factor list.
    bool lessThan(ConstraintRefData& other, int column);

    // ---- Relations
    bool differsFromParent(ConstraintRef* rule);
    // Both look in the tables of this record's own rule set.
    bool has2DTable();
    TwoDTableData* get2DTable();

    // ---- State
    // Setting marks the named constraint (an empty name: the whole set) modified in the store.
    void setModified(const QString& constraintName, bool flag);
    void markSetModified(bool flag);
    bool isModified() const { return mModified; }

    // ---- Persistence: the attributes and "Factor" children of one "Rule" element.
    int readFromXML(UlmarGenerics::XmlHelper& xml, ConstraintRef* rule);
    // What readFromXML takes from the element's attributes, for a record made from a rule read
    // earlier: the units, then the value text and its value.
    void setReadValue(const QString& valueText, int units);
    // A reference read earlier, under its factor's internal name; the record owns it.
    void adoptReadFactor(const QString& internalName, FactorRef* reference)
    {
        mFactors.insert(internalName, reference);
    }

    ConstraintRefSet* getRuleSet() const { return mParent; }
    ConstraintRefSetData* store() const;

private:
    // The definition, or the assertion "(L_PTR(mConstraintDef))" (InternalException).
    IConstraintDef* requireDefinition(const char* condition);
    int readFactor(UlmarGenerics::XmlHelper& xml, ConstraintRef* rule);

    QString mName;
    QString mValueText;
    QMap<QString, FactorRef*> mFactors;
    IConstraintDef* mConstraintDef = nullptr;
    ConstraintRefSet* mParent;
    QVariant mValue;
    QVariant mPreviousValue;
    bool mModified = false;
    quint32 mRuleNumber = 0;
};

// The persistent rule: owns exactly one record.
class ConstraintRef : public BaseEntity {
public:
    explicit ConstraintRef(ConstraintRefSet* ruleSet);
    ConstraintRef(const ConstraintRef& other);
    ConstraintRef& operator=(const ConstraintRef&) = delete;

    // Reads the current "Rule" element into the record.
    int readFromXML(UlmarGenerics::XmlHelper& xml) override;
    // The rule set writes the element's attributes; nothing here.
    int writeToXML(UlmarGenerics::XmlHelper& xml) override;
    ~ConstraintRef() override;
    // Rule numbers compared as signed 32-bit numbers.
    virtual bool isBefore(const ConstraintRef* other) const;
    virtual int writeFactors(UlmarGenerics::XmlHelper& xml);
    virtual bool differsFromParent();
    virtual ConstraintRefData* data() { return &mData; }
    virtual bool isModified() const { return mData.isModified(); }
    virtual bool lessThan(ConstraintRef* other, int column);
    virtual int addFactors(const QStringList& factorNames);

    // "mRefName" and "mValue", copies bound to nothing.
    void getProperties(QList<UlmarGenerics::Properties::BaseProperty*>& properties) override;

    const ConstraintRefData* data() const { return &mData; }

private:
    ConstraintRefData mData;
};

// ================================================================================================
// The rule set
// ================================================================================================

// The header of the set files: ADM_DB, Pyxo, then the property node with "mName" and
// "mUnitsType" of the store.
int writeSetProperties(ConstraintRefSetData* store, UlmarGenerics::XmlHelper& xml);
// The same header with the name and units texts given.
int writeSetHeader(UlmarGenerics::XmlHelper& xml, QString name, QString units);

// The rules of one classification set as the file "RuleSet.xml" holds them.
class ConstraintRefSet : public QObject,
                         public UlmarGenerics::UnitsSensitiveEntity,
                         public TaggedBaseEntity,
                         public DocumentReader {
    Q_OBJECT
public:
    // The store is made with the three definition sets and the units text "Imperial".
    ConstraintRefSet(FactorDefSet* factorDefs, ConstraintDefSet* constraintDefs, CategoryDefSet* categoryDefs);
    ~ConstraintRefSet() override;
    ConstraintRefSet(const ConstraintRefSet&) = delete;
    ConstraintRefSet& operator=(const ConstraintRefSet&) = delete;

    // Through the walk every rule is read as a record; from the module's own parse of the file
    // (as the storage functions read it) the rules go straight into the store.
    int readFromXML(UlmarGenerics::XmlHelper& xml) override;
    int readFromDocument(XmlDocument& document) override;
    int writeToXML(UlmarGenerics::XmlHelper& xml) override;
    // "mName" and "mUnitsType" with the store's texts.
    void getProperties(QList<UlmarGenerics::Properties::BaseProperty*>& properties) override;
    using UlmarGenerics::UnitsSensitiveEntity::getProperties;

    // Brings the rules of every constraint that depends on the factor in line with its new
    // options (renamed, added and removed options; keys and tables follow).
    virtual int updateFactorOptions(const QString& factorName, const QStringList& newOptions);

    virtual void copyFrom(ConstraintRefSet* other);
    virtual void addFactor(const QString& constraint, const QString& factor, bool quiet = false);
    virtual int addFactors(const QString& constraint, const QStringList& factors);
    virtual void removeFactor(const QString& constraint, const QString& factor);
    virtual int getConstraintCount() const;
    virtual bool setRuleValue(ConstraintRef* rule, const QString& valueText, bool markChanged);
    virtual void sortRules(QList<ConstraintRef*>& rules);
    virtual ConstraintRefSetData* data() const { return mData.data(); }
    virtual ConstraintRefSet* clone() const;
    virtual void assign(ConstraintRefSet* other);
    virtual int readRulesSet(UlmarGenerics::XmlHelper& xml);
    virtual int skipRulesSet(const QString& constraintName, UlmarGenerics::XmlHelper& xml);
    virtual int writeRulesSet(UlmarGenerics::XmlHelper& xml, const QString& constraintName);
    virtual void sortRulesByColumn(int column, int direction, QList<ConstraintRef*>& rules);
    virtual int readThreshold(UlmarGenerics::XmlHelper& xml, const char* attributeName, const QString& constraintName,
                              double& value);

    // The key of a constraint and factor values (in the order of its factor list) in units.
    KeyType makeRuleKey(const QString& constraintName, const QList<FactorValue*>& factorValues, int units);

public slots:
    // The technology type list of the classification set signals a changed option list here.
    void onFactorChanged(QString& factorName, QStringList& optList);

private:
    struct WithoutStore {};
    explicit ConstraintRefSet(WithoutStore);
    int readSetElements(UlmarGenerics::XmlHelper& xml);
    int readDocumentElements(XmlDocument& document);
    // The set's name and units as its "Properties" element gives them.
    int readSetHeader(const QString& nameText, const QString& unitsText);
    // A "ConstraintRulesSet" element of the document, the place-th element below the root.
    int readRulesElement(XmlDocument& document, pugi::xml_node element, int place);
    // What both readings do with a constraint's factor list before its thresholds and rules;
    // read false when the constraint is ignored (logged).
    int startRulesSet(const QString& name, IConstraintDef* definition, QString listText, QStringList& appended,
                      bool& read);
    // addFactors with the constraint's definition already looked up (the reading has it).
    int addFactorsOf(const QString& constraint, const QStringList& factors, IConstraintDef* definition);
    // A threshold's text as a number; a text that is none is logged and gives the default.
    static void thresholdOf(const QString& text, const QString& constraintName, double& value);

    // The rules' reader of the document that readFromXML reads, for each readRulesSet.
    RuleFileReader* mReading = nullptr;

    QSharedPointer<ConstraintRefSetData> mData;
};

} // namespace ZELK
