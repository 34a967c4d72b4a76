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
#include <cstdio>
#include <cstdlib>

namespace {

// Russian prose in Windows-1251, CR LF lines of about 70 characters.
bool makeText(const QString &path, qint64 size)
{
    const QString line = QStringLiteral("Съешь же ещё этих мягких французских булок, да выпей чаю. 0123456789\r\n");
    const QByteArray bytes = codepage::toAnsi(line);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray block;
    while (block.size() < (1 << 20))
        block += bytes;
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
    const QString source = dir + QStringLiteral("/save-100mb.txt");
    if (QFileInfo(source).size() != size && !makeText(source, size)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(source));
        return 1;
    }
    const QString doc = dir + QStringLiteral("/save-doc.txt"), copy = dir + QStringLiteral("/save-cp.txt");
    QFile::remove(doc);
    if (!QFile::copy(source, doc))
        return 1;

    ws::setCommandLine({doc});
    Form1 form;
    form.Form_Load();
    if (form.Text1->TextLength() == 0)
        return 1;

    bool ok = true;
    double cp = 1e300, cpSync = 1e300, save = 1e300, check = 1e300, write = 1e300;
    for (int i = 0; i < runs; ++i) {
        QFile::remove(copy);
        cp = std::min(cp, msOf([&] { return QProcess::execute(QStringLiteral("cp"), {source, copy}) == 0; }, &ok));
        // A save also waits for the disk before it replaces the file; cp does not.
        QFile::remove(copy);
        cpSync = std::min(cpSync, msOf([&] {
            return QProcess::execute(QStringLiteral("cp"), {source, copy}) == 0
                   && QProcess::execute(QStringLiteral("sync"), {copy}) == 0;
        }, &ok));
        // One edit, so that Save has something to write.
        form.Text1->setSelStart(0);
        form.Text1->setSelText(QStringLiteral("Ж"));
        save = std::min(save, msOf([&] { form.menu13_Click(); return !form.Modified(); }, &ok));
        check = std::min(check, msOf([&] { return !form.Text1->HasUnencodable(); }, &ok));
        write = std::min(write, msOf([&] { return form.Text1->SaveFile(doc, 1) == 0; }, &ok));
    }
    QFile::remove(copy);
    if (!ok) {
        std::fprintf(stderr, "a save or a copy failed\n");
        return 1;
    }
    std::printf("save of a 100 MB document: %.2f x cp (save %.0f ms, cp %.0f ms; best of %d)\n", save / cp, save,
                cp, runs);
    std::printf("  %.2f x cp followed by sync of the copy (%.0f ms)\n", save / cpSync, cpSync);
    std::printf("  of which the check for characters Windows-1251 lacks: %.0f ms, SaveFile: %.0f ms\n", check, write);
    return 0;
}
