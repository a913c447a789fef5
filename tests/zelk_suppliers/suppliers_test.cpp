// The classification-set list of the editor panel and the panel's set operations, driven as a
// person drives them on a copy of the demo sets folder. Every question is answered through the
// message box's seam and every file dialog through the dialog stand-in's seam.
#include <QApplication>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QHeaderView>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <memory>

#include "ScriptedBoxes.h"
#include "SyscallFaults.h"
#include "TestSupport.h"
#include "UAcceptDirFileDialog.h"
#include "gen_base_low.h"
#include "gen_base_low_setup.h"
#include "gen_line_host.h"
#include "kbn_job_model_setup.h"
#include "zelk_database.h"
#include "zelk_editors.h"
#include "zelk_manager.h"
#include "zelk_messagebox.h"
#include "zelk_suppliers.h"

using ZELK::SingleToneManager;
using ZELK::ZELKEditors;

namespace {

// The built-in set. The list keeps it in the first row whatever the other names are, and it can be
// neither deleted nor renamed.
const QString MC = QStringLiteral("My Classifications");
// The second set that the tests expect in the copied sets folder; addSetFolder() uses it as the
// template for further sets.
const QString QTP = QStringLiteral("Quick Turn Proto");

// Fetches the instance anew at each call. init() and cleanup() destroy it, so a pointer kept from
// one test would dangle in the next.
SingleToneManager* facade() { return SingleToneManager::GetInstance(); }

} // namespace

// Each test runs on its own copy of the demo folders. init() builds the folders and host command,
// openPanel() creates the panel over them, and cleanup() takes all of it down. Most tests act on
// the panel, then compare boxes, signals, files and the facade, and end with
// verifyListAgreesWithFacade().
class SuppliersTest : public QObject {
    Q_OBJECT

private:
    // Holds the copied install and sets folders. It is released last in cleanup(), after the panel
    // and the facade that work on those files.
    std::unique_ptr<testsupport::TempDir> mRoot;
    std::unique_ptr<ZELKEditors> mPanel;
    // Answers are taken from the front of a script and each box shown is recorded. Once the script
    // is used up a question is accepted, which the second halves of the copy, export and delete
    // tests count on.
    testsupport::ScriptedBoxes mBoxes;
    // One entry for each update_package_type command the host received, as mode, set name and new
    // name. An empty list shows that the host was not told about an operation.
    QList<QStringList> mHostCalls;
    // Emptied when the panel opens and printed by cleanup() if the test failed, so the printed log
    // covers the actions of the test and not the start of the panel.
    testsupport::LogCapture mLog;

    QString sets() const { return mRoot->file("sets"); }
    ZELKSuppliers* list() const
    {
        // Looked up by object name inside the current panel, so openPanel() must have run; the
        // tests that reopen the panel get the new list without further care.
        return mPanel->findChild<ZELKSuppliers*>(QStringLiteral("zelkEditorsSuppliersWidget"));
    }
    QTableWidget* table() const { return list()->findChild<QTableWidget*>(QStringLiteral("suppliersTableWidget")); }
    QStringList rowNames() const
    {
        QStringList names;
        for (int row = 0; row < table()->rowCount(); ++row)
            names << table()->item(row, 0)->text();
        return names;
    }
    QTableWidgetItem* row(const QString& name) const { return list()->findItem(name); }
    // Clicks the row as a person would, then checks that the facade has followed, so the later
    // steps of a test can rely on the list and the facade naming the same set.
    void select(const QString& name)
    {
        QTableWidgetItem* item = row(name);
        QVERIFY2(item, qPrintable(name));
        // visualItemRect() answers in the coordinates of the viewport, so the click has to be sent
        // to the viewport and not to the table.
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, table()->visualItemRect(item).center());
        QCOMPARE(facade()->getCurrentSupplierName(), name);
    }
    // Opens the cell editor the way the rename command does and types the name.
    void typeName(const QString& name, const QString& typed)
    {
        // The rename command works on the selected row and takes no name, so the row must be
        // selected first.
        select(name);
        mPanel->renameSupplierSlot();
        QLineEdit* editor = openEditor();
        QVERIFY(editor);
        // The editor opens with the old name in it; selecting everything makes the typed keys
        // replace that name.
        editor->selectAll();
        QTest::keyClicks(editor, typed);
        QTest::keyClick(editor, Qt::Key_Return);
        // The view takes the edit in once the key event is done.
        QTRY_VERIFY(!openEditor());
    }
    // The name editor the table opened, when one is open.
    QLineEdit* openEditor() const
    {
        // Visibility matters because a closed editor can remain a child of the table until its
        // deferred deletion has run; counting such a one would make typeName() wait for nothing.
        for (QLineEdit* editor : table()->findChildren<QLineEdit*>())
            if (editor->isVisible())
                return editor;
        return nullptr;
    }
    // Every file under the sets folder with a digest of its content.
    QMap<QString, QByteArray> snapshot() const
    {
        // Keyed by path in a sorted map, so two snapshots compare equal regardless of the order in
        // which the folders are walked.
        QMap<QString, QByteArray> files;
        QDirIterator it(sets(), QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QFileInfo info(path);
            // The key is the path below the sets folder, such as "/Quick Turn Proto/RuleSet.xml".
            // Folders are entered with the word "dir", so an added or removed empty folder changes
            // the snapshot too.
            files.insert(path.mid(sets().size()), info.isDir() ? QByteArray("dir")
                                                               : QCryptographicHash::hash(testsupport::readFile(path),
                                                                                          QCryptographicHash::Sha1));
        }
        return files;
    }
    // The list shows what the facade holds: the same names, the selected row its current set.
    void verifyListAgreesWithFacade()
    {
        // Both lists are sorted before they are compared, since the table has its own order with
        // the built-in set first.
        QStringList listed = rowNames();
        QStringList known = facade()->getSupplierNames();
        listed.sort();
        known.sort();
        QCOMPARE(listed, known);
        // Checked before the item is used, because a list without a selected row gives null here.
        QVERIFY(list()->selectedItem());
        QCOMPARE(list()->selectedItem()->text(), facade()->getCurrentSupplierName());
        QVERIFY(list()->selectedItem()->font().bold());
        // The comparison works both ways: a changed set must be red, and a set without changes
        // must not be.
        for (const QString& name : rowNames())
            QCOMPARE(row(name)->foreground().color() == QColor(Qt::red), facade()->isSupplierModified(name));
    }
    // Copies on disk alone, without telling a panel or the facade. It has to run before
    // openPanel(), or both must be made anew afterwards.
    void addSetFolder(const QString& name) { QVERIFY(testsupport::copyTree(sets() + "/" + QTP, sets() + "/" + name)); }
    void openPanel()
    {
        mPanel = std::make_unique<ZELKEditors>();
        mPanel->resize(800, 600);
        mPanel->show();
        // The rows need their final geometry before select() can click on them, so the window must
        // be on screen first.
        QVERIFY(QTest::qWaitForWindowExposed(mPanel.get()));
        mLog.clear();
    }
    // A page of the panel: writes the named set's files when the panel asks, and tells the list.
    void addSavingPage(QStringList* saved)
    {
        // The panel is the context object of the connection, so the connection ends with the
        // panel. The list that collects the names belongs to the calling test.
        connect(mPanel.get(), &ZELKEditors::saveSupplierRequest, mPanel.get(), [this, saved](const QString& name) {
            *saved << name;
            QCOMPARE(facade()->saveSupplier(name), 0);
            // The order follows a real save: files first, then the changed flag, then the list,
            // which repaints the row from its changed state.
            facade()->setTechnologyChanged(name, false);
            list()->dataChangedSlot(name, false);
        });
    }
    // Makes an edit in memory, raises the changed flag and tells the list. Nothing is written to
    // disk, so a snapshot taken afterwards still shows the files without the edit.
    void markChanged(const QString& name)
    {
        QVERIFY(facade()->addTechnologyType(QStringLiteral("Added Type"), name));
        facade()->setTechnologyChanged(name, true);
        QVERIFY(facade()->isSupplierModified(name));
        list()->dataChangedSlot(name, true);
    }
    // The type added by markChanged() serves as the trace of the edit: present means the edit is
    // held, absent means the set was read from files without it.
    bool hasAddedType(const QString& name) const
    {
        return facade()->getTechnologyTypeNames(name).contains(QStringLiteral("Added Type"));
    }
    // Installs an answer for the dialogs that follow until another seam is set. With folder true
    // the dialog must be a folder chooser, otherwise a chooser for "*.zip" files.
    void chooseInDialog(const QString& path, bool folder, QString* title = nullptr)
    {
        UAcceptDirFileDialog::setAnswerSeam([path, folder, title](UAcceptDirFileDialog& dialog) {
            // The title is taken before any check, so the caller can compare it even when the
            // dialog is then cancelled.
            if (title)
                *title = dialog.windowTitle();
            // Every dialog starts in the samples folder; choosing a file offers "Accept Dir" as
            // well, choosing a folder has the dialog's own accept only.
            if (dialog.isAcceptDirShown() == folder ||
                QDir(dialog.directory()).absolutePath() != QDir(ZELK::Database::getSamplesFolder()).absolutePath())
                return int(UAcceptDirFileDialog::Cancelled);
            // A dialog set up differently from what is expected is cancelled, so the test fails at
            // its own checks of the result instead of going on with a wrong dialog.
            if (folder) {
                if (dialog.fileMode() != QFileDialog::Directory)
                    return int(UAcceptDirFileDialog::Cancelled);
                dialog.selectFile(path);
                return int(UAcceptDirFileDialog::FileAccepted);
            }
            if (dialog.fileMode() != QFileDialog::AnyFile || dialog.nameFilters() != QStringList{"*.zip"})
                return int(UAcceptDirFileDialog::Cancelled);
            dialog.selectFile(path);
            return int(UAcceptDirFileDialog::FileAccepted);
        });
    }

private slots:
    // Runs once for the whole class: the job is loaded here and stays for all tests, while
    // folders, facade and host are made again for each of them.
    void initTestCase()
    {
        QString error;
        QVERIFY2(kbn::loadJobFile(testsupport::demoDir() + "/jobs/demo_6l/job.json", nullptr, &error),
                 qPrintable(error));
    }
    void cleanupTestCase()
    {
        // The seam is static, so it is emptied here and does not outlast the tests.
        UAcceptDirFileDialog::setAnswerSeam({});
        kbn::reset();
    }
    // Runs before each test and each data row. The demo folders are copied and the copies set as
    // the installation and sets folder, so a test may delete or rename sets without touching the
    // originals.
    void init()
    {
        mRoot = std::make_unique<testsupport::TempDir>();
        QVERIFY(testsupport::copyTree(testsupport::demoDir() + "/install", mRoot->file("install")));
        QVERIFY(testsupport::copyTree(testsupport::demoDir() + "/sets", sets()));
        // The file dialogs are expected to start in the samples folder. mkpath() also succeeds
        // when the folder is already there.
        QVERIFY(QDir().mkpath(mRoot->file("install/all/documentation/samples/adm_samples")));
        baselow::setInstallation(mRoot->file("install").toStdString());
        baselow::setSetsFolder(sets().toStdString());
        baselow::resetFailures();
        // Clears the host before the command is added, so the registration below starts without
        // one from an earlier test.
        QVERIFY(linehost::reset());
        QCOMPARE(linehost::addCommand("update_package_type",
                                      {linehost::Param::text("supplier"), linehost::Param::text("mode"),
                                       linehost::Param::text("new_name")},
                                      [this](linehost::Call& call) {
                                          // Recorded as mode, set, new name, which differs from
                                          // the order of the parameters above. A rename gives, for
                                          // example, "rename", "Quick Turn Proto", "proto two"; a
                                          // deletion leaves the last one empty.
                                          mHostCalls << QStringList{QString::fromStdString(call.text("mode")),
                                                                    QString::fromStdString(call.text("supplier")),
                                                                    QString::fromStdString(call.text("new_name"))};
                                          return 0;
                                      }),
                 0);
        // Done after the folders are set, so the next facade() call creates an instance that sees
        // the copies made for this test.
        SingleToneManager::destroyInstance();
        mBoxes.clear();
        mHostCalls.clear();
        // By default a file dialog is cancelled at once. A test that forgets to choose an answer
        // then fails at its checks instead of waiting in a modal dialog.
        UAcceptDirFileDialog::setAnswerSeam([](UAcceptDirFileDialog&) { return int(UAcceptDirFileDialog::Cancelled); });
    }
    void cleanup()
    {
        if (QTest::currentTestFailed())
            qWarning("log:\n%s", mLog.allLines().c_str());
        // The panel goes first, while the facade it works with still exists; the files go last.
        mPanel.reset();
        SingleToneManager::destroyInstance();
        linehost::reset();
        baselow::resetFailures();
        mRoot.reset();
    }

    // ---- The list

    void setsAreListedWithTheBuiltInSetFirstThenByCharacterCode()
    {
        // The three folders are created out of order and in mixed case, so the expected list
        // cannot come from the order of creation.
        addSetFolder(QStringLiteral("alpha"));
        addSetFolder(QStringLiteral("Zeta"));
        addSetFolder(QStringLiteral("Beta"));
        openPanel();
        // By character code capitals come before small letters, so "alpha" is last, behind "Zeta";
        // an order that ignored case would put it before "Beta".
        QCOMPARE(rowNames(), QStringList({MC, "Beta", QTP, "Zeta", "alpha"}));
        // The first row is announced and becomes the facade's current set.
        QCOMPARE(list()->selectedItem()->text(), MC);
        QCOMPARE(facade()->getCurrentSupplierName(), MC);
        // The comparison itself, whatever the order asked of it.
        const SupplierItem builtIn(MC), zeta(QStringLiteral("Zeta")), alpha(QStringLiteral("alpha"));
        // Besides the built-in set being smaller than the others, it must not be smaller than
        // itself, since sorting needs a strict order.
        QVERIFY(builtIn < zeta && builtIn < alpha && !(zeta < builtIn) && !(builtIn < builtIn));
        QVERIFY(zeta < alpha && !(alpha < zeta));
        // Zero is the standard type of a QTableWidgetItem, so the class does not mark its items
        // with a type of its own.
        QCOMPARE(builtIn.type(), 0);
        verifyListAgreesWithFacade();
    }

    void changedSetsAreRedAndTheSelectedOneBold()
    {
        openPanel();
        // Created after the panel is open, so the announcement of the first row is not among the
        // signals counted.
        QSignalSpy selected(list(), &ZELKSuppliers::supplierSelected);
        list()->dataChangedSlot(QTP, true);
        // Marking another set passes over it and comes back to the selected one.
        QCOMPARE(selected.count(), 2);
        // The set that was marked is announced first and the selected one second. The last signal
        // therefore names the set that is still selected, and listeners end on the right one.
        QCOMPARE(selected.at(0).at(0).toString(), QTP);
        QCOMPARE(selected.at(1).at(0).toString(), MC);
        QCOMPARE(list()->selectedItem()->text(), MC);
        QVERIFY(row(MC)->font().bold());
        QVERIFY(!row(QTP)->font().bold());
        QCOMPARE(row(QTP)->foreground().color(), QColor(Qt::red));
        // The selected row without changes is white. Further down the same set, no longer
        // selected, has the normal text colour of the palette instead.
        QCOMPARE(row(MC)->foreground().color(), QColor(Qt::white));
        QVERIFY(table()->palette().color(QPalette::HighlightedText) != QColor(Qt::red));

        select(QTP);
        QVERIFY(row(QTP)->font().bold());
        QVERIFY(!row(MC)->font().bold());
        QCOMPARE(row(QTP)->foreground().color(), QColor(Qt::red));
        // A selected row is drawn with the highlighted text colour of the palette, so the red has
        // to be put there as well as on the item. While the built-in set was selected that colour
        // had to stay as it was.
        QCOMPARE(table()->palette().color(QPalette::HighlightedText), QColor(Qt::red));
        QCOMPARE(row(QTP)->background().color(), table()->palette().color(QPalette::Highlight));

        list()->dataChangedSlot(QTP, false);
        QCOMPARE(row(QTP)->foreground().color(), QColor(Qt::white));
        // Clearing the changed state has to take the red out of the palette again, or each row
        // selected later would look changed.
        QVERIFY(table()->palette().color(QPalette::HighlightedText) != QColor(Qt::red));
        QCOMPARE(row(MC)->foreground().color(), table()->palette().color(QPalette::Text));
        QCOMPARE(list()->selectedItem()->text(), QTP);
        QVERIFY(mBoxes.shown.isEmpty());
    }

    void newNamesAreTheFirstFreeOfBasePlusACounter()
    {
        addSetFolder(QStringLiteral("supplier"));
        // "supplier" is taken by the first folder, and this one takes "supplier+1" because case is
        // ignored, so the next free name is "supplier+2".
        addSetFolder(QStringLiteral("SUPPLIER+1"));
        openPanel();
        struct Row {
            QString base;
            QString expected;
        } rows[] = {
            {QStringLiteral("supplier"), QStringLiteral("supplier+2")}, // the check ignores case
            {QStringLiteral("fresh"), QStringLiteral("fresh")},
            {QTP, QTP + "+1"},
            {QString(), QStringLiteral("+1")}, // an empty name counts as taken
        };
        // The panel answers here through the facade, so the names taken are the folders on disk at
        // the time the panel was opened.
        for (const Row& r : rows)
            QVERIFY2(list()->uniqueSupplierName(r.base) == r.expected, qPrintable(r.base));

        // Long bases, with a list of its own whose owner knows the given names.
        ZELKSuppliers own;
        QStringList taken;
        // The list asks whether a name exists by a signal with a return value, and the lambda
        // gives the answer. This lets the test decide which names are taken without making folders
        // of that length.
        connect(&own, &ZELKSuppliers::doesSupplierExist, &own,
                [&taken](const QString& name) { return taken.contains(name, Qt::CaseInsensitive); });
        const QString base999(999, QLatin1Char('a')), base998(998, QLatin1Char('b'));
        taken = {base999};
        // The base is shortened to make room for the counter: 999 characters plus "+1" would be
        // 1001, over the limit of 1000, so two are cut off and 997 plus 2 gives 999.
        QCOMPARE(own.uniqueSupplierName(base999), QString(997, QLatin1Char('a')) + "+1");
        taken = {base998};
        // Here 998 plus 2 is exactly 1000, which still fits, so the base stays whole.
        QCOMPARE(own.uniqueSupplierName(base998), base998 + "+1");
        taken = {base998, base998 + "+1"};
        QCOMPARE(own.uniqueSupplierName(base998), base998 + "+2");
        // Without an owner nothing is taken.
        ZELKSuppliers alone;
        QCOMPARE(alone.uniqueSupplierName(QStringLiteral("x")), QStringLiteral("x"));
    }

    // The rows follow the order of the checks: empty, length, ASCII, forbidden characters and at
    // last the rules of the database. A name that breaks several rules is reported with the first
    // of them.
    void theNameCheckGivesTheFirstRuleBroken_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        const QString badCharacters =
            QStringLiteral("Classification Set name cannot start with a period or contain any "
                           "of the following characters <, >, | , ? , *, : , \",\\,/");
        // Begins with the quote that closes the name, because the rows put "Classification Set
        // name '" and the name itself in front of it.
        const QString database = QStringLiteral(
            "' cannot be used: a set name has at most 64 printable ASCII characters, does not begin with a blank and "
            "holds no , or =");
        QTest::newRow("empty") << QString() << "Classification Set name is empty";
        // One over the limit. The next row has exactly 1000 characters: it passes this check and
        // is then stopped by the limit of 64, so its message is that of the database.
        QTest::newRow("1001") << QString(1001, 'n') << "Classification Set name cannot exceed 1000 characters";
        QTest::newRow("1000 passes the length rule")
            << QString(1000, 'n') << QStringLiteral("Classification Set name '%1%2").arg(QString(1000, 'n'), database);
        QTest::newRow("not ascii") << QStringLiteral("caf\u00e9") << "Only ASCII Characters are permitted to be used";
        QTest::newRow("period") << ".hidden" << badCharacters;
        QTest::newRow("slash") << "a/b" << badCharacters;
        QTest::newRow("quote") << "a\"b" << badCharacters;
        QTest::newRow("comma") << "a,b" << QStringLiteral("Classification Set name 'a,b%1").arg(database);
        QTest::newRow("equals") << "a=b" << QStringLiteral("Classification Set name 'a=b%1").arg(database);
        // A tab is ASCII and not among the forbidden characters, so it gets as far as the last
        // check, where it fails as not printable.
        QTest::newRow("tab") << "a\tb" << QStringLiteral("Classification Set name 'a\tb%1").arg(database);
        QTest::newRow("65") << QString(65, 'n')
                            << QStringLiteral("Classification Set name '%1%2").arg(QString(65, 'n'), database);
        // Blanks inside the name and the "+" of the counter are allowed, so the names made by
        // uniqueSupplierName() can pass this check.
        QTest::newRow("valid") << "Proto 2+1" << QString();
        // The longest name accepted; the row with 65 characters above is the first one refused.
        QTest::newRow("64") << QString(64, 'n') << QString();
    }
    void theNameCheckGivesTheFirstRuleBroken()
    {
        QFETCH(QString, name);
        QFETCH(QString, message);
        QString answer;
        // An empty message in the table means a valid name: the check must then return true and
        // leave the answer empty.
        QCOMPARE(ZELKSuppliers::checkSupplierName(name, answer), message.isEmpty());
        QCOMPARE(answer, message);
    }

    void withoutASingleSelectedRowTheRowCommandsDoNothing()
    {
        openPanel();
        // Opening the panel has selected the first row, so the selection must be taken away to get
        // the state under test.
        table()->clearSelection();
        QVERIFY(!list()->selectedItem());
        const auto before = snapshot();
        mPanel->copySupplierSlot();
        mPanel->exportSupplierSlot();
        mPanel->deleteSupplierSlot();
        mPanel->renameSupplierSlot();
        QVERIFY(mBoxes.shown.isEmpty());
        QVERIFY(!openEditor());
        // The four commands have to end before any box, editor or change on disk, and this last
        // comparison covers the files.
        QCOMPARE(snapshot(), before);
    }

    // ---- New and copy

    void newCreatesSavesAndSelectsTheSetWithItsNameEditorOpen()
    {
        openPanel();
        QSignalSpy requests(mPanel.get(), &ZELKEditors::setSupplierRequest);
        mPanel->newSupplierSlot();
        // The file is on disk as soon as the command returns, while the name editor is still open,
        // so giving up the rename leaves a complete set behind.
        QVERIFY(QFileInfo::exists(sets() + "/supplier/RuleSet.xml"));
        QVERIFY(facade()->supplierExists(QStringLiteral("supplier")));
        QCOMPARE(list()->selectedItem()->text(), QStringLiteral("supplier"));
        QCOMPARE(facade()->getCurrentSupplierName(), QStringLiteral("supplier"));
        // The last request counts, since the panel may have asked for other sets before it settled
        // on the new one.
        QCOMPARE(requests.last().at(0).toString(), QStringLiteral("supplier"));
        QVERIFY(openEditor());
        QLineEdit* editor = openEditor();
        QCOMPARE(editor->text(), QStringLiteral("supplier"));
        // Escape closes the editor without a rename, so the set keeps "supplier" and that name is
        // taken for the second round.
        QTest::keyClick(editor, Qt::Key_Escape);

        mPanel->newSupplierSlot();
        QTest::keyClick(openEditor(), Qt::Key_Escape);
        QVERIFY(QFileInfo::exists(sets() + "/supplier+1/RuleSet.xml"));
        // Two sets were added, and the built-in one must still be in the first row.
        QCOMPARE(rowNames().mid(0, 1), QStringList({MC}));
        QVERIFY(mBoxes.shown.isEmpty());
        verifyListAgreesWithFacade();
    }

    void aCopyOfAChangedSetAsksAndLeavesTheChangesOut()
    {
        openPanel();
        select(QTP);
        markChanged(QTP);
        // Taken after the edit, which is in memory alone; the files are still the ones the copy is
        // to be made from.
        const auto before = snapshot();

        mBoxes.answers = {QMessageBox::Cancel};
        mPanel->copySupplierSlot();
        QCOMPARE(mBoxes.shown.size(), 1);
        QCOMPARE(mBoxes.shown[0].title, QStringLiteral("Classification Sets"));
        QCOMPARE(mBoxes.shown[0].text,
                 QStringLiteral("Classification Set Quick Turn Proto has been changed. Changes will not be copied"));
        QCOMPARE(mBoxes.shown[0].buttons, QMessageBox::Ok | QMessageBox::Cancel);
        QCOMPARE(snapshot(), before);
        verifyListAgreesWithFacade();

        // No answer is scripted any more, so the question is accepted and the copy is made.
        mPanel->copySupplierSlot();
        QCOMPARE(mBoxes.shown.size(), 2);
        const QString copy = QTP + "+1";
        QVERIFY(QFileInfo::exists(sets() + "/" + copy + "/RuleSet.xml"));
        QCOMPARE(list()->selectedItem()->text(), copy);
        QCOMPARE(facade()->getCurrentSupplierName(), copy);
        // The copy is made from the files: it lacks the added type and is not marked as changed,
        // while the original below keeps its edit.
        QVERIFY(!hasAddedType(copy));
        QVERIFY(!facade()->isSupplierModified(copy));
        QVERIFY(hasAddedType(QTP));
        // The added type would have to show up in this file, so equal content confirms that the
        // edit reached neither of the two sets on disk.
        QCOMPARE(testsupport::readFile(sets() + "/" + copy + "/TechnologySet.xml"),
                 testsupport::readFile(sets() + "/" + QTP + "/TechnologySet.xml"));
        QVERIFY(openEditor());
        QTest::keyClick(openEditor(), Qt::Key_Escape);
        verifyListAgreesWithFacade();
    }

    void aCopyWhoseNameTheDatabaseRefusesCreatesNothing()
    {
        addSetFolder(QString(60, 'c'));
        openPanel();
        select(QString(60, 'c'));
        // 60 characters and "+1" still fit; the copy of that copy would not.
        addSetFolder(QString(60, 'c') + "+1");
        addSetFolder(QString(60, 'c') + "+2");
        addSetFolder(QString(60, 'c') + "+3");
        addSetFolder(QString(60, 'c') + "+4");
        // With the counter the name would have 65 characters, one more than the database accepts,
        // so the copy must be refused.
        const QString longName(63, 'd');
        addSetFolder(longName);
        // The folders were added behind the back of the open panel. Both the panel and the facade
        // are made anew so that the new sets are read, and the panel goes first because it uses
        // the facade.
        mPanel.reset();
        SingleToneManager::destroyInstance();
        openPanel();
        select(longName);
        const auto before = snapshot();
        mPanel->copySupplierSlot();
        QCOMPARE(mBoxes.shown.size(), 1);
        QCOMPARE(mBoxes.shown[0].title, QStringLiteral("Classification Sets"));
        QVERIFY(mBoxes.shown[0].text.startsWith(QStringLiteral("Classification Set name '%1+1'").arg(longName)));
        // The name is checked before anything is written, so a refusal leaves no folder behind.
        QCOMPARE(snapshot(), before);
        QVERIFY(!row(longName + "+1"));
        verifyListAgreesWithFacade();
    }

    // ---- Import and export

    void importTakesTheNameFromTheZipFileAndSavesTheSet_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("name");
        QTest::newRow("zip") << "rules.zip"
                             << "rules";
        // Just the last ".zip" is taken off, so the remaining "rules.zip" becomes the name of the
        // set.
        QTest::newRow("twice") << "rules.zip.zip"
                               << "rules.zip";
        // The set of this name exists already, so the import uses the next free name instead of
        // overwriting it.
        QTest::newRow("taken") << "Quick Turn Proto.zip"
                               << "Quick Turn Proto+1";
    }
    void importTakesTheNameFromTheZipFileAndSavesTheSet()
    {
        QFETCH(QString, file);
        QFETCH(QString, name);
        openPanel();
        const QString zip = mRoot->file(file);
        // The archive is made by the export of the facade, so the test also shows that an exported
        // set can be imported again.
        QCOMPARE(facade()->exportSupplier(QTP, zip, true), 0);
        QString title;
        chooseInDialog(zip, false, &title);
        QSignalSpy created(mPanel.get(), &ZELKEditors::supplierCreated);
        mPanel->importSupplierSlot();
        QCOMPARE(title, QStringLiteral("Open File or Select Directory with \"Accept Dir\""));
        // The message is chosen with care because shown[0] does not exist when no box was shown.
        QVERIFY2(mBoxes.shown.isEmpty(), mBoxes.shown.isEmpty() ? "" : qPrintable(mBoxes.shown[0].text));
        QCOMPARE(created.count(), 1);
        QCOMPARE(created.at(0).at(0).toString(), name);
        QVERIFY(QFileInfo::exists(sets() + "/" + name + "/RuleSet.xml"));
        QCOMPARE(list()->selectedItem()->text(), name);
        QCOMPARE(facade()->getCurrentSupplierName(), name);
        // As after the new and copy commands, the imported set is offered for renaming at once;
        // the editor is closed so that the name stays.
        QVERIFY(openEditor());
        QTest::keyClick(openEditor(), Qt::Key_Escape);
        verifyListAgreesWithFacade();
    }

    void theFacadesMessageOnImportIsShown()
    {
        openPanel();
        const QString source = mRoot->file("source/No Rules");
        QVERIFY(testsupport::copyTree(sets() + "/" + QTP, source));
        // Taken from the copy outside the sets folder, so the archive lacks the rules while the
        // original set stays complete.
        QVERIFY(QFile::remove(source + "/RuleSet.xml"));
        const QString zip = mRoot->file("No Rules.zip");
        QCOMPARE(gen__fs_create_zip(QFile::encodeName(source).constData(), QFile::encodeName(zip).constData()), 0);
        chooseInDialog(zip, false);
        mPanel->importSupplierSlot();
        QCOMPARE(mBoxes.shown.size(), 1);
        QCOMPARE(mBoxes.shown[0].title, QStringLiteral("Classification Sets"));
        // The message names the stored form, because neither RuleSet.xml nor RuleSet.adm is in the
        // archive.
        QCOMPARE(mBoxes.shown[0].text,
                 QStringLiteral("The file RuleSet.adm was not found.\nConstaints will not be defined."));
        QCOMPARE(mBoxes.shown[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        // The message is a notice and not a refusal: the other files are imported and the set is
        // listed and selected.
        QVERIFY(QFileInfo::exists(sets() + "/No Rules/TechnologySet.xml"));
        QCOMPARE(list()->selectedItem()->text(), QStringLiteral("No Rules"));
        QTest::keyClick(openEditor(), Qt::Key_Escape);
        verifyListAgreesWithFacade();
    }

    // Empty content stands for a real archive made by an export, so that the name is the fault in
    // that row. An empty message means that the box must appear but its text is not compared.
    void aFailedOrRefusedImportLeavesNoRow_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message");
        QTest::newRow("no archive") << "broken.zip" << QByteArray("not a zip") << QString();
        QTest::newRow("name with a comma")
            << "a,b.zip" << QByteArray() << QStringLiteral("Classification Set name 'a,b' cannot be used");
    }
    void aFailedOrRefusedImportLeavesNoRow()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        openPanel();
        const QString zip = mRoot->file(file);
        if (content.isEmpty())
            QCOMPARE(facade()->exportSupplier(QTP, zip, true), 0);
        else
            mRoot->write(file, content);
        // Taken after the archive is in place. The archive lies beside the sets folder and not in
        // it, so it does not count as a change.
        const auto before = snapshot();
        const QStringList rowsBefore = rowNames();
        chooseInDialog(zip, false);
        QSignalSpy created(mPanel.get(), &ZELKEditors::supplierCreated);
        mPanel->importSupplierSlot();
        QCOMPARE(mBoxes.shown.size(), 1);
        if (!message.isEmpty()) {
            QCOMPARE(mBoxes.shown[0].title, QStringLiteral("Classification Sets"));
            QVERIFY2(mBoxes.shown[0].text.startsWith(message), qPrintable(mBoxes.shown[0].text));
        }
        // No signal, no row and no file: other parts of the panel must not hear of a set that was
        // not created.
        QCOMPARE(created.count(), 0);
        QCOMPARE(rowNames(), rowsBefore);
        QCOMPARE(snapshot(), before);
        verifyListAgreesWithFacade();
    }

    void exportWritesIntoTheFolderTypedInTheDialog()
    {
        // The real dialog, as a person uses it: a folder typed into its name box, then its one
        // accept button.
        UAcceptDirFileDialog::setAnswerSeam({});
        openPanel();
        select(QTP);
        const QString folder = mRoot->file("typed");
        QVERIFY(QDir().mkpath(folder));
        bool oneAccept = false;
        // The export below blocks in the modal dialog, so the actions are queued beforehand; the
        // timer fires once the event loop of the dialog is running.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<UAcceptDirFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            // Noted here and checked after the export returns. A folder dialog must not offer the
            // extra "Accept Dir" button, as its own accept already takes a folder.
            oneAccept = !dialog->isAcceptDirShown();
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(name);
            name->setText(folder);
            QTest::keyClick(name, Qt::Key_Return);
            // If the Return key did not close the dialog it is rejected here, so the test ends
            // with a failed check and does not hang.
            if (dialog->isVisible())
                dialog->reject();
        });
        mPanel->exportSupplierSlot();
        QVERIFY(oneAccept);
        // value(0) gives an empty entry when no box was shown, so the message can be built in
        // either case.
        QVERIFY2(mBoxes.shown.isEmpty(), qPrintable(mBoxes.shown.value(0).text));
        // A zip archive begins with the letters "PK", which is enough to tell it from an empty or
        // foreign file.
        QVERIFY(testsupport::readFile(folder + "/Quick Turn Proto.zip").startsWith("PK"));
    }

    void exportWritesTheZipAndAsksBeforeReplacingIt()
    {
        openPanel();
        select(QTP);
        const QString folder = mRoot->file("out");
        QVERIFY(QDir().mkpath(folder));
        const QString zip = folder + "/Quick Turn Proto.zip";
        // The seam stays in place, so the same folder is chosen in all three exports of this test.
        chooseInDialog(folder, true);
        mPanel->exportSupplierSlot();
        QVERIFY(mBoxes.shown.isEmpty());
        QVERIFY(testsupport::readFile(zip).startsWith("PK"));

        // The archive is replaced by a short text, so the next checks can see whether the export
        // wrote the file or left it.
        mRoot->write("out/Quick Turn Proto.zip", "kept");
        mBoxes.answers = {QMessageBox::Cancel};
        mPanel->exportSupplierSlot();
        // Declining is no failure: one question, no error box.
        QCOMPARE(mBoxes.shown.size(), 1);
        QCOMPARE(mBoxes.shown[0].title, QStringLiteral("Classification Sets"));
        QCOMPARE(mBoxes.shown[0].text, QStringLiteral("The folder already contains a file with the name "
                                                      "Quick Turn Proto.zip\nReplace it?"));
        QCOMPARE(mBoxes.shown[0].buttons, QMessageBox::Ok | QMessageBox::Cancel);
        QCOMPARE(testsupport::readFile(zip), QByteArray("kept"));

        // The script of answers is empty now, so the question is accepted and the text gives way
        // to a real archive.
        mPanel->exportSupplierSlot();
        QCOMPARE(mBoxes.shown.size(), 2);
        QVERIFY(testsupport::readFile(zip).startsWith("PK"));
        verifyListAgreesWithFacade();
    }

    // ---- Delete

    void deleteAsksAndRemovesTheSetAndItsRow()
    {
        openPanel();
        select(QTP);
        const auto before = snapshot();
        // Counts announcements of a deletion: none may come after Cancel, and exactly one after
        // the set is gone.
        QSignalSpy deleted(mPanel.get(), &ZELKEditors::supplierDeleted);
        mBoxes.answers = {QMessageBox::Cancel};
        mPanel->deleteSupplierSlot();
        QCOMPARE(mBoxes.shown.size(), 1);
        QCOMPARE(mBoxes.shown[0].title, QStringLiteral("Classification Set deletion"));
        QCOMPARE(mBoxes.shown[0].text, QStringLiteral("Delete Classification Set 'Quick Turn Proto'?"));
        QCOMPARE(mBoxes.shown[0].buttons, QMessageBox::Ok | QMessageBox::Cancel);
        QCOMPARE(deleted.count(), 0);
        QCOMPARE(snapshot(), before);
        verifyListAgreesWithFacade();

        // The second attempt has no scripted answer, so the question is accepted and the deletion
        // goes through.
        mPanel->deleteSupplierSlot();
        QCOMPARE(deleted.count(), 1);
        QVERIFY(!QFileInfo::exists(sets() + "/" + QTP));
        QVERIFY(!row(QTP));
        QVERIFY(!facade()->getSupplierNames().contains(QTP));
        // Exactly one command reached the host, so the cancelled attempt before did not send any.
        QCOMPARE(mHostCalls, QList<QStringList>({{"delete", QTP, QString()}}));
        // The row now current is announced: the list and the facade go on together.
        verifyListAgreesWithFacade();
    }

    void theBuiltInSetIsOnlyWarnedAbout()
    {
        openPanel();
        const auto before = snapshot();
        QSignalSpy deleted(mPanel.get(), &ZELKEditors::supplierDeleted);
        // The built-in set is selected when the panel opens, so the command acts on it without a
        // click.
        mPanel->deleteSupplierSlot();
        QCOMPARE(mBoxes.shown.size(), 1);
        QCOMPARE(mBoxes.shown[0].title, QStringLiteral("Classification Set deletion"));
        QCOMPARE(mBoxes.shown[0].text, QStringLiteral("Classification Set 'My Classifications' cannot be deleted."));
        QCOMPARE(mBoxes.shown[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        // By name the warning compares with regard to case: the lower-case name is asked about,
        // the facade refuses it (the error box) and the row stays.
        list()->deleteSupplierSlot(QStringLiteral("my classifications"));
        // The warning from before, the question and the error box make three.
        QCOMPARE(mBoxes.shown.size(), 3);
        QCOMPARE(mBoxes.shown[1].text, QStringLiteral("Delete Classification Set 'my classifications'?"));
        QCOMPARE(deleted.count(), 0);
        QCOMPARE(snapshot(), before);
        QVERIFY(row(MC));
        verifyListAgreesWithFacade();
    }

    void aDeletionTheFacadeFailsKeepsTheRow()
    {
        openPanel();
        select(QTP);
        const auto before = snapshot();
        // The sets folder does not let the set's folder be moved (as when it is read-only).
        const syscallfaults::Armed readOnly(syscallfaults::Call::Rename, sets(), 1);
        // The folder is moved as part of a deletion, so with the move refused the set must stay
        // whole on disk, in the list and in the facade.
        QSignalSpy deleted(mPanel.get(), &ZELKEditors::supplierDeleted);
        mPanel->deleteSupplierSlot();
        QCOMPARE(mBoxes.shown.size(), 2); // the confirmation, then the error box
        QCOMPARE(deleted.count(), 0);
        QCOMPARE(snapshot(), before);
        QVERIFY(row(QTP));
        QVERIFY(facade()->getSupplierNames().contains(QTP));
        // The host must not hear of a deletion that did not happen.
        QVERIFY(mHostCalls.isEmpty());
    }

    void theClassificationsPageDeletesByName()
    {
        openPanel();
        QSignalSpy deleted(mPanel.get(), &ZELKEditors::supplierDeleted);
        // Calls the slot of the list with a name, as another page would, without selecting a row.
        // The question repeats the name as given, and the facade then compares it exactly.
        list()->deleteSupplierSlot(QStringLiteral("quick turn proto"));
        QCOMPARE(mBoxes.shown.size(), 2); // asked, then the facade knows no set of that exact name
        QCOMPARE(mBoxes.shown[0].text, QStringLiteral("Delete Classification Set 'quick turn proto'?"));
        QCOMPARE(deleted.count(), 0);
        QVERIFY(row(QTP));

        // The built-in set is still selected here, so the row to remove is found by the name
        // passed in and not by the selection.
        list()->deleteSupplierSlot(QTP);
        QCOMPARE(deleted.count(), 1);
        QVERIFY(!row(QTP));
        QVERIFY(!QFileInfo::exists(sets() + "/" + QTP));
    }

    // ---- Rename

    void renameInPlaceStoresTheTrimmedLowerCaseName()
    {
        openPanel();
        QSignalSpy renamed(mPanel.get(), &ZELKEditors::supplierRenamed);
        QSignalSpy requests(mPanel.get(), &ZELKEditors::setSupplierRequest);
        // Typed with blanks around it and with capitals; the name stored is trimmed and in small
        // letters, "proto two".
        typeName(QTP, QStringLiteral("  Proto Two  "));
        const QString name = QStringLiteral("proto two");
        QVERIFY2(mBoxes.shown.isEmpty(), mBoxes.shown.isEmpty() ? "" : qPrintable(mBoxes.shown[0].text));
        QCOMPARE(renamed.count(), 1);
        QCOMPARE(renamed.at(0).at(0).toString(), QTP);
        QCOMPARE(renamed.at(0).at(1).toString(), name);
        // The panel asks for the set under its new name, so pages that follow this request do not
        // keep using the old one.
        QCOMPARE(requests.last().at(0).toString(), name);
        QVERIFY(QFileInfo::exists(sets() + "/" + name + "/RuleSet.xml"));
        QVERIFY(!QFileInfo::exists(sets() + "/" + QTP));
        // The tool tip holds the name as well and has to follow the rename.
        QCOMPARE(row(name)->toolTip(), name);
        QCOMPARE(mHostCalls, QList<QStringList>({{"rename", QTP, name}}));
        verifyListAgreesWithFacade();

        // A change of case only gives the old name back, silently.
        const auto before = snapshot();
        // Put into small letters, this is the name the set already has, so there is nothing to
        // rename and no conflict with itself to report.
        typeName(name, QStringLiteral("PROTO TWO"));
        QVERIFY(mBoxes.shown.isEmpty());
        QCOMPARE(renamed.count(), 1);
        QVERIFY(row(name));
        QCOMPARE(snapshot(), before);
        verifyListAgreesWithFacade();
    }

    void refusedRenamesKeepTheOldName_data()
    {
        QTest::addColumn<QString>("set");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("facadeFails");
        QTest::newRow("taken, typed with capitals")
            << QTP << "Foo"
            << "Name of Classification Set Foo cannot be used because it conflicts with existing \" foo \" " << false;
        // The blank is trimmed and the rest equals an existing name exactly, which gives the plain
        // message. "Foo" in the row above differs in case, so its message also tells which name it
        // conflicts with.
        QTest::newRow("taken") << QTP << " foo"
                               << "Classification Set foo already exists" << false;
        QTest::newRow("built-in set") << MC << "mine"
                                      << "Classification Set 'My Classifications' cannot be renamed." << false;
        QTest::newRow("bad character") << QTP << "a:b"
                                       << "Classification Set name cannot start with a period or contain any of the "
                                          "following characters <, >, | , ? , *, : , \",\\,/"
                                       << false;
        QTest::newRow("database rule") << QTP << "a=b"
                                       << "Classification Set name 'a=b' cannot be used" << false;
        // The name itself is fine and the move on disk fails. The box comes from the facade in
        // this case, so its text is not compared.
        QTest::newRow("facade fails") << QTP << "other"
                                      << "" << true;
    }
    void refusedRenamesKeepTheOldName()
    {
        QFETCH(QString, set);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        QFETCH(bool, facadeFails);
        // Provides the name that the two "taken" rows run into, and must be there before the panel
        // opens.
        addSetFolder(QStringLiteral("foo"));
        openPanel();
        const auto before = snapshot();
        QSignalSpy renamed(mPanel.get(), &ZELKEditors::supplierRenamed);
        // Armed after the panel is open, so the first rename on disk is the one that the typed
        // name causes.
        if (facadeFails)
            baselow::failNthCall("rename", 1);
        typeName(set, typed);
        QCOMPARE(mBoxes.shown.size(), 1);
        if (!message.isEmpty()) {
            QCOMPARE(mBoxes.shown[0].title, QStringLiteral("Classification Set Rename"));
            QVERIFY2(mBoxes.shown[0].text.startsWith(message), qPrintable(mBoxes.shown[0].text));
            QCOMPARE(mBoxes.shown[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        }
        QCOMPARE(renamed.count(), 0);
        QVERIFY(row(set));
        // The typed text was already in the cell when it was refused, so both the text and the
        // tool tip have to show the old name again.
        QCOMPARE(row(set)->toolTip(), set);
        QCOMPARE(snapshot(), before);
        QVERIFY(mHostCalls.isEmpty());
        verifyListAgreesWithFacade();

        // The set can still be renamed afterwards.
        if (set != MC) {
            mBoxes.shown.clear();
            // The armed failure concerned the first rename alone and is used up, so this one
            // succeeds in the "facade fails" row too.
            typeName(set, QStringLiteral("later"));
            QVERIFY(mBoxes.shown.isEmpty());
            QVERIFY(row(QStringLiteral("later")));
            verifyListAgreesWithFacade();
        }
    }

    // ---- Revert and the close check

    void revertReloadsTheCurrentSetFromItsFiles()
    {
        openPanel();
        select(QTP);
        QSignalSpy reloaded(mPanel.get(), &ZELKEditors::reloadSupplierRequest);
        // Without changes there is nothing to ask: a notice with a single button appears and no
        // reload is requested.
        mPanel->revertSupplierSlot();
        QCOMPARE(mBoxes.shown.size(), 1);
        QCOMPARE(mBoxes.shown[0].title, QStringLiteral("Analysis Constraints Manager"));
        QCOMPARE(mBoxes.shown[0].text, QStringLiteral("No changes were made to Classification Set Quick Turn Proto."));
        QCOMPARE(mBoxes.shown[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(reloaded.count(), 0);

        markChanged(QTP);
        mBoxes.answers = {QMessageBox::Cancel};
        mPanel->revertSupplierSlot();
        QCOMPARE(mBoxes.shown[1].text,
                 QStringLiteral("Revert all changes made to Classification Set Quick Turn Proto ?"));
        QCOMPARE(mBoxes.shown[1].buttons, QMessageBox::Ok | QMessageBox::Cancel);
        // After Cancel the edit must still be in memory.
        QVERIFY(hasAddedType(QTP));

        mPanel->revertSupplierSlot();
        QCOMPARE(reloaded.count(), 1);
        // The added type was never saved, so its absence shows that the set was read from its
        // files again and not just marked as unchanged.
        QVERIFY(!hasAddedType(QTP));
        QVERIFY(!facade()->isSupplierModified(QTP));
        QCOMPARE(facade()->getCurrentSupplierName(), QTP);
    }

    void theCloseCheckSavesEveryModifiedSetUnderItsOwnName()
    {
        openPanel();
        QStringList saved;
        // Saving is done by a page that listens to the panel, so the test has to supply one; the
        // panel itself sends the request with the name of the set.
        addSavingPage(&saved);
        select(QTP);
        // This set is changed without being selected, so the check has to look beyond the current
        // set.
        markChanged(MC);
        markChanged(QTP);
        mBoxes.answers = {QMessageBox::Save};
        QVERIFY(mPanel->maybeClose());
        QCOMPARE(mBoxes.shown.size(), 1);
        QCOMPARE(mBoxes.shown[0].title, QStringLiteral("Analysis Definition Manager"));
        QCOMPARE(mBoxes.shown[0].text,
                 QStringLiteral("Changes have been made.\nClick 'Save' to save data before closing."));
        QCOMPARE(mBoxes.shown[0].buttons, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
        // Sorted because the order in which the sets are saved does not matter here.
        saved.sort();
        QCOMPARE(saved, QStringList({MC, QTP}));
        for (const QString& name : {MC, QTP}) {
            QVERIFY2(!facade()->isSupplierModified(name), qPrintable(name));
            // Drops the set from memory, so the checks below read the files and cannot be
            // satisfied by the edit still held there.
            facade()->unloadSupplier(name);
        }
        // Read back from the files: both sets kept their edits.
        QVERIFY(facade()->setCurrentSupplier(MC));
        QVERIFY(hasAddedType(MC));
        QVERIFY(facade()->setCurrentSupplier(QTP));
        QVERIFY(hasAddedType(QTP));
        // Nothing is changed any more, so closing is allowed without a question and the count of
        // boxes stays at one.
        QVERIFY(mPanel->maybeClose());
        QCOMPARE(mBoxes.shown.size(), 1);
    }

    void theCloseCheckDiscardsOrStaysOpen()
    {
        openPanel();
        select(QTP);
        markChanged(QTP);
        const auto before = snapshot();
        mBoxes.answers = {QMessageBox::Cancel};
        // False keeps the panel open; the edit and its changed mark must both survive.
        QVERIFY(!mPanel->maybeClose());
        QVERIFY(hasAddedType(QTP));
        QVERIFY(facade()->isSupplierModified(QTP));

        QSignalSpy reverted(mPanel.get(), &ZELKEditors::supplierReverted);
        // Discard throws away the edits by reading the sets again from disk, and then allows
        // closing.
        mBoxes.answers = {QMessageBox::Discard};
        QVERIFY(mPanel->maybeClose());
        // Every set in memory is read again, changed or not; the current set stays current.
        QCOMPARE(reverted.count(), 2);
        QVERIFY(!hasAddedType(QTP));
        QVERIFY(!facade()->isSupplierModified(QTP));
        QCOMPARE(facade()->getCurrentSupplierName(), QTP);
        // The edit was not saved at any point, so discarding it leaves the files exactly as they
        // were.
        QCOMPARE(snapshot(), before);
        QCOMPARE(mBoxes.shown.size(), 2);
    }
};

// Supplies main() with a QApplication, which the widgets need. The ".moc" file is included below
// because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(SuppliersTest)
#include "suppliers_test.moc"
