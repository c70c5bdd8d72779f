#pragma once
#include <QString>
#include <QStringList>

// Which of the local server's models get an entry of their own in the "AI" menu. A server may
// list thousands; the menu shows the first few in the server's order and reaches the others
// through a searchable list, so filling it stays one short step however long the list is.
namespace model_menu {

struct Plan
{
    QStringList entries;  // in menu order
    bool more = false;    // the list holds models without an entry of their own
};

// The first `limit` models; a chosen model further down the list is added last, so the checked
// entry always shows which model requests go to.
Plan plan(const QStringList &models, const QString &selected, int limit);

// The models whose name holds every blank-separated word of `filter` (case-insensitive), in
// list order, at most `limit` of them (a negative limit takes all).
QStringList matching(const QStringList &models, const QString &filter, int limit = -1);

} // namespace model_menu
