# SPDX-License-Identifier: MIT
# Copyright (c) The Vexmora authors
#
# check_nautilus_extension.py EXTENSION: the Nautilus extension
# against stand-ins for nautilus-python's modules (which this system need not
# have): it offers "Convert to HD Photo" only when every selected file is a
# local TIFF or BMP image, and its item runs the action program on their
# paths. Exit status 0 when every check passed.

import pathlib
import sys
import types

extension = pathlib.Path(sys.argv[1])


class MenuItem:
    def __init__(self, **properties):
        self.properties = properties
        self.handlers = []

    def connect(self, signal, handler, *data):
        self.handlers.append((signal, handler, data))

    def activate(self):
        for signal, handler, data in self.handlers:
            if signal == "activate":
                handler(self, *data)


repository = types.ModuleType("gi.repository")
repository.GObject = types.SimpleNamespace(GObject=type("GObject", (), {}))
repository.Nautilus = types.SimpleNamespace(MenuProvider=type("MenuProvider", (), {}), MenuItem=MenuItem)
gi = types.ModuleType("gi")
gi.repository = repository
sys.modules.update({"gi": gi, "gi.repository": repository})

source = extension.read_text().replace("@VEXMORA_ACTION_PROGRAM@", "/usr/libexec/vexmora/convert-to-hd-photo")
module = types.ModuleType("extension")
exec(compile(source, str(extension), "exec"), module.__dict__)
# The programs it would start, written down instead.
started = []
module.subprocess = types.SimpleNamespace(
    DEVNULL=-3, Popen=lambda command, **options: started.append((command, options)))


class File:
    def __init__(self, path, mime, scheme="file"):
        self.path, self.mime, self.scheme = path, mime, scheme

    def get_uri_scheme(self):
        return self.scheme

    def get_mime_type(self):
        return self.mime

    def get_location(self):
        return types.SimpleNamespace(get_path=lambda: self.path)


tiff = File("/photos/a b.tif", "image/tiff")
bmp = File("/photos/-c.bmp", "image/bmp")
cases = [
    ("a TIFF and a BMP", [tiff, bmp], True),
    ("a BMP by its older name", [File("/x/d.bmp", "image/x-ms-bmp")], True),
    ("a PNG among them", [tiff, File("/photos/e.png", "image/png")], False),
    ("an HD Photo", [File("/photos/f.jxr", "image/vnd.ms-photo")], False),
    ("a TIFF on a remote share", [File(None, "image/tiff", scheme="sftp")], False),
    ("nothing", [], False),
]
failures = 0
provider = module.ConvertToHdPhoto()
for name, files, offered in cases:
    for arguments in ((files,), ("window", files)):  # Nautilus 43, and older
        items = provider.get_file_items(*arguments)
        if bool(items) != offered:
            print(f"FAILED: {name}: offered {bool(items)}, not {offered}")
            failures += 1
        elif items and items[0].properties.get("label") != "Convert to HD Photo":
            print(f"FAILED: {name}: the item is labelled {items[0].properties.get('label')}")
            failures += 1

# The item starts the program on the paths as they are, names that look
# like options included, and does not wait for it.
provider.get_file_items([tiff, bmp])[0].activate()
expected = ["/usr/libexec/vexmora/convert-to-hd-photo", "/photos/a b.tif", "/photos/-c.bmp"]
if [command for command, _ in started] != [expected]:
    print(f"FAILED: started {started}")
    failures += 1
elif not started[0][1].get("start_new_session"):
    print("FAILED: the program would end with Nautilus")
    failures += 1

print("every check passed" if failures == 0 else f"{failures} checks failed")
sys.exit(1 if failures else 0)
