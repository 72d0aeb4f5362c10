#pragma once

#include <QDialog>

// "バージョン情報": the product and version on a horizontal grey gradient.
class VersionBox : public QDialog
{
    Q_OBJECT
public:
    explicit VersionBox(QWidget *parent = nullptr);

    // The grey of column x of a box W pixels wide: 255 - 155 * x / W, rounded.
    static int greyAt(int x, int width);

protected:
    void paintEvent(QPaintEvent *event) override;
};
