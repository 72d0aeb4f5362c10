"""Drives the real program from outside through the accessibility bus, as a screen reader would.

Controls are found by role and accessible name (Qt exposes no object names on the bus). Every
wait has a time limit; a failure raises DriverError after saving the window's accessibility tree
and a screenshot next to the other artefacts of the run.
"""
import os
import subprocess
import time

import pyatspi

ARTEFACTS = os.environ.get("E2E_ARTEFACTS", "/tmp")


class DriverError(AssertionError):
    pass


def _name(acc):
    try:
        return acc.name or ""
    except Exception:
        return ""


def _role(acc):
    try:
        return acc.getRoleName()
    except Exception:
        return ""


def _showing(acc):
    try:
        return acc.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def _children(acc):
    try:
        return [acc.getChildAtIndex(i) for i in range(acc.childCount)]
    except Exception:
        return []


def tree_text(acc, depth=0, limit=600, lines=None):
    """The accessibility tree below acc as indented 'role name [showing]' lines."""
    lines = [] if lines is None else lines
    if acc is None or len(lines) >= limit:
        return lines
    mark = "" if _showing(acc) else "  (hidden)"
    lines.append("  " * depth + f"{_role(acc)} '{_name(acc)}'{mark}")
    for child in _children(acc):
        tree_text(child, depth + 1, limit, lines)
    return lines


def screenshot(path):
    try:
        from PIL import ImageGrab
        ImageGrab.grab(xdisplay=os.environ.get("DISPLAY")).save(path)
    except Exception as error:  # a missing picture must not hide the real failure
        print(f"screenshot failed: {error}")


class Program:
    """The program under test, started on a home folder of its own."""

    def __init__(self, binary, home, name="Email"):
        self.binary = binary
        self.home = home
        self.name = name
        self.process = None
        self.app = None

    def start(self, timeout=30):
        env = dict(os.environ)
        env.update({"HOME": self.home, "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1", "QT_QPA_PLATFORM": "xcb",
                    "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8", "QT_LOGGING_RULES": "", "XDG_DATA_HOME": os.path.join(self.home, ".local/share"),
                    "XDG_CONFIG_HOME": os.path.join(self.home, ".config")})
        self.process = subprocess.Popen([self.binary], env=env, cwd=self.home)
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.process.poll() is not None:
                raise DriverError(f"the program ended at start with status {self.process.returncode}")
            desktop = pyatspi.Registry.getDesktop(0)
            for app in _children(desktop):
                try:
                    if _name(app) == self.name and app.get_process_id() == self.process.pid:
                        self.app = app
                        return self
                except Exception:
                    continue
            time.sleep(0.2)
        raise DriverError("the program did not appear on the accessibility bus")

    def wait_ended(self, timeout=20):
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.fail("the program did not end")

    def kill(self):
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait()

    # --- finding

    def windows(self):
        return [w for w in _children(self.app) if _showing(w)]

    def window(self, title=None, timeout=10):
        """A showing top-level window; with title, the one whose name is title."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            for w in self.windows():
                if title is None or _name(w) == title:
                    return w
            time.sleep(0.1)
        self.fail(f"no window '{title}'")

    def find(self, role, name=None, root=None, timeout=10, showing=True, prefix=False):
        """The first control of role (and accessible name) below root, searching breadth-first."""
        deadline = time.time() + timeout
        while True:
            roots = [root] if root is not None else self.windows()
            queue = list(roots)
            while queue:
                acc = queue.pop(0)
                if _role(acc) == role and (name is None or _name(acc) == name or
                                           (prefix and _name(acc).startswith(name))):
                    if not showing or _showing(acc):
                        return acc
                if not showing or _showing(acc) or _role(acc) in ("page tab list",):
                    queue.extend(_children(acc))
            if time.time() > deadline:
                self.fail(f"no {role} '{name}'", root)
            time.sleep(0.1)

    def find_all(self, role, root):
        found, queue = [], [root]
        while queue:
            acc = queue.pop(0)
            if _role(acc) == role and _showing(acc):
                found.append(acc)
            queue.extend(c for c in _children(acc) if _showing(c))
        return found

    # --- acting

    def click(self, role, name, root=None, prefix=False):
        acc = self.press_action(self.find(role, name, root, prefix=prefix))
        if role == "radio button":
            # Qt presses a button a moment later (an animated click): wait until it took.
            self.wait_for(lambda: acc.getState().contains(pyatspi.STATE_CHECKED), f"'{name}' was not chosen")
        return acc

    def type(self, name, text, root=None, role="text"):
        acc = self.find(role, name, root)
        acc.queryEditableText().setTextContents(text)
        return acc

    def text_of(self, acc):
        t = acc.queryText()
        return t.getText(0, t.characterCount)

    def press_action(self, acc):
        """The control's own press or toggle action, for a control already found."""
        action = acc.queryAction()
        for i in range(action.nActions):
            if action.getName(i) in ("Press", "press", "click", "Toggle", "toggle"):
                action.doAction(i)
                return acc
        action.doAction(0)
        return acc

    def set_text(self, acc, text):
        """Puts text into an input; an editable drop-down takes it in its line edit."""
        target = self.line_edit_of(acc) if _role(acc) == "combo box" else acc
        target.queryEditableText().setTextContents(text)
        return target

    def line_edit_of(self, combo):
        for child in _children(combo):
            if _role(child) == "text":
                return child
        self.fail(f"the drop-down '{_name(combo)}' has no line edit", combo)

    # --- the keyboard and the mouse (for what the bus cannot do: grid cells, drop-down choices)

    def _x_windows(self):
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.process.pid)],
                             capture_output=True, text=True).stdout
        return [w for w in out.split() if w.strip()]

    def activate(self, title=None):
        """Gives the window (by default the main window) the keyboard: under Xvfb there is no
        window manager to do so, and Qt delivers focus changes only to an active window."""
        title = title if title is not None else _name(self.main_window())
        for wid in self._x_windows():
            name = subprocess.run(["xdotool", "getwindowname", wid], capture_output=True, text=True).stdout.strip()
            if name == title:
                self._xdotool("windowfocus", "--sync", wid)
                deadline = time.time() + 5
                while time.time() < deadline:
                    for w in self.windows():
                        if _name(w) == title and w.getState().contains(pyatspi.STATE_ACTIVE):
                            return w
                    time.sleep(0.05)
                break
        self.fail(f"could not give the window '{title}' the keyboard")

    def main_window(self):
        for w in self.windows():
            if _role(w) == "frame":
                return w
        self.fail("no main window")

    def focus(self, acc):
        """Moves the keyboard focus to acc (an editable drop-down through its line edit) inside the
        active main window."""
        self.activate()
        target = self.line_edit_of(acc) if _role(acc) == "combo box" else acc
        if not target.queryComponent().grabFocus():
            self.fail(f"'{_name(acc)}' does not take the focus", acc)
        self.wait_for(lambda: acc.getState().contains(pyatspi.STATE_FOCUSED), f"'{_name(acc)}' has no focus")
        return target

    @staticmethod
    def _xdotool(*args):
        # xdotool reads the text to type in the locale's encoding.
        env = dict(os.environ, LC_ALL="C.UTF-8")
        subprocess.run(["xdotool", *args], check=True, timeout=30, env=env)

    def press(self, *keys):
        """Keys (xdotool names: Return, Tab, Down, F2) to the active main window."""
        self.activate()
        self._xdotool("key", "--delay", "40", *keys)

    def type_keys(self, text):
        """Text typed as keys into the focused control of the active main window."""
        self.activate()
        self._xdotool("type", "--delay", "40", text)

    def click_at(self, acc):
        """A real mouse click in the middle of acc."""
        x, y, width, height = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        pyatspi.Registry.generateMouseEvent(x + width // 2, y + height // 2, "b1c")

    def wait_for(self, condition, message, timeout=10, root=None):
        """Polls condition until it holds; fails with message (and the tree of root) after timeout."""
        deadline = time.time() + timeout
        while True:
            try:
                value = condition()
            except Exception:
                value = None
            if value:
                return value
            if time.time() > deadline:
                self.fail(message, root)
            time.sleep(0.05)

    # --- reading

    def items(self, acc):
        """The names of the items of a list."""
        return [_name(c) for c in _children(acc) if _role(c) == "list item"]

    def rows(self, table):
        """The cell texts of a table, row by row."""
        t = table.queryTable()
        return [[_name(t.getAccessibleAt(r, c)) for c in range(t.nColumns)] for r in range(t.nRows)]

    def open_page(self, caption):
        """Opens a page by a mouse click on its tab: a page may greet with a message box, and the
        bus call of the tab's own action would wait for that box to close."""
        tab = self.find("page tab", caption)

        def current():
            # Qt marks the current tab of a tab bar as focused.
            states = tab.getState()
            return states.contains(pyatspi.STATE_FOCUSED) or states.contains(pyatspi.STATE_SELECTED)

        if not current():
            self.click_at(tab)
            self.wait_for(current, f"the page '{caption}' did not open")
        time.sleep(0.3)  # the page fills itself after the change

    def answer(self, button, text=None, timeout=15, required=True):
        """Waits for a message box (optionally showing text) and presses button; returns its text.
        Not required: None when no such box came within the time."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            for w in self.windows():
                if _role(w) not in ("dialog", "alert"):
                    continue
                labels = " ".join(_name(l) for l in self.find_all("label", w))
                if text is not None and text not in labels:
                    continue
                self.click("push button", button, root=w, prefix=True)
                # Gone before the next step: a window under a message box cannot take the keyboard.
                self.wait_for(lambda: w not in self.windows(), f"the message box '{labels}' did not close")
                return labels
            time.sleep(0.1)
        if not required:
            return None
        self.fail(f"no message box '{text}' with '{button}'")

    def check(self, condition, message):
        """A check made while the program runs: a failure leaves its tree and a screenshot."""
        if not condition:
            self.fail(message)

    def save_screenshot(self, name):
        screenshot(os.path.join(ARTEFACTS, name + ".png"))

    def fail(self, message, root=None):
        stamp = time.strftime("%H%M%S")
        lines = []
        for w in ([root] if root is not None else (_children(self.app) if self.app else [])):
            lines.extend(tree_text(w))
        tree_file = os.path.join(ARTEFACTS, f"failure-{stamp}.txt")
        with open(tree_file, "w", encoding="utf-8") as out:
            out.write(message + "\n\n" + "\n".join(lines) + "\n")
        screenshot(os.path.join(ARTEFACTS, f"failure-{stamp}.png"))
        print("\n".join(lines[:200]))
        raise DriverError(f"{message} (tree and screenshot in {ARTEFACTS})")
