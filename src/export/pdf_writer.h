#pragma once
#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QHash>
#include <QPainter>
#include <QPdfWriter>
#include <QRawFont>
#include <QString>
#include <memory>
#include <stdexcept>

// Raised by the PDF layer: an unknown font, a character the font cannot show, an unreadable
// image or font file, a file that cannot be written.
class PdfError : public std::runtime_error
{
public:
    explicit PdfError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// A small PDF document on QPdfWriter + QPainter that works like a line printer: A4 portrait,
// every position and size in millimetres, a current position, text cells with 1 mm padding,
// lines, rectangles, placed images, and an automatic page break for cells. The file is written
// only by output(), so a failed export never leaves half a document behind.
class PdfDocument
{
public:
    static constexpr double page_width = 210.0;
    static constexpr double page_height = 297.0;
    static constexpr double cell_padding = 1.0;
    static constexpr const char *builtin_family = "helvetica";
    static constexpr const char *writer_name = "QPdfWriter";

    PdfDocument();
    ~PdfDocument();
    PdfDocument(const PdfDocument &) = delete;
    PdfDocument &operator=(const PdfDocument &) = delete;

    void set_margins(double left, double top, double right);
    void set_auto_page_break(bool enabled, double bottom_margin);
    double left_margin() const { return left_margin_; }

    void add_page();
    int page_count() const { return page_count_; }

    // Registers a style ("", "B", "I") of a font under name from a font file; a collection
    // contributes its first face. Throws when the file cannot be loaded.
    void add_font(const QString &name, const QString &style, const QString &file);
    // The same for a family the system already has installed.
    void add_installed_font(const QString &name, const QString &style, const QString &family);
    // Selects a registered font; a missing bold or italic style falls back to the regular one.
    // Throws for a family that is neither registered nor built in.
    void set_font(const QString &name, const QString &style, double size_pt);
    QString font_family() const { return current_name_; }
    double font_size() const { return current_size_pt_; }
    // True when every character of text has a glyph in the current font.
    bool can_show(const QString &text, QString *missing = nullptr) const;

    void set_text_color(int r, int g, int b);
    void set_draw_color(int r, int g, int b);
    void set_fill_color(int r, int g, int b);

    double get_x() const { return x_; }
    double get_y() const { return y_; }
    void set_x(double x) { x_ = x; }
    void set_y(double y);
    void set_xy(double x, double y);

    enum class After { Right, NextLine };
    // A left-aligned text cell at the current position. width 0 reaches the right margin.
    // Throws, before anything is drawn, when a character cannot be shown.
    void cell(double width, double height, const QString &text, After after = After::Right,
              bool border = false, bool fill = false);
    // To the left margin, height lower.
    void ln(double height);
    void line(double x1, double y1, double x2, double y2);
    // style: "D" outline, "F" fill, "DF" both.
    void rect(double x, double y, double width, double height, const QString &style = QStringLiteral("D"));
    // Places an image file (PNG) with its top-left corner at (x, y).
    void image(const QString &file, double x, double y, double width, double height);

    // Finishes the document and returns its bytes; no further drawing afterwards.
    QByteArray finish();
    // Finishes the document and writes it to path, replacing the file only once complete.
    void output(const QString &path);

private:
    struct FontFace
    {
        QFont font;
        bool builtin = false;
    };
    double px(double mm) const;
    void ensure_page();
    void apply_font();
    const FontFace *face(const QString &name, const QString &style) const;

    QBuffer buffer_;
    std::unique_ptr<QPdfWriter> writer_;
    QPainter painter_;
    bool finished_ = false;
    int page_count_ = 0;

    double left_margin_ = 10.0;
    double top_margin_ = 10.0;
    double right_margin_ = 10.0;
    bool auto_page_break_ = true;
    double break_margin_ = 20.0;
    double x_ = 10.0;
    double y_ = 10.0;

    QHash<QString, FontFace> faces_;  // key: lower-case name + "/" + style
    QString current_name_;
    QString current_style_;
    double current_size_pt_ = 12.0;
    QFont current_font_;
    bool current_builtin_ = true;
    QRawFont current_raw_;

    QColor text_color_ = Qt::black;
    QColor draw_color_ = Qt::black;
    QColor fill_color_ = Qt::white;
};
