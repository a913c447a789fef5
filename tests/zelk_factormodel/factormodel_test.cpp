// The factor table's model on a copy of the demo sets: which factors it lists and in what order,
// the texts of its cells in both units systems, edits through the facade with their refusals,
// the changed marks, and what a save writes.
#include <QColor>
#include <QFile>
#include <QFont>
#include <QSignalSpy>
#include <QTest>

#include "DemoFactorModel.h"
#include "ReplacingFacade.h"
#include "TestSupport.h"
#include "zelk_factordef.h"
#include "zelk_factormodel.h"
#include "zelk_manager.h"

using ZELK::FactorModel;

namespace {

// The name matches the set folder copied by the fixture. The ghost name is one the set must not
// define, otherwise the last test would find an ordinary factor under it.
const QString kSet = QStringLiteral("My Classifications");
const QString kGhost = QStringLiteral("GhostFactor");

// The demo facade whose factor list of a set names one factor more, before the others, than
// the set defines.
class GhostListingFacade : public testsupport::ReplacingFacade {
public:
    // Puts the ghost name ahead of the real list. The base method is called by its qualified name,
    // since an unqualified call would come back here and recurse. Because the ghost leads this
    // list, finding it last in the model shows that the model orders its rows itself.
    QStringList getSupplierFactorNames(const QString& setName, int entityMask) override
    {
        return QStringList{kGhost} + SingleToneManager::getSupplierFactorNames(setName, entityMask);
    }
};

// A file that cannot be opened gives an empty array, so the content checks of the caller fail
// instead of passing on old data.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class FactorModelTest : public QObject {
    Q_OBJECT

private:
    // Qt Test runs all test functions on one object of this class, so this member outlives a
    // single test. What a test changes is undone only by the close and open around it.
    testsupport::DemoFactorModel mFixture;

    // Cells are addressed by the factor's key, such as ".board_thickness", not by the shown name
    // "Board Thickness". A test can therefore rename a factor and still find its row.
    QModelIndex cell(const QString& factor, int column) const { return mFixture.cell(factor, column); }
    QString text(const QString& factor, int column) const { return cell(factor, column).data().toString(); }
    // A changed cell is recognised by both signs together, bold and pure red. A cell without font
    // data converts to a default font, which is not bold, and the dark magenta of an undefined
    // factor does not count as a change.
    bool marked(const QString& factor, int column) const
    {
        const QModelIndex index = cell(factor, column);
        return index.data(Qt::FontRole).value<QFont>().bold() &&
               index.data(Qt::ForegroundRole).value<QColor>() == QColor(Qt::red);
    }
    QString setFile() const { return mFixture.demo.file(QStringLiteral("sets/FactorDefSet.xml")); }

private slots:
    // Runs before each test function and again before each data row, so a row that edits the set
    // cannot influence the next one.
    void init() { mFixture.open(); }
    void cleanup() { mFixture.close(); }

    // The shown detalization factors (numbers and texts) come first, then every other factor in
    // the order the set was read; detalization factors of options or booleans are not listed.
    void rowsListTheShownDetalizationFactorsFirst()
    {
        // The copy is reduced by the classification factor, which also proves that it is listed;
        // its position is left open. Only one occurrence is removed, so a duplicate would still
        // break the comparison below.
        QStringList rows = mFixture.model->rows();
        QVERIFY(rows.removeOne(QStringLiteral("PMC")));
        // Only drill_size stands in the leading group. The rest is in reading order and not sorted
        // by name: MinCopperWeight comes before MinArVia, so a model that sorted alphabetically
        // would fail here.
        const QStringList expected = {"drill_size",        ".board_thickness",     ".comp_mount_type",
                                      ".copper_weight",    ".producibility_level", "AssemblyProcessMapAreas",
                                      "BgaFanoutAreas",    "CopperLayers",         "DrillLayerType",
                                      "LayerCount",        "LayerPlated",          "LayerSide",
                                      "MaxAspectRatioPth", "MinCopperWeight",      "MinArVia",
                                      "MinHoleToHole",     "Soldermask type",      "Stackup position",
                                      "SurfaceFinish",     "user_impedance_class"};
        QCOMPARE(rows, expected);
        QCOMPARE(mFixture.model->columnCount(), 5);
        QVERIFY(mFixture.boxes.shown.isEmpty());
    }

    // The classification factor has a row but nothing to show, whatever the role; its name is
    // still there for the page.
    void theClassificationFactorHasARowWithoutData()
    {
        for (int column = 0; column < 5; ++column) {
            const QModelIndex index = cell(QStringLiteral("PMC"), column);
            QVERIFY(index.isValid());
            // The roles are cast to int because both the model's role parameter and the failure
            // label take numbers. A label such as "2/3" names the column and the role that had
            // data.
            for (int role : {int(Qt::DisplayRole), int(Qt::EditRole), int(Qt::ToolTipRole), int(Qt::FontRole)})
                QVERIFY2(!index.data(role).isValid(), qPrintable(QStringLiteral("%1/%2").arg(column).arg(role)));
            QCOMPARE(index.data(FactorModel::FactorNameRole).toString(), QStringLiteral("PMC"));
        }
    }

    // Units 0 shows imperial values and 1 metric ones. The column numbers follow the headers: 0
    // name, 1 method, 2 options, 3 rounding, 4 description.
    void cellTexts_data()
    {
        QTest::addColumn<int>("units");
        QTest::addColumn<QString>("factor");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("expected");
        QTest::newRow("name") << 0 << ".board_thickness" << 0 << "Board Thickness";
        QTest::newRow("method") << 0 << ".board_thickness" << 1 << "Attribute";
        QTest::newRow("detalization method") << 0 << "drill_size" << 1 << "Subclass";
        QTest::newRow("mil") << 0 << ".board_thickness" << 2 << "31; 47; 62; 93; 125 mil";
        // The same stored options as in the row above, each times 25.4: 31 mil gives 787.4 and 125
        // mil gives 3175. Trailing zeros are dropped, so three decimals are a limit and not a
        // fixed width.
        QTest::newRow("micron, 3 decimals")
            << 1 << ".board_thickness" << 2 << "787.4; 1193.8; 1574.8; 2362.2; 3175 micron";
        QTest::newRow("oz/ft^2 shown as oz") << 0 << ".copper_weight" << 2 << "0.5; 1; 2; 3 oz";
        QTest::newRow("text options with units") << 0 << "drill_size" << 2 << "8; 12; 16; 24; 40; 1000 mil";
        QTest::newRow("options get capitals") << 0 << ".comp_mount_type" << 2 << "Other; Smt; Tht; Pressfit";
        QTest::newRow("text options: blanks out, letters kept")
            << 0 << "BgaFanoutAreas" << 2 << "BGAFanout; ConnectorField; *";
        // A plain number has no unit, so the text ends with the last option and no label follows.
        QTest::newRow("double: no label") << 0 << "LayerCount" << 2 << "2; 4; 6; 8; 12; 16; 128";
        QTest::newRow("rounding") << 0 << ".board_thickness" << 3 << "Up";
        QTest::newRow("no rounding") << 0 << ".comp_mount_type" << 3 << "N/A";
        QTest::newRow("description") << 0 << ".copper_weight" << 4 << "Base copper weight of the layer before plating";
    }
    void cellTexts()
    {
        QFETCH(int, units);
        QFETCH(QString, factor);
        QFETCH(int, column);
        QFETCH(QString, expected);
        // The units change after the fixture has been opened, so the texts have to follow the
        // units object without the set being selected again.
        mFixture.units.setUnits(units);
        QCOMPARE(text(factor, column), expected);
        // An editor starts from the same text as the cell, unit label included.
        QCOMPARE(cell(factor, column).data(Qt::EditRole).toString(), expected);
    }

    void toolTipsAndHeaders()
    {
        QCOMPARE(cell(QStringLiteral(".copper_weight"), 0).data(Qt::ToolTipRole).toString(),
                 QStringLiteral("Layer Factor: \"Copper Weight\""));
        QCOMPARE(cell(QStringLiteral(".board_thickness"), 3).data(Qt::ToolTipRole).toString(),
                 QStringLiteral("Configure factor's rounding direction."));
        // The tip depends on the factor as well as on the column: the row above has a numeric
        // factor and is told what to configure, while this one has only text values.
        QCOMPARE(cell(QStringLiteral("LayerSide"), 3).data(Qt::ToolTipRole).toString(),
                 QStringLiteral("Not Applicable for non-numeric factors"));
        QStringList headers;
        for (int c = 0; c < 5; ++c)
            headers << mFixture.model->headerData(c, Qt::Horizontal).toString();
        // The extra parentheses keep the commas of the braced list from being taken as separators
        // between the macro's arguments.
        QCOMPARE(headers, (QStringList{"Factor", "Method", "Options", "Rounding", "Description"}));
        QCOMPARE(mFixture.model->headerData(2, Qt::Horizontal, Qt::ToolTipRole).toString(),
                 QStringLiteral("Available factor options"));
        QVERIFY(!mFixture.model->headerData(0, Qt::Vertical).isValid());
        // Both checks use the same factor, so the column alone makes the difference: the method is
        // fixed and the description can be edited.
        QVERIFY(!(mFixture.model->flags(cell(QStringLiteral("LayerSide"), 1)) & Qt::ItemIsEditable));
        QVERIFY(mFixture.model->flags(cell(QStringLiteral("LayerSide"), 4)) & Qt::ItemIsEditable);
    }

    // Options typed in the page's units are stored in the factor's: 78 with imperial host units,
    // 79 with metric ones.
    void optionsAreStoredFromThePageUnits_data()
    {
        QTest::addColumn<int>("units");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("storedInMil");
        QTest::addColumn<QString>("shown");
        // The text is split at semicolons, the empty piece between the two adjacent ones is
        // dropped and blanks around a number are removed, which leaves three options.
        QTest::newRow("imperial") << 0 << "40; 50;;60 " << QStringList{"40", "50", "60"} << "40; 50; 60 mil";
        // Typed in micron and divided by 25.4: 254 becomes 10 mil and 1270 becomes 50 mil. The
        // cell then shows the typed numbers again, so the conversion has to work in both
        // directions.
        QTest::newRow("metric") << 1 << "254;1270" << QStringList{"10", "50"} << "254; 1270 micron";
    }
    void optionsAreStoredFromThePageUnits()
    {
        QFETCH(int, units);
        QFETCH(QString, typed);
        QFETCH(QStringList, storedInMil);
        QFETCH(QString, shown);
        mFixture.units.setUnits(units);
        const QModelIndex index = cell(QStringLiteral(".board_thickness"), 2);
        // The spy is connected before the edit, since it counts only signals sent after its
        // creation.
        QSignalSpy changed(mFixture.model.get(), &QAbstractItemModel::dataChanged);
        QVERIFY(!marked(QStringLiteral(".board_thickness"), 2));
        QVERIFY(mFixture.model->setData(index, typed));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(index.data().toString(), shown);
        // The facade is asked in imperial units for both data rows. The metric row therefore
        // checks the stored value itself and not merely the text that the cell gives back.
        QCOMPARE(mFixture.demo.facade()->getFactorOptionsInUnits(QStringLiteral(".board_thickness"), 78, kSet),
                 storedInMil);
        QVERIFY(marked(QStringLiteral(".board_thickness"), 2));
        // The mark belongs to the edited cell, not to the whole row.
        QVERIFY(!marked(QStringLiteral(".board_thickness"), 0));
        QVERIFY(mFixture.model->isModified());
        QVERIFY(index.data(FactorModel::RefusalRole).toString().isEmpty());
    }

    // A refused edit keeps the facade's reason for role 34 and changes nothing; an edit that
    // changes nothing answers false with no reason.
    void refusedEdits_data()
    {
        // The reason is a fragment that the refusal must contain, and an empty one means that no
        // refusal may be kept. The last column counts the message boxes opened during the edit.
        QTest::addColumn<QString>("factor");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("boxes");
        // One bad option refuses the whole list. 40 is accepted by the imperial row of the test
        // above, so 600 is what fails, and 40 must not be stored on its own.
        QTest::newRow("out of range") << ".board_thickness" << 2 << "40;600"
                                      << "out of the factors defined range" << 0;
        // Uneven blanks do not make a different list; the parsed options equal those already
        // stored, so this is no edit.
        QTest::newRow("same options again") << ".board_thickness" << 2 << "31; 47; 62;93;125"
                                            << "" << 0;
        QTest::newRow("area factor's own list") << "AssemblyProcessMapAreas" << 2 << "Reflow;Wave;Pressfit"
                                                << "" << 0;
        QTest::newRow("description not ASCII") << ".board_thickness" << 4 << "Dicke \u00fcber Kupfer"
                                               << "ASCII" << 0;
        // Neither the leading blank nor the capitals make the name a new one. This refusal is told
        // in a message box, so one box is expected and the refusal role stays empty.
        QTest::newRow("another factor's name") << ".board_thickness" << 0 << " mount TYPE"
                                               << "" << 1;
        QTest::newRow("same name") << ".board_thickness" << 0 << "Board Thickness"
                                   << "" << 0;
        QTest::newRow("same rounding") << ".board_thickness" << 3 << "Up"
                                       << "" << 0;
    }
    void refusedEdits()
    {
        QFETCH(QString, factor);
        QFETCH(int, column);
        QFETCH(QString, typed);
        QFETCH(QString, reason);
        QFETCH(int, boxes);
        const QModelIndex index = cell(factor, column);
        const QString before = index.data().toString();
        QSignalSpy changed(mFixture.model.get(), &QAbstractItemModel::dataChanged);
        QVERIFY(!mFixture.model->setData(index, typed));
        const QString refusal = index.data(FactorModel::RefusalRole).toString();
        // The empty case needs its own check: each text contains the empty text, so the other
        // branch would let an unexpected refusal pass.
        if (reason.isEmpty())
            QVERIFY2(refusal.isEmpty(), qPrintable(refusal));
        else
            QVERIFY2(refusal.contains(reason), qPrintable(refusal));
        // The index is still usable because a refused edit neither moves rows nor resets the
        // model.
        QCOMPARE(index.data().toString(), before);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(mFixture.boxes.shown.size(), boxes);
        QVERIFY(!mFixture.model->isModified());
    }

    // A name's capitals can be corrected: the facade takes a name that differs only in case.
    void aNameCorrectedInItsCapitalsIsTaken()
    {
        // The counterpart to the refused " mount TYPE": the comparison without case must leave out
        // the factor being renamed, or its own old name would count as taken.
        const QModelIndex index = cell(QStringLiteral(".board_thickness"), 0);
        QVERIFY(mFixture.model->setData(index, QStringLiteral("Board thickness")));
        QCOMPARE(index.data().toString(), QStringLiteral("Board thickness"));
        QVERIFY(marked(QStringLiteral(".board_thickness"), 0));
        QVERIFY(mFixture.boxes.shown.isEmpty());
    }

    void editsAreSavedAndReadBack()
    {
        QVERIFY(mFixture.model->setData(cell(QStringLiteral(".copper_weight"), 0), QStringLiteral("Base Copper")));
        QVERIFY(mFixture.model->setData(cell(QStringLiteral(".copper_weight"), 4),
                                        QStringLiteral("Copper before plating")));
        QVERIFY(mFixture.model->setData(cell(QStringLiteral(".copper_weight"), 3), QStringLiteral("Closest")));
        QVERIFY(mFixture.model->setData(cell(QStringLiteral(".copper_weight"), 2), QStringLiteral("0.5;1;4")));
        // Column 1 is missing because the method cannot be edited. The marks are checked before
        // saving, so that their absence afterwards means something.
        for (int column : {0, 2, 3, 4})
            QVERIFY(marked(QStringLiteral(".copper_weight"), column));
        // Saving resets the model once, which makes earlier indexes invalid. The checks after it
        // therefore look up their cells anew.
        QSignalSpy reset(mFixture.model.get(), &QAbstractItemModel::modelReset);
        QVERIFY(mFixture.model->save());
        QCOMPARE(reset.count(), 1);
        QVERIFY(!mFixture.model->isModified());
        for (int column : {0, 2, 3, 4})
            QVERIFY(!marked(QStringLiteral(".copper_weight"), column));
        // The file is read while the saving facade still lives, so the edits must be on disk once
        // save returns and not only when the facade is destroyed.
        const QByteArray written = readFile(setFile());
        QVERIFY(written.contains("value=\"Base Copper\""));
        QVERIFY(written.contains("value=\"Copper before plating\""));
        // On disk the options are joined with a bar, without blanks or a unit; the cell shows the
        // same list as "0.5; 1; 4 oz".
        QVERIFY(written.contains("value=\"0.5|1|4\""));
        // Read back from the files by a new facade.
        mFixture.model.reset();
        // As long as the old instance exists it would answer with the edited values from memory,
        // and the checks below would say nothing about the files.
        ZELK::SingleToneManager::destroyInstance();
        mFixture.demo.openFacade();
        mFixture.model = std::make_unique<FactorModel>();
        mFixture.model->setUnitsObject(&mFixture.units);
        mFixture.model->setSupplier(kSet);
        QCOMPARE(text(QStringLiteral(".copper_weight"), 0), QStringLiteral("Base Copper"));
        QCOMPARE(text(QStringLiteral(".copper_weight"), 2), QStringLiteral("0.5; 1; 4 oz"));
        QCOMPARE(text(QStringLiteral(".copper_weight"), 3), QStringLiteral("Closest"));
        QCOMPARE(text(QStringLiteral(".copper_weight"), 4), QStringLiteral("Copper before plating"));
        // The saved value is the starting point of the new model, so a changed value that was
        // saved counts as unchanged after loading.
        QVERIFY(!marked(QStringLiteral(".copper_weight"), 0));
    }

    // A listed factor the set does not define is still a row, marked, and every other factor is
    // listed too; no box opens for it.
    void aListedFactorWithoutADefinitionIsShownMarked()
    {
        // Taken from the ordinary model before it is dropped, as the reference for the rows that
        // must remain.
        const QStringList shown = mFixture.model->rows();
        mFixture.model.reset();
        // Declared before the model, so it is destroyed after it and the model never outlives the
        // facade it works on.
        GhostListingFacade ghosts;
        FactorModel model;
        model.setUnitsObject(&mFixture.units);
        model.setSupplier(kSet);
        // Real factors keep their order, and the ghost moves from the front of the facade's list
        // to the end of the rows.
        QCOMPARE(model.rows(), shown + QStringList{kGhost});
        const QModelIndex ghost = model.index(int(model.rowCount()) - 1, 0);
        QCOMPARE(ghost.data().toString(), kGhost);
        // A colour different from the red of changed cells, so a missing definition cannot be
        // confused with an edit.
        QCOMPARE(ghost.data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::darkMagenta));
        QVERIFY(ghost.data(Qt::ToolTipRole).toString().contains(kGhost));
        QVERIFY(!(model.flags(ghost) & Qt::ItemIsEditable));
        // Views respect the flags but a direct caller need not, so setData has to refuse by
        // itself.
        QVERIFY(!model.setData(ghost, QStringLiteral("Ghost")));
        QVERIFY(mFixture.boxes.shown.isEmpty());
    }
};

// The class with Q_OBJECT is defined in this source file, so its generated meta-object code has to
// be included below the class.
QTEST_MAIN(FactorModelTest)
#include "factormodel_test.moc"
