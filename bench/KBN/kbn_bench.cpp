// Loading and querying a large job: a board of four copper layers with 50,000 pads each.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QString>

#include <vector>

#include "kbn_job_model.h"
#include "kbn_job_model_setup.h"

namespace {

QByteArray largeJob(int padsPerLayer)
{
    QByteArray json = R"({"version": 1, "name": "large",
      "attribute_definitions": [
        {"name": ".pad_usage", "type": "option", "entities": ["feature"], "options": ["toeprint", "via"]},
        {"name": ".geometry", "type": "text", "entities": ["feature"]},
        {"name": ".copper_weight", "type": "float", "entities": ["layer"], "units": "oz/ft^2", "max": 10}],
      "layers": [{"name": "top", "type": "signal", "side": "top"}, {"name": "l2", "type": "signal", "side": "inner"},
                 {"name": "l3", "type": "signal", "side": "inner"}, {"name": "bottom", "type": "signal", "side": "bottom"}],
      "steps": [{"name": "pcb", "nets": ["GND", "VCC"], "layers": {)";
    const char* layers[] = {"top", "l2", "l3", "bottom"};
    for (int l = 0; l < 4; ++l) {
        // A comma goes before each layer and each pad but the first, so no stray comma breaks the
        // JSON.
        json += (l ? ", \"" : "\"") + QByteArray(layers[l]) + "\": {\"features\": [";
        for (int i = 0; i < padsPerLayer; ++i) {
            json += i ? ", " : "";
            const int row = i / 500; // 500 pads a row
            // The values repeat with different periods, so symbols, nets, usages and geometries
            // mix. Pad 1234 falls in column 234 of row 2: it lies at 2.34, 0.02 and has symbol
            // r24, net VCC, usage toeprint and geometry g34.
            json += "{\"type\": \"pad\", \"symbol\": \"r" + QByteArray::number(10 + i % 20) + "\", \"at\": [" +
                    QByteArray::number((i % 500) * 0.01) + ", " + QByteArray::number(row * 0.01) + "], \"net\": \"" +
                    (i % 2 ? "GND" : "VCC") + "\", \"attributes\": {\".pad_usage\": \"" + (i % 3 ? "toeprint" : "via") +
                    "\", \".geometry\": \"g" + QByteArray::number(i % 50) + "\"}}";
        }
        json += "]}";
    }
    json += "}}]}";
    return json;
}

const QByteArray& description()
{
    // Built on the first call and kept, so the benchmarks share one text and the returned
    // reference stays valid between them.
    static const QByteArray json = largeJob(50000);
    return json;
}

void BM_LoadLargeJob(benchmark::State& state)
{
    // The text is made here, before the loop, so that its making is not timed.
    description();
    for (auto _ : state) {
        kbn::reset();
        int job = -1;
        // SkipWithError does not leave the loop body: the rest of this pass still runs, and the
        // loop ends after it.
        if (!kbn::loadJobText(description(), "large.json", &job, nullptr))
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(job);
    }
    // Four layers of the 50,000 pads asked for in description(); a change there must be repeated
    // here.
    state.counters["features"] = 200000;
    state.counters["MB"] = description().size() / 1e6;
}
BENCHMARK(BM_LoadLargeJob)->Unit(benchmark::kMillisecond);

// The share of the load that is JSON parsing.
void BM_ParseLargeJobJsonOnly(benchmark::State& state)
{
    description();
    for (auto _ : state)
        benchmark::DoNotOptimize(QJsonDocument::fromJson(description()));
}
BENCHMARK(BM_ParseLargeJobJsonOnly)->Unit(benchmark::kMillisecond);

void BM_FeatureValuesOfEveryPad(benchmark::State& state)
{
    kbn::reset();
    int job = -1;
    kbn::loadJobText(description(), "large.json", &job, nullptr);
    const int layer = kbn::layerId(kbn::stepId(job, "pcb"), "top");
    const int n = kbn::featureCount(layer);
    std::vector<KbnAttrVal> values(KBN_MAX_ATTRIBUTES);
    int usage = -1;
    // The number found here picks this attribute's entry out of the values read for each pad, so
    // one lookup before the loop is enough.
    kbn__atr_num(layer, ".pad_usage", KBN_ENT_FEATURE, &usage);
    for (auto _ : state) {
        int vias = 0;
        for (int i = 0; i < n; ++i) {
            kbn__fatr_get_f(layer, -1, i, values.data());
            // Adds 1 for each pad whose option value is 1, the place of "via" in the options list
            // counted from zero. largeJob gives "via" to pads 0, 3, 6 and so on, 16,667 of the
            // 50,000.
            vias += values[static_cast<size_t>(usage)].ival == 1;
        }
        benchmark::DoNotOptimize(vias);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_FeatureValuesOfEveryPad)->Unit(benchmark::kMillisecond);

void BM_FeatureValueTextById(benchmark::State& state)
{
    kbn::reset();
    int job = -1;
    kbn::loadJobText(description(), "large.json", &job, nullptr);
    const int layer = kbn::layerId(kbn::stepId(job, "pcb"), "bottom");
    std::vector<KbnAttrVal> values(KBN_MAX_ATTRIBUTES);
    int geometry = -1;
    kbn__atr_num(layer, ".geometry", KBN_ENT_FEATURE, &geometry);
    int i = 0;
    for (auto _ : state) {
        // Walks through the pads of the layer and starts again at 0 after pad 49,999.
        const int id = kbn::featureId(layer, i++ % 50000);
        char text[KBN_VALUE_SIZE];
        kbn__fatr_get_f(layer, -1, id, values.data());
        kbn__fatr_get_strs_by_units(layer, &values[static_cast<size_t>(geometry)], 0, ".geometry", 0, text);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_FeatureValueTextById);

} // namespace

BENCHMARK_MAIN();
