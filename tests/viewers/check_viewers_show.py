# SPDX-License-Identifier: MIT
# Copyright (c) The Vexmora authors
"""The desktop's own image viewers show HD Photo files through our modules.

check_viewers_show.py --convert C --loader L --qt5-plugins P --mime-xml X
--corpus D --scratch S: eog and ristretto (through the gdk-pixbuf loader L)
open every decodable HD Photo file of the corpus D, and gwenview (through
the Qt 5 plugin below P) opens one, a viewer at a time on each of a few X
servers (Xvfb); a screenshot of what the viewer drew must hold the image the
converter C decodes of the file. The malformed files leave the viewer
running, showing no image and our loader's words for the fault. Nothing
outside S is touched: the viewers get a home, XDG folders, a MIME database
(X), a gdk-pixbuf loaders cache and a D-Bus session of their own there.

Exit status 0 when every check passed, 1 when one failed, 77 (skipped) when
this system has no X server, screenshot or window tool, or no viewer.
"""

import argparse
import concurrent.futures
import json
import os
import queue
import shutil
import signal
import struct
import subprocess
import sys
import threading
import time
from pathlib import Path

import numpy as np
from PIL import Image

SKIPPED = 77
# Large enough for every corpus file at its own size beside the viewers'
# bars and panels, so the screenshot holds the decode pixel for pixel.
SCREEN = (2560, 1600)
# How long a viewer may take to show a file, or its error: far more than
# any takes, on a loaded machine too.
PATIENCE = 90.0
# At its own size the viewer draws our pixels as they are: the reference
# PNG's 16-bit samples, read by PIL, keep only their high byte where the
# loader rounds, so one step apart.
LARGEST_STEP = 1
# A file the viewers fit into a small window is compared with the same
# viewer showing our decode as a PNG there: the GTK viewers' scaling under
# Xvfb is their own (striped grey, a JPEG's too), the same for both. Only the
# file's name, type and size in the window's text may differ: at most this
# share of the window's pixels (the text is some 0.4%, the picture 40%).
FITTED_WINDOW = (700, 500)
FITTED_DIFFERENT = 0.02
# In a screenshot of a refused file, the share of the window that must be
# bare background: no picture drawn, only the viewer's bars and its message.
BARE_SHARE = 0.6
# Our loader's reason for a damaged file, which eog's and ristretto's
# message must hold (gwenview's message is not on the accessibility bus).
GTK_REASON = "HD Photo: the image is damaged"
# What ristretto logs of a file whose type it does not read.
RISTRETTO_UNKNOWN = "Unsupported mime type"
LOADER_TYPES = ("image/vnd.ms-photo", "image/jxr")
RISTRETTO_SETTINGS = """<?xml version="1.0" encoding="UTF-8"?>
<channel name="ristretto" version="1.0">
  <property name="window" type="empty">
    <property name="thumbnails" type="empty">
      <property name="show" type="bool" value="false"/>
    </property>
  </property>
</channel>
"""
WORKERS = 3


def log(*words):
    print(*words, flush=True)


# --- Screenshots -----------------------------------------------------------


def read_xwd(data):
    """RGB rows of an xwd -root dump (ZPixmap, 32 bits a pixel as Xvfb keeps 24-bit colour)."""
    fields = struct.unpack(">25I", data[:100])
    header_size, pixmap_format, width, height = fields[0], fields[2], fields[4], fields[5]
    byte_order, bytes_per_line, masks, colours = fields[7], fields[12], fields[14:17], fields[19]
    if pixmap_format != 2 or bytes_per_line < width * 4:
        raise ValueError(f"an xwd dump of format {pixmap_format}, {bytes_per_line} bytes a row")
    words = np.frombuffer(data, dtype="<u4" if byte_order == 0 else ">u4", count=height * bytes_per_line // 4,
                          offset=header_size + colours * 12).reshape(height, bytes_per_line // 4)[:, :width]
    return np.stack([((words & m) >> ((m & -m).bit_length() - 1)).astype(np.uint8) for m in masks], axis=-1)


def screenshot(display):
    dump = subprocess.run(["xwd", "-root", "-silent", "-display", display], capture_output=True, check=True,
                          timeout=30).stdout
    return read_xwd(dump)


# --- Our decode ------------------------------------------------------------


def reference(convert, file, folder):
    """The converter's 8-bit decode of file (orientation and tone mapping as the
    viewers' modules apply them): RGB as float, and where it is opaque."""
    png = folder / "reference.png"
    subprocess.run([str(convert), "-s", "--depth", "8", "--output", str(png), str(file)], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    image = Image.open(png)
    if image.mode in ("I", "I;16", "I;16B"):  # 16-bit grey
        grey = np.round(np.asarray(image, dtype=np.float64) / 257.0)
        return np.repeat(grey[..., None], 3, axis=-1), np.ones(grey.shape, dtype=bool)
    rgba = np.asarray(image.convert("RGBA"), dtype=np.float64)
    return rgba[..., :3], rgba[..., 3] == 255


def luma(rgb):
    return rgb @ np.array([0.299, 0.587, 0.114])


class Screen:
    """A screenshot, ready to be searched for images."""

    def __init__(self, rgb):
        self.rgb = rgb.astype(np.float64)
        self.luma = luma(self.rgb)
        self.spectrum = np.fft.rfft2(self.luma)
        self.squares = np.fft.rfft2(self.luma ** 2)

    def correlate(self, spectrum, kernel):
        padded = np.zeros(self.luma.shape)
        padded[:kernel.shape[0], :kernel.shape[1]] = kernel
        return np.fft.irfft2(spectrum * np.conj(np.fft.rfft2(padded)), s=self.luma.shape)

    def find(self, image, mask):
        """The offset (x, y) where image, over mask, is nearest the screenshot
        (least squared difference of luma), and the largest and mean step of
        any channel there."""
        height, width = mask.shape
        if height > self.luma.shape[0] or width > self.luma.shape[1] or not mask.any():
            return None
        weights = mask.astype(np.float64)
        template = luma(image) * weights
        error = (self.correlate(self.squares, weights) - 2 * self.correlate(self.spectrum, template) +
                 np.sum(template * luma(image)))
        error = error[:self.luma.shape[0] - height + 1, :self.luma.shape[1] - width + 1]
        y, x = np.unravel_index(np.argmin(error), error.shape)
        steps = np.abs(self.rgb[y:y + height, x:x + width] - image)[mask]
        return int(x), int(y), float(steps.max()), float(steps.mean())


# --- The viewers -----------------------------------------------------------


class Viewer:
    # eog hands a file to the one already running on the session bus
    # unless told otherwise.
    OPTIONS = {"eog": ["--new-instance"]}

    def __init__(self, name, env):
        self.name, self.program, self.env = name, shutil.which(name), env
        self.options = self.OPTIONS.get(name, [])


def window_of(display, pid, title):
    """The visible window of process pid whose title holds title, or None."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", title],
                           capture_output=True, text=True, env={**os.environ, "DISPLAY": display}, timeout=30)
    windows = found.stdout.split()
    return windows[-1] if windows else None


def texts_of(pid):
    """Every name and text the accessibility bus shows of process pid's windows."""
    found = subprocess.run([sys.executable, __file__, "--texts-of", str(pid)], capture_output=True, text=True,
                           timeout=60)
    return json.loads(found.stdout) if found.returncode == 0 and found.stdout else []


def print_texts_of(pid):
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi

    texts = []

    def walk(accessible, depth):
        if depth > 60:
            return
        try:
            texts.append(accessible.get_name() or "")
            text = accessible.get_text_iface() if hasattr(accessible, "get_text_iface") else None
            if text:
                texts.append(text.get_text(0, -1))
            children = [accessible.get_child_at_index(i) for i in range(accessible.get_child_count())]
        except Exception:  # an accessible that went away as we read it
            return
        for child in children:
            if child:
                walk(child, depth + 1)

    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        application = desktop.get_child_at_index(i)
        try:
            if application and application.get_process_id() == pid:
                walk(application, 0)
        except Exception:
            continue
    print(json.dumps([t for t in texts if t]))


class Run:
    """One viewer showing one file on one display, until it is ended."""

    def __init__(self, viewer, display, file, folder, window=SCREEN):
        self.viewer, self.display, self.folder, self.window = viewer, display, folder, window
        # A copy in a folder of its own: the viewers list the folder they
        # open a file in (thumbnail bars, next and previous), and take a
        # link for a link, not an image.
        shown = folder / "shown"
        shown.mkdir(parents=True)
        self.file = shown / file.name
        shutil.copyfile(file, self.file)
        self.log = folder / "viewer.log"
        with open(self.log, "wb") as out:
            self.process = subprocess.Popen([viewer.program, *viewer.options, str(self.file)], stdout=out,
                                            stderr=subprocess.STDOUT, env={**viewer.env, "DISPLAY": display},
                                            start_new_session=True)

    def wait_for_window(self, deadline):
        """Sizes the viewer's window as asked, once it shows; False if it never does."""
        while time.monotonic() < deadline and self.process.poll() is None:
            window = window_of(self.display, self.process.pid, self.file.name)
            if window:
                subprocess.run(["xdotool", "windowmove", window, "0", "0", "windowsize", window,
                                str(self.window[0]), str(self.window[1])],
                               env={**os.environ, "DISPLAY": self.display}, timeout=30, check=False)
                return True
            time.sleep(0.2)
        return False

    def end(self):
        """Ends the viewer; None if it was still running, else how it had ended."""
        code = self.process.poll()
        if code is None:
            os.killpg(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
        return code

    def crash_lines(self):
        words = ("segmentation fault", "core dumped", "aborted", "crash", "critical")
        return [line for line in self.log.read_text(errors="replace").splitlines()
                if any(w in line.lower() for w in words)]

    def save(self, rgb, name):
        Image.fromarray(rgb.astype(np.uint8)).save(self.folder / name)


def watch(run, deadline, test):
    """Screenshots of the run's display until test(rgb) gives something
    (returned, with the last screenshot) or the viewer ends or time is up."""
    rgb = None
    while time.monotonic() < deadline and run.process.poll() is None:
        rgb = screenshot(run.display)
        seen = test(rgb)
        if seen is not None:
            return seen, rgb
        time.sleep(0.3)
    return None, rgb


def settle(run, deadline):
    """The run's screenshot once two of them, a moment apart, agree: the
    viewer has drawn its window at the size it was given."""
    last = [screenshot(run.display)]

    def same(rgb):
        agree = np.array_equal(rgb, last[0])
        last[0] = rgb
        return rgb if agree else None

    return watch(run, deadline, same)


def ended(run, found, rgb, what):
    """The failures of a run once its viewer is ended: it must have been
    running, have found what it looked for and logged no crash."""
    failures = []
    code = run.end()
    if code is not None:
        failures.append(f"the viewer ended with status {code}")
    elif found is None:
        if rgb is not None:
            run.save(rgb, "screenshot.png")
        failures.append(f"{what} in {PATIENCE:.0f} s (screenshot in {run.folder})")
    return failures + [f"logged: {line}" for line in run.crash_lines()]


def show_decodable(viewer, display, file, folder, convert):
    """Failures of the viewer showing file at its own size as our decode
    (none: it did), and where it was and how near."""
    folder.mkdir(parents=True)
    image, mask = reference(convert, file, folder)
    run = Run(viewer, display, file, folder)
    deadline = time.monotonic() + PATIENCE
    if not run.wait_for_window(deadline):
        return ended(run, None, None, "no window"), None

    def holds_the_decode(rgb):
        match = Screen(rgb).find(image, mask)
        return match if match and match[2] <= LARGEST_STEP else None

    found, rgb = watch(run, deadline, holds_the_decode)
    # Where the image is once the window has its size (the refusals look
    # there), not where a frame drawn before had it.
    if found:
        settled, rgb = settle(run, deadline)
        found = settled is not None and holds_the_decode(settled)
    return ended(run, found or None, rgb, "no match"), found and (mask.shape[::-1], found)


def show_fitted(viewer, display, file, folder, convert):
    """Failures of the viewer fitting file into a small window as it fits our
    decode, as a PNG, there (none: it did), and the share of pixels apart."""
    folder.mkdir(parents=True)
    reference(convert, file, folder)
    control = folder / (file.stem + ".png")
    (folder / "reference.png").rename(control)
    # The PNG, until two screenshots a moment apart agree: drawn.
    run = Run(viewer, display, control, folder / "control", FITTED_WINDOW)
    deadline = time.monotonic() + PATIENCE
    if not run.wait_for_window(deadline):
        return ended(run, None, None, "no window of our decode as a PNG"), None
    time.sleep(1.0)
    expected, rgb = settle(run, deadline)
    failures = ended(run, expected, rgb, "the PNG never settled")
    if failures:
        return [f"{f} (our decode as a PNG)" for f in failures], None
    run = Run(viewer, display, file, folder / "hd-photo", FITTED_WINDOW)
    deadline = time.monotonic() + PATIENCE
    if not run.wait_for_window(deadline):
        return ended(run, None, None, "no window"), None

    def as_the_png(rgb):
        apart = np.sum(np.abs(rgb.astype(int) - expected.astype(int)).max(axis=-1) > LARGEST_STEP)
        share = apart / (FITTED_WINDOW[0] * FITTED_WINDOW[1])
        return share if share <= FITTED_DIFFERENT else None

    found, rgb = watch(run, deadline, as_the_png)
    if found is None and rgb is not None:
        Image.fromarray(expected).save(folder / "expected.png")
    return ended(run, found, rgb, "not as the PNG"), found


def refuse(viewer, display, file, folder, bare_area, on_screen=None, in_log=None):
    """Failures of the viewer refusing file (none: it did): it must stay up,
    say on_screen (on the accessibility bus) or in_log (in its output), and
    draw no picture where one would be; and what it said."""
    run = Run(viewer, display, file, folder)
    deadline = time.monotonic() + PATIENCE
    if not run.wait_for_window(deadline):
        return ended(run, None, None, "no window"), None
    said = None
    while (on_screen or in_log) and time.monotonic() < deadline and run.process.poll() is None:
        if on_screen:
            said = next((t for t in texts_of(run.process.pid) if on_screen in t), None)
        elif in_log in run.log.read_text(errors="replace"):
            said = in_log
        if said:
            break
        time.sleep(0.5)
    # A moment more (the whole wait for a viewer that says nothing we can
    # read), for a viewer that would draw something or go down after.
    time.sleep(1.0 if said else 3.0)
    rgb = screenshot(display)
    failures = ended(run, True, rgb, "")
    if (on_screen or in_log) and not said:
        failures.append(f"it never said {on_screen or in_log!r} in {PATIENCE:.0f} s")
    x, y, width, height = bare_area
    area = rgb[y:y + height, x:x + width].reshape(-1, 3)
    bare = np.unique(area, axis=0, return_counts=True)[1].max() / len(area)
    if bare < BARE_SHARE:
        run.save(rgb, "screenshot.png")
        failures.append(f"only {bare:.0%} of where an image would be is bare background (screenshot in {folder})")
    return failures, f"saying {said or 'nothing we can read'!r}, {bare:.1%} of where an image would be bare"


def libmagic_type(file):
    """The type libmagic gives the file, as ristretto asks it rather than GIO."""
    found = subprocess.run(["file", "--brief", "--mime-type", str(file)], capture_output=True, text=True)
    return found.stdout.strip()


# --- The session -----------------------------------------------------------


class Displays:
    """Xvfb servers on free display numbers, handed to one job at a time."""

    def __init__(self, count, scratch):
        self.servers, self.free = [], queue.Queue()
        for i in range(count):
            read, write = os.pipe()
            log_file = open(scratch / f"xvfb-{i}.log", "wb")
            server = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write), "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24", "-nolisten",
                 "tcp", "-noreset"], pass_fds=(write,), stdout=log_file, stderr=log_file)
            os.close(write)
            with os.fdopen(read) as numbers:
                number = numbers.readline().strip()
            if not number:
                raise RuntimeError(f"Xvfb gave no display number (see {scratch}/xvfb-{i}.log)")
            self.servers.append(server)
            self.free.put(f":{number}")

    def run(self, job, *args):
        display = self.free.get()
        try:
            return job(display, *args)
        finally:
            self.free.put(display)

    def close(self):
        for server in self.servers:
            server.terminate()
            server.wait()


def hd_photo_rows(corpus):
    rows = []
    lines = (corpus / "MANIFEST.tsv").read_text().splitlines()
    header = lines[0].split("\t")
    for line in lines[1:]:
        row = dict(zip(header, line.split("\t")))
        if row["file"].endswith((".jxr", ".wdp", ".hdp")) and row["expected"] in ("decodable", "reject"):
            rows.append(row)
    return rows


def prepare(args, scratch):
    """The viewers' own environment in scratch: home, XDG folders, the MIME
    database with our type and a loaders cache of the system's loaders and ours."""
    for name in ("home", "config", "cache", "data/mime/packages", "runtime"):
        (scratch / name).mkdir(parents=True)
    (scratch / "runtime").chmod(0o700)
    shutil.copy(args.mime_xml, scratch / "data/mime/packages/vexmora.xml")
    # ristretto's thumbnail bar shows tumbler's previews, made by another
    # program at another size, beside the image: not what is compared here.
    settings = scratch / "config/xfce4/xfconf/xfce-perchannel-xml"
    settings.mkdir(parents=True)
    (settings / "ristretto.xml").write_text(RISTRETTO_SETTINGS)
    subprocess.run(["update-mime-database", str(scratch / "data/mime")], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    loaders = sorted(Path(args.system_loaders).glob("*.so")) + [args.loader]
    cache = subprocess.run([args.query_loaders, *map(str, loaders)], check=True, capture_output=True,
                           text=True).stdout
    (scratch / "loaders.cache").write_text(cache)
    # Accessibility on in GTK and Qt (their messages are read from its bus),
    # English words, and nothing of the user's desktop.
    env = {key: value for key, value in os.environ.items() if not key.startswith(("XDG_", "QT_", "GDK_"))}
    env.update(HOME=str(scratch / "home"), XDG_CONFIG_HOME=str(scratch / "config"),
               XDG_CACHE_HOME=str(scratch / "cache"), XDG_DATA_HOME=str(scratch / "data"),
               XDG_DATA_DIRS="/usr/local/share:/usr/share", XDG_RUNTIME_DIR=str(scratch / "runtime"),
               GDK_PIXBUF_MODULE_FILE=str(scratch / "loaders.cache"), GSETTINGS_BACKEND="memory",
               QT_PLUGIN_PATH=str(args.qt5_plugins), QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", NO_AT_BRIDGE="0",
               LANG="C.UTF-8", LC_ALL="C.UTF-8")
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    return env


def check(args):
    scratch = args.scratch
    env = dict(os.environ)
    viewers = [Viewer(name, env) for name in ("eog", "ristretto", "gwenview")]
    missing = [v.name for v in viewers if not v.program]
    if not str(args.qt5_plugins) or str(args.qt5_plugins) == ".":
        missing.append("gwenview (no Qt 5 plugin built)")
        viewers = [v for v in viewers if v.name != "gwenview"]
    viewers = [v for v in viewers if v.program]
    if missing:
        log(f"not checked: {', '.join(missing)}")
    if not viewers:
        return SKIPPED
    rows = hd_photo_rows(args.corpus)
    decodable = [args.corpus / r["file"] for r in rows if r["expected"] == "decodable"]
    malformed = [args.corpus / r["file"] for r in rows if r["expected"] == "reject"]
    one = args.corpus / "jxr/seagull.wdp"
    # eog and ristretto show every file at its own size and one fitted into
    # a small window; gwenview shows one, both ways. ristretto takes a file's
    # type from libmagic, which names no type for some HD Photo files: it
    # must refuse those, and say why, as it refuses every unknown type.
    jobs, unnamed = [], []
    for viewer in viewers:
        files = decodable if viewer.name != "gwenview" else [one]
        if viewer.name == "ristretto":
            unnamed = [f for f in files if libmagic_type(f) not in LOADER_TYPES]
            files = [f for f in files if f not in unnamed]
        jobs += [(viewer, file, False) for file in files]
        jobs.append((viewer, one, True))

    displays = Displays(WORKERS, scratch)
    failures, shown, places = [], {}, {}
    lock = threading.Lock()
    started = time.monotonic()

    def decodable_job(display, index, viewer, file, fitted):
        folder = scratch / "runs" / f"{index:03d}-{viewer.name}-{file.stem}{'-fitted' if fitted else ''}"
        show = show_fitted if fitted else show_decodable
        found_failures, found = show(viewer, display, file, folder, args.convert)
        with lock:
            label = f"{viewer.name}{' (fitted)' if fitted else ''}: {file.relative_to(args.corpus)}"
            if found_failures:
                failures.extend(f"{label}: {f}" for f in found_failures)
                log(f"FAILED {label}: {'; '.join(found_failures)}")
            elif fitted:
                log(f"ok {label}: as our decode as a PNG, {found:.2%} of the window apart")
            else:
                (width, height), (x, y, largest, mean) = found
                log(f"ok {label}: {width}x{height} at {x},{y}, largest step {largest:.0f}, mean {mean:.2f}")
                shown[viewer.name] = shown.get(viewer.name, 0) + 1
                if file == one:
                    places[viewer.name] = (x, y, width, height)

    try:
        with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
            list(pool.map(lambda job: displays.run(decodable_job, *job), [(i, *j) for i, j in enumerate(jobs)]))
        # Where a viewer drew the 1000 x 667 seagull it would draw the
        # malformed 1000 x 667 file: that area must stay bare.
        refusals = [(v, f, GTK_REASON if v.name != "gwenview" else None, None)
                    for v in viewers for f in malformed if v.name in places]
        refusals += [(v, f, None, RISTRETTO_UNKNOWN) for v in viewers for f in unnamed
                     if v.name == "ristretto" and v.name in places]
        for viewer in viewers:
            if viewer.name not in places:
                failures.append(f"{viewer.name}: its refusals are not checked, it showed no {one.name}")

        def refusal_job(display, index, viewer, file, on_screen, in_log):
            folder = scratch / "runs" / f"{index:03d}-{viewer.name}-{file.stem}"
            found_failures, said = refuse(viewer, display, file, folder, places[viewer.name], on_screen, in_log)
            with lock:
                label = f"{viewer.name}: {file.relative_to(args.corpus)}"
                if found_failures:
                    failures.extend(f"{label}: {f}" for f in found_failures)
                    log(f"FAILED {label}: {'; '.join(found_failures)}")
                else:
                    log(f"ok {label} refused, {said}")

        with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
            list(pool.map(lambda job: displays.run(refusal_job, *job),
                          [(len(jobs) + i, *j) for i, j in enumerate(refusals)]))
    finally:
        displays.close()

    for viewer in viewers:
        expected = len(decodable) if viewer.name != "gwenview" else 1
        log(f"{viewer.name} showed {shown.get(viewer.name, 0)} of {expected} files as our decode")
    if unnamed:
        log(f"libmagic names no type for {', '.join(f.name for f in unnamed)}: ristretto cannot open it")
    log(f"{len(jobs) + len(refusals)} viewer runs in {time.monotonic() - started:.0f} s")
    if failures:
        log(f"{len(failures)} checks failed")
        return 1
    log("every check passed")
    return 0


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--texts-of":
        print_texts_of(int(sys.argv[2]))
        return 0
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for name in ("convert", "loader", "qt5-plugins", "mime-xml", "corpus", "scratch", "query-loaders",
                 "system-loaders"):
        parser.add_argument("--" + name, required=True, type=Path)
    # (--qt5-plugins "": no Qt 5 plugin was built, gwenview is not checked)
    parser.add_argument("--in-session", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if not (args.corpus / "MANIFEST.tsv").is_file():
        log("no shared corpus: skipped")
        return SKIPPED
    tools = ["Xvfb", "xwd", "xdotool", "dbus-run-session", "update-mime-database", "file"]
    absent = [tool for tool in tools if not shutil.which(tool)]
    try:
        import gi
        gi.require_version("Atspi", "2.0")
    except (ImportError, ValueError):
        absent.append("the accessibility bus's Python binding (gir1.2-atspi-2.0)")
    if absent:
        log(f"skipped: no {', '.join(absent)}")
        return SKIPPED
    if not args.in_session:
        # The viewers' D-Bus session, and the services it starts (the
        # accessibility bus, xfconfd), are this run's own and see only its
        # scratch folders.
        shutil.rmtree(args.scratch, ignore_errors=True)
        args.scratch.mkdir(parents=True)
        env = prepare(args, args.scratch)
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        code = subprocess.run(["dbus-run-session", "--", sys.executable, __file__, *sys.argv[1:], "--in-session"],
                              env=env).returncode
        # What a failure leaves (screenshots, the viewers' output) stays to be seen.
        if code == 0:
            shutil.rmtree(args.scratch)
        return code
    # Ended from outside (a test's timeout): the X servers go down, and the
    # viewers with them.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    return check(args)


if __name__ == "__main__":
    sys.exit(main())
