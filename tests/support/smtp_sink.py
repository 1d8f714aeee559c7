#!/usr/bin/python3
"""An SMTP sink on 127.0.0.1 for the mail tests: saves each message it accepts as N.eml in FOLDER.

Usage: smtp_sink.py FOLDER [refuse]. Binds an ephemeral port and prints it on its first line; with "refuse" it
answers every message with 554. Stops when its standard input closes."""
import asyncio
import os
import sys

from aiosmtpd.smtp import SMTP


class Saver:
    def __init__(self, folder, refuse):
        self.folder = folder
        self.refuse = refuse
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        if self.refuse:
            return "554 Message refused"
        self.count += 1
        with open(os.path.join(self.folder, "%d.eml" % self.count), "wb") as f:
            f.write(envelope.original_content or envelope.content)
        with open(os.path.join(self.folder, "%d.rcpt" % self.count), "w") as f:
            f.write("\n".join(envelope.rcpt_tos))
        return "250 OK"


async def main():
    folder = sys.argv[1]
    handler = Saver(folder, len(sys.argv) > 2 and sys.argv[2] == "refuse")
    loop = asyncio.get_running_loop()
    server = await loop.create_server(lambda: SMTP(handler, data_size_limit=None), "127.0.0.1", 0)
    print(server.sockets[0].getsockname()[1], flush=True)
    await loop.run_in_executor(None, sys.stdin.read)
    server.close()


asyncio.run(main())
