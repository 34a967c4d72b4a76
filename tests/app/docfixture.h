// Helpers of the document tests: files on disk and a window started as the program starts it.
#pragma once

#include "app/form1.h"
#include "platform/codepage.h"
#include "platform/richtextbox.h"
#include "platform/windowservices.h"

#include <QFile>
#include <QTest>

#include <memory>

namespace docfixture {

const QString CRLF = QStringLiteral("\r\n");

inline QByteArray readBytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArrayLiteral("<unreadable>");
    return f.readAll();
}

inline void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(f.write(bytes), bytes.size());
    f.close();
    QCOMPARE(f.error(), QFileDevice::NoError);
}

inline QByteArray ansi(const QString &s) { return codepage::toAnsi(s); }

// The window as the program starts it, with path on the command line (none when empty).
inline std::unique_ptr<Form1> startWith(const QString &path)
{
    ws::setCommandLine(path.isEmpty() ? QStringList() : QStringList{path});
    auto f = std::make_unique<Form1>();
    f->Form_Load();
    return f;
}

// An edit at the end of the text, as the user makes it: one step to undo.
inline void append(Form1 &f, const QString &s)
{
    f.Text1->setSelStart(f.Text1->TextLength());
    f.Text1->setSelText(s);
}

} // namespace docfixture
