#!/usr/bin/python3
"""Joins message/partial mails (RFC 2046) with Python's email package and
writes the decoded attachment of the joined message.

usage: reassemble.py OUTFILE MSG...   (exit 0 when joined and written)
"""
import email
import email.parser
import email.policy
import sys


def main():
    out = sys.argv[1]
    parts = {}
    ident = None
    total = None
    for path in sys.argv[2:]:
        with open(path, "rb") as f:
            raw = f.read()
        # The outer header is parsed by the email package; the body of each
        # piece is the next slice of the enclosed message, taken as it is.
        sep = raw.find(b"\r\n\r\n")
        head, body = raw[:sep + 2], raw[sep + 4:]
        msg = email.parser.BytesHeaderParser(policy=email.policy.compat32).parsebytes(head)
        if msg.get_content_type() != "message/partial":
            print("not message/partial:", path, msg.get_content_type())
            return 2
        params = dict(msg.get_params()[1:])
        if ident is None:
            ident = params["id"]
        if params["id"] != ident:
            print("id differs:", params["id"], ident)
            return 2
        if "total" in params:
            total = int(params["total"])
        parts[int(params["number"])] = body
    if total is None or sorted(parts) != list(range(1, total + 1)):
        print("pieces missing:", sorted(parts), total)
        return 2
    inner = email.message_from_bytes(b"".join(parts[n] for n in range(1, total + 1)),
                                     policy=email.policy.compat32)
    for part in inner.walk():
        if part.get_filename():
            with open(out, "wb") as f:
                f.write(part.get_payload(decode=True))
            print("joined", total, "pieces; attachment", part.get_filename(),
                  "subject", inner.get("Subject"))
            return 0
    print("no attachment in the joined message")
    return 2


if __name__ == "__main__":
    sys.exit(main())
