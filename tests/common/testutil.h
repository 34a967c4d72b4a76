// Shared test helpers: the test program's start-up and answering real modal dialogs.
#pragma once

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QString>
#include <QTemporaryDir>
#include <QStringList>
#include <QTest>

#include <functional>
#include <memory>

#include "platform/desktop/application.h"

// Like QTEST_MAIN, with the program's own application set-up. The journals of unsaved changes
// go to a folder of the test's own, never the user's.
#define LISTAR_TEST_MAIN(TestClass)                                                                \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        QTemporaryDir stateHome;                                                                   \
        qputenv("XDG_STATE_HOME", stateHome.path().toLocal8Bit());                                 \
        platform::startFontSetup();                                                                \
        QApplication app(argc, argv);                                                              \
        platform::initApplication(app);                                                            \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                   \
        TestClass tc;                                                                              \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }

namespace testutil {

// What a message box showed when it was answered.
struct SeenBox {
    bool shown = false;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;           // left to right
    QString defaultButton;
};

// Answers the next message boxes, in order, by pressing the button with each text.
// Call before the code that opens them; read the results after it returned.
class BoxAnswerer {
public:
    explicit BoxAnswerer(QStringList answers);
    ~BoxAnswerer();
    const QList<SeenBox> &seen() const;
    int count() const { return int(seen().size()); }
    const SeenBox &at(int i) const { return seen().at(i); }
    bool done() const;

private:
    struct State;
    std::shared_ptr<State> s_;
};

// Runs fn on the next file dialog that opens (it must accept or reject the dialog); given
// several, runs each on the next dialog in turn.
class FileDialogAnswerer {
public:
    explicit FileDialogAnswerer(std::function<void(QFileDialog *)> fn);
    explicit FileDialogAnswerer(QList<std::function<void(QFileDialog *)>> fns);
    ~FileDialogAnswerer();
    int handled() const;

private:
    struct State;
    std::shared_ptr<State> s_;
};

// Accepts a file dialog with the name typed into its name box (and the filter, 1-based, if given).
void acceptFileDialog(QFileDialog *dlg, const QString &name, int filterIndex = 0);
// Types the name into the file dialog's name box and presses its Open or Save button; false
// (the dialog cancelled) when it has none.
bool pressFileDialogButton(QFileDialog *dlg, const QString &name);
// The QFileDialog's name box text.
QString fileDialogName(QFileDialog *dlg);
// Presses the file dialog's Cancel button.
void cancelFileDialog(QFileDialog *dlg);

// Waits for a condition while events run; false after timeoutMs.
bool waitFor(const std::function<bool()> &cond, int timeoutMs = 5000);

// Shows the window, makes it active and gives focus the keyboard, as a user finds it;
// false when the platform would not.
bool showFocused(QWidget *window, QWidget *focus);

// A fresh empty folder for one test case (removed with the object).
QString tempDir();

// The family the editor's text font comes out as: Times New Roman when installed, else
// Liberation Serif (the Debian package the build installs).
QString textFontFamily();
// The width in pixels of text in that family at that size (points), as Qt lays it out.
int widthIn(const QString &family, double pointSize, const QString &text);

// The names of the files in a folder (dot-files, links, pipes and devices too; not folders),
// sorted.
QStringList filesIn(const QString &dir);
// The bytes of a file, or "<unreadable>".
QByteArray readBytes(const QString &path);
// Writes the file (created or emptied first); a failure fails the running test case.
void writeBytes(const QString &path, const QByteArray &bytes);

// The seed of a randomized case: LISTAR_SEED when set, else fallback (a fresh seed when it is
// 0); printed with what it is for, so that a failed run can be repeated.
quint32 seedFor(const char *what, quint32 fallback = 0);

// Runs a command, returns its exit code; output into *out when given.
int run(const QString &program, const QStringList &args, QByteArray *out = nullptr, int timeoutMs = 60000);

} // namespace testutil
