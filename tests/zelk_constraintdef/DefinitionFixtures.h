// Fixtures of the definition tests: XML texts of categories and constraints, sets read from
// them, analysis actions of either run kind, and the definition sets the facade would give.
#pragma once

#include <QByteArray>
#include <QString>

#include <initializer_list>
#include <utility>
#include <vector>

#include "FakeModelContext.h"
#include "XmlHelper.h"
#include "zelk_categorydef.h"
#include "zelk_constraintdef.h"
#include "zelk_entities.h"

namespace fixtures {

using Property = std::pair<const char*, QString>;

// <Properties><Property name=".." value=".."/>...</Properties>
inline QByteArray propertyNode(const std::vector<Property>& properties)
{
    QByteArray xml = "<Properties>";
    for (const Property& p : properties)
        xml += "<Property name=\"" + QByteArray(p.first) + "\" value=\"" + p.second.toHtmlEscaped().toUtf8() + "\"/>";
    return xml + "</Properties>";
}

// One "CategoryDef" element.
inline QByteArray category(const QString& name, const QString& constraint, const QString& action,
                           std::initializer_list<Property> more = {})
{
    std::vector<Property> properties{{"mName", name}, {"mConstraintRefName", constraint}, {"mActionID", action}};
    properties.insert(properties.end(), more.begin(), more.end());
    return "<CategoryDef>" + propertyNode(properties) + "</CategoryDef>";
}

// One "Constraint" element.
inline QByteArray constraint(const QString& name, const QString& group, const QString& type,
                             std::initializer_list<Property> more = {})
{
    std::vector<Property> properties{{"mName", name}, {"mGroup", group}, {"ConstraintType", type}};
    properties.insert(properties.end(), more.begin(), more.end());
    return "<Constraint>" + propertyNode(properties) + "</Constraint>";
}

inline QByteArray group(const QString& name, const QByteArray& constraints)
{
    return "<Group>" + propertyNode({{"mName", name}}) + constraints + "</Group>";
}

// Reads a whole document into a set whose root element is the set's tag.
inline int readSet(ZELK::TaggedBaseEntity& set, const QByteArray& body)
{
    const QByteArray document = "<" + set.getTag().toUtf8() + ">" + body + "</" + set.getTag().toUtf8() + ">";
    UlmarGenerics::XmlHelper xml;
    if (const int status = xml.openFromBytes(document, "fixture.xml"))
        return status;
    if (const int status = xml.startTraversion(set.getTag()))
        return status;
    if (const int status = set.readFromXML(xml))
        return status;
    return xml.endTraversionAndCloseDoc();
}

// An analysis of a chosen run kind and layers filter.
class TestAction : public ZELK::DfmAction {
public:
    TestAction(const QString& name, bool singleRun, const QString& layersFilter = QString())
        : ZELK::DfmAction(name, name, QString()), mSingleRun(singleRun), mLayersFilter(layersFilter)
    {
    }
    bool isSingleRun() const override { return mSingleRun; }
    QString getLayersFilterValue() const override { return mLayersFilter; }

private:
    bool mSingleRun;
    QString mLayersFilter;
};

} // namespace fixtures
