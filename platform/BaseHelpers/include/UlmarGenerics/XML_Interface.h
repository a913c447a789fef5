// An object that reads itself from and writes itself to XML through XmlHelper.
#pragma once

namespace UlmarGenerics {

class XmlHelper;

class XML_Interface {
public:
    virtual int readFromXML(XmlHelper& xml) = 0;
    virtual int writeToXML(XmlHelper& xml) = 0;
    virtual ~XML_Interface() = default;
};

} // namespace UlmarGenerics
