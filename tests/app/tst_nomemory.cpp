// No memory for an action: a load, a paint, a code-page switch or a save that cannot have the
// memory it needs leaves the document and the file as they were, with a message, and the
// program goes on. Each case runs in a child whose address space is capped just above what it
// uses, so that the action's big allocations fail.
#include "testutil.h"
#include "childrun.h"
#include "docfixture.h"

#include "app/form1.h"
#include "platform/control/richtextbox.h"
#include "platform/files/journal.h"
#include "platform/desktop/windowservices.h"

#include <QAction>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QScopeGuard>

#include <cstdlib>
#include <functional>
#include <optional>

#include <sys/resource.h>

using namespace docfixture;
using testutil::BoxAnswerer;

namespace {

// The process's address space now, in bytes.
qint64 addressSpace()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmSize:"))
            return line.mid(7).trimmed().split(' ').value(0).toLongLong() * 1024;
    return 0;
}

// Caps the address space at what the process has now and `more` bytes; back to none when it goes.
class AddressSpaceCap {
public:
    explicit AddressSpaceCap(qint64 more)
    {
        ::getrlimit(RLIMIT_AS, &old_);
        rlimit rl = old_;
        rl.rlim_cur = rlim_t(addressSpace() + more);
        ok_ = addressSpace() > 0 && ::setrlimit(RLIMIT_AS, &rl) == 0;
    }
    ~AddressSpaceCap() { ::setrlimit(RLIMIT_AS, &old_); }
    bool ok() const { return ok_; }

private:
    rlimit old_{};
    bool ok_ = false;
};

// Calls fn with the receiver of every event the application delivers while it lives.
class EventSpy : public QObject {
public:
    explicit EventSpy(std::function<void(QObject *)> fn) : fn_(std::move(fn)) { qApp->installEventFilter(this); }
    ~EventSpy() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject *o, QEvent *) override
    {
        fn_(o);
        return false;
    }

private:
    std::function<void(QObject *)> fn_;
};

// A file of NULs (a hole: nothing to write) on one line.
void writeHole(const QString &path, qint64 bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QVERIFY(f.resize(bytes));
}

// This case, and its row if it has one, as childrun names it (not used where the cases skip).
[[maybe_unused]] QString caseName()
{
    const QString tag = QString::fromUtf8(QTest::currentDataTag());
    return QString::fromUtf8(QTest::currentTestFunction()) + (tag.isEmpty() ? QString() : QLatin1Char(':') + tag);
}

const QString NoMemoryToOpen = QStringLiteral("Недостаточно памяти, чтобы открыть файл.");

} // namespace

// Runs the case again in a child (the cap would hold this process too), and returns.
#if defined(__SANITIZE_ADDRESS__)
#define IN_CHILD() QSKIP("the address sanitizer reserves more address space than any cap leaves")
#else
#define IN_CHILD()                                                                                         \
    do {                                                                                                   \
        if (!childrun::inChild()) {                                                                        \
            QCOMPARE(childrun::run(caseName(), {}), 0);                                                    \
            return;                                                                                        \
        }                                                                                                  \
    } while (0)
#endif

class TestNoMemory : public QObject {
    Q_OBJECT
private slots:
    // The new document finds no memory: the old one stays, unchanged and still editable.
    void loadKeepsTheDocument()
    {
        IN_CHILD();
        const QString dir = testutil::tempDir();
        writeBytes(dir + QStringLiteral("/a.txt"), ansi(QStringLiteral("первый")));
        auto f = startWith(dir + QStringLiteral("/a.txt"));
        const QString big = dir + QStringLiteral("/big.txt");
        writeHole(big, qint64(200) << 20);
        {
            BoxAnswerer boxes({QStringLiteral("ОК")});
            const AddressSpaceCap cap(qint64(64) << 20);
            QVERIFY(cap.ok());
            f->Text1_OLEDragDrop({big});
            QCOMPARE(boxes.count(), 1);
            QCOMPARE(boxes.at(0).text, NoMemoryToOpen);
        }
        QCOMPARE(f->Text1->Text(), QStringLiteral("первый"));
        QCOMPARE(f->Caption(), QStringLiteral("a.txt - Листарь"));
        append(*f, QStringLiteral(" правка"));
        f->menu13_Click();
        QCOMPARE(readBytes(dir + QStringLiteral("/a.txt")), ansi(QStringLiteral("первый правка")));
    }

    // A line too long to lay out in the memory left: the paint is given up with one message,
    // the text stays whole and can be saved.
    void paintOfAHugeLine()
    {
        IN_CHILD();
        const QString dir = testutil::tempDir(), path = dir + QStringLiteral("/line.txt");
        writeHole(path, qint64(64) << 20);
        auto f = startWith(path);
        QCOMPARE(f->Text1->TextLength(), 64 << 20);
        BoxAnswerer boxes({QStringLiteral("ОК")});
        {
            const AddressSpaceCap cap(qint64(128) << 20);
            QVERIFY(cap.ok());
            f->show();
            f->Text1->editorWidget()->repaint();
            QTRY_COMPARE(boxes.count(), 1);
            f->Text1->editorWidget()->repaint();   // no second message for the same text
            QTest::qWait(50);
        }
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(boxes.at(0).text, QStringLiteral("Недостаточно памяти для этого действия."));
        QCOMPARE(f->Text1->TextLength(), 64 << 20);
        f->Text1->setSelStart(0);
        f->Text1->setSelText(QStringLiteral("x"));
        f->menu13_Click();
        QCOMPARE(QFileInfo(path).size(), (qint64(64) << 20) + 1);
    }

    // The DOS reading of a big text of capitals (44 MB of UTF-8, whose frames under the DOS
    // reading take 64 MB) without room for the old text's copy, or with room for it and none for
    // the new text: the text and its reading stay as they were.
    void switchKeepsTheText_data()
    {
        QTest::addColumn<int>("megabytes");   // the address space left
        QTest::newRow("no room for the old text's copy") << 30;
        QTest::newRow("room for the copy, none for the new text") << 80;
    }
    void switchKeepsTheText()
    {
        IN_CHILD();
        QFETCH(int, megabytes);
        const QString path = testutil::tempDir() + QStringLiteral("/text.txt");
        writeBytes(path, ansi(QStringLiteral("СТРОКА РУССКОГО ТЕКСТА\r\n")).repeated(1 << 20));
        auto f = startWith(path);
        // The load showed the window; the switch is looked at here, not its paints under the cap
        // (Qt's raster engine waits forever for a thread it cannot start).
        f->hide();
        const QString before = f->Text1->Text();
        {
            BoxAnswerer boxes({QStringLiteral("ОК")});
            const AddressSpaceCap cap(qint64(megabytes) << 20);
            QVERIFY(cap.ok());
            f->menu32_Click();
            QCOMPARE(boxes.count(), 1);
            QCOMPARE(boxes.at(0).text, QStringLiteral("Недостаточно памяти, чтобы преобразовать текст."));
        }
        QVERIFY(f->menu31->isChecked() && !f->menu32->isChecked());
        QVERIFY(f->Text1->Text() == before);
        QVERIFY(!f->Modified());
        f->menu32_Click();   // with the memory back, it converts
        QVERIFY(f->Text1->Text() == f->ToAnsi(before));
    }

    // A save that finds no memory for its buffer writes nothing and says so.
    void saveKeepsTheFile()
    {
        IN_CHILD();
        const QString dir = testutil::tempDir(), path = dir + QStringLiteral("/a.txt");
        writeBytes(path, "old");
        auto f = startWith(path);
        f->hide();   // as above: no paints under the cap
        append(*f, QStringLiteral(" new"));
        {
            BoxAnswerer boxes({QStringLiteral("ОК")});
            // The cap is for the save: the box that reports its failure needs more than it
            // leaves, so it goes once the box comes into being.
            std::optional<AddressSpaceCap> cap(std::in_place, qint64(256) << 10);
            QVERIFY(cap->ok());
            // Free blocks the heap already holds (the journal's copy of the file leaves some)
            // would serve the save's buffer under any cap: they are taken first.
            std::vector<void *> held;
            while (void *p = std::malloc(512 << 10))
                held.push_back(p);
            const auto release = [&] {
                for (void *p : held)
                    std::free(p);
                held.clear();
                cap.reset();
            };
            const auto released = qScopeGuard(release);
            const EventSpy lift([&](QObject *o) {
                if (cap && qobject_cast<QMessageBox *>(o))
                    release();
            });
            f->menu13_Click();
            QCOMPARE(boxes.count(), 1);
            QCOMPARE(boxes.at(0).text, QStringLiteral("Не удается сохранить файл ") + path + QStringLiteral(".") + CRLF + CRLF
                                           + ws::systemErrorText(ENOMEM));
        }
        QCOMPARE(readBytes(path), QByteArray("old"));
        QCOMPARE(filesIn(dir), QStringList{QStringLiteral("a.txt")});
        QVERIFY(f->Modified());
        f->menu13_Click();
        QCOMPARE(readBytes(path), QByteArray("old new"));
    }

    // The journal's writer finds no memory for a batch: it lives on, and once there is memory
    // again it writes the text as it then stands.
    void journalWriterLivesOn()
    {
        IN_CHILD();
        journal::Journal j;
        std::string text = "начало ";
        j.begin(journal::Header());
        const auto settle = [&](int ms) {
            QElapsedTimer t;
            t.start();
            while (t.elapsed() < ms) {
                QCoreApplication::processEvents();
                if (j.wantsText())
                    j.lend(text.data(), qint64(text.size()));
                if (j.flush(25))
                    return true;
            }
            return false;
        };
        QVERIFY(settle(10000));
        // More than a thread's heap holds: the writer's record of it needs a mapping of its own.
        const std::string big(size_t(70) << 20, 'x');
        j.insert(qint64(text.size()), big.data(), qint64(big.size()));
        text += big;
        {
            const AddressSpaceCap cap(qint64(256) << 10);
            QVERIFY(cap.ok());
            j.submit();
            QTest::qWait(600);   // the batch is gathered for 200 ms, then its record fails
        }
        QVERIFY(settle(20000));
        journal::Contents c;
        const QByteArray b = readBytes(QString::fromLocal8Bit(j.fileName()));
        QCOMPARE(journal::parse(b.constData(), b.size(), &c), journal::Verdict::Whole);
        QVERIFY(c.text == QByteArray::fromStdString(text));
        j.discard();
    }
};

LISTAR_TEST_MAIN(TestNoMemory)
#include "tst_nomemory.moc"
