// The zip extraction: an archive either gives exactly one top folder inside the target, with
// nothing written or pointing elsewhere, or leaves the disk as it was.
#include "FuzzSupport.h"
#include "gen_base_low.h"

#include <QDir>
#include <QFileInfo>

// Extracts the input as an archive and compares listings of the whole scratch folder from before
// and after. The folder is emptied first, so nothing from the previous input counts. A nonzero
// status must leave no target folder; status 0 must leave one that passes the remaining checks.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::setUpDemo();
    const QString root = fuzzsupport::scratchDir() + "/zip";
    fuzzsupport::emptyDir(root);
    const QString zip = fuzzsupport::writeFile(root + "/in.zip", fuzzsupport::bytesOf(data, size));
    const QString target = root + "/out";
    // Taken after the archive is written, so "zip/in.zip" is in both listings.
    const QStringList before = fuzzsupport::treeListing(fuzzsupport::scratchDir());
    char top[1024] = {};
    const int status =
        gen__fs_extract_zip_top(QFile::encodeName(zip).constData(), QFile::encodeName(target).constData(), top);

    QStringList after = fuzzsupport::treeListing(fuzzsupport::scratchDir());
    // Drops the target's own entry ("zip/out|dir|0") and those below it; a sibling such as
    // "zip/out2" stays and counts as a change.
    after.removeIf([](const QString& entry) { return entry.startsWith("zip/out/") || entry.startsWith("zip/out|"); });
    if (after != before)
        fuzzsupport::fail("the extraction changed the disk outside its folder",
                          ("before:\n" + before.join('\n') + "\nafter:\n" + after.join('\n')).toUtf8());
    if (status != 0) {
        if (QFileInfo::exists(target))
            fuzzsupport::fail("a refused archive left its folder behind", QByteArray::number(status));
        return 0;
    }
    const QStringList tops =
        QDir(target).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // The size test comes first: first() needs a non-empty list.
    if (tops.size() != 1 || !QFileInfo(target + "/" + tops.first()).isDir() ||
        QFileInfo(QString::fromUtf8(top)).canonicalFilePath() !=
            QFileInfo(target + "/" + tops.first()).canonicalFilePath())
        fuzzsupport::fail("the extraction did not give one top folder", (tops.join('\n') + "\ntop: " + top).toUtf8());
    if (!fuzzsupport::staysInside(target))
        fuzzsupport::fail("an extracted entry points outside its folder",
                          fuzzsupport::treeListing(target).join('\n').toUtf8());
    return 0;
}
