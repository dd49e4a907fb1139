#!/usr/bin/python3
# The main flow heard through Orca, the screen reader Linux users run:
#   orca_flow.py SCRIVORA_PROGRAM OUTPUT_FOLDER
# Orca from Debian's package runs on this test's private session bus and accessibility bus, under the virtual
# X server test_launcher gives it, and speaks through a speech-dispatcher of the test's own whose only output
# module is the documented generic one, set to append what it would speak to a file instead of running a
# synthesiser: nothing reaches the machine's session bus or its sound. The flow is driven by keys on the X
# server; the bus tells where the focus went, and what Orca said there is read from that file and checked:
# the job row's title and status as Down and Up move through the job list, a transcript row's time, speaker
# and text, the side panel's tab as a selected page tab, the export sheet's title as it opens, and each of its
# switches with its name and state. The whole spoken log is kept in OUTPUT_FOLDER as orca-spoken.log, and
# Orca's own log, which times each event it heard and what it said, as orca-debug.log.
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "a11y"))
from bus_walk import CEILING, FocusWatch, fail, find_application, until, walk, xdotool  # noqa: E402
from bus_walk import start_accessibility_bus, start_private_bus  # noqa: E402
import key_flow  # noqa: E402
from key_flow import (JOB_CEILING, Keyboard, Store, give_window_the_keyboard, in_list, is_editable,  # noqa: E402
                      private_home, spoken_file, start_app, start_sound_server, step)



def alive(query, *arguments):
    """query(*arguments), or None when an object it reads has left the bus meanwhile: with Orca reading the
    same objects, the application is slower, and a window or row being replaced often goes between an event
    and its reading."""
    from gi.repository import GLib
    try:
        return query(*arguments)
    except GLib.GError:
        return None


def described(describe):
    return lambda accessible: alive(describe, accessible) or "an object gone from the bus"


key_flow.describe = described(key_flow.describe)


class Keys(Keyboard):
    """The key flow's keyboard, reading objects that may leave the bus as it reads them."""

    def wait_focus(self, what, matches):
        return super().wait_focus(what, lambda a: alive(matches, a))

    def tab_to(self, what, matches, key="Tab", counted=True):
        return super().tab_to(what, lambda a: alive(matches, a), key, counted)

    def shown(self, matches):
        # A walk that met a gone object is walked again.
        while True:
            found = alive(lambda: [super(Keys, self).shown(matches)])
            if found is not None:
                return found[0]


SPEECH_MODULE = """\
# speech-dispatcher's generic output module runs this command for each piece of text it is given, with
# $DATA the text; here it appends the text as a line to the spoken log.
GenericExecuteSynth "printf '%%s\\\\n' '$DATA' >> %s"
AddVoice "en" "MALE1" "log"
"""
SPEECH_SERVER = """\
# The generic module writing to a file is the only output module, so no synthesiser or sound device is used.
AddModule "spoken-log" "sd_generic" "spoken-log.conf"
DefaultModule "spoken-log"
LanguageDefaultModule "en" "spoken-log"
"""


def start_speech_dispatcher(root):
    """speech-dispatcher on a socket of this test's own, its speech appended to the returned log."""
    config = os.path.join(root, "speechd")
    os.makedirs(os.path.join(config, "modules"))
    spoken = os.path.join(root, "spoken.log")
    open(spoken, "w").close()
    with open(os.path.join(config, "speechd.conf"), "w") as out:
        out.write(SPEECH_SERVER)
    with open(os.path.join(config, "modules", "spoken-log.conf"), "w") as out:
        out.write(SPEECH_MODULE % spoken)
    socket = os.path.join(root, "speechd.sock")
    logs = os.path.join(root, "speechd-logs")
    os.makedirs(logs)
    subprocess.Popen(["speech-dispatcher", "--run-single", "--timeout", "0", "--config-dir", config,
                      "--communication-method", "unix_socket", "--socket-path", socket, "--log-dir", logs])
    until(lambda: os.path.exists(socket), "speech-dispatcher never opened its socket %s" % socket)
    # Orca's speech client connects here instead of starting a speech-dispatcher of its own.
    os.environ["SPEECHD_ADDRESS"] = "unix_socket:" + socket
    return spoken


class Orca:
    """Orca, and what it has said, read from speech-dispatcher's spoken log. Its own log, with the time of
    each event it heard and each thing it said, is written to debug_log."""

    def __init__(self, root, spoken):
        self.spoken = spoken
        self.debug_log = os.path.join(root, "orca-debug.log")
        prefs = os.path.join(root, "orca-prefs")
        os.makedirs(prefs)
        # With the fault handler on, an abort writes where each of Orca's threads stood into its log.
        self.process = subprocess.Popen(["orca", "--replace", "--user-prefs", prefs, "--debug-file", self.debug_log],
                                        env=dict(os.environ, PYTHONFAULTHANDLER="1"))
        self.wait_for(0, r"Screen reader on", "Orca starting")

    def stop(self, failed):
        """Ends Orca; after a failure, so that its log ends with where it stood (and what it had not yet
        written out)."""
        self.process.send_signal(signal.SIGABRT if failed else signal.SIGTERM)
        try:
            self.process.wait(CEILING)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()

    def text(self):
        with open(self.spoken, encoding="utf-8", errors="replace") as log:
            return log.read()

    def mark(self):
        return len(self.text())

    def since(self, mark):
        # The module gets an utterance in pieces, one line each: they are joined back into one text, without
        # the full stop Orca ends a sentence with.
        return " ".join(self.text()[mark:].split()).rstrip(".")

    def wait_for(self, mark, pattern, what):
        """Waits until Orca has said something matching pattern since mark, and returns what it said."""
        expression = re.compile(pattern, re.IGNORECASE)
        started = time.monotonic()
        while not expression.search(self.since(mark)):
            if self.process.poll() is not None:
                fail("Orca ended (%s) before saying %s" % (self.process.returncode, what))
            if time.monotonic() - started > CEILING:
                fail("Orca never said %s (/%s/); since the key it said: %r" % (what, pattern, self.since(mark)))
            time.sleep(0.1)
        return self.since(mark)


class Flow:
    """Keys pressed on the X server, each followed by what Orca says in answer."""

    def __init__(self, pyatspi, keys, orca):
        self.pyatspi = pyatspi
        self.keys = keys
        self.orca = orca

    def press_and_hear(self, key, pattern, what):
        mark = self.orca.mark()
        self.keys.press(key)
        said = self.orca.wait_for(mark, pattern, what)
        print("  %s: Orca said %r" % (key, said), flush=True)
        return said

    def tab_and_hear(self, role, name, pattern, what, key="Tab"):
        """Tabs to the object named name, then waits for Orca to say pattern about it."""
        mark = self.orca.mark()
        self.keys.tab_to_named(role, name, key)
        said = self.orca.wait_for(mark, pattern, what)
        print("  on %r: Orca said %r" % (name, said), flush=True)
        return said


def speaker_of(store, job, at):
    """The speaker's name of the job's segment at that place, or "" where it has none."""
    rows = store.rows('SELECT s.name FROM TranscribeSegment t LEFT JOIN SegmentSpeaker s ON s.pk = t.speaker '
                      'WHERE t.job = ? ORDER BY t.position LIMIT 1 OFFSET ?', job, at)
    return rows[0][0] or "" if rows else ""


def import_file(pyatspi, keys, orca, app, main_window, store, media):
    """The file at media imported through Import's file dialog by its typed path and transcribed, then its
    page left by Back for the job list; returns the job and Orca's mark from before Back was pressed."""
    keys.tab_to_named(pyatspi.ROLE_PUSH_BUTTON, "Import")
    keys.press("Return")
    give_window_the_keyboard(app.pid, "Import audio or video")
    keys.wait_focus("the file dialog's file name field", lambda a: is_editable(pyatspi, a))
    keys.type(media)
    keys.press("Return")
    until(lambda: keys.shown(lambda a: a.name == "Import audio or video") is None, "Return left the file dialog open")
    xdotool("windowfocus", "--sync", main_window)
    title = os.path.basename(media)
    job = until(lambda: (lambda row: row if row and row[1] in ("completed", "failed") else None)(store.job(title)),
                "the job %r never ended" % title, JOB_CEILING)
    if job[1] != "completed":
        fail("the transcription of %s failed: %s" % (title, job[2]))
    # Orca falls behind while Tab walks the page; Back is pressed once it has said it, as a listener would, so
    # it is not still reading the page's objects when they go.
    mark = orca.mark()
    keys.tab_to_named(pyatspi.ROLE_PUSH_BUTTON, "Back")
    orca.wait_for(mark, r"Back push button", "the Back button")
    # The job list takes the focus back once the page has gone; a key pressed before then would land on
    # whatever held it meanwhile.
    mark = orca.mark()
    keys.press("space")
    keys.wait_focus("the job list after Back", lambda a: in_list(pyatspi, a, "Jobs"))
    return job, mark


def run_flow(pyatspi, flow, keys, app, main_window, store, home):
    first = spoken_file(home)
    second = os.path.join(home, "Retro.wav")
    shutil.copyfile(first, second)

    step(keys, "the welcome opens on its Skip button, which Return presses")
    keys.wait_focus("the welcome's Skip button",
                    lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON and a.name == "Skip for now")
    print("  on the welcome: Orca said %r" % flow.orca.wait_for(
        0, r"Welcome to Scrivora dialog.*Skip for now push button", "the welcome and its Skip button"), flush=True)
    keys.press("Return")

    step(keys, "two files are imported and transcribed")
    job, _ = import_file(pyatspi, keys, flow.orca, app, main_window, store, first)
    _, mark = import_file(pyatspi, keys, flow.orca, app, main_window, store, second)

    step(keys, "Down and Up in the job list say the job row's title and status")
    titles = [os.path.basename(first), os.path.basename(second)]
    row_said = r"(%s), Completed, [^,]+, [^,]+$"
    any_row = row_said % "|".join(map(re.escape, titles))
    # Orca says the list, then the row the list gives the focus. A key pressed before Orca has taken in that
    # row's focus makes it drop the row as stale and then hear the row the key moves to as one it is
    # already on, saying nothing: each key waits for what Orca says of the one before.
    said = flow.orca.wait_for(mark, r"Jobs.*list.*" + any_row, "the job list and its focused row")
    print("  back in the job list: Orca said %r" % said, flush=True)
    arrived = re.search(any_row, said).group(1)
    other = titles[1 - titles.index(arrived)]
    rows = [row.name for row in walk(pyatspi, keys.wait_shown(
        "the job list", lambda a: a.getRole() == pyatspi.ROLE_LIST and a.name == "Jobs"))
        if row.getRole() == pyatspi.ROLE_LIST_ITEM]
    away, back = ("Down", "Up") if rows[0].startswith(arrived) else ("Up", "Down")
    flow.press_and_hear(away, row_said % re.escape(other), "the other job row")
    flow.press_and_hear(back, row_said % re.escape(arrived), "the job row the list opened on")
    keys.press("Return")
    keys.wait_shown("the job page's Back button", lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON and a.name == "Back")

    step(keys, "a transcript row says its time, speaker and text")
    # Both files hold the same speech, so either job's segments are the opened one's.
    segments = store.segments(job[0])
    mark = flow.orca.mark()
    keys.tab_to("the transcript", lambda a: in_list(pyatspi, a, "Transcript"))
    print("  in the transcript: Orca said %r" % flow.orca.wait_for(
        mark, r"Transcript.*list.*%s" % re.escape(segments[0].strip()), "the transcript and its first row"))
    speaker = speaker_of(store, job[0], 1)
    said = flow.press_and_hear("Down", r"\d+:\d\d.*%s%s" % (re.escape(speaker) + ".*" if speaker else "",
                                                           re.escape(segments[1].strip())),
                               "the second transcript row's time, speaker and text")

    step(keys, "the side panel's tabs are page tabs, the shown one selected")
    mark = flow.orca.mark()
    keys.tab_to("the side panel's Settings tab", lambda a: a.name == "Settings" and a.getRole() != pyatspi.ROLE_PUSH_BUTTON)
    print("  on its first tab: Orca said %r" % flow.orca.wait_for(mark, r"Settings page tab", "the Settings tab"))
    flow.press_and_hear("Tab", r"Speakers page tab", "the side panel's Speakers tab")
    # Orca 43 reads a page tab by its name, role and place, never its selected state, so the bus says that.
    flow.press_and_hear("space", r"Speakers page tab", "the Speakers tab chosen")
    tab = keys.wait_shown("the Speakers tab", lambda a: a.getRole() == pyatspi.ROLE_PAGE_TAB and a.name == "Speakers")
    until(lambda: tab.getState().contains(pyatspi.STATE_SELECTED), "the chosen Speakers tab never said it is selected")

    step(keys, "the export sheet says its title, and each switch its name and state")
    flow.tab_and_hear(pyatspi.ROLE_PUSH_BUTTON, "Export", r"Export.*push button", "the toolbar's Export button")
    flow.press_and_hear("space", r"Transcript Export.*dialog|dialog.*Transcript Export", "the export sheet's title")
    for name in ("Show Timestamps", "Show Milliseconds", "Show Speakers", "Show Favorites Only"):
        said = flow.tab_and_hear(pyatspi.ROLE_CHECK_BOX, name, r"%s.*check box.*checked" % name,
                                 "the %s switch" % name)
        turned_on = not re.search(r"not checked", said, re.IGNORECASE)
        flow.press_and_hear("space", r"not checked" if turned_on else r"(?<!not )checked",
                            "the %s switch's new state" % name)
        keys.press("space")
    keys.press("Escape")


def main():
    if len(sys.argv) != 3:
        print("usage: orca_flow.py SCRIVORA_PROGRAM OUTPUT_FOLDER", file=sys.stderr)
        return 2
    if not os.environ.get("DISPLAY"):
        fail("no X server: run this under test_launcher --xvfb")
    program, output = sys.argv[1], sys.argv[2]
    root = tempfile.mkdtemp(prefix="orca-flow-")
    home = private_home(root)
    start_private_bus()
    start_accessibility_bus()
    start_sound_server(root)
    spoken = start_speech_dispatcher(root)
    kept = os.path.join(output, "orca-spoken.log")
    orca = None
    failed = True
    try:
        orca = Orca(root, spoken)
        import pyatspi
        watch = FocusWatch(pyatspi)
        app = start_app(program)
        application = find_application(pyatspi, app.pid)
        keys = Keys(pyatspi, watch, application)
        main_window = xdotool("search", "--sync", "--onlyvisible", "--pid", str(app.pid)).split()[0]
        xdotool("windowfocus", "--sync", main_window)
        run_flow(pyatspi, Flow(pyatspi, keys, orca), keys, app, main_window, Store(home), home)
        failed = False
    finally:
        os.makedirs(output, exist_ok=True)
        shutil.copyfile(spoken, kept)
        print("Orca's spoken log: %s" % kept, flush=True)
        if orca is not None:
            orca.stop(failed)
            shutil.copyfile(orca.debug_log, os.path.join(output, "orca-debug.log"))
            print("Orca's own log: %s" % os.path.join(output, "orca-debug.log"), flush=True)
    print("Orca said something true at every step")
    app.terminate()
    app.wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())
