// The About command.
#include "app/form1.h"

#include "about/form3.h"

void Form1::menu41_Click()
{
    if (!form3_) {
        form3_ = new Form3;
        connect(form3_, &QObject::destroyed, this, [this] { form3_ = nullptr; });
    }
    form3_->ShowModal();
}
