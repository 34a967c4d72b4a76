"""Saving through the real file dialog, bytes kept on disk, the DOS reading, the question before
writing over another program's change, and closing with unsaved changes under each answer of the
prompt."""

import os

from desktop import NEW_DOC, SUFFIX, DesktopTest, main, wait_for

# Every byte of Windows-1251 (0x98 included), with CR LF, LF, a lone CR and a NUL among them.
ALL_BYTES = bytes(range(256)) + b"\r\n\xcf\xf0\xe8\xe2\xe5\xf2\n\r\x00end"
DOS_WORD = bytes.fromhex("8f e0 a8 a2 a5 e2")     # "Привет" in code page 866


class SaveAs(DesktopTest):

    def save_as(self, e, wid):
        """Файл > Сохранить как...; returns the file dialog once it has the focus."""
        self.menu("Cyrillic_ef", "Cyrillic_ka")
        dlg = e.window("Сохранить как")
        wait_for("the file dialog to have the focus", lambda: self.desk.active_window() == dlg)
        return dlg

    def type_name(self, e, dlg, name):
        """Types over the proposed name and presses Enter, as in any save dialog."""
        self.desk.key("ctrl+a")
        self.desk.type(name)
        self.desk.key("Return")

    def test_save_as_a_new_document_appends_txt(self):
        e, wid = self.start_main()
        self.desk.type("Новый текст")
        dlg = self.save_as(e, wid)
        self.desk.screenshot("save-as-dialog", dlg)
        self.type_name(e, dlg, self.path("заметки"))
        e.wait_gone(dlg)
        e.wait_caption(wid, "заметки" + SUFFIX)          # the caption is set before the write
        wait_for("the file to be written", lambda: os.path.exists(self.path("заметки.txt"))
                 and self.read("заметки.txt"))
        self.assertEqual(self.read("заметки.txt"), "Новый текст".encode("cp1251"))

    def test_save_as_onto_an_existing_file_asks_first(self):
        old = self.write("old.txt", b"old")
        e, wid = self.start_main()
        self.desk.type("новое")
        dlg = self.save_as(e, wid)
        self.type_name(e, dlg, old)
        box = self.box(e)                                 # "... Файл уже существует. Заменить его?"
        self.answer(e, box, "Нет")
        dlg = e.window("Сохранить как")                   # asked again
        wait_for("the file dialog to have the focus", lambda: self.desk.active_window() == dlg)
        self.desk.key("Escape")
        e.wait_gone(dlg)
        self.assertEqual(self.read("old.txt"), b"old")
        self.assertEqual(self.desk.window_name(wid), NEW_DOC)

        dlg = self.save_as(e, wid)
        self.type_name(e, dlg, old)
        self.answer(e, self.box(e), "Да")
        e.wait_caption(wid, "old.txt" + SUFFIX)          # the caption is set before the write
        wait_for("the file to be written", lambda: self.read("old.txt") != b"old")
        self.assertEqual(self.read("old.txt"), "новое".encode("cp1251"))

    def test_every_byte_survives_an_edit_and_a_save(self):
        path = self.write("bytes.txt", ALL_BYTES)
        e, wid = self.start_main(path)
        self.desk.key("ctrl+End")
        self.desk.type("!")
        self.menu("Cyrillic_ef", "Cyrillic_es")          # "&Сохранить"
        wait_for("the file to be written", lambda: self.read("bytes.txt") != ALL_BYTES)
        self.assertEqual(self.read("bytes.txt"), ALL_BYTES + b"!")
        # Saved: nothing to ask on closing.
        self.desk.key("alt+F4")
        self.assertEqual(e.wait_exit(), 0)

    def test_dos_reading_and_back(self):
        for layout, group, dos, win in (("us", 0, "ctrl+d", "ctrl+w"),
                                         ("ru", 1, "ctrl+Cyrillic_ve", "ctrl+Cyrillic_tse")):
            with self.subTest(layout=layout):
                self.write("dos.txt", DOS_WORD + b"\r\n")
                e, wid = self.start_main(self.path("dos.txt"))
                self.assertEqual(self.editor_text(wid), "ЏаЁўҐв\r\n")
                self.desk.set_group(group)
                self.desk.key(dos)
                self.desk.key(dos)                        # already checked: nothing more
                self.desk.set_group(0)
                self.assertEqual(self.editor_text(wid), "Привет\r\n")
                self.desk.set_group(group)
                self.desk.key(win)
                self.desk.set_group(0)
                self.assertEqual(self.editor_text(wid), "ЏаЁўҐв\r\n")
                self.menu("Cyrillic_ve", "d")             # "&Вид", "Просмотр как текста &DOS"
                self.menu("Cyrillic_ef", "Cyrillic_es")  # saved in Windows-1251
                wait_for("the file to be written",
                         lambda: self.read("dos.txt") == "Привет\r\n".encode("cp1251"))
                e.kill()


class ChangedElsewhere(DesktopTest):

    def test_no_to_the_question_keeps_the_other_programs_text(self):
        path = self.write("doc.txt", b"ours")
        e, wid = self.start_main(path)
        self.desk.key("ctrl+End")
        self.desk.type("!")
        with open(path, "wb") as f:                       # another program writes the file
            f.write(b"their text")
        self.menu("Cyrillic_ef", "Cyrillic_es")          # "&Сохранить"
        box = self.box(e)                                 # "... был изменен другой программой. ..."
        self.desk.screenshot("changed-elsewhere-question", box)
        self.answer(e, box, "Нет")
        self.assertEqual(self.read("doc.txt"), b"their text")
        self.assertTrue(e.running())
        # Still unsaved: closing asks, and No leaves their text alone.
        self.desk.activate(wid)
        self.desk.key("alt+F4")
        self.answer(e, self.box(e), "Нет")
        self.assertEqual(e.wait_exit(), 0)
        self.assertEqual(self.read("doc.txt"), b"their text")


class Closing(DesktopTest):

    def modified(self, *args, **kw):
        e, wid = self.start_main(*args, **kw)
        self.desk.key("ctrl+End")
        self.desk.type("правка")
        return e, wid

    def close(self, e, wid):
        """The window manager's close (Alt+F4, the title bar's close box)."""
        self.desk.activate(wid)
        self.desk.key("alt+F4")
        return self.box(e)

    def test_cancel_keeps_the_window_and_the_text(self):
        e, wid = self.modified()
        box = self.close(e, wid)
        self.desk.screenshot("unsaved-changes-prompt", box)
        self.answer(e, box, "Отмена")
        self.assertTrue(e.running())
        self.assertEqual(self.editor_text(wid), "правка")
        self.assertEqual(self.desk.window_name(wid), NEW_DOC)

    def test_no_ends_without_saving(self):
        path = self.write("doc.txt", b"text")
        e, wid = self.modified(path)
        self.answer(e, self.close(e, wid), "Нет")
        self.assertEqual(e.wait_exit(), 0)
        self.assertEqual(self.read("doc.txt"), b"text")

    def test_yes_saves_and_ends(self):
        path = self.write("doc.txt", b"text")
        e, wid = self.modified(path)
        self.answer(e, self.close(e, wid), "Да")
        self.assertEqual(e.wait_exit(), 0)
        self.assertEqual(self.read("doc.txt"), "textправка".encode("cp1251"))

    def test_yes_on_a_new_document_then_cancelling_save_as_keeps_the_window(self):
        e, wid = self.modified()
        self.answer(e, self.close(e, wid), "Да")
        dlg = e.window("Сохранить как")
        wait_for("the file dialog to have the focus", lambda: self.desk.active_window() == dlg)
        self.desk.key("Escape")
        e.wait_gone(dlg)
        self.assertTrue(e.running())
        self.assertEqual(self.editor_text(wid), "правка")

    def test_a_failed_save_keeps_the_window(self):
        path = self.write("readonly.txt", b"text")
        os.chmod(path, 0o444)
        os.chmod(self.tmp, 0o755)        # nobody can neither write the file nor replace it
        e, wid = self.modified(path, user="nobody")
        self.answer(e, self.close(e, wid), "Да")
        try:                                          # a word on the failure is welcome
            self.answer(e, self.box(e, timeout=3), "ОК")
        except AssertionError:
            pass
        # The save did not happen: the window stays, and closing asks again.
        self.assertTrue(e.running())
        box = self.close(e, wid)
        self.answer(e, box, "Нет")
        self.assertEqual(e.wait_exit(), 0)
        self.assertEqual(self.read("readonly.txt"), b"text")


if __name__ == "__main__":
    main()
