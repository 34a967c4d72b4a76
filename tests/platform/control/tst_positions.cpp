// The control's positions: surrogate pairs, noncharacters, the UTF-16 index across CR LF edits,
// and a case-folding Find that stays linear whatever the pattern.
#include "plainsearch.h"
#include "testutil.h"

#include "platform/control/richtextbox.h"

#include <QRandomGenerator>
#include <QSet>

class TestPositions : public QObject {
    Q_OBJECT
private slots:
    void surrogateHalves_data();
    void surrogateHalves();
    void failedConversionNotKept();
    void findFromInsidePair();
    void crLfEdits_data();
    void crLfEdits();
    void randomCrLfEdits();
    void lengthWithoutTheIndex();
    void foldedFindAdversarial_data();
    void foldedFindAdversarial();
    void foldedFindRandom();
    void patternLongerThanText();
    void noncharacters_data();
    void noncharacters();
    void keysOverNoncharacters_data();
    void keysOverNoncharacters();
    void clicksBetweenBytes();
};

// x😀y😀z!: units 0 x, 1-2 😀, 3 y, 4-5 😀, 6 z, 7 !
void TestPositions::surrogateHalves_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("gotStart");
    QTest::addColumn<QString>("selected");
    QTest::newRow("start on the first pair's second half: its start") << 2 << 0 << 1 << QString();
    QTest::newRow("start on the second pair's second half") << 5 << 0 << 4 << QString();
    QTest::newRow("end inside a pair: its end") << 0 << 2 << 0 << QStringLiteral("x😀");
    QTest::newRow("both ends inside pairs") << 2 << 4 << 1 << QStringLiteral("😀y😀");
    QTest::newRow("whole pair") << 4 << 2 << 4 << QStringLiteral("😀");
    QTest::newRow("the end") << 7 << 1 << 7 << QStringLiteral("!");
}

void TestPositions::surrogateHalves()
{
    QFETCH(int, start);
    QFETCH(int, length);
    QFETCH(int, gotStart);
    QFETCH(QString, selected);
    RichTextBox box;
    box.setText(QStringLiteral("x😀y😀z!"));
    box.setSelStart(start);
    box.setSelLength(length);
    QCOMPARE(box.SelStart(), gotStart);
    QCOMPARE(box.SelText(), selected);
    QCOMPARE(box.SelLength(), int(selected.size()));
}

// A conversion that lands inside a pair leaves nothing behind that spoils the next ones.
void TestPositions::failedConversionNotKept()
{
    RichTextBox box;
    box.setText(QStringLiteral("x😀y😀z!"));
    const int wanted[][2] = {{2, 1}, {4, 4}, {7, 7}, {5, 4}, {6, 6}, {3, 3}, {1, 1}, {8, 8}};
    for (const auto &w : wanted) {
        box.setSelStart(w[0]);
        QCOMPARE(box.SelStart(), w[1]);
    }
    box.setSelStart(2);
    QCOMPARE(box.Find(QStringLiteral("y"), 2, rtfNoHighlight), 3);
    QCOMPARE(box.Find(QStringLiteral("!"), 5, rtfNoHighlight), 7);
    QCOMPARE(box.TextLength(), 8);
}

void TestPositions::findFromInsidePair()
{
    RichTextBox box;
    box.setText(QStringLiteral("a 😀 b 😀 c 😀 d"));
    // The engine steps one unit past a selected occurrence: inside its pair.
    QCOMPARE(box.Find(QStringLiteral("😀"), 0, rtfNoHighlight), 2);
    QCOMPARE(box.Find(QStringLiteral("😀"), 3, rtfNoHighlight), 7);
    QCOMPARE(box.Find(QStringLiteral("😀"), 8, rtfMatchCase), 12);
    QCOMPARE(box.Find(QStringLiteral("😀"), 13, rtfNoHighlight), -1);
    QCOMPARE(box.Find(QStringLiteral("d"), 13, rtfNoHighlight), 15);
}

// Edits that make or break a CR LF, as the user makes them; afterwards every position must
// agree with the text itself.
void TestPositions::crLfEdits_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("at");
    QTest::addColumn<int>("remove");
    QTest::addColumn<QString>("insert");
    QTest::newRow("LF typed after a lone CR") << QStringLiteral("one\ntwo\rthree four five\n") << 8 << 0 << QStringLiteral("\n");
    QTest::newRow("X deleted between CR and LF") << QStringLiteral("ab\rX\ncd") << 3 << 1 << QString();
    QTest::newRow("CR typed before a lone LF") << QStringLiteral("ab\ncd\nef") << 2 << 0 << QStringLiteral("\r");
    QTest::newRow("text typed into a CR LF") << QStringLiteral("ab\r\ncd\r\nef") << 3 << 0 << QStringLiteral("xy");
    QTest::newRow("LF of a CR LF deleted") << QStringLiteral("ab\r\ncd\r\nef") << 3 << 1 << QString();
    QTest::newRow("CR of a CR LF deleted") << QStringLiteral("ab\r\ncd\r\nef") << 2 << 1 << QString();
    QTest::newRow("Cyrillic replaced by LF after CR") << QStringLiteral("аб\rв\nгд\rе") << 3 << 1 << QStringLiteral("\n");
    QTest::newRow("emoji between CR and LF deleted") << QStringLiteral("😀\r😀\n😀") << 3 << 2 << QString();
}

void TestPositions::crLfEdits()
{
    QFETCH(QString, text);
    QFETCH(int, at);
    QFETCH(int, remove);
    QFETCH(QString, insert);
    RichTextBox box;
    box.setText(text);
    box.setSelStart(int(text.size()));   // builds the index
    QCOMPARE(box.SelStart(), int(text.size()));
    box.setSelStart(at);
    box.setSelLength(remove);
    box.setSelText(insert);
    const QString model = text.left(at) + insert + text.mid(at + remove);
    QCOMPARE(box.Text(), model);
    QCOMPARE(box.TextLength(), int(model.size()));
    QCOMPARE(box.SelStart(), at + int(insert.size()));
    for (int i = 0; i < model.size(); ++i) {
        box.setSelStart(i);
        box.setSelLength(1);
        if (QChar::isLowSurrogate(model[i].unicode()) || QChar::isHighSurrogate(model[i].unicode()))
            continue;
        QCOMPARE(box.SelStart(), i);
        QCOMPARE(box.SelText(), model.mid(i, 1));
    }
    // The index was mended where the edit was, not built again; the mend left no step behind.
    QCOMPARE(box.PositionIndexBuilds(), 1L);
    QVERIFY(box.SendMessage(EM_UNDO, 0, 0) != 0);
    QCOMPARE(box.Text(), text);
    QCOMPARE(box.TextLength(), int(text.size()));
}

// A seeded run of edits full of lone CRs and LFs, each checked against the text.
void TestPositions::randomCrLfEdits()
{
    const quint32 seed = testutil::seedFor("randomCrLfEdits");
    QRandomGenerator rng(seed);
    const QString pieces[] = {QStringLiteral("\r"), QStringLiteral("\n"), QStringLiteral("\r\n"),
                              QStringLiteral("a"), QStringLiteral("ж"), QStringLiteral("😀"),
                              QStringLiteral("\n\r"), QStringLiteral("bc")};
    RichTextBox box;
    QString model;
    for (int i = 0; i < 40; ++i)
        model += pieces[rng.bounded(int(std::size(pieces)))];
    box.setText(model);
    for (int step = 0; step < 1500; ++step) {
        // Positions at character boundaries only: the model cannot split a pair either.
        auto boundary = [&](int p) {
            if (p > 0 && p < model.size() && QChar::isLowSurrogate(model[p].unicode()))
                --p;
            return p;
        };
        const int a = boundary(rng.bounded(int(model.size()) + 1));
        const int b = boundary(a + rng.bounded(qMin(4, int(model.size()) - a) + 1));
        QString ins;
        for (int n = rng.bounded(3); n > 0; --n)
            ins += pieces[rng.bounded(int(std::size(pieces)))];
        if (rng.bounded(8) == 0) {   // undo now and then: the reverse edit
            box.SendMessage(EM_UNDO, 0, 0);
            model = box.Text();
        } else {
            box.setSelStart(a);
            box.setSelLength(b - a);
            box.setSelText(ins);
            model = model.left(a) + ins + model.mid(b);
        }
        const QString where = QStringLiteral("seed %1 step %2").arg(seed).arg(step);
        QVERIFY2(box.Text() == model, qPrintable(where));
        QVERIFY2(box.TextLength() == model.size(), qPrintable(where + QStringLiteral(": length %1 for %2").arg(box.TextLength()).arg(model.size())));
        const int p = boundary(rng.bounded(int(model.size()) + 1));
        const int q = boundary(p + rng.bounded(qMin(6, int(model.size()) - p) + 1));
        box.setSelStart(p);
        box.setSelLength(q - p);
        QVERIFY2(box.SelStart() == p, qPrintable(where + QStringLiteral(": start %1 for %2").arg(box.SelStart()).arg(p)));
        QVERIFY2(box.SelText() == model.mid(p, q - p), qPrintable(where));
    }
    QCOMPARE(box.PositionIndexBuilds(), 1L);
}

// Keys alone, the caret moved by keys too: the length follows every edit, CR LF joins and
// splits, pairs and noncharacters included, and nothing asks for the index of positions.
void TestPositions::lengthWithoutTheIndex()
{
    const quint32 seed = testutil::seedFor("lengthWithoutTheIndex");
    QRandomGenerator rng(seed);
    const QString pieces[] = {QStringLiteral("\r"), QStringLiteral("\n"), QStringLiteral("\r\n"),
                              QStringLiteral("a"), QStringLiteral("ж"), QStringLiteral("😀"), QStringLiteral("€"),
                              QStringLiteral("\uFFFF"), QStringLiteral("\uFDD0"), QStringLiteral("\U0010FFFF")};
    RichTextBox box;
    QString text;
    for (int i = 0; i < 60; ++i)
        text += pieces[rng.bounded(int(std::size(pieces)))];
    box.setText(text);
    QWidget *w = box.editorWidget();
    struct Key { Qt::Key key; Qt::KeyboardModifiers mods; };
    const Key keys[] = {{Qt::Key_Left, Qt::NoModifier}, {Qt::Key_Right, Qt::NoModifier}, {Qt::Key_Up, Qt::NoModifier},
                        {Qt::Key_Down, Qt::NoModifier}, {Qt::Key_Home, Qt::NoModifier}, {Qt::Key_End, Qt::ControlModifier},
                        {Qt::Key_Home, Qt::ControlModifier}, {Qt::Key_Right, Qt::ShiftModifier},
                        {Qt::Key_Backspace, Qt::NoModifier}, {Qt::Key_Delete, Qt::NoModifier},
                        {Qt::Key_Return, Qt::NoModifier}};
    for (int step = 0; step < 3000; ++step) {
        const int op = int(rng.bounded(20));
        if (op < 11) {
            const Key k = keys[op];
            QTest::keyClick(w, k.key, k.mods);
        } else if (op < 18) {   // a piece typed, a pair as one key's text
            const QString piece = pieces[rng.bounded(int(std::size(pieces)))];
            if (piece.startsWith(u'\r') || piece.startsWith(u'\n')) {
                for (const QChar c : piece)
                    QTest::sendKeyEvent(QTest::Click, w, c == u'\r' ? Qt::Key_Return : Qt::Key_Enter, QString(c), Qt::NoModifier);
            } else {
                QTest::sendKeyEvent(QTest::Press, w, Qt::Key_A, piece, Qt::NoModifier);
                QTest::sendKeyEvent(QTest::Release, w, Qt::Key_A, piece, Qt::NoModifier);
            }
        } else {
            box.SendMessage(EM_UNDO, 0, 0);
        }
        const int expected = int(box.Text().size());
        QVERIFY2(box.TextLength() == expected, qPrintable(QStringLiteral("seed %1 step %2: length %3, text %4")
                                                              .arg(seed).arg(step).arg(box.TextLength()).arg(expected)));
    }
    QCOMPARE(box.PositionIndexBuilds(), 0L);
    box.setSelStart(box.TextLength() / 2);   // a position inside the text: the index is built
    QCOMPARE(box.PositionIndexBuilds(), box.TextLength() > 1 ? 1L : 0L);
}

// Patterns that make a candidate check cost the whole pattern: a plain scan must agree.
void TestPositions::foldedFindAdversarial_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("options");
    const QString as = QString(3000, u'a');
    QTest::newRow("aaa…ab in aaa…") << as + QStringLiteral("AB") << QString(600, u'A') + QStringLiteral("b") << int(rtfNoHighlight);
    QTest::newRow("baaa… in aaa…") << as + QStringLiteral("BA") << QStringLiteral("b") + QString(600, u'a') << int(rtfNoHighlight);
    QTest::newRow("Cyrillic яяя…ю") << QString(3000, u'я') + QStringLiteral("Ю") << QString(700, u'Я') + QStringLiteral("ю") << int(rtfNoHighlight);
    QTest::newRow("whole word aaa…") << as + QStringLiteral(" ") + QString(50, u'a') << QString(50, u'A') << int(rtfNoHighlight | rtfWholeWord);
    QTest::newRow("periodic abab…abc") << QStringLiteral("ab").repeated(2000) + QStringLiteral("abc") << QStringLiteral("AB").repeated(300) + QStringLiteral("C") << int(rtfNoHighlight);
    QTest::newRow("emoji pairs") << QStringLiteral("😀").repeated(1500) + QStringLiteral("x") << QStringLiteral("😀").repeated(200) + QStringLiteral("X") << int(rtfNoHighlight);
    QTest::newRow("whole word, match case, aaa…") << as + QStringLiteral(" ") + QString(600, u'a') << QString(600, u'a') << int(rtfMatchCase | rtfNoHighlight | rtfWholeWord);
    QTest::newRow("whole word, match case, emoji") << QStringLiteral("😀").repeated(1500) + QStringLiteral(" ") + QStringLiteral("😀").repeated(300) << QStringLiteral("😀").repeated(300) << int(rtfMatchCase | rtfNoHighlight | rtfWholeWord);
    QTest::newRow("no match at all") << as << QString(500, u'a') + QStringLiteral("c") << int(rtfNoHighlight);
}

void TestPositions::foldedFindAdversarial()
{
    QFETCH(QString, text);
    QFETCH(QString, pattern);
    QFETCH(int, options);
    RichTextBox box;
    box.setText(text);
    for (int start : {0, 1, 7, int(text.size()) / 2}) {
        QCOMPARE(box.Find(pattern, start, options), plainsearch::first(text, pattern, start, options));
    }
}

void TestPositions::foldedFindRandom()
{
    const quint32 seed = testutil::seedFor("foldedFindRandom");
    QRandomGenerator rng(seed);
    const QString alphabet = QStringLiteral("aAbBsSiIяЯеЕёЁ_1. \r\n😀ΣσςK\u212AßẞİıſµΜμ");
    const QList<uint> letters = alphabet.toUcs4();
    auto randomText = [&](int n) {
        QString s;
        for (int i = 0; i < n; ++i) {
            const char32_t c = letters[rng.bounded(int(letters.size()))];
            s += QString::fromUcs4(&c, 1);
        }
        return s;
    };
    RichTextBox box;
    for (int round = 0; round < 1000; ++round) {
        const QString text = randomText(rng.bounded(200));
        box.setText(text);
        QString pattern = randomText(1 + rng.bounded(4));
        if (!text.isEmpty() && rng.bounded(2)) {   // often a piece of the text itself
            int a = rng.bounded(int(text.size()));
            if (QChar::isLowSurrogate(text[a].unicode()))
                --a;
            pattern = text.mid(a, 1 + rng.bounded(5));
            if (QChar::isHighSurrogate(pattern.back().unicode()))
                pattern.chop(1);
            if (pattern.isEmpty())
                continue;
            if (const int c = int(rng.bounded(3)); c > 0)   // in another case at times
                pattern = c == 1 ? pattern.toUpper() : pattern.toLower();
        }
        const int options = int(rng.bounded(2) ? rtfMatchCase : rtfNoHighlight) | int(rng.bounded(2) ? rtfWholeWord : 0);
        int start = rng.bounded(int(text.size()) + 1);
        if (start > 0 && start < text.size() && QChar::isLowSurrogate(text[start].unicode()))
            --start;
        QVERIFY2(box.Find(pattern, start, options | rtfNoHighlight) == plainsearch::first(text, pattern, start, options),
                 qPrintable(QStringLiteral("seed %1 round %2").arg(seed).arg(round)));
    }
}

void TestPositions::patternLongerThanText()
{
    RichTextBox box;
    box.setText(QString(1000, u'a'));
    QCOMPARE(box.Find(QString(5000, u'a'), 0, rtfNoHighlight), -1);
    QCOMPARE(box.Find(QString(5000, u'a'), 0, rtfMatchCase | rtfNoHighlight), -1);
    QCOMPARE(box.Find(QString(1000, u'A'), 0, rtfNoHighlight), 0);
    QCOMPARE(box.Find(QString(1000, u'A'), 1, rtfNoHighlight), -1);
}

// Noncharacters are characters (one UTF-16 unit, or a pair beyond the BMP), though Scintilla
// takes them for bad bytes.
void TestPositions::noncharacters_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("U+FFFF mid-line") << QStringLiteral("a\uFFFFbc\nxy");
    QTest::newRow("U+FFFE at a line's start") << QStringLiteral("ab\r\n\uFFFEcd");
    QTest::newRow("U+FDD0 and U+FDEF at a line's end") << QStringLiteral("x\uFDD0\r\ny\uFDEF\r\nz");
    QTest::newRow("at the start and end of the text") << QStringLiteral("\uFFFFmid\uFFFE");
    QTest::newRow("next to emoji") << QStringLiteral("😀\uFFFF😀\uFFFE😀c");
    QTest::newRow("beyond the BMP: U+1FFFE, U+10FFFF") << QStringLiteral("a\U0001FFFEb\U0010FFFFc\U0001FFFF");
    QTest::newRow("around CR LF and lone breaks") << QStringLiteral("\uFFFF\r\n\uFFFF\r\uFDE5\n\uFFFF");
    QTest::newRow("a run of them") << QStringLiteral("\uFFFF\uFFFE\uFDD0\uFDEF\U0001FFFF\uFFFFc");
    QTest::newRow("beside Cyrillic") << QStringLiteral("ж\uFFFFя\uFDD5ё\nc");
    QString planes;
    for (char32_t plane = 0; plane <= 0x10; ++plane)
        for (char32_t c : {plane << 16 | 0xFFFE, plane << 16 | 0xFFFF})
            planes += QStringView(QChar::fromUcs4(c)).toString() + u'c';
    QTest::newRow("U+nFFFE and U+nFFFF of every plane") << planes;
}

void TestPositions::noncharacters()
{
    QFETCH(QString, text);
    RichTextBox box;
    box.setText(text);
    QCOMPARE(box.Text(), text);
    QCOMPARE(box.TextLength(), int(text.size()));
    auto down = [&](int p) { return p > 0 && p < text.size() && QChar::isLowSurrogate(text[p].unicode()) ? p - 1 : p; };
    auto up = [&](int p) { return p > 0 && p < text.size() && QChar::isLowSurrogate(text[p].unicode()) ? p + 1 : p; };
    for (int i = 0; i <= text.size(); ++i) {
        for (int n = 0; n <= 3 && i + n <= text.size(); ++n) {
            box.setSelStart(i);
            box.setSelLength(n);
            const int s = down(i), e = n == 0 ? s : up(s + n);
            const QString where = QStringLiteral("at %1, length %2").arg(i).arg(n);
            QVERIFY2(box.SelStart() == s, qPrintable(where + QStringLiteral(": start %1").arg(box.SelStart())));
            QVERIFY2(box.SelLength() == e - s, qPrintable(where + QStringLiteral(": length %1").arg(box.SelLength())));
            QVERIFY2(box.SelText() == text.mid(s, e - s), qPrintable(where + QStringLiteral(": ") + box.SelText()));
        }
    }
    // Every character, from every position before it.
    for (int i = 0; i < text.size(); i = up(i + 1)) {
        const QString c = text.mid(i, up(i + 1) - i);
        for (int from = 0; from <= i; from = up(from + 1)) {
            QCOMPARE(box.Find(c, from, rtfMatchCase | rtfNoHighlight), int(text.indexOf(c, from)));
            QCOMPARE(box.Find(c, from, 0), int(text.indexOf(c, from)));
            QCOMPARE(box.SelStart(), int(text.indexOf(c, from)));
            QCOMPARE(box.SelText(), c);
        }
    }
    QCOMPARE(box.Find(QStringLiteral("c"), 0, rtfNoHighlight), int(text.indexOf(u'c')));
}

// The keys that move the caret or delete by characters, through a noncharacter: the text keeps
// every character whole, and the positions are the text's own.
void TestPositions::keysOverNoncharacters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QList<int>>("keys");   // key | modifiers
    QTest::addColumn<QString>("result");
    QTest::addColumn<int>("gotStart");
    QTest::addColumn<QString>("selected");
    const int L = Qt::Key_Left, R = Qt::Key_Right, B = Qt::Key_Backspace, D = Qt::Key_Delete, X = Qt::Key_X;
    const int S = int(Qt::ShiftModifier);
    const QString t = QStringLiteral("a\uFFFFb");
    QTest::newRow("Left, x") << t << 2 << QList<int>{L, X} << QStringLiteral("ax\uFFFFb") << 2 << QString();
    QTest::newRow("Right, x") << t << 1 << QList<int>{R, X} << QStringLiteral("a\uFFFFxb") << 3 << QString();
    QTest::newRow("Left, Left") << t << 2 << QList<int>{L, L} << t << 0 << QString();
    QTest::newRow("Backspace") << t << 2 << QList<int>{B} << QStringLiteral("ab") << 1 << QString();
    QTest::newRow("Shift+Backspace") << t << 2 << QList<int>{B | S} << QStringLiteral("ab") << 1 << QString();
    QTest::newRow("Delete") << t << 1 << QList<int>{D} << QStringLiteral("ab") << 1 << QString();
    QTest::newRow("Shift+Right selects it") << t << 1 << QList<int>{R | S} << t << 1 << QStringLiteral("\uFFFF");
    QTest::newRow("Shift+Left selects it") << t << 2 << QList<int>{L | S} << t << 1 << QStringLiteral("\uFFFF");
    QTest::newRow("Shift+Right twice") << t << 0 << QList<int>{R | S, R | S} << t << 0 << QStringLiteral("a\uFFFF");
    QTest::newRow("Backspace twice") << QStringLiteral("\uFDD0\uFFFEz") << 2 << QList<int>{B, B} << QStringLiteral("z") << 0 << QString();
    QTest::newRow("U+1FFFF: Left, x") << QStringLiteral("a\U0001FFFFb") << 3 << QList<int>{L, X} << QStringLiteral("ax\U0001FFFFb") << 2 << QString();
    QTest::newRow("U+1FFFF: Backspace") << QStringLiteral("a\U0001FFFFb") << 3 << QList<int>{B} << QStringLiteral("ab") << 1 << QString();
    QTest::newRow("U+10FFFE: Shift+Left") << QStringLiteral("a\U0010FFFE") << 3 << QList<int>{L | S} << QStringLiteral("a\U0010FFFE") << 1 << QStringLiteral("\U0010FFFE");
    QTest::newRow("after CR LF: Left, Left, x") << QStringLiteral("\r\n\uFFFF") << 3 << QList<int>{L, L, X} << QStringLiteral("x\r\n\uFFFF") << 1 << QString();
    QTest::newRow("Up from the next line") << QStringLiteral("\uFFFF\uFFFF\uFFFF\nabc") << 6 << QList<int>{int(Qt::Key_Up), X} << QString() << -1 << QString();
    QTest::newRow("Down from the line before") << QStringLiteral("ab\n\uFFFF\uFFFF\uFFFF") << 1 << QList<int>{int(Qt::Key_Down), X} << QString() << -1 << QString();
    const int C = int(Qt::ControlModifier);
    const QString w = QStringLiteral("ab \uFFFF.\uFFFEcd ef");
    QTest::newRow("Ctrl+Right, x") << w << 3 << QList<int>{int(Qt::Key_Right) | C, X} << QStringLiteral("ab \uFFFF.\uFFFExcd ef") << 7 << QString();
    QTest::newRow("Ctrl+Left, x") << w << 6 << QList<int>{int(Qt::Key_Left) | C, X} << QStringLiteral("ab x\uFFFF.\uFFFEcd ef") << 4 << QString();
    QTest::newRow("Ctrl+Backspace") << w << 6 << QList<int>{B | C} << QStringLiteral("ab cd ef") << 3 << QString();
    QTest::newRow("Ctrl+Delete") << w << 3 << QList<int>{D | C} << QStringLiteral("ab cd ef") << 3 << QString();
    QTest::newRow("End, Backspace, Home, Delete") << QStringLiteral("\uFFFFab\uFFFE") << 1 << QList<int>{int(Qt::Key_End), B, int(Qt::Key_Home), D} << QStringLiteral("ab") << 0 << QString();
}

void TestPositions::keysOverNoncharacters()
{
    QFETCH(QString, text);
    QFETCH(int, caret);
    QFETCH(QList<int>, keys);
    QFETCH(QString, result);
    QFETCH(int, gotStart);
    QFETCH(QString, selected);
    RichTextBox box;
    box.resize(400, 200);
    box.show();
    box.setText(text);
    box.SendMessage(EM_EMPTYUNDOBUFFER, 0, 0);
    box.setSelStart(caret);
    int typedAt = -1;
    for (int k : keys) {
        const auto key = Qt::Key(k & ~int(Qt::KeyboardModifierMask));
        if (key == Qt::Key_X)
            typedAt = box.SelStart();
        QTest::keyClick(box.editorWidget(), key, Qt::KeyboardModifiers(k & int(Qt::KeyboardModifierMask)));
    }
    if (result.isNull()) {   // where a vertical move lands is the layout's: the x goes in there
        QVERIFY(typedAt >= 0);
        result = text.left(typedAt) + QStringLiteral("x") + text.mid(typedAt);
        gotStart = typedAt + 1;
    }
    QCOMPARE(box.Text(), result);
    QCOMPARE(box.TextLength(), int(result.size()));
    QCOMPARE(box.SelStart(), gotStart);
    QCOMPARE(box.SelText(), selected);
    QCOMPARE(box.SelLength(), int(selected.size()));
    while (box.SendMessage(EM_CANUNDO, 0, 0))
        box.SendMessage(EM_UNDO, 0, 0);
    QCOMPARE(box.Text(), text);
}

// A click anywhere on a line of noncharacters (Scintilla draws each of their bytes apart) puts
// the caret between characters: what is typed there lands whole, where SelStart says.
void TestPositions::clicksBetweenBytes()
{
    const QString text = QStringLiteral("a\uFFFF\uFDD0b\U0001FFFE\uFFFEc");
    RichTextBox box;
    box.resize(600, 200);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    box.setText(text);
    QWidget *view = box.editorWidget()->findChild<QWidget *>(QStringLiteral("qt_scrollarea_viewport"));
    QVERIFY(view);
    const int width = view->width();
    QSet<int> seen;
    const bool offscreen = QGuiApplication::platformName() == QLatin1String("offscreen");
    // Each click at least 4 pixels from the one before, or Scintilla takes it for a double click.
    QList<int> xs;
    for (int first = 0; first < 8; ++first)
        for (int x = first; x < width; x += 8)
            xs << x;
    for (int x : xs) {
        if (offscreen)   // the press grabs the mouse, which that platform cannot
            for (int i = 0; i < 2; ++i)
                QTest::ignoreMessage(QtWarningMsg, "This plugin does not support grabbing the mouse");
        QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(x, 5));
        const int at = box.SelStart();
        seen.insert(at);
        QTest::keyClick(box.editorWidget(), Qt::Key_X);
        const QString where = QStringLiteral("clicked at x %1, SelStart %2").arg(x).arg(at);
        QVERIFY2(box.Text() == text.left(at) + QStringLiteral("x") + text.mid(at), qPrintable(where + QStringLiteral(": ") + box.Text()));
        box.SendMessage(EM_UNDO, 0, 0);
        QVERIFY2(box.Text() == text, qPrintable(where));
    }
    QVERIFY2(seen.size() > 4, qPrintable(QStringLiteral("%1 positions over %2 pixels").arg(seen.size()).arg(width)));   // the clicks did reach the text
}

LISTAR_TEST_MAIN(TestPositions)
#include "tst_positions.moc"
