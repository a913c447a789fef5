#include "Properties.h"

#include <QLocale>

#include "Units.h"
#include "XmlHelper.h"
#include "XmlHelperImpl.h"

namespace UlmarGenerics {
namespace Properties {

namespace {

constexpr char kNodeProps[] = "Properties";
constexpr char kNodeProp[] = "Property";
constexpr char kNameAttr[] = "name";
constexpr char kValueAttr[] = "value";

// Whether an element name is kNodeProp without regard to case; the exact spelling first, as
// written by this library.
bool isPropertyElement(const char* name)
{
    return isLiteral(name, kNodeProp) || equalsIgnoringAsciiCase(name, kNodeProp);
}

} // namespace

// ---- BaseProperty -----------------------------------------------------------------------------

BaseProperty::BaseProperty(const QString& name, const QString& displayName, const QString& description, bool editable,
                           PropertyCallbacksData* callbacks)
    : mName(name), mDisplayName(displayName), mDescription(description), mEditable(editable), mCallbacks(callbacks)
{
}

BaseProperty::~BaseProperty() = default;

bool BaseProperty::fromUtf8(const char* text) { return fromText(QString::fromUtf8(text)); }

// Literal-backed, so the readers' comparisons allocate nothing.
QString BaseProperty::getNODE_PROPS() { return QStringLiteral("Properties"); }

QString BaseProperty::getNODE_PROP() { return QStringLiteral("Property"); }

int BaseProperty::readPropertiesFromXML(XmlHelper& xml, const QList<BaseProperty*>& properties)
{
    XmlHelper::Impl& x = *xml.d;
    const pugi::xml_node node = x.current();
    if (!node)
        return x.fail(XML_ERR_STATE, {}, QStringLiteral("properties read outside a traversal"));
    const qsizetype count = properties.size();
    // Nodes list their properties in the order they were written, which is the order of the
    // list, so the search starts after the last match and mostly succeeds at once.
    qsizetype next = 0;
    // This loop runs once per property of a document, so it spares calls into pugixml: a node
    // without a name is either the end or text, and only then is the handle itself asked. Below
    // an element every named node is an element (a declaration stands only at the top of a
    // document, and the parse keeps no other instructions), so no type is asked either.
    for (pugi::xml_node child = node.first_child();; child = child.next_sibling()) {
        const char* const elementName = child.name();
        if (!*elementName) {
            if (!child)
                break;
            continue;
        }
        if (!isPropertyElement(elementName))
            continue;
        // The first attribute of each name counts; an absent one answers an empty value.
        const pugi::xml_attribute name = child.attribute(kNameAttr);
        const pugi::xml_attribute value = child.attribute(kValueAttr);
        const char* const nameText = name.value();
        const char* const valueText = value.value();
        if ((!*nameText && !name) || (!*valueText && !value))
            continue;
        qsizetype i = next;
        for (qsizetype step = 0; step < count; ++step, i = i + 1 == count ? 0 : i + 1) {
            BaseProperty* property = properties.at(i);
            if (!property || !sameName(property->mName, nameText))
                continue;
            if (!property->fromUtf8(valueText))
                return x.fail(XML_ERR_VALUE, child,
                              QStringLiteral("value \"%1\" of property \"%2\" is not valid for it")
                                  .arg(QString::fromUtf8(valueText), property->mName));
            next = i + 1 == count ? 0 : i + 1;
            break;
        }
    }
    return 0;
}

int BaseProperty::writePropertiesToXML(XmlHelper& xml, const QList<BaseProperty*>& properties)
{
    XmlHelper::Impl& x = *xml.d;
    pugi::xml_node parent = x.writeTarget();
    if (!parent)
        return x.fail(XML_ERR_STATE, {}, QStringLiteral("properties written with no document"));
    for (const BaseProperty* property : properties)
        if (!property)
            return x.fail(XML_ERR_ARGS, parent, QStringLiteral("a property of the list is null"));
    x.writing = true;
    pugi::xml_node node = parent.append_child(kNodeProps);
    for (const BaseProperty* property : properties) {
        pugi::xml_node entry = node.append_child(kNodeProp);
        entry.append_attribute(kNameAttr).set_value(property->mName.toUtf8().constData());
        entry.append_attribute(kValueAttr).set_value(property->toText().toUtf8().constData());
    }
    return 0;
}

// ---- TextProperty -----------------------------------------------------------------------------

TextProperty::TextProperty(const QString& name, QString* storage)
    : TextProperty(name, QString(), QString(), true, storage, nullptr)
{
}

TextProperty::TextProperty(const QString& name, const QString& displayName, const QString& description, bool editable,
                           QString* storage, PropertyCallbacksData* callbacks)
    : BaseProperty(name, displayName, description, editable, callbacks), mStorage(storage ? storage : &mOwnValue)
{
}

QString TextProperty::toText() const { return *mStorage; }

bool TextProperty::fromText(const QString& text)
{
    *mStorage = text;
    return true;
}

bool TextProperty::fromUtf8(const char* text)
{
    assignText(*mStorage, text);
    return true;
}

QVariant TextProperty::getValue() const { return *mStorage; }

bool TextProperty::setValue(const QVariant& value)
{
    if (!value.canConvert<QString>())
        return false;
    *mStorage = value.toString();
    return true;
}

// ---- BoolProperty -----------------------------------------------------------------------------

BoolProperty::BoolProperty(const QString& name, bool* storage)
    : BoolProperty(name, QString(), QString(), true, storage, nullptr)
{
}

BoolProperty::BoolProperty(const QString& name, const QString& displayName, const QString& description, bool editable,
                           bool* storage, PropertyCallbacksData* callbacks)
    : BaseProperty(name, displayName, description, editable, callbacks), mStorage(storage ? storage : &mOwnValue)
{
}

QString BoolProperty::toText() const { return XmlHelper::boolText(*mStorage); }

bool BoolProperty::fromText(const QString& text) { return XmlHelper::parseBool(text, *mStorage); }

bool BoolProperty::fromUtf8(const char* text)
{
    // What this library writes, without making a QString; anything else the long way.
    if (isLiteral(text, "true")) {
        *mStorage = true;
        return true;
    }
    if (isLiteral(text, "false")) {
        *mStorage = false;
        return true;
    }
    return BaseProperty::fromUtf8(text);
}

QVariant BoolProperty::getValue() const { return *mStorage; }

bool BoolProperty::setValue(const QVariant& value)
{
    if (value.typeId() == QMetaType::QString)
        return fromText(value.toString());
    if (!value.canConvert<bool>())
        return false;
    *mStorage = value.toBool();
    return true;
}

// ---- DoubleProperty ---------------------------------------------------------------------------

DoubleProperty::DoubleProperty(const QString& name, double* storage, int units, double min, double max)
    : DoubleProperty(name, QString(), QString(), true, storage, units, nullptr, min, max)
{
}

DoubleProperty::DoubleProperty(const QString& name, const QString& displayName, const QString& description,
                               bool editable, double* storage, int units, PropertyCallbacksData* callbacks, double min,
                               double max)
    : BaseProperty(name, displayName, description, editable, callbacks), mStorage(storage ? storage : &mOwnValue),
      mUnits(units), mMin(min), mMax(max)
{
}

QString DoubleProperty::toText() const { return XmlHelper::doubleText(*mStorage); }

bool DoubleProperty::fromText(const QString& text) { return XmlHelper::parseDouble(text, *mStorage); }

bool DoubleProperty::fromUtf8(const char* text) { return XmlHelper::parseDouble(text, *mStorage); }

QVariant DoubleProperty::getValue() const { return *mStorage; }

bool DoubleProperty::setValue(const QVariant& value)
{
    if (value.typeId() == QMetaType::QString)
        return fromText(value.toString());
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok)
        return false;
    *mStorage = number;
    return true;
}

} // namespace Properties
} // namespace UlmarGenerics
