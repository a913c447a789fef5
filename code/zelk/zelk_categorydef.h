// Category definitions: how one constraint is checked by one host analysis (the action that
// runs it, the layers it runs on, the classifiers that detail its values, the attribute-assignment
// groups it needs, its range type), read once from "CategoriesDefSet.xml".
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMultiMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

#include "UnitsSensitiveEntity.h"
#include "zelk_entities.h"

namespace UlmarGenerics {
class XmlHelper;
namespace Properties {
class BaseProperty;
}
} // namespace UlmarGenerics

struct KbnLayerFilter;

namespace ZELK {

class CategoryDefSet;
class ConstraintDefSet;
class ConstraintRefSet;
class DfmActionSet;

// A group of categories whose applicability to a step is decided by code, not by data.
class VirtualCategoryGroup {
public:
    VirtualCategoryGroup(const QString& name, const QStringList& names, const QStringList& shortNames);
    virtual ~VirtualCategoryGroup();
    VirtualCategoryGroup(const VirtualCategoryGroup&) = delete;
    VirtualCategoryGroup& operator=(const VirtualCategoryGroup&) = delete;

    // Whether the category runs on the step, given the current set's constraint rules.
    virtual bool isApplicable(const QString& categoryName, int stepId, ConstraintRefSet* refSet) = 0;
    virtual QString getName() const;
    // The first name list: category names.
    virtual QStringList getNames() const;
    // The second name list.
    virtual QStringList getShortNames() const;

protected:
    QString mName;
    QStringList mNames;
    QStringList mShortNames;
};

class IVirtualCategoryHandler {
public:
    virtual ~IVirtualCategoryHandler();
    virtual VirtualCategoryGroup* getGroupBySecondName(const QString& name) = 0;
    virtual VirtualCategoryGroup* getGroupByFirstName(const QString& name) = 0;
    virtual VirtualCategoryGroup* findGroup(const QString& groupName) = 0;
    virtual void addVirtualGroup(VirtualCategoryGroup* group) = 0;
};

// Finds the virtual group of a category name. Groups handed to it live for the rest of the
// process; the handler never destroys them.
class VirtualCategoryHandler : public IVirtualCategoryHandler {
public:
    VirtualCategoryGroup* getGroupBySecondName(const QString& name) override;
    VirtualCategoryGroup* getGroupByFirstName(const QString& name) override;
    // The first group, in the order of its second names, whose own name matches without regard
    // to case.
    VirtualCategoryGroup* findGroup(const QString& groupName) override;
    // Registered under every name of both lists; a name registered again keeps the later group.
    void addVirtualGroup(VirtualCategoryGroup* group) override;

private:
    QMap<QString, VirtualCategoryGroup*> mBySecondName;
    QMap<QString, VirtualCategoryGroup*> mByFirstName;
};

// The record of one category.
class CategoryDefData : public UlmarGenerics::UnitsSensitiveEntity, public BaseEntity {
public:
    enum RangeType {
        Undefined = -1,
        Increasing = 0, // measured values
        Decreasing = 1,
        all_red = 2, // the boolean ".red" / ".green" constraints
        all_blue = 3,
    };

    CategoryDefData();
    ~CategoryDefData() override;

    int readFromXML(UlmarGenerics::XmlHelper& xml) override;
    int writeToXML(UlmarGenerics::XmlHelper& xml) override;
    using UlmarGenerics::UnitsSensitiveEntity::getProperties;
    // The thirteen stored properties; the caller owns them.
    void getProperties(QList<UlmarGenerics::Properties::BaseProperty*>& properties) override;

    QString getName() const { return mName; }
    QString getDisplayName() const { return mDisplayName; }
    QString getDescription() const { return mDesc; }
    QString getActionId() const { return mActionID; }
    QString getConstraintRefName() const { return mConstraintRefName; }
    QString getRangeTypeName() const { return mRangeTypeName; }
    double getDefaultValue() const { return mDefaultValue; }
    QString getTest() const { return mTest; }
    // The stored filter as read (normalised), without the action's fall-back.
    QString getStoredLayerFilter() const { return mLayerFilter; }
    // A classifier, or an empty text when it is exactly "None".
    QString getFirstClassifier() const;
    QString getSecondClassifier() const;
    QString getThirdClassifier() const;
    int getRangeType() const { return mRangeType; }
    // The groups split at "|"; "None" and an empty text give one empty entry.
    QStringList getDPRSGroups() const;
    // The stored filter, else the layers filter of the category's action. A missing action is
    // an assertion (InternalException 876001 to the caller).
    QString getLayerFilter() const;
    // Whether the filter accepts a layer of the step; every failure is shown and answers false.
    bool acceptsLayer(int layerId) const;
    // The filter text (empty: every layer) and the filter acceptsLayer checks a layer against,
    // worked out without a report: false where that fails (acceptsLayer then reports it).
    bool resolveLayerFilter(QString& text, KbnLayerFilter& filter) const;

    // ".type=signal;.side=top" becomes "type=signal&side=top": parts split at ";" lose a leading
    // "." when they hold "=", and are joined with "&".
    static QString normalizeLayerFilter(const QString& filter);
    // Range type of a name (any case), or the fallback for a name outside the four.
    static int rangeTypeFromName(const QString& name, int fallback);

private:
    QString mName;
    QString mDisplayName;
    QString mDesc;
    QString mActionID;
    QString mLayerFilter;
    QString mFirstClassifier;
    QString mSecondClassifier;
    QString mThirdClassifier;
    QString mDPRSGroups;
    QString mConstraintRefName;
    QString mRangeTypeName;
    double mDefaultValue = 0.0;
    QString mTest;
    int mRangeType = Increasing;
};

// One category; owns its record.
class CategoryDef {
public:
    CategoryDef();
    virtual ~CategoryDef();
    CategoryDef(const CategoryDef&) = delete;
    CategoryDef& operator=(const CategoryDef&) = delete;

    virtual int readFromXML(UlmarGenerics::XmlHelper& xml);
    virtual int writeToXML(UlmarGenerics::XmlHelper& xml);

    CategoryDefData& getData() { return *mData; }
    const CategoryDefData& getData() const { return *mData; }

private:
    std::unique_ptr<CategoryDefData> mData;
};

// The categories by name (names repeat; among equal names the one added last comes first),
// and the virtual category handler. Owns both.
class CategoryDefSetData {
public:
    CategoryDefSetData();
    virtual ~CategoryDefSetData();
    CategoryDefSetData(const CategoryDefSetData&) = delete;
    CategoryDefSetData& operator=(const CategoryDefSetData&) = delete;

    // Reads the "CategoryDef" elements of the root element.
    int readFromXML(UlmarGenerics::XmlHelper& xml);

    // Takes the category (owned from now on); refuses only null.
    bool append(CategoryDef* category);
    // exact: the categories of that name, the one added last first; otherwise every category
    // whose name contains the text (case-sensitive), in the set's order.
    QList<CategoryDef*> getCategories(const QString& name, bool exact) const;
    // Appends the categories that name the constraint exactly, each once; answers the list's size.
    int getCategoriesOfConstraint(const QString& constraintName, QList<CategoryDef*>& list) const;
    // Appends the classifiers of the constraint's categories (matched without regard to case),
    // without "*", "None" and repeats (compared without regard to case).
    void getClassifiersOfConstraint(const QString& constraintName, QStringList& list) const;
    // getClassifiersOfConstraint for many constraints: the categories are indexed once by their
    // constraint names instead of being searched for each constraint.
    class ClassifierIndex {
    public:
        explicit ClassifierIndex(const CategoryDefSetData& set);
        // What getClassifiersOfConstraint appends, in the same order.
        void appendClassifiers(const QString& constraintName, QStringList& list) const;

    private:
        std::vector<const CategoryDef*> mOrdered; // in the set's order
        // Positions in mOrdered by the lowercase of a constraint name that is all ASCII (where
        // that lowercase is exactly the comparison without regard to case); other names, which
        // may fold to ASCII, are compared one by one.
        QHash<QByteArray, std::vector<int>> mAscii;
        std::vector<int> mOthers;
    };
    // 2 (step) when the categories' actions run once per step, 8 (layer) otherwise, -1 when no
    // category names the constraint, an action is missing or there is no action set. Actions of
    // both kinds are an assertion (InternalException 876001 to the caller).
    int getEntityTypeOfConstraint(const QString& constraintName) const;
    // The range type of the constraint's categories; -1 when none or when they differ.
    int getRangeTypeOfConstraint(const QString& constraintName) const;
    // The constraints of the categories run by these actions, each once.
    QStringList getConstraintsOfActions(const QStringList& actionNames) const;

    void addVirtualGroup(VirtualCategoryGroup* group);
    IVirtualCategoryHandler* getVirtualCategoryHandler() const { return mHandler.get(); }
    QMultiMap<QString, CategoryDef*> getCategoryMap() const { return mCategories; }

private:
    QMultiMap<QString, CategoryDef*> mCategories;
    std::unique_ptr<VirtualCategoryHandler> mHandler;
};

class CategoryDefSet : public TaggedBaseEntity {
public:
    CategoryDefSet();
    ~CategoryDefSet() override;
    CategoryDefSet(const CategoryDefSet&) = delete;
    CategoryDefSet& operator=(const CategoryDefSet&) = delete;

    int readFromXML(UlmarGenerics::XmlHelper& xml) override;
    int writeToXML(UlmarGenerics::XmlHelper& xml) override;

    CategoryDefSetData& getData() { return *mData; }
    // Drops every category and virtual group: a read that starts again starts from an empty set.
    void clear();
    const CategoryDefSetData& getData() const { return *mData; }

private:
    std::unique_ptr<CategoryDefSetData> mData;
};

} // namespace ZELK
