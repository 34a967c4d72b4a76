"""Typing, the Edit commands by key, by menu and by the context menu, and the clipboard shared
with another program, under the US and the Russian keyboard layout."""

from desktop import NEW_DOC, DesktopTest, main, wait_for

# The key that carries a Latin letter on a US keyboard, as the Russian layout names it.
RU = {"a": "Cyrillic_ef", "c": "Cyrillic_es", "v": "Cyrillic_em", "x": "Cyrillic_che",
      "z": "Cyrillic_ya"}
LAYOUTS = (("us", 0, lambda k: k), ("ru", 1, lambda k: RU[k]))

PANGRAM = "Съешь же ещё этих мягких французских булок, да выпей чаю."
PUNCT = "Ёлки-палки; 1+1=2 [x] {y} \"q\" 'w' <b>/\\?!@#$%^&*()_ `~|"


class Typing(DesktopTest):

    def test_typed_cyrillic_and_punctuation_arrive_whole(self):
        e, wid = self.start_main()
        self.desk.type(PANGRAM)
        self.desk.key("Return")
        self.desk.type(PUNCT)
        self.assertEqual(self.editor_text(wid), PANGRAM + "\r\n" + PUNCT)
        self.desk.key("ctrl+End")
        self.desk.screenshot("main-window", wid)

    def test_typing_under_the_russian_layout(self):
        e, wid = self.start_main()
        self.desk.set_group(1)
        # The keys g h b d t n of a US keyboard, pressed while the Russian layout is on.
        self.desk.key("Cyrillic_pe", "Cyrillic_er", "Cyrillic_i", "Cyrillic_ve", "Cyrillic_ie",
                      "Cyrillic_te", "period", "comma")
        self.desk.set_group(0)
        self.assertEqual(self.editor_text(wid), "привет.,")

    def test_alt_with_a_letter_that_is_no_access_key_types_nothing(self):
        e, wid = self.start_main()
        self.desk.type("a")
        self.desk.key("alt+q")
        self.desk.set_group(1)
        self.desk.key("alt+Cyrillic_ya")
        self.desk.set_group(0)
        self.assertEqual(self.editor_text(wid), "a")


class ClipboardKeys(DesktopTest):

    def start_with(self, text):
        e, wid = self.start_main()
        self.desk.type(text)
        return e, wid

    def test_ctrl_v_pastes_another_programs_text_once(self):
        for layout, group, k in LAYOUTS:
            with self.subTest(layout=layout):
                e, wid = self.start_with("[]")
                self.desk.key("Left")
                self.desk.set_clipboard("из другой программы\r\nвторая строка")
                self.desk.set_group(group)
                self.desk.key("ctrl+" + k("v"))
                self.desk.set_group(0)
                self.assertEqual(self.editor_text(wid), "[из другой программы\r\nвторая строка]")
                e.kill()

    def test_ctrl_c_and_ctrl_x_give_the_selection_to_another_program(self):
        for layout, group, k in LAYOUTS:
            with self.subTest(layout=layout):
                e, wid = self.start_with("раз два три")
                self.desk.key("Left", "Left", "Left", "Left",
                              "shift+Left", "shift+Left", "shift+Left")
                self.desk.set_clipboard("старое")
                self.desk.set_group(group)
                self.desk.key("ctrl+" + k("c"))
                self.desk.set_group(0)
                wait_for("the copied word", lambda: self.desk.clipboard() == "два")

                self.desk.set_clipboard("старое")
                self.desk.set_group(group)
                self.desk.key("ctrl+" + k("x"))
                self.desk.set_group(0)
                wait_for("the cut word", lambda: self.desk.clipboard() == "два")
                self.assertEqual(self.editor_text(wid), "раз  три")
                e.kill()

    def test_ctrl_z_undoes_and_the_document_is_modified_only_until_then(self):
        for layout, group, k in LAYOUTS:
            with self.subTest(layout=layout):
                e, wid = self.start_with("абв")
                self.desk.set_group(group)
                self.desk.key("ctrl+" + k("z"))
                self.desk.set_group(0)
                self.assertEqual(self.editor_text(wid), "")
                # Nothing left to undo: closing asks nothing.
                self.desk.key("alt+F4")
                self.assertEqual(e.wait_exit(), 0)

    def test_ctrl_x_cuts_once_while_cut_is_greyed(self):
        """The Edit menu last opened with nothing selected shows Cut disabled: Ctrl+X goes past
        the menu to the window's key handler and cuts once (a second cut, of nothing, would
        empty the clipboard)."""
        for layout, group, k in LAYOUTS:
            with self.subTest(layout=layout):
                e, wid = self.start_with("раз два")
                self.menu("Cyrillic_pe")
                menu = self.popup(e, wid)
                self.desk.key("Escape", "Escape")      # the menu, then the menu bar
                e.wait_gone(menu)
                self.desk.key("shift+Left", "shift+Left", "shift+Left")
                self.desk.set_clipboard("старое")
                self.desk.set_group(group)
                self.desk.key("ctrl+" + k("x"))
                self.desk.set_group(0)
                wait_for("the cut word", lambda: self.desk.clipboard() == "два")
                self.assertEqual(self.editor_text(wid), "раз ")
                e.kill()


class EditMenu(DesktopTest):

    def test_menu_commands(self):
        e, wid = self.start_main()
        self.desk.type("один два")
        self.desk.key("shift+Home")
        self.menu("Cyrillic_pe")            # "&Правка"
        menu = self.popup(e, wid)
        self.desk.screenshot("edit-menu")
        self.desk.key("Cyrillic_ka")         # "&Копировать"
        e.wait_gone(menu)
        wait_for("the copied text", lambda: self.desk.clipboard() == "один два")

        self.desk.key("End")
        self.menu("Cyrillic_pe", "Cyrillic_a")   # "Вст&авить"
        self.menu("Cyrillic_pe", "Cyrillic_es")  # "Выделить в&се"
        self.menu("Cyrillic_pe", "Cyrillic_ve")  # "&Вырезать"
        wait_for("the cut text", lambda: self.desk.clipboard() == "один дваодин два")
        self.assertEqual(self.editor_text(wid), "")
        self.menu("Cyrillic_pe", "Cyrillic_o")   # "&Отменить"
        self.assertEqual(self.editor_text(wid), "один дваодин два")
        self.menu("Cyrillic_pe", "Cyrillic_u")   # "&Удалить": the selection of Select all
        self.assertEqual(self.editor_text(wid), "")
        self.assertEqual(self.desk.window_name(wid), NEW_DOC)

    def test_items_without_a_selection_are_disabled(self):
        e, wid = self.start_main()
        self.desk.type("текст")
        self.desk.set_clipboard("прежнее")
        # Cut and Copy are greyed out with nothing selected: their access keys do nothing.
        for item in ("Cyrillic_ka", "Cyrillic_ve"):
            self.menu("Cyrillic_pe", item)
            self.desk.key("Escape", "Escape")      # the menu, then the menu bar
        self.assertEqual(self.desk.clipboard(), "прежнее")
        self.assertEqual(self.editor_text(wid), "текст")


class ContextMenu(DesktopTest):

    def choose(self, e, wid, downs):
        """Right-clicks in the text and picks the item that many steps down the menu."""
        x, y, w, h = self.desk.geometry(wid)
        self.desk.click(x + w // 2, y + h // 2, button=3)
        menu = self.popup(e, wid)
        self.desk.xdotool("mousemove", "--sync", 1, 1)   # off the menu: the keys choose
        return menu, lambda: (self.desk.key(*(["Down"] * downs), "Return"), e.wait_gone(menu))

    def test_context_menu_copies_pastes_and_selects_all(self):
        e, wid = self.start_main()
        self.desk.type("слово")
        self.desk.key("ctrl+a")
        menu, pick = self.choose(e, wid, 3)          # Отменить, Вырезать, Копировать
        self.desk.screenshot("context-menu")
        pick()
        wait_for("the copied word", lambda: self.desk.clipboard() == "слово")

        self.desk.key("End")
        self.desk.set_clipboard(" и ещё")
        self.choose(e, wid, 4)[1]()                  # Вставить
        self.choose(e, wid, 6)[1]()                  # Выделить все
        self.choose(e, wid, 2)[1]()                  # Вырезать
        wait_for("the cut text", lambda: self.desk.clipboard() == "слово и ещё")
        self.choose(e, wid, 1)[1]()                  # Отменить
        self.assertEqual(self.editor_text(wid), "слово и ещё")


if __name__ == "__main__":
    main()
