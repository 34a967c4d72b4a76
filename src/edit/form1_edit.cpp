// The Edit menu's commands and enabling, the context menu, the control keys and word wrap.
#include "app/form1.h"

void Form1::menu2_Click() {}
void Form1::menu21_Click() {}
void Form1::menu23_Click() {}
void Form1::menu24_Click() {}
void Form1::menu25_Click() {}
void Form1::menu26_Click() {}
void Form1::menu27_Click() {}
void Form1::menu213_Click() {}
void Form1::menu51_Click() { menu21_Click(); }
void Form1::menu53_Click() { menu23_Click(); }
void Form1::menu54_Click() { menu24_Click(); }
void Form1::menu55_Click() { menu25_Click(); }
void Form1::menu56_Click() { menu26_Click(); }
void Form1::menu58_Click() { menu27_Click(); }
void Form1::Text1_KeyDown(std::int16_t &, std::int16_t) {}
void Form1::Text1_MouseDown(std::int16_t, std::int16_t, float, float) {}
