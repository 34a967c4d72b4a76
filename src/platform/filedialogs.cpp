// Qt's own file dialogs driven by the dialog record.
#include "platform/filedialogs.h"

#include <QFileDialog>
#include <QFileInfo>

namespace {

QString beforeNul(const QString &s)
{
    const qsizetype nul = s.indexOf(QChar(0));
    return nul < 0 ? s : s.left(nul);
}

// Writes value into a buffer of the buffer's own length: value, NUL, spaces as filler.
bool writeBack(QString &buffer, const QString &value)
{
    const qsizetype len = buffer.size();
    if (value.size() > len)
        return false;
    QString out = value;
    if (out.size() < len)
        out += QChar(0);
    out += QString(len - out.size(), QLatin1Char(' '));
    buffer = out;
    return true;
}

QStringList nameFilters(const QString &filter)
{
    const QStringList parts = filter.split(QChar(0));
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty() && parts[i + 1].isEmpty())
            break;
        QString pattern = parts[i + 1];
        pattern.replace(QLatin1Char(';'), QLatin1Char(' '));
        out << parts[i] + QStringLiteral(" (") + pattern + QLatin1Char(')');
    }
    return out;
}

int run(OPENFILENAME &ofn, bool save)
{
    QFileDialog dlg(reinterpret_cast<QWidget *>(ofn.hwndOwner));
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
    dlg.setOption(QFileDialog::DontConfirmOverwrite, true);
    dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg.setFileMode(QFileDialog::AnyFile);
    if (!ofn.lpstrTitle.isNull())
        dlg.setWindowTitle(ofn.lpstrTitle);
    else
        dlg.setWindowTitle(save ? QStringLiteral("Сохранить как") : QStringLiteral("Открыть"));

    const QStringList filters = nameFilters(ofn.lpstrFilter);
    if (!filters.isEmpty()) {
        dlg.setNameFilters(filters);
        const int idx = ofn.nFilterIndex >= 1 && ofn.nFilterIndex <= filters.size() ? ofn.nFilterIndex : 1;
        dlg.selectNameFilter(filters[idx - 1]);
    }
    const QString dir = beforeNul(ofn.lpstrInitialDir);
    if (!dir.isEmpty() && QFileInfo(dir).isDir())
        dlg.setDirectory(dir);
    const QString initial = beforeNul(ofn.lpstrFile).trimmed();
    if (!initial.isEmpty()) {
        if (initial.contains(QLatin1Char('/')) && QFileInfo(initial).absoluteDir().exists()) {
            dlg.setDirectory(QFileInfo(initial).absolutePath());
            dlg.selectFile(QFileInfo(initial).fileName());
        } else {
            dlg.selectFile(initial);
        }
    }

    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return 0;
    const QString path = dlg.selectedFiles().constFirst();
    const QString title = QFileInfo(path).fileName();
    if (!writeBack(ofn.lpstrFile, path))
        return 0;   // the buffer is too small for the name, as the system reports it
    if (!ofn.lpstrFileTitle.isNull())
        writeBack(ofn.lpstrFileTitle, title);
    const qsizetype fi = filters.indexOf(dlg.selectedNameFilter());
    ofn.nFilterIndex = fi < 0 ? 1 : int(fi + 1);
    ofn.nFileOffset = std::int16_t(path.size() - title.size());
    const qsizetype dot = title.lastIndexOf(QLatin1Char('.'));
    ofn.nFileExtension = std::int16_t(dot < 0 ? 0 : ofn.nFileOffset + dot + 1);
    return 1;
}

} // namespace

int GetOpenFileNameA(OPENFILENAME &ofn) { return run(ofn, false); }
int GetSaveFileNameA(OPENFILENAME &ofn) { return run(ofn, true); }
