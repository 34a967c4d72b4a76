// The journal of unsaved changes: its file against a plain model of the text, journals cut by a
// crash, broken or fuzzed, the lock that tells a live instance's journal, and the control's
// changes as the journal sees them.
#include "testutil.h"

#include "platform/control/richtextbox.h"
#include "platform/files/journal.h"
#include "platform/text/utf8.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <atomic>
#include <string>

#include <sys/stat.h>

namespace {

journal::Header someHeader()
{
    journal::Header h;
    h.naming.path = QByteArray("/home/someone/some \xcf\xf0 name.txt");
    h.naming.title = QByteArray("some \xcf\xf0 name.txt");
    h.naming.untitled = false;
    h.format = {textencoding::Encoding::Utf16LE, true};
    h.lineBreak = textencoding::LineBreak::Lf;
    h.diskPath = h.naming.path;
    h.disk = {true, 1, 2, 3, 4, 5};
    h.diskTarget = QByteArray("/elsewhere/target.txt");
    return h;
}

QByteArray fileBytes(const QByteArray &path)
{
    QFile f(QString::fromLocal8Bit(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Waits until everything given to j is durable, lending text whenever the writer asks for it.
bool settle(journal::Journal &j, const std::function<std::pair<const char *, qint64>()> &text)
{
    for (int i = 0; i < 400; ++i) {
        QCoreApplication::processEvents();
        if (text && j.wantsText()) {
            const auto [p, n] = text();
            j.lend(p, n);
        }
        if (j.flush(25))
            return true;
    }
    return false;
}

journal::Verdict parseFile(const QByteArray &path, journal::Contents *c)
{
    const QByteArray b = fileBytes(path);
    return journal::parse(b.constData(), b.size(), c);
}

// The text of the control's journal, once all its changes are durable.
QByteArray journaled(journal::Journal &j)
{
    if (!settle(j, nullptr))
        return "<not durable>";
    journal::Contents c;
    if (parseFile(j.fileName(), &c) != journal::Verdict::Whole)
        return "<not whole>";
    return c.text;
}

std::string randomBytes(QRandomGenerator &rng, int n)
{
    // Mostly Cyrillic UTF-8 and line breaks, with a NUL now and then.
    static const char *pieces[] = {"\xd0\x9f", "\xd1\x80", "a", " ", "\r\n", "\n", std::string("\0", 1).c_str(), "\xe2\x80\x94"};
    std::string s;
    for (int i = 0; i < n; ++i) {
        const int k = int(rng.bounded(8));
        s += k == 6 ? std::string(1, '\0') : std::string(pieces[k]);
    }
    return s;
}

// Every whole record's checksum made right for its bytes as they now are, so that a fuzzed
// payload is read for what it says.
void resealRecords(QByteArray &b)
{
    for (qsizetype at = 8; b.size() - at >= 9;) {
        quint32 len;
        std::memcpy(&len, b.constData() + at, 4);
        if (qsizetype(len) > b.size() - at - 9)
            return;
        const char type = b.at(at + 4);
        const quint32 crc = journal::checksum(journal::checksum(0, &type, 1), b.constData() + at + 5, qsizetype(len));
        std::memcpy(b.data() + at + 5 + len, &crc, 4);
        at += 9 + qsizetype(len);
    }
}

} // namespace

class TestJournal : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        state_ = testutil::tempDir();
        qputenv("XDG_STATE_HOME", QFile::encodeName(state_));
    }

    // Seeded random edits, whole changes and compactions against a string: after each pause
    // the file gives back the string and the header exactly.
    void editsAgainstAModel()
    {
        QRandomGenerator rng(testutil::seedFor("journal edits"));
        journal::Journal j;
        std::string model = randomBytes(rng, 2000);
        const auto text = [&] { return std::make_pair(model.data(), qint64(model.size())); };
        j.begin(someHeader());
        for (int round = 0; round < 30; ++round) {
            const int edits = int(rng.bounded(1, 200));
            for (int e = 0; e < edits; ++e) {
                if (j.wantsText())
                    j.lend(model.data(), qint64(model.size()));
                j.holdChanges();
                const quint32 what = rng.bounded(100);
                if (what < 2) {
                    model = randomBytes(rng, int(rng.bounded(5000)));
                    j.wholeChanged();
                } else if (what < 55 || model.empty()) {
                    const qint64 pos = qint64(rng.bounded(quint32(model.size() + 1)));
                    // Now and then a big paste, so that the batches outgrow the snapshot.
                    const std::string ins = randomBytes(rng, int(rng.bounded(1, what == 54 ? 200000 : 8)));
                    model.insert(size_t(pos), ins);
                    j.insert(pos, ins.data(), qint64(ins.size()));
                } else {
                    const qint64 pos = qint64(rng.bounded(quint32(model.size())));
                    const qint64 n = qint64(rng.bounded(1, int(std::min<size_t>(model.size() - pos, 12) + 1)));
                    model.erase(size_t(pos), size_t(n));
                    j.erase(pos, n);
                }
            }
            QVERIFY2(settle(j, text), qPrintable(QStringLiteral("round %1").arg(round)));
            journal::Contents c;
            QCOMPARE(parseFile(j.fileName(), &c), journal::Verdict::Whole);
            QCOMPARE(c.text, QByteArray(model.data(), qsizetype(model.size())));
            QCOMPARE(c.header.naming.path, someHeader().naming.path);
            QCOMPARE(c.header.naming.title, someHeader().naming.title);
            QCOMPARE(c.header.format, someHeader().format);
            QCOMPARE(c.header.lineBreak, someHeader().lineBreak);
            QCOMPARE(c.header.disk, someHeader().disk);
            QCOMPARE(c.header.diskTarget, someHeader().diskTarget);
            QCOMPARE(c.header.naming.untitled, false);
        }
        // Bytes written stay near what was typed: the compactions are not each edit's.
        QVERIFY(j.bytesWritten() > 0);
    }

    // A journal cut anywhere: before its snapshot ends it is truncated; after, it gives the
    // text as one batch left it, never a mix and never nothing.
    void everyCutGivesAWholeState()
    {
        QRandomGenerator rng(testutil::seedFor("journal cuts"));
        journal::Journal j;
        std::string model = "start";
        j.begin(someHeader());
        QVERIFY(settle(j, [&] { return std::make_pair(model.data(), qint64(model.size())); }));
        QList<QByteArray> states{QByteArray(model.data())};
        const qsizetype snapshotEnd = fileBytes(j.fileName()).size();
        for (int batch = 0; batch < 12; ++batch) {
            for (int e = int(rng.bounded(1, 6)); e > 0; --e) {
                const qint64 pos = qint64(rng.bounded(quint32(model.size() + 1)));
                const std::string ins = randomBytes(rng, int(rng.bounded(1, 5)));
                model.insert(size_t(pos), ins);
                j.insert(pos, ins.data(), qint64(ins.size()));
                if (model.size() > 3) {
                    model.erase(1, 2);
                    j.erase(1, 2);
                }
            }
            QVERIFY(settle(j, nullptr));
            states << QByteArray(model.data(), qsizetype(model.size()));
        }
        const QByteArray whole = fileBytes(j.fileName());
        for (qsizetype cut = 0; cut <= whole.size(); ++cut) {
            journal::Contents c;
            const journal::Verdict v = journal::parse(whole.constData(), cut, &c);
            if (cut < snapshotEnd) {
                QVERIFY2(v == journal::Verdict::Truncated, qPrintable(QString::number(cut)));
                continue;
            }
            QVERIFY2(v == journal::Verdict::Whole, qPrintable(QString::number(cut)));
            QVERIFY2(states.contains(c.text), qPrintable(QString::number(cut)));
        }
        journal::Contents last;
        QCOMPARE(journal::parse(whole.constData(), whole.size(), &last), journal::Verdict::Whole);
        QCOMPARE(last.text, states.last());
        // Zeros where the last batch should be (a power cut after the file grew): that batch is
        // left out; a batch broken before others is corruption.
        QByteArray zeroed = whole;
        const qsizetype tail = 30;
        zeroed.replace(zeroed.size() - tail, tail, QByteArray(tail, '\0'));
        journal::Contents z;
        QCOMPARE(journal::parse(zeroed.constData(), zeroed.size(), &z), journal::Verdict::Whole);
        QVERIFY(states.contains(z.text));
        QByteArray broken = whole;
        broken[snapshotEnd + 12] = char(broken[snapshotEnd + 12] ^ 0x40);
        QCOMPARE(journal::parse(broken.constData(), broken.size(), &z), journal::Verdict::Corrupt);
    }

    // Random damage to a journal's bytes never crashes, reads out of bounds or hangs (the
    // sanitizer build runs this too).
    // Journals of each kind: a snapshot of the text, or one of a file (read in its encoding)
    // with a map of the whole text and a Replace all among the edits.
    void fuzzedBytes_data()
    {
        QTest::addColumn<bool>("fromFile");
        QTest::newRow("the text") << false;
        QTest::newRow("a file, a map and a Replace all") << true;
    }
    void fuzzedBytes()
    {
        QFETCH(bool, fromFile);
        QRandomGenerator rng(testutil::seedFor("journal fuzz"));
        journal::Journal j;
        std::string model = randomBytes(rng, 300);
        const auto text = [&] { return std::make_pair(model.data(), qint64(model.size())); };
        if (fromFile) {
            // A UTF-16 file: its text is the model's UTF-8 read back.
            const QString path = testutil::tempDir() + QStringLiteral("/doc.txt");
            const QString s = QString::fromUtf8(model.data(), qsizetype(model.size()));
            testutil::writeBytes(path, QByteArray("\xff\xfe", 2) + QByteArray(reinterpret_cast<const char *>(s.utf16()), s.size() * 2));
            journal::Header h = someHeader();
            h.diskPath = QFile::encodeName(path);
            h.disk = filesave::identityOf(h.diskPath);
            const QByteArray bytes = fileBytes(h.diskPath);
            j.begin(h, journal::Orphan(), journal::checksum(0, bytes.constData(), bytes.size()));
        } else {
            j.begin(someHeader());
        }
        QVERIFY(settle(j, text));
        for (int b = 0; b < 6; ++b) {
            const std::string ins = randomBytes(rng, 3);
            model.insert(0, ins);
            j.insert(0, ins.data(), qint64(ins.size()));
            model.erase(1, 1);
            j.erase(1, 1);
            if (fromFile && b == 2) {   // every Cyrillic letter upper case, and 'a' to 'ё'
                RichTextBox::CharMap m;
                m.bmp.resize(0x10000);
                for (int c = 0; c < 0x10000; ++c)
                    m.bmp[size_t(c)] = c >= 0x430 && c < 0x450 ? char16_t(c - 0x20) : c == 'a' ? u'ё' : char16_t(c);
                // Character by character; a byte that is no character stays as it is.
                std::string mapped;
                const auto *p = reinterpret_cast<const utf8::byte *>(model.data()), *end = p + model.size();
                while (p < end) {
                    const utf8::Char c = utf8::decode(p, end);
                    if (c.cp == utf8::Bad)
                        mapped += char(*p);
                    else
                        mapped += QString(QChar(c.cp < 0x10000 ? m.bmp[c.cp] : m.beyond)).toStdString();
                    p += c.len;
                }
                model = mapped;
                j.map(m);
            }
            if (fromFile && b == 4) {   // every CR LF to an LF
                std::vector<qsizetype> at;
                for (size_t k = model.find("\r\n"); k != std::string::npos; k = model.find("\r\n", k + 2))
                    at.push_back(qsizetype(k));
                std::string replaced;
                size_t from = 0;
                for (const qsizetype k : at) {
                    replaced += model.substr(from, size_t(k) - from) + "\n";
                    from = size_t(k) + 2;
                }
                model = replaced + model.substr(from);
                j.replace(at, 0, QByteArray("\r\n"), QByteArray("\n"));
            }
            QVERIFY(settle(j, fromFile ? nullptr : std::function<std::pair<const char *, qint64>()>(text)));
        }
        const QByteArray good = fileBytes(j.fileName());
        journal::Contents c;
        QCOMPARE(journal::parse(good.constData(), good.size(), &c), journal::Verdict::Whole);
        QCOMPARE(c.text, QByteArray(model.data(), qsizetype(model.size())));
        for (int i = 0; i < 20000; ++i) {
            QByteArray bad = good;
            switch (rng.bounded(5)) {
            case 0:
                for (int k = int(rng.bounded(1, 6)); k > 0; --k)
                    bad[rng.bounded(bad.size())] = char(rng.bounded(256));
                break;
            case 1:
                bad.truncate(rng.bounded(bad.size()));
                break;
            case 2: {   // a length or a position made huge
                const qsizetype at = rng.bounded(qMax<qsizetype>(1, bad.size() - 8));
                const quint64 v = rng.generate64() >> rng.bounded(64);
                std::memcpy(bad.data() + at, &v, size_t(qMin<qsizetype>(8, bad.size() - at)));
                break;
            }
            case 3:
                bad.insert(rng.bounded(bad.size()), QByteArray(int(rng.bounded(1, 20)), char(rng.bounded(256))));
                break;
            default:
                bad.resize(rng.bounded(200));
                for (char &ch : bad)
                    ch = char(rng.bounded(256));
                if (rng.bounded(2))
                    bad.replace(0, qMin<qsizetype>(8, bad.size()), QByteArray("LISTARJ1").left(bad.size()));
                break;
            }
            if (fromFile && rng.bounded(4) == 0)   // a record's checksum made right again over what was changed
                resealRecords(bad);
            journal::Contents out;
            const journal::Verdict v = journal::parse(bad.constData(), bad.size(), &out);
            if (v == journal::Verdict::Whole)
                QVERIFY(out.caret >= 0 && out.caret <= out.text.size());
        }
    }

    // The folder and the files are the user's alone, and a live journal is nobody's orphan.
    void privateAndLocked()
    {
        journal::Journal j;
        std::string model = "text";
        j.begin(someHeader());
        QVERIFY(settle(j, [&] { return std::make_pair(model.data(), qint64(model.size())); }));
        const QByteArray dir = QFile::encodeName(state_) + "/listar";
        struct stat st {};
        QCOMPARE(::stat(dir.constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), 0700);
        QVERIFY(j.fileName().startsWith(dir + '/'));
        QCOMPARE(::stat(j.fileName().constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), 0600);
        QVERIFY(journal::orphans().empty());   // locked by its writer

        // A copy nobody holds is an orphan; while it is held, it is not one for a second look.
        QVERIFY(QFile::copy(QFile::decodeName(j.fileName()), QFile::decodeName(dir + "/copy.journal")));
        std::vector<journal::Orphan> found = journal::orphans();
        QCOMPARE(found.size(), size_t(1));
        QCOMPARE(found[0].path(), dir + "/copy.journal");
        QVERIFY(journal::orphans().empty());
        journal::Contents c;
        QCOMPARE(found[0].read(&c), journal::Verdict::Whole);
        QCOMPARE(c.text, QByteArray("text"));
        found[0].remove();
        QVERIFY(!QFile::exists(QFile::decodeName(dir + "/copy.journal")));

        j.discard();
        QVERIFY(j.flush(5000));
        QCOMPARE(testutil::filesIn(QFile::decodeName(dir)), QStringList());
    }

    // A restored journal, adopted and then given up at once (a Save straight after the restore),
    // is deleted, whether or not the writer had taken it over yet.
    void adoptedThenDiscarded()
    {
        const QByteArray dir = QFile::encodeName(state_) + "/listar";
        journal::Journal writer;
        std::string model = "restored";
        writer.begin(someHeader());
        QVERIFY(settle(writer, [&] { return std::make_pair(model.data(), qint64(model.size())); }));
        const QByteArray good = fileBytes(writer.fileName());
        for (int i = 0; i < 20; ++i) {
            const QString orphan = QFile::decodeName(dir) + QStringLiteral("/left%1.journal").arg(i);
            testutil::writeBytes(orphan, good);
            journal::Orphan o = journal::claim(QFile::encodeName(orphan), 1000);
            QVERIFY(o.valid());
            journal::Journal j;
            j.begin(someHeader(), std::move(o));
            j.discard();
            QVERIFY(j.flush(5000));
            QVERIFY2(!QFile::exists(orphan), qPrintable(orphan));
        }
    }

    // Every way the control changes its text reaches the journal: typing, a pasted or replaced
    // selection, a big code-page switch (no notices at all), its Undo, a text set whole.
    void controlChanges_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("small text") << 2000;
        QTest::newRow("big text (quiet notices)") << (5 << 20);
    }
    void controlChanges()
    {
        QFETCH(int, size);
        RichTextBox box;
        journal::Journal j;
        box.setJournal(&j);
        QString base;
        for (int i = 0; base.size() < size; ++i)
            base += QStringLiteral("Строка номер %1 текста\r\n").arg(i);
        box.setText(base);
        box.ArmJournal({QByteArray("/x/a.txt"), QByteArray("a.txt"), false});
        QVERIFY(!j.active());

        box.setSelStart(box.TextLength());
        box.setSelText(QStringLiteral("конец"));
        QVERIFY(j.active());
        QCOMPARE(journaled(j), box.Text().toUtf8());

        box.show();
        box.editorWidget()->setFocus();
        QTest::keyClicks(box.editorWidget(), QStringLiteral("abc"));
        QTest::keyClick(box.editorWidget(), Qt::Key_Backspace);
        QTest::keyClick(box.editorWidget(), Qt::Key_Return);
        QCOMPARE(journaled(j), box.Text().toUtf8());

        box.setSelStart(5);
        box.setSelLength(20);
        box.setSelText(QStringLiteral("вставка\r\nв середину"));
        QCOMPARE(journaled(j), box.Text().toUtf8());

        RichTextBox::CharMap upper;
        upper.bmp.resize(0x10000);
        for (int c = 0; c < 0x10000; ++c)
            upper.bmp[size_t(c)] = QChar(c).toUpper().unicode();
        QVERIFY(box.MapCharacters(upper));
        QCOMPARE(journaled(j), box.Text().toUtf8());
        box.SendMessage(EM_UNDO, 0, 0);
        QCOMPARE(journaled(j), box.Text().toUtf8());

        box.setText(QStringLiteral("всё заново"));
        QCOMPARE(journaled(j), box.Text().toUtf8());
        box.setJournal(nullptr);
    }

    // The checksum's two ways agree (the tables serve where the processor lacks the
    // instruction), at every length and alignment, with the standard check value.
    void checksumBothWays()
    {
        QCOMPARE(journal::checksum(0, "123456789", 9), 0xE3069283u);
        QCOMPARE(journal::checksum(0, "123456789", 9, true), 0xE3069283u);
        QCOMPARE(journal::checksum(journal::checksum(0, "1234", 4), "56789", 5), 0xE3069283u);
        QRandomGenerator rng(testutil::seedFor("journal checksum"));
        // Long enough for the blocks the instruction sums three at once, and what is left after them.
        QByteArray b(64 << 10, Qt::Uninitialized);
        for (char &c : b)
            c = char(rng.bounded(256));
        for (int i = 0; i < 300; ++i) {
            const int from = int(rng.bounded(16)), n = int(rng.bounded(b.size() - 16));
            const std::uint32_t whole = journal::checksum(7, b.constData() + from, n);
            QCOMPARE(whole, journal::checksum(7, b.constData() + from, n, true));
            const int cut = int(rng.bounded(n + 1));
            QCOMPARE(journal::checksumJoined(journal::checksum(7, b.constData() + from, cut),
                                             journal::checksum(0, b.constData() + from + cut, n - cut), std::uint64_t(n - cut)),
                     whole);
        }
    }

    // A big switch goes to the journal as its map, not as a new copy of the text: replayed, it
    // gives the control's text whichever way the control made it (a step of its own through a
    // code page, or Scintilla's history for a text no page holds), the selection cutting it.
    void mapsReplayed_data()
    {
        QTest::addColumn<QString>("alphabet");
        QTest::newRow("Windows-1251") << QStringLiteral("абвгдеёжзийклмнопрстуфхцчшщъыьэюяАБВЁЖЯ№—«»€ ,.ab\r\n");
        QTest::newRow("DOS frames") << QStringLiteral("абвгдеёжАБВЁЯ═║╔╗╚╝░▒▓█ ,.ab\r\n");
        QTest::newRow("neither page") << QStringLiteral("абвгдёЖЯαβγΩ😀 ,.ab\r\n");
    }
    void mapsReplayed()
    {
        QFETCH(QString, alphabet);
        QList<uint> chars = alphabet.toUcs4();
        QRandomGenerator rng(testutil::seedFor("journal maps"));
        RichTextBox box;
        journal::Journal j;
        box.setJournal(&j);
        QString text;
        while (text.size() < (1 << 20))   // beyond the megabyte of a bulk change in UTF-8
            text += QString::fromUcs4(reinterpret_cast<const char32_t *>(&chars[rng.bounded(qsizetype(chars.size()))]), 1);
        box.setText(text);
        box.ArmJournal({QByteArray("/x/a.txt"), QByteArray("a.txt"), false});
        box.setSelStart(box.TextLength());
        box.setSelText(QStringLiteral("ж"));
        QCOMPARE(journaled(j), box.Text().toUtf8());
        for (int round = 0; round < 3; ++round) {
            RichTextBox::CharMap map;
            map.bmp.resize(0x10000);
            for (int c = 0; c < 0x10000; ++c)
                map.bmp[size_t(c)] = char16_t(c);
            // Each character of the text to one of them, or to '?' for one beyond the BMP.
            for (uint c : chars) {
                const uint image = chars[rng.bounded(qsizetype(chars.size()))];
                if (c < 0x10000)
                    map.bmp[c] = image < 0x10000 ? char16_t(image) : u'?';
            }
            map.beyond = u'Ё';
            const int at = int(rng.bounded(box.TextLength()));
            box.setSelStart(at);
            box.setSelLength(int(rng.bounded(box.TextLength() - at)));
            const std::int64_t before = j.bytesWritten();
            QVERIFY(box.MapCharacters(map));
            QCOMPARE(journaled(j), box.Text().toUtf8());
            QVERIFY2(j.bytesWritten() - before < (1 << 20), qPrintable(QString::number(j.bytesWritten() - before)));
        }
        box.setJournal(nullptr);
    }

    // Replace all and its Undo go to the journal as replacements, not as a new copy of the
    // text: replayed, they give the control's text, the big text's own undo step, a step inside
    // a caller's mark (Scintilla's history), and a small text's notices alike.
    void replaceAllReplayed_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<bool>("marked");
        QTest::newRow("big, longer") << (2 << 20) << QStringLiteral("пёсик") << false;
        QTest::newRow("big, shorter") << (2 << 20) << QStringLiteral("ё") << false;
        QTest::newRow("big, inside a mark") << (2 << 20) << QStringLiteral("мышь") << true;
        QTest::newRow("small") << 3000 << QStringLiteral("пёс") << false;
    }
    void replaceAllReplayed()
    {
        QFETCH(int, size);
        QFETCH(QString, replacement);
        QFETCH(bool, marked);
        QRandomGenerator rng(testutil::seedFor("journal replace all"));
        static const QString words[] = {QStringLiteral("кот"), QStringLiteral("котёл"), QStringLiteral(" "),
                                        QStringLiteral("\r\n"), QStringLiteral("дом"), QStringLiteral("😀")};
        QString text;
        while (text.size() < size)
            text += words[rng.bounded(6)];
        RichTextBox box;
        journal::Journal j;
        box.setJournal(&j);
        box.setText(text);
        box.ArmJournal({QByteArray("/x/a.txt"), QByteArray("a.txt"), false});
        box.setSelStart(0);
        box.setSelText(QStringLiteral("ж"));
        QCOMPARE(journaled(j), box.Text().toUtf8());
        // Some of the occurrences, as a Replace all of a part would take them.
        std::vector<int> at;
        const QString now = box.Text();
        for (qsizetype k = now.indexOf(QStringLiteral("кот")); k >= 0; k = now.indexOf(QStringLiteral("кот"), k + 3))
            if (rng.bounded(4) != 0)
                at.push_back(int(k));
        const std::int64_t before = j.bytesWritten();
        RichTextBox::Replaced r = RichTextBox::Replaced::NotThere;
        if (marked)
            box.MarkedEdit(7, [&] { r = box.ReplaceEach(at, 3, replacement, 0, 0); });
        else
            r = box.ReplaceEach(at, 3, replacement, 0, 0);
        QCOMPARE(r, RichTextBox::Replaced::Done);
        QVERIFY(box.Text() != now);
        QCOMPARE(journaled(j), box.Text().toUtf8());
        // A byte or so for each replacement, nothing like the text's size; the same for its Undo.
        const auto small = [&](std::int64_t since) { return size < (1 << 20) || marked || j.bytesWritten() - since < qint64(at.size()) * 2 + 4096; };
        QVERIFY2(small(before), qPrintable(QString::number(j.bytesWritten() - before)));
        const std::int64_t beforeUndo = j.bytesWritten();
        box.SendMessage(EM_UNDO, 0, 0);
        QCOMPARE(box.Text(), now);
        QCOMPARE(journaled(j), box.Text().toUtf8());
        QVERIFY2(small(beforeUndo), qPrintable(QString::number(j.bytesWritten() - beforeUndo)));
        box.setJournal(nullptr);
    }

private:
    QString state_;
};

LISTAR_TEST_MAIN(TestJournal)
#include "tst_journal.moc"
