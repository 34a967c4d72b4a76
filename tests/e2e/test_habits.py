"""What a notepad user expects on the first day, with real keys: Find reopens ready for typing,
Undo of a code-page switch brings its marks back, the desktop's dark theme gives a dark editor,
and the file dialogs show their columns whole."""

import os
import re
import subprocess

from desktop import ARTIFACTS, DesktopTest, main, wait_for

PRIVET_866 = bytes.fromhex("8FE0A8A2A5E2")       # Привет written by a DOS program
RAW = "ЏаЁўҐв"                                  # the same bytes read as Windows-1251
FORTY = "Протокол заседания советов 2026 года.txt"


class FindReopens(DesktopTest):

    def find(self, e):
        self.desk.key("ctrl+f")
        dlg = e.window("Поиск")
        wait_for("the dialog to have the focus", lambda: self.desk.active_window() == dlg)
        return dlg

    def close_and_mark(self, e, wid, dlg):
        self.desk.key("Escape")
        e.wait_gone(dlg)
        self.desk.activate(wid)
        self.desk.type("#")
        return self.editor_text(wid)

    def test_typing_replaces_the_pattern_after_alt_u(self):
        e, wid = self.start_main(self.write("кот.txt", "кот и пёс".encode("cp1251")))
        dlg = self.find(e)
        self.desk.type("кот")
        self.desk.set_group(1)
        self.desk.key("alt+Cyrillic_u")             # «С &учетом регистра»: the focus goes there
        self.desk.set_group(0)
        self.desk.key("Escape")
        e.wait_gone(dlg)
        dlg = self.find(e)                          # nothing selected in the text
        self.desk.screenshot("find-dialog-reopened", dlg)
        self.desk.type("пёс")
        self.desk.key("Return")                     # «Найти далле» for «пёс», not «кот»
        self.assertEqual(self.close_and_mark(e, wid, dlg), "кот и #")

    def test_typing_replaces_the_pattern_after_a_button_click(self):
        e, wid = self.start_main(self.write("кот.txt", "кот и пёс и кот".encode("cp1251")))
        dlg = self.find(e)
        self.desk.type("кот")
        x, y, w, h = self.desk.geometry(dlg)
        # «Найти далле» stands at the top of the right-hand column.
        self.desk.click(x + w - w // 8, y + h // 8)
        self.desk.key("Escape")
        e.wait_gone(dlg)
        self.desk.activate(wid)
        self.desk.key("End")                        # nothing selected
        dlg = self.find(e)
        self.desk.type("пёс")
        self.desk.key("Return")
        self.assertEqual(self.close_and_mark(e, wid, dlg), "кот и # и кот")


class UndoOfASwitch(DesktopTest):

    def test_undo_and_redo_bring_back_the_marks(self):
        e, wid = self.start_main(self.write("dos.txt", PRIVET_866))
        self.assertEqual(self.editor_text(wid), RAW)
        self.desk.key("End", "ctrl+d")              # the DOS reading
        self.assertEqual(self.editor_text(wid), "Привет")
        self.desk.key("End", "ctrl+z")              # raw again, and the Windows reading with it
        self.assertEqual(self.editor_text(wid), RAW)
        self.desk.key("End", "ctrl+w")              # checked already: nothing
        self.assertEqual(self.editor_text(wid), RAW)
        self.desk.key("End", "ctrl+d")              # converts once
        self.assertEqual(self.editor_text(wid), "Привет")
        self.desk.key("End", "ctrl+z", "ctrl+y")    # redone: the DOS reading again
        self.assertEqual(self.editor_text(wid), "Привет")
        self.desk.key("End", "ctrl+d")              # checked already: nothing
        self.assertEqual(self.editor_text(wid), "Привет")
        self.desk.key("End", "ctrl+w")              # back, exactly once
        self.assertEqual(self.editor_text(wid), RAW)
        # The same keys under the Russian layout.
        self.desk.set_group(1)
        self.desk.key("End", "ctrl+Cyrillic_ya")    # Ctrl+Z: the DOS reading
        self.desk.set_group(0)
        self.assertEqual(self.editor_text(wid), "Привет")
        self.desk.set_group(1)
        self.desk.key("End", "ctrl+Cyrillic_ve")    # Ctrl+D: checked already
        self.desk.set_group(0)
        self.assertEqual(self.editor_text(wid), "Привет")


class DesktopLook(DesktopTest):

    def dark_theme(self):
        """The session of a desktop whose Qt programs take a dark colour scheme (qt6ct)."""
        scheme = "/usr/share/qt6ct/colors/darker.conf"
        plugin = "/usr/lib/x86_64-linux-gnu/qt6/plugins/platformthemes/libqt6ct.so"
        if not (os.path.exists(scheme) and os.path.exists(plugin)):
            self.skipTest("qt6ct is not installed (scripts/deps.sh installs it)")
        config = os.path.join(self.tmp, "config")
        os.makedirs(os.path.join(config, "qt6ct"))
        with open(os.path.join(config, "qt6ct", "qt6ct.conf"), "w") as f:
            f.write("[Appearance]\ncolor_scheme_path=%s\ncustom_palette=true\nstyle=Fusion\n" % scheme)
        return {"QT_QPA_PLATFORMTHEME": "qt6ct", "XDG_CONFIG_HOME": config}

    def test_dark_theme_gives_a_dark_editor(self):
        e, wid = self.start_main(env=self.dark_theme())
        self.desk.type("Тёмная тема рабочего стола.")
        self.desk.key("Return")
        self.desk.type("Выделенный текст читается.")
        self.desk.key("shift+Home")
        x, y, w, h = self.desk.geometry(wid)
        # Below the text: the text area's own colour, the scheme's dark Base (#3d3d3d).
        r, g, b = self.desk.pixel(x + w // 2, y + h - h // 5)
        self.assertLess(max(r, g, b), 0x60, "the text area is not dark: %r" % ((r, g, b),))
        self.desk.screenshot("editor-dark", wid)
        # Another program takes the X primary selection: ours shows on Scintilla's own grey,
        # and its letters must stay readable there.
        subprocess.run(["xclip", "-selection", "primary", "-i"], env=self.desk.env, input=b"other",
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=15, check=True)

        def darkest_on_grey():
            """The darkest pixel inside the greyed selection (Scintilla's #b0b0b0), or None."""
            shot = self.desk.screenshot("editor-dark-primary-elsewhere", wid)
            dump = self.desk.run(["convert", shot, "-depth", "8", "txt:-"])
            pixels = {}
            for line in dump.splitlines()[1:]:
                m = re.match(r"(\d+),(\d+):\s*\((\d+),(\d+),(\d+)", line)
                if m:
                    px, py, r, g, b = (int(v) for v in m.groups())
                    pixels[(px, py)] = (r, g, b)
            rows = {}
            for (px, py), c in pixels.items():
                if c == (176, 176, 176):
                    rows.setdefault(py, []).append(px)
            if not rows or max(len(v) for v in rows.values()) < 20:
                return None
            # The selected line: the rows around the greyest one that are mostly grey too.
            best = max(rows, key=lambda r: len(rows[r]))
            band = [r for r in rows if len(rows[r]) * 2 >= len(rows[best])]
            y0, y1 = best, best
            while y0 - 1 in band:
                y0 -= 1
            while y1 + 1 in band:
                y1 += 1
            x0 = min(min(rows[r]) for r in range(y0, y1 + 1))
            x1 = max(max(rows[r]) for r in range(y0, y1 + 1))
            return (min(sum(pixels[(px, py)]) // 3 for px in range(x0, x1 + 1) for py in range(y0, y1 + 1)),)
        if ARTIFACTS:
            darkest = wait_for("the greyed selection", darkest_on_grey, timeout=5)[0]
            self.assertLess(darkest, 0x60, "the letters on the greyed selection are not dark")
        self.desk.key("ctrl+f")
        dlg = e.window("Поиск")
        self.desk.screenshot("find-dialog-dark", dlg)

    def test_file_dialogs_show_their_columns(self):
        for name, size in ((FORTY, 40), ("заметки.txt", 5000), ("архив.tar.gz", 3 << 20)):
            with open(self.path(name), "wb") as f:
                f.truncate(size)
        e, wid = self.start_main()
        for item, caption, shot in (("Cyrillic_o", "Открыть", "open-dialog"),
                                    ("Cyrillic_ka", "Сохранить как", "save-dialog")):
            self.menu("Cyrillic_ef", item)           # «&Файл», then «&Открыть...» / «Сохранить &как...»
            dlg = e.window(caption)
            self.desk.activate(dlg)
            x, y, w, h = self.desk.geometry(dlg)
            self.assertLessEqual(x + w, self.desk.size[0])
            self.desk.screenshot(shot, dlg)
            self.desk.key("Escape")
            e.wait_gone(dlg)
            self.desk.activate(wid)


if __name__ == "__main__":
    main()
