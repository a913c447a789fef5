// Named properties bound to members of an object, and their XML form: the property node.
//
// A property node is one element named getNODE_PROPS() holding one element named getNODE_PROP()
// per property, with the attributes "name" and "value":
//   <Properties><Property name="mName" value="Top"/><Property name="mMin" value="0.5"/></Properties>
// Values: texts as they are, doubles in the shortest text that reads back to the same number,
// booleans "true" / "false". Values are written in the property's own units, whatever the
// document's global units, so a file reads back to the numbers it was written from.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

#include <limits>

class QObject;
class QValidator;

namespace UlmarGenerics {

class XmlHelper;

namespace Properties {

// Data a property hands to its change callbacks. Opaque to the properties themselves, which
// only keep the pointer for their owner.
struct PropertyCallbacksData {
    void* context = nullptr;
};

class BaseProperty {
public:
    BaseProperty(const QString& name, const QString& displayName, const QString& description, bool editable,
                 PropertyCallbacksData* callbacks);
    virtual ~BaseProperty();
    BaseProperty(const BaseProperty&) = delete;
    BaseProperty& operator=(const BaseProperty&) = delete;

    const QString& getName() const { return mName; }
    const QString& getDisplayName() const { return mDisplayName; }
    const QString& getDescription() const { return mDescription; }
    bool isEditable() const { return mEditable; }
    PropertyCallbacksData* getCallbacks() const { return mCallbacks; }

    // The value as written into a property node.
    virtual QString toText() const = 0;
    // Takes the value from its text; false, with the value unchanged, when the text is no value
    // of this property's kind.
    virtual bool fromText(const QString& text) = 0;
    virtual QVariant getValue() const = 0;
    // False, with the value unchanged, when the variant cannot be converted.
    virtual bool setValue(const QVariant& value) = 0;

    // Element names of the property node and of one property in it.
    static QString getNODE_PROPS();
    static QString getNODE_PROP();

    // Reads the property node that is the XML helper's current element: every child named
    // getNODE_PROP() (without regard to case) sets the property of the same name (with regard to
    // case); a property the node does not mention keeps its value, an element naming no
    // property of the list is skipped (names in a list are unique). The cursor stays on the
    // property node, which the caller closes. A value that is not of its property's kind fails with XML_ERR_VALUE,
    // logged with its place.
    static int readPropertiesFromXML(XmlHelper& xml, const QList<BaseProperty*>& properties);
    // Writes one property node with the properties in list order, below the element written into.
    static int writePropertiesToXML(XmlHelper& xml, const QList<BaseProperty*>& properties);

protected:
    // Reading from the UTF-8 bytes of the document; the default goes through fromText.
    virtual bool fromUtf8(const char* text);

private:
    QString mName;
    QString mDisplayName;
    QString mDescription;
    bool mEditable;
    PropertyCallbacksData* mCallbacks;
};

// A text member. Without storage the property keeps its own value.
class TextProperty : public BaseProperty {
public:
    TextProperty(const QString& name, QString* storage);
    TextProperty(const QString& name, const QString& displayName, const QString& description, bool editable,
                 QString* storage, PropertyCallbacksData* callbacks = nullptr);
    QString toText() const override;
    bool fromText(const QString& text) override;
    QVariant getValue() const override;
    bool setValue(const QVariant& value) override;

protected:
    bool fromUtf8(const char* text) override;

private:
    QString mOwnValue;
    QString* mStorage;
};

// A boolean member, written "true" / "false"; reading also accepts yes/no, on/off and 1/0 in
// any case.
class BoolProperty : public BaseProperty {
public:
    BoolProperty(const QString& name, bool* storage);
    BoolProperty(const QString& name, const QString& displayName, const QString& description, bool editable,
                 bool* storage, PropertyCallbacksData* callbacks = nullptr);
    QString toText() const override;
    bool fromText(const QString& text) override;
    QVariant getValue() const override;
    bool setValue(const QVariant& value) override;

protected:
    bool fromUtf8(const char* text) override;

private:
    bool mOwnValue = false;
    bool* mStorage;
};

// A double member in a units code of Units (5: no units), with the range of valid values.
class DoubleProperty : public BaseProperty {
public:
    DoubleProperty(const QString& name, double* storage, int units = 5,
                   double min = std::numeric_limits<double>::lowest(), double max = std::numeric_limits<double>::max());
    DoubleProperty(const QString& name, const QString& displayName, const QString& description, bool editable,
                   double* storage, int units, PropertyCallbacksData* callbacks,
                   double min = std::numeric_limits<double>::lowest(), double max = std::numeric_limits<double>::max());
    QString toText() const override;
    bool fromText(const QString& text) override;
    QVariant getValue() const override;
    bool setValue(const QVariant& value) override;

    int getUnits() const { return mUnits; }
    double getMin() const { return mMin; }
    double getMax() const { return mMax; }

    // A validator (owned by parent, or by the caller without one) for typing a value in the
    // given units: it accepts numbers between the property's minimum and maximum, converted
    // from the property's units into those units, with at most `decimals` decimals, written
    // with a point whatever the locale. In BaseHelpersGui, with the other Qt Gui parts.
    QValidator* inputValidator(int units, int decimals, QObject* parent = nullptr) const;

protected:
    bool fromUtf8(const char* text) override;

private:
    double mOwnValue = 0.0;
    double* mStorage;
    int mUnits;
    double mMin;
    double mMax;
};

} // namespace Properties
} // namespace UlmarGenerics
