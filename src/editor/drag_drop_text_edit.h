#pragma once
#include <QTextEdit>

class Penwick;

// The editing pane.
class DragDropTextEdit : public QTextEdit
{
    Q_OBJECT
public:
    explicit DragDropTextEdit(Penwick *parent);

protected:
    Penwick *window_;
};
