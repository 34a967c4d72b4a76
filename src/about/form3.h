// The About window: the product's name, icon, version and licence; a click on it hides it.
#pragma once

#include <QDialog>

class QLabel;

class Form3 : public QDialog {
    Q_OBJECT
public:
    explicit Form3(QWidget *parent = nullptr);

    static constexpr const char *Caption = "О программе \"Листарь\"";

    // Shows the window modally; returns once it has been hidden or closed.
    void ShowModal();
    // A click on the window's free background: hides it, ending the modal show.
    void Form_Click();

    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *Image1 = nullptr;

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void showEvent(QShowEvent *e) override;

private:
    void fitOuterSize();
    bool pressed_ = false;
};
