#include "editor/editor_text_layout.h"

#include <QAbstractTextDocumentLayout>
#include <QBasicTimer>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextOption>
#include <QTimerEvent>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// One step of laying out the text nobody looks at yet: a few milliseconds, so a key waits no
// longer than that.
constexpr qint64 kStepBudgetNs = 6'000'000;
// An edit of up to this many paragraphs is laid out within the edit; a larger one (a paste of
// a chapter) gets estimates first, and the layout follows in steps.
constexpr int kLaidOutWithinAnEdit = 200;
// Paragraphs around the view whose lines from before a new width or font are cleared at once.
constexpr int kClearedAroundTheView = 300;
// Paragraphs around the view laid out first in the steps, so that what the user scrolls to next
// has its height already.
constexpr int kAroundTheViewFirst = 400;
// How often those who follow the layout hear that estimates were made good.
constexpr qint64 kRefinedEveryMs = 300;

// The paragraphs' heights, with the sum of those above any paragraph and the paragraph at any
// height found by halving (a Fenwick tree): an edit changes one height and moves nothing else.
class Heights
{
public:
    int size() const { return int(heights_.size()); }
    qreal at(int i) const { return heights_[size_t(i)]; }
    qreal total() const { return size() ? above(size()) : 0; }

    void assign(std::vector<qreal> heights)
    {
        heights_ = std::move(heights);
        rebuild();
    }

    void set(int i, qreal height)
    {
        const qreal delta = height - heights_[size_t(i)];
        if (delta == 0)
            return;
        heights_[size_t(i)] = height;
        for (size_t j = size_t(i) + 1; j < tree_.size(); j += j & (~j + 1))
            tree_[j] += delta;
    }

    // Paragraphs first .. first + removed - 1 give way to those given.
    void replace(int first, int removed, const std::vector<qreal> &added)
    {
        heights_.erase(heights_.begin() + first, heights_.begin() + first + removed);
        heights_.insert(heights_.begin() + first, added.begin(), added.end());
        rebuild();
    }

    // The height of the paragraphs above paragraph i.
    qreal above(int i) const
    {
        qreal sum = 0;
        for (size_t j = size_t(i); j > 0; j -= j & (~j + 1))
            sum += tree_[j];
        return sum;
    }

    // The paragraph that reaches over y: the last one whose top is at or above it.
    int at_height(qreal y) const
    {
        size_t position = 0;
        size_t step = 1;
        while (step * 2 < tree_.size())
            step *= 2;
        for (; step > 0; step /= 2) {
            if (position + step < tree_.size() && tree_[position + step] <= y) {
                position += step;
                y -= tree_[position];
            }
        }
        return std::clamp(int(position), 0, std::max(0, size() - 1));
    }

private:
    void rebuild()
    {
        tree_.assign(heights_.size() + 1, 0);
        for (size_t i = 1; i < tree_.size(); ++i) {
            tree_[i] += heights_[i - 1];
            const size_t parent = i + (i & (~i + 1));
            if (parent < tree_.size())
                tree_[parent] += tree_[i];
        }
    }

    std::vector<qreal> heights_;
    std::vector<qreal> tree_;
};

// The editor's own layout of its plain text: each paragraph is laid out on its own and knows
// nothing of where it stands; where it stands is the sum of the heights above it. Qt's layout
// places every paragraph below an edit again on every keystroke, a fifth of a second ten
// megabytes in; here an edit lays out what it changed and nothing else.
//
// A paragraph not laid out yet has an estimated height (its characters on lines of the page's
// width), so the whole text has a place and a scroll range at once; what is shown is laid out
// when shown, the rest in short steps. Text laid out above the view moves the view by as much,
// so what the user reads stays where it is.
class EditorTextLayout : public QAbstractTextDocumentLayout
{
public:
    explicit EditorTextLayout(QTextDocument *text)
        : QAbstractTextDocumentLayout(text)
    {
        setProperty("cursorWidth", 1);
    }

    std::function<qreal()> view_top;
    std::function<void(qreal)> move_view;
    std::function<void()> refined;

    int percent_laid_out() const
    {
        if (unlaid_ == 0)
            return 100;
        const int count = std::max(1, heights_.size());
        return std::min(99, int(qint64(count - unlaid_) * 100 / count));
    }

    qreal top_of(int block_number) const
    {
        if (heights_.size() == 0)
            return margin();
        return margin() + heights_.above(std::clamp(block_number, 0, heights_.size()));
    }

    QTextBlock block_at_height(qreal y) const
    {
        if (heights_.size() == 0)
            return document()->begin();
        return document()->findBlockByNumber(heights_.at_height(y - margin()));
    }

    void draw(QPainter *painter, const PaintContext &context) override
    {
        QTextDocument *text = document();
        if (heights_.size() != text->blockCount())
            return;
        const QRectF clip = context.clip.isValid() ? context.clip : QRectF(QPointF(0, 0), documentSize());
        // What is shown is laid out before anything is painted: the heights found may move
        // what lies below.
        const int pinned = view_pin();
        std::vector<QTextBlock> shown;
        for (QTextBlock block = block_at_height(clip.top()); block.isValid(); block = block.next()) {
            if (!laid_out(block))
                lay_out(block, pinned);
            if (top_of(block.blockNumber()) > clip.bottom())
                break;
            shown.push_back(block);
        }
        const int cursor_width = property("cursorWidth").toInt();
        const QPen pen = painter->pen();
        painter->setPen(context.palette.color(QPalette::Text));
        for (const QTextBlock &block : shown) {
            QTextLayout *layout = block.layout();
            const QPointF offset(margin(), top_of(block.blockNumber()));
            const int position = block.position();
            const int length = block.length();
            QList<QTextLayout::FormatRange> selections;
            for (const Selection &selection : context.selections) {
                const int start = selection.cursor.selectionStart() - position;
                const int end = selection.cursor.selectionEnd() - position;
                if (start < length && end > 0 && end > start) {
                    selections.append({start, end - start, selection.format});
                } else if (!selection.cursor.hasSelection()
                           && selection.format.hasProperty(QTextFormat::FullWidthSelection)
                           && block.contains(selection.cursor.position())) {
                    // A whole line marked by a position in it.
                    const QTextLine line = layout->lineForTextPosition(selection.cursor.position() - position);
                    QTextLayout::FormatRange range{line.textStart(), line.textLength(), selection.format};
                    if (range.start + range.length == length - 1)
                        ++range.length;
                    selections.append(range);
                }
            }
            layout->draw(painter, offset, selections, clip);
            const int caret = context.cursorPosition;
            if (caret >= position && caret < position + length)
                layout->drawCursor(painter, offset, caret - position, cursor_width);
            else if (caret < -1 && !layout->preeditAreaText().isEmpty())
                layout->drawCursor(painter, offset, layout->preeditAreaPosition() - (caret + 2), cursor_width);
        }
        painter->setPen(pen);
        // Not from within a paint.
        if (pending_move_ != 0 || pin_ || size_reported_ != documentSize()
            || repaint_from_ < std::numeric_limits<qreal>::max())
            report_timer_.start(0, this);
    }

    int hitTest(const QPointF &point, Qt::HitTestAccuracy accuracy) const override
    {
        auto *self = const_cast<EditorTextLayout *>(this);
        if (heights_.size() != document()->blockCount())
            return -1;
        QTextBlock block = block_at_height(point.y());
        if (!block.isValid())
            return -1;
        // Laid out, a paragraph may turn out shorter than its estimate: the point may lie in the
        // next one.
        for (int tries = 0;; ++tries) {
            if (!laid_out(block))
                self->lay_out_asked(block);
            const QTextBlock next = block.next();
            if (tries == 64 || !next.isValid() || point.y() < top_of(next.blockNumber()))
                break;
            block = next;
        }
        const QTextLayout *layout = block.layout();
        const QPointF inside = point - QPointF(margin(), top_of(block.blockNumber()));
        if (layout->lineCount() == 0)
            return accuracy == Qt::ExactHit ? -1 : block.position();
        QTextLine line = layout->lineAt(layout->lineCount() - 1);
        for (int i = 0; i < layout->lineCount(); ++i) {
            if (inside.y() < layout->lineAt(i).y() + layout->lineAt(i).height()) {
                line = layout->lineAt(i);
                break;
            }
        }
        if (accuracy == Qt::ExactHit) {
            if (inside.y() < line.y() || inside.y() >= line.y() + line.height())
                return -1;
            const QRectF natural = line.naturalTextRect();
            if (inside.x() < natural.left() || inside.x() > natural.right())
                return -1;
        }
        return block.position() + line.xToCursor(inside.x(), QTextLine::CursorBetweenCharacters);
    }

    int pageCount() const override { return 1; }

    QSizeF documentSize() const override
    {
        return QSizeF(std::max<qreal>(document()->pageSize().width(), widest_ + 2 * margin()),
                      heights_.total() + 2 * margin());
    }

    QRectF frameBoundingRect(QTextFrame *) const override { return QRectF(QPointF(0, 0), documentSize()); }

    QRectF blockBoundingRect(const QTextBlock &block) const override
    {
        if (!block.isValid() || block.document() != document() || heights_.size() != document()->blockCount())
            return QRectF();
        if (!laid_out(block))
            const_cast<EditorTextLayout *>(this)->lay_out_asked(block);
        const QRectF bounds = block.layout()->boundingRect();
        return QRectF(margin() + bounds.left(), top_of(block.blockNumber()), bounds.width(),
                      heights_.at(block.blockNumber()));
    }

protected:
    void documentChanged(int from, int old_length, int length) override
    {
        QTextDocument *text = document();
        const int count = text->blockCount();
        const qreal width = line_width();
        const bool same_text = from == 0 && old_length == 0 && length == text->characterCount()
            && heights_.size() == count;
        if (same_text || width != laid_out_width_ || heights_.size() == 0) {
            lay_out_anew(same_text);
            return;
        }
        const QTextBlock first = text->findBlock(from);
        const QTextBlock last = text->findBlock(std::max(from, from + length - 1));
        const int first_number = first.isValid() ? first.blockNumber() : 0;
        int last_number = last.isValid() ? last.blockNumber() : count - 1;
        // A paragraph split by a line break that ends the change: Qt's range ends with the head,
        // and the tail, new to the document, would take the old paragraph's place and height.
        if (count != heights_.size() && last.isValid() && last.next().isValid())
            ++last_number;
        const int removed = last_number - first_number + 1 - (count - heights_.size());
        if (!first.isValid() || removed < 0 || first_number + removed > heights_.size()) {
            lay_out_anew(false);
            return;
        }
        const int added = last_number - first_number + 1;
        std::vector<qreal> heights;
        heights.reserve(size_t(added));
        // With as many paragraphs as before (replacements here and there), each is most likely
        // as tall as it was.
        const bool one_for_one = removed == added;
        for (QTextBlock block = first; block.isValid() && block.blockNumber() <= last_number; block = block.next()) {
            block.clearLayout();
            heights.push_back(one_for_one ? heights_.at(block.blockNumber()) : estimate(block));
        }
        for (int i = 0; i < removed; ++i)
            unlaid_ -= laid_out_at(first_number + i) ? 0 : 1;
        laid_.erase(laid_.begin() + first_number, laid_.begin() + first_number + removed);
        laid_.insert(laid_.begin() + first_number, size_t(added), 0);
        unlaid_ += added;
        const qreal total_before = heights_.total();
        if (one_for_one && added == 1)
            heights_.set(first_number, heights.front());
        else
            heights_.replace(first_number, removed, heights);
        if (added <= kLaidOutWithinAnEdit) {
            for (QTextBlock block = first; block.isValid() && block.blockNumber() <= last_number; block = block.next())
                lay_out(block, -1, false);
        } else {
            step_timer_.start(0, this);
        }
        const bool moved = heights_.total() != total_before || removed != added;
        const qreal top = top_of(first_number);
        emit update(QRectF(0, top, std::numeric_limits<int>::max(),
                           moved ? std::numeric_limits<int>::max() : top_of(last_number + 1) - top));
        report_size();
    }

    void timerEvent(QTimerEvent *event) override
    {
        if (event->timerId() == step_timer_.timerId()) {
            lay_out_a_step();
        } else if (event->timerId() == report_timer_.timerId()) {
            report_timer_.stop();
            settle_view(false);
        } else {
            QAbstractTextDocumentLayout::timerEvent(event);
        }
    }

private:
    qreal margin() const { return document()->documentMargin(); }

    qreal line_width() const
    {
        const qreal page = document()->pageSize().width();
        return page > 0 ? std::max<qreal>(1, page - 2 * margin()) : 0;
    }

    bool laid_out_at(int block_number) const
    {
        return block_number >= 0 && size_t(block_number) < laid_.size() && laid_[size_t(block_number)];
    }

    bool laid_out(const QTextBlock &block) const
    {
        return laid_out_at(block.blockNumber()) && block.layout()->lineCount() > 0;
    }

    // The characters on lines of the page's width, at least a line: wide scripts and wrapping
    // at words make it short, and the layout corrects it.
    qreal estimate(const QTextBlock &block) const
    {
        const qreal characters = std::max(0, block.length() - 1);
        return std::max<qreal>(1, std::ceil(characters / per_line_)) * line_height_;
    }

    // Every paragraph gets an estimate again (a new width, font or direction; a new text). With
    // the same text, the paragraph at the top of the view goes back there once the view has its
    // new range (settle_view).
    void lay_out_anew(bool same_text)
    {
        QTextDocument *text = document();
        const QFontMetricsF metrics(text->defaultFont());
        const qreal average_width = std::max<qreal>(1, metrics.averageCharWidth());
        line_height_ = std::max<qreal>(1, metrics.lineSpacing());
        laid_out_width_ = line_width();
        per_line_ = laid_out_width_ > 0 ? std::max<qreal>(1, laid_out_width_ / average_width) : 1e9;
        widest_ = 0;
        pending_move_ = 0;
        carry_ = 0;
        pin_.reset();
        if (same_text && heights_.size() > 0 && view_top && move_view) {
            const qreal view = view_top();
            const int pinned = heights_.at_height(view - margin());
            const qreal below = view - top_of(pinned);
            const qreal height = heights_.at(pinned);
            pin_ = Pin{pinned, below, height > 0 ? std::clamp(below / height, 0.0, 1.0) : 0.0, view};
        }
        std::vector<qreal> heights;
        heights.reserve(size_t(text->blockCount()));
        for (QTextBlock block = text->begin(); block.isValid(); block = block.next())
            heights.push_back(estimate(block));
        heights_.assign(std::move(heights));
        laid_.assign(size_t(heights_.size()), 0);
        unlaid_ = heights_.size();
        emit update(QRectF(0, 0, std::numeric_limits<int>::max(), std::numeric_limits<int>::max()));
        report_size();
        if (pin_) {
            // The view may have been held to a shorter range by now.
            pin_->view = view_top();
            // A paragraph keeps its lines from before until it is laid out anew (clearing them all
            // took most of a new width's time ten megabytes in), except around the view: the
            // caret's moves read a paragraph's lines as they are.
            QTextBlock block = text->findBlockByNumber(std::max(0, pin_->block - kClearedAroundTheView));
            for (int i = 0; block.isValid() && i < 2 * kClearedAroundTheView; ++i, block = block.next())
                block.clearLayout();
            report_timer_.start(0, this);
        }
        step_timer_.start(0, this);
    }

public:
    // The size goes out, the paragraph held at the top of the view goes back there, and text
    // laid out above the view moves the view by as much. Unless asked for at once (the view
    // has just taken its new size), a view that somebody moved meanwhile stays where it was put.
    void settle_view(bool at_once)
    {
        report_size();
        if (pin_) {
            const Pin pin = *std::exchange(pin_, std::nullopt);
            const QTextBlock block = document()->findBlockByNumber(pin.block);
            if (block.isValid() && heights_.size() == document()->blockCount() && view_top && move_view
                && (at_once || view_top() == pin.view)) {
                if (!laid_out(block))
                    lay_out(block, -1);
                report_size();
                const qreal into = pin.below < 0 ? pin.below : pin.share * heights_.at(pin.block);
                pending_move_ = top_of(pin.block) + into - view_top();
            }
        }
        apply_move();
    }

private:
    // The paragraph at the top of the view, while somebody follows it.
    int view_pin() const { return view_top && move_view ? heights_.at_height(view_top() - margin()) : -1; }

    // Laid out because somebody asks where it stands (the caret, a click): the view moves at once.
    void lay_out_asked(const QTextBlock &block)
    {
        lay_out(block, view_pin());
        apply_move();
    }

    // Lays one paragraph out as Qt's layout would, at the left of its own space. A paragraph
    // above `pinned` (the view's top) that changes its height moves the view by as much; below
    // it, what moved is painted again, unless the caller (an edit) paints it itself.
    void lay_out(const QTextBlock &block, int pinned, bool repaint_what_moves = true)
    {
        QTextLayout *layout = block.layout();
        QTextOption option = document()->defaultTextOption();
        const Qt::LayoutDirection direction
            = option.textDirection() == Qt::LeftToRight ? Qt::LeftToRight : block.textDirection();
        option.setTextDirection(direction);
        Qt::Alignment alignment = block.blockFormat().alignment();
        if (direction == Qt::RightToLeft && !(alignment & Qt::AlignAbsolute)) {
            if (alignment & Qt::AlignLeft)
                alignment = (alignment & ~Qt::AlignLeft) | Qt::AlignRight;
            else if (alignment & Qt::AlignRight)
                alignment = (alignment & ~Qt::AlignRight) | Qt::AlignLeft;
        }
        option.setAlignment(alignment);
        const qreal width = line_width();
        if (width <= 0)
            option.setWrapMode(QTextOption::ManualWrap);
        layout->setTextOption(option);
        layout->beginLayout();
        qreal y = 0;
        for (;;) {
            QTextLine line = layout->createLine();
            if (!line.isValid())
                break;
            line.setLeadingIncluded(true);
            line.setLineWidth(width > 0 ? width : std::numeric_limits<int>::max() / 256);
            line.setPosition(QPointF(0, y));
            y += line.height();
            if (width <= 0)
                widest_ = std::max(widest_, line.naturalTextWidth());
        }
        layout->endLayout();
        const int number = block.blockNumber();
        if (!laid_out_at(number) && size_t(number) < laid_.size()) {
            laid_[size_t(number)] = 1;
            --unlaid_;
        }
        // The caret reads the lines of the paragraph it moves into as they are: lines from an
        // older width or font must go.
        for (QTextBlock near : {block.previous(), block.next()}) {
            if (near.isValid() && !laid_out_at(near.blockNumber()) && near.layout()->lineCount() > 0)
                near.clearLayout();
        }
        const qreal height = std::max(y, line_height_);
        const qreal delta = height - heights_.at(number);
        if (delta == 0)
            return;
        if (number < pinned)
            pending_move_ += delta;
        else if (repaint_what_moves)
            repaint_from_ = std::min(repaint_from_, top_of(number));
        heights_.set(number, height);
    }

    void lay_out_a_step()
    {
        QTextDocument *text = document();
        if (unlaid_ <= 0 || heights_.size() != text->blockCount()) {
            step_timer_.stop();
            return;
        }
        QElapsedTimer clock;
        clock.start();
        const int pinned = view_pin();
        // Around the view first: scrolled to, those would otherwise find their heights under
        // the user's eyes.
        if (pinned >= 0 && around_view_ != pinned) {
            around_view_ = pinned;
            QTextBlock near = text->findBlockByNumber(std::max(0, pinned - kAroundTheViewFirst));
            for (int i = 0; near.isValid() && i < 2 * kAroundTheViewFirst && clock.nsecsElapsed() < kStepBudgetNs;
                 ++i, near = near.next()) {
                if (!laid_out(near))
                    lay_out(near, pinned);
            }
            if (clock.nsecsElapsed() >= kStepBudgetNs)
                around_view_ = -1;
        }
        next_ = std::clamp(next_, 0, heights_.size() - 1);
        int looked = 0;
        QTextBlock block = text->findBlockByNumber(next_);
        while (unlaid_ > 0 && clock.nsecsElapsed() < kStepBudgetNs && looked < heights_.size()) {
            if (!block.isValid())
                block = text->begin();
            if (!laid_out(block))
                lay_out(block, pinned);
            block = block.next();
            ++looked;
        }
        next_ = block.isValid() ? block.blockNumber() : 0;
        if (unlaid_ <= 0)
            step_timer_.stop();
        report_size();
        apply_move();
        // Whoever maps places in the text through the layout (the preview's coupling) hears
        // of the estimates made good now and then, and once they all are.
        if (refined && (unlaid_ <= 0 || !since_refined_.isValid() || since_refined_.elapsed() >= kRefinedEveryMs)) {
            since_refined_.start();
            refined();
        }
    }

    void report_size()
    {
        // What moved because paragraphs found their heights is painted again from there down.
        if (repaint_from_ < std::numeric_limits<qreal>::max()) {
            const qreal top = std::exchange(repaint_from_, std::numeric_limits<qreal>::max());
            emit update(QRectF(0, top, std::numeric_limits<int>::max(), std::numeric_limits<int>::max()));
        }
        const QSizeF size = documentSize();
        if (size == size_reported_)
            return;
        size_reported_ = size;
        emit documentSizeChanged(size);
    }

    // The view moves in whole pixels; what is left over waits for the next move.
    void apply_move()
    {
        carry_ += std::exchange(pending_move_, 0);
        const qreal whole = std::round(carry_);
        if (whole == 0 || !move_view)
            return;
        carry_ -= whole;
        report_size();
        move_view(whole);
    }

    struct Pin
    {
        int block = 0;
        qreal below = 0; // how far into it the view began
        qreal share = 0; // the same, in its height
        qreal view = 0;  // where the view stood
    };

    Heights heights_;
    std::vector<quint8> laid_;
    int unlaid_ = 0;
    int next_ = 0;
    // The view's paragraph whose surroundings were laid out first.
    int around_view_ = -1;
    qreal line_height_ = 1;
    qreal per_line_ = 1;
    qreal laid_out_width_ = -1;
    qreal widest_ = 0;
    qreal pending_move_ = 0;
    qreal carry_ = 0;
    std::optional<Pin> pin_;
    qreal repaint_from_ = std::numeric_limits<qreal>::max();
    QSizeF size_reported_;
    QBasicTimer step_timer_;
    QBasicTimer report_timer_;
    QElapsedTimer since_refined_;
};

const EditorTextLayout *editor_layout(const QTextDocument *text)
{
    return text ? dynamic_cast<const EditorTextLayout *>(text->documentLayout()) : nullptr;
}

} // namespace

std::optional<qreal> laid_out_top(const QTextDocument *text, const QTextBlock &block)
{
    if (!block.isValid())
        return std::nullopt;
    if (const EditorTextLayout *layout = editor_layout(text))
        return layout->top_of(block.blockNumber());
    if (!block.layout() || block.layout()->lineCount() == 0)
        return std::nullopt;
    return text->documentLayout()->blockBoundingRect(block).top();
}

QTextBlock laid_out_block_above(const QTextDocument *text, qreal y)
{
    if (const EditorTextLayout *layout = editor_layout(text))
        return layout->block_at_height(y);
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
    if (!text || uses_editor_text_layout(text))
        return;
    text->setDocumentLayout(new EditorTextLayout(text));
}

bool uses_editor_text_layout(const QTextDocument *text)
{
    return editor_layout(text) != nullptr;
}

void follow_view(QTextDocument *text, std::function<qreal()> view_top, std::function<void(qreal)> move_view,
                 std::function<void()> refined)
{
    if (auto *layout = const_cast<EditorTextLayout *>(editor_layout(text))) {
        layout->view_top = std::move(view_top);
        layout->move_view = std::move(move_view);
        layout->refined = std::move(refined);
    }
}

void settle_view(QTextDocument *text)
{
    if (auto *layout = const_cast<EditorTextLayout *>(editor_layout(text)))
        layout->settle_view(true);
}

std::optional<int> laid_out_percent(const QTextDocument *text)
{
    if (const EditorTextLayout *layout = editor_layout(text))
        return layout->percent_laid_out();
    return std::nullopt;
}
