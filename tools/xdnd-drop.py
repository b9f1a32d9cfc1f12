#!/usr/bin/python3
# A drag source for the window smoke tests: drops files on a window over X drag and drop (XDND),
# as a file manager does. It owns the XdndSelection and offers text/uri-list and text/plain, finds
# the top-level window with XdndAware at or above WINDOW (checking the version it takes), moves the
# pointer to X,Y of WINDOW and sends XdndEnter (the version both take, with the types), then
# XdndPosition there; once XdndStatus accepts, it sends XdndDrop, answers the window's
# SelectionRequest with one `file:///path` line (percent-encoded, ended by CRLF) for each file and
# waits for XdndFinished. Each wait ends after TIMEOUT seconds (10 unless given) with a message
# that names the step, and the script exits with status 1; a window that refuses the drop or a
# missing file is status 1 too, a malformed command line status 2.
# Usage: tools/xdnd-drop.py [--timeout SECONDS] WINDOW X Y FILE...   (WINDOW: an id, as xdotool
# prints it)
import os
import select
import sys
import time
import urllib.parse

from Xlib import X, Xatom, display, error
from Xlib.protocol import event

VERSION = 5  # the newest version of the protocol this source speaks


def die(message, status=1):
    print("xdnd-drop: " + message, file=sys.stderr)
    sys.exit(status)


def usage():
    die("usage: xdnd-drop.py [--timeout SECONDS] WINDOW X Y FILE...", 2)


def parse_args(argv):
    timeout = 10.0
    if len(argv) >= 2 and argv[0] == "--timeout":
        try:
            timeout = float(argv[1])
        except ValueError:
            usage()
        argv = argv[2:]
    if len(argv) < 4:
        usage()
    try:
        window, x, y = int(argv[0], 0), int(argv[1]), int(argv[2])
    except ValueError:
        usage()
    return timeout, window, x, y, argv[3:]


def uri_list(files):
    lines = []
    for name in files:
        path = os.path.abspath(name)
        if not os.path.exists(path):
            die("no such file: " + name)
        lines.append("file://" + urllib.parse.quote(path, safe="/") + "\r\n")
    return "".join(lines).encode()


def aware_window(dpy, window):
    """The top-level window with XdndAware at or above window, and the version it takes."""
    aware = dpy.intern_atom("XdndAware")
    root = dpy.screen().root
    w = dpy.create_resource_object("window", window)
    while True:
        try:
            prop = w.get_full_property(aware, Xatom.ATOM)
            parent = w.query_tree().parent
        except error.XError:
            die("no window 0x%x" % window)
        if prop is not None and len(prop.value) > 0:
            return w, int(prop.value[0])
        if w.id == root.id or not hasattr(parent, "id") or parent.id in (X.NONE, root.id):
            die("window 0x%x and its top-level window have no XdndAware: they take no drops"
                % window)
        w = parent


class Drag:
    def __init__(self, dpy, timeout):
        self.dpy = dpy
        self.timeout = timeout
        self.atom = dpy.intern_atom
        root = dpy.screen().root
        # The source window: never mapped, it owns the selection and receives the target's answers.
        self.source = root.create_window(-10, -10, 1, 1, 0, X.CopyFromParent, X.InputOutput,
                                         X.CopyFromParent, event_mask=X.PropertyChangeMask)
        self.types = [self.atom("text/uri-list"), self.atom("text/plain")]
        self.source.change_property(self.atom("XdndTypeList"), Xatom.ATOM, 32, self.types)
        self.time = self.server_time()

    def server_time(self):
        # A real timestamp: that of the PropertyNotify of a property written now.
        self.source.change_property(self.atom("_XDND_DROP_TIME"), Xatom.STRING, 8, b"")
        stamp = self.atom("_XDND_DROP_TIME")
        e = self.wait("the server's timestamp",
                      lambda e: e.type == X.PropertyNotify and e.atom == stamp)
        return e.time

    def send(self, target, name, data):
        data = (list(data) + [0] * 5)[:5]
        ev = event.ClientMessage(window=target, client_type=self.atom(name), data=(32, data))
        target.send_event(ev, event_mask=X.NoEventMask, propagate=False)
        self.dpy.flush()

    def wait(self, step, wanted, answer_selection=None):
        """The first event that wanted accepts, answering selection requests on the way."""
        end = time.monotonic() + self.timeout
        while True:
            while self.dpy.pending_events():
                e = self.dpy.next_event()
                if e.type == X.SelectionRequest and answer_selection is not None:
                    answer_selection(e)
                if wanted(e):
                    return e
            left = end - time.monotonic()
            if left <= 0:
                die("timed out after %g s waiting for %s" % (self.timeout, step))
            select.select([self.dpy.fileno()], [], [], left)

    def client_message(self, name):
        return lambda e: (e.type == X.ClientMessage and e.window.id == self.source.id and
                          e.client_type == self.atom(name))

    def drop(self, window, x, y, payload):
        target, target_version = aware_window(self.dpy, window)
        if target_version < 3:
            die("window 0x%x takes XDND version %d, older than 3" % (target.id, target_version))
        version = min(VERSION, target_version)
        selection = self.atom("XdndSelection")
        self.source.set_selection_owner(selection, self.time)
        if self.dpy.get_selection_owner(selection).id != self.source.id:
            die("could not own the XdndSelection")

        root = self.dpy.screen().root
        at = self.dpy.create_resource_object("window", window).translate_coords(root, x, y)
        root_x, root_y = at.x, at.y
        # The pointer is where a drag is released, as with a file manager.
        root.warp_pointer(root_x, root_y)
        self.dpy.sync()

        src = self.source.id
        # Bit 0 of the second field says whether there are more than three types (in XdndTypeList).
        self.send(target, "XdndEnter", [src, (version << 24) | (len(self.types) > 3)] + self.types)
        self.send(target, "XdndPosition",
                  [src, 0, (root_x << 16) | root_y, self.time, self.atom("XdndActionCopy")])
        status = self.wait("XdndStatus from window 0x%x" % target.id,
                           self.client_message("XdndStatus"))
        if not status.data[1][1] & 1:
            self.send(target, "XdndLeave", [src])
            die("window 0x%x refused the drop at %d,%d" % (target.id, x, y))

        served = []

        def answer(e):
            if e.selection != selection:
                return
            prop = e.property if e.property != X.NONE else e.target
            if e.target in self.types:
                e.requestor.change_property(prop, e.target, 8, payload)
                served.append(self.dpy.get_atom_name(e.target))
            elif e.target == self.atom("TARGETS"):
                e.requestor.change_property(prop, Xatom.ATOM, 32,
                                            self.types + [self.atom("TARGETS")])
            else:
                prop = X.NONE
            notify = event.SelectionNotify(time=e.time, requestor=e.requestor,
                                           selection=e.selection, target=e.target, property=prop)
            e.requestor.send_event(notify, event_mask=X.NoEventMask, propagate=False)
            self.dpy.flush()

        self.send(target, "XdndDrop", [src, 0, self.time])
        finished = self.wait("XdndFinished from window 0x%x" % target.id,
                             self.client_message("XdndFinished"), answer)
        if not served:
            die("window 0x%x finished the drop without asking for the files" % target.id)
        # From version 5 bit 0 says whether the target took the data.
        if version >= 5 and not finished.data[1][1] & 1:
            die("window 0x%x says the drop failed" % target.id)


def main():
    timeout, window, x, y, files = parse_args(sys.argv[1:])
    payload = uri_list(files)
    try:
        dpy = display.Display()
    except Exception as e:  # python-xlib raises its own classes for a missing or refused display
        die("cannot open the display: %s" % e)
    Drag(dpy, timeout).drop(window, x, y, payload)


if __name__ == "__main__":
    main()
