"""Pictures of every page for the user guide: the built program on a new home folder with a little
sample data, each page tab found on the accessibility bus opened in turn, one PNG of the main window
per page into $EMAIL_SCREENSHOTS. A page that is still an empty placeholder is skipped with a line,
so the same run pictures every page once it exists."""
import os
import re
import sqlite3
import time

import pyatspi

from atspi_driver import DriverError, Program, _children, _name, _role, _showing
from scenarios import HOME, PROGRAM, SETTINGS, Mailbox, first_start, set_setting

OUT = os.environ.get("EMAIL_SCREENSHOTS") or os.environ.get("E2E_ARTEFACTS", "/tmp")
DATA = os.path.dirname(SETTINGS)
DATABASE = os.path.join(DATA, "EMDB.sqlite")
WORK = os.path.join(HOME, "Documents/Tarnwick/Email")

# File names of the pictures, by tab caption; a tab not named here gets a name from its position.
PICTURES = {
    "連 絡 先": "contacts",
    "送信内容": "contents",
    "グループ": "groups",
    "Up/Down": "updown",
    "メール送信": "send",
    "送信履歴": "history",
    "設定": "settings",
    "テンプレート": "templates",
}

GROUPS = {"01": "得意先", "02": "仕入先", "03": "協力会社"}
TEAMS = {"01": "営業部", "02": "年賀状"}

CONTACTS = [
    # code, company, reading, postal code, address, tel, person, mail, group, teams
    ("000001", "株式会社みどり商事", "ﾐﾄﾞﾘｼｮｳｼﾞ", "1000005", "東京都千代田区丸の内1-1-1", "03-1234-5678",
     "山田 太郎", "yamada@midori.example.jp", "01", ("01",)),
    ("000002", "有限会社さくら工務店", "ｻｸﾗｺｳﾑﾃﾝ", "5300001", "大阪府大阪市北区梅田2-2-2", "06-2345-6789",
     "佐藤 花子", "sato@sakura.example.jp", "01", ("01", "02")),
    ("000003", "あおば印刷株式会社", "ｱｵﾊﾞｲﾝｻﾂ", "9800811", "宮城県仙台市青葉区一番町3-3-3", "022-345-6789",
     "鈴木 一郎", "suzuki@aoba.example.jp", "02", ()),
    ("000004", "ひかり運輸株式会社", "ﾋｶﾘｳﾝﾕ", "4600008", "愛知県名古屋市中区栄4-4-4", "052-456-7890",
     "高橋 次郎", "takahashi@hikari.example.jp", "02", ("02",)),
    ("000005", "株式会社つばさ設計", "ﾂﾊﾞｻｾｯｹｲ", "8100001", "福岡県福岡市中央区天神5-5-5", "092-567-8901",
     "田中 美咲", "tanaka@tsubasa.example.jp", "03", ()),
    ("000006", "かえで法律事務所", "ｶｴﾃﾞﾎｳﾘﾂｼﾞﾑｼｮ", "0600001", "北海道札幌市中央区北一条6-6-6", "011-678-9012",
     "伊藤 健", "", None, ()),
]

CONTENTS = [
    ("001", "新製品のご案内", "01", "",
     "\r\nいつもお世話になっております。\r\nこのたび新製品「みどりシリーズ」を発売いたしました。\r\n"
     "詳しくは添付の資料をご覧ください。\r\n"),
    ("002", "年末年始休業のお知らせ", "", "02",
     "\r\n平素は格別のお引き立てを賜り、誠にありがとうございます。\r\n"
     "誠に勝手ながら12月29日から1月3日まで休業いたします。\r\n"),
]

TEMPLATES = [
    # code, kind, category, title, second line, text
    ("0001", "1", "02", "新製品のご案内", "ご案内", "いつもお世話になっております。\r\n新製品のご案内を申し上げます。\r\n"),
    ("0002", "0", "01", "会議のお知らせ", "社内連絡", "各位\r\n下記のとおり定例会議を開きます。\r\n"),
    ("1001", "2", "09", "署名（本社）", "", "テスト商事株式会社\r\n営業部 office@example.jp\r\n"),
]

HISTORY = [
    # day, time, code
    ("2026/12/01", "09:30", "000001"),
    ("2026/12/01", "09:30", "000002"),
    ("2026/12/08", "14:05", "000003"),
    ("2026/12/08", "14:05", "000004"),
    ("2026/12/11", "10:12", "000005"),
]

SIGNATURE = "――――――――――――\r\nテスト商事株式会社\r\n営業部 鈴木\r\nTEL 03-0000-0000\r\n"


def write_sample_data():
    """A few contacts in named groups and teams, two stored messages, templates, a signature, some
    history and two files in the work folder: written straight into the files the program uses."""
    for number, name in GROUPS.items():
        set_setting(f"Group\\{number}", "text" if number == "01" else "Text", name)
    for number, name in TEAMS.items():
        set_setting(f"Team\\{number}", "Text", name)
    # The first start pointed the mail settings at the loopback test server: show example values.
    for section, key, value in (("ADD\\05", "TEXT", "smtp.example.jp"), ("ADD\\03", "TEXT", "587"),
                                ("ADD\\11", "Text", "office@example.jp"), ("Ten\\13", "Text", "ftp.example.jp"),
                                ("ADD\\04", "TEXT", "office")):
        set_setting(section, key, value)
    set_setting("JyoHo\\07", "integer", "1")  # signature 1 appended when a message is chosen
    with open(os.path.join(DATA, "MEMO1.TXT"), "w", encoding="utf-8", newline="") as f:
        f.write(SIGNATURE)

    db = sqlite3.connect(DATABASE)
    with db:
        for code, company, reading, zip_code, address, tel, person, mail, group, teams in CONTACTS:
            columns = {"Tcode": code, "Com1": company, "Yomi": reading, "UBI": zip_code, "ADR": address,
                       "TEL": tel, "TAN1": person, "Mail": mail, "\"Group\"": group}
            columns.update({f"ST{team}": 1 for team in teams})
            db.execute(f"INSERT INTO ADRESS ({', '.join(columns)}) VALUES ({', '.join('?' * len(columns))})",
                       list(columns.values()))
        for row in CONTENTS:
            db.execute("INSERT INTO NAIYO (Ncode, Taitol, KANREN1, KANREN2, MEMO1) VALUES (?, ?, ?, ?, ?)", row)
        for row in TEMPLATES:
            db.execute("INSERT INTO TEMPLATE (code, \"Key\", KU, NAIYO, SUBMEMO, MEMO) VALUES (?, ?, ?, ?, ?, ?)", row)
        people = {c[0]: c for c in CONTACTS}
        for day, clock, code in HISTORY:
            contact = people[code]
            subject = CONTENTS[0][1] if contact[8] == "01" else CONTENTS[1][1]
            body = next(c[4] for c in CONTENTS if c[1] == subject)
            db.execute("INSERT INTO SORIREKI (Daytime, SOday, SOtime, SCODE, SOCom, SOTAN, SONAI, MEMO) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                       (day.replace("/", "") + clock.replace(":", ""), day, clock, code, contact[1], contact[6],
                        subject, f"{contact[1]} {contact[6]}様" + body))
    db.close()

    os.makedirs(WORK, exist_ok=True)
    for name, text in (("見積書_みどり商事.txt", "御見積書\n"), ("納品書_さくら工務店.txt", "納品書\n")):
        with open(os.path.join(WORK, name), "w", encoding="utf-8") as f:
            f.write(text)


def save_window(window, name):
    """The window alone, cropped from the screen by its extents; the whole screen at half size when
    the extents are not usable."""
    from PIL import ImageGrab
    screen = ImageGrab.grab(xdisplay=os.environ.get("DISPLAY"))
    try:
        x, y, width, height = window.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    except Exception:
        x = y = width = height = 0
    if width > 50 and height > 50:
        x, y = max(x, 0), max(y, 0)
        picture = screen.crop((x, y, min(x + width, screen.width), min(y + height, screen.height)))
    else:
        picture = screen.resize((screen.width // 2, screen.height // 2))
    # A palette keeps the files small; a screen of widgets has few colours.
    picture = picture.convert("RGB").quantize(colors=256)
    path = os.path.join(OUT, name + ".png")
    picture.save(path, optimize=True)
    print(f"  {name}.png ({os.path.getsize(path) // 1024} KB)")


def settle(seconds=0.8):
    time.sleep(seconds)  # the page paints after its entering steps


SAFE_ANSWERS = ("いいえ", "キャンセル", "No", "Cancel", "閉じる", "OK")


def dismiss_messages(program, window):
    """Answers a message box a page may show on entering (for example about the secret store) with
    its safest button, so that a question never starts anything."""
    for w in program.windows():
        if w != window and _role(w) in ("dialog", "alert"):
            print(f"  message on entering: {' '.join(_name(l) for l in program.find_all('label', w))}")
            buttons = program.find_all("push button", w)
            ranked = sorted(buttons, key=lambda b: next((i for i, answer in enumerate(SAFE_ANSWERS)
                                                         if _name(b).startswith(answer)), len(SAFE_ANSWERS)))
            if ranked:
                ranked[0].queryAction().doAction(0)
                settle(0.5)


# Tabs inside a page that group its own fields: part of the page's picture, not sub-pages.
FIELD_TABS = {"送信者表示", "受信メールボックス"}


def groups_fields(tab_list):
    return any(_name(tab) in FIELD_TABS for tab in _children(tab_list))


def tab_lists(root):
    """The showing page tab lists below root, outermost first."""
    found, queue = [], [root]
    while queue:
        acc = queue.pop(0)
        if _role(acc) == "page tab list" and _showing(acc) and not groups_fields(acc):
            found.append(acc)
        queue.extend(c for c in _children(acc) if _showing(c))
    return found


def page_is_placeholder(tab):
    """A page not built yet is an empty widget: the page tab (Qt puts the page below it) or, where the
    page is not below the tab, the showing page beside the tab list, holds no control."""
    controls = ("push button", "text", "list", "table", "tree table", "combo box", "check box", "radio button",
                "page tab list", "label")

    def has_control(acc, depth=0):
        if depth > 30:
            return False
        for child in _children(acc):
            if _showing(child) and (_role(child) in controls or has_control(child, depth + 1)):
                return True
        return False

    if _children(tab):
        return not has_control(tab)
    # The tab bar has the tabs; the stacked pages are a sibling of the tab bar.
    parent = tab.parent.parent if tab.parent is not None else None
    if parent is None:
        return False
    tab_list = tab.parent
    for sibling in _children(parent):
        if sibling == tab_list or not _showing(sibling):
            continue
        return not has_control(sibling)
    return False


def click_on(acc):
    """A real mouse click in the middle of acc (list views act on clicks, not on selection)."""
    x, y, width, height = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    pyatspi.Registry.generateMouseEvent(x + width // 2, y + height // 2, "b1c")
    settle(0.5)


def item_starting(program, window, prefix):
    for item in program.find_all("list item", window):
        if _name(item).startswith(prefix):
            return item
    return None


def show_first_contact(program, window):
    item = item_starting(program, window, "000001")
    if item is not None:
        click_on(item)


def show_first_content(program, window):
    item = item_starting(program, window, "001 ")
    if item is not None:
        click_on(item)


def show_first_template(program, window):
    lists = [r for r in program.find_all("radio button", window) if _name(r) == "一覧に表示: 内容"]
    if lists:
        click_on(lists[-1])
    item = item_starting(program, window, "0001 ")
    if item is not None:
        click_on(item)


# Steps that make a page show a record before its picture, by tab caption; a step that finds
# nothing to click leaves the page as it is.
PREPARE = {
    "連 絡 先": show_first_contact,
    "送信内容": show_first_content,
    "テンプレート": show_first_template,
}


def no_unread_passwords(program, window):
    """The guide's settings picture must not show passwords the secret store did not give."""
    for label in program.find_all("label", window):
        if _name(label) == "読み出せなかったパスワード":
            raise DriverError("the settings page shows passwords it could not read (a locked secret store on "
                              "this session bus?): the picture would show （読み出せませんでした）")


# Checks that a page's picture shows what the guide says, by tab caption.
CHECKS = {
    "設定": no_unread_passwords,
}


def signature(tab_list):
    return tuple(_name(t) for t in _children(tab_list))


def walk(program, window, tab_list, walked, skipped):
    """Opens every tab of tab_list; a page holding a tab list of its own is walked in turn."""
    walked.add(signature(tab_list))
    for tab in [t for t in _children(tab_list) if _role(t) == "page tab"]:
        caption = _name(tab)
        program.open_page(caption)
        settle()
        dismiss_messages(program, window)
        inner = [t for t in tab_lists(window) if signature(t) not in walked]
        if inner:  # a page of sub-pages: picture each of them instead
            walk(program, window, inner[0], walked, skipped)
            continue
        if page_is_placeholder(tab):
            print(f"  '{caption}': not built yet, skipped")
            skipped.append(caption)
            continue
        if caption in PREPARE:
            try:
                PREPARE[caption](program, window)
                dismiss_messages(program, window)
            except Exception as error:  # a picture of the bare page is still worth having
                print(f"  '{caption}': could not show a record ({error})")
        if caption in CHECKS:
            CHECKS[caption](program, window)
        slug = re.sub(r"[^A-Za-z0-9]+", "-", caption).strip("-").lower()
        save_window(window, PICTURES.get(caption) or "page-" + (slug or str(len(skipped) + len(walked))))


def start_main_window():
    program = Program(PROGRAM, HOME).start()
    program.find("push button", "閉じる", timeout=30)
    window = next(w for w in program.windows() if _role(w) == "frame")
    return program, window


def run():
    os.makedirs(OUT, exist_ok=True)
    print(f"pictures into {OUT}")
    mailbox = Mailbox()
    try:
        # The first start: picture the initial-settings dialog on its way.
        original = Program.save_screenshot

        def picture_dialog(self, name):
            save_window(self.window("初期設定"), "initial-settings")

        Program.save_screenshot = picture_dialog
        try:
            first_start(mailbox)
        finally:
            Program.save_screenshot = original

        if not os.path.exists(DATABASE):  # the database is made by the first start of the main window
            program, _ = start_main_window()
            program.click("push button", "閉じる")
            program.wait_ended()
        write_sample_data()

        program, window = start_main_window()
        try:
            settle()
            dismiss_messages(program, window)
            lists = tab_lists(window)
            if not lists:
                raise DriverError("no page tabs on the main window")
            skipped = []
            walk(program, window, lists[0], set(), skipped)

            # The data-location dialog of the "ﾌｧｲﾙ" button; closing it ends the program.
            program.open_page("マスター作成")
            settle()
            file_button = program.find("push button", "ﾌｧｲﾙ")
            if file_button.getState().contains(pyatspi.STATE_ENABLED):
                file_button.queryAction().doAction(0)
                dialog = program.window("データの保存先とバックアップ", timeout=15)
                settle()
                # The guide describes the server section: the picture shows it.
                program.find("radio button", "データの保存先: サーバー", root=dialog, timeout=5)
                save_window(dialog, "data-location")
            else:
                print("  'ﾌｧｲﾙ': not built yet, skipped")
                skipped.append("ﾌｧｲﾙ")
            if skipped:
                print("skipped (not built yet): " + ", ".join(skipped))
        finally:
            program.kill()
    finally:
        mailbox.stop()
