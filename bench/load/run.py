#!/usr/bin/env python3
"""Load benchmark: listar on a 100 MB and a 10 MB single-line Windows-1251 text, a 100 MB UTF-8
text, and start-up, each against a baseline measured in the same run (iconv of the same file; an
empty QMainWindow)."""
import argparse, os, random, resource, shutil, subprocess, sys, tempfile, time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
TICK = os.sysconf('SC_CLK_TCK')

WORDS = ("в и не на я быть он с что а по это она этот к но они мы как из у который то за свой "
         "весь год от так о для ты же все тот мочь вы человек такой его сказать только или ещё "
         "бы себя один как уже до время если сам когда другой вот говорить наш мой знать стать "
         "при чтобы дело жизнь кто первый очень два день её новый рука даже во со раз где там "
         "под можно ну какой после их работа без самый потом надо хотеть ли слово идти большой "
         "должен место иметь ничто Москва Россия государство вопрос глаз сторона страна мир "
         "случай голова ребёнок сила конец вид система часть город отношение женщина деньги "
         "земля машина вода отец проблема час право нога решение дверь образ история лицо").split()


def gen_lines(path, size, encoding='cp1251'):
    rnd = random.Random(1251)
    out, total, line = [], 0, []
    with open(path, 'wb') as f:
        while total < size:
            words, n = [], 0
            while n < 68:
                w = rnd.choice(WORDS)
                words.append(w)
                n += len(w) + 1
            b = (' '.join(words).capitalize() + '.\r\n').encode(encoding)
            out.append(b)
            total += len(b)
            if len(out) >= 10000:
                f.write(b''.join(out))
                out = []
        f.write(b''.join(out))


def gen_single(path, size):
    rnd = random.Random(866)
    with open(path, 'wb') as f:
        total = 0
        while total < size:
            b = (' '.join(rnd.choice(WORDS) for _ in range(20000)) + ' ').encode('cp1251')
            f.write(b)
            total += len(b)


def cpu_ticks(pid):
    with open(f'/proc/{pid}/stat') as f:
        fields = f.read().rsplit(')', 1)[1].split()
    return int(fields[11]) + int(fields[12])


def hwm_kb(pid):
    with open(f'/proc/{pid}/status') as f:
        for line in f:
            if line.startswith('VmHWM:'):
                return int(line.split()[1])
    return 0


def window_shown(pid, env):
    r = subprocess.run(['xdotool', 'search', '--onlyvisible', '--pid', str(pid)], env=env,
                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return r.returncode == 0 and r.stdout.strip() != b''


def measure_gui(cmd, env, quiet=0.6, idle_watch=3.0, timeout=120):
    """Seconds from start until the window is shown and its CPU time stops growing;
    peak RSS in MB; CPU ticks used while idle afterwards."""
    t0 = time.monotonic()
    p = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    shown = False
    last_cpu, last_change = 0, t0
    while True:
        time.sleep(0.01)
        now = time.monotonic()
        if p.poll() is not None:
            raise RuntimeError(f'exited with {p.returncode}: ' + ' '.join(cmd))
        if now - t0 > timeout:
            p.kill(); p.wait()
            raise RuntimeError('timeout: ' + ' '.join(cmd))
        c = cpu_ticks(p.pid)
        if c != last_cpu:
            last_cpu, last_change = c, now
        if not shown:
            shown = window_shown(p.pid, env)
            if shown:
                last_change = max(last_change, now)
            continue
        if now - last_change >= quiet:
            break
    ready = last_change - t0
    start_idle = cpu_ticks(p.pid)
    time.sleep(idle_watch)
    idle_ticks = cpu_ticks(p.pid) - start_idle
    peak = hwm_kb(p.pid) / 1024
    p.terminate()
    p.wait()
    return ready, peak, idle_ticks


def measure_iconv(path, source='cp1251'):
    t0 = time.monotonic()
    p = subprocess.Popen(['iconv', '-f', source, '-t', 'utf-8', path], stdout=subprocess.DEVNULL)
    _, status, ru = os.wait4(p.pid, 0)
    p.returncode = status
    return time.monotonic() - t0, ru.ru_maxrss / 1024


def window_title(pid, env):
    r = subprocess.run(['xdotool', 'search', '--onlyvisible', '--pid', str(pid)], env=env,
                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    names = []
    for w in r.stdout.split():
        n = subprocess.run(['xdotool', 'getwindowname', w], env=env, stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, text=True).stdout.strip()
        if n:
            names.append(n)
    return ' | '.join(names)


def repeated(path, source, copies):
    want = os.path.getsize(source) * copies
    if os.path.exists(path) and os.path.getsize(path) == want:
        return
    with open(source, 'rb') as f:
        block = f.read()
    with open(path, 'wb') as f:
        for _ in range(copies):
            f.write(block)


def best(fn, n):
    runs = [fn() for _ in range(n)]
    return min(runs, key=lambda r: r[0]), runs


def main():
    ap = argparse.ArgumentParser()
    build = os.environ.get('LISTAR_BUILD_DIR', os.path.join(ROOT, 'build'))
    ap.add_argument('--listar', default=os.path.join(build, 'listar'))
    ap.add_argument('--work', default=os.path.join(tempfile.gettempdir(), 'listar-bench'))
    ap.add_argument('--runs', type=int, default=3)
    ap.add_argument('--only', choices=['lines', 'single', 'utf8', 'startup', 'ceiling'], action='append')
    ap.add_argument('--copies', type=int, nargs='*', default=[5, 10, 12, 13],
                    help='ceiling: texts of this many copies of the 100 MB one (13 passes the limit)')
    a = ap.parse_args()
    os.makedirs(a.work, exist_ok=True)
    big = os.path.join(a.work, 'lines100.txt')
    single = os.path.join(a.work, 'single10.txt')
    if not os.path.exists(big):
        gen_lines(big, 100 * 1000 * 1000)
    if not os.path.exists(single):
        gen_single(single, 10 * 1000 * 1000)
    big8 = os.path.join(a.work, 'lines100-utf8.txt')
    if not os.path.exists(big8):
        gen_lines(big8, 100 * 1000 * 1000, 'utf-8')
    base = os.path.join(build, 'bench', 'load_baseline')
    if not os.path.exists(base):
        sys.exit(f'{base} is missing: build with ./scripts/build.sh -DLISTAR_BENCH=ON first')

    rfd, wfd = os.pipe()
    xvfb = subprocess.Popen(['Xvfb', '-displayfd', str(wfd), '-screen', '0', '1280x1024x24',
                             '-nolisten', 'tcp'], pass_fds=[wfd],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(wfd)
    with os.fdopen(rfd) as f:
        disp = ':' + f.readline().strip()
    env = dict(os.environ, DISPLAY=disp, QT_QPA_PLATFORM='xcb')
    env.pop('WAYLAND_DISPLAY', None)
    try:
        only = a.only or ['lines', 'single', 'utf8', 'startup']
        results = {}
        if 'lines' in only or 'single' in only:
            (ic_t, ic_m), _ = best(lambda: measure_iconv(big), a.runs)
            size = os.path.getsize(big) / 1e6
            print(f'iconv 100 MB: {ic_t:.3f} s, peak {ic_m:.1f} MB')
        if 'lines' in only:
            (t, m, idle), runs = best(lambda: measure_gui([a.listar, big], env), a.runs)
            results['lines'] = t
            print(f'listar 100 MB lines: ready {t:.3f} s = {t / ic_t:.2f} x iconv (target <= 2); '
                  f'peak {m:.0f} MB = {m / size:.2f} x file (target <= 3), {m / ic_m:.0f} x iconv; '
                  f'idle CPU {idle} ticks in 3 s; runs {[round(r[0], 3) for r in runs]}')
        if 'single' in only:
            (ic1, icm1), _ = best(lambda: measure_iconv(single), a.runs)
            (t, m, idle), runs = best(lambda: measure_gui([a.listar, single], env, quiet=1.0), a.runs)
            size1 = os.path.getsize(single) / 1e6
            ref = results.get('lines')
            rel = f' = {t / ref:.2f} x the 100 MB time (target <= 2)' if ref else ''
            print(f'iconv 10 MB line: {ic1:.3f} s; listar 10 MB single line: ready {t:.3f} s = '
                  f'{t / ic1:.1f} x iconv{rel}; peak {m:.0f} MB = {m / size1:.1f} x file; '
                  f'idle CPU {idle} ticks in 3 s; runs {[round(r[0], 3) for r in runs]}')
        if 'utf8' in only:
            (ic8, icm8), _ = best(lambda: measure_iconv(big8, 'utf-8'), a.runs)
            (t, m, idle), runs = best(lambda: measure_gui([a.listar, big8], env), a.runs)
            size8 = os.path.getsize(big8) / 1e6
            print(f'iconv -f utf-8 100 MB: {ic8:.3f} s, peak {icm8:.1f} MB; listar 100 MB UTF-8 lines: '
                  f'ready {t:.3f} s = {t / ic8:.2f} x iconv (target <= 2); peak {m:.0f} MB = '
                  f'{m / size8:.2f} x file (target <= 2.5); idle CPU {idle} ticks in 3 s; '
                  f'runs {[round(r[0], 3) for r in runs]}')
        if 'ceiling' in only:
            # Load time up to the size ceiling of the control (32-bit positions), and what a
            # text past it opens as.
            for n in a.copies:
                path = os.path.join(a.work, f'ceiling-{n}00mb.txt')
                repeated(path, big, n)
                mb = os.path.getsize(path) / 1e6
                (ic, _), _ = best(lambda: measure_iconv(path), 1)
                titles = []

                def run():
                    r = measure_gui([a.listar, path], env, timeout=600)
                    return r
                (t, m, idle), runs = best(run, max(1, a.runs - 1))
                p = subprocess.Popen([a.listar, path], env=env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
                for _ in range(6000):
                    time.sleep(0.05)
                    if window_shown(p.pid, env):
                        break
                time.sleep(1.0)
                title = window_title(p.pid, env)
                p.terminate(); p.wait()
                print(f'{mb:.0f} MB: ready {t:.2f} s = {t / ic:.2f} x iconv ({ic:.2f} s), '
                      f'{t / mb * 100:.3f} s per 100 MB; peak {m:.0f} MB = {m / mb:.2f} x file; '
                      f'window "{title}"')
        if 'startup' in only:
            (bt, bm, _), _ = best(lambda: measure_gui([base], env, quiet=0.3, idle_watch=0.5), a.runs + 2)
            (t, m, idle), _ = best(lambda: measure_gui([a.listar], env, quiet=0.3), a.runs + 2)
            print(f'start-up: listar {t:.3f} s, empty QMainWindow {bt:.3f} s = {t / bt:.2f} x '
                  f'(target <= 1.5); peak {m:.0f} MB vs {bm:.0f} MB; idle CPU {idle} ticks in 3 s')
    finally:
        xvfb.terminate()
        xvfb.wait()


if __name__ == '__main__':
    sys.exit(main())
