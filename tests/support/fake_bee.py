"""A fake Bee helper over a real socket, for the whole-program tests.

    fake = FakeBee(["Planning", "Budget"])
    settings = {"beeEnabled": True, "beeMode": "helper", "beeHelperURL": fake.url, ...}
    ...
    fake.close()

/v1/me answers; /v1/conversations lists one conversation per title (ids
`prefix` + index), a minute apart from 09:00 UTC on 2025-03-04, each an hour
long, with the summary `summary(title)`; /v1/daily fails with 403. The
titles may change between requests. Standard library only.
"""

import datetime
import http.server
import json
import threading

FIRST_START = datetime.datetime(2025, 3, 4, 9, 0, tzinfo=datetime.timezone.utc)


def _utc(t):
    return t.strftime("%Y-%m-%dT%H:%M:%SZ")


class FakeBee:
    def __init__(self, titles, prefix="c", summary=lambda title: "Talked about " + title):
        self.titles = list(titles)
        self.prefix = prefix
        self.summary = summary
        self.first_start = FIRST_START  # of the first conversation; may be changed
        fake = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                path = self.path.split("?")[0]
                if path == "/v1/daily":
                    return self.reply(403, {"error": "no"})
                body = {}
                if path == "/v1/conversations":
                    body = {"conversations": [fake.conversation(i, t) for i, t in enumerate(fake.titles)]}
                self.reply(200, body)

            def reply(self, status, body):
                data = json.dumps(body).encode()
                self.send_response(status)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}"

    def conversation(self, i, title):
        start = self.first_start + datetime.timedelta(minutes=i)
        return {"id": f"{self.prefix}{i}", "title": title, "summary": self.summary(title),
                "start_time": _utc(start), "end_time": _utc(start + datetime.timedelta(hours=1)),
                "state": "completed"}

    def close(self):
        self.server.shutdown()
        self.server.server_close()
