// The Find and Replace dialog, with its search engine.
#pragma once

#include <QDialog>

class Form1;

class Form2 : public QDialog {
    Q_OBJECT
public:
    explicit Form2(Form1 *owner);
};
