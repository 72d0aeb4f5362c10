"""Every control a user can reach with the keyboard, on every page and sub-page of the main window,
must carry a name a screen reader can say: its label's text, its own text (buttons, choices, page
captions), and no two fields of a page may share one. Lists each one that has no name, a name of symbols only, or a name that is neither
Japanese nor the text of a label on the page (a drop-down named by its current value, say).
A name equal to a label's text on the page counts as that label's, whatever its script."""
import time
import unicodedata

import pyatspi

from atspi_driver import _children, _name, _role, _showing
from screenshots import dismiss_messages, settle, signature, tab_lists

# Controls that show their own text: that text is their name.
OWN_TEXT = {"push button", "toggle button", "check box", "radio button", "page tab", "menu item"}
# Parts of a control that the control itself answers for.
INSIDE = {"combo box", "spin button", "table", "tree table", "tree", "list", "page tab list", "scroll bar"}


def has_letter(text):
    return any(unicodedata.category(ch).startswith("L") for ch in text)


def is_japanese(text):
    for ch in text:
        code = ord(ch)
        if (0x3040 <= code <= 0x30FF or 0x3400 <= code <= 0x9FFF or 0xFF01 <= code <= 0xFF9F
                or 0x3000 <= code <= 0x303F):
            return True
    return False


def focusable_controls(root):
    """The showing controls below root that take the keyboard focus, without the parts of a
    composite control (a drop-down's line edit, a table's cells)."""
    found, queue = [], [root]
    while queue:
        acc = queue.pop(0)
        for child in _children(acc):
            if not _showing(child):
                continue
            try:
                focusable = child.getState().contains(pyatspi.STATE_FOCUSABLE)
            except Exception:
                focusable = False
            role = _role(child)
            if focusable and role not in ("table cell", "list item", "tree item", "table column header",
                                          "table row header", "frame", "filler", "panel"):
                found.append(child)
            if role not in INSIDE or role == "page tab list":
                queue.append(child)
    return found


def label_texts(root):
    texts, queue = set(), [root]
    while queue:
        acc = queue.pop(0)
        if _role(acc) == "label" and _showing(acc) and _name(acc):
            texts.add(_name(acc).strip())
        queue.extend(c for c in _children(acc) if _showing(c))
    return texts


def item_names(combo):
    """The names of a drop-down's list items."""
    names = set()
    for child in _children(combo):
        if _role(child) == "list":
            names.update(_name(item) for item in _children(child) if _role(item) == "list item")
    return names


def edit_text(combo):
    """The text in an editable drop-down's line edit, or None."""
    for child in _children(combo):
        if _role(child) == "text":
            try:
                text = child.queryText()
                return text.getText(0, text.characterCount)
            except Exception:
                return None
    return None


def label_of(acc):
    """The text of the label that names acc (Qt relates a label to its buddy), or ''."""
    try:
        for relation in acc.getRelationSet():
            if relation.getRelationType() != pyatspi.RELATION_LABELLED_BY:
                continue
            for i in range(relation.getNTargets()):
                target = relation.getTarget(i)
                if _role(target) == "label" and _name(target).strip():
                    return _name(target).strip()
    except Exception:
        pass
    return ""


# Inputs whose names must differ from each other on one page: a reader says only the name.
FIELDS = {"text", "password text", "combo box", "spin button", "check box", "list", "table", "tree table"}


def problems(window, page):
    labels = label_texts(window)
    found = []
    spoken_by = {}
    for acc in focusable_controls(window):
        role, name = _role(acc), _name(acc).strip()
        if role == "page tab":
            continue  # the captions are checked as part of their page
        if role == "page tab list" and name in [_name(t) for t in _children(acc)]:
            continue  # Qt names a tab bar by its open page, which is what a reader should say
        # A reader says the related label first; Qt on Linux names a drop-down by its shown value.
        label = label_of(acc)
        spoken = label or name
        if role in FIELDS and spoken:
            spoken_by.setdefault(spoken, []).append(role)
        why = None
        if role == "combo box" and not label and name and (name in item_names(acc) or name == edit_text(acc)):
            why = "only its current value for a name"
        elif not spoken:
            why = "no name"
        elif spoken in labels:
            continue  # its label's text, as the label shows it ("〒" too)
        elif not has_letter(spoken):
            why = "a name of symbols only"
        elif role not in OWN_TEXT and not is_japanese(spoken):
            why = "a name that is neither Japanese nor a label's text"
        if why:
            found.append(f"{page}: {role} '{name}' has {why}")
    for spoken, roles in spoken_by.items():
        if len(roles) > 1:
            found.append(f"{page}: {len(roles)} fields ({', '.join(roles)}) share the name '{spoken}'")
    return found


def walk(program, window, tab_list, path, walked, found):
    walked.add(signature(tab_list))
    for tab in [t for t in _children(tab_list) if _role(t) == "page tab"]:
        caption = _name(tab)
        if not has_letter(caption):
            found.append(f"{' / '.join(path)}: page tab '{caption}' has no caption")
        program.open_page(caption)
        settle(0.3)
        dismiss_messages(program, window)
        inner = [t for t in tab_lists(window) if signature(t) not in walked]
        if inner:  # a page of sub-pages: each sub-page is checked with the page around it
            walk(program, window, inner[0], path + [caption], walked, found)
            continue
        found.extend(problems(window, " / ".join(path + [caption])))


def run(program):
    window = program.main_window()
    dismiss_messages(program, window)
    lists = tab_lists(window)
    program.check(bool(lists), "no page tabs on the main window")
    found = []
    started = time.time()
    walk(program, window, lists[0], [], set(), found)
    print(f"checked every page in {time.time() - started:.1f} s")
    return found
