// Writing a 10 MB document as an ".adm" file and reading it back, against zlib gzip (level 6)
// and gunzip of the same bytes in memory. The stored form adds the cipher, the file and the
// header test. Each iteration is one pair, the floor's round trip and the stored form's one after
// the other, so that a shared machine's changing speed falls on both alike; the figure is the
// median of the pairs' ratios.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

#include "BenchFigures.h"
#include "gen_base_low_setup.h"
#include "zelk_database.h"

namespace {

using benchsupport::median;

constexpr int kDocumentSize = 10 * 1000 * 1000;
const char* const kBenchKey = "0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0";

// A rule file as the module writes it: many similar elements with varying numbers.
const QByteArray& document()
{
    static const QByteArray text = [] {
        QByteArray t = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ConstraintRefSet>\n"
                       "    <ADM_DB Version=\"1.0\"/>\n    <Pyxo Version=\"1.0\"/>\n";
        unsigned seed = 12345;
        for (int i = 0; t.size() < kDocumentSize; ++i) {
            seed = seed * 1103515245u + 12345u;
            t += "    <Rule constraint=\"ulmar_min_line_width_" + QByteArray::number(i % 211) + "\" key=\"" +
                 QByteArray::number((seed >> 8) % 100000) + "\" value=\"" +
                 QByteArray::number(((seed >> 4) % 10000) / 7.0, 'g', 8) + "\" red=\"" +
                 QByteArray::number((seed >> 12) % 3) + "\"/>\n";
        }
        return t + "</ConstraintRefSet>\n";
    }();
    return text;
}

// One gzip (level 6) and gunzip of the document in memory; false when zlib failed.
bool gzipRoundTrip(const QByteArray& doc, std::vector<unsigned char>& packed, std::vector<unsigned char>& unpacked)
{
    z_stream deflater{};
    deflateInit2(&deflater, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    deflater.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(doc.constData()));
    deflater.avail_in = static_cast<uInt>(doc.size());
    deflater.next_out = packed.data();
    deflater.avail_out = static_cast<uInt>(packed.size());
    const bool deflated = deflate(&deflater, Z_FINISH) == Z_STREAM_END;
    const uInt packedSize = static_cast<uInt>(deflater.total_out);
    deflateEnd(&deflater);

    z_stream inflater{};
    inflateInit2(&inflater, 31);
    inflater.next_in = packed.data();
    inflater.avail_in = packedSize;
    inflater.next_out = unpacked.data();
    inflater.avail_out = static_cast<uInt>(unpacked.size());
    const bool inflated = inflate(&inflater, Z_FINISH) == Z_STREAM_END;
    inflateEnd(&inflater);
    benchmark::DoNotOptimize(unpacked.data());
    return deflated && inflated;
}

using Clock = std::chrono::steady_clock;

// The processor time of the process so far (user and system): on a shared machine the clock
// also counts the time other processes took the core.
double processorSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

void BM_AdmVersusGzip(benchmark::State& state)
{
    baselow::setConfigValue("adm_cipher_key", kBenchKey);
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath("RuleSet.adm"));
    const QByteArray& doc = document();
    std::vector<unsigned char> packed(compressBound(static_cast<uLong>(doc.size())) + 64);
    std::vector<unsigned char> unpacked(static_cast<size_t>(doc.size()));
    ZELK::DatabaseEncryptor encryptor;
    ZELK::DatabaseDecryptor decryptor;
    QByteArray readBack;
    std::vector<double> processorRatios, clockRatios;
    double admMs = 0, gzipMs = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        double processorStart = processorSeconds();
        if (!gzipRoundTrip(doc, packed, unpacked))
            state.SkipWithError("zlib failed");
        const double gzipProcessor = processorSeconds() - processorStart;
        const double gzipClock = std::chrono::duration<double>(Clock::now() - start).count();

        start = Clock::now();
        processorStart = processorSeconds();
        if (encryptor.write(path.constData(), doc) != 0 || decryptor.read(path.constData(), readBack) != 0)
            state.SkipWithError("adm round trip failed");
        benchmark::DoNotOptimize(readBack.constData());
        const double admProcessor = processorSeconds() - processorStart;
        const double admClock = std::chrono::duration<double>(Clock::now() - start).count();

        processorRatios.push_back(admProcessor / gzipProcessor);
        clockRatios.push_back(admClock / gzipClock);
        admMs += admProcessor * 1000;
        gzipMs += gzipProcessor * 1000;
    }
    if (readBack != doc)
        state.SkipWithError("the document did not come back unchanged");
    const double n = double(state.iterations());
    state.counters["adm_cpu_ms"] = admMs / n;
    state.counters["gzip_cpu_ms"] = gzipMs / n;
    state.counters["cpu_ratio"] = median(processorRatios);
    state.counters["clock_ratio"] = median(clockRatios);
    state.counters["file_bytes"] = static_cast<double>(QFile(dir.filePath("RuleSet.adm")).size());
    std::printf("adm write+read / gzip+gunzip level 6, median of %d pairs: processor %.3f, clock %.3f (aim < 1.1)\n",
                int(n), median(processorRatios), median(clockRatios));
}
BENCHMARK(BM_AdmVersusGzip)->Unit(benchmark::kMillisecond)->Iterations(15);

} // namespace

BENCHMARK_MAIN();
