/*
 * Keeps the process-wide settings in one State object and answers the C calls for message texts,
 * configuration, design centres, folders, version and units from it. setInstallation belongs
 * before setConfigValue, because it reloads the configuration from host.cfg and drops values set
 * earlier. Lookups mostly go through configText, where a missing name reads as empty text. Text
 * returned by pointer is a literal, the caller's own key or an interned copy, while other answers
 * are written to the caller's buffers or copied to the heap for the caller to free.
 */
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTextStream>

#include <cstring>
#include <string>
#include <unordered_map>

#include "gen_base_low.h"
#include "state.h"

namespace baselow {

State& state()
{
    // Built on the first call, so it can be used even while other static objects are being set up.
    static State s;
    return s;
}

QString configText(const char* name) { return state().config.value(QString::fromUtf8(name)); }

namespace {

void loadConfig()
{
    auto& s = state();
    // Cleared before the file is opened: nothing of a former installation survives, and an
    // unreadable file leaves the configuration empty.
    s.config.clear();
    QFile f(s.installation + "/all/host.cfg");
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    QTextStream in(&f);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const int eq = line.indexOf('=');
        // Skips lines without "=" and lines that have nothing before it.
        if (eq <= 0)
            continue;
        // Only the first "=" splits: "a = b=c" gives the name "a" and the value "b=c". A name that
        // comes twice keeps its last value.
        s.config.insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
}

// Pointers handed to callers stay valid for the process: node-based map, never erased.
const char* intern(const std::string& text)
{
    static std::unordered_map<std::string, std::string> pool;
    // try_emplace keeps an existing entry, so equal texts share one copy and repeated calls do not
    // grow the pool.
    return pool.try_emplace(text, text).first->second.c_str();
}

void copyPath(char* out, const QString& path)
{
    const QByteArray bytes = QDir::cleanPath(path).toUtf8();
    // The buffer must really have 1024 bytes: gen__str_ncpy fills the whole length with zeros
    // after a short path.
    gen__str_ncpy(out, bytes.constData(), 1024);
}

// A relative folder is taken below the installation, an absolute one stands as it is, and an empty
// one stays empty so that callers can tell it is not configured.
QString installationFolder(const QString& configured)
{
    if (configured.isEmpty())
        return QString();
    if (QDir::isAbsolutePath(configured))
        return configured;
    return state().installation + "/" + configured;
}

} // namespace

void setInstallation(const std::string& root)
{
    state().installation = QDir::cleanPath(QString::fromStdString(root));
    loadConfig();
}

void setSetsFolder(const std::string& folder) { state().setsFolder = QString::fromStdString(folder); }

void setVersion(int major, int minor)
{
    state().major = major;
    state().minor = minor;
}

void setConfigValue(const std::string& name, const std::string& value)
{
    state().config.insert(QString::fromStdString(name), QString::fromStdString(value));
}

bool configValue(const std::string& name, std::string& value)
{
    auto it = state().config.constFind(QString::fromStdString(name));
    if (it == state().config.constEnd())
        return false;
    value = it.value().toStdString();
    return true;
}

// Arms a switch for one failure: with n = 3 the next two shouldFail calls of that kind answer
// false and the third true. Arming again replaces the count, and 0 or less disarms.
void failNthCall(const std::string& kind, int n)
{
    const QString k = QString::fromStdString(kind);
    if (n <= 0)
        state().failAt.remove(k);
    else
        state().failAt.insert(k, n);
}

bool shouldFail(const char* kind)
{
    // Nearly every call comes with no switch armed: answered before any text is made.
    if (state().failAt.isEmpty())
        return false;
    // The explicit std::string picks the other overload; passing kind as it is would call this
    // function again without end.
    return shouldFail(std::string(kind));
}

bool shouldFail(const std::string& kind)
{
    auto& failAt = state().failAt;
    if (failAt.isEmpty())
        return false;
    auto it = failAt.find(QString::fromStdString(kind));
    if (it == failAt.end())
        return false;
    // Asking is what counts the switch down, so each operation should ask once. The switch is
    // erased as it fires, and later calls succeed again.
    if (--it.value() > 0)
        return false;
    failAt.erase(it);
    return true;
}

void resetFailures() { state().failAt.clear(); }

} // namespace baselow

using baselow::state;

extern "C" const char* gen__nls_nlst(const char* key)
{
    if (!key)
        return "";
    static const std::string sep = "@$@#";
    const std::string k(key);
    // "@$@#" file "@$@#" category "@$@#" id "@$@#" text: the English text is after the 4th mark.
    size_t pos = 0;
    // Each round moves pos past one mark. For "@$@#f.c@$@#ui@$@#7@$@#Hello" the fourth round
    // leaves it at "Hello". A key with fewer than four marks is returned as it came.
    for (int i = 0; i < 4; ++i) {
        pos = k.find(sep, pos);
        if (pos == std::string::npos)
            return key;
        pos += sep.size();
    }
    return baselow::intern(k.substr(pos));
}

extern "C" int gen__nls_lang(void)
{
    bool ok = false;
    // A missing or non-numeric setting gives 0, which gen__nls_get_lang_text maps to "english".
    const int lang = baselow::configText("language").toInt(&ok);
    return ok ? lang : 0;
}

extern "C" const char* gen__nls_get_lang_text(int lang)
{
    static const char* const names[] = {"english", "german", "french", "japanese", "chinese"};
    if (lang < 0 || lang >= static_cast<int>(sizeof(names) / sizeof(names[0])))
        return names[0];
    return names[lang];
}

// A missing name and a value that is no integer both answer 0 with *found = 0 and leave *value
// untouched; 1 is kept for null arguments. Callers must look at found, not only at the status.
extern "C" int gen__cfg_get(const char* name, int* value, int* found)
{
    if (!name || !value || !found)
        return 1;
    *found = 0;
    auto it = state().config.constFind(QString::fromUtf8(name));
    if (it == state().config.constEnd())
        return 0;
    bool ok = false;
    const int v = it.value().toInt(&ok);
    if (!ok)
        return 0;
    *value = v;
    *found = 1;
    return 0;
}

// The caller owns the returned copy. It is needed because a later change of the environment may
// invalidate the pointer from getenv. An unset variable answers 1 with *value null.
extern "C" int gen__ulmar_get_env_var(const char* name, char** value)
{
    if (!name || !value)
        return 1;
    *value = nullptr;
    const char* v = std::getenv(name);
    if (!v)
        return 1;
    *value = gen__str_dup_fn(v);
    return 0;
}

namespace {

QStringList designCentres()
{
    QStringList names;
    // Blank parts are dropped and the order is kept: "A | |B" gives "A" and "B".
    for (const QString& part : baselow::configText("design_centres").split('|')) {
        if (!part.trimmed().isEmpty())
            names << part.trimmed();
    }
    return names;
}

} // namespace

extern "C" int gen__ulmar_get_current_dc(char* name)
{
    if (!name)
        return GEN_DC_ERR_ARGS;
    name[0] = '\0';
    if (baselow::shouldFail("dc"))
        return GEN_DC_ERR_FAILED;
    const QStringList names = designCentres();
    const QString chosen = baselow::configText("design_centre").trimmed();
    // Without an explicit choice the first listed centre is current. A chosen one must appear in
    // the list, and the comparison is case-sensitive, so with "A|B" a choice of "b" is answered as
    // unknown.
    const QString current = chosen.isEmpty() && !names.isEmpty() ? names.first() : chosen;
    if (current.isEmpty() || !names.contains(current))
        return GEN_DC_ERR_UNKNOWN;
    // The caller's buffer needs GEN_DC_NAME_SIZE bytes, as the rest of it is filled with zeros.
    gen__str_ncpy(name, current.toUtf8().constData(), GEN_DC_NAME_SIZE);
    return 0;
}

// The caller owns the array and its strings and frees them with gen__str_list_text_free. An empty
// list is a success with a null array and count 0.
extern "C" int gen__ulmar_get_dc_list(char*** names, int* count)
{
    if (!names || !count)
        return GEN_DC_ERR_ARGS;
    *names = nullptr;
    *count = 0;
    if (baselow::shouldFail("dc"))
        return GEN_DC_ERR_FAILED;
    const QStringList list = designCentres();
    if (list.isEmpty())
        return 0;
    auto** out = static_cast<char**>(gen__mem_calloc(static_cast<size_t>(list.size()), sizeof(char*)));
    for (int i = 0; i < list.size(); ++i)
        out[i] = gen__str_dup_fn(list[i].toUtf8().constData());
    *names = out;
    *count = static_cast<int>(list.size());
    return 0;
}

extern "C" const char* gen__ulmar_get_epath(void) { return baselow::intern(state().installation.toStdString()); }

extern "C" int gen__ulmar_zelk_supplier_dir(char* folder, bool* configured)
{
    if (!folder || !configured)
        return 1;
    // The folder given to setSetsFolder wins over the configured one and is used as given; only
    // the configured one is resolved against the installation.
    QString dir = state().setsFolder;
    if (dir.isEmpty())
        dir = baselow::installationFolder(baselow::configText("zelk_sets_dir"));
    *configured = !dir.isEmpty();
    baselow::copyPath(folder, dir);
    if (dir.isEmpty())
        folder[0] = '\0';
    return 0;
}

extern "C" int gen__ulmar_zelk_dir(int kind, char* folder)
{
    if (!folder)
        return 1;
    // Kind 2 is the default folder of the classification sets.
    if (kind != 2) {
        folder[0] = '\0';
        return 1;
    }
    baselow::copyPath(folder, state().installation + "/all/adm_sets");
    return 0;
}

extern "C" const char* gen__ulmar_get_zelk_prefix(void)
{
    const QString prefix = baselow::configText("zelk_prefix");
    // Interned because the QString is local, and the caller gets a bare pointer.
    return baselow::intern((prefix.isEmpty() ? QStringLiteral("zelk_") : prefix).toStdString());
}

extern "C" int gen__ulmar_get_dir(int kind, const char* key, char* buf)
{
    if (!key || !buf)
        return 1;
    buf[0] = '\0';
    const QString name = QString::fromUtf8(key);
    // The key becomes a file name: it may not reach another folder.
    if (kind != 16 || name.isEmpty() || name.contains('/') || name.contains('\\') || name.startsWith('.'))
        return 1;
    QString folder = baselow::configText("window_settings_dir");
    if (folder.isEmpty())
        folder = QStringLiteral("all/settings");
    folder = baselow::installationFolder(folder);
    // With no folder configured, the key "main" gives "all/settings/main.ini" below the
    // installation.
    const QByteArray path = QDir::cleanPath(folder + "/" + name + ".ini").toUtf8();
    // 511 bytes and the terminator fit. A longer path is refused with buf left empty, since a cut
    // one would name another file.
    if (path.size() >= 512)
        return 1;
    gen__str_ncpy(buf, path.constData(), 512);
    return 0;
}

extern "C" bool gen__unix_check_existance(const char* path)
{
    // exists() follows links, so a link with a missing target counts as absent.
    return path && *path && QFileInfo::exists(QFile::decodeName(path));
}

extern "C" int gns__ver_get_version(int* major, int* minor)
{
    if (!major || !minor)
        return 1;
    *major = state().major;
    *minor = state().minor;
    return 0;
}

extern "C" int gns__ver_show_about_dialog(void* data, GnsAboutWindowFn show)
{
    if (!show)
        return 1;
    const std::string text = "Version " + std::to_string(state().major) + "." + std::to_string(state().minor);
    // The text lives only until show returns, so the callback must copy what it wants to keep. Its
    // result is passed on.
    return show(data, "DFM Rules Module", text.c_str());
}

// Answers 0 for imperial, 1 for metric and -1 for an unknown name, ignoring case and outer blanks:
// " MM " gives 1. The names from gen__ulmar_get_Units_str map back to the same numbers.
extern "C" int gen__ulmar_get_str_units(const char* name)
{
    if (!name)
        return -1;
    const QString units = QString::fromUtf8(name).trimmed();
    for (const char* imperial : {"inch", "imperial", "mil"})
        if (units.compare(QLatin1String(imperial), Qt::CaseInsensitive) == 0)
            return 0;
    for (const char* metric : {"mm", "metric", "micron"})
        if (units.compare(QLatin1String(metric), Qt::CaseInsensitive) == 0)
            return 1;
    return -1;
}

extern "C" const char* gen__ulmar_get_Units_str(int units)
{
    switch (units) {
    case 0:
        return "Imperial";
    case 1:
        return "Metric";
    default:
        return "";
    }
}
