"""Every control a user can reach with the keyboard, on every page and sub-page of the main window and
in its dialogs, must carry a name a screen reader can say: its label's text, its own text (buttons,
choices, page captions). No two controls showing together in one window may share a name, and a
drop-down is named by what it is for, never by its current value or one of its choices. Lists each
control that has no name, a name of symbols only, a name that is neither Japanese nor the text of a
label on the page, or a name another control of the window says too. A name equal to a label's text
on the page counts as that label's, whatever its script."""
import time
import unicodedata

import pyatspi

from atspi_driver import _children, _name, _role, _showing
from screenshots import PREPARE, dismiss_messages, settle, signature, tab_lists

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
        if spoken:
            spoken_by.setdefault(spoken, []).append(role)
        why = None
        if role == "combo box" and not label and name and (name in item_names(acc) or name == edit_text(acc)):
            why = "only its current value for a name"
        elif role == "combo box" and label and label in item_names(acc):
            why = "one of its choices for a name"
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
    # A reader says only the name: two controls of one window saying the same cannot be told apart.
    for spoken, roles in spoken_by.items():
        if len(roles) > 1:
            found.append(f"{page}: {len(roles)} controls ({', '.join(roles)}) share the name '{spoken}'")
    return found


def dialog_problems(program, title, where=None, timeout=15):
    """The problems of the showing dialog titled title, once it is up and painted."""
    dialog = program.window(title, timeout=timeout)
    settle(0.5)
    return problems(dialog, where or title)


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
        # With a record shown the drop-downs hold values, which Qt on Linux gives as their names.
        if caption in PREPARE:
            PREPARE[caption](program, window)
            dismiss_messages(program, window)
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


def press_named(program, root, *names):
    """Presses the first push button below root whose name starts with one of names (a dialog's
    buttons come in the language Qt was given)."""
    for button in program.find_all("push button", root):
        if any(_name(button).startswith(name) for name in names):
            return program.press_action(button)
    program.fail(f"no button {' / '.join(names)}", root)


def gone(program, title):
    program.wait_for(lambda: all(_name(w) != title for w in program.windows()), f"the dialog '{title}' did not close")


def import_dialog(program, csv_file):
    """"読み" on the contacts sub-page (no sibling database: a file is asked for at once), the file
    chosen in the file dialog, then the column choice "読込む列の選択", cancelled."""
    program.open_page("マスター作成")
    program.open_page("連 絡 先")
    program.click("push button", "読み")
    chooser = program.window("読込む CSV・Excel・vCard ファイル", timeout=15)
    settle(0.5)
    # The file-name box of Qt's own file dialog: the editable text that takes the keyboard first.
    boxes = [t for t in program.find_all("text", chooser) if t.getState().contains(pyatspi.STATE_EDITABLE)]
    program.check(bool(boxes), "the file dialog has no file-name box")
    boxes[-1].queryEditableText().setTextContents(csv_file)
    press_named(program, chooser, "開く", "Open", "&Open")
    found = dialog_problems(program, "読込む列の選択")
    press_named(program, program.window("読込む列の選択"), "キャンセル", "Cancel")
    gone(program, "読込む列の選択")
    return found


def print_preview(program):
    """"印刷" on the send page with a body: the send memo's print preview, closed with Escape."""
    program.open_page("メール送信")
    program.type("Message", "名前の確認です。")
    program.click("push button", "印刷")
    found = dialog_problems(program, "送信メモ印刷")
    program.activate("送信メモ印刷")
    program._xdotool("key", "Escape")
    gone(program, "送信メモ印刷")
    program.click("push button", "クリア")
    return found


def data_drive_dialog(program):
    """"ﾌｧｲﾙ": the data-drive dialog as it opens and with the server section chosen; the data folder
    chosen again before closing, so the program goes on."""
    title = "データの保存先とバックアップ"
    program.open_page("マスター作成")
    program.open_page("連 絡 先")
    program.click("push button", "ﾌｧｲﾙ")
    found = dialog_problems(program, title)
    dialog = program.window(title)
    program.click("radio button", "データの保存先: サーバー", root=dialog)
    settle(0.3)
    found += problems(dialog, f"{title}（サーバー）")
    program.click("radio button", "データの保存先: データフォルダ", root=dialog)
    program.click("push button", "閉じる", root=dialog)
    gone(program, title)
    return found


def dialogs(program, csv_file):
    """The problems of the dialogs a user meets most: the import's column choice, the send memo's print
    preview and the data-drive dialog."""
    found = []
    for check in (lambda: import_dialog(program, csv_file), lambda: print_preview(program),
                  lambda: data_drive_dialog(program)):
        found += check()
        dismiss_messages(program, program.main_window())
    return found
