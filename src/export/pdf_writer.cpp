/*
 * Turns drawing calls in millimetres into PDF bytes held in memory, which reach disk only in
 * output(). Fonts are registered in one table of faces, set_font() copies one of them into the
 * current state, and cell() checks and draws its text with that copy. The pen position x_, y_ is
 * shared: cells, ln() and add_page() move it, while lines, rectangles and images take explicit
 * coordinates and leave it alone. Drawing starts the first page on demand, and finish() ends
 * painting, after which add_page() throws.
 */
#include "export/pdf_writer.h"

#include "documents/atomic_file.h"

#include <QFontDatabase>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPen>

namespace {

// Device units per inch. High enough that millimetre positions land within a hundredth of a
// millimetre.
constexpr int kResolution = 1200;

// The standard PDF Helvetica carries the Windows-1252 repertoire and nothing more; text
// outside it fails the cell as it would with a real core font, so the safe-text fallbacks run.
bool builtin_has(char32_t c)
{
    // 0x7F to 0x9F falls between the two ranges and is refused, since characters such as the euro
    // sign arrive here under their Unicode code points, not their Windows-1252 bytes.
    if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF))
        return true;
    static const char32_t cp1252_extras[] = {0x20AC, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030,
                                             0x0160, 0x2039, 0x0152, 0x017D, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                             0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x017E, 0x0178};
    for (char32_t extra : cp1252_extras) {
        if (extra == c)
            return true;
    }
    return false;
}

// Makes lookups ignore case: "Helvetica" with "b" gives "helvetica/B", and the regular face has an
// empty style, "helvetica/".
QString face_key(const QString &name, const QString &style)
{
    return name.toLower() + QLatin1Char('/') + style.toUpper();
}

QFont font_for_family(const QString &family)
{
    QFont font(family);
    // A missing glyph must show up as missing, not be borrowed from another font.
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

} // namespace

PdfDocument::PdfDocument()
{
    // The buffer must be open before the painter begins, because the writer streams into it.
    buffer_.open(QIODevice::WriteOnly);
    writer_ = std::make_unique<QPdfWriter>(&buffer_);
    writer_->setPageSize(QPageSize(QPageSize::A4));
    writer_->setPageOrientation(QPageLayout::Portrait);
    // Zero writer margins put the painter's origin at the sheet's corner, so coordinates count
    // from the paper edge; the document's own margins live in left_margin_ and its neighbours.
    writer_->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    writer_->setResolution(kResolution);
    writer_->setCreator(QStringLiteral("Penwick"));

    QFont regular = font_for_family(QStringLiteral("Helvetica"));
    faces_.insert(face_key(QLatin1String(builtin_family), QString()), {regular, true});
    QFont bold = regular;
    bold.setBold(true);
    faces_.insert(face_key(QLatin1String(builtin_family), QStringLiteral("B")), {bold, true});
    QFont italic = regular;
    italic.setItalic(true);
    faces_.insert(face_key(QLatin1String(builtin_family), QStringLiteral("I")), {italic, true});
    // Leaves a usable font selected, so a cell can be written before any caller picks one.
    set_font(QLatin1String(builtin_family), QString(), 12);
}

PdfDocument::~PdfDocument()
{
    if (painter_.isActive())
        painter_.end();
}

// 25.4 mm is one inch and gives 1200 units; the page width of 210 mm gives about 9921.
double PdfDocument::px(double mm) const
{
    return mm * kResolution / 25.4;
}

// The current position stays where it is; the new left and top margins take effect at the next
// move that returns to them, such as ln() or add_page().
void PdfDocument::set_margins(double left, double top, double right)
{
    left_margin_ = left;
    top_margin_ = top;
    right_margin_ = right;
}

// The margin is measured up from the bottom edge and only cell() consults it; ln() and direct
// drawing can run past it.
void PdfDocument::set_auto_page_break(bool enabled, double bottom_margin)
{
    auto_page_break_ = enabled;
    break_margin_ = bottom_margin;
}

void PdfDocument::add_page()
{
    // Finishing leaves the painter inactive, so without this check the branch below would begin it
    // again on the completed document.
    if (finished_)
        throw PdfError(QStringLiteral("the document is already finished"));
    // Beginning the painter already opens page one; newPage() is needed only from the second page
    // on. Count and position change only after success.
    if (!painter_.isActive()) {
        if (!painter_.begin(writer_.get()))
            throw PdfError(QStringLiteral("cannot start the PDF document"));
    } else if (!writer_->newPage()) {
        throw PdfError(QStringLiteral("cannot add a page"));
    }
    ++page_count_;
    x_ = left_margin_;
    y_ = top_margin_;
}

void PdfDocument::ensure_page()
{
    if (page_count_ == 0)
        add_page();
}

void PdfDocument::add_font(const QString &name, const QString &style, const QString &file)
{
    // Loaded once per process: every export adds the same file in three styles.
    static QHash<QString, QString> family_of_file;
    auto known = family_of_file.constFind(file);
    if (known == family_of_file.constEnd()) {
        // A failed load throws before anything is cached, so a later call tries the file again.
        const int id = QFontDatabase::addApplicationFont(file);
        const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
        if (families.isEmpty())
            throw PdfError(QStringLiteral("cannot load the font file %1").arg(file));
        known = family_of_file.insert(file, families.first());
    }
    // An entry under the same name and style is replaced, so registering "helvetica" here would
    // displace the built-in face and its character check.
    faces_.insert(face_key(name, style), {font_for_family(known.value()), false});
}

void PdfDocument::add_installed_font(const QString &name, const QString &style, const QString &family)
{
    if (!QFontDatabase::hasFamily(family))
        throw PdfError(QStringLiteral("no installed font family %1").arg(family));
    faces_.insert(face_key(name, style), {font_for_family(family), false});
}

// The pointer refers into faces_ and holds only until the next insertion; set_font() copies what
// it needs at once.
const PdfDocument::FontFace *PdfDocument::face(const QString &name, const QString &style) const
{
    auto it = faces_.constFind(face_key(name, style));
    return it == faces_.constEnd() ? nullptr : &it.value();
}

void PdfDocument::set_font(const QString &name, const QString &style, double size_pt)
{
    // The lookup comes before any state changes, so an unknown font throws with the previous
    // selection intact.
    const FontFace *chosen = face(name, style);
    if (!chosen)
        chosen = face(name, QString());
    if (!chosen)
        throw PdfError(QStringLiteral("undefined font: %1 %2").arg(name, style));
    current_name_ = name;
    current_style_ = style.toUpper();
    current_size_pt_ = size_pt;
    current_font_ = chosen->font;
    current_font_.setPointSizeF(size_pt);
    current_builtin_ = chosen->builtin;
    // The raw font answers glyph queries for registered fonts only; built-in faces are judged by
    // builtin_has() instead.
    if (!current_builtin_)
        current_raw_ = QRawFont::fromFont(current_font_);
}

bool PdfDocument::can_show(const QString &text, QString *missing) const
{
    // UCS-4 joins surrogate pairs, so a character outside the BMP is tested whole. Control
    // characters such as tabs pass unchecked, and missing is written only on failure, with the
    // first character refused.
    for (const char32_t c : text.toUcs4()) {
        if (c < 0x20)
            continue;
        const bool ok = current_builtin_ ? builtin_has(c) : current_raw_.supportsCharacter(uint(c));
        if (!ok) {
            if (missing)
                *missing = QString::fromUcs4(&c, 1);
            return false;
        }
    }
    return true;
}

void PdfDocument::set_text_color(int r, int g, int b)
{
    text_color_ = QColor(r, g, b);
}

void PdfDocument::set_draw_color(int r, int g, int b)
{
    draw_color_ = QColor(r, g, b);
}

void PdfDocument::set_fill_color(int r, int g, int b)
{
    fill_color_ = QColor(r, g, b);
}

void PdfDocument::set_y(double y)
{
    x_ = left_margin_;
    y_ = y;
}

void PdfDocument::set_xy(double x, double y)
{
    y_ = y;
    x_ = x;
}

void PdfDocument::cell(double width, double height, const QString &text, After after, bool border, bool fill)
{
    // Checked before the page break and any drawing, so a caller that catches the error can retry
    // with other text at the same position.
    QString missing;
    if (!text.isEmpty() && !can_show(text, &missing))
        throw PdfError(QStringLiteral("character \"%1\" is outside the range of the font \"%2\"")
                           .arg(missing, current_name_));
    ensure_page();
    // With the default 20 mm margin the limit is 277: a 10 mm cell at y 267 still fits, one at 268
    // moves to a new page. add_page() resets x_, so it is restored to keep a table cell in its
    // column.
    if (auto_page_break_ && y_ + height > page_height - break_margin_) {
        const double x = x_;
        add_page();
        x_ = x;
    }
    if (width == 0)
        width = page_width - right_margin_ - x_;
    // Drawn before the text, or the fill would cover it.
    if (border || fill)
        rect(x_, y_, width, height, border && fill ? QStringLiteral("DF") : fill ? QStringLiteral("F") : QStringLiteral("D"));
    if (!text.isEmpty()) {
        // Vertically centred the way a line printer does it: the baseline sits 0.3 em below the
        // middle of the cell.
        const double size_mm = current_size_pt_ * 25.4 / 72.0;
        // For example, 12 pt is 4.23 mm, so a 10 mm cell at y 20 gets its baseline at 20 + 5 +
        // 1.27 = 26.27.
        const double baseline = y_ + height / 2.0 + 0.3 * size_mm;
        painter_.setPen(text_color_);
        painter_.setFont(current_font_);
        painter_.drawText(QPointF(px(x_ + cell_padding), px(baseline)), text);
    }
    if (after == After::NextLine) {
        x_ = left_margin_;
        y_ += height;
    } else {
        x_ += width;
    }
}

void PdfDocument::ln(double height)
{
    x_ = left_margin_;
    y_ += height;
}

void PdfDocument::line(double x1, double y1, double x2, double y2)
{
    ensure_page();
    painter_.setPen(QPen(draw_color_, px(0.2)));
    painter_.drawLine(QPointF(px(x1), px(y1)), QPointF(px(x2), px(y2)));
}

void PdfDocument::rect(double x, double y, double width, double height, const QString &style)
{
    ensure_page();
    const QString s = style.toUpper();
    // Pen and brush are both set on each call because the painter keeps them from earlier drawing.
    painter_.setPen(s.contains(QLatin1Char('D')) ? QPen(draw_color_, px(0.2)) : QPen(Qt::NoPen));
    painter_.setBrush(s.contains(QLatin1Char('F')) ? QBrush(fill_color_) : QBrush(Qt::NoBrush));
    painter_.drawRect(QRectF(px(x), px(y), px(width), px(height)));
    painter_.setBrush(Qt::NoBrush);
}

void PdfDocument::image(const QString &file, double x, double y, double width, double height)
{
    ensure_page();
    const QImage picture(file);
    if (picture.isNull())
        throw PdfError(QStringLiteral("cannot read the image %1").arg(file));
    // Without this hint QPdfWriter stores pictures as JPEG; text painted into a capture would
    // come out with ringing around every glyph.
    painter_.setRenderHint(QPainter::LosslessImageRendering, true);
    // The picture is stretched to the given size; keeping its proportions is up to the caller.
    painter_.drawImage(QRectF(px(x), px(y), px(width), px(height)), picture);
}

QByteArray PdfDocument::finish()
{
    if (!finished_) {
        // A document with nothing drawn still gets one page. Ending the painter completes the PDF
        // in the buffer, so the bytes are read only afterwards; repeated calls return the same
        // data.
        ensure_page();
        painter_.end();
        finished_ = true;
    }
    return buffer_.data();
}

void PdfDocument::output(const QString &path)
{
    const QByteArray bytes = finish();
    QString error;
    if (!write_file_atomically(path, bytes, &error))
        throw PdfError(error);
}
