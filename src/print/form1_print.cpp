// The File menu's Print command.
#include "app/form1.h"

void Form1::menu16_Click() {}
