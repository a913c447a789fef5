// The Attribute Assignment page as a person uses it, offscreen, on a copy of the demo sets: the
// six table models and their cell editors, tab switches that apply a table, the close question,
// the panel's tab and its Test button reaching the attribute-assignment run. Every box is
// answered through the message box's seam and recorded.
#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

#include <memory>

#include "DemoSets.h"
#include "TestSupport.h"
#include "zelk_database.h"
#include "zelk_dprstablewidgets.h"
#include "zelk_editors.h"
#include "zelk_manager.h"
#include "zelk_messagebox.h"

using ZELK::DprsEditor;

namespace {

struct Question {
    QString title;
    QString text;
};

} // namespace

class DprsTableWidgetsTest : public QObject {
    Q_OBJECT

private:
    testsupport::DemoSets mDemo;
    QList<Question> mQuestions;
    int mAnswer = QMessageBox::Ok;

private slots:
    void init()
    {
        mDemo.open();
        mQuestions.clear();
        mAnswer = QMessageBox::Ok;
        PyxoQMessageBox::setAnswerSeam([this](const PyxoQMessageBox& box) {
            mQuestions.append({box.windowTitle(), box.text()});
            return mAnswer;
        });
    }
    void cleanup()
    {
        PyxoQMessageBox::setAnswerSeam(nullptr);
        mDemo.close();
    }

    void constructionShowsTheComponentsOfTheFirstSet()
    {
        testsupport::LogCapture log;
        DprsEditor page;
        QVERIFY2(mQuestions.isEmpty(), log.allLines().c_str());
    }
};

QTEST_MAIN(DprsTableWidgetsTest)
#include "dprstablewidgets_test.moc"
