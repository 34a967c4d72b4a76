// Save, Save as and the unsaved-changes prompt.
#include "app/form1.h"

#include "app/documentfiles.h"
#include "dialogs/commondialog1.h"
#include "platform/richtextbox.h"
#include "platform/windowservices.h"

#include <cerrno>

namespace {

const QString CRLF = QStringLiteral("\r\n");

void reportFailure(const QString &what, const QString &path, const QString &reason)
{
    QString prompt = what + path + QStringLiteral(".");
    if (!reason.isEmpty())
        prompt += CRLF + CRLF + reason;
    ws::MsgBox(prompt, vbExclamation);
}

void reportNotSaved(const QString &path, const QString &reason)
{
    reportFailure(QStringLiteral("Не удается сохранить файл "), path, reason);
}

} // namespace

namespace documentfiles {

QString filter()
{
    const QChar nul(0);
    return QStringLiteral("Текстовые документы") + nul + QStringLiteral("*.txt") + nul
           + QStringLiteral("Все файлы") + nul + QStringLiteral("*.*") + nul;
}

QString titleFromCaption(const QString &caption)
{
    return caption.left(caption.size() - QString::fromUtf8(Form1::Suffix).size());
}

bool fitsDocumentPath(const QString &path)
{
    return path.size() <= CommonDialog1::BufferLength - 1;
}

void reportPathTooLong(const QString &path, bool opening)
{
    reportFailure(opening ? QStringLiteral("Не удается открыть файл ") : QStringLiteral("Не удается сохранить файл "),
                  path, ws::systemErrorText(ENAMETOOLONG));
}

bool confirmEncodable(const RichTextBox &text)
{
    if (!text.HasUnencodable())
        return true;
    return ws::MsgBox(QStringLiteral("Текст содержит символы, которые нельзя сохранить в кодировке Windows: "
                                     "они будут заменены знаками вопроса.")
                          + CRLF + CRLF + QStringLiteral("Сохранить файл?"),
                      vbYesNo | vbExclamation)
           == vbYes;
}

bool write(RichTextBox &text, const QString &path)
{
    if (text.SaveFile(path, 1) == 0)
        return true;
    reportNotSaved(path, text.LastErrorText());
    return false;
}

} // namespace documentfiles

void Form1::NotSave(Flag &Cancel)
{
    const QString title = documentfiles::titleFromCaption(Caption());
    const int answer = ws::MsgBox(QStringLiteral("Файл ") + title + QStringLiteral(" был изменен.") + CRLF + CRLF
                                      + QStringLiteral("Сохранить изменения?"),
                                  vbYesNoCancel | vbExclamation);
    Cancel = False;
    if (answer == vbYes) {
        menu13_Click();
        if (Modified())
            Cancel = True;   // Save as cancelled, or nothing written
    } else if (answer == vbCancel) {
        Cancel = True;
    }
}

void Form1::menu13_Click()
{
    if (NewDoc == True) {
        menu14_Click();
        return;
    }
    if (Modified()) {
        if (!documentfiles::confirmEncodable(*Text1) || !documentfiles::write(*Text1, FileDlg().FileName()))
            return;
    }
    UndoReset();
}

void Form1::menu14_Click()
{
    CommonDialog1 &dlg = FileDlg();
    dlg.setFilter(documentfiles::filter());
    const QString remembered = dlg.FileName();
    // A title too long to propose leaves the name box empty rather than showing an older path.
    if (dlg.setFileName(documentfiles::titleFromCaption(Caption())) != 0)
        dlg.setFileName(QString());

    for (;;) {
        dlg.ShowSave();
        if (dlg.Cancel()) {
            dlg.setFileName(remembered);
            return;
        }
        QString name = dlg.FileName();
        if (dlg.FilterIndex() == 1 && name.right(3).toLower() != QStringLiteral("txt"))
            name += QStringLiteral(".txt");
        if (!documentfiles::fitsDocumentPath(name)) {
            dlg.setFileName(remembered);
            documentfiles::reportPathTooLong(name, false);
            return;
        }
        dlg.setFileName(name);
        if (ws::Dir(name).isEmpty())
            break;
        if (ws::MsgBox(name + CRLF + QStringLiteral("Файл уже существует.") + CRLF + CRLF
                           + QStringLiteral("Заменить его?"),
                       vbYesNo | vbExclamation)
            == vbYes)
            break;
    }

    // Declining the "?" replacement cancels the whole command, as the dialog's Cancel does.
    if (!documentfiles::confirmEncodable(*Text1)) {
        dlg.setFileName(remembered);
        return;
    }
    setCaption(dlg.FileTitle() + QString::fromUtf8(Suffix));
    if (!documentfiles::write(*Text1, dlg.FileName()))
        return;
    NewDoc = False;
    UndoReset();
}
