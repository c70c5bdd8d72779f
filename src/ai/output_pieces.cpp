/*
 * Feeds a long text into a document in timed steps while the event loop keeps running. insert_step
 * does one step and returns the offset to resume from; insert_into_document calls it once
 * directly, then from a zero timer until the text is in, the document changes from elsewhere or it
 * is destroyed. The flags shared by its lambdas tell its own edits from foreign ones.
 */
#include "ai/output_pieces.h"

#include "ai/ai_constants.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTextDocument>
#include <QTimer>

namespace output_pieces {

qsizetype insert_step(const QString &text, qsizetype from, const std::function<bool(const QString &piece)> &insert)
{
    QElapsedTimer step;
    step.start();
    // The budget is checked between pieces only, so one slow piece can overrun it.
    while (from < text.size() && !step.hasExpired(ai::output_step_budget.count())) {
        qsizetype cut = std::min(ai::output_piece_chars, text.size() - from);
        // If a piece would end on the first half of a surrogate pair, the second half is taken
        // along. The size check guarantees that there is one more unit to take.
        if (from + cut < text.size() && text.at(from + cut - 1).isHighSurrogate())
            ++cut;  // never split a character
        // A refused piece is not counted, so the returned offset covers only text that went in.
        if (!insert(text.mid(from, cut)))
            break;
        from += cut;
    }
    return from;
}

bool insert_into_document(QTextCursor cursor, const QString &text)
{
    // The document can be destroyed while the local loop runs, so it is held by a pointer that
    // then becomes null.
    const QPointer<QTextDocument> document = cursor.document();
    if (!document)
        return false;
    if (text.size() <= ai::output_piece_chars) {
        cursor.beginEditBlock();
        cursor.insertText(text);
        cursor.endEditBlock();
        return true;
    }
    // Each piece is an edit of its own, so its layout and highlighting happen within its step;
    // joining it to the previous block keeps the whole text one undo step.
    bool inserting = false;
    bool disturbed = false;
    const QMetaObject::Connection watch = QObject::connect(
        document, &QTextDocument::contentsChange, document, [&](int, int removed, int added) {
            if (!inserting && (removed > 0 || added > 0))
                disturbed = true;
        });
    bool first = true;
    const auto insert = [&](const QString &piece) {
        if (!document || disturbed)
            return false;
        // The flag has to stay set until endEditBlock has returned, because the document reports
        // the change when the block closes.
        inserting = true;
        // The first piece opens a block of its own; joining there would merge the answer with the
        // user's last edit in one undo step.
        if (first)
            cursor.beginEditBlock();
        else
            cursor.joinPreviousEditBlock();
        first = false;
        cursor.insertText(piece);
        cursor.endEditBlock();
        inserting = false;
        return true;
    };

    qsizetype done = insert_step(text, 0, insert);
    // The loop is needed only when the first step ran out of time. It blocks here until it quits,
    // which keeps the locals captured by reference alive.
    if (done < text.size() && !disturbed) {
        QEventLoop loop;
        QTimer next;
        QObject::connect(&next, &QTimer::timeout, &loop, [&] {
            done = insert_step(text, done, insert);
            if (done >= text.size() || disturbed || !document)
                loop.quit();
        });
        QObject::connect(document, &QObject::destroyed, &loop, &QEventLoop::quit);
        next.start(0);
        loop.exec();
    }
    // The watcher refers to local flags, so it must be gone before this function returns. A
    // destroyed document has already dropped the connection.
    if (document)
        QObject::disconnect(watch);
    return done >= text.size();
}

} // namespace output_pieces
