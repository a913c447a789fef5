/*
 * Formats log messages and hands each to two optional outputs held in the shared state, a sink
 * callback and a log file. The C entry points turn their printf arguments into text with vformat
 * and pass it to writeLine with a category. The setters at the end choose the outputs and may be
 * called at any time, since writeLine looks them up for each message.
 */
#include <QFile>
#include <QString>

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "gen_base_low.h"
#include "state.h"

namespace {

std::string vformat(const char* fmt, va_list args)
{
    va_list copy;
    // The first vsnprintf only measures and uses up the list it is given, so it gets a copy and
    // args stays fresh for the second pass.
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (n <= 0)
        return std::string();
    std::vector<char> buf(static_cast<size_t>(n) + 1);
    std::vsnprintf(buf.data(), buf.size(), fmt, args);
    return std::string(buf.data(), static_cast<size_t>(n));
}

void writeLine(const std::string& category, const std::string& text)
{
    auto& s = baselow::state();
    // The sink gets the text as formatted; only the file line gains the category and a missing
    // line end.
    if (s.sink)
        s.sink(category, text);
    if (!s.logFile.isEmpty()) {
        // Opened and closed for each message, so a new path from setLogFile takes effect with the
        // next one.
        QFile f(s.logFile);
        if (f.open(QIODevice::Append)) {
            std::string line = category + ": " + text;
            if (line.empty() || line.back() != '\n')
                line += '\n';
            f.write(line.data(), static_cast<qint64>(line.size()));
        }
    }
}

} // namespace

extern "C" void gen__log_write(const char* category, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const std::string text = vformat(fmt ? fmt : "", args);
    va_end(args);
    writeLine(category ? category : "NONE", text);
}

extern "C" void gen__log_write_severity(int severity, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const std::string text = vformat(fmt ? fmt : "", args);
    va_end(args);
    writeLine(severity >= 3 ? "ERROR" : severity == 2 ? "WARNING" : "NONE", text);
}

extern "C" int gen__log_status_check(int status, const char* file, int line)
{
    if (status != 0)
        gen__log_write("INTERNAL", "status %d at %s %d\n", status, file ? file : "?", line);
    // The status comes back unchanged, so a call can be wrapped in this check in place.
    return status;
}

extern "C" void gen__err_sound(void) { ++baselow::state().errorSounds; }

namespace baselow {

void setLogFile(const std::string& path) { state().logFile = QString::fromStdString(path); }
void setLogSink(LogSink sink) { state().sink = std::move(sink); }
int errorSoundCount() { return state().errorSounds; }
void resetErrorSoundCount() { state().errorSounds = 0; }

} // namespace baselow
