// The line edit of numeric cells: every keystroke is kept; a text the cell cannot read stays as
// typed, marked red with the reason as its tool tip, and Return does not accept it. The kind of
// what was typed is kept as the value syntax classifies it.
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QValidator>

#include "zelk_inputcheck.h"
#include "zelk_ruletablewidgets.h"

// Types texts key by key into a LineEdit and compares what the widget then reports: text, value
// kind, unit, acceptable input, Return signal, tool tip and text colour. The table-driven pair
// takes one row at a time from the _data slot and builds a new edit for it. The last test edits a
// bad text back into a good one, so the marks have to be undone as well as set.
class LineEditTest : public QObject {
    Q_OBJECT

private slots:
    void typedTextsAreKept_data()
    {
        QTest::addColumn<bool>("percent");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("number") << false << "12.5" << true << 8 << "";
        QTest::newRow("negative") << false << "-5" << true << 8 << "";
        QTest::newRow("less or equal") << false << "<=5" << true << 5 << "";
        QTest::newRow("interval") << false << "[1, 2)" << true << 10 << "";
        QTest::newRow("no restriction") << false << "n/a" << true << 7 << "";
        // "N/a" is taken just like "n/a", but its kind is 1 and not 7, so being taken and being of
        // a certain kind are separate answers.
        QTest::newRow("no restriction in any case") << false << "N/a" << true << 1 << "";
        QTest::newRow("letter first") << false << "x5" << false << 1 << "\"x\"";
        QTest::newRow("exponent") << false << "1e3" << false << 8 << "exponent";
        QTest::newRow("unknown unit") << false << "5 abc" << false << 8 << "abc";
        QTest::newRow("percent") << true << "10%" << true << 8 << "";
        QTest::newRow("percent after less") << true << "<5" << false << 2 << "percentage";
    }
    void typedTextsAreKept()
    {
        QFETCH(bool, percent);
        QFETCH(QString, typed);
        QFETCH(bool, taken);
        QFETCH(int, kind);
        QFETCH(QString, reason);
        QWidget parent;
        LineEdit* edit = percent ? new LineEdit(&parent, 3) : new LineEdit(&parent, 3, QStringLiteral("mil"));
        // Both edits start from kind 3, which is not the kind of a typed text in the table, so a
        // kind that typing failed to update would show.
        QCOMPARE(edit->valueKind(), 3);
        QSignalSpy returned(edit, &QLineEdit::returnPressed);
        QTest::keyClicks(edit, typed);
        QTest::keyClick(edit, Qt::Key_Return);

        QCOMPARE(edit->text(), typed);
        QCOMPARE(edit->valueKind(), kind);
        QCOMPARE(edit->unitsText(), percent ? QString() : QStringLiteral("mil"));
        QCOMPARE(edit->hasAcceptableInput(), taken);
        // QLineEdit emits returnPressed only while its input is acceptable, so a refused text must
        // leave the count at 0.
        QCOMPARE(returned.count(), taken ? 1 : 0);
        const ZELK::InputCheck* check = ZELK::InputCheck::of(edit);
        QVERIFY(check);
        QCOMPARE(check->isTaken(), taken);
        // An empty expected reason is contained in any text, so the wording is compared just for
        // the rows that name one.
        QVERIFY2(check->reason().contains(reason, Qt::CaseInsensitive), qPrintable(check->reason()));
        QCOMPARE(edit->toolTip(), check->reason());
        QCOMPARE(edit->palette().color(QPalette::Text) == QColor(Qt::red), !taken);
    }

    void aTextMadeGoodLosesItsMark()
    {
        QWidget parent;
        LineEdit edit(&parent, 8, QStringLiteral("mil"));
        QTest::keyClicks(&edit, "5x");
        QVERIFY(!edit.hasAcceptableInput());
        QTest::keyClick(&edit, Qt::Key_Backspace);
        QCOMPARE(edit.text(), QStringLiteral("5"));
        QVERIFY(edit.hasAcceptableInput());
        QVERIFY(edit.toolTip().isEmpty());
        QVERIFY(edit.palette().color(QPalette::Text) != QColor(Qt::red));
    }
};

QTEST_MAIN(LineEditTest)
#include "lineedit_test.moc"
