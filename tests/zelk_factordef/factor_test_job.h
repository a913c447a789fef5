// A small four-copper-layer job for the factor tests, loaded into the job model for each test.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include "XmlHelper.h"
#include "gen_base_low_setup.h"
#include "kbn_job_model_setup.h"
#include "zelk_factordef.h"

namespace factortest {

// Layers (matrix order): top (signal, top, buildup, 1 oz), in1 (signal, inner, core, 0.5 oz),
// in2 (power_ground, inner, no own weight: the default 2 oz), bottom (signal, bottom), sm_top
// (solder mask, coverlay), sm_bot (solder mask on both sides, no subtype), drill (through,
// plated), blind (blind from the top), buried (in1 to in2), rout (not plated), doc (document).
inline const char* jobJson()
{
    return R"({
  "version": 1,
  "name": "fjob",
  "units": "inch",
  "attribute_definitions": [
    {"name": ".producibility_level", "type": "option", "entities": ["job"], "options": ["LevelA", "LevelB", "LevelC"], "default": "LevelA"},
    {"name": ".lead_free", "type": "boolean", "entities": ["job"]},
    {"name": ".board_thickness", "type": "float", "entities": ["job"], "units": "mil", "min": 0, "max": 500, "default": 62},
    {"name": ".revision", "type": "text", "entities": ["step"]},
    {"name": ".panel_pieces", "type": "integer", "entities": ["step"], "min": 1, "max": 1000, "default": 4},
    {"name": ".copper_weight", "type": "float", "entities": ["layer"], "units": "oz/ft^2", "min": 0, "max": 10, "default": 2},
    {"name": ".layer_hdi_type", "type": "option", "entities": ["layer"], "options": ["buildup", "core"], "default": "core"},
    {"name": "user_impedance_class", "type": "option", "entities": ["layer"], "class": "user", "options": ["none", "single_50"]},
    {"name": ".is_shield", "type": "boolean", "entities": ["component", "feature"]},
    {"name": ".pad_usage", "type": "option", "entities": ["feature"], "options": ["toeprint", "via"]},
    {"name": ".tear_drop", "type": "boolean", "entities": ["feature"]},
    {"name": ".via_type", "type": "option", "entities": ["feature"], "options": ["through", "blind", "buried", "micro"]}
  ],
  "summary_definitions": [
    {"name": "MinArPth", "type": "float", "units": "mil", "display": "Min Annual Ring PTH", "min": 0, "max": 1000, "text": "5"},
    {"name": "MinArVia", "type": "float", "units": "mil", "min": 0, "max": 1000, "text": "5"},
    {"name": "HasBlindVias", "type": "boolean"},
    {"name": "SurfaceFinish", "type": "text"}
  ],
  "attributes": {".producibility_level": "LevelB", ".lead_free": true},
  "summary": {"HasBlindVias": false},
  "layers": [
    {"name": "top", "type": "signal", "side": "top", "attributes": {".copper_weight": 1.0, ".layer_hdi_type": "buildup"}},
    {"name": "in1", "type": "signal", "side": "inner", "attributes": {".copper_weight": 0.5}},
    {"name": "in2", "type": "power_ground", "side": "inner"},
    {"name": "bottom", "type": "signal", "side": "bottom", "attributes": {".copper_weight": 1.0}},
    {"name": "sm_top", "type": "solder_mask", "side": "top", "subtype": "coverlay"},
    {"name": "sm_bot", "type": "solder_mask", "side": "both"},
    {"name": "drill", "type": "drill", "plated": true, "drill": {"type": "through"}},
    {"name": "blind", "type": "drill", "plated": true, "drill": {"type": "blind_top", "from": "top", "to": "in1"}},
    {"name": "buried", "type": "drill", "plated": true, "drill": {"type": "buried", "from": "in1", "to": "in2"}},
    {"name": "rout", "type": "rout", "plated": false},
    {"name": "doc", "type": "document", "side": "none"}
  ],
  "steps": [{
    "name": "pcb",
    "attributes": {".revision": "B2"},
    "design_properties": {"MinArPth": "10mil", "MaxAspectRatioPth": 1.55},
    "summary": {"MinArPth": 10, "SurfaceFinish": "ENIG"},
    "layers": {
      "top": {"features": [
        {"type": "pad", "symbol": "r24", "at": [0.9, 0.45], "attributes": {".pad_usage": "via", ".tear_drop": true}},
        {"type": "pad", "symbol": "r24", "at": [1.9, 0.45]}
      ]}
    }
  }]
})";
}

// Resets the job model and the failure switch and loads the job.
class FactorJobTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kbn::reset();
        baselow::resetFailures();
        QString error;
        ASSERT_TRUE(kbn::loadJobText(QByteArray(jobJson()), QStringLiteral("fjob.json"), &mJob, &error))
            << error.toStdString();
        mStep = kbn::stepId(mJob, QStringLiteral("pcb"));
        ASSERT_GT(mStep, 0);
    }
    void TearDown() override
    {
        baselow::resetFailures();
        kbn::reset();
    }

    int layer(const char* name) const { return kbn::layerId(mStep, QString::fromLatin1(name)); }
    // An entity id by a short name: "job", "step", or a layer name.
    int entity(const QString& name) const
    {
        if (name == QLatin1String("job"))
            return mJob;
        if (name == QLatin1String("step"))
            return mStep;
        return kbn::layerId(mStep, name);
    }

    int mJob = -1;
    int mStep = -1;
};

// QVariant in a form a failing row can print.
inline std::string show(const QVariant& value)
{
    if (!value.isValid())
        return "<invalid>";
    return std::string(value.typeName()) + ":" + value.toString().toStdString();
}

// ---- Stored definitions as the factor set file holds them

inline QByteArray factorXml(const QString& properties)
{
    return QStringLiteral("<FactorDefSet><FactorDef><Properties>%1</Properties><Other/></FactorDef></FactorDefSet>")
        .arg(properties)
        .toUtf8();
}

inline QString property(const char* name, const char* value)
{
    return QStringLiteral("<Property name=\"%1\" value=\"%2\"/>").arg(QLatin1String(name), QLatin1String(value));
}

// Reads the first FactorDef element into the scratch factor, as the factor set does.
inline int readScratch(const QByteArray& xml, ZELK::FactorDef*& factor)
{
    UlmarGenerics::XmlHelper helper;
    EXPECT_EQ(helper.openFromBytes(xml, QStringLiteral("FactorDefSet.xml")), 0);
    EXPECT_EQ(helper.startTraversion(QStringLiteral("FactorDefSet")), 0);
    QString name;
    bool end = true;
    EXPECT_EQ(helper.getNextNode(name, end), 0);
    factor = ZELK::FactorDef::scratchFactor();
    return factor->readFromXML(helper);
}

} // namespace factortest
