// The "Customize Affecting Factors" dialog as its callers use it: filled with the factors they
// offer and those they have, the check boxes clicked, the entries read back.
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "DemoSets.h"
#include "ReplacingFacade.h"
#include "ui_AffectingFactorsDialog.h"
#include "zelk_afeditor.h"
#include "zelk_manager.h"

using ZELK::AffectingFactorsDialog;

namespace {

// A facade without a current classification set.
class NoSetFacade : public testsupport::ReplacingFacade {
public:
    QString getCurrentSupplierName() override { return QString(); }
};

struct Entries {
    ~Entries() { qDeleteAll(list); }
    QList<AffectingFactorsDialog::FactorEntry*> list;
};

} // namespace

class AffectingFactorsDialogTest : public QObject {
    Q_OBJECT

private:
    testsupport::DemoSets mDemo;

    static QStringList itemNames(const AffectingFactorsDialog& dialog)
    {
        QStringList names;
        const QListWidget* list = dialog.form()->factorsListWidget;
        for (int i = 0; i < list->count(); ++i)
            names << list->item(i)->data(Qt::UserRole).toString();
        return names;
    }

private slots:
    void init()
    {
        mDemo.open();
        QVERIFY(mDemo.facade()->setCurrentSupplier(QStringLiteral("My Classifications")));
    }
    void cleanup() { mDemo.close(); }

    void theFormAsAUserSeesIt()
    {
        AffectingFactorsDialog dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Customize Affecting Factors"));
        QCOMPARE(dialog.form()->label->text(), QStringLiteral("Select factors that affect "));
        QCOMPARE(dialog.form()->dialogTitleLabel->text(), QStringLiteral("Constraint"));
        QCOMPARE(dialog.size(), QSize(317, 293));
        QVERIFY(!dialog.testAttribute(Qt::WA_DeleteOnClose));
        QDialogButtonBox* buttons = dialog.form()->buttonBox;
        QVERIFY(buttons->button(QDialogButtonBox::Ok));
        QVERIFY(buttons->button(QDialogButtonBox::Cancel));
        dialog.show();
        QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        dialog.show();
        QTest::mouseClick(buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }

    // The classification factor heads the list whatever its place; the others keep theirs; a
    // checked name the factors do not hold is not listed, a factor the set lacks has no text.
    void theListKeepsTheGivenOrderAfterTheClassificationFactor()
    {
        AffectingFactorsDialog dialog;
        dialog.setFactors(QStringLiteral("Classification Types"),
                          {"MinArVia", "LayerCount", "NoSuchFactor", "SurfaceFinish", "PMC"},
                          {"LayerCount", "PMC", "NotOffered"});
        QCOMPARE(dialog.form()->dialogTitleLabel->text(), QStringLiteral("Classification Types"));
        QCOMPARE(itemNames(dialog), (QStringList{"PMC", "MinArVia", "LayerCount", "NoSuchFactor", "SurfaceFinish"}));
        const QListWidget* list = dialog.form()->factorsListWidget;
        QCOMPARE(list->item(2)->text(), QStringLiteral("Layer Count"));
        QCOMPARE(list->item(2)->toolTip(), QStringLiteral("Step Factor: \"Layer Count\""));
        QCOMPARE(list->item(4)->toolTip(), QStringLiteral("Summary Factor: \"Surface Finish\""));
        QCOMPARE(list->item(3)->text(), QString());
        QCOMPARE(list->item(0)->checkState(), Qt::Checked);
        QCOMPARE(list->item(1)->checkState(), Qt::Unchecked);
        QCOMPARE(list->item(2)->checkState(), Qt::Checked);
        // Filled again, it shows only the new factors.
        dialog.setFactors(QStringLiteral("Constraint"), {"MinArVia"}, {});
        QCOMPARE(itemNames(dialog), QStringList{"MinArVia"});
    }

    // Every item gives a record, in list order, with the user's clicks.
    void theRecordsCoverEveryItemAsClicked()
    {
        AffectingFactorsDialog dialog;
        dialog.setFactors(QStringLiteral("Classification Types"), {"MinArVia", "LayerCount", "PMC"}, {"LayerCount"});
        dialog.resize(320, 300);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QListWidget* list = dialog.form()->factorsListWidget;
        // A click on the check box of "Min Annual Ring Via" and one on that of "Layer Count".
        for (int row : {1, 2}) {
            const QRect rect = list->visualItemRect(list->item(row));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(rect.left() + 10, rect.center().y()));
        }
        Entries entries;
        entries.list.append(nullptr);
        dialog.checkedFactors(entries.list);
        QCOMPARE(entries.list.size(), 3);
        QStringList names;
        QList<bool> checked;
        for (const AffectingFactorsDialog::FactorEntry* entry : entries.list) {
            names << entry->name;
            checked << entry->checked;
            QCOMPARE(entry->kind, 0);
        }
        QCOMPARE(names, (QStringList{"PMC", "MinArVia", "LayerCount"}));
        QCOMPARE(checked, (QList<bool>{false, true, false}));
        QCOMPARE(entries.list.at(1)->displayName, QStringLiteral("Min Annual Ring Via"));
    }

    void withoutACurrentSetTheListStaysEmpty()
    {
        ZELK::SingleToneManager::destroyInstance();
        NoSetFacade facade;
        AffectingFactorsDialog dialog;
        dialog.setFactors(QStringLiteral("Classification Types"), {"MinArVia", "PMC"}, {"PMC"});
        QCOMPARE(dialog.form()->factorsListWidget->count(), 0);
        QCOMPARE(dialog.form()->dialogTitleLabel->text(), QStringLiteral("Classification Types"));
        Entries entries;
        dialog.checkedFactors(entries.list);
        QVERIFY(entries.list.isEmpty());
    }
};

QTEST_MAIN(AffectingFactorsDialogTest)
#include "afeditor_test.moc"
