// The View menu's code-page switch: the conversions byte by byte, the marks, and Undo.
#include "docfixture.h"
#include "testutil.h"

#include "app/form1.h"
#include "platform/text/codepage.h"
#include "platform/control/richtextbox.h"
#include "platform/desktop/windowservices.h"

#include <QAction>

#include <iconv.h>
#include <memory>
#include <random>

namespace {

// glibc's reading of one byte in a code page, or an empty string where the page has none.
QString iconvChar(const char *page, unsigned char byte)
{
    iconv_t cd = iconv_open("UTF-16LE", page);
    if (cd == iconv_t(-1))
        return QString();
    char in[1] = {char(byte)};
    char16_t out[4] = {};
    char *ip = in, *op = reinterpret_cast<char *>(out);
    size_t il = 1, ol = sizeof out;
    const size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    if (r == size_t(-1))
        return QString();
    return QString::fromUtf16(out, qsizetype((sizeof out - ol) / 2));
}

struct Chart {
    QString ansi[256], oem[256];   // empty where glibc defines no character
    Chart()
    {
        for (int b = 0; b < 256; ++b) {
            ansi[b] = iconvChar("CP1251", uchar(b));
            oem[b] = iconvChar("CP866", uchar(b));
        }
    }
    int byteIn(const QString *page, const QString &c) const
    {
        for (int b = 0; b < 256; ++b)
            if (page[b] == c)
                return b;
        return -1;
    }
};

const Chart &chart()
{
    static const Chart c;
    return c;
}

QString ansiText(const QByteArray &bytes) { return codepage::fromAnsi(bytes); }

} // namespace

class TestCodePageView : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<Form1> f;

    void load(const QByteArray &bytes)
    {
        const QString path = dir + QStringLiteral("/doc.txt");
        testutil::writeBytes(path, bytes);
        QCOMPARE(f->Text1->LoadFile(path, 1), 0);
    }
    bool dosChecked() const { return f->menu32->isChecked() && !f->menu31->isChecked(); }
    bool windowsChecked() const { return f->menu31->isChecked() && !f->menu32->isChecked(); }
    QString dir;

private slots:
    void init()
    {
        dir = testutil::tempDir();
        f = docfixture::startShown();
        QVERIFY(f);
    }
    void cleanup() { f.reset(); }

    void glibcKnowsThePages()
    {
        int defined = 0;
        for (int b = 0; b < 256; ++b) {
            defined += !chart().ansi[b].isEmpty();
            QVERIFY2(!chart().oem[b].isEmpty(), qPrintable(QString::number(b, 16)));
        }
        QCOMPARE(defined, 255);
        QVERIFY(chart().ansi[0x98].isEmpty());
    }

    // Each byte as the Windows text shows it, through the DOS reading, against glibc's charts.
    void everyByte_data()
    {
        QTest::addColumn<int>("byte");
        for (int b = 0; b < 256; ++b)
            QTest::addRow("0x%02X", b) << b;
    }
    void everyByte()
    {
        QFETCH(int, byte);
        const Chart &c = chart();
        const QString shown = ansiText(QByteArray(1, char(byte)));
        if (byte != 0x98)
            QCOMPARE(shown, c.ansi[byte]);

        // DOS reading: the character 866 gives this byte, whether Windows-1251 has it or not.
        const QString dos = c.oem[byte];
        QCOMPARE(f->ToAnsi(shown), dos);
        // and the Windows reading brings the character back from it.
        QCOMPARE(f->ToOEM(dos), shown);

        // Windows reading: the 1251 character of the 866 byte of this character, else '?'.
        const int oemByte = c.byteIn(c.oem, shown);
        const QString expectedOem = oemByte < 0 ? QStringLiteral("?") : ansiText(QByteArray(1, char(oemByte)));
        if (oemByte >= 0 && oemByte != 0x98)
            QCOMPARE(expectedOem, c.ansi[oemByte]);
        QCOMPARE(f->ToOEM(shown), expectedOem);
    }

    // The whole-text switch gives what the conversions give, on every byte and beyond them;
    // beyond a megabyte through the page's own step, whose way differs as Windows-1251 holds
    // the text whole or not.
    void switchMatchesTheConversions_data()
    {
        QTest::addColumn<int>("copies");
        QTest::addColumn<bool>("beyondThePage");
        QTest::newRow("small, characters Windows-1251 lacks") << 2 << true;
        QTest::newRow("2 MB, characters Windows-1251 lacks") << 8192 << true;
        QTest::newRow("2 MB, Windows-1251 only") << 8192 << false;
    }
    void switchMatchesTheConversions()
    {
        QFETCH(int, copies);
        QFETCH(bool, beyondThePage);
        QByteArray all(256, '\0');
        for (int b = 0; b < 256; ++b)
            all[b] = char(b);
        load((all + "\r\n").repeated(copies));
        const QString extra = beyondThePage ? QStringLiteral("ё€𝄞‰") + QChar(0x2591) + QStringLiteral("\nконец")
                                            : QStringLiteral("ё€‰\nконец");
        f->Text1->setSelStart(f->Text1->TextLength());
        f->Text1->setSelText(extra);
        const QString before = f->Text1->Text();

        f->menu32_Click();
        QCOMPARE(f->Text1->Text(), f->ToAnsi(before));
        const QString dos = f->Text1->Text();
        f->menu31_Click();
        QCOMPARE(f->Text1->Text(), f->ToOEM(dos));
    }

    void workedExample()
    {
        load(QByteArray::fromHex("8FE0A8A2A5E2"));
        QCOMPARE(f->Text1->Text(), QStringLiteral("ЏаЁўҐв"));
        f->menu32->trigger();
        QVERIFY(dosChecked());
        QCOMPARE(f->Text1->Text(), QStringLiteral("Привет"));
        QVERIFY(f->Modified());
        f->menu31->trigger();
        QVERIFY(windowsChecked());
        QCOMPARE(f->Text1->Text(), QStringLiteral("ЏаЁўҐв"));
    }

    void checkedItemDoesNothing()
    {
        load(QByteArray::fromHex("8FE0A8A2A5E2"));
        f->menu31->trigger();
        QVERIFY(windowsChecked());
        QCOMPARE(f->Text1->Text(), QStringLiteral("ЏаЁўҐв"));
        QVERIFY(!f->Modified());
        f->menu32->trigger();
        f->menu32->trigger();
        QVERIFY(dosChecked());
        QCOMPARE(f->Text1->Text(), QStringLiteral("Привет"));
        QVERIFY(f->Text1->SendMessage(EM_UNDO, 0, 0));
        QVERIFY(!f->Modified());   // one switch, one step
    }

    void unchangedText_data()
    {
        QTest::addColumn<QString>("text");
        QString ascii;
        for (int c = 0; c < 128; ++c)
            ascii += QChar(c);
        QTest::newRow("ASCII 0-127") << ascii;
        QTest::newRow("empty") << QString();
    }
    void unchangedText()
    {
        QFETCH(QString, text);
        f->Text1->setText(text);
        f->UndoReset();
        f->menu32_Click();
        QVERIFY(dosChecked());
        QCOMPARE(f->Text1->Text(), text);
        f->menu31_Click();
        QVERIFY(windowsChecked());
        QCOMPARE(f->Text1->Text(), text);
        QVERIFY(!f->Modified());
    }

    // The bytes of the capitals А-Я are box drawing in 866, which Windows-1251 lacks: the DOS
    // reading shows the frames, and the Windows reading brings the capitals back.
    void capitalsSurviveBothSwitches()
    {
        QByteArray capitals;
        for (int b = 0xC0; b <= 0xDF; ++b)
            capitals += char(b);
        load("ABC " + capitals + "\r\n");
        const QString original = f->Text1->Text();
        QCOMPARE(original.mid(4, 32), QStringLiteral("АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ"));
        f->Text1->setSelStart(6);
        f->Text1->setSelLength(3);

        f->menu32_Click();
        QCOMPARE(f->Text1->Text(), QStringLiteral("ABC └┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀\r\n"));
        QCOMPARE(f->Text1->SelStart(), 6);
        QCOMPARE(f->Text1->SelLength(), 3);
        f->menu31_Click();
        QCOMPARE(f->Text1->Text(), original);
    }

    // A DOS text with frames keeps them through both switches; a save of the DOS reading asks
    // about the frames, which Windows-1251 cannot hold.
    void dosFramesSurvive()
    {
        const QByteArray dosBytes = QByteArray::fromHex("BA20E0A0ACAAA020C9CDCDBB20B0B1B2");   // ║ рамка ╔══╗ ░▒▓
        load(dosBytes + "\r\n");
        const QString raw = f->Text1->Text();
        f->menu32_Click();
        QCOMPARE(f->Text1->Text(), QStringLiteral("║ рамка ╔══╗ ░▒▓\r\n"));
        QVERIFY(f->Text1->HasUnencodable());
        f->menu31_Click();
        QCOMPARE(f->Text1->Text(), raw);
        QVERIFY(!f->Text1->HasUnencodable());
        QCOMPARE(f->Text1->SaveFile(dir + QStringLiteral("/doc.txt")), 0);
        QCOMPARE(testutil::readBytes(dir + QStringLiteral("/doc.txt")), dosBytes + "\r\n");
    }

    // Characters the source page lacks still become '?': a CJK character under the DOS reading,
    // a euro sign typed under the DOS reading and then read as Windows.
    void lackingCharactersBecomeQuestionMarks()
    {
        f->Text1->setText(QStringLiteral("中 Привет"));
        f->menu32_Click();
        QCOMPARE(f->Text1->Text(), f->ToAnsi(QStringLiteral("中 Привет")));
        QVERIFY(f->Text1->Text().startsWith(QStringLiteral("? ")));
        f->Text1->setSelStart(0);
        f->Text1->setSelText(QStringLiteral("€"));
        f->menu31_Click();
        QCOMPARE(f->Text1->Text(), QStringLiteral("?? Привет"));
    }

    // Any Windows-1251 text, the DOS reading, then the Windows one: the same text, small and big.
    void windowsAfterDosGivesTheTextBack_data()
    {
        QTest::addColumn<int>("lines");
        QTest::newRow("small") << 20;
        QTest::newRow("beyond a megabyte") << 20000;
    }
    void windowsAfterDosGivesTheTextBack()
    {
        QFETCH(int, lines);
        const unsigned seed = testutil::seedFor(QTest::currentDataTag());
        std::mt19937 rng(seed);
        QByteArray bytes;
        for (int i = 0; i < lines; ++i) {
            for (int k = int(rng() % 120); k > 0; --k)
                bytes += char(rng() % 4 ? 0xC0 + rng() % 64 : rng() % 256);
            bytes += "\r\n";
        }
        load(bytes);
        const QString original = f->Text1->Text();
        f->menu32_Click();
        QVERIFY2(f->Text1->Text() == f->ToAnsi(original), qPrintable(QStringLiteral("seed %1").arg(seed)));
        f->menu31_Click();
        QVERIFY2(f->Text1->Text() == original, qPrintable(QStringLiteral("seed %1").arg(seed)));
    }

    // Beyond a megabyte the switch and its Undo rebuild the line index in one go.
    void bigTextKeepsPositionsAndUndo()
    {
        QByteArray bytes;
        for (int i = 0; bytes.size() < (3 << 20); ++i)
            bytes += QByteArray::number(i) + " " + QByteArray::fromHex("8FE0A8A2A5E2") + " \xF0\r\n";
        load(bytes);
        const QString original = f->Text1->Text();
        const int length = f->Text1->TextLength();
        f->Text1->setSelStart(length - 10);
        f->Text1->setSelLength(6);

        f->menu32_Click();
        QCOMPARE(f->Text1->Text(), f->ToAnsi(original));
        QCOMPARE(f->Text1->TextLength(), length);
        QCOMPARE(f->Text1->SelStart(), length - 10);
        QCOMPARE(f->Text1->SelText(), QStringLiteral("Привет"));
        f->Text1->setSelStart(length);
        f->Text1->setSelText(QStringLiteral("ы"));   // an ordinary edit after the bulk one
        QCOMPARE(f->Text1->TextLength(), length + 1);

        f->menu21_Click();
        f->menu21_Click();
        QCOMPARE(f->Text1->Text(), original);
        QVERIFY(!f->Modified());
        f->Text1->setSelStart(length - 10);
        f->Text1->setSelLength(6);
        QCOMPARE(f->Text1->SelText(), QStringLiteral("ЏаЁўҐв"));
    }

    // A big text's switch is an undo step of the control's own: Undo, Redo, an edit that drops
    // the Redo, and a save that drops the history behave as for any other step. A text with a
    // character the page lacks goes through the ordinary history, with the same outcome.
    void bigTextUndoRedo_data()
    {
        QTest::addColumn<bool>("lacking");
        QTest::newRow("Windows-1251 text") << false;
        QTest::newRow("with a character the page lacks") << true;
    }
    void bigTextUndoRedo()
    {
        QFETCH(bool, lacking);
        QByteArray bytes;
        for (int i = 0; bytes.size() < (2 << 20); ++i)
            bytes += QByteArray::number(i) + " " + QByteArray::fromHex("8FE0A8A2A5E2C0C1E0E1") + " \xF0\xB9\x97\r\n";
        load(bytes);
        if (lacking) {
            f->Text1->setSelStart(5);
            f->Text1->setSelText(QStringLiteral("中"));
            f->UndoReset();
        }
        const QString original = f->Text1->Text();
        QWidget *editor = f->Text1->editorWidget();

        f->menu32_Click();
        const QString dos = f->Text1->Text();
        QCOMPARE(dos, f->ToAnsi(original));
        QVERIFY(f->Modified());
        f->menu21_Click();
        QCOMPARE(f->Text1->Text(), original);
        QVERIFY(!f->Modified());
        QTest::keyClick(editor, Qt::Key_Y, Qt::ControlModifier);   // Redo
        QCOMPARE(f->Text1->Text(), dos);
        QVERIFY(f->Modified());
        // The frames of the DOS reading go back by a step of the control's own too.
        QVERIFY(f->Text1->HasUnencodable());
        f->menu31_Click();
        QCOMPARE(f->Text1->Text(), f->ToOEM(dos));
        QVERIFY(!f->Text1->HasUnencodable());
        f->menu21_Click();
        QCOMPARE(f->Text1->Text(), dos);
        QVERIFY(f->Text1->HasUnencodable());
        QTest::keyClick(editor, Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(f->Text1->Text(), f->ToOEM(dos));
        QVERIFY(!f->Text1->HasUnencodable());
        f->menu21_Click();
        f->menu21_Click();
        QCOMPARE(f->Text1->Text(), original);

        // An edit after the Undo: nothing is left to redo.
        f->Text1->setSelStart(0);
        f->Text1->setSelText(QStringLiteral("ы"));
        QTest::keyClick(editor, Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(f->Text1->Text(), QStringLiteral("ы") + original);
        f->menu21_Click();
        QCOMPARE(f->Text1->Text(), original);
        QVERIFY(!f->Modified());

        // After a save the switch cannot be undone; the text stays the DOS one.
        f->menu32_Click();
        f->UndoReset();
        QVERIFY(!f->Modified());
        f->menu21_Click();
        QCOMPARE(f->Text1->Text(), dos);
        QCOMPARE(f->Text1->HasUnencodable(), true);   // the frames that А and Б became
    }

    // A map into characters the page lacks: the check must see them after the switch and after
    // its Redo, and not after its Undo.
    void bigTextMappedOutOfThePage()
    {
        load(codepage::toAnsi(QStringLiteral("жук и кот\r\n")).repeated(200000));
        RichTextBox::CharMap map;
        for (int c = 0; c < 0x10000; ++c)
            map.bmp.push_back(char16_t(c));
        map.bmp[u'ж'] = u'中';
        QVERIFY(!f->Text1->HasUnencodable());
        QVERIFY(f->Text1->MapCharacters(map));
        QVERIFY(f->Text1->Text().startsWith(QStringLiteral("中ук и кот")));
        QVERIFY(f->Text1->HasUnencodable());
        f->menu21_Click();
        QVERIFY(!f->Text1->HasUnencodable());
        QTest::keyClick(f->Text1->editorWidget(), Qt::Key_Y, Qt::ControlModifier);
        QVERIFY(f->Text1->HasUnencodable());
    }

    // A big text that the switch leaves as it is records no step.
    void bigUnchangedText()
    {
        load(QByteArray("plain ASCII line\r\n").repeated(100000));
        const QString original = f->Text1->Text();
        f->menu32_Click();
        QCOMPARE(f->Text1->Text(), original);
        QVERIFY(!f->Modified());
    }

    void undoOfEachSwitch()
    {
        load(QByteArray::fromHex("8FE0A8A2A5E2") + "\r\n" + QByteArray::fromHex("C0C1E0E1"));
        const QString original = f->Text1->Text();
        f->menu32_Click();
        const QString dos = f->Text1->Text();
        f->menu31_Click();
        f->menu21_Click();
        QCOMPARE(f->Text1->Text(), dos);
        f->menu21_Click();
        QCOMPARE(f->Text1->Text(), original);
        QVERIFY(!f->Modified());
    }

    // The marks belong to the text: after Undo and Redo of a switch (by menu and by key, small
    // and big texts) the checked item does nothing and the other one converts exactly once.
    void marksFollowUndoAndRedo_data()
    {
        QTest::addColumn<bool>("big");
        QTest::addColumn<bool>("keys");
        QTest::newRow("small text, commands") << false << false;
        QTest::newRow("small text, Ctrl+Z and Ctrl+Y") << false << true;
        QTest::newRow("3 MB text, commands") << true << false;
        QTest::newRow("3 MB text, Ctrl+Z and Ctrl+Y") << true << true;
    }
    void marksFollowUndoAndRedo()
    {
        QFETCH(bool, big);
        QFETCH(bool, keys);
        QByteArray bytes = QByteArray::fromHex("8FE0A8A2A5E2") + "\r\n";
        while (big && bytes.size() < (3 << 20))
            bytes += QByteArray::fromHex("8FE0A8A2A5E2") + " \xF0\r\n";
        load(bytes);
        QVERIFY(testutil::showFocused(f.get(), f->Text1->editorWidget()));
        QWidget *editor = f->Text1->editorWidget();
        auto undo = [&] {
            if (keys)
                QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
            else
                f->menu21_Click();
        };
        auto redo = [&] { QTest::keyClick(editor, Qt::Key_Y, Qt::ControlModifier); };
        const QString raw = f->Text1->Text();
        const QString dos = f->ToAnsi(raw);

        f->menu32_Click();                       // Ctrl+D
        QCOMPARE(f->Text1->Text(), dos);
        undo();                                  // raw again, and so is the reading
        QCOMPARE(f->Text1->Text(), raw);
        QVERIFY(windowsChecked());
        f->menu31_Click();                       // the checked item: nothing
        QCOMPARE(f->Text1->Text(), raw);
        redo();                                  // the switch again, with its marks
        QCOMPARE(f->Text1->Text(), dos);
        QVERIFY(dosChecked());
        f->menu32_Click();
        QCOMPARE(f->Text1->Text(), dos);

        f->menu31_Click();                       // Ctrl+W: back to the raw reading
        QCOMPARE(f->Text1->Text(), f->ToOEM(dos));
        QVERIFY(windowsChecked());
        undo();                                  // that switch undone: DOS reading
        QCOMPARE(f->Text1->Text(), dos);
        QVERIFY(dosChecked());
        undo();                                  // and the first one: Windows reading
        QCOMPARE(f->Text1->Text(), raw);
        QVERIFY(windowsChecked());
        QVERIFY(!f->Modified());
        redo();
        redo();
        QCOMPARE(f->Text1->Text(), f->ToOEM(dos));
        QVERIFY(windowsChecked());
        undo();
        QVERIFY(dosChecked());
        // The other item converts once, from the text Undo gave back.
        f->menu31_Click();
        QCOMPARE(f->Text1->Text(), f->ToOEM(dos));
        QVERIFY(windowsChecked());
    }

    // Undo of an ordinary edit after a switch leaves the marks as the switch set them.
    void undoOfOtherEditsKeepsTheMarks()
    {
        load(QByteArray::fromHex("8FE0A8A2A5E2"));
        f->menu32_Click();
        f->Text1->setSelStart(f->Text1->TextLength());
        f->Text1->setSelText(QStringLiteral("!"));
        f->menu21_Click();
        QCOMPARE(f->Text1->Text(), QStringLiteral("Привет"));
        QVERIFY(dosChecked());
        // A switch that changes nothing leaves no step, and nothing to undo is marked.
        f->Text1->setText(QStringLiteral("abc"));
        f->UndoReset();
        f->menu31_Click();
        QVERIFY(windowsChecked());
        QVERIFY(!f->Modified());
    }
};

LISTAR_TEST_MAIN(TestCodePageView)
#include "tst_codepageview.moc"
