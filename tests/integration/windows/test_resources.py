#!/usr/bin/env python3
"""The resources compiled into a Windows executable, read back from the built
.exe by icoutils' wrestool: the manifest (per-monitor DPI awareness v2, common
controls 6, asInvoker, Windows Vista to 10), MAINICON with six PNG images of 16
to 256 pixels, and the version record with its string table and translation.

usage: test_resources.py PROGRAM.exe"""
import os
import shutil
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET

SKIP = 77
PNG = b"\x89PNG\r\n\x1a\n"
ASM1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPAT = "{urn:schemas-microsoft-com:compatibility.v1}"
SUPPORTED_OS = {
    "{e2011457-1546-43c5-a5fe-008deee3d3f0}": "Vista",
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "10",
}

passed = 0
failed = 0


def check(ok, what, detail=""):
    global passed, failed
    if ok:
        passed += 1
    else:
        failed += 1
        print("FAIL: %s%s" % (what, ("\n      " + repr(detail)) if detail != "" else ""))


def equal(got, want, what):
    check(got == want, what, "got %r, want %r" % (got, want))


def resource(exe, *args):
    return subprocess.run(["wrestool", "-x"] + list(args) + [exe], capture_output=True,
                          check=True).stdout


def check_manifest(exe):
    text = resource(exe, "--raw", "--type=24", "--name=1")
    root = ET.fromstring(text)
    equal(root.tag, ASM1 + "assembly", "manifest: an assembly")
    dpi = root.find(".//%swindowsSettings" % ASM3)
    check(dpi is not None, "manifest: windowsSettings")
    if dpi is not None:
        values = {child.tag.split("}")[1]: (child.text or "").strip() for child in dpi}
        equal(values.get("dpiAware"), "true/pm", "manifest: dpiAware")
        equal(values.get("dpiAwareness"), "PerMonitorV2", "manifest: dpiAwareness")
    controls = [a.attrib for a in root.iter(ASM1 + "assemblyIdentity")
                if a.get("name") == "Microsoft.Windows.Common-Controls"]
    equal(len(controls), 1, "manifest: one dependency on the common controls")
    if controls:
        equal((controls[0].get("version"), controls[0].get("processorArchitecture"),
               controls[0].get("language"), controls[0].get("type")),
              ("6.0.0.0", "*", "*", "win32"), "manifest: common controls 6, any processor and language")
    level = root.find(".//%srequestedExecutionLevel" % ASM3)
    check(level is not None, "manifest: requestedExecutionLevel")
    if level is not None:
        equal((level.get("level"), level.get("uiAccess")), ("asInvoker", "false"),
              "manifest: asInvoker without UI access")
    ids = [e.get("Id") for e in root.iter(COMPAT + "supportedOS")]
    equal(sorted(SUPPORTED_OS.get(i, i) for i in ids), sorted(SUPPORTED_OS.values()),
          "manifest: Windows Vista, 7, 8, 8.1 and 10")


def check_icon(exe):
    # wrestool rebuilds an .ico file from the group and its images.
    ico = resource(exe, "--type=14", "--name=MAINICON")
    reserved, kind, count = struct.unpack_from("<HHH", ico, 0)
    equal((reserved, kind, count), (0, 1, 6), "MAINICON: an icon of six images")
    sizes = []
    for i in range(count):
        w, h, _, _, _, _, size, offset = struct.unpack_from("<BBBBHHII", ico, 6 + 16 * i)
        sizes.append((w or 256, h or 256))
        check(ico[offset:offset + 8] == PNG, "MAINICON: image %d is a PNG" % i)
        if ico[offset:offset + 8] == PNG:
            pw, ph = struct.unpack_from(">II", ico, offset + 16)
            equal((pw, ph), sizes[-1], "MAINICON: image %d's PNG has the size of its entry" % i)
    equal(sorted(sizes), [(s, s) for s in (16, 32, 48, 64, 128, 256)],
          "MAINICON: 16, 32, 48, 64, 128 and 256 pixels")


def parse_block(data, pos):
    """One node of a version record: (key, value, children, next position)."""
    length, value_length, kind = struct.unpack_from("<HHH", data, pos)
    end = pos + length
    p = pos + 6
    key_end = p
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[p:key_end].decode("utf-16-le")
    p = (key_end + 2 + 3) & ~3
    if kind == 1:  # text: value_length counts UTF-16 code units, the NUL included
        value = data[p:p + 2 * value_length].decode("utf-16-le").rstrip("\0")
        p += 2 * value_length
    else:
        value = data[p:p + value_length]
        p += value_length
    p = (p + 3) & ~3
    children = []
    while p < end:
        child = parse_block(data, p)
        children.append(child[:3])
        p = (child[3] + 3) & ~3
    return key, value, children, end


def check_version(exe):
    data = resource(exe, "--raw", "--type=16", "--name=1")
    key, fixed, children, _ = parse_block(data, 0)
    equal(key, "VS_VERSION_INFO", "version: the record's key")
    f = struct.unpack_from("<13I", fixed, 0)
    equal(hex(f[0]), hex(0xFEEF04BD), "version: fixed part's signature")

    def version(ms, ls):
        return "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)

    equal(version(f[2], f[3]), "1.1.0.0", "version: file version")
    equal(version(f[4], f[5]), "1.0.0.0", "version: product version")
    equal((f[6], f[7]), (0x3F, 0), "version: flags mask 0x3F, no flag set")
    equal(f[8], 0x4, "version: operating system 32-bit Windows (VOS__WINDOWS32)")
    equal((f[9], f[10]), (1, 0), "version: an application, no subtype")
    blocks = {k: c for k, _, c in children}
    tables = blocks.get("StringFileInfo", [])
    equal([k for k, _, _ in tables], ["040904E4"], "version: one string table, U.S. English, 1252")
    if tables:
        equal([(k, v) for k, v, _ in tables[0][2]],
              [("FileDescription", "Zandrel"), ("FileVersion", "1.1.0.0"),
               ("ProductName", "Zandrel"), ("ProductVersion", "1.0.0.0")],
              "version: the strings, in order")
    var = blocks.get("VarFileInfo", [])
    translation = [v for k, v, _ in var if k == "Translation"]
    equal([struct.unpack("<HH", v) for v in translation], [(0x0409, 0x04E4)],
          "version: translation 0x0409, 0x04E4")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    if shutil.which("wrestool") is None:
        print("resources: SKIPPED: no wrestool (icoutils)")
        sys.exit(SKIP)
    exe = os.path.abspath(sys.argv[1])
    check_manifest(exe)
    check_icon(exe)
    check_version(exe)
    print("resources of %s: %d checks passed, %d failed" % (os.path.basename(exe), passed, failed))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
