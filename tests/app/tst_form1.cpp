// The main window: start-up on every path, the menu tree, the design size, resizing, captions.
#include "childrun.h"
#include "docfixture.h"
#include "testutil.h"

#include "app/form1.h"
#include "dialogs/commondialog1.h"
#include "platform/control/richtextbox.h"
#include "platform/desktop/windowservices.h"

#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QToolButton>
#include <QWindow>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString AccessMessage =
    QStringLiteral("Доступ к файлу невозможен. Возможно файл уже открыт другой программой.");
const QByteArray PrivetCp1251("\xcf\xf0\xe8\xe2\xe5\xf2\r\n");
const QString Privet = QStringLiteral("Привет\r\n");

QString missingMessage(const QString &arg)
{
    return QStringLiteral("Не удается найти файл ") + arg + QStringLiteral(".\r\n\r\nСоздать файл с таким же именем?");
}

// A folder part long enough that the path of a file in it cannot be kept (over 253 characters).
QString longFolder(const QString &base)
{
    const QString dir = base + QLatin1Char('/') + QString(120, QLatin1Char('a')) + QLatin1Char('/')
                        + QString(120, QChar(u'б'));
    if (!QDir().mkpath(dir))
        qFatal("cannot make %s", qPrintable(dir));
    return dir;
}

// Form_Load with this command line; message boxes answered in order.
struct Started {
    std::unique_ptr<Form1> form;
    QList<testutil::SeenBox> boxes;
};

Started start(const QStringList &args, const QStringList &answers)
{
    ws::setCommandLine(args);
    Started s;
    s.form = std::make_unique<Form1>();
    testutil::BoxAnswerer answerer(answers);
    s.form->Form_Load();
    s.boxes = answerer.seen();
    ws::setCommandLine({});
    return s;
}

} // namespace

class TestForm1 : public QObject {
    Q_OBJECT
private slots:
    void startUp_data()
    {
        // "$" stands for the fixture folder; "#" for a folder too long for the document path.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("inFixture");       // run from the fixture folder
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QString>("question");     // the missing-file argument asked about, or ""
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("newDoc");
        QTest::addColumn<QString>("text");         // as shown; the files hold it in Windows-1251
        QTest::addColumn<QString>("fileName");     // "-": FileDlg not created
        QTest::addColumn<QString>("initDir");

        const QString newDoc = QStringLiteral("Новый документ - Листарь");
        QTest::newRow("no command line") << QStringList{} << false << QStringList{} << "" << newDoc << -1
                                         << QString() << "-" << "";
        QTest::newRow("existing file") << QStringList{"$/Note.txt"} << false << QStringList{} << ""
                                       << "Note.txt - Листарь" << 0 << Privet << "$/Note.txt" << "$/";
        QTest::newRow("file in the current folder") << QStringList{"Note.txt"} << true << QStringList{} << ""
                                                    << "Note.txt - Листарь" << 0 << Privet << "Note.txt"
                                                    << "";
        QTest::newRow("blanks: arguments joined into one path")
            << QStringList{"$/Мой", "файл.txt"} << false << QStringList{} << "" << "Мой файл.txt - Листарь" << 0
            << Privet << "$/Мой файл.txt" << "$/";
        QTest::newRow("link to a file") << QStringList{"$/link.txt"} << false << QStringList{} << ""
                                        << "link.txt - Листарь" << 0 << Privet << "$/link.txt" << "$/";
        QTest::newRow("missing file, No") << QStringList{"$/New.txt"} << false << QStringList{"Нет"}
                                          << "$/New.txt" << newDoc << -1 << QString() << "-" << "";
        QTest::newRow("missing file, Yes") << QStringList{"$/New.txt"} << false << QStringList{"Да"}
                                           << "$/New.txt" << "New.txt - Листарь" << -1 << QString()
                                           << "$/New.txt" << "$/";
        QTest::newRow("missing file without folder, Yes")
            << QStringList{"New.txt"} << true << QStringList{"Да"} << "New.txt" << "New.txt - Листарь" << -1
            << QString() << "New.txt" << "";
        QTest::newRow("folder, No") << QStringList{"$/sub"} << false << QStringList{"Нет"} << "$/sub" << newDoc
                                    << -1 << QString() << "-" << "";
        QTest::newRow("pipe, No") << QStringList{"$/fifo"} << false << QStringList{"Нет"} << "$/fifo" << newDoc
                                  << -1 << QString() << "-" << "";
        QTest::newRow("pipe, Yes") << QStringList{"$/fifo"} << false << QStringList{"Да"} << "$/fifo"
                                   << "fifo - Листарь" << -1 << QString() << "$/fifo" << "$/";
        QTest::newRow("device, No") << QStringList{"/dev/zero"} << false << QStringList{"Нет"} << "/dev/zero"
                                    << newDoc << -1 << QString() << "-" << "";
        // A path the document cannot keep: the text is shown, yet Save must ask for a name.
        QTest::newRow("existing file, path too long")
            << QStringList{"#/Длинный.txt"} << false << QStringList{} << "" << "Длинный.txt - Листарь" << -1
            << Privet << "" << "#/";
        QTest::newRow("missing file, path too long, Yes")
            << QStringList{"#/Новый.txt"} << false << QStringList{"Да"} << "#/Новый.txt" << "Новый.txt - Листарь"
            << -1 << QString() << "" << "#/";
        const QString rejected = QString(300, QChar(u'я'));
        QTest::newRow("name the file system rejects, Yes")
            << QStringList{"$/" + rejected} << false << QStringList{"Да"} << "$/" + rejected
            << rejected + " - Листарь" << -1 << QString() << "" << "$/";
    }
    void startUp()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, inFixture);
        QFETCH(QStringList, answers);
        QFETCH(QString, question);
        QFETCH(QString, caption);
        QFETCH(int, newDoc);
        QFETCH(QString, text);
        QFETCH(QString, fileName);
        QFETCH(QString, initDir);

        const QString dir = testutil::tempDir();
        testutil::writeBytes(dir + "/Note.txt", PrivetCp1251);
        testutil::writeBytes(dir + "/Мой файл.txt", PrivetCp1251);
        QVERIFY(QFile::link(dir + "/Note.txt", dir + "/link.txt"));
        QVERIFY(QDir(dir).mkdir("sub"));
        QCOMPARE(::mkfifo(QFile::encodeName(dir + "/fifo").constData(), 0600), 0);
        const QString longDir = longFolder(dir);
        testutil::writeBytes(longDir + "/Длинный.txt", PrivetCp1251);
        auto expand = [&](QString s) {
            return s.replace(QLatin1Char('#'), longDir).replace(QLatin1Char('$'), dir);
        };
        for (QString &a : args)
            a = expand(a);
        question = expand(question);
        fileName = expand(fileName);
        initDir = expand(initDir);
        if (args.join(' ').startsWith(longDir))
            QVERIFY(args.join(' ').size() > 253);

        const QString old = QDir::currentPath();
        if (inFixture)
            QVERIFY(QDir::setCurrent(dir));
        Started s = start(args, answers);
        QDir::setCurrent(old);

        Form1 &f = *s.form;
        if (question.isEmpty()) {
            QCOMPARE(s.boxes.size(), 0);
        } else {
            QCOMPARE(s.boxes.size(), 1);
            QCOMPARE(s.boxes[0].text, missingMessage(question));
            QCOMPARE(s.boxes[0].title, QStringLiteral("Листарь"));
            QCOMPARE(s.boxes[0].icon, QMessageBox::Warning);
            QCOMPARE(s.boxes[0].buttons, (QStringList{"Да", "Нет"}));
        }
        QCOMPARE(f.Caption(), caption);
        QCOMPARE(int(f.NewDoc), newDoc);
        QCOMPARE(f.Text1->Text(), text);
        QVERIFY(!f.Modified());
        QCOMPARE(f.hasFileDlg(), fileName != "-");
        if (f.hasFileDlg()) {
            QCOMPARE(f.FileDlg().FileName(), fileName);
            QCOMPARE(f.FileDlg().InitDir(), initDir);
        }
        QCOMPARE(f.CmdFile, newDoc == 0 || !text.isEmpty() ? f.Caption().chopped(10) : QString());

        // The window opens whatever the path.
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
    }

    // Root reads every file: the unreadable file is tried by an unprivileged run of this case.
    void unreadableFileGivesTheAccessMessage()
    {
        const QByteArray given = qgetenv("LISTAR_UNREADABLE");
        QString path = QString::fromLocal8Bit(given);
        if (path.isEmpty()) {
            const QString dir = testutil::tempDir();
            QVERIFY(QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                   | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                                   | QFileDevice::ExeOther | QFileDevice::ReadGroup
                                                   | QFileDevice::ExeGroup));
            path = dir + "/Закрытый.txt";
            testutil::writeBytes(path, PrivetCp1251);
            QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
            if (::geteuid() == 0) {
                childrun::Options opt;
                opt.unprivileged = true;
                opt.env = QStringList{QStringLiteral("LISTAR_UNREADABLE=") + path};
                QCOMPARE(childrun::run(QStringLiteral("unreadableFileGivesTheAccessMessage"), opt), 0);
                return;
            }
        }
        QVERIFY2(::access(QFile::encodeName(path).constData(), R_OK) != 0, "the file must be unreadable here");
        Started s = start({path}, {"ОК"});
        QCOMPARE(s.boxes.size(), 1);
        QCOMPARE(s.boxes[0].text, AccessMessage);
        QCOMPARE(s.boxes[0].title, QStringLiteral("Листарь"));
        QCOMPARE(s.boxes[0].icon, QMessageBox::Warning);
        QCOMPARE(s.boxes[0].buttons, QStringList{"ОК"});
        Form1 &f = *s.form;
        QCOMPARE(f.Caption(), QStringLiteral("Новый документ - Листарь"));
        QCOMPARE(f.NewDoc, True);
        QCOMPARE(f.Text1->Text(), QString());
        QVERIFY(!f.Modified());
        QCOMPARE(f.CmdFile, QStringLiteral("Закрытый.txt"));
    }

    void menuTree_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parent");      // "bar", a menu's name, or "" for none
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("caption");     // "-": a separator
        QTest::addColumn<QString>("shortcut");
        QTest::addColumn<QString>("check");       // "", "off", "on"

        auto row = [](const char *name, const char *parent, int pos, const char *caption,
                      const char *shortcut = "", const char *check = "") {
            QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(parent) << pos
                                << QString::fromUtf8(caption) << QString::fromLatin1(shortcut)
                                << QString::fromLatin1(check);
        };
        row("menu1", "bar", 0, "&Файл");
        row("menu11", "menu1", 0, "Созд&ать");
        row("menu12", "menu1", 1, "&Открыть...");
        row("menu13", "menu1", 2, "&Сохранить");
        row("menu14", "menu1", 3, "Сохранить &как...");
        row("menu15", "menu1", 4, "-");
        row("menu16", "menu1", 5, "&Печать");
        row("menu17", "menu1", 6, "-");
        row("menu18", "menu1", 7, "В&ыход");
        row("menu2", "bar", 1, "&Правка");
        row("menu21", "menu2", 0, "&Отменить", "Ctrl+Z");
        row("menu22", "menu2", 1, "-");
        row("menu23", "menu2", 2, "&Вырезать", "Ctrl+X");
        row("menu24", "menu2", 3, "&Копировать", "Ctrl+C");
        row("menu25", "menu2", 4, "Вст&авить", "Ctrl+V");
        row("menu26", "menu2", 5, "&Удалить", "Del");
        row("menu27", "menu2", 6, "Выделить в&се", "Ctrl+A");
        row("menu28", "menu2", 7, "-");
        row("menu29", "menu2", 8, "&Найти...", "Ctrl+F");
        row("menu210", "menu2", 9, "На&йти далее", "F3");
        row("menu211", "menu2", 10, "&Заменить", "Ctrl+H");
        row("menu212", "menu2", 11, "-");
        row("menu213", "menu2", 12, "&Перенос по словам", "", "off");
        row("menu3", "bar", 2, "&Вид");
        row("menu31", "menu3", 0, "Просмотр как текста &Windows", "Ctrl+W", "on");
        row("menu32", "menu3", 1, "Просмотр как текста &DOS", "Ctrl+D", "off");
        row("menu4", "bar", 3, "&?");
        row("menu41", "menu4", 0, "&О программе");
        row("menu5", "", 0, "Правка");
        row("menu51", "menu5", 0, "Отменить");
        row("menu52", "menu5", 1, "-");
        row("menu53", "menu5", 2, "Вырезать");
        row("menu54", "menu5", 3, "Копировать");
        row("menu55", "menu5", 4, "Вставить");
        row("menu56", "menu5", 5, "Удалить");
        row("menu57", "menu5", 6, "-");
        row("menu58", "menu5", 7, "Выделить все");
    }
    void menuTree()
    {
        QFETCH(QString, name);
        QFETCH(QString, parent);
        QFETCH(int, position);
        QFETCH(QString, caption);
        QFETCH(QString, shortcut);
        QFETCH(QString, check);

        Form1 f;
        QObject *obj = f.findChild<QObject *>(name);
        QVERIFY(obj);
        auto *menu = qobject_cast<QMenu *>(obj);
        QAction *a = menu ? menu->menuAction() : qobject_cast<QAction *>(obj);
        QVERIFY(a);
        if (caption == "-") {
            QVERIFY(a->isSeparator());
        } else {
            QVERIFY(!a->isSeparator());
            QCOMPARE(a->text(), caption);
        }
        QCOMPARE(a->shortcut().toString(QKeySequence::PortableText), shortcut);
        QCOMPARE(a->isCheckable(), !check.isEmpty());
        QCOMPARE(a->isChecked(), check == "on");
        QVERIFY(a->isEnabled());
        QVERIFY(a->isVisible());

        const QList<QAction *> barItems = f.menuBar()->actions();
        if (parent == "bar") {
            QCOMPARE(barItems.indexOf(a), position);
        } else if (parent.isEmpty()) {
            QVERIFY(!barItems.contains(a));      // the context menu never shows on the bar
        } else {
            auto *parentMenu = f.findChild<QMenu *>(parent);
            QVERIFY(parentMenu);
            QCOMPARE(parentMenu->actions().indexOf(a), position);
        }
    }

    void menuTreeHoldsNothingElse()
    {
        Form1 f;
        const std::pair<const char *, int> sizes[] = {
            {"menu1", 8}, {"menu2", 13}, {"menu3", 2}, {"menu4", 1}, {"menu5", 8}};
        QCOMPARE(f.menuBar()->actions().size(), 4);
        for (const auto &[name, size] : sizes)
            QCOMPARE(f.findChild<QMenu *>(name)->actions().size(), size);
    }

    void windowAtDesignSizeCentred()
    {
        const std::unique_ptr<Form1> shown = docfixture::startShown();
        QVERIFY(shown);
        Form1 &f = *shown;
        const QWidget *client = f.centralWidget();
        QCOMPARE(ws::ScaleWidth(client), 8880);
        QCOMPARE(ws::ScaleHeight(client), 5460);
        QCOMPARE(f.Text1->geometry(), client->rect());
        const QPoint centre = f.screen()->availableGeometry().center();
        // The frame is known only once shown: centred within its width.
        const int frame = f.frameGeometry().width() - f.width() + f.frameGeometry().height() - f.height();
        QVERIFY((f.frameGeometry().center() - centre).manhattanLength() <= frame + 2);
        QVERIFY((f.geometry().center() - centre).manhattanLength() <= frame + 2);
        QCOMPARE(f.Text1->Font().Name, QStringLiteral("Times New Roman Cyr"));
        QCOMPARE(f.Text1->Font().Size, 11.25);
        QCOMPARE(f.Text1->Font().Charset, 204);
        // What the text is drawn in: Times New Roman, else its Liberation stand-in, at 11.25 pt.
        const QString sample = QStringLiteral("Съешь же ещё этих мягких французских булок, да выпей чаю.");
        QCOMPARE(f.Text1->TextWidth(sample), testutil::widthIn(testutil::textFontFamily(), 11.25, sample));
        QCOMPARE(f.Text1->RightMargin(), 50000.0f);
        QCOMPARE(f.Text1->DisplayLineCount(), 1);
        const QList<QSize> icons = f.windowIcon().availableSizes();
        QVERIFY(icons.contains(QSize(16, 16)));
        QVERIFY(icons.contains(QSize(32, 32)));
        // The menu bar's button for the items a narrow window cannot show has its arrow.
        const auto *more = f.menuBar()->findChild<QToolButton *>(QStringLiteral("qt_menubar_ext_button"));
        QVERIFY(more);
        QVERIFY(!more->icon().pixmap(16, 16).isNull());
        QCOMPARE(more->icon().availableSizes().size(), 3);
    }

    // Qt's raster engine hands each fill of more than 95 rows to its global thread pool, a
    // thread for every 64 rows, and waits: a window with its scroll bars repainted at a keystroke
    // cost more in waking threads than in painting.
    void repaintWakesAtMostOnePoolThread()
    {
        const std::unique_ptr<Form1> shown = docfixture::startShown();
        QVERIFY(shown);
        Form1 &f = *shown;
        QString text;
        for (int i = 0; i < 300; ++i)
            text += QString(400, QChar(u'ж')) + QStringLiteral("\r\n");
        f.Text1->setText(text);
        f.resize(900, 700);
        QVERIFY(testutil::waitFor([&] { return f.Text1->height() > 600; }));
        const auto pooled = [] {
            int n = 0;
            for (const QString &t : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                QFile comm(QStringLiteral("/proc/self/task/") + t + QStringLiteral("/comm"));
                if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith("Thread (pooled)"))
                    ++n;
            }
            return n;
        };
        for (int i = 0; i < 3; ++i)
            f.repaint();
        QVERIFY2(pooled() <= 1, qPrintable(QString::number(pooled())));
    }

    void controlFillsTheClientAreaAfterResizes()
    {
        const std::unique_ptr<Form1> shown = docfixture::startShown();
        QVERIFY(shown);
        Form1 &f = *shown;
        const QWidget *client = f.centralWidget();
        auto fills = [&] { return f.Text1->geometry() == client->rect() && !client->rect().isEmpty(); };
        for (const QSize size : {QSize(300, 200), QSize(1000, 700), QSize(641, 479)}) {
            f.resize(size);
            QVERIFY(testutil::waitFor(fills));
        }
        f.showMinimized();
        QTest::qWait(50);
        f.showNormal();
        QVERIFY(testutil::waitFor(fills));
        f.showMaximized();
        QVERIFY(testutil::waitFor([&] { return fills() && f.width() >= 641; }));
        f.showNormal();
        QVERIFY(testutil::waitFor(fills));
    }

    void gettitle_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QTest::newRow("full path") << "/Docs/Note.txt" << "Note.txt";
        QTest::newRow("no folder") << "Note.txt" << "Note.txt";
        QTest::newRow("ends in the separator") << "/Docs/" << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("root") << "/" << "";
        QTest::newRow("backslash is a letter here") << "C:\\Docs\\Note.txt" << "C:\\Docs\\Note.txt";
        QTest::newRow("Cyrillic, blanks") << "/home/я/Мои документы/Письмо маме.txt" << "Письмо маме.txt";
        QTest::newRow("very long") << QString(5000, QLatin1Char('x')) + "/y" << "y";
    }
    void gettitle()
    {
        QFETCH(QString, path);
        QFETCH(QString, title);
        QCOMPARE(Form1::Gettitle(path), title);
    }

    void captionShowsTheNameAsWritten_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::newRow("plain") << "Note.txt - Листарь";
        QTest::newRow("Qt's modified mark") << "a[*].txt - Листарь";
        QTest::newRow("two marks") << "[*][*] - Листарь";
        QTest::newRow("ampersand, percent") << "R&D 100%.txt - Листарь";
    }
    void captionShowsTheNameAsWritten()
    {
        QFETCH(QString, caption);
        Form1 f;
        f.setCaption(caption);
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        QCOMPARE(f.Caption(), caption);
        QCOMPARE(f.windowHandle()->title(), caption);
    }

    void modifiedTestAndUndoReset()
    {
        const QString dir = testutil::tempDir();
        testutil::writeBytes(dir + "/Note.txt", PrivetCp1251);
        Started s = start({dir + "/Note.txt"}, {});
        Form1 &f = *s.form;
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        QVERIFY(!f.Modified());
        f.Text1->editorWidget()->setFocus();
        QTest::keyClicks(f.Text1->editorWidget(), QStringLiteral("x"));
        QVERIFY(f.Modified());
        const QString typed = f.Text1->Text();
        QCOMPARE(typed.size(), 9);
        f.UndoReset();
        QVERIFY(!f.Modified());
        QCOMPARE(f.Text1->Text(), typed);
        f.Text1->SendMessage(EM_UNDO, 0, 0);
        QCOMPARE(f.Text1->Text(), typed);
    }

    void fileDlgIsCreatedOnceAndKept()
    {
        Form1 f;
        QVERIFY(!f.hasFileDlg());
        CommonDialog1 *first = &f.FileDlg();
        QCOMPARE(&f.FileDlg(), first);
        QCOMPARE(first->InitDir(), QDir::currentPath());
        QCOMPARE(first->record().hwndOwner, reinterpret_cast<std::intptr_t>(&f));
    }
};

LISTAR_TEST_MAIN(TestForm1)
#include "tst_form1.moc"
