/*
 * Builds the version dialog: the program name, version and build date from ProgramInfo beside the
 * window icon, a standard information icon when the application has none, and an OK button that
 * accepts. paintEvent fills the background with vertical lines whose grey comes from greyAt.
 */
#include "VersionBox.h"

#include "ProgramInfo.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

VersionBox::VersionBox(QWidget *parent) : QDialog(parent)
{
    setObjectName(u"VersionBox"_s);
    setWindowTitle(u"バージョン情報"_s);
    auto *icon = new QLabel;
    icon->setPixmap(QApplication::windowIcon().isNull()
                        ? style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(48, 48)
                        : QApplication::windowIcon().pixmap(48, 48));
    auto *text = new QLabel(u"%1\nバージョン %2（%3 ビルド）\n\nCopyright (C) Tarnwick. All rights reserved."_s.arg(
        ProgramInfo::name(), ProgramInfo::version(), ProgramInfo::buildDate()));
    text->setObjectName(u"VersionText"_s);
    // The label draws no background, so the painted gradient shows behind the text.
    text->setAttribute(Qt::WA_TranslucentBackground);
    auto *ok = new QPushButton(u"OK"_s);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto *row = new QHBoxLayout;
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addWidget(text, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(ok, 0, Qt::AlignCenter);
    adjustSize();
    move(320, 250);
}

int VersionBox::greyAt(int x, int width)
{
    // Runs from 255 at the left edge toward 100 at the right: with width 200, x = 100 gives 177.5,
    // which rounds to 178. paintEvent never calls it with width 0, because its loop does not run
    // then.
    return int(std::lround(255.0 - 155.0 * x / width));
}

void VersionBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const int width = this->width();
    for (int x = 0; x < width; ++x) {
        const int grey = greyAt(x, width);
        painter.setPen(QColor(grey, grey, grey));
        painter.drawLine(x, 0, x, height() - 1);
    }
}
