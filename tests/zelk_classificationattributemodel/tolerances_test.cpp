// The "Customize Tolerances" dialog run as a person runs it: the sides of the range, the spin
// boxes, the preview in the page's values table, OK and Cancel, on a copy of the demo sets.
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

#include "DemoSets.h"
#include "InternalException.h"
#include "ReplacingFacade.h"
#include "TestSupport.h"
#include "gen_base_low_setup.h"
#include "ui_ConstraintsEditorUI.h"
#include "ui_classificationValueForAttributeDialog.h"
#include "zelk_acmodel.h"
#include "zelk_classificationattributemodel.h"
#include "zelk_constraintdef.h"
#include "zelk_constraintswidgets.h"
#include "zelk_database.h"
#include "zelk_manager.h"

using ZELK::ACEditor;
using ZELK::ClassificationAttributeEditor;

namespace {

// For the first constraint a value below the limit is the bad side, so red is on the left; for the
// second, a value above it is bad, so red is on the right.
const QString kIncreasing = QStringLiteral("ar_min_pth");
const QString kDecreasing = QStringLiteral("comp_height_max");

// The facade with the order of the threshold writes recorded.
class RecordingFacade : public testsupport::ReplacingFacade {
public:
    // Records the call and then runs the manager's own write, so the dialog works on real stored
    // factors while the order of the writes can be checked.
    int setRedFactor(double value, const QString& constraint, const QString& set) override
    {
        writes << QStringLiteral("red %1").arg(value);
        return SingleToneManager::setRedFactor(value, constraint, set);
    }
    int setGreenFactor(double value, const QString& constraint, const QString& set) override
    {
        writes << QStringLiteral("green %1").arg(value);
        return SingleToneManager::setGreenFactor(value, constraint, set);
    }
    // One entry for each write, in call order, red and green in the same list, because the order
    // between the two is what counts.
    QStringList writes;
};

// QImage compares size, format and pixels, so both pictures are brought to one format first. An
// icon's pixmap is never larger than the size asked for, so a resource above 64 by 24 would not
// match.
QImage pictureOf(const QIcon& icon)
{
    return icon.pixmap(QSize(64, 24)).toImage().convertToFormat(QImage::Format_ARGB32);
}
QImage resourcePicture(const QString& path) { return QImage(path).convertToFormat(QImage::Format_ARGB32); }

} // namespace

class TolerancesTest : public QObject {
    Q_OBJECT

private:
    // Declared in the order in which they depend on each other: the page uses the facade of the
    // demo sets, and the dialog is a child of the page.
    testsupport::DemoSets mDemo;
    std::unique_ptr<ACEditor> mPage;
    std::unique_ptr<ClassificationAttributeEditor> mDialog;

    ZELK::SingleToneManager* facade() { return mDemo.facade(); }
    Ui::classificationValueForAttributeDialog* form() { return mDialog->form(); }
    // The click in the tree makes the page show the constraint's values, which the preview later
    // changes. The dialog is created once and then reused; setConstraintName moves it to the
    // constraint on each call.
    void show(const QString& constraint)
    {
        testsupport::clickTreeItem(mPage->form()->constraintsTreeWidget, constraint);
        if (!mDialog)
            mDialog = std::make_unique<ClassificationAttributeEditor>(
                mPage.get(), Qt::WindowTitleHint | Qt::WindowSystemMenuHint, constraint);
        mDialog->setConstraintName(constraint);
    }
    // Writing the factors marks the set as modified, so the mark is cleared at the end. A later
    // check of the modified state then speaks only of what the dialog did.
    void setFactors(const QString& constraint, double red, double green)
    {
        facade()->setRedFactor(red, constraint, QString());
        facade()->setGreenFactor(green, constraint, QString());
        facade()->getConstraintRefSet()->data()->setModified(QString(), false);
    }
    // Runs the dialog; while it is open the function acts as the user, then Cancel unless the
    // function closed it.
    int run(const std::function<void()>& whileOpen)
    {
        // exec() blocks until the dialog closes, so the user's part has to be queued before it. A
        // single shot of 0 ms fires as soon as the dialog's own event loop runs.
        QTimer timer;
        timer.setSingleShot(true);
        // The reference captures stay valid because run() does not return before exec() does. A
        // failing QCOMPARE inside whileOpen leaves only that function, not the test.
        connect(&timer, &QTimer::timeout, mDialog.get(), [&] {
            whileOpen();
            // Also covers a check that failed halfway: the dialog is cancelled, so the test cannot
            // hang in exec().
            if (mDialog->isVisible())
                QTest::mouseClick(form()->buttonBox->button(QDialogButtonBox::Cancel), Qt::LeftButton);
        });
        timer.start(0);
        return mDialog->exec();
    }
    void click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
    // Reads the first column of the page's table, which includes preview values; storedTexts reads
    // the rules themselves. Comparing the two tells a preview from a real change.
    QStringList shownValues()
    {
        QStringList texts;
        QAbstractItemModel* model = mPage->form()->valuesTableView->model();
        for (int row = 0; row < model->rowCount(); ++row)
            texts << model->index(row, 0).data().toString();
        return texts;
    }
    QStringList storedTexts()
    {
        QStringList texts;
        for (ZELK::ConstraintRef* rule : facade()->getConstraintRefSet()->data()->getRules(kIncreasing))
            texts << rule->data()->getValue().toString();
        return texts;
    }

private slots:
    // Runs before each test function, so each one starts with a newly opened copy of the demo
    // sets. The page must be exposed before simulated clicks are sent to it.
    void init()
    {
        mDemo.open();
        mPage = std::make_unique<ACEditor>();
        mPage->setUnits(0);
        mPage->resize(957, 795);
        mPage->show();
        QVERIFY(QTest::qWaitForWindowExposed(mPage.get()));
    }
    void cleanup()
    {
        // The dialog goes first. It is a child of the page, and a page destroyed before it would
        // delete the dialog too, leaving the unique_ptr to delete it a second time.
        mDialog.reset();
        mPage.reset();
        mDemo.close();
    }

    void theFormAndItsLimits()
    {
        show(kIncreasing);
        QCOMPARE(mDialog->windowTitle(), QStringLiteral("Customize Tolerances"));
        QCOMPARE(form()->label->text(), QStringLiteral("Preview:"));
        QCOMPARE(form()->previewLeftPushButton->toolTip(),
                 QStringLiteral("Press to see how constraint values are affected"));
        QVERIFY(form()->previewLeftPushButton->isCheckable());
        QCOMPARE(form()->previewRightPushButton->size(), QSize(70, 30));
        // A factor is a fraction up to 1: both sides reach 100 %.
        QCOMPARE(form()->leftSpinBox->minimum(), -100);
        QCOMPARE(form()->leftSpinBox->maximum(), 0);
        QCOMPARE(form()->rightSpinBox->minimum(), 0);
        QCOMPARE(form()->rightSpinBox->maximum(), 100);
        QCOMPARE(form()->rightSpinBox->suffix(), QStringLiteral("%"));
        // This parent link is what fixes the order of destruction in cleanup.
        QCOMPARE(mDialog->parentWidget(), mPage.get());
    }

    // The same two factors are used for both rows. Red 0.15 shows as -15 on the left for an
    // increasing range and as 15 on the right for a decreasing one; green 0.05 takes the other
    // side.
    void theSidesFollowTheRangeType_data()
    {
        QTest::addColumn<QString>("constraint");
        QTest::addColumn<QString>("range");
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("right");
        QTest::addColumn<int>("leftPercent");
        QTest::addColumn<int>("rightPercent");
        // Red 0.15, green 0.05.
        QTest::newRow("increasing: red below") << kIncreasing << "Increasing range"
                                               << "leftRed"
                                               << "rightGreen" << -15 << 5;
        QTest::newRow("decreasing: green below") << kDecreasing << "Decreasing range"
                                                 << "leftGreen"
                                                 << "rightRed" << -5 << 15;
    }
    void theSidesFollowTheRangeType()
    {
        QFETCH(QString, constraint);
        QFETCH(QString, range);
        QFETCH(QString, left);
        QFETCH(QString, right);
        QFETCH(int, leftPercent);
        QFETCH(int, rightPercent);
        show(constraint);
        setFactors(constraint, 0.15, 0.05);
        run([&] {
            // The tooltip has the full name, while the label's name may be shortened, so the label
            // is checked only for its ending.
            QCOMPARE(form()->rangeTypeLabel->toolTip(), facade()->getIcDefText(constraint, QString()) + " - " + range);
            QVERIFY(form()->rangeTypeLabel->text().endsWith(" - " + range));
            QCOMPARE(form()->leftSpinBox->value(), leftPercent);
            QCOMPARE(form()->rightSpinBox->value(), rightPercent);
            const QString res = ":/Resources/Resources/";
            // The middle button is the checked one when the dialog opens. A picture whose name
            // starts with "p" is the one for a checked button.
            QVERIFY(form()->previewMiddlePushButton->isChecked());
            QCOMPARE(pictureOf(form()->previewLeftPushButton->icon()), resourcePicture(res + left + ".png"));
            QCOMPARE(pictureOf(form()->previewMiddlePushButton->icon()), resourcePicture(res + "pmidYellow.png"));
            QCOMPARE(pictureOf(form()->previewRightPushButton->icon()), resourcePicture(res + right + ".png"));
            click(form()->previewLeftPushButton);
            QCOMPARE(pictureOf(form()->previewLeftPushButton->icon()), resourcePicture(res + "p" + left + ".png"));
            QCOMPARE(pictureOf(form()->previewMiddlePushButton->icon()), resourcePicture(res + "midYellow.png"));
            // The three buttons exclude each other: checking the left one released the middle one
            // and gave it back its plain picture.
            QVERIFY(!form()->previewMiddlePushButton->isChecked());
        });
    }

    void storedFactorsShowAsWholePercents_data()
    {
        QTest::addColumn<double>("red");
        QTest::addColumn<double>("green");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("right");
        QTest::newRow("a factor of 1") << 1.0 << 1.0 << -100 << 100;
        // 0.155 is 15.5 % and rounds to 16, shown as -16 on the left; 0.125 is 12.5 % and rounds
        // to 13. Both lie between two whole percents, so the boxes cannot show them exactly.
        QTest::newRow("halves away from zero") << 0.155 << 0.125 << -16 << 13;
    }
    void storedFactorsShowAsWholePercents()
    {
        QFETCH(double, red);
        QFETCH(double, green);
        QFETCH(int, left);
        QFETCH(int, right);
        show(kIncreasing);
        setFactors(kIncreasing, red, green);
        // The spies are made after setFactors and before the dialog runs, so they see only what
        // the dialog reports.
        QSignalSpy changed(mDialog.get(), &ClassificationAttributeEditor::dataChangedRequest);
        QSignalSpy pageChanged(mPage.get(), &ACEditor::dataChangedRequest);
        const int result = run([&] {
            QCOMPARE(form()->leftSpinBox->value(), left);
            QCOMPARE(form()->rightSpinBox->value(), right);
            QTest::mouseClick(form()->buttonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
        });
        QCOMPARE(result, int(QDialog::Accepted));
        // OK with untouched boxes keeps the factors exactly as stored.
        QCOMPARE(facade()->getRedFactor(kIncreasing, QString()), red);
        // If OK wrote the boxes back, 0.125 would turn into 0.13 merely by opening and accepting
        // the dialog.
        QCOMPARE(facade()->getGreenFactor(kIncreasing, QString()), green);
        QCOMPARE(changed.size(), 0);
        QCOMPARE(pageChanged.size(), 0);
        QVERIFY(!facade()->isSupplierModified(ZELK::Storage::MyClassifications));
    }

    // Left and right are what the user enters, red and green what must then be stored. In a
    // decreasing range the left box is green: -20 and 8 store green 0.2 and red 0.08.
    void okStoresTheSidesTheUserChanged_data()
    {
        QTest::addColumn<QString>("constraint");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("right");
        QTest::addColumn<double>("red");
        QTest::addColumn<double>("green");
        // Stored: red 0.155, green 0.125 (shown -16 % and 13 %).
        QTest::newRow("increasing, both") << kIncreasing << -20 << 8 << 0.2 << 0.08;
        // -16 is what the left box already shows, so that side counts as untouched and red keeps
        // 0.155 and not 0.16. The last row does the same with 16 on the right of a decreasing
        // range.
        QTest::newRow("increasing, the green side") << kIncreasing << -16 << 9 << 0.155 << 0.09;
        QTest::newRow("decreasing, both") << kDecreasing << -20 << 8 << 0.08 << 0.2;
        QTest::newRow("decreasing, the green side") << kDecreasing << -30 << 16 << 0.155 << 0.3;
    }
    void okStoresTheSidesTheUserChanged()
    {
        QFETCH(QString, constraint);
        QFETCH(int, left);
        QFETCH(int, right);
        QFETCH(double, red);
        QFETCH(double, green);
        show(constraint);
        setFactors(constraint, 0.155, 0.125);
        QSignalSpy changed(mDialog.get(), &ClassificationAttributeEditor::dataChangedRequest);
        QSignalSpy pageChanged(mPage.get(), &ACEditor::dataChangedRequest);
        run([&] {
            // QSpinBox emits no change for the value it already has, so rows that repeat the shown
            // number leave that side alone.
            form()->leftSpinBox->setValue(left);
            form()->rightSpinBox->setValue(right);
            QTest::mouseClick(form()->buttonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
        });
        QCOMPARE(facade()->getRedFactor(constraint, QString()), red);
        QCOMPARE(facade()->getGreenFactor(constraint, QString()), green);
        // One report for the whole OK, even when both factors were written.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().first().toBool(), true);
        QCOMPARE(pageChanged.size(), 1);
        QCOMPARE(pageChanged.first().at(0).toString(), ZELK::Storage::MyClassifications);
    }

    void okWritesGreenThenRed()
    {
        // The page made in init() uses the facade of the demo sets, so it has to go before the
        // recording one takes that place.
        mPage.reset();
        RecordingFacade recording;
        mPage = std::make_unique<ACEditor>();
        mPage->show();
        show(kDecreasing);
        run([&] {
            form()->leftSpinBox->setValue(-30);
            form()->rightSpinBox->setValue(40);
            QTest::mouseClick(form()->buttonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
        });
        // Green is written first although red could just as well be; with a decreasing range the
        // left -30 is green 0.3 and the right 40 is red 0.4.
        QCOMPARE(recording.writes, QStringList({"green 0.3", "red 0.4"}));
        // The recording facade is local and ends with this function, before cleanup() runs. The
        // dialog and the page use it, so they are taken down here.
        mDialog.reset();
        mPage.reset();
    }

    void thePreviewShowsTheEdgesAndCancelChangesNothing()
    {
        show(kIncreasing);
        setFactors(kIncreasing, 0.15, 0.05);
        // What a save writes of the set as it stands (a save rebuilds the shown rules: the page
        // shows them again).
        QVERIFY(facade()->saveSupplier(ZELK::Storage::MyClassifications, 2) == 0);
        mPage->showConstraintValues(nullptr);
        const QString ruleFile = mDemo.file("sets/RuleSet.xml");
        const QByteArray saved = testsupport::readFile(ruleFile);
        const QStringList stored = shownValues();
        const QStringList storedTexts = this->storedTexts();
        // A list with no values or a single one would let the scaled comparisons pass with little
        // or nothing compared.
        QVERIFY(stored.size() >= 2);
        QSignalSpy pageChanged(mPage.get(), &ACEditor::dataChangedRequest);
        // The shown text is a number followed by a space and more text. Only the number is scaled,
        // and both sides are rounded to three decimals so that the last digits of the display do
        // not matter.
        const auto scaled = [&](double factor) {
            QStringList texts;
            for (const QString& text : stored)
                texts << QString::number(text.split(' ').first().toDouble() * factor, 'f', 3);
            return texts;
        };
        const auto shownNumbers = [&] {
            QStringList texts;
            for (const QString& text : shownValues())
                texts << QString::number(text.split(' ').first().toDouble(), 'f', 3);
            return texts;
        };
        const int result = run([&] {
            QCOMPARE(shownValues(), stored);
            // The left edge is red at 15 %, so each value is shown times 1 - 0.15 = 0.85; the
            // right edge is green at 5 % and gives 1.05.
            click(form()->previewLeftPushButton);
            QCOMPARE(shownNumbers(), scaled(0.85));
            click(form()->previewRightPushButton);
            QCOMPARE(shownNumbers(), scaled(1.05));
            // The right button is still checked, so changing its box updates the preview at once,
            // from 1.05 to 1.10.
            form()->rightSpinBox->setValue(10);
            QCOMPARE(shownNumbers(), scaled(1.10));
            click(form()->previewMiddlePushButton);
            QCOMPARE(shownValues(), stored);
            // The checked button unchecked: no preview of its own; a change then previews 0.
            click(form()->previewLeftPushButton);
            click(form()->previewLeftPushButton);
            QVERIFY(!form()->previewLeftPushButton->isChecked());
            // Unchecking by itself changes nothing in the table: the values of the last preview
            // stay.
            QCOMPARE(shownNumbers(), scaled(0.85));
            // Now that no button is checked, the change brings the stored values back instead of
            // showing 0.80; the new -20 is seen only once the left button is checked again.
            form()->leftSpinBox->setValue(-20);
            QCOMPARE(shownValues(), stored);
            click(form()->previewLeftPushButton);
            QCOMPARE(shownNumbers(), scaled(0.80));
        });
        QCOMPARE(result, int(QDialog::Rejected));
        QCOMPARE(shownValues(), stored);
        // The table might look right and the rules still be changed, so the rules are compared on
        // their own.
        QCOMPARE(this->storedTexts(), storedTexts);
        QCOMPARE(facade()->getRedFactor(kIncreasing, QString()), 0.15);
        // Previews may send the page's signal, but its second argument must be false each time.
        for (const QList<QVariant>& report : pageChanged)
            QVERIFY2(!report.at(1).toBool(), "a preview is no change");
        QVERIFY(!facade()->isSupplierModified(ZELK::Storage::MyClassifications));
        QVERIFY(facade()->saveSupplier(ZELK::Storage::MyClassifications, 2) == 0);
        QCOMPARE(testsupport::readFile(ruleFile), saved);
    }

    void aConstraintWithoutSidesDoesNotOpen()
    {
        show(".red_ulmar_assembly_component_c2c_dfa");
        testsupport::LogCapture log;
        bool shown = false;
        try {
            // The exception leaves exec() before the dialog's event loop starts, so the timer in
            // run() is destroyed without firing and shown stays false.
            run([&] { shown = true; });
            QFAIL("the dialog ran");
        } catch (const InternalException& e) {
            QCOMPARE(e.getErrorNumber(), 876001);
        }
        QVERIFY(!shown);
        // The log has the text of the condition that failed, which ties the error to the missing
        // range and not to some other internal error with the same number.
        QVERIFY(log.contains("INTERNAL", "mRangeDirection != CategoryDefData::AreAllBlue"));
    }

    void theRangeTypeIsTheEditedSets()
    {
        // The built-in set out of memory: the set being edited knows its constraints' ranges.
        mPage->setSupplier("Quick Turn Proto");
        QCOMPARE(facade()->getCurrentSupplierName(), QStringLiteral("Quick Turn Proto"));
        // With this set unloaded, a range type looked up there would not be found; it has to come
        // from the set that the page is editing.
        facade()->unloadSupplier(ZELK::Storage::MyClassifications);
        show(kDecreasing);
        bool ran = false;
        try {
            run([&] {
                ran = true;
                // The left side of a decreasing range is the green one, so its box must show the
                // edited set's green factor as a negative whole percent.
                QVERIFY(form()->rangeTypeLabel->text().endsWith(" - Decreasing range"));
                QCOMPARE(form()->leftSpinBox->value(), -qRound(facade()->getGreenFactor(kDecreasing, QString()) * 100));
            });
        } catch (const InternalException& e) {
            QFAIL(e.what());
        }
        // Checks inside the lambda count only if the lambda ran, so this catches a dialog that
        // closed without opening.
        QVERIFY(ran);
        QCOMPARE(mDialog->rangeType(), 1);
    }

    void aParentOfBothRangeTypesSaysSo()
    {
        // The demo's installation with one Leaf of the annular ring decreasing.
        testsupport::TempDir install;
        // The installation is copied because its category file is about to be changed; the demo's
        // own files stay as they are for the other tests.
        QVERIFY(testsupport::copyTree(testsupport::demoDir() + "/install", install.path()));
        const QString categories = install.file("all/adm/CategoriesDefSet.xml");
        QByteArray text = testsupport::readFile(categories);
        const int at = text.indexOf("value=\"ar_min_pressfit\"");
        QVERIFY(at > 0);
        // The search starts at the constraint's own entry, so the first match after it is that
        // category's range. The replaced text value="Increasing" is 18 characters long, and the
        // new one has the same length.
        const int range = text.indexOf("value=\"Increasing\"", at);
        text.replace(range, 18, "value=\"Decreasing\"");
        QFile file(categories);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size());
        file.close();
        mPage.reset();
        // The facade is a single shared instance that was built on the first installation. The
        // page goes first, then the instance, and only then is the new path set and the facade
        // opened again, so that it reads the changed categories.
        ZELK::SingleToneManager::destroyInstance();
        baselow::setInstallation(install.path().toStdString());
        mDemo.openFacade();
        mPage = std::make_unique<ACEditor>();
        mPage->show();
        show("ar_min");
        setFactors("ar_min", 0.15, 0.05);
        run([&] {
            const QString range = " - Attention: includes increasing and decreasing ranges!";
            QCOMPARE(form()->rangeTypeLabel->toolTip(), facade()->getIcDefText("ar_min", QString()) + range);
            QVERIFY2(form()->rangeTypeLabel->text().endsWith(range), "a long name is cut, the range never");
            QVERIFY(form()->rangeTypeLabel->width() <= 380);
            // With both directions below it, the parent is treated as increasing: red is on the
            // left at -15.
            QCOMPARE(form()->leftSpinBox->value(), -15);
            QCOMPARE(pictureOf(form()->previewLeftPushButton->icon()),
                     resourcePicture(":/Resources/Resources/leftRed.png"));
        });
    }
};

// A Q_OBJECT class declared in a .cpp file needs its .moc file included after the class, hence the
// include below.
QTEST_MAIN(TolerancesTest)
#include "tolerances_test.moc"
