"""What the end-to-end tests and the benchmarks read the door's output through: pyte screens
counted from 1, as the door counts (one may answer cursor position requests as a terminal
does), a filter that takes telnet commands out of the caller's bytes, and a translation of
AVATAR colour commands into ANSI for a screen.
"""

import pyte

from door_launch import COLS, IAC, ROWS


class _AnsweringScreen(pyte.Screen):
    """A terminal that answers cursor position requests (through answer(text))."""

    def __init__(self, cols, rows, answer):
        super().__init__(cols, rows)
        self.answer = answer

    def write_process_input(self, data):
        self.answer(data.encode())


class Screen:
    """A pyte screen with row and cell access counted from 1, as the door counts. With answer
    it is a terminal that answers cursor position requests through answer(bytes)."""

    def __init__(self, codec, answer=None, cols=COLS, rows=ROWS):
        self.screen = (_AnsweringScreen(cols, rows, answer) if answer
                       else pyte.Screen(cols, rows))
        if codec == "utf-8":
            self.stream = pyte.ByteStream(self.screen)
            self._feed = self.stream.feed
        else:
            self.stream = pyte.Stream(self.screen)
            self._feed = lambda data: self.stream.feed(data.decode(codec))

    def feed(self, data):
        if data:
            self._feed(bytes(data))

    def row(self, y):
        return self.screen.display[y - 1]

    def cell(self, x, y):
        return self.screen.buffer[y - 1][x - 1]

    def text(self):
        return "\n".join(line.rstrip() for line in self.screen.display)

    def find(self, text):
        """(column, row) of the first place that shows text, or None."""
        for y, line in enumerate(self.screen.display, 1):
            x = line.find(text)
            if x >= 0:
                return x + 1, y
        return None

    def __contains__(self, text):
        return self.find(text) is not None

    @property
    def cursor(self):
        return self.screen.cursor.x + 1, self.screen.cursor.y + 1


class TelnetFilter:
    """Takes telnet commands out of a byte stream and notes the options negotiated."""

    def __init__(self):
        self.state = 0
        self.commands = []
        self._sub = bytearray()

    def feed(self, data):
        out = bytearray()
        for b in data:
            if self.state == 0:
                if b == IAC:
                    self.state = 1
                else:
                    out.append(b)
            elif self.state == 1:
                if b == IAC:
                    out.append(IAC)
                    self.state = 0
                elif b in (251, 252, 253, 254):
                    self._cmd = b
                    self.state = 2
                elif b == 250:
                    self._sub.clear()
                    self.state = 3
                else:
                    self.commands.append((b,))
                    self.state = 0
            elif self.state == 2:
                self.commands.append((self._cmd, b))
                self.state = 0
            elif self.state == 3:
                if b == IAC:
                    self.state = 4
                else:
                    self._sub.append(b)
            elif self.state == 4:
                if b == 240:
                    self.commands.append((250, bytes(self._sub)))
                    self.state = 0
                else:
                    self._sub.append(b)
                    self.state = 3
        return bytes(out)


class AvatarToAnsi:
    """For the caller's screen only: turns AVATAR ^V^A attr and ^V^B into ANSI colours."""

    PC_TO_ANSI = [0, 4, 2, 6, 1, 5, 3, 7]

    def __init__(self):
        self.pending = b""

    def feed(self, data):
        data = self.pending + bytes(data)
        self.pending = b""
        out = bytearray()
        i = 0
        while i < len(data):
            b = data[i]
            if b != 22:
                out.append(b)
                i += 1
                continue
            if i + 1 >= len(data):
                self.pending = data[i:]
                break
            if data[i + 1] == 1:
                if i + 2 >= len(data):
                    self.pending = data[i:]
                    break
                a = data[i + 2]
                fg, bg = a & 15, (a >> 4) & 7
                bold = "1;" if fg >= 8 else ""
                out += f"\x1b[0;{bold}{30 + self.PC_TO_ANSI[fg & 7]};" \
                       f"{40 + self.PC_TO_ANSI[bg]}m".encode()
                i += 3
            elif data[i + 1] == 2:
                out += b"\x1b[5m"
                i += 2
            else:
                out.append(b)
                i += 1
        return bytes(out)


def screen_lines(raw, codec="utf-8"):
    """The screen that the bytes draw on a terminal of COLSxROWS, as its lines of text."""
    screen = Screen(codec)
    screen.feed(raw)
    return [line.rstrip() for line in screen.screen.display]
