// The line edit of numeric cells: keystrokes that cannot lead to a value are refused, and the
// kind of what was typed is kept.
#include <QLineEdit>
#include <QTest>
#include <QValidator>

#include "zelk_ruletablewidgets.h"

class LineEditTest : public QObject {
    Q_OBJECT

private slots:
    void typedKinds_data()
    {
        QTest::addColumn<bool>("percent");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("kind");
        QTest::newRow("number") << false << "12.5"
                                << "12.5" << 8;
        QTest::newRow("less or equal") << false << "<=5"
                                       << "<=5" << 5;
        QTest::newRow("interval") << false << "[1, 2)"
                                  << "[1, 2)" << 10;
        QTest::newRow("no restriction") << false << "n/a"
                                        << "n/a" << 7;
        QTest::newRow("capital N only refused") << false << "N/a"
                                                << "N/" << 1;
        QTest::newRow("letter refused") << false << "x5"
                                        << "5" << 8;
        QTest::newRow("percent") << true << "10%"
                                 << "10%" << 8;
        QTest::newRow("percent less refused") << true << "<5"
                                              << "5" << 8;
    }
    void typedKinds()
    {
        QFETCH(bool, percent);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(int, kind);
        QWidget parent;
        LineEdit* edit = percent ? new LineEdit(&parent, 3) : new LineEdit(&parent, 3, QStringLiteral("mil"));
        QCOMPARE(edit->valueKind(), 3);
        QTest::keyClicks(edit, typed);
        QCOMPARE(edit->text(), shown);
        QCOMPARE(edit->valueKind(), kind);
        QCOMPARE(edit->unitsText(), percent ? QString() : QStringLiteral("mil"));
        QCOMPARE(edit->validator()->parent(), &parent);
    }
};

QTEST_MAIN(LineEditTest)
#include "lineedit_test.moc"
