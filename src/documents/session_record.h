#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// Where the writer left off: the window, its split, the preview's zoom, the document and the
// place in it. Kept in session.json beside the settings, apart from settings.json.
struct SessionRecord
{
    QByteArray geometry;       // QWidget::saveGeometry(), as is
    QList<int> splitter_sizes; // editor, preview
    std::optional<int> zoom_steps;
    std::optional<QString> document;
    int caret = 0;
    int editor_scroll = 0;
    bool outline_visible = false;
    bool operator==(const SessionRecord &) const = default;
};

QByteArray session_to_bytes(const SessionRecord &record);
// A damaged or foreign file gives an empty record; every field that does not make sense is
// dropped on its own, so one bad value never costs the rest.
SessionRecord session_from_bytes(const QByteArray &bytes);
