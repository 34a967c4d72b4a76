// The About window's design.
#include "about/form3.h"

Form3::Form3(QWidget *parent) : QDialog(parent) {}
