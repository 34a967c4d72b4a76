// The main window's start-up, caption rule, menu tree and document state.
#include "testutil.h"

#include "app/form1.h"
#include "platform/richtextbox.h"
#include "platform/windowservices.h"

#include <QMenu>
#include <QMenuBar>

class TestForm1 : public QObject {
    Q_OBJECT
private slots:
    void newDocumentWithoutCommandLine()
    {
        ws::setCommandLine({});
        Form1 f;
        f.Form_Load();
        QCOMPARE(f.Caption(), QStringLiteral("Новый документ - Листарь"));
        QCOMPARE(f.NewDoc, True);
        QCOMPARE(f.Text1->Text(), QString());
        QVERIFY(!f.Modified());
    }
};

LISTAR_TEST_MAIN(TestForm1)
#include "tst_form1.moc"
