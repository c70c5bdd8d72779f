/*
 * Runs the poppler tools as child processes and turns their standard output into page data,
 * images, words and rendered pixels. A failed run yields empty output, which the parsers turn into
 * empty or zero results without a check of their own. Word positions are converted to millimetres,
 * and lines() groups words by them.
 */
#include "support/pdf_probe.h"

#include <QProcess>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <algorithm>
#include <cmath>

namespace pdf_probe {
namespace {

// A PDF point is 1/72 inch, so 72 pt become 25.4 mm.
constexpr double kMmPerPt = 25.4 / 72.0;

QString run(const QString &program, const QStringList &arguments, QString *error)
{
    QProcess process;
    process.start(program, arguments);
    // waitForFinished also returns false when the program could not be started; standard error is
    // then empty and the message ends after the colon.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        if (error)
            *error = QStringLiteral("%1 failed: %2").arg(program, QString::fromUtf8(process.readAllStandardError()));
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

Info info(const QString &pdf, QString *error)
{
    Info result;
    const QString out = run(QStringLiteral("pdfinfo"), {pdf}, error);
    // Multiline mode lets ^ match at each line start, since the field need not open the output.
    static const QRegularExpression pages(QStringLiteral("^Pages:\\s+(\\d+)"), QRegularExpression::MultilineOption);
    static const QRegularExpression size(QStringLiteral("^Page size:\\s+([\\d.]+) x ([\\d.]+) pts"),
                                         QRegularExpression::MultilineOption);
    if (const auto m = pages.match(out); m.hasMatch())
        result.pages = m.captured(1).toInt();
    if (const auto m = size.match(out); m.hasMatch())
        result.page_size_pt = QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble());
    return result;
}

QList<PlacedImage> images(const QString &pdf, QString *error)
{
    QList<PlacedImage> result;
    const QString out = run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf}, error);
    // page num type width height ...; the first two lines are the header.
    const QStringList rows = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (qsizetype i = 2; i < rows.size(); ++i) {
        // simplified() reduces the column padding to single spaces, so cells can be taken by
        // index: "1 0 image 640 480 rgb 3 8 jpeg" gives page 1, 640 by 480, jpeg. Rows of another
        // type, such as smask, are skipped.
        const QStringList cells = rows[i].simplified().split(QLatin1Char(' '));
        if (cells.size() < 9 || cells[2] != QLatin1String("image"))
            continue;
        result.append({cells[0].toInt(), cells[3].toInt(), cells[4].toInt(), cells[8]});
    }
    return result;
}

QString text(const QString &pdf, QString *error)
{
    return run(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")},
               error);
}

QList<Word> words(const QString &pdf, QString *error)
{
    QList<Word> result;
    const QString out = run(QStringLiteral("pdftotext"),
                            {QStringLiteral("-bbox"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf,
                             QStringLiteral("-")},
                            error);
    QXmlStreamReader xml(out);
    int page = 0;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("page")) {
            // Pages are numbered by counting their elements, so a page without words still
            // advances the count.
            ++page;
        } else if (xml.name() == QLatin1String("word")) {
            Word word;
            word.page = page;
            word.x_mm = xml.attributes().value(QLatin1String("xMin")).toDouble() * kMmPerPt;
            word.y_mm = xml.attributes().value(QLatin1String("yMin")).toDouble() * kMmPerPt;
            word.bottom_mm = xml.attributes().value(QLatin1String("yMax")).toDouble() * kMmPerPt;
            // This reads on to the closing tag, after which the attributes are gone, so they are
            // taken first.
            word.text = xml.readElementText();
            result.append(word);
        }
    }
    return result;
}

QImage render_page(const QString &pdf, int page, double dpi, QString *error)
{
    // run() decodes output as UTF-8, which would damage PNG bytes, so the process is handled here.
    QProcess process;
    process.start(QStringLiteral("pdftoppm"), {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                                               QString::number(page), QStringLiteral("-r"), QString::number(dpi),
                                               QStringLiteral("-png"), pdf});
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        if (error)
            *error = QString::fromUtf8(process.readAllStandardError());
        return {};
    }
    return QImage::fromData(process.readAllStandardOutput(), "PNG");
}

QStringList lines(const QList<Word> &words)
{
    QList<Word> sorted = words;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Word &a, const Word &b) {
        if (a.page != b.page)
            return a.page < b.page;
        if (std::abs(a.y_mm - b.y_mm) > 0.5)
            return a.y_mm < b.y_mm;
        return a.x_mm < b.x_mm;
    });
    QStringList result;
    const Word *previous = nullptr;
    for (const Word &word : sorted) {
        // Tops are compared with the word just before: 20.3 mm after 20.0 joins the line, 20.6
        // starts a new one. The first word has no predecessor, so last() is not called on an empty
        // list.
        if (previous && previous->page == word.page && std::abs(previous->y_mm - word.y_mm) <= 0.5)
            result.last() += QLatin1Char(' ') + word.text;
        else
            result.append(word.text);
        previous = &word;
    }
    return result;
}

} // namespace pdf_probe
