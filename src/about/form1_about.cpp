// The About command.
#include "app/form1.h"

void Form1::menu41_Click() {}
