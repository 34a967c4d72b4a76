// Control keys and menu access keys by physical key, with a Latin or a Russian layout active.
#include "docfixture.h"
#include "testutil.h"

#include "app/form1.h"
#include "platform/richtextbox.h"
#include "platform/windowservices.h"

#include <QClipboard>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>

#include <memory>

class TestLayoutKeys : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<Form1> f;
    QWidget *editor() const { return f->Text1->editorWidget(); }

    // A key as the active layout delivers it: its character and the key code Qt gives it.
    static void press(QWidget *w, QChar c, Qt::KeyboardModifiers mods = {})
    {
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key(c.toUpper().unicode()), QString(c), mods);
    }

private slots:
    void init()
    {
        f = docfixture::startShown();
        QVERIFY(f);
    }
    void cleanup()
    {
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
        f.reset();
    }

    // Alt and the key of the menu's marked letter, then the key of the item's marked letter.
    void accessKeys_data()
    {
        QTest::addColumn<QChar>("menuKey");
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QChar>("itemKey");
        QTest::addColumn<QString>("item");
        QTest::newRow("Latin: Alt+G opens Правка, C selects all")
            << QChar(u'g') << "menu2" << QChar(u'c') << "menu27";
        QTest::newRow("Russian: Alt+П opens Правка, С selects all")
            << QChar(u'п') << "menu2" << QChar(u'с') << "menu27";
        QTest::newRow("Latin: Alt+D opens Вид, D chooses DOS")
            << QChar(u'd') << "menu3" << QChar(u'd') << "menu32";
        QTest::newRow("Russian: Alt+В opens Вид, В chooses DOS")
            << QChar(u'в') << "menu3" << QChar(u'в') << "menu32";
        QTest::newRow("Latin: Alt+A opens Файл") << QChar(u'a') << "menu1" << QChar() << QString();
        QTest::newRow("Russian: Alt+Ф opens Файл") << QChar(u'ф') << "menu1" << QChar() << QString();
    }
    void accessKeys()
    {
        QFETCH(QChar, menuKey);
        QFETCH(QString, menu);
        QFETCH(QChar, itemKey);
        QFETCH(QString, item);
        f->Text1->setText(QStringLiteral("текст"));
        auto *m = f->findChild<QMenu *>(menu);
        QVERIFY(m);
        press(editor(), menuKey, Qt::AltModifier);
        QTRY_COMPARE(QApplication::activePopupWidget(), m);
        QCOMPARE(f->Text1->Text(), QStringLiteral("текст"));   // the key typed nothing
        if (itemKey.isNull())
            return;
        auto *a = f->findChild<QAction *>(item);
        QSignalSpy triggered(a, &QAction::triggered);
        press(m, itemKey);
        QTRY_COMPARE(triggered.count(), 1);
        QTRY_VERIFY(!m->isVisible());
    }

    void otherAltKeysAreLeftAlone()
    {
        f->Text1->setText(QStringLiteral("текст"));
        press(editor(), QChar(u'e'), Qt::AltModifier);   // У marks no menu
        QTest::qWait(50);
        QVERIFY(!QApplication::activePopupWidget());
    }

    // Every letter of the Russian layout types, those on the punctuation keys too.
    void russianLettersType()
    {
        const QString letters = QStringLiteral("йцукенгшщзхъфывапролджэячсмитьбюёЁХЪЖЭБЮ.,");
        for (const QChar c : letters)
            press(editor(), c, c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier);
        QCOMPARE(f->Text1->Text(), letters);
    }

    void ctrlYRedoesUnderRussianLayout()
    {
        f->Text1->setText(QStringLiteral("аб"));
        f->menu21_Click();
        QCOMPARE(f->Text1->Text(), QString());
        press(editor(), QChar(u'н'), Qt::ControlModifier);
        QCOMPARE(f->Text1->Text(), QStringLiteral("аб"));
    }

    // Without a keycode (here: offscreen) the Cyrillic letter's key still counts as its Latin one.
    void ctrlLetterUnderRussianLayout_data()
    {
        QTest::addColumn<QChar>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("clipboard");
        QTest::newRow("Ctrl+С copies") << QChar(u'с') << QStringLiteral("абвг") << QStringLiteral("бв");
        QTest::newRow("Ctrl+Ч cuts") << QChar(u'ч') << QStringLiteral("аг") << QStringLiteral("бв");
        QTest::newRow("Ctrl+М pastes") << QChar(u'м') << QStringLiteral("аЖг") << QStringLiteral("Ж");
        QTest::newRow("Ctrl+Я undoes") << QChar(u'я') << QStringLiteral("аб") << QStringLiteral("Ж");
    }
    void ctrlLetterUnderRussianLayout()
    {
        QFETCH(QChar, key);
        f->Text1->setText(QStringLiteral("аб"));
        f->Text1->setSelStart(2);
        f->Text1->setSelText(QStringLiteral("вг"));
        f->Text1->setSelStart(1);
        f->Text1->setSelLength(2);
        QGuiApplication::clipboard()->setText(QStringLiteral("Ж"));
        press(editor(), key, Qt::ControlModifier);
        QTEST(f->Text1->Text(), "text");
        QTEST(QGuiApplication::clipboard()->text(), "clipboard");
    }
};

LISTAR_TEST_MAIN(TestLayoutKeys)
#include "tst_layoutkeys.moc"
