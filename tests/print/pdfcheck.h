// Reading printed PDF files back through poppler's tools, for the printing tests.
#pragma once

#include "testutil.h"

#include <QFile>
#include <QPrinter>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <memory>

namespace pdfcheck {

inline int pages(const QString &pdf)
{
    QByteArray out;
    if (testutil::run(QStringLiteral("pdfinfo"), {pdf}, &out) != 0)
        return -1;
    const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(QString::fromUtf8(out));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// The text of pages first..last (1-based; 0, 0 for all), whitespace folded to single blanks.
inline QString text(const QString &pdf, int first = 0, int last = 0)
{
    QStringList args;
    if (first > 0)
        args << QStringLiteral("-f") << QString::number(first) << QStringLiteral("-l") << QString::number(last);
    args << QStringLiteral("-enc") << QStringLiteral("UTF-8") << pdf << QStringLiteral("-");
    QByteArray out;
    if (testutil::run(QStringLiteral("pdftotext"), args, &out) != 0)
        return QStringLiteral("<pdftotext failed>");
    return QString::fromUtf8(out).simplified();
}

inline QString folded(const QString &s) { return s.simplified(); }

struct Word {
    int page;
    QRectF box;        // points, from the paper's top left corner
    QString text;
};
struct Layout {
    QList<QSizeF> pageSizes;
    QList<Word> words;
};

inline Layout layout(const QString &pdf)
{
    Layout l;
    QByteArray out;
    if (testutil::run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")}, &out) != 0)
        return l;
    QXmlStreamReader x(out);
    while (!x.atEnd()) {
        if (x.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto a = x.attributes();
        if (x.name() == QLatin1String("page")) {
            l.pageSizes << QSizeF(a.value("width").toDouble(), a.value("height").toDouble());
        } else if (x.name() == QLatin1String("word")) {
            const QPointF tl(a.value("xMin").toDouble(), a.value("yMin").toDouble());
            const QPointF br(a.value("xMax").toDouble(), a.value("yMax").toDouble());
            l.words << Word{int(l.pageSizes.size()), QRectF(tl, br), x.readElementText()};
        }
    }
    return l;
}

// A PDF printer as tests need it: A4, the given resolution and unprintable strip (device pixels).
inline std::unique_ptr<QPrinter> pdfPrinter(const QString &file, int dpi = 1200, int offsetDots = 0)
{
    auto p = std::make_unique<QPrinter>(QPrinter::HighResolution);
    p->setOutputFormat(QPrinter::PdfFormat);
    p->setOutputFileName(file);
    p->setResolution(dpi);
    p->setPageSize(QPageSize(QPageSize::A4));
    const double pt = offsetDots * 72.0 / dpi;
    p->setPageMargins(QMarginsF(pt, pt, pt, pt), QPageLayout::Point);
    return p;
}

// Lines "Строка N: ..." of about 60 characters, joined with CR LF.
inline QString lines(int count, int from = 1)
{
    QStringList l;
    for (int i = from; i < from + count; ++i)
        l << QStringLiteral("Строка %1: съешь же ещё этих мягких французских булок, да выпей чаю").arg(i);
    return l.join(QStringLiteral("\r\n"));
}

} // namespace pdfcheck
