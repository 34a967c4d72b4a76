// The About window.
#pragma once

#include <QDialog>

class Form3 : public QDialog {
    Q_OBJECT
public:
    explicit Form3(QWidget *parent = nullptr);
};
