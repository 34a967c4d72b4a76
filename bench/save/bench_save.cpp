// Saving a 100 MB document through the window's Save, as a ratio to cp of a file of that size.
#include "app/form1.h"
#include "platform/application.h"
#include "platform/codepage.h"
#include "platform/richtextbox.h"
#include "platform/windowservices.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>
#include <cstdio>
#include <cstdlib>

namespace {

// One line of Russian prose repeated, CR LF lines of about 70 characters (Windows-1251).
QByteArray repeatedBlock()
{
    const QString line = QStringLiteral("Съешь же ещё этих мягких французских булок, да выпей чаю. 0123456789\r\n");
    const QByteArray bytes = codepage::toAnsi(line);
    QByteArray block;
    while (block.size() < (1 << 20))
        block += bytes;
    return block;
}

// Russian prose as people write it: words of a large vocabulary drawn as in real text (the
// r-th most frequent about 1/r as often as the first), capitals, punctuation, digits, CR LF
// lines of about 70 characters (Windows-1251).
QByteArray proseBlock()
{
    static const char *syl[] = {"ка", "ро", "ми", "ту", "ле", "ны", "зо", "пра", "сти", "во", "де", "лу",
                                "жа", "ше", "гри", "бо", "чи", "фе", "щё", "ём", "ви", "та", "ну", "скр",
                                "эх", "юр", "ять", "ций", "ого", "ый"};
    std::mt19937 rng(1251);
    std::uniform_int_distribution<int> len(1, 3), pick(0, int(std::size(syl)) - 1), small(0, 99);
    std::vector<QString> words;
    for (int i = 0; i < 30000; ++i) {
        QString w;
        for (int n = len(rng), k = 0; k <= n; ++k)
            w += QString::fromUtf8(syl[pick(rng)]);
        words.push_back(w);
    }
    std::uniform_real_distribution<double> u(0, std::log(double(words.size()) + 1));
    QString text;
    bool capital = true;
    while (text.size() < (8 << 20)) {
        int column = 0;
        while (column < 68) {
            QString w = small(rng) < 3 ? QString::number(small(rng) * 37) : words[std::min(words.size() - 1, size_t(std::exp(u(rng))) - 1)];
            if (capital)
                w[0] = w[0].toUpper();
            capital = false;
            const int mark = small(rng);
            if (mark < 8)
                w += QLatin1Char(',');
            else if (mark < 13) {
                w += QLatin1Char('.');
                capital = true;
            } else if (mark == 13)
                w += QStringLiteral(" —");
            text += w;
            column += int(w.size());
            if (column < 68) {
                text += QLatin1Char(' ');
                ++column;
            }
        }
        text += QStringLiteral("\r\n");
    }
    return codepage::toAnsi(text);
}

bool makeText(const QString &path, qint64 size, const QByteArray &block)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    for (qint64 written = 0; written < size;) {
        const qint64 n = std::min<qint64>(block.size(), size - written);
        if (f.write(block.constData(), n) != n)
            return false;
        written += n;
    }
    return f.flush();
}

double msOf(const std::function<bool()> &fn, bool *ok)
{
    QElapsedTimer t;
    t.start();
    *ok = fn() && *ok;
    return double(t.nsecsElapsed()) / 1e6;
}

// Save timed through the window, best of `runs`; and the same after an Undo.
struct Figures { double cp = 1e300, cpSync = 1e300, save = 1e300, afterUndo = 1e300, check = 1e300, write = 1e300; };

bool measure(const QString &source, const QString &dir, int runs, Figures &f)
{
    const QString doc = dir + QStringLiteral("/save-doc.txt"), copy = dir + QStringLiteral("/save-cp.txt");
    QFile::remove(doc);
    if (!QFile::copy(source, doc))
        return false;

    ws::setCommandLine({doc});
    Form1 form;
    form.Form_Load();
    if (form.Text1->TextLength() == 0)
        return false;

    bool ok = true;
    for (int i = 0; i < runs; ++i) {
        QFile::remove(copy);
        f.cp = std::min(f.cp, msOf([&] { return QProcess::execute(QStringLiteral("cp"), {source, copy}) == 0; }, &ok));
        // A save also waits for the disk before it replaces the file; cp does not.
        QFile::remove(copy);
        f.cpSync = std::min(f.cpSync, msOf([&] {
            return QProcess::execute(QStringLiteral("cp"), {source, copy}) == 0
                   && QProcess::execute(QStringLiteral("sync"), {copy}) == 0;
        }, &ok));
        // One edit, so that Save has something to write.
        form.Text1->setSelStart(0);
        form.Text1->setSelText(QStringLiteral("Ж"));
        f.save = std::min(f.save, msOf([&] { form.menu13_Click(); return !form.Modified(); }, &ok));
        f.check = std::min(f.check, msOf([&] { return !form.Text1->HasUnencodable(); }, &ok));
        f.write = std::min(f.write, msOf([&] { return form.Text1->SaveFile(doc, 1) == 0; }, &ok));
        // Two edits and the Undo of the second: still something to save.
        form.Text1->setSelStart(0);
        form.Text1->setSelText(QStringLiteral("Ж"));
        form.Text1->setSelStart(1);
        form.Text1->setSelText(QStringLiteral("Ы"));
        form.Text1->SendMessage(EM_UNDO, 0, 0);
        f.afterUndo = std::min(f.afterUndo, msOf([&] { form.menu13_Click(); return !form.Modified(); }, &ok));
    }
    QFile::remove(copy);
    return ok;
}

void print(const char *what, int runs, const Figures &f)
{
    std::printf("save of a 100 MB document, %s: %.2f x cp (save %.0f ms, cp %.0f ms; best of %d)\n", what,
                f.save / f.cp, f.save, f.cp, runs);
    std::printf("  %.2f x cp followed by sync of the copy (%.0f ms)\n", f.save / f.cpSync, f.cpSync);
    std::printf("  after an Undo: %.2f x cp followed by sync (save %.0f ms)\n", f.afterUndo / f.cpSync, f.afterUndo);
    std::printf("  of which the check for characters Windows-1251 lacks: %.0f ms, SaveFile: %.0f ms\n", f.check,
                f.write);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::initApplication(app);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const qint64 size = 100LL * 1000 * 1000;

    const QString dir = QDir::tempPath() + QStringLiteral("/listar-bench");
    QDir().mkpath(dir);
    const QString repeated = dir + QStringLiteral("/save-100mb.txt"), prose = dir + QStringLiteral("/save-prose-100mb.txt");
    if ((QFileInfo(repeated).size() != size && !makeText(repeated, size, repeatedBlock()))
        || (QFileInfo(prose).size() != size && !makeText(prose, size, proseBlock()))) {
        std::fprintf(stderr, "cannot write the texts under %s\n", qPrintable(dir));
        return 1;
    }
    Figures r, p;
    if (!measure(repeated, dir, runs, r) || !measure(prose, dir, runs, p)) {
        std::fprintf(stderr, "a save or a copy failed\n");
        return 1;
    }
    print("one line repeated", runs, r);
    print("Russian prose", runs, p);
    return 0;
}
