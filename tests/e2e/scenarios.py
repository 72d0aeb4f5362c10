"""End-to-end scenarios: the built program on a new home folder, driven through the accessibility
bus, sending to a real SMTP server on loopback. Usage: scenarios.py SCENARIO"""
import email
import email.policy
import os
import socket
import sys
import time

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


def first_start(mailbox):
    """A new home: the initial settings dialog appears, takes the mail settings, and the program ends."""
    program = Program(PROGRAM, HOME).start()
    try:
        dialog = program.window("初期設定")
        program.save_screenshot("initial-settings")
        program.type("SMTPServer", "127.0.0.1", dialog)
        program.type("PORT", str(mailbox.port), dialog)
        program.type("FromName", SENDER, dialog)
        program.type("Sender", "テスト商事", dialog)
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


def scenario_screenshots():
    """One picture of every page for the user guide (screenshots.py, docs/screenshots.sh)."""
    import screenshots
    screenshots.run()


SCENARIOS = {name[len("scenario_"):]: fn for name, fn in globals().items() if name.startswith("scenario_")}

if __name__ == "__main__":
    started = time.time()
    SCENARIOS[sys.argv[1]]()
    print(f"{sys.argv[1]}: passed in {time.time() - started:.1f} s")
