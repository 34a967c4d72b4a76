// The journal of unsaved changes under load, in one run: typing key by key at the end of a
// 100 MB text with the journal and without it, in alternating rounds; the code-page switch of
// the whole text with it and without; the bytes the journal writes per byte typed, in a burst
// and at a typist's pace; the time from the last key to the journal being on disk; and Replace
// all of 200,000 words with it and without.
#include "find/findengine.h"
#include "platform/control/richtextbox.h"
#include "platform/desktop/application.h"
#include "platform/files/journal.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include <time.h>
#include <unistd.h>

namespace {

QString lines(qsizetype utf8Bytes)
{
    const QString line = QStringLiteral("Съешь же ещё этих мягких французских булок да выпей чаю.\r\n");
    const qsizetype per = line.toUtf8().size();
    return line.repeated(qMax<qsizetype>(1, utf8Bytes / per));
}

void key(RichTextBox &box)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("ж"));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("ж"));
    QCoreApplication::sendEvent(box.editorWidget(), &press);
    QCoreApplication::sendEvent(box.editorWidget(), &release);
    QApplication::processEvents();
}

// The CPU time of the calling thread, in microseconds: other programs' load does not count.
double threadCpuUs()
{
    timespec ts {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

// The CPU time of every thread of the process, the journal's writer included.
double processCpuUs()
{
    timespec ts {};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

// Microseconds a key at the end of the text, each key followed by a repaint and a read of the
// caret's position, as bench/control types; *cpu: the thread's CPU time a key.
double typing(RichTextBox &box, int keys, double *cpu)
{
    box.setSelStart(box.TextLength());
    QApplication::processEvents();
    QElapsedTimer t;
    t.start();
    const double c0 = threadCpuUs();
    long sum = 0;
    for (int i = 0; i < keys; ++i) {
        key(box);
        sum += box.SelStart();
    }
    *cpu = (threadCpuUs() - c0) / keys;
    if (sum == 42)
        std::printf("?\n");
    return double(t.nsecsElapsed()) / 1000.0 / keys;
}

// Runs events until the journal holds every change given to it, and the system has written
// back what it wrote, so that the next timing does not share the disk with it.
void settle(journal::Journal &j)
{
    while (!j.flush(5))
        QApplication::processEvents();
    ::sync();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// An operation's CPU time with the journal and without it, alternating: the calling thread's,
// and every thread's until the journal is durable.
struct Costs {
    std::vector<double> thread[2], all[2];   // [0] without the journal, [1] with it
    void print(const char *what) const
    {
        const auto best = [](const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); };
        std::printf("%s (CPU time): %.0f ms with the journal = %.3f x without it (%.0f ms), best %.3f x\n", what,
                    median(thread[1]), median(thread[1]) / median(thread[0]), median(thread[0]),
                    best(thread[1]) / best(thread[0]));
        std::printf("  all threads until the journal is durable: %.0f ms = %.3f x without it (%.0f ms)\n",
                    median(all[1]), median(all[1]) / median(all[0]), median(all[0]));
    }
};

Costs alternate(RichTextBox &box, journal::Journal &j, const journal::Naming &naming, int rounds,
                const std::function<void()> &op)
{
    Costs c;
    for (int r = 0; r < rounds; ++r) {
        for (const int journaled : {0, 1}) {
            box.setJournal(journaled ? &j : nullptr);
            if (journaled) {
                box.StartJournal(naming);
                settle(j);
            }
            const double c0 = threadCpuUs(), p0 = processCpuUs();
            op();
            c.thread[journaled].push_back((threadCpuUs() - c0) / 1e3);
            if (journaled)
                settle(j);
            c.all[journaled].push_back((processCpuUs() - p0) / 1e3);
        }
    }
    return c;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir state;   // never the user's journals
    qputenv("XDG_STATE_HOME", state.path().toLocal8Bit());
    QApplication app(argc, argv);
    platform::initApplication(app);
    const int keys = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int rounds = 6;

    RichTextBox box;
    box.resize(800, 600);
    box.show();
    box.setText(lines(100 << 20));
    box.setSelStart(box.TextLength());
    journal::Journal j;
    const journal::Naming naming{QByteArray("/nowhere/bench.txt"), QByteArray("bench.txt"), false};

    // Short rounds in the order ABBA, so that the machine's other load falls on both alike. The
    // journal stays the same one throughout: detached, it simply misses those keys.
    box.setJournal(&j);
    box.StartJournal(naming);
    settle(j);   // the snapshot is on disk before the typing is timed
    std::vector<double> without, with, cpuWithout, cpuWith;
    std::int64_t typedBytes = 0, journalBytes = 0;
    for (int r = 0; r < 4 * rounds; ++r) {
        const bool journaled = (r % 4 == 1 || r % 4 == 2);
        box.setJournal(journaled ? &j : nullptr);
        const std::int64_t before = j.bytesWritten();
        double cpu = 0;
        (journaled ? with : without).push_back(typing(box, keys / 4, &cpu));
        (journaled ? cpuWith : cpuWithout).push_back(cpu);
        if (journaled) {
            settle(j);
            journalBytes += j.bytesWritten() - before;
            typedBytes += 2 * (keys / 4);   // "ж" is two bytes of UTF-8
        }
    }
    box.setJournal(&j);
    const double a = median(without), b = median(with);
    const double bestA = *std::min_element(without.begin(), without.end());
    const double bestB = *std::min_element(with.begin(), with.end());
    std::printf("typing at the end of 100 MB: %.1f us a key with the journal = %.3f x without it (%.1f us), "
                "best rounds %.3f x; target at most 1.10 x\n", b, b / a, a, bestB / bestA);
    std::printf("  the same in the thread's CPU time: %.1f us a key = %.3f x (%.1f us)\n", median(cpuWith),
                median(cpuWith) / median(cpuWithout), median(cpuWithout));
    std::printf("journal bytes written per byte typed, keys as fast as they come: %.2f\n",
                double(journalBytes) / double(typedBytes));
    // What the journal itself adds to a key on the typing thread, alone: the check for a copy
    // under way, the edit recorded, its hand-over to the writer.
    {
        const int calls = 200000;
        const double c0 = threadCpuUs();
        const qint64 end = box.TextLength();
        for (int i = 0; i < calls; ++i) {
            j.holdChanges();
            j.insert(end + 2 * i, "\xd0\xb6", 2);
            j.submit();
        }
        const double own = (threadCpuUs() - c0) / calls;
        std::printf("  the journal's own work a key on the typing thread: %.2f us = %.5f x a key's typing\n", own,
                    own / median(cpuWithout));
        box.StartJournal(naming);   // those edits were never the text's
        settle(j);
    }

    // A typist's pace: a key every 50 ms; each key's time until the writer has synced it.
    std::vector<double> latency;
    const std::int64_t paceBefore = j.bytesWritten();
    const int paced = 40;
    for (int i = 0; i < paced; ++i) {
        key(box);
        const std::uint64_t want = j.given();
        QElapsedTimer t;
        t.start();
        while (j.durable() < want) {
            QApplication::processEvents();
            QThread::usleep(200);
        }
        latency.push_back(t.nsecsElapsed() / 1e6);
        QThread::msleep(50);
    }
    const double worst = *std::max_element(latency.begin(), latency.end());
    std::printf("journal bytes written per byte typed, a key every 50 ms: %.2f\n",
                double(j.bytesWritten() - paceBefore) / (2.0 * paced));
    std::printf("last key to durable: median %.0f ms = %.2f x the 1 s promise, worst %.0f ms = %.2f x\n",
                median(latency), median(latency) / 1000.0, worst, worst / 1000.0);

    // The code-page switch there and back, with the journal and without, alternating.
    RichTextBox::CharMap upper, lower;
    upper.bmp.resize(0x10000);
    lower.bmp.resize(0x10000);
    for (int c = 0; c < 0x10000; ++c) {
        upper.bmp[size_t(c)] = QChar(c).toUpper().unicode();
        lower.bmp[size_t(c)] = QChar(c).toLower().unicode();
    }
    int switches = 0;
    alternate(box, j, naming, rounds, [&] { box.MapCharacters(switches++ % 2 ? lower : upper); })
        .print("code-page switch of 100 MB");

    // Replace all, whole words, 125,000 occurrences in 10 MB, back and forth.
    box.setJournal(nullptr);
    QString text;
    while (text.size() < (5 << 20))
        text += QStringLiteral("да выпей чаю кот съешь этих мягких булок\r\n");
    box.setText(text);
    QString from = QStringLiteral("кот"), to = QStringLiteral("кошка");
    FindEngine engine(&box, {[&] { return from; }, [&] { return to; }, [] { return true; }, [] { return true; },
                             [] {}});
    const QByteArray what = "Replace all, whole words, 10 MB, " + QByteArray::number(text.count(QStringLiteral("кот")))
                            + " occurrences";
    alternate(box, j, naming, rounds, [&] {
        box.setSelStart(0);
        engine.ReplaceAll();
        std::swap(from, to);
    }).print(what.constData());
    box.setJournal(nullptr);
    j.discard();
    return 0;
}
