"""Front matter loaded by a YAML parser gives back every value it was made
from: hostile titles, ids and action items, the cleaned tags, a daily
file's conversations.

Usage: front_matter_yaml_check.py PATH_TO_FRONT_MATTER_FIXTURES
"""

import json
import subprocess
import sys
import unittest

import yaml  # Debian's python3-yaml

FIXTURES = None


class FrontMatterYaml(unittest.TestCase):
    def test_each_block_loads_as_its_values(self):
        out = subprocess.run([FIXTURES], check=True, capture_output=True, timeout=60).stdout
        cases = json.loads(out)
        self.assertGreater(len(cases), 20)
        for case in cases:
            with self.subTest(yaml=case["yaml"]):
                # The C loader where present: the stricter of the two about
                # characters a stream may hold.
                loader = getattr(yaml, "CSafeLoader", yaml.SafeLoader)
                self.assertEqual(yaml.load(case["yaml"], Loader=loader), case["want"])
                self.assertEqual(list(yaml.safe_load(case["yaml"])), list(case["want"]), "key order")


if __name__ == "__main__":
    FIXTURES = sys.argv.pop(1)
    unittest.main(verbosity=2)
