#pragma once
#include <QString>
#include <QTextCursor>
#include <functional>

// A long answer goes into a text box or the document a piece at a time (ai::output_piece_chars),
// each step stopping after its time budget (ai::output_step_budget): laying out and highlighting
// millions of characters at once would hold the window for seconds.
namespace output_pieces {

// One step: hands `text` on from `from` to `insert`, a piece at a time and never splitting a
// character, until the budget is spent, the text ends or `insert` returns false. Returns how
// far the text has gone in.
qsizetype insert_step(const QString &text, qsizetype from, const std::function<bool(const QString &piece)> &insert);

// Inserts `text` at `cursor` as one undo step. A long text goes in one step per turn of a local
// event loop, so the window keeps repainting and answering meanwhile. Anything else that changes
// the document before the end stops it there (what went in stays one undo step, so an undo that
// came between takes it all out). Returns whether all of it went in.
bool insert_into_document(QTextCursor cursor, const QString &text);

} // namespace output_pieces
