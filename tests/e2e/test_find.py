"""Find, F3 and Replace all from the keyboard, with the dialog's Alt accelerators, under the US
and the Russian keyboard layout."""

from desktop import DesktopTest, main, wait_for

# The physical keys of the shortcuts and accelerators, as each layout names them.
KEYS = {
    "us": {"find": "ctrl+f", "replace": "ctrl+h", "next": "alt+y", "all": "alt+d",
           "with": "alt+f"},
    "ru": {"find": "ctrl+Cyrillic_a", "replace": "ctrl+Cyrillic_er", "next": "alt+Cyrillic_en",
           "all": "alt+Cyrillic_ve", "with": "alt+Cyrillic_a"},
}
GROUP = {"us": 0, "ru": 1}
TEXT = "кот, Кот и КОТ; котёл"


class FindAndReplace(DesktopTest):

    def open_dialog(self, e, wid, layout, which):
        self.desk.set_group(GROUP[layout])
        self.desk.key(KEYS[layout][which])
        caption = "Поиск" if which == "find" else "Замена"
        dlg = e.window(caption)
        wait_for("the dialog to have the focus", lambda: self.desk.active_window() == dlg)
        return dlg

    def mark_selection(self, e, wid, dlg):
        """Hides the dialog and types over the editor's selection, so that the text shows what
        was selected."""
        self.desk.key("Escape")
        e.wait_gone(dlg)
        self.desk.set_group(0)
        self.desk.activate(wid)
        self.desk.type("#")
        return self.editor_text(wid)

    def test_find_next_and_f3(self):
        for layout in ("us", "ru"):
            with self.subTest(layout=layout):
                e, wid = self.start_main(self.write("кот.txt", TEXT.encode("cp1251")))
                dlg = self.open_dialog(e, wid, layout, "find")
                if layout == "us":
                    self.desk.screenshot("find-dialog", dlg)
                self.desk.type("кот")
                self.desk.set_group(GROUP[layout])
                self.desk.key(KEYS[layout]["next"])       # the first one, whatever the case
                self.desk.key(KEYS[layout]["next"])       # the second
                self.assertEqual(self.mark_selection(e, wid, dlg), "кот, # и КОТ; котёл")
                # F3 goes on with the same pattern without showing the dialog.
                self.desk.key("F3")
                self.assertTrue(e.gone(dlg))
                self.desk.type("$")
                self.assertEqual(self.editor_text(wid), "кот, # и $; котёл")
                e.kill()

    def test_replace_all(self):
        for layout in ("us", "ru"):
            with self.subTest(layout=layout):
                e, wid = self.start_main(self.write("кот.txt", TEXT.encode("cp1251")))
                dlg = self.open_dialog(e, wid, layout, "replace")
                if layout == "us":
                    self.desk.screenshot("replace-dialog-empty", dlg)
                self.desk.type("кот")
                self.desk.key(KEYS[layout]["with"])
                # A replacement that holds the pattern shows a second run at once.
                self.desk.type("котик")
                if layout == "us":
                    self.desk.screenshot("replace-dialog", dlg)
                self.desk.set_group(GROUP[layout])
                self.desk.key(KEYS[layout]["all"])
                self.desk.set_group(0)
                self.answer(e, self.box(e), "ОК")         # "Поиск завершен"
                self.desk.activate(dlg)
                self.desk.key("Escape")
                e.wait_gone(dlg)
                # Only exact matches are replaced; the other cases are passed over.
                self.assertEqual(self.editor_text(wid), "котик, Кот и КОТ; котикёл")
                e.kill()

    def test_the_boxes_take_the_keypad_keys(self):
        e, wid = self.start_main(self.write("calc.txt", b"1+2-3*4/5"))
        dlg = self.open_dialog(e, wid, "us", "replace")
        self.desk.key("KP_Subtract", "3", "KP_Multiply")
        self.desk.key("alt+f")
        self.desk.key("KP_Add", "KP_Divide")
        self.desk.key("alt+d")
        self.answer(e, self.box(e), "ОК")
        self.desk.activate(dlg)
        self.desk.key("Escape")
        e.wait_gone(dlg)
        self.assertEqual(self.editor_text(wid), "1+2+/4/5")

    def test_find_seeds_the_pattern_from_the_selection(self):
        e, wid = self.start_main(self.write("кот.txt", "один два один".encode("cp1251")))
        self.desk.key("shift+ctrl+Right")              # "один " selected
        self.desk.key("shift+Left")                     # "один"
        dlg = self.open_dialog(e, wid, "us", "find")
        self.desk.key("alt+y")                          # from the selection on: the last one
        self.assertEqual(self.mark_selection(e, wid, dlg), "один два #")

    def test_closing_the_dialog_keeps_its_texts(self):
        e, wid = self.start_main(self.write("кот.txt", TEXT.encode("cp1251")))
        dlg = self.open_dialog(e, wid, "us", "replace")
        self.desk.type("КОТ")
        self.desk.key("alt+f")
        self.desk.type("пёс")
        self.desk.key("alt+F4")                         # the title bar's close: only hides it
        e.wait_gone(dlg)
        self.assertTrue(e.running())
        dlg = self.open_dialog(e, wid, "us", "replace")
        self.desk.key("alt+d")
        self.answer(e, self.box(e), "ОК")
        self.desk.activate(dlg)
        self.desk.key("Escape")
        e.wait_gone(dlg)
        self.assertEqual(self.editor_text(wid), "кот, Кот и пёс; котёл")


if __name__ == "__main__":
    main()
