// Replace all and a Find next cycle on big texts, against sed and grep on the same bytes.
#include "app/form1.h"
#include "find/findengine.h"
#include "platform/desktop/application.h"
#include "platform/text/codepage.h"
#include "platform/control/richtextbox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <cstdlib>

namespace {

// Russian prose-like lines of about 70 characters, CR LF, from a fixed word list.
QString prose(qsizetype utf8Bytes, const QString &avoid)
{
    const QStringList words = QString::fromUtf8(
        "съешь же ещё этих мягких французских булок да выпей чаю широкая электрификация южных "
        "губерний даст мощный толчок подъёму сельского хозяйства в чащах юга жил бы цитрус да "
        "но фальшивый экземпляр ёж Москва Россия Ёлка ПРИВЕТ мир 2026 год, точка.").split(u' ');
    QString s;
    quint32 x = 12345;
    qsizetype bytes = 0, line = 0;
    while (bytes < utf8Bytes) {
        x = x * 1103515245u + 12345u;
        const QString &w = words.at(int((x >> 16) % words.size()));
        if (!avoid.isEmpty() && w.contains(avoid, Qt::CaseInsensitive))
            continue;
        s += w;
        line += w.size() + 1;
        bytes += w.toUtf8().size() + 1;
        if (line > 70) {
            s += QStringLiteral("\r\n");
            bytes += 1;
            line = 0;
        } else {
            s += u' ';
        }
    }
    return s;
}

double runTool(const QString &program, const QStringList &args, const QString &out = QString())
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    p.setProcessEnvironment(env);
    if (!out.isEmpty())
        p.setStandardOutputFile(out);
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    if (!p.waitForFinished(600000))
        return -1;
    return t.nsecsElapsed() / 1e9;
}

long statusKb(const char *key)
{
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind(key, 0) == 0)
            return std::atol(line.c_str() + std::strlen(key));
    return 0;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush();
}

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    QApplication app(argc, argv);
    platform::initApplication(app);
    QTemporaryDir dir;
    Form1 form;
    form.show();
    RichTextBox *ed = form.Text1;

    // ---- Replace all: 50 MB, 1,000,000 occurrences (fewer, spread over the same size, if asked)
    const int occurrences = argc > 1 ? std::atoi(argv[1]) : 1'000'000;
    // "word": whole words only; "nocase": case ignored, as the dialog starts.
    bool wholeWord = false, matchCase = true;
    for (int i = 2; i < argc; ++i) {
        wholeWord |= QByteArray(argv[i]) == "word";
        matchCase &= QByteArray(argv[i]) != "nocase";
    }
    if (occurrences > 0) {
        const QString unit = QStringLiteral("кот");
        QString text;
        {
            // About 50 bytes of prose, then the pattern, a million times.
            const QString filler = prose(60 * 1000, unit);
            const QStringList pieces = filler.split(u' ');
            text.reserve(30'000'000);
            qsizetype k = 0;
            const int gap = int(50'000'000LL / occurrences) - 7;
            for (int i = 0; i < occurrences; ++i) {
                QString chunk;
                qsizetype chunkBytes = 0;
                while (chunkBytes < gap) {
                    const QString &w = pieces.at(k++ % pieces.size());
                    chunk += w + u' ';
                    chunkBytes += w.toUtf8().size() + 1;
                }
                text += chunk + unit + u' ';
            }
        }
        const QByteArray u8 = text.toUtf8();
        // Opened as a user opens a file: loading is what the load benchmark measures.
        const QString doc = dir.filePath(QStringLiteral("replace.cp1251"));
        if (!writeFile(doc, codepage::toAnsi(text)) || ed->LoadFile(doc) != 0)
            return 1;
        ed->setSelStart(0);
        int reports = 0;
        FindEngine engine(ed, {[&] { return unit; }, [] { return QStringLiteral("кошка"); },
                               [&] { return matchCase; }, [&] { return wholeWord; }, [&] { ++reports; }});
        const long rss = statusKb("VmRSS:");
        std::ofstream("/proc/self/clear_refs") << "5";   // the peak from here on
        QElapsedTimer t;
        t.start();
        engine.ReplaceAll();
        const double ours = t.nsecsElapsed() / 1e9;
        const long grown = statusKb("VmHWM:") - rss;
        const QByteArray result = ed->Text().toUtf8();

        const QString in = dir.filePath(QStringLiteral("replace.txt"));
        const QString out = dir.filePath(QStringLiteral("replace.out"));
        if (!writeFile(in, u8))
            return 1;
        const double sed = runTool(QStringLiteral("sed"), {QStringLiteral("s/кот/кошка/g"), in}, out);
        QFile o(out);
        const bool same = o.open(QIODevice::ReadOnly) && o.readAll() == result;
        std::printf("Replace all%s%s, %.1f MB, %d occurrences: %.3f s; sed %.3f s; ratio %.2f "
                    "(target <= 4)%s%s\n",
                    wholeWord ? " (whole word)" : "", matchCase ? "" : " (case ignored)", u8.size() / 1e6, occurrences, ours, sed, ours / sed, same ? "" : "  RESULTS DIFFER",
                    reports == 1 ? "" : "  REPORTS != 1");
        std::printf("  peak memory during it: +%ld MB = %.2f x the text's UTF-8 (the document before it)\n", grown / 1024,
                    grown * 1024.0 / double(u8.size()));
        ed->SendMessage(EM_UNDO, 0, 0);
        std::printf("  one undo step restores the text: %s\n", ed->Text().toUtf8() == u8 ? "yes" : "NO");
    }

    // ---- One Find next cycle: 100 MB, no occurrence, case-insensitive
    {
        const QString pattern = QStringLiteral("листарь");
        const QString text = prose(100'000'000, QString());
        const QByteArray u8 = text.toUtf8();
        const QString doc = dir.filePath(QStringLiteral("find.cp1251"));
        if (!writeFile(doc, codepage::toAnsi(text)) || ed->LoadFile(doc) != 0)
            return 1;
        ed->setSelStart(0);
        int reports = 0;
        FindEngine engine(ed, {[&] { return pattern; }, [] { return QString(); }, [] { return false; },
                               [] { return false; }, [&] { ++reports; }});
        engine.PatternChanged();
        QElapsedTimer t;
        t.start();
        engine.FindNext();
        const double ours = t.nsecsElapsed() / 1e9;
        const QString in = dir.filePath(QStringLiteral("find.txt"));
        if (!writeFile(in, u8))
            return 1;
        const double grep = runTool(QStringLiteral("grep"), {QStringLiteral("-ci"), pattern, in});
        std::printf("Find next cycle, %.1f MB, no occurrence, case ignored: %.3f s; grep -ci %.3f s; "
                    "ratio %.2f (target <= 3)%s\n",
                    u8.size() / 1e6, ours, grep, ours / grep, reports == 1 ? "" : "  REPORTS != 1");
    }
    return 0;
}
