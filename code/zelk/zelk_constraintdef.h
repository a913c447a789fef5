// Constraint definitions: what every classification set shares about a constraint (name,
// group, texts, value type, default, options, bounds, tolerances, action, its place in the
// Group/Parent/Leaf tree), read once from "ConstraintDefSet.xml"; display names and descriptions
// can be replaced per language by ".str" files.
#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include "zelk_categorydef.h"
#include "zelk_entities.h"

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

    IConstraintDef* get(const QString& name) const { return mDefinitions.value(name, nullptr); }
    IConstraintDef* getById(quint32 id) const { return mById.value(id, nullptr); }
    bool contains(const QString& name) const { return mDefinitions.contains(name); }
    // Registers a definition under the tree rules. A definition that reached the name index is
    // owned by the set from then on, even when the id index refuses it (see owns).
    bool append(IConstraintDef* definition);
    // Takes the name out of the name index only: the definition stays alive and reachable by
    // its id, in the group members and among its Parent's children.
    bool remove(const QString& name);
    bool owns(const IConstraintDef* definition) const { return mOwned.contains(definition); }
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
    QStringList mGroupNames;
    QMap<QString, QStringList> mGroupMembers;
    QHash<quint32, IConstraintDef*> mById;
    QSet<const IConstraintDef*> mOwned;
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
