// Files in UTF-8 and UTF-16 through the window: read, edited, switched and saved in their own
// encoding, and the question about characters Windows-1251 lacks only where it applies.
#include "testutil.h"
#include "docfixture.h"

#include "app/form1.h"
#include "dialogs/commondialog1.h"
#include "platform/text/codepage.h"
#include "platform/control/richtextbox.h"

#include <QRandomGenerator>
#include <QStringEncoder>

#include <unistd.h>

using testutil::BoxAnswerer;
using testutil::FileDialogAnswerer;
using namespace docfixture;

namespace {

enum Form { Ansi, Utf8, Utf8Mark, Utf16LE, Utf16BE };

// The bytes a file of that form holds for a text, made by Qt's own encoders.
QByteArray encoded(const QString &text, int form)
{
    switch (form) {
    case Ansi: return codepage::toAnsi(text);
    case Utf8: return text.toUtf8();
    case Utf8Mark: return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    default: {
        QStringEncoder enc(form == Utf16LE ? QStringEncoder::Utf16LE : QStringEncoder::Utf16BE);
        return QByteArray(form == Utf16LE ? "\xFF\xFE" : "\xFE\xFF") + QByteArray(enc.encode(text));
    }
    }
}

void addForms(const char *what)
{
    QTest::addRow("Windows-1251%s", what) << int(Ansi);
    QTest::addRow("UTF-8%s", what) << int(Utf8);
    QTest::addRow("UTF-8 with mark%s", what) << int(Utf8Mark);
    QTest::addRow("UTF-16LE%s", what) << int(Utf16LE);
    QTest::addRow("UTF-16BE%s", what) << int(Utf16BE);
}

void typeKey(Form1 &f, char16_t c)
{
    QTest::sendKeyEvent(QTest::Click, f.Text1->editorWidget(), Qt::Key(QChar(c).toUpper().unicode()), QString(QChar(c)),
                        Qt::NoModifier);
}

} // namespace

class TestEncodings : public QObject {
    Q_OBJECT
private slots:
    // Loaded and saved unedited through the control: byte for byte, and Enter inserts the
    // file's first line break.
    void unchangedFilesRoundTrip_data()
    {
        QTest::addColumn<int>("form");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("lineBreak");
        const char *names[] = {"Windows-1251", "UTF-8", "UTF-8 with mark", "UTF-16LE", "UTF-16BE"};
        struct Breaks { const char *name; QString a, b; QString first; };
        const Breaks breaks[] = {{"CR LF", "\r\n", "\r\n", "\r\n"}, {"LF", "\n", "\n", "\n"}, {"CR", "\r", "\r", "\r"},
                                 {"mixed", "\n", "\r\n\r", "\n"}};
        for (int form = Ansi; form <= Utf16BE; ++form) {
            const QString extra = form == Ansi ? QStringLiteral("€") : QStringLiteral("😀");
            for (const Breaks &b : breaks) {
                for (bool final : {false, true}) {
                    const QString text = QStringLiteral("Привет") + b.a + extra + b.b + QStringLiteral("мир") + (final ? b.a : QString());
                    QTest::addRow("%s / %s / %s", names[form], b.name, final ? "final break" : "no final break")
                        << form << text << b.first;
                }
            }
        }
    }

    void unchangedFilesRoundTrip()
    {
        QFETCH(int, form);
        QFETCH(QString, text);
        QFETCH(QString, lineBreak);
        const QString dir = testutil::tempDir();
        const QByteArray bytes = encoded(text, form);
        writeBytes(dir + "/in.txt", bytes);
        RichTextBox box;
        QCOMPARE(box.LoadFile(dir + "/in.txt"), 0);
        QCOMPARE(box.Text(), text);
        QCOMPARE(box.TextLength(), int(text.size()));
        QCOMPARE(box.LineBreak(), lineBreak);
        QCOMPARE(box.SendMessage(EM_CANUNDO, 0, 0), std::intptr_t(0));   // nothing to undo
        QCOMPARE(box.SaveFile(dir + "/out.txt"), 0);
        QCOMPARE(readBytes(dir + "/out.txt"), bytes);
    }

    // A letter typed in one place of a file opened from the command line and saved: the file
    // differs only there, in its own encoding. Positions count UTF-16 units, so the character
    // outside the BMP before the place counts two.
    void editInOnePlace_data()
    {
        QTest::addColumn<int>("form");
        addForms("");
    }

    void editInOnePlace()
    {
        QFETCH(int, form);
        const QString extra = form == Ansi ? QStringLiteral("€") : QStringLiteral("😀");
        const QString text = QStringLiteral("Привет, мир ") + extra + QStringLiteral("\nвторая строка\r\nконец");
        const QString path = testutil::tempDir() + "/doc.txt";
        const QByteArray original = encoded(text, form);
        writeBytes(path, original);
        auto f = startWith(path);
        QCOMPARE(f->Caption(), QStringLiteral("doc.txt - Листарь"));
        QCOMPARE(f->Text1->Text(), text);

        const int at = int(text.indexOf(QStringLiteral("строка")));
        f->Text1->setSelStart(at);
        typeKey(*f, u'ж');
        QCOMPARE(f->Text1->SelStart(), at + 1);
        BoxAnswerer boxes({QStringLiteral("Нет")});
        f->menu13_Click();
        QCOMPARE(boxes.count(), 0);
        QVERIFY(!f->Modified());

        // The file that was opened, with the letter's bytes put in at the place of the caret.
        const qsizetype markLength = encoded(QString(), form).size();
        const qsizetype place = encoded(text.left(at), form).size();
        const QByteArray letter = encoded(QStringLiteral("ж"), form).mid(markLength);
        QCOMPARE(readBytes(path), original.left(place) + letter + original.mid(place));
        QCOMPARE(readBytes(path), encoded(text.left(at) + QStringLiteral("ж") + text.mid(at), form));
    }

    // A file with a second name is overwritten in place, its text read twice: the mark once, at
    // the start, under both names.
    void savedInPlace_data()
    {
        QTest::addColumn<int>("form");
        addForms("");
    }

    void savedInPlace()
    {
        QFETCH(int, form);
        const QString dir = testutil::tempDir();
        const QString path = dir + "/doc.txt", other = dir + "/other name.txt";
        writeBytes(path, encoded(QStringLiteral("Привет\r\n"), form));
        QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);
        auto f = startWith(path);
        append(*f, QStringLiteral("мир"));
        f->menu13_Click();
        QVERIFY(!f->Modified());
        QCOMPARE(readBytes(other), encoded(QStringLiteral("Привет\r\nмир"), form));
        QCOMPARE(readBytes(path), readBytes(other));
    }

    // A text of many megabytes is encoded ahead, piece by piece, while it is written: every
    // character cut by a piece's end, the mark, and a file with a second name (whose text is read
    // twice) come out exactly as one encoder gives them.
    void bigTextSavedWhole_data()
    {
        QTest::addColumn<int>("form");
        QTest::addColumn<bool>("inPlace");
        const char *names[] = {"Windows-1251", "UTF-8", "UTF-8 with mark", "UTF-16LE", "UTF-16BE"};
        for (bool inPlace : {false, true})
            for (int form = Ansi; form <= Utf16BE; ++form)
                QTest::addRow("%s, %s", names[form], inPlace ? "in place" : "by rename") << form << inPlace;
    }

    void bigTextSavedWhole()
    {
        QFETCH(int, form);
        QFETCH(bool, inPlace);
        const quint32 seed = testutil::seedFor("bigTextSavedWhole", 20261226);
        QRandomGenerator rng(seed);
        // Two-, three- and four-byte characters in UTF-8, so that pieces end inside each kind.
        const QList<uint> chars = (form == Ansi ? QStringLiteral("Съешь жеёЁ№€\r\n ab1")
                                                : QStringLiteral("Съешь жеёЁ№€\r\n ab1αβ中文😀𝄞")).toUcs4();
        QString text;
        text.reserve(6 << 20);
        while (text.size() < (6 << 20)) {
            const char32_t c = chars.at(qsizetype(rng.bounded(quint32(chars.size()))));
            text += QString::fromUcs4(&c, 1);
        }
        const QString dir = testutil::tempDir();
        const QString path = dir + "/big.txt", other = dir + "/other name.txt";
        writeBytes(path, encoded(text, form));
        if (inPlace)
            QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);
        RichTextBox box;
        QCOMPARE(box.LoadFile(path), 0);
        QCOMPARE(box.Text().size(), text.size());
        box.setSelStart(int(rng.bounded(quint32(text.size()))));
        text.insert(box.SelStart(), QStringLiteral("Ж"));
        box.setSelText(QStringLiteral("Ж"));
        QCOMPARE(box.SaveFile(path), 0);
        QVERIFY2(readBytes(path) == encoded(text, form), qPrintable(QStringLiteral("seed %1").arg(seed)));
        if (inPlace)
            QVERIFY(readBytes(other) == readBytes(path));
    }

    // Characters Windows-1251 lacks need no question in a Unicode document and are written
    // as they are; a Windows-1251 document still asks before they become "?".
    void lossyQuestion_data()
    {
        QTest::addColumn<int>("form");
        QTest::addColumn<bool>("saveAs");
        QTest::newRow("Windows-1251, Save") << int(Ansi) << false;
        QTest::newRow("Windows-1251, Save as") << int(Ansi) << true;
        QTest::newRow("UTF-8, Save") << int(Utf8) << false;
        QTest::newRow("UTF-8, Save as") << int(Utf8) << true;
        QTest::newRow("UTF-8 with mark, Save") << int(Utf8Mark) << false;
        QTest::newRow("UTF-16LE, Save") << int(Utf16LE) << false;
        QTest::newRow("UTF-16BE, Save as") << int(Utf16BE) << true;
    }

    void lossyQuestion()
    {
        QFETCH(int, form);
        QFETCH(bool, saveAs);
        const QString dir = testutil::tempDir();
        const QString a = dir + "/a.txt", b = dir + "/b.txt";
        const QString text = QStringLiteral("Привет");
        writeBytes(a, encoded(text, form));
        auto f = startWith(a);
        QCOMPARE(f->Text1->Text(), text);
        append(*f, QStringLiteral(" 中 😀"));

        FileDialogAnswerer dialog([](QFileDialog *dlg) { testutil::acceptFileDialog(dlg, QStringLiteral("b.txt"), 1); });
        BoxAnswerer boxes({QStringLiteral("Нет")});
        if (saveAs)
            f->menu14_Click();
        else
            f->menu13_Click();

        if (form == Ansi) {
            QCOMPARE(boxes.count(), 1);
            QVERIFY(boxes.at(0).text.startsWith(QStringLiteral("Текст содержит символы, которые нельзя сохранить")));
            QCOMPARE(readBytes(a), encoded(text, form));   // declined: nothing written
            QVERIFY(!QFile::exists(b));
            QVERIFY(f->Modified());
        } else {
            QCOMPARE(boxes.count(), 0);
            QCOMPARE(readBytes(saveAs ? b : a), encoded(text + QStringLiteral(" 中 😀"), form));
            QVERIFY(!f->Modified());
        }
    }

    // New after a Unicode file gives a Windows-1251 document with CR LF breaks.
    void newDocumentAfterUnicodeFile_data()
    {
        QTest::addColumn<int>("form");
        addForms("");
    }

    void newDocumentAfterUnicodeFile()
    {
        QFETCH(int, form);
        const QString dir = testutil::tempDir();
        writeBytes(dir + "/lf.txt", encoded(QStringLiteral("строка\nстрока"), form));
        auto f = startWith(dir + "/lf.txt");
        QCOMPARE(f->Text1->LineBreak(), QStringLiteral("\n"));
        f->menu11_Click();
        QCOMPARE(f->Text1->LineBreak(), QStringLiteral("\r\n"));
        typeKey(*f, u'ж');
        QTest::keyClick(f->Text1->editorWidget(), Qt::Key_Return);
        typeKey(*f, u'a');
        f->FileDlg().setInitDir(dir);
        FileDialogAnswerer dialog([](QFileDialog *dlg) { testutil::acceptFileDialog(dlg, QStringLiteral("new.txt"), 1); });
        f->menu13_Click();
        QCOMPARE(dialog.handled(), 1);
        QCOMPARE(readBytes(dir + "/new.txt"), QByteArray("\xE6\r\na"));
    }

    // The DOS reading converts a Unicode document's text as any other; Save keeps its encoding.
    void codePageSwitchKeepsTheEncoding_data()
    {
        QTest::addColumn<int>("form");
        addForms("");
    }

    void codePageSwitchKeepsTheEncoding()
    {
        QFETCH(int, form);
        const QString path = testutil::tempDir() + "/dos.txt";
        writeBytes(path, encoded(QStringLiteral("ЏаЁўҐв\r\n"), form));
        auto f = startWith(path);
        f->menu32_Click();
        QCOMPARE(f->Text1->Text(), QStringLiteral("Привет\r\n"));
        BoxAnswerer boxes({QStringLiteral("Нет")});
        f->menu13_Click();
        QCOMPARE(boxes.count(), 0);
        QCOMPARE(readBytes(path), encoded(QStringLiteral("Привет\r\n"), form));
    }

    // Find counts UTF-16 units in a Unicode document too (the character beyond the BMP two) and
    // folds Cyrillic case; Replace writes the document's encoding.
    void findAndReplaceInUnicodeDocument_data()
    {
        QTest::addColumn<int>("form");
        addForms("");
    }

    void findAndReplaceInUnicodeDocument()
    {
        QFETCH(int, form);
        const QString extra = form == Ansi ? QStringLiteral("€") : QStringLiteral("😀");
        const QString text = extra + QStringLiteral(" Привет\nПРИВЕТ");
        const QString path = testutil::tempDir() + "/find.txt";
        writeBytes(path, encoded(text, form));
        auto f = startWith(path);
        const int first = int(extra.size()) + 1;
        QCOMPARE(f->Text1->Find(QStringLiteral("привет"), 0, 0), first);
        QCOMPARE(f->Text1->SelStart(), first);
        QCOMPARE(f->Text1->SelLength(), 6);
        QCOMPARE(f->Text1->Find(QStringLiteral("привет"), first + 1, 0), first + 7);
        f->Text1->setSelText(QStringLiteral("мир"));
        f->menu13_Click();
        QCOMPARE(readBytes(path), encoded(extra + QStringLiteral(" Привет\nмир"), form));
    }

    // A file that breaks the encoding its mark claims is a Windows-1251 document, byte for
    // byte, and asks the Windows-1251 question.
    void brokenMarkIsWindows1251()
    {
        const QString path = testutil::tempDir() + "/odd.txt";
        const QByteArray bytes("\xFF\xFE" "A\0B", 5);
        writeBytes(path, bytes);
        auto f = startWith(path);
        QCOMPARE(f->Text1->Text(), codepage::fromAnsi(bytes));
        append(*f, QStringLiteral("中"));
        BoxAnswerer boxes({QStringLiteral("Да")});
        f->menu13_Click();
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(readBytes(path), bytes + "?");
    }
};

LISTAR_TEST_MAIN(TestEncodings)
#include "tst_encodings.moc"
