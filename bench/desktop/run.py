#!/usr/bin/env python3
"""The editor as its user feels it: the built program on a private X desktop, driven by real keys
(xdotool), its CPU followed until it goes idle and its peak memory read, for each case against a
floor measured in the same round (iconv, sed, grep, cp + sync, an empty QMainWindow)."""
import argparse, itertools, math, os, random, re, shutil, statistics, subprocess, sys, tempfile, time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, 'tests', 'e2e'))
import desktop  # noqa: E402  (the desktop of the e2e tests: Xvfb, openbox, us/ru keyboard)

MB = 1000 * 1000
COMMON = ("в и не на я быть он с что а по это она этот к но они мы как из у то за свой весь год "
          "от так о для ты же все тот мочь вы человек такой его сказать только или ещё бы себя "
          "один уже до время если сам когда другой вот говорить наш мой знать стать при чтобы "
          "дело жизнь кто первый очень два день её новый рука даже во со раз где там под можно ну "
          "какой после их работа без самый потом надо хотеть ли слово идти большой должен место "
          "иметь ничто Москва Россия государство вопрос глаз сторона страна мир случай голова "
          "ребёнок сила конец вид система часть город отношение женщина деньги земля машина вода "
          "отец проблема час право нога решение дверь образ история лицо объём съезд подъезд "
          "щётка ёлка Пётр Фёдор тысяча рубль документ письмо приказ улица дом квартира шёл всё").split()
SYLLABLES = ("ка ро ми ту ле ны зо пра сти во де лу жа ше гри бо чи фе ещ ём ви та ну скр").split()
PATTERN, REPLACEMENT = 'кот', 'кошка'
VOCABULARY = 150000   # words of the prose: the common ones, then made-up ones


# ---- texts: Russian prose, words drawn as in prose (the r-th most frequent about 1/r as often as
# the first) from the common words followed by a long tail of made-up ones

def vocabulary(size, rnd):
    words, seen = list(COMMON), set(COMMON)
    while len(words) < size:
        w = ''.join(rnd.choice(SYLLABLES) for _ in range(rnd.randint(2, 4)))
        if w not in seen and PATTERN not in w:
            seen.add(w)
            words.append(w)
    return words


def prose_words(rnd, vocab, batch=200000):
    """Endless words of prose: Zipf-drawn, sentences of 4 to 15 words with a capital, commas, a
    dash now and then, and a full stop, question or exclamation mark."""
    cum = list(itertools.accumulate(1.0 / r for r in range(1, len(vocab) + 1)))
    while True:
        drawn = rnd.choices(vocab, cum_weights=cum, k=batch)
        i = 0
        while i < len(drawn):
            n = rnd.randint(4, 15)
            sentence = drawn[i:i + n]
            i += n
            if not sentence:
                break
            sentence[0] = sentence[0][:1].upper() + sentence[0][1:]
            for j in range(len(sentence) - 1):
                if rnd.random() < 0.12:
                    sentence[j] += ','
                elif rnd.random() < 0.03:
                    sentence[j] += ' —'
            sentence[-1] += rnd.choice('....!?')
            yield from sentence


def write_text(path, size, encoding, seed, vocab_size):
    """size bytes of prose in CR LF lines of about 70 characters."""
    rnd = random.Random(seed)
    words = prose_words(rnd, vocabulary(vocab_size, rnd))
    tmp = path + '.part'
    total = 0
    with open(tmp, 'wb') as f:
        out, line = [], []
        width = 0
        while total < size:
            w = next(words)
            line.append(w)
            width += len(w) + 1
            if width < 70:
                continue
            b = (' '.join(line) + '\r\n').encode(encoding)
            line, width = [], 0
            out.append(b)
            total += len(b)
            if len(out) >= 2000:
                f.write(b''.join(out))
                out = []
        out.append((' '.join(line)).encode(encoding))
        f.write(b''.join(out))
    os.replace(tmp, path)


def write_single_line(path, size, seed, distinct=100000):
    """One line of words drawn as in prose from made-up Russian words, as the in-process
    editing benchmark draws it: about `distinct` different words."""
    rnd = random.Random(seed)
    vocab, seen = [], set()
    while len(vocab) < distinct * 3 // 2:
        w = ''.join(rnd.choice(SYLLABLES) for _ in range(rnd.randint(2, 4)))
        if w not in seen:
            seen.add(w)
            vocab.append(w)
    top = math.log(len(vocab) + 1)
    out, total = [], 0
    with open(path + '.part', 'wb') as f:
        while total < size:
            b = (' '.join(vocab[min(len(vocab) - 1, int(math.exp(rnd.uniform(0, top))) - 1)]
                          for _ in range(1000)) + ' ').encode('cp1251')
            out.append(b)
            total += len(b)
            if len(out) >= 100:
                f.write(b''.join(out))
                out = []
        f.write(b''.join(out))
    os.replace(path + '.part', path)


def texts(work):
    """The generated texts, written once under work."""
    os.makedirs(work, exist_ok=True)
    t = {
        'lines1251': ('prose-100mb-cp1251.txt', 100 * MB, 'cp1251', 1251),
        'lines8': ('prose-100mb-utf8.txt', 100 * MB, 'utf-8', 1251),
        'single': ('words-10mb-line-cp1251.txt', 10 * MB, 'cp1251', 1015),
        'replace': ('prose-1m-kot-utf8.txt', 0, 'utf-8', 7),
    }
    paths = {}
    for key, (name, size, enc, seed) in t.items():
        path = os.path.join(work, name)
        paths[key] = path
        if os.path.exists(path):
            continue
        print(f'writing {path} ...', flush=True)
        if key == 'replace':
            write_replace_text(path, seed, VOCABULARY)
        elif key == 'single':
            write_single_line(path, size, seed)
        else:
            write_text(path, size, enc, seed, VOCABULARY)
    return paths


def write_replace_text(path, seed, vocab_size, occurrences=1000000):
    """Prose lines holding the pattern as a word of its own exactly `occurrences` times, one in
    about every 60 bytes."""
    rnd = random.Random(seed)
    words = prose_words(rnd, vocabulary(vocab_size, rnd))
    tmp = path + '.part'
    with open(tmp, 'wb') as f:
        out, line, width, left = [], [], 0, occurrences
        while left:
            n = 0
            while n < 50:
                w = next(words)
                line.append(w)
                n += len(w.encode('utf-8')) + 1
                width += len(w) + 1
            line.append(PATTERN)
            left -= 1
            width += len(PATTERN) + 1
            if width >= 70 or not left:
                out.append((' '.join(line) + '.\r\n').encode('utf-8'))
                line, width = [], 0
            if len(out) >= 2000:
                f.write(b''.join(out))
                out = []
        f.write(b''.join(out))
    os.replace(tmp, path)


# ---- the process as the kernel counts it

class Cpu:
    """A process's CPU time in seconds, summed over its threads at nanosecond resolution
    (schedstat); a thread that has ended keeps what it was last seen to use."""

    def __init__(self, pid):
        self.pid, self.seen = pid, {}

    def __call__(self):
        base = f'/proc/{self.pid}/task'
        try:
            tids = os.listdir(base)
        except FileNotFoundError:
            return sum(self.seen.values())
        for tid in tids:
            try:
                with open(f'{base}/{tid}/schedstat') as f:
                    self.seen[tid] = int(f.read().split()[0]) / 1e9
            except (FileNotFoundError, ProcessLookupError, IndexError):
                pass
        return sum(self.seen.values())


def status_kb(pid, key):
    with open(f'/proc/{pid}/status') as f:
        for line in f:
            if line.startswith(key):
                return int(line.split()[1])
    return 0


def until_idle(cpu, t0, c0, quiet, noise=0.004, timeout=600, ready=lambda: True):
    """Follows the process from (t0, c0) until ready() and its CPU has grown by less than noise
    seconds over quiet seconds. Gives (wall, cpu, idle): the moment by which all but noise of
    that CPU was spent and the CPU spent by then; after timeout seconds without going idle,
    the time and CPU so far, and idle False."""
    samples = [(t0, c0)]
    shown, idle = False, True
    while True:
        time.sleep(0.002)
        now, c = time.monotonic(), cpu()
        samples.append((now, c))
        if now - t0 > timeout:
            idle = False
            break
        if not shown:
            shown = ready()
            if not shown:
                continue
            start_quiet = now
        if now - start_quiet < quiet:
            continue
        # the CPU grown over the last quiet seconds
        j = len(samples) - 1
        while j > 0 and samples[j - 1][0] >= now - quiet:
            j -= 1
        if c - samples[j][1] < noise:
            break
    final = samples[-1][1]
    if idle:
        for t, s in samples:
            if final - s < noise:
                return t - t0, s - c0, True
    return samples[-1][0] - t0, final - c0, idle


class Program:
    """The editor (or the empty window) started on the desktop, followed until ready."""

    def __init__(self, desk, argv, cwd, quiet=0.6):
        self.desk = desk
        # A state folder of its own: the journal a killed case leaves is not offered to the next.
        env = dict(desk.env, XDG_STATE_HOME=tempfile.mkdtemp(prefix='state-', dir=cwd))
        t0 = time.monotonic()
        self.proc = subprocess.Popen(argv, env=env, cwd=cwd, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, start_new_session=True)
        self.pid = self.proc.pid
        self.cpu = Cpu(self.pid)
        self.wid = None
        self.ready, self.ready_cpu, idle = until_idle(self.cpu, t0, 0.0, quiet, ready=self.shown)
        if not idle:
            raise RuntimeError('the program did not go idle after it started: ' + ' '.join(argv))
        self.desk.activate(self.wid)

    def shown(self):
        if self.proc.poll() is not None:
            raise RuntimeError(f'the program ended ({self.proc.returncode})')
        out = self.desk.xdotool('search', '--onlyvisible', '--pid', self.pid, check=False).split()
        if out:
            self.wid = out[0]
        return bool(out)

    def hwm_mb(self):
        return status_kb(self.pid, 'VmHWM:') / 1024

    def act(self, *keys, quiet=0.5, window=None, timeout=20, group=0):
        """Presses keys (xdotool key; under the Russian layout with group 1) and follows the
        program until idle: (wall, cpu, idle)."""
        self.desk.set_group(group)
        c0, t0 = self.cpu(), time.monotonic()
        if window:
            window()
        else:
            self.desk.xdotool('key', '--delay', '20', *keys)
        r = until_idle(self.cpu, t0, c0, quiet, timeout=timeout)
        self.desk.set_group(0)
        return r

    def save(self):
        """«Файл → Сохранить» by its access keys, as a Russian user chooses it; the figure is
        of the item's key, the menu being open."""
        self.act('alt+Cyrillic_ef', group=1)
        return self.act('Cyrillic_es', group=1)

    def quiet(self, seconds=0.3, timeout=20):
        until_idle(self.cpu, time.monotonic(), self.cpu(), seconds, timeout=timeout)

    def box(self):
        """Waits for the program's message box and presses its focused button."""
        wid = desktop.wait_for('the message box', lambda: next(
            (w for w, n in self.desk.windows(self.pid) if n == desktop.BOX_TITLE), None), 60)
        desktop.wait_for('the box to have the focus', lambda: self.desk.active_window() == wid, 60)
        self.desk.key('space')
        desktop.wait_for('the box to close', lambda: all(
            w != wid for w, _ in self.desk.windows(self.pid)), 60)

    def dialog(self, caption):
        wid = desktop.wait_for('the dialog ' + caption, lambda: next(
            (w for w, n in self.desk.windows(self.pid) if n == caption), None), 60)
        desktop.wait_for('the dialog to have the focus',
                         lambda: self.desk.active_window() == wid, 60)
        return wid

    def close(self):
        if self.proc.poll() is None:
            os.killpg(self.pid, 9)
        self.proc.wait()


# ---- floors

def tool(argv, stdout=subprocess.DEVNULL, env=None):
    t0 = time.monotonic()
    subprocess.run(argv, stdout=stdout, stderr=subprocess.DEVNULL, check=True, env=env)
    return time.monotonic() - t0


def cp_sync(src, scratch):
    dst = os.path.join(scratch, 'copy.txt')
    t0 = time.monotonic()
    subprocess.run(['cp', src, dst], check=True)
    subprocess.run(['sync', dst], check=True)
    t = time.monotonic() - t0
    os.unlink(dst)
    return t


C_UTF8 = dict(os.environ, LC_ALL='C.UTF-8')
TEN_MB_ROWS = ('10 MB single line, open until ready', 'window made larger, 10 MB line',
               'window made smaller, 10 MB line', 'keystroke in the 10 MB single line')
TYPING_ROWS = ('typing at the end of 100 MB, CPU a key', 'typing at the end of 100 MB, the next keys')
SAVE_ROWS = ('Save after an edit, 100 MB', 'Save after an edit and an Undo, 100 MB')
REPLACE_ROWS = ('Replace all, 1,000,000', 'Replace all, 1,000,000, whole words')


# ---- one round: every floor and every case once

def round_(desk, a, paths, scratch, out):
    def rec(row, value, floor, idle=True, **extra):
        out.setdefault(row, []).append(dict(value=value, floor=floor, idle=idle, **extra))

    def rec_median(row, acts, floor):
        rec(row, statistics.median(c for _, c, _ in acts), floor,
            wall=statistics.median(w for w, _, _ in acts), idle=all(i for _, _, i in acts))

    big, big8, single, rep = paths['lines1251'], paths['lines8'], paths['single'], paths['replace']
    size = {k: os.path.getsize(p) / MB for k, p in paths.items()}

    def want(*rows):
        return not a.only or any(re.search(o, r) for r in rows for o in a.only)

    def grep_ci():
        grep = subprocess.run(['grep', '-ci', 'листарь', big8], stdout=subprocess.DEVNULL, env=C_UTF8)
        t0 = time.monotonic()
        subprocess.run(['grep', '-ci', 'листарь', big8], stdout=subprocess.DEVNULL, env=C_UTF8)
        del grep
        return time.monotonic() - t0

    # the floors of the cases that run, measured up front as before
    floors = {
        'ic_big': (lambda: tool(['iconv', '-f', 'cp1251', '-t', 'utf-8', big]),
                   ('100 MB Windows-1251, open until ready', 'Select all, 100 MB')),
        'ic_big8': (lambda: tool(['iconv', '-f', 'utf-8', '-t', 'utf-8', big8]), ('100 MB UTF-8, open until ready',)),
        'ic_single': (lambda: tool(['iconv', '-f', 'cp1251', '-t', 'utf-8', single]), TEN_MB_ROWS),
        'ic_dos': (lambda: tool(['iconv', '-f', 'cp866', '-t', 'utf-8', big]), ('DOS reading, 100 MB',)),
        'grep_t': (grep_ci, ('Find, 100 MB, no match, case ignored',)),
        'sed': (lambda: tool(['sed', f's/{PATTERN}/{REPLACEMENT}/g', rep], env=C_UTF8),
                ('Replace all, 1,000,000',)),
        'sed_w': (lambda: tool(['sed', f's/\\b{PATTERN}\\b/{REPLACEMENT}/g', rep], env=C_UTF8),
                  ('Replace all, 1,000,000, whole words',)),
        'cps': (lambda: cp_sync(big, scratch), SAVE_ROWS),
    }
    f = {k: (measure() if want(*rows) else None) for k, (measure, rows) in floors.items()}
    ic_big, ic_big8, ic_single, ic_dos = f['ic_big'], f['ic_big8'], f['ic_single'], f['ic_dos']
    grep_t, sed, sed_w, cps = f['grep_t'], f['sed'], f['sed_w'], f['cps']

    def start(*args, quiet=0.6):
        return Program(desk, [a.listar, *args], scratch, quiet)

    empty_key = None
    # empty start, against the empty window, --starts of each in turn (a start is short, and
    # the machine's noise is not); typing in the empty document as the floor of typing
    if want('empty start until ready', *TYPING_ROWS):
        starts, bases = [], []
        for _ in range(a.starts):
            base = Program(desk, [a.baseline], scratch, 0.3)
            base.close()
            bases.append(base)
            p = start(quiet=0.3)
            starts.append(p)
            if len(starts) < a.starts:
                p.close()
        rec('empty start until ready', statistics.median(s.ready for s in starts),
            statistics.median(b.ready for b in bases), cpu=statistics.median(s.ready_cpu for s in starts),
            mb=p.hwm_mb())
        c0 = p.cpu()
        p.desk.xdotool('type', '--delay', '5', 'x' * a.keys)
        p.quiet()
        empty_key = (p.cpu() - c0) / a.keys
        p.close()

    # 100 MB, Windows-1251: the load, then Select all
    if want('100 MB Windows-1251, open until ready', 'Select all, 100 MB'):
        p = start(big)
        rec('100 MB Windows-1251, open until ready', p.ready, ic_big, cpu=p.ready_cpu,
            mb=p.hwm_mb(), file=size['lines1251'])
        w, c, idle = p.act('ctrl+a')
        rec('Select all, 100 MB', c, ic_big, wall=w, idle=idle)
        p.close()

    # 100 MB UTF-8
    if want('100 MB UTF-8, open until ready'):
        p = start(big8)
        rec('100 MB UTF-8, open until ready', p.ready, ic_big8, cpu=p.ready_cpu, mb=p.hwm_mb(),
            file=size['lines8'])
        p.close()

    # typing at the end of 100 MB, Save after it, Save after one more edit and an Undo
    # (the first key starts the journal from a copy of the file, once; the next keys show the
    # keys' own share)
    if want(*TYPING_ROWS, *SAVE_ROWS):
        work = os.path.join(scratch, 'save.txt')
        shutil.copyfile(big, work)
        p = start(work)
        p.act('ctrl+End')
        for row in TYPING_ROWS:
            c0 = p.cpu()
            p.desk.xdotool('type', '--delay', '5', 'x' * a.keys)
            p.quiet()
            if empty_key is not None:
                rec(row, (p.cpu() - c0) / a.keys, empty_key)
        if want(*SAVE_ROWS):   # their floor is measured only then
            w, c, idle = p.save()
            rec('Save after an edit, 100 MB', w, cps, cpu=c, idle=idle)
            p.act('y', 'Left', 'z')
            p.act('ctrl+z')
            w, c, idle = p.save()
            rec('Save after an edit and an Undo, 100 MB', w, cps, cpu=c, idle=idle)
        p.close()
        os.unlink(work)

    # Find next over the whole 100 MB without a match (to the end, the wrap, from the start)
    if want('Find, 100 MB, no match, case ignored'):
        p = start(big)
        p.act('ctrl+f')
        p.dialog('Поиск')
        desk.type_text('листарь')
        p.quiet()
        w, c, idle = p.act('alt+y')
        rec('Find, 100 MB, no match, case ignored', c, grep_t, wall=w, idle=idle)
        p.box()
        p.close()

    # the DOS reading of 100 MB
    if want('DOS reading, 100 MB'):
        p = start(big)
        w, c, idle = p.act('ctrl+d', quiet=0.8)
        rec('DOS reading, 100 MB', c, ic_dos, wall=w, mb=p.hwm_mb(), file=size['lines1251'], idle=idle)
        p.close()

    # the 10 MB line: open, keystrokes, the window larger and smaller
    if want(*TEN_MB_ROWS):
        p = start(single, quiet=1.0)
        rec('10 MB single line, open until ready', p.ready, ic_single, cpu=p.ready_cpu, mb=p.hwm_mb())
        # the window first, while the line is as loaded; a keystroke after
        x, y, width, height = desk.geometry(p.wid)
        larger, smaller = [], []
        for _ in range(2):
            larger.append(p.act(window=lambda: desk.xdotool('windowsize', p.wid, width + 240, height + 180)))
            smaller.append(p.act(window=lambda: desk.xdotool('windowsize', p.wid, width, height)))
        rec_median('window made larger, 10 MB line', larger, ic_single)
        rec_median('window made smaller, 10 MB line', smaller, ic_single)
        rec_median('keystroke in the 10 MB single line', [p.act('Cyrillic_zhe') for _ in range(3)],
                   ic_single)
        p.close()

    # Replace all through the dialog, 1,000,000 occurrences: plain, then whole words
    for whole in (False, True):
        row = REPLACE_ROWS[whole]
        if want(row):
            p = start(rep)
            p.act('ctrl+h')
            p.dialog('Замена')
            desk.type_text(PATTERN)
            desk.key('alt+f')
            desk.type_text(REPLACEMENT)
            if whole:
                desk.key('alt+n', 'space')
            p.quiet()
            w, c, idle = p.act('alt+d', quiet=0.8, timeout=120)
            rec(row, c, sed_w if whole else sed, wall=w, mb=p.hwm_mb(), file=size['replace'], idle=idle)
            p.box()
            p.close()


ROWS = [
    # row, floor's name, the figure's name, target
    ('keystroke in the 10 MB single line', 'iconv of the line', 'CPU', '<= 0.30 s'),
    ('window made larger, 10 MB line', 'iconv of the line', 'CPU', '<= 0.30 s'),
    ('window made smaller, 10 MB line', 'iconv of the line', 'CPU', '<= 0.30 s'),
    ('Select all, 100 MB', 'iconv', 'CPU', '<= 0.050 s'),
    ('Replace all, 1,000,000', 'sed', 'CPU', '<= 1.5 x sed, peak <= 4 x file'),
    ('Replace all, 1,000,000, whole words', 'sed \\b', 'CPU', '<= 2 x sed'),
    ('empty start until ready', 'empty QMainWindow', 'wall', '<= 1.25 x'),
    ('Save after an edit and an Undo, 100 MB', 'cp + sync', 'wall to idle', '<= 1.5 x'),
    ('10 MB single line, open until ready', 'iconv of the line', 'wall', '<= 0.8 s'),
    ('100 MB Windows-1251, open until ready', 'iconv', 'wall', '1.0-1.2 x, peak ~2 x file'),
    ('100 MB UTF-8, open until ready', 'iconv -f utf-8', 'wall', ''),
    ('typing at the end of 100 MB, CPU a key', 'a key in the empty document', 'CPU', '< 1 ms'),
    ('typing at the end of 100 MB, the next keys', 'a key in the empty document', 'CPU', ''),
    ('Find, 100 MB, no match, case ignored', 'grep -ci', 'CPU', ''),
    ('Save after an edit, 100 MB', 'cp + sync', 'wall to idle', ''),
    ('DOS reading, 100 MB', 'iconv -f cp866', 'CPU', '<= 1.5 x'),
]


def fmt(s):
    return f'{s * 1000:.2f} ms' if s < 0.01 else f'{s:.3f} s'


def report(out):
    for row, floor_name, what, target in ROWS:
        runs = out.get(row)
        if not runs:
            continue
        v = statistics.median(r['value'] for r in runs)
        f = statistics.median(r['floor'] for r in runs)
        ratios = [r['value'] / r['floor'] for r in runs]
        extra = []
        if 'wall' in runs[0]:
            extra.append('wall ' + fmt(statistics.median(r['wall'] for r in runs)))
        if 'cpu' in runs[0]:
            extra.append('CPU ' + fmt(statistics.median(r['cpu'] for r in runs)))
        busy = sum(not r['idle'] for r in runs)
        if busy:
            extra.append(f'NOT IDLE after 20 s in {busy} of {len(runs)} rounds (figures up to then)')
        if 'mb' in runs[0]:
            m = max(r['mb'] for r in runs)
            extra.append(f'peak {m:.0f} MB' + (f' = {m / runs[0]["file"]:.2f} x file'
                                               if 'file' in runs[0] else ''))
        print(f'{row}: {what} {fmt(v)} = {v / f:.2f} x {floor_name} ({fmt(f)}); '
              f'rounds {", ".join(f"{r:.2f}" for r in ratios)} x'
              + (f'; {"; ".join(extra)}' if extra else '') + (f'  [target {target}]' if target else ''))


def main():
    build = os.environ.get('LISTAR_BUILD_DIR', os.path.join(ROOT, 'build'))
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument('--listar', default=os.path.join(build, 'listar'))
    ap.add_argument('--baseline', default=os.path.join(build, 'bench', 'load_baseline'))
    ap.add_argument('--work', default=os.path.join(tempfile.gettempdir(), 'listar-bench'))
    ap.add_argument('--rounds', type=int, default=3)
    ap.add_argument('--keys', type=int, default=200, help='keys typed for the typing figures')
    ap.add_argument('--starts', type=int, default=15,
                    help='empty starts a round, each beside one of the empty window (medians)')
    ap.add_argument('--only', action='append', metavar='REGEX',
                    help="only the rows it finds (re.search; repeatable), e.g. 'Replace all, 1,000,000$'")
    a = ap.parse_args()
    for p in (a.listar, a.baseline):
        if not os.path.exists(p):
            sys.exit(f'{p} is missing: ./scripts/build.sh -DLISTAR_BENCH=ON first')
    paths = texts(a.work)
    desk = desktop.Desktop()
    desk.start()
    desk.type_text = lambda text: desk.xdotool('type', '--delay', '20', text)
    scratch = tempfile.mkdtemp(prefix='desktop-', dir=a.work)
    out = {}
    try:
        for r in range(a.rounds):
            print(f'round {r + 1} of {a.rounds} ...', flush=True)
            round_(desk, a, paths, scratch, out)
    finally:
        desk.stop()
        shutil.rmtree(scratch, ignore_errors=True)
    print(f'{a.listar}; medians of {a.rounds} interleaved rounds, each figure against its floor '
          f'in the same round')
    report(out)


if __name__ == '__main__':
    sys.exit(main())
