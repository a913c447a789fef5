// Classification sets on disk: reading on demand, reload, copy, save, import
// and export.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "DemoDatabase.h"
#include "FakeModelContext.h"
#include "InternalException.h"
#include "TestSupport.h"
#include "gen_base_low.h"
#include "gen_base_low_setup.h"
#include "kbn_job_model_setup.h"
#include "zelk_database.h"
#include "zelk_erfeditor.h"
#include "zelk_factordef.h"
#include "zelk_technology.h"

using testsupport::LogCapture;
using testsupport::TempDir;

namespace {

// Drives ZELK::Database through the life of a classification set, working on a private copy of the
// demo sets so that each outcome can be checked on disk. The fixture builds the installation and
// loads the database; the tests then reload, save, copy, import or export sets and compare return
// codes, log lines and the in-memory sets. The common proof is a pair of folder snapshots taken
// before and after a call: equal snapshots mean that a refused or failed operation changed
// nothing. The last three tests repeat one operation while the failure switch breaks a later call
// on each turn, until the operation gets through.
const QString kProto = QStringLiteral("Quick Turn Proto");

// Every file and folder below the root (hidden ones too) with the hash of its
// bytes.
QMap<QString, QByteArray> snapshot(const QString& root)
{
    // The keys are relative paths, so the trees of two different folders compare equal when their
    // content is equal. An imported set is checked against its source folder this way.
    QMap<QString, QByteArray> tree;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(root).relativeFilePath(path);
        // A folder gets a trailing slash and an empty value. An empty folder therefore shows up as
        // a difference, and a folder "RuleSet.xml/" cannot be confused with a file "RuleSet.xml".
        if (it.fileInfo().isDir())
            tree.insert(relative + "/", QByteArray());
        else
            tree.insert(relative, QCryptographicHash::hash(testsupport::readFile(path), QCryptographicHash::Sha256));
    }
    return tree;
}

// Returns the names in archive order. A file that cannot be opened as a zip gives an empty list,
// the same as an archive without entries, so callers check that the list is not empty.
QStringList zipEntryNames(const QString& path)
{
    QStringList names;
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!archive)
        return names;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i)
        names << QString::fromUtf8(zip_get_name(archive, static_cast<zip_uint64_t>(i), 0));
    // Nothing was changed, so the archive is dropped instead of being closed with a write.
    zip_discard(archive);
    return names;
}

// One entry for writeZip(). The strings are byte strings, not QString, so names and contents reach
// libzip without conversion.
struct ZipEntry {
    std::string name;
    std::string content;
    // When set, the entry is marked as a Unix symbolic link and its content is the link's target.
    bool link = false;
};

// An archive of the entries exactly as given (libzip keeps "\" and ".." in
// names).
bool writeZip(const QString& path, const std::vector<ZipEntry>& entries)
{
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return false;
    for (const ZipEntry& entry : entries) {
        // The last argument 0 leaves the buffer with the caller: libzip neither copies nor frees
        // it and reads it only when the archive is closed. The entries must therefore stay alive
        // and unchanged until zip_close().
        zip_source_t* source = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
        const zip_int64_t index = source ? zip_file_add(archive, entry.name.c_str(), source, 0) : -1;
        if (index < 0) {
            // A successful zip_file_add() takes over the source, while a failed one leaves it with
            // the caller. It is freed here for that reason, and only if it was created at all.
            if (source)
                zip_source_free(source);
            zip_discard(archive);
            return false;
        }
        // For Unix entries the upper 16 bits of the external attributes hold the file mode.
        // S_IFLNK | 0777 is 0xA1FF, so the stored value is 0xA1FF0000, which a reader recognises
        // as a link.
        if (entry.link)
            zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
    }
    // The archive is written to disk at this point, so errors in reading the sources or writing
    // the file only show in this result.
    return zip_close(archive) == 0;
}

// Gives each test its own sets folder, temporary folder and loaded database below one root. Tests
// may break or delete set files freely, because the demo data itself is only copied from.
class SetLifecycle : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure inside a helper only leaves the helper. The wrapper makes it end SetUp
        // as well, so no database is built on a missing job or missing sets.
        ASSERT_NO_FATAL_FAILURE(testsupport::loadDemoJob());
        ASSERT_NO_FATAL_FAILURE(testsupport::copyDemoSets(sets()));
        QDir().mkpath(temporary());
        // The old value is kept before the variable is replaced, so that TearDown can put it back.
        // The variable is set before the database is created and so is in force from its first
        // call.
        previousTmp = qgetenv("ULMAR_TMP");
        qputenv("ULMAR_TMP", QFile::encodeName(temporary()));
        testsupport::useDemoInstallation(sets());
        database = std::make_unique<ZELK::Database>();
        // Built on the database, so it has to be created after it and released before it.
        contexts = std::make_unique<testsupport::FakeModelContext>(*database);
        ASSERT_EQ(database->load(), 0) << log.allLines();
    }
    void TearDown() override
    {
        // A test that stops at an ASSERT while the failure switch is armed never reaches its own
        // reset. Without this one the switch would stay armed for the next test.
        baselow::resetFailures();
        contexts.reset();
        database.reset();
        // A null value means the variable was not set before. It is removed again in that case
        // instead of being left behind as an empty one.
        if (previousTmp.isNull())
            qunsetenv("ULMAR_TMP");
        else
            qputenv("ULMAR_TMP", previousTmp);
        testsupport::leaveDemoInstallation();
    }

    QString sets() const { return root.file("sets"); }
    QString temporary() const { return root.file("tmp"); }
    QString setFolder(const QString& name) const { return sets() + "/" + name; }
    // A copy of the demo's second set outside the sets folder.
    QString sourceFolder(const QString& name = QStringLiteral("Proto Source"))
    {
        const QString folder = root.file("source/" + name);
        EXPECT_TRUE(testsupport::copyTree(testsupport::demoDir() + "/sets/" + kProto, folder));
        return folder;
    }
    int import(const QString& source, const QString& name)
    {
        // Both results are cleared first, so what a test reads afterwards comes from this import
        // and not from an earlier one.
        message.clear();
        loaded = false;
        return database->importSupplier(source, name, message, loaded);
    }
    bool temporaryIsEmpty() const
    {
        // Hidden entries count too, so a leftover work file whose name starts with a dot is also
        // noticed.
        return QDir(temporary()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // Declared first and therefore destroyed last, after the members that work with files below
    // it.
    TempDir root;
    // Captures from the construction of the fixture on, so it also holds the lines logged while
    // SetUp loads the database. Tests that look for a certain line, or for none, clear it just
    // before the call in question.
    LogCapture log;
    QByteArray previousTmp;
    std::unique_ptr<ZELK::Database> database;
    std::unique_ptr<testsupport::FakeModelContext> contexts;
    QString message;
    bool loaded = false;
};

// ---- Reading on demand and reload

TEST_F(SetLifecycle, SecondSetIsReadOnDemandAndVerified)
{
    // Loading in SetUp lists the set's folder but does not read it; only the reload below brings
    // the set into memory.
    EXPECT_FALSE(database->hasSupplier(kProto));
    EXPECT_TRUE(database->listSetFolders().contains(kProto));
    log.clear();
    ASSERT_EQ(database->reloadSupplier(kProto), 0) << log.allLines();
    EXPECT_TRUE(log.texts("ERROR").empty()) << log.allLines();
    EXPECT_TRUE(log.texts("INTERNAL").empty()) << log.allLines();
    ZELK::SupplierDef* proto = database->getSupplier(kProto);
    ASSERT_NE(proto, nullptr);
    EXPECT_EQ(database->getSupplier(QString()), proto); // no set was current
    EXPECT_EQ(proto->getTypeNames(), QStringList({"Express", "Standard Proto", "Default"}));
    ZELK::FactorDefSet* factors = proto->getFactorDefSet();
    ASSERT_NE(factors, nullptr);
    // The set has a factor set of its own. The checks that follow show the two differ in content
    // as well: "user_impedance_class" is among the factors of the sets folder but not among those
    // of this set.
    EXPECT_NE(factors, database->getFactorDefSet());
    // The options of the factor "PMC" are not an independent list: they have to match the set's
    // type names, in the same order.
    EXPECT_EQ(factors->getFactor("PMC")->getOptionsInUnits(5, 6), proto->getTypeNames());
    EXPECT_FALSE(factors->contains("user_impedance_class"));
    EXPECT_TRUE(factors->contains("AssemblyProcessMapAreas"));
    EXPECT_FALSE(proto->getRuleSet()->data()->getConstraintNames().isEmpty());
    EXPECT_NE(proto->getCompTypes(), nullptr);
    EXPECT_FALSE(proto->isModified());
    EXPECT_TRUE(database->verifySupplier(kProto));
    EXPECT_EQ(database->getSupplierTechnologyRules(kProto).size(), 3);

    // Only a folder of exactly that name is a set.
    EXPECT_EQ(database->reloadSupplier("quick turn proto"), 876052);
    EXPECT_EQ(database->reloadSupplier("No Such Set"), 876052);
    EXPECT_FALSE(database->hasSupplier("quick turn proto"));
}

// The files of "My Classifications" lie directly in the sets folder, without a folder of their
// own, and an empty set name stands for the same place. Any code that builds a path as sets folder
// plus set name has to allow for this.
TEST_F(SetLifecycle, SetFolderPathsOfMyClassifications)
{
    EXPECT_EQ(database->getSupplierFolder(ZELK::Storage::MyClassifications, QString()), sets());
    EXPECT_EQ(database->getSupplierFolder(QString(), QString()), sets());
    EXPECT_EQ(database->getSupplierFilePath("RuleSet.xml", ZELK::Storage::MyClassifications, QString()),
              sets() + "/RuleSet.xml");
    EXPECT_EQ(database->getSupplierFilePath("RuleSet.xml", kProto, QString()), setFolder(kProto) + "/RuleSet.xml");
}

// A reload has to read and verify the new state completely before it replaces the old one. The
// test leaves an unsaved type in memory, damages one file at a time and expects the same object,
// still modified, after each failed reload.
TEST_F(SetLifecycle, ReloadThatFailsKeepsTheSetAndItsEdits)
{
    ASSERT_EQ(database->reloadSupplier(kProto), 0);
    ZELK::SupplierDef* before = database->getSupplier(kProto);
    ASSERT_TRUE(before->addType(new ZELK::CTechnologyType("Overnight")));
    ASSERT_TRUE(before->isModified());

    // One way to damage the set: the text "inserted" goes in front of the first "anchor" in
    // "file". A positive status must be returned exactly, while -1 only asks for some failure.
    struct Breakage {
        const char* what;
        QByteArray anchor;
        QByteArray inserted;
        QString file;
        int status;
    };
    // A well-formed factor, so the file can still be read. It is tied to the job attribute
    // ".no_such_attr", and the failure is expected from the verification, with 876052.
    const QByteArray missingAttribute = "  <FactorDef>\n    <Properties>\n"
                                        "      <Property name=\"mInternalName\" value=\"zz_missing\" />\n"
                                        "      <Property name=\"mOptions\" value=\"A|B\" />\n"
                                        "      <Property name=\"mKvfppAttributeName\" value=\".no_such_attr\" "
                                        "/>\n"
                                        "      <Property name=\"mIsUserFactor\" value=\"true\" />\n"
                                        "      <Property name=\"mExtractMethod\" value=\"Attribute\" />\n"
                                        "      <Property name=\"mEntity\" value=\"Job\" />\n"
                                        "      <Property name=\"mValueType\" value=\"Options\" />\n"
                                        "    </Properties>\n  </FactorDef>\n";
    // The first row ends in the verification step, the second while the rule file is read, where a
    // rule names the factor "nope". Together they cover a reload that fails late and one that
    // fails early.
    const Breakage breakages[] = {
        {"verification fails", "</FactorDefSet>", missingAttribute, "FactorDefSet.xml", 876052},
        {"rule file unreadable", "<ConstraintRulesSet",
         "<ConstraintRulesSet mConstraintRef=\"ar_min\" mFactorsList=\"|\">"
         "<Rule mValue=\"1\"><Factor mName=\"nope\" mValue=\"x\"/></Rule>"
         "</ConstraintRulesSet>\n  ",
         "RuleSet.xml", -1},
    };
    for (const Breakage& row : breakages) {
        SCOPED_TRACE(row.what);
        const QString path = setFolder(kProto) + "/" + row.file;
        const QByteArray original = testsupport::readFile(path);
        QByteArray text = original;
        const int at = text.indexOf(row.anchor);
        // If the demo file no longer held the anchor, the text would not be inserted as intended
        // and the row would test something else.
        ASSERT_GE(at, 0);
        text.insert(at, row.inserted);
        root.write("sets/" + kProto + "/" + row.file, text);
        // Makes another set current before each attempt, so the check below can tell whether a
        // failed reload changed the current set.
        ASSERT_TRUE(database->setCurrentSupplier(ZELK::Storage::MyClassifications));
        const int status = database->reloadSupplier(kProto);
        if (row.status > 0) {
            EXPECT_EQ(status, row.status);
        } else {
            EXPECT_NE(status, 0);
        }
        // Compares the pointer, not just the name: callers that hold the set from before the
        // failed reload can go on using it.
        EXPECT_EQ(database->getSupplier(kProto), before);
        EXPECT_TRUE(before->isModified());
        EXPECT_TRUE(before->getTypeNames().contains("Overnight"));
        EXPECT_EQ(database->getCurrentSupplierName(), ZELK::Storage::MyClassifications);
        // Restored before the next row, so each row has exactly one damaged file and the last
        // reload finds none.
        root.write("sets/" + kProto + "/" + row.file, original);
    }
    // With the folder whole again the reload replaces the set and the edit is
    // gone.
    ASSERT_EQ(database->reloadSupplier(kProto), 0);
    EXPECT_FALSE(database->getSupplier(kProto)->getTypeNames().contains("Overnight"));
}

// This set shares its factor set and technology types with the database itself. A reload must
// replace both sides together; otherwise the database would go on answering from the old factors.
TEST_F(SetLifecycle, ReloadOfMyClassificationsRenewsTheDatabasesFactors)
{
    ASSERT_EQ(database->reloadSupplier(ZELK::Storage::MyClassifications), 0) << log.allLines();
    ZELK::SupplierDef* mine = database->getSupplier(ZELK::Storage::MyClassifications);
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine->getFactorDefSet(), database->getFactorDefSet());
    EXPECT_EQ(mine->getTechnologyTypes(), database->getTechnologyTypes());
    EXPECT_EQ(database->getFactorDefSet()->getFactor("PMC")->getOptionsInUnits(5, 6),
              database->getTechnologyTypes()->getTypeNames());
    EXPECT_TRUE(database->verifySupplier(ZELK::Storage::MyClassifications));
}

// ---- Copy and save

const QStringList kSaveOrder = {"RuleSet.xml",  "TwoDTablesRuleSet.xml", "FactorDefSet.xml",    "TechnologySet.xml",
                                "Comptype.xml", "lead_rules.xml",        "DPRS4Components.xml", "variableRef.xml"};

// A save has to check that all its targets can be written before it writes the first. Otherwise a
// blocked "variableRef.xml", the last in the list, would leave new files beside old ones.
TEST_F(SetLifecycle, SaveWritesEveryFileOrNone)
{
    ASSERT_EQ(database->reloadSupplier(kProto), 0);
    // A folder in the place of any one file stops the whole save: no file of the set is
    // written, before it or after it, and the log names the file.
    for (int k = 0; k < kSaveOrder.size(); ++k) {
        SCOPED_TRACE(kSaveOrder[k].toStdString());
        const QString target = QStringLiteral("Ordered %1").arg(k);
        // Creates a folder with the name of a file, for example "Ordered 0/RuleSet.xml/". Each
        // turn has its own target folder, so nothing from an earlier turn can influence the
        // result.
        ASSERT_TRUE(QDir().mkpath(setFolder(target) + "/" + kSaveOrder[k]));
        const auto before = snapshot(setFolder(target));
        log.clear();
        EXPECT_NE(database->saveSupplier(kProto, 0, target, QString()), 0);
        EXPECT_EQ(snapshot(setFolder(target)), before);
        EXPECT_TRUE(log.contains("ERROR", "Can't write file " + (setFolder(target) + "/" + kSaveOrder[k]).toStdString()))
            << log.allLines();
    }
    // The set's own save, with nothing changed, leaves its folder as it is.
    const QString own = setFolder(kProto);
    // The snapshot covers file contents and not times, so it shows that the bytes are unchanged,
    // whether or not a file was written again.
    const auto unchanged = snapshot(own);
    log.clear();
    ASSERT_EQ(database->saveSupplier(kProto, 0, QString(), QString()), 0) << log.allLines();
    EXPECT_TRUE(log.contains("NONE", "------------- Number of saves =  "));
    EXPECT_EQ(snapshot(own), unchanged);
    EXPECT_FALSE(database->getSupplier(kProto)->isModified());

    // "My Classifications" is saved into the sets folder itself and reads back the same: a
    // second save after a reload writes nothing.
    ASSERT_EQ(database->saveSupplier(ZELK::Storage::MyClassifications, 0, QString(), QString()), 0) << log.allLines();
    EXPECT_TRUE(QFileInfo(sets() + "/RuleSet.xml").isFile());
    // The set name must not turn into a folder name here, as it does for the other sets.
    EXPECT_FALSE(QFileInfo::exists(sets() + "/My Classifications"));
    // Taken after the first save, because that one may bring the files into the form the database
    // writes. From then on reading and saving must give the same bytes.
    const auto firstSave = snapshot(sets());
    ASSERT_EQ(database->reloadSupplier(ZELK::Storage::MyClassifications), 0) << log.allLines();
    ASSERT_EQ(database->saveSupplier(ZELK::Storage::MyClassifications, 0, QString(), QString()), 0);
    EXPECT_EQ(snapshot(sets()), firstSave);
}

// Saving under another name writes a full set there and leaves the set's own folder alone. It has
// to write files that are unchanged in memory too, since the target folder has none of them yet.
TEST_F(SetLifecycle, SaveUnderATargetNameWritesEveryFileThere)
{
    ASSERT_EQ(database->reloadSupplier(kProto), 0);
    const auto source = snapshot(setFolder(kProto));
    ASSERT_EQ(database->saveSupplier(kProto, 0, "Proto Copy", QString()), 0) << log.allLines();
    EXPECT_EQ(snapshot(setFolder(kProto)), source);
    for (const QString& file : kSaveOrder)
        EXPECT_TRUE(QFileInfo(setFolder("Proto Copy") + "/" + file).isFile()) << file.toStdString();
    for (const char* table :
         {"DPRS4Fiducials.xml", "DPRS4Restrictions.xml", "DPRS4Testpoints.xml", "DPRS4Holes.xml", "DPRS4Ignore.xml"})
        EXPECT_TRUE(QFileInfo(setFolder("Proto Copy") + "/" + table).isFile()) << table;
    // Under a base folder as well, outside the sets folder.
    ASSERT_EQ(database->saveSupplier(kProto, 0, "Elsewhere", root.file("base")), 0);
    for (const QString& file : kSaveOrder)
        EXPECT_TRUE(QFileInfo(root.file("base/Elsewhere/" + file)).isFile()) << file.toStdString();

    // Reading the copy back shows that the files written form a complete set, not just that they
    // exist.
    ASSERT_EQ(database->reloadSupplier("Proto Copy"), 0) << log.allLines();
    EXPECT_EQ(database->getSupplier("Proto Copy")->getTypeNames(), database->getSupplier(kProto)->getTypeNames());
    // A target is one folder: never the sets folder itself, never outside it.
    const auto mine = snapshot(sets());
    for (const char* target : {"../outside", ".", "a/b"}) {
        SCOPED_TRACE(target);
        EXPECT_NE(database->saveSupplier(kProto, 0, target, QString()), 0);
        EXPECT_EQ(snapshot(sets()), mine);
    }
    // "../outside" taken from the sets folder would end up here, beside it, where the snapshot of
    // the sets folder could not show it.
    EXPECT_FALSE(QFileInfo::exists(root.file("outside")));
}

// Copying is a step in memory only and the folder appears with the first save. That is why the
// name has to be checked when the copy is made, against the sets in memory and against the folders
// on disk.
TEST_F(SetLifecycle, CopyReadsTheSourceAndItsSaveCarriesEverything)
{
    ASSERT_TRUE(database->createSupplierFrom(kProto, "Proto Two"));
    ZELK::SupplierDef* copy = database->getSupplier("Proto Two");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getName(), "Proto Two");
    EXPECT_EQ(copy->getTypeNames(), QStringList({"Express", "Standard Proto", "Default"}));
    EXPECT_FALSE(QFileInfo::exists(setFolder("Proto Two"))); // nothing written yet
    EXPECT_FALSE(database->createSupplierFrom(kProto, "Proto Two"));
    // Nor in another letter case: set names are compared without regard to it.
    for (const char* other : {"PROTO TWO", "my classifications"}) {
        // "PROTO TWO" collides with the copy made above, which exists only in memory, and "my
        // classifications" with the built-in name.
        EXPECT_FALSE(database->createSupplierFrom(kProto, other)) << other;
        EXPECT_FALSE(database->hasSupplier(other)) << other;
    }
    EXPECT_FALSE(database->createSupplierFrom(kProto, "../escape"));
    EXPECT_FALSE(database->hasSupplier("../escape"));
    // A set folder on disk that is not in memory is never written over by a copy's save.
    ASSERT_TRUE(QDir().mkpath(setFolder("On Disk")));
    EXPECT_FALSE(database->createSupplierFrom(kProto, "on disk"));
    EXPECT_FALSE(database->hasSupplier("on disk"));
    // A source that is no set (also in other letter case) is refused: nothing is made.
    for (const QString& missing : {QStringLiteral("Nope"), kProto.toLower()}) {
        log.clear();
        EXPECT_FALSE(database->createSupplierFrom(missing, "Copy")) << missing.toStdString();
        EXPECT_FALSE(database->hasSupplier("Copy"));
        EXPECT_TRUE(log.contains("NONE", "Can't copy classification set " + missing.toStdString() +
                                             ": there is no set of that name"))
            << log.allLines();
    }
    EXPECT_FALSE(QFileInfo::exists(setFolder("Copy")));

    // The copy was not edited after it was made. Its save must still write all files, including
    // those that were merely taken over from the source, such as "variableRef.xml", which is
    // looked into below.
    ASSERT_EQ(database->saveSupplier("Proto Two", 0, QString(), QString()), 0) << log.allLines();
    for (const QString& file : kSaveOrder)
        EXPECT_TRUE(QFileInfo(setFolder("Proto Two") + "/" + file).isFile()) << file.toStdString();
    EXPECT_EQ(testsupport::readFile(setFolder("Proto Two") + "/variableRef.xml").contains("v_comp2edge_min"), true);

    // A new set from the installation's own files.
    ASSERT_TRUE(database->createSupplierFrom(QString(), "Fresh"));
    // The link between the "PMC" options and the type names must also hold in a set that was never
    // read from a set folder.
    EXPECT_EQ(database->getSupplier("Fresh")->getFactorDefSet()->getFactor("PMC")->getOptionsInUnits(5, 6),
              database->getSupplier("Fresh")->getTypeNames());
}

// ---- Import

TEST_F(SetLifecycle, ImportFromAFolderAndFromAZip)
{
    const QString source = sourceFolder();
    const auto sourceBefore = snapshot(source);
    ASSERT_EQ(import(source, "Imported"), 0) << message.toStdString() << log.allLines();
    EXPECT_TRUE(loaded);
    EXPECT_TRUE(message.isEmpty()) << message.toStdString();
    EXPECT_TRUE(database->hasSupplier("Imported"));
    EXPECT_EQ(snapshot(source), sourceBefore); // the source stays in place
    // The set folder is a byte-for-byte copy of the source: the import does not rewrite the files
    // in the form of a save.
    EXPECT_EQ(snapshot(setFolder("Imported")), sourceBefore);

    // A zip file named unlike its top folder.
    const QString zip = root.file("whatever name.zip");
    ASSERT_EQ(gen__fs_create_zip(QFile::encodeName(source).constData(), QFile::encodeName(zip).constData()), 0);
    ASSERT_EQ(import(zip, "Zipped"), 0) << message.toStdString() << log.allLines();
    // The files lie directly in "Zipped". The archive's top folder is dropped, and neither its
    // name nor that of the zip file plays a part in the set's name.
    EXPECT_EQ(snapshot(setFolder("Zipped")), sourceBefore);
    EXPECT_TRUE(temporaryIsEmpty());
    // The imported rules keep their package types, so the set is written back as it was read.
    log.clear();
    ASSERT_EQ(database->saveSupplier("Zipped", 0, QString(), QString()), 0) << log.allLines();
    EXPECT_TRUE(log.texts("INTERNAL").empty()) << log.allLines();
    EXPECT_EQ(database->getSupplier("Zipped")->getRuleSet()->data()->getConstraintNames(),
              database->getSupplier("Imported")->getRuleSet()->data()->getConstraintNames());

    // Names in use, in memory or on disk, in any letter case; names that are no
    // folder.
    const auto before = snapshot(sets());
    struct Refusal {
        QString name;
        int status;
    };
    // Two kinds of refusal: 876004 for a name in use and 876001 for a name that cannot be a
    // folder. "ruleset.xml" belongs to the first kind because the files of "My Classifications"
    // lie in the same folder where the new set's folder would go.
    const Refusal refusals[] = {{"imported", 876004},
                                {"ZIPPED", 876004},
                                {"quick turn proto", 876004},
                                {"my classifications", 876004},
                                {"ruleset.xml", 876004},
                                {"../x", 876001},
                                {".hidden", 876001},
                                {"a/b", 876001},
                                {"", 876001}};
    for (const Refusal& row : refusals) {
        SCOPED_TRACE(row.name.toStdString());
        EXPECT_EQ(import(source, row.name), row.status);
        // Checked after each row, since a refusal must come before anything is created in the sets
        // folder.
        EXPECT_EQ(snapshot(sets()), before);
    }
    // A source that does not exist is reported with the same status as an unusable name.
    EXPECT_EQ(import(root.file("no/such/source"), "Nothing"), 876001);
    EXPECT_EQ(snapshot(sets()), before);
}

// A missing rule file is tolerated and only reported, while a missing factor or technology file
// ends the import. After a refusal the sets folder, the temporary folder and the list of sets in
// memory must be as they were.
TEST_F(SetLifecycle, ImportMessagesAndCleanUp)
{
    const auto before = snapshot(sets());
    {
        const QString source = sourceFolder("No Rules");
        QFile::remove(source + "/RuleSet.xml");
        ASSERT_EQ(import(source, "No Rules"), 0) << log.allLines();
        EXPECT_TRUE(message.endsWith("was not found.\nConstaints will not be defined.")) << message.toStdString();
        EXPECT_EQ(message, "The file RuleSet.adm was not found.\nConstaints will not be defined.");
        EXPECT_TRUE(database->getSupplier("No Rules")->getRuleSet()->data()->getConstraintNames().isEmpty());
        // This import succeeded, so its set is removed again from memory and from disk. The rows
        // below compare the sets folder with the snapshot taken before it.
        database->unloadSupplier("No Rules");
        gen__fs_deldir(QFile::encodeName(setFolder("No Rules")).constData(), 0);
    }
    // One refused import. "change" damages a fresh copy of the source folder; a null "message"
    // means that the text is not checked for that row.
    struct Row {
        const char* what;
        std::function<void(const QString&)> change;
        const char* message;
        int status;
    };
    const QByteArray userFactor = "  <FactorDef>\n    <Properties>\n"
                                  "      <Property name=\"mInternalName\" value=\"user_solder_color\" />\n"
                                  "      <Property name=\"mOptions\" value=\"green|blue\" />\n"
                                  "      <Property name=\"mKvfppAttributeName\" "
                                  "value=\"user_solder_color\" />\n"
                                  "      <Property name=\"mIsUserFactor\" value=\"true\" />\n"
                                  "      <Property name=\"mExtractMethod\" value=\"Attribute\" />\n"
                                  "      <Property name=\"mEntity\" value=\"Layer\" />\n"
                                  "      <Property name=\"mValueType\" value=\"Options\" />\n"
                                  "    </Properties>\n  </FactorDef>\n";
    // Returns a function that puts the factors in front of the closing tag. The inner lambda holds
    // them by value because it runs later, when the argument of the outer one is gone.
    const auto addFactors = [](const QByteArray& factors) {
        return [factors](const QString& folder) {
            QByteArray text = testsupport::readFile(folder + "/FactorDefSet.xml");
            text.replace("</FactorDefSet>", factors + "</FactorDefSet>");
            // The file is closed at the end of the lambda, so its new content is on disk before
            // the import reads it. The ASSERT works here because the lambda returns nothing.
            QFile file(folder + "/FactorDefSet.xml");
            ASSERT_TRUE(file.open(QFile::WriteOnly | QFile::Truncate));
            file.write(text);
        };
    };
    // The sets folder's factors include the host's user attribute
    // "user_impedance_class".
    const QByteArray knownUserFactor = [] {
        // Cuts one whole factor out of the demo file: from the name property back to the nearest
        // opening tag, then forward to the closing tag. The 13 is the length of "</FactorDef>"
        // (12) plus its line break, so the piece ends where the next factor begins.
        const QByteArray all = testsupport::readFile(testsupport::demoDir() + "/sets/FactorDefSet.xml");
        const int at = all.indexOf("      <Property name=\"mInternalName\" "
                                   "value=\"user_impedance_class\"");
        const int from = all.lastIndexOf("  <FactorDef>", at);
        const int to = all.indexOf("</FactorDef>\n", at) + 13;
        return all.mid(from, to - from);
    }();
    // An empty piece would make the first row add only the unknown factor, and the row would no
    // longer show that known ones are left out of the message.
    ASSERT_FALSE(knownUserFactor.isEmpty());
    const QByteArray levelFactor = "  <FactorDef>\n    <Properties>\n"
                                   "      <Property name=\"mInternalName\" value=\"zz_level\" />\n"
                                   "      <Property name=\"mOptions\" value=\"LevelA|LevelB|LevelX\" />\n"
                                   "      <Property name=\"mKvfppAttributeName\" "
                                   "value=\".producibility_level\" />\n"
                                   "      <Property name=\"mIsUserFactor\" value=\"true\" />\n"
                                   "      <Property name=\"mExtractMethod\" value=\"Attribute\" />\n"
                                   "      <Property name=\"mEntity\" value=\"Job\" />\n"
                                   "      <Property name=\"mValueType\" value=\"Options\" />\n"
                                   "    </Properties>\n  </FactorDef>\n";
    // The first row adds two user factors, but the message may list only "user_solder_color", as
    // the host knows the other. The last row passes that check and fails later in verification,
    // hence 876052 instead of 876001.
    const std::vector<Row> rows = {
        {"unknown user attribute", addFactors(knownUserFactor + userFactor),
         "Classification Set contains factors based on user attributes that do "
         "not match the current defined user "
         "attributes.\nUser attributes: user_solder_color",
         876001},
        {"no factor file", [](const QString& folder) { QFile::remove(folder + "/FactorDefSet.xml"); },
         "The file FactorDefSet.adm Failed to import Classification Set", 876001},
        {"no technology file", [](const QString& folder) { QFile::remove(folder + "/TechnologySet.xml"); },
         "The file TechnologySet.adm Failed to import Classification Set", 876001},
        {"an option the host attribute lacks", addFactors(levelFactor), nullptr, 876052},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The folder is named after the row, so no row starts from a source that an earlier one
        // has damaged.
        const QString source = sourceFolder(row.what);
        row.change(source);
        // All rows use the same name. That works only because a refused import leaves nothing
        // behind; a leftover folder would turn the next status into 876004.
        EXPECT_EQ(import(source, "Refused"), row.status) << log.allLines();
        if (row.message) {
            EXPECT_EQ(message, row.message);
        }
        EXPECT_FALSE(database->hasSupplier("Refused"));
        EXPECT_EQ(snapshot(sets()), before); // what the import created is gone
        EXPECT_TRUE(temporaryIsEmpty());
    }
}

TEST_F(SetLifecycle, UserAttributesAreAskedOnce)
{
    const QStringList first = database->getUserAttributes();
    EXPECT_TRUE(first.contains("user_impedance_class"));
    EXPECT_FALSE(first.contains(".board_thickness"));
    // Remembered: the second call does not reach the host (the armed switch stays
    // unused).
    baselow::failNthCall("kbn", 1);
    EXPECT_EQ(database->getUserAttributes(), first);
    // This question counts as a call itself. It gets "yes" only if the armed first call is still
    // unused, which means that the call above was answered from memory.
    EXPECT_TRUE(baselow::shouldFail("kbn"));
    baselow::resetFailures();
    QList<ZELK::FactorName> names;
    ASSERT_EQ(database->getAttributeFactorNames(1, names), 0);
    QStringList jobNames;
    for (const ZELK::FactorName& name : names)
        jobNames << name.getName();
    // Text attributes and the excluded ones are no factors; the first definition
    // is offered.
    EXPECT_TRUE(jobNames.contains(".producibility_level"));
    EXPECT_TRUE(jobNames.contains(".board_thickness"));
    EXPECT_FALSE(jobNames.contains(".customer"));
    // Emptied so that the second list holds no names from the first.
    names.clear();
    ASSERT_EQ(database->getAttributeFactorNames(2, names), 0);
    for (const ZELK::FactorName& name : names)
        EXPECT_NE(name.getName(), ".panel_pieces"); // listed in excluded_attr
}

// ---- Export

TEST_F(SetLifecycle, ExportOfMyClassificationsHoldsOnlyItsXmlFiles)
{
    // Three extra files to test the filter: the text file and the ".adm" file must stay out, while
    // "Upper.XML" must go in because the ending is compared without regard to case.
    root.write("sets/notes.txt", "not part of the set");
    root.write("sets/RuleSet.adm", "stored twin");
    root.write("sets/Upper.XML", "<x/>");
    QDir().mkpath(root.file("out dir"));
    ASSERT_EQ(database->exportSupplier(ZELK::Storage::MyClassifications, root.file("out dir/My Export.zip"), false), 0)
        << log.allLines();
    // Spaces become underscores in the file name only: the folder "out dir" keeps its space.
    // Inside the archive the set's name is changed in the same way, to "My_Classifications/".
    const QString zip = root.file("out dir/My_Export.zip");
    ASSERT_TRUE(QFileInfo(zip).isFile());
    EXPECT_FALSE(QFileInfo::exists(root.file("out dir/My Export.zip")));
    QStringList expected;
    for (const QString& file : QDir(sets()).entryList(QDir::Files, QDir::Name))
        if (file.endsWith(".xml", Qt::CaseInsensitive))
            expected << "My_Classifications/" + file;
    QStringList names = zipEntryNames(zip);
    // An entry for the folder itself may or may not be present, and the order of entries is free,
    // so the first is dropped and both lists are sorted.
    names.removeAll("My_Classifications/");
    names.sort();
    expected.sort();
    EXPECT_EQ(names, expected);
    EXPECT_TRUE(temporaryIsEmpty());

    // The question is asked about the path written: the answer (no) keeps the zip
    // as it was.
    const QByteArray written = testsupport::readFile(zip);
    EXPECT_EQ(database->exportSupplier(ZELK::Storage::MyClassifications, root.file("out dir/My Export.zip"), false),
              2024);
    EXPECT_EQ(testsupport::readFile(zip), written);
    EXPECT_EQ(database->exportSupplier(ZELK::Storage::MyClassifications, root.file("out dir/My Export.zip"), true), 0);
}

TEST_F(SetLifecycle, AnExportedSetImportsBackEqual)
{
    const QString zip = root.file("proto.zip");
    // The set has not been read into memory at this point, so the export has to work from its
    // folder on disk.
    ASSERT_EQ(database->exportSupplier(kProto, zip, false), 0) << log.allLines();
    ASSERT_EQ(import(zip, "Proto Back"), 0) << message.toStdString() << log.allLines();
    EXPECT_EQ(snapshot(setFolder("Proto Back")), snapshot(setFolder(kProto)));
    EXPECT_EQ(database->getSupplier("Proto Back")->getTypeNames(),
              QStringList({"Express", "Standard Proto", "Default"}));

    // "My Classifications" exported and imported as a set of its own.
    const QString mine = root.file("mine.zip");
    ASSERT_EQ(database->exportSupplier(ZELK::Storage::MyClassifications, mine, false), 0);
    ASSERT_EQ(import(mine, "Mine Again"), 0) << message.toStdString() << log.allLines();
    // Compared file by file and not by snapshot, because the sets folder also contains the folders
    // of the other sets, which the imported set does not have.
    for (const QString& file : QDir(setFolder("Mine Again")).entryList(QDir::Files))
        EXPECT_EQ(testsupport::readFile(setFolder("Mine Again") + "/" + file),
                  testsupport::readFile(sets() + "/" + file))
            << file.toStdString();
    EXPECT_TRUE(temporaryIsEmpty());
}

// ---- Hostile archives

TEST_F(SetLifecycle, HostileZipsAreRefusedWithTheSetsFolderUnchanged)
{
    const std::string rules =
        testsupport::readFile(testsupport::demoDir() + "/sets/" + kProto + "/RuleSet.xml").toStdString();
    // One archive that the import has to refuse. "make" writes it to the given path and returns
    // whether that worked.
    struct Hostile {
        const char* what;
        std::function<bool(const QString&)> make;
    };
    const auto entries = [](std::vector<ZipEntry> list) {
        // Keeps its own copy of the list, which lives through the whole writeZip() call, as the
        // archive reads the contents only when it is closed.
        return [list](const QString& path) { return writeZip(path, list); };
    };
    // In the duplicate row the two names differ for libzip, which stores both, and become equal
    // only when the backslash is read as a separator. The link row carries its target as content,
    // as link entries do.
    const std::vector<Hostile> rows = {
        {"parent segment", entries({{"Set/RuleSet.xml", "<r/>"}, {"../x", "x"}})},
        {"parent segment with backslashes", entries({{"Set/RuleSet.xml", "<r/>"}, {"..\\x", "x"}})},
        {"absolute", entries({{"/abs", "x"}})},
        {"drive letter", entries({{"C:\\x", "x"}})},
        {"symbolic link", entries({{"Set/RuleSet.xml", "<r/>"}, {"Set/link", "/etc/passwd", true}})},
        {"duplicate name", entries({{"Set/RuleSet.xml", "<r/>"}, {"Set\\RuleSet.xml", "<q/>"}})},
        {"two top folders", entries({{"One/RuleSet.xml", "<r/>"}, {"Two/RuleSet.xml", "<r/>"}})},
        {"entry count over the cap",
         [](const QString& path) {
             // The loop includes the cap itself, so there is one entry too many: with a cap of 3
             // it would create f0 to f3, four entries. They are empty, so the size limit plays no
             // part.
             std::vector<ZipEntry> list;
             for (int i = 0; i <= GEN_ZIP_MAX_ENTRIES; ++i)
                 list.push_back({"Set/f" + std::to_string(i), ""});
             return writeZip(path, list);
         }},
        {"expansion over the cap",
         [this](const QString& path) {
             const QString zeros = root.file("zeros");
             {
                 QFile file(zeros);
                 // Half the cap plus one byte, used for two entries: with a cap of 100 each would
                 // have 51 bytes and both together 102. Neither exceeds the cap alone, so the
                 // import has to add up the sizes. Setting the length avoids writing the zeros one
                 // by one.
                 if (!file.open(QIODevice::WriteOnly) || !file.resize(GEN_ZIP_MAX_EXPANDED_SIZE / 2 + 1))
                     return false;
             }
             int error = 0;
             zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
             if (!archive)
                 return false;
             for (const char* name : {"Set/a", "Set/b"}) {
                 zip_source_t* source = zip_source_file(archive, QFile::encodeName(zeros).constData(), 0, -1);
                 const zip_int64_t index = zip_file_add(archive, name, source, 0);
                 if (index < 0)
                     return false;
                 // The zeros shrink to very little, so the archive is small while its expanded
                 // size is over the cap. The lowest level is enough for that and keeps the test
                 // quick.
                 zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1);
             }
             // The file of zeros is read during the close, so it may be removed only afterwards.
             const bool ok = zip_close(archive) == 0;
             QFile::remove(zeros);
             return ok;
         }},
    };
    (void)rules;
    const auto before = snapshot(sets());
    for (const Hostile& row : rows) {
        SCOPED_TRACE(row.what);
        const QString zip = root.file("hostile.zip");
        QFile::remove(zip);
        // Without this check an archive that was never written would also be refused, and the row
        // would pass without testing its case.
        ASSERT_TRUE(row.make(zip));
        EXPECT_NE(import(zip, "Hostile"), 0);
        EXPECT_FALSE(database->hasSupplier("Hostile"));
        // Covers files written inside the sets folder; the check after it does the same for
        // whatever was unpacked on the way.
        EXPECT_EQ(snapshot(sets()), before);
        EXPECT_TRUE(temporaryIsEmpty());
    }
}

// ---- The failure switch at each call

// Whether every file of the folder holds either its bytes of one state or of
// the other (stored files compared deciphered: their cipher text differs on
// every write).
bool eachFileOldOrNew(const QString& folder, const QMap<QString, QByteArray>& oldState,
                      const QMap<QString, QByteArray>& newState, std::string& why)
{
    // Looks only at files that are present. Files that have disappeared are caught by the caller,
    // which also compares the whole contents() map.
    for (const QString& file : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
        QByteArray bytes = testsupport::readFile(folder + "/" + file);
        if (file.endsWith(".adm")) {
            ZELK::DatabaseDecryptor decryptor;
            QByteArray plain;
            if (decryptor.read(QFile::encodeName(folder + "/" + file).constData(), plain) != 0) {
                why = "unreadable " + file.toStdString();
                return false;
            }
            bytes = plain;
        }
        // A name unknown to a state gives an empty value there, so a leftover work file with any
        // content matches neither state and is reported.
        if (bytes != oldState.value(file) && bytes != newState.value(file)) {
            why = "mixed " + file.toStdString();
            return false;
        }
    }
    return true;
}

// The readable counterpart of snapshot() for a single folder: files directly inside it, by name,
// with ".adm" files deciphered. Two saves of the same set compare equal this way even though their
// stored bytes differ.
QMap<QString, QByteArray> contents(const QString& folder)
{
    QMap<QString, QByteArray> files;
    for (const QString& file : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
        QByteArray bytes = testsupport::readFile(folder + "/" + file);
        if (file.endsWith(".adm")) {
            ZELK::DatabaseDecryptor decryptor;
            decryptor.read(QFile::encodeName(folder + "/" + file).constData(), bytes);
        }
        files.insert(file, bytes);
    }
    return files;
}

// The kinds of call the switch can break in the three tests below. Each test raises n until the
// operation succeeds: if it made three "rename" calls, each of them essential, it would fail for n
// = 1, 2 and 3 and pass at n = 4.
const char* const kFailureKinds[] = {"open", "write", "rename", "copy", "mkdir", "zip", "delete", "compress", "cipher"};

// Breaks one call of an import at a time. Whatever the call, the set must be either completely
// there, in memory and on disk, or not at all.
TEST_F(SetLifecycle, FailuresDuringAnImportLoseNothing)
{
    const QString zip = root.file("import.zip");
    ASSERT_EQ(gen__fs_create_zip(QFile::encodeName(sourceFolder()).constData(), QFile::encodeName(zip).constData()), 0);
    const auto before = snapshot(sets());
    QStringList failed;
    for (const char* kind : kFailureKinds) {
        int status = -1;
        // The limit of 200 only keeps the loop from running on without end. If it is reached, the
        // status is still not 0 and the check after the loop reports the kind.
        for (int n = 1; n < 200 && status != 0; ++n) {
            SCOPED_TRACE(std::string(kind) + " #" + std::to_string(n));
            baselow::failNthCall(kind, n);
            status = import(zip, "Switched");
            if (status != 0)
                failed << QStringLiteral("%1 #%2").arg(kind).arg(n);
            // Disarmed before the checks and the cleaning up, which work on files themselves and
            // must not run into the switch.
            baselow::resetFailures();
            if (status == 0) {
                EXPECT_TRUE(database->hasSupplier("Switched"));
                EXPECT_EQ(snapshot(setFolder("Switched")), snapshot(sourceFolder()));
                database->unloadSupplier("Switched");
                ASSERT_EQ(gen__fs_deldir(QFile::encodeName(setFolder("Switched")).constData(), 0), 0);
            } else {
                EXPECT_FALSE(database->hasSupplier("Switched"));
                // A failed removal may leave what it could not remove; nothing else may
                // change.
                if (std::string(kind) != "delete") {
                    EXPECT_EQ(snapshot(sets()), before);
                    EXPECT_TRUE(temporaryIsEmpty());
                }
            }
            // A broken "delete" may leave part of the set folder behind. It has to go, or the name
            // would count as in use and the next n would fail for the wrong reason.
            gen__fs_deldir(QFile::encodeName(setFolder("Switched")).constData(), 0);
            for (const QString& left :
                 QDir(temporary()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
                QDir(temporary() + "/" + left).removeRecursively();
        }
        EXPECT_EQ(status, 0) << kind;
        EXPECT_EQ(snapshot(sets()), before);
    }
    // The switch did reach the import's calls.
    EXPECT_GE(failed.size(), 10) << failed.join(", ").toStdString();
}

// Breaks one call of a save at a time. A set consists of many files, so the save must be able to
// take back those already replaced when a later one fails.
TEST_F(SetLifecycle, FailuresDuringASaveLoseNothing)
{
    ASSERT_EQ(database->reloadSupplier(kProto), 0);
    // The stored state: what a save of the unchanged set writes.
    ASSERT_EQ(database->saveSupplier(kProto, 0, QString(), QString()), 0);
    const QString folder = setFolder(kProto);
    const QString kept = root.file("kept");
    ASSERT_TRUE(testsupport::copyTree(folder, kept));
    const auto oldState = contents(folder);
    // Reads the set again and then adds the type, so each attempt starts with the same single edit
    // whatever the last save left in memory.
    const auto edit = [this] {
        return database->reloadSupplier(kProto) == 0 &&
               database->getSupplier(kProto)->addType(new ZELK::CTechnologyType("Overnight"));
    };
    ASSERT_TRUE(edit());
    ASSERT_EQ(database->saveSupplier(kProto, 0, QString(), QString()), 0);
    const auto newState = contents(folder);
    // If both states were equal, the checks below could not tell a finished save from one that did
    // nothing.
    ASSERT_NE(newState, oldState);

    QStringList failed;
    for (const char* kind : kFailureKinds) {
        int status = -1;
        for (int n = 1; n < 200 && status != 0; ++n) {
            SCOPED_TRACE(std::string(kind) + " #" + std::to_string(n));
            // Puts the old state back, since the last attempt may have changed the folder. The
            // edit has to follow, because it reads the set from there, and the switch is armed
            // last, so that it counts only calls of the save.
            QDir(folder).removeRecursively();
            ASSERT_TRUE(testsupport::copyTree(kept, folder));
            ASSERT_TRUE(edit());
            baselow::failNthCall(kind, n);
            status = database->saveSupplier(kProto, 0, QString(), QString());
            baselow::resetFailures();
            if (status != 0)
                failed << QStringLiteral("%1 #%2").arg(kind).arg(n);
            // The set is old or new as a whole, never some files of each: a failed save leaves
            // every file as it was.
            std::string why;
            EXPECT_TRUE(eachFileOldOrNew(folder, oldState, newState, why)) << why;
            // Stricter than the check before it: the return code must agree with the disk. The
            // check before it adds the name of the file at fault.
            EXPECT_EQ(contents(folder), status == 0 ? newState : oldState);
        }
        EXPECT_EQ(status, 0) << kind;
    }
    EXPECT_GE(failed.size(), 10) << failed.join(", ").toStdString();
}

// Breaks one call of an export at a time, for the set that lies in the sets folder itself and for
// one with its own folder. An existing file at the target must survive until the new archive is
// complete.
TEST_F(SetLifecycle, FailuresDuringAnExportLoseNothing)
{
    const auto before = snapshot(sets());
    QStringList failed;
    for (const QString& name : {ZELK::Storage::MyClassifications, kProto}) {
        for (const char* kind : kFailureKinds) {
            int status = -1;
            for (int n = 1; n < 200 && status != 0; ++n) {
                SCOPED_TRACE(name.toStdString() + " " + kind + " #" + std::to_string(n));
                const QString zip = root.file("export.zip");
                // Plain text that is not a zip archive. After a failure it must still be there
                // unchanged, and after a success a list of entry names shows that it was replaced,
                // since zipEntryNames() returns none for it.
                root.write("export.zip", "the previous file");
                baselow::failNthCall(kind, n);
                status = database->exportSupplier(name, zip, true);
                baselow::resetFailures();
                if (status != 0)
                    failed << QStringLiteral("%1 #%2").arg(kind).arg(n);
                EXPECT_EQ(snapshot(sets()), before);
                if (status == 0) {
                    EXPECT_FALSE(zipEntryNames(zip).isEmpty());
                } else {
                    EXPECT_EQ(testsupport::readFile(zip), QByteArray("the previous file"));
                }
                // When a removal is what fails, work files may remain in the temporary folder; for
                // the other kinds it must be empty.
                if (std::string(kind) != "delete") {
                    EXPECT_TRUE(temporaryIsEmpty());
                }
                for (const QString& left :
                     QDir(temporary()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
                    QDir(temporary() + "/" + left).removeRecursively();
            }
            EXPECT_EQ(status, 0) << kind;
        }
    }
    // Guards against a switch that no longer reaches the export: each loop would then succeed at n
    // = 1 and the test would pass without a single failure.
    EXPECT_GE(failed.size(), 10) << failed.join(", ").toStdString();
}

} // namespace
