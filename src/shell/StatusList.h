#pragma once

class QListWidget;
class QString;

// `Status`: appends a line to the status list, selects it, and lets the window repaint.
void addStatusLine(QListWidget *list, const QString &text);
