// The View menu: the whole text re-read between its Windows and DOS code pages.
#include "app/form1.h"

void Form1::menu31_Click() {}
void Form1::menu32_Click() {}
QString Form1::ToAnsi(const QString &s) const { return s; }
QString Form1::ToOEM(const QString &s) const { return s; }
