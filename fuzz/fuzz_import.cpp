// The whole import of a set from a zip file into the loaded demo database: whatever the archive,
// nothing outside the new set's folder changes, nothing of it points outside it, and a refused
// import leaves no folder behind.
#include "FuzzSupport.h"
#include "gen_line_host.h"
#include "zelk_database.h"

#include <QFileInfo>

namespace {

const QString kSet = QStringLiteral("Fuzz Import");

bool ofTheNewSet(const QString& entry)
{
    return entry.startsWith("sets/" + kSet + "/") || entry.startsWith("sets/" + kSet + "|");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ZELK::Database& database = fuzzsupport::demoDatabase();
    // The host's command that hears of a deleted set.
    static const int hostCommand = linehost::addCommand(
        "update_package_type",
        {linehost::Param::text("supplier"), linehost::Param::text("mode"), linehost::Param::text("new_name")},
        [](linehost::Call&) { return 0; });
    if (hostCommand != 0)
        fuzzsupport::fail("the host command does not register", QByteArray::number(hostCommand));
    const QString root = fuzzsupport::scratchDir() + "/import";
    fuzzsupport::emptyDir(root);
    const QString zip = fuzzsupport::writeFile(root + "/set.zip", fuzzsupport::bytesOf(data, size));
    QStringList before = fuzzsupport::treeListing(fuzzsupport::scratchDir());

    QString message;
    bool loaded = true;
    const int status = database.importSupplier(zip, kSet, message, loaded);

    QStringList after = fuzzsupport::treeListing(fuzzsupport::scratchDir());
    after.removeIf(ofTheNewSet);
    if (after != before)
        fuzzsupport::fail("the import changed the disk outside the new set's folder",
                          ("before:\n" + before.join('\n') + "\nafter:\n" + after.join('\n')).toUtf8());
    const QString folder = fuzzsupport::setsDir() + "/" + kSet;
    if (status != 0) {
        if (QFileInfo::exists(folder) || database.hasSupplier(kSet))
            fuzzsupport::fail("a refused import left the set behind",
                              QByteArray::number(status) + " " + message.toUtf8());
        return 0;
    }
    if (!fuzzsupport::staysInside(folder))
        fuzzsupport::fail("an imported entry points outside the set's folder",
                          fuzzsupport::treeListing(folder).join('\n').toUtf8());
    if (database.deleteSupplier(kSet) != 0 || QFileInfo::exists(folder))
        fuzzsupport::fail("the imported set cannot be deleted again");
    return 0;
}
