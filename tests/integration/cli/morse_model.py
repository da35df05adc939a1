"""An independent model of Zandrel's Morse files, for the command line's tests.

It knows the Morse table, the dot in ticks, the events of a track and the
readable text twin of a .mid file. It shares no code with the program: the
tests compare what zandrel-cli writes, read back by mido, with what this model
says it must be.
"""
from fractions import Fraction

# The 82 pairs of the Morse table, in table order.
TABLE = [
    ("A", ".-"), ("B", "-..."), ("C", "-.-."), ("D", "-.."), ("E", "."), ("F", "..-."),
    ("G", "--."), ("H", "...."), ("I", ".."), ("J", ".---"), ("K", "-.-"), ("L", ".-.."),
    ("M", "--"), ("N", "-."), ("O", "---"), ("P", ".--."), ("Q", "--.-"), ("R", ".-."),
    ("S", "..."), ("T", "-"), ("U", "..-"), ("V", "...-"), ("W", ".--"), ("X", "-..-"),
    ("Y", "-.--"), ("Z", "--.."),
    ("0", "-----"), ("1", ".----"), ("2", "..---"), ("3", "...--"), ("4", "....-"),
    ("5", "....."), ("6", "-...."), ("7", "--..."), ("8", "---.."), ("9", "----."),
    (".", ".-.-.-"), (",", "--..--"), ("?", "..--.."), ("!", "-.-.--"), (":", "---..."),
    (";", "-.-.-."), ("-", "-....-"), ("/", "-..-."), ("'", ".----."), ('"', ".-..-."),
    ("(", "-.--."), (")", "-.--.-"), ("@", ".--.-."),
    ("\u0410", ".-"), ("\u0411", "-..."), ("\u0412", ".--"), ("\u0413", "--."),
    ("\u0414", "-.."), ("\u0415", "."), ("\u0401", "."), ("\u0416", "...-"),
    ("\u0417", "--.."), ("\u0418", ".."), ("\u0419", ".---"), ("\u041A", "-.-"),
    ("\u041B", ".-.."), ("\u041C", "--"), ("\u041D", "-."), ("\u041E", "---"),
    ("\u041F", ".--."), ("\u0420", ".-."), ("\u0421", "..."), ("\u0422", "-"),
    ("\u0423", "..-"), ("\u0424", "..-."), ("\u0425", "...."), ("\u0426", "-.-."),
    ("\u0427", "---."), ("\u0428", "----"), ("\u0429", "--.-"), ("\u042A", "--.--"),
    ("\u042B", "-.--"), ("\u042C", "-..-"), ("\u042D", "..-.."), ("\u042E", "..--"),
    ("\u042F", ".-.-"),
]
assert len(TABLE) == 82
CODE_OF = {ord(ch): code for ch, code in TABLE}
# Decoding a code gives the first character that has it (Latin before Cyrillic).
CHAR_OF = {}
for _ch, _code in TABLE:
    CHAR_OF.setdefault(_code, _ch)


def utf16_units(text):
    """The UTF-16 code units of a text (a character outside the BMP is two)."""
    data = text.encode("utf-16-le", "surrogatepass")
    return [int.from_bytes(data[i:i + 2], "little") for i in range(0, len(data), 2)]


def upcase(unit):
    return unit - 32 if 0x61 <= unit <= 0x7A else unit


def dot_ticks(wpm, ppq, bpm):
    """The dot in ticks: the product of two doubles, rounded once to 64
    significant bits and then to an integer, ties to even; at least 1."""
    dot_ms = 1200.0 / max(wpm, 1)
    ticks_per_ms = float(ppq * bpm) / 60000.0
    x = Fraction(dot_ms) * Fraction(ticks_per_ms)
    if x > 0:
        k = 63 - (x.numerator.bit_length() - x.denominator.bit_length())
        while x * Fraction(2) ** k >= 2 ** 64:
            k -= 1
        while x * Fraction(2) ** k < 2 ** 63:
            k += 1
        x = Fraction(round(x * Fraction(2) ** k)) / Fraction(2) ** k
    r = round(x)  # Fraction rounds halves to even
    return max(r, 1)


def varlen(value):
    assert 0 <= value <= 0x0FFFFFFF
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, 0x80 | (value & 0x7F))
        value >>= 7
    return out


def track_events(text, wpm=18, ppq=480, bpm=120, channel=1, note=77, velocity=100, program=-1):
    """The events of the track as (delta, [bytes...]); channel is 1..16."""
    d = dot_ticks(wpm, ppq, bpm)
    n = (channel - 1) & 0x0F
    tempo = 60000000 // bpm
    events = [(0, [0xFF, 0x51, 0x03, tempo >> 16, (tempo >> 8) & 0xFF, tempo & 0xFF])]
    if program >= 0:
        events.append((0, [0xC0 | n, program & 0x7F]))
    pending, after_char = 0, False
    for unit in utf16_units(text):
        code = CODE_OF.get(upcase(unit))
        if code is None:
            pending += 4 * d if after_char else 7 * d
            after_char = False
            continue
        for sym in code:
            events.append((pending, [0x90 | n, note, velocity]))
            events.append((d if sym == "." else 3 * d, [0x80 | n, note, 0]))
            pending = d
        pending += 2 * d
        after_char = True
    events.append((pending, [0xFF, 0x2F, 0x00]))
    return events


def midi_file(ppq, events):
    """The bytes of a format 0 file holding one track of these events."""
    payload = []
    for delta, data in events:
        payload += varlen(delta) + data
    header = b"MThd" + (6).to_bytes(4, "big") + (0).to_bytes(2, "big") + (1).to_bytes(2, "big")
    header += ppq.to_bytes(2, "big")
    return header + b"MTrk" + len(payload).to_bytes(4, "big") + bytes(payload)


def twin_of(path):
    """The readable twin of a .mid file, as read by mido: the header, then one
    event a line (delta in ticks, then the event's bytes in hex)."""
    import mido
    mid = mido.MidiFile(path)
    with open(path, "rb") as f:
        raw = f.read()
    lines = ["MThd format %d tracks %d division %d" % (mid.type, len(mid.tracks), mid.ticks_per_beat)]
    for track in mid.tracks:
        lines.append("MTrk length %d" % int.from_bytes(raw[18:22], "big"))
        for msg in track:
            lines.append("%d %s" % (msg.time, " ".join("%02X" % b for b in msg.bytes())))
    return lines


def read_twin(path):
    """The twin's lines without its comment lines, and its command line."""
    lines, command = [], None
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("# command:"):
                command = line[len("# command:"):].strip()
            elif line and not line.startswith("#"):
                lines.append(line)
    return lines, command


def decode_notes(path):
    """Reads a file with mido: the tones as (start, end) in ticks, and the
    tick of End of Track."""
    import mido
    mid = mido.MidiFile(path)
    now, tones = 0, []
    on_at = None
    end = None
    for msg in mid.tracks[0]:
        now += msg.time
        if msg.type == "note_on":
            on_at = now
        elif msg.type == "note_off":
            tones.append((on_at, now))
        elif msg.type == "end_of_track":
            end = now
    return tones, end
