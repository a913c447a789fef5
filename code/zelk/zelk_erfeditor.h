// Analysis (ERF) variables: the definitions installed in "VariablesDefSet.xml" and the values one
// classification set gives them, kept in its "variableRef.xml".
#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include "Units.h"
#include "UnitsSensitiveEntity.h"
#include "zelk_entities.h"

namespace UlmarGenerics {
class XmlHelper;
}

namespace ZELK {

class DfmActionSet;

// One variable definition.
struct ErfVarDefItem {
    QString name;
    QString display;
    QString type;  // a value-type name, see ErfVarDef::valueTypeName2Enum
    QString range; // "radio": the options separated by "|"
    QString action;
    QString description;
};

class ErfVarDefData : public UlmarGenerics::UnitsSensitiveEntity {
public:
    ErfVarDefData() : UlmarGenerics::UnitsSensitiveEntity(UlmarGenerics::Units::NoUnits) {}
    ~ErfVarDefData() override;
    ErfVarDefData(const ErfVarDefData&) = delete;
    ErfVarDefData& operator=(const ErfVarDefData&) = delete;

    // Owned, in file order.
    QList<ErfVarDefItem*> items;
};

// The definitions of all variables; read only.
class ErfVarDef : public UlmarGenerics::UnitsSensitiveEntity, public TaggedBaseEntity {
public:
    enum ValueType { Unknown = -1, PMil = 1, Double = 2, String = 3, Radio = 5, Int = 7 };

    ErfVarDef();
    ErfVarDef(const ErfVarDef&) = delete;
    ErfVarDef& operator=(const ErfVarDef&) = delete;

    // At the root "VariableDef": every property element of every property node is one definition.
    int readFromXML(UlmarGenerics::XmlHelper& xml) override;
    // The definitions are never written: nothing, 0.
    int writeToXML(UlmarGenerics::XmlHelper& xml) override;
    ~ErfVarDef() override;
    using TaggedBaseEntity::getProperties;

    // "p_mil" 1, "double" 2, "string" 3, "radio" 5, "int" 7 without regard to case; else -1.
    static int valueTypeName2Enum(const QString& typeName);
    // The expression an "int" value must match; always true.
    static bool getIntegerPattern(QString& pattern);
    // "|" parts, empty ones kept; an empty text gives no options.
    static QStringList splitOptions(const QString& range);
    // [display, description, type, range, action] of the first definition of exactly that
    // name; empty when there is none.
    QStringList getVariableProperties(const QString& variableName) const;
    const QList<ErfVarDefItem*>& getItems() const { return mData.items; }
    // Reads the entity from the file (policy 0, the ".adm" form deciphered) below the root.
    static int readFromFile(UlmarGenerics::XML_Interface* entity, const QString& fromPath, const QString& rootNodeName);

private:
    int readItems(UlmarGenerics::XmlHelper& xml);
    void readItem(UlmarGenerics::XmlHelper& xml, ErfVarDefItem& item);

    ErfVarDefData mData;
};

// One variable value of a set.
struct ErfVarRefItem {
    QString name;
    QString display;
    QString value;
    QString description;
    QString action;
    QString type;
    bool modified = false;
};

class ErfVarRefData : public UlmarGenerics::UnitsSensitiveEntity {
public:
    ErfVarRefData() : UlmarGenerics::UnitsSensitiveEntity(UlmarGenerics::Units::NoUnits) {}
    ~ErfVarRefData() override;
    ErfVarRefData(const ErfVarRefData&) = delete;
    ErfVarRefData& operator=(const ErfVarRefData&) = delete;
    void clear();

    // Owned: the values read from the file in file order, then defaults in definition order.
    QList<ErfVarRefItem*> items;
};

// The variable values of one classification set.
class ErfVarRef : public UlmarGenerics::UnitsSensitiveEntity, public TaggedBaseEntity {
public:
    ErfVarRef();
    ErfVarRef(const ErfVarRef&) = delete;
    ErfVarRef& operator=(const ErfVarRef&) = delete;

    int readFromXML(UlmarGenerics::XmlHelper& xml) override;
    // One property node: "<action>:<name>" = value for every value that differs from its default.
    int writeToXML(UlmarGenerics::XmlHelper& xml) override;
    ~ErfVarRef() override;
    // Text properties "name" and "value" (the caller owns them).
    void getProperties(QList<UlmarGenerics::Properties::BaseProperty*>& properties) override;
    using UlmarGenerics::UnitsSensitiveEntity::getProperties;

    // The definitions from "VariablesDefSet.xml" at the path.
    int readDefinitions(const QString& definitionsPath);
    // "<sets folder>/variableRef.xml" for "My Classifications", else "<sets folder>/<set>/...".
    // A failure of the sets folder is raised as InternalException.
    void buildFilePath(const QString& setName, QString& path);
    // Values of the file (when it exists), then defaults of every other definition.
    int readFromFile(const QString& fromPath, const QString& rootNodeName);
    // The values as stored: every value dropped, then readFromFile, so that a set without a
    // file is back at its defaults.
    int revertFromFile(const QString& fromPath, const QString& rootNodeName);
    // Writes the values (plain file, then the ".adm" copy) when one of them changed; nothing
    // otherwise.
    int save(const QString& setName);
    int count() const { return static_cast<int>(mData.items.size()); }
    bool isModified() const;
    // Sets every value's modified flag; 0.
    int clearModified(bool flag);
    // The values of the action (case matters), in list order; owned by this object.
    QList<ErfVarRefItem*> collectValues(const QString& actionName) const;
    const QList<ErfVarRefItem*>& items() const { return mData.items; }
    const ErfVarDef& definitions() const { return mDefinitions; }
    // The action's ".vars" value without its "#" comment, in the form of the variable's type.
    QString getDefaultValue(const ErfVarDefItem* definition) const;

    static QString joinedName(const QString& action, const QString& name) { return action + ":" + name; }

private:
    // Tells whoever shows the records that they go, then frees them.
    void releaseItems();
    int readValueItems(UlmarGenerics::XmlHelper& xml);
    void readValueItem(UlmarGenerics::XmlHelper& xml, ErfVarRefItem& item);
    QStringList getStoredNames() const;
    void addMissingDefaults();
    QMap<QString, QString> getDefaultValues() const;
    int saveToFile(const QString& path, bool enciphered);

    ErfVarDef mDefinitions;
    ErfVarRefData mData;
    // Bound by getProperties.
    QString mPropertyName;
    QString mPropertyValue;
};

} // namespace ZELK
