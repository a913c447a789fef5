// Texts of definition and rule-set documents built in memory, and the reading of a whole
// document into an entity: shared by the rule tests and the benchmarks (no test framework here).
#pragma once

#include <QByteArray>
#include <QString>

#include "XmlHelper.h"
#include "zelk_entities.h"
#include "zelk_storage.h"
#include "zelk_xmldocument.h"

namespace rulefixtures {

inline QByteArray property(const char* name, const QString& value)
{
    return "<Property name=\"" + QByteArray(name) + "\" value=\"" + value.toHtmlEscaped().toUtf8() + "\"/>";
}

// One "Constraint" element of the definitions file.
inline QByteArray constraint(const QString& name, const QString& group, const QString& type, const QString& valueType,
                             double plusTolerance = 1.2)
{
    return "<Constraint><Properties>" + property("mName", name) + property("mGroup", group) +
           property("ConstraintType", type) + property("mValueType", valueType) +
           property("mPlusToleranceInPercentage", QString::number(plusTolerance)) + "</Properties></Constraint>";
}

// Reads a whole document below the entity's root element (its tag) through the walk.
inline int readDocumentThroughWalk(ZELK::TaggedBaseEntity& entity, const QByteArray& document)
{
    UlmarGenerics::XmlHelper xml;
    if (const int status = xml.openFromBytes(document, QStringLiteral("RuleSet.xml")))
        return status;
    if (const int status = xml.startTraversion(entity.getTag()))
        return status;
    if (const int status = entity.readFromXML(xml))
        return status;
    return xml.endTraversionAndCloseDoc();
}

// Reads a whole document into the entity as the storage functions read its file: from the
// module's own parse when the entity reads itself from one, else through the walk.
inline int readDocument(ZELK::TaggedBaseEntity& entity, const QByteArray& document)
{
    if (auto* reader = dynamic_cast<ZELK::DocumentReader*>(&entity)) {
        ZELK::XmlDocument parsed;
        if (parsed.loadBytes(document, QStringLiteral("RuleSet.xml"), entity.getTag()))
            return reader->readFromDocument(parsed);
    }
    return readDocumentThroughWalk(entity, document);
}

// <ConstraintRefSet> with the header and the given body.
inline QByteArray ruleSetXml(const QByteArray& body)
{
    return "<ConstraintRefSet><ADM_DB Version=\"1.0\"/><Pyxo Version=\"1.0\"/><Properties>" + property("mName", "") +
           property("mUnitsType", "Imperial") + "</Properties>" + body + "</ConstraintRefSet>";
}

inline QByteArray factor(const char* name, const char* value)
{
    return "<Factor mName=\"" + QByteArray(name) + "\" mConditionType=\"=\" mValue=\"" + QByteArray(value) + "\"/>";
}

inline QByteArray rule(const char* value, const QByteArray& factors, const char* units = "mil")
{
    return "<Rule mValue=\"" + QByteArray(value) + "\" mUnits=\"" + QByteArray(units) + "\">" + factors + "</Rule>";
}

inline QByteArray rulesSet(const char* constraintName, const char* factorList, const QByteArray& rules,
                           const QByteArray& thresholds = QByteArray())
{
    return "<ConstraintRulesSet mConstraintRef=\"" + QByteArray(constraintName) + "\" mFactorsList=\"" +
           QByteArray(factorList) + "\"" + (thresholds.isEmpty() ? QByteArray() : " " + thresholds) + ">" + rules +
           "</ConstraintRulesSet>";
}

} // namespace rulefixtures
