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
        acc = self.find(role, name, root, prefix=prefix)
        action = acc.queryAction()
        for i in range(action.nActions):
            if action.getName(i) in ("Press", "press", "click", "Toggle", "toggle"):
                action.doAction(i)
                return acc
        action.doAction(0)
        return acc

    def type(self, name, text, root=None, role="text"):
        acc = self.find(role, name, root)
        acc.queryEditableText().setTextContents(text)
        return acc

    def text_of(self, acc):
        t = acc.queryText()
        return t.getText(0, t.characterCount)

    def open_page(self, caption):
        self.click("page tab", caption)
        time.sleep(0.3)

    def answer(self, button, text=None, timeout=15):
        """Waits for a message box (optionally showing text) and presses button; returns its text."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            for w in self.windows():
                if _role(w) not in ("dialog", "alert"):
                    continue
                labels = " ".join(_name(l) for l in self.find_all("label", w))
                if text is not None and text not in labels:
                    continue
                self.click("push button", button, root=w, prefix=True)
                return labels
            time.sleep(0.1)
        self.fail(f"no message box '{text}' with '{button}'")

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
