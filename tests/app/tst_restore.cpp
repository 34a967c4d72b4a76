// The journal over the window's life: started by the first change, gone after a save, «Нет»,
// New or Open after the prompt and a normal exit; and the restore at start-up of journals left
// by instances gone: the question, the text with its name, encoding and line breaks, the
// command-line file's journal first, a broken journal reported and kept.
#include "docfixture.h"
#include "testutil.h"

#include "app/form1.h"
#include "dialogs/commondialog1.h"
#include "platform/control/richtextbox.h"
#include "platform/files/journal.h"
#include "platform/desktop/windowservices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/stat.h>

using namespace docfixture;

namespace {

QString restoreQuestion(const QString &name)
{
    return QStringLiteral("Листарь был закрыт, а изменения документа «") + name
           + QStringLiteral("» не были сохранены.\r\n\r\nВосстановить их?");
}

} // namespace

class TestRestore : public QObject {
    Q_OBJECT

    QString state_, dir_;

    QString journalDir() const { return state_ + QStringLiteral("/listar"); }
    QStringList journals() const { return testutil::filesIn(journalDir()); }

    // Waits until the window's journal holds all its changes; its file name.
    QString durableJournal()
    {
        QString name;
        testutil::waitFor([&] {
            const QStringList j = journals();
            if (j.size() != 1)
                return false;
            name = journalDir() + QLatin1Char('/') + j.first();
            return true;
        }, 10000);
        return name;
    }

    // The window's journal as a killed instance leaves it: the file, and no lock on it.
    QString orphanOf(Form1 &f, const QString &expectUtf8Of)
    {
        QString kept;
        const bool ok = testutil::waitFor([&] {
            const QStringList j = journals();
            if (j.size() != 1)
                return false;
            const QByteArray b = readBytes(journalDir() + QLatin1Char('/') + j.first());
            journal::Contents c;
            if (journal::parse(b.constData(), b.size(), &c) != journal::Verdict::Whole
                || c.text != expectUtf8Of.toUtf8())
                return false;
            kept = journalDir() + QStringLiteral("/left.journal");
            QFile::remove(kept);
            writeBytes(kept, b);
            return true;
        }, 10000);
        if (!ok)
            return QString();
        f.Text1->setJournal(nullptr);   // the window ends as if killed: its own file stays
        return kept;
    }

private slots:
    void init()
    {
        state_ = testutil::tempDir();
        qputenv("XDG_STATE_HOME", QFile::encodeName(state_));
        dir_ = testutil::tempDir();
    }

    // The journal starts at the first change, and each way of giving the changes up or
    // keeping them elsewhere takes it away.
    void lifeCycle_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Save") << "save";
        QTest::newRow("Нет, then New") << "no-new";
        QTest::newRow("Нет, then Open cancelled keeps it") << "no-open-cancelled";
        QTest::newRow("normal exit") << "exit";
    }
    void lifeCycle()
    {
        QFETCH(QString, how);
        const QString path = dir_ + QStringLiteral("/doc.txt");
        writeBytes(path, ansi(QStringLiteral("Привет")));
        std::unique_ptr<Form1> f = startWith(path);
        QTest::qWait(300);
        QCOMPARE(journals(), QStringList());   // loaded, unchanged: nothing kept
        f->Text1->setSelStart(6);
        f->Text1->setSelText(QStringLiteral(", мир"));
        const QString name = durableJournal();
        QVERIFY(!name.isEmpty());
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(name).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), 0600);
        QCOMPARE(::stat(QFile::encodeName(journalDir()).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), 0700);

        if (how == QLatin1String("save")) {
            f->menu13_Click();
            QCOMPARE(readBytes(path), ansi(QStringLiteral("Привет, мир")));
        } else if (how == QLatin1String("no-new")) {
            testutil::BoxAnswerer no({QStringLiteral("Нет")});
            f->menu11_Click();
            QCOMPARE(no.count(), 1);
        } else if (how == QLatin1String("no-open-cancelled")) {
            testutil::BoxAnswerer no({QStringLiteral("Нет")});
            testutil::FileDialogAnswerer cancel([](QFileDialog *d) { testutil::cancelFileDialog(d); });
            f->menu12_Click();
            QCOMPARE(cancel.handled(), 1);
            // The changes are still shown: they stay protected.
            QVERIFY(testutil::waitFor([&] { return journals().size() == 1; }));
            QTest::qWait(500);
            QCOMPARE(journals().size(), 1);
            return;
        } else {
            f.reset();
        }
        QVERIFY2(testutil::waitFor([&] { return journals().isEmpty(); }), qPrintable(journals().join(' ')));
        if (f) {   // and the next change starts a fresh one
            f->Text1->setSelText(QStringLiteral("!"));
            QVERIFY(!durableJournal().isEmpty());
        }
    }

    // Да gives the text back, as a changed document with its name, encoding and line breaks;
    // Save then writes it where it came from. Нет deletes the journal.
    void restoreAtStartUp_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("fileChanged");
        QTest::newRow("Да") << "Да" << false;
        QTest::newRow("Да, the file changed since") << "Да" << true;
        QTest::newRow("Нет") << "Нет" << false;
    }
    void restoreAtStartUp()
    {
        QFETCH(QString, answer);
        QFETCH(bool, fileChanged);
        const QString path = dir_ + QStringLiteral("/заметки.txt");
        const QByteArray utf16 = QByteArray("\xff\xfe") + QByteArray(reinterpret_cast<const char *>(u"раз\nдва"), 14);
        writeBytes(path, utf16);
        std::unique_ptr<Form1> f = startWith(path);
        f->Text1->setSelStart(3);
        f->Text1->setSelText(QStringLiteral(" и\nтри"));
        const QString expected = QStringLiteral("раз и\nтри\nдва");
        const QString left = orphanOf(*f, expected);
        QVERIFY(!left.isEmpty());
        f.reset();
        QCOMPARE(journals(), QStringList{QStringLiteral("left.journal")});
        if (fileChanged)
            writeBytes(path, "other program's text");

        ws::setCommandLine({});
        auto g = std::make_unique<Form1>();
        {
            testutil::BoxAnswerer boxes({answer});
            g->Form_Load();
            QCOMPARE(boxes.count(), 1);
            const testutil::SeenBox &b = boxes.at(0);
            QCOMPARE(b.title, QStringLiteral("Листарь"));
            QCOMPARE(b.text, restoreQuestion(QStringLiteral("заметки.txt")));
            QCOMPARE(b.icon, QMessageBox::Question);
            QCOMPARE(b.buttons, (QStringList{QStringLiteral("Да"), QStringLiteral("Нет")}));
            QCOMPARE(b.defaultButton, QStringLiteral("Да"));
        }
        if (answer == QStringLiteral("Нет")) {
            QCOMPARE(g->Text1->Text(), QString());
            QCOMPARE(g->Caption(), QStringLiteral("Новый документ - Листарь"));
            QVERIFY(journals().isEmpty());
            return;
        }
        QCOMPARE(g->Text1->Text(), expected);
        QCOMPARE(g->Caption(), QStringLiteral("заметки.txt - Листарь"));
        QVERIFY(g->Modified());
        QCOMPARE(g->Text1->LineBreak(), QStringLiteral("\n"));
        // The restored window owns the journal now, under the name it had.
        QVERIFY(journal::orphans().empty());
        {
            testutil::BoxAnswerer overwrite({QStringLiteral("Да")});
            g->menu13_Click();
            QCOMPARE(overwrite.count(), fileChanged ? 1 : 0);   // the external-change question
        }
        const QByteArray saved = QByteArray("\xff\xfe")
                                 + QByteArray(reinterpret_cast<const char *>(expected.utf16()), expected.size() * 2);
        QCOMPARE(readBytes(path), saved);
        QVERIFY(testutil::waitFor([&] { return journals().isEmpty(); }));
    }

    // Started with a file whose journal is left, its question comes first and Да shows the
    // journal's text in place of the file's.
    void commandLineFileFirst()
    {
        const QString a = dir_ + QStringLiteral("/a.txt"), b = dir_ + QStringLiteral("/b.txt");
        writeBytes(a, "aaa");
        writeBytes(b, "bbb");
        for (const QString &p : {b, a}) {
            std::unique_ptr<Form1> f = startWith(p);
            f->Text1->setSelText(QStringLiteral("new "));
            const QString name = orphanOf(*f, QStringLiteral("new ") + QString::fromLatin1(readBytes(p)));
            QVERIFY(!name.isEmpty());
            // Out of the way of the next start, until both are there.
            QVERIFY(QFile::rename(name, dir_ + QLatin1Char('/') + QFileInfo(p).baseName() + QStringLiteral(".journal")));
        }
        for (const QString &n : {QStringLiteral("a.journal"), QStringLiteral("b.journal")})
            QVERIFY(QFile::rename(dir_ + QLatin1Char('/') + n, journalDir() + QLatin1Char('/') + n));
        ws::setCommandLine({a});
        auto g = std::make_unique<Form1>();
        testutil::BoxAnswerer boxes({QStringLiteral("Да"), QStringLiteral("Нет")});
        g->Form_Load();
        ws::setCommandLine({});
        QCOMPARE(boxes.count(), 2);
        QCOMPARE(boxes.at(0).text, restoreQuestion(QStringLiteral("a.txt")));
        QCOMPARE(boxes.at(1).text, restoreQuestion(QStringLiteral("b.txt")));
        QCOMPARE(g->Text1->Text(), QStringLiteral("new aaa"));
        QCOMPARE(g->Caption(), QStringLiteral("a.txt - Листарь"));
        QVERIFY(!QFile::exists(journalDir() + QStringLiteral("/b.journal")));   // its Нет
    }

    // A live window's journal is never offered to another.
    void liveJournalIsNotOffered()
    {
        std::unique_ptr<Form1> live = startWith(QString());
        live->Text1->setSelText(QStringLiteral("живой текст"));
        QVERIFY(!durableJournal().isEmpty());
        testutil::BoxAnswerer boxes({QStringLiteral("Да")});
        std::unique_ptr<Form1> other = startWith(QString());
        QCOMPARE(boxes.count(), 0);
        QCOMPARE(other->Text1->Text(), QString());
        QCOMPARE(journals().size(), 1);
    }

    // A journal cut short or broken is reported by name, kept, and the start goes on.
    void brokenJournal_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("truncated") << QByteArray("LISTARJ1\x10\x00");
        QTest::newRow("corrupt") << QByteArray("not a journal at all");
        QTest::newRow("empty") << QByteArray();
    }
    void brokenJournal()
    {
        QFETCH(QByteArray, bytes);
        QDir().mkpath(journalDir());
        const QString name = journalDir() + QStringLiteral("/broken.journal");
        writeBytes(name, bytes);
        testutil::BoxAnswerer boxes({QStringLiteral("ОК")});
        std::unique_ptr<Form1> f = startWith(QString());
        QCOMPARE(boxes.count(), 1);
        QVERIFY2(boxes.at(0).text.contains(name), qPrintable(boxes.at(0).text));
        QCOMPARE(boxes.at(0).icon, QMessageBox::Warning);
        QCOMPARE(f->Caption(), QStringLiteral("Новый документ - Листарь"));
        QCOMPARE(readBytes(name), bytes);
    }

    // A 100 MB Windows-1251 document after one keystroke comes back byte for byte.
    // The UTF-16 index is mended after some CR LF edits by taking a line break out and putting
    // it back: the same bytes, so the journal goes on with its edits and writes no new snapshot
    // of the whole text (in a big document, the document's size on disk for one key).
    void crLfEditTakesNoNewSnapshot()
    {
        QByteArray text;
        for (int i = 0; i < 300; ++i)
            text += ansi(QStringLiteral("строка\n"));
        text += "two\rthree four five\n";
        const QString path = dir_ + QStringLiteral("/doc.txt");
        writeBytes(path, text);
        std::unique_ptr<Form1> f = startWith(path);
        f->Text1->setSelStart(0);
        f->Text1->setSelText(QStringLiteral("x"));
        // The journal by its own name (a snapshot is written under another, then renamed).
        QString name;
        auto journaled = [&] {
            const QStringList j = journals().filter(QRegularExpression(QStringLiteral("\\.journal$")));
            if (j.size() != 1)
                return false;
            name = journalDir() + QLatin1Char('/') + j.first();
            const QByteArray b = readBytes(name);
            journal::Contents c;
            return journal::parse(b.constData(), b.size(), &c) == journal::Verdict::Whole
                   && c.text == f->Text1->Text().toUtf8();
        };
        QVERIFY(testutil::waitFor(journaled, 10000));
        auto inode = [&] {
            struct stat st {};
            return ::stat(QFile::encodeName(name).constData(), &st) == 0 ? st.st_ino : ino_t(0);
        };
        const ino_t snapshot = inode();
        QVERIFY(snapshot != 0);
        // An LF typed after the lone CR, the index built before: the case Scintilla counts wrong.
        const int at = f->Text1->Text().indexOf(QLatin1Char('\r')) + 1;
        f->Text1->setSelStart(at);
        const int builds = f->Text1->PositionIndexBuilds();
        f->Text1->setSelText(QStringLiteral("\n"));
        QCOMPARE(f->Text1->SelStart(), at + 1);
        QCOMPARE(f->Text1->PositionIndexBuilds(), builds);   // mended, not built again
        QVERIFY(testutil::waitFor(journaled, 10000));
        QTest::qWait(500);
        QVERIFY(journaled());
        QCOMPARE(inode(), snapshot);
    }

    // The first change after a load or a save starts the journal from a copy of the file's own
    // bytes, where they read back as the text; where the file changed after the load (even
    // keeping its size and its inode), or a save could not keep every character, the journal
    // holds the text itself. Either way it gives back the text.
    void startsFromTheFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("before");
        QTest::addColumn<char>("snapshot");
        const QByteArray ansiText = ansi(QStringLiteral("Строка первая\r\nвторая ё №\r\n")) + QByteArray("\x98\x00\xff", 3);
        const QByteArray utf8Text = QByteArray("\xef\xbb\xbf") + QStringLiteral("Текст αβ 😀\n").toUtf8() + "\xff bad\n";
        QByteArray utf16Text("\xff\xfe", 2);
        for (const QChar c : QStringLiteral("Юникод 😀\r\n"))
            utf16Text += QByteArray(reinterpret_cast<const char *>(&c), 2);
        const struct {
            const char *name;
            QByteArray bytes;
        } files[] = {{"Windows-1251", ansiText}, {"UTF-8 with a mark and a bad byte", utf8Text}, {"UTF-16LE", utf16Text}};
        for (const auto &file : files) {
            QTest::addRow("%s, loaded", file.name) << file.bytes << "load" << 'F';
            QTest::addRow("%s, changed after the load", file.name) << file.bytes << "changed" << 'S';
            QTest::addRow("%s, saved", file.name) << file.bytes << "save" << (file.bytes == utf16Text ? 'S' : 'F');
        }
        QTest::addRow("Windows-1251, saved with a character it lacks") << ansiText << "lossy save" << 'S';
        // Big enough to be encoded in pieces by several threads, its sum joined from theirs.
        const QByteArray bigAnsi = ansiText.repeated((6 << 20) / ansiText.size());
        QTest::addRow("Windows-1251, 6 MB, saved") << bigAnsi << "save" << 'F';
        QTest::addRow("Windows-1251, 6 MB, saved with a character it lacks") << bigAnsi << "lossy save" << 'S';
        QTest::addRow("UTF-8, 6 MB, saved") << utf8Text + utf8Text.mid(3).repeated((6 << 20) / utf8Text.size()) << "save" << 'F';
    }
    void startsFromTheFile()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, before);
        QFETCH(char, snapshot);
        const QString path = dir_ + QStringLiteral("/doc.txt");
        writeBytes(path, bytes);
        std::unique_ptr<Form1> f = startWith(path);
        if (before == QLatin1String("changed")) {   // the same size and the same file, other bytes
            QByteArray other = bytes;
            std::reverse(other.begin() + 4, other.end());
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QCOMPARE(file.write(other), other.size());
        } else if (before.contains(QLatin1String("save"))) {
            f->Text1->setSelStart(f->Text1->TextLength() - 2);   // in a big text's last piece
            f->Text1->setSelText(before == QLatin1String("lossy save") ? QStringLiteral("α") : QStringLiteral("ы"));
            testutil::BoxAnswerer yes({QStringLiteral("Да")});
            f->menu13_Click();
            QVERIFY(!f->Modified());
            QVERIFY(testutil::waitFor([&] { return journals().isEmpty(); }, 10000));
        }
        f->Text1->setSelStart(f->Text1->TextLength());
        f->Text1->setSelText(QStringLiteral("Ж"));
        QByteArray kept;
        journal::Contents c;
        QVERIFY(testutil::waitFor([&] {
            const QStringList j = journals().filter(QRegularExpression(QStringLiteral("\\.journal$")));
            if (j.size() != 1)
                return false;
            kept = readBytes(journalDir() + QLatin1Char('/') + j.first());
            return journal::parse(kept.constData(), kept.size(), &c) == journal::Verdict::Whole
                   && c.text == f->Text1->Text().toUtf8();
        }, 10000));
        // The snapshot's record follows the magic and the header's: its type after its length.
        quint32 headerLength;
        std::memcpy(&headerLength, kept.constData() + 8, 4);
        QCOMPARE(kept.at(8 + 9 + qsizetype(headerLength) + 4), snapshot);
        QVERIFY(f->Text1->Text().endsWith(QStringLiteral("Ж")));
    }

    void hundredMegabytes()
    {
        QByteArray line = ansi(QStringLiteral("Съешь же ещё этих мягких французских булок, да выпей чаю.\r\n"));
        QByteArray big;
        big.reserve(100 << 20);
        while (big.size() < (100 << 20))
            big += line;
        big += QByteArray("\x98\x00\xff", 3);   // bytes no other page holds, at the end
        const QString path = dir_ + QStringLiteral("/big.txt");
        writeBytes(path, big);
        QString left;
        {
            std::unique_ptr<Form1> f = startWith(path);
            f->Text1->setSelStart(f->Text1->TextLength());
            f->Text1->setSelText(QStringLiteral("Ж"));
            QVERIFY(testutil::waitFor([&] {
                const QStringList j = journals();
                return j.size() == 1 && QFileInfo(journalDir() + QLatin1Char('/') + j.first()).size() > (100 << 20);
            }, 60000));
            QTest::qWait(1500);
            const QStringList j = journals();
            left = journalDir() + QStringLiteral("/left.journal");
            QVERIFY(QFile::copy(journalDir() + QLatin1Char('/') + j.first(), left));
            f->Text1->setJournal(nullptr);
        }
        writeBytes(path, "replaced meanwhile");
        ws::setCommandLine({});
        auto g = std::make_unique<Form1>();
        {
            testutil::BoxAnswerer boxes({QStringLiteral("Да")});
            g->Form_Load();
            QCOMPARE(boxes.count(), 1);
        }
        {
            testutil::BoxAnswerer overwrite({QStringLiteral("Да")});
            g->menu13_Click();
        }
        QCOMPARE(readBytes(path), big + ansi(QStringLiteral("Ж")));
    }
};

LISTAR_TEST_MAIN(TestRestore)
#include "tst_restore.moc"
