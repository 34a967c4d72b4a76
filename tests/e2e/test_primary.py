"""The primary selection as another program reads it for a middle click: the editor's selection
after Select all, after a selection made with the keys, and after one made by Find."""

import subprocess

from desktop import TIMEOUT, DesktopTest, main, wait_for

LINE = "Съешь же ещё этих мягких французских булок, да выпей чаю. №%d\r\n"
# Big enough to go to the other program in pieces (X's incremental transfer).
TEXT = "".join(LINE % i for i in range(6000))


class PrimarySelection(DesktopTest):

    def primary(self):
        r = subprocess.run(["xclip", "-selection", "primary", "-o", "-t", "UTF8_STRING"],
                           env=self.desk.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                           timeout=TIMEOUT)
        return r.stdout.decode("utf-8") if r.returncode == 0 else None

    def holds(self, what, text):
        wait_for(what, lambda: self.primary() == text)

    def open_text(self):
        path = self.write("письмо.txt", TEXT.encode("cp1251"))
        return self.start_main(path)

    def test_select_all_offers_the_whole_text(self):
        e, wid = self.open_text()
        self.desk.key("ctrl+a")
        self.holds("the primary selection to hold the whole text", TEXT)
        # Asked again, it gives the same.
        self.assertEqual(self.primary(), TEXT)

    def test_each_new_selection_replaces_the_last(self):
        e, wid = self.open_text()
        self.desk.key("ctrl+a")
        self.holds("the whole text", TEXT)
        # Made with the keys: the first line without its break.
        self.desk.key("ctrl+Home", "shift+End")
        self.holds("the first line", (LINE % 0)[:-2])
        # Select all again after the keys' selection took the primary selection over.
        self.desk.key("ctrl+a")
        self.holds("the whole text again", TEXT)
        # Another program takes it; our next selection takes it back.
        subprocess.run(["xclip", "-selection", "primary", "-i"], env=self.desk.env,
                       input="чужое".encode("utf-8"), stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=TIMEOUT, check=True)
        self.holds("the other program's text", "чужое")
        self.desk.key("ctrl+a")
        self.holds("the whole text after the other program", TEXT)

    def test_an_occurrence_selected_by_find(self):
        e, wid = self.start_main()
        self.desk.type("раз кот два")
        self.desk.key("ctrl+Home")
        self.desk.key("ctrl+f")
        dlg = e.window("Поиск")
        wait_for("the dialog to have the focus", lambda: self.desk.active_window() == dlg)
        self.desk.type("кот")
        self.desk.key("alt+y")          # Find next selects the occurrence
        self.holds("the occurrence", "кот")


if __name__ == "__main__":
    main()
