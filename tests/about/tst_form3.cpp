// The About window: caption, its one click, keys that do nothing, hide versus close.
#include "testutil.h"

#include "about/form3.h"
#include "app/form1.h"

#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QSet>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace {

Form3 *shownForm3()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *f = qobject_cast<Form3 *>(w); f && f->isVisible())
            return f;
    return nullptr;
}

// Runs act on the About window once it is up, inside menu41_Click's modal show; a stuck
// window is hidden after a while so that the test fails instead of hanging.
struct ModalRun {
    bool timedOut = false;
    QPointer<Form3> window;
    void operator()(Form1 &f, const std::function<void(Form3 *)> &act)
    {
        QTimer::singleShot(0, [&] {
            testutil::waitFor([] { return shownForm3() != nullptr; });
            window = shownForm3();
            if (window)
                act(window);
        });
        QTimer::singleShot(5000, [&] {
            if (Form3 *w = shownForm3()) {
                timedOut = true;
                w->hide();
            }
        });
        f.menu41_Click();
    }
};

QPoint freeSpot() { return QPoint(4, 4); }

} // namespace

class TestForm3 : public QObject {
    Q_OBJECT
private slots:
    void captionIsTwentyOneCharacters()
    {
        Form3 w;
        QCOMPARE(w.windowTitle(), QStringLiteral("О программе \"Листарь\""));
        QCOMPARE(w.windowTitle().size(), 21);
        QCOMPARE(w.Label1->text(), QStringLiteral("Листарь для Windows"));
        QVERIFY(!w.Image1->pixmap().isNull());
        QCOMPARE(w.Image1->pixmap().size(), QSize(32, 32));
        QVERIFY(!(w.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    }

    // The program's own icon, in the two sizes of a 16-colour window icon.
    void programIconIsSetForEveryWindow()
    {
        const QIcon icon = QApplication::windowIcon();
        const QList<QSize> sizes = icon.availableSizes();
        QVERIFY(sizes.contains(QSize(16, 16)));
        QVERIFY(sizes.contains(QSize(32, 32)));
        Form1 f;
        QCOMPARE(f.windowIcon().pixmap(32, 32).toImage(), icon.pixmap(32, 32).toImage());
        for (int px : {16, 32}) {
            const QImage img = icon.pixmap(px, px).toImage();
            QSet<QRgb> colours;
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x)
                    if (qAlpha(img.pixel(x, y)) == 255)
                        colours.insert(img.pixel(x, y));
            QVERIFY2(colours.size() > 3 && colours.size() <= 16, qPrintable(QString::number(colours.size())));
        }
    }

    void backgroundClickEndsTheModalShow()
    {
        Form1 f;
        ModalRun run;
        bool modal = false;
        run(f, [&](Form3 *w) {
            modal = w->isModal() && QApplication::activeModalWidget() == w && w->parentWidget() == nullptr;
            QTest::mouseClick(w, Qt::LeftButton, {}, freeSpot());
        });
        QVERIFY(!run.timedOut);
        QVERIFY(modal);
        QVERIFY(run.window);          // hidden, not destroyed
        QVERIFY(!run.window->isVisible());
    }

    void clicksOnLabelsAndPictureDoNothing_data()
    {
        QTest::addColumn<QString>("control");
        for (const char *name : {"Label1", "Label2", "Label3", "Image1"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void clicksOnLabelsAndPictureDoNothing()
    {
        QFETCH(QString, control);
        Form1 f;
        ModalRun run;
        bool stillShown = false;
        run(f, [&](Form3 *w) {
            auto *c = w->findChild<QLabel *>(control);
            QVERIFY(c);
            QTest::mouseClick(c, Qt::LeftButton, {}, c->rect().center());
            QApplication::processEvents();
            stillShown = w->isVisible();
            QTest::mouseClick(w, Qt::LeftButton, {}, freeSpot());
        });
        QVERIFY(!run.timedOut);
        QVERIFY(stillShown);
    }

    void escAndEnterDoNothing_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Esc") << int(Qt::Key_Escape);
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
    }
    void escAndEnterDoNothing()
    {
        QFETCH(int, key);
        Form1 f;
        ModalRun run;
        bool stillShown = false;
        run(f, [&](Form3 *w) {
            QTest::keyClick(w, Qt::Key(key));
            QApplication::processEvents();
            stillShown = w->isVisible();
            QTest::mouseClick(w, Qt::LeftButton, {}, freeSpot());
        });
        QVERIFY(!run.timedOut);
        QVERIFY(stillShown);
    }

    // A hidden window comes back where it was; a closed one is built anew.
    void hideKeepsTheWindowCloseMakesANewOne()
    {
        Form1 f;
        ModalRun first;
        QPoint centreOffset, movedTo;
        first(f, [&](Form3 *w) {
            const QRect screen = w->screen()->availableGeometry();
            centreOffset = w->frameGeometry().center() - screen.center();
            // Moved as a user moves it: by the window system, not by the program.
            w->windowHandle()->setFramePosition(w->frameGeometry().topLeft() + QPoint(37, 23));
            QApplication::processEvents();
            movedTo = w->pos();
            QTest::mouseClick(w, Qt::LeftButton, {}, freeSpot());
        });
        QVERIFY(!first.timedOut);
        QVERIFY2(qAbs(centreOffset.x()) <= 2 && qAbs(centreOffset.y()) <= 2,
                 qPrintable(QStringLiteral("%1,%2").arg(centreOffset.x()).arg(centreOffset.y())));

        ModalRun second;
        QPoint shownAt;
        second(f, [&](Form3 *w) {
            shownAt = w->pos();
            w->close();
        });
        QVERIFY(!second.timedOut);
        QCOMPARE(second.window.data(), first.window.data());
        QCOMPARE(shownAt, movedTo);
        QVERIFY(testutil::waitFor([&] { return second.window.isNull(); }));

        ModalRun third;
        third(f, [&](Form3 *w) { QTest::mouseClick(w, Qt::LeftButton, {}, freeSpot()); });
        QVERIFY(!third.timedOut);
        QVERIFY(third.window);
    }
};

LISTAR_TEST_MAIN(TestForm3)
#include "tst_form3.moc"
