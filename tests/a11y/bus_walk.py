#!/usr/bin/python3
# Reads the main window in one named state through the accessibility bus, as a screen reader does, and fails
# on what a person using one could not get to or would not hear:
#   bus_walk.py SHOT_PROGRAM STATE [--presses]
# SHOT_PROGRAM is the program scripts/screenshot --state runs; started with --hold it shows the state and keeps
# running. It runs with accessibility forced on, on a private session bus of its own (which activates none of
# the machine's services) with its own accessibility bus and registry from at-spi2-core. Every object the
# window shows is checked: one a person can act on or focus has a name a person would say (not empty, not a
# lone symbol, not an icon file or a symbol id), a check box, radio or toggle reports that it can be checked,
# something takes the focus, and Tab, pressed on the X server, reaches every object that says it takes focus.
# With --presses, in place of Tab, the buttons of a job's page and its export sheet are pressed through the bus
# and each press must do what a click does.
# Debian's pyatspi is seen only by Debian's own interpreter, hence /usr/bin/python3 above.
import os
import re
import subprocess
import sys
import time

# Only a hang reaches these: a state on a busy machine may take a minute to show.
CEILING = 120.0
KEY_CEILING = 60.0

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUS_CONFIG = os.path.join(SOURCE, "tests", "support", "private-session.conf")


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def start_private_bus():
    """A session bus of this test's own; its address goes to everything started after."""
    bus = subprocess.Popen(["dbus-daemon", "--config-file=" + BUS_CONFIG, "--print-address=1", "--nofork"],
                           stdout=subprocess.PIPE, text=True)
    address = bus.stdout.readline().strip()
    if not address:
        fail("the private session bus did not start")
    os.environ["DBUS_SESSION_BUS_ADDRESS"] = address
    # GSettings would ask the bus for dconf; nothing here should read the user's settings.
    os.environ["GSETTINGS_BACKEND"] = "memory"
    return bus


def start_accessibility_bus():
    launcher = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately", "--a11y=1"])
    waited = subprocess.run(["gdbus", "wait", "--session", "--timeout", str(int(CEILING)), "org.a11y.Bus"])
    if waited.returncode != 0:
        fail("the accessibility bus launcher never took its name on the private bus")
    return launcher


def start_app(program, state):
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
    app = subprocess.Popen([program, state, "--hold"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                           env=env)
    # The program ends by itself, with a reason, should its state never show.
    for line in app.stdout:
        if line.strip() == "shown":
            return app
    fail("the application ended before the state %s showed" % state)


def until(condition, what, ceiling=CEILING):
    started = time.monotonic()
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() - started > ceiling:
            fail(what)
        time.sleep(0.1)


def find_application(pyatspi, pid):
    def found():
        desktop = pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            child = desktop.getChildAtIndex(index)
            if child is not None and child.get_process_id() == pid and child.childCount > 0:
                return child
        return None
    return until(found, "the application never appeared on the accessibility bus")


def key_of(accessible):
    # One application is read, so its object paths tell its objects apart.
    return accessible.path


def label(accessible):
    """Where an object sits, for a person reading a failure: its role and name and those of its named ancestors."""
    parts = []
    node = accessible
    while node is not None and len(parts) < 5:
        name = node.name or ""
        parts.append("%s %r" % (node.getRoleName(), name) if name or node is accessible else node.getRoleName())
        node = node.parent
    return " < ".join(parts)


def walk(pyatspi, root):
    """Every showing object under root, in tree order."""
    showing = []
    pending = [root]
    while pending:
        node = pending.pop()
        if node is None:
            continue
        states = node.getState()
        if node is not root and not states.contains(pyatspi.STATE_SHOWING):
            continue
        showing.append(node)
        children = [node.getChildAtIndex(i) for i in range(node.childCount)]
        pending.extend(reversed(children))
    return showing


ICON_FILE = re.compile(r"(\.(svg|png|jpe?g|qml|ico)$)|(^(qrc|file|image):)|/icons?/", re.IGNORECASE)
# Symbol ids are dotted lower-case words: "xmark.circle.fill", "gearshape".
SYMBOL_ID = re.compile(r"^[a-z0-9]+(\.[a-z0-9]+)+$")


# What a name may start with besides a letter or digit: quotes and brackets are read as punctuation, and a
# path ("~/Music", "/media") is read as the path it is.
NAME_OPENERS = "\"'([\u201c\u2018\u00ab~/"


def name_fault(name):
    stripped = name.strip()
    if not stripped:
        return "no name"
    if not any(c.isalnum() for c in stripped) or len(stripped) == 1:
        return "a one-glyph name"
    # "+ Add Speaker" is read "plus Add Speaker": a drawn glyph belongs to the picture, not the name.
    if not stripped[0].isalnum() and stripped[0] not in NAME_OPENERS:
        return "a name that starts with a glyph"
    if ICON_FILE.search(stripped):
        return "a file name for a name"
    if SYMBOL_ID.match(stripped):
        return "a symbol id for a name"
    return None


def interactive_roles(pyatspi):
    return {pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_RADIO_BUTTON,
            pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_CHECK_MENU_ITEM, pyatspi.ROLE_RADIO_MENU_ITEM, pyatspi.ROLE_COMBO_BOX,
            pyatspi.ROLE_SLIDER, pyatspi.ROLE_SPIN_BUTTON, pyatspi.ROLE_ENTRY, pyatspi.ROLE_PASSWORD_TEXT,
            pyatspi.ROLE_PAGE_TAB, pyatspi.ROLE_LINK}


def checkable_roles(pyatspi):
    """Roles whose objects say whether they are checked: Qt 6.4 publishes no "checkable" state, so only
    the role tells a screen reader to say "checked" or "not checked"."""
    # A page tab is checked while its page shows, which a screen reader says as the tab being selected.
    return {pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_RADIO_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON,
            pyatspi.ROLE_CHECK_MENU_ITEM, pyatspi.ROLE_RADIO_MENU_ITEM, pyatspi.ROLE_PAGE_TAB}


def action_names(accessible):
    try:
        action = accessible.queryAction()
    except NotImplementedError:
        return []
    return [action.getName(i) for i in range(action.nActions)]


def is_read_only_text(pyatspi, accessible):
    """Text that is only read: Qt 6.4 marks every label focusable, for a screen reader's own caret, though
    no key moves the focus there."""
    role = accessible.getRole()
    return role in (pyatspi.ROLE_LABEL, pyatspi.ROLE_STATIC) or (
        role == pyatspi.ROLE_TEXT and not accessible.getState().contains(pyatspi.STATE_EDITABLE))


def is_scroll_bar(pyatspi, accessible):
    """Qt 6.4 marks every scroll bar focusable, yet no desktop puts scroll bars in the Tab chain: the keys
    scroll the view they belong to, and screen readers pass over them."""
    return accessible.getRole() == pyatspi.ROLE_SCROLL_BAR


def is_actionable(pyatspi, accessible):
    if is_read_only_text(pyatspi, accessible) or is_scroll_bar(pyatspi, accessible):
        return False
    states = accessible.getState()
    return (accessible.getRole() in interactive_roles(pyatspi) or states.contains(pyatspi.STATE_FOCUSABLE)
            or any(name != "SetFocus" for name in action_names(accessible)))


def value_fault(pyatspi, accessible):
    """A slider's value must lie in a range it publishes; a progress bar, which Qt 6.4 publishes without a
    value, says how far it is in its description."""
    role = accessible.getRole()
    if role == pyatspi.ROLE_SLIDER:
        value = accessible.queryValue()
        if not value.minimumValue < value.maximumValue:
            return "a slider with no range (%s to %s)" % (value.minimumValue, value.maximumValue)
    if role == pyatspi.ROLE_PROGRESS_BAR:
        if not re.search(r"\d", accessible.description or ""):
            return "a progress bar that says no amount"
    return None


def spoken_name(pyatspi, accessible):
    """What a screen reader says an object is: Qt 6.4 publishes no name for a password field, lest the name
    give the secret away, so such a field says what it is for in its description."""
    name = accessible.name or ""
    if not name and accessible.getRole() == pyatspi.ROLE_PASSWORD_TEXT:
        return accessible.description or ""
    return name


def sheet_of(pyatspi, accessible):
    """The dialog an object sits in, else its window: what a person hears together."""
    node = accessible
    while node.parent is not None and node.parent.parent is not None:
        if node.getRole() in (pyatspi.ROLE_DIALOG, pyatspi.ROLE_ALERT):
            break
        node = node.parent
    return key_of(node)


def alike_faults(pyatspi, objects):
    """Buttons of one window or sheet that a person hears by the same name yet that do different things."""
    by_name = {}
    for accessible in objects:
        if accessible.getRole() == pyatspi.ROLE_PUSH_BUTTON and is_actionable(pyatspi, accessible):
            by_name.setdefault(accessible.name, []).append(accessible)
    faults = []
    # Ancestors are asked for only where a name repeats: a busy application answers few calls in time.
    for alike in (group for group in by_name.values() if len(group) > 1):
        sheets = [sheet_of(pyatspi, accessible) for accessible in alike]
        faults += ["buttons named alike: %s" % label(accessible)
                   for index, accessible in enumerate(alike) if sheets[index] in sheets[:index]]
    return faults


def check_objects(pyatspi, objects):
    """Faults of names, roles and check states among the showing objects."""
    faults = alike_faults(pyatspi, objects)
    for accessible in objects:
        states = accessible.getState()
        if is_actionable(pyatspi, accessible):
            fault = name_fault(spoken_name(pyatspi, accessible))
            if fault:
                faults.append("%s: %s" % (fault, label(accessible)))
        # A screen reader says a sheet's name as it opens; an unnamed one opens in silence.
        if accessible.getRole() in (pyatspi.ROLE_DIALOG, pyatspi.ROLE_ALERT) and not (accessible.name or "").strip():
            faults.append("a dialog without a name: %s" % label(accessible))
        # Something that toggles or shows a check, published under a role that never says "checked".
        toggles = "Toggle" in action_names(accessible) or states.contains(pyatspi.STATE_CHECKED)
        if toggles and accessible.getRole() not in checkable_roles(pyatspi):
            faults.append("checkable but its role cannot say so: %s" % label(accessible))
        fault = value_fault(pyatspi, accessible)
        if fault:
            faults.append("%s: %s" % (fault, label(accessible)))
    return faults


def modal_scope(pyatspi, objects):
    """The last showing dialog, which holds the keyboard while it is open; else None."""
    dialogs = [a for a in objects if a.getRole() in (pyatspi.ROLE_DIALOG, pyatspi.ROLE_ALERT)]
    return dialogs[-1] if dialogs else None


def inside(accessible, scope):
    node = accessible
    while node is not None:
        if key_of(node) == key_of(scope):
            return True
        node = node.parent
    return False


class FocusWatch:
    """Objects the application says took the focus, in order."""

    def __init__(self, pyatspi):
        from gi.repository import GLib
        self.glib = GLib
        self.pyatspi = pyatspi
        self.events = []
        pyatspi.Registry.registerEventListener(self.heard, "object:state-changed:focused")

    def heard(self, event):
        if event.detail1 == 1 and event.source is not None:
            self.events.append(event.source)

    def next_focus(self, ceiling=KEY_CEILING):
        context = self.glib.MainContext.default()
        started = time.monotonic()
        wake = self.glib.timeout_add(100, lambda: True)
        try:
            while not self.events:
                context.iteration(True)
                if time.monotonic() - started > ceiling:
                    return None
            return self.events.pop(0)
        finally:
            self.glib.source_remove(wake)

    def drain(self):
        context = self.glib.MainContext.default()
        while context.iteration(False):
            pass
        self.events.clear()


def xdotool(*arguments):
    return subprocess.run(["xdotool", *arguments], check=True, capture_output=True, text=True).stdout


def shown_windows(pid):
    # --sync waits for a window to be mapped; one that never maps is a hang, which ctest's ceiling ends.
    return xdotool("search", "--sync", "--onlyvisible", "--pid", str(pid)).split()


def tab_through(watch, focusables):
    """Presses Tab until the focus comes back to where it started, and returns the keys of what it reached."""
    reached = []
    first = None
    # Twice round the chain at most, so a chain that never closes ends.
    for _ in range(2 * len(focusables) + 10):
        xdotool("key", "Tab")
        focused = watch.next_focus()
        if focused is None:
            # Tab moved the focus to something the bus does not show, or nowhere.
            reached.append(None)
            break
        key = key_of(focused)
        if key == first:
            break
        first = first or key
        reached.append(key)
    return reached


def check_tab(pyatspi, watch, objects, windows):
    """Tabs round each shown window in turn (the captions and the meeting recorder have their own)."""
    scope = modal_scope(pyatspi, objects)
    focusables = [a for a in objects
                  if a.getState().contains(pyatspi.STATE_FOCUSABLE) and a.getState().contains(pyatspi.STATE_ENABLED)
                  and a.getState().contains(pyatspi.STATE_SENSITIVE) and not is_read_only_text(pyatspi, a)
                  and not is_scroll_bar(pyatspi, a)
                  and (scope is None or inside(a, scope))]
    # A screen where nothing takes the focus leaves a person at the keyboard nothing to do; it is no pass.
    if not focusables:
        where = "in the open %s" % label(scope) if scope is not None else "on the screen"
        return ["nothing %s can take the focus" % where], 0
    frames = [a for a in objects if a.getRole() in (pyatspi.ROLE_FRAME, pyatspi.ROLE_WINDOW)]
    chain = []
    for window in windows:
        title = xdotool("getwindowname", window).strip()
        frame = next((f for f in frames if f.name == title), None)
        held = [a for a in focusables if frame is not None and inside(a, frame)]
        # A window with nothing to focus gives Tab nowhere to go.
        if not held:
            continue
        xdotool("windowfocus", "--sync", window)
        watch.drain()
        chain += tab_through(watch, held)
    reached = set(chain)
    faults = ["Tab never reaches: %s" % label(a) for a in focusables if key_of(a) not in reached]
    if None in reached:
        faults.append("after %d presses Tab gave the focus to nothing on the bus" % len(chain))
    return faults, len(focusables)


def press_and_wait_gone(pyatspi, app, name):
    """Presses the named button through the bus and waits until it is no longer shown."""
    def button():
        return next((a for window in [app.getChildAtIndex(i) for i in range(app.childCount)]
                     for a in walk(pyatspi, window)
                     if a.getRole() == pyatspi.ROLE_PUSH_BUTTON and a.name == name), None)
    target = until(button, "no button %r is shown" % name)
    action = target.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    if "Press" not in names:
        return ["%r offers no Press action (only %s)" % (name, names)]
    action.doAction(names.index("Press"))
    until(lambda: button() is None, "%r was pressed through the bus but is still shown" % name)
    return []


def shown_object(pyatspi, app, matches):
    """The first showing object of the application that matches accepts, else None."""
    for index in range(app.childCount):
        window = app.getChildAtIndex(index)
        for accessible in walk(pyatspi, window) if window is not None else []:
            if matches(accessible):
                return accessible
    return None


def named(role, name):
    return lambda a: a.getRole() == role and a.name == name


class EffectMissing(Exception):
    pass


def await_effect(pyatspi, app, what, matches):
    """Waits for the effect of a press to show on the bus; only a hang reaches the ceiling."""
    from gi.repository import GLib
    started = time.monotonic()
    while True:
        try:
            found = shown_object(pyatspi, app, matches)
        except GLib.GError:
            # A busy application (a sheet redrawing its preview on a loaded machine) may answer a read after
            # the bus's own timeout; the effect is looked for again, and only the ceiling ends the wait.
            found = None
        if found is not None:
            return found
        if time.monotonic() - started > CEILING:
            raise EffectMissing(what)
        time.sleep(0.25)


def press_named(pyatspi, app, role, name):
    """Presses a shown object through the bus with its Press action, as a screen reader's user does."""
    target = await_effect(pyatspi, app, "no %s %r is shown to press" % (pyatspi.Role(role), name), named(role, name))
    action = target.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    if "Press" not in names:
        raise EffectMissing("%r offers no Press action (only %s)" % (name, names))
    from gi.repository import GLib
    try:
        action.doAction(names.index("Press"))
    except GLib.GError:
        # The answer came after the bus's timeout on a loaded machine; whether the press did anything is
        # read from the window next, as it is for every press.
        pass


def close_popup(pyatspi, app, shows, what):
    """Escape on the X server closes a menu or sheet; a bus press reaches no keyboard."""
    window = xdotool("search", "--sync", "--onlyvisible", "--name", "^Scrivora$").split()[0]
    xdotool("windowfocus", "--sync", window)
    xdotool("key", "Escape")
    await_effect(pyatspi, app, "Escape left %s open" % what,
                 lambda a: a.getRole() == pyatspi.ROLE_FRAME and shown_object(pyatspi, app, shows) is None)


def press_job_page(pyatspi, app):
    """Each toolbar button of a job's page and each kind of button of its export sheet, pressed through the
    bus, with what the press should do read back from the window; the open sheet's objects are checked."""
    button, dialog = pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_DIALOG
    faults = []
    try:
        press_named(pyatspi, app, button, "Hide Panel")
        await_effect(pyatspi, app, "Hide Panel was pressed through the bus and the panel still shows",
                     named(button, "Show Panel"))
        press_named(pyatspi, app, button, "Show Panel")
        await_effect(pyatspi, app, "Show Panel was pressed through the bus and the panel never came back",
                     named(button, "Hide Panel"))
        for name, what in (("Edit", "the Edit menu"), ("More options", "the More options menu")):
            press_named(pyatspi, app, button, name)
            await_effect(pyatspi, app, "%s was pressed through the bus and %s never opened" % (name, what),
                         lambda a: a.getRole() == pyatspi.ROLE_MENU_ITEM)
            close_popup(pyatspi, app, lambda a: a.getRole() == pyatspi.ROLE_MENU_ITEM, what)
        press_named(pyatspi, app, button, "Export")
        sheet = await_effect(pyatspi, app, "Export was pressed through the bus and no sheet named "
                             "'Transcript Export' opened", named(dialog, "Transcript Export"))
        faults += check_objects(pyatspi, walk(pyatspi, sheet))
        press_named(pyatspi, app, pyatspi.ROLE_RADIO_BUTTON, "SRT")
        await_effect(pyatspi, app, "SRT was pressed through the bus and is not checked",
                     lambda a: named(pyatspi.ROLE_RADIO_BUTTON, "SRT")(a)
                     and a.getState().contains(pyatspi.STATE_CHECKED))
        press_named(pyatspi, app, button, "Close")
        await_effect(pyatspi, app, "the sheet's Close was pressed through the bus and the sheet stays open",
                     lambda a: a.getRole() == pyatspi.ROLE_FRAME and shown_object(
                         pyatspi, app, named(dialog, "Transcript Export")) is None)
        press_named(pyatspi, app, button, "Back")
        await_effect(pyatspi, app, "Back was pressed through the bus and the job list never showed",
                     named(pyatspi.ROLE_LIST, "Jobs"))
    except EffectMissing as missing:
        faults.append(str(missing))
    return faults


def main():
    if len(sys.argv) not in (3, 4) or sys.argv[3:] not in ([], ["--presses"]):
        print("usage: bus_walk.py SHOT_PROGRAM STATE [--presses]", file=sys.stderr)
        return 2
    program, state = sys.argv[1], sys.argv[2]
    presses = sys.argv[3:] == ["--presses"]
    if not os.environ.get("DISPLAY"):
        fail("no X server: run this under test_launcher --xvfb")
    start_private_bus()
    start_accessibility_bus()
    import pyatspi
    watch = FocusWatch(pyatspi)
    app = start_app(program, state)
    application = find_application(pyatspi, app.pid)

    objects = []
    for index in range(application.childCount):
        window = application.getChildAtIndex(index)
        if window is not None:
            objects += walk(pyatspi, window)
    faults = check_objects(pyatspi, objects)
    focusable_count = 0
    if not presses:
        tab_faults, focusable_count = check_tab(pyatspi, watch, objects, shown_windows(app.pid))
        faults += tab_faults
    # Counted before anything is pressed, while every object read is still there.
    print("%s: checked %d objects (%d actionable, %d focusable within reach)" % (
        state, len(objects), sum(1 for a in objects if is_actionable(pyatspi, a)), focusable_count))
    if state == "onboarding":
        faults += press_and_wait_gone(pyatspi, application, "Skip for now")
    if presses:
        faults += press_job_page(pyatspi, application)
    app.stdin.close()
    app.wait()
    for fault in faults:
        print("%s: %s" % (state, fault), file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
