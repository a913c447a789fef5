// Fixtures shared by the tests.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <string>
#include <vector>

namespace testsupport {

// Captures the log lines written while it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    struct Line {
        std::string category;
        std::string text;
    };
    const std::vector<Line>& lines() const { return mLines; }
    // Lines of one category, texts only.
    std::vector<std::string> texts(const std::string& category) const;
    bool contains(const std::string& category, const std::string& part) const;
    // Whether a line of the category begins with the text: a message written exactly, with
    // nothing before it.
    bool startsLine(const std::string& category, const std::string& start) const;
    void clear() { mLines.clear(); }
    // Every line as "CATEGORY: text", one a line: for a failing test's message.
    std::string allLines() const;

private:
    std::vector<Line> mLines;
};

// Where the tests' temporary folders go: the memory file system where the machine has one (the
// module flushes every saved file to disk, which a test need not wait for), else the system's
// temporary folder.
QString fastTemporaryBase();

// A temporary folder removed with the object.
class TempDir {
public:
    TempDir();
    QString path() const { return mDir.path(); }
    QString file(const QString& relative) const { return mDir.path() + "/" + relative; }
    // Writes a text file (creating its folders) and answers its path.
    QString write(const QString& relative, const QByteArray& content) const;

private:
    QTemporaryDir mDir;
};

QByteArray readFile(const QString& path);

// Copies the files of a folder tree (hidden ones too) into another, replacing files there and
// leaving out files with a name in `skip`. False at the first file that could not be copied.
bool copyTree(const QString& from, const QString& to, const QStringList& skip = {});

// Every file below the folder ("/relative/path") with a digest of its bytes: what a save wrote is
// the difference of two of them.
QMap<QString, QByteArray> fileDigests(const QString& root);
// The files added or changed from one listing to the next, and those removed (" (removed)").
QStringList changedFiles(const QMap<QString, QByteArray>& before, const QMap<QString, QByteArray>& after);
// The lines of a text that differ from another of as many lines, each as "old => new" (trimmed);
// texts of other line counts give the one entry "N lines became M".
QStringList changedLines(const QByteArray& before, const QByteArray& after);

// The demo folder of the source tree (ZELK_DEMO_DIR overrides the one of the build).
QString demoDir();
// The build folder (holds bin/ and lib/; ZELK_BIN_DIR overrides it).
QString binDir();

} // namespace testsupport
