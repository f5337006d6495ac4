#!/usr/bin/env python3
"""Runs the examples of some sections of the CommonMark spec (spec.txt of the
npm package commonmark-spec) and a few pipe tables through mdview --dump and
through cmark_gfm_html, and compares what a reader sees: the blocks
(paragraph, heading level, list item, code, rule, table cell), their text
with whitespace collapsed, and per character the styles bold, italic, code,
strike and the link target (pictures as [img:src|alt]). Prints per section
how many examples agree fully and in their text alone; OUT.json keeps both
sides of every example, so two runs can be compared.

  bench/commonmark_compare.py SPEC.txt MDVIEW CMARK_GFM_HTML OUT.json
"""
import html
import html.parser
import json
import os
import re
import subprocess
import sys
import tempfile
import urllib.parse

SECTIONS = ["Raw HTML", "Link reference definitions", "Links",
            "Emphasis and strong emphasis", "Tables"]

# Pipe tables after the examples of GFM's table extension (the CommonMark
# package has none).
GFM_TABLES = [
    "| foo | bar |\n| --- | --- |\n| baz | bim |\n",
    "| abc | defghi |\n:-: | -----------:\nbar | baz\n",
    "| f\\|oo  |\n| ------ |\n| b `\\|` az |\n| b **\\|** im |\n",
    "| abc | def |\n| --- | --- |\n| bar | baz |\n> bar\n",
    "| abc | def |\n| --- | --- |\n| bar | baz |\nbar\n\nbar\n",
    "| abc | def |\n| --- |\n| bar |\n",
    "| abc | def |\n| --- | --- |\n| bar |\n| bar | baz | boo |\n",
    "| abc | def |\n| --- | --- |\n",
]


def read_examples(spec):
    """(number, section, markdown) from spec.txt's example blocks."""
    out = []
    section = None
    number = 0
    lines = open(spec, encoding="utf-8").read().split("\n")
    i = 0
    fence = "`" * 32 + " example"
    while i < len(lines):
        line = lines[i]
        m = re.match(r"^#{1,6} (.*)$", line)
        if m:
            section = m.group(1).strip()
        if line.startswith(fence):
            i += 1
            md = []
            while lines[i] != ".":
                md.append(lines[i])
                i += 1
            while lines[i] != "`" * 32:
                i += 1
            number += 1
            text = "\n".join(md) + "\n" if md else ""
            out.append((number, section, text.replace("\u2192", "\t")))
        i += 1
    return out


def norm_link(target):
    if target is None:
        return None
    t = re.sub(r"\\([!-/:-@\[-`{-~])", r"\1", target)
    t = html.unescape(t)
    return urllib.parse.unquote(t)


class Blocks:
    """Blocks of (char, attrs) lists."""

    def __init__(self):
        self.blocks = []
        self.cur = None

    def start(self, kind=""):
        self.end()
        self.cur = (kind, [])

    def end(self):
        if self.cur is not None:
            self.blocks.append(self.cur)
            self.cur = None

    def text(self, s, attrs):
        if self.cur is None:
            self.start("")
        for ch in s:
            self.cur[1].append((ch, attrs))

    def render(self):
        out = []
        for kind, chars in self.blocks:
            # Collapse whitespace; whitespace carries no style.
            segs = []
            for ch, attrs in chars:
                if ch.isspace():
                    ch, attrs = " ", ()
                    if segs and segs[-1][0] == " ":
                        continue
                segs.append((ch, attrs))
            while segs and segs[0][0] == " ":
                segs.pop(0)
            while segs and segs[-1][0] == " ":
                segs.pop()
            if not segs and kind in ("", "li", "code"):
                continue
            s = ""
            last = None
            for ch, attrs in segs:
                if attrs != last:
                    if last:
                        s += "}"
                    if attrs:
                        s += "{" + ",".join(attrs) + ":"
                    last = attrs
                s += ch
            if last:
                s += "}"
            out.append((kind + ": " if kind else "") + s)
        return out


class HtmlReader(html.parser.HTMLParser):
    BLOCK = {"p", "li", "blockquote", "ul", "ol", "div", "table", "thead", "tbody",
             "tr", "details", "summary", "body"}
    STYLE = {"strong": "b", "b": "b", "em": "i", "i": "i", "code": "c", "del": "s",
             "s": "s", "strike": "s"}

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.b = Blocks()
        self.styles = []
        self.links = []
        self.in_pre = False

    def attrs(self):
        a = sorted(set(self.styles))
        if self.links:
            a.append("->" + str(norm_link(self.links[-1])))
        return tuple(a)

    def handle_starttag(self, tag, attrs):
        d = dict(attrs)
        if tag in self.BLOCK:
            self.b.start("li" if tag == "li" else "")
        elif re.match(r"h[1-6]$", tag):
            self.b.start(tag)
        elif tag in ("th", "td"):
            self.b.start("cell")
            if tag == "th":
                self.styles.append("b")
        elif tag == "pre":
            self.b.start("code")
            self.in_pre = True
        elif tag == "hr":
            self.b.start("rule")
            self.b.end()
        elif tag == "br":
            self.b.text(" ", ())
        elif tag == "img":
            self.b.text("[img:%s|%s]" % (norm_link(d.get("src")), d.get("alt") or ""), self.attrs())
        elif tag == "a":
            self.links.append(d.get("href"))
        elif tag in self.STYLE and not self.in_pre:
            self.styles.append(self.STYLE[tag])

    def handle_startendtag(self, tag, attrs):
        self.handle_starttag(tag, attrs)
        if tag == "a" and self.links:
            self.links.pop()

    def handle_endtag(self, tag):
        if tag == "th" and "b" in self.styles:
            self.styles.remove("b")
        if tag in self.BLOCK or re.match(r"h[1-6]$", tag) or tag in ("th", "td"):
            self.b.end()
        elif tag == "pre":
            self.b.end()
            self.in_pre = False
        elif tag == "a":
            if self.links:
                self.links.pop()
        elif tag in self.STYLE and not self.in_pre:
            s = self.STYLE[tag]
            if s in self.styles:
                self.styles.reverse()
                self.styles.remove(s)
                self.styles.reverse()

    def handle_data(self, data):
        self.b.text(data, () if self.in_pre else self.attrs())


RS_BOLD, RS_ITALIC, RS_CODE, RS_STRIKE, RS_LINK, RS_IMAGE = 1, 2, 4, 8, 16, 32
RF_MARKER, RF_BLOCK_START = 2, 16


def dump_blocks(d):
    b = Blocks()
    in_code = False
    table_cells = None
    tables = d.get("tables", [])
    for r in d["rows"]:
        kind = r["kind"]
        if kind == "code":
            if not in_code:
                b.start("code")
                in_code = True
            b.text(r["text"] + "\n", ())
            continue
        in_code = False
        if kind == "code_header" or kind == "cont" or kind == "images":
            continue
        if kind == "rule":
            b.start("rule")
            b.end()
            continue
        if kind == "table":
            bounds = tables[r["table"]]["bounds"] if r["table"] < len(tables) else [0, 1]
            n = len(bounds) - 1
            if r["table_flags"] & 4 or table_cells is None:
                flush_cells(b, table_cells)
                table_cells = [Blocks() for _ in range(n)]
            for run in r["runs"]:
                x = run["x"]
                k = 0
                while k + 1 < n and bounds[k + 1] <= x:
                    k += 1
                cell = table_cells[k]
                if cell.cur is None:
                    cell.start("cell")
                add_run(cell, run)
            continue
        flush_cells(b, table_cells)
        table_cells = None
        if not r["runs"]:
            b.end()  # gap row
            continue
        if r["flags"] & RF_MARKER:
            b.start("li")
        elif r["flags"] & RF_BLOCK_START:
            b.start("h%d" % r["heading_level"])
        elif b.cur is None:
            b.start("h%d" % r["heading_level"] if r["heading_level"] else "")
        else:
            b.text(" ", ())
        for run in r["runs"]:
            add_run(b, run)
    flush_cells(b, table_cells)
    b.end()
    return b.render()


def flush_cells(b, cells):
    if cells is None:
        return
    for c in cells:
        c.end()
        b.start("cell")
        if c.blocks:
            b.cur[1].extend(c.blocks[0][1])
        b.end()


def add_run(b, run):
    style = run["style"]
    a = []
    if style & RS_BOLD:
        a.append("b")
    if style & RS_CODE:
        a.append("c")
    if style & RS_ITALIC:
        a.append("i")
    if style & RS_STRIKE:
        a.append("s")
    a.sort()
    link = run["link"]
    if style & RS_IMAGE:
        alt = run["text"] if run["source"] == 0 else ""
        if run.get("outer_link"):
            a.append("->" + str(norm_link(run["outer_link"])))
        a = [x for x in a if x != "i"]
        b.text("[img:%s|%s]" % (norm_link(link), alt), tuple(a))
        return
    if link is not None and style & RS_LINK:
        a.append("->" + str(norm_link(link)))
    if run["source"] == 2:
        b.text(" ", ())
        return
    b.text(run["text"], tuple(a))


def run_case(mdview, cmark, md):
    with tempfile.NamedTemporaryFile("w", suffix=".md", delete=False, encoding="utf-8") as f:
        f.write(md)
        path = f.name
    try:
        h = subprocess.run([cmark, path], capture_output=True, text=True).stdout
        r = HtmlReader()
        r.feed(h)
        r.close()
        r.b.end()
        theirs = r.b.render()
        env = dict(os.environ, DISPLAY="")
        out = subprocess.run([mdview, "--dump", "--bitmap", path], capture_output=True,
                             text=True, env=env)
        ours = dump_blocks(json.loads(out.stdout)) if out.returncode == 0 else ["<failed>"]
    finally:
        os.unlink(path)
    return ours, theirs


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    spec, mdview, cmark, out_path = sys.argv[1:5]
    cases = [(n, s, md) for n, s, md in read_examples(spec) if s in SECTIONS]
    cases += [("T%d" % (i + 1), "Tables", md) for i, md in enumerate(GFM_TABLES)]
    results = {}
    counts = {}
    for n, section, md in cases:
        ours, theirs = run_case(mdview, cmark, md)
        agree = ours == theirs
        text_agree = [re.sub(r"\{[^:]*:|\}", "", x) for x in ours] == \
                     [re.sub(r"\{[^:]*:|\}", "", x) for x in theirs]
        results[str(n)] = {"section": section, "agree": agree, "text_agree": text_agree,
                           "md": md, "ours": ours, "theirs": theirs}
        c = counts.setdefault(section, [0, 0, 0])
        c[0] += 1
        c[1] += agree
        c[2] += text_agree
    json.dump(results, open(out_path, "w"), indent=1, ensure_ascii=False)
    total = [0, 0, 0]
    for s in SECTIONS:
        c = counts.get(s, [0, 0, 0])
        print("%-30s %3d examples, %3d agree, %3d agree in text" % (s, c[0], c[1], c[2]))
        total = [a + b for a, b in zip(total, c)]
    print("%-30s %3d examples, %3d agree, %3d agree in text" % ("all", *total))


if __name__ == "__main__":
    main()
