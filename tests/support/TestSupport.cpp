/*
 * Gives tests their log capture, temporary folders and file comparisons. A LogCapture collects
 * lines through the log sink, and its queries search what has arrived so far. To see what a save
 * changed, a test takes fileDigests() before and after and hands both to changedFiles();
 * changedLines() then compares two contents of one file.
 */
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>

#include "gen_base_low_setup.h"

namespace testsupport {

LogCapture::LogCapture()
{
    // The sink keeps a pointer to this object, so the destructor has to clear the sink before
    // mLines goes.
    baselow::setLogSink([this](const std::string& category, const std::string& text) {
        mLines.push_back({category, text});
    });
}

LogCapture::~LogCapture() { baselow::setLogSink({}); }

std::vector<std::string> LogCapture::texts(const std::string& category) const
{
    std::vector<std::string> out;
    for (const auto& l : mLines)
        if (l.category == category)
            out.push_back(l.text);
    return out;
}

bool LogCapture::startsLine(const std::string& category, const std::string& start) const
{
    // rfind with position 0 can match only at the very start, so this is a prefix test that does
    // not scan the rest of the line.
    for (const auto& l : mLines)
        if (l.category == category && l.text.rfind(start, 0) == 0)
            return true;
    return false;
}

bool LogCapture::contains(const std::string& category, const std::string& part) const
{
    for (const auto& l : mLines)
        if (l.category == category && l.text.find(part) != std::string::npos)
            return true;
    return false;
}

QString fastTemporaryBase()
{
    const QFileInfo memory(QStringLiteral("/dev/shm"));
    return memory.isDir() && memory.isWritable() ? memory.filePath() : QDir::tempPath();
}

TempDir::TempDir() : mDir(fastTemporaryBase() + QStringLiteral("/zelk-test-XXXXXX")) { mDir.setAutoRemove(true); }

QString TempDir::write(const QString& relative, const QByteArray& content) const
{
    const QString path = file(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(content);
    // The path is answered even when the open failed; a caller that needs the file has to check
    // for it.
    return path;
}

std::string LogCapture::allLines() const
{
    std::string text;
    for (const Line& line : mLines)
        text += line.category + ": " + line.text + "\n";
    return text;
}

bool copyTree(const QString& from, const QString& to, const QStringList& skip)
{
    // Only files are visited, so an empty folder of the source does not appear in the copy.
    QDirIterator it(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        if (skip.contains(it.fileName()))
            continue;
        const QString target = to + "/" + QDir(from).relativeFilePath(source);
        QDir().mkpath(QFileInfo(target).path());
        // QFile::copy refuses to overwrite, so an older target has to go first.
        QFile::remove(target);
        if (!QFile::copy(source, target))
            return false;
    }
    return true;
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

QString demoDir()
{
    const char* dir = std::getenv("ZELK_DEMO_DIR");
    // A variable that is set but empty still wins over the default and gives an empty path.
    return QString::fromUtf8(dir ? dir : ZELK_DEMO_DIR_DEFAULT);
}

QString binDir()
{
    const char* dir = std::getenv("ZELK_BIN_DIR");
    return QString::fromUtf8(dir ? dir : ZELK_BIN_DIR_DEFAULT);
}

QMap<QString, QByteArray> fileDigests(const QString& root)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Cutting off the root keeps the slash: with root "/tmp/a", the file "/tmp/a/b/c.txt" is
        // listed as "/b/c.txt". Listings of two different roots can thus be compared.
        files.insert(path.mid(root.size()), QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha1));
    }
    return files;
}

QStringList changedFiles(const QMap<QString, QByteArray>& before, const QMap<QString, QByteArray>& after)
{
    QStringList changed;
    // A file missing from the first listing gives an empty value there, which no SHA-1 digest
    // equals, so added files are caught by the same test as changed ones.
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        if (before.value(it.key()) != it.value())
            changed << it.key();
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        if (!after.contains(it.key()))
            changed << it.key() + QStringLiteral(" (removed)");
    return changed;
}

QStringList changedLines(const QByteArray& before, const QByteArray& after)
{
    const QList<QByteArray> a = before.split('\n');
    const QList<QByteArray> b = after.split('\n');
    if (a.size() != b.size())
        return {QStringLiteral("%1 lines became %2").arg(a.size()).arg(b.size())};
    QStringList changed;
    // Lines are paired by position, before trimming: "a\nb" against "a\nc" gives "b => c", and a
    // change of indentation alone shows the same text on both sides.
    for (int i = 0; i < a.size(); ++i)
        if (a.at(i) != b.at(i))
            changed << QString::fromUtf8(a.at(i).trimmed() + " => " + b.at(i).trimmed());
    return changed;
}

} // namespace testsupport
