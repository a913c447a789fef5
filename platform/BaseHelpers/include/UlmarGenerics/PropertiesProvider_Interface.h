// An object that hands its members to the property machinery as named properties.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace UlmarGenerics {
namespace Properties {

class BaseProperty;

class PropertiesProvider_Interface {
public:
    virtual ~PropertiesProvider_Interface() = default;
    // Appends the provider's properties; the caller owns (and deletes) what was appended.
    virtual void getProperties(QList<BaseProperty*>& properties) = 0;
    virtual bool isProviderValid() = 0;
    virtual void onPropertiesChanged() = 0;
    virtual bool hasProperty(const QString& name) = 0;
    // Asks whether a property may change from oldValue to newValue; *accepted tells the answer.
    virtual bool checkProperty(const QVariant& oldValue, const QVariant& newValue, bool* accepted = nullptr) = 0;
    virtual QStringList getPropertyChoices() = 0;
};

} // namespace Properties
} // namespace UlmarGenerics
