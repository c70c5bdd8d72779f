#include "editor/editor_text_layout.h"

#include <QAbstractTextDocumentLayout>
#include <QBasicTimer>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextOption>
#include <QTimerEvent>
#include <algorithm>

#ifdef PENWICK_KEEP_PAGE_LAYOUT
#include <private/qtextdocumentlayout_p.h>
#endif

namespace {

#ifdef PENWICK_KEEP_PAGE_LAYOUT
// Far below where Qt's fixed-point coordinates run out (about 33.5 million pixels), far above
// any screen.
constexpr qreal kTallPageHeight = 4'194'304;
// Pages make Qt place every line below an edit again, one by one, so a text gets them only
// when it might come near the unpaged limit, and keeps them until it is well below it.
constexpr qreal kMayGrowTooTall = 4'000'000;

// One step of the layout of a long text's rest: a few milliseconds on this kind of machine.
constexpr int kStepCharacters = 4'000;
constexpr int kMostCharactersAtOnce = 32'000;
constexpr qint64 kStepBudgetNs = 8'000'000;
// A step of laying out text an edit's walk passed over: about a tenth of a second, half of it
// Qt placing the paragraphs after it again.
constexpr int kPassedOverStep = 96'000;

// A generous guess at the text's height: every paragraph a line, and the characters as wide as
// four average ones (wide scripts, fallback fonts), on lines half again as tall as the font's.
qreal height_at_most(const QTextDocument *text)
{
    const QFontMetricsF metrics(text->defaultFont());
    const qreal width = text->pageSize().width() - 2 * text->documentMargin();
    const qreal wrapped = width > 0 ? text->characterCount() * 4 * metrics.averageCharWidth() / width : 0;
    return (text->blockCount() + wrapped) * metrics.lineSpacing() * 1.5;
}

class EditorTextLayout : public QTextDocumentLayout
{
public:
    using QTextDocumentLayout::QTextDocumentLayout;

    // Qt's own progress, less what its walk passed over and is still being laid out.
    int percent_laid_out() const
    {
        if (passed_over_from_ < 0)
            return layoutStatus();
        const int length = std::max(1, document()->characterCount());
        return std::min(99, int(qint64(passed_over_from_) * 100 / length));
    }

    QRectF blockBoundingRect(const QTextBlock &block) const override
    {
        // Where a passed-over paragraph stands is known once everything above it is laid out.
        if (passed_over_from_ >= 0 && block.isValid() && block.position() + block.length() > passed_over_from_)
            const_cast<EditorTextLayout *>(this)->lay_out_passed_over(block.position() + block.length());
        return QTextDocumentLayout::blockBoundingRect(block);
    }

protected:
    void documentChanged(int from, int old_length, int length) override
    {
        // Decided before anything is laid out: QTextEdit takes the pages away whenever it sets
        // the width, and an edit may make a text tall. setPageSize lays the text out again
        // itself, through here.
        QTextDocument *text = document();
        const bool paged = text->pageSize().height() > 0;
        const qreal height = height_at_most(text);
        if (paged != (paged ? height > kMayGrowTooTall / 2 : height > kMayGrowTooTall)) {
            text->setPageSize(QSizeF(text->pageSize().width(), paged ? -1 : kTallPageHeight));
            return;
        }
        const bool whole = from == 0 && old_length == 0 && length == text->characterCount();
        if (from == 0 && old_length == 0)
            laid_out_to_ = 0;
        if (whole) {
            passed_over_from_ = -1;
            repair_timer_.stop();
        } else if (passed_over_from_ >= 0 && from < passed_over_from_) {
            passed_over_from_ = std::max(from, passed_over_from_ + length - old_length);
        }
        const bool unfinished = layoutStatus() < 100;
        QTextDocumentLayout::documentChanged(from, old_length, length);
        if (!whole && unfinished && layoutStatus() >= 100)
            note_passed_over(from + length);
    }

    void timerEvent(QTimerEvent *event) override
    {
        if (event->timerId() == repair_timer_.timerId()) {
            if (passed_over_from_ < 0)
                repair_timer_.stop();
            else
                lay_out_passed_over(passed_over_from_ + kPassedOverStep);
            return;
        }
        // While the rest of the text waits for its layout, any of the layout's timers (the step
        // timer, the size report) brings a short step instead of Qt's growing one. The size goes
        // out after each step, so the scroll bar follows; once the layout is complete, Qt's own
        // handling reports it as usual.
        if (layoutStatus() >= 100) {
            QTextDocumentLayout::timerEvent(event);
            return;
        }
        lay_out_a_step();
        emit documentSizeChanged(dynamicDocumentSize());
    }

private:
    // Qt places the paragraphs below a change by the height they were laid out with. Those its
    // lazy layout had not reached yet have none, so that walk runs on to the end of the text and
    // counts the layout complete with the rest left empty: nothing to see there and nothing to
    // scroll to. That rest is laid out from here on, a step at a time (laying it all out at once
    // took two seconds ten megabytes in), and at once as far as anything asks where a paragraph
    // in it stands (the caret, a jump).
    void note_passed_over(int after)
    {
        QTextDocument *text = document();
        QTextBlock block = text->findBlock(after);
        while (block.isValid() && block.layout() && block.layout()->lineCount() > 0)
            block = block.next();
        if (!block.isValid())
            return;
        // Only a layout Qt counted unfinished gets here, so no earlier passed-over text is pending.
        passed_over_from_ = block.position();
        // The screen below the change first.
        lay_out_passed_over(passed_over_from_ + kPassedOverStep);
        if (passed_over_from_ >= 0)
            repair_timer_.start(0, this);
    }

    // Lays the passed-over text out up to `to`. Qt then places every paragraph after it again,
    // which is most of a step's cost: the steps are long.
    void lay_out_passed_over(int to)
    {
        if (passed_over_from_ < 0 || laying_out_passed_over_)
            return;
        const int length = document()->characterCount();
        const int from = passed_over_from_;
        to = std::min(std::max(to, from + 1), length);
        laying_out_passed_over_ = true;
        QTextDocumentLayout::documentChanged(from, to - from, to - from);
        laying_out_passed_over_ = false;
        passed_over_from_ = to >= length ? -1 : to;
        if (passed_over_from_ < 0)
            repair_timer_.stop();
        emit documentSizeChanged(dynamicDocumentSize());
    }

    void lay_out_a_step()
    {
        QTextDocument *text = document();
        const int length = text->characterCount();
        // Qt reports its progress in whole percent: at least that much is laid out.
        laid_out_to_ = std::max(laid_out_to_, int(qint64(layoutStatus()) * length / 100));
        const int limit = laid_out_to_ + kMostCharactersAtOnce;
        QElapsedTimer clock;
        clock.start();
        while (layoutStatus() < 100 && laid_out_to_ < limit && clock.nsecsElapsed() < kStepBudgetNs) {
            laid_out_to_ = std::min(laid_out_to_ + kStepCharacters, length - 1);
            // Asking where a block stands lays the text out up to it, from where the layout stopped.
            blockBoundingRect(text->findBlock(laid_out_to_));
            if (laid_out_to_ >= length - 1)
                break;
        }
    }

    int laid_out_to_ = 0;
    // Where the text Qt's walk passed over begins, while it is being laid out; -1 when none.
    int passed_over_from_ = -1;
    bool laying_out_passed_over_ = false;
    QBasicTimer repair_timer_;
};
#endif

} // namespace

std::optional<qreal> laid_out_top(const QTextDocument *text, const QTextBlock &block)
{
    if (!block.isValid() || !block.layout() || block.layout()->lineCount() == 0)
        return std::nullopt;
    return text->documentLayout()->blockBoundingRect(block).top();
}

QTextBlock laid_out_block_above(const QTextDocument *text, qreal y)
{
    int low = 0;
    int high = text->blockCount() - 1;
    while (low < high) {
        const int middle = low + (high - low + 1) / 2;
        const std::optional<qreal> top = laid_out_top(text, text->findBlockByNumber(middle));
        if (top && *top <= y)
            low = middle;
        else
            high = middle - 1;
    }
    return text->findBlockByNumber(low);
}

bool holds_right_to_left(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // Nothing below the Hebrew block is written right to left, nor anything from the CJK
        // punctuation to the end of Hangul: most text ends here.
        if (c < 0x0590 || (c >= 0x3000 && c < 0xD800))
            continue;
        char32_t code = c;
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode()))
            code = QChar::surrogateToUcs4(c, text[++i].unicode());
        switch (QChar::direction(code)) {
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirRLI:
            return true;
        default:
            break;
        }
    }
    return false;
}

void set_left_to_right_only(QTextDocument *text, bool left_to_right_only)
{
    if (!text || is_left_to_right_only(text) == left_to_right_only)
        return;
    QTextOption option = text->defaultTextOption();
    option.setTextDirection(left_to_right_only ? Qt::LeftToRight : Qt::LayoutDirectionAuto);
    text->setDefaultTextOption(option);
}

bool is_left_to_right_only(const QTextDocument *text)
{
    return text && text->defaultTextOption().textDirection() == Qt::LeftToRight;
}

void use_editor_text_layout(QTextDocument *text)
{
#ifdef PENWICK_KEEP_PAGE_LAYOUT
    if (!text || uses_editor_text_layout(text))
        return;
    text->setDocumentLayout(new EditorTextLayout(text));
#else
    Q_UNUSED(text);
#endif
}

bool uses_editor_text_layout(const QTextDocument *text)
{
#ifdef PENWICK_KEEP_PAGE_LAYOUT
    return text && dynamic_cast<const EditorTextLayout *>(text->documentLayout());
#else
    Q_UNUSED(text);
    return false;
#endif
}

void report_laid_out_height(QTextDocument *text)
{
#ifdef PENWICK_KEEP_PAGE_LAYOUT
    if (auto *layout = text ? qobject_cast<QTextDocumentLayout *>(text->documentLayout()) : nullptr)
        emit layout->documentSizeChanged(layout->dynamicDocumentSize());
#else
    Q_UNUSED(text);
#endif
}

std::optional<int> laid_out_percent(const QTextDocument *text)
{
#ifdef PENWICK_KEEP_PAGE_LAYOUT
    if (const auto *editor_layout = text ? dynamic_cast<const EditorTextLayout *>(text->documentLayout()) : nullptr)
        return editor_layout->percent_laid_out();
    if (const auto *layout = text ? qobject_cast<const QTextDocumentLayout *>(text->documentLayout()) : nullptr)
        return layout->layoutStatus();
#else
    Q_UNUSED(text);
#endif
    return std::nullopt;
}
