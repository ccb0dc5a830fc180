"""The web page's promises as its zip keeps them: every page in the web zip
(which the release build's manifest names) has a Content-Security-Policy
that lets scripts run from the page's own origin only, with no inline
script and no eval (WebAssembly's own compiling, 'wasm-unsafe-eval', is
allowed), and lets it connect to its own origin only; and no page loads a
script or stylesheet from another origin, or has a script inline.
"""

import argparse
import html.parser
import os
import unittest
import zipfile

import platforms
import script

OPTIONS = argparse.Namespace()

# The sources a script may come from, and a connection go to.
SCRIPT_SOURCES = {"'self'", "'wasm-unsafe-eval'", "'none'"}
CONNECT_SOURCES = {"'self'", "'none'"}
# The directives of scripts, each with those it falls back to where it is
# absent, in order (CSP level 3).
SCRIPT_DIRECTIVES = {
    "script-src": ["default-src"],
    "script-src-elem": ["script-src", "default-src"],
    "script-src-attr": ["script-src", "default-src"],
    "worker-src": ["child-src", "script-src", "default-src"],
}


class Page(html.parser.HTMLParser):
    """A page's policies (from its meta elements), the scripts and
    stylesheets it loads, and its inline scripts."""

    def __init__(self, text):
        super().__init__()
        self.policies, self.loads, self.inline_scripts = [], [], 0
        self.in_script = False
        self.feed(text)

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "meta" and (attrs.get("http-equiv") or "").lower() == \
                "content-security-policy":
            self.policies.append(attrs.get("content") or "")
        elif tag == "script":
            if attrs.get("src"):
                self.loads.append(("script", attrs["src"]))
            else:
                self.in_script = True
        elif tag == "link" and "stylesheet" in (attrs.get("rel") or "").split():
            self.loads.append(("stylesheet", attrs.get("href") or ""))

    def handle_data(self, data):
        if self.in_script and data.strip():
            self.inline_scripts += 1

    def handle_endtag(self, tag):
        if tag == "script":
            self.in_script = False


def directives(policy):
    """A policy's directives, by name, each with its sources (lower case)."""
    parsed = {}
    for part in policy.split(";"):
        words = part.split()
        if words:
            parsed.setdefault(words[0].lower(), [word.lower() for word in words[1:]])
    return parsed


def web_zip():
    platform, = [name for name, facts in platforms.TABLE.items()
                 if "web" in platforms.packages(facts)]
    folder = OPTIONS.release_dir[platform]
    name, = platforms.manifest(folder)["web"]
    path = os.path.join(folder, name)
    if not os.path.exists(path):
        raise AssertionError("no %s: build it with its release workflow" % path)
    return path


def pages():
    """Each page of the web zip, by its name in the zip, as text."""
    with zipfile.ZipFile(web_zip()) as archive:
        return {name: archive.read(name).decode()
                for name in archive.namelist() if name.endswith(".html")}


class Policy(unittest.TestCase):
    def setUp(self):
        self.pages = pages()
        self.assertTrue(self.pages, "no page in " + web_zip())

    def test_scripts_and_connections_from_the_page_alone(self):
        for name, text in self.pages.items():
            page = Page(text)
            self.assertEqual(len(page.policies), 1, name + ": its Content-Security-Policy")
            policy = directives(page.policies[0])
            default = policy.get("default-src")
            self.assertIsNotNone(default, name + ": no default-src, so no limit on the rest")
            for directive, fallbacks in SCRIPT_DIRECTIVES.items():
                sources = next(policy[key] for key in [directive] + fallbacks if key in policy)
                for source in sources:
                    self.assertIn(source, SCRIPT_SOURCES,
                                  "%s: %s allows %s" % (name, directive, source))
            for source in policy.get("connect-src", default):
                self.assertIn(source, CONNECT_SOURCES, "%s: connect-src allows %s"
                              % (name, source))

    def test_no_script_or_stylesheet_from_elsewhere_and_no_inline_script(self):
        for name, text in self.pages.items():
            page = Page(text)
            self.assertEqual(page.inline_scripts, 0, name + ": an inline script")
            for kind, address in page.loads:
                # A relative address: no scheme, no host ("//host/...").
                self.assertNotRegex(address, r"^([a-zA-Z][a-zA-Z0-9+.-]*:|//)",
                                    "%s: a %s from elsewhere" % (name, kind))


def arguments(parser):
    script.add_release_dirs(parser)


if __name__ == "__main__":
    script.main(OPTIONS, arguments)
