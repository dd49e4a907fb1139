#!/usr/bin/python3
# A new user's main flow with the keyboard alone, in the real application:
#   key_flow.py SCRIVORA_PROGRAM
# Under a virtual X server, on a private session bus with its own accessibility bus, a private sound server
# and a fresh home, every step is a key press a person would make (Tab, F6, Space, Return, arrows, typing),
# and each is confirmed in the store file the application writes or on the accessibility bus: the welcome
# skipped, a spoken file imported through the file dialog by its typed path and transcribed, its job opened,
# played and paused, the third segment reached and a word in it corrected, the correction undone, the
# transcript exported as SRT to a typed path, the theme changed in Settings, and the program quit.
# The keys are those of every desktop: Return presses a focused button, a radio group and Settings' sidebar
# are one Tab stop each with the arrows inside, F6 reaches the transcript, the arrows open a combo box, the
# save dialog's file name has the keyboard first and Ctrl+Q quits; the flow checks each on the way. At its
# end it prints how many keys it pressed, apart from the text typed and the presses made only to check.
# No window manager runs under the virtual X server, so the test gives a newly shown window the keyboard as a
# desktop's window manager would.
import os
import sqlite3
import subprocess
import sys
import tempfile
import time

# The shared pieces come from the walk beside this file; no bytecode is left in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bus_walk import (CEILING, FocusWatch, fail, find_application, interactive_roles, name_fault,  # noqa: E402
                      start_accessibility_bus, start_private_bus, until, walk, xdotool)

# Tab presses that reach any control of a screen; more means the chain never gets there.
TAB_LIMIT = 120
# Only a hang reaches this: a transcription on a busy machine may take minutes.
JOB_CEILING = 900.0
LINES = ["Good morning everyone.", "The budget meeting starts now.", "Please open the second report."]
STEP = [0]


def step(keys, text):
    STEP[0] += 1
    print("step %d, after %d key presses: %s" % (STEP[0], keys.presses, text), flush=True)


def run(*arguments):
    result = subprocess.run(arguments, capture_output=True, text=True)
    if result.returncode != 0:
        fail("%s failed: %s" % (arguments[0], result.stderr.strip()))


def spoken_file(folder):
    """Three sentences with a second of silence after each, so the recogniser hears three phrases."""
    parts = []
    for index, line in enumerate(LINES):
        raw = os.path.join(folder, "line%d.flite.wav" % index)
        part = os.path.join(folder, "line%d.wav" % index)
        run("flite", "-t", line, "-o", raw)
        run("sox", "-R", raw, "-r", "16000", "-c", "1", "-b", "16", part, "pad", "0", "1")
        parts.append(part)
    path = os.path.join(folder, "Standup.wav")
    run("sox", *parts, path)
    return path


def private_home(root):
    home = os.path.join(root, "home")
    runtime = os.path.join(root, "runtime")
    for folder in (home, runtime):
        os.makedirs(folder, mode=0o700)
    os.environ.update(HOME=home, XDG_DATA_HOME=os.path.join(home, ".local", "share"),
                      XDG_CONFIG_HOME=os.path.join(home, ".config"), XDG_CACHE_HOME=os.path.join(home, ".cache"),
                      XDG_RUNTIME_DIR=runtime)
    return home


def start_sound_server(root):
    """A sound server of this test's own with a null output, so playback runs and nothing is heard."""
    folder = os.path.join(root, "pulse")
    os.makedirs(folder, mode=0o700)
    socket = os.path.join(folder, "native")
    os.environ.update(PULSE_RUNTIME_PATH=folder, PULSE_SERVER="unix:" + socket)
    server = subprocess.Popen(["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                               "--disallow-exit", "--log-target=stderr", "--log-level=error",
                               "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + socket,
                               "-L", "module-null-sink sink_name=flow_sink channels=2"])
    until(lambda: subprocess.run(["pactl", "info"], capture_output=True).returncode == 0,
          "the private sound server never answered")
    return server


class Store:
    """The application's store file, read as it is written (it runs in WAL mode, so reading blocks no writer)."""

    def __init__(self, home):
        self.path = os.path.join(home, ".local", "share", "Quillmark", "default.store")

    def rows(self, sql, *arguments):
        if not os.path.exists(self.path):
            return []
        connection = sqlite3.connect("file:%s?mode=ro" % self.path, uri=True, timeout=CEILING)
        try:
            return connection.execute(sql, arguments).fetchall()
        except sqlite3.OperationalError:
            # The application has not made its tables yet.
            return []
        finally:
            connection.close()

    def job(self, title):
        rows = self.rows('SELECT pk, jobStatus, errorMsg FROM TranscribeJob WHERE title = ?', title)
        return rows[0] if rows else None

    def segments(self, job):
        return [text for (text,) in self.rows(
            'SELECT text FROM TranscribeSegment WHERE job = ? ORDER BY position', job)]

    def theme(self):
        rows = self.rows('SELECT theme FROM SystemSetting')
        return rows[0][0] if rows else None


class Keyboard:
    """Key presses on the X server, with what the application's focus does after them read from the bus."""

    def __init__(self, pyatspi, watch, application):
        self.pyatspi = pyatspi
        self.watch = watch
        self.application = application
        # Keys a person presses for the flow; those pressed only to check something are left out.
        self.presses = 0
        self.typed = 0

    def press(self, *keys, counted=True):
        self.watch.drain()
        xdotool("key", "--delay", "60", *keys)
        if counted:
            self.presses += len(keys)

    def type(self, text):
        xdotool("type", "--delay", "40", text)
        self.typed += len(text)

    def wait_focus(self, what, matches):
        """Waits for the focus to land on an object matches accepts, and returns it."""
        heard = []
        started = time.monotonic()
        while time.monotonic() - started < CEILING:
            focused = self.watch.next_focus()
            if focused is None:
                break
            if matches(focused):
                return focused
            heard.append(describe(focused))
        fail("the focus never went to %s; it went to: %s" % (what, ", ".join(heard) or "nothing"))

    def tab_to(self, what, matches, key="Tab", counted=True):
        """Presses Tab until the focus lands on an object matches accepts, as a person listening would; the
        objects the focus passed on the way are kept in passed."""
        heard = []
        self.passed = []
        for _ in range(TAB_LIMIT):
            self.watch.drain()
            xdotool("key", key)
            self.presses += 1 if counted else 0
            focused = self.watch.next_focus()
            if focused is None:
                fail("%s gave the focus to nothing on the bus while looking for %s; before, it went to: %s" % (
                    key, what, ", ".join(heard[-40:])))
            heard.append(describe(focused))
            self.passed.append(focused)
            if matches(focused):
                print("  %d presses of %s reached %s" % (len(heard), key, what), flush=True)
                return focused
        fail("%s never took the focus after %d presses of %s; the focus went to: %s" % (
            what, TAB_LIMIT, key, ", ".join(heard[-40:])))

    def tab_to_named(self, role, name, key="Tab", counted=True):
        return self.tab_to("%r" % name, lambda a: a.getRole() == role and a.name == name, key, counted)

    def shown(self, matches):
        """The first showing object of the application that matches accepts, else None."""
        for index in range(self.application.childCount):
            window = self.application.getChildAtIndex(index)
            if window is None:
                continue
            for accessible in walk(self.pyatspi, window):
                if matches(accessible):
                    return accessible
        return None

    def wait_shown(self, what, matches, ceiling=CEILING):
        return until(lambda: self.shown(matches), "%s never showed on the bus" % what, ceiling)


def give_window_the_keyboard(pid, title):
    """Focuses the shown window of the application with that title, as a window manager does on mapping."""
    def window():
        for candidate in xdotool("search", "--onlyvisible", "--pid", str(pid)).split():
            if xdotool("getwindowname", candidate).strip() == title:
                return candidate
        return None
    found = until(window, "no window titled %r was shown" % title)
    xdotool("windowfocus", "--sync", found)


def start_app(program):
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
    return subprocess.Popen([program], env=env)


def describe(accessible):
    return "%s %r" % (accessible.getRoleName(), accessible.name)


def is_editable(pyatspi, accessible):
    return accessible.getState().contains(pyatspi.STATE_EDITABLE)


def in_list(pyatspi, accessible, name):
    """Whether accessible is the list of that name or a row of it: the list gives the focus to its row."""
    if accessible.getRole() == pyatspi.ROLE_LIST_ITEM:
        accessible = accessible.parent
    return accessible.getRole() == pyatspi.ROLE_LIST and accessible.name == name


def focused_rows(pyatspi, keys, list_name):
    """The rows of the named list that say they have the focus."""
    found = keys.shown(lambda a: a.getRole() == pyatspi.ROLE_LIST and a.name == list_name)
    if found is None:
        return []
    return [describe(row) for row in walk(pyatspi, found)
            if row.getRole() == pyatspi.ROLE_LIST_ITEM and row.getState().contains(pyatspi.STATE_FOCUSED)]


def unnamed_in_dialog(pyatspi, inside):
    """The controls, rows and text lines of the dialog holding inside that a screen reader could not name."""
    dialog = inside
    while dialog is not None and dialog.getRole() != pyatspi.ROLE_DIALOG:
        dialog = dialog.parent
    if dialog is None:
        fail("%s is in no dialog on the bus" % describe(inside))
    readable = interactive_roles(pyatspi) | {pyatspi.ROLE_LIST_ITEM, pyatspi.ROLE_LABEL}
    return ["%s (%s)" % (describe(a), name_fault(a.name or "")) for a in walk(pyatspi, dialog)
            if a.getRole() in readable and name_fault(a.name or "")]


def text_of(accessible):
    text = accessible.queryText()
    return text.getText(0, text.characterCount)


def main():
    if len(sys.argv) != 2:
        print("usage: key_flow.py SCRIVORA_PROGRAM", file=sys.stderr)
        return 2
    if not os.environ.get("DISPLAY"):
        fail("no X server: run this under test_launcher --xvfb")
    root = tempfile.mkdtemp(prefix="key-flow-")
    home = private_home(root)
    media = spoken_file(home)
    start_private_bus()
    start_accessibility_bus()
    start_sound_server(root)
    import pyatspi
    watch = FocusWatch(pyatspi)
    app = start_app(sys.argv[1])
    application = find_application(pyatspi, app.pid)
    keys = Keyboard(pyatspi, watch, application)
    store = Store(home)
    main_window = xdotool("search", "--sync", "--onlyvisible", "--pid", str(app.pid)).split()[0]
    xdotool("windowfocus", "--sync", main_window)

    step(keys, "the welcome opens on its Skip button, and Return presses it")
    keys.wait_focus("the welcome's Skip button",
                    lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON and a.name == "Skip for now")
    keys.press("Return")
    until(lambda: keys.shown(lambda a: a.name == "Skip for now") is None, "Return on Skip for now left the welcome open")

    step(keys, "Import opens the file dialog, where the file's path is typed")
    keys.tab_to_named(pyatspi.ROLE_PUSH_BUTTON, "Import")
    keys.press("Return")
    give_window_the_keyboard(app.pid, "Import audio or video")
    keys.wait_focus("the file dialog's file name field", lambda a: is_editable(pyatspi, a))
    keys.type(media)
    keys.press("Return")
    until(lambda: keys.shown(lambda a: a.name == "Import audio or video") is None, "Return left the file dialog open")
    xdotool("windowfocus", "--sync", main_window)
    title = os.path.basename(media)
    job = until(lambda: store.job(title), "the typed path was never imported: no job %r in the store" % title)
    print("  stored job %r, status %s" % (title, job[1]))

    step(keys, "the import starts its transcription, which completes")
    job = until(lambda: (lambda row: row if row and row[1] in ("completed", "failed") else None)(store.job(title)),
                "the job never ended", JOB_CEILING)
    if job[1] != "completed":
        fail("the transcription failed: %s" % job[2])
    segments = store.segments(job[0])
    if len(segments) < 3:
        fail("the transcript has %d segments, three sentences were spoken: %s" % (len(segments), segments))
    print("  %d segments: %s" % (len(segments), " | ".join(segments)))

    # A single file imported opens its job's page; the user goes back to the list to open it from there.
    step(keys, "F6 reaches the toolbar's Back, and Return on it leaves the job's page for the job list")
    keys.tab_to_named(pyatspi.ROLE_PUSH_BUTTON, "Back", key="F6")
    keys.press("Return")
    keys.wait_focus("the job list", lambda a: in_list(pyatspi, a, "Jobs"))

    step(keys, "while a card above the jobs has the focus, no job row says it has it too")
    until(lambda: focused_rows(pyatspi, keys, "Jobs"), "with the job list focused, no job row says the keys are on it")
    # The cards are the list's header: Tab goes from the list into them.
    card = keys.tab_to("a card above the jobs", lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON, counted=False)
    if focused_rows(pyatspi, keys, "Jobs"):
        fail("with %s focused, the job list also says %s has the focus" % (
            describe(card), ", ".join(focused_rows(pyatspi, keys, "Jobs"))))
    keys.tab_to("the job list", lambda a: in_list(pyatspi, a, "Jobs"), counted=False)

    step(keys, "Return on the job list opens the job again")
    keys.press("Return")
    keys.wait_shown("the job page's Back button", lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON and a.name == "Back")

    step(keys, "Space plays and pauses")
    keys.wait_shown("the Play button", lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON and a.name == "Play")
    keys.press("space")
    keys.wait_shown("the Pause button (playing)", lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON and a.name == "Pause")
    keys.press("space")
    keys.wait_shown("the Play button (paused)", lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON and a.name == "Play")

    step(keys, "F6 reaches the transcript, the arrows its third segment, and Return edits it")
    # From the player, the transcript is the part before it: Shift+F6 goes there at once.
    keys.tab_to("the transcript", lambda a: in_list(pyatspi, a, "Transcript"), key="shift+F6")
    # Played and paused at its start, the transcript is entered at its first row, two rows above the third.
    keys.press("Down", "Down", "Return")
    field = keys.wait_focus("a segment's text field", lambda a: is_editable(pyatspi, a))
    if name_fault(field.name or ""):
        fail("the segment's text field has %s: a screen reader says only \"text\"" % name_fault(field.name or ""))
    if text_of(field) != segments[2]:
        fail("the field being edited holds %r, not the third segment %r" % (text_of(field), segments[2]))

    step(keys, "a word is corrected: its last word deleted, another typed, Return commits")
    keys.press("End", "ctrl+BackSpace")
    keys.type("corrected")
    keys.press("Return")
    corrected = segments[2][:segments[2].rfind(" ") + 1] + "corrected"
    until(lambda: store.segments(job[0])[2] == corrected, "the correction %r never reached the store" % corrected)

    step(keys, "Ctrl+Z undoes the correction")
    keys.press("ctrl+z")
    until(lambda: store.segments(job[0])[2] == segments[2], "Ctrl+Z never brought back %r in the store" % segments[2])

    step(keys, "Export, SRT and a typed path write the subtitles")
    # Shift+F6 goes back from the transcript to the toolbar, where Tab goes on to Export.
    keys.tab_to_named(pyatspi.ROLE_PUSH_BUTTON, "Back", key="shift+F6")
    keys.tab_to_named(pyatspi.ROLE_PUSH_BUTTON, "Export")
    keys.press("Return")
    radio = keys.wait_focus("the export sheet's format", lambda a: a.getRole() == pyatspi.ROLE_RADIO_BUTTON)
    if not radio.getState().contains(pyatspi.STATE_CHECKED):
        fail("the export sheet opened on %s, not on its format's checked button" % describe(radio))
    keys.press("Tab", counted=False)
    after = keys.wait_focus("the control after the format's radio group", lambda a: True)
    if after.getRole() == pyatspi.ROLE_RADIO_BUTTON:
        fail("Tab went from %s to %s: each radio button of the group is a Tab stop of its own" % (
            describe(radio), describe(after)))
    keys.press("shift+Tab", counted=False)
    keys.wait_focus("the format's radio group again", lambda a: a.getRole() == pyatspi.ROLE_RADIO_BUTTON)
    # The arrows go round the group: from its first format, Up reaches SRT, third from the end, soonest.
    srt = keys.tab_to_named(pyatspi.ROLE_RADIO_BUTTON, "SRT", key="Up")
    until(lambda: srt.getState().contains(pyatspi.STATE_CHECKED), "Up left SRT unchecked")
    keys.tab_to_named(pyatspi.ROLE_PUSH_BUTTON, "Export")
    keys.press("Return")
    target = os.path.join(home, "Exports", "standup-subtitles.srt")
    os.makedirs(os.path.dirname(target))
    field = keys.wait_focus("the save dialog's file name",
                            lambda a: is_editable(pyatspi, a) and text_of(a).endswith(".srt"))
    # The folder's rows come as the dialog lists the folder.
    keys.wait_shown("the save dialog's folder rows", lambda a: a.getRole() == pyatspi.ROLE_LIST_ITEM
                    and a.parent is not None and a.parent.getRole() == pyatspi.ROLE_LIST)
    unnamed = unnamed_in_dialog(pyatspi, field)
    if unnamed:
        fail("the save dialog has objects a screen reader cannot name: %s" % ", ".join(unnamed))
    keys.type(target)
    keys.press("Return")
    until(lambda: os.path.exists(target), "no file was written at the typed path %s" % target)
    with open(target, encoding="utf-8") as written:
        subtitles = written.read()
    if not subtitles.startswith("1\n00:00:00,") or segments[2] not in subtitles:
        fail("the exported file is not the transcript as SRT:\n" + subtitles)
    keys.press("Escape")

    step(keys, "Settings, its sidebar one Tab stop, then the Appearance picker opened by Down and set to Dark")
    keys.tab_to_named(pyatspi.ROLE_PUSH_BUTTON, "Settings")
    keys.press("Return")
    # The sidebar's entries are the selectable objects: the sheet opens on the sidebar, which Tab leaves at once.
    keys.wait_focus("Settings' sidebar, where its sheet opens", lambda a: a.getState().contains(pyatspi.STATE_SELECTABLE))
    keys.tab_to_named(pyatspi.ROLE_COMBO_BOX, "Appearance")
    entries = [describe(a) for a in keys.passed if a.getState().contains(pyatspi.STATE_SELECTABLE)]
    if entries:
        fail("Tab stopped on %d more of Settings' sidebar entries on its way to Appearance: %s" % (
            len(entries), ", ".join(entries)))
    keys.press("shift+Tab", counted=False)
    entry = keys.wait_focus("Settings' sidebar", lambda a: a.getState().contains(pyatspi.STATE_SELECTABLE))
    keys.press("Down", counted=False)
    keys.wait_focus("the sidebar's next entry", lambda a: a.name != entry.name)
    keys.tab_to_named(pyatspi.ROLE_COMBO_BOX, "Appearance", counted=False)
    before = store.theme()
    keys.press("Down")
    keys.wait_shown("the Dark choice", lambda a: a.name == "Dark" and a.getRole() != pyatspi.ROLE_LABEL)
    keys.press("Up", "Return")
    until(lambda: store.theme() == "dark", "the theme in the store never became dark (it was %r)" % before)

    step(keys, "Ctrl+Q quits")
    keys.press("ctrl+q")
    until(lambda: app.poll() is not None, "Ctrl+Q left the application running")
    if app.returncode != 0:
        fail("the application quit with status %d" % app.returncode)

    print("the whole flow ran on keys alone: %d key presses, and %d characters typed" % (keys.presses, keys.typed))
    return 0


if __name__ == "__main__":
    sys.exit(main())
