// The line-mode interpreter running a line with the module's eight commands registered, and the
// line parser's round trip: a parsed line built again with quoting parses to the same.
#include <QApplication>
#include <QFontMetrics>

#include <string>

#include "FuzzSupport.h"
#include "gen_line.h"
#include "gen_line_host.h"
#include "zelk_proxy.h"

// The editor-window commands open the module's windows: the host is a widget program. Made
// before the first input, so what Qt sets up once (fonts above all) is no input's leak.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz_cmdline";
    static char* argv[] = {name, nullptr};
    static QApplication application(argc, argv);
    QFontMetrics(QApplication::font()).horizontalAdvance(QStringLiteral("Analysis Definition Manager"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int registered = [] {
        fuzzsupport::setUpDemo();
        return gen__line_add_comms(ZELK::commandTable(), ZELK::CommandCount, 0);
    }();
    if (registered != 0)
        fuzzsupport::fail("the module's commands do not register", QByteArray::number(registered));

    // The host hands lines over as C strings: they end at the first zero byte.
    const std::string line = std::string(reinterpret_cast<const char*>(data), size).c_str();
    char* response = nullptr;
    gen__line_act(line.c_str(), -1, -1, 1, 1, 0, &response, -1);

    linehost::ParsedLine parsed;
    if (linehost::parseCommandLine(line, parsed) != 0)
        return 0;
    const std::string built = genline::buildCommandLine(parsed.name, parsed.params);
    linehost::ParsedLine again;
    std::string error;
    if (linehost::parseCommandLine(built, again, &error) != 0)
        fuzzsupport::fail("a built command line does not parse",
                          QByteArray::fromStdString("line: " + line + "\nbuilt: " + built + "\n" + error));
    if (again.name != parsed.name || again.params != parsed.params)
        fuzzsupport::fail("a built command line parses differently",
                          QByteArray::fromStdString("line: " + line + "\nbuilt: " + built));
    return 0;
}
