# A small FTP server for the uploader's tests: one user with a writable home, on an ephemeral loopback port
# (printed on the first line). --cut-after N closes the data connection of a STOR or APPE once N bytes of it have
# arrived, for the first --cuts uploads (-1: every upload). Logins and uploads are appended to --log.
import argparse

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.servers import FTPServer

ap = argparse.ArgumentParser()
ap.add_argument("--root", required=True)
ap.add_argument("--user", default="rec")
ap.add_argument("--password", default="secret")
ap.add_argument("--cut-after", type=int, default=0)
ap.add_argument("--cuts", type=int, default=0)
ap.add_argument("--log", default="")
args = ap.parse_args()


def note(line):
    if args.log:
        with open(args.log, "a") as f:
            f.write(line + "\n")


class CuttingDTP(DTPHandler):
    cuts_left = args.cuts

    def handle_read(self):
        super().handle_read()
        if (self.receive and CuttingDTP.cuts_left != 0 and not self._closed
                and self.get_transmitted_bytes() >= args.cut_after):
            if CuttingDTP.cuts_left > 0:
                CuttingDTP.cuts_left -= 1
            note("cut")
            control = self.cmd_channel
            self.close()
            control.close()

    handle_read_event = handle_read


class Handler(FTPHandler):
    dtp_handler = CuttingDTP

    def on_login(self, username):
        note("login " + username)

    def on_login_failed(self, username, password):
        note("login-failed " + username)

    def ftp_STOR(self, file, mode="w"):
        note("store " + mode)
        return super().ftp_STOR(file, mode)


authorizer = DummyAuthorizer()
authorizer.add_user(args.user, args.password, args.root, perm="elradfmwMT")
Handler.authorizer = authorizer
Handler.passive_ports = None
server = FTPServer(("127.0.0.1", 0), Handler)
print(server.socket.getsockname()[1], flush=True)
server.serve_forever()
