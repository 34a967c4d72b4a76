"""A file name that is not UTF-8, from the command line of the real program to the saved file."""

import os

from desktop import SUFFIX, DesktopTest, main, wait_for

NAME_1251 = "Привет.txt".encode("cp1251")   # not UTF-8


class FileNames(DesktopTest):

    def test_windows_1251_name_opens_and_saves_to_itself(self):
        path = os.path.join(os.fsencode(self.tmp), NAME_1251)
        with open(path, "wb") as f:
            f.write("старый".encode("cp1251"))
        e, wid = self.start_main(path)
        self.assertEqual(self.desk.window_name(wid), "Привет.txt" + SUFFIX)
        self.assertEqual(self.editor_text(wid), "старый")
        self.desk.key("ctrl+End")
        self.desk.type("!")
        self.menu("Cyrillic_ef", "Cyrillic_es")          # "&Файл", "&Сохранить"

        def saved():
            with open(path, "rb") as f:
                return f.read() == "старый!".encode("cp1251")
        wait_for("the file to hold the new text", saved)
        self.assertEqual(os.listdir(os.fsencode(self.tmp)), [NAME_1251])
        e.assert_running()


if __name__ == "__main__":
    main()
