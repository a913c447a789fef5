// Reading a 10 MB property-node document through XmlHelper (open, traverse, read every
// property into bound members, as the factor and constraint readers do) against pugixml's own
// parse of the same bytes. XmlHelper sits on the start-up path; the aim is under 2x the parse.
#include <benchmark/benchmark.h>

#include "BenchMemory.h"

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
        return {new TextProperty("mInternalName", &internalName),
                new TextProperty("mDisplayName", &displayName),
                new TextProperty("mDesc", &desc),
                new TextProperty("mOptions", &options),
                new TextProperty("mKvfppAttributeName", &attribute),
                new BoolProperty("mIsUserFactor", &isUser),
                new TextProperty("mDontCareValue", &dontCare),
                new TextProperty("mUnits", &units),
                new TextProperty("mConditionType", &condition),
                new TextProperty("mExtractMethod", &method),
                new TextProperty("mRounding", &rounding),
                new TextProperty("mEntity", &entity),
                new DoubleProperty("mMin", &min, 2),
                new DoubleProperty("mMax", &max, 2),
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
int walkAll(XmlHelper& xml, double& checksum, bool freshList)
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
    return 0;
}

int readAll(XmlHelper& xml, double& checksum, bool freshList)
{
    if (int status = walkAll(xml, checksum, freshList))
        return status;
    return xml.endTraversionAndCloseDoc();
}

// The walk alone, over a document opened once: what XmlHelper adds to the parse.
void BM_XmlHelperWalkOnly(benchmark::State& state)
{
    XmlHelper xml;
    if (xml.openFromBytes(document(), "bench.xml")) {
        state.SkipWithError("open failed");
        return;
    }
    double checksum = 0;
    for (auto _ : state)
        if (walkAll(xml, checksum, state.range(0) != 0))
            state.SkipWithError("walk failed");
    benchmark::DoNotOptimize(checksum);
    state.SetBytesProcessed(int64_t(state.iterations()) * document().size());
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
// the time of each and their ratio (the figure to watch). Arguments: property objects made per
// element (1) or one list reused (0); memory cold (1) or warm (0), see benchsupport::settleMemory. open_ms is
// XmlHelper's file read and parse alone. Two floors, each with pugixml's parse: walk_ms visits
// every property's name and value and converts nothing, the least any reader of the document
// tree takes; floor_ms makes one QString per property value.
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
    Clock::duration parse{}, helper{}, floor{}, open{}, walk{};
    double checksum = 0;
    const bool freshList = state.range(0) != 0;
    const bool cold = state.range(1) != 0;
    for (auto _ : state) {
        benchsupport::settleMemory(cold);
        Clock::time_point start = Clock::now();
        {
            pugi::xml_document doc;
            if (!doc.load_buffer(bytes.constData(), size_t(bytes.size())))
                state.SkipWithError("parse failed");
            benchmark::DoNotOptimize(doc.first_child());
        }
        parse += Clock::now() - start;
        benchsupport::settleMemory(cold);
        start = Clock::now();
        {
            XmlHelper xml;
            if (xml.openExitingFile(path))
                state.SkipWithError("open failed");
            open += Clock::now() - start;
            if (readAll(xml, checksum, freshList))
                state.SkipWithError("read failed");
        }
        helper += Clock::now() - start;
        benchsupport::settleMemory(cold);
        start = Clock::now();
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
        floor += Clock::now() - start;
        benchsupport::settleMemory(cold);
        start = Clock::now();
        {
            pugi::xml_document doc;
            doc.load_buffer(bytes.constData(), size_t(bytes.size()));
            size_t sum = 0;
            for (pugi::xml_node f : doc.document_element().children())
                for (pugi::xml_node p : f.first_child().children())
                    sum += size_t(p.attribute("name").value()[0]) + size_t(p.attribute("value").value()[0]);
            checksum += double(sum);
        }
        walk += Clock::now() - start;
    }
    benchmark::DoNotOptimize(checksum);
    const double n = double(state.iterations());
    state.counters["pugixml_ms"] = std::chrono::duration<double, std::milli>(parse).count() / n;
    state.counters["xmlhelper_ms"] = std::chrono::duration<double, std::milli>(helper).count() / n;
    state.counters["open_ms"] = std::chrono::duration<double, std::milli>(open).count() / n;
    state.counters["walk_ms"] = std::chrono::duration<double, std::milli>(walk).count() / n;
    state.counters["floor_ms"] = std::chrono::duration<double, std::milli>(floor).count() / n;
    state.counters["ratio"] = double(helper.count()) / double(parse.count());
    state.counters["MB"] = double(bytes.size()) / (1024.0 * 1024.0);
}

} // namespace

BENCHMARK(BM_XmlHelperVersusPugixml)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"fresh", "cold"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PugixmlParse)->Unit(benchmark::kMillisecond);
// Argument: 1 = property objects made for every element, 0 = one list reused (a scratch entity).
BENCHMARK(BM_XmlHelperReadBytes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlHelperReadFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlHelperWalkOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
