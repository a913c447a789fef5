// Writing a 10 MB document as an ".adm" file and reading it back, against zlib gzip (level 6)
// and gunzip of the same bytes in memory. The stored form adds the cipher, the file and the
// header test; the figure printed at the end is their cost relative to the plain gzip round trip.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <zlib.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "gen_base_low_setup.h"
#include "zelk_database.h"

namespace {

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

void BM_GzipGunzipLevel6(benchmark::State& state)
{
    const QByteArray& doc = document();
    std::vector<unsigned char> packed(compressBound(static_cast<uLong>(doc.size())) + 64);
    std::vector<unsigned char> unpacked(static_cast<size_t>(doc.size()));
    for (auto _ : state) {
        z_stream deflater{};
        deflateInit2(&deflater, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
        deflater.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(doc.constData()));
        deflater.avail_in = static_cast<uInt>(doc.size());
        deflater.next_out = packed.data();
        deflater.avail_out = static_cast<uInt>(packed.size());
        if (deflate(&deflater, Z_FINISH) != Z_STREAM_END)
            state.SkipWithError("deflate");
        const uInt packedSize = static_cast<uInt>(deflater.total_out);
        deflateEnd(&deflater);

        z_stream inflater{};
        inflateInit2(&inflater, 31);
        inflater.next_in = packed.data();
        inflater.avail_in = packedSize;
        inflater.next_out = unpacked.data();
        inflater.avail_out = static_cast<uInt>(unpacked.size());
        if (inflate(&inflater, Z_FINISH) != Z_STREAM_END)
            state.SkipWithError("inflate");
        inflateEnd(&inflater);
        benchmark::DoNotOptimize(unpacked.data());
    }
    state.SetBytesProcessed(state.iterations() * doc.size());
}

void BM_AdmWriteAndReadBack(benchmark::State& state)
{
    baselow::setConfigValue("adm_cipher_key", kBenchKey);
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath("RuleSet.adm"));
    const QByteArray& doc = document();
    ZELK::DatabaseEncryptor encryptor;
    ZELK::DatabaseDecryptor decryptor;
    QByteArray readBack;
    for (auto _ : state) {
        if (encryptor.write(path.constData(), doc) != 0 || decryptor.read(path.constData(), readBack) != 0)
            state.SkipWithError("adm round trip failed");
        benchmark::DoNotOptimize(readBack.constData());
    }
    if (readBack != doc)
        state.SkipWithError("the document did not come back unchanged");
    state.counters["file_bytes"] = static_cast<double>(QFile(dir.filePath("RuleSet.adm")).size());
    state.SetBytesProcessed(state.iterations() * doc.size());
}

BENCHMARK(BM_GzipGunzipLevel6)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_AdmWriteAndReadBack)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Prints the ratio of the two real times once both have run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                mRealTime[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const auto adm = mRealTime.find("BM_AdmWriteAndReadBack");
        const auto gzip = mRealTime.find("BM_GzipGunzipLevel6");
        if (adm != mRealTime.end() && gzip != mRealTime.end() && gzip->second > 0)
            std::printf("adm write+read / gzip+gunzip level 6: %.2f (limit 1.50)\n", adm->second / gzip->second);
    }

private:
    std::map<std::string, double> mRealTime;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
