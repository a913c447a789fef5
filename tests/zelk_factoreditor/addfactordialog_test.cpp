// The add factor dialog as a person uses it, on a copy of the demo sets and the demo job with one
// more attribute that both the job and its layers carry: the four entity choices and the
// attributes they offer, the attribute's options, the names it proposes, the duplicate-name
// warning, Ok and Apply, and what it does when no attribute is left.
#include <QComboBox>
#include <QDialogButtonBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>

#include <memory>

#include "TestSupport.h"
#include "gen_base_low_setup.h"
#include "kbn_job_model_setup.h"
#include "ui_AddFactorDialog.h"
#include "zelk_entities.h"
#include "zelk_factordef.h"
#include "zelk_factoreditor.h"
#include "zelk_manager.h"
#include "zelk_messagebox.h"

using testsupport::copyTree;
using testsupport::demoDir;
using testsupport::readFile;
using testsupport::TempDir;
using ZELK::AddFactorDialog;

namespace {

const QString kSet = QStringLiteral("My Classifications");
const QString kShared = QStringLiteral(".shared_grade");

// The demo job with three attributes more: one of the job and of its layers (the same name in two
// entities), an option of the job and a number of the step. Text attributes are never offered.
QByteArray demoJobWithSharedAttribute()
{
    QJsonObject job = QJsonDocument::fromJson(readFile(demoDir() + "/jobs/demo_6l/job.json")).object();
    QJsonArray definitions = job.value(QStringLiteral("attribute_definitions")).toArray();
    definitions.append(QJsonObject{{"name", kShared},
                                   {"type", "option"},
                                   {"display", "Grade"},
                                   {"entities", QJsonArray{"job", "layer"}},
                                   {"options", QJsonArray{"basic", "advanced"}}});
    definitions.append(QJsonObject{{"name", ".mask_color"},
                                   {"type", "option"},
                                   {"display", "Mask colour"},
                                   {"entities", QJsonArray{"job"}},
                                   {"options", QJsonArray{"green", "blue", "black"}}});
    definitions.append(QJsonObject{{"name", ".press_cycles"},
                                   {"type", "integer"},
                                   {"display", "Press cycles"},
                                   {"entities", QJsonArray{"step"}},
                                   {"max", 8}});
    job.insert(QStringLiteral("attribute_definitions"), definitions);
    return QJsonDocument(job).toJson();
}

} // namespace

class AddFactorDialogTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TempDir> mRoot;
    ZELK::SingleToneManager* mFacade = nullptr;
    std::unique_ptr<QWidget> mPage;
    AddFactorDialog* mDialog = nullptr;
    struct Box {
        QString title;
        QString text;
    };
    QList<Box> mBoxes;

    Ui::AddFactorDialog* form() const { return mDialog->form(); }
    QComboBox* entities() const { return form()->entityTypeComboBox; }
    QComboBox* attributes() const { return form()->attributesComboBox; }
    QLineEdit* nameField() const { return form()->attributeFactorNameLineEdit; }
    QPushButton* button(QDialogButtonBox::StandardButton which) const { return form()->buttonBox->button(which); }
    static QStringList itemTexts(const QComboBox* box)
    {
        QStringList texts;
        for (int i = 0; i < box->count(); ++i)
            texts << box->itemText(i);
        return texts;
    }
    static QStringList itemNames(const QComboBox* box)
    {
        QStringList names;
        for (int i = 0; i < box->count(); ++i)
            names << box->itemData(i).toString();
        return names;
    }
    static QStringList options(const QListWidget* list)
    {
        QStringList texts;
        for (int i = 0; i < list->count(); ++i)
            texts << list->item(i)->text();
        return texts;
    }
    // Chooses the item as a person does with the keyboard: from the first item down.
    static void choose(QComboBox* box, const QString& text)
    {
        QVERIFY2(box->findText(text) >= 0, qPrintable(text));
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Home);
        for (int i = 0; i < box->count() && box->currentText() != text; ++i)
            QTest::keyClick(box, Qt::Key_Down);
        QCOMPARE(box->currentText(), text);
    }
    // Chooses the attribute by its name.
    void chooseAttribute(const QString& name)
    {
        const int index = attributes()->findData(name);
        QVERIFY2(index >= 0, qPrintable(name));
        choose(attributes(), attributes()->itemText(index));
    }
    void typeName(const QString& text)
    {
        QTest::keyClick(nameField(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(nameField(), Qt::Key_Delete);
        QTest::keyClicks(nameField(), text);
    }
    ZELK::FactorDef* factor(const QString& name) const { return mFacade->getSupplierFactor(name, kSet); }
    void makeDialog()
    {
        mDialog = new AddFactorDialog(mPage.get(), Qt::WindowTitleHint | Qt::WindowSystemMenuHint);
        mDialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(mDialog));
    }

private slots:
    void init()
    {
        kbn::reset();
        QString error;
        QVERIFY2(kbn::loadJobText(demoJobWithSharedAttribute(), QStringLiteral("job.json"), nullptr, &error),
                 qPrintable(error));
        mRoot = std::make_unique<TempDir>();
        QVERIFY(copyTree(demoDir() + "/sets", mRoot->file("sets")));
        baselow::setInstallation((demoDir() + "/install").toStdString());
        baselow::setSetsFolder(mRoot->file("sets").toStdString());
        mFacade = ZELK::SingleToneManager::GetInstance();
        QVERIFY(mFacade->isOk());
        QVERIFY(mFacade->setCurrentSupplier(kSet));
        mBoxes.clear();
        PyxoQMessageBox::setAnswerSeam([this](const PyxoQMessageBox& box) {
            mBoxes.append({box.windowTitle(), box.text()});
            return int(QMessageBox::Ok);
        });
        mPage = std::make_unique<QWidget>();
        makeDialog();
    }
    void cleanup()
    {
        mPage.reset();
        mDialog = nullptr;
        PyxoQMessageBox::setAnswerSeam(nullptr);
        ZELK::SingleToneManager::destroyInstance();
        baselow::setInstallation(std::string());
        baselow::setSetsFolder(std::string());
        kbn::reset();
        mRoot.reset();
    }

    // Each choice offers the attributes (or templates) of its entities that have no factor of
    // that entity yet, sorted by their text within each entity.
    void theChoicesOfferTheirAttributes()
    {
        QCOMPARE(mDialog->windowTitle(), QStringLiteral("Add Factor"));
        QCOMPARE(itemTexts(entities()), (QStringList{"Product Model", "Layer", "Calculated", "Area"}));
        QCOMPARE(entities()->currentText(), QStringLiteral("Product Model"));
        // ".board_thickness" and ".producibility_level" have their factors; texts are not offered,
        // nor ".panel_pieces", which the installation excludes.
        QCOMPARE(itemNames(attributes()), (QStringList{kShared, ".mask_color", ".press_cycles"}));
        QCOMPARE(itemTexts(attributes()), (QStringList{"Grade", "Mask colour", "Press cycles"}));
        QVERIFY(form()->attributesComboBox->isVisible());
        QCOMPARE(nameField()->text(), attributes()->currentText());
        // ".copper_weight" and "user_impedance_class" have their layer factors.
        choose(entities(), QStringLiteral("Layer"));
        QCOMPARE(itemNames(attributes()), (QStringList{".layer_hdi_type", kShared}));
        choose(entities(), QStringLiteral("Calculated"));
        QVERIFY(attributes()->count() > 0);
        for (const QString& name : itemNames(attributes()))
            QVERIFY2(!factor(name), qPrintable(name));
        choose(entities(), QStringLiteral("Area"));
        QCOMPARE(attributes()->count(), 0);
        QVERIFY(!form()->attributesLabel->isVisible());
        QVERIFY(!attributes()->isVisible());
        QVERIFY(button(QDialogButtonBox::Ok)->isEnabled());
    }

    void anAttributeShowsItsOptions()
    {
        chooseAttribute(QStringLiteral(".mask_color"));
        QCOMPARE(options(form()->attributeOptionsListWidget), (QStringList{"green", "blue", "black"}));
        QCOMPARE(nameField()->text(), attributes()->currentText());
        choose(entities(), QStringLiteral("Layer"));
        chooseAttribute(QStringLiteral(".layer_hdi_type"));
        QCOMPARE(options(form()->attributeOptionsListWidget), (QStringList{"buildup", "core"}));
    }

    // An attribute whose old factor the set holds is not offered.
    void anAttributeOfAnOldFactorIsNotOffered()
    {
        ZELK::FactorDefSet* factors = mFacade->getSupplierFactorDefSet(kSet);
        QVERIFY(
            factors->append(new ZELK::FactorDef(ZELK::FactorDef::UserDefined, 0, QStringLiteral("LayerTechnology"),
                                                ZELK::ValueType::OptionsType, true, 5, ZELK::EntityType::EntityLayer)));
        mDialog->refresh();
        choose(entities(), QStringLiteral("Layer"));
        QCOMPARE(itemNames(attributes()), QStringList{kShared});
    }

    // The layer choice of an attribute the job carries too gives a layer factor.
    void theLayerChoiceGivesALayerFactor()
    {
        QSignalSpy added(mDialog, &AddFactorDialog::factorAdded);
        choose(entities(), QStringLiteral("Layer"));
        chooseAttribute(kShared);
        typeName(QStringLiteral("Grade of the layer"));
        QTest::mouseClick(button(QDialogButtonBox::Ok), Qt::LeftButton);
        QCOMPARE(added.count(), 1);
        QCOMPARE(added.first().at(0).toString(), QStringLiteral("Grade of the layer"));
        QCOMPARE(added.first().at(1).toString(), QStringLiteral("Layer"));
        QVERIFY(factor(kShared));
        QCOMPARE(factor(kShared)->getEntityType(), int(ZELK::EntityType::EntityLayer));
        QCOMPARE(factor(kShared)->getDisplayName(), QStringLiteral("Grade of the layer"));
        QVERIFY(mBoxes.isEmpty());
        QVERIFY(!mDialog->isVisible());
        QCOMPARE(mDialog->result(), int(QDialog::Accepted));
        // The job's attribute of that name is still offered for the job.
        mDialog->refresh();
        choose(entities(), QStringLiteral("Product Model"));
        QVERIFY(itemNames(attributes()).contains(kShared));
    }

    // Apply creates the factor and keeps the dialog: the attribute used leaves the list, also
    // under a name of the user's, and the next attribute is proposed.
    void applyTakesTheUsedAttributeOutOfTheList()
    {
        QSignalSpy added(mDialog, &AddFactorDialog::factorAdded);
        chooseAttribute(QStringLiteral(".mask_color"));
        typeName(QStringLiteral("Solder Mask Colour"));
        form()->attributeFactorDescriptionTextEdit->setFocus();
        QTest::keyClicks(form()->attributeFactorDescriptionTextEdit, QStringLiteral("Colour of the solder mask"));
        QTest::mouseClick(button(QDialogButtonBox::Apply), Qt::LeftButton);
        QCOMPARE(added.count(), 1);
        QVERIFY(mDialog->isVisible());
        QVERIFY(factor(QStringLiteral(".mask_color")));
        QCOMPARE(factor(QStringLiteral(".mask_color"))->getDisplayName(), QStringLiteral("Solder Mask Colour"));
        QCOMPARE(mFacade->getFactorEvalMethod(QStringLiteral(".mask_color")), 0);
        QVERIFY(!itemNames(attributes()).contains(QStringLiteral(".mask_color")));
        QCOMPARE(nameField()->text(), attributes()->currentText());
        QVERIFY(form()->attributeFactorDescriptionTextEdit->toPlainText().isEmpty());
        // Reopened, the dialog keeps its choice and still leaves the attribute out.
        chooseAttribute(QStringLiteral(".press_cycles"));
        mDialog->refresh();
        QCOMPARE(attributes()->currentData().toString(), QStringLiteral(".press_cycles"));
        QVERIFY(!itemNames(attributes()).contains(QStringLiteral(".mask_color")));
    }

    // A name in use is refused with the warning, nothing is created and the page hears of no
    // factor; the dialog stays for another name.
    void aNameInUseIsWarnedAbout()
    {
        QSignalSpy added(mDialog, &AddFactorDialog::factorAdded);
        chooseAttribute(QStringLiteral(".mask_color"));
        typeName(QStringLiteral("board thickness"));
        QTest::mouseClick(button(QDialogButtonBox::Apply), Qt::LeftButton);
        QCOMPARE(mBoxes.size(), 1);
        QCOMPARE(mBoxes.first().title, QStringLiteral("Factors"));
        QCOMPARE(mBoxes.first().text, QStringLiteral("A factor with the name \"board thickness\" already exists"));
        QCOMPARE(added.count(), 1);
        QVERIFY(added.first().at(0).toString().isEmpty());
        QVERIFY(!factor(QStringLiteral(".mask_color")));
        QVERIFY(itemNames(attributes()).contains(QStringLiteral(".mask_color")));
        QCOMPARE(nameField()->text(), QStringLiteral("board thickness"));
    }

    // The area choice proposes the first free "Area_Factor_<n>"; an area factor is made by the
    // area analysis under that name. The names count on for as long as the module lives.
    void areaFactorsAndProposedNames()
    {
        choose(entities(), QStringLiteral("Area"));
        QCOMPARE(nameField()->text(), QStringLiteral("Area_Factor_1"));
        QTest::mouseClick(button(QDialogButtonBox::Apply), Qt::LeftButton);
        ZELK::FactorDef* area = factor(QStringLiteral("Area_Factor_1"));
        QVERIFY(area);
        QCOMPARE(area->getEntityType(), int(ZELK::EntityType::EntityArea));
        QCOMPARE(mFacade->getFactorEvalMethod(QStringLiteral("Area_Factor_1")), 3);
        // The used name stays in the field: Apply again is a duplicate.
        QCOMPARE(nameField()->text(), QStringLiteral("Area_Factor_1"));
        QTest::mouseClick(button(QDialogButtonBox::Apply), Qt::LeftButton);
        QCOMPARE(mBoxes.size(), 1);
        mDialog->refresh();
        QCOMPARE(nameField()->text(), QStringLiteral("Area_Factor_2"));
        // A typed name is the display name of a factor named by the proposal.
        typeName(QStringLiteral("Keep-out Areas"));
        QTest::mouseClick(button(QDialogButtonBox::Apply), Qt::LeftButton);
        QVERIFY(factor(QStringLiteral("Area_Factor_2")));
        QCOMPARE(factor(QStringLiteral("Area_Factor_2"))->getDisplayName(), QStringLiteral("Keep-out Areas"));
    }

    // With every attribute of a choice used, Ok and Apply are off and the dialog says why; the
    // name field proposes a free name.
    void noAttributeLeftTurnsOkAndApplyOff()
    {
        choose(entities(), QStringLiteral("Layer"));
        QVERIFY(form()->reasonLabel->isHidden());
        chooseAttribute(QStringLiteral(".layer_hdi_type"));
        QTest::mouseClick(button(QDialogButtonBox::Apply), Qt::LeftButton);
        QVERIFY(button(QDialogButtonBox::Apply)->isEnabled());
        QTest::mouseClick(button(QDialogButtonBox::Apply), Qt::LeftButton);
        QCOMPARE(attributes()->count(), 0);
        QVERIFY(!attributes()->isVisible());
        QVERIFY(!button(QDialogButtonBox::Ok)->isEnabled());
        QVERIFY(!button(QDialogButtonBox::Apply)->isEnabled());
        QVERIFY(button(QDialogButtonBox::Cancel)->isEnabled());
        QVERIFY(form()->reasonLabel->isVisible());
        QCOMPARE(form()->reasonLabel->text(), QStringLiteral("Every attribute of Layer has a factor already: "
                                                             "there is none left to add a factor for."));
        QCOMPARE(button(QDialogButtonBox::Ok)->toolTip(), form()->reasonLabel->text());
        QVERIFY(nameField()->text().startsWith(QStringLiteral("Layer_Factor_")));
        QVERIFY(mBoxes.isEmpty());
        // Another choice has attributes again.
        choose(entities(), QStringLiteral("Product Model"));
        QVERIFY(button(QDialogButtonBox::Ok)->isEnabled());
        QVERIFY(form()->reasonLabel->isHidden());
    }
};

QTEST_MAIN(AddFactorDialogTest)
#include "addfactordialog_test.moc"
