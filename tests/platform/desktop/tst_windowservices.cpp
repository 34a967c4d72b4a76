// Window services: message boxes, the existence test, error texts, twips, clipboard, popup menu.
#include "childrun.h"
#include "testutil.h"

#include "platform/types.h"
#include "platform/desktop/windowservices.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs fn once on the next visible message box, from the event loop of its exec().
void onNextBox(std::function<void(QMessageBox *)> fn)
{
    auto *t = new QTimer(qApp);
    QObject::connect(t, &QTimer::timeout, t, [t, fn] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (box && box->isVisible()) {
                t->stop();
                t->deleteLater();
                fn(box);
                return;
            }
        }
    });
    t->start(10);
}

QAbstractButton *buttonWithText(QMessageBox *box, const QString &text)
{
    for (QAbstractButton *b : box->buttons())
        if (b->text() == text)
            return b;
    return nullptr;
}

} // namespace

class TestWindowServices : public QObject {
    Q_OBJECT
private slots:
    void messageBoxLooksAsOnWindows_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<int>("icon");
        QTest::newRow("48 warning OK") << 48 << QStringList{"ОК"} << int(QMessageBox::Warning);
        QTest::newRow("52 warning Yes/No") << 52 << QStringList{"Да", "Нет"} << int(QMessageBox::Warning);
        QTest::newRow("51 warning Yes/No/Cancel") << 51 << QStringList{"Да", "Нет", "Отмена"}
                                                  << int(QMessageBox::Warning);
        QTest::newRow("64 information OK") << 64 << QStringList{"ОК"} << int(QMessageBox::Information);
    }
    void messageBoxLooksAsOnWindows()
    {
        QFETCH(int, style);
        QFETCH(QStringList, buttons);
        QFETCH(int, icon);
        testutil::BoxAnswerer answer({buttons.first()});
        ws::MsgBox(QStringLiteral("Строка 1\r\n\r\n<b>Строка</b> 2"), style);
        QCOMPARE(answer.count(), 1);
        const testutil::SeenBox &box = answer.at(0);
        QCOMPARE(box.title, QStringLiteral("Листарь"));
        QCOMPARE(box.text, QStringLiteral("Строка 1\r\n\r\n<b>Строка</b> 2"));
        QCOMPARE(int(box.icon), icon);
        QCOMPARE(box.buttons, buttons);            // left to right
        QCOMPARE(box.defaultButton, buttons.first());
    }

    void messageBoxAnswers_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<QString>("press");
        QTest::addColumn<int>("answer");
        QTest::newRow("48 OK") << 48 << "ОК" << vbOK;
        QTest::newRow("64 OK") << 64 << "ОК" << vbOK;
        QTest::newRow("52 Yes") << 52 << "Да" << vbYes;
        QTest::newRow("52 No") << 52 << "Нет" << vbNo;
        QTest::newRow("51 Yes") << 51 << "Да" << vbYes;
        QTest::newRow("51 No") << 51 << "Нет" << vbNo;
        QTest::newRow("51 Cancel") << 51 << "Отмена" << vbCancel;
    }
    void messageBoxAnswers()
    {
        QFETCH(int, style);
        QFETCH(QString, press);
        QFETCH(int, answer);
        testutil::BoxAnswerer answerer({press});
        QCOMPARE(ws::MsgBox(QStringLiteral("?"), style), answer);
        QVERIFY(answerer.done());
    }

    // The window the box came from has the keyboard again once it is answered, whichever
    // window is in front of it.
    void messageBoxGivesTheKeyboardBack()
    {
        QWidget main, dialog;
        main.setWindowTitle(QStringLiteral("main"));
        dialog.setWindowTitle(QStringLiteral("dialog"));
        QVERIFY(testutil::showFocused(&main, &main));
        QVERIFY(testutil::showFocused(&dialog, &dialog));
        testutil::BoxAnswerer answer({QStringLiteral("ОК")});
        ws::MsgBox(QStringLiteral("Поиск завершен"), vbInformation);
        QCOMPARE(answer.count(), 1);
        QVERIFY(QTest::qWaitFor([&] { return QApplication::activeWindow() == &dialog; }));
    }

    void messageBoxKeys_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("answer");     // 0: the key leaves the box open
        QTest::newRow("52 Enter is Yes") << 52 << int(Qt::Key_Return) << vbYes;
        QTest::newRow("51 Enter is Yes") << 51 << int(Qt::Key_Return) << vbYes;
        QTest::newRow("48 Enter is OK") << 48 << int(Qt::Key_Enter) << vbOK;
        QTest::newRow("51 Esc is Cancel") << 51 << int(Qt::Key_Escape) << vbCancel;
        QTest::newRow("48 Esc is OK") << 48 << int(Qt::Key_Escape) << vbOK;
        QTest::newRow("64 Esc is OK") << 64 << int(Qt::Key_Escape) << vbOK;
        QTest::newRow("52 Esc does nothing") << 52 << int(Qt::Key_Escape) << 0;
    }
    void messageBoxKeys()
    {
        QFETCH(int, style);
        QFETCH(int, key);
        QFETCH(int, answer);
        bool stayedOpen = false;
        onNextBox([&](QMessageBox *box) {
            QPointer<QMessageBox> guard(box);
            QWidget *target = box->focusWidget() ? box->focusWidget() : box;
            QTest::keyClick(target, Qt::Key(key));
            QTest::qWait(50);
            stayedOpen = guard && guard->isVisible();
            if (stayedOpen)
                buttonWithText(guard, QStringLiteral("Нет"))->click();
        });
        const int got = ws::MsgBox(QStringLiteral("?"), style);
        if (answer == 0) {
            QVERIFY(stayedOpen);
            QCOMPARE(got, vbNo);
        } else {
            QVERIFY(!stayedOpen);
            QCOMPARE(got, answer);
        }
    }

    void yesNoBoxCannotBeClosed()
    {
        bool stayedOpen = false;
        bool hasCloseButton = true;
        onNextBox([&](QMessageBox *box) {
            hasCloseButton = box->windowFlags().testFlag(Qt::WindowCloseButtonHint);
            QPointer<QMessageBox> guard(box);
            box->close();
            QTest::qWait(50);
            stayedOpen = guard && guard->isVisible();
            if (stayedOpen)
                buttonWithText(guard, QStringLiteral("Да"))->click();
        });
        QCOMPARE(ws::MsgBox(QStringLiteral("?"), 52), vbYes);
        QVERIFY(stayedOpen);
        QVERIFY(!hasCloseButton);
    }

    // Desktops order dialog buttons their own way (GNOME: Cancel first); ours stay as on Windows.
    void buttonOrderUnderOtherDesktops_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::newRow("GNOME") << "gnome";
        QTest::newRow("KDE") << "kde";
    }
    void buttonOrderUnderOtherDesktops()
    {
        QFETCH(QString, theme);
        QProcess xvfb;
        xvfb.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
        QVERIFY2(xvfb.waitForStarted(), "Xvfb is needed");
        QVERIFY(testutil::waitFor([&] { return xvfb.canReadLine() || xvfb.waitForReadyRead(100); }, 20000));
        const QString display = QLatin1Char(':') + QString::fromLatin1(xvfb.readLine().trimmed());
        childrun::Options opt;
        opt.env = QStringList{"QT_QPA_PLATFORM=xcb", "QT_QPA_PLATFORMTHEME=" + theme, "DISPLAY=" + display};
        opt.timeoutMs = 60000;
        const int rc = childrun::run({"messageBoxLooksAsOnWindows", "messageBoxKeys"}, opt);
        xvfb.terminate();
        xvfb.waitForFinished();
        QCOMPARE(rc, 0);
    }

    void closingOtherBoxesAnswersTheirEscape_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<int>("answer");
        QTest::newRow("51 close is Cancel") << 51 << vbCancel;
        QTest::newRow("48 close is OK") << 48 << vbOK;
    }
    void closingOtherBoxesAnswersTheirEscape()
    {
        QFETCH(int, style);
        QFETCH(int, answer);
        onNextBox([](QMessageBox *box) { box->close(); });
        QCOMPARE(ws::MsgBox(QStringLiteral("?"), style), answer);
    }

    void commandLineIsTheArgumentsJoined()
    {
        ws::setCommandLine({});
        QCOMPARE(ws::Command(), QString());
        ws::setCommandLine({QStringLiteral("Мой файл.txt")});
        QCOMPARE(ws::Command(), QStringLiteral("Мой файл.txt"));
        ws::setCommandLine({QStringLiteral("a"), QStringLiteral(" b"), QStringLiteral("c ")});
        QCOMPARE(ws::Command(), QStringLiteral("a  b c "));
        ws::setCommandLine({});
    }

    void existenceTest_data()
    {
        QTest::addColumn<QString>("path");      // "$" stands for the fixture folder
        QTest::addColumn<QString>("name");
        QTest::newRow("regular file") << "$/Заметка.txt" << "Заметка.txt";
        QTest::newRow("dot-file counts") << "$/.hidden" << ".hidden";
        QTest::newRow("unreadable file exists") << "$/locked.txt" << "locked.txt";
        QTest::newRow("name with blanks") << "$/a b .txt" << "a b .txt";
        QTest::newRow("link to a file: the link's name") << "$/link.txt" << "link.txt";
        QTest::newRow("dotted path") << "$/sub/../Заметка.txt" << "Заметка.txt";
        QTest::newRow("missing") << "$/missing.txt" << "";
        QTest::newRow("dangling link") << "$/dangling" << "";
        QTest::newRow("folder") << "$/sub" << "";
        QTest::newRow("link to a folder") << "$/dirlink" << "";
        QTest::newRow("pipe") << "$/fifo" << "";
        QTest::newRow("device") << "/dev/zero" << "";
        QTest::newRow("empty path") << "" << "";
        QTest::newRow("file with trailing slash") << "$/Заметка.txt/" << "";
        QTest::newRow("folder with trailing slash") << "$/sub/" << "";
        QTest::newRow("no wildcards: *") << "$/*.txt" << "";
        QTest::newRow("no wildcards: ?") << "$/Заметк?.txt" << "";
        QTest::newRow("different case") << "$/заметка.TXT" << "";
        QTest::newRow("file used as folder") << "$/Заметка.txt/x" << "";
        QTest::newRow("name too long") << "$/" + QString(300, QLatin1Char('n')) << "";
        QTest::newRow("NUL inside") << QStringLiteral("$/Заметка.txt") + QChar(0) + "x" << "";
    }
    void existenceTest()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        const QString dir = testutil::tempDir();
        for (const char *name : {"Заметка.txt", ".hidden", "a b .txt", "locked.txt"})
            testutil::writeBytes(dir + u'/' + QString::fromUtf8(name), "x");
        QVERIFY(QFile::setPermissions(dir + "/locked.txt", {}));
        QVERIFY(QDir(dir).mkdir("sub"));
        QVERIFY(QFile::link(dir + "/Заметка.txt", dir + "/link.txt"));
        QVERIFY(QFile::link(dir + "/nothing", dir + "/dangling"));
        QVERIFY(QFile::link(dir + "/sub", dir + "/dirlink"));
        QCOMPARE(::mkfifo(QFile::encodeName(dir + "/fifo").constData(), 0600), 0);
        path.replace(QLatin1Char('$'), dir);
        QCOMPARE(ws::ExistingFileTitle(path), name);
    }

    void existenceTestOfARelativeName()
    {
        const QString dir = testutil::tempDir();
        testutil::writeBytes(dir + "/Note.txt", "x");
        const QString old = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir));
        const QString got = ws::ExistingFileTitle(QStringLiteral("Note.txt"));
        QDir::setCurrent(old);
        QCOMPARE(got, QStringLiteral("Note.txt"));
    }

    void lastErrorAfterAFailedTest()
    {
        const QString dir = testutil::tempDir();
        QCOMPARE(ws::ExistingFileTitle(dir + "/missing"), QString());
        QCOMPARE(ws::LastDllError(), ENOENT);
        testutil::writeBytes(dir + "/here", "x");
        QCOMPARE(ws::ExistingFileTitle(dir + "/here"), QStringLiteral("here"));
        QCOMPARE(ws::LastDllError(), 0);
    }

    void systemErrorTextIsRussian_data()
    {
        QTest::addColumn<int>("err");
        QTest::addColumn<QString>("text");
        QTest::newRow("EACCES") << EACCES << "Отказано в доступе";
        QTest::newRow("ENOENT") << ENOENT << "Нет такого файла или каталога";
        QTest::newRow("ENOSPC") << ENOSPC << "На устройстве не осталось свободного места";
        QTest::newRow("EROFS") << EROFS << "Файловая система доступна только для чтения";
        QTest::newRow("EISDIR") << EISDIR << "Это каталог";
        QTest::newRow("none") << 0 << "";
    }
    void systemErrorTextIsRussian()
    {
        QFETCH(int, err);
        QFETCH(QString, text);
        QCOMPARE(ws::systemErrorText(err), text);
    }

    void everyCommonErrorHasARussianText()
    {
        const int common[] = {EACCES, EPERM, ENOENT, ENOTDIR, EISDIR, ENOSPC, EDQUOT, EFBIG, EROFS, EIO,
                              ETXTBSY, EBUSY, ENAMETOOLONG, ELOOP, EMFILE, ENFILE, EEXIST, ENXIO, ENODEV};
        static const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
        for (int err : common) {
            const QString text = ws::systemErrorText(err);
            QVERIFY2(!text.isEmpty() && !text.contains(latin), qPrintable(text));
        }
        QVERIFY(!ws::systemErrorText(EHWPOISON).isEmpty());    // rare ones fall back to the C library
    }

    void twipsThroughLogicalDpi()
    {
        const double dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchX();
        QCOMPARE(ws::twipsToPixelsX(1440), qRound(dpi));
        QCOMPARE(ws::pixelsToTwipsX(dpi), 1440.0);
        QWidget w;
        w.resize(qRound(dpi * 2), qRound(dpi));
        QCOMPARE(ws::ScaleWidth(&w), 2880);
        QCOMPARE(ws::ScaleHeight(&w), 1440);
    }

    void outerHeightIncludesTheFrame()
    {
        QWidget w;
        w.resize(200, 100);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const int frame = w.frameGeometry().height() - w.height();
        ws::setHeight(&w, 3000);
        QCOMPARE(w.height() + frame, ws::twipsToPixelsY(3000));
        QCOMPARE(ws::Height(&w), qRound(ws::pixelsToTwipsY(ws::twipsToPixelsY(3000))));
    }

    void captionAsWritten()
    {
        QWidget w;
        ws::setCaption(&w, QStringLiteral("a[*]b - Листарь"));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(ws::Caption(&w), QStringLiteral("a[*]b - Листарь"));
        QCOMPARE(w.windowHandle()->title(), QStringLiteral("a[*]b - Листарь"));
    }

    void clipboardPlainText()
    {
        ws::Clipboard::SetText(QStringLiteral("Привет\r\nмир"));
        QCOMPARE(ws::Clipboard::GetText(), QStringLiteral("Привет\r\nмир"));
        ws::Clipboard::Clear();
        QCOMPARE(ws::Clipboard::GetText(), QString());
    }

    void popupMenuReturnsAfterChoiceOrDismissal()
    {
        QMenu menu;
        int chosen = 0;
        QAction *a = menu.addAction(QStringLiteral("Копировать"));
        QObject::connect(a, &QAction::triggered, [&] { ++chosen; });
        QTimer::singleShot(100, &menu, [&] { QTest::keyClick(&menu, Qt::Key_Down); QTest::keyClick(&menu, Qt::Key_Return); });
        ws::PopupMenu(&menu, 2);
        QCOMPARE(chosen, 1);
        QTimer::singleShot(100, &menu, [&] { QTest::keyClick(&menu, Qt::Key_Escape); });
        ws::PopupMenu(&menu, 2);
        QCOMPARE(chosen, 1);
        QVERIFY(!menu.isVisible());
    }

    // Last: program end stops every event loop of this process.
    void endStopsTheEventLoop()
    {
        QEventLoop loop;
        bool after = false;
        QTimer::singleShot(0, [] { ws::End(); });
        QTimer::singleShot(2000, [&] { after = true; loop.quit(); });
        loop.exec();
        QVERIFY(!after);
    }

    // A window over an area moves just above or below it, whole on its screen; one clear of
    // it stays. Positions as fractions of the screen's height.
    void keepClear_data()
    {
        QTest::addColumn<double>("windowTop");
        QTest::addColumn<double>("areaTop");
        QTest::addColumn<bool>("moves");
        QTest::addColumn<bool>("above");
        QTest::newRow("area in the middle, window a little higher: above") << 0.35 << 0.45 << true << true;
        QTest::newRow("area in the middle, window a little lower: below") << 0.45 << 0.5 << true << false;
        QTest::newRow("area at the top: below it") << 0.0 << 0.02 << true << false;
        QTest::newRow("area at the bottom: above it") << 0.75 << 0.9 << true << true;
        QTest::newRow("area elsewhere: stays") << 0.1 << 0.8 << false << false;
    }
    void keepClear()
    {
        QFETCH(double, windowTop);
        QFETCH(double, areaTop);
        QFETCH(bool, moves);
        QFETCH(bool, above);
        QWidget w;
        const QRect room = w.screen()->availableGeometry();
        w.resize(room.width() / 3, room.height() / 5);
        w.move(room.left() + room.width() / 3, room.top() + int(windowTop * room.height()));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QRect before = w.frameGeometry();
        const QRect area(room.left() + room.width() / 4, room.top() + int(areaTop * room.height()),
                         room.width() / 2, room.height() / 20);
        ws::KeepClear(&w, area);
        const QRect after = w.frameGeometry();
        QCOMPARE(after.size(), before.size());
        QCOMPARE(after.left(), before.left());
        if (!moves) {
            QCOMPARE(after, before);
            return;
        }
        QVERIFY(!after.intersects(area));
        QVERIFY(room.contains(after));
        QCOMPARE(after.bottom() < area.top(), above);
    }
};

LISTAR_TEST_MAIN(TestWindowServices)
#include "tst_windowservices.moc"
