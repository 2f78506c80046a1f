#!/usr/bin/env python3
"""The fetch calls through the real program: sample data switched on with
the settings call, a week fetched from three services, the job polled to its
end, Stop, and the refusals.

Usage: fetch_process_test.py PATH_TO_MURMURO
"""
import json
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from murmuro_process import MurmuroProcess  # noqa: E402

BINARY = None

WEEK = {"sources": ["Bee", "Fieldy", "Pocket"], "from": "2025-03-03", "to": "2025-03-09"}

SORTED_WEEK = [
    "sample:demo-Bee-0", "sample:demo-Pocket-0", "sample:bee-daily", "sample:demo-Fieldy-1",
    "sample:demo-Bee-2", "sample:demo-Pocket-2", "sample:demo-Fieldy-3", "sample:demo-Bee-4",
    "sample:demo-Pocket-4", "sample:demo-Fieldy-5", "sample:demo-Bee-6", "sample:demo-Pocket-6",
]


def reply_bytes(value):
    """The reply text the program writes for `value`: compact JSON, members
    in the order given, other scripts as themselves, and "<", ">", "&",
    U+2028 and U+2029 as \\u escapes."""
    text = json.dumps(value, ensure_ascii=False, separators=(",", ":"))
    for ch in "<>&\u2028\u2029":
        text = text.replace(ch, "\\u%04x" % ord(ch))
    return text + "\n"


class FetchThroughTheProgram(unittest.TestCase):
    def setUp(self):
        # UTC, so that the sample times read the same on every machine.
        self.app = MurmuroProcess(BINARY, env={"TZ": "UTC"}).start()
        self.addCleanup(self.app.stop)

    def api(self, path, body=None):
        status, reply = self.app.post(path, body)
        self.assertEqual(status, 200, (path, reply))
        return reply

    def job_text(self):
        status, _, data = self.app.request("POST", "/api/job", "{}")
        self.assertEqual(status, 200)
        return data.decode("utf-8")

    def wait_for_job(self):
        """Polls the job call as the page does until the job has ended;
        returns the last reply's text."""
        limit = time.monotonic() + 60
        while time.monotonic() < limit:
            text = self.job_text()
            if not json.loads(text)["running"]:
                return text
            time.sleep(0.05)
        self.fail("the job did not end")

    def switch_on_sample_data(self):
        reply = self.api("/api/settings", {"sampleData": True, "beeConversations": True})
        self.assertTrue(reply["settings"]["sampleData"], reply)

    def test_sample_week_from_three_services(self):
        self.assertEqual(self.job_text(), '{"items":[],"running":false}\n')
        self.switch_on_sample_data()
        self.assertEqual(self.api("/api/fetch", WEEK), {"ok": True})
        text = self.wait_for_job()
        self.assertTrue(text.startswith(
            '{"arrived":3,"items":[{"key":"sample:demo-Bee-0","source":"Bee","kind":"Conversation",'
            '"id":"demo-Bee-0","title":"Weekly team catch-up","start":"2025-03-03T09:15:00Z",'
            '"end":"2025-03-03T09:40:00Z",'), text[:300])
        self.assertTrue(text.endswith('],"problems":null,"progress":"","running":false,"sources":['
                                      '{"name":"Bee","state":"done"},{"name":"Fieldy","state":"done"},'
                                      '{"name":"Pocket","state":"done"}]}\n'),
                        text[-200:])
        job = json.loads(text)
        self.assertEqual(text, reply_bytes(job))
        self.assertEqual([item["key"] for item in job["items"]], SORTED_WEEK)
        daily = job["items"][2]
        self.assertEqual(daily["title"], "Bee daily summary for Mon 3 Mar 2025")
        self.assertNotIn("end", daily)
        self.assertNotIn("actionItems", daily)

        self.assertEqual(self.api("/api/test", {"source": "Pocket"}),
                         {"message": "Sample data is switched on, so no real connection is needed.",
                          "ok": True})

    def test_thousands_of_items_in_one_reply(self):
        """A reply of megabytes in thousands of pieces arrives whole,
        byte for byte."""
        self.switch_on_sample_data()
        ten_years = {"sources": ["Bee", "Fieldy", "Pocket"] * 100,
                     "from": "2015-01-01", "to": "2024-12-31"}
        self.assertEqual(self.api("/api/fetch", ten_years), {"ok": True})
        text = self.wait_for_job()
        job = json.loads(text)
        self.assertEqual(len(job["items"]), 100 * (13 + 12 + 12))
        self.assertGreater(len(text), 1024 * 1024)
        self.assertEqual(text, reply_bytes(job))

    def test_stop(self):
        self.switch_on_sample_data()
        self.assertEqual(self.api("/api/fetch", WEEK), {"ok": True})
        self.assertEqual(self.api("/api/cancel"), {"ok": True})
        job = json.loads(self.wait_for_job())
        # Sample sources finish at once, so Stop may come after the end and
        # then changes nothing. Either way the week is whole.
        self.assertIn(job["problems"], (None, ["Stopped."]))
        self.assertEqual(job["progress"], "")
        self.assertEqual([item["key"] for item in job["items"]], SORTED_WEEK)
        self.assertEqual(self.api("/api/cancel"), {"ok": True})

    def test_refusals_start_nothing(self):
        self.assertEqual(self.api("/api/fetch", {"sources": ["Fieldy"], "from": "2025-03-03",
                                                 "to": "2025-03-03"}),
                         {"error": "Add your Fieldy API key in Settings first."})
        self.assertEqual(self.api("/api/fetch", {"sources": ["Bee"], "from": "2025-02-30",
                                                 "to": "2025-03-03"}),
                         {"error": "Pick a start date."})
        self.assertEqual(self.api("/api/fetch", "not json"), {"error": "Pick a start date."})
        self.assertEqual(self.api("/api/test", {"source": "Fieldy"}),
                         {"message": "Add your Fieldy API key in Settings first.", "ok": False})
        status, _, _ = self.app.request("POST", "/api/fetch", json.dumps(WEEK), token="0" * 48)
        self.assertEqual(status, 403)
        self.assertEqual(self.job_text(), '{"items":[],"running":false}\n')

    def test_connection_test_of_a_service_out_of_reach_says_so(self):
        # The build's Fieldy address does not resolve here: the test gives up
        # after two tries with the sentence, not after 45 s with a deadline.
        self.api("/api/settings", {"newFieldyKey": "fy_live_abcdefgh1234", "fieldyEnabled": True})
        self.assertEqual(self.api("/api/test", {"source": "Fieldy"}),
                         {"message": "Couldn't reach Fieldy. Check your internet connection and try again.",
                          "ok": False})


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    unittest.main()
