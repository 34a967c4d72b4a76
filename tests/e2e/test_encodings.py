"""Files in UTF-8 and UTF-16, as Linux programs and Unicode notepads write them: read in their own
encoding, edited under the Russian keyboard layout and written back in it."""

from desktop import SUFFIX, DesktopTest, main, wait_for

TEXT = "Привет, мир\nЦена 5 € — ✓ 😀\nконец"


class Encodings(DesktopTest):

    def type_russian_word_and_save(self, e, wid, name, original):
        e.wait_caption(wid, name + SUFFIX)
        self.desk.key("ctrl+End")
        self.desk.set_group(1)
        # The keys s l j d j of a US keyboard under the Russian layout: "слово".
        self.desk.key("space", "Cyrillic_es", "Cyrillic_el", "Cyrillic_o", "Cyrillic_ve", "Cyrillic_o")
        self.desk.set_group(0)
        self.menu("Cyrillic_ef", "Cyrillic_es")          # "&Файл" > "&Сохранить"
        wait_for("the file to be written", lambda: self.read(name) != original)
        # Written: nothing to ask on closing.
        self.desk.key("alt+F4")
        self.assertEqual(e.wait_exit(), 0)

    def test_utf8_file_from_the_command_line_stays_utf8(self):
        original = TEXT.encode("utf-8")
        path = self.write("linux.txt", original)
        e, wid = self.start_main(path)
        self.assertEqual(self.editor_text(wid), TEXT)
        self.type_russian_word_and_save(e, wid, "linux.txt", original)
        self.assertEqual(self.read("linux.txt").decode("utf-8"), TEXT + " слово")
        self.assertEqual(self.read("linux.txt"), (TEXT + " слово").encode("utf-8"))

    def test_utf16_file_of_a_unicode_notepad_keeps_its_mark(self):
        windows_text = TEXT.replace("\n", "\r\n")
        original = windows_text.encode("utf-16")             # little end first, with its mark
        self.assertEqual(original[:2], b"\xff\xfe")
        path = self.write("unicode.txt", original)
        e, wid = self.start_main(path)
        self.assertEqual(self.editor_text(wid), windows_text)
        self.type_russian_word_and_save(e, wid, "unicode.txt", original)
        self.assertEqual(self.read("unicode.txt"), (windows_text + " слово").encode("utf-16"))


if __name__ == "__main__":
    main()
