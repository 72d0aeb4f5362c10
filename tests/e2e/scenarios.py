"""End-to-end scenarios: the built program on a new home folder, driven through the accessibility
bus, sending to a real SMTP server on loopback. Usage: scenarios.py SCENARIO"""
import email
import email.policy
import os
import socket
import sqlite3
import sys
import time

import pyatspi
from aiosmtpd.controller import Controller

from atspi_driver import DriverError, Program

PROGRAM = os.environ["E2E_PROGRAM"]
HOME = os.environ["E2E_HOME"]
SETTINGS = os.path.join(HOME, ".local/share/Tarnwick/Email/FKANSET.INI")
SENDER = "office@example.jp"


class Mailbox:
    """An SMTP server on loopback (plain, no login) that keeps what it accepts; it can refuse the
    n-th message."""

    def __init__(self, refuse_nth=0):
        self.messages = []
        self.refuse_nth = refuse_nth
        self.seen = 0
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            self.port = probe.getsockname()[1]
        self.controller = Controller(self, hostname="127.0.0.1", port=self.port)
        self.controller.start()

    async def handle_DATA(self, server, session, envelope):
        self.seen += 1
        if self.seen == self.refuse_nth:
            return "554 5.7.1 refused by the test"
        message = email.message_from_bytes(envelope.original_content, policy=email.policy.default)
        self.messages.append({"to": list(envelope.rcpt_tos), "message": message})
        return "250 OK"

    def bodies(self):
        return [m["message"].get_body(("plain",)).get_content() for m in self.messages]

    def stop(self):
        self.controller.stop()


def set_setting(section, key, value):
    """Writes one item into the settings file, replacing its section when it is there already."""
    with open(SETTINGS, encoding="utf-8-sig") as f:
        lines = f.read().splitlines()
    out, skipping = [], False
    for line in lines:
        if line.startswith("[") and line.endswith("]"):
            skipping = line[1:-1].lower() == section.lower()
        if not skipping:
            out.append(line)
    out += [f"[{section}]", f"{key}={value}"]
    with open(SETTINGS, "w", encoding="utf-8", newline="\r\n") as f:
        f.write("\n".join(out) + "\n")


def read_settings():
    """The settings file as {section: value}; each section holds one key."""
    values, section = {}, None
    with open(SETTINGS, encoding="utf-8-sig") as f:
        for line in f.read().splitlines():
            if line.startswith("[") and line.endswith("]"):
                section = line[1:-1]
            elif "=" in line and section:
                values[section] = line.split("=", 1)[1]
    return values


def check(condition, message):
    if not condition:
        raise DriverError(message)


def first_start(mailbox, password=None):
    """A new home: the initial settings dialog appears, takes the mail settings, and the program ends."""
    program = Program(PROGRAM, HOME).start()
    try:
        dialog = program.window("初期設定")
        program.save_screenshot("initial-settings")
        program.type("SMTPServer", "127.0.0.1", dialog)
        program.type("PORT", str(mailbox.port), dialog)
        program.type("FromName", SENDER, dialog)
        program.type("Sender", "テスト商事", dialog)
        if password is not None:
            program.type("Password", password, dialog, role="password text")
        program.click("push button", "閉じる", dialog)
        check(program.wait_ended() == 0, "the program did not end normally after the initial settings")
    finally:
        program.kill()
    settings = read_settings()
    # SMTP, PORT, FromN and REPLE, in their sections of the file.
    for section, expected in (("ADD\\05", "127.0.0.1"), ("ADD\\03", str(mailbox.port)), ("ADD\\02", SENDER),
                              ("ADD\\06", "テスト商事")):
        check(settings.get(section) == expected, f"settings [{section}] is {settings.get(section)!r}, not {expected!r}")


def scenario_first_start():
    mailbox = Mailbox()
    try:
        first_start(mailbox)
    finally:
        mailbox.stop()


def scenario_start_and_close():
    """First start, then the main window of the second start, closed with its own button."""
    mailbox = Mailbox()
    try:
        first_start(mailbox)
        program = Program(PROGRAM, HOME).start()
        try:
            program.find("push button", "閉じる", timeout=20)
            program.save_screenshot("main-window")
            program.click("push button", "閉じる")
            check(program.wait_ended() == 0, "the program did not end normally when closed")
        finally:
            program.kill()
    finally:
        mailbox.stop()


# --- an office day: contacts, a group, a stored message, a run to the group, the history

PASSWORD = "e2e-pass"  # the send asks for every mail field; the loopback server asks no login
GROUP_NAME = "得意先"
TITLE = "新製品のご案内"
KEYWORD = "みどりシリーズ"
# The first line is replaced by each contact's salutation.
BODY = "（宛名）\nいつもお世話になっております。\n新製品「みどりシリーズ」を発売いたしました。\n"
# company, person, address, mail, group
OFFICE = [
    ("株式会社みどり商事", "山田 太郎", "東京都千代田区丸の内1-1-1", "yamada@midori.example.jp", "01"),
    ("有限会社さくら工務店", "佐藤 花子", "大阪府大阪市北区梅田2-2-2", "sato@sakura.example.jp", ""),
    ("あおば印刷株式会社", "鈴木 一郎", "宮城県仙台市青葉区一番町3-3-3", "suzuki@aoba.example.jp", "01"),
]
DATABASE = os.path.join(os.path.dirname(SETTINGS), "EMDB.sqlite")


def salutation(company, person):
    """The first line a bulk run writes: company, one space, person and 様."""
    return f"{company} {person}様"


def first_lines(mailbox):
    return sorted(body.splitlines()[0] for body in mailbox.bodies())


def ready_to_send(mailbox):
    """First start with every mail field; the plain loopback server takes mail without a login,
    which is the "SatNone" choice of the settings page."""
    first_start(mailbox, password=PASSWORD)
    set_setting("Ten\\11", "integer", "1")


def start_main():
    program = Program(PROGRAM, HOME).start()
    program.find("push button", "閉じる", timeout=30)
    program.activate()
    return program


def close_main(program):
    program.open_page("マスター作成")  # the frame's buttons sit on its first page
    program.click("push button", "閉じる")
    check(program.wait_ended() == 0, "the program did not end normally when closed")


def enter_contact(program, company, person, address, mail, group):
    code_box = program.find("text", "コード")
    before = program.text_of(code_box)
    program.click("radio button", "登録")
    code = program.wait_for(lambda: program.text_of(code_box) not in ("", before) and program.text_of(code_box),
                            "no new code on 登録")
    program.type("会社名Ⅰ", company)
    program.type("担当Ⅰ", person)
    program.type("メール", mail)
    program.set_text(program.find("combo box", "住　所"), address)
    if group:
        # The group number is taken on Enter (or on leaving the box), as typed on the keyboard.
        program.focus(program.find("combo box", "グループ"))
        program.type_keys(group)
        program.press("Return")
    program.click("push button", "保存")
    program.answer("OK", "保存しました！！")
    return code


def open_settings(program):
    """The settings page; the note that passwords are kept in the file (where there is no keyring,
    as on this private session bus) is answered when it comes."""
    program.open_page("設定")
    program.answer("OK", "パスワードを安全に保管する場所が見つからない", timeout=3, required=False)
    return program.find("table", "グループ名とチーム名")


def edit_cell(program, table, row, column, text):
    """Types text into a grid cell the way a user does: click, F2, type, Enter."""
    cell = table.queryTable().getAccessibleAt(row, column)
    program.activate()
    program.click_at(cell)
    program.wait_for(lambda: cell.getState().contains(pyatspi.STATE_SELECTED), "the cell was not chosen", root=table)
    program.press("F2")
    program.type_keys(text)
    program.press("Return")
    program.wait_for(lambda: table.queryTable().getAccessibleAt(row, column).name == text,
                     f"the cell did not take '{text}'", root=table)


def store_message(program, title, group_item, body):
    program.open_page("マスター作成")
    program.open_page("送信内容")
    program.click("radio button", "新規登録")
    program.wait_for(lambda: program.text_of(program.find("text", "No.")), "no number for a new message")
    program.set_text(program.find("combo box", "▼関連付[ｸﾞﾙｰﾌﾟ]"), group_item)
    program.set_text(program.find("combo box", "タイトル"), title)
    program.type("本文", body)
    program.click("push button", "保存")
    program.answer("OK", "保存しました！！")


def send_continuous(program, title, expected_recipients):
    """On the send page: the 連続 mode, the stored message chosen from its drop-down (a key, as the
    drop-down acts on a choice), then "送信　" and "はい"."""
    program.open_page("メール送信")
    program.click("radio button", "連続")
    program.focus(program.find("combo box", "メッセージNo"))
    program.press("Down")
    subject = program.find("text", "Subject")
    program.wait_for(lambda: program.text_of(subject) == title, f"choosing the message did not show '{title}'")
    recipients = program.find("list", "宛先")
    program.wait_for(lambda: len(program.items(recipients)) == expected_recipients,
                     f"the group did not give {expected_recipients} recipients", root=recipients)
    program.click("push button", "送信　")
    question = program.answer("はい", "宜しいですか？")
    program.check(f"の {expected_recipients} 件に「{title}」を送信します" in question,
                  f"the confirmation reads: {question}")


def history_rows(program):
    table = program.find("table", "送信履歴")
    return table, program.rows(table)


def search_history(program, keyword):
    """The keyword box searches when it is left."""
    box = program.find("text", "送信内容検索")
    program.focus(box)
    program.set_text(box, keyword)
    program.focus(program.find("text", "Message"))


def scenario_office_day():
    """Three contacts (two in group 01), the group named, a message stored for the group, a run of
    the group, the history; after a restart everything is still there."""
    mailbox = Mailbox()
    try:
        ready_to_send(mailbox)
        program = start_main()
        try:
            program.open_page("連 絡 先")
            codes = [enter_contact(program, *contact) for contact in OFFICE]
            program.check(len(set(codes)) == 3, f"the contacts got the codes {codes}")
            listed = program.items(program.find("list", "連絡先一覧"))
            program.check(len(listed) == 3, f"the contact list shows {listed}")

            grid = open_settings(program)
            edit_cell(program, grid, 0, 1, GROUP_NAME)

            store_message(program, TITLE, "01 " + GROUP_NAME, BODY)

            send_continuous(program, TITLE, 2)
            program.answer("OK", "全てを送信しました！", timeout=30)
            group = [c for c in OFFICE if c[4] == "01"]
            program.check(len(mailbox.messages) == 2, f"the server received {len(mailbox.messages)} messages, not 2")
            program.check(first_lines(mailbox) == sorted(salutation(c[0], c[1]) for c in group),
                  f"the first lines are {first_lines(mailbox)}")
            program.check(sorted(m["to"][0] for m in mailbox.messages) == sorted(c[3] for c in group),
                  f"the messages went to {[m['to'] for m in mailbox.messages]}")
            program.check(all(m["message"]["Subject"] == TITLE for m in mailbox.messages), "a subject is not the title")

            program.open_page("送信履歴")
            table, rows = history_rows(program)
            program.wait_for(lambda: len(program.rows(table)) == 2, "the history does not show two records", root=table)
            rows = program.rows(table)
            # Sent in code order, so the last group member is the newest.
            program.check(group[1][0] in rows[0] and group[0][0] in rows[1], f"the history is not newest first: {rows}")
            search_history(program, "該当しない言葉")
            program.wait_for(lambda: len(program.rows(table)) == 0, "a search for a word not sent still lists records",
                             root=table)
            search_history(program, KEYWORD)
            program.wait_for(lambda: len(program.rows(table)) == 2, f"a search for '{KEYWORD}' does not find both",
                             root=table)
            program.save_screenshot("office-day-history")
            close_main(program)
        finally:
            program.kill()

        # Everything is still there after a new start.
        program = start_main()
        try:
            program.open_page("連 絡 先")
            contacts = program.find("list", "連絡先一覧")
            program.wait_for(lambda: len(program.items(contacts)) == 3, "the contacts are not all there", root=contacts)
            program.open_page("送信内容")
            stored = program.find("list", "登録リスト")
            program.wait_for(lambda: any(TITLE in item for item in program.items(stored)),
                             "the stored message is not listed", root=stored)
            grid = open_settings(program)
            program.check(grid.queryTable().getAccessibleAt(0, 1).name == GROUP_NAME, "the group name is lost")
            program.open_page("送信履歴")
            table, _ = history_rows(program)
            program.wait_for(lambda: len(program.rows(table)) == 2, "the history is lost", root=table)
            close_main(program)
        finally:
            program.kill()
        check(len(mailbox.messages) == 2, "the restart sent something")
    finally:
        mailbox.stop()


def write_group_and_message(contacts, title, body):
    """Contacts, the group name and a stored message written straight into the program's files."""
    set_setting("Group\\01", "text", GROUP_NAME)
    db = sqlite3.connect(DATABASE)
    with db:
        for number, (company, person, address, mail, group) in enumerate(contacts, start=1):
            db.execute("INSERT INTO ADRESS (Tcode, Com1, ADR, TAN1, Mail, \"Group\") VALUES (?, ?, ?, ?, ?, ?)",
                       (f"{number:06d}", company, address, person, mail, group or None))
        db.execute("INSERT INTO NAIYO (Ncode, Taitol, KANREN1, KANREN2, MEMO1) VALUES (?, ?, ?, ?, ?)",
                   ("001", title, "01", "", body))
    db.close()


def scenario_refusal():
    """A server that refuses the second of three messages: the run goes on to the third, the closing box
    counts the refusal, the status list names the refused contact with the server's reply, and nobody is
    offered again or gets a message twice."""
    mailbox = Mailbox(refuse_nth=2)
    try:
        ready_to_send(mailbox)
        program = start_main()  # the first start of the main window makes the database
        close_main(program)
        contacts = [(c[0], c[1], c[2], c[3], "01") for c in OFFICE]
        write_group_and_message(contacts, TITLE, BODY)

        program = start_main()
        try:
            send_continuous(program, TITLE, 3)
            refused = contacts[1]
            shown = program.answer("OK", "送れなかった 1 件", timeout=30)
            program.check("全てを送信しました！" not in shown and "送信済み 2 件" in shown,
                          f"the closing box reads: {shown}")
            status = program.items(program.find("list", "状況"))
            program.check(any(f"000002 {refused[0]}" in line and "554 5.7.1" in line for line in status),
                          f"the status list shows {status}")
            received = sorted(m["to"][0] for m in mailbox.messages)
            sent = [c for c in contacts if c is not refused]
            program.check(received == sorted(c[3] for c in sent), f"the recipients got {received}")
            program.check(first_lines(mailbox) == sorted(salutation(c[0], c[1]) for c in sent),
                  f"the first lines are {first_lines(mailbox)}")
            program.check(mailbox.seen == 3, f"the server was offered {mailbox.seen} messages, not 3")
            program.open_page("送信履歴")
            table, _ = history_rows(program)
            program.wait_for(lambda: len(program.rows(table)) == 2, "the history does not show two records",
                             root=table)
            close_main(program)
        finally:
            program.kill()
    finally:
        mailbox.stop()


def scenario_accessible_names():
    """Every control that takes the keyboard, on every page and sub-page, has a name to be read out,
    with some data in the lists and drop-downs (Qt names a drop-down by its shown value)."""
    import names_check
    import screenshots
    mailbox = Mailbox()
    try:
        # The initial-settings dialog of a new home, left without an answer (nothing is written).
        program = Program(PROGRAM, HOME).start()
        try:
            initial = names_check.dialog_problems(program, "初期設定")
        finally:
            program.kill()
        first_start(mailbox)
        close_main(start_main())  # the first start of the main window makes the database
        screenshots.write_sample_data()
        set_setting("Ten\\12", "Text", os.path.join(HOME, "圧縮"))  # the compress-to folder box is filled
        ftp_root = os.path.join(HOME, "ftp-root")
        os.makedirs(os.path.join(ftp_root, "site"), exist_ok=True)
        with open(os.path.join(ftp_root, "site", "見積書.txt"), "w", encoding="utf-8") as f:
            f.write("見積")
        server = FtpServer(ftp_root)
        program = start_main()
        try:
            found = initial + names_check.run(program)
            for line in found:
                print(line)
            # The transfer page once connected: the remote list and the upload target filled.
            set_ftp_settings(program, server)
            connect_ftp(program)
            connected = names_check.problems(program.main_window(), "マスター作成 / Up/Down（接続後）")
            for line in connected:
                print(line)
            found += connected
            # The dialogs, each with a window of its own.
            csv_file = os.path.join(HOME, "Documents", "取引先.csv")
            os.makedirs(os.path.dirname(csv_file), exist_ok=True)
            with open(csv_file, "w", encoding="utf-8") as f:
                f.write("会社名,担当者,メールアドレス,電話番号\n株式会社すみれ,木村 明,kimura@sumire.example.jp,03-1111-2222\n")
            in_dialogs = names_check.dialogs(program, csv_file)
            for line in in_dialogs:
                print(line)
            found += in_dialogs
            program.check(not found, f"{len(found)} controls without a proper name (listed above)")
            program.open_page("連 絡 先")  # the close button is hidden on the "Up/Down" sub-page
            close_main(program)
        finally:
            program.kill()
            server.stop()
    finally:
        mailbox.stop()


class FtpServer:
    """The pyftpdlib peer on loopback, serving a folder of its own."""

    def __init__(self, root, user="ftpuser", password="ftp-secret"):
        import subprocess
        import tempfile
        self.user, self.password = user, password
        here = os.path.dirname(os.path.abspath(__file__))
        self.ready = tempfile.NamedTemporaryFile("w+", suffix=".ready")
        self.process = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(here, "..", "peers", "ftp_peer.py"), "--root", root,
             "--user", user, "--password", password], stdout=self.ready)
        deadline = time.time() + 15
        self.port = None
        while time.time() < deadline and self.port is None:
            with open(self.ready.name) as f:
                for line in f:
                    if line.startswith("READY"):
                        self.port = int(line.split()[1])
            time.sleep(0.1)
        check(self.port is not None, "the FTP peer did not start")

    def stop(self):
        self.process.kill()
        self.process.wait()
        self.ready.close()


def set_ftp_settings(program, server):
    """The FTP fields of the settings page, by their spoken names, saved with "保存"; the port rides
    in the host field."""
    open_settings(program)
    program.type("FTPサーバーのhostｱﾄﾞﾚｽ（:ポート番号も可）", f"127.0.0.1:{server.port}")
    program.type("FTPサーバーのUser ID", server.user)
    program.type("FTPの開始フォルダ", "/site")
    program.type("FTPサーバーのpass", server.password, role="password text")
    program.click("push button", "保存")
    program.answer("OK", "保存しました", timeout=10)
    program.answer("OK", "パスワードを安全に保管する場所が見つからない", timeout=3, required=False)


def connect_ftp(program):
    program.open_page("マスター作成")
    program.open_page("Up/Down")
    program.click("push button", "クラウド接続")
    program.find("push button", "クラウド切断", timeout=20)


def scenario_keyboard_menus():
    """The work-folder menu opens from the keyboard (the Menu key and Shift+F10), is on the
    accessibility bus while open, and renames a work-folder file without the mouse."""
    mailbox = Mailbox()
    work = os.path.join(HOME, "Documents/Tarnwick/Email")
    os.makedirs(work, exist_ok=True)
    with open(os.path.join(work, "report.2017.pdf"), "wb") as f:
        f.write(b"pdf")
    try:
        first_start(mailbox)
        program = start_main()
        try:
            program.open_page("マスター作成")
            program.open_page("Up/Down")
            work_list = program.find("list", "作業フォルダ")
            program.wait_for(lambda: len(program.items(work_list)) == 1, "the work folder is not listed")
            # The list is reached with Tab from the file-name box before it, and its first (only)
            # file chosen with the keyboard.
            program.focus(program.find("text", "ファイル名"))
            program.press("Tab")
            program.wait_for(lambda: work_list.getState().contains(pyatspi.STATE_FOCUSED),
                             "Tab does not reach the work-folder list")
            program.press("Home", "space")
            first_file = work_list.getChildAtIndex(0)
            program.wait_for(lambda: first_file.getState().contains(pyatspi.STATE_SELECTED), "no file chosen")

            def open_menu(keys):
                program.press(keys)
                return program.find("menu item", "ファイル名変更", root=program.app, prefix=True, timeout=10)

            def closed():
                return not [w for w in program.windows() if _role_of(w) in ("popup menu", "menu")]

            item = open_menu("Menu")
            program.check(item.getState().contains(pyatspi.STATE_SHOWING), "the menu item is not showing")
            program.press("Escape")
            program.wait_for(closed, "the menu did not close on Escape")
            open_menu("shift+F10")
            program.press("Return")
            dialog = program.window("納品日", timeout=10)
            program.find("text", None, root=dialog).queryEditableText().setTextContents("2017-10-20")
            program.click("push button", "OK", root=dialog, prefix=True)
            program.answer("OK", "変更しました")
            program.check(os.path.exists(os.path.join(work, "2017-10-20.2017.pdf")),
                          "the file was not renamed from the keyboard")
            program.open_page("連 絡 先")  # the close button is hidden on the "Up/Down" sub-page
            close_main(program)
        finally:
            program.kill()
    finally:
        mailbox.stop()


def _role_of(acc):
    try:
        return acc.getRoleName()
    except Exception:
        return ""


def scenario_screenshots():
    """One picture of every page for the user guide (screenshots.py, docs/screenshots.sh)."""
    import screenshots
    screenshots.run()


SCENARIOS = {name[len("scenario_"):]: fn for name, fn in globals().items() if name.startswith("scenario_")}

if __name__ == "__main__":
    started = time.time()
    SCENARIOS[sys.argv[1]]()
    print(f"{sys.argv[1]}: passed in {time.time() - started:.1f} s")
