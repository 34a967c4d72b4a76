// The search engine and the control's Find, on a real editor control, with the report counted.
#include "plainsearch.h"
#include "testutil.h"

#include "find/findengine.h"
#include "platform/control/richtextbox.h"

#include <QRandomGenerator>

namespace {

struct Sel {
    int start;
    int length;
    bool operator==(const Sel &o) const { return start == o.start && length == o.length; }
};

char *toString(const Sel &s) { return QTest::toString(QStringLiteral("(%1,%2)").arg(s.start).arg(s.length)); }

// An editor, the dialog's inputs as plain fields, and the end-of-cycle reports counted.
struct Rig {
    RichTextBox ed;
    QString pattern, replacement;
    bool matchCase = false, wholeWord = false;
    int reports = 0;
    FindEngine engine{&ed, {[this] { return pattern; }, [this] { return replacement; },
                            [this] { return matchCase; }, [this] { return wholeWord; },
                            [this] { ++reports; }}};

    Rig(const QString &text, int selStart, int selLength = 0)
    {
        ed.setText(text);
        select(selStart, selLength);
    }
    void select(int start, int length)
    {
        ed.setSelStart(start);
        ed.setSelLength(length);
    }
    // As the opening commands leave it.
    void open()
    {
        engine.SelStart = ed.SelStart();
        engine.ET = False;
    }
    Sel sel() const { return {ed.SelStart(), ed.SelLength()}; }
};

} // namespace

class TestFindEngine : public QObject {
    Q_OBJECT
private slots:
    void controlFind_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<int>("options");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("expected");
        QTest::newRow("Ё finds ё, case ignored") << "Ёлка и ёлка" << "ёлка" << 8 << 0 << 0;
        QTest::newRow("ё does not find Ё with match case") << "Ёлка и ёлка" << "ёлка" << 4 << 0 << 7;
        QTest::newRow("ПРИВЕТ found by привет") << "Скажи ПРИВЕТ" << "привет" << 8 << 0 << 6;
        QTest::newRow("mixed case Cyrillic") << "пРиВеТ" << "ПрИвЕт" << 8 << 0 << 0;
        QTest::newRow("Greek final sigma folds") << "ΟΔΥΣΣΕΥΣ" << "οδυσσευς" << 8 << 0 << 0;
        QTest::newRow("Kelvin sign is a k") << "x\u212Aa" << "ka" << 8 << 0 << 1;
        QTest::newRow("long s is an s") << "\u017Fun" << "SUN" << 8 << 0 << 0;
        QTest::newRow("not before the start") << "кот кот" << "кот" << 8 << 1 << 4;
        QTest::newRow("at the start") << "кот кот" << "кот" << 8 << 4 << 4;
        QTest::newRow("past the end") << "кот" << "кот" << 8 << 10 << -1;
        QTest::newRow("negative start from 0") << "кот" << "кот" << 8 << -5 << 0;
        QTest::newRow("at the very end") << "abcкот" << "кот" << 4 << 0 << 3;
        QTest::newRow("after a surrogate pair") << "\U0001F600кот" << "КОТ" << 8 << 0 << 2;
        QTest::newRow("absent") << "кошка" << "кот" << 8 << 0 << -1;
        QTest::newRow("empty pattern occurs nowhere") << "abc" << "" << 8 << 0 << -1;
        QTest::newRow("empty text") << "" << "a" << 8 << 0 << -1;
        QTest::newRow("whole word: next to a Cyrillic letter") << "котик кот" << "кот" << 10 << 0 << 6;
        QTest::newRow("whole word: Cyrillic letter before") << "ёкот кот" << "кот" << 10 << 0 << 5;
        QTest::newRow("whole word: digit after") << "кот1 кот" << "кот" << 10 << 0 << 5;
        QTest::newRow("whole word: digit before") << "1кот кот" << "кот" << 10 << 0 << 5;
        QTest::newRow("whole word: underscore") << "кот_ _кот кот" << "кот" << 10 << 0 << 10;
        QTest::newRow("whole word: punctuation bounds") << "(кот)" << "кот" << 10 << 0 << 1;
        QTest::newRow("whole word: start inside a word") << "котик" << "тик" << 10 << 2 << -1;
        QTest::newRow("whole word, match case") << "Кот кот" << "кот" << 6 << 0 << 4;
        QTest::newRow("overlapping from one on") << "aaaa" << "aa" << 4 << 1 << 1;
        QTest::newRow("CR LF counts two") << "a\r\nкот" << "кот" << 8 << 0 << 3;
    }
    void controlFind()
    {
        QFETCH(QString, text);
        QFETCH(QString, pattern);
        QFETCH(int, options);
        QFETCH(int, start);
        QFETCH(int, expected);
        RichTextBox ed;
        ed.setText(text);
        ed.setSelStart(0);
        QCOMPARE(ed.Find(pattern, start, options), expected);
        // Without the no-highlight option the match is selected; with it nothing moves.
        const Sel want = (expected >= 0 && !(options & 8)) ? Sel{expected, int(pattern.size())} : Sel{0, 0};
        QCOMPARE((Sel{ed.SelStart(), ed.SelLength()}), want);
    }

    void controlFindAfterAnEditInTheMiddle()
    {
        // Text on both sides of the place last edited, and a match straddling it.
        RichTextBox ed;
        ed.setText(QStringLiteral("один два три"));
        ed.setSelStart(5);
        ed.setSelLength(3);
        ed.setSelText(QStringLiteral("ДВА"));
        QCOMPARE(ed.Find(QStringLiteral("н два"), 0, 8), 3);
        QCOMPARE(ed.Find(QStringLiteral("три"), 0, 4), 9);
        QCOMPARE(ed.Find(QStringLiteral("один"), 0, 4), 0);
    }

    void options_data()
    {
        QTest::addColumn<bool>("matchCase");
        QTest::addColumn<bool>("wholeWord");
        QTest::addColumn<int>("expected");
        QTest::newRow("neither") << false << false << 8;
        QTest::newRow("match case") << true << false << 4;
        QTest::newRow("whole word") << false << true << 10;
        QTest::newRow("both") << true << true << 6;
    }
    void options()
    {
        QFETCH(bool, matchCase);
        QFETCH(bool, wholeWord);
        QFETCH(int, expected);
        Rig r(QString(), 0);
        r.matchCase = matchCase;
        r.wholeWord = wholeWord;
        QCOMPARE(int(r.engine.Options()), expected);
    }

    void nothingToFind_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("selStart");
        QTest::addColumn<int>("selLength");
        QTest::addColumn<bool>("matchCase");
        QTest::newRow("absent pattern, caret") << "кошка и мышка" << 3 << 0 << false;
        QTest::newRow("absent pattern, selection") << "кошка и мышка" << 2 << 4 << true;
        QTest::newRow("empty editor") << "" << 0 << 0 << false;
    }
    void nothingToFind()
    {
        QFETCH(QString, text);
        QFETCH(int, selStart);
        QFETCH(int, selLength);
        QFETCH(bool, matchCase);
        Rig r(text, selStart, selLength);
        r.pattern = QStringLiteral("пёс");
        r.matchCase = matchCase;
        r.open();
        r.engine.FindNext();
        QCOMPARE(r.reports, 1);
        QCOMPARE(r.sel(), (Sel{selStart, selLength}));
        QCOMPARE(r.engine.ET, False);
    }

    void overlapping_data()
    {
        QTest::addColumn<bool>("matchCase");
        QTest::addColumn<int>("endsAt");   // where the selection stands after the message
        QTest::newRow("case ignored: stays on the last") << false << 2;
        QTest::newRow("match case: Find selects the one at the origin") << true << 0;
    }
    void overlapping()
    {
        QFETCH(bool, matchCase);
        QFETCH(int, endsAt);
        Rig r(QStringLiteral("aaaa"), 0);
        r.pattern = QStringLiteral("aa");
        r.matchCase = matchCase;
        r.open();
        for (int expected : {0, 1, 2}) {
            r.engine.FindNext();
            QCOMPARE(r.sel(), (Sel{expected, 2}));
            QCOMPARE(r.reports, 0);
        }
        r.engine.FindNext();
        QCOMPARE(r.reports, 1);
        QCOMPARE(r.sel(), (Sel{endsAt, 2}));
    }

    void selectedWordIsTheOrigin_data()
    {
        QTest::addColumn<int>("word");          // the selected occurrence's start
        QTest::addColumn<QList<int>>("visits"); // the selections before the message
        QTest::newRow("first word") << 0 << QList<int>{6, 12};
        QTest::newRow("middle word") << 6 << QList<int>{12, 0};
        QTest::newRow("last word") << 12 << QList<int>{0, 6};
    }
    void selectedWordIsTheOrigin()
    {
        QFETCH(int, word);
        QFETCH(QList<int>, visits);
        Rig r(QStringLiteral("кот и кот и кот"), word, 3);
        r.pattern = QStringLiteral("кот");
        r.open();
        for (int v : visits) {
            r.engine.FindNext();
            QCOMPARE(r.sel(), (Sel{v, 3}));
        }
        r.engine.FindNext();
        QCOMPARE(r.reports, 1);
        QCOMPARE(r.sel(), (Sel{visits.last(), 3}));
        // A new cycle from here finds the following occurrence again, and ends where it began.
        const int origin = visits.last();
        QList<int> again;
        for (int i = 0; i < 10 && r.reports == 1; ++i) {
            r.engine.FindNext();
            if (r.reports == 1)
                again << r.sel().start;
        }
        QCOMPARE(r.reports, 2);
        QList<int> all{0, 6, 12};
        QList<int> expected;
        for (int p : all)
            if (p > origin)
                expected << p;
        for (int p : all)
            if (p < origin)
                expected << p;
        QCOMPARE(again, expected);
    }

    void replaceComparesExactly()
    {
        Rig r(QStringLiteral("Кот кот"), 0);
        r.pattern = QStringLiteral("кот");
        r.replacement = QStringLiteral("пёс");
        r.open();
        r.engine.Replace();                     // nothing selected yet: finds "Кот"
        QCOMPARE(r.sel(), (Sel{0, 3}));
        r.engine.Replace();                     // "Кот" differs in case: passed over
        QCOMPARE(r.ed.Text(), QStringLiteral("Кот кот"));
        QCOMPARE(r.sel(), (Sel{4, 3}));
        r.engine.Replace();
        QCOMPARE(r.ed.Text(), QStringLiteral("Кот пёс"));
        QCOMPARE(r.reports, 1);

        Rig all(QStringLiteral("Кот кот КОТ кот"), 0);
        all.pattern = QStringLiteral("кот");
        all.replacement = QStringLiteral("пёс");
        all.engine.ReplaceAll();
        QCOMPARE(all.ed.Text(), QStringLiteral("Кот пёс КОТ пёс"));
        QCOMPARE(all.reports, 1);
    }

    void handMadeSelectionIsReplaced()
    {
        Rig r(QStringLiteral("котик"), 0, 3);
        r.pattern = QStringLiteral("кот");
        r.replacement = QStringLiteral("пёс");
        r.wholeWord = true;
        r.open();
        r.engine.Replace();
        QCOMPARE(r.ed.Text(), QStringLiteral("пёсик"));
    }

    void replaceAll_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("caret");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("matchCase");
        QTest::addColumn<bool>("wholeWord");
        QTest::newRow("a to aa doubles each once") << "abaca" << 0 << "a" << "aa" << "aabaacaa" << true << false;
        QTest::newRow("a to aa from the middle") << "abaca" << 2 << "a" << "aa" << "aabaacaa" << true << false;
        QTest::newRow("origin shifted past an unvisited one") << "a.ab" << 3 << "a" << "aa" << "aa.aab" << true << false;
        QTest::newRow("inserted text reaching the origin: origin kept") << "aab" << 2 << "a" << "aa" << "aaab" << true << false;
        QTest::newRow("shrinking before the origin") << "ab.ab.ab" << 3 << "ab" << "" << ".." << true << false;
        QTest::newRow("Cyrillic, several lines") << "кот\r\nкот\r\n" << 5 << "кот" << "кошка"
                                                 << "кошка\r\nкошка\r\n" << true << false;
        QTest::newRow("empty replacement removes") << "x-x-x" << 0 << "-" << "" << "xxx" << true << false;
        QTest::newRow("nothing to replace") << "abc" << 1 << "z" << "y" << "abc" << true << false;
        QTest::newRow("empty pattern: the replacement once, at the caret") << "abc" << 1 << "" << "y" << "aybc" << true << false;
        // Case ignored, Find stops at every spelling; Replace changes the pattern's own only.
        QTest::newRow("case ignored: ё and Ё found, ё replaced") << "Ёлка ёлка ЁЛКА ёлка" << 0 << "ёлка" << "ель"
                                                            << "Ёлка ель ЁЛКА ель" << false << false;
        QTest::newRow("case ignored, from the middle, over CR LF") << "кот\r\nКОТ кот\r\nкот" << 6 << "кот" << "кошка"
                                                               << "кошка\r\nКОТ кошка\r\nкошка" << false << false;
        QTest::newRow("whole word from inside a word") << "ab xab ab" << 4 << "ab" << "cd" << "cd xab cd" << true << true;
        QTest::newRow("whole word, case ignored, from inside a word") << "кот Хкот кот" << 5 << "кот" << "пёс"
                                                                      << "пёс Хкот пёс" << false << true;
    }
    void replaceAll()
    {
        QFETCH(QString, text);
        QFETCH(int, caret);
        QFETCH(QString, pattern);
        QFETCH(QString, replacement);
        QFETCH(QString, expected);
        QFETCH(bool, matchCase);
        QFETCH(bool, wholeWord);
        Rig r(text, caret);
        r.pattern = pattern;
        r.replacement = replacement;
        r.matchCase = matchCase;
        r.wholeWord = wholeWord;
        r.engine.ReplaceAll();
        QCOMPARE(r.ed.Text(), expected);
        QCOMPARE(r.reports, 1);
        // One undo step takes the whole run back.
        if (expected != text) {
            QVERIFY(r.ed.SendMessage(EM_UNDO, 0, 0) != 0);
            QCOMPARE(r.ed.Text(), text);
        }
    }

    // Whatever is selected, every occurrence in the text when the run starts is replaced: one
    // at the selection's start too (the whole text selected, as Select all leaves it).
    void replaceAllFromASelection_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("matchCase");
        QTest::addColumn<bool>("wholeWord");
        const QString many = QStringLiteral("ab ").repeated(1000);
        const QString far = QStringLiteral("ab") + QString(3000, u'-') + QStringLiteral("ab");
        for (const bool matchCase : {true, false}) {
            for (const bool wholeWord : {false, true}) {
                const QByteArray opts = QByteArray(matchCase ? " case" : "") + (wholeWord ? " word" : "");
                QTest::newRow("all selected, many" + opts) << many << 0 << int(many.size()) << matchCase << wholeWord;
                QTest::newRow("all selected, far apart" + opts) << far << 0 << int(far.size()) << matchCase << wholeWord;
                QTest::newRow("selection starts an occurrence" + opts) << many << 3 << 5 << matchCase << wholeWord;
            }
        }
        QTest::newRow("selection inside an occurrence") << QStringLiteral("ab ab") << 1 << 3 << true << false;
    }
    void replaceAllFromASelection()
    {
        QFETCH(QString, text);
        QFETCH(int, start);
        QFETCH(int, length);
        QFETCH(bool, matchCase);
        QFETCH(bool, wholeWord);
        Rig r(text, start, length);
        r.pattern = QStringLiteral("ab");
        r.replacement = QStringLiteral("xyz");
        r.matchCase = matchCase;
        r.wholeWord = wholeWord;
        r.engine.ReplaceAll();
        QString expected = text;
        expected.replace(QStringLiteral("ab"), QStringLiteral("xyz"));
        QCOMPARE(r.ed.Text(), expected);
        QCOMPARE(r.reports, 1);
    }

    void replaceAllAfterAFind_data()
    {
        QTest::addColumn<int>("findsBefore");
        QTest::newRow("after a wrapped Find") << 2;
        QTest::newRow("after a finished Find") << 4;
    }
    void replaceAllAfterAFind()
    {
        QFETCH(int, findsBefore);
        Rig r(QStringLiteral("a b a b a"), 3);
        r.pattern = QStringLiteral("a");
        r.replacement = QStringLiteral("c");
        r.open();
        for (int i = 0; i < findsBefore; ++i)
            r.engine.FindNext();
        const int reportsBefore = r.reports;
        r.engine.ReplaceAll();
        QCOMPARE(r.ed.Text(), QStringLiteral("c b c b c"));
        QCOMPARE(r.reports, reportsBefore + 1);
    }

    void patternEditStartsANewCycle()
    {
        Rig r(QStringLiteral("ab ab ab"), 3);
        r.pattern = QStringLiteral("ab");
        r.open();
        r.engine.FindNext();
        r.engine.FindNext();
        r.engine.FindNext();                    // wrapped to 0
        QCOMPARE(r.engine.ET, True);
        r.engine.PatternChanged();
        QCOMPARE(r.engine.ET, False);
        QCOMPARE(r.engine.SelStart, 0.0);
    }

    // Random texts, patterns, options and origins: the control's Find agrees with a plain
    // scan; a cycle visits every occurrence once, from the origin on, then from the start;
    // Replace all ends with one report.
    void randomCycles()
    {
        const QString alphabet = QStringLiteral("aAбБёЁ_1 .");
        QRandomGenerator rng(20261222);
        auto randomText = [&](int maxLen) {
            QString s;
            const int n = int(rng.bounded(maxLen + 1));
            for (int i = 0; i < n; ++i)
                s += alphabet.at(int(rng.bounded(int(alphabet.size()))));
            return s;
        };
        for (int round = 0; round < 300; ++round) {
            const QString text = randomText(40);
            QString pattern = randomText(3);
            if (pattern.isEmpty())
                pattern = QStringLiteral("a");
            const bool matchCase = rng.bounded(2), wholeWord = rng.bounded(2);
            const int origin = int(rng.bounded(int(text.size()) + 1));
            const QList<int> occ = plainsearch::matches(text, pattern, (matchCase ? rtfMatchCase : 0) | (wholeWord ? rtfWholeWord : 0));
            const QString what = QStringLiteral("text \"%1\" pattern \"%2\" case %3 word %4 origin %5")
                                     .arg(text, pattern).arg(matchCase).arg(wholeWord).arg(origin);

            Rig r(text, origin);
            r.pattern = pattern;
            r.matchCase = matchCase;
            r.wholeWord = wholeWord;
            const int opts = r.engine.Options();
            for (int start = 0; start <= text.size(); start += 3) {
                int expected = -1;
                for (int p : occ)
                    if (p >= start) { expected = p; break; }
                QVERIFY2(r.ed.Find(pattern, start, opts | 8) == expected, qPrintable(what));
            }

            r.select(origin, 0);
            r.open();
            QList<int> visited;
            for (int i = 0; i <= occ.size() + 1 && r.reports == 0; ++i) {
                r.engine.FindNext();
                if (r.reports == 0)
                    visited << r.sel().start;
            }
            QList<int> expected;
            for (int p : occ)
                if (p >= origin)
                    expected << p;
            for (int p : occ)
                if (p < origin)
                    expected << p;
            QVERIFY2(r.reports == 1, qPrintable(what));
            QVERIFY2(visited == expected, qPrintable(what));

            r.replacement = randomText(3);
            r.select(origin, 0);
            r.engine.ReplaceAll();
            QVERIFY2(r.reports == 2, qPrintable(what));
            if (origin == 0 && !wholeWord) {
                QString plain = text;
                QVERIFY2(r.ed.Text() == plain.replace(pattern, r.replacement, Qt::CaseSensitive),
                         qPrintable(what + QStringLiteral(" replacement \"%1\"").arg(r.replacement)));
            }
        }
    }

    // After the wrap, an occurrence made of the text before the origin and of what the run
    // replaced just after it is replaced too.
    void replaceAllAcrossTheOrigin_data()
    {
        QTest::addColumn<bool>("matchCase");
        QTest::newRow("match case") << true;
        QTest::newRow("case ignored") << false;
    }
    void replaceAllAcrossTheOrigin()
    {
        QFETCH(bool, matchCase);
        Rig r(QStringLiteral("aab"), 1);
        r.pattern = QStringLiteral("ab");
        r.replacement = QStringLiteral("b");
        r.matchCase = matchCase;
        r.engine.ReplaceAll();
        QCOMPARE(r.ed.Text(), QStringLiteral("b"));
        QCOMPARE(r.reports, 1);
        QCOMPARE(r.sel(), (Sel{1, 0}));
    }

    // Replace all worked out in one pass against the loop of Replace it stands for, run here
    // as one edit group from the same state: the same text, selection, search state, report
    // and undo, over random texts, selections, patterns and options.
    void replaceAllAtOnceMatchesTheLoop()
    {
        // Russian letters with ё, and letters whose case folding is special: ß and ẞ, the
        // dotted and dotless i, the long s, the Kelvin sign, the Greek sigmas, the micro sign.
        const QString alphabet = QStringLiteral("aAsSkKiIбБеЕёЁкКоОтТ_1 .,-\r\nßẞİıſ\u212AΣσςµΜμ");
        const quint32 seed = testutil::seedFor("replaceAllAtOnceMatchesTheLoop");
        QRandomGenerator rng(seed);
        // Texts also hold a pair outside the BMP, so that selections and origins fall inside one.
        auto randomText = [&](int maxLen, bool astral = false) {
            QString s;
            const int n = int(rng.bounded(maxLen + 1));
            for (int i = 0; i < n; ++i) {
                const int k = int(rng.bounded(int(alphabet.size()) + (astral ? 1 : 0)));
                s += k < alphabet.size() ? QString(alphabet.at(k)) : QStringLiteral("\U0001F600");
            }
            return s;
        };
        int planned = 0, asRange = 0, oneByOne = 0, words = 0, caseless = 0;
        // At least 800 rounds, and more until every way was taken: a few seeds in ten took one
        // of the rarer ways (edit by edit, whole words) in none of the first 800.
        const int rounds = 800;
        int round = 0;
        for (; round < 10 * rounds && (round < rounds || !(asRange && oneByOne && words && caseless)); ++round) {
            // Some texts are long, with few occurrences far apart: those go in edit by edit; a
            // few hold thousands of occurrences, which the search takes in another way.
            const bool many = round % 100 == 0, far = !many && round % 3 == 0;
            const QString drawn = randomText(40, true);
            const int cut = std::min(20, int(drawn.size())) + (drawn.size() > 20 && drawn.at(20).isLowSurrogate());
            const QString text = many  ? drawn.repeated(2000)
                                 : far ? drawn.left(cut) + QString(3000, u'-') + drawn.mid(cut)
                                       : drawn;
            QString pattern = randomText(3);
            if (!drawn.isEmpty() && (many || rng.bounded(2))) {   // a piece of the text, in another case at times
                const int at = int(rng.bounded(int(drawn.size())));
                pattern = drawn.mid(at, many ? 1 : 1 + int(rng.bounded(3)));
                if (const int c = int(rng.bounded(3)); c > 0)
                    pattern = c == 1 ? pattern.toUpper() : pattern.toLower();
            }
            const QString replacement = rng.bounded(4) == 0 ? pattern + randomText(2) : randomText(4);
            const bool matchCase = rng.bounded(2), wholeWord = rng.bounded(4) == 0 && !many;
            int start = int(rng.bounded(int(text.size()) + 1));
            int length = 0;
            switch (rng.bounded(3)) {
            case 0: break;
            case 1: length = int(rng.bounded(int(text.size()) - start + 1)); break;
            default:   // the pattern selected where it occurs, as Find leaves it
                if (const int at = int(text.indexOf(pattern, start, Qt::CaseInsensitive)); at >= 0 && !pattern.isEmpty()) {
                    start = at;
                    length = int(pattern.size());
                }
            }
            const QString what = QStringLiteral("seed %1 round %2: text \"%3\" pattern \"%4\" replacement \"%5\" "
                                                "case %6 word %7 selection %8+%9")
                                     .arg(seed).arg(round).arg(text, pattern, replacement).arg(matchCase)
                                     .arg(wholeWord).arg(start).arg(length);
            auto rig = [&](Rig &r) {
                r.pattern = pattern;
                r.replacement = replacement;
                r.matchCase = matchCase;
                r.wholeWord = wholeWord;
            };
            Rig fast(text, start, length), loop(text, start, length);
            rig(fast);
            rig(loop);
            fast.ed.SendMessage(EM_EMPTYUNDOBUFFER, 0, 0);
            loop.ed.SendMessage(EM_EMPTYUNDOBUFFER, 0, 0);
            if (const auto plan = fast.engine.PlanReplaceAll()) {
                ++planned;
                words += wholeWord && !plan->at.empty();
                caseless += !matchCase && !plan->at.empty();
                if (!plan->at.empty())
                    ++(plan->asOneRange ? asRange : oneByOne);
            }
            fast.engine.ReplaceAll();

            loop.engine.ReplaceAllByLoop();

            QVERIFY2(fast.ed.Text() == loop.ed.Text(), qPrintable(what + QStringLiteral(" -> \"%1\" / loop \"%2\"")
                                                                           .arg(fast.ed.Text(), loop.ed.Text())));
            QVERIFY2(fast.sel() == loop.sel(), qPrintable(what + QStringLiteral(" -> selection %1+%2 / loop %3+%4")
                                                                      .arg(fast.sel().start).arg(fast.sel().length)
                                                                      .arg(loop.sel().start).arg(loop.sel().length)));
            QVERIFY2(fast.engine.SelStart == loop.engine.SelStart,
                     qPrintable(what + QStringLiteral(" -> origin %1 / loop %2").arg(fast.engine.SelStart).arg(loop.engine.SelStart)));
            QVERIFY2(fast.engine.ET == loop.engine.ET, qPrintable(what));
            QVERIFY2(fast.reports == 1 && loop.reports == 1, qPrintable(what));
            // The next Find next goes on from the same state.
            fast.engine.FindNext();
            loop.engine.FindNext();
            QVERIFY2(fast.sel() == loop.sel() && fast.reports == loop.reports, qPrintable(what + QStringLiteral(": the next Find")));
            const bool canUndo = loop.ed.SendMessage(EM_CANUNDO, 0, 0) != 0;
            QVERIFY2((fast.ed.SendMessage(EM_CANUNDO, 0, 0) != 0) == canUndo, qPrintable(what));
            if (canUndo) {
                fast.ed.SendMessage(EM_UNDO, 0, 0);
                QVERIFY2(fast.ed.Text() == text, qPrintable(what));
                QVERIFY2(fast.ed.SendMessage(EM_CANUNDO, 0, 0) == 0, qPrintable(what + QStringLiteral(": one undo step")));
            }
        }
        // Most cases take the one-pass way; the rest compared the loop with itself.
        QVERIFY2(planned > round / 2, qPrintable(QString::number(planned)));
        QVERIFY2(asRange > 0 && oneByOne > 0 && words > 0 && caseless > 0,
                 qPrintable(QStringLiteral("%1 %2 %3 %4").arg(asRange).arg(oneByOne).arg(words).arg(caseless)));
    }
};

LISTAR_TEST_MAIN(TestFindEngine)
#include "tst_findengine.moc"
