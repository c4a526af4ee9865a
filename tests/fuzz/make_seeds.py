#!/usr/bin/env python3
"""Writes the seed corpora in tests/fuzz/corpus/<target>/ from the cases of the unit
tables (run it again after adding cases; the fuzzers only read these files)."""
import hashlib
import json
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
KEY = "0rJua1Qkhq2)}4G4gS)W"  # the unit fixture's key: bytes 1..16 in Z85
ORIGIN = "https://app.example.test"

seeds = {}


def add(target, data):
    if isinstance(data, str):
        data = data.encode("utf-8", "surrogateescape")
    seeds.setdefault(target, []).append(data)


# ---- JSON values the bridge writes into pages (callback_script, page_scripts, args)
json_values = [
    '{"a":[1,2,"x"]}', '"hi"', "42", "null", "true", "[]", "{}", "-0", "1e308", "1e999",
    '{"__proto__":1}', '[{"a":{"__proto__":{"x":1}}}]', '{"\\u005f_proto__":1}', '"a\\u2028b"',
    '"it\'s"', '"a\\\\b"', '{\n"pad": "x"\r\n}', '"\\u0000"', '"\\ud800"', '[1,2,255]',
    '{"q":"it\'s","b":"a\\\\b"}', '"</script>"', '{"s":"' + "x" * 200 + '"}',
]
for v in json_values:
    add("callback_script", v)
    add("page_scripts", v + "\0main\0main")
    add("args", v)
for bad in ["", "{", "alert(1)", "1)+alert(1", "{} {}", "'x'"]:
    add("callback_script", bad)
add("page_scripts", '"x"\0it\'s\0a\\b')
add("page_scripts", '{"a":1}\0</script>\0\u2028')

# ---- argument payloads (args): the shapes the commands read
for p in [
    {"a": "text", "b": True, "x": 1.5}, {"a": 255, "b": -32768, "x": 4294967295},
    {"a": 256, "b": -32769, "x": 4294967296}, {"a": 18446744073709551615, "x": -9223372036854775808},
    {"directory": 7, "path": "a/b"}, {"directory": 24}, {"directory": 0}, {"directory": -1},
    {"a": "__CHANNEL__:7", "b": "__CHANNEL__:+7", "x": "__CHANNEL__:"}, {"a": "__CHANNEL__:-1"},
    {"a": None, "x": ["a", "b"]}, {"x": [1, "a"]}, {"a": [1, 2, 3], "b": [4294967296]},
]:
    add("args", json.dumps(p))
add("args", "\x01\x02not json: bytes payload")

# ---- ipc scheme requests: URL, headers, blank line, body
def request(url="ipc://localhost/plugin%3Apath%7Cjoin", headers=None, body='{"paths":["a","b"]}'):
    h = {
        "Content-Type": "application/json",
        "Velka-Invoke-Key": KEY,
        "Origin": ORIGIN,
        "Velka-Callback": "12",
        "Velka-Error": "13",
    }
    for k, v in (headers or {}).items():
        if v is None:
            h.pop(k, None)
        else:
            h[k] = v
    return url + "\n" + "".join(f"{k}: {v}\n" for k, v in h.items()) + "\n" + body


requests = [
    request(),
    request(body=""),
    request(headers={"Content-Type": None}, body="\x00\x01raw"),
    request(headers={"Content-Type": "application/octet-stream"}, body="bytes"),
    request(headers={"Content-Type": "text/html"}),
    request(headers={"Content-Type": "json"}),
    request(headers={"Content-Type": "application/json; charset=utf-8"}),
    request(headers={"Velka-Invoke-Key": None}),
    request(headers={"Velka-Invoke-Key": "caf\xe9"}),
    request(headers={"Velka-Invoke-Key": "wrong-key-wrong-key-"}),
    request(headers={"Origin": None}),
    request(headers={"Origin": "null"}),
    request(headers={"Origin": "https://evil.example"}),
    request(headers={"Velka-Callback": "12a"}),
    request(headers={"Velka-Callback": "4294967296"}),
    request(headers={"Velka-Callback": "+7"}),
    request(headers={"Velka-Error": "-1"}),
    request(body='{"a":'),
    request(body='{"x":1,"x":2}'),
    request(url="ipc://localhost/plugin:window%7Ctitle%7Cx?query"),
    request(url="ipc://localhost/a%zz%2"),
    request(url="ipc://localhost/%C3%28%FF"),
    request(url="ipc://localhost/plugin%3Apath%7Cnormalize", body='{"path":"a/./b/../c/"}'),
    request(url="ipc://localhost/plugin%3Apath%7Cresolve", body='{"paths":["..","/x","y"]}'),
    request(url="ipc://localhost/plugin%3Apath%7Cbasename", body='{"path":"/a/b.txt","ext":".txt"}'),
    request(url="ipc://localhost/plugin%3Apath%7Cextname", body='{"path":"a\\u00ff.t\\u00e9"}'),
    request(url="ipc://localhost/plugin%3Apath%7Cresolve_directory", body='{"directory":11,"path":"../../etc"}'),
    request(url="ipc://localhost/plugin%3Apath%7Cresolve_directory", body='{"directory":99}'),
    request(url="ipc://localhost/plugin%3Apath%7Cjoin", body='{"paths":"nope"}'),
    request(url="ipc://localhost/plugin%3A__VELKA_CHANNEL__%7Cfetch", headers={"Velka-Channel-Id": "0"}),
    request(url="ipc://localhost/plugin%3A__VELKA_CHANNEL__%7Cfetch"),
    request(url="ipc://localhost/plugin%3Atray%7Cnew"),
    request(url="ipc://localhost/greet"),
    request(url="ipc://localhost/plugin%3Awindow"),
]
for r in requests:
    add("ipc_request", r)
    add("bridge", "\x00" + r)

# ---- fallback messages
def message(**fields):
    m = {"cmd": "plugin:path|join", "callback": 7, "error": 8, "payload": {"paths": ["a", "b"]},
         "__VELKA_INVOKE_KEY__": KEY}
    for k, v in fields.items():
        if v is None:
            m.pop(k, None)
        else:
            m[k] = v
    return json.dumps(m)


messages = [
    message(),
    message(options={"headers": {"X-One": "1", "Velka-Channel-Id": "4"}, "customProtocolIpcBlocked": True}),
    message(options=None),
    message(__VELKA_INVOKE_KEY__=None),
    message(__VELKA_INVOKE_KEY__="wrong"),
    message(cmd=None),
    message(callback="1"),
    message(callback=4294967296),
    message(options={"headers": {"Bad Name": "v"}}),
    message(options={"headers": {"X-A": "a\nb"}}),
    message(options={"headers": {"": "v"}}),
    message(options={"headers": {"X-A": 1}}),
    message(cmd="plugin:path|normalize", payload={"path": "a/../.."}),
    message(cmd="plugin:path|resolve_directory", payload={"directory": 11, "path": "/etc/passwd"}),
    message(cmd="plugin:__VELKA_CHANNEL__|fetch", options={"headers": {"Velka-Channel-Id": "0"}}),
    message(cmd="plugin:window|set_title"),
    message(payload={"paths": ["x" * 9000]}),
    message(payload={"x": 1, "x": 2}),
    '{"cmd":"c","cmd":"d","callback":1,"error":2,"payload":null,"__VELKA_INVOKE_KEY__":"k"}',
    '{"cmd":"c","callback":1,"error":2,"payload":null,"options":{"headers":{},"headers":{}},"__VELKA_INVOKE_KEY__":"k"}',
    "[1]", '{"cmd":', message() + "x", "",
]
for m in messages:
    add("fallback_message", m)
    add("bridge", "\x01" + m)

# ---- accelerators and mnemonic texts
for a in ["Ctrl+Shift+T", "ctrl + shift + t", "CmdOrCtrl+Shift+KeyT", "  Shift + Alt + K  ",
          "\u00a0Ctrl +\tK\u2003", "Option+X", "CommandOrCtrl+A", "Cmd+A", "Super+A", "Ctrl+Control+Shift+A",
          "Ctrl+Alt+Shift+Super+Z", "F24", "f12", "Ctrl+Digit9", "Ctrl+`", "Ctrl+\\", "Ctrl+BracketRight",
          "Ctrl+Space", "Num0", "NumpadAdd", "NumPlus", "AudioVolumeUp", "Esc", "PrintScreen", "", "   ",
          "Foo+K", "Ctrl+", "+K", "Ctrl++", "Ctrl+K+J", "\xff+K", "Save && E&xit", "a_b&&c&", "\u00e9&\u00e9"]:
    add("accelerator", a)

# ---- path operations: elements separated by NUL
for parts in [["a/./b/../c/"], [".."], ["../a"], [""], ["/"], ["a//"], ["."], ["/a/../.."], ["a\\/b"],
              ["a/../"], ["a", "b"], ["a", "/b"], ["a", "../b"], ["", "a", ""], ["/", "a"],
              ["/a/b.txt", ".txt"], [".bashrc"], ["a.b.c"], ["a\xff.t\xc3(x"], ["\xc3\xa9t\xc3\xa9"],
              ["a\xed\xa0\x80"], ["..", "..", "/x", "..", "y"]]:
    add("path_ops", "\0".join(parts))

# ---- standard directories: environment lines, NUL, user-dirs.dirs text, NUL, page path
user_dirs = [
    'XDG_MUSIC_DIR="$HOME/Music"', ' \tXDG_MUSIC_DIR \t= \t"$HOME/Music" \t', 'XDG_MUSIC_DIR="/srv/music"',
    'XDG_MUSIC_DIR="$HOME/a\\"b\\\\c\\$d"', 'XDG_MUSIC_DIR="$HOME/"', 'XDG_MUSIC_DIR="Music"',
    'XDG_DOWNLOAD_DIR="$HOME/../../etc"', 'XDG_DESKTOP_DIR="\\', 'XDG_TEMPLATES_DIR="$HOME\\"',
    'XDG_VIDEOS_DIR="/v"\nXDG_MUSIC_DIR="/first"\nXDG_MUSIC_DIR="/second"\n',
]
envs = [
    "HOME=/home/u", "HOME=", "HOME=relative/home", "HOME=/", "ACCOUNT_HOME=/from/passwd",
    "HOME=/h\nXDG_CONFIG_HOME=relative\nXDG_DATA_HOME=/d\nXDG_CACHE_HOME=\nXDG_RUNTIME_DIR=/run/u",
    "HOME=/h\nTMPDIR=tmp\nXDG_DATA_HOME=/d/../..", "APPDIR=/mnt/app\nHOME=/h", "APPDIR=relative\nHOME=/h",
    "HOME=/h/\xff\xfe",
]
paths = ["a/../../b", "/etc/passwd", "..", "../../..", "", "a\\..\\b", "./x/./../y"]
for i, env in enumerate(envs):
    add("standard_dirs", env + "\0" + user_dirs[i % len(user_dirs)] + "\0" + paths[i % len(paths)])


# ---- D-Bus messages from the settings portal (theme_portal): marshalled by hand,
# little-endian, as libdbus would send them.


def pad(buf, n):
    return buf + b"\0" * ((-len(buf)) % n)


def dbus_string(s, sig=False):
    b = s.encode()
    return (struct.pack("<B", len(b)) if sig else struct.pack("<I", len(b))) + b + b"\0"


def marshal(msg_type, fields, signature, body):
    # fields: list of (code, type char, value)
    arr = b""
    for code, t, value in fields:
        arr = pad(arr, 8)
        arr += struct.pack("<B", code) + dbus_string(t, sig=True)
        if t in "os":
            arr = pad(arr, 4) + dbus_string(value)
        elif t == "g":
            arr += dbus_string(value, sig=True)
        elif t == "u":
            arr = pad(arr, 4) + struct.pack("<I", value)
    head = struct.pack("<cBBBII", b"l", msg_type, 0, 1, len(body), 1)
    head += struct.pack("<I", len(arr)) + arr
    head = pad(head, 8)
    return head + body


def variant(sig, payload):
    return dbus_string(sig, sig=True) + payload


def u32_variant_in_variant(v):
    # v(v(u)): outer signature "v", inner "u", then the value aligned to 4
    inner = variant("u", b"")
    body = variant("v", inner)
    body = pad(body, 4) + struct.pack("<I", v)
    return body


def signal_body(ns, key, v, sig="u"):
    b = dbus_string(ns)
    b = pad(b, 4) + dbus_string(key)
    b += variant(sig, b"")
    b = pad(b, 4) + struct.pack("<I", v)
    return b


for v in (0, 1, 2, 4294967295):
    add("theme_portal", marshal(2, [(5, "u", 7), (8, "g", "v")], "v", u32_variant_in_variant(v)))
    add("theme_portal", marshal(4, [(1, "o", "/org/freedesktop/portal/desktop"),
                                    (2, "s", "org.freedesktop.portal.Settings"),
                                    (3, "s", "SettingChanged"), (8, "g", "ssv")], "ssv",
                                signal_body("org.freedesktop.appearance", "color-scheme", v)))
add("theme_portal", marshal(4, [(1, "o", "/org/freedesktop/portal/desktop"),
                                (2, "s", "org.freedesktop.portal.Settings"),
                                (3, "s", "SettingChanged"), (8, "g", "ssv")], "ssv",
                            signal_body("org.gnome.desktop.interface", "color-scheme", 1)))
add("theme_portal", marshal(3, [(4, "s", "org.freedesktop.portal.Error.NotFound"), (5, "u", 7), (8, "g", "s")], "s",
                            dbus_string("Requested setting not found")))

# ---- geometry: three raw doubles
for a, b, c in [(1.5, -2.5, 2.0), (2147483647.5, -2147483648.5, 1.0), (float("nan"), float("inf"), 3.0),
                (1e300, -1e300, 1e10), (0.5, -0.5, 1.0), (4294967295.4, 4294967295.6, 1.0)]:
    add("geometry", struct.pack("<ddd", a, b, c))

# ---- download names: suggested name, NUL, URL
for name, url in [("report.pdf", "https://h/report.pdf"), ("Ann\u00e9e 2026 (final).tar.gz", "https://h/a"),
                  ("../../.bashrc", "https://h/b"), ("/etc/passwd", "https://h/p"), ("..\\..\\evil.exe", "https://h/e"),
                  ("dir/", "https://h/"), (".", "https://h/"), ("x/..", "https://h/"), ("", "https://h/"),
                  (".\n.", "https://h/"), ("a\x01b.txt", "https://h/"), ("a" * 300, "https://h/"),
                  ("\u00e9" * 200, "https://h/"), ("plain,hello", "data:text/plain,hello"),
                  ("png,iVBOR.png", "data:image/png;base64,iVBOR"), ("PLAIN,x", "DATA:Text/Plain,x"),
                  ("a.", "https://h/a"), (".bashrc", "https://h/b"), ("x." + "e" * 300, "https://h/")]:
    add("download_name", name + "\0" + url)

# ---- JSON literals of a unit table (the raw strings R"(...)" in its test file)
def unit_json_literals(test_file):
    import re
    with open(os.path.join(HERE, "..", "unit", test_file), encoding="utf-8") as f:
        text = f.read()
    return re.findall(r'R"\((.*?)\)"', text, re.S)


# ---- event names and delivery targets: name, NUL, target JSON, NUL, target JSON
names = ["", "ready", "Ready2Go", "velka://resize", "a-b/c:d_e", "\u03b1\u03b2\u03b3", "\u4e8b\u4ef6", "x\u00b2",
         "\u2160\u2161", "\u0663", "\u0915\u093f", "\u0345", "\u24d0", "a b", "a.b", "a*", "a'b", "a\\b", "a\nb",
         "\u0301", "\u2028", "\U0001F600", "\u00a0", "\uff0e"]
names = [n.encode() for n in names] + [b"\xff", b"\xce", b"\xc0\xaf", b"\xed\xa0\x80"]
targets = unit_json_literals("delivery_target_test.cpp") + ['{"kind":"Webview","label":"main"}']
for i, name in enumerate(names):
    a = targets[i % len(targets)]
    b = targets[(i * 7 + 3) % len(targets)]
    add("event", name + b"\0" + a.encode() + b"\0" + b.encode())

# ---- menu item descriptions, new-entry options, positions and image arguments
for literal in unit_json_literals("menu_payload_test.cpp") + unit_json_literals("image_arg_test.cpp"):
    add("menu", literal)
for extra in ['{"text": "S", "icon": "Folder", "items": [], "accelerator": 1}',
              '{"text": "A", "handler": "__CHANNEL__:7", "checked": false}',
              '{"item": {"About": {"name": "N", "icon": {"rgba": [1, 2, 3, 4], "width": 1, "height": 1}}}}',
              '7', '8', '[1, 2, 3]', '"Add"', '"icon.png"']:
    add("menu", extra)

# ---- an image's payload as text: the unit table's payloads, read in one pass
import re as _re
with open(os.path.join(HERE, "..", "unit", "menu_group_test.cpp"), encoding="utf-8") as _f:
    _test = _f.read()
_table = _test[_test.index("AnImagesPayloadAsTextAnswersAsTheParsedPayloadDoes"):]
for literal in _re.findall(r'R"\((.*?)\)"', _table, _re.S):
    add("image_payload", literal)
for extra in ['{"rgba": [1, 2, 3, 4', '{"rgba": [1, 2], "width": 1, "height": 1} x', '',
              '{"rgba": [0, 0, 0, 0], "rgba": 5, "width": 1, "height": 1}']:
    add("image_payload", extra)

# ---- command table payloads: the arguments of its "mixed" line
good = {"a": "text", "b": 7, "c": [1, -2, 32767], "event": "ready", "target": {"kind": "Any"}, "x": 1.5}
for change in [{}, {"b": None}, {"directory": 11}, {"handler": "__CHANNEL__:5"}, {"c": [32768]},
               {"event": "a b"}, {"target": {"kind": "Window"}}, {"b": -1}, {"directory": 99},
               {"handler": "__CHANNEL__:-1", "x": "1"}, {"x": 1e308}, {"a": 5, "b": "x"}, {"a": "it's \u2028"}]:
    p = dict(good)
    p.update(change)
    add("command_table", json.dumps(p))
for v in ["{}", "[]", "null", '{"a": "e"}']:
    add("command_table", v)
add("command_table", "\x00bytes")

# ---- the application's scheme: table keys one a line, NUL, the request URL
asset_keys = "index.html\nabout.html\ndocs/index.html\napp.js\na b\n\u00e9t\u00e9\nimage.svg"
for url in ["velka://localhost", "velka://localhost/", "velka://localhost/?x=1", "velka://localhost/app.js#top",
            "velka://localhost/a%20b?q#f", "velka://other/app.js", "https://localhost/app.js",
            "velka://localhostile/x", "velka://localhost/about", "velka://localhost/docs/",
            "velka://localhost/%C3%A9t%C3%A9", "velka://localhost/missing", "velka://localhost/%FF",
            "velka://localhost/100%", "velka://localhost//x", "velka://localhost/index.html%00.js",
            "velka://localhost/image.svg", "velka://localhost:8080/../../etc/passwd"]:
    add("asset_scheme", asset_keys + "\0" + url)
add("asset_scheme", "\0velka://localhost/app.js")

out_root = os.path.join(HERE, "corpus")
for target, items in seeds.items():
    d = os.path.join(out_root, target)
    os.makedirs(d, exist_ok=True)
    for data in items:
        with open(os.path.join(d, hashlib.sha1(data).hexdigest()), "wb") as f:
            f.write(data)
print(" ".join(f"{t}:{len(v)}" for t, v in sorted(seeds.items())), file=sys.stderr)
