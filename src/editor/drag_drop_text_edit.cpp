#include "editor/drag_drop_text_edit.h"

#include "app/penwick.h"

DragDropTextEdit::DragDropTextEdit(Penwick *parent) : QTextEdit(parent), window_(parent) {}
