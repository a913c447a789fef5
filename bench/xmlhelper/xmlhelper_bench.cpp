// Reading a 10 MB property-node document through XmlHelper (open, traverse, read every
// property into bound members, as the factor and constraint readers do) against pugixml's own
// parse of the same bytes. XmlHelper sits on the start-up path; the aim is under 2x the parse.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <pugixml.hpp>

#include <chrono>

#include "Properties.h"
#include "XmlHelper.h"

using namespace UlmarGenerics;
using namespace UlmarGenerics::Properties;

namespace {

constexpr int kTargetBytes = 10 * 1024 * 1024;

// One factor definition's members, bound the way the module binds them.
struct FactorMembers {
    QString internalName, displayName, desc, options, attribute, dontCare, units, condition, method, rounding, entity,
        valueType;
    bool isUser = false;
    double min = 0, max = 0;

    QList<BaseProperty*> properties()
    {
        return {new TextProperty("mInternalName", &internalName), new TextProperty("mDisplayName", &displayName),
                new TextProperty("mDesc", &desc),                 new TextProperty("mOptions", &options),
                new TextProperty("mKvfppAttributeName", &attribute), new BoolProperty("mIsUserFactor", &isUser),
                new TextProperty("mDontCareValue", &dontCare),    new TextProperty("mUnits", &units),
                new TextProperty("mConditionType", &condition),   new TextProperty("mExtractMethod", &method),
                new TextProperty("mRounding", &rounding),         new TextProperty("mEntity", &entity),
                new DoubleProperty("mMin", &min, 2),              new DoubleProperty("mMax", &max, 2),
                new TextProperty("mValueType", &valueType)};
    }
};

// A FactorDefSet-like document of about kTargetBytes, written through XmlHelper itself.
const QByteArray& document()
{
    static const QByteArray bytes = [] {
        XmlHelper xml;
        xml.createNewDoc("FactorDefSet");
        FactorMembers m;
        m.desc = "Minimum distance between a drilled hole and the nearest copper feature on the layer";
        m.options = "0.5|1|2|3|4|5|6|8|10|12|15|20";
        m.dontCare = "*";
        m.units = "mil";
        m.condition = "=";
        m.method = "Attribute";
        m.rounding = "Up";
        m.entity = "Layer";
        m.valueType = "DoubleUnits";
        // The size of one element is known after the first few; the rest follows from it.
        const int sample = 100;
        int total = sample;
        for (int i = 0; i < total; ++i) {
            m.internalName = QStringLiteral(".factor_%1").arg(i);
            m.displayName = QStringLiteral("Factor number %1").arg(i);
            m.attribute = m.internalName;
            m.isUser = i % 2;
            m.min = i * 0.125;
            m.max = 1000.0 / (i + 3);
            xml.openNewNode("FactorDef");
            QList<BaseProperty*> list = m.properties();
            BaseProperty::writePropertiesToXML(xml, list);
            qDeleteAll(list);
            xml.closeNewNode();
            if (i == sample - 1)
                total = int(qint64(kTargetBytes) * sample / xml.toBytes().size());
        }
        return xml.toBytes();
    }();
    return bytes;
}

// The module's reading loop: every FactorDef, its property node into its members. With
// freshList the property objects are made anew for every element, as the entities hand them out.
int readAll(XmlHelper& xml, double& checksum, bool freshList)
{
    if (int status = xml.startTraversion("FactorDefSet"))
        return status;
    FactorMembers m;
    QList<BaseProperty*> shared = m.properties();
    QString name;
    bool end = false;
    for (;;) {
        if (int status = xml.getNextNode(name, end))
            return status;
        if (end)
            break;
        for (;;) {
            QString child;
            bool childEnd = false;
            if (int status = xml.getNextNode(child, childEnd))
                return status;
            if (childEnd)
                break;
            if (child.compare(BaseProperty::getNODE_PROPS(), Qt::CaseInsensitive) == 0) {
                QList<BaseProperty*> list = freshList ? m.properties() : shared;
                const int status = BaseProperty::readPropertiesFromXML(xml, list);
                if (freshList)
                    qDeleteAll(list);
                if (status) {
                    qDeleteAll(shared);
                    return status;
                }
                checksum += m.max + m.internalName.size();
            }
            if (int status = xml.closeExistingNode(child))
                return status;
        }
        if (int status = xml.closeExistingNode(name))
            return status;
    }
    qDeleteAll(shared);
    return xml.endTraversionAndCloseDoc();
}

void BM_PugixmlParse(benchmark::State& state)
{
    const QByteArray& bytes = document();
    for (auto _ : state) {
        pugi::xml_document doc;
        const pugi::xml_parse_result result = doc.load_buffer(bytes.constData(), size_t(bytes.size()));
        if (!result)
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(doc.first_child());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}

void BM_XmlHelperReadBytes(benchmark::State& state)
{
    const QByteArray& bytes = document();
    double checksum = 0;
    for (auto _ : state) {
        XmlHelper xml;
        if (xml.openFromBytes(bytes, "bench.xml") || readAll(xml, checksum, state.range(0) != 0))
            state.SkipWithError("read failed");
    }
    benchmark::DoNotOptimize(checksum);
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}

void BM_XmlHelperReadFile(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("FactorDefSet.xml");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(document()) != document().size()) {
        state.SkipWithError("cannot write the document");
        return;
    }
    file.close();
    double checksum = 0;
    for (auto _ : state) {
        XmlHelper xml;
        if (xml.openExitingFile(path) || readAll(xml, checksum, state.range(0) != 0))
            state.SkipWithError("read failed");
    }
    benchmark::DoNotOptimize(checksum);
    state.SetBytesProcessed(int64_t(state.iterations()) * document().size());
}

// Both readings in the same loop, so that a busy machine slows them alike; the counters give
// the time of each and their ratio (the figure to watch). floor_ms is the least any reader that
// hands out QStrings can take: pugixml's parse plus one QString per property value, no walk.
void BM_XmlHelperVersusPugixml(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("FactorDefSet.xml");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(document()) != document().size()) {
        state.SkipWithError("cannot write the document");
        return;
    }
    file.close();
    const QByteArray& bytes = document();
    using Clock = std::chrono::steady_clock;
    Clock::duration parse{}, helper{}, floor{};
    double checksum = 0;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        {
            pugi::xml_document doc;
            if (!doc.load_buffer(bytes.constData(), size_t(bytes.size())))
                state.SkipWithError("parse failed");
            benchmark::DoNotOptimize(doc.first_child());
        }
        const Clock::time_point t1 = Clock::now();
        {
            XmlHelper xml;
            if (xml.openExitingFile(path) || readAll(xml, checksum, state.range(0) != 0))
                state.SkipWithError("read failed");
        }
        const Clock::time_point t2 = Clock::now();
        {
            pugi::xml_document doc;
            doc.load_buffer(bytes.constData(), size_t(bytes.size()));
            QString v;
            for (pugi::xml_node f : doc.document_element().children())
                for (pugi::xml_node p : f.first_child().children()) {
                    v = QString::fromUtf8(p.attribute("value").value());
                    checksum += v.size();
                }
        }
        const Clock::time_point t3 = Clock::now();
        floor += t3 - t2;
        parse += t1 - t0;
        helper += t2 - t1;
    }
    benchmark::DoNotOptimize(checksum);
    const double n = double(state.iterations());
    state.counters["pugixml_ms"] = std::chrono::duration<double, std::milli>(parse).count() / n;
    state.counters["xmlhelper_ms"] = std::chrono::duration<double, std::milli>(helper).count() / n;
    state.counters["floor_ms"] = std::chrono::duration<double, std::milli>(floor).count() / n;
    state.counters["ratio"] = double(helper.count()) / double(parse.count());
    state.counters["MB"] = double(bytes.size()) / (1024.0 * 1024.0);
}

} // namespace

BENCHMARK(BM_XmlHelperVersusPugixml)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PugixmlParse)->Unit(benchmark::kMillisecond);
// Argument: 1 = property objects made for every element, 0 = one list reused (a scratch entity).
BENCHMARK(BM_XmlHelperReadBytes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlHelperReadFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
