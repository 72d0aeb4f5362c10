#pragma once

#include <functional>

class Dialogs;
class QAbstractButton;
class QHBoxLayout;
class QLineEdit;

// A certificate file field with the button beside it that picks one: a chosen file fills the field,
// then chosen() runs (the page saves it). The caller names both controls.
QHBoxLayout *certificateFileRow(QLineEdit *field, QAbstractButton *browse, Dialogs &dialogs,
                                std::function<void()> chosen);
