// The kinds of factor definitions: the calculated kinds, the kinds read from the design
// (attribute, summary, area, detalization), and the built-in calculated factors the editors offer.
#pragma once

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "zelk_factordef.h"

namespace ZELK {

// ================================================================================================
// Calculated kinds
// ================================================================================================

// A factor computed from the job data by the host's job model.
class EntityCalculatedFactorDef : public FactorDef {
public:
    EntityCalculatedFactorDef(const QString& internalName, int valueType, int units, int entityType, bool isUserFactor,
                              int kind);
    explicit EntityCalculatedFactorDef(const FactorDef& src);
    EntityCalculatedFactorDef(const EntityCalculatedFactorDef&) = default;

    FactorDef* createConcrete() override = 0;
    QVariant evaluate(QVariant& value, int entityId, int units) override = 0;
    int getEntityType() override;
    // Fills the kind's fixed definition; called by the kind's name constructor.
    virtual void initDefinition() = 0;

protected:
    // The step of a step or layer id; -1 (after the error box) for any other entity.
    static int stepOfEntity(int entityId);
};

// The classification the technology evaluation chooses for the step.
class ClassificationTypeFactorDef : public EntityCalculatedFactorDef {
public:
    ClassificationTypeFactorDef();
    explicit ClassificationTypeFactorDef(const FactorDef& src);
    FactorDef* createConcrete() override;
    QVariant evaluate(QVariant& value, int entityId, int units) override;
    void initDefinition() override;
};

class LayerCountFactorDef : public EntityCalculatedFactorDef {
public:
    LayerCountFactorDef();
    explicit LayerCountFactorDef(const FactorDef& src);
    FactorDef* createConcrete() override;
    QVariant evaluate(QVariant& value, int entityId, int units) override;
    void initDefinition() override;
};

// The smallest ".copper_weight" of the step's copper layers, in oz/ft^2 (code 30).
class MinCopperWeightFactorDef : public EntityCalculatedFactorDef {
public:
    MinCopperWeightFactorDef();
    explicit MinCopperWeightFactorDef(const FactorDef& src);
    FactorDef* createConcrete() override;
    QVariant evaluate(QVariant& value, int entityId, int units) override;
    void initDefinition() override;
};

class LayerSideFactorDef : public EntityCalculatedFactorDef {
public:
    LayerSideFactorDef();
    explicit LayerSideFactorDef(const FactorDef& src);
    FactorDef* createConcrete() override;
    QVariant evaluate(QVariant& value, int entityId, int units) override;
    QVariant getDefaultValue(QVariant& value, int entityId, int units) override;
    void initDefinition() override;
};

class LayerPlatedFactorDef : public EntityCalculatedFactorDef {
public:
    LayerPlatedFactorDef();
    explicit LayerPlatedFactorDef(const FactorDef& src);
    FactorDef* createConcrete() override;
    QVariant evaluate(QVariant& value, int entityId, int units) override;
    QVariant getDefaultValue(QVariant& value, int entityId, int units) override;
    void initDefinition() override;
};

class DrillLayerTypeFactorDef : public EntityCalculatedFactorDef {
public:
    DrillLayerTypeFactorDef();
    explicit DrillLayerTypeFactorDef(const FactorDef& src);
    FactorDef* createConcrete() override;
    QVariant evaluate(QVariant& value, int entityId, int units) override;
    QVariant getDefaultValue(QVariant& value, int entityId, int units) override;
    void initDefinition() override;
};

// The host's current design centre; its options are the host's design centres.
class DesignCenterFactorDef : public EntityCalculatedFactorDef {
public:
    DesignCenterFactorDef();
    explicit DesignCenterFactorDef(const FactorDef& src);
    FactorDef* createConcrete() override;
    QVariant evaluate(QVariant& value, int entityId, int units) override;
    bool refreshOptions(const QStringList& values, bool replace) override;
    void initDefinition() override;
};

// One of the step's design properties (ids 0 to 37).
class StepPropertyFactorDef : public EntityCalculatedFactorDef {
public:
    StepPropertyFactorDef(const QString& internalName, int valueType, int units);
    explicit StepPropertyFactorDef(const FactorDef& src);
    StepPropertyFactorDef(const StepPropertyFactorDef&) = default;
    int propertyId() const { return mPropId; }

protected:
    // Reads the property; distances (in the host's pix) are converted into `units`, where 5
    // stands for the factor's own units.
    QVariant readProperty(int entityId, int units, bool isDistance);

    int mPropId = -1;
};

class DistStepPropertyFactorDef : public StepPropertyFactorDef {
public:
    explicit DistStepPropertyFactorDef(const QString& internalName);
    explicit DistStepPropertyFactorDef(const FactorDef& src);
    FactorDef* createConcrete() override;
    QVariant evaluate(QVariant& value, int entityId, int units) override;
    void initDefinition() override;
};

class RatioStepPropertyFactorDef : public StepPropertyFactorDef {
public:
    explicit RatioStepPropertyFactorDef(const QString& internalName);
    explicit RatioStepPropertyFactorDef(const FactorDef& src);
    FactorDef* createConcrete() override;
    QVariant evaluate(QVariant& value, int entityId, int units) override;
    void initDefinition() override;
};

// The layer's ".layer_hdi_type".
class StackupPositionFactorDef : public EntityCalculatedFactorDef {
public:
    StackupPositionFactorDef();
    explicit StackupPositionFactorDef(const FactorDef& src);
    FactorDef* createConcrete() override;
    QVariant evaluate(QVariant& value, int entityId, int units) override;
    QVariant getDefaultValue(QVariant& value, int entityId, int units) override;
    void initDefinition() override;
};

class SolderMaskTypeFactorDef : public EntityCalculatedFactorDef {
public:
    SolderMaskTypeFactorDef();
    explicit SolderMaskTypeFactorDef(const FactorDef& src);
    FactorDef* createConcrete() override;
    QVariant evaluate(QVariant& value, int entityId, int units) override;
    QVariant getDefaultValue(QVariant& value, int entityId, int units) override;
    void initDefinition() override;
};

// A new calculated factor of the kind that owns the name (case matters); null for any other
// name. The caller owns it.
EntityCalculatedFactorDef* createCalculatedFactor(const QString& name);
// The kind of that name as a copy of a definition read from a file; "PMC" and unknown names
// give null.
EntityCalculatedFactorDef* createCalculatedFactor(const FactorDef& definition, const QString& name);

// ---- The step design properties
struct StepProperty {
    int id;
    QString internalName;
    QString displayName;
};
// Ids 0 to 37 in id order; ids 10 to 13 are ratios, the others distances.
const QList<StepProperty>& stepProperties();
// Internal name to {display name, id}, sorted by name.
extern const QMap<QString, QPair<QString, int>> stepPropertyMap;
// Empty for an unknown name.
QString stepPropertyDisplayName(const QString& internalName);
// 0 for an unknown name.
int stepPropertyId(const QString& internalName);
// Whether the name is a row with an id between the two (inclusive, either order).
bool isStepPropertyInRange(const QString& internalName, int firstId, int lastId);

// ================================================================================================
// Factors read from the design
// ================================================================================================

// The value of a host boolean attribute from its text: "True" for yes, "False" for no (in any
// case), otherwise "False" for a number below 1 and "True" for any other.
QString attributeBooleanText(const QString& hostText);

// One host attribute of the job, step, layer, a component or a feature.
class EntityAttrFactorDef : public FactorDef {
public:
    EntityAttrFactorDef(const QString& internalName, int valueType, bool isUserFactor, int units, int entityType);
    explicit EntityAttrFactorDef(const FactorDef& src);
    EntityAttrFactorDef(const EntityAttrFactorDef&) = default;

    FactorDef* createConcrete() override;
    QVariant evaluate(QVariant& value, int entityId, int units) override;
    QVariant getDefaultValue(QVariant& value, int entityId, int units) override;
    int getEntityType() override;
    QStringList getSupportedEntityTypes() override;
    // Whether the attribute is one the user defined (or the host does not know it).
    virtual bool isUserAttribute();

private:
    bool isConsistent() const;
    QVariant readAttributeValue(int entityId, int units, bool defaultValue);
};

// One value of the job step's analysis summary (attribute metadata).
class SummaryAttrFactorDef : public FactorDef {
public:
    SummaryAttrFactorDef(const QString& internalName, int valueType, bool isUserFactor, int units, int entityType);
    explicit SummaryAttrFactorDef(const FactorDef& src);
    SummaryAttrFactorDef(const SummaryAttrFactorDef&) = default;

    FactorDef* createConcrete() override;
    QVariant evaluate(QVariant& value, int entityId, int units) override;
    int getEntityType() override;
    QStringList getSupportedEntityTypes() override;

private:
    bool isConsistent() const;
};

// The areas of an area analysis.
class AreaFactorDef : public FactorDef {
public:
    AreaFactorDef(const QString& internalName, int valueType, bool isUserFactor, int units, int entityType);
    // A definition without options gets the single option "*".
    explicit AreaFactorDef(const FactorDef& src);
    AreaFactorDef(const AreaFactorDef&) = default;

    FactorDef* createConcrete() override;
    QVariant evaluate(QVariant& value, int entityId, int units) override;
    int getEntityType() override;
    QStringList getSupportedEntityTypes() override;

private:
    bool isConsistent() const;
};

// Divides a constraint by a class of features or components; its value is its whole option
// list, and each option may carry the host value that stands for it.
class DetalizationFactorDef : public FactorDef {
public:
    explicit DetalizationFactorDef(int detalizationKind);
    DetalizationFactorDef(const DetalizationFactorDef&) = default;

    FactorDef* createConcrete() override;
    bool updateFactorDef(const FactorDef& src) override;
    QVariant evaluate(QVariant& value, int entityId, int units) override;
    QVariant getDefaultValue(QVariant& value, int entityId, int units) override;
    int getEntityType() override;
    QStringList getSupportedEntityTypes() override;
    QString getOptionDescription(const QString& option) override;
    virtual int getDetalizationKind() const;

    // Stores the host value of an option that has none yet.
    bool addOptionDescription(const QString& option, const QString& value);

protected:
    // The last step of every kind's construction: display name and stored entity name.
    void finishDefinition();
    // The options of a host attribute (the teardrop and via-type kinds).
    void takeOptionsFromHostAttribute(const QString& attributeName, int valueType, int entityType);

    QMap<QString, QString> mOptionDescriptions;
    int mDetalizationKind = 1;
};

class TearDropFactorDef : public DetalizationFactorDef {
public:
    TearDropFactorDef();
};

class ViaTypeFactorDef : public DetalizationFactorDef {
public:
    ViaTypeFactorDef();
};

class PinTypeFactorDef : public DetalizationFactorDef {
public:
    PinTypeFactorDef();
};

// Package types: "*" until refreshed with the package-type names of a classification set.
class PackageFactorDef : public DetalizationFactorDef {
public:
    PackageFactorDef();
    bool refreshOptions(const QStringList& values, bool replace) override;

protected:
    PackageFactorDef(const QString& internalName, int detalizationKind);
};

class Package1FactorDef : public PackageFactorDef {
public:
    Package1FactorDef();
};

class Package2FactorDef : public PackageFactorDef {
public:
    Package2FactorDef();
};

class PackageRelationshipFactorDef : public DetalizationFactorDef {
public:
    PackageRelationshipFactorDef();
};

class PackageSideFactorDef : public DetalizationFactorDef {
public:
    PackageSideFactorDef();
};

class DrillSizeFactorDef : public DetalizationFactorDef {
public:
    DrillSizeFactorDef();
    // Drill sizes must be numbers above 0 and at most 2000000; rejected gets the others.
    virtual bool checkDrillSizes(const QStringList& values, QStringList& rejected) const;
};

// ================================================================================================
// Factor templates
// ================================================================================================

// The built-in calculated factors: the eight named ones, then the 38 step properties in name
// order. Created on first use, never released.
class FactorTemplates {
public:
    static FactorTemplates* instance();

    QList<FactorName> factorsOfEntityType(int entityType) const;
    // The template's options (refreshed first); empty for an unknown name.
    QStringList optionsOf(const QString& internalName) const;
    bool contains(int entityType, const QString& internalName) const;
    const QList<FactorDef*>& templates() const { return mTemplates; }

private:
    FactorTemplates();
    ~FactorTemplates() = delete;
    FactorDef* find(const QString& internalName) const;

    QList<FactorDef*> mTemplates;
};

// The options a new factor offers: kind 0 those of the host attribute, 1 those of the
// calculated factor of that name, 2 those the attribute metadata knows; other kinds none. A
// failure is shown in the error box and the list so far answered.
QStringList factorValueOptions(const QString& name, int kind);

} // namespace ZELK
